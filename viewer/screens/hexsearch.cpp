// Searching the bytes of a buffer in the hex view, for a text or for bytes
// given in hex, and going to a byte offset. A match is kept as a range of
// bytes, which the hex rows draw selected; the next search starts after it.

#include "hexsearch.h"

#include "painter.h"
#include "filebuffer.h"
#include "inputline.h"
#include "keys.h"
#include "search.h"
#include "settings.h"
#include "statusline.h"
#include "textfinder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace {

// 0x and sixteen hex digits.
constexpr int OffsetWidth = 18;
constexpr unsigned PaintPage = PaintTitle | PaintBody;
// The bytes looked at between looks at the keys.
constexpr std::int64_t SearchPieceBytes = 16 << 20;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The bytes of "#ff d8 ff" or "#ffd8ff": pairs of hex digits, with spaces
// only between pairs; none when the text is not that.
std::optional<std::string> hexBytes(const char* text)
{
    std::string bytes;
    int high = -1;
    for (const char* p = text + 1; *p; ++p) {
        if (*p == ' ') {
            if (high >= 0)
                return std::nullopt;
            continue;
        }
        const int v = hexValue(*p);
        if (v < 0)
            return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            bytes += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    if (high >= 0 || bytes.empty())
        return std::nullopt;
    return bytes;
}

// What a hex search looks for: bytes given in hex, exactly (they may hold
// NULs, which a text never does), or a text by the case rule of Scan or Find.
class HexPattern {
public:
    explicit HexPattern(std::string bytes) : m_bytes(std::move(bytes)), m_finder("", CaseRule::Exact) {}
    HexPattern(const char* text, CaseRule rule) : m_finder(text, rule) {}

    const char* find(const char* begin, const char* end) const
    {
        if (m_bytes.empty())
            return m_finder.find(begin, end);
        if (end - begin < static_cast<std::ptrdiff_t>(m_bytes.size()))
            return nullptr;
        return static_cast<const char*>(
            ::memmem(begin, static_cast<std::size_t>(end - begin), m_bytes.data(), m_bytes.size()));
    }
    std::size_t length() const { return m_bytes.empty() ? m_finder.length() : m_bytes.size(); }
    std::size_t lengthAt(const char* p, const char* end) const
    {
        return m_bytes.empty() ? m_finder.lengthAt(p, end) : m_bytes.size();
    }

private:
    std::string m_bytes;
    TextFinder m_finder;
};

std::optional<HexPattern> patternFor(const char* text, bool caseSensitive, const FileBuffer& buffer)
{
    if (text[0] == '#') {
        std::optional<std::string> bytes = hexBytes(text);
        if (!bytes)
            return std::nullopt;
        return HexPattern(std::move(*bytes));
    }
    const CaseRule rule = caseSensitive                           ? CaseRule::Exact
                          : buffer.text.encoding == TextEncoding::Utf8 ? CaseRule::IgnoreCaseUtf8
                                                                  : CaseRule::IgnoreCase;
    return HexPattern(text, rule);
}

struct Found {
    std::int64_t offset = -1;
    std::int64_t length = 0;
    bool stopped = false;
};

// The first match that starts at or after from, a piece at a time; each
// piece is searched a little past its end so that no match across the
// boundary is missed.
Found forward(const HexPattern& finder, const char* data, std::int64_t size, std::int64_t from)
{
    const std::int64_t overlap = static_cast<std::int64_t>(finder.length()) * 4;
    for (std::int64_t p = std::max<std::int64_t>(from, 0); p < size;) {
        const std::int64_t pieceEnd = std::min(size, p + SearchPieceBytes);
        const char* hit = finder.find(data + p, data + std::min(size, pieceEnd + overlap));
        if (hit)
            return Found{hit - data, static_cast<std::int64_t>(finder.lengthAt(hit, data + size))};
        p = pieceEnd;
        if (p < size && Console::stopRequested())
            return Found{-1, 0, true};
    }
    return {};
}

// The last match that starts before before, a piece at a time going back.
Found backward(const HexPattern& finder, const char* data, std::int64_t size, std::int64_t before)
{
    const std::int64_t overlap = static_cast<std::int64_t>(finder.length()) * 4;
    for (std::int64_t high = std::min(before, size); high > 0;) {
        const std::int64_t low = std::max<std::int64_t>(high - SearchPieceBytes, 0);
        const char* const end = data + std::min(size, high + overlap);
        Found last;
        for (const char* p = data + low; p < data + high;) {
            const char* hit = finder.find(p, end);
            if (!hit || hit >= data + high)
                break;
            last = Found{hit - data, static_cast<std::int64_t>(finder.lengthAt(hit, data + size))};
            p = hit + 1;
        }
        if (last.offset >= 0)
            return last;
        high = low;
        if (high > 0 && Console::stopRequested())
            return Found{-1, 0, true};
    }
    return {};
}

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
    std::optional<HexPattern> pattern = patternFor(text, caseSensitive, buffer);
    if (!pattern)
        return Outcome::fail(sformat("Not hex bytes: %s", text));
    StatusLine::showProgress("Searching...");
    const std::int64_t size = buffer.text.data ? buffer.text.bytes() : 0;
    const ViewPlace& place = buffer.place;
    const bool hasMatch = place.hexMatch >= 0;
    Found found;
    if (direction == Direction::Forward)
        found = forward(*pattern, buffer.text.data, size, hasMatch ? place.hexMatch + 1 : place.hexTop * 16);
    else
        found = backward(*pattern, buffer.text.data, size, hasMatch ? place.hexMatch : (place.hexTop + 1) * 16);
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

// An offset the loading has not read yet is waited for, and so is the end
// of a stream before a percentage of it.
Outcome goToOffset(FileBuffer& buffer)
{
    char text[OffsetWidth + 1] = "";
    {
        InputLine input(OffsetWidth, "Offset", text, &lineNumberHistory(), 1);
        if (input.edit() == Key::Esc || !*text)
            return Outcome::nothing();
    }
    const LineRequest request = readLineRequest(text);
    std::int64_t offset = request.value;
    switch (request.kind) {
    case LineRequest::Nothing:
        return Outcome::nothing();
    case LineRequest::Garbage:
        return Outcome::fail(sformat("Not an offset: %s", text));
    case LineRequest::Percent:
        if (buffer.text.loading() && buffer.text.loader->streaming() && !buffer.waitForAllLines(loadContext()))
            return Outcome::fail("Stopped", PaintTitle);
        // The first byte of that share of the rows, as the text view takes
        // that share of the lines.
        offset = percentPlace(request.value, buffer.hexRowCount()) * 16;
        break;
    case LineRequest::Line:
    case LineRequest::Offset:
        break;
    }
    if (offset >= buffer.text.bytes() && buffer.text.loading() && !buffer.waitForByte(offset, loadContext()))
        return Outcome::fail("Stopped", PaintTitle);
    const std::int64_t size = buffer.text.data ? buffer.text.bytes() : 0;
    if (offset >= size)
        return Outcome::fail(sformat("Offset %lld is past the end (%lld bytes)", static_cast<long long>(offset),
                                     static_cast<long long>(size)));
    markBytes(buffer, offset, 1);
    buffer.place.hexTop = std::min(ViewPlace::hexRowOf(offset), buffer.place.lastHexTop());
    return Outcome::repaint(PaintPage);
}
