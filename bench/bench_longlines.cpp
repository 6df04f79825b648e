// Long lines: keys on a file whose only line is 1 GiB, each handled as the
// key loop handles it and its page drawn on an 80 x 25 memory screen; the
// program's own memory after them; closing the buffer; the first page of a
// 50 MB one-line JSON file; and a search typed into it, each key echoed
// before the view follows it. The files are written into TMPDIR (or /tmp)
// when first wanted and removed at the end.
#include "bench_data.h"
#include "filebuffer.h"
#include "keys.h"
#include "memconsole.h"
#include "program.h"
#include "rowcache.h"
#include "settings.h"
#include "style.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t LongLineBytes = std::size_t(1) << 30;
constexpr std::size_t JsonBytes = 50u * 1000 * 1000;
constexpr int Width = 80;
constexpr int Height = 25;

std::string tempPath(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

const std::string& longLinePath()
{
    static const std::string path = tempPath("vdr-bench-oneline.txt");
    return path;
}

const std::string& jsonPath()
{
    static const std::string path = tempPath("vdr-bench-oneline.json");
    return path;
}

// Words and blanks from a seeded generator, a MiB of them written over and
// over; one line end at the very end.
void writeLongLine()
{
    static bool written = false;
    if (written)
        return;
    const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"};
    std::mt19937 random(11);
    std::string chunk;
    while (chunk.size() < (1u << 20))
        chunk += std::string(words[random() % 10]) + ' ';
    chunk.resize(1u << 20);
    std::FILE* f = std::fopen(longLinePath().c_str(), "wb");
    if (!f) {
        std::perror(longLinePath().c_str());
        std::exit(1);
    }
    for (std::size_t done = 0; done < LongLineBytes; done += chunk.size()) {
        const std::size_t n = std::min(chunk.size(), LongLineBytes - done);
        std::fwrite(chunk.data(), 1, n, f);
    }
    std::fseek(f, -1, SEEK_END);
    std::fputc('\n', f);
    std::fclose(f);
    written = true;
}

// An array of records on one line, as a minified JSON file has it.
void writeJson()
{
    static bool written = false;
    if (written)
        return;
    std::mt19937 random(5);
    const char* names[] = {"alpha", "beta", "gamma"};
    std::string text = "[";
    for (bool first = true; text.size() < JsonBytes; first = false) {
        if (!first)
            text += ',';
        text += "{\"id\":" + std::to_string(random() % 1000000) + ",\"name\":\"" + names[random() % 3] +
                "\",\"ok\":true,\"tags\":[\"x\",\"y\"],\"v\":0." + std::to_string(random()) + "}";
    }
    text += "]\n";
    std::FILE* f = std::fopen(jsonPath().c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        std::perror(jsonPath().c_str());
        std::exit(1);
    }
    std::fclose(f);
    written = true;
}

FileInfo* infoFor(const std::string& path, const char* name)
{
    auto* info = new FileInfo;
    info->name = name;
    info->dirName = "";
    info->fullName = path.c_str();
    return info;
}

// The file's bytes in the page cache, so that the keys are not timed
// reading the disk.
void readThrough(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<char> piece(1 << 20);
    while (f && std::fread(piece.data(), 1, piece.size(), f) > 0) {
    }
    if (f)
        std::fclose(f);
}

std::unique_ptr<FileBuffer> loadLongLine()
{
    writeLongLine();
    auto buffer = std::make_unique<FileBuffer>(infoFor(longLinePath(), "oneline.txt"));
    buffer->load(viewLoadContext());
    buffer->waitForAllLines(viewLoadContext());
    return buffer;
}

// This process's anonymous memory (RssAnon), in MiB: the file's own pages
// are mapped apart from it.
double anonMiB()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "RssAnon:", 8) == 0)
            kib = std::strtod(line + 8, nullptr);
    std::fclose(f);
    return kib / 1024;
}

double mostAnonMiB = 0;
double baseAnonMiB = 0;

void noteMemory(benchmark::State& state)
{
    const double now = anonMiB();
    mostAnonMiB = std::max(mostAnonMiB, now);
    state.counters["RssAnon MiB"] = now;
}

