// Syntax colouring of C++ source by the shipped styles, a line at a time as a
// page is drawn, with the line-start scan of the indexer over the same page;
// and loading a styles file whose styles each inherit the one before, with
// the time to the last style's first use and the memory the set holds.
#include "bench_data.h"
#include "style.h"
#include "syntax.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Code of every kind the colourer tells apart: directives (one continued),
// block and line comments, strings with escapes, numbers with prefixes,
// reserved words and identifiers.
const char* const SourceLines[] = {
    "#include <cstdio>",
    "#define LIMIT(x) ((x) > 0x7f ? 0x7f : \\",
    "                  (x))",
    "/* A buffer of lines, counted as they are read;",
    "   the count goes up only while the file grows. */",
    "namespace reader {",
    "",
    "template <typename T>",
    "class LineCounter : public Counter<T> {",
    "public:",
    "    explicit LineCounter(const char* path) : m_path(path), m_count(0) {}",
    "    virtual ~LineCounter() = default;",
    "",
    "    // Every line end in the block; the last line may be unended.",
    "    std::size_t count(const char* data, std::size_t size) noexcept",
    "    {",
    "        for (std::size_t i = 0; i < size; ++i)",
    "            if (data[i] == '\\n' || data[i] == '\\r')",
    "                ++m_count;",
    "        return m_count + (size > 0 && data[size - 1] != '\\n');",
    "    }",
    "    bool empty() const { return m_count == 0 && !m_open; }",
    "    static constexpr unsigned mask = 0b1010 | 0xFF00u;",
    "    int status(int code) { switch (code) { case 1: return -1; default: break; } return 0; }",
    "    const char* name() const { return \"counter \\\"lines\\\"\"; } // quoted",
    "",
    "private:",
    "    std::string m_path;",
    "    std::size_t m_count;",
    "    bool m_open = false;",
    "};",
    "",
    "} // namespace reader",
};

constexpr int PageLines = 64;

std::vector<std::string> page()
{
    std::vector<std::string> lines;
    for (int k = 0; lines.size() < PageLines; ++k)
        lines.emplace_back(SourceLines[k % (sizeof SourceLines / sizeof *SourceLines)]);
    return lines;
}

const Style& cppStyle()
{
    static const Style* style = [] {
        static StyleSet set;
        set.load(VDR_SHIPPED_STYLES);
        return set.find("reader.cpp");
    }();
    return *style;
}

class CountingSink : public ColourSink {
public:
    bool paint(std::size_t from, std::size_t to, int colour) override
    {
        cells += to - from;
        colours += colour;
        return true;
    }
    std::size_t cells = 0;
    long colours = 0;
};

// The state each line starts in comes from the scan, as the index records it.
void SyntaxColourPage(benchmark::State& state)
{
    const Style& style = cppStyle();
    const std::vector<std::string> lines = page();
    CountingSink sink;
    for (auto _ : state) {
        bool inComment = false;
        bool inDirective = false;
        for (const std::string& line : lines) {
            SyntaxColourer colourer(style, 7, inComment, inDirective);
            colourer.colour(line.c_str(), sink);
            inComment = colourer.inComment();
            inDirective = colourer.inDirective() && !line.empty() && line.back() == '\\';
        }
    }
    benchmark::DoNotOptimize(sink.colours);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}

void SyntaxScanPage(benchmark::State& state)
{
    const Style& style = cppStyle();
    std::string text;
    for (const std::string& line : page())
        text += line + '\n';
    std::int32_t lineState = 0;
    for (auto _ : state) {
        LineStartScan scan(style);
        scan.startLine(0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                lineState = 0;
                scan.carriesOver(i ? text[i - 1] : 0, lineState);
                scan.startLine(lineState);
            } else {
                scan.advance(text.c_str() + i, lineState);
            }
        }
    }
    benchmark::DoNotOptimize(lineState);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * PageLines));
}

// N styles, each inheriting the one before and adding a reserved word, a
// comment opener and a line colour of its own; the first defines the rest.
std::string chainFile(int n)
{
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir ? dir : "/tmp") + "/vdr-bench-chain-" + std::to_string(n) + ".set";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fputs("Style S0 ( .s0 ) {\n RESERVED => first\n OPENCOMMENT => /*\n CLOSECOMMENT => */\n"
               " SINGLELINECOMMENT => //\n NUMBERPREFIX => 0x\n LINECOLOR => RED ---\n}\n",
               f);
    for (int k = 1; k < n; ++k)
        std::fprintf(f, "Style S%d ( .s%d ) S%d {\n RESERVED => w%d\n OPENCOMMENT => <%d\n LINECOLOR => BLUE #%d\n}\n",
                     k, k, k - 1, k, k, k);
    std::fclose(f);
    return path;
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::size_t fileSize(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return static_cast<std::size_t>(size);
}

std::map<int, StyleChainLine> chainFigures;

// Loading the file, then typing a file by the last style and colouring a line
// with it, which needs all it inherited: the start of a run that views such a
// file. The heap the set holds afterwards is set beside the file's size.
void LoadStyleChain(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = chainFile(n);
    const std::string lastName = "x.s" + std::to_string(n - 1);
    double heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = heapInUse();
        state.ResumeTiming();
        auto* set = new StyleSet;
        set->load(path.c_str());
        const Style* last = set->find(lastName.c_str());
        const bool carries = last && last->reservedWordAt("first") && last->lineColourOf("---") == 4 &&
                             last->startsLineComment("//") && last->startsBlockComment("<1");
        state.PauseTiming();
        heap = static_cast<double>(heapInUse() - before);
        delete set;
        state.ResumeTiming();
        if (!carries) {
            state.SkipWithError("the last style does not carry what the first defined");
            break;
        }
    }
    const double size = static_cast<double>(fileSize(path));
    state.counters["heap/file"] = heap / size;
    chainFigures[n] = {n, heap, size};
    ::unlink(path.c_str());
}

// Reading the shipped styles file as a start does, then typing a plain text
// file (which no style claims) and a C++ source, whose style is then used.
void LoadShippedStyles(benchmark::State& state)
{
    for (auto _ : state) {
        auto* set = new StyleSet;
        set->load(VDR_SHIPPED_STYLES);
        const Style* text = set->find("notes.txt", "first line\n", 11);
        benchmark::DoNotOptimize(text);
        if (state.range(0)) {
            const Style* cpp = set->find("reader.cpp");
            if (!cpp || !cpp->reservedWordAt("while")) {
                state.SkipWithError("the C++ style has no reserved words");
                delete set;
                break;
            }
        }
        delete set;
    }
}

BENCHMARK(SyntaxColourPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(SyntaxScanPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadStyleChain)->Arg(1600)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadShippedStyles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

std::vector<StyleChainLine> styleChainFigures()
{
    std::vector<StyleChainLine> figures;
    for (const auto& [n, figure] : chainFigures)
        figures.push_back(figure);
    return figures;
}

std::vector<TimeLine> syntaxTimes()
{
    return {
        {"a page of 64 lines of C++ coloured", "SyntaxColourPage", 1000},
        {"a page of 64 lines of C++ scanned for comments and directives", "SyntaxScanPage", 1000},
    };
}
