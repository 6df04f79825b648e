#pragma once

#include <pellix/cstring.h>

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
    // The time drawn again at once where the clock runs and is not paused,
    // with no tick (the row was blanked for a new size).
    static void redraw();
    // Where tick takes the time's text from ("hh:mm:ss", with "am" or "pm" on
    // a 12-hour clock); null goes back to the system time. For tests.
    static void setTimeSource(CString (*now)());
    // As at start: no thread, not paused, the blink off and the system time
    // again. For tests.
    static void reset();
};
