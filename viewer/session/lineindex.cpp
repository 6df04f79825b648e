// The line index of a buffer: one linear pass over its bytes as they come,
// which records where each line begins and the states it begins in. The
// bytes themselves are never written.

#include "lineindex.h"

#include "filebuffer.h"
#include "simd.h"
#include "style.h"
#include "syntax.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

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

// The quick look goes over pieces of this size before the scan looks again
// at what it has to do.
constexpr std::uint64_t PieceBytes = 64 * 1024;

// Where the last line end before end lies, or from when there is none:
// a stream scanned with syntax stops there, so that the look-ahead of the
// syntax scan never reads bytes that have not arrived.
std::uint64_t afterLastLineEnd(const char* data, std::uint64_t from, std::uint64_t end)
{
    for (std::uint64_t i = end; i > from; --i) {
        const char c = data[i - 1];
        if (c == '\n' || c == '\r' || c == 0)
            return i;
    }
    return from;
}

} // namespace

LineIndex::LineIndex(std::uint64_t maxLines) : m_capacity(maxLines)
{
}

LineIndex::~LineIndex()
{
    forget();
}

LineIndex::Slot& LineIndex::slot(std::uint64_t k) const
{
    // Chunk c holds the blocks from (2^c - 1) * FirstChunk on.
    const std::uint64_t j = (k >> FirstChunkBits) + 1;
    const int chunk = std::bit_width(j) - 1;
    const std::uint64_t within = k - ((std::uint64_t(1) << chunk) - 1) * chunkBlocks(0);
    return m_chunks[chunk][within];
}

bool LineIndex::startBlock(std::uint64_t line, std::uint64_t offset, std::uint8_t states, ScanState scan)
{
    const std::uint64_t j = (m_blocks >> FirstChunkBits) + 1;
    const int chunk = std::bit_width(j) - 1;
    if (chunk >= Chunks)
        return false;
    if (!m_chunks[chunk]) {
        // Zeros are a valid value of the atomics; pages are taken as they
        // are written.
        void* at = ::mmap(nullptr, chunkBlocks(chunk) * sizeof(Slot), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at == MAP_FAILED)
            return false;
        m_chunks[chunk] = static_cast<Slot*>(at);
    }
    Slot& s = slot(m_blocks);
    s.line.store(line | std::uint64_t(scan.bits) << OffsetBits, std::memory_order_relaxed);
    s.offset.store(offset | std::uint64_t(states) << OffsetBits, std::memory_order_relaxed);
    ++m_blocks;
    m_blockLine = line;
    m_blockOffset = offset;
    return true;
}

void LineIndex::setLastStates(std::uint8_t states)
{
    m_lastStates = states;
    if (m_blocks > 0 && m_blockLine + 1 == m_appended) {
        Slot& s = slot(m_blocks - 1);
        s.offset.store((s.offset.load(std::memory_order_relaxed) & OffsetMask) | std::uint64_t(states) << OffsetBits,
                       std::memory_order_relaxed);
    }
}

bool LineIndex::takeOver(const LineIndex& later)
{
    if (m_appended == 0 || later.m_appended == 0 || later.m_forgotten)
        return false;
    // The later index's first line is this one's last; its first block
    // goes on in this one's last.
    const std::uint64_t base = m_appended - 1;
    if (base + later.m_appended > m_capacity)
        return false;
    for (std::uint64_t k = 1; k < later.m_blocks; ++k) {
        const Block b = later.block(k);
        if (!startBlock(base + b.line, b.offset, b.states, b.scan))
            return false;
    }
    m_appended = base + later.m_appended;
    m_lastOffset = later.m_lastOffset;
    m_lastStates = later.m_lastStates;
    return true;
}

void LineIndex::publish()
{
    m_publishedBlocks.store(m_blocks, std::memory_order_release);
    m_publishedLast.store(m_lastOffset, std::memory_order_release);
    m_published.store(m_appended, std::memory_order_release);
}