// The 1 GiB line, loaded once for the key benchmarks, on an 80 x 25 screen.
FileBuffer& longLine()
{
    static std::unique_ptr<FileBuffer> buffer;
    if (!buffer) {
        baseAnonMiB = anonMiB();
        writeLongLine();
        readThrough(longLinePath());
        Console::attach(std::make_unique<MemoryConsole>(Width, Height));
        buffer = loadLongLine();
    }
    return *buffer;
}

void press(FileBuffer& buffer, int key)
{
    handleViewKey(buffer, key);
}

// W, as the key loop does it: the switch, and the page painted again.
void toggleWrap(FileBuffer& buffer)
{
    viewChoices().wrap = !viewChoices().wrap;
    repaintWholeView(buffer);
}

void setWrap(FileBuffer& buffer, bool on)
{
    if (viewChoices().wrap != on)
        toggleWrap(buffer);
}

// Shift+Right from column after column along the line, to the last cell a
// line shows and again from the start: each new part of the line is walked
// once, from the place before it.
void LongLineShiftRight(benchmark::State& state)
{
    FileBuffer& b = longLine();
    setWrap(b, false);
    b.place.left = CellColumn{0};
    for (auto _ : state) {
        if (b.place.left.value + 2 * Width >= MaxShownCells)
            b.place.left = CellColumn{0};
        press(b, Key::ShiftRight);
    }
    noteMemory(state);
}

// The page at a column anywhere along the line's shown cells, once the line
// has been walked (a bookmark, a search's match, Right held down).
void LongLineFarRow(benchmark::State& state)
{
    FileBuffer& b = longLine();
    setWrap(b, false);
    std::mt19937 random(3);
    for (auto _ : state) {
        b.place.left = CellColumn{static_cast<std::int64_t>(random() % (MaxShownCells - Width))};
        paintViewPage(b);
    }
    noteMemory(state);
}

// The last cells a line shows, with no place along the line known yet: the
// whole walk there.
void LongLineFarRowFirstTime(benchmark::State& state)
{
    FileBuffer& b = longLine();
    setWrap(b, false);
    for (auto _ : state) {
        b.rowCache.reset();
        b.place.left = CellColumn{MaxShownCells - Width};
        paintViewPage(b);
    }
    noteMemory(state);
}

// W on and off, the wrapped rows laid out anew each time (the first W on a
// line), and with them known.
void LongLineWrapToggleFirstTime(benchmark::State& state)
{
    FileBuffer& b = longLine();
    setWrap(b, false);
    b.place.left = CellColumn{0};
    for (auto _ : state) {
        b.rowCache.reset();
        toggleWrap(b);
        toggleWrap(b);
    }
    state.counters["toggles"] = benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate,
                                                   benchmark::Counter::kIs1000);
    noteMemory(state);
}

void LongLineWrapToggle(benchmark::State& state)
{
    FileBuffer& b = longLine();
    setWrap(b, false);
    for (auto _ : state) {
        toggleWrap(b);
        toggleWrap(b);
    }
    noteMemory(state);
}

// Wrapped: PgDn and End from a row anywhere among the line's rows.
void wrappedKey(benchmark::State& state, int key)
{
    FileBuffer& b = longLine();
    setWrap(b, true);
    const int rows = wrapLayout(b, 0)->rows();
    std::mt19937 random(9);
    for (auto _ : state) {
        state.PauseTiming();
        b.place.setTop(0, static_cast<int>(random() % static_cast<unsigned>(rows - 2 * Height)));
        state.ResumeTiming();
        press(b, key);
    }
    noteMemory(state);
}

void LongLinePageDownWrapped(benchmark::State& state) { wrappedKey(state, Key::PgDn); }
void LongLineEndWrapped(benchmark::State& state) { wrappedKey(state, Key::End); }

// End unwrapped: the line is the last, so the view stays ("End of file").
void LongLineEnd(benchmark::State& state)
{
    FileBuffer& b = longLine();
    setWrap(b, false);
    b.place.left = CellColumn{MaxShownCells / 2};
    for (auto _ : state)
        press(b, Key::End);
    noteMemory(state);
}

// Closing the buffer after it was walked and wrapped, as quitting does.
void LongLineClose(benchmark::State& state)
{
    writeLongLine();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<FileBuffer> b = loadLongLine();
        b->place.left = CellColumn{MaxShownCells - Width};
        paintViewPage(*b);
        viewChoices().wrap = true;
        b->place.left = CellColumn{0};
        paintViewPage(*b);
        viewChoices().wrap = false;
        state.ResumeTiming();
        b.reset();
    }
}

