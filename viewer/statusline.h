#pragma once

#include "console.h"

#include <pellix/cstring.h>

// The lock that keeps the drawing of the main thread and the clock thread
// apart. Re-entrant for the thread that holds it; acquire and release do
// nothing before create and after close.
class ScreenLock {
public:
    // False when the lock cannot be made (start-up then ends with code 1).
    static bool create();
    static void acquire();
    static void release();
    static void close();
    static bool exists();
    // Waits at most the given time for the lock; true when it is held. The
    // clock takes the lock this way so that a stop is never kept waiting.
    static bool tryAcquireFor(int milliseconds);
};

// Holds the ScreenLock for a scope.
class ScreenLockGuard {
public:
    ScreenLockGuard() { ScreenLock::acquire(); }
    ~ScreenLockGuard() { ScreenLock::release(); }
    ScreenLockGuard(const ScreenLockGuard&) = delete;
    ScreenLockGuard& operator=(const ScreenLockGuard&) = delete;
};

// Clock ticks until the banner replaces a message; 0 keeps the text.
extern int messageTicks;
constexpr int MessageHoldTicks = 3;
// Set after a child program ran: the next banner first blanks the whole row.
extern bool statusRowDirty;

// The status line, the last screen row: banner, messages, errors, hotkey
// prompts, and the clock at its right end.
class StatusLine {
public:
    static void showMessage(const char* text);
    // "~" makes the next character a hotkey, shown in the highlight colours.
    static void showHotkeys(const char* text);
    // The same for a question about a file: name stands in place of the first
    // "%s" of markup, shown as it is, so that a "~" in it marks no hotkey.
    static void showHotkeys(const char* markup, const char* name);
    // "** text **" on a bright background; beeps when sound is on.
    static void showError(const char* text);
    // The caller holds the lock.
    static void showBanner();
    static void refreshBanner();
    // "Vidrel for Linux, v2.02, ..."
    static CString bannerText();
};

// The second thread: redraws the time every second and brings the banner back
// after a message. Pausing takes effect between ticks, never while the clock
// holds the screen lock.
class ClockThread {
public:
    static void start();
    static bool running();
    static void pause();
    static void resume();
    // Ends the thread; it is gone within 250 ms.
    static void stop();
    // One tick: the time, the blink, the message countdown. Called by the
    // thread once a second, and by tests directly.
    static void tick();
    // Where tick takes the time's text from ("hh:mm:ss", with "am" or "pm" on
    // a 12-hour clock); null goes back to the system time. For tests.
    static void setTimeSource(CString (*now)());
};

// Shows "Terminating...", stops the clock, leaves the screen as the key asks,
// closes the lock and returns to the start directory. Safe to call twice.
void leaveProgram(int key);
// How the screen is left after the given key.
LeaveScreen leaveScreenFor(int key);

// Back to the state of a fresh start: no countdown, a clean row, the blink
// off, the system time, and a leaveProgram that acts again. For tests.
void resetStatusLine();
