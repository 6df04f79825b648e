#pragma once

#include "console.h"

#include <pellix/cstring.h>

// How many clock ticks a message stays before the banner comes back.
constexpr int MessageHoldTicks = 3;

// The status line, the last screen row: banner, messages, errors, hotkey
// prompts, and the clock at its right end (clock.h).
class StatusLine {
public:
    static void showMessage(const char* text);
    // A message that stays until the next one: work under way.
    static void showProgress(const char* text);
    // The same, seen with the next frame: work that is mostly over at once
    // shows no message that the next frame takes back.
    static void setProgress(const char* text);
    // "~" makes the next character a hotkey, shown in the highlight colours.
    static void showHotkeys(const char* text);
    // The same for a question about a file: name stands in place of the first
    // "%s" of markup, shown as it is, so that a "~" in it marks no hotkey.
    static void showHotkeys(const char* markup, const char* name);
    // "** text **" on a bright background; beeps when sound is on.
    static void showError(const char* text);
    // The caller holds the lock.
    static void showBanner();
    // The columns that the banner, messages and prompts cover: 70, or up to
    // the scroll marks on a wider screen, so that the status colours span
    // the row.
    static int fieldWidth();
    // Work going on in the background ("Reading..."), shown in the banner's
    // place while no message is; "" gives the banner back.
    static void setWork(const char* text);
    static void refreshBanner();
    // "Vidrel for Linux, v2.02, ..."
    static CString bannerText();

    // Clock ticks until the banner replaces a message; 0 keeps the text (a
    // prompt). Changed and read under the screen lock.
    static void holdMessage(int ticks);
    static int messageTicks();
    // After a child program ran or the size changed: the next text on the
    // row first blanks the whole row. Set at the start, too.
    static void markRowDirty();
    static bool rowDirty();
    // One tick of the message countdown: at its end the banner comes back.
    // The caller (the clock) holds the lock.
    static void countDownMessage();
    // No countdown and a row to blank whole, as at start. For tests.
    static void reset();
};
