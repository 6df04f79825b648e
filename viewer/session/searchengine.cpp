// Searching the lines of a buffer for a plain text or a regular expression:
// patterns, lines as they are displayed, and the scans over the bytes.

#include "searchengine.h"

#include "sgr.h"
#include "style.h"
#include "utf8.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>
#include <vector>

namespace {

// A backward plain search sifts this many lines at a time, forwards.
constexpr int BackwardChunkLines = 4096;

// A forward search looks at this many bytes between questions to its stop
// check.
constexpr std::size_t SearchPieceBytes = 16 << 20;
// A quick look as the text is typed reads this much of a long line that is
// shown otherwise than as its bytes.
constexpr std::size_t NearShownBytes = 1 << 20;

// Where the line that begins at p ends: its first CR, LF or NUL, or end.
const char* lineEndFrom(const char* p, const char* end)
{
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* limit = lf ? lf : end;
    if (const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(limit - p)))
        limit = static_cast<const char*>(cr);
    if (const void* nul = std::memchr(p, 0, static_cast<std::size_t>(limit - p)))
        limit = static_cast<const char*>(nul);
    return limit;
}

// The byte after the line end at p (a CR LF is one).
const char* pastLineEnd(const char* p, const char* end)
{
    if (p < end && *p == '\r' && p + 1 < end && p[1] == '\n')
        return p + 2;
    return p < end ? p + 1 : end;
}

// The line of the buffer that holds the byte at p, once its index has come
// that far; -1 when it holds none (a binary file's bytes after its last
// line end) or the wait was stopped (stopped is then set).
std::int64_t lineOfByte(FileBuffer& buffer, const char* p, const LoadContext& wait, bool& stopped)
{
    const std::int64_t offset = p - buffer.text.data;
    if (!buffer.waitForByte(offset, wait)) {
        stopped = true;
        return -1;
    }
    return buffer.text.lineHolding(offset);
}

// A line as the text view draws it with layout on, and for each of its bytes
// the bytes of the line it was drawn from: a character overstruck (X BS Y)
// comes from X to the end of Y.
struct ShownLine {
    std::string text;
    std::vector<std::int64_t> from;
    std::vector<std::int64_t> to;

    void add(const char* bytes, int length, std::int64_t first, std::int64_t end)
    {
        text.append(bytes, static_cast<std::size_t>(length));
        from.insert(from.end(), static_cast<std::size_t>(length), first);
        to.insert(to.end(), static_cast<std::size_t>(length), end);
    }

    void dropFrom(std::size_t index)
    {
        text.resize(index);
        from.resize(index);
        to.resize(index);
    }

    // The first displayed byte drawn from offset or later.
    std::size_t shownAt(std::int64_t offset) const
    {
        return static_cast<std::size_t>(std::lower_bound(from.begin(), from.end(), offset) - from.begin());
    }
};

// Bytes: a backspace between two bytes, after something shown, puts the
// second over the last byte shown; 0x02 and 0x13, with or without the top
// bit, switch bold and underline and show nothing. Latin-1 the same, but
// only 0x02 and 0x13 themselves are layout codes, and a backspace next to a
// C1 control (0x80..0x9F, shown as a mark) is a byte like any other.
// With colours read, a colour sequence shows nothing either.
int colourSequenceAt(const char* text, std::int64_t i, std::int64_t length, bool colours)
{
    if (!colours || text[i] != '\x1b')
        return 0;
    SgrState state;
    return static_cast<int>(takeColourSequence(text + i, static_cast<std::size_t>(length - i), state));
}

bool isC1(unsigned char c)
{
    return c >= 0x80 && c < 0xA0;
}

