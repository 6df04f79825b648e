// Searching the lines of a buffer for a plain text or a regular expression:
// patterns, lines as they are displayed, and the scans over the bytes.

#include "searchengine.h"

#include "sgr.h"
#include "simd.h"
#include "style.h"
#include "utf8.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>
#include <vector>

namespace {

#if VIDREL_WIDE
// Whether the first n bytes (a multiple of 64) hold backspace or escape, or
// a byte that is bold or underline once and-ed with low: 64 at a time.
VIDREL_WIDE_TARGET bool layoutInBlocks(const unsigned char* p, std::size_t n, const LayoutBytes& layout)
{
    const __m256i low = _mm256_set1_epi8(static_cast<char>(layout.low));
    const __m256i backspace = _mm256_set1_epi8(static_cast<char>(layout.backspace));
    const __m256i bold = _mm256_set1_epi8(static_cast<char>(layout.bold));
    const __m256i underline = _mm256_set1_epi8(static_cast<char>(layout.underline));
    const __m256i escape = _mm256_set1_epi8(static_cast<char>(layout.escape));
    for (std::size_t i = 0; i < n; i += 64) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        const __m256i found = _mm256_or_si256(equalToAnyOf(v0, backspace, escape, low, bold, underline),
                                              equalToAnyOf(v1, backspace, escape, low, bold, underline));
        if (!_mm256_testz_si256(found, found))
            return true;
    }
    return false;
}
#endif

// A backward plain search sifts this many lines at a time, forwards.
constexpr int BackwardChunkLines = 4096;

// A search in one pass asks its stop check after this many bytes.
constexpr std::size_t AskEveryBytes = 1 << 20;
// The scan looks for bytes shown otherwise in blocks of lines that grow
// from the first size to the most: a look that ends soon reads little past
// its match, and a long one reads each block twice while it is in the cache.
constexpr std::size_t FirstBlockBytes = 4 << 10;
constexpr std::size_t MostBlockBytes = 64 << 10;
// A quick look as the text is typed searches this far past the start of
// its first line (into a long line no further).
constexpr std::size_t NearBytes = 1 << 20;
// A search shared among threads hands out pieces of this many bytes; a
// range under two pieces is searched in one pass.
constexpr std::size_t SharedPieceBytes = 4 << 20;
// A look for every line with a match hands out pieces of at most this many
// bytes, so that a piece's lines are numbered in 32 bits.
constexpr std::size_t MostPieceBytes = std::size_t(1) << 30;
// How often the thread that waits for the others asks the stop check.
constexpr int StopPollMs = 5;

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r' || c == 0;
}

// Where the line that begins at p ends: its first CR, LF or NUL, or end.
const char* lineEndFrom(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i nul = _mm_setzero_si128();
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, nul));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found)))
            return p + std::countr_zero(mask);
    }
#endif
    for (; p < end; ++p)
        if (isLineEnd(*p))
            return p;
    return end;
}

// The byte after the line end at p (a CR LF is one).
const char* pastLineEnd(const char* p, const char* end)
{
    if (p < end && *p == '\r' && p + 1 < end && p[1] == '\n')
        return p + 2;
    return p < end ? p + 1 : end;
}

// The first place at or after p, which lies past the start of the bytes,
// where a line begins (just after a line end, never between the CR and the
// LF of a pair), or end: where a range may be cut so that each part is
// searched as the whole would be.
const char* lineStartAt(const char* p, const char* end)
{
    if (p >= end)
        return end;
    if (p[-1] == '\n' || p[-1] == 0 || (p[-1] == '\r' && *p != '\n'))
        return p;
    return pastLineEnd(lineEndFrom(p, end), end);
}

// The lines that end in [p, q), which begin a line and end at a line end
// or where the bytes end: each LF, CR and NUL ends one, a CR LF one in all
// (counted at its LF: a CR counts when no LF follows it in the range).
std::int64_t countLineEnds(const char* p, const char* q)
{
    std::int64_t n = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i nul = _mm_setzero_si128();
    // Each byte of counts adds one for each end found at its place (a
    // compare gives -1), at most 255 times before the sums are taken.
    while (q - p > 16) {
        __m128i counts = _mm_setzero_si128();
        for (int k = 0; k < 255 && q - p > 16; ++k, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, nul)),
                                              _mm_andnot_si128(_mm_cmpeq_epi8(after, lf), _mm_cmpeq_epi8(v, cr)));
            counts = _mm_sub_epi8(counts, ends);
        }
        const __m128i sums = _mm_sad_epu8(counts, nul);
        n += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
#endif
    for (; p < q; ++p)
        if (*p == '\n' || *p == 0 || (*p == '\r' && !(p + 1 < q && p[1] == '\n')))
            ++n;
    return n;
}

// The threads a search is shared among by default: one for each core.
int coreCount()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 16u));
}

