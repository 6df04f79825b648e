#pragma once

#include "console.h"

#include <memory>
#include <string>

// The size of the controlling terminal in columns and rows.
struct TerminalSize {
    int columns = 0;
    int rows = 0;
};

// Asks the controlling terminal its size without taking it over (so that a
// terminal too small can be refused first); LINES and COLUMNS stand in where
// the terminal does not say. 0 x 0 when neither tells.
TerminalSize terminalSize();

// The bytes in base64 (RFC 4648, padded).
std::string base64(const char* bytes, std::size_t length);
// The sequence that puts text on the terminal's clipboard: OSC 52 with the
// text in base64, ended by BEL. Only base64 digits come between its ends.
std::string clipboardSequence(const char* text, std::size_t length);

// Takes over the controlling terminal (/dev/tty) on its alternate screen;
// standard input and output may be redirected. Null when there is no usable
// terminal, with the reason in error. The terminal is given back by leave, or
// at the latest when the console is destroyed. SIGTERM, SIGHUP and SIGINT
// make stopRequested true and readKey return Alt+X, so that the program
// leaves in order; quitSignal then names the signal. After SIGWINCH the
// console takes the terminal's new size, and readKey returns Key::Resize.
std::unique_ptr<ConsoleBackend> openTerminal(std::string& error);
