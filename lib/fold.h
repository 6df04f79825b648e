#pragma once

// Upper-casing as the C library does it in the default locale: a to z only,
// whatever locale the program has set since.
inline char foldCase(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
