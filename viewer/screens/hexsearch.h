#pragma once

#include "screen.h"

class FileBuffer;

// The hex view's searching and going to an offset. The answers, the last
// search and its direction are those of the text view's search; an answer
// that starts with '#' looks for bytes written in hex ("#ff d8 ff").
Outcome hexScanForward(FileBuffer& buffer);
Outcome hexScanBackward(FileBuffer& buffer);
Outcome hexFindForward(FileBuffer& buffer);
Outcome hexFindBackward(FileBuffer& buffer);
Outcome hexSearchAgain(FileBuffer& buffer);
// Searches again the other way; the direction of the last search stays.
Outcome hexSearchAgainReversed(FileBuffer& buffer);
// Asks for a byte offset, decimal or 0x and hex digits, and puts its row
// at the top of the page with the byte marked.
Outcome goToOffset(FileBuffer& buffer);
