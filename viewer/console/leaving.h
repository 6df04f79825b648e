#pragma once

#include "console.h"

// Shows "Terminating...", stops the clock, leaves the screen as the key asks,
// closes the lock and returns to the directory set below. Safe to call twice.
void leaveProgram(int key);
// How the screen is left after the given key.
LeaveScreen leaveScreenFor(int key);
// Where leaving returns to: the directory that was current at start-up.
void setLeaveDirectory(const char* dir);
// As at start: a leaveProgram that acts again, and no directory to return
// to. For tests.
void resetLeaving();
// The status line and the clock as at start (StatusLine::reset,
// ClockThread::reset) and a leaveProgram that acts again; the directory to
// return to stays. For tests, between two runs of the program in one test.
void resetStatusLine();
