#pragma once

#include "linkedlist.h"
#include "screen.h"

#include <pellix/cstring.h>

#include <cstdint>

class FileBuffer;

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

// The answers typed at the go-to-line and go-to-offset prompts, kept for
// the run.
LinkedList<CString>& lineNumberHistory();
// As at start: no answers kept.
void resetGoTo();

// Going to a line of the text view: asks for a line number, a percentage
// of the lines ("50%") or a byte offset ("@1234", "0x4d2"), selects that
// line at the top of the page and says what to paint and show.
Outcome goToLine(FileBuffer& buffer);
// Where the command line starts a buffer: line number (from 1) selected at
// the top.
Outcome startAtLine(FileBuffer& buffer, std::int64_t number);
// The hex view's going to an offset: asks for a byte offset, decimal or 0x
// and hex digits, and puts its row at the top of the page with the byte
// marked.
Outcome goToOffset(FileBuffer& buffer);
// Sets, clears or resets bookmark n (0 to 9) at the top of the page.
Outcome toggleBookmark(FileBuffer& buffer, int n);
// Asks for a digit and goes to that bookmark.
Outcome goToBookmark(FileBuffer& buffer);