void showBytes(const char* text, std::int64_t length, bool layout, bool colours, bool latin1, ShownLine& shown)
{
    const unsigned char layoutBits = latin1 ? 0xFF : 0x7F;
    const auto control = [&](std::int64_t at) { return latin1 && isC1(static_cast<unsigned char>(text[at])); };
    for (std::int64_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (const int n = colourSequenceAt(text, i, length, colours)) {
            i += n - 1;
        } else if (!layout) {
            shown.add(text + i, 1, i, i + 1);
        } else if (c == 0x08 && i + 1 < length && !shown.text.empty() &&
                   !(control(shown.from.back()) || control(i + 1))) {
            const std::int64_t first = shown.from.back();
            shown.dropFrom(shown.text.size() - 1);
            shown.add(text + i + 1, 1, first, i + 2);
            ++i;
        } else if ((c & layoutBits) != 0x02 && (c & layoutBits) != 0x13) {
            shown.add(text + i, 1, i, i + 1);
        }
    }
}

// UTF-8: the same on whole characters, the overstruck one taking the
// combining marks after it along; only the plain bytes 0x02 and 0x13 are
// layout codes.
void showUtf8(const char* text, std::int64_t length, bool layout, bool colours, ShownLine& shown)
{
    const char* const end = text + length;
    std::int64_t lastCell = -1;
    for (std::int64_t i = 0; i < length;) {
        if (const int n = colourSequenceAt(text, i, length, colours)) {
            i += n;
            continue;
        }
        const Utf8Char c = decodeUtf8(text + i, end);
        if (layout && c.valid && c.cp == 0x08 && lastCell >= 0 && i + 1 < length) {
            const Utf8Char next = decodeUtf8(text + i + 1, end);
            const std::int64_t first = shown.from[static_cast<std::size_t>(lastCell)];
            shown.dropFrom(static_cast<std::size_t>(lastCell));
            lastCell = static_cast<std::int64_t>(shown.text.size());
            shown.add(text + i + 1, next.length, first, i + 1 + next.length);
            i += 1 + next.length;
            continue;
        }
        if (layout && c.valid && (c.cp == 0x02 || c.cp == 0x13)) {
            i += c.length;
            continue;
        }
        const bool mark = c.valid && c.cp >= 0xA0 && cellWidth(c.cp) == 0 && lastCell >= 0;
        if (!mark)
            lastCell = static_cast<std::int64_t>(shown.text.size());
        shown.add(text + i, c.length, i, i + c.length);
        i += c.length;
    }
}

} // namespace

// Whether the text view shows the buffer's bold and underline: not in a
// binary buffer, nor under syntax colouring, which draws the bytes as they are.
bool layoutShown(const FileBuffer& buffer)
{
    return buffer.options().layout && !buffer.text.binary && !(buffer.text.style && buffer.text.style->hasSyntax());
}

// RegExp keeps the number of its last compile error and never clears it:
// it is cleared here before compiling, so that a number after it is new.
SearchPattern::SearchPattern(const char* text, CaseRule rule, Kind kind, bool utf8)
    : m_kind(kind), m_utf8(utf8), m_finder(text, rule),
      m_expression((RegExp::re_error = 0, text), rule == CaseRule::Exact ? 0 : RegExp::IgnoreCase,
                   utf8 ? RegExp::Encoding::Utf8 : RegExp::Encoding::Bytes)
{
    if (kind == Regular && RegExp::re_error != 0)
        m_error = regularExpressionError(RegExp::re_error);
}

SearchPattern searchPatternFor(const char* text, bool caseSensitive, bool regular, const FileBuffer& buffer)
{
    const bool utf8 = buffer.text.encoding == TextEncoding::Utf8;
    const CaseRule rule = caseSensitive ? CaseRule::Exact : utf8 ? CaseRule::IgnoreCaseUtf8 : CaseRule::IgnoreCase;
    SearchPattern pattern(text, rule, regular ? SearchPattern::Regular : SearchPattern::Plain, utf8);
    pattern.matchLatin1(buffer.text.encoding == TextEncoding::Latin1);
    pattern.matchDisplayed(layoutShown(buffer));
    pattern.matchColoured(buffer.text.ansiColours);
    return pattern;
}

