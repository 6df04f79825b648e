// Loading a buffer's bytes and finding its lines in a thread of its own.

#include "loader.h"

#include "mapping.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A mapped file's lines are found this many bytes at a time, between looks
// at whether to stop; a stream is read this many bytes at most a read.
constexpr std::uint64_t MappedPieceBytes = 1 << 20;
constexpr std::uint64_t FirstPieceBytes = 64 << 10;
// A file of this size or more has its second half's lines found by a
// second thread; the middle's line end is looked for this much at a time.
constexpr std::uint64_t SplitBytes = 64 << 20;
constexpr std::size_t SplitProbeBytes = 64 << 10;
constexpr std::uint64_t SplitProbeLimit = 4 << 20;
constexpr std::uint64_t ReadBytes = 1 << 20;
// A stream's memory is made usable this much at a time, and always this
// much of zeros past its last byte, for look-ahead that must find an end.
constexpr std::uint64_t CommitBytes = 1 << 20;
constexpr std::uint64_t PaddingBytes = 4096;
// The least memory a stream is given when the whole limit cannot be reserved,
// and the most address space asked for.
constexpr std::uint64_t LeastReserve = 16 << 20;
constexpr std::uint64_t MostReserve = std::uint64_t(1) << 46;
// How long the second half waits before it starts, and how far past the
// middle it begins so that both halves end at about the same time: what
// the first half's thread finds meanwhile, at about 3 GB/s, halved.
constexpr int SecondHalfDelayMs = 4;
constexpr std::uint64_t SecondHalfLaterBytes = 6 << 20;
// How much nicer than the program a mapped file's line finding runs once its
// first piece is told: the key loop, its painting and the terminal come
// first while the rest is found ahead of need.
constexpr int LinesAheadNiceness = 10;
// How often a followed file is looked at again when the system does not
// tell of writes to it (and for its name taken by another file).
constexpr int FollowLookMs = 200;
// How often at most a followed file is looked at for writes it was told of.
constexpr std::int64_t LookGapMs = 10;
// A tail (Loader::TailBytes) is never looked for further back than this.
constexpr std::uint64_t TailMostBytes = 64 << 20;
// What is added to a followed file is taken in this much at a time.
constexpr std::uint64_t GrowBytes = 16 << 20;
// The address space a followed file is mapped in: room for it to grow by
// its size again or by FollowRoom, whichever is more, or as much of that as
// can be had, but at least LeastFollowRoom. A file that outgrows it is read
// again.
constexpr std::uint64_t FollowRoom = std::uint64_t(64) << 30;
constexpr std::uint64_t LeastFollowRoom = 64 << 20;
// Followed files loaded now find no lines from their start until let go.
std::atomic<bool> theHoldingLinesFromStart{false};
// How many searches the indexes of mapped files give way to.
std::atomic<int> theGivingWay{0};

// Waits while a search wants the cores, or until stop is set.
void giveWayWhileAsked(const std::atomic<bool>& stop)
{
    while (theGivingWay.load(std::memory_order_relaxed) > 0 && !stop.load())
        std::this_thread::sleep_for(std::chrono::microseconds(500));
}
// The calling thread runs LinesAheadNiceness steps nicer (the nice value is
// a thread's own on Linux). For good: without privilege a thread is never
// made less nice again, and the thread's work is never in the way of the
// user's: a wait for lines leaves the cores to it.
void findLinesAhead()
{
    const auto self = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    if (nice == -1 && errno != 0)
        return;
    ::setpriority(PRIO_PROCESS, self, std::min(nice + LinesAheadNiceness, 19));
}

std::atomic<void (*)()> theWake{nullptr};
// How often at most the key loop hears of progress.
constexpr std::int64_t NewsIntervalMs = 50;
// How long a stream's first line may take before it is typed by what came.
constexpr std::int64_t TypeWaitMs = 150;

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint64_t roundUp(std::uint64_t n, std::uint64_t step)
{
    return (n + step - 1) / step * step;
}

} // namespace

Loader::~Loader()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
    m_scanner.reset();
    if (m_reserved)
        ::munmap(m_reserved, m_reservedBytes);
    if (m_spillFile >= 0)
        ::close(m_spillFile);
    for (int fd : m_stopPipe)
        if (fd >= 0)
            ::close(fd);
    if (m_fileDescriptor >= 0)
        ::close(m_fileDescriptor);
    if (m_notify >= 0)
        ::close(m_notify);
}

std::unique_ptr<Loader> Loader::mapFile(int fd, std::uint64_t size, std::uint64_t limit, const Style* syntax,
                                        int& error)
{
    std::unique_ptr<Loader> loader(new Loader);
    loader->m_mapping = FileMapping::map(fd, static_cast<std::int64_t>(size), error);
    if (!loader->m_mapping)
        return nullptr;
    loader->m_fileDescriptor = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (loader->m_fileDescriptor < 0) {
        error = errno;
        return nullptr;
    }
    loader->m_syntax = syntax != nullptr;
    loader->m_data = loader->m_mapping->data();
    loader->m_size = size;
    loader->m_limit = limit;
    loader->m_bytes.store(size);
    loader->m_index = std::make_unique<LineIndex>(size + 2);
    loader->m_scanner = std::make_unique<IndexScanner>(*loader->m_index, syntax);
    loader->m_scanner->readsAhead(true);
    loader->m_hold.store(theHoldingLinesFromStart.load());
    // The last lines, found back from the end at once: End shows them
    // before the lines from the start reach them.
    loader->findTail(0, syntax, true);
    // The first piece is indexed here and now, and a file within it whole:
    // a thread would only hand the same lines over a moment later. The
    // thread goes on from there.
    if (size <= FirstPieceBytes) {
        if (loader->indexOnOpening(size))
            loader->finish(LoadState::Complete);
        return loader;
    }
    if (!loader->indexOnOpening(FirstPieceBytes))
        return loader;
    Loader* self = loader.get();
    loader->start([self] { self->indexMapping(); });
    return loader;
}