// The line of the buffer that holds the byte at p, once its index has come
// that far (or, with lastLines, at once when p is among a mapped file's last
// lines, which the buffer then shows as End does); -1 when it holds none (a
// binary file's bytes after its last line end) or the wait was stopped
// (stopped is then set).
std::int64_t lineOfByte(FileBuffer& buffer, const char* p, bool lastLines, const LoadContext& wait, bool& stopped)
{
    const std::int64_t offset = p - buffer.text.data;
    if (lastLines && buffer.showLastLinesHolding(offset))
        return buffer.text.lineHolding(offset);
    if (!buffer.waitForByte(offset, wait)) {
        stopped = true;
        return -1;
    }
    return buffer.text.lineHolding(offset);
}

// A line as the text view draws it with layout on, and for each of its bytes
// the bytes of the line it was drawn from: a character overstruck (X BS Y)
// comes from X to the end of Y.
struct ShownLine {
    std::string text;
    std::vector<std::int64_t> from;
    std::vector<std::int64_t> to;

    void add(const char* bytes, int length, std::int64_t first, std::int64_t end)
    {
        text.append(bytes, static_cast<std::size_t>(length));
        from.insert(from.end(), static_cast<std::size_t>(length), first);
        to.insert(to.end(), static_cast<std::size_t>(length), end);
    }

    void dropFrom(std::size_t index)
    {
        text.resize(index);
        from.resize(index);
        to.resize(index);
    }

    // The first displayed byte drawn from offset or later.
    std::size_t shownAt(std::int64_t offset) const
    {
        return static_cast<std::size_t>(std::lower_bound(from.begin(), from.end(), offset) - from.begin());
    }
};

// Bytes: a backspace between two bytes, after something shown, puts the
// second over the last byte shown; 0x02 and 0x13, with or without the top
// bit, switch bold and underline and show nothing. Latin-1 the same, but
// only 0x02 and 0x13 themselves are layout codes, and a backspace next to a
// C1 control (0x80..0x9F, shown as a mark) is a byte like any other.
// With colours read, a colour sequence shows nothing either.
int colourSequenceAt(const char* text, std::int64_t i, std::int64_t length, bool colours)
{
    if (!colours || text[i] != '\x1b')
        return 0;
    SgrState state;
    return static_cast<int>(takeColourSequence(text + i, static_cast<std::size_t>(length - i), state));
}

bool isC1(unsigned char c)
{
    return c >= 0x80 && c < 0xA0;
}

void showBytes(const char* text, std::int64_t length, bool layout, bool colours, bool latin1, ShownLine& shown)
{
    const unsigned char layoutBits = latin1 ? 0xFF : 0x7F;
    const auto control = [&](std::int64_t at) { return latin1 && isC1(static_cast<unsigned char>(text[at])); };
    for (std::int64_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (const int n = colourSequenceAt(text, i, length, colours)) {
            i += n - 1;
        } else if (!layout) {
            shown.add(text + i, 1, i, i + 1);
        } else if (c == 0x08 && i + 1 < length && !shown.text.empty() &&
                   !(control(shown.from.back()) || control(i + 1))) {
            const std::int64_t first = shown.from.back();
            shown.dropFrom(shown.text.size() - 1);
            shown.add(text + i + 1, 1, first, i + 2);
            ++i;
        } else if ((c & layoutBits) != 0x02 && (c & layoutBits) != 0x13) {
            shown.add(text + i, 1, i, i + 1);
        }
    }
}

// UTF-8: the same on whole characters, the overstruck one taking the
// combining marks after it along; only the plain bytes 0x02 and 0x13 are
// layout codes.
void showUtf8(const char* text, std::int64_t length, bool layout, bool colours, ShownLine& shown)
{
    const char* const end = text + length;
    std::int64_t lastCell = -1;
    for (std::int64_t i = 0; i < length;) {
        if (const int n = colourSequenceAt(text, i, length, colours)) {
            i += n;
            continue;
        }
        const Utf8Char c = decodeUtf8(text + i, end);
        if (layout && c.valid && c.cp == 0x08 && lastCell >= 0 && i + 1 < length) {
            const Utf8Char next = decodeUtf8(text + i + 1, end);
            const std::int64_t first = shown.from[static_cast<std::size_t>(lastCell)];
            shown.dropFrom(static_cast<std::size_t>(lastCell));
            lastCell = static_cast<std::int64_t>(shown.text.size());
            shown.add(text + i + 1, next.length, first, i + 1 + next.length);
            i += 1 + next.length;
            continue;
        }
        if (layout && c.valid && (c.cp == 0x02 || c.cp == 0x13)) {
            i += c.length;
            continue;
        }
        const bool mark = c.valid && c.cp >= 0xA0 && cellWidth(c.cp) == 0 && lastCell >= 0;
        if (!mark)
            lastCell = static_cast<std::int64_t>(shown.text.size());
        shown.add(text + i, c.length, i, i + c.length);
        i += c.length;
    }
}

} // namespace

// Whether the text view shows the buffer's bold and underline: not in a
// binary buffer, nor under syntax colouring, which draws the bytes as they are.
bool layoutShown(const FileBuffer& buffer)
{
    return buffer.options().layout && !buffer.text.binary && !(buffer.text.style && buffer.text.style->hasSyntax());
}

