// Places and jumps: the start of a run with a thousand kept places beside
// one with none (a file of two lines shown as the start shows it), and J
// from a page of grep -n output to a line far into a file of 200,000 lines
// already in the page cache, the page painted.
#include "bench_data.h"
#include "keys.h"
#include "memconsole.h"
#include "places.h"
#include "program.h"
#include "session.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Made on first use.
std::string theFolder;

std::string folder()
{
    if (!theFolder.empty())
        return theFolder;
    theFolder = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string dir = std::string(tmp ? tmp : "/tmp") + "/vdr-bench-places-" + std::to_string(::getpid());
        ::mkdir(dir.c_str(), 0700);
        ::mkdir((dir + "/state").c_str(), 0700);
        ::mkdir((dir + "/state/vdr").c_str(), 0700);
        ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        std::ofstream(dir + "/two.txt") << "first line\nsecond line\n";
        std::ofstream target(dir + "/target.txt");
        for (int i = 1; i <= 200000; ++i)
            target << "target line " << i << " of a file that a grep -n output names\n";
        std::ofstream(dir + "/refs.txt") << "target.txt:150000:target line 150000 of a file\n"
                                            "target.txt:150000:target line 150000 of a file\n";
        return dir;
    }();
    return theFolder;
}

// A places file of n places, of other files but the last one.
void writePlaces(int n)
{
    std::ofstream out(placesPath(), std::ios::trunc);
    out << "vdr places 1\n";
    for (int i = 0; i < n; ++i)
        out << "place\tfile=/home/someone/logs/app-" << i << ".log\tused=" << 1700000000 + i
            << "\ttop=" << i * 37 << "\thash=00000000deadbeef\tleft=0\thextop=0\tview=text\twrap=0\tencoding=UTF-8"
            << "\tmarks=1:" << i << ":0\tsearch=c:ERROR " << i << "\n";
}

void addFile(const std::string& name)
{
    auto* info = new FileInfo;
    info->name = name.c_str();
    info->dirName = folder().c_str();
    info->fullName = (folder() + "/" + name).c_str();
    session().buffers.append(new FileBuffer(info));
}

void ShowWithKeptPlaces(benchmark::State& state)
{
    folder();
    writePlaces(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        resetPlaces();
        keepingPlaces() = true;
        readPlaces();
        addFile("two.txt");
        session().show(0, viewLoadContext());
        benchmark::DoNotOptimize(session().currentBuffer()->text.count);
        session().clear();
    }
    resetPlaces();
}

void FollowReference(benchmark::State& state)
{
    folder();
    addFile("refs.txt");
    session().show(0, viewLoadContext());
    for (auto _ : state) {
        handleRunKey('J');
        state.PauseTiming();
        const bool reached = session().currentBuffer()->place.selected == 149999;
        handleRunKey('\'');
        // From the same view J would take the next reference: the page
        // moves to the other line of the two that name the same one.
        handleRunKey(session().currentBuffer()->place.top == 0 ? Key::Down : Key::Up);
        state.ResumeTiming();
        if (!reached) {
            state.SkipWithError("J did not reach the line");
            break;
        }
    }
    session().clear();
}

BENCHMARK(ShowWithKeptPlaces)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(FollowReference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

} // namespace

std::vector<TimeLine> placesTimes()
{
    return {{"J from a page of grep -n output to line 150,000 of a file in the page cache", "FollowReference", 30}};
}

void removePlacesFiles()
{
    if (!theFolder.empty())
        std::system(("rm -rf '" + theFolder + "'").c_str());
}
