// Searching the lines of a buffer for a plain text or a regular expression,
// searching again, going to a line and the ten bookmarks.

#include "search.h"

#include "filebuffer.h"
#include "painter.h"
#include "rowcache.h"
#include "inputline.h"
#include "keys.h"
#include "settings.h"
#include "sgr.h"
#include "statusline.h"
#include "style.h"
#include "utf8.h"
#include "view.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int LineNumberWidth = 10;
// Code page 437 shows these as a down and an up arrow after the prompt.
constexpr char ForwardArrow = 0x19;
constexpr char BackwardArrow = 0x18;
// A backward plain search sifts this many lines at a time, forwards.
constexpr int BackwardChunkLines = 4096;

LinkedList<CString> theSearchHistory;
LinkedList<CString> theLineNumberHistory;
CString theLastSearch;
Direction theLastDirection = Direction::Forward;

// Lighting the matches of the last search on the page: on at start. While
// a search prompt is open, the text typed so far is lit instead, with the
// prompt's case rule.
bool theLighting = true;
std::optional<std::string> theTypedText;
bool theTypedCase = false;
// The pattern lit, made again only when what it depends on changes.
struct LitKey {
    std::string text;
    bool caseSensitive, regular;
    TextEncoding encoding;
    bool layout, colours;
    bool operator==(const LitKey&) const = default;
};
std::optional<LitKey> theLitKey;
std::unique_ptr<SearchPattern> theLitPattern;

// A forward search looks at this many bytes between looks at the keys.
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
std::int64_t lineOfByte(FileBuffer& buffer, const char* p, bool& stopped)
{
    const std::int64_t offset = p - buffer.text.data;
    if (!buffer.waitForByte(offset, loadContext())) {
        stopped = true;
        return -1;
    }
    return buffer.text.lineHolding(offset);
}

constexpr unsigned PaintPage = PaintTitle | PaintBody;

