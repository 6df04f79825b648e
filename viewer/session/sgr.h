#pragma once

#include <cstddef>

// The escape sequences that coloured output carries (ls --color, grep
// --color, git log): Select Graphic Rendition, ESC [ params m, and erase in
// line, ESC [ params K, which grep writes after coloured text. Every other
// sequence is left alone, to be shown as the bytes it is.

// The look that the sequences read so far give: colours are console colours
// 0..15, or -1 for the text's own.
struct SgrState {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool underline = false;
    bool reverse = false;

    bool plain() const { return foreground < 0 && background < 0 && !bold && !underline && !reverse; }
    bool operator==(const SgrState&) const = default;
};

// The most bytes a sequence may take; a longer one is not taken.
constexpr std::size_t MaxSgrLength = 64;

// The length of the SGR or erase-in-line sequence at the start of text
// (length bytes), after applying an SGR's changes to state; 0, with state
// unchanged, when text starts with no such sequence: another sequence, a
// malformed one, or one cut off by the end of the text.
std::size_t takeColourSequence(const char* text, std::size_t length, SgrState& state);

// Whether text holds a whole SGR sequence (ESC [ params m), as coloured
// output does.
bool holdsSgrSequence(const char* text, std::size_t length);

// The console colour (0..15) nearest to a colour of the 256-colour palette,
// and to a 24-bit one.
int consoleColourOf256(int index);
int consoleColourOfRgb(int red, int green, int blue);

// The attribute of a cell (foreground + 16 x background) in that state, over
// the text's own foreground and background; bold brightens a colour of the
// first eight and underline, on the text's own foreground, takes the
// underline colour given.
int sgrAttribute(const SgrState& state, int foreground, int background, int boldColour, int underlineColour);