// RegExp keeps the number of its last compile error and never clears it:
// it is cleared here before compiling, so that a number after it is new.
SearchPattern::SearchPattern(const char* text, CaseRule rule, Kind kind, bool utf8)
    : m_kind(kind), m_utf8(utf8), m_finder(text, rule),
      m_expression((RegExp::re_error = 0, text), rule == CaseRule::Exact ? 0 : RegExp::IgnoreCase,
                   utf8 ? RegExp::Encoding::Utf8 : RegExp::Encoding::Bytes),
      m_required(kind == Regular ? m_expression.requiredText() : ""),
      // The expression compares its literals folded to upper case in bytes
      // when case is ignored; in UTF-8 its literals are bytes no folding
      // changes.
      m_requiredFinder(m_required.c_str(), rule != CaseRule::Exact && !utf8 ? CaseRule::IgnoreCase : CaseRule::Exact),
      m_threads(coreCount()), m_pieceBytes(SharedPieceBytes)
{
    if (kind == Regular && RegExp::re_error != 0)
        m_error = regularExpressionError(RegExp::re_error);
    // A text that holds a line end is in no line: each line is tried, and
    // fails.
    if (m_required.find_first_of("\r\n") != std::string::npos)
        m_required.clear();
}

SearchPattern searchPatternFor(const char* text, bool caseSensitive, bool regular, const FileBuffer& buffer)
{
    const bool utf8 = buffer.text.encoding == TextEncoding::Utf8;
    const CaseRule rule = caseSensitive ? CaseRule::Exact : utf8 ? CaseRule::IgnoreCaseUtf8 : CaseRule::IgnoreCase;
    SearchPattern pattern(text, rule, regular ? SearchPattern::Regular : SearchPattern::Plain, utf8);
    pattern.matchLatin1(buffer.text.encoding == TextEncoding::Latin1);
    pattern.matchDisplayed(layoutShown(buffer));
    pattern.matchColoured(buffer.text.ansiColours);
    return pattern;
}

SearchMatch findInShownLines(SearchPattern& pattern, FileBuffer& buffer, std::int64_t from, std::int64_t to,
                             Direction direction)
{
    if (!buffer.place.filter)
        return pattern.findInLines(buffer, from, to, direction);
    const bool forward = direction == Direction::Forward;
    // A quick look passes over hidden matches only as far as it looks.
    const std::int64_t startLine = std::clamp<std::int64_t>(from, 0, std::max<std::int64_t>(buffer.text.count - 1, 0));
    const std::int64_t startByte = buffer.text.lineStart(startLine);
    const auto beyondNear = [&](std::int64_t line) {
        if (!pattern.looksOnlyNear())
            return false;
        return forward ? buffer.text.lineStart(line) - startByte > static_cast<std::int64_t>(NearBytes)
                       : startLine - line >= BackwardChunkLines;
    };
    for (;;) {
        // The nearest shown line from from on, in the direction.
        if (forward) {
            from = buffer.place.shownLine(buffer.place.shownIndex(from));
            if (from >= buffer.text.count)
                return {};
        } else {
            const std::int64_t at = buffer.place.shownIndex(std::min(from, buffer.text.count - 1) + 1) - 1;
            if (at < 0)
                return {};
            from = buffer.place.shownLine(at);
            if (from < to)
                return {};
        }
        const SearchMatch match = pattern.findInLines(buffer, from, to, direction);
        if (match.line < 0 || match.stopped || buffer.place.isShown(match.line))
            return match;
        from = forward ? match.line + 1 : match.line - 1;
        if (beyondNear(match.line))
            return {};
    }
}

const char* regularExpressionError(int number)
{
    switch (number) {
    case 11: return "a count of 255 or more in \\{ \\}";
    case 16: return "a number is wanted in \\{ \\}";
    case 25: return "a back-reference to a group not closed yet";
    case 36: return "a backslash before a line end";
    case 41: return "the expression is empty";
    case 42: return "\\( and \\) do not pair";
    case 43: return "more than nine \\( groups";
    case 44: return "more than two numbers in \\{ \\}";
    case 45: return "\\{ without \\}";
    case 46: return "the upper count is below the lower one in \\{ \\}";
    case 49: return "[ without ]";
    case 50: return "the expression is too long";
    default: return "it does not compile";
    }
}

SearchMatch SearchPattern::findInLines(FileBuffer& buffer, std::int64_t from, std::int64_t to, Direction direction)
{
    if (buffer.text.count <= 0 || !buffer.text.data)
        return {};
    if (direction == Direction::Forward)
        return from < buffer.text.count ? forward(buffer, std::max<std::int64_t>(from, 0)) : SearchMatch{};
    from = std::min(from, buffer.text.count - 1);
    to = std::max<std::int64_t>(to, m_near ? from - BackwardChunkLines + 1 : 0);
    for (std::int64_t high = from; high >= to; high -= BackwardChunkLines) {
        const SearchMatch match = lastInRange(buffer, std::max(high - BackwardChunkLines + 1, to), high);
        if (match.line >= 0 || match.stopped)
            return match;
    }
    return {};
}

