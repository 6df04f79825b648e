// The line index of a buffer: two linear passes over its data. The first
// counts the lines and finds out whether the data is binary; the second cuts
// the line ends in place and records where each line begins and the layout
// state it begins in.

#include "filebuffer.h"

#include "statusline.h"
#include "style.h"
#include "syntax.h"

#include <pellix/cstring.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';
constexpr std::size_t BlockBytes = 64;

// Bytes that flip bold (0x02) or underline (0x13); the top bit does not count.
bool isLayoutByte(unsigned char c)
{
    c &= 0x7F;
    return c == 0x02 || c == 0x13;
}

// Which bytes of a block of 64 matter to the index, one bit per byte.
struct BlockMasks {
    std::uint64_t lf = 0;
    std::uint64_t cr = 0;
    std::uint64_t nul = 0;
    std::uint64_t layout = 0;
};

// A short block: only the n bytes that belong to the data are looked at.
BlockMasks classifyBytes(const unsigned char* p, std::size_t n)
{
    BlockMasks m;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t bit = std::uint64_t(1) << i;
        m.lf |= p[i] == LF ? bit : 0;
        m.cr |= p[i] == CR ? bit : 0;
        m.nul |= p[i] == 0 ? bit : 0;
        m.layout |= isLayoutByte(p[i]) ? bit : 0;
    }
    return m;
}

#if defined(__SSE2__)
std::uint64_t movemask(__m128i v, int shift)
{
    return std::uint64_t(std::uint32_t(_mm_movemask_epi8(v))) << shift;
}

// The bytes of v that flip bold (0x02) or underline (0x13), top bit ignored.
__m128i layoutBytes(__m128i v)
{
    const __m128i c = _mm_and_si128(v, _mm_set1_epi8(0x7F));
    return _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(0x02)), _mm_cmpeq_epi8(c, _mm_set1_epi8(0x13)));
}

// Sixteen bytes at a time; this keeps both passes close to the speed of a
// plain memchr over the data.
BlockMasks classifyBlock(const unsigned char* p)
{
    const __m128i lf = _mm_set1_epi8(LF);
    const __m128i cr = _mm_set1_epi8(CR);
    const __m128i zero = _mm_setzero_si128();
    BlockMasks m;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        m.lf |= movemask(_mm_cmpeq_epi8(v, lf), 16 * k);
        m.cr |= movemask(_mm_cmpeq_epi8(v, cr), 16 * k);
        m.nul |= movemask(_mm_cmpeq_epi8(v, zero), 16 * k);
        m.layout |= movemask(layoutBytes(v), 16 * k);
    }
    return m;
}
#else
BlockMasks classifyBlock(const unsigned char* p)
{
    return classifyBytes(p, BlockBytes);
}
#endif

BlockMasks classifyAt(const unsigned char* data, std::size_t at, std::size_t n)
{
    return n - at >= BlockBytes ? classifyBlock(data + at) : classifyBytes(data + at, n - at);
}

// What the counting pass learns about the data.
struct Census {
    std::uint64_t terminators = 0; // every CR, LF, CR LF pair and NUL
    std::uint64_t cuts = 0;        // the CR and LF terminators: one patch each
    bool binary = false;
    bool layout = false;           // some byte flips bold or underline
    bool carriageReturns = false;  // some line ends in CR
};

// The exact census, block by block: right for any data.
Census takeCensusByBlocks(const unsigned char* data, std::size_t n)
{
    Census census;
    std::uint64_t crBefore = 0; // a CR in the last byte of the previous block
    std::uint64_t nulSeen = 0;
    std::uint64_t layoutSeen = 0;
    std::uint64_t crSeen = 0;
    for (std::size_t at = 0; at < n; at += BlockBytes) {
        const BlockMasks m = classifyAt(data, at, n);
        crSeen |= m.cr;
        // An LF right after a CR belongs to that CR's terminator.
        const std::uint64_t lfAlone = m.lf & ~(m.cr << 1 | crBefore);
        crBefore = m.cr >> 63;
        census.cuts += std::popcount(m.cr) + std::popcount(lfAlone);
        census.terminators += std::popcount(m.nul);
        nulSeen |= m.nul;
        layoutSeen |= m.layout;
    }
    census.terminators += census.cuts;
    census.binary = nulSeen != 0;
    census.layout = layoutSeen != 0;
    census.carriageReturns = crSeen != 0;
    return census;
}

