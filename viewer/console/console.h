#pragma once

#include "cell.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The modifier state a key code implies, for backends that see no shift
// state of their own: Ctrl for the control codes 1-26 other than Backspace,
// Tab, LF and Enter; Shift for an upper-case letter, Shift+Tab and Shift+F1-F10.
bool keyImpliesCtrl(int key);
bool keyImpliesShift(int key);

enum class CursorShape { Hidden = 0, Solid = 1, Normal = 2 };

// How the program leaves the terminal, chosen by the key that ended it.
enum class LeaveScreen {
    KeepView,      // the last view stays on the normal screen, the cursor on the line below it
    Restore,       // the terminal as it was before the start, cursor included
    BlankLastRow,  // the last view stays, its last row blank, the cursor at the start of that row
    Unchanged,
};

// The screen and keyboard as the viewer sees them. Two implementations: the
// terminal (ncurses) and an in-memory screen for tests. Coordinates are 1-based.
class ConsoleBackend {
public:
    virtual ~ConsoleBackend() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // A rectangle, inclusive, row by row; cells has (right-left+1)*(bottom-top+1) entries.
    virtual void writeCells(int left, int top, int right, int bottom, const Cell* cells) = 0;
    virtual void readCells(int left, int top, int right, int bottom, Cell* cells) const = 0;
    virtual void moveCursor(int column, int row) = 0;
    virtual void setCursorShape(CursorShape shape) = 0;
    // Moves a rectangle so that its top-left cell lands at (column, row).
    // A backend that can move whole rows on its screen does so here rather
    // than drawing them again.
    virtual void copyCells(int left, int top, int right, int bottom, int column, int row);
    // Writes and cursor moves may be held back and sent to the screen
    // together, as one frame: this sends what is held. readKey does it
    // itself before it waits, and so does stopRequested.
    virtual void present() {}
    // Waits for a key and returns its code (see keys.h).
    virtual int readKey() = 0;
    virtual bool ctrlDown() const = 0;
    virtual bool shiftDown() const = 0;
    // Asked often during long work, never waits: true once the program is to
    // quit (a signal, a lost terminal) or the user typed Esc or Ctrl+C to stop
    // the work. Other keys typed meanwhile are dropped.
    virtual bool stopRequested() { return false; }
    // Asked often during work that can wait, never waits and takes nothing:
    // true while a key (or a quit signal, or a change of size) waits to be
    // read, so that the work gives way to it.
    virtual bool keyPending() { return false; }
    // The signal (SIGTERM, SIGHUP, SIGINT) that asked the program to quit, 0
    // when none did: the program then ends with 128 + its number.
    virtual int quitSignal() const { return 0; }
    virtual void beep() = 0;
    // Puts text on the terminal's clipboard (OSC 52, base64): true when it
    // was sent. Nothing else of the text reaches the terminal.
    virtual bool setClipboard(const char* text, std::size_t length)
    {
        (void)text;
        (void)length;
        return false;
    }
    // Gives the terminal to a child program, and takes it back. KeepView
    // leaves the view on the terminal's normal screen for a child that draws
    // under it; Restore shows that screen as it is.
    virtual void suspend(LeaveScreen how) = 0;
    virtual void resume() = 0;
    virtual void leave(LeaveScreen how) = 0;
};

// The console services: the cursor, the current attribute and the cell
// operations, forwarded to the backend chosen at start-up. Callers that draw
// hold the ScreenLock (statusline.h) around each move/colour/write sequence.
class Console {
public:
    static void attach(std::unique_ptr<ConsoleBackend> backend);
    static void detach();
    // As at start: no backend, the default attribute and cursor, no action
    // for the next key, names as glyphs and no wake waiting. The wake pipe
    // stays open: it lives as long as the process. For tests.
    static void reset();
    static ConsoleBackend* backend();

    // Width and height are asked of the backend each time: they may change.
    static int width();
    static int height();
    static void setBrightBackground();
    static void setColour(int fg, int bg);
    static int attribute();
    static void moveTo(int column, int row);
    static int cursorColumn();
    static int cursorRow();
    // Bytes at the cursor as code page 437 glyphs in the current attribute; CR
    // returns to column 1, LF moves down; text past the last column is clipped.
    static void write(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void writeText(const char* text, int length);
    // Every byte as its glyph, CR and LF included: for names and other text
    // from outside, which must never move the cursor.
    static void writeGlyphs(const char* text, int length);
    static void writeChar(char c);
    // UTF-8 text at the cursor, for names and messages: a wide character
    // takes two cells, a combining mark joins the cell before it, controls
    // and DEL show as their code page 437 glyphs and an invalid byte as
    // InvalidByteGlyph in the reverse attribute. Clipped at the screen's
    // edges, where a wide character cut in two shows as a blank.
    static void writeUtf8(const char* text, int length);
    // Whether names show as UTF-8 (cell.h's namesAreUtf8).
    static void setNamesAreUtf8(bool on);
    static bool namesAreUtf8();
    // A name at the cursor: writeUtf8 or writeGlyphs, as the switch says.
    static void writeName(const char* text, int length);
    static void clearToEndOfRow();
    static void readCells(int left, int top, int right, int bottom, Cell* cells);
    static void writeCells(int left, int top, int right, int bottom, const Cell* cells);
    // Moves a rectangle so that its top-left cell lands at (column, row).
    static void copyCells(int left, int top, int right, int bottom, int column, int row);
    static void setCursorShape(CursorShape shape);
    // Sends what was drawn to the screen now, for drawing that is to be seen
    // before the program next waits for a key (progress, the clock).
    static void present();
    static int readKey();
    // Runs action once, just before the next key is awaited: for a notice
    // that must land on a screen its caller does not draw (the start-up's,
    // over the file manager's first screen). Detaching forgets it.
    static void atNextKey(void (*action)());
    // Runs action once, as the next key is awaited, after what was drawn
    // has been sent: for work that need not hold up the first frame.
    // Detaching forgets it.
    static void afterNextFrame(void (*action)());
    static bool ctrlDown();
    static bool shiftDown();
    static bool stopRequested();
    static bool keyPending();
    static int quitSignal();
    static void beep();
    // The backend's setClipboard; false without a backend.
    static bool setClipboard(const char* text, std::size_t length);
    // News from another thread for the key loop (loading went on): readKey
    // gives Key::Wake once, soon after. Safe from any thread at any time.
    static void wake();
    // For backends: a descriptor that is readable while a wake waits, and
    // the wake itself, taken once.
    static int wakeDescriptor();
    static bool takeWake();
};
