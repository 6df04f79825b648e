#pragma once

#include "lineindex.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <string>
#include <thread>
#include <vector>

class FileMapping;
struct Style;

// Where loading stands. Waiting: a FIFO that no writer has opened yet.
// Stopped: the user stopped it. Capped: the read limit was reached.
// Failed: a read error, or no memory for more (error says which).
// Shrank: the mapped file lost bytes while its lines were found.
// Replaced: a followed file was truncated, another file took its name, or
// it outgrew the address space kept for it: it is to be read again.
enum class LoadState { Loading, Waiting, Complete, Stopped, Capped, Failed, Shrank, Replaced };

// What a loader has made readable so far: bytes of data from its start,
// and line starts in its index. A snapshot; loading goes on meanwhile.
struct LoadProgress {
    std::uint64_t bytes = 0;
    // A stream's bytes and the memory of their line index together: what
    // counts toward the read limit.
    std::uint64_t memory = 0;
    std::uint64_t starts = 0;
    // Where the last of those lines begins.
    std::uint64_t lastStart = 0;
    // A mapped file: the bytes looked at for line ends so far (the line
    // begun last goes on at least to there).
    std::uint64_t scanned = 0;
    bool binary = false;
    LoadState state = LoadState::Loading;
    int error = 0;
    // A followed file's last lines, found back from its end before the
    // lines from its start reach them: the starts of the tail's lines
    // (0 once the tail has joined the index, or when there is none); once
    // joined, the line number of its first line.
    std::uint64_t tailStarts = 0;
    std::uint64_t tailLastStart = 0;
    std::uint64_t tailLine = 0;
    // The lines found reach the end of the bytes there are (a stream's
    // always do, a followed file's once its tail is found): the last line
    // may still grow.
    bool atEnd = false;
    // A stream's bytes past its first part go to its spill file.
    bool spilling = false;

    bool ended() const { return state != LoadState::Loading && state != LoadState::Waiting; }
};

// Where a stream's bytes go past its first part, which is kept in memory:
// an unlinked file in directory, of at most limit bytes. A first part of
// memoryBytes (rounded up to a page) or more takes the whole stream.
struct Spill {
    std::uint64_t memoryBytes = UINT64_MAX;
    std::string directory;
    std::uint64_t limit = 0;
};

// The bytes of one buffer and the index of their lines, made in a thread of
// its own. A regular file is mapped where it lies and only its lines are
// found in the background (a followed one's also as it grows); a pipe, FIFO
// or device is read in the background into memory reserved up to a limit,
// its lines found as its bytes arrive.
// The data never moves and its bytes are never written once readable, so
// the main thread reads them without a lock; it learns how far it may read
// from progress().
class Loader {
public:
    // Picks a stream's style from its first bytes: what arrived up to the
    // first line end, or the first TypeHeadBytes, or all there is.
    using Typer = std::function<Style*(const char* head, std::size_t n)>;
    static constexpr std::size_t TypeHeadBytes = 4096;
    // A file's tail: its last lines, at least this many bytes of them where
    // the file has more; a file no longer than this has none.
    static constexpr std::uint64_t TailBytes = 256 << 10;

    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // A regular file of size bytes (size > 0), mapped read-only; its line
    // index stops when it takes limit bytes. Its last lines are found back
    // from its end before this returns (tail()), held back until showTail
    // shows them, and join the index when it is complete. Null with error
    // set when it cannot be mapped.
    static std::unique_ptr<Loader> mapFile(int fd, std::uint64_t size, std::uint64_t limit, const Style* syntax,
                                           int& error);
    // A stream read until it ends, it fails, it is stopped, its first part
    // in memory and their line index take limit bytes, or its spill file
    // reaches the spill's limit; fd is closed then when owned. Its first
    // part is read into memory, the rest written to the spill file and
    // mapped behind it, so that its bytes are one range as before. A FIFO is
    // Waiting until its first writer comes. Null with error set when not
    // even memory for a start could be had. With a typer, the stream is
    // typed before its first line is indexed, and the typed style's syntax
    // replaces syntax.
    static std::unique_ptr<Loader> readStream(int fd, bool owned, bool fifo, std::uint64_t limit,
                                              const Style* syntax, int& error, Typer typer = {},
                                              Spill spill = {});
    // A regular file followed at its end (a log): mapped as mapFile maps
    // it, in address space kept for it to grow, and looked at again as the
    // system tells of writes to it, or every FollowLookMs: what was added is
    // mapped and its lines found as it comes, until stopFollowing. The file's
    // last lines (at least lastLines where it has them) are found back from
    // its end before this returns, in an index of their own (tail()), and
    // grow with the file; the lines from its start are found meanwhile, and
    // when they reach the tail it joins them. Only the indexes count towards
    // limit. When the file is truncated, or another file takes its name (a
    // log rotated), loading ends Replaced; a name gone for a moment waits.
    // fd stays the caller's. Null with error set when it cannot be mapped.
    static std::unique_ptr<Loader> followFile(int fd, const char* path, std::uint64_t lastLines,
                                              std::uint64_t limit, const Style* syntax, int& error);
    // A followed file keeps the size it has now: its lines are found to
    // its end there, and loading ends.
    void stopFollowing();
    bool following() const { return m_follow.load(); }
    // Made by followFile, following or not.
    bool followed() const { return !m_followPath.empty(); }
    // A followed file's last lines, apart from the index until they join
    // it (progress says so); null when there are none. Their offsets are
    // the file's, the first one's states none. When the index reaches the
    // limit before it joins, the index's entries go (they may no longer be
    // read; their count stays) and the tail alone goes on, never joining.
    const LineIndex* tail() const { return m_tail.get(); }
    // What tells the key loop that loading went on (the program sets it to
    // wake the loop, safe from any thread); none at first. Set before any
    // loader starts.
    static void setWake(void (*wake)());
    // For tests: followed files loaded while held find no lines from their
    // start until let go, so that their tails stay apart; mapped files, none
    // after their first piece.
    static void holdLinesFromStart(bool hold);
    // While one is held, mapped files' lines are found no further: a search
    // that takes every core has them to itself. It must not wait for lines
    // meanwhile.
    class GiveWay {
    public:
        GiveWay();
        ~GiveWay();
        GiveWay(const GiveWay&) = delete;
        GiveWay& operator=(const GiveWay&) = delete;
    };
    // As at start: no wake, lines from the start not held. Only while no
    // loader runs.
    static void reset();
    void letLinesFromStartGo();
    // A mapped file's last lines, found back from its end, are the text's
    // lines until the lines from the start reach them, as a followed
    // file's are (End before every line is found); nothing without them.
    void showTail();
    // Where the tail's first line begins (0 when there is none).
    std::uint64_t tailStart() const { return m_tail ? m_tailStart : 0; }
    // The memory the loader holds for the buffer, as the limit counts it:
    // a stream's bytes in memory and index, a mapped file's index (and
    // tail).
    std::uint64_t heldBytes() const { return m_memory.load(); }
    // Bytes handed over whole, indexed before this returns.
    static std::unique_ptr<Loader> fromBytes(const char* bytes, std::size_t n, const Style* syntax);

