#pragma once

#include "console.h"

// The protocol around a child program that owns the screen: the clock is
// paused and curses mode left; afterwards the cursor is hidden, the status row
// marked dirty, curses mode re-entered and the clock resumed.
class ChildScope {
public:
    enum class Cursor { Hidden, Shown };
    // screen is Restore for a child that draws a screen of its own, KeepView
    // for one that writes under the view (the shell).
    explicit ChildScope(Cursor cursor, LeaveScreen screen = LeaveScreen::Restore);
    ~ChildScope();
    ChildScope(const ChildScope&) = delete;
    ChildScope& operator=(const ChildScope&) = delete;
};