LineIndex::Block LineIndex::block(std::uint64_t k) const
{
    const Slot& s = slot(k);
    const std::uint64_t line = s.line.load(std::memory_order_relaxed);
    const std::uint64_t offset = s.offset.load(std::memory_order_relaxed);
    Block b;
    b.line = line & OffsetMask;
    b.scan.bits = static_cast<std::uint8_t>(line >> OffsetBits);
    b.offset = offset & OffsetMask;
    b.states = static_cast<std::uint8_t>(offset >> OffsetBits);
    return b;
}

namespace {

// The last of the blocks 0 to high for which before holds (block 0 when
// none does), before holding for a first run of them.
template <typename Before>
std::uint64_t lastBlockWhere(std::uint64_t high, Before before)
{
    std::uint64_t low = 0;
    while (low < high) {
        const std::uint64_t middle = low + (high - low + 1) / 2;
        if (before(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

} // namespace

std::uint64_t LineIndex::blockOfLine(std::uint64_t line) const
{
    const std::uint64_t blocks = publishedBlocks();
    return lastBlockWhere(blocks > 0 ? blocks - 1 : 0, [&](std::uint64_t k) { return block(k).line <= line; });
}

std::uint64_t LineIndex::blockHolding(std::uint64_t offset, std::uint64_t lines) const
{
    const std::uint64_t blocks = publishedBlocks();
    std::uint64_t high = blocks > 0 ? blocks - 1 : 0;
    // Blocks published after the snapshot of lines are not looked at.
    while (high > 0 && block(high).line >= lines)
        --high;
    return lastBlockWhere(high, [&](std::uint64_t k) { return block(k).offset <= offset; });
}

void LineIndex::forget()
{
    for (int c = 0; c < Chunks; ++c) {
        if (m_chunks[c])
            ::munmap(m_chunks[c], chunkBlocks(c) * sizeof(Slot));
        m_chunks[c] = nullptr;
    }
    m_forgotten = true;
    m_capacity = 0;
}

std::uint64_t LineIndex::memoryUsed() const
{
    // The pages written so far, and the chunk table.
    const std::uint64_t written = m_forgotten ? 0 : m_blocks * sizeof(Slot);
    constexpr std::uint64_t Page = 4096;
    return (written + Page - 1) / Page * Page + sizeof(m_chunks);
}

std::uint64_t LineIndex::mostMemoryFor(std::uint64_t bytes)
{
    // Every block but the last holds BlockLines lines or spans BlockBytes,
    // and at most one line begins at each byte (and one after the last).
    const std::uint64_t blocks = (bytes + 1) / BlockLines + bytes / BlockBytes + 8;
    constexpr std::uint64_t Page = 4096;
    return (blocks * sizeof(Slot) + Page - 1) / Page * Page + sizeof(m_chunks);
}

void LineLookup::clear()
{
    for (Kept& k : m_kept)
        k = Kept{};
    m_last = 0;
}

const LineLookup::Kept& LineLookup::blockWith(const Source& source, std::uint64_t line)
{
    // Most looks are at the block looked at last, or at one kept.
    const auto holds = [&](const Kept& k) {
        return k.index == source.index && line >= k.first && line < k.first + k.lines &&
               (!k.last || k.bytes == source.bytes);
    };
    if (holds(m_kept[m_last])) {
        m_kept[m_last].used = ++m_uses;
        return m_kept[m_last];
    }
    for (std::size_t i = 0; i < KeptBlocks; ++i) {
        if (holds(m_kept[i])) {
            m_last = i;
            m_kept[i].used = ++m_uses;
            return m_kept[i];
        }
    }
    return scanBlock(source, source.index->blockOfLine(line));
}

// The block's lines found again from its start: up to the next block's
// start, or in the last block up to the lines published. A file changed
// under its mapping may give fewer; the missing lines then begin where the
// block ends.
const LineLookup::Kept& LineLookup::scanBlock(const Source& source, std::uint64_t block)
{
    const LineIndex& index = *source.index;
    // The block kept with fewer lines (the last, grown since), else the
    // one used longest ago.
    std::size_t slot = 0;
    for (std::size_t i = 1; i < KeptBlocks; ++i)
        if (m_kept[i].used < m_kept[slot].used)
            slot = i;
    for (std::size_t i = 0; i < KeptBlocks; ++i)
        if (m_kept[i].index == &index && m_kept[i].block == block)
            slot = i;
    Kept& kept = m_kept[slot];
    const LineIndex::Block b = index.block(block);
    const bool last = block + 1 >= index.publishedBlocks();
    const LineIndex::Block next = last ? LineIndex::Block{} : index.block(block + 1);
    const std::uint64_t lines = last ? source.lines - b.line : next.line - b.line;
    const std::uint64_t end = last ? source.bytes : next.offset;
    FoundLines found;
    found.entries = std::move(kept.entries);
    found.entries.clear();
    // The syntax scan decides a line's states at its first non-blank
    // character: the block's last line is scanned to there.
    found.most = lines;
    found.settle = index.syntax() != nullptr;
    found.entries.reserve(lines + 1);
    if (lines > 1 || index.syntax()) {
        IndexScanner scanner(found, index, b);
        scanner.scan(source.data, end, !last || source.ended);
    } else {
        found.add(b.offset, b.states);
    }
    const std::uint64_t fill = found.entries.empty() ? b.offset : found.entries.back() & LineIndex::OffsetMask;
    found.entries.resize(lines, std::min(fill, end));
    if (!last)
        found.entries.push_back(next.offset | std::uint64_t(next.states) << LineIndex::OffsetBits);
    kept.index = &index;
    kept.block = block;
    kept.first = b.line;
    kept.lines = lines;
    kept.last = last;
    kept.bytes = source.bytes;
    kept.entries = std::move(found.entries);
    kept.used = ++m_uses;
    m_last = slot;
    return kept;
}

std::uint64_t LineLookup::offset(const Source& source, std::uint64_t line)
{
    const Kept& k = blockWith(source, line);
    return k.entries[line - k.first] & LineIndex::OffsetMask;
}

std::uint8_t LineLookup::states(const Source& source, std::uint64_t line)
{
    const Kept& k = blockWith(source, line);
    return static_cast<std::uint8_t>(k.entries[line - k.first] >> LineIndex::OffsetBits);
}

std::uint64_t LineLookup::nextOffset(const Source& source, std::uint64_t line)
{
    const Kept& k = blockWith(source, line);
    if (line + 1 - k.first < k.entries.size())
        return k.entries[line + 1 - k.first] & LineIndex::OffsetMask;
    return offset(source, line + 1);
}

std::uint64_t LineLookup::lineHolding(const Source& source, std::uint64_t offset)
{
    const std::uint64_t block = source.index->blockHolding(offset, source.lines);
    const Kept& k = blockWith(source, source.index->block(block).line);
    // The last of the block's lines that begins at or before offset.
    const auto begin = k.entries.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(k.lines);
    const auto after = std::upper_bound(begin, end, offset, [](std::uint64_t at, std::uint64_t entry) {
        return at < (entry & LineIndex::OffsetMask);
    });
    return k.first + static_cast<std::uint64_t>(std::max<std::ptrdiff_t>(after - begin, 1) - 1);
}

std::int32_t IndexScanner::Layout::state() const
{
    return bold && underline ? BoldUnderline : bold ? Bold : underline ? Underline : None;
}

IndexScanner::IndexScanner(LineIndex& index, const Style* syntax, std::uint64_t start)
    : m_index(&index), m_at(start), m_lineStart(start)
{
    useSyntax(syntax);
    m_index->append(start, 0, ScanState{});
}

IndexScanner::IndexScanner(FoundLines& found, const LineIndex& index, const LineIndex::Block& block)
    : m_found(&found), m_at(block.offset), m_lineStart(block.offset), m_readsAhead(index.readsAhead())
{
    if (const Style* syntax = index.syntax())
        m_syntax = std::make_unique<LineStartScan>(*syntax);
    const auto layout = [](std::int32_t state) {
        Layout l;
        l.bold = (state & Bold) != 0;
        l.underline = (state & Underline) != 0;
        return l;
    };
    m_bytes = layout(block.scan.bytesLayout());
    m_utf8 = layout(block.scan.utf8Layout());
    m_binary = block.scan.binary();
    m_lineState = block.scan.lineState();
    if (m_syntax)
        m_syntax->startLine(m_lineState);
    found.add(block.offset, block.states);
}

IndexScanner::~IndexScanner() = default;

void IndexScanner::useSyntax(const Style* syntax)
{
    if (syntax && syntax->hasTokens())
        m_syntax = std::make_unique<LineStartScan>(*syntax);
    else
        m_syntax.reset();
    if (m_index)
        m_index->scanWith(m_syntax ? syntax : nullptr, m_readsAhead);
}

void IndexScanner::readsAhead(bool on)
{
    m_readsAhead = on;
    if (m_index)
        m_index->scanWith(m_index->syntax(), on);
}

ScanState IndexScanner::scanState(std::int32_t lineState) const
{
    return ScanState::of(m_bytes.state(), m_utf8.state(), lineState, m_binary);
}

void IndexScanner::setLastStates(std::uint8_t states)
{
    if (m_found) {
        std::uint64_t& last = m_found->entries.back();
        last = (last & LineIndex::OffsetMask) | std::uint64_t(states) << LineIndex::OffsetBits;
    } else {
        m_index->setLastStates(states);
    }
}

bool IndexScanner::scan(const char* data, std::uint64_t available, bool ended)
{
    std::uint64_t end = available;
    // A CR may be the first half of a CR LF pair.
    if (!ended && end > m_at && data[end - 1] == '\r')
        --end;
    bool grown = true;
    while (grown && m_at < end) {
        if (m_syntax && !m_binary) {
            const std::uint64_t before = m_at;
            grown = scanWithSyntax(data, end, ended);
            // A stream's unended line waits for its end.
            if (m_at == before && !m_binary)
                break;
            continue;
        }
        // The quick look takes whole blocks of LF-only text; the exact
        // scan the block that stopped it, or the short end.
        const std::uint64_t pieceEnd = std::min(end, m_at + PieceBytes);
        grown = scanLineFeeds(data, pieceEnd);
        if (grown && m_at < pieceEnd)
            grown = scanBlocks(data, std::min(pieceEnd, m_at + BlockBytes), end);
    }
    return grown;
}

// The scan reads the data at the offsets of the whole: the window stands
// in for it at base. Through an integer, as the window's start less base
// lies outside it; only bytes from base on are read.
bool IndexScanner::scanWindow(const char* window, std::uint64_t base, std::uint64_t available, bool ended)
{
    const auto whole = reinterpret_cast<std::uintptr_t>(window) - static_cast<std::uintptr_t>(base);
    return scan(reinterpret_cast<const char*>(whole), available, ended);
}

bool IndexScanner::layoutOff() const
{
    return m_bytes.state() == None && m_utf8.state() == None;
}

bool IndexScanner::takeOver(const IndexScanner& later, const LineIndex& laterIndex)
{
    if (!m_index->takeOver(laterIndex))
        return false;
    m_at = later.m_at;
    m_lineStart = later.m_lineStart;
    m_binary = m_binary || later.m_binary;
    m_bytes = later.m_bytes;
    m_utf8 = later.m_utf8;
    return true;
}

std::uint8_t IndexScanner::currentStates() const
{
    return LineIndex::packStates(m_bytes.state(), m_utf8.state());
}

// Blocks of 64 bytes whose only byte that matters is LF: every LF ends a
// line, found from one look at the block that also makes sure of the rest.
// Stops at the first block that holds a CR, a NUL or a layout byte, which
// the exact scan takes.
bool IndexScanner::scanLineFeeds(const char* data, std::uint64_t end)
{
#if VIDREL_WIDE
    if (widePaths())
        return scanLineFeedsWide(data, end);
#endif
    const std::uint8_t states = currentStates();
    const ScanState scan = scanState(None);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::uint64_t at = m_at;
    for (; end - at >= BlockBytes; at += BlockBytes) {
        std::uint64_t lf = 0;
#if defined(__SSE2__)
        const __m128i lfs = _mm_set1_epi8(LF);
        const __m128i space = _mm_set1_epi8(' ');
        __m128i v[4];
        // Every byte that may matter besides LF is a control (below a
        // space) or has its top bit set (below a space, compared signed):
        // plain ASCII text needs no closer look.
        __m128i candidates = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 16 * k));
            const __m128i isLf = _mm_cmpeq_epi8(v[k], lfs);
            lf |= movemask(isLf, 16 * k);
            candidates = _mm_or_si128(candidates, _mm_andnot_si128(isLf, _mm_cmplt_epi8(v[k], space)));
        }
        if (_mm_movemask_epi8(candidates) != 0) {
            const __m128i crs = _mm_set1_epi8(static_cast<char>(CR));
            const __m128i zero = _mm_setzero_si128();
            __m128i odd = zero;
            for (const __m128i& x : v)
                odd = _mm_or_si128(odd, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, crs), _mm_cmpeq_epi8(x, zero)),
                                                     layoutBytes(x)));
            if (_mm_movemask_epi8(odd) != 0)
                break;
        }
