#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Decoding UTF-8 text one character at a time, and how many screen cells a
// character takes.
//
// Every byte of the text is accounted for exactly once: a well-formed
// sequence is one character, and any byte that does not start one (a lone
// continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF, a sequence cut short by the end of the text or by a byte that
// does not continue it) is one invalid byte of its own. Decoding therefore
// always moves on by at least one byte, and an invalid byte never swallows
// a good character after it.
//
// Widths come from a table generated from the Unicode Character Database
// (scripts/gen_utf8_widths.py, utf8_widths.inc), not from wcwidth(): the
// C library's answer depends on the locales installed and on its Unicode
// version, while the table gives the same cells on every machine.

// The glyph that stands for an invalid byte: U+FFFD REPLACEMENT CHARACTER,
// drawn in the reverse of the text's colours so that it cannot be taken for
// a U+FFFD that is really in the text, which shows in the text's own colours.
constexpr char32_t InvalidByteGlyph = U'\uFFFD';

// The highest code point there is.
constexpr char32_t MaxCodePoint = 0x10FFFF;

// One decoded character. When valid is false, length is 1 and cp holds the
// invalid byte's value (0x80..0xFF), for a caller that wants to name it.
struct Utf8Char {
    char32_t cp;
    int length;
    bool valid;
};

// The character at p, reading no further than end. p < end.
Utf8Char decodeUtf8(const char* p, const char* end);

// Writes cp as UTF-8 to out (room for 4 bytes) and returns its length; a
// surrogate or a value past MaxCodePoint writes nothing and returns 0.
int encodeUtf8(char32_t cp, char* out);

// Whether the bytes are well-formed UTF-8. A sequence cut short by the end
// counts as valid, since the bytes are a sample cut from a longer file.
bool isValidUtf8(const char* p, std::size_t size);

// Whether a sample of text reads as UTF-8: it has no invalid byte, or at
// least one well-formed character of two to four bytes and at most one
// invalid byte for every MinValidPerInvalid of them (99% of its non-ASCII
// sequences well formed), so that one stray byte does not make a UTF-8 file
// another encoding. A sequence cut short by the end counts as neither.
constexpr std::size_t MinValidPerInvalid = 99;
bool readsAsUtf8(const char* p, std::size_t size);

// The cells a code point takes: 0 for a mark that joins the character
// before it (nonspacing and enclosing marks, zero-width spaces, joiners and
// direction marks, variation selectors), 2 for East Asian wide and fullwidth
// characters and emoji shown as pictures, 1 for everything else. Control
// characters are the caller's business.
int cellWidth(char32_t cp);

// Simple case folding: the lower case of the upper case, as a UTF-8 locale
// maps them whatever locale the program has set (ä, Ä → ä; σ, Σ, ς → σ).
// Code points past U+1FFFF have no case and come back as they are.
char32_t foldCase(char32_t cp);

// The cells a decoded character takes on screen: an invalid byte and a C0
// control or DEL (drawn as their code page 437 glyphs) take one, anything
// else what cellWidth says.
int cellsOf(const Utf8Char& c);

// Text from outside the program (a file name, a message that holds one)
// made fit to print on a terminal through standard output or error: every
// C0 control, DEL and C1 control (U+0080-U+009F, which a terminal may obey
// as CSI and the like) shows as "?", as the screen shows them. utf8: the
// terminal reads UTF-8, where C1 comes as a character (0xC2 0x80-0x9F) or as
// a byte 0x80-0x9F that starts no character, while the bytes of other
// characters pass; otherwise every byte 0x80-0x9F is a C1 control.
std::string printableText(std::string_view text, bool utf8);
// The same for a terminal of the user's locale (LC_ALL, LC_CTYPE, LANG),
// whatever locale the program has set so far.
std::string printableText(std::string_view text);
