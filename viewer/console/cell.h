#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Cells, the attributes they are drawn in, and text made into cells: what
// the text's rows are built of before anything writes them to a screen.

// One screen cell: a character (a Unicode code point) and an attribute
// (foreground + 16 x background, colours 0-15; bit 7 gives a bright background).
// A character may carry up to two combining marks that join it (zero when
// none; more are dropped). A wide character takes two cells: its own, then
// one whose ch is WideRight. A wide character without its right half beside
// it, and a right half without its wide character, show as a blank. An
// underlined cell is drawn with a line under it, in its attribute's colours.
struct Cell {
    // Not a code point: the right half of the wide character in the cell before.
    static constexpr char32_t WideRight = 0xFFFFFFFFu;

    char32_t ch = U' ';
    std::uint8_t attr = 0x07;
    char32_t marks[2] = {};
    bool underlined = false;

    // Joins a mark to the character; false when there is no room left.
    bool addMark(char32_t mark)
    {
        for (char32_t& slot : marks)
            if (slot == 0) {
                slot = mark;
                return true;
            }
        return false;
    }
    bool hasMarks() const { return marks[0] != 0; }
    bool operator==(const Cell&) const = default;
};

// The glyph code page 437 shows for a byte: every byte value has one, so a
// file's bytes never reach the terminal as control codes.
char32_t cp437(unsigned char byte);

// The attribute byte of a foreground and a background: fg + 16 * bg, of which
// the low eight bits count. Colours come from the settings file unchecked, so
// the sum is taken modulo 256 without any signed overflow: a colour above 15
// spills into the background bits, and nothing worse happens.
inline int colourAttribute(int fg, int bg)
{
    return static_cast<int>((static_cast<unsigned>(fg) + 16u * static_cast<unsigned>(bg)) & 0xFFu);
}

// A byte as its code page 437 glyph in an attribute; a text of them, a cell
// a byte.
inline Cell glyphCell(unsigned char byte, int attr)
{
    return Cell{cp437(byte), static_cast<std::uint8_t>(attr)};
}
std::vector<Cell> glyphCells(const char* text, int length, int attr);

// Whether names, and the messages that carry them, show as UTF-8: set
// once at start-up from the locale's character set. Off (the default),
// every byte of a name is its code page 437 glyph.
void setNamesAreUtf8(bool on);
bool namesAreUtf8();

// Foreground and background swapped: how an invalid byte stands out.
std::uint8_t reversedAttribute(int attr);

// UTF-8 text as cells from the first column with no clipping: a wide
// character takes two cells (the second Cell::WideRight), a combining mark
// joins the cell before it, controls and DEL are their code page 437 glyphs
// and an invalid byte is InvalidByteGlyph in the reversed attribute.
std::vector<Cell> utf8Cells(const char* text, int length, int attr);

// Text that holds names, as cells from the first column with no clipping:
// decoded as writeUtf8 draws it when names are UTF-8, otherwise one code
// page 437 glyph a byte.
std::vector<Cell> nameCells(const char* text, int length, int attr);

// The cells text takes as nameCells draws it.
int nameWidth(const char* text, int length);

// The bytes of the longest start of text that fits in cells columns: never
// half a character, and a character's combining marks go with it.
int nameFitting(const char* text, int length, int cells);

// Cells cut or filled with blanks (in attr) to width; a wide character cut
// in two at the edge becomes a blank.
void fitCells(std::vector<Cell>& cells, int width, int attr);

// A fixed code page 437 glyph to put beside names in text: the byte itself,
// or the glyph's UTF-8 when names are UTF-8.
std::string glyphText(unsigned char byte);
