#include "childprog.h"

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

CString shellQuote(const char* text)
{
    std::string quoted = "'";
    for (const char* p = text; *p; ++p) {
        if (*p == '\'')
            quoted += "'\\''";
        else
            quoted += *p;
    }
    quoted += '\'';
    return CString(quoted.c_str());
}

CString fillTemplate(const char* templ, const char* name)
{
    const CString quoted = shellQuote(name);
    std::string command;
    for (const char* p = templ; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            command += quoted;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            command += '%';
            ++p;
        } else {
            command += *p;
        }
    }
    return CString(command.c_str());
}

ChildScope::ChildScope(Cursor cursor, LeaveScreen screen)
{
    ClockThread::pause();
    // Taking the lock after the pause waits for a tick that is drawing.
    ScreenLockGuard lock;
    if (!Console::backend())
        return;
    Console::backend()->suspend(screen);
    if (cursor == Cursor::Shown)
        Console::setCursorShape(CursorShape::Normal);
}

ChildScope::~ChildScope()
{
    {
        ScreenLockGuard lock;
        if (Console::backend()) {
            Console::backend()->resume();
            Console::setCursorShape(CursorShape::Hidden);
        }
    }
    StatusLine::markRowDirty();
    ClockThread::resume();
}

namespace {

// An unnamed file for the child's error output, gone when it is closed.
int makeErrorFile()
{
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/vdr-filter-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

// Starts /bin/sh -c command with its output on outFd and its errors on
// errFd. The filter talks to nobody, so its input is /dev/null: it never
// competes with the viewer for keys or for a piped standard input.
int spawnShell(const char* command, int outFd, int errFd)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    char sh[] = "sh";
    char dashC[] = "-c";
    std::string text = command;
    char* argv[] = {sh, dashC, text.data(), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return done > 0 ? status : -1;
}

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
// argument vector on the terminal, and waits for it. False when it could not
// be started, with errno set.
bool runInteractive(const std::vector<std::string>& args)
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
    if (!failed)
        waitFor(pid);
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

// The child ran; the error is why the shell could not be started.
ChildResult runShellCommand(const CString& command)
{
    ChildResult result{true, ""};
    if (!runInteractive({"/bin/sh", "-c", std::string(command)}))
        result.error = std::strerror(errno);
    return result;
}

ChildResult refusal(const char* error) { return ChildResult{false, error}; }

void showError(const ChildResult& result)
{
    if (result.error.length() > 0)
        StatusLine::showError(result.error);
}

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
    return runShellCommand(command);
}

ChildResult runShell()
{
    const char* shell = std::getenv("SHELL");
    const std::string path = shell && *shell ? shell : "/bin/sh";
    ClockThread::pause();
    {
        ScreenLockGuard lock;
        Console::setCursorShape(CursorShape::Normal);
        Console::setColour(15, 0);
        Console::clearToEndOfRow();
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

int editFile(const CString& name)
{
    const ChildResult result = runEditor(name);
    showError(result);
    return result.ran ? 1 : 0;
}

void openShell() { showError(runShell()); }

void openHelpBook() { showError(runHelpBook()); }

FilterPipe::~FilterPipe()
{
    close();
    discardErrors();
}

void FilterPipe::discardErrors()
{
    if (m_errorFd >= 0)
        ::close(m_errorFd);
    m_errorFd = -1;
}

bool FilterPipe::open(const char* command)
{
    close();
    discardErrors();
    m_errorFd = makeErrorFile();
    int ends[2];
    if (m_errorFd < 0 || ::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    m_pid = spawnShell(command, ends[1], m_errorFd);
    ::close(ends[1]);
    if (m_pid < 0 || !(m_stream = ::fdopen(ends[0], "rb"))) {
        ::close(ends[0]);
        close();
        return false;
    }
    return true;
}

int FilterPipe::close()
{
    const bool hadStream = m_stream != nullptr;
    if (m_stream)
        std::fclose(m_stream);
    m_stream = nullptr;
    if (m_pid < 0)
        return -1;
    const int status = waitFor(m_pid);
    m_pid = -1;
    return hadStream ? status : -1;
}

CString FilterPipe::firstErrorLine() const
{
    if (m_errorFd < 0)
        return CString();
    char text[1024];
    const ssize_t n = ::pread(m_errorFd, text, sizeof text - 1, 0);
    std::string line(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return CString(line.c_str());
}
