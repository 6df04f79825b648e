// Loading a large file beside the physical limit of a plain line count (read
// and memchr over the same bytes): until the first page, until every line is
// found, and the memory the index costs a line; reading a pipe, with the
// peak memory it takes beside the input's size; and following the file: until
// its last line shows, until a line appended shows, and the program's own
// memory meanwhile.
#include "bench_data.h"
#include "program.h"
#include "filebuffer.h"
#include "memconsole.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

std::string dataPath;
std::size_t dataSize = 0;
const char* const MarkerText = "QzxEndMarker5731";

FileInfo* infoForData()
{
    auto* info = new FileInfo;
    info->name = "bench.log";
    info->dirName = "";
    info->fullName = dataPath.c_str();
    info->size = static_cast<std::int64_t>(dataSize);
    return info;
}

void loadToFirstPage(benchmark::State& state, const std::function<std::unique_ptr<FileBuffer>()>& open)
{
    for (auto _ : state) {
        std::unique_ptr<FileBuffer> buffer = open();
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

namespace {

// About 200 MB of log lines of varied length, about 3 million of them, and
// a last line with the marker.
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
    line = std::string("2026-12-12 16:59:59 INFO worker-0 ") + MarkerText + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    total += line.size();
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


// Loading a file: until the first page can be shown, and until every line
// is found. The buffer goes (and its loader with it) outside the timing.
void FirstPage(benchmark::State& state)
{
    loadToFirstPage(state, [] { return std::make_unique<FileBuffer>(infoForData()); });
}

// Bytes the heap has handed out, large mapped blocks included: the file's
// own pages are mapped apart from it.
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double indexBytesPerLine = 0;
double heapBeyondFile = 0;
double wholeLines = 0;

void LoadAndIndexWhole(benchmark::State& state)
{
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto buffer = std::make_unique<FileBuffer>(infoForData());
        buffer->load(viewLoadContext());
        buffer->waitForAllLines(viewLoadContext());
        state.PauseTiming();
        const std::size_t after = heapInUse();
        wholeLines = static_cast<double>(buffer->text.count);
        indexBytesPerLine = static_cast<double>(buffer->text.loader->index().memoryUsed()) / wholeLines;
        heapBeyondFile = static_cast<double>(after - before);
        state.counters["lines"] = wholeLines;
        state.counters["index bytes/line"] = indexBytesPerLine;
        state.counters["heap bytes/line"] = heapBeyondFile / wholeLines;
        buffer.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataSize));
}

// A figure of this process's status file (VmRSS, VmHWM) in bytes.
std::uint64_t statusBytes(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    std::uint64_t kib = 0;
    const std::size_t fieldLength = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, fieldLength) == 0 && line[fieldLength] == ':')
            kib = std::strtoull(line + fieldLength + 1, nullptr, 10);
    std::fclose(f);
    return kib * 1024;
}

// Sets the peak resident size back to the present one.
bool resetPeak()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return false;
    const bool done = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return done;
}

constexpr std::size_t PipedBytes = 50u * 1000 * 1000;
double pipedPeakRatio = 0;
double pipedIndexRatio = 0;

