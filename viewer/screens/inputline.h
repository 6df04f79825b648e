#pragma once

#include "linkedlist.h"
#include "screen.h"

#include <pellix/cstring.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

// A one-line prompt on the status line: a label, then an editable field of
// fixed width in brackets, with insert or overwrite typing and the recall of
// earlier answers from a history. Its keys change the text and the cursor;
// paint draws label and field from them, on whatever row is the last one.
class InputLine : public Screen {
public:
    // target holds the starting text and receives the answer: it must have
    // room for width bytes and a NUL, and the answer is at most width bytes
    // long. The text is edited a whole UTF-8 character at a time, and the
    // field and its cursor count cells. The history, when there is one, lists the earlier
    // answers oldest first.
    InputLine(int width, const char* prompt, char* target, LinkedList<CString>* history, int addToHistory);
    // An answer of any length up to MaxAnswer bytes (file names): the field
    // shows width cells of it and scrolls to keep the cursor inside.
    InputLine(int width, const char* prompt, std::string& answer, LinkedList<CString>* history, int addToHistory);
    static constexpr int MaxAnswer = 4095;
    ~InputLine() override;
    InputLine(const InputLine&) = delete;
    InputLine& operator=(const InputLine&) = delete;

    // Edits until Enter or Esc and returns that key. Only Enter changes the
    // target and the history. Ctrl+X, Alt+A and Alt+X leave the program: they
    // throw LeaveRequest, and the answer stays as it was.
    int edit();

    // Called with the text once it has changed, while the prompt stays open
    // and no key waits: keys typed meanwhile are taken and shown first. It
    // returns false when it gave way to a key, to be called again when the
    // keyboard is idle. What it paints stays; the prompt then repaints only
    // its field.
    using TextChanged = std::function<bool(const char* text)>;
    void setOnChange(TextChanged onChange) { m_onChange = std::move(onChange); }

    Outcome handleKey(int key) override;
    // The prompt moves to the new last row.
    void layout() override;
    // The change of the text handed on.
    void idle() override;
    // PaintStatus (or all): the label and the field; else the field alone.
    void paint(unsigned what) override;

    // Insert (true) or overwrite typing: one switch for the whole run.
    static bool insertMode();
    // Back to overwrite, as at start (tests).
    static void resetInsertMode();

    std::int32_t column = 1;
    std::int32_t row = 1;
    std::int32_t width;
    std::int32_t cursor = 0; // a byte of text, where a character starts
    CString label;
    char* target = nullptr;
    std::string* answer = nullptr;
    std::string text;
    std::int32_t capacity; // the longest answer, in bytes
    std::int32_t shift = 0; // the byte of the first character shown in the field
    LinkedList<CString>* history;
    std::int32_t addToHistory;

private:
    void drawLabel();
    void drawField();
    void clearLabel();
    void removeAtCursor();
    void backspace();
    void deleteAtCursor();
    void cursorLeft();
    void cursorRight();
    void cursorHome();
    void cursorEnd();
    void olderAnswer();
    void newerAnswer();
    void toggleInsertMode();
    void typeCharacter(int key);
    void recall(int entry);
    int length() const;
    int nextCharacter(int at) const;
    int previousCharacter(int at) const;
    int cellsBetween(int from, int to) const;
    void start(const char* prompt, const char* startText);
    void setText(const char* source);

    int m_entry = 0;
    int m_endKey = 0; // Enter or Esc, once the editing is over
    TextChanged m_onChange;
    // The text changed since it was last handed on.
    bool m_changed = false;
};
