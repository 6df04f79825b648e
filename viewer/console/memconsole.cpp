/*
 * Keeps a test screen as a row-major grid of cells addressed from column 1, row 1, together with a
 * queue of scripted keys. Writes are clipped to the grid, and reads outside it give a blank cell.
 * readKey takes keys from the front of the queue, or returns the empty key once the queue is used
 * up, and remembers what it returned so that ctrlDown and shiftDown can answer for it. text
 * rebuilds what a terminal would show, joining each wide character with its right half.
 */
#include "memconsole.h"

#include "keys.h"
#include "utf8.h"

#include <algorithm>

namespace {

// What reads from outside the screen see.
const Cell offScreen{};

} // namespace

// Example: é (0xE9) is below 0x800, so it takes two bytes: 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
std::string utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

MemoryConsole::MemoryConsole(int width, int height)
    : m_width(width), m_height(height), m_cells(static_cast<std::size_t>(width) * height)
{
}

// Cells that fall outside the screen are dropped, as a terminal clips them.
void MemoryConsole::writeCells(int left, int top, int right, int bottom, const Cell* cells)
{
    // The source pointer advances for every position of the rectangle, clipped or not, so the
    // caller's array stays row-major with right-left+1 cells per row.
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column, ++cells)
            if (column >= 1 && column <= m_width && row >= 1 && row <= m_height)
                m_cells[(row - 1) * m_width + column - 1] = *cells;
}

void MemoryConsole::readCells(int left, int top, int right, int bottom, Cell* cells) const
{
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            *cells++ = at(column, row);
}

void MemoryConsole::moveCursor(int column, int row)
{
    m_cursorColumn = column;
    m_cursorRow = row;
}

int MemoryConsole::readKey()
{
    if (m_keys.empty()) {
        // m_lastKey keeps the key just returned, so that ctrlDown and shiftDown judge that key.
        m_lastKey = m_emptyKey;
    } else {
        m_lastKey = m_keys.front();
        m_keys.pop_front();
    }
    return m_lastKey;
}

bool MemoryConsole::ctrlDown() const { return keyImpliesCtrl(m_lastKey); }

bool MemoryConsole::stopRequested()
{
    // Only the front of the queue counts: an Esc that sits behind another key is left for readKey.
    if (m_keys.empty() || (m_keys.front() != Key::Esc && m_keys.front() != Key::CtrlC))
        return false;
    m_keys.pop_front();
    return true;
}

bool MemoryConsole::shiftDown() const { return keyImpliesShift(m_lastKey); }

void MemoryConsole::pushText(const char* text)
{
    // Each byte becomes its own key from 0 to 255, so a multi-byte UTF-8 character arrives as
    // several byte keys rather than one character() code.
    for (; *text; ++text)
        m_keys.push_back(static_cast<unsigned char>(*text));
}

const Cell& MemoryConsole::at(int column, int row) const
{
    if (column < 1 || column > m_width || row < 1 || row > m_height)
        return offScreen;
    // Example: on an 80-wide screen, column 3 of row 2 is index 82.
    return m_cells[(row - 1) * m_width + column - 1];
}

std::string MemoryConsole::rowText(int row) const { return text(row, 1, m_width); }

// What a terminal shows: a character with its marks; a wide character once,
// its right half adding nothing; a wide character cut from its right half,
// and a right half alone, as a blank.
std::string MemoryConsole::text(int row, int first, int last) const
{
    std::string out;
    for (int column = first; column <= last; ++column) {
        const Cell& cell = at(column, row);
        if (cell.ch == Cell::WideRight) {
            // A right half whose left neighbour is not a whole wide character shows as a blank.
            if (!wholeWide(column - 1, row))
                out += ' ';
            continue;
        }
        if (cellWidth(cell.ch) == 2 && !wholeWide(column, row)) {
            out += ' ';
            continue;
        }
        out += utf8(cell.ch);
        for (char32_t mark : cell.marks)
            if (mark != 0)
                out += utf8(mark);
    }
    return out;
}

bool MemoryConsole::wholeWide(int column, int row) const
{
    // The test column < m_width leaves room for the right half in the next column.
    return column >= 1 && column < m_width && cellWidth(at(column, row).ch) == 2 &&
           at(column + 1, row).ch == Cell::WideRight;
}

// The part both sizes share is kept; new cells are blank.
void MemoryConsole::resize(int width, int height)
{
    std::vector<Cell> cells(static_cast<std::size_t>(width) * height);
    // Example: going from 80x25 to 40x30 keeps columns 1-40 of rows 1-25, and rows 26-30 come out
    // blank. The cursor is not moved.
    for (int row = 1; row <= std::min(height, m_height); ++row)
        for (int column = 1; column <= std::min(width, m_width); ++column)
            cells[(row - 1) * width + column - 1] = at(column, row);
    m_cells = std::move(cells);
    m_width = width;
    m_height = height;
}

void MemoryConsole::fill(const Cell& cell) { std::fill(m_cells.begin(), m_cells.end(), cell); }
