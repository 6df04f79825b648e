#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct Style;
class LineStartScan;

// What a scan of the lines needs, besides where it stands, to go on from a
// line's start as if it had scanned everything before: the layout states of
// both kinds of text, the syntax state the line begins in, and whether the
// data was found binary. One byte.
struct ScanState {
    std::uint8_t bits = 0;

    static ScanState of(std::int32_t bytesLayout, std::int32_t utf8Layout, std::int32_t lineState, bool binary)
    {
        return ScanState{static_cast<std::uint8_t>(bytesLayout | utf8Layout << 2 | lineState << 4 | (binary ? 0x80 : 0))};
    }
    std::int32_t bytesLayout() const { return bits & 3; }
    std::int32_t utf8Layout() const { return bits >> 2 & 3; }
    std::int32_t lineState() const { return bits >> 4 & 7; }
    bool binary() const { return (bits & 0x80) != 0; }
};

// Where the lines of a buffer begin, kept sparsely: one entry per block of
// lines (BlockLines lines, or fewer when they reach BlockBytes), with the
// block's first line number, the offset of its start, the states its first
// line begins in, one for text read as bytes and one for UTF-8 or Latin-1
// (layout codes differ: only bytes ignore their top bit), so that a change
// of encoding needs no new index, and where the scan stood there. A line
// inside a block is found by scanning the block again (LineLookup). The
// count of lines and the last line's start are kept exactly.
//
// One thread appends and publishes; any thread reads the blocks and counts
// published. Blocks live in chunks that never move (each twice the one
// before), so that reading needs no lock while the index grows.
class LineIndex {
public:
    static constexpr int OffsetBits = 56;
    static constexpr std::uint64_t OffsetMask = (std::uint64_t(1) << OffsetBits) - 1;
    static constexpr std::uint64_t BlockLines = 4096;
    static constexpr std::uint64_t BlockBytes = 256 << 10;

    struct Block {
        std::uint64_t line = 0;
        std::uint64_t offset = 0;
        std::uint8_t states = 0;
        ScanState scan;
    };

    // Room for at most maxLines lines.
    explicit LineIndex(std::uint64_t maxLines = UINT64_MAX);
    ~LineIndex();
    LineIndex(const LineIndex&) = delete;
    LineIndex& operator=(const LineIndex&) = delete;

    // The writer. The next line begins at offset in states, the scan
    // standing as scan says there. False when the index is full, or no
    // memory is left for another chunk of blocks.
    bool append(std::uint64_t offset, std::uint8_t states, ScanState scan)
    {
        if (m_appended >= m_capacity)
            return false;
        if (m_appended - m_blockLine >= BlockLines || offset - m_blockOffset >= BlockBytes || m_appended == 0)
            if (!startBlock(m_appended, offset, states, scan))
                return false;
        m_lastOffset = offset;
        m_lastStates = states;
        ++m_appended;
        return true;
    }
    // The next count lines, the last of them beginning at lastOffset, all
    // in states, when they fall in the block being filled: false (and
    // nothing appended) when one of them would begin another block, or the
    // index has no room for them; append takes them one at a time then.
    bool appendRun(std::uint64_t count, std::uint64_t lastOffset, std::uint8_t states)
    {
        if (m_appended == 0 || m_appended + count > m_capacity || m_appended + count - 1 - m_blockLine >= BlockLines ||
            lastOffset - m_blockOffset >= BlockBytes)
            return false;
        m_lastOffset = lastOffset;
        m_lastStates = states;
        m_appended += count;
        return true;
    }
    // Changes the states of the last line appended (a line found to be a
    // preprocessor directive after it began).
    void setLastStates(std::uint8_t states);
    std::uint64_t appended() const { return m_appended; }
    std::uint64_t lastOffset() const { return m_lastOffset; }
    // Takes over the lines of an index that began at this one's last line:
    // its lines after the first follow. False when this one cannot grow.
    bool takeOver(const LineIndex& later);
    // Makes every line appended so far readable by other threads.
    void publish();

    // The readers.
    std::uint64_t published() const { return m_published.load(std::memory_order_acquire); }
    // The last published line's start.
    std::uint64_t publishedLast() const { return m_publishedLast.load(std::memory_order_acquire); }
    std::uint64_t publishedBlocks() const { return m_publishedBlocks.load(std::memory_order_acquire); }
    Block block(std::uint64_t k) const;
    // The last published block that begins at or before line, or before
    // or at offset, among those that begin before line lines.
    std::uint64_t blockOfLine(std::uint64_t line) const;
    std::uint64_t blockHolding(std::uint64_t offset, std::uint64_t lines) const;
    // The bytes the blocks take.
    std::uint64_t memoryUsed() const;
    // The most memoryUsed() can be for the lines of bytes bytes, with a few
    // blocks to spare for indexes found apart and joined.
    static std::uint64_t mostMemoryFor(std::uint64_t bytes);
    // Gives the blocks' memory back, keeping their count: none of them may
    // be read any more, and none appended.
    void forget();
    // How its lines are to be scanned again: with the syntax of this style
    // (null: none), and reading ahead of what is available (a mapped file).
    const Style* syntax() const { return m_syntax.load(std::memory_order_acquire); }
    bool readsAhead() const { return m_readsAhead.load(std::memory_order_acquire); }
    void scanWith(const Style* syntax, bool readsAhead)
    {
        m_syntax.store(syntax, std::memory_order_release);
        m_readsAhead.store(readsAhead, std::memory_order_release);
    }

