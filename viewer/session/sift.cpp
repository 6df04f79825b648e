// The filter's sifting: the lines that match found with the searches' byte
// search over the buffer's data, a piece at a time.

#include "sift.h"

#include <algorithm>
#include <vector>

namespace {

// Asks the stop check between pieces of this many bytes.
constexpr std::int64_t PieceBytes = 16 << 20;
// Sifting shared among threads numbers the lines found this many of its
// pieces at a time (64 MiB of the usual pieces), so that the lines waiting
// for their numbers stay few.
constexpr std::int64_t RoundPieces = 16;
// While a file's lines are being found, the filter goes on when this many
// more are, or after this long.
constexpr std::uint64_t FoundLinesStep = 1 << 16;
constexpr int WaitStepMs = 20;

// The start of the first line that begins at or after offset, but not
// past the start of line limit (the end when limit is count).
std::int64_t lineStartFrom(const FileBuffer& buffer, std::int64_t offset, std::int64_t limit)
{
    const std::int64_t line = buffer.text.lineHolding(offset) + 1;
    if (line <= 0 || line >= limit)
        return limit < buffer.text.count ? buffer.text.lineStart(limit) : buffer.text.bytes();
    return buffer.text.lineStart(line);
}

// The lines whose whole text has come: all of them once loading ended, else
// those the start of a next line follows.
std::int64_t completeLines(const FileBuffer& buffer)
{
    if (!buffer.text.loading())
        return buffer.text.count;
    const auto starts = static_cast<std::int64_t>(buffer.text.foundStarts());
    return std::clamp<std::int64_t>(starts - 1, 0, buffer.text.count);
}

// The line that holds the byte at offset, looked for from line from on
// (which starts at or before it): matches come in order, mostly a few
// lines apart, so the search gallops from there.
std::int64_t lineOnFrom(const FileBuffer& buffer, std::int64_t from, std::int64_t offset, std::int64_t limit)
{
    std::int64_t low = from;
    std::int64_t step = 1;
    while (low + step < limit && buffer.text.lineStart(low + step) <= offset) {
        low += step;
        step *= 2;
    }
    std::int64_t high = std::min(low + step, limit) - 1;
    while (low < high) {
        const std::int64_t middle = low + (high - low + 1) / 2;
        if (buffer.text.lineStart(middle) <= offset)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

// The end of the text of the lines below limit: the start of line limit,
// or the end of the last line's text (a binary file's bytes after its last
// line end are no line's).
std::int64_t textEnd(const FileBuffer& buffer, std::int64_t limit)
{
    if (limit < buffer.text.count)
        return buffer.text.lineStart(limit);
    const LineText last = buffer.text.line(limit - 1);
    return static_cast<std::int64_t>(last.text - buffer.text.data) + static_cast<std::int64_t>(last.length);
}

// Looks at the lines from filter.looked up to limit, which end at end, and
// adds those the filter shows, in this thread: each match numbered with
// the line index. False when stopped: by the stop check between pieces, or
// by the pattern's inside a line.
bool siftHere(FileBuffer& buffer, SearchPattern& pattern, LineFilter& filter, std::int64_t limit, std::int64_t end,
              const StopCheck& stop)
{
    std::int64_t next = filter.looked;
    ShownLines& lines = filter.lines;
    const char* const data = buffer.text.data;
    // The byte search looks for bytes shown otherwise a block at a time, and
    // searches the blocks without them as bytes.
    bool done = false;
    for (std::int64_t p = buffer.text.lineStart(next); p < end && !done;) {
        const std::int64_t pieceEnd = end - p > PieceBytes ? lineStartFrom(buffer, p + PieceBytes, limit) : end;
        for (std::int64_t r = p; r < pieceEnd;) {
            const char* hit = pattern.firstMatchIn(data + r, data + pieceEnd);
            if (!hit && pattern.stopped())
                return false;
            if (!hit)
                break;
            const std::int64_t line = lineOnFrom(buffer, next, hit - data, limit);
            if (filter.inverted) {
                lines.pushRange(next, line);
            } else {
                lines.push_back(line);
            }
            next = line + 1;
            if (next >= limit) {
                done = true;
                break;
            }
            r = buffer.text.lineStart(next);
        }
        p = pieceEnd;
        if (stop && !done && p < end && stop())
            return false;
    }
    if (filter.inverted)
        lines.pushRange(next, limit);
    filter.looked = limit;
    return true;
}

// The same shared among threads, a round of bytes at a time: the lines of
// each round are numbered from the line ends counted in its pieces, and the
// filter has looked at the round's lines once they are added. Should the
// count differ from the index's (the file changed under its mapping), the
// rest is sifted in this thread.
bool siftShared(FileBuffer& buffer, SearchPattern& pattern, LineFilter& filter, std::int64_t limit, std::int64_t end,
                const StopCheck& stop)
{
    ShownLines& lines = filter.lines;
    const char* const data = buffer.text.data;
    std::int64_t next = filter.looked;
    const auto roundBytes =
        static_cast<std::int64_t>(std::min<std::size_t>(pattern.pieceBytes(), std::size_t(1) << 30)) * RoundPieces;
    for (std::int64_t p = buffer.text.lineStart(next); p < end;) {
        // The round ends at the start of line after, or at end.
        std::int64_t after = limit;
        std::int64_t roundEnd = end;
        if (end - p > roundBytes) {
            const std::int64_t line = buffer.text.lineHolding(p + roundBytes) + 1;
            if (line > next && line < limit) {
                after = line;
                roundEnd = buffer.text.lineStart(line);
            }
        }
        // The last line's end is past end.
        const std::int64_t lineEnds = roundEnd < end || limit < buffer.text.count ? after - next : after - 1 - next;
        const MatchedLines matched = pattern.linesWithMatchIn(data + p, data + roundEnd);
        if (matched.stopped)
            return false;
        if (matched.allLineEnds() != lineEnds)
            return siftHere(buffer, pattern, filter, limit, end, stop);
        const std::int64_t first = next;
        matched.forEach([&](std::int64_t n) {
            const std::int64_t line = first + n;
            if (filter.inverted)
                lines.pushRange(next, line);
            else
                lines.push_back(line);
            next = line + 1;
        });
        if (filter.inverted && roundEnd < end)
            lines.pushRange(next, after);
        if (roundEnd < end)
            next = after;
        filter.looked = next;
        p = roundEnd;
    }
    if (filter.inverted)
        lines.pushRange(next, limit);
    filter.looked = limit;
    return true;
}

// Looks at the lines from filter.looked up to limit and adds those the
// filter shows: shared among threads as the pattern says.
bool sift(FileBuffer& buffer, SearchPattern& pattern, LineFilter& filter, std::int64_t limit, const StopCheck& stop)
{
    if (filter.looked >= limit || !buffer.text.data)
        return true;
    const std::int64_t end = textEnd(buffer, limit);
    if (pattern.sharesWork())
        return siftShared(buffer, pattern, filter, limit, end, stop);
    return siftHere(buffer, pattern, filter, limit, end, stop);
}

} // namespace

SearchPattern filterPattern(const LineFilter& filter, const FileBuffer& buffer)
{
    return searchPatternFor(filter.text, filter.caseSensitive, filter.regular, buffer);
}

bool siftFoundLines(FileBuffer& buffer, SearchPattern& pattern, LineFilter& filter)
{
    const StopCheck stop = pattern.stopCheck();
    for (;;) {
        if (!sift(buffer, pattern, filter, completeLines(buffer), stop))
            return false;
        if (!buffer.text.loading() || buffer.text.seen.atEnd)
            return true;
        if (stop && stop())
            return false;
        const std::uint64_t had = buffer.text.seen.starts;
        buffer.text.loader->waitFor(
            [had](const LoadProgress& p) { return p.ended() || p.starts >= had + FoundLinesStep; }, WaitStepMs);
        buffer.catchUp();
    }
}

void siftArrivedLines(FileBuffer& buffer, const StopCheck& stop)
{
    if (!buffer.place.filter)
        return;
    LineFilter& filter = *buffer.place.filter;
    const std::int64_t limit = completeLines(buffer);
    if (filter.looked >= limit)
        return;
    const bool wasEmpty = filter.lines.empty();
    SearchPattern pattern = filterPattern(filter, buffer);
    pattern.stopWhen(stop);
    sift(buffer, pattern, filter, limit, {});
    // A view that showed nothing shows the first lines that came.
    if (wasEmpty && !filter.lines.empty())
        buffer.place.top = buffer.place.shownFrom(buffer.place.top);
}
