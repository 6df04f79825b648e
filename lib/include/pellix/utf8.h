#pragma once

#include <pellix/export.h>

#include <cstddef>

// UTF-8 characters as RegExp's UTF-8 mode takes them apart and folds them,
// for programs that must agree with it.

// One sequence read from UTF-8 text.
struct Utf8Sequence {
    enum Kind {
        Complete, // cp is the character, length its bytes (1 to 4)
        Cut,      // a good start that the end of the bytes cuts short
        Invalid,  // the first byte starts no well-formed character
    };
    Kind kind;
    char32_t cp;
    int length;
};

// The sequence at p, reading no further than end (p < end) and no byte past
// the first one that does not continue it, so a NUL ends it. Overlong
// forms, surrogates and code points past U+10FFFF are invalid: the second
// byte's narrow range rules them out (E0, ED, F0, F4), and C0, C1 and F5 to
// FF never lead a sequence. Unless complete, cp is the first byte and
// length 1.
inline Utf8Sequence readUtf8(const char* p, const char* end)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    const unsigned char b = u[0];
    const Utf8Sequence stray{Utf8Sequence::Invalid, b, 1};
    if (b < 0x80)
        return {Utf8Sequence::Complete, b, 1};
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF)
        length = 2;
    else if (b == 0xE0)
        length = 3, low = 0xA0;
    else if (b == 0xED)
        length = 3, high = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF)
        length = 3;
    else if (b == 0xF0)
        length = 4, low = 0x90;
    else if (b >= 0xF1 && b <= 0xF3)
        length = 4;
    else if (b == 0xF4)
        length = 4, high = 0x8F;
    else
        return stray;
    char32_t cp = b & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (u + i == e)
            return {Utf8Sequence::Cut, b, 1};
        if (u[i] < (i == 1 ? low : 0x80) || u[i] > (i == 1 ? high : 0xBF))
            return stray;
        cp = cp << 6 | (u[i] & 0x3F);
    }
    return {Utf8Sequence::Complete, cp, length};
}

// Simple case folding: the lower case of the upper case, as a UTF-8 locale
// maps them whatever locale the program has set (A and a to a, Σ, σ and ς
// to σ, the Kelvin sign to k). Code points past U+1FFFF have no case and
// come back as they are, as does every code point when no UTF-8 locale is
// installed at all.
PELLIX_API char32_t foldUtf8(char32_t c);
