#include "termcount.h"

#include <algorithm>

namespace {

bool isLineEndByte(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// Where a step that begins at from ends: past the first line end at or
// after from + most, before end; end itself when there is none and the
// bytes are all there, else past the last line end before from + most
// (the last line may still grow).
std::int64_t stepEnd(const char* data, std::int64_t from, std::int64_t most, std::int64_t end, bool complete)
{
    std::int64_t at = std::min(from + most, end);
    while (at < end && !isLineEndByte(data[at]))
        ++at;
    if (at < end) {
        if (data[at] == '\r' && at + 1 < end && data[at + 1] == '\n')
            ++at;
        return at + 1;
    }
    if (complete)
        return end;
    std::int64_t back = std::min(from + most, end);
    while (back > from && !isLineEndByte(data[back - 1]))
        --back;
    return back;
}

} // namespace

TextCount::Reading TextCount::readingOf(const FileBuffer& buffer)
{
    return Reading{buffer.text.encoding, layoutShown(buffer), buffer.text.ansiColours};
}

TextCount::TextCount(const FileBuffer& buffer, const std::vector<CountedText>& texts)
    : m_buffer(&buffer), m_data(buffer.text.data), m_reading(readingOf(buffer)), m_counts(texts.size(), 0)
{
    for (const CountedText& t : texts)
        m_patterns.push_back(searchPatternFor(t.text.c_str(), t.caseSensitive, t.regular, buffer));
}

bool TextCount::countsIn(const FileBuffer& buffer) const
{
    return isOf(buffer) && m_reading == readingOf(buffer);
}

bool TextCount::step(const FileBuffer& buffer, std::int64_t most, const StopCheck& stop)
{
    if (m_done || !countsIn(buffer) || !m_data)
        return true;
    const bool complete = !buffer.text.loading();
    const std::int64_t end = buffer.text.bytes();
    const std::int64_t to = stepEnd(m_data, m_counted, std::max<std::int64_t>(most, 1), end, complete);
    if (to > m_counted) {
        // A text that does not compile counts nothing.
        std::vector<const SearchPattern*> good;
        std::vector<std::size_t> which;
        for (std::size_t k = 0; k < m_patterns.size(); ++k)
            if (!m_patterns[k].error()) {
                good.push_back(&m_patterns[k]);
                which.push_back(k);
            }
        const MatchCounts found = countMatchesIn(good, m_data + m_counted, m_data + to, stop);
        if (found.stopped)
            return false;
        for (std::size_t g = 0; g < good.size(); ++g)
            m_counts[which[g]] += found.counts[g];
        m_counted = to;
    }
    if (complete && m_counted >= end)
        m_done = true;
    return true;
}