#if defined(__SSE2__)
// The census of the usual text file, with LF line ends only: LFs are counted
// in byte-wide counters and CR, NUL and layout bytes only noticed. Returns
// false when the data holds a CR or a NUL, which the exact census must count.
bool takeLfCensus(const unsigned char* data, std::size_t n, Census& census)
{
    const __m128i lf = _mm_set1_epi8(LF);
    const __m128i cr = _mm_set1_epi8(CR);
    const __m128i zero = _mm_setzero_si128();
    __m128i crOrNul = zero;
    __m128i layout = zero;
    std::uint64_t lines = 0;
    std::size_t at = 0;
    while (n - at >= 16) {
        // Byte counters overflow after 255 rounds: add them up before that.
        __m128i counts = zero;
        const std::size_t rounds = std::min<std::size_t>((n - at) / 16, 255);
        for (std::size_t r = 0; r < rounds; ++r, at += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lf));
            crOrNul = _mm_or_si128(crOrNul, _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, zero)));
            layout = _mm_or_si128(layout, layoutBytes(v));
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        lines += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums))
                 + static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    bool odd = _mm_movemask_epi8(crOrNul) != 0;
    bool flips = _mm_movemask_epi8(layout) != 0;
    for (; at < n; ++at) {
        lines += data[at] == LF;
        odd |= data[at] == CR || data[at] == 0;
        flips |= isLayoutByte(data[at]);
    }
    if (odd)
        return false;
    census.terminators = census.cuts = lines;
    census.binary = false;
    census.layout = flips;
    return true;
}
#endif

Census takeCensus(const unsigned char* data, std::size_t n)
{
#if defined(__SSE2__)
    Census census;
    if (takeLfCensus(data, n, census))
        return census;
#endif
    return takeCensusByBlocks(data, n);
}

std::int32_t layoutState(bool bold, bool underline)
{
    return bold && underline ? BoldUnderline : bold ? Bold : underline ? Underline : None;
}

// The building pass: cuts each terminator, records each line's start.
class IndexBuilder {
public:
    IndexBuilder(FileBuffer& buffer, std::size_t n) : m_buffer(buffer), m_n(n) {}

    // Data with LF line ends only, no NUL and no layout bytes: every LF ends
    // a line, and memchr finds them about as fast as the memory delivers.
    void scanLineFeeds()
    {
        char* data = m_buffer.data;
        char* end = data + m_n;
        for (char* p = data; (p = static_cast<char*>(std::memchr(p, '\n', end - p))) != nullptr;) {
            m_buffer.lineEndPatches.add(static_cast<std::size_t>(p - data), '\n');
            *p++ = 0;
            if (m_next < m_buffer.count)
                m_buffer.lines[m_next++] = LineEntry{None, p};
        }
    }

    void scan(bool layout)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_buffer.data);
        std::size_t resume = 0; // past the LF of a CR LF pair
        for (std::size_t at = 0; at < m_n; at += BlockBytes) {
            const BlockMasks m = classifyAt(bytes, at, m_n);
            std::uint64_t wanted = m.lf | m.cr | (m_buffer.binary ? m.nul : 0) | (layout ? m.layout : 0);
            while (wanted) {
                const std::size_t i = at + std::countr_zero(wanted);
                wanted &= wanted - 1;
                if (i >= resume)
                    resume = visit(i);
            }
        }
    }

    // Byte by byte with the syntax scan; the NUL after an unterminated last
    // line ends that line.
    void scanWithSyntax(const Style& style)
    {
        LineStartScan syntax(style);
        char* data = m_buffer.data;
        const std::size_t end = m_n > 0 && (data[m_n - 1] == '\r' || data[m_n - 1] == '\n') ? m_n : m_n + 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < end; ++i) {
            const unsigned char c = data[i];
            if (c != CR && c != LF && c != 0) {
                syntax.advance(data + i, m_buffer.lines[m_next - 1].state);
                flipLayout(c);
                continue;
            }
            const char last = i > lineStart ? data[i - 1] : 0;
            const std::size_t next = cut(i);
            std::int32_t state;
            if (!syntax.carriesOver(last, state))
                state = layoutState(m_bold, m_underline);
            if (startLine(next, state))
                syntax.startLine(state);
            lineStart = next;
            i = next - 1;
        }
    }

