#pragma once

#include <cstddef>
#include <string>

// Turns the bytes a terminal sends for its keys into the key codes of keys.h:
// one table of escape sequences (xterm, tmux, screen, the Linux console),
// Alt+key as Esc followed by the key. A terminal that speaks UTF-8 sends a
// typed character as one sequence, which makes one character key
// (Key::character); an invalid byte arrives as its byte code. Elsewhere typed
// UTF-8 becomes the code page 437 byte of its glyph, as the program always
// did. Sequences it does not know are dropped whole.
class KeyDecoder {
public:
    explicit KeyDecoder(bool utf8 = false) : m_utf8(utf8) {}
    // Whether the character set of the locale in force for LC_CTYPE is UTF-8.
    static bool localeIsUtf8();

    void feed(const char* bytes, std::size_t count);
    // The next whole key, or 0 when the bytes so far make none yet.
    int next();
    // True when bytes wait that may still grow into a longer sequence; the
    // reader then waits a moment for more before it calls expire.
    bool waiting() const { return !m_bytes.empty(); }
    // No more bytes came in time: the waiting bytes are taken as they stand
    // (Esc alone is Esc, a cut-off sequence is dropped). 0 when none are left.
    int expire();

private:
    int decode(bool final);
    int decodeEscape(bool final);
    int decodeCharacter(bool final);
    int decodeUtf8Character(bool final);
    int take(std::size_t count, int key);

    bool m_utf8;
    std::string m_bytes;
};
