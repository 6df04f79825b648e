#include "terminal/fatalsignals.h"

#include "utf8.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <new>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// How long the main thread has to take a quit signal (read the quit key, or
// see it in a stop check) before the program gives the terminal back and
// ends at once: long work that asks nothing must not hold the exit up.
constexpr int QuitGraceMs = 50;

// The terminal given back at once, from a signal handler or from the thread
// that watches the quit signals: the bytes that reset it (attributes off,
// cursor shown, keypad and alternate screen left), padded when the terminal
// was taken, and its modes from before; only write() and tcsetattr(), which
// are safe in a handler. theTaken is true while the terminal is in the
// program's modes; whoever sets it false first gives the terminal back.
// Like all of this file's state, it is signal-handler state set up once with
// the backend, and no part of resetRun.
int theTerminalFd = -1;
termios theStartModes {};
bool theStartModesKnown = false;
char theResetBytes[256];
std::size_t theResetLength = 0;
std::atomic<bool> theTaken{false};

// Whether the main thread took the quit signal (Taken) or the watcher ends the
// program at once (Ending); whoever comes first decides.
enum QuitState : int { QuitWaiting, QuitTaken, QuitEnding };
std::atomic<int> theQuitState{QuitWaiting};
// The watcher of the quit signals: it wakes on a byte from the handler (the
// signal's number), and ends on one from the console's destructor ('x').
constexpr char WatcherEnds = 'x';
static_assert(WatcherEnds != SIGTERM && WatcherEnds != SIGHUP && WatcherEnds != SIGINT);
int theWatchPipe[2] = {-1, -1};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

} // namespace

void rememberTerminal(int fd)
{
    theTerminalFd = fd;
    theStartModesKnown = ::tcgetattr(theTerminalFd, &theStartModes) == 0;
}

void clearResetBytes()
{
    theResetLength = 0;
}

int appendResetByte(int c)
{
    if (theResetLength < sizeof theResetBytes)
        theResetBytes[theResetLength++] = static_cast<char>(c);
    return c;
}

void setTerminalTaken(bool taken)
{
    theTaken = taken;
}

void writeAll(int fd, const char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

namespace {

// Gives the terminal back at once when the program still has it. Safe in a
// signal handler, and more than once.
void restoreTerminalAtOnce()
{
    if (!theTaken.exchange(false))
        return;
    const int saved = errno;
    writeAll(theTerminalFd, theResetBytes, theResetLength);
    if (theStartModesKnown)
        ::tcsetattr(theTerminalFd, TCSADRAIN, &theStartModes);
    errno = saved;
}

// The signals that end the program at once (and those that stop a fault):
// the terminal is given back first, then the signal acts as it would have.
// Those a parent set to be ignored stay ignored.
constexpr int FatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGUSR1,
                                SIGUSR2, SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ};
constexpr std::size_t FatalCount = sizeof FatalSignals / sizeof FatalSignals[0];
struct sigaction theOldFatal[FatalCount];
bool theFatalInstalled[FatalCount] = {};

extern "C" void onFatalSignal(int signal, siginfo_t* info, void*)
{
    restoreTerminalAtOnce();
    struct sigaction fatal {};
    fatal.sa_handler = SIG_DFL;
    sigemptyset(&fatal.sa_mask);
    ::sigaction(signal, &fatal, nullptr);
    // A fault comes again when the handler returns, now with the default
    // action (and a core dump where that is the custom); a signal somebody
    // sent is sent again, and acts once the handler has returned.
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
    if (!fault || !info || info->si_code <= 0)
        ::raise(signal);
}

} // namespace

void installFatalHandlers()
{
    struct sigaction fatal {};
    fatal.sa_sigaction = onFatalSignal;
    fatal.sa_flags = SA_SIGINFO;
    sigemptyset(&fatal.sa_mask);
    // One call a signal: the handler goes in, and the one it replaced is
    // put back at once where that was not the default.
    for (std::size_t i = 0; i < FatalCount; ++i) {
        struct sigaction& old = theOldFatal[i];
        if (::sigaction(FatalSignals[i], &fatal, &old) != 0)
            continue;
        // Ignored by the parent, or taken by somebody else (a sanitizer, the
        // guard of mapped files): left alone.
        const bool taken = (old.sa_flags & SA_SIGINFO) ? old.sa_sigaction != nullptr : old.sa_handler != SIG_DFL;
        if (taken)
            ::sigaction(FatalSignals[i], &old, nullptr);
        else
            theFatalInstalled[i] = true;
    }
}

// Each handler that is still this one goes; one put over it (the guard of
// mapped files passes other faults on to it) stays.
void removeFatalHandlers()
{
    for (std::size_t i = 0; i < FatalCount; ++i) {
        if (!theFatalInstalled[i])
            continue;
        theFatalInstalled[i] = false;
        struct sigaction now {};
        ::sigaction(FatalSignals[i], nullptr, &now);
        if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == onFatalSignal)
            ::sigaction(FatalSignals[i], &theOldFatal[i], nullptr);
    }
}

// An exception nobody caught, in any thread: the terminal back, one line on
// standard error, and an end with a failure code.
[[noreturn]] void onTerminate()
{
    restoreTerminalAtOnce();
    const char* what = "unexpected failure";
    if (const std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            what = "out of memory";
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    }
    // The text may name a file; short of memory, the failure is said as it is.
    try {
        std::fprintf(stderr, "\r\nvdr: %s\n", printableText(what).c_str());
    } catch (...) {
        std::fprintf(stderr, "\r\nvdr: out of memory\n");
    }
    std::fflush(stderr);
    ::_exit(2);
}

bool takeQuit()
{
    int waiting = QuitWaiting;
    return theQuitState.compare_exchange_strong(waiting, QuitTaken) || waiting == QuitTaken;
}

namespace {

// Gives the main thread QuitGraceMs to take a quit signal; when it does not,
// and the program still has the terminal (not lent to a child, which ends
// first), the terminal goes back at once and the program ends with the code
// of the signal.
void watchQuitSignals()
{
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(theWatchPipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || byte == WatcherEnds)
            return;
        for (int waited = 0; waited < QuitGraceMs && theQuitState.load() == QuitWaiting; waited += 5) {
            const timespec step{0, 5 * 1000 * 1000};
            ::nanosleep(&step, nullptr);
        }
        int waiting = QuitWaiting;
        if (!theTaken.load() || !theQuitState.compare_exchange_strong(waiting, QuitEnding))
            continue;
        restoreTerminalAtOnce();
        ::_exit(128 + byte);
    }
}

} // namespace

std::thread startQuitWatcher()
{
    // A new console starts with no quit signal taken.
    theQuitState = QuitWaiting;
    if (::pipe2(theWatchPipe, O_CLOEXEC) == 0)
        return std::thread(watchQuitSignals);
    return {};
}

void tellQuitWatcher(int signal)
{
    const int saved = errno;
    const char number = static_cast<char>(signal);
    if (theWatchPipe[1] >= 0)
        [[maybe_unused]] const ssize_t n = ::write(theWatchPipe[1], &number, 1);
    errno = saved;
}

void stopQuitWatcher(std::thread& watcher)
{
    if (watcher.joinable()) {
        [[maybe_unused]] const ssize_t n = ::write(theWatchPipe[1], &WatcherEnds, 1);
        watcher.join();
    }
    if (theWatchPipe[0] >= 0) {
        ::close(theWatchPipe[0]);
        ::close(theWatchPipe[1]);
        theWatchPipe[0] = theWatchPipe[1] = -1;
    }
}