// Whether the text view shows the buffer's bold and underline: not in a
// binary buffer, nor under syntax colouring, which draws the bytes as they are.
bool layoutShown(const FileBuffer& buffer)
{
    return buffer.options().layout && !buffer.text.binary && !(buffer.text.style && buffer.text.style->hasSyntax());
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


// The banner comes back over the progress text.
Outcome selectMatch(FileBuffer& buffer, const SearchMatch& match)
{
    if (match.stopped)
        return Outcome::fail("Search stopped", PaintStatus);
    if (match.line < 0) {
        buffer.place.clearSelection();
        return Outcome::fail("Not found", PaintBody);
    }
    buffer.place.selected = match.line;
    buffer.place.matchColumn = ByteOffset{match.column};
    buffer.place.matchLength = match.length;
    if (!buffer.showMatch(match.line)) {
        const CString cells = groupedCount(buffer.wraps() ? MaxWrappedCells : MaxShownCells);
        return Outcome::show(sformat("match past %s cells: H shows it", static_cast<const char*>(cells)),
                             PaintStatus | PaintPage);
    }
    return Outcome::repaint(PaintStatus | PaintPage);
}

// Scan matches the exact bytes; Find folds ASCII letters, or every
// character of a buffer shown as UTF-8, where a regular expression also
// takes whole characters.
SearchPattern patternFor(const char* text, bool caseSensitive, const FileBuffer& buffer)
{
    return searchPatternFor(text, caseSensitive, settings().regularExpressions != 0, buffer);
}

// The matches of the pattern lit in a piece of a line, from byte from to
// byte length: every one that is not empty, each looked for after the one
// before. A line matched as displayed is read from the piece's start.
void litSpans(const FileBuffer& buffer, const char* text, std::size_t length, std::size_t from,
              std::vector<ByteSpan>& spans)
{
    if (!theLighting)
        return;
    const std::string& lit = theTypedText ? *theTypedText : std::string(theLastSearch);
    if (lit.empty())
        return;
    const bool caseSensitive = theTypedText ? theTypedCase : settings().caseSensitiveSearch != 0;
    const LitKey wanted{lit, caseSensitive, settings().regularExpressions != 0,
                        buffer.text.encoding, layoutShown(buffer), buffer.text.ansiColours};
    if (!theLitKey || !(*theLitKey == wanted)) {
        theLitPattern = std::make_unique<SearchPattern>(patternFor(lit.c_str(), caseSensitive, buffer));
        // Drawing never reads the keys, and gives up on a line that an
        // expression would take long over.
        theLitPattern->lookOnlyNear();
        theLitKey = wanted;
    }
    SearchPattern* const pattern = theLitPattern.get();
    if (pattern->error())
        return;
    std::size_t shift = 0;
    if (from > 0 && pattern->layoutIn(text + from, text + length)) {
        shift = from;
        text += from;
        length -= from;
        from = 0;
    }
    for (std::size_t at = from; at <= length;) {
        const SearchMatch match = pattern->findInLine(text, length, static_cast<std::int64_t>(at));
        if (match.line < 0 || match.stopped)
            break;
        const auto first = static_cast<std::size_t>(match.column);
        if (match.length > 0)
            spans.push_back({shift + first, shift + first + static_cast<std::size_t>(match.length)});
        at = first + static_cast<std::size_t>(std::max<std::int64_t>(match.length, 1));
    }
}

// Where searching again goes on in the selected line: past the first
// character of the match, a whole one in UTF-8.
std::int64_t pastMatchStart(const FileBuffer& buffer, const LineText& text)
{
    const std::int64_t at = buffer.place.matchColumn.value;
    if (buffer.text.encoding != TextEncoding::Utf8 || at < 0 || static_cast<std::size_t>(at) >= text.length)
        return at + 1;
    return at + decodeUtf8(text.text + at, text.text + text.length).length;
}

// A selection the user paged away from is left where it is: searches go on
// from the page shown, from its top line forwards and from its last line
// backwards.
bool selectionOnPage(const FileBuffer& buffer)
{
    return buffer.place.selected >= buffer.place.top && buffer.place.selected <= buffer.place.lastOnPage();
}

// The lines drawn light the matches of the search from now on.
void lightMatches()
{
    setLitMatches(litSpans);
}

Outcome badExpression(const SearchPattern& pattern)
{
    return Outcome::fail(sformat("Bad regular expression: %s", pattern.error()));
}

Outcome search(FileBuffer& buffer, bool scan, Direction direction)
{
    char text[SearchWidth + 1] = "";
    const CString prompt = searchPrompt(scan, direction);
    const bool forward = direction == Direction::Forward;
    const ViewPlace& place = buffer.place;
    std::int64_t first = place.selected < 0 ? place.top : forward ? place.selected + 1 : place.selected - 1;
    if (place.selected >= 0 && !selectionOnPage(buffer))
        first = forward ? place.top : place.lastOnPage();
    // The view as the prompt found it: what is typed is looked for from
    // there, and the view comes back to it when nothing is found, on Esc
    // and before the search of the answer.
    struct View {
        LineNumber top, selected;
        CellColumn left;
        ByteOffset column;
        std::int64_t length;
        std::int32_t topRow;
        bool operator==(const View&) const = default;
    };
    const auto viewOf = [&place] {
        return View{place.top, place.selected, place.left, place.matchColumn, place.matchLength, place.topRow()};
    };
    const View before = viewOf();
    // Back to the view as it was: true when it had moved.
    const auto restore = [&] {
        const bool moved = !(viewOf() == before);
        buffer.place.setTop(before.top, before.topRow);
        buffer.place.selected = before.selected;
        buffer.place.left = before.left;
        buffer.place.matchColumn = before.column;
        buffer.place.matchLength = before.length;
        return moved;
    };
    int key;
    lightMatches();
    theTypedCase = scan;
    {
        InputLine input(SearchWidth, prompt, text, &theSearchHistory, 1);
        // The view follows the first match of the text typed so far; an
        // expression that does not compile yet leaves it where it is. Keys
        // typed meanwhile come first: the look gives way to them, and is
        // made again when the keyboard is idle.
        input.setOnChange([&](const char* typed) {
            SearchMatch match;
            if (*typed) {
                SearchPattern pattern = patternFor(typed, scan, buffer);
                if (pattern.error())
                    return true;
                pattern.lookOnlyNear();
                match = findInShownLines(pattern, buffer, first, forward ? buffer.text.count - 1 : 0, direction);
            }
            if (Console::keyPending())
                return false;
            if (*typed)
                theTypedText = typed;
            else
                theTypedText.reset();
            restore();
            if (match.line >= 0 && !match.stopped) {
                buffer.place.selected = match.line;
                buffer.place.matchColumn = ByteOffset{match.column};
                buffer.place.matchLength = match.length;
                buffer.showMatch(match.line);
            }
            paintView(buffer, PaintPage);
            return true;
        });
        key = input.edit();
    }
    // What was lit while typing is painted over below, whatever the answer.
    const bool typedLit = theTypedText.has_value();
    theTypedText.reset();
    const unsigned back = restore() || typedLit ? PaintPage : PaintNothing;
    if (key == Key::Esc || !*text)
        return Outcome::repaint(back);
    settings().caseSensitiveSearch = scan ? 1 : 0;
    theLastSearch = text;
    theLastDirection = direction;
    SearchPattern pattern = patternFor(text, scan, buffer);
    if (pattern.error()) {
        Outcome bad = badExpression(pattern);
        bad.paint |= back;
        return bad;
    }
    StatusLine::showProgress("Searching...");
    return selectMatch(buffer,
                       findInShownLines(pattern, buffer, first, forward ? buffer.text.count - 1 : 0, direction));
}

} // namespace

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
            match.line = lineOfByte(buffer, hit, match.stopped);
            if (match.line >= 0) {
                match.column = hit - buffer.text.line(match.line).text;
                match.length = length;
            }
            return match;
        }
        p = pieceEnd;
        if (m_near)
            break;
        if (p < end && Console::stopRequested())
            return SearchMatch{-1, 0, 0, true};
    }
    return {};
}

