// Regular expressions on one long line where backtracking would try every
// place to the line's end: with a text that every match holds and the line
// lacks, with one it has, and with none (past the runs of a starred first
// element, or each place to the line's end: the square of the line, which the
// viewer's search can stop with Esc).
#include <pellix/regexp.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

void findInLine(benchmark::State& state, const char* expression, const std::string& line)
{
    const RegExp re(expression, 0);
    for (auto _ : state) {
        const RegExp::Span span = re.find(line.data(), line.size());
        benchmark::DoNotOptimize(span);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

// "b*X" in 200 KB of "b": no X, so no place is tried.
void RegExpLineWithoutTheRequiredText(benchmark::State& state)
{
    findInLine(state, "b*X", std::string(200000, 'b'));
}

// "b*bX" in 200 KB of "b" ending in X: the match at the start, found in one pass.
void RegExpLineWithTheRequiredTextAtItsEnd(benchmark::State& state)
{
    findInLine(state, "b*bX", std::string(200000, 'b') + "X");
}

// "b*[XY]" in 200 KB of "b": no literal text to look for, but a place inside
// the run of "b" a failed place has tried is passed over.
void RegExpLineWithNoRequiredText(benchmark::State& state)
{
    findInLine(state, "b*[XY]", std::string(200000, 'b'));
}

// "\(b*\)[XY]" in 20 KB of "b": every place is tried to the end of the line,
// which grows with the square of the line (Esc stops it in the viewer).
void RegExpLineEveryPlaceToItsEnd(benchmark::State& state)
{
    findInLine(state, "\\(b*\\)[XY]", std::string(20000, 'b'));
}

BENCHMARK(RegExpLineWithoutTheRequiredText)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RegExpLineWithTheRequiredTextAtItsEnd)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RegExpLineWithNoRequiredText)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RegExpLineEveryPlaceToItsEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
