// Searching the lines of a buffer for a plain text or a regular expression,
// searching again, going to a line, the ten bookmarks, and placing the view
// so that a match can be seen.

#include "search.h"

#include "filebuffer.h"
#include "inputline.h"
#include "keys.h"
#include "settings.h"
#include "statusline.h"
#include "utf8.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int SearchWidth = 62;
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

std::size_t textLength(const char* text, std::size_t offset)
{
    return offset + std::strlen(text + offset);
}

// The line among from..to whose text holds p: the last one starting at or
// before it. Lines lie one after another in the buffer's data.
int lineHolding(const FileBuffer& buffer, const char* p, int from, int to)
{
    const LineEntry* first = buffer.lines + from;
    const LineEntry* last = buffer.lines + to + 1;
    const LineEntry* after =
        std::upper_bound(first, last, p, [](const char* q, const LineEntry& line) { return q < line.text; });
    return static_cast<int>(after - buffer.lines) - 1;
}

constexpr unsigned PaintPage = PaintTitle | PaintBody;


// The banner comes back over the progress text.
Outcome selectMatch(FileBuffer& buffer, const SearchMatch& match)
{
    if (match.line < 0) {
        buffer.clearSelection();
        return Outcome::fail("Not found", PaintBody);
    }
    buffer.selected = match.line;
    buffer.matchColumn = match.column;
    buffer.matchLength = match.length;
    buffer.showMatch(buffer.top, match.line, buffer.left);
    return Outcome::repaint(PaintStatus | PaintPage);
}

// Scan matches the exact bytes; Find folds ASCII letters, or every
// character of a buffer shown as UTF-8, where a regular expression also
// takes whole characters.
SearchPattern patternFor(const char* text, bool caseSensitive, const FileBuffer& buffer)
{
    const bool utf8 = buffer.encoding == TextEncoding::Utf8;
    const CaseRule rule = caseSensitive ? CaseRule::Exact : utf8 ? CaseRule::IgnoreCaseUtf8 : CaseRule::IgnoreCase;
    return SearchPattern(text, rule, settings().regularExpressions ? SearchPattern::Regular : SearchPattern::Plain,
                         utf8);
}

// Where searching again goes on in the selected line: past the first
// character of the match, a whole one in UTF-8.
int pastMatchStart(const FileBuffer& buffer, const char* text)
{
    const int at = buffer.matchColumn;
    if (buffer.encoding != TextEncoding::Utf8 || at < 0 || !text[at])
        return at + 1;
    return at + decodeUtf8(text + at, text + at + 4).length;
}

Outcome search(FileBuffer& buffer, bool scan, Direction direction)
{
    char text[SearchWidth + 1] = "";
    const CString prompt =
        sformat("%s%c", scan ? "Scan" : "Find", direction == Direction::Forward ? ForwardArrow : BackwardArrow);
    int key;
    {
        InputLine input(SearchWidth, prompt, text, &theSearchHistory, 1);
        key = input.edit();
    }
    if (key == Key::Esc || !*text)
        return Outcome::nothing();
    settings().caseSensitiveSearch = scan ? 1 : 0;
    theLastSearch = text;
    theLastDirection = direction;
    SearchPattern pattern = patternFor(text, scan, buffer);
    StatusLine::showProgress("Searching...");
    const bool forward = direction == Direction::Forward;
    const int first = buffer.selected < 0 ? buffer.top : forward ? buffer.selected + 1 : buffer.selected - 1;
    return selectMatch(buffer, pattern.findInLines(buffer, first, forward ? buffer.count - 1 : 0, direction));
}

} // namespace

SearchPattern::SearchPattern(const char* text, CaseRule rule, Kind kind, bool utf8)
    : m_kind(kind), m_finder(text, rule),
      m_expression(text, (rule == CaseRule::Exact ? 0 : RegExp::IgnoreCase) | (utf8 ? RegExp::Utf8 : 0))
{
}

