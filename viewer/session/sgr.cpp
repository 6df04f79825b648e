/*
 * Reads SGR and erase-in-line escape sequences into an SgrState and maps ANSI, 256-colour and
 * 24-bit colours onto the 16 console colours. takeColourSequence turns digits and separators into
 * a list of numbers and hands them to apply, which reads them in order. holdsSgrSequence tries
 * takeColourSequence at each ESC, and sgrAttribute turns a state into a cell attribute. Console
 * colours are numbered differently from ANSI ones, so every colour path goes through FromAnsi.
 */
#include "sgr.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr char Esc = 0x1B;

// ANSI colour n (black, red, green, yellow, blue, magenta, cyan, white,
// then their bright kin) as xterm shows it, which most terminals follow.
constexpr int Palette[16][3] = {
    {0, 0, 0},       {205, 0, 0},     {0, 205, 0},   {205, 205, 0},   {0, 0, 238},   {205, 0, 205},
    {0, 205, 205},   {229, 229, 229}, {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {92, 92, 255},   {255, 0, 255},   {0, 255, 255}, {255, 255, 255},
};

// ANSI colour n (black, red, green, yellow, blue, magenta, cyan, white) as
// a console colour.
constexpr int FromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Applies the numbers of a sequence's parameters (empty ones are 0;
// sub-parameters after ':', as in 38:5:n, are read as parameters of their own).
void apply(const std::vector<int>& p, SgrState& s)
{
    // ESC [ m, with no numbers, resets just as 0 does.
    if (p.empty()) {
        s = SgrState{};
        return;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int code = p[i];
        // A 0 inside a sequence resets and the codes after it still apply: 1;0;31 leaves only a
        // red foreground.
        if (code == 0)
            s = SgrState{};
        else if (code == 1)
            s.bold = true;
        else if (code == 22)
            s.bold = false;
        else if (code == 4)
            s.underline = true;
        else if (code == 24)
            s.underline = false;
        else if (code == 7)
            s.reverse = true;
        else if (code == 27)
            s.reverse = false;
        else if (code >= 30 && code <= 37)
            s.foreground = FromAnsi[code - 30];
        else if (code == 39)
            s.foreground = -1;
        else if (code >= 40 && code <= 47)
            s.background = FromAnsi[code - 40];
        else if (code == 49)
            s.background = -1;
        else if (code >= 90 && code <= 97)
            s.foreground = FromAnsi[code - 90] + 8;
        else if (code >= 100 && code <= 107)
            s.background = FromAnsi[code - 100] + 8;
        else if (code == 38 || code == 48) {
            int& colour = code == 38 ? s.foreground : s.background;
            // 38;5;n needs two more numbers: 38;5;196 reads 196 from the 256-colour palette and
            // skips past it.
            if (i + 2 < p.size() && p[i + 1] == 5) {
                colour = consoleColourOf256(p[i + 2]);
                i += 2;
            } else if (i + 4 < p.size() && p[i + 1] == 2) {
                colour = consoleColourOfRgb(p[i + 2], p[i + 3], p[i + 4]);
                i += 4;
            } else {
                // Not a colour this knows: the rest of the sequence cannot be read.
                return;
            }
        }
        // Anything else (dim, italic, blink...) changes nothing shown here.
    }
}

} // namespace

std::size_t takeColourSequence(const char* text, std::size_t length, SgrState& state)
{
    // At least ESC, '[' and a final byte.
    if (length < 3 || text[0] != Esc || text[1] != '[')
        return 0;
    std::vector<int> params;
    long value = 0;
    bool any = false;
    // A sequence with no final byte within MaxSgrLength bytes falls out of the loop and is not
    // taken.
    for (std::size_t i = 2; i < length && i < MaxSgrLength; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            // A long run of digits is held at INT_MAX / 10 once it passes it, giving a large code
            // that matches no case in apply.
            if (value > INT_MAX / 10)
                value = INT_MAX / 10;
            any = true;
        } else if (c == ';' || c == ':') {
            // An empty parameter, as in ;;, pushes 0, which is the rule apply reads.
            params.push_back(static_cast<int>(value));
            value = 0;
            any = true;
        } else if (c == 'm' || c == 'K') {
            // The last value is pushed only when a digit or separator was seen, so ESC [ m gives
            // an empty list and ESC [ 1 m gives {1}.
            if (any)
                params.push_back(static_cast<int>(value));
            // An erase-in-line sequence is consumed but changes no state.
            if (c == 'm')
                apply(params, state);
            return i + 1;
        } else {
            // A private or intermediate byte, another final byte, or a
            // byte that belongs to no sequence.
            return 0;
        }
    }
    return 0;
}

bool holdsSgrSequence(const char* text, std::size_t length)
{
    const char* const end = text + length;
    for (const char* p = text; p < end;) {
        p = static_cast<const char*>(std::memchr(p, Esc, static_cast<std::size_t>(end - p)));
        if (!p)
            return false;
        SgrState state;
        const std::size_t n = takeColourSequence(p, static_cast<std::size_t>(end - p), state);
        // Only an SGR counts; the state is thrown away and an erase-in-line sequence does not
        // count.
        if (n > 0 && p[n - 1] == 'm')
            return true;
        // A failed ESC is passed by one byte so that an ESC inside it is still tried.
        ++p;
    }
    return false;
}

int consoleColourOfRgb(int red, int green, int blue)
{
    int best = 0;
    long bestDistance = LONG_MAX;
    // Squared distance to each xterm colour; the strict comparison keeps the lower index on a tie.
    // (200, 10, 10) is nearest to (205, 0, 0), index 1.
    for (int c = 0; c < 16; ++c) {
        const long dr = red - Palette[c][0], dg = green - Palette[c][1], db = blue - Palette[c][2];
        const long distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = c;
        }
    }
    // best is in ANSI order: index 1 becomes FromAnsi[1] = 4, and bright blue, 12, becomes
    // FromAnsi[4] + 8 = 9.
    return FromAnsi[best % 8] + (best >= 8 ? 8 : 0);
}

int consoleColourOf256(int index)
{
    if (index < 0 || index > 255)
        return -1;
    if (index < 8)
        return FromAnsi[index];
    if (index < 16)
        return FromAnsi[index - 8] + 8;
    // The 6x6x6 cube, n = 36 r + 6 g + b: 196 gives n 180, levels (255, 0, 0), then bright red.
    if (index < 232) {
        static constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
        const int n = index - 16;
        return consoleColourOfRgb(Levels[n / 36], Levels[n / 6 % 6], Levels[n % 6]);
    }
    // The 24 greys step by 10 from 8: 232 is 8, 255 is 238.
    const int grey = 8 + 10 * (index - 232);
    return consoleColourOfRgb(grey, grey, grey);
}

int sgrAttribute(const SgrState& state, int foreground, int background, int boldColour, int underlineColour)
{
    int fg = state.foreground;
    // With no colour of its own, bold takes the bold colour ahead of underline.
    if (fg < 0)
        fg = state.bold ? boldColour : state.underline ? underlineColour : foreground;
    else if (state.bold && fg < 8)
        fg += 8;
    int bg = state.background < 0 ? background : state.background;
    if (state.reverse) {
        const int swap = fg;
        fg = bg;
        bg = swap;
    }
    // Foreground in the low four bits, background in the next four.
    return (fg & 0x0F) | (bg & 0x0F) << 4;
}
