// Four logs merged by the times of their lines beside sort -m on the same
// key over the same files: the merged view's first page, the merge alone
// (its stream read to the end) and the merged view loaded whole (the
// stream kept: its first 32 MiB in memory, the rest in an unlinked file).
// The logs are about 200 MB each; VDR_BENCH_MERGE_MB sets another size.
// Then four writers append 10,000 lines a second each to followed files:
// how soon each line comes out of the merge, and none lost or doubled.
#include "bench_data.h"
#include "filebuffer.h"
#include "memconsole.h"
#include "merge.h"
#include "mergedview.h"
#include "program.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> theLogs;

// One log of about bytes bytes: lines stamped "2026-12-12 hh:mm:ss.uuuuuu"
// (local time, as most logs write it), a few microseconds to a few
// milliseconds apart, each log at a pace of its own.
void writeLog(const std::string& path, std::size_t bytes, unsigned seed)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::mt19937 random(seed);
    const char* levels[] = {"INFO", "WARN", "DEBUG", "ERROR"};
    long long micro = 0;
    char line[256];
    std::size_t total = 0;
    for (long i = 0; total < bytes; ++i) {
        micro += 1 + random() % 2000;
        const long long s = micro / 1000000;
        const int n = std::snprintf(line, sizeof line, "2026-12-12 %02lld:%02lld:%02lld.%06lld %s worker-%u request %ld %.*s\n",
                                    s / 3600 % 24, s / 60 % 60, s % 60, micro % 1000000, levels[random() % 4],
                                    static_cast<unsigned>(random() % 64), i, static_cast<int>(random() % 34),
                                    "abcdefghijklmnopqrstuvwxyzabcdefghijklmnop");
        std::fwrite(line, 1, static_cast<std::size_t>(n), f);
        total += static_cast<std::size_t>(n);
    }
    std::fclose(f);
}

// The merge alone: its stream read to the end and dropped.
void MergeWhole(benchmark::State& state)
{
    std::vector<MergeSource> sources;
    for (const std::string& log : theLogs)
        sources.push_back({log, log, {}});
    std::vector<char> piece(1 << 20);
    for (auto _ : state) {
        int fd = -1;
        auto merge = Merge::start(sources, false, fd);
        if (!merge) {
            state.SkipWithError("the merge did not start");
            break;
        }
        while (::read(fd, piece.data(), piece.size()) > 0) {
        }
        ::close(fd);
        benchmark::DoNotOptimize(merge->merged());
    }
}

// sort -m on the timestamp (the first two fields), ties in the files'
// order, over the same files, its output dropped.
void SortMerge(benchmark::State& state)
{
    std::vector<std::string> argv = {"sort", "-m", "-s", "-k1,2"};
    argv.insert(argv.end(), theLogs.begin(), theLogs.end());
    runTool(state, argv, {"LC_ALL=C"}, "/dev/null");
}

// The same, its output written to a file, as the merged view keeps its
// text past its first 32 MiB.
void SortMergeToFile(benchmark::State& state)
{
    std::vector<std::string> argv = {"sort", "-m", "-s", "-k1,2"};
    argv.insert(argv.end(), theLogs.begin(), theLogs.end());
    const char* dir = std::getenv("TMPDIR");
    const std::string output = std::string(dir ? dir : "/tmp") + "/vdr-bench-merge-sorted.log";
    runTool(state, argv, {"LC_ALL=C"}, output);
    ::unlink(output.c_str());
}

// The merged view as the program shows it: until its first page, and until
// every line is in.
void MergedFirstPage(benchmark::State& state)
{
    loadToFirstPage(state, [] { return std::unique_ptr<FileBuffer>(newMergedBuffer(theLogs)); });
}

void MergedViewWhole(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<FileBuffer> buffer(newMergedBuffer(theLogs));
        buffer->load(viewLoadContext());
        buffer->waitForAllLines(viewLoadContext());
        state.PauseTiming();
        buffer.reset();
        state.ResumeTiming();
    }
}