// The last line of the range that matches, with its first match.
SearchMatch SearchPattern::lastInRange(FileBuffer& buffer, std::int64_t from, std::int64_t to)
{
    if (!m_near && Console::stopRequested())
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

// A long match in one line stops as a search between lines does; a quick
// look never reads the keys (they are the typed text), only stops when one
// waits or a quit signal came, and neither does work that must not stop
// half done.
struct LineInterrupt {
    bool near;
    bool keys;
    int questions = 0;

    static bool asked(void* self)
    {
        auto* line = static_cast<LineInterrupt*>(self);
        if (line->near)
            return Console::keyPending() || ++line->questions > NearQuestions;
        return line->keys ? Console::stopRequested() : Console::quitSignal() != 0;
    }
};

} // namespace

SearchMatch SearchPattern::regularInLine(const char* text, std::size_t length, std::int64_t offset)
{
    LineInterrupt line{m_near, m_keys};
    const RegExp::Interrupt interrupt{LineInterrupt::asked, &line};
    const RegExp::Span span = m_expression.find(text, length, static_cast<std::size_t>(offset), interrupt);
    if (span.stopped)
        return SearchMatch{-1, 0, 0, true};
    if (span.first < 0)
        return {};
    return SearchMatch{0, static_cast<std::int64_t>(span.first), static_cast<std::int64_t>(span.length)};
}

CString searchPrompt(bool scan, Direction direction)
{
    return sformat("%s%c", scan ? "Scan" : "Find", direction == Direction::Forward ? ForwardArrow : BackwardArrow);
}

Direction reversed(Direction d)
{
    return d == Direction::Forward ? Direction::Backward : Direction::Forward;
}

LinkedList<CString>& searchHistory() { return theSearchHistory; }
LinkedList<CString>& lineNumberHistory() { return theLineNumberHistory; }
CString& lastSearchString() { return theLastSearch; }
Direction lastSearchDirection() { return theLastDirection; }
void setLastSearchDirection(Direction direction) { theLastDirection = direction; }

void resetSearchState()
{
    theSearchHistory.clear();
    theLineNumberHistory.clear();
    theLastSearch = "";
    theLastDirection = Direction::Forward;
    theLighting = true;
    theTypedText.reset();
    theLitKey.reset();
    theLitPattern.reset();
    setLitMatches(nullptr);
}

Outcome toggleMatchLighting(FileBuffer&)
{
    theLighting = !theLighting;
    lightMatches();
    return Outcome::show(theLighting ? "Match highlighting on" : "Match highlighting off", PaintBody);
}

