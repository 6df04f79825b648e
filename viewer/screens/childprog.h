#pragma once

#include "console.h"
#include "screen.h"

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

// What running a child program came to. The child programs draw nothing of
// the screens below them: when one had the terminal, the caller paints
// everything again, and shows the error, if any.
struct ChildResult {
    bool ran = false; // the child had the terminal
    CString error;    // why it did not run, or could not be started; "" when none

    explicit operator bool() const { return ran; }
    // A repaint of everything when the child ran, and the error.
    Outcome outcome() const;
};

// The editor of the file's style, else $VISUAL, else $EDITOR, on the quoted
// name. Without one it does not run, and the error says why.
ChildResult runEditor(const CString& name);
// An interactive shell ($SHELL, else /bin/sh) under the view, below a notice
// on row 1.
ChildResult runShell();
// The manual page: "man vdr", or "man -l" on the vdr.1 found beside the
// program. Without man or a page it does not run, and the error says so.
ChildResult runHelpBook();

// The same for callers that show no outcome: the error goes to the status
// line at once. editFile gives 1 when the editor ran, else 0.
int editFile(const CString& name);
void openShell();
void openHelpBook();