private:
    // One byte the block masks picked out; returns where the scan goes on.
    // In UTF-8 text the masks' bytes 0x82 and 0x93 are parts of characters.
    std::size_t visit(std::size_t i)
    {
        const auto c = static_cast<unsigned char>(m_buffer.data[i]);
        if (flipLayout(c) || (c & 0x80))
            return i + 1;
        const std::size_t next = cut(i);
        startLine(next, layoutState(m_bold, m_underline));
        return next;
    }

    bool flipLayout(unsigned char c)
    {
        if (m_buffer.binary)
            return false;
        if (m_buffer.encoding == TextEncoding::Utf8 && (c & 0x80))
            return false;
        if ((c & 0x7F) == 0x02)
            m_bold = !m_bold;
        else if ((c & 0x7F) == 0x13)
            m_underline = !m_underline;
        else
            return false;
        return true;
    }

    // Replaces a CR or LF terminator by NUL, remembering it; returns the
    // offset of the next line. The LF of a CR LF pair stays in the data,
    // outside every line.
    std::size_t cut(std::size_t i)
    {
        char* data = m_buffer.data;
        const char c = data[i];
        if (c == 0)
            return i + 1;
        m_buffer.lineEndPatches.add(i, c);
        data[i] = 0;
        if (c == '\r' && i + 1 < m_n && data[i + 1] == '\n')
            return i + 2;
        return i + 1;
    }

    // A terminator as the last byte leaves data + n, the final NUL: an empty string.
    bool startLine(std::size_t offset, std::int32_t state)
    {
        if (m_next >= m_buffer.count)
            return false;
        m_buffer.lines[m_next++] = LineEntry{state, m_buffer.data + offset};
        return true;
    }

    FileBuffer& m_buffer;
    std::size_t m_n;
    std::int32_t m_next = 1;
    bool m_bold = false;
    bool m_underline = false;
};

} // namespace

void LineEndPatches::restore(char* data) const
{
    for (std::uint64_t c : m_cuts)
        data[c >> 1] = (c & 1) ? '\r' : '\n';
}

void LineEndPatches::cut(char* data) const
{
    for (std::uint64_t c : m_cuts)
        data[c >> 1] = 0;
}

int FileBuffer::index()
{
    const std::size_t n = static_cast<std::size_t>(fileInfo->size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const Census census = takeCensus(bytes, n);
    if (census.binary)
        StatusLine::showMessage("Binary file detected...");
    binary = census.binary ? 1 : 0;
    std::uint64_t lineCount = census.terminators;
    if (n == 0 || (!binary && bytes[n - 1] != CR && bytes[n - 1] != LF))
        ++lineCount;

    std::free(lines);
    lines = nullptr;
    count = 0;
    lineEndPatches.clear();
    if (lineCount > INT32_MAX) {
        return EFBIG;
    }
    lines = static_cast<LineEntry*>(std::malloc(lineCount * sizeof(LineEntry)));
    if (!lines) {
        return ENOMEM;
    }
    count = static_cast<std::int32_t>(lineCount);
    lines[0] = LineEntry{None, data};
    lineEndPatches.reserve(census.cuts);

    IndexBuilder builder(*this, n);
    if (style && style->hasSyntax() && !binary)
        builder.scanWithSyntax(*style);
    else if (!binary && !census.layout && !census.carriageReturns)
        builder.scanLineFeeds();
    else
        builder.scan(census.layout && !binary);
    return 0;
}
