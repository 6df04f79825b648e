// The hex view's searching, for a text or for bytes given in hex: its
// prompts and messages; the byte search itself is hexfind's. A match is kept
// as a range of bytes, which the hex rows draw selected; the next search
// starts after it.

#include "hexsearch.h"

#include "filebuffer.h"
#include "hexfind.h"
#include "inputline.h"
#include "keys.h"
#include "search.h"
#include "settings.h"
#include "statusline.h"

#include <optional>

namespace {

constexpr unsigned PaintPage = PaintTitle | PaintBody;

// The hex view's match; the text view's selection stays as it was.
void markBytes(FileBuffer& buffer, std::int64_t offset, std::int64_t length)
{
    buffer.place.hexMatch = offset;
    buffer.place.hexMatchLength = length;
}

// Searches the bytes readable now with text, in the direction: on from the
// match, or, when there is none, from the top row, whose bytes are searched
// too (as the text view starts at its top line); selects what it finds.
Outcome searchBytes(FileBuffer& buffer, const char* text, bool caseSensitive, Direction direction)
{
    std::optional<HexPattern> pattern = hexPatternFor(text, caseSensitive, buffer.text.encoding);
    if (!pattern)
        return Outcome::fail(sformat("Not hex bytes: %s", text));
    StatusLine::showProgress("Searching...");
    const std::int64_t size = buffer.text.data ? buffer.text.bytes() : 0;
    const ViewPlace& place = buffer.place;
    const bool hasMatch = place.hexMatch >= 0;
    const StopCheck stop = Console::stopRequested;
    BytesFound found;
    if (direction == Direction::Forward)
        found = findBytesForward(*pattern, buffer.text.data, size, hasMatch ? place.hexMatch + 1 : place.hexTop * 16, stop);
    else
        found = findBytesBackward(*pattern, buffer.text.data, size, hasMatch ? place.hexMatch : (place.hexTop + 1) * 16,
                                  stop);
    if (found.stopped)
        return Outcome::fail("Search stopped", PaintStatus);
    if (found.offset < 0) {
        markBytes(buffer, -1, 0);
        return Outcome::fail("Not found", PaintStatus | PaintBody);
    }
    markBytes(buffer, found.offset, found.length);
    // Its first row comes onto the page as the text view's match does.
    buffer.place.showHexMatch();
    return Outcome::repaint(PaintStatus | PaintPage);
}

Outcome search(FileBuffer& buffer, bool scan, Direction direction)
{
    char text[SearchWidth + 1] = "";
    {
        InputLine input(SearchWidth, searchPrompt(scan, direction), text, &searchHistory(), 1);
        if (input.edit() == Key::Esc || !*text)
            return Outcome::nothing();
    }
    settings().caseSensitiveSearch = scan ? 1 : 0;
    lastSearchString() = text;
    setLastSearchDirection(direction);
    return searchBytes(buffer, text, scan, direction);
}

} // namespace

Outcome hexScanForward(FileBuffer& buffer) { return search(buffer, true, Direction::Forward); }
Outcome hexScanBackward(FileBuffer& buffer) { return search(buffer, true, Direction::Backward); }
Outcome hexFindForward(FileBuffer& buffer) { return search(buffer, false, Direction::Forward); }
Outcome hexFindBackward(FileBuffer& buffer) { return search(buffer, false, Direction::Backward); }

namespace {

Outcome searchBytesAgain(FileBuffer& buffer, Direction direction)
{
    const CString text = lastSearchString();
    if (text.length() == 0)
        return Outcome::fail("No previous search string");
    return searchBytes(buffer, text, settings().caseSensitiveSearch != 0, direction);
}

} // namespace

Outcome hexSearchAgain(FileBuffer& buffer)
{
    return searchBytesAgain(buffer, lastSearchDirection());
}

Outcome hexSearchAgainReversed(FileBuffer& buffer)
{
    return searchBytesAgain(buffer, reversed(lastSearchDirection()));
}
