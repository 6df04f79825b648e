// Copying 100,000 lines out of the generated file: to the clipboard (the
// text gathered and its clipboard sequence made, as the terminal sends
// it), and to a file written whole, beside sed printing the same lines to
// a file.
#include "bench_data.h"
#include "copyout.h"
#include "filebuffer.h"
#include "fsops.h"
#include "program.h"
#include "terminal/terminal.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Lines 1,000,001 to 1,100,000 (from 1).
constexpr std::int64_t FirstLine = 1000000;
constexpr std::int64_t CopiedLines = 100000;

// Built on the first call only and kept for the life of the process, with every line found, so
// each benchmark below starts timing on a ready buffer.
FileBuffer& copiedBuffer()
{
    static std::unique_ptr<FileBuffer> buffer;
    if (!buffer) {
        auto* info = new FileInfo;
        info->name = "bench.log";
        // Points into the characters of dataPath, so dataPath must stay unchanged while the buffer
        // lives.
        info->fullName = dataPath.c_str();
        info->size = static_cast<std::int64_t>(dataSize);
        buffer = std::make_unique<FileBuffer>(info);
        buffer->load(viewLoadContext());
        buffer->waitForAllLines(viewLoadContext());
    }
    return *buffer;
}

const CopyRange copied{false, FirstLine, FirstLine + CopiedLines - 1};

std::string targetPath() { return dataPath + ".copied"; }

void CopyLinesToClipboard(benchmark::State& state)
{
    FileBuffer& buffer = copiedBuffer();
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text;
        const CopyCount count = gatherRange(buffer, copied, text, 8 << 20);
        // Fewer lines gathered than the 100,000 asked for marks the run as failed rather than
        // timing a shorter copy.
        if (count.lines != CopiedLines)
            state.SkipWithError("not every line was copied");
        const std::string sequence = clipboardSequence(text.data(), text.size());
        // Writing the sequence to /dev/null keeps the write inside the timing without any output.
        [[maybe_unused]] const ssize_t n = ::write(sink, sequence.data(), sequence.size());
        // Only the last iteration's size is kept, since each gathers the same range; the MB
        // counter is that size over a million.
        bytes = text.size();
    }
    ::close(sink);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void CopyLinesToFile(benchmark::State& state)
{
    FileBuffer& buffer = copiedBuffer();
    for (auto _ : state) {
        CopyCount count;
        // Each iteration replaces the target file written by the one before.
        const fsops::Result result = writeRange(buffer, copied, targetPath(), fsops::Replace::Yes, count);
        if (!result.ok() || count.lines != CopiedLines)
            state.SkipWithError("the file was not written");
    }
    ::unlink(targetPath().c_str());
}

void SedLinesToFile(benchmark::State& state)
{
    // sed counts from 1, so the script is "1000001,1100000p", the same lines as copied.
    const std::string script = std::to_string(FirstLine + 1) + "," + std::to_string(FirstLine + CopiedLines) + "p";
    runTool(state, {"sed", "-n", script, dataPath}, {"LC_ALL=C"}, targetPath());
    ::unlink(targetPath().c_str());
}

BENCHMARK(CopyLinesToClipboard)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(SedLinesToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(CopyLinesToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

std::vector<RatioLine> copyRatios()
{
    // main divides the time of CopyLinesToFile by that of SedLinesToFile and prints the ratio
    // beside 1.2.
    return {{"100,000 lines copied to a file / sed -n 'a,bp' > file", "CopyLinesToFile", "SedLinesToFile", 1.2}};
}

std::vector<TimeLine> copyTimes()
{
    // main prints this in milliseconds, to one decimal, as at most 100 ms.
    return {{"100,000 lines to the clipboard (gathered and encoded)", "CopyLinesToClipboard", 100}};
}
