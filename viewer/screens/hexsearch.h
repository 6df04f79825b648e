#pragma once

#include "screen.h"

class FileBuffer;

// The hex view's searching (its going to an offset is in goto.h). The
// answers, the last search and its direction are those of the text view's
// search; an answer that starts with '#' looks for bytes written in hex
// ("#ff d8 ff").
Outcome hexScanForward(FileBuffer& buffer);
Outcome hexScanBackward(FileBuffer& buffer);
Outcome hexFindForward(FileBuffer& buffer);
Outcome hexFindBackward(FileBuffer& buffer);
Outcome hexSearchAgain(FileBuffer& buffer);
// Searches again the other way; the direction of the last search stays.
Outcome hexSearchAgainReversed(FileBuffer& buffer);
