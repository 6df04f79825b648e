#include "screenlock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// One mutex for the whole run. Each thread counts how deep it holds it, so
// that a release after close, or without an acquire, does nothing.
std::recursive_mutex theLock;
std::atomic<bool> theLockExists{false};
thread_local int theLockDepth = 0;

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
    ++theLockDepth;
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
    ++theLockDepth;
    return true;
}

void ScreenLock::release()
{
    if (theLockDepth == 0)
        return;
    --theLockDepth;
    theLock.unlock();
}

// Gives up every hold of the calling thread; from then on acquire and
// release do nothing.
void ScreenLock::close()
{
    while (theLockDepth > 0)
        release();
    theLockExists = false;
}

bool ScreenLock::exists() { return theLockExists; }

void ScreenLock::reset() { close(); }