SearchMatch findInShownLines(SearchPattern& pattern, FileBuffer& buffer, std::int64_t from, std::int64_t to,
                             Direction direction)
{
    if (!buffer.place.filter)
        return pattern.findInLines(buffer, from, to, direction);
    const bool forward = direction == Direction::Forward;
    // A quick look passes over hidden matches only as far as it looks.
    const std::int64_t startLine = std::clamp<std::int64_t>(from, 0, std::max<std::int64_t>(buffer.text.count - 1, 0));
    const std::int64_t startByte = buffer.text.lineStart(startLine);
    const auto beyondNear = [&](std::int64_t line) {
        if (!pattern.looksOnlyNear())
            return false;
        return forward ? buffer.text.lineStart(line) - startByte > static_cast<std::int64_t>(SearchPieceBytes)
                       : startLine - line >= BackwardChunkLines;
    };
    for (;;) {
        // The nearest shown line from from on, in the direction.
        if (forward) {
            from = buffer.place.shownLine(buffer.place.shownIndex(from));
            if (from >= buffer.text.count)
                return {};
        } else {
            const std::int64_t at = buffer.place.shownIndex(std::min(from, buffer.text.count - 1) + 1) - 1;
            if (at < 0)
                return {};
            from = buffer.place.shownLine(at);
            if (from < to)
                return {};
        }
        const SearchMatch match = pattern.findInLines(buffer, from, to, direction);
        if (match.line < 0 || match.stopped || buffer.place.isShown(match.line))
            return match;
        from = forward ? match.line + 1 : match.line - 1;
        if (beyondNear(match.line))
            return {};
    }
}

const char* regularExpressionError(int number)
{
    switch (number) {
    case 11: return "a count of 255 or more in \\{ \\}";
    case 16: return "a number is wanted in \\{ \\}";
    case 25: return "a back-reference to a group not closed yet";
    case 36: return "a backslash before a line end";
    case 41: return "the expression is empty";
    case 42: return "\\( and \\) do not pair";
    case 43: return "more than nine \\( groups";
    case 44: return "more than two numbers in \\{ \\}";
    case 45: return "\\{ without \\}";
    case 46: return "the upper count is below the lower one in \\{ \\}";
    case 49: return "[ without ]";
    case 50: return "the expression is too long";
    default: return "it does not compile";
    }
}

SearchMatch SearchPattern::findInLines(FileBuffer& buffer, std::int64_t from, std::int64_t to, Direction direction)
{
    if (buffer.text.count <= 0 || !buffer.text.data)
        return {};
    if (direction == Direction::Forward)
        return from < buffer.text.count ? forward(buffer, std::max<std::int64_t>(from, 0)) : SearchMatch{};
    from = std::min(from, buffer.text.count - 1);
    to = std::max<std::int64_t>(to, m_near ? from - BackwardChunkLines + 1 : 0);
    for (std::int64_t high = from; high >= to; high -= BackwardChunkLines) {
        const SearchMatch match = lastInRange(buffer, std::max(high - BackwardChunkLines + 1, to), high);
        if (match.line >= 0 || match.stopped)
            return match;
    }
    return {};
}

SearchMatch SearchPattern::findInLine(const char* text, std::size_t length, std::int64_t offset)
{
    if (offset < 0 || static_cast<std::size_t>(offset) > length)
        return {};
    if (shownOtherwise(text, text + length))
        return displayedInLine(text, length, offset);
    if (m_kind == Regular)
        return regularInLine(text, length, offset);
    const char* hit = m_finder.find(text + offset, text + length);
    if (!hit)
        return {};
    return SearchMatch{0, hit - text, static_cast<std::int64_t>(m_finder.lengthAt(hit, text + length))};
}

const char* SearchPattern::firstIn(const char* begin, const char* end, std::int64_t& length)
{
    if (m_kind == Plain && !shownOtherwise(begin, end)) {
        const char* hit = m_finder.find(begin, end);
        if (hit)
            length = static_cast<std::int64_t>(m_finder.lengthAt(hit, end));
        return hit;
    }
    for (const char* p = begin; p < end;) {
        const char* lineEnd = lineEndFrom(p, end);
        const SearchMatch match = findInLine(p, static_cast<std::size_t>(lineEnd - p), 0);
        if (match.line >= 0) {
            length = match.length;
            return p + match.column;
        }
        if (match.stopped) {
            m_stopped = true;
            return nullptr;
        }
        p = pastLineEnd(lineEnd, end);
    }
    return nullptr;
}

