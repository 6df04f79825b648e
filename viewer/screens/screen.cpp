#include "screen.h"

#include "clock.h"
#include "console.h"
#include "keys.h"
#include "screenlock.h"
#include "statusline.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// A screen whose loop is running, and the parts of it that keys asked to
// paint while more keys waited: painted once no key waits, from the state
// the last of them left.
struct OpenEntry {
    Screen* screen;
    unsigned owed = PaintNothing;
};

// The screens whose loops are running, lowest first. No reset: each entry
// is held by the scope of its loop.
std::vector<OpenEntry> theOpenScreens;

// Paints what every open screen owes, the lowest first.
void paintOwed()
{
    for (OpenEntry& entry : theOpenScreens)
        if (const unsigned owed = std::exchange(entry.owed, PaintNothing))
            entry.screen->paint(owed);
}

// Keeps a screen on the stack for as long as its loop runs, an exception
// included. The screens below it show what they owe first: it opens over
// them as they are.
class OpenScreen {
public:
    explicit OpenScreen(Screen& screen)
    {
        paintOwed();
        theOpenScreens.push_back(OpenEntry{&screen});
    }
    ~OpenScreen() { theOpenScreens.pop_back(); }
    OpenScreen(const OpenScreen&) = delete;
    OpenScreen& operator=(const OpenScreen&) = delete;
};

bool fits() { return Console::width() >= MinimumWidth && Console::height() >= MinimumHeight; }

// The keys that leave the program whatever the screen: its quit keys.
bool isQuitKey(int key)
{
    switch (key) {
    case 'q': case 'Q': case 'x': case 'X':
    case Key::CtrlX: case Key::AltQ: case Key::AltA: case Key::AltX:
        return true;
    default:
        return false;
    }
}

void drawTooSmall()
{
    ScreenLockGuard guard;
    const int width = Console::width();
    const int height = Console::height();
    Console::setColour(7, 0);
    for (int row = 1; row <= height; ++row) {
        Console::moveTo(1, row);
        Console::clearToEndOfRow();
    }
    const char* notice = "Terminal too small: 80 x 5 needed";
    Console::moveTo(1, 1);
    Console::writeText(notice, std::min(static_cast<int>(std::strlen(notice)), width));
}

// The clock stays off the notice while it is up.
class ClockPaused {
public:
    ClockPaused() { ClockThread::pause(); }
    ~ClockPaused() { ClockThread::resume(); }
    ClockPaused(const ClockPaused&) = delete;
    ClockPaused& operator=(const ClockPaused&) = delete;
};

int nextKey(bool wakes)
{
    for (;;) {
        const int key = Console::readKey();
        if (Console::quitSignal())
            throw LeaveRequest{Key::AltX};
        if (key != Key::Wake || wakes)
            return key;
    }
}

// Below the smallest size: the notice, until the terminal grows back,
// when every screen paints all of itself.
void waitForRoom()
{
    const ClockPaused paused;
    for (OpenEntry& entry : theOpenScreens)
        entry.owed = PaintNothing;
    drawTooSmall();
    for (;;) {
        const int key = nextKey(false);
        if (key == Key::Resize) {
            if (fits())
                return;
            drawTooSmall();
        } else if (isQuitKey(key)) {
            throw LeaveRequest{key};
        }
    }
}

} // namespace

// Nothing of the old screen stays: the status row is blanked whole before
// the banner, and each screen paints every cell of its part.
void layOutOpenScreens()
{
    // Too small: the key loop puts up its notice instead.
    if (!fits())
        return;
    StatusLine::markRowDirty();
    StatusLine::refreshBanner();
    for (OpenEntry& entry : theOpenScreens) {
        entry.owed = PaintNothing;
        entry.screen->layout();
        entry.screen->paint(PaintAll);
    }
    ClockThread::redraw();
}

namespace {

// An outcome whose paint may wait while more keys do: one that paints a
// screen's large parts again (its page, its title) and nothing else. A
// message, the banner, a cursor's move or the end of the screen shows at
// once, after what is owed, in the order the keys came.
bool mayWait(const Outcome& outcome)
{
    return outcome.message.length() == 0 && !outcome.done && (outcome.paint & PaintStatus) == 0 &&
           (outcome.paint & (PaintTitle | PaintBody | PaintRows)) != 0;
}

// Applies an outcome of the top screen, whose paint waits while keys do.
void applyOrOwe(Screen& screen, const Outcome& outcome)
{
    OpenEntry& top = theOpenScreens.back();
    if (outcome.quitKey != 0)
        paintOwed();
    else if (mayWait(outcome) && Console::keyPending()) {
        top.owed |= outcome.paint;
        return;
    }
    Outcome settled = outcome;
    settled.paint |= std::exchange(top.owed, PaintNothing);
    apply(screen, settled);
}

} // namespace

// A loop of its own shows what the open screens owe before it waits.
int readScreenKey(bool wakes)
{
    paintOwed();
    return nextKey(wakes);
}

void apply(Screen& screen, const Outcome& outcome)
{
    if (outcome.quitKey)
        throw LeaveRequest{outcome.quitKey};
    if (outcome.paint)
        screen.paint(outcome.paint);
    if (outcome.message.length() > 0) {
        if (outcome.error)
            StatusLine::showError(outcome.message);
        else
            StatusLine::showMessage(outcome.message);
    }
}

void runScreen(Screen& screen)
{
    OpenScreen open(screen);
    for (;;) {
        if (!fits()) {
            waitForRoom();
            layOutOpenScreens();
        }
        if (!Console::keyPending()) {
            paintOwed();
            screen.idle();
        }
        const int key = nextKey(true);
        if (key == Key::Resize) {
            if (fits())
                layOutOpenScreens();
            continue;
        }
        if (key == Key::Wake) {
            applyOrOwe(screen, screen.wake());
            continue;
        }
        const Outcome outcome = screen.handleKey(key);
        applyOrOwe(screen, outcome);
        if (outcome.done)
            return;
    }
}

int openScreens() { return static_cast<int>(theOpenScreens.size()); }
