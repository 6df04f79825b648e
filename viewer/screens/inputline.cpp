#include "inputline.h"

#include "console.h"
#include "keys.h"
#include "keytable.h"
#include "settings.h"
#include "statusline.h"
#include "screenlock.h"
#include "utf8.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool theInsertMode = false;

CursorShape cursorForMode()
{
    return theInsertMode ? CursorShape::Solid : CursorShape::Normal;
}

void statusColours()
{
    Console::setColour(settings().statusForegndColor, settings().statusBackgndColor);
}

bool isQuitKey(int key)
{
    return key == Key::CtrlX || key == Key::AltA || key == Key::AltX;
}

Utf8Char characterAt(const std::string& text, int at)
{
    return decodeUtf8(text.data() + at, text.data() + text.size());
}

// The field's cells of one character: a byte of its own (ASCII, a control,
// an invalid byte) shows its code page 437 glyph, anything else its code
// point, a wide one over two cells, a combining mark on the cell before it.
void appendCells(std::vector<Cell>& cells, const char* bytes, const Utf8Char& c, std::uint8_t attr)
{
    if (c.length == 1) {
        cells.push_back(Cell{cp437(static_cast<unsigned char>(bytes[0])), attr});
        return;
    }
    const int width = cellsOf(c);
    if (width == 0) {
        if (!cells.empty())
            cells.back().addMark(c.cp);
        return;
    }
    cells.push_back(Cell{c.cp, attr});
    if (width > 1)
        cells.push_back(Cell{Cell::WideRight, attr});
}

} // namespace

bool InputLine::insertMode() { return theInsertMode; }

void InputLine::resetInsertMode() { theInsertMode = false; }

InputLine::InputLine(int width, const char* prompt, char* target, LinkedList<CString>* history, int addToHistory)
    : width(width), target(target), capacity(width), history(history), addToHistory(addToHistory)
{
    start(prompt, target);
}

InputLine::InputLine(int width, const char* prompt, std::string& answer, LinkedList<CString>* history,
                     int addToHistory)
    : width(width), answer(&answer), capacity(MaxAnswer), history(history), addToHistory(addToHistory)
{
    start(prompt, answer.c_str());
}

// The prompt is drawn by edit; from here on the banner does not come back
// over it.
void InputLine::start(const char* prompt, const char* startText)
{
    row = Console::height();
    label = sformat("%s:[%*s]", prompt, static_cast<int>(width), "");
    column = 1 + static_cast<int>(std::strlen(prompt)) + 2;
    setText(startText);
    StatusLine::holdMessage(0);
    ScreenLockGuard lock;
    Console::setCursorShape(cursorForMode());
}

// At most capacity bytes of source, cut before a character that would not
// fit whole.
void InputLine::setText(const char* source)
{
    text.assign(source ? source : "");
    if (static_cast<int>(text.size()) > capacity) {
        int end = 0;
        while (end < capacity && end + characterAt(text, end).length <= capacity)
            end += characterAt(text, end).length;
        text.resize(static_cast<std::size_t>(end));
    }
    shift = 0;
}

InputLine::~InputLine() { Console::setCursorShape(CursorShape::Hidden); }

int InputLine::length() const { return static_cast<int>(text.size()); }

int InputLine::nextCharacter(int at) const { return at < length() ? at + characterAt(text, at).length : at; }

int InputLine::previousCharacter(int at) const
{
    int previous = 0;
    for (int i = 0; i < at; i = nextCharacter(i))
        previous = i;
    return previous;
}

int InputLine::cellsBetween(int from, int to) const
{
    int cells = 0;
    for (int i = from; i < to; i = nextCharacter(i))
        cells += cellsOf(characterAt(text, i));
    return cells;
}

int InputLine::edit()
{
    m_entry = history ? history->count() : 0;
    m_endKey = 0;
    m_changed = false;
    paint(PaintAll);
    runScreen(*this);
    if (m_endKey == Key::Enter) {
        if (target)
            std::memcpy(target, text.c_str(), text.size() + 1);
        else
            *answer = text;
        if (history && addToHistory)
            history->append(new CString(text.c_str()));
    }
    clearLabel();
    StatusLine::refreshBanner();
    StatusLine::holdMessage(MessageHoldTicks);
    return m_endKey;
}

void InputLine::layout()
{
    row = Console::height();
    // The screens below have brought the banner back: the prompt stays.
    StatusLine::holdMessage(0);
}

// The lock is held only while drawing: the key is awaited without it, so
// that the clock goes on ticking.
void InputLine::paint(unsigned what)
{
    if (what & PaintStatus)
        drawLabel();
    drawField();
}

void InputLine::drawLabel()
{
    ScreenLockGuard lock;
    statusColours();
    Console::moveTo(1, row);
    Console::writeGlyphs(label, label.length());
    Console::write("%*s", std::max(StatusLine::fieldWidth() - label.length(), 0), "");
}

