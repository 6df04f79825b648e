/*
 * Edits one line of text on the screen's bottom row for a prompt. The constructor draws the label
 * and fills the field from the caller's buffer. edit() then redraws and reads keys until Enter or
 * Esc, and only Enter copies the text back to the target and may add it to the history. The insert
 * mode is one flag for the whole file, so it carries over from one prompt to the next until
 * resetInsertMode(). The text holds width characters plus a final NUL that no edit overwrites.
 */
#include "inputline.h"

#include "console.h"
#include "keys.h"
#include "keytable.h"
#include "settings.h"
#include "statusline.h"

#include <algorithm>
#include <cstdlib>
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

// Quit keys end the program from inside the prompt, as they do elsewhere.
[[noreturn]] void leaveFromPrompt(int key)
{
    leaveProgram(key);
    std::exit(0);
}

// Copies at most width characters of source over text, which stays
// zero-filled behind them.
void setText(std::vector<char>& text, const char* source)
{
    std::fill(text.begin(), text.end(), '\0');
    if (source)
        std::strncpy(text.data(), source, text.size() - 1);
}

} // namespace

bool InputLine::insertMode() { return theInsertMode; }

void InputLine::resetInsertMode() { theInsertMode = false; }

InputLine::InputLine(int width, const char* prompt, char* target, LinkedList<CString>* history, int addToHistory)
    : width(width), target(target), text(static_cast<std::size_t>(width) + 1, '\0'), history(history),
      addToHistory(addToHistory)
{
    row = Console::height();
    label = sformat("%s:[%*s]", prompt, width, "");
    setText(text, target);
    ScreenLockGuard lock;
    messageTicks = 0;
    statusColours();
    Console::moveTo(1, row);
    Console::write("%-70s", static_cast<const char*>(label));
    Console::setCursorShape(cursorForMode());
    // The field starts after the prompt, its colon and the opening bracket: for "Rename" (6
    // characters) that is column 1 + 6 + 2 = 9.
    column = 1 + static_cast<int>(std::strlen(prompt)) + 2;
    Console::moveTo(column, row);
}

InputLine::~InputLine() { Console::setCursorShape(CursorShape::Hidden); }

int InputLine::length() const { return static_cast<int>(std::strlen(text.data())); }

int InputLine::edit()
{
    // The history position starts one past the newest entry, so with 3 entries it is 3 and the
    // first Up recalls entry 2.
    m_entry = history ? history->count() : 0;
    int key;
    do {
        drawField();
        key = Console::readKey();
    } while (handle(key));
    if (key == Key::Enter) {
        std::strcpy(target, text.data());
        if (history && addToHistory)
            history->append(new CString(text.data()));
    }
    StatusLine::refreshBanner();
    messageTicks = MessageHoldTicks;
    return key;
}

// The lock is held only while drawing: the key is awaited without it, so
// that the clock goes on ticking.
void InputLine::drawField()
{
    ScreenLockGuard lock;
    statusColours();
    Console::moveTo(column, row);
    Console::write("%-*s", static_cast<int>(width), text.data());
    Console::moveTo(column + cursor, row);
}

void InputLine::removeAtCursor()
{
    // Shifts the rest of the text left over the cursor's character and zeroes the last byte, so
    // the text still ends in a NUL.
    std::copy(text.begin() + cursor + 1, text.end(), text.begin() + cursor);
    text.back() = '\0';
}

void InputLine::typeCharacter(char c)
{
    if (theInsertMode) {
        // A full field takes nothing more in insert mode. Otherwise the tail moves right by one,
        // and the byte pushed off the end was already zero.
        if (length() >= width)
            return;
        std::copy_backward(text.begin() + cursor, text.end() - 1, text.end());
    } else if (cursor >= width) {
        return;
    }
    text[cursor++] = c;
}

void InputLine::recall(int entry)
{
    m_entry = entry;
    setText(text, *history->at(entry));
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
    if (cursor < width)
        removeAtCursor();
}

void InputLine::cursorLeft()
{
    if (cursor > 0)
        --cursor;
}

void InputLine::cursorRight()
{
    // The cursor may rest just after the last character, never further.
    if (cursor < width && cursor < length())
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

void InputLine::toggleInsertMode()
{
    theInsertMode = !theInsertMode;
    Console::setCursorShape(cursorForMode());
}

bool InputLine::handle(int key)
{
    using Edit = void (InputLine::*)();
    static const KeyBinding<Edit> editingKeys[] = {
        {Key::Backspace, &InputLine::backspace},   {Key::Del, &InputLine::deleteAtCursor},
        {Key::Left, &InputLine::cursorLeft},       {Key::Right, &InputLine::cursorRight},
        {Key::Home, &InputLine::cursorHome},       {Key::End, &InputLine::cursorEnd},
        {Key::Up, &InputLine::olderAnswer},        {Key::Down, &InputLine::newerAnswer},
        {Key::Ins, &InputLine::toggleInsertMode},
    };
    // Enter and Esc end the loop, and edit() then acts on the key.
    if (key == Key::Enter || key == Key::Esc)
        return false;
    if (key == Key::CtrlX || key == Key::AltA || key == Key::AltX)
        leaveFromPrompt(key);
    if (Edit edit = findBinding(editingKeys, key))
        (this->*edit)();
    else if (key > 0 && key < 256 && key != '\n')
        typeCharacter(static_cast<char>(key));
    return true;
}
