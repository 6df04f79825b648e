#include "childscope.h"

#include "clock.h"
#include "screenlock.h"
#include "statusline.h"

ChildScope::ChildScope(Cursor cursor, LeaveScreen screen)
{
    ClockThread::pause();
    // Taking the lock after the pause waits for a tick that is drawing.
    ScreenLockGuard lock;
    if (!Console::backend())
        return;
    Console::backend()->suspend(screen);
    if (cursor == Cursor::Shown)
        Console::setCursorShape(CursorShape::Normal);
}

ChildScope::~ChildScope()
{
    {
        ScreenLockGuard lock;
        if (Console::backend()) {
            Console::backend()->resume();
            Console::setCursorShape(CursorShape::Hidden);
        }
    }
    StatusLine::markRowDirty();
    ClockThread::resume();
}