// The field shows whole characters: text and cursor are bytes, the field
// and the cursor's column are cells.
void InputLine::drawField()
{
    // A field that holds its whole answer never scrolls (its bytes never
    // take more cells than it has); a longer answer keeps the character at
    // the cursor on the field's cells.
    if (capacity > width) {
        shift = std::min(shift, cursor);
        const int atCursor = cursor < length() ? std::max(cellsOf(characterAt(text, cursor)), 1) : 1;
        while (shift < cursor && cellsBetween(shift, cursor) + atCursor > width)
            shift = nextCharacter(shift);
    }
    ScreenLockGuard lock;
    statusColours();
    const auto attr = static_cast<std::uint8_t>(Console::attribute());
    std::vector<Cell> cells;
    for (int i = shift; i < length(); i = nextCharacter(i)) {
        const Utf8Char c = characterAt(text, i);
        if (static_cast<int>(cells.size()) + cellsOf(c) > width)
            break;
        appendCells(cells, text.data() + i, c, attr);
    }
    cells.resize(static_cast<std::size_t>(width), Cell{U' ', attr});
    if (width > 0)
        Console::writeCells(column, row, column + width - 1, row, cells.data());
    Console::setCursorShape(cursorForMode());
    Console::moveTo(column + cellsBetween(shift, cursor), row);
}

// The banner covers the status field only: a label that reaches past it
// is blanked there, so that nothing of the prompt stays behind.
void InputLine::clearLabel()
{
    ScreenLockGuard lock;
    statusColours();
    Console::moveTo(1, row);
    Console::write("%*s", std::max(label.length(), StatusLine::fieldWidth()), "");
}

void InputLine::removeAtCursor()
{
    if (cursor < length())
        text.erase(static_cast<std::size_t>(cursor), static_cast<std::size_t>(nextCharacter(cursor) - cursor));
}

// A key of 1-255 is that byte; a character key its UTF-8 bytes. Overwriting
// replaces the whole character at the cursor; either way the answer keeps
// to its capacity in bytes.
void InputLine::typeCharacter(int key)
{
    char bytes[4] = {static_cast<char>(key)};
    const int size = Key::isCharacter(key) ? encodeUtf8(Key::codePoint(key), bytes) : 1;
    if (size == 0)
        return;
    int replaced = 0;
    if (!theInsertMode) {
        if (cursor >= capacity)
            return;
        replaced = nextCharacter(cursor) - cursor;
    }
    if (length() - replaced + size > capacity)
        return;
    text.replace(static_cast<std::size_t>(cursor), static_cast<std::size_t>(replaced), bytes,
                 static_cast<std::size_t>(size));
    cursor += size;
}

void InputLine::recall(int entry)
{
    m_entry = entry;
    setText(*history->at(entry));
    cursor = 0;
}

void InputLine::backspace()
{
    if (cursor > 0) {
        cursor = previousCharacter(cursor);
        removeAtCursor();
    }
}

void InputLine::deleteAtCursor()
{
    if (cursor < capacity)
        removeAtCursor();
}

void InputLine::cursorLeft()
{
    cursor = previousCharacter(cursor);
}

void InputLine::cursorRight()
{
    if (cursor < capacity && cursor < length())
        cursor = nextCharacter(cursor);
}

void InputLine::cursorHome() { cursor = 0; }

void InputLine::cursorEnd() { cursor = length(); }

// The history moves between its entries only: past the newest there is no
// way back to what was typed before.
void InputLine::olderAnswer()
{
    if (history && m_entry > 0)
        recall(m_entry - 1);
}

void InputLine::newerAnswer()
{
    if (history && m_entry < history->count() - 1)
        recall(m_entry + 1);
}

void InputLine::toggleInsertMode() { theInsertMode = !theInsertMode; }

Outcome InputLine::handleKey(int key)
{
    using Edit = void (InputLine::*)();
    static const KeyBinding<Edit> editingKeys[] = {
        {Key::Backspace, &InputLine::backspace},   {Key::Del, &InputLine::deleteAtCursor},
        {Key::Left, &InputLine::cursorLeft},       {Key::Right, &InputLine::cursorRight},
        {Key::Home, &InputLine::cursorHome},       {Key::End, &InputLine::cursorEnd},
        {Key::Up, &InputLine::olderAnswer},        {Key::Down, &InputLine::newerAnswer},
        {Key::Ins, &InputLine::toggleInsertMode},
    };
    if (key == Key::Enter || key == Key::Esc) {
        m_endKey = key;
        return Outcome::finish();
    }
    if (isQuitKey(key))
        return Outcome::quit(key);
    const std::string before = m_onChange ? text : std::string();
    if (Edit edit = findBinding(editingKeys, key))
        (this->*edit)();
    else if ((key > 0 && key < 256 && key != '\n') || Key::isCharacter(key))
        typeCharacter(key);
    else
        return Outcome::nothing();
    if (m_onChange && text != before)
        m_changed = true;
    return Outcome::repaint(PaintCursor);
}

void InputLine::idle()
{
    if (!m_changed || !m_onChange)
        return;
    if (m_onChange(text.c_str()))
        m_changed = false;
    drawField();
}
