// Searching bytes for a text or for bytes given in hex: a piece at a time,
// the stop check asked between pieces.

#include "hexfind.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace {

// The bytes looked at between questions to the stop check.
constexpr std::int64_t SearchPieceBytes = 16 << 20;

// Gives 0..15 for a hex digit in either case and -1 for any other character, so 'B' becomes 'b'
// and then 11.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

std::optional<std::string> hexBytes(const char* text)
{
    std::string bytes;
    int high = -1;
    // Starts past text[0], the '#' that hexPatternFor has already checked, so text must hold at
    // least one character.
    for (const char* p = text + 1; *p; ++p) {
        if (*p == ' ') {
            // A space after a pair's first digit would split that pair, so the whole text is
            // rejected.
            if (high >= 0)
                return std::nullopt;
            continue;
        }
        const int v = hexValue(*p);
        if (v < 0)
            return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            // The first digit is the high nibble: "d8" gives 13 << 4 | 8, which is 0xD8.
            bytes += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    // An odd count of digits, or no digits at all, gives no bytes.
    if (high >= 0 || bytes.empty())
        return std::nullopt;
    return bytes;
}

// Non-empty m_bytes sends find to the byte search, and hexBytes never returns empty bytes.
HexPattern::HexPattern(std::string bytes) : m_bytes(std::move(bytes)), m_finder("", CaseRule::Exact) {}

HexPattern::HexPattern(const char* text, CaseRule rule) : m_finder(text, rule) {}

const char* HexPattern::find(const char* begin, const char* end) const
{
    if (m_bytes.empty())
        return m_finder.find(begin, end);
    // A range shorter than the bytes cannot hold them, so memmem is not asked.
    if (end - begin < static_cast<std::ptrdiff_t>(m_bytes.size()))
        return nullptr;
    return static_cast<const char*>(
        ::memmem(begin, static_cast<std::size_t>(end - begin), m_bytes.data(), m_bytes.size()));
}

// A '#' that hex bytes do not follow gives no pattern at all, not a search for the literal text.
std::optional<HexPattern> hexPatternFor(const char* text, bool caseSensitive, TextEncoding encoding)
{
    if (text[0] == '#') {
        std::optional<std::string> bytes = hexBytes(text);
        if (!bytes)
            return std::nullopt;
        return HexPattern(std::move(*bytes));
    }
    const CaseRule rule = caseSensitive                    ? CaseRule::Exact
                          : encoding == TextEncoding::Utf8 ? CaseRule::IgnoreCaseUtf8
                                                           : CaseRule::IgnoreCase;
    return HexPattern(text, rule);
}

// Each piece is searched a little past its end so that no match across the
// boundary is missed.
BytesFound findBytesForward(const HexPattern& finder, const char* data, std::int64_t size, std::int64_t from,
                            const StopCheck& stop)
{
    // A match that starts inside a piece may run into the next one, so each search reaches past
    // the piece's end by four times the pattern length. A 3-byte match at pieceEnd - 1 still lies
    // inside that reach.
    const std::int64_t overlap = static_cast<std::int64_t>(finder.length()) * 4;
    for (std::int64_t p = std::max<std::int64_t>(from, 0); p < size;) {
        const std::int64_t pieceEnd = std::min(size, p + SearchPieceBytes);
        const char* hit = finder.find(data + p, data + std::min(size, pieceEnd + overlap));
        if (hit)
            return BytesFound{hit - data, static_cast<std::int64_t>(finder.lengthAt(hit, data + size))};
        p = pieceEnd;
        // The stop check is asked only while bytes remain, so a search that ran to the end is
        // never reported as stopped.
        if (p < size && stop && stop())
            return BytesFound{-1, 0, true};
    }
    return {};
}

BytesFound findBytesBackward(const HexPattern& finder, const char* data, std::int64_t size, std::int64_t before,
                             const StopCheck& stop)
{
    const std::int64_t overlap = static_cast<std::int64_t>(finder.length()) * 4;
    for (std::int64_t high = std::min(before, size); high > 0;) {
        const std::int64_t low = std::max<std::int64_t>(high - SearchPieceBytes, 0);
        const char* const end = data + std::min(size, high + overlap);
        BytesFound last;
        // Searching forward again from just past each hit keeps the last match in the piece,
        // overlapping matches included.
        for (const char* p = data + low; p < data + high;) {
            const char* hit = finder.find(p, end);
            // A hit at or past high was already searched by the piece above, or lies past before.
            if (!hit || hit >= data + high)
                break;
            last = BytesFound{hit - data, static_cast<std::int64_t>(finder.lengthAt(hit, data + size))};
            p = hit + 1;
        }
        if (last.offset >= 0)
            return last;
        // This piece had no match, so the search steps down to the piece below it.
        high = low;
        if (high > 0 && stop && stop())
            return BytesFound{-1, 0, true};
    }
    return {};
}