SearchMatch SearchPattern::findInLine(const char* text, std::size_t length, std::int64_t offset)
{
    return lineMatch(text, length, offset, m_stop);
}

SearchMatch SearchPattern::lineMatch(const char* text, std::size_t length, std::int64_t offset,
                                     const StopCheck& stop) const
{
    if (offset < 0 || static_cast<std::size_t>(offset) > length)
        return {};
    if (shownOtherwise(text, text + length))
        return displayedInLine(text, length, offset, stop);
    if (m_kind == Regular)
        return regularInLine(text, length, offset, stop);
    const char* hit = m_finder.find(text + offset, text + length);
    if (!hit)
        return {};
    return SearchMatch{0, hit - text, static_cast<std::int64_t>(m_finder.lengthAt(hit, text + length))};
}

ByteMatch SearchPattern::scan(const char* begin, const char* end, const StopCheck& stop, bool between) const
{
    std::size_t block = FirstBlockBytes;
    std::size_t unasked = 0;
    for (const char* p = begin; p < end;) {
        const char* blockEnd = static_cast<std::size_t>(end - p) > block ? lineStartAt(p + block, end) : end;
        block = std::min(block * 2, MostBlockBytes);
        const ByteMatch match = scanBlock(p, blockEnd, stop);
        if (match.at || match.stopped)
            return match;
        unasked += static_cast<std::size_t>(blockEnd - p);
        p = blockEnd;
        if (between && unasked >= AskEveryBytes && p < end) {
            unasked = 0;
            if (stop && stop())
                return ByteMatch{nullptr, 0, true};
        }
    }
    return {};
}

// Where the text that leads the search (the plain text, or the text every
// match of the expression holds) can be looked for in the same pass as the
// layout bytes, the block is read once: a block with layout bytes before
// the first place the text stands, or after it, is searched line by line
// as shown; one without, as bytes.
ByteMatch SearchPattern::scanBlock(const char* begin, const char* end, const StopCheck& stop) const
{
    const TextFinder& lead = m_kind == Plain ? m_finder : m_requiredFinder;
    if (!m_layout && !m_colours)
        return scanBytes(begin, end, stop);
    if ((m_kind != Plain && m_required.empty()) || !lead.findsBeforeLayout())
        return shownOtherwise(begin, end) ? scanLines(begin, end, stop) : scanBytes(begin, end, stop);
    const char* layoutFrom = end;
    const char* hit = lead.findBeforeLayout(begin, end, layoutBytes(), &layoutFrom);
    if (layoutFrom < end || (hit && shownOtherwise(hit, end)))
        return scanLines(begin, end, stop);
    if (!hit)
        return {};
    if (m_kind == Plain)
        return ByteMatch{hit, static_cast<std::int64_t>(m_finder.lengthAt(hit, end))};
    const char* line = hit;
    while (line > begin && !isLineEnd(line[-1]))
        --line;
    return scanBytes(line, end, stop);
}

// A plain text never holds a line end, so it is looked for over the whole
// block. An expression matches only in a line that holds the text every
// match of it holds: that text is looked for over the block, and the
// expression tried in the lines it stands in.
ByteMatch SearchPattern::scanBytes(const char* begin, const char* end, const StopCheck& stop) const
{
    if (m_kind == Plain) {
        const char* hit = m_finder.find(begin, end);
        if (!hit)
            return {};
        return ByteMatch{hit, static_cast<std::int64_t>(m_finder.lengthAt(hit, end))};
    }
    if (m_required.empty())
        return scanLines(begin, end, stop);
    for (const char* p = begin; p < end;) {
        const char* hit = m_requiredFinder.find(p, end);
        if (!hit)
            return {};
        // The text holds no line end: the line it stands in begins after
        // the last one before it.
        const char* line = hit;
        while (line > p && !isLineEnd(line[-1]))
            --line;
        const char* lineEnd = lineEndFrom(hit, end);
        const SearchMatch match = regularInLine(line, static_cast<std::size_t>(lineEnd - line), 0, stop);
        if (match.line >= 0)
            return ByteMatch{line + match.column, match.length};
        if (match.stopped)
            return ByteMatch{nullptr, 0, true};
        p = pastLineEnd(lineEnd, end);
    }
    return {};
}

ByteMatch SearchPattern::scanLines(const char* begin, const char* end, const StopCheck& stop) const
{
    for (const char* p = begin; p < end;) {
        const char* lineEnd = lineEndFrom(p, end);
        const SearchMatch match = lineMatch(p, static_cast<std::size_t>(lineEnd - p), 0, stop);
        if (match.line >= 0)
            return ByteMatch{p + match.column, match.length};
        if (match.stopped)
            return ByteMatch{nullptr, 0, true};
        p = pastLineEnd(lineEnd, end);
    }
    return {};
}

ByteMatch SearchPattern::firstMatchInBytes(const char* begin, const char* end)
{
    return scanShared(begin, end);
}

