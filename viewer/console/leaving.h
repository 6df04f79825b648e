#pragma once

#include "console.h"

// Shows "Terminating...", stops the clock, leaves the screen as the key asks,
// closes the lock and returns to the directory set below. Safe to call twice.
void leaveProgram(int key);
// How the screen is left after the given key.
LeaveScreen leaveScreenFor(int key);
// Where leaving returns to: the directory that was current at start-up.
void setLeaveDirectory(const char* dir);
// A leaveProgram that acts again. For tests.
void resetLeaving();
// The console layer as at start: no message countdown, a clean status row,
// the clock's blink off and its system time, a leaveProgram that acts again.
// For tests.
void resetStatusLine();