Outcome scanForward(FileBuffer& buffer) { return search(buffer, true, Direction::Forward); }
Outcome scanBackward(FileBuffer& buffer) { return search(buffer, true, Direction::Backward); }
Outcome findForward(FileBuffer& buffer) { return search(buffer, false, Direction::Forward); }
Outcome findBackward(FileBuffer& buffer) { return search(buffer, false, Direction::Backward); }

namespace {

Outcome repeatSearch(FileBuffer& buffer, Direction direction)
{
    if (theLastSearch.length() == 0)
        return Outcome::fail("No previous search string");
    lightMatches();
    SearchPattern pattern = patternFor(theLastSearch, settings().caseSensitiveSearch != 0, buffer);
    if (pattern.error())
        return badExpression(pattern);
    StatusLine::showMessage("Searching...");
    const bool forward = direction == Direction::Forward;
    const std::int64_t selected = buffer.place.selected;
    if (selected >= 0 && !selectionOnPage(buffer))
        return selectMatch(
            buffer, forward ? findInShownLines(pattern, buffer, buffer.place.top, buffer.text.count - 1, direction)
                            : findInShownLines(pattern, buffer, buffer.place.lastOnPage(), 0, direction));
    if (selected >= 0 && selected < buffer.text.count && buffer.place.isShown(selected)) {
        const LineText text = buffer.text.line(selected);
        SearchMatch match = pattern.findInLine(text.text, text.length, pastMatchStart(buffer, text));
        if (match.line >= 0) {
            match.line = selected;
            return selectMatch(buffer, match);
        }
    }
    const SearchMatch match =
        forward ? findInShownLines(pattern, buffer, selected + 1, buffer.text.count - 1, direction)
                : findInShownLines(pattern, buffer, selected < 1 ? buffer.text.count - 1 : selected - 1, 0, direction);
    return selectMatch(buffer, match);
}

// The digits of [p, end) in the base, all of them; false for none, another
// character or a number too big.
bool readNumber(const char* p, const char* end, int base, std::int64_t& value)
{
    if (p == end)
        return false;
    for (const char* q = p; q < end; ++q)
        if (base == 16 ? !std::isxdigit(static_cast<unsigned char>(*q)) : !std::isdigit(static_cast<unsigned char>(*q)))
            return false;
    const std::string digits(p, end);
    errno = 0;
    value = std::strtoll(digits.c_str(), nullptr, base);
    return errno == 0;
}

} // namespace

LineRequest readLineRequest(const char* typed)
{
    while (*typed == ' ')
        ++typed;
    const char* end = typed + std::strlen(typed);
    while (end > typed && end[-1] == ' ')
        --end;
    LineRequest request;
    if (typed == end)
        return request;
    bool read;
    if (*typed == '@') {
        request.kind = LineRequest::Offset;
        read = readNumber(typed + 1, end, 10, request.value);
    } else if (end - typed > 2 && typed[0] == '0' && (typed[1] == 'x' || typed[1] == 'X')) {
        request.kind = LineRequest::Offset;
        read = readNumber(typed + 2, end, 16, request.value);
    } else if (end[-1] == '%') {
        request.kind = LineRequest::Percent;
        read = readNumber(typed, end - 1, 10, request.value) && request.value <= 100;
    } else {
        request.kind = LineRequest::Line;
        read = readNumber(typed, end, 10, request.value);
    }
    if (!read)
        request.kind = LineRequest::Garbage;
    return request;
}

std::int64_t percentPlace(std::int64_t percent, std::int64_t count)
{
    return std::max<std::int64_t>(percent * count / 100, 1) - 1;
}