// 50 MB of the log through a pipe that the buffer reads as its standard
// input, a writer thread at the other end; the peak resident size while it
// loads, beyond what there was before, over the input's size.
void PipedInput(benchmark::State& state)
{
    std::vector<char> input = readAll();
    input.resize(std::min(PipedBytes, input.size()));
    const std::size_t size = input.size();
    for (auto _ : state) {
        state.PauseTiming();
        int fds[2];
        if (::pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const bool peakKnown = resetPeak();
        const std::uint64_t residentBefore = statusBytes("VmRSS");
        state.ResumeTiming();
        std::thread writer([&] {
            for (std::size_t done = 0; done < size;) {
                const ssize_t n = ::write(fds[1], input.data() + done, size - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fds[1]);
        });
        standardInputDescriptor() = fds[0];
        auto* info = new FileInfo;
        info->name = "<stdin>";
        info->piped = 1;
        auto buffer = std::make_unique<FileBuffer>(info);
        buffer->load(viewLoadContext());
        buffer->waitForAllLines(viewLoadContext());
        writer.join();
        state.PauseTiming();
        standardInputDescriptor() = 0;
        const bool whole = buffer->text.fileInfo->size == static_cast<std::int64_t>(size);
        if (peakKnown) {
            const double peak = static_cast<double>(statusBytes("VmHWM") - residentBefore);
            pipedPeakRatio = peak / static_cast<double>(size);
            pipedIndexRatio =
                static_cast<double>(buffer->text.loader->index().memoryUsed()) / static_cast<double>(size);
            state.counters["peak/input"] = pipedPeakRatio;
        }
        state.counters["lines"] = static_cast<double>(buffer->text.count);
        buffer.reset();
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError("the buffer did not read the whole input");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The program's own memory (RssAnon: its anonymous pages, not the file's).
double rssAnon()
{
    return static_cast<double>(statusBytes("RssAnon"));
}

double followAnonAtLastLine = 0;
double followAnonWhole = 0;
double followIndexWhole = 0;

// The file followed, as --follow loads it: from the start until its last
// line (the marker) is one of the buffer's lines, which the view shows at
// once. The memory the program took for it then, and once the lines from
// the start have joined the last ones, beside the index.
void FollowToLastLine(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const double before = rssAnon();
        state.ResumeTiming();
        auto buffer = std::make_unique<FileBuffer>(infoForData());
        buffer->following = true;
        buffer->load(viewLoadContext());
        const bool last = buffer->text.count > 0 &&
                          lineString(*buffer, buffer->text.count - 1).find(MarkerText) != std::string::npos;
        state.PauseTiming();
        if (!last) {
            state.SkipWithError("load() came back without the last line");
            break;
        }
        followAnonAtLastLine = rssAnon() - before;
        buffer->waitForLineNumbers(viewLoadContext());
        buffer->catchUp();
        followAnonWhole = rssAnon() - before;
        followIndexWhole = static_cast<double>(buffer->text.loader->heldBytes());
        state.counters["RssAnon MiB at the last line"] = followAnonAtLastLine / 1048576;
        state.counters["RssAnon MiB, lines joined"] = followAnonWhole / 1048576;
        state.counters["index MiB"] = followIndexWhole / 1048576;
        buffer.reset();
        state.ResumeTiming();
    }
}

// A line appended to the followed file, once its lines are all found: from
// the write until it is one of the buffer's lines. The file is cut back to
// its size at the end.
void FollowAppendedLine(benchmark::State& state)
{
    auto buffer = std::make_unique<FileBuffer>(infoForData());
    buffer->following = true;
    buffer->load(viewLoadContext());
    buffer->waitForLineNumbers(viewLoadContext());
    const std::string line = "appended line\n";
    std::uint64_t size = dataSize;
    const int fd = ::open(dataPath.c_str(), O_WRONLY | O_APPEND);
    for (auto _ : state) {
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            state.SkipWithError("the file could not be written");
            break;
        }
        size += line.size();
        const bool seen = buffer->text.loader->waitFor([&](const LoadProgress& p) { return p.bytes >= size; }, 5000);
        buffer->catchUp();
        if (!seen || lineString(*buffer, buffer->text.count - 1) != "appended line") {
            state.SkipWithError("the appended line did not show");
            break;
        }
    }
    buffer.reset();
    ::close(fd);
    if (::truncate(dataPath.c_str(), static_cast<off_t>(dataSize)) != 0)
        std::perror(dataPath.c_str());
}

// A line anywhere in the whole file, each in a block not scanned before:
// the block is scanned again from its start. Then a page of lines from
// there, which the block kept holds.
void LineAnywhere(benchmark::State& state)
{
    auto buffer = std::make_unique<FileBuffer>(infoForData());
    buffer->load(viewLoadContext());
    buffer->waitForAllLines(viewLoadContext());
    const std::int64_t lines = buffer->text.count;
    const std::int64_t page = state.range(0);
    std::mt19937_64 random(7);
    std::size_t length = 0;
    for (auto _ : state) {
        const std::int64_t first = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(lines - page));
        for (std::int64_t i = first; i < first + page; ++i)
            length += buffer->text.line(i).length;
    }
    benchmark::DoNotOptimize(length);
    state.counters["blocks"] = static_cast<double>(buffer->text.loader->index().publishedBlocks());
}