#else
        const BlockMasks m = classifyBlock(bytes + at);
        if (m.cr | m.nul | m.layout)
            break;
        lf = m.lf;
#endif
        if (lf && !takeLineFeeds(at, lf, states, scan))
            return false;
    }
    m_at = at;
    return true;
}

#if VIDREL_WIDE
VIDREL_WIDE_TARGET bool IndexScanner::scanLineFeedsWide(const char* data, std::uint64_t end)
{
    const std::uint8_t states = currentStates();
    const ScanState scan = scanState(None);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const __m256i lfs = _mm256_set1_epi8(LF);
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i crs = _mm256_set1_epi8(static_cast<char>(CR));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_set1_epi8(0x7F);
    const __m256i bold = _mm256_set1_epi8(0x02);
    const __m256i underline = _mm256_set1_epi8(0x13);
    std::uint64_t at = m_at;
    for (; end - at >= BlockBytes; at += BlockBytes) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 32));
        const __m256i aLf = _mm256_cmpeq_epi8(a, lfs);
        const __m256i bLf = _mm256_cmpeq_epi8(b, lfs);
        const std::uint64_t lf = static_cast<std::uint32_t>(_mm256_movemask_epi8(aLf)) |
                                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(bLf))) << 32;
        // As in the narrow look: controls and bytes with the top bit set
        // other than LF are looked at again.
        const __m256i candidates = _mm256_or_si256(_mm256_andnot_si256(aLf, _mm256_cmpgt_epi8(space, a)),
                                                   _mm256_andnot_si256(bLf, _mm256_cmpgt_epi8(space, b)));
        if (!_mm256_testz_si256(candidates, candidates)) {
            // Each half on its own: a loop over the two keeps them in memory
            // rather than in registers.
            const __m256i odd = _mm256_or_si256(equalToAnyOf(a, crs, zero, low, bold, underline),
                                                equalToAnyOf(b, crs, zero, low, bold, underline));
            if (!_mm256_testz_si256(odd, odd))
                break;
        }
        if (lf && !takeLineFeeds(at, lf, states, scan))
            return false;
    }
    m_at = at;
    return true;
}
#endif