namespace {

// [begin, end) cut at line starts into pieces of about piece bytes each
// (more when a line is longer): the first begins at begin, the last ends at
// end.
std::vector<const char*> cutPieces(const char* begin, const char* end, std::size_t piece)
{
    std::vector<const char*> cuts{begin};
    while (cuts.back() < end) {
        const char* p = cuts.back();
        cuts.push_back(static_cast<std::size_t>(end - p) > piece ? lineStartAt(p + piece, end) : end);
    }
    return cuts;
}

// How work shared among threads went: whether any thread could be started
// (none did the work otherwise), whether the stop check stopped it, and the
// first piece that settled it (the count of pieces when none did).
struct SharedWork {
    bool started = false;
    bool stopped = false;
    std::size_t first = 0;
};

// Has up to threads threads take the pieces in file order, each looked at
// with look(piece, stop). A look that settles the work (a first match)
// says so: the pieces after the first piece settled are then given up,
// those not taken yet never started and those under way told by their stop.
// The stop check is asked here, in the calling thread, every few
// milliseconds; the threads only see the flag it sets.
SharedWork sharePieces(std::size_t pieces, int threads, const StopCheck& stop,
                       const std::function<bool(std::size_t, const StopCheck&)>& look)
{
    // The cores are the work's: line indexes wait meanwhile.
    const Loader::GiveWay cores;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first{pieces};
    std::atomic<bool> halted{false};
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    const auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= pieces || i > first.load() || halted.load())
                break;
            const StopCheck stopPiece = [&, i] {
                return halted.load(std::memory_order_relaxed) || first.load(std::memory_order_relaxed) < i;
            };
            if (!look(i, stopPiece))
                continue;
            std::size_t known = first.load();
            while (i < known && !first.compare_exchange_weak(known, i)) {
            }
        }
        const std::lock_guard<std::mutex> lock(mutex);
        --running;
        finished.notify_one();
    };
    std::vector<std::thread> started;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (int k = 0; k < threads; ++k) {
            try {
                started.emplace_back(work);
                ++running;
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    if (started.empty())
        return {};
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(StopPollMs));
            if (running == 0 || halted.load() || !stop)
                continue;
            lock.unlock();
            const bool stopNow = stop();
            lock.lock();
            if (stopNow)
                halted = true;
        }
    }
    for (std::thread& thread : started)
        thread.join();
    return SharedWork{true, halted.load(), first.load()};
}

} // namespace

// The pieces are cut at line starts and handed out in file order; a thread
// that finds a match in a piece makes it the first known, and the pieces
// after it are given up. Every piece before the first known was taken
// before it and searched to its end, so the first known is the first match.
ByteMatch SearchPattern::scanShared(const char* begin, const char* end)
{
    const std::size_t piece = std::max<std::size_t>(m_pieceBytes, 1);
    if (m_threads <= 1 || static_cast<std::size_t>(end - begin) < 2 * piece)
        return scan(begin, end, m_stop, true);
    const std::vector<const char*> cuts = cutPieces(begin, end, piece);
    std::vector<ByteMatch> found(cuts.size() - 1);
    const SharedWork work = sharePieces(found.size(), m_threads, m_stop, [&](std::size_t i, const StopCheck& stop) {
        found[i] = scan(cuts[i], cuts[i + 1], stop, true);
        return found[i].at != nullptr;
    });
    if (!work.started)
        return scan(begin, end, m_stop, true);
    if (work.stopped)
        return ByteMatch{nullptr, 0, true};
    return work.first < found.size() ? found[work.first] : ByteMatch{};
}

MatchedLines SearchPattern::linesWithMatchIn(const char* begin, const char* end)
{
    MatchedLines matched;
    const std::size_t piece = m_threads <= 1 ? MostPieceBytes : std::clamp<std::size_t>(m_pieceBytes, 1, MostPieceBytes);
    const std::vector<const char*> cuts = cutPieces(begin, end, piece);
    const std::size_t pieces = cuts.size() - 1;
    matched.lines.resize(pieces);
    matched.lineEnds.resize(pieces);
    if (pieces > 1 && m_threads > 1) {
        // A piece stops only when the stop check set the flag every piece sees.
        const SharedWork work = sharePieces(pieces, m_threads, m_stop, [&](std::size_t i, const StopCheck& stop) {
            linesWithMatch(cuts[i], cuts[i + 1], stop, matched.lines[i], matched.lineEnds[i]);
            return false;
        });
        if (work.started) {
            matched.stopped = work.stopped;
            return matched;
        }
    }
    // One pass here: the stop check is asked between blocks and inside long lines.
    for (std::size_t i = 0; i < pieces && !matched.stopped; ++i)
        matched.stopped = !linesWithMatch(cuts[i], cuts[i + 1], m_stop, matched.lines[i], matched.lineEnds[i]);
    return matched;
}

