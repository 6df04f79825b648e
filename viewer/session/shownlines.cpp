// The lines a filter shows: runs while they are few, a bitmap with a count
// every block once runs would cost more.

#include "shownlines.h"

#include <algorithm>
#include <bit>

namespace {

// Runs may cost this much more than the bitmap before they give way to it:
// a filter of a few runs never turns into a bitmap of a long file.
constexpr std::size_t RunSlackBytes = 4096;

std::size_t bitmapBytes(LineNumber lines)
{
    const auto n = static_cast<std::size_t>(std::max<LineNumber>(lines, 0));
    return (n + 63) / 64 * sizeof(std::uint64_t) + (n + 511) / 512 * sizeof(std::int64_t);
}

// The place of the n-th set bit of word (n below its count of set bits).
int nthSetBit(std::uint64_t word, std::int64_t n)
{
    // Each step clears the lowest set bit: word 0b101100 with n 1 becomes 0b101000, whose lowest
    // set bit is 3.
    for (; n > 0; --n)
        word &= word - 1;
    return std::countr_zero(word);
}

} // namespace

ShownLines::ShownLines(std::initializer_list<LineNumber> lines)
{
    for (const LineNumber line : lines)
        push_back(line);
}

void ShownLines::clear()
{
    *this = ShownLines();
}

void ShownLines::push_back(LineNumber line)
{
    pushRange(line, line + 1);
}

void ShownLines::pushRange(LineNumber first, LineNumber end)
{
    // Lines must come in ascending order: lines at or before the last one held are dropped, so an
    // overlap is trimmed.
    first = std::max(first, m_last + 1);
    if (end <= first)
        return;
    if (!m_bitmap) {
        // A range right after the last line extends the last run, whose length follows from the
        // next run's before or m_count; otherwise a new run starts with the count of lines before
        // it.
        if (m_runs.empty() || first != m_last + 1)
            m_runs.push_back(Run{first, m_count});
        m_count += end - first;
        m_last = end - 1;
        // Runs give way once they cost more than the bitmap up to the last line plus the slack.
        if (m_runs.size() * sizeof(Run) > bitmapBytes(m_last + 1) + RunSlackBytes)
            toBitmap();
        return;
    }
    // A block at a time, so that each new block starts after every line
    // before it.
    for (LineNumber line = first; line < end;) {
        // The piece ends at the end of line's block or at end, whichever is first.
        const LineNumber pieceEnd = std::min(end, (line / LinesPerBlock + 1) * LinesPerBlock);
        growBitmap(pieceEnd - 1);
        for (LineNumber at = line; at < pieceEnd;) {
            const int bit = static_cast<int>(at % 64);
            const int bits = static_cast<int>(std::min<LineNumber>(64 - bit, pieceEnd - at));
            // Shifting by 64 is undefined, so a whole word is built apart. At 70 with the piece
            // ending at 75: bit 6, 5 bits, 0b11111 shifted by 6.
            const std::uint64_t ones = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
            m_words[static_cast<std::size_t>(at / 64)] |= ones << bit;
            at += bits;
        }
        m_count += pieceEnd - line;
        m_last = pieceEnd - 1;
        line = pieceEnd;
    }
}

// Blocks added for lines after every line held start after all of them.
void ShownLines::growBitmap(LineNumber line)
{
    const auto words = static_cast<std::size_t>(line / 64 + 1);
    if (words > m_words.size())
        m_words.resize(words, 0);
    const std::size_t blocks = (words + WordsPerBlock - 1) / WordsPerBlock;
    if (blocks > m_blockBefore.size())
        m_blockBefore.resize(blocks, m_count);
}

void ShownLines::toBitmap()
{
    // The runs are moved out and the state reset so that pushRange replays each run into the
    // bitmap, its length taken from the next run's before or the old count.
    const std::vector<Run> runs = std::move(m_runs);
    const std::int64_t count = m_count;
    m_runs = {};
    m_count = 0;
    m_last = -1;
    m_bitmap = true;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::int64_t length = (i + 1 < runs.size() ? runs[i + 1].before : count) - runs[i].before;
        pushRange(runs[i].first, runs[i].first + length);
    }
}

std::int64_t ShownLines::runLength(std::size_t run) const
{
    return (run + 1 < m_runs.size() ? m_runs[run + 1].before : m_count) - m_runs[run].before;
}

std::int64_t ShownLines::runAtOrBefore(LineNumber line) const
{
    // The first run starting after line, minus one: the run at or before it, -1 when line comes
    // before every run.
    const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), line,
                                        [](LineNumber l, const Run& run) { return l < run.first; });
    return (after - m_runs.begin()) - 1;
}

LineNumber ShownLines::operator[](std::int64_t index) const
{
    if (!m_bitmap) {
        // The last run whose before is at most index; index must be below the count.
        const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), index,
                                            [](std::int64_t i, const Run& run) { return i < run.before; });
        const Run& run = *(after - 1);
        return run.first + (index - run.before);
    }
    const auto block = static_cast<std::size_t>(
        std::upper_bound(m_blockBefore.begin(), m_blockBefore.end(), index) - m_blockBefore.begin() - 1);
    std::int64_t left = index - m_blockBefore[block];
    for (std::size_t w = block * WordsPerBlock; w < m_words.size(); ++w) {
        const int set = std::popcount(m_words[w]);
        if (left < set)
            return static_cast<LineNumber>(w) * 64 + nthSetBit(m_words[w], left);
        left -= set;
    }
    return m_last;
}

std::int64_t ShownLines::countBefore(LineNumber line) const
{
    if (line > m_last)
        return m_count;
    if (line <= 0)
        return 0;
    if (!m_bitmap) {
        const std::int64_t run = runAtOrBefore(line);
        if (run < 0)
            return 0;
        const Run& r = m_runs[static_cast<std::size_t>(run)];
        return r.before + std::min(line - r.first, runLength(static_cast<std::size_t>(run)));
    }
    const auto word = static_cast<std::size_t>(line / 64);
    const std::size_t block = word / WordsPerBlock;
    std::int64_t count = m_blockBefore[block];
    for (std::size_t w = block * WordsPerBlock; w < word; ++w)
        count += std::popcount(m_words[w]);
    const int bit = static_cast<int>(line % 64);
    // Counts the set bits below line's bit in its own word.
    return count + std::popcount(m_words[word] & ((std::uint64_t{1} << bit) - 1));
}

bool ShownLines::contains(LineNumber line) const
{
    if (line < 0 || line > m_last)
        return false;
    if (m_bitmap)
        return (m_words[static_cast<std::size_t>(line / 64)] >> (line % 64)) & 1;
    const std::int64_t run = runAtOrBefore(line);
    return run >= 0 && line - m_runs[static_cast<std::size_t>(run)].first < runLength(static_cast<std::size_t>(run));
}

std::vector<LineNumber> ShownLines::all() const
{
    std::vector<LineNumber> lines;
    lines.reserve(static_cast<std::size_t>(m_count));
    // Each line is looked up by index, a search per line.
    for (std::int64_t i = 0; i < m_count; ++i)
        lines.push_back((*this)[i]);
    return lines;
}

std::size_t ShownLines::memoryBytes() const
{
    // Counts the capacity reserved, not only what is in use.
    return m_runs.capacity() * sizeof(Run) + m_words.capacity() * sizeof(std::uint64_t) +
           m_blockBefore.capacity() * sizeof(std::int64_t);
}