BENCHMARK(LineAnywhere)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(MemchrLineCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(FirstPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(LoadAndIndexWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(PipedInput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(FollowToLastLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(FollowAppendedLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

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
    makeMergeLogs();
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
    const double firstPage = timeOf("FirstPage");
    const double whole = timeOf("LoadAndIndexWhole");
    std::printf("\n");
    if (limit > 0 && firstPage > 0)
        std::printf("first page / memchr line count: %.4f (first page in %.2f ms)\n", firstPage / limit, firstPage);
    if (limit > 0 && whole > 0)
        std::printf("load and index the whole file / memchr line count: %.2f (target at most 2)\n", whole / limit);
    // Each ratio whose two times were measured, with the two times in
    // milliseconds to the decimals given (none: -1).
    const auto printRatios = [&](const std::vector<RatioLine>& ratios, int decimals) {
        for (const RatioLine& ratio : ratios) {
            const double numerator = timeOf(ratio.numerator);
            const double denominator = timeOf(ratio.denominator);
            if (numerator <= 0 || denominator <= 0)
                continue;
            if (decimals < 0)
                std::printf("%s: %.2f (target at most %g)\n", ratio.what, numerator / denominator, ratio.target);
            else
                std::printf("%s: %.2f (%.*f ms / %.*f ms; target at most %g)\n", ratio.what, numerator / denominator,
                            decimals, numerator, decimals, denominator, ratio.target);
        }
    };
    // Each time measured, to the decimals given, in its unit beside its bound.
    const auto printTimes = [&](const std::vector<TimeLine>& lines, int decimals, const char* unit, const char* bound) {
        for (const TimeLine& line : lines) {
            const double time = timeOf(line.name);
            if (time > 0)
                std::printf("%s: %.*f %s (target %s %g %s)\n", line.what, decimals, time, unit, bound, line.limit, unit);
        }
    };
    printRatios(searchRatios(), -1);
    printTimes(renderTimes(), 1, "us", "well under");
    printTimes(syntaxTimes(), 1, "us", "well under");
    for (const StyleChainLine& chain : styleChainFigures()) {
        const double time = timeOf("LoadStyleChain/" + std::to_string(chain.styles) + "/");
        if (time > 0)
            std::printf("%d styles each inheriting the one before, loaded and the last used: %.0f ms "
                        "(target under 1000 ms); heap %.1f MiB, %.1f times the file's %.1f MiB\n",
                        chain.styles, time, chain.heap / 1048576, chain.heap / chain.fileSize,
                        chain.fileSize / 1048576);
    }
    printRatios(copyRatios(), 1);
    printTimes(copyTimes(), 1, "ms", "at most");
    printTimes(longLineTimes(), 2, "ms", "at most");
    for (const MemoryLine& line : longLineMemory()) {
        if (line.mib <= 0)
            continue;
        if (line.limit > 0)
            std::printf("%s: %.1f MiB (target under %g MiB)\n", line.what, line.mib, line.limit);
        else
            std::printf("%s: %.1f MiB\n", line.what, line.mib);
    }
    const double noPlaces = timeOf("ShowWithKeptPlaces/0/");
    const double thousandPlaces = timeOf("ShowWithKeptPlaces/1000/");
    if (noPlaces > 0 && thousandPlaces > 0)
        std::printf("a file shown at start with 1,000 kept places, beside none: %+.2f ms (target at most 5 ms)\n",
                    thousandPlaces - noPlaces);
    printTimes(placesTimes(), 2, "ms", "at most");
    printRatios(mergeRatios(), 0);
    printTimes(mergeTimes(), 2, "ms", "at most");
    printMergeFollowing();
    removeMergeLogs();
    removePlacesFiles();
    removeLongLineFiles();
    removeTenFiles();
    if (wholeLines > 0) {
        const double allowed = wholeLines / 1000 + 32.0 * 1024 * 1024;
        std::printf("index: %.2f bytes a thousand lines; heap beyond the mapped file: %.1f MiB "
                    "(target at most a byte a thousand lines plus 32 MiB: %.1f MiB)\n",
                    indexBytesPerLine * 1000, heapBeyondFile / 1048576, allowed / 1048576);
    }
    const double followLast = timeOf("FollowToLastLine");
    if (followLast > 0) {
        std::printf("following: the last line after %.2f ms (first page %.2f ms); a line appended shows after %.2f ms\n",
                    followLast, firstPage, timeOf("FollowAppendedLine"));
        std::printf("following: RssAnon beyond the start %.1f MiB at the last line, %.1f MiB with every line found "
                    "(target under 32 MiB + the index %.1f MiB = %.1f MiB)\n",
                    followAnonAtLastLine / 1048576, followAnonWhole / 1048576, followIndexWhole / 1048576,
                    32 + followIndexWhole / 1048576);
    }
    if (pipedPeakRatio > 0)
        std::printf("50 MB piped: peak memory beyond the start / input: %.3f, of which the index %.4f "
                    "(target under 1.1)\n",
                    pipedPeakRatio, pipedIndexRatio);
    ::unlink(dataPath.c_str());
    return 0;
}