// Each block of lines is looked at once for bytes shown otherwise, then
// searched from each match's line end on for the next; the line ends
// between the matches are counted as the look goes.
bool SearchPattern::linesWithMatch(const char* begin, const char* end, const StopCheck& stop,
                                   std::vector<std::uint32_t>& lines, std::int64_t& lineEnds) const
{
    std::int64_t line = 0;
    const char* counted = begin;
    std::size_t unasked = 0;
    for (const char* p = begin; p < end;) {
        const char* blockEnd = static_cast<std::size_t>(end - p) > MostBlockBytes ? lineStartAt(p + MostBlockBytes, end) : end;
        const bool shown = shownOtherwise(p, blockEnd);
        for (const char* q = p; q < blockEnd;) {
            const ByteMatch match = shown ? scanLines(q, blockEnd, stop) : scanBytes(q, blockEnd, stop);
            if (match.stopped)
                return false;
            if (!match.at)
                break;
            const char* start = match.at;
            while (start > q && !isLineEnd(start[-1]))
                --start;
            line += countLineEnds(counted, start);
            counted = start;
            lines.push_back(static_cast<std::uint32_t>(line));
            q = pastLineEnd(lineEndFrom(match.at, blockEnd), blockEnd);
        }
        unasked += static_cast<std::size_t>(blockEnd - p);
        p = blockEnd;
        if (unasked >= AskEveryBytes && p < end) {
            unasked = 0;
            if (stop && stop())
                return false;
        }
    }
    lineEnds = line + countLineEnds(counted, end);
    return true;
}

bool SearchPattern::countInLine(const char* text, std::size_t length, const StopCheck& stop,
                                std::int64_t& count) const
{
    for (std::size_t at = 0; at <= length;) {
        const SearchMatch match = lineMatch(text, length, static_cast<std::int64_t>(at), stop);
        if (match.stopped)
            return false;
        if (match.line < 0)
            break;
        if (match.length > 0)
            ++count;
        at = static_cast<std::size_t>(match.column + std::max<std::int64_t>(match.length, 1));
    }
    return true;
}

// A plain text in a block shown as its bytes is counted over the whole
// block (it holds no line end); an expression in the lines that hold the
// text its every match holds; anything else line by line.
bool SearchPattern::countIn(const char* begin, const char* end, const StopCheck& stop, std::int64_t& count) const
{
    std::size_t unasked = 0;
    for (const char* p = begin; p < end;) {
        const char* blockEnd = static_cast<std::size_t>(end - p) > MostBlockBytes ? lineStartAt(p + MostBlockBytes, end) : end;
        const bool shown = shownOtherwise(p, blockEnd);
        if (!shown && m_kind == Plain) {
            for (const char* q = p;;) {
                const char* hit = m_finder.find(q, blockEnd);
                if (!hit)
                    break;
                ++count;
                q = hit + std::max<std::size_t>(m_finder.lengthAt(hit, blockEnd), 1);
            }
        } else if (!shown && !m_required.empty()) {
            for (const char* q = p; q < blockEnd;) {
                const char* hit = m_requiredFinder.find(q, blockEnd);
                if (!hit)
                    break;
                const char* line = hit;
                while (line > q && !isLineEnd(line[-1]))
                    --line;
                const char* lineEnd = lineEndFrom(hit, blockEnd);
                if (!countInLine(line, static_cast<std::size_t>(lineEnd - line), stop, count))
                    return false;
                q = pastLineEnd(lineEnd, blockEnd);
            }
        } else {
            for (const char* q = p; q < blockEnd;) {
                const char* lineEnd = lineEndFrom(q, blockEnd);
                if (!countInLine(q, static_cast<std::size_t>(lineEnd - q), stop, count))
                    return false;
                q = pastLineEnd(lineEnd, blockEnd);
            }
        }
        unasked += static_cast<std::size_t>(blockEnd - p);
        p = blockEnd;
        if (unasked >= AskEveryBytes && p < end) {
            unasked = 0;
            if (stop && stop())
                return false;
        }
    }
    return true;
}

MatchCounts countMatchesIn(const std::vector<const SearchPattern*>& patterns, const char* begin, const char* end,
                           const StopCheck& stop)
{
    MatchCounts result;
    result.counts.assign(patterns.size(), 0);
    if (patterns.empty() || begin >= end)
        return result;
    const SearchPattern& lead = *patterns.front();
    const std::size_t piece = std::clamp<std::size_t>(lead.pieceBytes(), 1, MostPieceBytes);
    const std::vector<const char*> cuts = cutPieces(begin, end, piece);
    const std::size_t pieces = cuts.size() - 1;
    std::vector<std::vector<std::int64_t>> counted(pieces, std::vector<std::int64_t>(patterns.size(), 0));
    const auto countPiece = [&](std::size_t i, const StopCheck& stopPiece) {
        for (std::size_t k = 0; k < patterns.size(); ++k)
            if (!patterns[k]->countIn(cuts[i], cuts[i + 1], stopPiece, counted[i][k]))
                return false;
        return true;
    };
    const auto total = [&] {
        for (const std::vector<std::int64_t>& piece : counted)
            for (std::size_t k = 0; k < piece.size(); ++k)
                result.counts[k] += piece[k];
    };
    if (pieces > 1 && lead.threads() > 1) {
        const SharedWork work = sharePieces(pieces, lead.threads(), stop, [&](std::size_t i, const StopCheck& stopPiece) {
            countPiece(i, stopPiece);
            return false;
        });
        if (work.started) {
            result.stopped = work.stopped;
            total();
            return result;
        }
    }
    for (std::size_t i = 0; i < pieces; ++i)
        if (!countPiece(i, stop)) {
            result.stopped = true;
            break;
        }
    total();
    return result;
}

