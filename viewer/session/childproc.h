#pragma once

#include <pellix/cstring.h>

#include <cstdio>
#include <sys/types.h>

// Child processes of the viewer: quoting names for the shell, starting and
// waiting for them, and a filter's output as a stream (its script is made by
// filterscript.h). Lending the terminal to a child is childscope.h's.

// The name quoted for /bin/sh: single quotes, an embedded quote as '\''. Any
// name reaches the command as one harmless argument.
CString shellQuote(const char* text);

// A filter's output as a stream; its error output is kept aside so that it
// never scribbles on the screen, and its first line is the error to show when
// the filter fails.
class FilterPipe {
public:
    FilterPipe() = default;
    ~FilterPipe();
    FilterPipe(const FilterPipe&) = delete;
    FilterPipe& operator=(const FilterPipe&) = delete;

    // False when the command could not be started. argument, when given, is
    // the command's $1.
    bool open(const char* command, const char* argument = nullptr);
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

// Starts /bin/sh -c command with its output on outFd and its errors on errFd
// and its input on /dev/null, and argument, when given, as its $1; the
// child's pid, or -1.
int spawnShell(const char* command, int outFd, int errFd, const char* argument = nullptr);
// Waits for the child and gives its status as waitpid does; -1 when there is
// none to wait for.
int waitFor(pid_t pid);
