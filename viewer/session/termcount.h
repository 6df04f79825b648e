#pragma once

#include "filebuffer.h"
#include "searchengine.h"

#include <cstdint>
#include <string>
#include <vector>

// A text to count in a buffer, matched as a search matches it.
struct CountedText {
    std::string text;
    bool caseSensitive = false;
    bool regular = false;
};

// The counts of several texts in a buffer's bytes, from its start, made a
// step at a time (a step counts every text in each piece of its bytes while
// the piece is at hand, the pieces shared among the cores), as grep -o
// counts: matches that do not overlap, none empty, none across a line end.
// A count belongs to the buffer's bytes as they were read when it began:
// it is made again when the buffer reads them otherwise (another encoding,
// layout, colour sequences) or holds other bytes.
class TextCount {
public:
    TextCount(const FileBuffer& buffer, const std::vector<CountedText>& texts);

    // Whether the count is of the buffer as it reads its bytes now.
    bool countsIn(const FileBuffer& buffer) const;
    // Whether it is of the buffer's bytes, however they are read now.
    bool isOf(const FileBuffer& buffer) const { return m_buffer == &buffer && m_data == buffer.text.data; }
    // Counts up to most more bytes (to a line end; to the end of what the
    // buffer read, short of a last line that may still grow). False when
    // stop stopped it: nothing of the step counts then.
    bool step(const FileBuffer& buffer, std::int64_t most, const StopCheck& stop);
    // Every byte is counted and the buffer's loading ended.
    bool done() const { return m_done; }
    const std::vector<std::int64_t>& counts() const { return m_counts; }

private:
    struct Reading {
        TextEncoding encoding;
        bool layout, colours;
        bool operator==(const Reading&) const = default;
    };
    static Reading readingOf(const FileBuffer& buffer);

    const FileBuffer* m_buffer;
    const char* m_data;
    Reading m_reading;
    std::vector<SearchPattern> m_patterns;
    std::vector<std::int64_t> m_counts;
    std::int64_t m_counted = 0;
    bool m_done = false;
};