// The block's lines at once when they all fall in the index's current
// block, else one at a time. Always inlined, so that in the wide scan the
// count of line feeds is the processor's own instruction rather than a call.
[[gnu::always_inline]] inline bool IndexScanner::takeLineFeeds(std::uint64_t at, std::uint64_t lf, std::uint8_t states, ScanState scan)
{
    const std::uint64_t last = at + 64 - static_cast<std::uint64_t>(std::countl_zero(lf));
    if (!m_found && m_index->appendRun(static_cast<std::uint64_t>(std::popcount(lf)), last, states)) {
        m_lineStart = last;
        return true;
    }
    for (; lf; lf &= lf - 1) {
        const std::uint64_t next = at + std::countr_zero(lf) + 1;
        if (!record(next, states, scan)) {
            // The scan stands at the LF of the line not taken.
            m_at = next - 1;
            return false;
        }
        m_lineStart = next;
    }
    return true;
}

// The bytes of the piece that matter, found 64 at a time.
bool IndexScanner::scanBlocks(const char* data, std::uint64_t pieceEnd, std::uint64_t end)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const std::uint64_t from = m_at;
    std::uint64_t resume = from;
    for (std::uint64_t at = from; at < pieceEnd; at += BlockBytes) {
        const BlockMasks m = classifyAt(bytes, at, pieceEnd);
        std::uint64_t wanted = m.lf | m.cr | m.nul | (m_binary ? 0 : m.layout);
        while (wanted) {
            const std::uint64_t i = at + std::countr_zero(wanted);
            wanted &= wanted - 1;
            if (i < resume)
                continue;
            const unsigned char c = bytes[i];
            if (c != CR && c != LF && c != 0) {
                if (!m_binary)
                    flipLayout(c);
                resume = i + 1;
                continue;
            }
            if (c == 0)
                m_binary = true;
            std::uint64_t next = 0;
            if (!endLine(data, i, end, next, std::nullopt)) {
                m_at = i;
                return false;
            }
            resume = next;
        }
    }
    m_at = std::max(resume, pieceEnd);
    return true;
}