SearchMatch SearchPattern::findInLines(const FileBuffer& buffer, int from, int to, Direction direction)
{
    if (buffer.count <= 0 || !buffer.lines)
        return {};
    if (direction == Direction::Forward) {
        from = std::max(from, 0);
        to = std::min(to, buffer.count - 1);
        return from <= to ? firstForward(buffer, from, to) : SearchMatch{};
    }
    from = std::min(from, buffer.count - 1);
    to = std::max(to, 0);
    for (int high = from; high >= to; high -= BackwardChunkLines) {
        const SearchMatch match = lastInRange(buffer, std::max(high - BackwardChunkLines + 1, to), high);
        if (match.line >= 0)
            return match;
    }
    return {};
}

SearchMatch SearchPattern::findInLine(const char* text, int offset)
{
    const std::size_t length = std::strlen(text);
    if (offset < 0 || static_cast<std::size_t>(offset) > length)
        return {};
    if (m_kind == Regular)
        return regularInLine(text, offset);
    const char* hit = m_finder.find(text + offset, text + length);
    if (!hit)
        return {};
    return SearchMatch{0, static_cast<int>(hit - text), static_cast<int>(m_finder.lengthAt(hit, text + length))};
}

SearchMatch SearchPattern::firstForward(const FileBuffer& buffer, int from, int to)
{
    if (m_kind == Plain)
        return plainForward(buffer, from, to);
    for (int i = from; i <= to; ++i) {
        SearchMatch match = regularInLine(buffer.lines[i].text, 0);
        if (match.line >= 0)
            return match.line = i, match;
    }
    return {};
}

// The last line of the range that matches, with its first match.
SearchMatch SearchPattern::lastInRange(const FileBuffer& buffer, int from, int to)
{
    if (m_kind == Regular) {
        for (int i = to; i >= from; --i) {
            SearchMatch match = regularInLine(buffer.lines[i].text, 0);
            if (match.line >= 0)
                return match.line = i, match;
        }
        return {};
    }
    SearchMatch last;
    for (int next = from; next <= to;) {
        const SearchMatch match = plainForward(buffer, next, to);
        if (match.line < 0)
            break;
        last = match;
        next = match.line + 1;
    }
    return last;
}

// One pass over the data of the lines: the text holds no NUL, so a place
// found lies inside one line's text unless a NUL of a binary file stands
// between that line's start and the place.
SearchMatch SearchPattern::plainForward(const FileBuffer& buffer, int from, int to) const
{
    const char* const end = buffer.lines[to].text + textLength(buffer.lines[to].text, 0);
    const char* p = buffer.lines[from].text;
    while (const char* hit = m_finder.find(p, end)) {
        const int line = lineHolding(buffer, hit, from, to);
        const char* text = buffer.lines[line].text;
        if (!std::memchr(text, 0, static_cast<std::size_t>(hit - text)))
            return SearchMatch{line, static_cast<int>(hit - text), static_cast<int>(m_finder.lengthAt(hit, end))};
        if (line >= to)
            break;
        p = buffer.lines[line + 1].text;
    }
    return {};
}

SearchMatch SearchPattern::regularInLine(const char* text, int offset)
{
    if (!m_expression.match(text + offset))
        return {};
    return SearchMatch{0, static_cast<int>(m_expression.FirstMatchingChar() - text), m_expression.MatchLen()};
}

LinkedList<CString>& searchHistory() { return theSearchHistory; }
LinkedList<CString>& lineNumberHistory() { return theLineNumberHistory; }
CString& lastSearchString() { return theLastSearch; }
Direction lastSearchDirection() { return theLastDirection; }

void resetSearchState()
{
    theSearchHistory.clear();
    theLineNumberHistory.clear();
    theLastSearch = "";
    theLastDirection = Direction::Forward;
}

Outcome scanForward(FileBuffer& buffer) { return search(buffer, true, Direction::Forward); }
Outcome scanBackward(FileBuffer& buffer) { return search(buffer, true, Direction::Backward); }
Outcome findForward(FileBuffer& buffer) { return search(buffer, false, Direction::Forward); }
Outcome findBackward(FileBuffer& buffer) { return search(buffer, false, Direction::Backward); }

