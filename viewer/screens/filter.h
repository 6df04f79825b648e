#pragma once

#include "screen.h"

class FileBuffer;

// The & key of the text view: asks for a text and shows only the lines that
// match it, or with "!" first the lines that do not; an empty answer shows
// every line again. The text is matched as searches match it (exactly after
// Scan, ignoring case after Find; a regular expression when R is on).
Outcome filterLines(FileBuffer& buffer);
// The same for an answer already typed.
Outcome applyFilter(FileBuffer& buffer, const char* typed);
// The filter looks at the lines that arrived since it last looked.
void extendFilter(FileBuffer& buffer);