// The first page of the JSON file: from the buffer's making to its first
// row drawn, its line's end not found yet.
void LongJsonFirstPage(benchmark::State& state)
{
    writeJson();
    readThrough(jsonPath());
    styleSet().clear();
    if (!styleSet().load(VDR_SHIPPED_STYLES).ok) {
        state.SkipWithError("the shipped styles do not load");
        return;
    }
    Console::attach(std::make_unique<MemoryConsole>(Width, Height));
    for (auto _ : state) {
        auto b = std::make_unique<FileBuffer>(infoFor(jsonPath(), "oneline.json"));
        b->load(viewLoadContext());
        paintViewPage(*b);
        state.PauseTiming();
        const bool shown = static_cast<MemoryConsole*>(Console::backend())->rowText(2).rfind("[{\"id\":", 0) == 0;
        b.reset();
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("the first row is not drawn");
            break;
        }
    }
    styleSet().clear();
}

// A search typed into the JSON file's prompt and given up (Esc): nine keys,
// the view following each (the keys come one by one, each after the look
// for the one before), or typed ahead of it (each echoed, no look made).
void typeSearch(benchmark::State& state, bool typedAhead)
{
    writeJson();
    styleSet().clear();
    styleSet().load(VDR_SHIPPED_STYLES);
    auto screen = std::make_unique<MemoryConsole>(Width, Height);
    MemoryConsole& keys = *screen;
    Console::attach(std::move(screen));
    auto b = std::make_unique<FileBuffer>(infoFor(jsonPath(), "oneline.json"));
    b->load(viewLoadContext());
    b->waitForAllLines(viewLoadContext());
    paintViewPage(*b);
    keys.setTypedAhead(typedAhead);
    for (auto _ : state) {
        keys.pushText("gamma\",\"o");
        keys.pushKey(Key::Esc);
        press(*b, 's');
    }
    keys.setTypedAhead(false);
    state.counters["keys"] = 9;
    // Every search was given up: there is no last search to light.
    b.reset();
    styleSet().clear();
}

void LongJsonSearchFollowingEachKey(benchmark::State& state) { typeSearch(state, false); }
void LongJsonSearchTypedAhead(benchmark::State& state) { typeSearch(state, true); }

BENCHMARK(LongLineShiftRight)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(LongLineFarRow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(LongLineFarRowFirstTime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(LongLineWrapToggleFirstTime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(LongLineWrapToggle)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(LongLinePageDownWrapped)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(LongLineEndWrapped)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(LongLineEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(LongLineClose)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(LongJsonFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(LongJsonSearchFollowingEachKey)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(LongJsonSearchTypedAhead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

} // namespace

std::vector<TimeLine> longLineTimes()
{
    // Milliseconds, the most each may take.
    return {
        {"1 GiB line: Shift+Right", "LongLineShiftRight", 100},
        {"1 GiB line: a page far along the line", "LongLineFarRow", 100},
        {"1 GiB line: the page at its 16,777,216th cell, no place known", "LongLineFarRowFirstTime", 100},
        {"1 GiB line: W on and off, rows laid out anew (two keys)", "LongLineWrapToggleFirstTime", 200},
        {"1 GiB line: W on and off (two keys)", "LongLineWrapToggle", 200},
        {"1 GiB line wrapped: PgDn", "LongLinePageDownWrapped", 100},
        {"1 GiB line wrapped: End", "LongLineEndWrapped", 100},
        {"1 GiB line: End", "LongLineEnd", 100},
        {"1 GiB line: closing the buffer (quitting)", "LongLineClose", 100},
        {"50 MB one-line JSON: the first page (less takes about 10 ms, bench/longlines)", "LongJsonFirstPage", 10},
        {"50 MB one-line JSON: nine keys of a search, the view following each", "LongJsonSearchFollowingEachKey", 450},
        {"50 MB one-line JSON: nine keys of a search typed ahead, each echoed", "LongJsonSearchTypedAhead", 450},
    };
}

std::vector<MemoryLine> longLineMemory()
{
    return {{"1 GiB line: the program's own memory (RssAnon) after the keys", mostAnonMiB, 64},
            {"  of which before the file was loaded", baseAnonMiB, 0}};
}

void removeLongLineFiles()
{
    ::unlink(longLinePath().c_str());
    ::unlink(jsonPath().c_str());
}
