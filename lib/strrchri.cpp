/*
 * Finds the last character of text equal to c after case folding, scanning through the terminator;
 * null when none matches.
 */
#include <pellix/cstring.h>

#include "fold.h"

const char* strrchri(const char* text, int c)
{
    const char wanted = foldCase(static_cast<char>(c));
    const char* found = nullptr;
    for (const char* p = text;; ++p) {
        if (foldCase(*p) == wanted)
            found = p;
        if (!*p)
            return found;
    }
}
