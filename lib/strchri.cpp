/*
 * Finds the first character of text equal to c after case folding, checking the terminator too;
 * otherwise returns null.
 */
#include <pellix/cstring.h>

#include "fold.h"

const char* strchri(const char* text, int c)
{
    const char wanted = foldCase(static_cast<char>(c));
    for (const char* p = text;; ++p) {
        if (foldCase(*p) == wanted)
            return p;
        if (!*p)
            return nullptr;
    }
}
