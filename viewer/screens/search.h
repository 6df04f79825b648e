#pragma once

#include "linkedlist.h"
#include "screen.h"
#include "searchengine.h"

#include <pellix/cstring.h>


class FileBuffer;

// A search's prompt: "Scan" or "Find" and an arrow of its direction; the
// answer takes at most SearchWidth characters.
constexpr int SearchWidth = 62;
CString searchPrompt(bool scan, Direction direction);

// The answers typed at the search prompts, kept for the run.
LinkedList<CString>& searchHistory();
// The text and the direction of the last search, shared by every buffer.
CString& lastSearchString();
Direction lastSearchDirection();
void setLastSearchDirection(Direction direction);
// No last search and empty histories (the go-to prompts' too), as at start
// (tests).
void resetSearchState();

// The text-view commands of searching. Each asks what it needs on the
// status line, changes the buffer's view and says what to paint and show.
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
// Where the command line starts a buffer: at the first match of text, which
// becomes the last search.
Outcome startAtMatch(FileBuffer& buffer, const char* text);
