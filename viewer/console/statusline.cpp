#include "statusline.h"

#include "screenlock.h"
#include "settings.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The text field of the status row: 70 columns, and on a wider screen every
// column up to the scroll marks (which stand at W - 9, the clock at W - 7).
constexpr int StatusWidth = 70;
constexpr int MarksAndClock = 10;
// The second bell waits as long as the first tone of the original lasted, so
// that a terminal does not merge the two.
constexpr auto BeepGap = std::chrono::milliseconds(100);

const char* const revisionStamp = "$Revision: 2.2 $";
const char* const noticeText = "free software for text terminals";

// Clock ticks until the banner replaces a message (0 keeps the text), and
// whether the next text on the row blanks the whole row first: at the
// start, after a change of size and after a child program the row beyond
// the field may hold anything. Both are changed only under the screen lock.
int theMessageTicks = 0;
bool theRowDirty = true;
// What the banner's place shows while work goes on, and whether that place
// shows it now (no message over it).
std::string theWork;
bool theBannerShown = false;

void statusColours() { Console::setColour(settings().statusForegndColor, settings().statusBackgndColor); }

void highlightColours()
{
    Console::setColour(settings().highlightForegndColor, settings().highlightBackgndColor);
}

// Messages name files, and a name may hold any byte: none reaches the
// terminal raw, whether it shows as UTF-8 or as its glyph.
void writeStatusText(const char* text) { Console::writeName(text, static_cast<int>(std::strlen(text))); }

void writeHotkeyText(const char* text)
{
    for (; *text; ++text) {
        if (*text != '~') {
            Console::writeGlyphs(text, 1);
            continue;
        }
        if (!*++text)
            break;
        highlightColours();
        Console::writeGlyphs(text, 1);
        statusColours();
    }
}

// Blanks from the cursor through the status field's last column.
void padStatusField()
{
    const int blanks = StatusLine::fieldWidth() + 1 - Console::cursorColumn();
    if (blanks > 0)
        Console::write("%*s", blanks, "");
}

// A text that ran past the status field wrote over the columns the banner
// does not cover: the next banner blanks the whole row. The caller holds the
// lock.
void noteOverflow()
{
    if (Console::cursorColumn() > StatusLine::fieldWidth() + 1)
        theRowDirty = true;
}

// A dirty row is blanked whole in the current colours, from the first
// column, where the cursor is left. The caller holds the lock.
void cleanDirtyRow()
{
    Console::moveTo(1, Console::height());
    if (!theRowDirty)
        return;
    Console::clearToEndOfRow();
    theRowDirty = false;
}

} // namespace

namespace {

// A message in the status colours from the first column, written by write,
// with the rest of the status field blanked.
template <typename Write>
void writeMessage(int ticks, Write write)
{
    ScreenLockGuard guard;
    theMessageTicks = ticks;
    theBannerShown = false;
    statusColours();
    cleanDirtyRow();
    write();
    noteOverflow();
    padStatusField();
}

} // namespace

void StatusLine::showMessage(const char* text)
{
    writeMessage(MessageHoldTicks, [&] { writeStatusText(text); });
}

void StatusLine::showProgress(const char* text)
{
    writeMessage(0, [&] { writeStatusText(text); });
    // The work goes on: the progress is to be seen meanwhile.
    Console::present();
}

void StatusLine::setProgress(const char* text)
{
    writeMessage(0, [&] { writeStatusText(text); });
}

void StatusLine::showHotkeys(const char* text)
{
    writeMessage(MessageHoldTicks, [&] { writeHotkeyText(text); });
}

void StatusLine::showHotkeys(const char* markup, const char* name)
{
    const char* slot = std::strstr(markup, "%s");
    if (!slot) {
        showHotkeys(markup);
        return;
    }
    writeMessage(MessageHoldTicks, [&] {
        const std::string before(markup, slot);
        writeHotkeyText(before.c_str());
        writeStatusText(name);
        writeHotkeyText(slot + 2);
    });
}

void StatusLine::showError(const char* text)
{
    {
        ScreenLockGuard guard;
        theMessageTicks = MessageHoldTicks;
        theBannerShown = false;
        // A row blanked whole is blanked in the status colours: the marks
        // and the clock keep them.
        statusColours();
        cleanDirtyRow();
        // fg + 128: bit 7 of the attribute flips, whatever the foreground holds.
        Console::setColour(settings().statusForegndColor ^ 0x80, settings().statusBackgndColor);
        Console::write("%*s", fieldWidth(), "");
        Console::moveTo(1, Console::height());
        writeStatusText("** ");
        writeStatusText(text);
        writeStatusText(" **");
        noteOverflow();
    }
    // The clock goes on while the bell rings twice.
    if (settings().sound) {
        Console::beep();
        std::this_thread::sleep_for(BeepGap);
        Console::beep();
    }
}

void StatusLine::showBanner()
{
    statusColours();
    cleanDirtyRow();
    Console::write("%-*s", fieldWidth(), theWork.empty() ? static_cast<const char*>(bannerText()) : theWork.c_str());
    theBannerShown = true;
}

int StatusLine::fieldWidth() { return std::max(StatusWidth, Console::width() - MarksAndClock); }

void StatusLine::setWork(const char* text)
{
    ScreenLockGuard guard;
    if (theWork == text)
        return;
    theWork = text;
    if (theBannerShown)
        showBanner();
}

void StatusLine::refreshBanner()
{
    ScreenLockGuard guard;
    showBanner();
}

CString StatusLine::bannerText()
{
    // The version text lives in a buffer that the next call overwrites: take
    // it once.
    static const CString version = getRCSVersion(revisionStamp);
    return sformat("Vidrel%s for %s, v%s, %s", "", "Linux", static_cast<const char*>(version), noticeText);
}

void StatusLine::holdMessage(int ticks)
{
    ScreenLockGuard guard;
    theMessageTicks = ticks;
}

int StatusLine::messageTicks()
{
    ScreenLockGuard guard;
    return theMessageTicks;
}

void StatusLine::markRowDirty()
{
    ScreenLockGuard guard;
    theRowDirty = true;
}

bool StatusLine::rowDirty()
{
    ScreenLockGuard guard;
    return theRowDirty;
}

// The caller holds the lock.
void StatusLine::countDownMessage()
{
    if (theMessageTicks <= 0 || --theMessageTicks > 0)
        return;
    theMessageTicks = MessageHoldTicks;
    showBanner();
}

void StatusLine::reset()
{
    ScreenLockGuard guard;
    theMessageTicks = 0;
    theRowDirty = true;
    theWork.clear();
    theBannerShown = false;
}