std::int64_t realNs()
{
    struct timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// What following four writers found: how long after its writing a line
// came out of the merge, and the lines lost, doubled or out of their
// writer's order.
struct FollowFigures {
    double medianMs = 0;
    double p99Ms = 0;
    double maxMs = 0;
    long lines = 0;
    long wrong = 0;
} theFollowFigures;

constexpr int Writers = 4;
constexpr int LinesASecond = 10000;
constexpr int WriteSeconds = 3;

// Four writers append 10,000 lines a second each to files the merge
// follows, each line stamped with the time and numbered by its writer.
void FollowFourWriters(benchmark::State& state)
{
    const char* dir = std::getenv("TMPDIR");
    std::vector<MergeSource> sources;
    for (int w = 0; w < Writers; ++w) {
        const std::string path = std::string(dir ? dir : "/tmp") + "/vdr-bench-follow-" + std::to_string(w) + ".log";
        ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        sources.push_back({path, path, {}});
    }
    for (auto _ : state) {
        int fd = -1;
        auto merge = Merge::start(sources, true, fd);
        if (!merge) {
            state.SkipWithError("the merge did not start");
            break;
        }
        const long total = static_cast<long>(Writers) * LinesASecond * WriteSeconds;
        std::vector<std::thread> writers;
        for (int w = 0; w < Writers; ++w)
            writers.emplace_back([w, &sources] {
                const int out = ::open(sources[static_cast<std::size_t>(w)].path.c_str(), O_WRONLY | O_APPEND);
                const auto start = std::chrono::steady_clock::now();
                // Ten lines each millisecond.
                for (int i = 0; i < LinesASecond * WriteSeconds; i += 10) {
                    std::this_thread::sleep_until(start + std::chrono::microseconds(i * (1000000 / LinesASecond)));
                    std::string lines;
                    for (int k = i; k < i + 10; ++k) {
                        const std::int64_t now = realNs();
                        const std::time_t seconds = static_cast<std::time_t>(now / 1000000000);
                        struct tm utc;
                        gmtime_r(&seconds, &utc);
                        char line[128];
                        const int n = std::snprintf(line, sizeof line, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ w%d %07d %lld\n",
                                                    utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                                    utc.tm_min, utc.tm_sec, static_cast<long long>(now % 1000000000), w,
                                                    k, static_cast<long long>(now));
                        lines.append(line, static_cast<std::size_t>(n));
                    }
                    if (::write(out, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
                        break;
                }
                ::close(out);
            });
        std::vector<double> delays;
        delays.reserve(static_cast<std::size_t>(total));
        int next[Writers] = {};
        long wrong = 0;
        std::string pending;
        std::vector<char> piece(1 << 16);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WriteSeconds + 10);
        while (static_cast<long>(delays.size()) + wrong < total && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = ::read(fd, piece.data(), piece.size());
            if (n <= 0)
                break;
            const std::int64_t now = realNs();
            pending.append(piece.data(), static_cast<std::size_t>(n));
            std::size_t from = 0;
            for (std::size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1) {
                int w = -1, k = -1;
                long long written = 0;
                if (std::sscanf(pending.c_str() + from, "%*s w%d %d %lld", &w, &k, &written) != 3 || w < 0 ||
                    w >= Writers || k != next[w]) {
                    ++wrong;
                    continue;
                }
                ++next[w];
                delays.push_back(static_cast<double>(now - written) / 1e6);
            }
            pending.erase(0, from);
        }
        for (std::thread& t : writers)
            t.join();
        merge->stop();
        ::close(fd);
        std::sort(delays.begin(), delays.end());
        theFollowFigures.lines = static_cast<long>(delays.size());
        theFollowFigures.wrong = wrong + (total - static_cast<long>(delays.size()) - wrong);
        if (!delays.empty()) {
            theFollowFigures.medianMs = delays[delays.size() / 2];
            theFollowFigures.p99Ms = delays[delays.size() * 99 / 100];
            theFollowFigures.maxMs = delays.back();
        }
    }
    for (const MergeSource& source : sources)
        ::unlink(source.path.c_str());
}

} // namespace

void printMergeFollowing()
{
    if (theFollowFigures.lines == 0)
        return;
    std::printf("four writers of 10,000 lines a second each, followed for %d s: %ld lines, each out of the merge "
                "%.2f ms after its writing (median), %.2f ms (99%%), %.2f ms at most (target 100 ms); "
                "lost, doubled or out of order: %ld (target 0)\n",
                WriteSeconds, theFollowFigures.lines, theFollowFigures.medianMs, theFollowFigures.p99Ms,
                theFollowFigures.maxMs, theFollowFigures.wrong);
}

void makeMergeLogs()
{
    const char* mb = std::getenv("VDR_BENCH_MERGE_MB");
    const std::size_t bytes = static_cast<std::size_t>(mb && *mb ? std::atol(mb) : 200) * 1000 * 1000;
    const char* dir = std::getenv("TMPDIR");
    for (int i = 0; i < 4; ++i) {
        theLogs.push_back(std::string(dir ? dir : "/tmp") + "/vdr-bench-merge-" + std::to_string(i) + ".log");
        writeLog(theLogs.back(), bytes, 7 + static_cast<unsigned>(i));
    }
}

void removeMergeLogs()
{
    for (const std::string& log : theLogs)
        ::unlink(log.c_str());
}

std::vector<RatioLine> mergeRatios()
{
    return {{"four logs merged, the merge alone / sort -m", "MergeWhole", "SortMerge", 1.5},
            {"four logs merged, the merged view loaded whole / sort -m", "MergedViewWhole", "SortMerge", 1.5},
            {"four logs merged, the merged view loaded whole / sort -m > file", "MergedViewWhole", "SortMergeToFile",
             1.5}};
}

std::vector<TimeLine> mergeTimes()
{
    return {{"four logs merged: the first page", "MergedFirstPage", 100}};
}

BENCHMARK(MergedFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(MergeWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(SortMerge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(SortMergeToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(MergedViewWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(FollowFourWriters)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
