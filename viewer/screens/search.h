#pragma once

#include "linkedlist.h"
#include "screen.h"
#include "textfinder.h"

#include <pellix/cstring.h>
#include <pellix/regexp.h>

#include <cstdint>

class FileBuffer;

enum class Direction { Forward, Backward };
Direction reversed(Direction d);

// A search's prompt: "Scan" or "Find" and an arrow of its direction; the
// answer takes at most SearchWidth characters.
constexpr int SearchWidth = 62;
CString searchPrompt(bool scan, Direction direction);

// Where a search found its text: a line, the offset of the match in its
// text and its length; line -1 when nothing was found.
struct SearchMatch {
    std::int64_t line = -1;
    std::int64_t column = 0;
    std::int64_t length = 0;
    // Esc, Ctrl+C or a quit signal stopped the search first.
    bool stopped = false;
};

// What a search looks for in the lines of a buffer: a plain text, exactly or
// ignoring case, or a regular expression; utf8 makes an expression take
// whole UTF-8 characters.
class SearchPattern {
public:
    enum Kind { Plain, Regular };
    SearchPattern(const char* text, CaseRule rule, Kind kind, bool utf8 = false);

    // The first match met going from line from in the direction, a line's
    // match being its first one: forwards to the end of what the buffer has
    // read (ahead of its line index, which is waited for only to number
    // the line found), backwards down to line to.
    SearchMatch findInLines(FileBuffer& buffer, std::int64_t from, std::int64_t to, Direction direction);
    // A match in one line's text (the whole line, so that "^" anchors at
    // its start) from the given offset on.
    SearchMatch findInLine(const char* text, std::size_t length, std::int64_t offset);
    // Why a regular expression did not compile; null when it did (or the
    // pattern is a plain text).
    const char* error() const { return m_error; }
    // With layout shown, lines are matched as they are displayed: X BS Y is
    // Y and the bold and underline codes are gone; a match still gives the
    // offsets of the bytes it was shown from.
    void matchDisplayed(bool on) { m_layout = on; }
    // Text read as Latin-1: only 0x02 and 0x13 themselves are layout codes,
    // and a backspace next to a C1 control writes nothing over anything.
    void matchLatin1(bool on) { m_latin1 = on; }
    // With colour sequences read, they are not part of the text matched.
    void matchColoured(bool on) { m_colours = on; }
    // Whether lines are matched otherwise than as their bytes.
    bool matchesDisplayed() const { return m_layout || m_colours; }
    // Whether [begin, end) holds a byte that is shown otherwise than as
    // itself (layout, or a colour sequence), as the pattern reads them.
    bool layoutIn(const char* begin, const char* end) const { return shownOtherwise(begin, end); }
    // The first match in the bytes [begin, end), which start a line and end
    // at a line end; null when there is none, or when the look was stopped
    // inside a line (stopped() tells).
    const char* firstMatchIn(const char* begin, const char* end)
    {
        std::int64_t length = 0;
        m_stopped = false;
        return firstIn(begin, end, length);
    }
    bool stopped() const { return m_stopped; }
    // A quick look, as the text is typed: forwards one piece of the bytes
    // at most, backwards a few thousand lines, and no look at the keys
    // (which would take the keys typed meanwhile).
    void lookOnlyNear() { m_near = true; }
    bool looksOnlyNear() const { return m_near; }
    // Never stopped by a key (only by a quit signal): for work that cannot
    // be given up half done.
    void neverStopByKeys() { m_keys = false; }

private:
    // The first match in the bytes [begin, end), which start a line: where
    // it lies and how long it is; null when there is none.
    const char* firstIn(const char* begin, const char* end, std::int64_t& length);
    SearchMatch forward(FileBuffer& buffer, std::int64_t from);
    SearchMatch lastInRange(FileBuffer& buffer, std::int64_t from, std::int64_t to);
    SearchMatch regularInLine(const char* text, std::size_t length, std::int64_t offset);
    // A match in the displayed text of one line, at offset or after.
    SearchMatch displayedInLine(const char* text, std::size_t length, std::int64_t offset);
    // Whether [begin, end) is shown otherwise than its bytes: layout or
    // colour sequences, as the pattern reads them.
    bool shownOtherwise(const char* begin, const char* end) const;
    // Whether [begin, end) holds a byte that layout changes the look of.
    bool holdsLayout(const char* begin, const char* end) const;