namespace {

// Under a filter: the first shown line from line on, or the last one.
Outcome selectLine(FileBuffer& buffer, std::int64_t line)
{
    if (buffer.place.shownCount() == 0)
        return Outcome::fail("No lines match");
    line = buffer.place.shownFrom(line);
    buffer.place.selected = line;
    buffer.place.matchColumn = ByteOffset{0};
    buffer.place.matchLength = -1;
    buffer.place.top = line;
    return Outcome::repaint(PaintPage);
}

Outcome stopped()
{
    return Outcome::fail("Stopped", PaintTitle);
}

// Selects the line the request names, or says why there is none; lines and
// bytes the index has not reached yet are waited for.
Outcome goTo(FileBuffer& buffer, const LineRequest& request, const char* typed)
{
    switch (request.kind) {
    case LineRequest::Nothing:
        return Outcome::nothing();
    case LineRequest::Garbage:
        return Outcome::fail(sformat("Not a line number: %s", typed));
    case LineRequest::Percent: {
        if (!buffer.waitForAllLines(loadContext()))
            return stopped();
        if (buffer.text.count == 0)
            return Outcome::fail("Line 1 is past the end (0 lines)");
        return selectLine(buffer, percentPlace(request.value, buffer.text.count));
    }
    case LineRequest::Offset: {
        const std::int64_t offset = request.value;
        if (offset >= buffer.text.bytes() && buffer.text.loading() && !buffer.waitForAllLines(loadContext()))
            return stopped();
        if (offset >= buffer.text.bytes())
            return Outcome::fail(sformat("Offset %lld is past the end (%lld bytes)", static_cast<long long>(offset),
                                         static_cast<long long>(buffer.text.bytes())));
        if (!buffer.waitForByte(offset, loadContext()))
            return stopped();
        const std::int64_t line = buffer.text.lineHolding(offset);
        // A binary file's bytes after its last line end: its last line.
        return selectLine(buffer, line >= 0 ? line : buffer.text.count - 1);
    }
    case LineRequest::Line:
        break;
    }
    const std::int64_t number = request.value;
    if (number < 1)
        return Outcome::fail("Lines start at 1");
    if (number > buffer.text.count && !buffer.waitForLines(number, loadContext()))
        return stopped();
    if (number > buffer.text.count)
        return Outcome::fail(sformat("Line %lld is past the end (%lld lines)", static_cast<long long>(number),
                                     static_cast<long long>(buffer.text.count)));
    return selectLine(buffer, number - 1);
}

} // namespace

Outcome searchAgain(FileBuffer& buffer) { return repeatSearch(buffer, theLastDirection); }
Outcome searchAgainReversed(FileBuffer& buffer) { return repeatSearch(buffer, reversed(theLastDirection)); }

Outcome startAtLine(FileBuffer& buffer, std::int64_t number)
{
    return goTo(buffer, LineRequest{LineRequest::Line, number}, "");
}

Outcome startAtMatch(FileBuffer& buffer, const char* text)
{
    theLastSearch = text;
    theLastDirection = Direction::Forward;
    return repeatSearch(buffer, Direction::Forward);
}

Outcome goToLine(FileBuffer& buffer)
{
    char text[LineNumberWidth + 1] = "";
    {
        InputLine input(LineNumberWidth, "Line", text, &theLineNumberHistory, 1);
        if (input.edit() == Key::Esc)
            return Outcome::nothing();
    }
    return goTo(buffer, readLineRequest(text), text);
}

Outcome toggleBookmark(FileBuffer& buffer, int n)
{
    Bookmark& mark = buffer.place.bookmarks[n];
    const char* message = "Reset bookmark %i";
    if (mark.line == -1) {
        message = "Dropped bookmark %i";
    } else if (mark.line == buffer.place.top) {
        mark = Bookmark{};
        return Outcome::show(sformat("Cleared bookmark %i", n));
    }
    mark = Bookmark{buffer.place.top, buffer.place.left};
    return Outcome::show(sformat(message, n));
}

// The question waits for one key. A change of the terminal's size answers
// it: the screens are laid out and painted again and nothing is chosen.
Outcome goToBookmark(FileBuffer& buffer)
{
    StatusLine::showProgress("Select bookmark 0-9");
    const int key = readScreenKey();
    StatusLine::refreshBanner();
    if (key == Key::Resize) {
        layOutOpenScreens();
        return Outcome::nothing();
    }
    if (key < '0' || key > '9')
        return Outcome::fail("not a bookmark");
    const Bookmark& mark = buffer.place.bookmarks[key - '0'];
    if (mark.line == -1)
        return Outcome::fail(sformat("bookmark %i not set", key - '0'));
    buffer.place.top = buffer.place.shownFrom(mark.line);
    buffer.place.left = mark.column;
    return Outcome::repaint(PaintPage);
}
