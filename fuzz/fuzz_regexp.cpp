// Compiles and matches arbitrary expression/text pairs. The input is a mode
// byte (bit 0: ignore case, bit 1: a tight compile buffer, bit 2: the UTF-8
// encoding, the rest: an offset for find), the expression, a NUL, then the text.
#include <pellix/cstring.h>
#include <pellix/regexp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkMatch(RegExp& re, const std::string& text)
{
    const int found = re.match(text.c_str());
    if (!found)
        return;
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    check(re.FirstMatchingChar() >= begin && re.FirstMatchingChar() <= end);
    check(re.LastMatchingChar() >= re.FirstMatchingChar() && re.LastMatchingChar() <= end);
    check(re.MatchLen() == re.LastMatchingChar() - re.FirstMatchingChar());
}

// find() on the text in a heap buffer of exactly its size, so that a read
// past its length is caught. On a text without NUL bytes it finds what
// match() finds, from the start and from an offset.
void checkFind(RegExp& re, const std::string& text, size_t from)
{
    const size_t n = text.size();
    std::unique_ptr<char[]> exact(new char[n]);
    std::memcpy(exact.get(), text.data(), n);
    const RegExp::Span span = re.find(exact.get(), n);
    check(span.first >= -1 && span.first <= static_cast<std::ptrdiff_t>(n));
    check(span.length >= 0 && span.first + span.length <= static_cast<std::ptrdiff_t>(n));
    check(bool(span) == (span.first >= 0));
    const RegExp::Span later = re.find(exact.get(), n, from);
    check(!later || later.first >= static_cast<std::ptrdiff_t>(from));
    check(later.first + later.length <= static_cast<std::ptrdiff_t>(n));
    if (std::memchr(text.data(), 0, n))
        return;
    auto same = [&](const RegExp::Span& s, const char* t) {
        if (!re.match(t))
            return !s;
        return s.first == re.FirstMatchingChar() - t && s.length == re.MatchLen();
    };
    check(same(span, text.c_str()));
    check(same(re.find(exact.get() + from, n - from), text.c_str() + from));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned long flags = data[0] & 1;
    const RegExp::Encoding encoding = data[0] & 4 ? RegExp::Encoding::Utf8 : RegExp::Encoding::Bytes;
    const bool smallBuffer = data[0] & 2;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const size_t restSize = size - 1;
    const void* nul = std::memchr(rest, 0, restSize);
    const size_t exprSize = nul ? static_cast<const char*>(nul) - rest : restSize;
    const std::string expr(rest, exprSize);
    const std::string text = nul ? std::string(rest + exprSize + 1, restSize - exprSize - 1) : std::string();

    RegExp re(expr.c_str(), flags, encoding);
    checkMatch(re, text);
    checkFind(re, text, text.empty() ? 0 : (data[0] >> 3) % (text.size() + 1));
    RegExp copy(re);
    const int found = re.match(text.c_str());
    check(copy.match(text.c_str()) == found);
    if (found)
        check(copy.MatchLen() == re.MatchLen());
    CString s(text.c_str());
    check((s == re) == found);

    // The exported compiler with a tight limit: it may write one byte past
    // the limit, never more.
    if (smallBuffer) {
        const size_t room = expr.size() % 40 + 1;
        std::vector<char> out(room + 1);
        // Constructed with the flags and encoding so that compile works in their mode.
        RegExp raw("x", flags, encoding);
        if (raw.compile(expr.c_str(), out.data(), out.data() + room, 0) && raw.step(text.c_str(), out.data())) {
            check(raw.FirstMatchingChar() >= text.c_str() && raw.FirstMatchingChar() <= text.c_str() + text.size());
            check(raw.LastMatchingChar() >= raw.FirstMatchingChar());
            check(raw.LastMatchingChar() <= text.c_str() + text.size());
        }
    }
    return 0;
}
