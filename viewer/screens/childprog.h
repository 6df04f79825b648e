#pragma once

#include "console.h"

#include <pellix/cstring.h>

#include <cstdio>

// The name quoted for /bin/sh: single quotes, an embedded quote as '\''. Any
// name reaches the command as one harmless argument.
CString shellQuote(const char* text);

// A command template with every "%s" replaced by the quoted name and "%%" by
// "%"; nothing else of the template is interpreted.
CString fillTemplate(const char* templ, const char* name);

// The protocol around a child program that owns the screen: the clock is
// paused and curses mode left; afterwards the cursor is hidden, the status row
// marked dirty, curses mode re-entered and the clock resumed.
class ChildScope {
public:
    enum class Cursor { Hidden, Shown };
    // screen is Restore for a child that draws a screen of its own, KeepView
    // for one that writes under the view (the shell).
    explicit ChildScope(Cursor cursor, LeaveScreen screen = LeaveScreen::Restore);
    ~ChildScope();
    ChildScope(const ChildScope&) = delete;
    ChildScope& operator=(const ChildScope&) = delete;
};

// A filter's output as a stream; its error output is kept aside so that it
// never scribbles on the screen, and its first line is the error to show when
// the filter fails.
class FilterPipe {
public:
    FilterPipe() = default;
    ~FilterPipe();
    FilterPipe(const FilterPipe&) = delete;
    FilterPipe& operator=(const FilterPipe&) = delete;

    // False when the command could not be started.
    bool open(const char* command);
    std::FILE* stream() const { return m_stream; }
    // The exit status as pclose gives it, -1 when the pipe was bad.
    int close();
    CString firstErrorLine() const;

private:
    void discardErrors();

    std::FILE* m_stream = nullptr;
    int m_pid = -1;
    // The error output goes to an unnamed temporary file: a pipe nobody reads
    // could fill up and stop the filter.
    int m_errorFd = -1;
};

// The editor of the file's style, else $VISUAL, else $EDITOR, on the quoted
// name; 1 when it ran, 0 after a refusal shown on the status line.
int editFile(const CString& name);
// An interactive shell ($SHELL, else /bin/sh) under the view.
void openShell();
// The manual page: "man vdr", or "man -l" on the vdr.1 found beside the program.
void openHelpBook();
