#include "leaving.h"

#include "clock.h"
#include "keys.h"
#include "screenlock.h"
#include "statusline.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char* const terminating = "Terminating...";

bool theProgramLeft = false;
std::string theLeaveDirectory;

// The screen each quit key leaves, drawn on the console before the backend
// hands the terminal back. The cursor stands where the shell is to go on:
// after "Terminating..." (the backend then starts a new line below the
// view), or at the start of the blank last row. A shell writes its prompt
// where the cursor stands, without a line feed first, so the cursor waits
// on the blank row itself rather than on the row of text above it.
void drawLeavingScreen(LeaveScreen how)
{
    const int height = Console::height();
    Console::setColour(15, 0);
    if (how == LeaveScreen::KeepView) {
        Console::moveTo(1 + static_cast<int>(std::strlen(terminating)), height);
        Console::clearToEndOfRow();
    } else if (how == LeaveScreen::BlankLastRow) {
        Console::moveTo(1, height);
        Console::clearToEndOfRow();
    }
}

} // namespace

void setLeaveDirectory(const char* dir) { theLeaveDirectory = dir ? dir : ""; }

void resetLeaving()
{
    theProgramLeft = false;
    theLeaveDirectory.clear();
}

LeaveScreen leaveScreenFor(int key)
{
    switch (key) {
    case 'Q': case 'q': case 'X': case 'x': case Key::AltQ:
        return LeaveScreen::KeepView;
    case Key::AltX:
        return LeaveScreen::Restore;
    case Key::CtrlX: case Key::Esc: case Key::AltA:
        return LeaveScreen::BlankLastRow;
    default:
        return LeaveScreen::Unchanged;
    }
}

void leaveProgram(int key)
{
    if (theProgramLeft)
        return;
    theProgramLeft = true;
    StatusLine::showMessage(terminating);
    ClockThread::stop();
    const LeaveScreen how = leaveScreenFor(key);
    {
        ScreenLockGuard guard;
        drawLeavingScreen(how);
        if (ConsoleBackend* backend = Console::backend())
            backend->leave(how);
    }
    ScreenLock::close();
    Console::setCursorShape(CursorShape::Normal);
    if (!theLeaveDirectory.empty()) {
        // Where this fails there is no screen left to tell it on.
        [[maybe_unused]] const int failed = ::chdir(theLeaveDirectory.c_str());
    }
}


void resetStatusLine()
{
    StatusLine::reset();
    ClockThread::reset();
    theProgramLeft = false;
}
