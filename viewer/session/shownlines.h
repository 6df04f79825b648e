#pragma once

#include "units.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// The lines a filter shows, in ascending order, added at the end only, and
// kept compactly: as runs of consecutive lines (16 bytes a run) while those
// are few, and as a bitmap of every line up to the last one shown (a bit a
// line and a count every 512 lines) once runs would cost more. Either way
// a shown line's place and a line's place among the shown ones are found
// in logarithmic time.
class ShownLines {
public:
    ShownLines() = default;
    ShownLines(std::initializer_list<LineNumber> lines);

    std::int64_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    void clear();
    // Adds line, which comes after every line held.
    void push_back(LineNumber line);
    // Adds the lines [first, end), which come after every line held.
    void pushRange(LineNumber first, LineNumber end);

    // The index-th line shown (0 <= index < size()).
    LineNumber operator[](std::int64_t index) const;
    // How many of the lines shown come before line.
    std::int64_t countBefore(LineNumber line) const;
    bool contains(LineNumber line) const;
    // Every line shown, in order (for tests and small filters).
    std::vector<LineNumber> all() const;
    // The memory the lines take, in bytes.
    std::size_t memoryBytes() const;
    // Held as a bitmap rather than as runs.
    bool isBitmap() const { return m_bitmap; }

private:
    struct Run {
        LineNumber first;
        // The lines shown before the run: its place among them.
        std::int64_t before;
    };
    static constexpr int WordsPerBlock = 8;
    static constexpr int LinesPerBlock = 64 * WordsPerBlock;

    std::int64_t runLength(std::size_t run) const;
    // The run that holds line or is the last before it; -1 when none is.
    std::int64_t runAtOrBefore(LineNumber line) const;
    void toBitmap();
    void growBitmap(LineNumber line);

    std::vector<Run> m_runs;
    bool m_bitmap = false;
    std::vector<std::uint64_t> m_words;
    // For each block of WordsPerBlock words: the lines shown before it.
    std::vector<std::int64_t> m_blockBefore;
    std::int64_t m_count = 0;
    LineNumber m_last = -1;
};
