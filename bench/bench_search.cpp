// Searching the generated file for a text that is not there, and loading it
// and scanning at once for the marker on its last line, beside grep counting
// the matching lines of the same file (started as a child process and timed
// from its start to its end).
#include "bench_data.h"
#include "everyhit.h"
#include "program.h"
#include "filebuffer.h"
#include "searchengine.h"
#include "settings.h"
#include "sift.h"
#include "termcount.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <memory>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Log lines hold no blank inside their random runs, so these never occur.
const char* const AbsentText = "connection refused";
const char* const AbsentTextOtherCase = "Connection Refused";
const char* const AbsentExpression = "connection.*refused";
const char* const AbsentCyrillicText = "Соединение Отклонено";
// A level that about a quarter of the lines hold.
const char* const CommonText = "ERROR";

FileBuffer& loadedBuffer()
{
    static std::unique_ptr<FileBuffer> buffer;
    if (!buffer) {
        auto* info = new FileInfo;
        info->name = "bench.log";
        info->dirName = "";
        info->fullName = dataPath.c_str();
        info->size = static_cast<std::int64_t>(dataSize);
        buffer = std::make_unique<FileBuffer>(info);
        buffer->load(viewLoadContext());
        buffer->waitForAllLines(viewLoadContext());
    }
    return *buffer;
}

// shown: as the text view searches by default, matching the text as shown
// (bold, underline and colours read), which looks at every byte for them.
void searchWholeFile(benchmark::State& state, const char* text, CaseRule rule, SearchPattern::Kind kind,
                     bool shown = false)
{
    FileBuffer& buffer = loadedBuffer();
    for (auto _ : state) {
        SearchPattern pattern(text, rule, kind);
        pattern.matchDisplayed(shown);
        pattern.matchColoured(shown);
        const SearchMatch match = pattern.findInLines(buffer, 0, buffer.text.count - 1, Direction::Forward);
        if (match.line >= 0)
            state.SkipWithError("the absent text was found");
        benchmark::DoNotOptimize(match);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataSize));
}

void SearchPlainExact(benchmark::State& state)
{
    searchWholeFile(state, AbsentText, CaseRule::Exact, SearchPattern::Plain);
}

void SearchPlainExactAsShown(benchmark::State& state)
{
    searchWholeFile(state, AbsentText, CaseRule::Exact, SearchPattern::Plain, true);
}

void SearchPlainIgnoringCase(benchmark::State& state)
{
    searchWholeFile(state, AbsentTextOtherCase, CaseRule::IgnoreCase, SearchPattern::Plain);
}

// Whole UTF-8 characters folded, for an ASCII text and for a Cyrillic one.
void SearchPlainFoldingUtf8(benchmark::State& state)
{
    searchWholeFile(state, AbsentTextOtherCase, CaseRule::IgnoreCaseUtf8, SearchPattern::Plain);
}

void SearchPlainFoldingUtf8Cyrillic(benchmark::State& state)
{
    searchWholeFile(state, AbsentCyrillicText, CaseRule::IgnoreCaseUtf8, SearchPattern::Plain);
}

void SearchRegularExpression(benchmark::State& state)
{
    searchWholeFile(state, AbsentExpression, CaseRule::Exact, SearchPattern::Regular);
}

// The bench log opened afresh, loaded as far as its first page.
std::unique_ptr<FileBuffer> openedBenchLog()
{
    auto buffer = std::make_unique<FileBuffer>(infoForData());
    buffer->load(viewLoadContext());
    return buffer;
}

// From the start to the marker in the last line, the line found numbered:
// the file loaded (load() returns with the first page) and searched from its
// first line, at once (StartToMarker: the search runs ahead of the index and
// waits for it only to number the line), or once every line is found
// (StartIndexToMarker).
void startToMarker(benchmark::State& state, bool indexFirst)
{
    for (auto _ : state) {
        std::unique_ptr<FileBuffer> buffer = openedBenchLog();
        if (indexFirst)
            buffer->waitForAllLines(viewLoadContext());
        SearchPattern pattern(MarkerText, CaseRule::Exact, SearchPattern::Plain);
        const SearchMatch match = pattern.findInLines(*buffer, 0, buffer->text.count - 1, Direction::Forward);
        state.PauseTiming();
        // Found among the last lines before the index reached them, the
        // match is numbered among those lines: it is checked by its bytes.
        const std::int64_t at = match.line < 0 ? -1 : buffer->text.line(match.line).text - buffer->text.data;
        buffer->waitForAllLines(viewLoadContext());
        const std::int64_t lastLine = buffer->text.count - 1;
        const std::int64_t lastAt = buffer->text.line(lastLine).text - buffer->text.data;
        buffer.reset();
        state.ResumeTiming();
        if (at != lastAt) {
            const std::string error = "the marker was found at byte " + std::to_string(at) + ", the last line is at " +
                                      std::to_string(lastAt);
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataSize));
}

