#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct FileInfo;
class FileBuffer;

// The generated file the benchmarks share: about 200 MB of log lines, about
// 3 million of them, the last of which alone holds MarkerText.
extern std::string dataPath;
extern std::size_t dataSize;
extern const char* const MarkerText;

namespace benchmark {
class State;
}

// The generated file's description, for a buffer of it to take.
FileInfo* infoForData();
// For each iteration, a buffer that open makes loaded as far as its first
// page; it goes (and its loader with it) outside the timing. A load that
// comes back without a first page skips the benchmark.
void loadToFirstPage(benchmark::State& state, const std::function<std::unique_ptr<FileBuffer>()>& open);
// Runs a tool (found on the PATH, with the environment given) once for each
// iteration of state, its standard output to output; a tool that cannot be
// started, or ends with another status than expected, skips the benchmark
// saying so.
void runTool(benchmark::State& state, const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& output, int expectedStatus = 0);

// A line printed after the runs: the time of one benchmark over another's,
// beside the target for that ratio.
struct RatioLine {
    const char* what;
    const char* numerator;
    const char* denominator;
    double target;
};
// The ratios of the search benchmarks.
std::vector<RatioLine> searchRatios();

// A line printed after the runs: a benchmark's time beside the most it may
// take, both in its own unit.
struct TimeLine {
    const char* what;
    const char* name;
    double limit;
};
// The times of the rendering benchmarks, in microseconds.
std::vector<TimeLine> renderTimes();
// The times of the places benchmarks, in milliseconds, and their files
// removed.
std::vector<TimeLine> placesTimes();
void removePlacesFiles();
// The times of the syntax benchmarks, in microseconds.
std::vector<TimeLine> syntaxTimes();

// A styles file of a chain of inheriting styles, loaded: how many styles,
// the heap the set held after loading, and the file's size, in bytes.
struct StyleChainLine {
    int styles;
    double heap;
    double fileSize;
};
std::vector<StyleChainLine> styleChainFigures();

// Copying lines out: to a file beside sed, and to the clipboard, in
// milliseconds.
std::vector<RatioLine> copyRatios();
std::vector<TimeLine> copyTimes();

// The times of the long-line benchmarks, in milliseconds.
std::vector<TimeLine> longLineTimes();

// A figure of memory in MiB beside the most it may be (0: none).
struct MemoryLine {
    const char* what;
    double mib;
    double limit;
};
std::vector<MemoryLine> longLineMemory();
// The long-line benchmarks' files go.
void removeLongLineFiles();
// The ten files cut from the generated one go.
void removeTenFiles();

// Four logs merged by time: made before the runs and removed after them;
// the merge beside sort -m, and the merged view's first page in
// milliseconds.
void makeMergeLogs();
void removeMergeLogs();
std::vector<RatioLine> mergeRatios();
std::vector<TimeLine> mergeTimes();
// Four writers followed: how soon their lines came out of the merge.
void printMergeFollowing();
