#include "statusline.h"

#include "console.h"
#include "keys.h"
#include "program.h"
#include "settings.h"

#include <pellix/time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

int messageTicks = 0;
bool statusRowDirty = false;

namespace {

constexpr int StatusWidth = 70;
constexpr auto ClockStep = std::chrono::milliseconds(250);
constexpr int StepsPerTick = 4;
// The second bell waits as long as the first tone of the original lasted, so
// that a terminal does not merge the two.
constexpr auto BeepGap = std::chrono::milliseconds(100);
// How long the clock waits for the lock before it looks at its stop flag again.
constexpr int ClockLockWaitMs = 50;

const char* const revisionStamp = "$Revision: 2.2 $";
const char* const noticeText = "free software for text terminals";
const char* const terminating = "Terminating...";

// The lock: one mutex for the whole run. Each thread counts how deep it holds
// it, so that a release after close, or without an acquire, does nothing.
std::recursive_mutex theLock;
std::atomic<bool> theLockExists{false};
thread_local int lockDepth = 0;

// The clock thread and what it shares with the threads that steer it. A
// program that ends without leaving in order still ends the thread first.
struct Clock {
    ~Clock() { halt(); }
    void halt()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> guard(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<bool> paused{false};
    // Changed only under the screen lock.
    bool blink = false;
    CString (*timeSource)() = nullptr;
};
Clock theClock;
thread_local bool onClockThread = false;

bool theProgramLeft = false;

void statusColours() { Console::setColour(settings().statusForegndColor, settings().statusBackgndColor); }

void highlightColours()
{
    Console::setColour(settings().highlightForegndColor, settings().highlightBackgndColor);
}

// Messages name files, and a name may hold any byte: each shows as its glyph.
void writeStatusText(const char* text) { Console::writeGlyphs(text, static_cast<int>(std::strlen(text))); }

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
    const int blanks = StatusWidth + 1 - Console::cursorColumn();
    if (blanks > 0)
        Console::write("%*s", blanks, "");
}

CString currentTime() { return theClock.timeSource ? theClock.timeSource() : systemTime().longCString(); }

// The clock's five columns of hours and minutes and its am/pm suffix: the
// separator blinks, and a leading zero shows as a blank.
std::string clockField(const char* text, bool separatorOn)
{
    std::string field(text, strnlen(text, 5));
    field.resize(5, ' ');
    if (!separatorOn)
        field[2] = ' ';
    if (field[0] == '0')
        field[0] = ' ';
    if (std::strlen(text) > 8)
        field += text + 8;
    return field;
}

// The clock thread never blocks on the lock for long: a stop, asked for by a
// thread that holds the lock, must not wait for a tick that waits for it.
bool clockTakesLock()
{
    if (!onClockThread) {
        ScreenLock::acquire();
        return true;
    }
    for (;;) {
        if (ScreenLock::tryAcquireFor(ClockLockWaitMs))
            return true;
        std::lock_guard<std::mutex> guard(theClock.mutex);
        if (theClock.stop)
            return false;
    }
}

void countDownMessage()
{
    if (messageTicks <= 0 || --messageTicks > 0)
        return;
    messageTicks = MessageHoldTicks;
    StatusLine::showBanner();
}

void drawClock(const CString& now)
{
    const int column = Console::cursorColumn();
    const int row = Console::cursorRow();
    const int attribute = Console::attribute();
    Console::moveTo(Console::width() - 7, Console::height());
    statusColours();
    theClock.blink = !theClock.blink;
    Console::write("%s", clockField(now, theClock.blink).c_str());
    countDownMessage();
    Console::setColour(attribute & 0x0F, attribute >> 4);
    Console::moveTo(column, row);
}

void clockLoop()
{
    onClockThread = true;
    std::unique_lock<std::mutex> lock(theClock.mutex);
    int steps = 0;
    while (!theClock.stop) {
        if (++steps == StepsPerTick) {
            steps = 0;
            lock.unlock();
            ClockThread::tick();
            lock.lock();
        }
        theClock.wake.wait_for(lock, ClockStep, [] { return theClock.stop; });
    }
}

// The screen each quit key leaves, drawn on the console before the backend
// hands the terminal back.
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
        Console::moveTo(1, height - 1);
    }
}

} // namespace