    // Two line-start states packed in one byte: of bytes, and of UTF-8 or
    // Latin-1.
    static std::uint8_t packStates(std::int32_t bytes, std::int32_t utf8)
    {
        return static_cast<std::uint8_t>(bytes | utf8 << 3);
    }
    static std::int32_t unpackState(std::uint8_t states, bool utf8) { return utf8 ? states >> 3 & 7 : states & 7; }

private:
    // The first chunk holds FirstChunk blocks, each next one twice as many.
    static constexpr int FirstChunkBits = 10;
    static constexpr int Chunks = 48;
    struct Slot {
        std::atomic<std::uint64_t> line; // the line number, the scan state in the top byte
        std::atomic<std::uint64_t> offset; // the offset, the states in the top byte
    };

    bool startBlock(std::uint64_t line, std::uint64_t offset, std::uint8_t states, ScanState scan);
    Slot& slot(std::uint64_t k) const;
    static std::uint64_t chunkBlocks(int chunk) { return std::uint64_t(1) << (FirstChunkBits + chunk); }

    Slot* m_chunks[Chunks] = {};
    std::uint64_t m_capacity;
    std::uint64_t m_appended = 0;
    std::uint64_t m_blocks = 0;
    std::uint64_t m_blockLine = 0;
    std::uint64_t m_blockOffset = 0;
    std::uint64_t m_lastOffset = 0;
    std::uint8_t m_lastStates = 0;
    std::atomic<std::uint64_t> m_published{0};
    std::atomic<std::uint64_t> m_publishedLast{0};
    std::atomic<std::uint64_t> m_publishedBlocks{0};
    // Set by the writer (a stream is typed after it began), read by readers.
    std::atomic<const Style*> m_syntax{nullptr};
    std::atomic<bool> m_readsAhead{false};
    bool m_forgotten = false;
};

// The starts and states of a block's lines, found again by a scan, in the
// entries a scanner writes: the offset in the low 56 bits and the states
// above. The scan stops once it holds most, or with settle, once the last
// line's states are settled (the syntax scan changes them at the line's
// first non-blank character).
struct FoundLines {
    std::vector<std::uint64_t> entries;
    std::size_t most = 0;
    bool settle = false;

    bool full() const { return entries.size() >= most; }
    // False when the scan is to stop.
    bool add(std::uint64_t offset, std::uint8_t states)
    {
        if (full())
            return false;
        entries.push_back(offset | std::uint64_t(states) << LineIndex::OffsetBits);
        return settle || !full();
    }
};

// Reads the lines of a LineIndex: a line's start and states come from a
// scan of its block from the block's start, and the blocks scanned last are
// kept, enough for a page and the last few jumps. For one thread.
class LineLookup {
public:
    // What is read: the index, the data its lines lie in, the bytes there
    // are, the lines published as of a snapshot of it, and whether the
    // data has ended.
    struct Source {
        const LineIndex* index = nullptr;
        const char* data = nullptr;
        std::uint64_t bytes = 0;
        std::uint64_t lines = 0;
        bool ended = false;
    };

    // For a line below source.lines: its start, and its states.
    std::uint64_t offset(const Source& source, std::uint64_t line);
    std::uint8_t states(const Source& source, std::uint64_t line);
    // The start of the line after line, which must be below source.lines.
    std::uint64_t nextOffset(const Source& source, std::uint64_t line);
    // The last line that begins at or before offset.
    std::uint64_t lineHolding(const Source& source, std::uint64_t offset);
    // Forgets every block scanned (a new index may lie where an old one did).
    void clear();

private:
    struct Kept {
        const LineIndex* index = nullptr;
        std::uint64_t block = 0;
        std::uint64_t first = 0;
        // The lines of the block found (lines), and after them the next
        // block's start when there is one. The last block was scanned with
        // bytes there: its last line's states may change with more.
        std::uint64_t lines = 0;
        bool last = false;
        std::uint64_t bytes = 0;
        std::vector<std::uint64_t> entries;
        std::uint64_t used = 0;
    };
    static constexpr std::size_t KeptBlocks = 8;