// Over the bytes where they lie, a piece at a time, each piece ending at a
// line end: a plain text never holds a line end, so no match crosses one.
SearchMatch SearchPattern::forward(FileBuffer& buffer, std::int64_t from)
{
    const char* const end = buffer.text.data + buffer.text.bytes();
    for (const char* p = buffer.text.data + buffer.text.lineStart(from); p < end;) {
        const char* pieceEnd = end;
        if (static_cast<std::size_t>(end - p) > SearchPieceBytes)
            pieceEnd = pastLineEnd(lineEndFrom(p + SearchPieceBytes, end), end);
        if (m_near && static_cast<std::size_t>(pieceEnd - p) > SearchPieceBytes) {
            // A quick look goes no further into a long line than a piece,
            // and into one shown otherwise than as its bytes (which is
            // matched as it is shown) a smaller one.
            const std::size_t most = shownOtherwise(p, p + SearchPieceBytes) ? NearShownBytes : SearchPieceBytes;
            pieceEnd = p + most;
        }
        std::int64_t length = 0;
        m_stopped = false;
        const char* hit = firstIn(p, pieceEnd, length);
        if (m_stopped)
            return SearchMatch{-1, 0, 0, true};
        if (hit) {
            SearchMatch match;
            LoadContext wait = m_wait;
            if (!wait.stop)
                wait.stop = m_stop;
            match.line = lineOfByte(buffer, hit, wait, match.stopped);
            if (match.line >= 0) {
                match.column = hit - buffer.text.line(match.line).text;
                match.length = length;
            }
            return match;
        }
        p = pieceEnd;
        if (m_near)
            break;
        if (p < end && stopAsked())
            return SearchMatch{-1, 0, 0, true};
    }
    return {};
}

// The last line of the range that matches, with its first match.
SearchMatch SearchPattern::lastInRange(FileBuffer& buffer, std::int64_t from, std::int64_t to)
{
    if (!m_near && stopAsked())
        return SearchMatch{-1, 0, 0, true};
    const LineText last = buffer.text.line(to);
    const char* const end = last.text + last.length;
    if (m_kind == Regular || shownOtherwise(buffer.text.line(from).text, end)) {
        for (std::int64_t i = to; i >= from; --i) {
            const LineText text = buffer.text.line(i);
            SearchMatch match = findInLine(text.text, text.length, 0);
            if (match.line >= 0)
                return match.line = i, match;
            if (match.stopped)
                return match;
        }
        return {};
    }
    SearchMatch found;
    for (const char* p = buffer.text.line(from).text; p < end;) {
        const char* hit = m_finder.find(p, end);
        if (!hit)
            break;
        const std::int64_t line = buffer.text.lineHolding(hit - buffer.text.data);
        if (line < 0)
            break;
        const LineText text = buffer.text.line(line);
        found = SearchMatch{line, hit - text.text, static_cast<std::int64_t>(m_finder.lengthAt(hit, end))};
        if (line >= to)
            break;
        p = buffer.text.line(line + 1).text;
    }
    return found;
}

bool SearchPattern::shownOtherwise(const char* begin, const char* end) const
{
    return (m_layout && holdsLayout(begin, end)) ||
           (m_colours && std::memchr(begin, '\x1b', static_cast<std::size_t>(end - begin)) != nullptr);
}

// One look at each byte, 64 at a time: a backspace, or a byte that flips
// bold or underline (in bytes with its top bit ignored).
bool SearchPattern::holdsLayout(const char* begin, const char* end) const
{
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto n = static_cast<std::size_t>(end - begin);
    const unsigned char low = m_utf8 || m_latin1 ? 0xFF : 0x7F;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lowBits = _mm_set1_epi8(static_cast<char>(low));
    const __m128i backspace = _mm_set1_epi8(0x08);
    const __m128i bold = _mm_set1_epi8(0x02);
    const __m128i underline = _mm_set1_epi8(0x13);
    for (; n - i >= 64; i += 64) {
        __m128i found = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
            const __m128i c = _mm_and_si128(v, lowBits);
            found = _mm_or_si128(found, _mm_or_si128(_mm_cmpeq_epi8(v, backspace),
                                                     _mm_or_si128(_mm_cmpeq_epi8(c, bold), _mm_cmpeq_epi8(c, underline))));
        }
        if (_mm_movemask_epi8(found) != 0)
            return true;
    }
