#include "console.h"
#include "program.h"
#include "statusline.h"
#include "utf8.h"
#include "terminal/keydecoder.h"
#include "terminal/terminal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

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

// The words that gave no file, named once the terminal is given back. main()
// runs once and tests never link it, so no reset.
std::vector<std::string> theMissing;

// The terminal is given back with its cursor at the start of a blank line.
void reportMissing()
{
    // A name reaches the terminal as text, never as a control sequence.
    for (const std::string& text : theMissing)
        std::fprintf(stderr, "vdr: %s\n", printableText(text).c_str());
    theMissing.clear();
}

// The exit code of a run that a signal ended: 128 + its number, as a shell
// reports a program the signal killed.
int exitCode(int code, int signal) { return signal ? 128 + signal : code; }

// Gives the terminal back after a failure nobody else caught, and says what
// it was on one line.
int failed(const char* what)
{
    const int signal = Console::quitSignal();
    Console::detach();
    // A failure's text may name a file; short of memory, it is said as it is.
    try {
        reportMissing();
        std::fprintf(stderr, "vdr: %s\n", printableText(what).c_str());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vdr: out of memory\n");
    }
    return exitCode(2, signal);
}

int run(int argc, char** argv)
{
    // Help and version need no terminal, so they come before its size is asked.
    const CommandLine line = readCommandLine(argc, argv);
    if (line.action == CommandLine::Action::Help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (line.action == CommandLine::Action::Version) {
        std::printf("%s\n", static_cast<const char*>(StatusLine::bannerText()));
        return 0;
    }
    if (line.action == CommandLine::Action::HelpHint) {
        std::fputs(helpHintText(), stderr);
        return 1;
    }
    // In a pipe, or with its output going to a file, it copies what it
    // would show, as a pager does there; the terminal is never looked at.
    if (!::isatty(STDOUT_FILENO) && errno != EBADF)
        return copyToOutput(line.words);

    if (const int code = startUp(programPath(argv[0]).c_str()))
        return code;
    takePlaces(!line.noPlaces);
    // The files are found before the terminal is looked at, so that a
    // command line that names nothing ends with its message (and without a
    // flash of the screen) even where there is no terminal at all.
    StartPlan plan = line.resume ? planResume(line.words, session().buffers) : planStart(line.words, session().buffers);
    plan.start = line.start;
    if (line.merge && addMergedView(session().buffers, line.start.follow))
        plan.shown = 0;
    else if (line.merge)
        plan.missing.push_back("--merge: no files to merge");
    theMissing = plan.missing;
    if (nothingToView(plan, session().buffers)) {
        reportMissing();
        return 1;
    }
    const TerminalSize size = terminalSize();
    if (const int code = checkScreenSize(size.columns, size.rows))
        return code;

    std::string error;
    std::unique_ptr<ConsoleBackend> terminal = openTerminal(error);
    if (!terminal) {
        std::fprintf(stderr, "Vidrel: %s\n", printableText(error).c_str());
        return 1;
    }
    Console::attach(std::move(terminal));
    Console::setNamesAreUtf8(KeyDecoder::localeIsUtf8());
    const int code = runViewer(plan);
    const int signal = Console::quitSignal();
    Console::detach();
    reportMissing();
    if (!placesNotice().empty())
        std::fprintf(stderr, "vdr: %s\n", printableText(placesNotice()).c_str());
    return exitCode(code, signal);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return failed("out of memory");
    } catch (const std::exception& e) {
        return failed(e.what());
    } catch (...) {
        return failed("unexpected failure");
    }
}