    const Kept& blockWith(const Source& source, std::uint64_t line);
    const Kept& scanBlock(const Source& source, std::uint64_t block);

    Kept m_kept[KeptBlocks];
    std::size_t m_last = 0;
    std::uint64_t m_uses = 0;
};

// Splits bytes into lines as they become available, recording each line's
// start and start states in a LineIndex. A line ends at a CR, an LF, a CR
// followed by an LF (one end), or a NUL; the first NUL makes the data binary,
// after which layout codes and syntax no longer count. A CR as the last byte
// available waits for the next byte, which may be its LF.
//
// The layout state (bold, underline, flipped by 0x02 and 0x13 with the top
// bit ignored; in UTF-8 and Latin-1 only by the bytes themselves) carries
// from line to line; with a style that colours syntax, lines that begin
// inside a block comment or a continued directive say so.
class IndexScanner {
public:
    // The first line begins at start, in no layout state.
    IndexScanner(LineIndex& index, const Style* syntax, std::uint64_t start = 0);
    // Scans a block of an index again, from its start as the index has it,
    // into found; the scan stops once found holds its most.
    IndexScanner(FoundLines& found, const LineIndex& index, const LineIndex::Block& block);
    ~IndexScanner();

    // Scans data up to available. With ended, that is all there will be.
    // False when the index cannot grow: what was scanned before stays. The
    // owner publishes the index when it makes the bytes readable.
    bool scan(const char* data, std::uint64_t available, bool ended);
    // The same on a window of the data that holds its bytes from base to
    // available, followed by zeros; scanned() is where the next one begins.
    bool scanWindow(const char* window, std::uint64_t base, std::uint64_t available, bool ended);
    bool binary() const { return m_binary; }
    // Scans with a style's syntax from here on (none without reserved
    // words); meant for before anything is scanned.
    void useSyntax(const Style* syntax);
    // No layout state is on where the next line begins, in either kind of
    // text.
    bool layoutOff() const;
    // Takes over the lines that a scanner which began where this one ends
    // found after its first: this one goes on where that one stopped. False
    // when the index cannot grow.
    bool takeOver(const IndexScanner& later, const LineIndex& laterIndex);
    // The bytes scanned so far.
    std::uint64_t scanned() const { return m_at; }
    // The data goes on past what is available and may be read (a mapped
    // file): the syntax scan, which looks a few bytes ahead, scans all it is
    // given rather than up to its last line end.
    void readsAhead(bool on);

private:
    struct Layout {
        bool bold = false;
        bool underline = false;
        std::int32_t state() const;
    };

    bool scanLineFeeds(const char* data, std::uint64_t end);
    // The same with AVX2, where the processor has it (built only for x86-64).
    bool scanLineFeedsWide(const char* data, std::uint64_t end);
    // The lines that the LFs of the block at at (one bit each in lf) end.
    bool takeLineFeeds(std::uint64_t at, std::uint64_t lf, std::uint8_t states, ScanState scan);
    // The bytes up to pieceEnd, 64 at a time; end bounds the look for the
    // LF of a CR LF.
    bool scanBlocks(const char* data, std::uint64_t pieceEnd, std::uint64_t end);
    bool scanWithSyntax(const char* data, std::uint64_t end, bool ended);
    // At the terminator at i (end bounds the look for the LF of a CR LF):
    // records the next line; the offset after it goes to next. False when
    // the index is full.
    bool endLine(const char* data, std::uint64_t i, std::uint64_t end, std::uint64_t& next,
                 std::optional<std::int32_t> syntaxState);
    void flipLayout(unsigned char c);
    std::uint8_t currentStates() const;
    // Where the scan stands for a line that begins in lineState.
    ScanState scanState(std::int32_t lineState) const;
    // Records the next line's start: false when it was not recorded (the
    // index is full), or when found lines are full.
    bool record(std::uint64_t offset, std::uint8_t states, ScanState scan)
    {
        if (!m_found)
            return m_index->append(offset, states, scan);
        // Only the syntax scan settles states after a line's start.
        return m_found->add(offset, states) && !(m_found->full() && (!m_syntax || m_binary));
    }
    void setLastStates(std::uint8_t states);

    LineIndex* m_index = nullptr;
    FoundLines* m_found = nullptr;
    std::unique_ptr<LineStartScan> m_syntax;
    std::int32_t m_lineState = 0; // the syntax scan's view of the current line
    std::uint64_t m_at = 0;
    std::uint64_t m_lineStart = 0;
    bool m_readsAhead = false;
    // The syntax scan of a stream: no line end lies from m_at up to here.
    std::uint64_t m_noLineEndTo = 0;
    bool m_binary = false;
    Layout m_bytes;
    Layout m_utf8;
};
