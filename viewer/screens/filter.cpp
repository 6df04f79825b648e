// Filtering the lines of the text view: the filter keeps the ascending list
// of the buffer lines it shows, found with the searches' byte search over
// the buffer's data.

#include "filter.h"

#include "filebuffer.h"
#include "inputline.h"
#include "keys.h"
#include "search.h"
#include "settings.h"
#include "statusline.h"
#include "view.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int FilterWidth = 62;
// Looks at the keys between pieces of this many bytes.
constexpr std::int64_t PieceBytes = 16 << 20;
// With layout shown, each look for a match first looks for layout bytes in
// what it is given: it is given blocks this small.
constexpr std::int64_t LayoutBlockBytes = 16 << 10;
constexpr unsigned PaintPage = PaintTitle | PaintBody;

// The start of the first line that begins at or after offset, but not
// past the start of line limit (the end when limit is count).
std::int64_t lineStartFrom(const FileBuffer& buffer, std::int64_t offset, std::int64_t limit)
{
    const std::int64_t line = buffer.lineHolding(offset) + 1;
    if (line <= 0 || line >= limit)
        return limit < buffer.count ? buffer.lineStart(limit) : buffer.bytes();
    return buffer.lineStart(line);
}

// The lines whose whole text has come: all of them once loading ended, else
// those the start of a next line follows.
std::int64_t completeLines(const FileBuffer& buffer)
{
    if (!buffer.loading())
        return buffer.count;
    const auto starts = static_cast<std::int64_t>(buffer.seen.starts);
    return std::clamp<std::int64_t>(starts - 1, 0, buffer.count);
}

// Looks at the lines from filter.looked up to limit and adds those the
// filter shows. False when Esc or Ctrl+C stopped it (with stoppable).
bool sift(FileBuffer& buffer, SearchPattern& pattern, LineFilter& filter, std::int64_t limit, bool stoppable)
{
    std::int64_t next = filter.looked;
    if (next >= limit || !buffer.data)
        return true;
    std::vector<std::int64_t>& lines = filter.lines;
    const char* const data = buffer.data;
    const std::int64_t end = limit < buffer.count ? buffer.lineStart(limit) : buffer.bytes();
    const std::int64_t block = pattern.matchesDisplayed() ? LayoutBlockBytes : PieceBytes;
    for (std::int64_t p = buffer.lineStart(next); p < end && next < limit;) {
        const std::int64_t pieceEnd = end - p > PieceBytes ? lineStartFrom(buffer, p + PieceBytes, limit) : end;
        for (std::int64_t q = p; q < pieceEnd && next < limit;) {
            const std::int64_t blockEnd = pieceEnd - q > block ? lineStartFrom(buffer, q + block, limit) : pieceEnd;
            const char* hit = pattern.firstMatchIn(data + q, data + blockEnd);
            if (!hit) {
                q = blockEnd;
                continue;
            }
            const std::int64_t line = buffer.lineHolding(hit - data);
            // Past the last line end of a binary file: no line holds it.
            if (line < 0 || line >= limit)
                break;
            if (filter.inverted) {
                for (std::int64_t i = next; i < line; ++i)
                    lines.push_back(i);
            } else {
                lines.push_back(line);
            }
            next = line + 1;
            q = next < limit ? buffer.lineStart(next) : end;
        }
        p = pieceEnd;
        if (stoppable && p < end && Console::stopRequested())
            return false;
    }
    if (filter.inverted)
        for (std::int64_t i = next; i < limit; ++i)
            lines.push_back(i);
    filter.looked = limit;
    return true;
}

SearchPattern patternOf(const LineFilter& filter, const FileBuffer& buffer)
{
    return searchPatternFor(filter.text, filter.caseSensitive, filter.regular, buffer);
}

} // namespace

Outcome filterLines(FileBuffer& buffer)
{
    char text[FilterWidth + 1] = "";
    {
        InputLine input(FilterWidth, "Filter", text, &searchHistory(), 1);
        if (input.edit() == Key::Esc)
            return Outcome::nothing();
    }
    return applyFilter(buffer, text);
}

Outcome applyFilter(FileBuffer& buffer, const char* typed)
{
    if (!*typed) {
        if (!buffer.filter)
            return Outcome::nothing();
        buffer.filter.reset();
        return Outcome::show("Every line shown", PaintStatus | PaintPage);
    }
    auto filter = std::make_shared<LineFilter>();
    filter->inverted = *typed == '!';
    filter->text = typed + (filter->inverted ? 1 : 0);
    if (filter->text.length() == 0)
        return Outcome::fail("Nothing to filter by");
    filter->caseSensitive = settings().caseSensitiveSearch != 0;
    filter->regular = settings().regularExpressions != 0;
    SearchPattern pattern = patternOf(*filter, buffer);
    if (pattern.error())
        return Outcome::fail(sformat("Bad regular expression: %s", pattern.error()));
    // A file's lines are all found first; a stream is filtered as it comes.
    if (buffer.loading() && !buffer.loader->streaming() && !buffer.waitForAllLines())
        return Outcome::fail("Filter stopped", PaintStatus);
    StatusLine::showProgress("Filtering...");
    if (!sift(buffer, pattern, *filter, completeLines(buffer), true))
        return Outcome::fail("Filter stopped", PaintStatus);
    buffer.filter = std::move(filter);
    buffer.top = buffer.shownFrom(buffer.top);
    if (buffer.shownCount() == 0)
        return Outcome::fail("No lines match", PaintStatus | PaintPage);
    return Outcome::repaint(PaintStatus | PaintPage);
}

void extendFilter(FileBuffer& buffer)
{
    if (!buffer.filter)
        return;
    LineFilter& filter = *buffer.filter;
    const std::int64_t limit = completeLines(buffer);
    if (filter.looked >= limit)
        return;
    const bool wasEmpty = filter.lines.empty();
    SearchPattern pattern = patternOf(filter, buffer);
    sift(buffer, pattern, filter, limit, false);
    // A view that showed nothing shows the first lines that came.
    if (wasEmpty && !filter.lines.empty())
        buffer.top = buffer.shownFrom(buffer.top);
}