// Byte by byte with the syntax scan, which looks ahead a few bytes: a
// stream that has not ended is scanned only to its last line end.
bool IndexScanner::scanWithSyntax(const char* data, std::uint64_t end, bool ended)
{
    if (!ended && !m_readsAhead) {
        // Only the bytes that came since the last look are looked at for a
        // line end: a long line arriving a piece at a time is looked at once.
        const std::uint64_t from = std::max(m_at, m_noLineEndTo);
        const std::uint64_t lastEnd = afterLastLineEnd(data, from, end);
        if (lastEnd == from)
            m_noLineEndTo = std::max(from, end);
        end = lastEnd > from ? lastEnd : m_at;
    }
    for (std::uint64_t i = m_at; i < end; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c != CR && c != LF && c != 0) {
            const std::int32_t before = m_lineState;
            m_syntax->advance(data + i, m_lineState);
            if (m_lineState != before)
                setLastStates(LineIndex::packStates(m_lineState, m_lineState));
            // Lines found again: the last one's states are settled.
            if (m_found && m_found->full() && m_syntax->lineStateDecided()) {
                m_at = i + 1;
                return false;
            }
            flipLayout(c);
            continue;
        }
        if (c == 0) {
            // Binary: syntax no longer counts.
            m_binary = true;
            m_at = i;
            return true;
        }
        const char last = i > m_lineStart ? data[i - 1] : 0;
        std::int32_t carried;
        const std::optional<std::int32_t> syntaxState =
            m_syntax->carriesOver(last, carried) ? std::optional<std::int32_t>(carried) : std::nullopt;
        std::uint64_t next = 0;
        if (!endLine(data, i, end, next, syntaxState)) {
            m_at = i;
            return false;
        }
        m_lineState = syntaxState ? *syntaxState : m_bytes.state();
        m_syntax->startLine(m_lineState);
        i = next - 1;
    }
    m_at = std::max(m_at, end);
    return true;
}

