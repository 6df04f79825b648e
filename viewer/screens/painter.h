#pragma once

#include "filebuffer.h"

#include <cstdint>

// The text view's painter: the only code that writes a buffer's view to the
// console. It paints the page (text rows, wrapped rows or hex rows, with the
// matches of the last search lit), the top line and the scroll marks, as
// the buffer's place and options say; and it is what loading tells of its
// progress and news.

// The page and the scroll marks.
void paintPage(const FileBuffer& buffer);
// The page after a move of its top and nothing else, with the scroll marks:
// the rows still on it are moved on the screen and only the others drawn,
// when the screen shows what the last page painted; else paintPage.
void paintMovedPage(const FileBuffer& buffer);
// One line of the text view on a row of the screen (a blank row past the
// lines).
void paintLine(const FileBuffer& buffer, std::int64_t line, int row);
// The top line, whole or only its numbers (the rest of the row kept).
void paintTopLine(const FileBuffer& buffer, int numbersOnly);
// The scroll marks on the status row.
void paintScrollMarks(const FileBuffer& buffer);

// What the painter lights in the text rows: the matches of the last search
// (search.cpp sets it and unsets it); unset, nothing is lit.
void setLitMatches(MatchLighter lighter);
// What the terms light (terms.cpp), laid over the last search's matches:
// where they overlap, the terms' colours show.
void setLitTerms(MatchLighter lighter);

// A place given the page of the terminal as it is now: the rows
// pageRowsFor its height, and its width.
void fitPage(ViewPlace& place);

// What loading and the waits for it are given on the terminal: the keys'
// stop check (Esc, Ctrl+C, a quit signal), progress and news on the status
// line, a style's filter run with the terminal lent to it, and the page of
// the terminal as it is now.
LoadContext loadContext();
