#pragma once

#include "settings.h"
#include "searchengine.h"
#include "textfinder.h"

#include <cstdint>
#include <optional>
#include <string>

// What a hex view's search looks for: bytes given in hex, exactly (they may
// hold NULs, which a text never does), or a text by a case rule.
class HexPattern {
public:
    explicit HexPattern(std::string bytes);
    HexPattern(const char* text, CaseRule rule);

    // The first place in [begin, end) where the bytes stand, or null.
    const char* find(const char* begin, const char* end) const;
    std::size_t length() const { return m_bytes.empty() ? m_finder.length() : m_bytes.size(); }
    // How many bytes the match that find returned at p takes (before end).
    std::size_t lengthAt(const char* p, const char* end) const
    {
        return m_bytes.empty() ? m_finder.lengthAt(p, end) : m_bytes.size();
    }

private:
    std::string m_bytes;
    TextFinder m_finder;
};

// The bytes of "#ff d8 ff" or "#ffd8ff": pairs of hex digits after the '#',
// with spaces only between pairs; none when the text is not that.
std::optional<std::string> hexBytes(const char* text);
// The pattern of an answer: "#" and hex bytes, or a text matched exactly
// or ignoring case (whole UTF-8 characters in a text shown as UTF-8); none
// for a '#' that hex bytes do not follow.
std::optional<HexPattern> hexPatternFor(const char* text, bool caseSensitive, TextEncoding encoding);

// Where bytes were found: an offset and a length, offset -1 when nowhere.
struct BytesFound {
    std::int64_t offset = -1;
    std::int64_t length = 0;
    // The stop check stopped the search first.
    bool stopped = false;
};
// The first match in the size bytes of data that starts at or after from;
// the stop check is asked between pieces of some megabytes.
BytesFound findBytesForward(const HexPattern& pattern, const char* data, std::int64_t size, std::int64_t from,
                            const StopCheck& stop);
// The last match that starts before before, a piece at a time going back.
BytesFound findBytesBackward(const HexPattern& pattern, const char* data, std::int64_t size, std::int64_t before,
                             const StopCheck& stop);