// The first search of a file just opened and indexed, as the text view
// searches: its pages are read through the mapping for the first time.
void FirstSearchOfAFileAsShown(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<FileBuffer> buffer = openedBenchLog();
        buffer->waitForAllLines(viewLoadContext());
        SearchPattern pattern = searchPatternFor(MarkerText, true, false, *buffer);
        pattern.matchColoured(true);
        state.ResumeTiming();
        const SearchMatch match = pattern.findInLines(*buffer, 0, buffer->text.count - 1, Direction::Forward);
        state.PauseTiming();
        const bool last = match.line == buffer->text.count - 1;
        buffer.reset();
        state.ResumeTiming();
        if (!last) {
            state.SkipWithError("the marker was not found on the last line");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataSize));
}

void StartToMarker(benchmark::State& state) { startToMarker(state, false); }
void StartIndexToMarker(benchmark::State& state) { startToMarker(state, true); }

// grep in the C locale, its output thrown away; it answers 1 when no line
// matched, 0 when one did.
void runGrep(benchmark::State& state, const std::vector<const char*>& options, const char* pattern,
             int expectedStatus = 1, const char* output = "/dev/null")
{
    std::vector<std::string> argv{"grep"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {pattern, dataPath});
    runTool(state, argv, {"LC_ALL=C"}, output, expectedStatus);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataSize));
}

// The filter of the text view made for the whole file from what was typed
// ("!" first: the other lines), with the settings as they start but the case
// rule given.
void applyFilter(FileBuffer& buffer, const char* typed)
{
    auto filter = std::make_shared<LineFilter>();
    filter->inverted = *typed == '!';
    filter->text = typed + (filter->inverted ? 1 : 0);
    filter->caseSensitive = settings().caseSensitiveSearch != 0;
    filter->regular = settings().regularExpressions != 0;
    SearchPattern pattern = filterPattern(*filter, buffer);
    if (siftFoundLines(buffer, pattern, *filter))
        buffer.place.filter = std::move(filter);
}

// The filter made again and again; its lines counted as a check.
void filterWholeFile(benchmark::State& state, const char* typed, bool caseSensitive)
{
    FileBuffer& buffer = loadedBuffer();
    settings().caseSensitiveSearch = caseSensitive ? 1 : 0;
    for (auto _ : state) {
        buffer.place.filter.reset();
        applyFilter(buffer, typed);
        if (!buffer.place.filter || buffer.place.filter->lines.empty() ||
            buffer.place.filter->lines.size() >= buffer.text.count)
            state.SkipWithError("the filter did not pick some of the lines");
        benchmark::DoNotOptimize(buffer.place.filter);
    }
    state.counters["lines"] = buffer.place.filter ? static_cast<double>(buffer.place.filter->lines.size()) : 0;
    buffer.place.filter.reset();
    settings().caseSensitiveSearch = 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataSize));
}

void FilterCommonExact(benchmark::State& state) { filterWholeFile(state, CommonText, true); }
void FilterCommonIgnoringCase(benchmark::State& state) { filterWholeFile(state, CommonText, false); }
void FilterCommonInverted(benchmark::State& state)
{
    filterWholeFile(state, (std::string("!") + CommonText).c_str(), true);
}

// Eight plain terms lit at once, common and rare, counted in the file.
const char* const LitTermTexts[] = {"ERROR", "WARN", "worker-7 ", "request 1999", "16:59:", "qqqq", "xyz",
                                    "DEBUG worker-3 "};

// grep -o -F term | wc -l: the count each term's must equal.
std::int64_t grepOnlyCount(const char* term)
{
    const std::string command = "LC_ALL=C grep -o -F -e '" + std::string(term) + "' '" + dataPath + "' | wc -l";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    long long n = -1;
    if (std::fscanf(pipe, "%lld", &n) != 1)
        n = -1;
    ::pclose(pipe);
    return n;
}

