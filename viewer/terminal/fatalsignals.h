#pragma once

// The terminal given back whatever ends the program: a fatal signal, an
// exception nobody caught, or a quit signal the main thread does not take in
// time. The ncurses backend (terminal.cpp) tells this part what it needs:
// which terminal it took and how to reset it, and when the terminal is in the
// program's modes. Nothing here uses curses.

#include <cstddef>
#include <thread>

// The terminal taken at fd, with its modes as they are before the program
// changes them: what is given back at once.
void rememberTerminal(int fd);

// The bytes that reset the terminal, given back at once with its modes: made
// anew by clearing them, then adding them one at a time (as tputs hands out
// what it pads). Bytes past the room there is are dropped.
void clearResetBytes();
int appendResetByte(int c);

// Whether the terminal is in the program's modes: true when the backend takes
// it (or takes it back), false when it gives it back in order.
void setTerminalTaken(bool taken);

// Writes all of the bytes to fd, going on when a signal interrupts it and
// giving up on an error. Safe in a signal handler.
void writeAll(int fd, const char* bytes, std::size_t length);

// SIGQUIT, SIGABRT, SIGSEGV and the other signals that end the program at
// once give the terminal back first, then act as they would have. A signal
// the parent set to be ignored, or that somebody else handles, is left alone;
// removing puts back what was there before, unless somebody has put a handler
// over this one since.
void installFatalHandlers();
void removeFatalHandlers();

// The terminate handler: the terminal back, the exception's text on standard
// error, and an end with code 2.
[[noreturn]] void onTerminate();

// The watcher of the quit signals, a thread that gives the main thread a
// moment to take a quit signal; when it does not, and the program still has
// the terminal, the watcher gives the terminal back and ends the program with
// the signal's code. No watcher (an empty thread) when its pipe cannot be
// made. tellQuitWatcher is called by the quit signal's handler (it is safe
// there); stopQuitWatcher ends and joins the thread.
std::thread startQuitWatcher();
void tellQuitWatcher(int signal);
void stopQuitWatcher(std::thread& watcher);

// The main thread took the quit signal: the orderly way out goes on. False
// when the watcher is already ending the program.
bool takeQuit();
