/*
 * Turns bytes into screen cells. A fixed code page 437 table gives every byte a glyph. utf8Cells
 * decodes UTF-8, folds combining marks into the cell before and gives each wide character a
 * WideRight half. Names follow a process-wide switch set by setNamesAreUtf8: when it is on,
 * nameCells, nameWidth, nameFitting and glyphText decode UTF-8, otherwise each byte is one cell.
 * fitCells cuts or pads a row of cells to a width and keeps wide characters whole or blank.
 */
#include "cell.h"

#include "utf8.h"

#include <algorithm>

namespace {

// Code page 437 as Unicode. The control codes show as the PC's graphic
// glyphs; NUL shows as a blank and 0xFF as a no-break space.
constexpr char32_t cp437Glyphs[256] = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

bool theNamesAreUtf8 = false;

} // namespace

char32_t cp437(unsigned char byte) { return cp437Glyphs[byte]; }

void setNamesAreUtf8(bool on) { theNamesAreUtf8 = on; }

bool namesAreUtf8() { return theNamesAreUtf8; }

std::uint8_t reversedAttribute(int attr)
{
    // Swaps the two nibbles, for example 0x1E becomes 0xE1. Only the low eight bits of attr count.
    return static_cast<std::uint8_t>((attr << 4 & 0xF0) | (attr >> 4 & 0x0F));
}

std::vector<Cell> utf8Cells(const char* text, int length, int attr)
{
    const auto a = static_cast<std::uint8_t>(attr);
    std::vector<Cell> cells;
    if (length <= 0)
        return cells;
    cells.reserve(static_cast<std::size_t>(length));
    // Where the last character's (left) cell is, for the marks that follow it.
    std::size_t last = 0;
    bool anyBefore = false;
    const char* end = text + length;
    for (const char* p = text; p < end;) {
        const Utf8Char c = decodeUtf8(p, end);
        p += c.length;
        const int span = cellsOf(c);
        // A zero-width character after any character joins that character's left cell. addMark's
        // false result is ignored, so marks past the second are dropped.
        if (span == 0 && anyBefore) {
            cells[last].addMark(c.cp);
            continue;
        }
        anyBefore = true;
        // last is taken before the push, so it indexes the left cell of the character about to be
        // added.
        last = cells.size();
        Cell cell{c.cp, a};
        if (!c.valid)
            cell = Cell{InvalidByteGlyph, reversedAttribute(a)};
        else if (c.cp < 0x20 || c.cp == 0x7F)
            cell.ch = cp437(static_cast<unsigned char>(c.cp));
        else if (span == 0) {
            // A mark with nothing before it sits on a blank.
            cell.ch = U' ';
            cell.addMark(c.cp);
        }
        cells.push_back(cell);
        if (span == 2)
            cells.push_back(Cell{Cell::WideRight, a});
    }
    return cells;
}

std::vector<Cell> nameCells(const char* text, int length, int attr)
{
    if (namesAreUtf8())
        return utf8Cells(text, length, attr);
    std::vector<Cell> cells;
    for (int i = 0; i < length; ++i)
        cells.push_back(Cell{cp437(static_cast<unsigned char>(text[i])), static_cast<std::uint8_t>(attr)});
    return cells;
}

int nameWidth(const char* text, int length)
{
    // Without UTF-8 each byte is one cell, and a negative length counts as zero.
    if (!namesAreUtf8())
        return std::max(length, 0);
    int cells = 0;
    const char* end = text + std::max(length, 0);
    for (const char* p = text; p < end;) {
        const Utf8Char c = decodeUtf8(p, end);
        p += c.length;
        cells += cellsOf(c);
    }
    return cells;
}

int nameFitting(const char* text, int length, int cells)
{
    if (cells <= 0 || length <= 0)
        return 0;
    if (!namesAreUtf8())
        return std::min(length, cells);
    int used = 0;
    const char* end = text + length;
    const char* p = text;
    while (p < end) {
        const Utf8Char c = decodeUtf8(p, end);
        // Stops before the first character that would overflow. Zero-width marks add nothing and
        // so stay with their character. For example, "a" then a wide character in 2 cells returns
        // 1 byte.
        if (used + cellsOf(c) > cells)
            break;
        used += cellsOf(c);
        p += c.length;
    }
    return static_cast<int>(p - text);
}

void fitCells(std::vector<Cell>& cells, int width, int attr)
{
    width = std::max(width, 0);
    const auto n = static_cast<std::size_t>(width);
    if (cells.size() > n) {
        // Checked before the cut: a WideRight at index n means the cell at n-1 would be a left
        // half alone, so it is blanked and keeps its attribute. For example, cutting a, b, W,
        // WideRight to 3 gives a, b and a blank.
        const bool cutInTwo = cells[n].ch == Cell::WideRight;
        cells.resize(n);
        if (cutInTwo && n > 0)
            cells[n - 1] = Cell{U' ', cells[n - 1].attr};
    }
    // Pads with blanks in attr when the cells are short. It does nothing when they already fit.
    cells.resize(n, Cell{U' ', static_cast<std::uint8_t>(attr)});
}

std::string glyphText(unsigned char byte)
{
    if (!namesAreUtf8())
        return std::string(1, static_cast<char>(byte));
    // Four bytes hold the UTF-8 of any code point.
    char out[4];
    return std::string(out, static_cast<std::size_t>(encodeUtf8(cp437(byte), out)));
}

std::vector<Cell> glyphCells(const char* text, int length, int attr)
{
    std::vector<Cell> cells;
    cells.reserve(static_cast<std::size_t>(std::max(length, 0)));
    for (int i = 0; i < length; ++i)
        cells.push_back(glyphCell(static_cast<unsigned char>(text[i]), attr));
    return cells;
}