// The eight terms lit on the first page (each term's matches in a line
// laid over those of the terms before, as the page lights them) and
// counted in the whole file in the steps the key loop makes. Checked once
// against grep -o.
void LightAndCountEightTerms(benchmark::State& state)
{
    FileBuffer& buffer = loadedBuffer();
    std::vector<CountedText> texts;
    for (const char* term : LitTermTexts)
        texts.push_back(CountedText{term, true, false});
    std::vector<std::int64_t> counts;
    std::size_t litCells = 0;
    for (auto _ : state) {
        std::vector<SearchPattern> patterns;
        for (const char* term : LitTermTexts) {
            patterns.push_back(searchPatternFor(term, true, false, buffer));
            patterns.back().lookOnlyNear();
        }
        const MatchLighter lighter = [&patterns](const FileBuffer&, const char* text, std::size_t length,
                                                 std::size_t from, std::vector<ByteSpan>& spans) {
            std::vector<ByteSpan> lit, found;
            for (std::size_t k = 0; k < patterns.size(); ++k) {
                found.clear();
                matchSpans(patterns[k], text, length, from, found);
                for (ByteSpan& span : found)
                    span.attribute = static_cast<int>(0x20 + k);
                overlaySpans(lit, found);
            }
            spans.insert(spans.end(), lit.begin(), lit.end());
        };
        for (std::int64_t line = 0; line < 23; ++line)
            litCells += buildTextLine(buffer, line, buffer.options(), nullptr, MaxLineCells, 0, &lighter).size();
        TextCount count(buffer, texts);
        while (!count.done())
            count.step(buffer, 16 << 20, StopCheck());
        counts = count.counts();
        benchmark::DoNotOptimize(counts);
    }
    benchmark::DoNotOptimize(litCells);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataSize));
    if (counts.size() != std::size(LitTermTexts)) {
        state.SkipWithError("the terms were not all counted");
        return;
    }
    for (std::size_t k = 0; k < counts.size(); ++k) {
        state.counters[LitTermTexts[k]] = static_cast<double>(counts[k]);
        if (counts[k] != grepOnlyCount(LitTermTexts[k])) {
            const std::string error = std::string("the count of ") + LitTermTexts[k] + " differs from grep -o's";
            state.SkipWithError(error.c_str());
        }
    }
}

// grep -F -c with the eight terms, each an -e of its own.
void GrepEightTermsCount(benchmark::State& state)
{
    std::vector<const char*> options{"-F", "-c"};
    for (std::size_t k = 0; k + 1 < std::size(LitTermTexts); ++k) {
        options.push_back("-e");
        options.push_back(LitTermTexts[k]);
    }
    options.push_back("-e");
    // Its count goes to a file: to /dev/null grep would stop at the first match.
    const std::string output = dataPath + ".count";
    runGrep(state, options, LitTermTexts[std::size(LitTermTexts) - 1], 0, output.c_str());
    ::unlink(output.c_str());
}

void GrepFixedCount(benchmark::State& state) { runGrep(state, {"-F", "-c"}, AbsentText); }
void GrepFixedIgnoringCaseCount(benchmark::State& state) { runGrep(state, {"-F", "-i", "-c"}, AbsentTextOtherCase); }
void GrepExpressionCount(benchmark::State& state) { runGrep(state, {"-c"}, AbsentExpression); }
void GrepMarkerCount(benchmark::State& state) { runGrep(state, {"-F", "-c"}, MarkerText, 0); }
// A text on many lines: grep writing to /dev/null stops at the first match
// (it then needs only its answer), so its count goes to a file.
void grepCommon(benchmark::State& state, std::initializer_list<const char*> options)
{
    const std::string output = dataPath + ".count";
    runGrep(state, options, CommonText, 0, output.c_str());
    ::unlink(output.c_str());
}

void GrepCommonCount(benchmark::State& state) { grepCommon(state, {"-F", "-c"}); }
void GrepCommonIgnoringCaseCount(benchmark::State& state) { grepCommon(state, {"-F", "-i", "-c"}); }
void GrepCommonInvertedCount(benchmark::State& state) { grepCommon(state, {"-F", "-v", "-c"}); }

// The generated file cut at line ends into ten files of about 20 MB each,
// made once beside it.
std::vector<std::string> tenFileNames;

