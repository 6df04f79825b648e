#include <pellix/cstring.h>

#include "fold.h"

namespace {
bool sameLetter(char a, char b)
{
    return foldCase(a) == foldCase(b);
}
} // namespace

// Tries every position of text in turn, so overlapping candidates are found:
// "AAB" is found in "aaab" at its second character.
const char* strstri(const char* text, const char* sub)
{
    if (!*sub)
        return text;
    for (const char* start = text; *start; ++start) {
        const char* t = start;
        const char* s = sub;
        while (*s && *t && sameLetter(*t, *s)) {
            ++t;
            ++s;
        }
        if (!*s)
            return start;
    }
    return nullptr;
}
