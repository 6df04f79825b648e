#include "screen.h"

#include "clock.h"
#include "console.h"
#include "keys.h"
#include "screenlock.h"
#include "statusline.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The screens whose loops are running, lowest first. No reset: each entry
// is held by the scope of its loop.
std::vector<Screen*> theOpenScreens;

// Keeps a screen on the stack for as long as its loop runs, an exception
// included.
class OpenScreen {
public:
    explicit OpenScreen(Screen& screen) { theOpenScreens.push_back(&screen); }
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

// Below the smallest size: the notice, until the terminal grows back.
void waitForRoom()
{
    const ClockPaused paused;
    drawTooSmall();
    for (;;) {
        const int key = readScreenKey();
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
    for (Screen* screen : theOpenScreens) {
        screen->layout();
        screen->paint(PaintAll);
    }
    ClockThread::redraw();
}

int readScreenKey(bool wakes)
{
    for (;;) {
        const int key = Console::readKey();
        if (Console::quitSignal())
            throw LeaveRequest{Key::AltX};
        if (key != Key::Wake || wakes)
            return key;
    }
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
        if (!Console::keyPending())
            screen.idle();
        const int key = readScreenKey(true);
        if (key == Key::Resize) {
            if (fits())
                layOutOpenScreens();
            continue;
        }
        if (key == Key::Wake) {
            apply(screen, screen.wake());
            continue;
        }
        const Outcome outcome = screen.handleKey(key);
        apply(screen, outcome);
        if (outcome.done)
            return;
    }
}

int openScreens() { return static_cast<int>(theOpenScreens.size()); }
