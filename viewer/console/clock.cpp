#include "clock.h"

#include "console.h"
#include "screenlock.h"
#include "settings.h"
#include "statusline.h"

#include <pellix/time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr auto ClockStep = std::chrono::milliseconds(250);
constexpr int StepsPerTick = 4;
// How long the clock waits for the lock before it looks at its stop flag again.
constexpr int ClockLockWaitMs = 50;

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
// True on the clock's own thread alone, which sets it as it starts.
thread_local bool theOnClockThread = false;

void statusColours() { Console::setColour(settings().statusForegndColor, settings().statusBackgndColor); }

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
    if (!theOnClockThread) {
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

// The clock's field reaches the row's last column, so that the status
// colours span the row. The caller holds the lock; the cursor and the colour
// are put back.
void drawClock(const CString& now, bool countDown)
{
    const int column = Console::cursorColumn();
    const int row = Console::cursorRow();
    const int attribute = Console::attribute();
    Console::moveTo(Console::width() - 7, Console::height());
    statusColours();
    if (countDown)
        theClock.blink = !theClock.blink;
    Console::write("%-8s", clockField(now, theClock.blink).c_str());
    if (countDown)
        StatusLine::countDownMessage();
    Console::setColour(attribute & 0x0F, attribute >> 4);
    Console::moveTo(column, row);
}

void clockLoop()
{
    theOnClockThread = true;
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

} // namespace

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
    if (!theClock.paused) {
        drawClock(now, true);
        Console::present();
    }
    ScreenLock::release();
}

void ClockThread::redraw()
{
    if (!theClock.thread.joinable() || theClock.paused)
        return;
    const CString now = currentTime();
    ScreenLockGuard guard;
    drawClock(now, false);
}

void ClockThread::setTimeSource(CString (*now)()) { theClock.timeSource = now; }

void ClockThread::reset()
{
    theClock.halt();
    theClock.paused = false;
    theClock.blink = false;
    theClock.timeSource = nullptr;
}