    Kind m_kind;
    bool m_utf8;
    bool m_latin1 = false;
    bool m_layout = false;
    bool m_colours = false;
    bool m_near = false;
    bool m_keys = true;
    // A match in one line was stopped (Esc, Ctrl+C, a quit signal).
    bool m_stopped = false;
    TextFinder m_finder;
    RegExp m_expression;
    const char* m_error = nullptr;
};

// The first match in the shown lines, from line from in the direction (as
// findInLines): a match in a line the buffer's filter hides is passed over.
SearchMatch findInShownLines(SearchPattern& pattern, FileBuffer& buffer, std::int64_t from, std::int64_t to,
                             Direction direction);
// The pattern searches of the buffer use for text: exactly or ignoring
// case, plain or a regular expression, matched as displayed with layout.
SearchPattern searchPatternFor(const char* text, bool caseSensitive, bool regular, const FileBuffer& buffer);

// What a compile error number of RegExp means, in words.
const char* regularExpressionError(int number);

// The answers typed at the search and go-to-line prompts, kept for the run.
LinkedList<CString>& searchHistory();
LinkedList<CString>& lineNumberHistory();
// The text and the direction of the last search, shared by every buffer.
CString& lastSearchString();
Direction lastSearchDirection();
void setLastSearchDirection(Direction direction);
// No last search and empty histories, as at start (tests).
void resetSearchState();

// What was typed at the "Line" prompt, or the hex view's "Offset" prompt: a
// decimal number (a line from 1; the hex view takes it as an offset), a
// percentage ("50%", at most 100), or a byte offset ("@1234" in decimal,
// "0x4d2" in hex); Nothing for an empty answer, Garbage for anything else.
struct LineRequest {
    enum Kind { Nothing, Line, Percent, Offset, Garbage } kind = Nothing;
    std::int64_t value = 0;
};
LineRequest readLineRequest(const char* typed);
// Where percent (0 to 100) of count places goes, from 0: the first place
// for 0% (and whenever the share is less than one), the last for 100%.
std::int64_t percentPlace(std::int64_t percent, std::int64_t count);

// The text-view commands of searching, going to a line and bookmarks. Each
// asks what it needs on the status line, changes the buffer's view and says
// what to paint and show. Going to a line takes a line number, a percentage
// of the lines ("50%") or a byte offset ("@1234", "0x4d2").
Outcome goToLine(FileBuffer& buffer);
Outcome scanForward(FileBuffer& buffer);
Outcome scanBackward(FileBuffer& buffer);
Outcome findForward(FileBuffer& buffer);
Outcome findBackward(FileBuffer& buffer);
// Searches again in the direction of the last search, or in the other one
// (the remembered direction stays).
Outcome searchAgain(FileBuffer& buffer);
Outcome searchAgainReversed(FileBuffer& buffer);
// Turns the lighting of every match of the last search on the page off and
// on (on at start).
Outcome toggleMatchLighting(FileBuffer& buffer);
// Where the command line starts a buffer: line number (from 1) selected at
// the top, or the first match of text, which becomes the last search.
Outcome startAtLine(FileBuffer& buffer, std::int64_t number);
Outcome startAtMatch(FileBuffer& buffer, const char* text);
// Sets, clears or resets bookmark n (0 to 9) at the top of the page.
Outcome toggleBookmark(FileBuffer& buffer, int n);
// Asks for a digit and goes to that bookmark.
Outcome goToBookmark(FileBuffer& buffer);
