#pragma once

#include "linkedlist.h"

#include <pellix/cstring.h>

#include <cstdint>
#include <string>

// A one-line prompt on the status line: a label, then an editable field of
// fixed width in brackets, with insert or overwrite typing and the recall of
// earlier answers from a history.
class InputLine {
public:
    // target holds the starting text and receives the answer: it must have
    // room for width characters and a NUL, and the answer is at most width
    // characters long. The history, when there is one, lists the earlier
    // answers oldest first.
    InputLine(int width, const char* prompt, char* target, LinkedList<CString>* history, int addToHistory);
    // An answer of any length up to MaxAnswer (file names): the field shows
    // width characters of it and scrolls to keep the cursor inside.
    InputLine(int width, const char* prompt, std::string& answer, LinkedList<CString>* history, int addToHistory);
    static constexpr int MaxAnswer = 4095;
    ~InputLine();
    InputLine(const InputLine&) = delete;
    InputLine& operator=(const InputLine&) = delete;

    // Edits until Enter or Esc and returns that key. Only Enter changes the
    // target and the history.
    int edit();

    // Insert (true) or overwrite typing: one switch for the whole run.
    static bool insertMode();
    // Back to overwrite, as at start (tests).
    static void resetInsertMode();

    std::int32_t column = 1;
    std::int32_t row = 1;
    std::int32_t width;
    std::int32_t cursor = 0;
    CString label;
    char* target = nullptr;
    std::string* answer = nullptr;
    std::string text;
    std::int32_t capacity; // the longest answer
    std::int32_t shift = 0; // the first character shown in the field
    LinkedList<CString>* history;
    std::int32_t addToHistory;

private:
    void drawField();
    void clearLabel();
    // Acts on one key; false once the key ends the editing.
    bool handle(int key);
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
    void typeCharacter(char c);
    void recall(int entry);
    int length() const;
    void start(const char* prompt, const char* startText);
    void setText(const char* source);

    int m_entry = 0;
};
