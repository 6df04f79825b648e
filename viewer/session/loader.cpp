// Loading a buffer's bytes and finding its lines in a thread of its own.

#include "loader.h"

#include "console.h"
#include "mapping.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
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
// The least memory a stream is given when the whole limit cannot be reserved.
constexpr std::uint64_t LeastReserve = 16 << 20;
// How long the second half waits before it starts.
constexpr int SecondHalfDelayMs = 15;
// How often a followed file's end is looked at again.
constexpr int FollowLookMs = 200;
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
    for (int fd : m_stopPipe)
        if (fd >= 0)
            ::close(fd);
    if (m_fileDescriptor >= 0)
        ::close(m_fileDescriptor);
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
    loader->m_index->publish();
    Loader* self = loader.get();
    loader->start([self] { self->indexMapping(); });
    return loader;
}

std::unique_ptr<Loader> Loader::readStream(int fd, bool owned, bool fifo, std::uint64_t limit, const Style* syntax,
                                           int& error, Typer typer)
{
    std::unique_ptr<Loader> loader = streamLoader(fd, owned, limit, syntax, error, std::move(typer));
    if (!loader)
        return nullptr;
    if (fifo)
        loader->m_state.store(LoadState::Waiting);
    Loader* self = loader.get();
    loader->start([self, fd, owned, fifo] { self->readFromStream(fd, owned, fifo); });
    return loader;
}

std::unique_ptr<Loader> Loader::followFile(int fd, const char* path, std::uint64_t limit, const Style* syntax,
                                           int& error, Typer typer)
{
    std::unique_ptr<Loader> loader = streamLoader(fd, true, limit, syntax, error, std::move(typer));
    if (!loader)
        return nullptr;
    loader->m_followPath = path;
    loader->m_follow.store(true);
    Loader* self = loader.get();
    loader->start([self, fd] { self->readFromStream(fd, true, false); });
    return loader;
}