bool ScreenLock::create()
{
    theLockExists = true;
    return true;
}

void ScreenLock::acquire()
{
    if (!theLockExists)
        return;
    theLock.lock();
    ++lockDepth;
}

bool ScreenLock::tryAcquireFor(int milliseconds)
{
    if (!theLockExists)
        return true;
    // Polled rather than a timed wait: every lock and unlock then goes
    // through the plain mutex calls that race detectors follow.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!theLock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ++lockDepth;
    return true;
}

void ScreenLock::release()
{
    if (lockDepth == 0)
        return;
    --lockDepth;
    theLock.unlock();
}

// Gives up every hold of the calling thread; from then on acquire and
// release do nothing.
void ScreenLock::close()
{
    while (lockDepth > 0)
        release();
    theLockExists = false;
}

bool ScreenLock::exists() { return theLockExists; }

void StatusLine::showMessage(const char* text)
{
    ScreenLockGuard guard;
    messageTicks = MessageHoldTicks;
    Console::moveTo(1, Console::height());
    statusColours();
    writeStatusText(text);
    padStatusField();
}

void StatusLine::showHotkeys(const char* text)
{
    ScreenLockGuard guard;
    messageTicks = MessageHoldTicks;
    Console::moveTo(1, Console::height());
    statusColours();
    writeHotkeyText(text);
    padStatusField();
}

void StatusLine::showHotkeys(const char* markup, const char* name)
{
    const char* slot = std::strstr(markup, "%s");
    if (!slot) {
        showHotkeys(markup);
        return;
    }
    ScreenLockGuard guard;
    messageTicks = MessageHoldTicks;
    Console::moveTo(1, Console::height());
    statusColours();
    const std::string before(markup, slot);
    writeHotkeyText(before.c_str());
    writeStatusText(name);
    writeHotkeyText(slot + 2);
    padStatusField();
}

void StatusLine::showError(const char* text)
{
    ScreenLockGuard guard;
    messageTicks = MessageHoldTicks;
    // fg + 128: bit 7 of the attribute flips, whatever the foreground holds.
    Console::setColour(settings().statusForegndColor ^ 0x80, settings().statusBackgndColor);
    Console::moveTo(1, Console::height());
    Console::write("%70s", "");
    Console::moveTo(1, Console::height());
    writeStatusText("** ");
    writeStatusText(text);
    writeStatusText(" **");
    if (settings().sound) {
        Console::beep();
        std::this_thread::sleep_for(BeepGap);
        Console::beep();
    }
}

void StatusLine::showBanner()
{
    Console::moveTo(1, Console::height());
    statusColours();
    if (statusRowDirty) {
        Console::clearToEndOfRow();
        statusRowDirty = false;
    }
    Console::write("%-70s", static_cast<const char*>(bannerText()));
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

void ClockThread::start()
{
    if (theClock.thread.joinable())
        return;
    theClock.stop = false;
    theClock.paused = false;
    theClock.thread = std::thread(clockLoop);
}

bool ClockThread::running() { return theClock.thread.joinable(); }

// The flag is looked at under the screen lock, so a tick that has begun
// drawing finishes first and a later one does not draw.
void ClockThread::pause() { theClock.paused = true; }

void ClockThread::resume()
{
    theClock.paused = false;
    theClock.wake.notify_all();
}

void ClockThread::stop() { theClock.halt(); }

void ClockThread::tick()
{
    const CString now = currentTime();
    if (!clockTakesLock())
        return;
    if (!theClock.paused)
        drawClock(now);
    ScreenLock::release();
}

void ClockThread::setTimeSource(CString (*now)()) { theClock.timeSource = now; }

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
    if (startDirectory().length() > 0) {
        // Where this fails there is no screen left to tell it on.
        [[maybe_unused]] const int failed = ::chdir(startDirectory());
    }
}

void resetStatusLine()
{
    messageTicks = 0;
    statusRowDirty = false;
    theClock.blink = false;
    theClock.timeSource = nullptr;
    theProgramLeft = false;
}
