#include "console.h"
#include "program.h"
#include "terminal/terminal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The program's real path, not argv[0] as it was typed.
std::string programPath(const char* argv0)
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0)
        return std::string(path, static_cast<std::size_t>(n));
    return argv0 ? argv0 : "vdr";
}

} // namespace

int main(int argc, char** argv)
{
    const TerminalSize size = terminalSize();
    if (const int code = startUp(size.columns, size.rows, programPath(argv[0]).c_str()))
        return code;
    std::string error;
    std::unique_ptr<ConsoleBackend> terminal = openTerminal(error);
    if (!terminal) {
        std::fprintf(stderr, "Vidrel: %s\n", error.c_str());
        return 1;
    }
    Console::attach(std::move(terminal));
    const int code = runViewer(argc, argv);
    Console::detach();
    return code;
}
