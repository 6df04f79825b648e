// Searches arbitrary bytes for a pattern forwards, in one pass and shared
// among threads in small pieces cut at line starts, and checks that both find
// the same first match (line, column, length), which the search of each
// line alone finds first too; then sifts the lines as the
// filter does (and the other lines), in one thread and shared, and checks
// that both pick the same lines and that the pieces count the line ends the
// index has. The input is three bytes of
// settings, the pattern up to the first NUL, then the data: the first byte
// picks a plain text or an expression, the case rule, layout and colours and
// the encoding; the second the size of the pieces; the third the number of
// threads and the line the search starts from.
#include "fuzz_check.h"

#include "filebuffer.h"
#include "runstate.h"
#include "searchengine.h"
#include "sift.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint8_t how = data[0];
    const std::size_t piece = std::size_t(data[1] % 64) + 1;
    const int threads = 2 + (data[2] & 3);
    const auto* rest = reinterpret_cast<const char*>(data + 3);
    const std::size_t restSize = size - 3;
    const auto* nul = static_cast<const char*>(std::memchr(rest, 0, restSize));
    if (!nul)
        return 0;
    const std::string text(rest, nul);
    const std::string bytes(nul + 1, rest + restSize);
    // The prompt gives no line end: a text is always within a line.
    if (text.empty() || text.find_first_of("\r\n") != std::string::npos)
        return 0;
    resetRun();

    const bool regular = how & 1;
    const bool utf8 = how & 0x20;
    const CaseRule rules[] = {CaseRule::Exact, utf8 ? CaseRule::IgnoreCaseUtf8 : CaseRule::IgnoreCase};
    SearchPattern pattern(text.c_str(), rules[(how >> 1) & 1], regular ? SearchPattern::Regular : SearchPattern::Plain,
                          utf8);
    if (pattern.error())
        return 0;
    pattern.matchDisplayed(how & 4);
    pattern.matchColoured(how & 8);
    pattern.matchLatin1(!utf8 && (how & 0x10));

    auto* info = new FileInfo;
    info->name = "t.txt";
    info->size = static_cast<std::int64_t>(bytes.size());
    FileBuffer b(info);
    b.loadBytes(bytes.data(), bytes.size());
    if (b.text.count <= 0)
        return 0;
    const std::int64_t from = (data[2] >> 2) % b.text.count;

    pattern.shareWork(1, piece);
    const SearchMatch one = pattern.findInLines(b, from, b.text.count - 1, Direction::Forward);
    pattern.shareWork(threads, piece);
    const SearchMatch shared = pattern.findInLines(b, from, b.text.count - 1, Direction::Forward);
    check(!one.stopped && !shared.stopped);
    check(shared.line == one.line);
    if (one.line >= 0) {
        check(one.line >= from);
        check(shared.column == one.column);
        check(shared.length == one.length);
        // The match lies in its line, as the line search finds it there.
        const LineText line = b.text.line(one.line);
        check(one.column >= 0 && one.column + one.length <= static_cast<std::int64_t>(line.length));
        const SearchMatch again = pattern.findInLine(line.text, line.length, 0);
        check(again.line >= 0 && again.column == one.column && again.length == one.length);
    }
    // No line before it holds a match as the line search sees it: the
    // search over blocks, which looks for layout bytes as it looks for the
    // text, passes over none. (An empty line at the very end, after the
    // last line end or in an empty file, holds no bytes to search.)
    for (std::int64_t l = from; l < (one.line >= 0 ? one.line : b.text.count); ++l) {
        const LineText line = b.text.line(l);
        if (line.length == 0 && l == b.text.count - 1)
            continue;
        check(pattern.findInLine(line.text, line.length, 0).line < 0);
    }

    for (const bool inverted : {false, true}) {
        LineFilter alone;
        alone.inverted = inverted;
        pattern.shareWork(1, piece);
        check(siftFoundLines(b, pattern, alone));
        LineFilter shared;
        shared.inverted = inverted;
        pattern.shareWork(threads, piece);
        check(siftFoundLines(b, pattern, shared));
        check(alone.looked == b.text.count && shared.looked == b.text.count);
        check(shared.lines.all() == alone.lines.all());
        if (inverted)
            continue;
        // Numbered by the line ends the pieces count, not by the index.
        const LineText last = b.text.line(b.text.count - 1);
        const MatchedLines matched = pattern.linesWithMatchIn(b.text.data, last.text + last.length);
        check(!matched.stopped);
        check(matched.allLineEnds() == b.text.count - 1);
        std::vector<LineNumber> lines;
        matched.forEach([&](std::int64_t line) { lines.push_back(line); });
        check(lines == alone.lines.all());
    }
    return 0;
}