    const char* data() const { return m_data; }
    const LineIndex& index() const { return *m_index; }
    LoadProgress progress() const;
    // A stream's last line may still grow while it loads.
    bool streaming() const { return !m_mapping; }
    // The limit that a capped loader stopped at: of its memory, or of a
    // stream's spill file.
    std::uint64_t limit() const { return m_spillCapped.load() ? m_spillLimit : m_limit; }
    // Where a stream's bytes go past the first part kept in memory, and
    // that part's size; whether loading failed at the spill file.
    const std::string& spillDirectory() const { return m_spillDirectory; }
    std::uint64_t spillAfter() const { return m_spillAt; }
    bool spillFailed() const { return m_spillFailed.load(); }
    // Whether a typer has typed the stream, and the style it gave (null for
    // none).
    bool typed() const { return m_typed.load(); }
    Style* typedStyle() const { return m_typedStyle.load(); }
    // Stops loading, keeping what was read: the last line read so far is
    // the last line.
    void stop();
    // Waits until done(progress) holds or loading ends, at most waitMs;
    // returns whether done holds then.
    bool waitFor(const std::function<bool(const LoadProgress&)>& done, int waitMs) const;

private:
    Loader() = default;
    static std::unique_ptr<Loader> streamLoader(int fd, bool owned, std::uint64_t limit, const Style* syntax,
                                                int& error, Typer typer, const Spill& spill);
    // Opens the spill file, with zeros where the first part's padding runs
    // into it; false (loading ended) when it cannot be had.
    bool startSpill();
    // Reads up to room bytes of fd into the spill file at byte size of the
    // stream and maps them: the bytes got, 0 at the end, -1 on an error
    // as read reports it, or -2 when the spill file failed (loading ended).
    ssize_t readIntoSpill(int fd, std::uint64_t size, std::uint64_t room);
    // Writes n bytes at offset of the spill file and maps what was written;
    // false (loading ended) when it failed.
    bool writeSpill(const char* bytes, std::uint64_t n, std::uint64_t offset);
    void spillFailure(int error);
    // Where a stream's memory ends: its first part, or all it reserved.
    std::uint64_t memoryEnd() const;
    void start(std::function<void()> body);
    void indexMapping();
    bool indexOnOpening(std::uint64_t end);
    void readFromStream(int fd, bool owned, bool fifo);
    // A file's tail found back from its end (ended: the file has no more).
    void findTail(std::uint64_t lastLines, const Style* syntax, bool ended);
    // The tail is apart from the index and gives the text's lines: a
    // followed file's always, a mapped one's once shown.
    bool tailShown() const { return m_tail && !m_joined.load() && (followed() || m_tailShown.load()); }
    // A mapped file's index is complete: its tail joins it.
    void joinLastLines();
    // A followed file: the lines from its start and what is added, until
    // it is no longer followed.
    void followMapping();
    // Takes in what was added to the followed file (at most GrowBytes at a
    // time: more says there is more); false when loading ended.
    bool lookAtFollowedFile(bool& more);
    // The lines from the start reached the tail: it joins them.
    bool joinTail();
    // Reads what woke the thread; true when the file was written to.
    bool takeWakes();
    void waitForFollowedFile(std::int64_t untilMs);
    void wake();
    std::uint64_t indexMemory() const;
    // Scans what arrived, in the data or in a window of it that begins at
    // byte base, and publishes it; false when the index cannot grow.
    bool scan(std::uint64_t available, bool ended);
    bool scanWindow(const char* window, std::uint64_t base, std::uint64_t available, bool ended);
    // A mapped file's bytes up to end scanned: where they lie for syntax
    // colouring, else read into window with pread from where the scan
    // stopped. Whether the index grew; none when the file had fewer bytes.
    std::optional<bool> scanPiece(std::vector<char>& window, std::uint64_t end, bool ended);
    void publish(std::uint64_t available);
    bool readAt(char* into, std::uint64_t length, std::uint64_t offset) const;
    struct SecondHalf;
    // None when the file is small, or when its half's first line is not past
    // scanned, where the loader's own scan stands.
    std::unique_ptr<SecondHalf> startSecondHalf(std::uint64_t scanned);
    // False when the index cannot grow.
    bool takeOverSecondHalf(SecondHalf& half);
    void finish(LoadState state, int error = 0);
    // Types the stream from its first available bytes, once.
    void type(std::uint64_t available);
    // Whether the bytes that arrived are enough to type the stream by.
    bool enoughToType(std::uint64_t available) const;
    // Wakes the key loop (setWake), at most every NewsIntervalMs unless always.
    void tell(bool always);