Outcome searchAgain(FileBuffer& buffer)
{
    if (theLastSearch.length() == 0)
        return Outcome::fail("No previous search string");
    SearchPattern pattern = patternFor(theLastSearch, settings().caseSensitiveSearch != 0, buffer);
    StatusLine::showMessage("Searching...");
    const int selected = buffer.selected;
    if (selected >= 0 && selected < buffer.count) {
        const char* text = buffer.lines[selected].text;
        SearchMatch match = pattern.findInLine(text, pastMatchStart(buffer, text));
        if (match.line >= 0) {
            match.line = selected;
            return selectMatch(buffer, match);
        }
    }
    const SearchMatch match =
        theLastDirection == Direction::Forward
            ? pattern.findInLines(buffer, selected + 1, buffer.count - 1, Direction::Forward)
            : pattern.findInLines(buffer, selected < 1 ? buffer.count - 1 : selected - 1, 0, Direction::Backward);
    return selectMatch(buffer, match);
}

Outcome goToLine(FileBuffer& buffer)
{
    char text[LineNumberWidth + 1] = "";
    {
        InputLine input(LineNumberWidth, "Line", text, &theLineNumberHistory, 1);
        if (input.edit() == Key::Esc)
            return Outcome::nothing();
    }
    long number = 0;
    if (std::sscanf(text, "%li", &number) != 1 || number < 1 || number > buffer.count)
        return Outcome::nothing();
    buffer.selected = static_cast<int>(number - 1);
    buffer.matchColumn = 0;
    buffer.matchLength = -1;
    buffer.top = buffer.selected;
    return Outcome::repaint(PaintPage);
}

Outcome toggleBookmark(FileBuffer& buffer, int n)
{
    Bookmark& mark = buffer.bookmarks[n];
    const char* message = "Reset bookmark %i";
    if (mark.line == -1) {
        message = "Dropped bookmark %i";
    } else if (mark.line == buffer.top) {
        mark = Bookmark{};
        return Outcome::show(sformat("Cleared bookmark %i", n));
    }
    mark = Bookmark{buffer.top, buffer.left};
    return Outcome::show(sformat(message, n));
}

// The question waits for one key. A change of the terminal's size answers
// it: the view is laid out and painted again and nothing is chosen.
Outcome goToBookmark(FileBuffer& buffer)
{
    StatusLine::showProgress("Select bookmark 0-9");
    const int key = readScreenKey();
    StatusLine::refreshBanner();
    if (key == Key::Resize)
        return Outcome::repaint(PaintAll);
    if (key < '0' || key > '9')
        return Outcome::fail("not a bookmark");
    const Bookmark& mark = buffer.bookmarks[key - '0'];
    if (mark.line == -1)
        return Outcome::fail(sformat("bookmark %i not set", key - '0'));
    buffer.top = mark.line;
    buffer.left = mark.column;
    return Outcome::repaint(PaintPage);
}

void FileBuffer::showMatch(int& top, int line, int& left)
{
    int start = matchColumn;
    int width = matchLength;
    const ViewOptions shownWith = options();
    if (encoding == TextEncoding::Utf8) {
        // Cells: characters take one, two or none of them.
        const auto [first, after] = cellColumnsOf(*this, line, matchColumn, matchColumn + std::max(matchLength, 0));
        start = first;
        width = after - first;
    } else if (!binary && shownWith.expandTabs) {
        // Display columns: a tab reaches the next tab stop.
        const char* text = lines[line].text;
        int column = 0;
        int i = 0;
        auto walkTo = [&](int n) {
            for (; i < n && text[i]; ++i)
                column = text[i] == '\t' ? shownWith.nextTabStop(column) : column + 1;
        };
        walkTo(matchColumn);
        start = column;
        walkTo(matchColumn + matchLength);
        width = column - start;
    }
    const int screenWidth = Console::width();
    if (left <= start && start - left < screenWidth) {
        if (start + width - left >= screenWidth)
            left += (width + 10) / 10 * 10;
    } else {
        left = (start + width - screenWidth + 10) / 10 * 10;
    }
    left = std::max(left, 0);
    const int page = Console::height() - 2;
    if (line < top)
        top = line;
    else if (line > top + page - 1)
        top = std::max(line - (page - 3), 0);
}