// A stream's memory and index, its thread not started yet.
std::unique_ptr<Loader> Loader::streamLoader(int fd, bool owned, std::uint64_t limit, const Style* syntax, int& error,
                                             Typer typer)
{
    std::unique_ptr<Loader> loader(new Loader);
    loader->m_typer = std::move(typer);
    // Address space only: memory is taken as bytes arrive. Where the limit
    // cannot be reserved whole (a cap on address space), less is.
    std::uint64_t reserve = roundUp(std::max<std::uint64_t>(limit, 1) + PaddingBytes, CommitBytes);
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
    loader->m_limit = std::min(limit, reserve - PaddingBytes);
    if (::mprotect(at, CommitBytes, PROT_READ | PROT_WRITE) != 0) {
        error = errno;
        if (owned)
            ::close(fd);
        return nullptr;
    }
    loader->m_committed = CommitBytes;
    loader->m_index = std::make_unique<LineIndex>(loader->m_limit + 2);
    loader->m_scanner = std::make_unique<IndexScanner>(*loader->m_index, syntax);
    loader->m_index->publish();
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
    p.starts = m_index->published();
    p.scanned = m_scanned.load();
    p.binary = m_binary.load();
    p.state = m_state.load();
    p.error = m_error.load();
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
        if (m_bytes.load() == p.bytes && m_index->published() == p.starts && m_state.load() == p.state)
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

// The file's bytes are all there: only its lines are to be found, a piece
// at a time. Without syntax, a piece is read into a buffer of the thread's
// own, as a line count reads a file: faster than touching every page of the
// mapping, which would also make all of them the program's; a big file's
// second half is found at the same time by another thread. The syntax scan
// looks ahead, and reads the mapping.
void Loader::indexMapping()
{
    const std::uint64_t size = m_size;
    std::unique_ptr<SecondHalf> half = m_syntax ? nullptr : startSecondHalf();
    std::vector<char> window;
    // The first pieces are small, so that the first page comes at once.
    std::uint64_t piece = FirstPieceBytes;
    for (std::uint64_t at = 0; at < size; piece = std::min(piece * 8, MappedPieceBytes)) {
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
        bool grown = true;
        if (m_syntax) {
            grown = scan(end, end == size);
        } else {
            // From where the scan stopped: a CR at a piece's end waits for
            // the next byte.
            const std::uint64_t from = m_scanner->scanned();
            const std::uint64_t want = end - from;
            if (window.size() < want + PaddingBytes)
                window.resize(want + PaddingBytes);
            if (!readAt(window.data(), want, from)) {
                finish(LoadState::Shrank);
                return;
            }
            std::memset(window.data() + want, 0, PaddingBytes);
            grown = scanWindow(window.data(), from, end, end == size);
        }
        if (!grown) {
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
    finish(LoadState::Complete);
}

std::unique_ptr<Loader::SecondHalf> Loader::startSecondHalf()
{
    if (m_size < SplitBytes)
        return nullptr;
    // The second half begins after the first LF past the middle, when one
    // comes soon after it (a file of a few long lines is not split).
    std::vector<char> probe(SplitProbeBytes);
    std::uint64_t lineStart = 0;
    const std::uint64_t probeEnd = std::min(m_size, m_size / 2 + SplitProbeLimit);
    for (std::uint64_t at = m_size / 2; at < probeEnd && lineStart == 0; at += probe.size()) {
        const std::uint64_t want = std::min<std::uint64_t>(probe.size(), m_size - at);
        if (!readAt(probe.data(), want, at))
            return nullptr;
        if (const void* lf = std::memchr(probe.data(), '\n', want))
            lineStart = at + static_cast<std::uint64_t>(static_cast<const char*>(lf) - probe.data()) + 1;
    }
    if (lineStart == 0 || lineStart >= m_size)
        return nullptr;
    auto half = std::make_unique<SecondHalf>();
    half->start = lineStart;
    half->index = std::make_unique<LineIndex>(m_size - lineStart + 2);
    half->scanner = std::make_unique<IndexScanner>(*half->index, nullptr, lineStart);
    SecondHalf* h = half.get();
    half->thread = std::thread([this, h] {
        // On a machine of two cores the first page comes first.
        std::this_thread::sleep_for(std::chrono::milliseconds(SecondHalfDelayMs));
        try {
            std::vector<char> window(MappedPieceBytes + PaddingBytes);
            for (std::uint64_t from = h->start; from < m_size; from = h->scanner->scanned()) {
                // Half the limit each: past it the loader's thread goes on,
                // and stops at the limit itself.
                if (m_stop.load() || h->quit.load() || h->index->memoryUsed() >= m_limit / 2)
                    return;
                const std::uint64_t end = std::min(m_size, from + MappedPieceBytes);
                if (!readAt(window.data(), end - from, from))
                    return;
                std::memset(window.data() + (end - from), 0, PaddingBytes);
                if (!h->scanner->scanWindow(window.data(), from, end, end == m_size))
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
        // The bytes and their index together stay within the limit.
        const std::uint64_t size = m_typer && !m_typed.load() ? m_pending : m_bytes.load();
        const std::uint64_t used = size + m_index->memoryUsed();
        if (used >= m_limit) {
            finish(LoadState::Capped);
            return;
        }
        const std::uint64_t room = std::min(ReadBytes, m_limit - used);
        const std::uint64_t needed = std::min(roundUp(size + room + PaddingBytes, CommitBytes), m_reservedBytes);
        if (needed > m_committed) {
            if (::mprotect(m_reserved + m_committed, needed - m_committed, PROT_READ | PROT_WRITE) != 0) {
                finish(LoadState::Failed, ENOMEM);
                return;
            }
            m_committed = needed;
        }
        const ssize_t got = ::read(fd, m_reserved + size, room);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            finish(LoadState::Failed, errno);
            return;
        }
        if (got == 0) {
            if (!m_follow.load()) {
                finish(LoadState::Complete);
                return;
            }
            if (!atFollowedEnd(fd, size))
                return;
            continue;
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

// The end of a followed file, read up to size: a first line that did not
// end is typed by what came, news is told, and the file is looked at again
// a moment later. False, with loading ended, when the file was truncated or
// another took its name; a name gone for now (between the moves of a
// rotation) waits for the new file.
bool Loader::atFollowedEnd(int fd, std::uint64_t size)
{
    if (m_typer && !m_typed.load() && m_pending > 0) {
        type(m_pending);
        if (!scan(m_pending, false)) {
            finish(LoadState::Failed, ENOMEM);
            return false;
        }
    }
    struct stat open {};
    struct stat named {};
    if (::fstat(fd, &open) == 0 && static_cast<std::uint64_t>(open.st_size) < size) {
        finish(LoadState::Replaced);
        return false;
    }
    if (::stat(m_followPath.c_str(), &named) == 0 && (named.st_ino != open.st_ino || named.st_dev != open.st_dev)) {
        finish(LoadState::Replaced);
        return false;
    }
    if (m_untold)
        tell(true);
    pollfd stop{m_stopPipe[0], POLLIN, 0};
    ::poll(&stop, 1, FollowLookMs);
    return true;
}

bool Loader::scan(std::uint64_t available, bool ended)
{
    const bool grown = m_scanner->scan(m_data, available, ended);
    publish(available);
    return grown;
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
        // A mapped file's bytes are all there from the start.
        if (streaming())
            m_bytes.store(available);
        else
            m_scanned.store(m_scanner->scanned());
        m_binary.store(m_scanner->binary());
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
    if (streaming() && state != LoadState::Failed)
        scan(std::max(m_bytes.load(), m_pending), true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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
    Console::wake();
}
