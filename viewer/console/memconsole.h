#pragma once

#include "console.h"

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

// A screen in memory with a scripted key queue: the console of the tests.
class MemoryConsole : public ConsoleBackend {
public:
    MemoryConsole(int width = 80, int height = 25);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void writeCells(int left, int top, int right, int bottom, const Cell* cells) override;
    void readCells(int left, int top, int right, int bottom, Cell* cells) const override;
    void moveCursor(int column, int row) override;
    void setCursorShape(CursorShape shape) override { m_shape = shape; }
    // The next scripted key; when the script is used up, the empty key (Esc
    // unless set otherwise), so that a test never waits for ever.
    int readKey() override;
    bool ctrlDown() const override;
    bool shiftDown() const override;
    // Esc or Ctrl+C next in the script stops the work and is used up; other
    // keys wait for readKey.
    bool stopRequested() override;
    // The script's keys come as the program waits for them, each after the
    // work of the one before is done; typed ahead, they are all there at
    // once and wait while the program works.
    bool keyPending() override { return m_quitSignal != 0 || (m_typedAhead && !m_keys.empty()); }
    void setTypedAhead(bool on) { m_typedAhead = on; }
    // A quit signal, as the terminal reports one that arrived (tests).
    int quitSignal() const override { return m_quitSignal; }
    void setQuitSignal(int signal) { m_quitSignal = signal; }
    void beep() override { ++m_beeps; }
    bool setClipboard(const char* text, std::size_t length) override
    {
        m_clipboard.assign(text, length);
        ++m_clipboardSets;
        return true;
    }
    void suspend(LeaveScreen how) override { m_suspendedAs = how; ++m_suspends; }
    void resume() override { ++m_resumes; }
    void leave(LeaveScreen how) override { m_left = how; ++m_leaves; }

    // The script.
    void pushKey(int key) { m_keys.push_back(key); }
    void pushKeys(std::initializer_list<int> keys) { m_keys.insert(m_keys.end(), keys); }
    void pushText(const char* text);
    void setEmptyKey(int key) { m_emptyKey = key; }
    std::size_t pendingKeys() const { return m_keys.size(); }

    // What is on the screen.
    const Cell& at(int column, int row) const;
    // A row's glyphs as UTF-8 (code page 437 bytes show as their Unicode glyphs).
    std::string rowText(int row) const;
    // Columns first..last of a row, as UTF-8, as a terminal shows them.
    std::string text(int row, int first, int last) const;
    // Whether a wide character and its right half are both at column.
    bool wholeWide(int column, int row) const;
    int attrAt(int column, int row) const { return at(column, row).attr; }
    void resize(int width, int height);
    void fill(const Cell& cell);

    int cursorColumn() const { return m_cursorColumn; }
    int cursorRow() const { return m_cursorRow; }
    CursorShape cursorShape() const { return m_shape; }
    int beeps() const { return m_beeps; }
    // The text last put on the clipboard, and how often one was.
    const std::string& clipboard() const { return m_clipboard; }
    int clipboardSets() const { return m_clipboardSets; }
    int suspends() const { return m_suspends; }
    int resumes() const { return m_resumes; }
    LeaveScreen suspendedAs() const { return m_suspendedAs; }
    int leaves() const { return m_leaves; }
    LeaveScreen leftAs() const { return m_left; }

private:
    int m_width;
    int m_height;
    std::vector<Cell> m_cells;
    std::deque<int> m_keys;
    int m_emptyKey = 27;
    int m_lastKey = 0;
    int m_cursorColumn = 1;
    int m_cursorRow = 1;
    CursorShape m_shape = CursorShape::Normal;
    int m_beeps = 0;
    std::string m_clipboard;
    int m_clipboardSets = 0;
    int m_suspends = 0;
    int m_resumes = 0;
    int m_leaves = 0;
    int m_quitSignal = 0;
    bool m_typedAhead = false;
    LeaveScreen m_left = LeaveScreen::Unchanged;
    LeaveScreen m_suspendedAs = LeaveScreen::Unchanged;
};

// UTF-8 of one code point.
std::string utf8(char32_t c);
