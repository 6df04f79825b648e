// Decodes arbitrary bytes character by character and checks that every byte
// is accounted for exactly once, that only well-formed sequences decode to
// characters, that those encode back to their own bytes, and that widths stay
// within two cells. The whole input is also judged by isValidUtf8, which must
// agree with the decoder.
#include "fuzz_check.h"

#include "utf8.h"

#include <cstring>

namespace {

bool isSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// The shortest length that can carry cp, the only one a valid sequence uses.
int shortestLength(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Whether the bytes from p to end are the start of some valid sequence: a
// prefix of a character's encoding.
bool isValidPrefix(const char* p, const char* end)
{
    const auto n = static_cast<size_t>(end - p);
    if (n == 0 || n >= 4)
        return false;
    char padded[4];
    std::memcpy(padded, p, n);
    // Any continuation completes a good start; 0x80 is one that fits every
    // lead except the narrow second bytes, so try the smallest and largest
    // continuation bytes of each narrow range too.
    for (const unsigned char fill : {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF}) {
        std::memset(padded + n, fill, 4 - n);
        const Utf8Char c = decodeUtf8(padded, padded + 4);
        if (c.valid && static_cast<size_t>(c.length) > n)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;
    bool allValid = true;
    const char* firstBad = nullptr;
    size_t consumed = 0;
    for (const char* p = begin; p < end;) {
        const Utf8Char c = decodeUtf8(p, end);
        check(c.length >= 1 && c.length <= 4);
        check(p + c.length <= end);
        const int cells = cellsOf(c);
        check(cells >= 0 && cells <= 2);
        if (c.valid) {
            check(c.cp <= MaxCodePoint && !isSurrogate(c.cp));
            check(c.length == shortestLength(c.cp));
            check(cellWidth(c.cp) >= 0 && cellWidth(c.cp) <= 2);
            char out[4];
            check(encodeUtf8(c.cp, out) == c.length);
            check(std::memcmp(out, p, c.length) == 0);
        } else {
            check(c.length == 1);
            check(c.cp == static_cast<unsigned char>(*p));
            check(c.cp >= 0x80);
            check(cells == 1);
            if (allValid)
                firstBad = p;
            allValid = false;
        }
        consumed += c.length;
        p += c.length;
    }
    check(consumed == size);

    // The whole input is valid exactly when every byte decoded, or when the
    // first bad byte starts a good sequence that the end of the input cut.
    const bool cutAtEnd = firstBad && isValidPrefix(firstBad, end);
    check(isValidUtf8(begin, size) == (allValid || cutAtEnd));
    return 0;
}
