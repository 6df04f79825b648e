#include "childprog.h"

#include "childproc.h"
#include "childscope.h"

#include "console.h"
#include "session.h"
#include "statusline.h"
#include "clock.h"
#include "screenlock.h"
#include "style.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The terminal in place of each standard stream that is not one: standard
// input may be the pipe the viewer read its first file from, and a shell or
// an editor reading that would end at once.
void useTerminalForStreams(posix_spawn_file_actions_t& actions, int terminal)
{
    for (int fd = 0; fd <= 2; ++fd)
        if (!::isatty(fd))
            posix_spawn_file_actions_adddup2(&actions, terminal, fd);
}

// While a program that talks to the user runs, Ctrl+C and Ctrl+\ are its
// own: like system(), the viewer ignores them and the child gets them back.
class InterruptsIgnored {
public:
    InterruptsIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &m_oldInt);
        sigaction(SIGQUIT, &ignore, &m_oldQuit);
    }
    ~InterruptsIgnored()
    {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGQUIT, &m_oldQuit, nullptr);
    }
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldQuit {};
};

// Runs args[0] (looked up in PATH when it has no slash) with args as its
// argument vector on the terminal, and waits for it; its status as waitpid
// gives it goes to status. False when it could not be started, with errno set.
bool runInteractive(const std::vector<std::string>& args, int* status = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal >= 0)
        useTerminalForStreams(actions, terminal);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGQUIT);
    posix_spawnattr_setsigdefault(&attributes, &interrupts);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    InterruptsIgnored ignored;
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    const int ended = failed ? -1 : waitFor(pid);
    if (status)
        *status = ended;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (terminal >= 0)
        ::close(terminal);
    errno = failed;
    return !failed;
}

// Runs a command with no input and its output thrown away; true when it
// ended with status 0.
bool quietCommandSucceeds(const char* command)
{
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0)
        return false;
    const int pid = spawnShell(command, nothing, nothing);
    ::close(nothing);
    if (pid < 0)
        return false;
    const int status = waitFor(pid);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The child ran; the error is why the shell could not be started, or, for a
// command the shell could not find or run (its status 127 or 126), what
// cantStart says with the program's name.
ChildResult runShellCommand(const CString& command, const char* cantStart = nullptr, const char* program = nullptr)
{
    ChildResult result{true, ""};
    int status = -1;
    if (!runInteractive({"/bin/sh", "-c", std::string(command)}, &status))
        result.error = std::strerror(errno);
    else if (cantStart && status != -1 && WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127))
        result.error = sformat("%s: %s", cantStart, program);
    return result;
}

ChildResult refusal(const char* error) { return ChildResult{false, error}; }


// The style's editor, else $VISUAL, else $EDITOR; empty when none names one.
CString editorFor(const Style* style)
{
    if (style && style->editor.length() > 0)
        return style->editor;
    for (const char* variable : {"VISUAL", "EDITOR"})
        if (const char* editor = std::getenv(variable); editor && *editor)
            return CString(editor);
    return CString();
}

} // namespace

Outcome ChildResult::outcome() const
{
    Outcome outcome = Outcome::repaint(ran ? PaintAll : PaintNothing);
    if (error.length() > 0) {
        outcome.message = error;
        outcome.error = true;
    }
    return outcome;
}

ChildResult runEditor(const CString& name)
{
    const Style* style = styleSet().find(name);
    const CString editor = editorFor(style);
    if (editor.length() == 0)
        return refusal(style ? "Can't edit, no editor assigned to file type"
                             : "Can't edit, no style associated with file type");
    // The editor draws through its output, so that stays on the terminal.
    const CString command = editor + " " + shellQuote(name);
    ChildScope child(ChildScope::Cursor::Shown);
    return runShellCommand(command, "Cannot start the editor", editor);
}

ChildResult runShell()
{
    const char* shell = std::getenv("SHELL");
    const std::string path = shell && *shell ? shell : "/bin/sh";
    ClockThread::pause();
    {
        ScreenLockGuard lock;
        Console::setCursorShape(CursorShape::Normal);
        // The shell starts on a clear screen: what it writes would mix with
        // the view's rows.
        Console::setColour(15, 0);
        for (int row = 1; row <= Console::height(); ++row) {
            Console::moveTo(1, row);
            Console::clearToEndOfRow();
        }
        Console::moveTo(1, 1);
        Console::write("Use the EXIT command to return to Vidrel\r\n\r\n");
    }
    ChildScope child(ChildScope::Cursor::Shown, LeaveScreen::KeepView);
    // A $SHELL that cannot be started still leaves the user a shell.
    if (!runInteractive({path}) && path != "/bin/sh")
        runInteractive({"/bin/sh"});
    return ChildResult{true, ""};
}

ChildResult runHelpBook()
{
    // Said on the status line rather than by a man that flashes its complaint
    // and gives the screen back at once.
    if (!quietCommandSucceeds("command -v man"))
        return refusal("No man program to show the manual page");
    const CString& page = programFiles().helpBook;
    CString command = "man vdr";
    if (!quietCommandSucceeds("man -w vdr")) {
        if (::access(page, R_OK) != 0) {
            const char* slash = std::strrchr(page, '/');
            return refusal(sformat("No manual page %s found", slash ? slash + 1 : static_cast<const char*>(page)));
        }
        command = "man -l " + shellQuote(page);
    }
    ChildScope child(ChildScope::Cursor::Shown);
    return runShellCommand(command);
}


