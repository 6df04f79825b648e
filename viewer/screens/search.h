#pragma once

#include "linkedlist.h"
#include "screen.h"
#include "textfinder.h"

#include <pellix/cstring.h>
#include <pellix/regexp.h>

class FileBuffer;

enum class Direction { Forward, Backward };

// Where a search found its text: a line, the offset of the match in its
// text and its length; line -1 when nothing was found.
struct SearchMatch {
    int line = -1;
    int column = 0;
    int length = 0;
};

// What a search looks for in the lines of a buffer: a plain text, exactly or
// ignoring case, or a regular expression; utf8 makes an expression take
// whole UTF-8 characters.
class SearchPattern {
public:
    enum Kind { Plain, Regular };
    SearchPattern(const char* text, CaseRule rule, Kind kind, bool utf8 = false);

    // The first match met going from line from to line to (inclusive) in the
    // direction; a line's match is its first one.
    SearchMatch findInLines(const FileBuffer& buffer, int from, int to, Direction direction);
    // A match in one line's text from the given offset on.
    SearchMatch findInLine(const char* text, int offset);

private:
    SearchMatch firstForward(const FileBuffer& buffer, int from, int to);
    SearchMatch lastInRange(const FileBuffer& buffer, int from, int to);
    SearchMatch plainForward(const FileBuffer& buffer, int from, int to) const;
    SearchMatch regularInLine(const char* text, int line);

    Kind m_kind;
    TextFinder m_finder;
    RegExp m_expression;
};

// The answers typed at the search and go-to-line prompts, kept for the run.
LinkedList<CString>& searchHistory();
LinkedList<CString>& lineNumberHistory();
// The text and the direction of the last search, shared by every buffer.
CString& lastSearchString();
Direction lastSearchDirection();
// No last search and empty histories, as at start (tests).
void resetSearchState();

// The text-view commands of searching, going to a line and bookmarks. Each
// asks what it needs on the status line, changes the buffer's view and says
// what to paint and show.
Outcome goToLine(FileBuffer& buffer);
Outcome scanForward(FileBuffer& buffer);
Outcome scanBackward(FileBuffer& buffer);
Outcome findForward(FileBuffer& buffer);
Outcome findBackward(FileBuffer& buffer);
Outcome searchAgain(FileBuffer& buffer);
// Sets, clears or resets bookmark n (0 to 9) at the top of the page.
Outcome toggleBookmark(FileBuffer& buffer, int n);
// Asks for a digit and goes to that bookmark.
Outcome goToBookmark(FileBuffer& buffer);
