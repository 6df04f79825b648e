// Four logs merged by the times of their lines beside sort -m on the same
// key over the same files: the merged view's first page, the merge alone
// (its stream read to the end) and the merged view loaded whole (the
// stream kept: its first 32 MiB in memory, the rest in an unlinked file).
// The logs are about 200 MB each; VDR_BENCH_MERGE_MB sets another size.
#include "bench_data.h"
#include "filebuffer.h"
#include "memconsole.h"
#include "merge.h"
#include "mergedview.h"
#include "program.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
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
    for (auto _ : state) {
        std::unique_ptr<FileBuffer> buffer(newMergedBuffer(theLogs));
        buffer->load(viewLoadContext());
        state.PauseTiming();
        const bool shown = buffer->text.count >= Console::height() - 2;
        buffer.reset();
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("load() came back without a first page");
            break;
        }
    }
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

} // namespace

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