const std::vector<std::string>& tenFiles()
{
    std::vector<std::string>& names = tenFileNames;
    if (!names.empty())
        return names;
    std::ifstream in(dataPath, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t from = 0;
    for (int k = 0; k < 10; ++k) {
        std::size_t to = k == 9 ? all.size() : all.find('\n', all.size() * (k + 1) / 10);
        to = to == std::string::npos ? all.size() : std::min(to + 1, all.size());
        names.push_back(dataPath + ".part" + std::to_string(k));
        std::ofstream(names.back(), std::ios::binary | std::ios::trunc).write(all.data() + from,
                                                                            static_cast<std::streamsize>(to - from));
        from = to;
    }
    return names;
}

// The lines grep -n -F prints for the common text over the ten files.
std::int64_t grepTenFilesLines()
{
    std::string command = "LC_ALL=C grep -n -F -e '" + std::string(CommonText) + "'";
    for (const std::string& name : tenFiles())
        command += " '" + name + "'";
    FILE* pipe = ::popen((command + " | wc -l").c_str(), "r");
    long long n = -1;
    if (!pipe || std::fscanf(pipe, "%lld", &n) != 1)
        n = -1;
    if (pipe)
        ::pclose(pipe);
    return n;
}

// The list of every line of the ten files that holds the common text, as V
// makes it: each file a buffer loaded for the search, the hits numbered.
void ListEveryHitTenFiles(benchmark::State& state)
{
    const std::vector<std::string>& names = tenFiles();
    std::int64_t hits = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<FileBuffer>> buffers;
        std::vector<FileBuffer*> row;
        for (const std::string& name : names) {
            auto* info = new FileInfo;
            info->name = name.c_str();
            info->dirName = "";
            info->fullName = name.c_str();
            buffers.push_back(std::make_unique<FileBuffer>(info));
            row.push_back(buffers.back().get());
        }
        HitList list(HitSearch{CommonText, true, false}, row);
        while (!list.done())
            list.searchNext({}, viewLoadContext());
        hits = list.count();
        // The last hit's number is at hand, as the list shows it.
        benchmark::DoNotOptimize(list.at(hits - 1).line);
        state.PauseTiming();
        buffers.clear();
        state.ResumeTiming();
    }
    state.counters["hits"] = static_cast<double>(hits);
    if (hits != grepTenFilesLines())
        state.SkipWithError("the hits differ from the lines grep -n -F prints");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataSize));
}

// grep -n -F over the ten files, its lines written to a file.
void GrepTenFilesNumbered(benchmark::State& state)
{
    std::vector<std::string> argv{"grep", "-n", "-F", CommonText};
    argv.insert(argv.end(), tenFiles().begin(), tenFiles().end());
    const std::string output = dataPath + ".lines";
    runTool(state, argv, {"LC_ALL=C"}, output);
    ::unlink(output.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataSize));
}

BENCHMARK(GrepFixedCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(SearchPlainExact)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(SearchPlainExactAsShown)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(GrepFixedIgnoringCaseCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(SearchPlainIgnoringCase)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(SearchPlainFoldingUtf8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(SearchPlainFoldingUtf8Cyrillic)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(GrepExpressionCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(SearchRegularExpression)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(GrepMarkerCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(FirstSearchOfAFileAsShown)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(StartToMarker)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(StartIndexToMarker)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(GrepCommonCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(FilterCommonExact)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(GrepCommonIgnoringCaseCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(FilterCommonIgnoringCase)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(GrepCommonInvertedCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(FilterCommonInverted)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(GrepEightTermsCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(LightAndCountEightTerms)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(GrepTenFilesNumbered)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(ListEveryHitTenFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

void runTool(benchmark::State& state, const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& output, int expectedStatus)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> environment;
    for (const std::string& e : env)
        environment.push_back(const_cast<char*>(e.c_str()));
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment.data()) != 0) {
            state.SkipWithError((argv[0] + " could not be started").c_str());
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != expectedStatus)
            state.SkipWithError((argv[0] + " did not answer as expected, or failed").c_str());
    }
    posix_spawn_file_actions_destroy(&actions);
}

std::vector<RatioLine> searchRatios()
{
    return {
        {"plain search / grep -F -c", "SearchPlainExact", "GrepFixedCount", 2},
        {"plain search ignoring case / grep -F -c", "SearchPlainIgnoringCase", "GrepFixedCount", 2},
        {"plain search ignoring case / grep -F -i -c", "SearchPlainIgnoringCase", "GrepFixedIgnoringCaseCount", 2},
        {"plain search folding UTF-8 / grep -F -i -c", "SearchPlainFoldingUtf8", "GrepFixedIgnoringCaseCount", 2},
        {"regular expression search / grep -c", "SearchRegularExpression", "GrepExpressionCount", 5},
        {"start and scan for the marker on the last line / grep -F -c", "StartToMarker", "GrepMarkerCount", 1.2},
        {"start, index and scan for the marker / grep -F -c", "StartIndexToMarker", "GrepMarkerCount", 1.2},
        {"filter, a quarter of the lines / grep -F -c", "FilterCommonExact", "GrepCommonCount", 2},
        {"filter ignoring case / grep -F -i -c", "FilterCommonIgnoringCase", "GrepCommonIgnoringCaseCount", 2},
        {"filter, the other lines (&!) / grep -F -v -c", "FilterCommonInverted", "GrepCommonInvertedCount", 2},
        {"8 lit terms counted / grep -F -c -e t1 ... -e t8", "LightAndCountEightTerms", "GrepEightTermsCount", 1.5},
        {"every hit of 10 files of 20 MB listed / grep -n -F", "ListEveryHitTenFiles", "GrepTenFilesNumbered", 1.2},
    };
}

void removeTenFiles()
{
    for (const std::string& name : tenFileNames)
        ::unlink(name.c_str());
}
