#pragma once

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
    // As at start: no lock, and none held by the calling thread (close).
    static void reset();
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
