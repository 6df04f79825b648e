#include "inputline.h"

#include "console.h"
#include "keys.h"
#include "keytable.h"
#include "settings.h"
#include "statusline.h"
#include "screenlock.h"

#include <algorithm>
#include <cstring>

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

// At most capacity characters of source.
void InputLine::setText(const char* source)
{
    text.assign(source ? source : "");
    if (static_cast<int>(text.size()) > capacity)
        text.resize(static_cast<std::size_t>(capacity));
    shift = 0;
}

InputLine::~InputLine() { Console::setCursorShape(CursorShape::Hidden); }

int InputLine::length() const { return static_cast<int>(text.size()); }

int InputLine::edit()
{
    m_entry = history ? history->count() : 0;
    m_endKey = 0;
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
    Console::write("%*s", std::max(70 - label.length(), 0), "");
}

void InputLine::drawField()
{
    // A field that holds its whole answer never scrolls; a longer answer
    // keeps the cursor on one of the field's cells.
    if (capacity > width) {
        shift = std::min(shift, cursor);
        shift = std::max(shift, cursor - (width - 1));
    }
    ScreenLockGuard lock;
    statusColours();
    Console::moveTo(column, row);
    const int shown = std::clamp(length() - shift, 0, static_cast<int>(width));
    Console::writeGlyphs(text.c_str() + shift, shown);
    Console::write("%*s", width - shown, "");
    Console::setCursorShape(cursorForMode());
    Console::moveTo(column + cursor - shift, row);
}

// The banner covers the status field only: a label that reaches past it
// is blanked there, so that nothing of the prompt stays behind.
void InputLine::clearLabel()
{
    ScreenLockGuard lock;
    statusColours();
    Console::moveTo(1, row);
    Console::write("%*s", std::max(label.length(), 70), "");
}

void InputLine::removeAtCursor()
{
    if (cursor < length())
        text.erase(static_cast<std::size_t>(cursor), 1);
}

void InputLine::typeCharacter(char c)
{
    if (theInsertMode) {
        if (length() >= capacity)
            return;
        text.insert(static_cast<std::size_t>(cursor), 1, c);
    } else if (cursor >= capacity) {
        return;
    } else if (cursor < length()) {
        text[static_cast<std::size_t>(cursor)] = c;
    } else {
        text.push_back(c);
    }
    ++cursor;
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
        --cursor;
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
    if (cursor > 0)
        --cursor;
}

void InputLine::cursorRight()
{
    if (cursor < capacity && cursor < length())
        ++cursor;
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
    if (Edit edit = findBinding(editingKeys, key))
        (this->*edit)();
    else if (key > 0 && key < 256 && key != '\n')
        typeCharacter(static_cast<char>(key));
    else
        return Outcome::nothing();
    return Outcome::repaint(PaintCursor);
}