std::unique_ptr<Loader> Loader::readStream(int fd, bool owned, bool fifo, std::uint64_t limit, const Style* syntax,
                                           int& error, Typer typer, Spill spill)
{
    std::unique_ptr<Loader> loader = streamLoader(fd, owned, limit, syntax, error, std::move(typer), spill);
    if (!loader)
        return nullptr;
    if (fifo)
        loader->m_state.store(LoadState::Waiting);
    Loader* self = loader.get();
    loader->start([self, fd, owned, fifo] { self->readFromStream(fd, owned, fifo); });
    return loader;
}

std::unique_ptr<Loader> Loader::followFile(int fd, const char* path, std::uint64_t lastLines, std::uint64_t limit,
                                           const Style* syntax, int& error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        return nullptr;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::unique_ptr<Loader> loader(new Loader);
    // Room to grow, less where address space is capped.
    for (std::uint64_t room = std::max(size, FollowRoom);; room /= 2) {
        error = 0;
        loader->m_mapping = FileMapping::mapGrowing(fd, static_cast<std::int64_t>(size),
                                                    static_cast<std::int64_t>(size + room), error);
        if (loader->m_mapping || error != ENOMEM || room / 2 < LeastFollowRoom)
            break;
    }
    if (!loader->m_mapping)
        return nullptr;
    loader->m_fileDescriptor = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (loader->m_fileDescriptor < 0 || ::pipe2(loader->m_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = errno;
        return nullptr;
    }
    loader->m_followPath = path;
    loader->m_follow.store(true);
    loader->m_hold.store(theHoldingLinesFromStart.load());
    loader->m_syntax = syntax != nullptr;
    loader->m_data = loader->m_mapping->data();
    loader->m_size = size;
    loader->m_limit = limit;
    loader->m_bytes.store(size);
    // The index stops at the limit, checked between pieces.
    loader->m_index = std::make_unique<LineIndex>();
    loader->m_scanner = std::make_unique<IndexScanner>(*loader->m_index, syntax);
    // Writes to the file wake the thread; without, it looks every
    // FollowLookMs.
    loader->m_notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (loader->m_notify >= 0 && ::inotify_add_watch(loader->m_notify, path, IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF |
                                                                                 IN_DELETE_SELF | IN_CLOSE_WRITE) < 0) {
        ::close(loader->m_notify);
        loader->m_notify = -1;
    }
    loader->findTail(lastLines, syntax, false);
    // The tail reaches the end; an empty file's lines are found as they
    // come.
    if (loader->m_tail || size == 0)
        loader->m_atEnd.store(true);
    loader->publish(size);
    Loader* self = loader.get();
    loader->start([self] { self->followMapping(); });
    return loader;
}

void Loader::stopFollowing()
{
    if (m_follow.exchange(false))
        wake();
}

void Loader::setWake(void (*wake)())
{
    theWake.store(wake);
}

Loader::GiveWay::GiveWay()
{
    theGivingWay.fetch_add(1);
}

Loader::GiveWay::~GiveWay()
{
    theGivingWay.fetch_sub(1);
}

void Loader::holdLinesFromStart(bool hold)
{
    theHoldingLinesFromStart.store(hold);
}

void Loader::reset()
{
    theHoldingLinesFromStart.store(false);
    theWake.store(nullptr);
}

void Loader::showTail()
{
    if (m_tail && !m_joined.load() && !m_tailShown.exchange(true))
        m_changed.notify_all();
}

void Loader::letLinesFromStartGo()
{
    m_hold.store(false);
    wake();
}

void Loader::wake()
{
    if (m_stopPipe[1] >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(m_stopPipe[1], "w", 1);
    }
}

// A stream's memory and index, its thread not started yet.
std::unique_ptr<Loader> Loader::streamLoader(int fd, bool owned, std::uint64_t limit, const Style* syntax, int& error,
                                             Typer typer, const Spill& spill)
{
    std::unique_ptr<Loader> loader(new Loader);
    loader->m_typer = std::move(typer);
    // The first part ends on a page, where the spill file is mapped.
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t spillAt =
        spill.memoryBytes >= MostReserve ? UINT64_MAX : roundUp(std::max<std::uint64_t>(spill.memoryBytes, 1), page);
    // Address space only: memory is taken as bytes arrive, and the spill
    // file is mapped behind the first part as it is written. Where all
    // that cannot be reserved whole (a cap on address space), less is.
    const std::uint64_t wanted = spillAt < limit ? spillAt + std::min(spill.limit, MostReserve) : limit;
    std::uint64_t reserve = roundUp(std::min(std::max<std::uint64_t>(wanted, 1), MostReserve) + PaddingBytes, CommitBytes);
    void* at = MAP_FAILED;
    for (; reserve >= LeastReserve || at == MAP_FAILED; reserve /= 2) {
        at = ::mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at != MAP_FAILED || reserve < LeastReserve)
            break;
    }
    if (at == MAP_FAILED || ::pipe2(loader->m_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = errno ? errno : ENOMEM;
        if (at != MAP_FAILED)
            ::munmap(at, reserve);
        if (owned)
            ::close(fd);
        return nullptr;
    }
    loader->m_reserved = static_cast<char*>(at);
    loader->m_reservedBytes = reserve;
    loader->m_data = loader->m_reserved;
    const std::uint64_t capacity = reserve - PaddingBytes;
    loader->m_limit = std::min(limit, capacity);
    // A stream that its memory limit stops first never spills.
    if (spillAt < capacity && spillAt < loader->m_limit) {
        loader->m_spillAt = spillAt;
        loader->m_spillLimit = std::min(spill.limit, capacity - spillAt);
        loader->m_spillDirectory = spill.directory;
    }
    const std::uint64_t firstCommit = std::min(CommitBytes, loader->memoryEnd());
    if (::mprotect(at, firstCommit, PROT_READ | PROT_WRITE) != 0) {
        error = errno;
        if (owned)
            ::close(fd);
        return nullptr;
    }
    loader->m_committed = firstCommit;
    // The index stops at the memory limit, checked between reads.
    loader->m_index = std::make_unique<LineIndex>();
    loader->m_scanner = std::make_unique<IndexScanner>(*loader->m_index, syntax);
    loader->m_index->publish();
    loader->m_memory.store(loader->m_index->memoryUsed());
    return loader;
}

std::unique_ptr<Loader> Loader::fromBytes(const char* bytes, std::size_t n, const Style* syntax)
{
    std::unique_ptr<Loader> loader(new Loader);
    loader->m_reservedBytes = roundUp(n + PaddingBytes, CommitBytes);
    void* at = ::mmap(nullptr, loader->m_reservedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    loader->m_reserved = static_cast<char*>(at);
    loader->m_committed = loader->m_reservedBytes;
    loader->m_data = loader->m_reserved;
    std::memcpy(loader->m_reserved, bytes, n);
    loader->m_size = loader->m_limit = n;
    loader->m_index = std::make_unique<LineIndex>(n + 2);
    loader->m_scanner = std::make_unique<IndexScanner>(*loader->m_index, syntax);
    if (!loader->m_scanner->scan(loader->m_data, n, true))
        throw std::bad_alloc();
    loader->m_index->publish();
    loader->m_bytes.store(n);
    loader->m_memory.store(n + loader->m_index->memoryUsed());
    loader->m_binary.store(loader->m_scanner->binary());
    loader->m_state.store(LoadState::Complete);
    return loader;
}

void Loader::start(std::function<void()> body)
{
    m_thread = std::thread([this, body = std::move(body)] {
        try {
            body();
        } catch (...) {
            // Only memory can run out in here: what was loaded stays.
            finish(LoadState::Failed, ENOMEM);
        }
    });
}

LoadProgress Loader::progress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadProgress p;
    p.bytes = m_bytes.load();
    p.memory = m_memory.load();
    p.starts = m_index->published();
    p.lastStart = m_index->publishedLast();
    p.scanned = m_scanned.load();
    p.binary = m_binary.load();
    p.state = m_state.load();
    p.error = m_error.load();
    p.tailStarts = tailShown() ? m_tail->published() : 0;
    p.tailLastStart = p.tailStarts > 0 ? m_tail->publishedLast() : 0;
    p.tailLine = m_tailLine.load();
    p.atEnd = streaming() || m_atEnd.load() || p.tailStarts > 0;
    p.spilling = m_spilling.load();
    return p;
}

void Loader::stop()
{
    if (m_stop.exchange(true))
        return;
    if (m_stopPipe[1] >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(m_stopPipe[1], "s", 1);
    }
}

bool Loader::waitFor(const std::function<bool(const LoadProgress&)>& done, int waitMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const LoadProgress p = progress();
        if (done(p))
            return true;
        if (p.ended() || std::chrono::steady_clock::now() >= deadline)
            return false;
        // Progress is told under the lock, so none is missed between the
        // look above and the wait.
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::uint64_t tailStarts = tailShown() ? m_tail->published() : 0;
        if (m_bytes.load() == p.bytes && m_index->published() == p.starts && m_state.load() == p.state &&
            tailStarts == p.tailStarts)
            m_changed.wait_until(lock, deadline);
    }
}

