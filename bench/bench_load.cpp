// Loading and indexing a large file beside the physical limit of a plain line
// count (memchr over the same bytes), and the memory the index costs a line.
#include "bench_data.h"
#include "filebuffer.h"
#include "memconsole.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

std::string dataPath;
std::size_t dataSize = 0;

namespace {

// About 200 MB of log lines of varied length, about 3 million of them.
void generate(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::mt19937 random(42);
    const char* levels[] = {"INFO", "WARN", "DEBUG", "ERROR"};
    std::string line;
    std::size_t total = 0;
    for (long i = 0; total < 200u * 1000 * 1000; ++i) {
        line = "2026-12-12 16:" + std::to_string(10 + i % 50) + ":" + std::to_string(10 + i % 49) + " ";
        line += levels[random() % 4];
        line += " worker-" + std::to_string(random() % 64) + " request " + std::to_string(i) + " ";
        line.append(random() % 34, 'a' + static_cast<char>(random() % 26));
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), f);
        total += line.size();
    }
    std::fclose(f);
    dataSize = total;
}

std::vector<char> readAll()
{
    std::vector<char> data(dataSize);
    const int fd = ::open(dataPath.c_str(), O_RDONLY);
    std::size_t done = 0;
    while (done < dataSize) {
        const ssize_t n = ::read(fd, data.data() + done, dataSize - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return data;
}

// The limit: read the file and find every line end.
void MemchrLineCount(benchmark::State& state)
{
    for (auto _ : state) {
        const std::vector<char> data = readAll();
        long lines = 0;
        const char* p = data.data();
        const char* end = p + data.size();
        while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
            ++lines;
            ++p;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataSize));
}

FileInfo* infoForData()
{
    auto* info = new FileInfo;
    info->name = "bench.log";
    info->dirName = "";
    info->fullName = dataPath.c_str();
    info->size = static_cast<std::int64_t>(dataSize);
    return info;
}

double bytesPerLine = 0;

// Bytes the heap has handed out, large mapped blocks included.
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void LoadAndIndex(benchmark::State& state)
{
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        FileBuffer buffer(infoForData());
        buffer.load();
        const std::size_t after = heapInUse();
        state.PauseTiming();
        bytesPerLine = (static_cast<double>(after - before) - static_cast<double>(dataSize)) / buffer.count;
        state.counters["lines"] = buffer.count;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataSize));
}

BENCHMARK(MemchrLineCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(LoadAndIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Keeps each benchmark's time so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    const char* dir = std::getenv("TMPDIR");
    dataPath = std::string(dir ? dir : "/tmp") + "/vdr-bench-load.log";
    generate(dataPath);
    Console::attach(std::make_unique<MemoryConsole>());

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto timeOf = [&](const std::string& name) {
        for (const auto& [runName, time] : reporter.times)
            if (runName.rfind(name, 0) == 0)
                return time;
        return 0.0;
    };
    const double limit = timeOf("MemchrLineCount");
    const double load = timeOf("LoadAndIndex");
    if (limit > 0 && load > 0)
        std::printf("\nload and index / memchr line count: %.2f (target at most 2.5)\n", load / limit);
    for (const RatioLine& ratio : searchRatios()) {
        const double numerator = timeOf(ratio.numerator);
        const double denominator = timeOf(ratio.denominator);
        if (numerator > 0 && denominator > 0)
            std::printf("%s: %.2f (target at most %g)\n", ratio.what, numerator / denominator, ratio.target);
    }
    for (const TimeLine& line : renderTimes()) {
        const double time = timeOf(line.name);
        if (time > 0)
            std::printf("%s: %.1f us (target well under %g us)\n", line.what, time, line.limit);
    }
    std::printf("memory beyond the file's size: %.1f bytes a line (target at most 40)\n", bytesPerLine);
    ::unlink(dataPath.c_str());
    return 0;
}