bool IndexScanner::endLine(const char* data, std::uint64_t i, std::uint64_t end, std::uint64_t& next,
                           std::optional<std::int32_t> syntaxState)
{
    next = data[i] == '\r' && i + 1 < end && data[i + 1] == '\n' ? i + 2 : i + 1;
    const std::uint8_t states = syntaxState ? LineIndex::packStates(*syntaxState, *syntaxState) : currentStates();
    // The syntax scan begins the next line in its carried state, or in
    // the layout's.
    const std::int32_t lineState = !m_syntax ? None : syntaxState ? *syntaxState : m_bytes.state();
    if (!record(next, states, scanState(lineState)))
        return false;
    m_lineStart = next;
    return true;
}

// 0x02 flips bold and 0x13 underline, with the top bit ignored; in UTF-8,
// bytes past 0x7F are parts of characters.
void IndexScanner::flipLayout(unsigned char c)
{
    if (m_binary)
        return;
    const unsigned char low = c & 0x7F;
    if (low == 0x02) {
        m_bytes.bold = !m_bytes.bold;
        if (c == low)
            m_utf8.bold = !m_utf8.bold;
    } else if (low == 0x13) {
        m_bytes.underline = !m_bytes.underline;
        if (c == low)
            m_utf8.underline = !m_utf8.underline;
    }
}
