#pragma once

#include <cstddef>
#include <string>

// Turns the bytes a terminal sends for its keys into the key codes of keys.h:
// one table of escape sequences (xterm, tmux, screen, the Linux console),
// Alt+key as Esc followed by the key, and typed UTF-8 as code page 437 bytes.
// Sequences it does not know are dropped whole.
class KeyDecoder {
public:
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
    int take(std::size_t count, int key);

    std::string m_bytes;
};