    std::unique_ptr<FileMapping> m_mapping;
    // A mapped file's own descriptor, which its lines are read through, and
    // whether they are found with the syntax scan.
    int m_fileDescriptor = -1;
    bool m_syntax = false;
    // A stream's memory: reserved up to the limit, committed as it fills.
    char* m_reserved = nullptr;
    std::uint64_t m_reservedBytes = 0;
    std::uint64_t m_committed = 0;
    const char* m_data = nullptr;
    // A mapped file's size; the memory its index, or a stream's bytes and
    // index, may take.
    std::uint64_t m_size = 0;
    std::uint64_t m_limit = 0;
    // A stream's spill: its bytes from m_spillAt on (a page boundary) are
    // in the unlinked file m_spillFile, mapped over the reserved memory up
    // to m_spillMapped bytes of the file, and written up to m_spillWritten
    // (always PaddingBytes of zeros past the bytes read).
    std::uint64_t m_spillAt = UINT64_MAX;
    std::string m_spillDirectory;
    std::uint64_t m_spillLimit = 0;
    int m_spillFile = -1;
    std::uint64_t m_spillMapped = 0;
    std::uint64_t m_spillWritten = 0;
    std::vector<char> m_spillBuffer;
    std::atomic<bool> m_spilling{false};
    std::atomic<bool> m_spillCapped{false};
    std::atomic<bool> m_spillFailed{false};

    std::unique_ptr<LineIndex> m_index;
    std::unique_ptr<IndexScanner> m_scanner;

    std::atomic<std::uint64_t> m_bytes{0};
    std::atomic<std::uint64_t> m_memory{0};
    std::atomic<std::uint64_t> m_scanned{0};
    std::atomic<bool> m_binary{false};
    std::atomic<LoadState> m_state{LoadState::Loading};
    std::atomic<int> m_error{0};
    std::atomic<bool> m_stop{false};
    Typer m_typer;
    // A followed file: its name, whether what is added to it is taken in,
    // and the descriptor that tells of writes to it (-1 without).
    std::string m_followPath;
    std::atomic<bool> m_follow{false};
    int m_notify = -1;
    // Its tail: the file's last lines as found back from the end, from byte
    // m_tailStart, until they join the index. The tail is kept until the
    // loader goes, as the main thread may read it until it hears of the join.
    std::unique_ptr<LineIndex> m_tail;
    std::unique_ptr<IndexScanner> m_tailScanner;
    std::uint64_t m_tailStart = 0;
    std::atomic<bool> m_joined{true};
    std::atomic<bool> m_tailShown{false};
    std::atomic<std::uint64_t> m_tailLine{0};
    // The bytes the lines from the start were found in so far (loader
    // thread), and whether they reach the end there is.
    std::uint64_t m_fed = 0;
    std::atomic<bool> m_atEnd{false};
    // The lines from the start reached the limit before the tail: they gave
    // way to it, which alone goes on (loader thread).
    bool m_startGivenUp = false;
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_typed{false};
    std::atomic<Style*> m_typedStyle{nullptr};
    // The bytes read while the stream waits to be typed (reader thread only).
    std::uint64_t m_pending = 0;
    int m_stopPipe[2] = {-1, -1};
    // When the key loop last heard news, and whether there is more since.
    std::int64_t m_lastNews = 0;
    bool m_untold = false;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::thread m_thread;
};
