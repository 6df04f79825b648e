#include "childproc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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

} // namespace

// Starts /bin/sh -c command with its output on outFd and its errors on
// errFd. The filter talks to nobody, so its input is /dev/null: it never
// competes with the viewer for keys or for a piped standard input.
int spawnShell(const char* command, int outFd, int errFd, const char* argument)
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
    // The argument is the script's $1; $0 names the program in the shell's
    // messages.
    char zero[] = "vdr";
    std::string first = argument ? argument : "";
    char* argv[] = {sh, dashC, text.data(), argument ? zero : nullptr, argument ? first.data() : nullptr, nullptr};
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

bool FilterPipe::open(const char* command, const char* argument)
{
    close();
    discardErrors();
    m_errorFd = makeErrorFile();
    int ends[2];
    if (m_errorFd < 0 || ::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    m_pid = spawnShell(command, ends[1], m_errorFd, argument);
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