// The second half of a big file's lines, found by a thread of its own while
// the loader's thread finds the first half. It is taken over when the first
// half ends, as the second began, on a line start in no layout state;
// otherwise, or when it could not finish, the loader's thread goes on alone.
struct Loader::SecondHalf {
    std::uint64_t start = 0;
    std::unique_ptr<LineIndex> index;
    std::unique_ptr<IndexScanner> scanner;
    bool done = false;
    // Set when the loader's thread ends first: the half is not wanted.
    std::atomic<bool> quit{false};
    std::thread thread;

    ~SecondHalf()
    {
        quit.store(true);
        if (thread.joinable())
            thread.join();
    }
};

// The file's bytes are all there: only its lines past the first piece,
// which the opening thread found, are to be found, a piece at a time, where
// the mapping has them: each piece's pages are entered in the page tables
// at once before the scan (a copy into a buffer of the thread's own costs
// more than the scan itself). Without syntax, a big file's second half is
// found at the same time by another thread.
void Loader::indexMapping()
{
    const std::uint64_t size = m_size;
    // The first page has its lines: the second half is set going, and the
    // rest is found ahead of need, after the second half's start (its
    // thread makes itself nicer).
    std::unique_ptr<SecondHalf> half = m_syntax ? nullptr : startSecondHalf(FirstPieceBytes);
    findLinesAhead();
    std::vector<char> window;
    // The pieces grow from small ones, so that the next pages come soon.
    std::uint64_t piece = std::min(FirstPieceBytes * 8, MappedPieceBytes);
    for (std::uint64_t at = FirstPieceBytes; at < size; piece = std::min(piece * 8, MappedPieceBytes)) {
        // Tests hold the lines after the first piece back, so that the
        // last lines stay apart.
        while (m_hold.load() && !m_stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        giveWayWhileAsked(m_stop);
        if (m_stop.load()) {
            finish(LoadState::Stopped);
            return;
        }
        // The index is memory of the program's own: it stops at the limit.
        if (m_index->memoryUsed() >= m_limit) {
            finish(LoadState::Capped);
            return;
        }
        if (half && at == half->start) {
            if (!takeOverSecondHalf(*half)) {
                finish(LoadState::Failed, ENOMEM);
                return;
            }
            half.reset();
            at = m_scanner->scanned();
            tell(false);
            continue;
        }
        const std::uint64_t end = std::min(half ? half->start : size, at + piece);
        const std::optional<bool> grown = scanPiece(window, end, end == size);
        if (!grown) {
            finish(LoadState::Shrank);
            return;
        }
        if (!*grown) {
            finish(LoadState::Failed, ENOMEM);
            return;
        }
        if (m_mapping->shrank()) {
            finish(LoadState::Shrank);
            return;
        }
        tell(false);
        at = end;
    }
    joinLastLines();
    finish(LoadState::Complete);
}

// The lines of a mapped file up to end, on the opening thread. True when
// they were found; otherwise loading has ended.
bool Loader::indexOnOpening(std::uint64_t end)
{
    try {
        if (m_index->memoryUsed() >= m_limit) {
            finish(LoadState::Capped);
            return false;
        }
        std::vector<char> window;
        const std::optional<bool> grown = scanPiece(window, end, end == m_size);
        if (!grown || (*grown && m_mapping->shrank()))
            finish(LoadState::Shrank);
        else if (!*grown)
            finish(LoadState::Failed, ENOMEM);
        else
            return true;
    } catch (...) {
        finish(LoadState::Failed, ENOMEM);
    }
    return false;
}

// Every line of the mapped file was found: its last lines, found back from
// its end, are now the index's, at their numbers (0 when the tail's first
// line is not one of them, as after a change under the mapping).
void Loader::joinLastLines()
{
    if (!m_tail || m_joined.load())
        return;
    LineLookup lookup;
    const LineLookup::Source source{m_index.get(), m_data, m_size, m_index->appended(), true};
    const std::uint64_t line = lookup.lineHolding(source, m_tailStart);
    const bool found = lookup.offset(source, line) == m_tailStart;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tailLine.store(found ? line : 0);
    m_joined.store(true);
}

std::unique_ptr<Loader::SecondHalf> Loader::startSecondHalf(std::uint64_t scanned)
{
    if (m_size < SplitBytes)
        return nullptr;
    // The second half begins after the first LF past its start, a little
    // past the middle, when one comes soon after it (a file of a few long
    // lines is not split).
    std::vector<char> probe(SplitProbeBytes);
    std::uint64_t lineStart = 0;
    const std::uint64_t split = m_size / 2 + std::min(SecondHalfLaterBytes, m_size / 8);
    const std::uint64_t probeEnd = std::min(m_size, split + SplitProbeLimit);
    for (std::uint64_t at = split; at < probeEnd && lineStart == 0; at += probe.size()) {
        const std::uint64_t want = std::min<std::uint64_t>(probe.size(), m_size - at);
        if (!readAt(probe.data(), want, at))
            return nullptr;
        if (const void* lf = std::memchr(probe.data(), '\n', want))
            lineStart = at + static_cast<std::uint64_t>(static_cast<const char*>(lf) - probe.data()) + 1;
    }
    if (lineStart <= scanned || lineStart >= m_size)
        return nullptr;
    auto half = std::make_unique<SecondHalf>();
    half->start = lineStart;
    half->index = std::make_unique<LineIndex>(m_size - lineStart + 2);
    half->scanner = std::make_unique<IndexScanner>(*half->index, nullptr, lineStart);
    SecondHalf* h = half.get();
    half->thread = std::thread([this, h] {
        // On a machine of two cores the first page comes first.
        std::this_thread::sleep_for(std::chrono::milliseconds(SecondHalfDelayMs));
        findLinesAhead();
        try {
            for (std::uint64_t from = h->start; from < m_size; from = h->scanner->scanned()) {
                // Half the limit each: past it the loader's thread goes on,
                // and stops at the limit itself.
                giveWayWhileAsked(h->quit);
                if (m_stop.load() || h->quit.load() || h->index->memoryUsed() >= m_limit / 2)
                    return;
                const std::uint64_t end = std::min(m_size, from + MappedPieceBytes);
                m_mapping->willRead(static_cast<std::int64_t>(from), static_cast<std::int64_t>(end - from));
                if (!h->scanner->scan(m_data, end, end == m_size))
                    return;
            }
            h->done = true;
        } catch (...) {
            // No memory: the loader's thread goes on alone.
        }
    });
    return half;
}

bool Loader::takeOverSecondHalf(SecondHalf& half)
{
    half.thread.join();
    if (!half.done || !m_scanner->layoutOff() || m_scanner->scanned() != half.start)
        return true;
    const bool grown = m_scanner->takeOver(*half.scanner, *half.index);
    publish(m_size);
    return grown;
}

// Reads length bytes of the mapped file at offset; false when the file no
// longer has them.
bool Loader::readAt(char* into, std::uint64_t length, std::uint64_t offset) const
{
    while (length > 0) {
        const ssize_t got = ::pread(m_fileDescriptor, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// The tail begins after the LF that begins the file's last lastLines
// lines, and at least TailBytes before its end where the file has them, so
// that some pages back from the end show at once too (unless their index
// would take an eighth of the limit); it is not looked for further back
// than TailMostBytes. A file no longer than TailBytes, or
// without such an LF, has none: its lines are found from its start.
void Loader::findTail(std::uint64_t lastLines, const Style* syntax, bool ended)
{
    const std::uint64_t size = m_size;
    if (size <= TailBytes)
        return;
    const std::uint64_t floor = size > TailMostBytes ? size - TailMostBytes : 0;
    // The last LF before byte at and not before the floor, looked for a
    // window at a time, so that no look reads (or has a checker read) all
    // the bytes back to the floor.
    const auto lastLfBefore = [&](std::uint64_t at) -> std::optional<std::uint64_t> {
        for (std::uint64_t window = 4096; at > floor; window = std::min<std::uint64_t>(window * 2, 1 << 20)) {
            const std::uint64_t from = at - floor > window ? at - window : floor;
            if (const void* lf = ::memrchr(m_data + from, '\n', at - from))
                return static_cast<std::uint64_t>(static_cast<const char*>(lf) - m_data);
            at = from;
        }
        return std::nullopt;
    };
    std::uint64_t start = 0;
    // An LF as the last byte ends the last line; every LF before it
    // begins one.
    if (lastLines <= 1 && m_limit / 8 / sizeof(std::uint64_t) > TailBytes) {
        // Neither the lines asked for nor the limit can end the look before
        // TailBytes: the tail begins after the last LF that far back, or
        // else after the first LF after it.
        if (const auto lf = lastLfBefore(size - TailBytes))
            start = *lf + 1;
        else if (const void* first = std::memchr(m_data + size - TailBytes, '\n', TailBytes - 1))
            start = static_cast<std::uint64_t>(static_cast<const char*>(first) - m_data) + 1;
    } else {
        std::uint64_t found = 0;
        for (auto lf = lastLfBefore(size - 1); lf; lf = lastLfBefore(*lf)) {
            start = *lf + 1;
            if (++found >= lastLines && (size - start >= TailBytes || found * sizeof(std::uint64_t) >= m_limit / 8))
                break;
        }
    }
    if (start == 0)
        return;
    m_tail = std::make_unique<LineIndex>();
    m_tailScanner = std::make_unique<IndexScanner>(*m_tail, syntax, start);
    m_tailStart = start;
    if (!m_tailScanner->scan(m_data, size, ended)) {
        // No memory for it: the lines are found from the start alone.
        m_tailScanner.reset();
        m_tail.reset();
        m_tailStart = 0;
        return;
    }
    m_joined.store(false);
}

// A followed file's lines from its start, a piece at a time (read into a
// buffer of the thread's own as indexMapping reads them, or with the syntax
// scan from the mapping), up to the tail, which then joins them, or to the
// end; and, between the pieces and after them, what is added to the file.
// Once the file is no longer followed, its lines are found to its end as it
// is then, and loading ends.
void Loader::followMapping()
{
    std::vector<char> window;
    std::uint64_t piece = FirstPieceBytes;
    std::int64_t lastLook = nowMs();
    std::int64_t nextLook = lastLook + FollowLookMs;
    // Written to since the last look; more added than a look took in.
    bool written = false;
    bool more = false;
    // On a machine of two cores the last page, from the tail, comes first.
    const std::int64_t fromStart = m_tail ? lastLook + SecondHalfDelayMs : lastLook;
    for (;;) {
        written = takeWakes() || written;
        if (m_stop.load()) {
            finish(LoadState::Stopped);
            return;
        }
        // The indexes are the program's own memory: they stop at the limit.
        // The lines from the start give way to the last lines first, which
        // then go on growing alone.
        const bool apart = m_tail && !m_joined.load();
        if (indexMemory() >= m_limit) {
            if (!apart || m_startGivenUp) {
                finish(LoadState::Capped);
                return;
            }
            m_startGivenUp = true;
            m_index->forget();
            publish(m_size);
            continue;
        }
        // While lines from the start are still to be found, a file written
        // to all the time is looked at every LookGapMs, so that they go on
        // meanwhile; else at once.
        const std::int64_t now = nowMs();
        const bool fromStartToGo = m_fed < (apart ? m_tailStart : m_size) && !m_hold.load() && !m_startGivenUp;
        const std::int64_t gap = fromStartToGo ? LookGapMs : 0;
        if (m_follow.load() && (more || (written && now - lastLook >= gap) || now >= nextLook)) {
            written = false;
            if (!lookAtFollowedFile(more))
                return;
            lastLook = now;
            nextLook = now + FollowLookMs;
        }
        const std::uint64_t target = apart ? m_tailStart : m_size;
        if (m_fed < target && !m_hold.load() && !m_startGivenUp && now >= fromStart) {
            const std::uint64_t end = std::min(target, m_fed + piece);
            piece = std::min(piece * 8, MappedPieceBytes);
            const std::optional<bool> scanned = scanPiece(window, end, false);
            if (!scanned) {
                // Cut short: it is read again.
                finish(LoadState::Replaced);
                return;
            }
            bool grown = *scanned;
            m_fed = end;
            if (grown && end == target) {
                if (apart) {
                    grown = joinTail();
                } else {
                    m_atEnd.store(true);
                    publish(m_size);
                }
            }
            if (!grown) {
                finish(LoadState::Failed, ENOMEM);
                return;
            }
            tell(false);
            continue;
        }
        if (!m_follow.load() && !apart && m_fed >= m_size) {
            // The last line ends where the file does.
            if (!scan(m_size, true)) {
                finish(LoadState::Failed, ENOMEM);
                return;
            }
            finish(LoadState::Complete);
            return;
        }
        if (!m_follow.load() && m_startGivenUp) {
            m_tailScanner->scan(m_data, m_size, true);
            publish(m_size);
            finish(LoadState::Capped);
            return;
        }
        if (m_untold)
            tell(true);
        std::int64_t until = !m_follow.load() ? -1 : written ? lastLook + gap : nextLook;
        if (m_fed < target && !m_hold.load() && !m_startGivenUp)
            until = until < 0 ? fromStart : std::min(until, fromStart);
        waitForFollowedFile(until);
    }
}

// The file as it is now: truncated, or its name taken by another file,
// loading ends Replaced (the view reads it again by its name); a name gone
// for now (between the moves of a rotation) waits for the new file. What
// was added is mapped and its lines found: the tail's while it is apart,
// else the index's once it reached the end.
bool Loader::lookAtFollowedFile(bool& more)
{
    more = false;
    struct stat open {};
    struct stat named {};
    if (::fstat(m_fileDescriptor, &open) != 0) {
        finish(LoadState::Failed, errno);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(open.st_size);
    if (size < m_size ||
        (::stat(m_followPath.c_str(), &named) == 0 && (named.st_ino != open.st_ino || named.st_dev != open.st_dev))) {
        finish(LoadState::Replaced);
        return false;
    }
    if (size == m_size)
        return true;
    const std::uint64_t grown = std::min(size, m_size + GrowBytes);
    more = grown < size;
    int error = 0;
    if (!m_mapping->grow(m_fileDescriptor, static_cast<std::int64_t>(grown), error)) {
        // Shorter again meanwhile, or grown past the room kept for it: it
        // is read again.
        if (error == EIO || error == EFBIG)
            finish(LoadState::Replaced);
        else
            finish(LoadState::Failed, error);
        return false;
    }
    const std::uint64_t before = m_size;
    m_size = grown;
    bool scanned = true;
    if (m_tail && !m_joined.load()) {
        scanned = m_tailScanner->scan(m_data, grown, false);
    } else if (m_fed >= before) {
        scanned = m_scanner->scan(m_data, grown, false);
        m_fed = grown;
    }
    publish(grown);
    if (!scanned) {
        finish(LoadState::Failed, ENOMEM);
        return false;
    }
    tell(false);
    return true;
}

// The lines from the start reached the tail's first line: its lines are
// taken over where the scan stands as the tail began, in no layout state
// and without syntax; else they are found again from there (a few pages,
// or what was added meanwhile). Either way the tail's first line is the
// last line found, and its number is now known.
bool Loader::joinTail()
{
    const std::uint64_t line = m_index->appended() - 1;
    const bool found = m_index->lastOffset() == m_tailStart;
    bool grown = true;
    if (found && !m_syntax && m_scanner->layoutOff() && m_scanner->scanned() == m_tailStart)
        grown = m_scanner->takeOver(*m_tailScanner, *m_tail);
    else
        grown = m_scanner->scan(m_data, m_size, false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_index->publish();
        m_tailLine.store(found ? line : 0);
        m_joined.store(true);
    }
    m_fed = m_size;
    publish(m_size);
    return grown;
}

bool Loader::takeWakes()
{
    char bytes[64];
    while (::read(m_stopPipe[0], bytes, sizeof bytes) > 0) {
    }
    bool written = false;
    if (m_notify >= 0) {
        alignas(inotify_event) char events[4096];
        while (::read(m_notify, events, sizeof events) > 0)
            written = true;
    }
    return written;
}

// Until untilMs (-1: no end), a wake, or news of a write to the file.
void Loader::waitForFollowedFile(std::int64_t untilMs)
{
    pollfd fds[2] = {{m_stopPipe[0], POLLIN, 0}, {m_notify, POLLIN, 0}};
    const int timeout = untilMs < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(untilMs - nowMs(), 0));
    ::poll(fds, m_notify >= 0 ? 2 : 1, timeout);
}

std::uint64_t Loader::indexMemory() const
{
    return m_index->memoryUsed() + (m_tail ? m_tail->memoryUsed() : 0);
}

void Loader::readFromStream(int fd, bool owned, bool fifo)
{
    struct Closer {
        int fd;
        bool owned;
        ~Closer()
        {
            if (owned)
                ::close(fd);
        }
    } closer{fd, owned};
    bool waiting = fifo;
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    // When the first bytes came, while the stream waits to be typed.
    std::int64_t firstBytesAt = -1;
    for (;;) {
        if (m_stop.load()) {
            finish(LoadState::Stopped);
            return;
        }
        // News held back by the interval is told once the input pauses; a
        // first line that does not end in time is typed by what came of it.
        const std::int64_t now = nowMs();
        std::int64_t timeout = m_untold ? std::max<std::int64_t>(NewsIntervalMs - (now - m_lastNews), 0) : -1;
        if (firstBytesAt >= 0 && !m_typed.load()) {
            const std::int64_t typeIn = std::max<std::int64_t>(TypeWaitMs - (now - firstBytesAt), 0);
            timeout = timeout < 0 ? typeIn : std::min(timeout, typeIn);
        }
        const int ready = ::poll(fds, 2, static_cast<int>(timeout));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            finish(LoadState::Failed, errno);
            return;
        }
        if (ready == 0) {
            if (firstBytesAt >= 0 && !m_typed.load() && nowMs() - firstBytesAt >= TypeWaitMs) {
                type(m_pending);
                if (!scan(m_pending, false)) {
                    finish(LoadState::Failed, ENOMEM);
                    return;
                }
            }
            tell(true);
            continue;
        }
        if (fds[1].revents != 0 || fds[0].revents == 0)
            continue;
        if (waiting) {
            waiting = false;
            m_state.store(LoadState::Loading);
            tell(true);
        }
        // The bytes in memory and their index together stay within the
        // limit, and the spill file within its own.
        const std::uint64_t size = m_typer && !m_typed.load() ? m_pending : m_bytes.load();
        const std::uint64_t used = std::min(size, m_spillAt) + m_index->memoryUsed();
        if (used >= m_limit) {
            finish(LoadState::Capped);
            return;
        }
        const bool spilled = size >= m_spillAt;
        if (spilled && size - m_spillAt >= m_spillLimit) {
            m_spillCapped.store(true);
            finish(LoadState::Capped);
            return;
        }
        ssize_t got = 0;
        if (spilled) {
            got = readIntoSpill(fd, size, std::min(ReadBytes, m_spillLimit - (size - m_spillAt)));
            if (got < -1)
                return;
        } else {
            std::uint64_t room = std::min({ReadBytes, m_limit - used, memoryEnd() - size});
            // The first part is read up to where the zeros past its bytes
            // would run into the spill file, which then comes.
            if (m_spillAt != UINT64_MAX && m_spillFile < 0) {
                if (size + PaddingBytes < m_spillAt)
                    room = std::min(room, m_spillAt - PaddingBytes - size);
                else if (!startSpill())
                    return;
            }
            const std::uint64_t needed = std::min(roundUp(size + room + PaddingBytes, CommitBytes), memoryEnd());
            if (needed > m_committed) {
                if (::mprotect(m_reserved + m_committed, needed - m_committed, PROT_READ | PROT_WRITE) != 0) {
                    finish(LoadState::Failed, ENOMEM);
                    return;
                }
                m_committed = needed;
            }
            got = ::read(fd, m_reserved + size, room);
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            finish(LoadState::Failed, errno);
            return;
        }
        if (got == 0) {
            finish(LoadState::Complete);
            return;
        }
        const std::uint64_t available = size + static_cast<std::uint64_t>(got);
        if (m_typer && !m_typed.load()) {
            // Nothing is indexed, or shown, before the stream is typed.
            m_pending = available;
            if (firstBytesAt < 0)
                firstBytesAt = nowMs();
            if (!enoughToType(available))
                continue;
            type(available);
        }
        if (!scan(available, false)) {
            finish(LoadState::Failed, ENOMEM);
            return;
        }
        tell(false);
    }
}

std::uint64_t Loader::memoryEnd() const
{
    return std::min(m_spillAt, m_reservedBytes);
}

bool Loader::startSpill()
{
    const char* directory = m_spillDirectory.c_str();
    // Unlinked from the start where the file system can; else named and
    // unlinked at once.
    int fd = ::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string name = m_spillDirectory + "/.vdr-spill-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    if (fd < 0) {
        spillFailure(errno);
        return false;
    }
    m_spillFile = fd;
    // The first part's last bytes have their zeros in the file.
    m_spillBuffer.assign(ReadBytes + PaddingBytes, 0);
    if (!writeSpill(m_spillBuffer.data(), PaddingBytes, 0))
        return false;
    m_spilling.store(true);
    tell(true);
    return true;
}

bool Loader::writeSpill(const char* bytes, std::uint64_t n, std::uint64_t offset)
{
    for (std::uint64_t done = 0; done < n;) {
        const ssize_t wrote = ::pwrite(m_spillFile, bytes + done, n - done, static_cast<off_t>(offset + done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            spillFailure(wrote < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::uint64_t>(wrote);
    }
    // Mapped a step at a time, never past what was written: the main
    // thread reads it through the page cache.
    const std::uint64_t room = m_reservedBytes - m_spillAt;
    const std::uint64_t written = offset + n;
    while (m_spillMapped < written) {
        const std::uint64_t step = std::min(roundUp(written, CommitBytes), room) - m_spillMapped;
        void* at = ::mmap(m_reserved + m_spillAt + m_spillMapped, step, PROT_READ, MAP_SHARED | MAP_FIXED,
                          m_spillFile, static_cast<off_t>(m_spillMapped));
        if (at == MAP_FAILED) {
            spillFailure(errno);
            return false;
        }
        m_spillMapped += step;
    }
    return true;
}

ssize_t Loader::readIntoSpill(int fd, std::uint64_t size, std::uint64_t room)
{
    const ssize_t got = ::read(fd, m_spillBuffer.data(), room);
    if (got <= 0)
        return got;
    // The bytes with their zeros after them.
    std::memset(m_spillBuffer.data() + got, 0, PaddingBytes);
    if (!writeSpill(m_spillBuffer.data(), static_cast<std::uint64_t>(got) + PaddingBytes, size - m_spillAt))
        return -2;
    return got;
}

void Loader::spillFailure(int error)
{
    m_spillFailed.store(true);
    finish(LoadState::Failed, error ? error : EIO);
}

bool Loader::scan(std::uint64_t available, bool ended)
{
    const bool grown = m_scanner->scan(m_data, available, ended);
    publish(available);
    return grown;
}

std::optional<bool> Loader::scanPiece(std::vector<char>& window, std::uint64_t end, bool ended)
{
    if (m_syntax)
        return scan(end, ended);
    if (!followed()) {
        // A file that shrinks reads zeros there, and says it shrank (a
        // followed one is read through the descriptor, which tells at
        // once). The piece's pages are read in and entered in the page tables at
        // once, rather than a fault at a time as the scan meets them.
        const std::uint64_t from = m_scanner->scanned();
        m_mapping->willRead(static_cast<std::int64_t>(from), static_cast<std::int64_t>(end - from));
        return scan(end, ended);
    }
    // From where the scan stopped: a CR at a piece's end waits for the next
    // byte.
    const std::uint64_t from = m_scanner->scanned();
    const std::uint64_t want = end - from;
    if (window.size() < want + PaddingBytes)
        window.resize(want + PaddingBytes);
    if (!readAt(window.data(), want, from))
        return std::nullopt;
    std::memset(window.data() + want, 0, PaddingBytes);
    return scanWindow(window.data(), from, end, ended);
}

bool Loader::scanWindow(const char* window, std::uint64_t base, std::uint64_t available, bool ended)
{
    const bool grown = m_scanner->scanWindow(window, base, available, ended);
    publish(available);
    return grown;
}

void Loader::publish(std::uint64_t available)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_index->publish();
        const bool apart = m_tail && !m_joined.load();
        if (apart)
            m_tail->publish();
        // A mapped file's bytes are all there from the start; a followed
        // one's as far as it is mapped.
        if (streaming())
            m_bytes.store(available);
        else if (!m_followPath.empty())
            m_bytes.store(m_size);
        if (!streaming())
            m_scanned.store(m_scanner->scanned());
        m_binary.store(m_scanner->binary() || (tailShown() && m_tailScanner->binary()));
        // The index grows only in this thread, which may ask what it holds.
        m_memory.store(streaming() ? std::min(available, m_spillAt) + m_index->memoryUsed() : indexMemory());
    }
    m_changed.notify_all();
}

bool Loader::enoughToType(std::uint64_t available) const
{
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(available, TypeHeadBytes));
    return n == TypeHeadBytes || std::memchr(m_data, '\n', n) || std::memchr(m_data, '\r', n);
}

void Loader::type(std::uint64_t available)
{
    if (!m_typer || m_typed.load())
        return;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(available, TypeHeadBytes));
    Style* style = m_typer(m_data, n);
    m_scanner->useSyntax(style);
    m_typedStyle.store(style);
    m_typed.store(true);
}

// The last line read so far is the last line: a CR held back for an LF
// that may follow ends it. A stream not typed yet is typed by what came.
void Loader::finish(LoadState state, int error)
{
    if (m_typer && !m_typed.load())
        type(m_pending);
    // Memory may have run out; the spill file's failure leaves what was
    // read whole.
    if (streaming() && (state != LoadState::Failed || m_spillFailed.load()))
        scan(std::max(m_bytes.load(), m_pending), true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A mapped file's lines that end before they reach its last lines
        // never join them: the text's lines are those from the start again.
        if (!followed() && state != LoadState::Complete)
            m_tailShown.store(false);
        m_error.store(error);
        m_state.store(state);
    }
    m_changed.notify_all();
    tell(true);
}

void Loader::tell(bool always)
{
    const std::int64_t now = nowMs();
    m_untold = !always && now - m_lastNews < NewsIntervalMs;
    if (m_untold)
        return;
    m_lastNews = now;
    if (void (*wake)() = theWake.load())
        wake();
}
