// The time from a program's start to its first line on a terminal, with no
// terminal emulator in between: each run has a pseudo-terminal of 80x25 of
// its own (and an empty HOME of its own), and its time runs from the fork to
// the moment the file's first line has come through the pseudo-terminal.
// The programs take turns; each one's median, lower quartile and tenth are
// printed in milliseconds. A harness that looks at a tmux screen every few
// milliseconds sees a start only at its next look; this sees it as it comes.
//
// usage: vdr_ptystart [--reps N] FILE PROGRAM...
//   A PROGRAM is run as PROGRAM FILE, with TERM=tmux-256color and
//   LANG=LC_ALL=C.UTF-8; one that is not found is left out with a note.

#include <pty.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WaitMs = 10000;

// Milliseconds from the fork to the first line through the pty; negative when
// it never came or the program could not be run.
double timeOneStart(const std::string& program, const std::string& file, const std::string& first)
{
    char home[] = "/tmp/ptystart-XXXXXX";
    if (!::mkdtemp(home))
        return -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ::setenv("HOME", home, 1);
        ::setenv("TERM", "tmux-256color", 1);
        ::setenv("LANG", "C.UTF-8", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::setenv("LESSHISTFILE", "-", 1);
        ::execlp(program.c_str(), program.c_str(), file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    double ms = -1;
    if (pid > 0) {
        std::string seen;
        char bytes[65536];
        for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, WaitMs) > 0;) {
            const ssize_t n = ::read(master, bytes, sizeof bytes);
            if (n <= 0)
                break;
            seen.append(bytes, static_cast<std::size_t>(n));
            if (seen.find(first) != std::string::npos) {
                ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                break;
            }
        }
        ::kill(pid, SIGTERM);
        // What it writes as it ends is read, so that it never waits on a
        // full pseudo-terminal.
        for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, 2000) > 0 && ::read(master, bytes, sizeof bytes) > 0;) {
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            ms = -1;
        ::close(master);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return ms;
}

double at(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv)
{
    int reps = 60;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--reps") == 0) {
        reps = std::max(1, std::atoi(argv[arg + 1]));
        arg += 2;
    }
    if (argc - arg < 2) {
        std::fprintf(stderr, "usage: vdr_ptystart [--reps N] FILE PROGRAM...\n");
        return 2;
    }
    const std::string file = argv[arg++];
    std::string first;
    if (std::ifstream in(file); !std::getline(in, first) || first.empty()) {
        std::fprintf(stderr, "vdr_ptystart: %s has no first line to wait for\n", file.c_str());
        return 2;
    }
    // The first 40 bytes: a long line is cut at the screen's edge.
    first.resize(std::min<std::size_t>(first.size(), 40));
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> programs(argv + arg, argv + argc);
    std::vector<std::vector<double>> times(programs.size());
    // A program whose first run shows nothing is left out; a later run that
    // shows nothing is counted as missed.
    std::vector<int> missed(programs.size(), 0);
    for (int rep = 0; rep < reps; ++rep)
        for (std::size_t p = 0; p < programs.size(); ++p) {
            if (rep > 0 && times[p].empty())
                continue;
            if (const double ms = timeOneStart(programs[p], file, first); ms >= 0)
                times[p].push_back(ms);
            else
                ++missed[p];
        }
    std::printf("%s: fork to first line on an 80x25 pty, %d turns (ms)\n", file.c_str(), reps);
    std::printf("| program | median | quartile | tenth | first program / it | missed |\n"
                "|---|---:|---:|---:|---:|---:|\n");
    const double base = times[0].empty() ? 0 : at(times[0], 0.5);
    for (std::size_t p = 0; p < programs.size(); ++p) {
        if (times[p].empty()) {
            std::printf("| %s | not run, or its first line never came | | | | |\n", programs[p].c_str());
            continue;
        }
        const double median = at(times[p], 0.5);
        char ratio[16] = "-";
        if (base > 0)
            std::snprintf(ratio, sizeof ratio, "%.2f", base / median);
        std::printf("| %s | %.3f | %.3f | %.3f | %s | %d |\n", programs[p].c_str(), median, at(times[p], 0.25),
                    at(times[p], 0.1), ratio, missed[p]);
    }
    return 0;
}