void overlaySpans(std::vector<ByteSpan>& under, const std::vector<ByteSpan>& over)
{
    if (over.empty())
        return;
    std::vector<ByteSpan> out;
    out.reserve(under.size() + over.size());
    std::size_t j = 0;
    for (ByteSpan u : under) {
        while (u.first < u.end) {
            while (j < over.size() && over[j].end <= u.first)
                out.push_back(over[j++]);
            if (j == over.size() || over[j].first >= u.end) {
                out.push_back(u);
                break;
            }
            // over[j] covers a part of u: what comes before it stays.
            if (over[j].first > u.first)
                out.push_back({u.first, over[j].first, u.attribute});
            u.first = over[j].end;
        }
    }
    while (j < over.size())
        out.push_back(over[j++]);
    under.swap(out);
}

// Over the bytes where they lie, from the start of line from: a quick look
// reads a bounded piece in this thread, a search all that the buffer holds,
// shared among threads.
SearchMatch SearchPattern::forward(FileBuffer& buffer, std::int64_t from)
{
    const char* const end = buffer.text.data + buffer.text.bytes();
    const char* const begin = buffer.text.data + buffer.text.lineStart(from);
    ByteMatch found;
    if (m_near) {
        // Up to a line end a little past the piece, or, in a long line,
        // the piece alone.
        const char* limit = end;
        if (static_cast<std::size_t>(end - begin) > NearBytes) {
            const char* const piece = begin + NearBytes;
            const char* const most = static_cast<std::size_t>(end - piece) > NearBytes ? piece + NearBytes : end;
            const char* const lineEnd = lineEndFrom(piece, most);
            limit = lineEnd < most ? pastLineEnd(lineEnd, end) : piece;
        }
        found = scan(begin, limit, m_stop, false);
    } else {
        found = scanShared(begin, end);
    }
    if (found.stopped)
        return SearchMatch{-1, 0, 0, true};
    if (!found.at)
        return {};
    SearchMatch match;
    LoadContext wait = m_wait;
    if (!wait.stop)
        wait.stop = m_stop;
    // A quick look leaves the view's lines as they are.
    match.line = lineOfByte(buffer, found.at, !m_near, wait, match.stopped);
    if (match.line >= 0) {
        match.column = found.at - buffer.text.line(match.line).text;
        match.length = found.length;
    }
    return match;
}

// The last line of the range that matches, with its first match.
SearchMatch SearchPattern::lastInRange(FileBuffer& buffer, std::int64_t from, std::int64_t to)
{
    if (!m_near && stopAsked())
        return SearchMatch{-1, 0, 0, true};
    const LineText last = buffer.text.line(to);
    const char* const end = last.text + last.length;
    if (m_kind == Regular || shownOtherwise(buffer.text.line(from).text, end)) {
        for (std::int64_t i = to; i >= from; --i) {
            const LineText text = buffer.text.line(i);
            SearchMatch match = findInLine(text.text, text.length, 0);
            if (match.line >= 0)
                return match.line = i, match;
            if (match.stopped)
                return match;
        }
        return {};
    }
    SearchMatch found;
    for (const char* p = buffer.text.line(from).text; p < end;) {
        const char* hit = m_finder.find(p, end);
        if (!hit)
            break;
        const std::int64_t line = buffer.text.lineHolding(hit - buffer.text.data);
        if (line < 0)
            break;
        const LineText text = buffer.text.line(line);
        found = SearchMatch{line, hit - text.text, static_cast<std::int64_t>(m_finder.lengthAt(hit, end))};
        if (line >= to)
            break;
        p = buffer.text.line(line + 1).text;
    }
    return found;
}

// With layout shown, a backspace or a byte that flips bold or underline (in
// bytes with their top bit ignored, where a byte is a character); with
// colours read, an escape. Without layout every byte wanted is the escape.
LayoutBytes SearchPattern::layoutBytes() const
{
    LayoutBytes bytes{};
    bytes.low = !m_layout || m_utf8 || m_latin1 ? 0xFF : 0x7F;
    bytes.backspace = m_layout ? 0x08 : 0x1b;
    bytes.bold = m_layout ? 0x02 : 0x1b;
    bytes.underline = m_layout ? 0x13 : 0x1b;
    bytes.escape = m_colours ? 0x1b : bytes.backspace;
    return bytes;
}

