// Rendering one page of text: 50 lines of about 200 cells each built as cells,
// and the same page drawn on a 200 x 52 memory screen, for UTF-8 text of mixed
// scripts in a UTF-8 buffer and for ASCII text in a bytes buffer beside it.
#include "bench_data.h"
#include "filebuffer.h"
#include "program.h"
#include "memconsole.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

namespace {

constexpr int PageLines = 50;
constexpr int PageCells = 200;

struct Word {
    const char* text;
    int cells;
};

// Cyrillic, CJK (two cells a character), accented Latin precomposed and with
// combining marks, and ASCII.
const Word MixedWords[] = {
    {"Привет", 6},   {"мир", 3},      {"съешь", 5},      {"ещё", 3},        {"漢字", 4},
    {"日本語", 6},   {"中文文本", 8}, {"かな", 4},       {"café", 4},       {"naïve", 5},
    {"Ærøskøbing", 10}, {"e\xCC\x81t\xC3\xA9", 3}, {"n\xCC\x83o\xCC\x88", 2}, {"Größe", 5}, {"text", 4},
    {"line", 4},
};

const Word AsciiWords[] = {
    {"request", 7}, {"worker", 6}, {"connection", 10}, {"INFO", 4}, {"text", 4},
    {"line", 4},    {"page", 4},   {"render", 6},      {"cells", 5}, {"data", 4},
};

// PageLines lines of about PageCells cells of the words, separated by blanks
// and now and then a tab (to the next stop of the settings).
template <std::size_t N>
std::string pageOf(const Word (&words)[N])
{
    const ViewOptions options = viewOptions(nullptr);
    std::mt19937 random(7);
    std::string page;
    for (int line = 0; line < PageLines; ++line) {
        int cells = 0;
        while (cells < PageCells - 6) {
            const Word& w = words[random() % N];
            page += w.text;
            cells += w.cells;
            if (random() % 6 == 0) {
                page += '\t';
                cells = options.nextTabStop(cells);
            } else {
                page += ' ';
                ++cells;
            }
        }
        page += '\n';
    }
    return page;
}

std::unique_ptr<FileBuffer> bufferOf(const std::string& text, TextEncoding encoding)
{
    auto* info = new FileInfo;
    info->name = "<stdin>";
    info->piped = 1;
    info->size = static_cast<std::int64_t>(text.size());
    auto b = std::make_unique<FileBuffer>(info);
    b->loadBytes(text.data(), text.size());
    b->text.encoding = encoding;
    return b;
}

FileBuffer& utf8Page()
{
    static const std::unique_ptr<FileBuffer> b = bufferOf(pageOf(MixedWords), TextEncoding::Utf8);
    return *b;
}

FileBuffer& asciiPage()
{
    static const std::unique_ptr<FileBuffer> b = bufferOf(pageOf(AsciiWords), TextEncoding::Bytes);
    return *b;
}

void buildPage(benchmark::State& state, const FileBuffer& b)
{
    const ViewOptions options = b.options();
    std::size_t cells = 0;
    for (auto _ : state)
        for (int line = 0; line < PageLines; ++line) {
            const std::vector<Cell> row = buildTextLine(b, line, options);
            cells += row.size();
            benchmark::DoNotOptimize(row.data());
        }
    state.counters["cells/line"] =
        static_cast<double>(cells) / static_cast<double>(state.iterations() * PageLines);
}

// The page drawn as the viewer draws it on a 200-column screen: the rows of
// the page its buffer was made with (an 80 by 25 terminal's, rows 2 .. 24),
// as wide as the screen.
void drawPage(benchmark::State& state, FileBuffer& b)
{
    Console::attach(std::make_unique<MemoryConsole>(PageCells, PageLines + 2));
    b.place.setPageColumns(PageCells);
    b.place.top = 0;
    b.place.left = CellColumn{0};
    for (auto _ : state)
        paintViewPage(b);
    Console::attach(std::make_unique<MemoryConsole>());
}

void RenderPageUtf8(benchmark::State& state) { buildPage(state, utf8Page()); }
void RenderPageAsciiBytes(benchmark::State& state) { buildPage(state, asciiPage()); }
void DrawPageUtf8(benchmark::State& state) { drawPage(state, utf8Page()); }
void DrawPageAsciiBytes(benchmark::State& state) { drawPage(state, asciiPage()); }

BENCHMARK(RenderPageUtf8)->Unit(benchmark::kMicrosecond);
BENCHMARK(RenderPageAsciiBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawPageUtf8)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawPageAsciiBytes)->Unit(benchmark::kMicrosecond);

} // namespace

std::vector<TimeLine> renderTimes()
{
    return {
        {"a page of UTF-8 text built as cells", "RenderPageUtf8", 1000},
        {"a page of UTF-8 text drawn", "DrawPageUtf8", 1000},
    };
}
