#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct Style;
class LineStartScan;

// Where every line of a buffer begins, eight bytes a line: the byte offset
// in the low 56 bits and the states the line begins in above them, one for
// text read as bytes and one for UTF-8 or Latin-1 (layout codes differ: only
// bytes ignore their top bit), so that a change of encoding needs no new
// index.
//
// One thread appends and publishes; any thread reads the entries below the
// published count. Entries live in chunks that never move, so that reading
// needs no lock while the index grows.
class LineIndex {
public:
    static constexpr int OffsetBits = 56;
    static constexpr std::uint64_t OffsetMask = (std::uint64_t(1) << OffsetBits) - 1;

    // Room for at most maxEntries entries (the chunk table is sized once).
    explicit LineIndex(std::uint64_t maxEntries);
    ~LineIndex();
    LineIndex(const LineIndex&) = delete;
    LineIndex& operator=(const LineIndex&) = delete;

    // The writer. False when no memory is left for another chunk, or the
    // table is full.
    bool append(std::uint64_t offset, std::uint8_t states);
    // Changes the states of the last entry appended (a line found to be a
    // preprocessor directive after it began).
    void setLastStates(std::uint8_t states);
    std::uint64_t appended() const { return m_appended; }
    // Makes every entry appended so far readable by other threads.
    void publish() { m_published.store(m_appended, std::memory_order_release); }

    // The readers.
    std::uint64_t published() const { return m_published.load(std::memory_order_acquire); }
    std::uint64_t offset(std::uint64_t i) const { return entry(i) & OffsetMask; }
    std::uint8_t states(std::uint64_t i) const { return static_cast<std::uint8_t>(entry(i) >> OffsetBits); }
    // The bytes the entries take.
    std::uint64_t memoryUsed() const;
    // Gives the entries' memory back, keeping their count: none of them may
    // be read any more, and none appended.
    void forget();

    // Two line-start states packed in one byte: of bytes, and of UTF-8 or
    // Latin-1.
    static std::uint8_t packStates(std::int32_t bytes, std::int32_t utf8)
    {
        return static_cast<std::uint8_t>(bytes | utf8 << 3);
    }
    static std::int32_t unpackState(std::uint8_t states, bool utf8) { return utf8 ? states >> 3 & 7 : states & 7; }

private:
    static constexpr int ChunkBits = 16;
    static constexpr std::uint64_t ChunkEntries = std::uint64_t(1) << ChunkBits;

    std::uint64_t entry(std::uint64_t i) const
    {
        return m_chunks[i >> ChunkBits][i & (ChunkEntries - 1)].load(std::memory_order_relaxed);
    }

    std::vector<std::atomic<std::uint64_t>*> m_chunks;
    std::uint64_t m_capacity;
    std::uint64_t m_appended = 0;
    std::atomic<std::uint64_t> m_published{0};
    bool m_forgotten = false;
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
    void readsAhead(bool on) { m_readsAhead = on; }

private:
    struct Layout {
        bool bold = false;
        bool underline = false;
        std::int32_t state() const;
    };

    bool scanLineFeeds(const char* data, std::uint64_t end);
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

    LineIndex& m_index;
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