// One look at each byte, 64 at a time.
bool SearchPattern::shownOtherwise(const char* begin, const char* end) const
{
    if (!m_layout && !m_colours)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto n = static_cast<std::size_t>(end - begin);
    const LayoutBytes layout = layoutBytes();
    const auto [low, backspace, bold, underline, escape] = layout;
    std::size_t i = 0;
#if VIDREL_WIDE
    if (widePaths()) {
        const std::size_t blocks = n / 64 * 64;
        if (layoutInBlocks(p, blocks, layout))
            return true;
        i = blocks;
    }
#endif
#if defined(__SSE2__)
    const __m128i lowBits = _mm_set1_epi8(static_cast<char>(low));
    const __m128i b = _mm_set1_epi8(static_cast<char>(backspace));
    const __m128i l = _mm_set1_epi8(static_cast<char>(bold));
    const __m128i u = _mm_set1_epi8(static_cast<char>(underline));
    const __m128i e = _mm_set1_epi8(static_cast<char>(escape));
    for (; n - i >= 64; i += 64) {
        __m128i found = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
            const __m128i c = _mm_and_si128(v, lowBits);
            found = _mm_or_si128(found, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, b), _mm_cmpeq_epi8(v, e)),
                                                     _mm_or_si128(_mm_cmpeq_epi8(c, l), _mm_cmpeq_epi8(c, u))));
        }
        if (_mm_movemask_epi8(found) != 0)
            return true;
    }
#endif
    for (; i < n; ++i)
        if (layout.holds(p[i]))
            return true;
    return false;
}

// The match is looked for in the displayed text and given back as the bytes
// it was drawn from, so that the selection covers the cells it shows in.
SearchMatch SearchPattern::displayedInLine(const char* text, std::size_t length, std::int64_t offset,
                                           const StopCheck& stop) const
{
    ShownLine shown;
    const auto size = static_cast<std::int64_t>(length);
    if (m_utf8)
        showUtf8(text, size, m_layout, m_colours, shown);
    else
        showBytes(text, size, m_layout, m_colours, m_latin1, shown);
    const char* const begin = shown.text.data();
    const std::size_t shownLength = shown.text.size();
    SearchMatch match;
    const std::size_t at = shown.shownAt(offset);
    if (m_kind == Regular) {
        match = regularInLine(begin, shownLength, static_cast<std::int64_t>(at), stop);
    } else if (const char* hit = m_finder.find(begin + at, begin + shownLength)) {
        match = SearchMatch{0, hit - begin, static_cast<std::int64_t>(m_finder.lengthAt(hit, begin + shownLength))};
    }
    if (match.line < 0)
        return SearchMatch{-1, 0, 0, match.stopped};
    const auto first = static_cast<std::size_t>(match.column);
    const std::int64_t start = first < shownLength ? shown.from[first] : size;
    const std::int64_t last = match.length > 0 ? shown.to[first + static_cast<std::size_t>(match.length) - 1] : start;
    return SearchMatch{0, start, last - start};
}

namespace {

// How often a quick look while the text is typed lets a match in one line
// ask to go on (some 65536 steps each, a few milliseconds in all) before it
// gives up: the view then stays, and typing never waits on a hard expression.
constexpr int NearQuestions = 16;

// A long match in one line stops as a search between lines does, when the
// stop check says so; a quick look also gives up after a few questions.
struct LineInterrupt {
    bool near;
    const StopCheck& stop;
    int questions = 0;

    static bool asked(void* self)
    {
        auto* line = static_cast<LineInterrupt*>(self);
        const bool stop = line->stop && line->stop();
        if (line->near)
            return stop || ++line->questions > NearQuestions;
        return stop;
    }
};

} // namespace

SearchMatch SearchPattern::regularInLine(const char* text, std::size_t length, std::int64_t offset,
                                         const StopCheck& stop) const
{
    LineInterrupt line{m_near, stop};
    const RegExp::Interrupt interrupt{LineInterrupt::asked, &line};
    const RegExp::Span span = m_expression.find(text, length, static_cast<std::size_t>(offset), interrupt);
    if (span.stopped)
        return SearchMatch{-1, 0, 0, true};
    if (span.first < 0)
        return {};
    return SearchMatch{0, static_cast<std::int64_t>(span.first), static_cast<std::int64_t>(span.length)};
}

Direction reversed(Direction d)
{
    return d == Direction::Forward ? Direction::Backward : Direction::Forward;
}

void matchSpans(SearchPattern& pattern, const char* text, std::size_t length, std::size_t from,
                std::vector<ByteSpan>& spans)
{
    std::size_t shift = 0;
    if (from > 0 && pattern.layoutIn(text + from, text + length)) {
        shift = from;
        text += from;
        length -= from;
        from = 0;
    }
    for (std::size_t at = from; at <= length;) {
        const SearchMatch match = pattern.findInLine(text, length, static_cast<std::int64_t>(at));
        if (match.line < 0 || match.stopped)
            break;
        const auto first = static_cast<std::size_t>(match.column);
        if (match.length > 0)
            spans.push_back({shift + first, shift + first + static_cast<std::size_t>(match.length)});
        at = first + static_cast<std::size_t>(std::max<std::int64_t>(match.length, 1));
    }
}