#endif
    for (; i < n; ++i)
        if (p[i] == 0x08 || (p[i] & low) == 0x02 || (p[i] & low) == 0x13)
            return true;
    return false;
}

// The match is looked for in the displayed text and given back as the bytes
// it was drawn from, so that the selection covers the cells it shows in.
SearchMatch SearchPattern::displayedInLine(const char* text, std::size_t length, std::int64_t offset)
{
    ShownLine shown;
    const auto size = static_cast<std::int64_t>(length);
    if (m_utf8)
        showUtf8(text, size, m_layout, m_colours, shown);
    else
        showBytes(text, size, m_layout, m_colours, m_latin1, shown);
    const char* const begin = shown.text.data();
    const std::size_t shownLength = shown.text.size();
    SearchMatch match;
    const std::size_t at = shown.shownAt(offset);
    if (m_kind == Regular) {
        match = regularInLine(begin, shownLength, static_cast<std::int64_t>(at));
    } else if (const char* hit = m_finder.find(begin + at, begin + shownLength)) {
        match = SearchMatch{0, hit - begin, static_cast<std::int64_t>(m_finder.lengthAt(hit, begin + shownLength))};
    }
    if (match.line < 0)
        return SearchMatch{-1, 0, 0, match.stopped};
    const auto first = static_cast<std::size_t>(match.column);
    const std::int64_t start = first < shownLength ? shown.from[first] : size;
    const std::int64_t stop = match.length > 0 ? shown.to[first + static_cast<std::size_t>(match.length) - 1] : start;
    return SearchMatch{0, start, stop - start};
}

namespace {

// How often a quick look while the text is typed lets a match in one line
// ask to go on (some 65536 steps each, a few milliseconds in all) before it
// gives up: the view then stays, and typing never waits on a hard expression.
constexpr int NearQuestions = 16;

// A long match in one line stops as a search between lines does, when the
// stop check says so; a quick look also gives up after a few questions.
struct LineInterrupt {
    bool near;
    const StopCheck& stop;
    int questions = 0;

    static bool asked(void* self)
    {
        auto* line = static_cast<LineInterrupt*>(self);
        const bool stop = line->stop && line->stop();
        if (line->near)
            return stop || ++line->questions > NearQuestions;
        return stop;
    }
};

} // namespace

SearchMatch SearchPattern::regularInLine(const char* text, std::size_t length, std::int64_t offset)
{
    LineInterrupt line{m_near, m_stop};
    const RegExp::Interrupt interrupt{LineInterrupt::asked, &line};
    const RegExp::Span span = m_expression.find(text, length, static_cast<std::size_t>(offset), interrupt);
    if (span.stopped)
        return SearchMatch{-1, 0, 0, true};
    if (span.first < 0)
        return {};
    return SearchMatch{0, static_cast<std::int64_t>(span.first), static_cast<std::int64_t>(span.length)};
}

Direction reversed(Direction d)
{
    return d == Direction::Forward ? Direction::Backward : Direction::Forward;
}

void matchSpans(SearchPattern& pattern, const char* text, std::size_t length, std::size_t from,
                std::vector<ByteSpan>& spans)
{
    std::size_t shift = 0;
    if (from > 0 && pattern.layoutIn(text + from, text + length)) {
        shift = from;
        text += from;
        length -= from;
        from = 0;
    }
    for (std::size_t at = from; at <= length;) {
        const SearchMatch match = pattern.findInLine(text, length, static_cast<std::int64_t>(at));
        if (match.line < 0 || match.stopped)
            break;
        const auto first = static_cast<std::size_t>(match.column);
        if (match.length > 0)
            spans.push_back({shift + first, shift + first + static_cast<std::size_t>(match.length)});
        at = first + static_cast<std::size_t>(std::max<std::int64_t>(match.length, 1));
    }
}
