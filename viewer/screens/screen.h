#pragma once

#include <pellix/cstring.h>

// The parts of a screen that a key may leave to be painted again.
enum Paint : unsigned {
    PaintNothing = 0,
    PaintStatus = 1,  // the status row: the banner
    PaintTitle = 2,   // the top line, or the file manager's title rows
    PaintBody = 4,    // the page, the listing, the list
    PaintCursor = 8,  // where the cursor or the selection stands
    PaintRows = 16,   // the page moved by whole rows and nothing else changed
    PaintAll = 0xFF,
};

// What handling one key leads to. A screen changes its own state and says
// what follows; the key loop (runScreen) paints and shows it.
struct Outcome {
    unsigned paint = PaintNothing;
    CString message;     // for the status line; "" shows nothing
    bool error = false;  // the message is an error ("** text **", bells)
    bool done = false;   // the screen is finished: its runScreen returns
    int quitKey = 0;     // nonzero: leave the program as this key asks

    static Outcome nothing() { return {}; }
    static Outcome repaint(unsigned what) { return {what, "", false, false, 0}; }
    static Outcome show(const char* message, unsigned what = PaintNothing) { return {what, message, false, false, 0}; }
    static Outcome fail(const char* message, unsigned what = PaintNothing) { return {what, message, true, false, 0}; }
    static Outcome finish(unsigned what = PaintNothing) { return {what, "", false, true, 0}; }
    static Outcome quit(int key) { return {PaintNothing, "", false, false, key}; }
};

// A full-screen view or a modal part of one (a prompt, a menu, a list). It
// handles keys by changing its state, and paints from its state alone.
class Screen {
public:
    virtual ~Screen() = default;
    virtual Outcome handleKey(int key) = 0;
    // The terminal has another size (the console already tells it): the
    // screen lays itself out for it. A paint of everything follows.
    virtual void layout() {}
    virtual void paint(unsigned what) = 0;
    // Work in the background has news (Key::Wake): a screen that shows it
    // says what to paint.
    virtual Outcome wake() { return Outcome::nothing(); }
    // Work that keys leave for when the keyboard is idle (the page that
    // follows what is typed): the loop calls it while no key waits, and it
    // gives way as soon as one does, to go on the next time.
    virtual void idle() {}
};

// Thrown when an outcome asks to leave the program. It unwinds every open
// screen, so their destructors run, and is caught by the program's main
// routine, which leaves the terminal as the key asks.
struct LeaveRequest {
    int key;
};

// The smallest terminal the screens can be drawn on.
constexpr int MinimumWidth = 80;
constexpr int MinimumHeight = 5;

// The one key loop: reads keys for screen and applies what each leads to
// (the paint, then the message), until an outcome finishes the screen.
// While no key waits, the screen does its idle work first. A
// screen run from inside another's key lies on top of it; when the terminal
// changes its size every open screen lays itself out and paints, the lowest
// first. On a terminal smaller than 80 x 5 a short notice waits for it to
// grow: only the quit keys act, every other key is dropped.
void runScreen(Screen& screen);

// After a change of the terminal's size: every open screen lays itself out
// and paints all of its cells, the lowest first, over a blanked status row.
// For a loop that reads a key of its own and is handed Key::Resize.
void layOutOpenScreens();

// The next key for a screen. A quit signal leaves the program from here,
// whatever the screen would make of the key it brings: every loop that
// reads keys reads them through this. News from the background
// (Key::Wake) is given only when wakes is set; otherwise it is dropped.
int readScreenKey(bool wakes = false);

// Applies an outcome to a screen as the loop does (for a first paint, or an
// outcome a screen passes on from one it ran). Throws LeaveRequest for a quit.
void apply(Screen& screen, const Outcome& outcome);

// The screens open now, lowest first. For tests.
int openScreens();
