// The text view's searching: the prompts of Scan and Find, searching again,
// and the lighting of the matches on the page. The patterns and the scans
// over the lines are the search engine's (searchengine.h).

#include "search.h"

#include "filebuffer.h"
#include "painter.h"
#include "goto.h"
#include "inputline.h"
#include "keys.h"
#include "settings.h"
#include "statusline.h"
#include "utf8.h"
#include "view.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Code page 437 shows these as a down and an up arrow after the prompt.
constexpr char ForwardArrow = 0x19;
constexpr char BackwardArrow = 0x18;

LinkedList<CString> theSearchHistory;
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

constexpr unsigned PaintPage = PaintTitle | PaintBody;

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

// Searches the keys can stop: Esc, Ctrl+C or a quit signal.
SearchPattern patternFor(const char* text, bool caseSensitive, const FileBuffer& buffer)
{
    SearchPattern pattern = searchPatternFor(text, caseSensitive, settings().regularExpressions != 0, buffer);
    pattern.stopWhen(Console::stopRequested);
    pattern.waitWith(loadContext());
    return pattern;
}

// A quick look, as the text is typed or the page drawn: it never reads the
// keys (they are the typed text), gives way as soon as one waits, and gives
// up on a line that an expression would take long over.
SearchPattern nearPatternFor(const char* text, bool caseSensitive, const FileBuffer& buffer)
{
    SearchPattern pattern = searchPatternFor(text, caseSensitive, settings().regularExpressions != 0, buffer);
    pattern.lookOnlyNear();
    pattern.stopWhen(Console::keyPending);
    return pattern;
}

// The matches lit in a piece of a line: those of the last search, or of
// the text typed at the open prompt.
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
        theLitPattern = std::make_unique<SearchPattern>(nearPatternFor(lit.c_str(), caseSensitive, buffer));
        theLitKey = wanted;
    }
    if (theLitPattern->error())
        return;
    matchSpans(*theLitPattern, text, length, from, spans);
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
                SearchPattern pattern = nearPatternFor(typed, scan, buffer);
                if (pattern.error())
                    return true;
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
    buffer.lastSearch = BufferSearch{text, scan, settings().regularExpressions != 0};
    SearchPattern pattern = patternFor(text, scan, buffer);
    if (pattern.error()) {
        Outcome bad = badExpression(pattern);
        bad.paint |= back;
        return bad;
    }
    StatusLine::showProgress("Searching...");
    return selectMatch(buffer, findInShownLines(pattern, buffer, first, forward ? buffer.text.count - 1 : 0, direction));
}

} // namespace

CString searchPrompt(bool scan, Direction direction)
{
    return sformat("%s%c", scan ? "Scan" : "Find", direction == Direction::Forward ? ForwardArrow : BackwardArrow);
}

LinkedList<CString>& searchHistory() { return theSearchHistory; }
CString& lastSearchString() { return theLastSearch; }
Direction lastSearchDirection() { return theLastDirection; }
void setLastSearchDirection(Direction direction) { theLastDirection = direction; }

void resetSearchState()
{
    theSearchHistory.clear();
    theLastSearch = "";
    theLastDirection = Direction::Forward;
    theLighting = true;
    theTypedText.reset();
    theTypedCase = false;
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
    // Before any search of the run, the one the file's kept place brought.
    if (theLastSearch.length() == 0 && buffer.lastSearch.text.length() > 0) {
        theLastSearch = buffer.lastSearch.text;
        settings().caseSensitiveSearch = buffer.lastSearch.caseSensitive ? 1 : 0;
        settings().regularExpressions = buffer.lastSearch.regular ? 1 : 0;
    }
    if (theLastSearch.length() == 0)
        return Outcome::fail("No previous search string");
    buffer.lastSearch = BufferSearch{theLastSearch, settings().caseSensitiveSearch != 0,
                                     settings().regularExpressions != 0};
    lightMatches();
    SearchPattern pattern = patternFor(theLastSearch, settings().caseSensitiveSearch != 0, buffer);
    if (pattern.error())
        return badExpression(pattern);
    StatusLine::showMessage("Searching...");
    const bool forward = direction == Direction::Forward;
    const std::int64_t selected = buffer.place.selected;
    if (selected >= 0 && !selectionOnPage(buffer))
        return selectMatch(buffer, forward
                                       ? findInShownLines(pattern, buffer, buffer.place.top, buffer.text.count - 1, direction)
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

} // namespace

Outcome searchAgain(FileBuffer& buffer) { return repeatSearch(buffer, theLastDirection); }
Outcome searchAgainReversed(FileBuffer& buffer) { return repeatSearch(buffer, reversed(theLastDirection)); }

Outcome startAtMatch(FileBuffer& buffer, const char* text)
{
    theLastSearch = text;
    theLastDirection = Direction::Forward;
    return repeatSearch(buffer, Direction::Forward);
}
