// Files merged by the times of their lines, in a thread of their own, onto a
// stream that the merged buffer reads as a pipe.

#include "merge.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

MergeTable::MergeTable() : m_blocks(new std::atomic<std::uint64_t*>[MaxBlocks])
{
    for (std::size_t i = 0; i < MaxBlocks; ++i)
        m_blocks[i].store(nullptr, std::memory_order_relaxed);
}

MergeTable::~MergeTable()
{
    for (std::size_t i = 0; i < MaxBlocks; ++i)
        delete[] m_blocks[i].load(std::memory_order_relaxed);
}

bool MergeTable::append(int source, std::int64_t line)
{
    const std::size_t block = m_appended >> BlockBits;
    if (block >= MaxBlocks)
        return false;
    std::uint64_t* entries = m_blocks[block].load(std::memory_order_relaxed);
    if (!entries) {
        entries = new (std::nothrow) std::uint64_t[BlockLines];
        if (!entries)
            return false;
        m_blocks[block].store(entries, std::memory_order_relaxed);
    }
    entries[m_appended & (BlockLines - 1)] = std::uint64_t(source) << 56 | (std::uint64_t(line) & ((std::uint64_t(1) << 56) - 1));
    ++m_appended;
    return true;
}

MergeOrigin MergeTable::at(std::int64_t i) const
{
    if (i < 0 || i >= count())
        return {};
    const std::uint64_t* entries = m_blocks[static_cast<std::uint64_t>(i) >> BlockBits].load(std::memory_order_relaxed);
    const std::uint64_t entry = entries[static_cast<std::uint64_t>(i) & (BlockLines - 1)];
    return {static_cast<int>(entry >> 56), static_cast<std::int64_t>(entry & ((std::uint64_t(1) << 56) - 1))};
}

struct Merge::Shared {
    std::vector<MergeSource> sources;
    MergeTable table;
    std::atomic<bool> stopped{false};
    std::atomic<bool> follow{false};
    mutable std::mutex mutex;
    std::string problem;
    // The thread has ended, its files and its stream closed.
    std::condition_variable ended;
    bool finished = false;

    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        ended.notify_all();
    }

    void tell(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (problem.empty())
            problem = what;
        else if (problem.find(what) == std::string::npos)
            problem += "; " + what;
    }
};

namespace {

// A file is read in pieces of at least this size.
constexpr std::size_t PieceBytes = 1 << 20;
// Merged lines go out in pieces of this size, and whenever the merge waits.
constexpr std::size_t OutBytes = 1 << 20;
// While following: how often the files are looked at for more, and for
// another file under their names.
constexpr int LookMs = 10;
constexpr int RenameLookMs = 200;
// How often a merge waiting for its stream's reader looks at the stop.
constexpr int StopLookMs = 20;
constexpr std::size_t None = static_cast<std::size_t>(-1);

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One source read by its descriptor, a line at a time.
class Reader {
public:
    Reader(int index, int fd, const MergeSource& source, const struct stat& st)
        : index(index), m_path(source.path), m_fd(fd), m_dev(st.st_dev), m_ino(st.st_ino),
          m_times(st.st_mtime, source.layout)
    {
    }
    ~Reader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next whole line, as the head: its text, its number, its own time
    // (or the time of the line before it, untimed). final: the text's end
    // ends a last line that has no line end, and a CR at the text's end is a
    // whole line end. False when no whole line is at hand; error() tells of
    // a read error.
    bool take(bool final)
    {
        for (;;) {
            std::size_t lineEnd = nextLineEnd();
            if (lineEnd != None) {
                if (m_buffer[lineEnd] == '\r' && lineEnd + 1 == m_end) {
                    // The first half of a CR LF pair, perhaps: the byte
                    // after it decides. Until it comes, the line waits, as
                    // a line without its end does. Reading moves the bytes.
                    if (fill() > 0)
                        continue;
                    if (!final)
                        return false;
                    lineEnd = nextLineEnd();
                }
                const char* b = m_buffer.data();
                std::size_t next = lineEnd + 1;
                if (b[lineEnd] == '\r' && lineEnd + 1 < m_end && b[lineEnd + 1] == '\n')
                    next = lineEnd + 2;
                setHead(m_begin, lineEnd - m_begin, next);
                return true;
            }
            const long got = fill();
            if (got > 0)
                continue;
            if (got == 0 && final && m_end > m_begin) {
                setHead(m_begin, m_end - m_begin, m_end);
                return true;
            }
            return false;
        }
    }

    // What changed under the file's name: another file took it, or the file
    // shrank below what was read.
    enum class Change { None, Renamed, Truncated };
    Change change() const
    {
        struct stat named;
        if (::stat(m_path.c_str(), &named) != 0)
            return Change::None;
        if (named.st_dev != m_dev || named.st_ino != m_ino)
            return Change::Renamed;
        struct stat open;
        if (::fstat(m_fd, &open) == 0 && static_cast<std::uint64_t>(open.st_size) < m_read)
            return Change::Truncated;
        return Change::None;
    }
    // Reads the file of the name again from its start.
    bool reopen()
    {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        ::close(m_fd);
        m_fd = fd;
        m_dev = st.st_dev;
        m_ino = st.st_ino;
        m_read = 0;
        m_begin = m_end = 0;
        m_cr = m_nul = None;
        m_crTo = m_nulTo = 0;
        m_nextLine = 0;
        return true;
    }

    const std::string& path() const { return m_path; }
    int error() const { return m_error; }

    const int index;
    const char* headText = nullptr;
    std::size_t headLength = 0;
    std::int64_t headLine = 0;
    Moment headTime = NoMoment;
    bool headTimed = false;
    // When the name was last looked at.
    std::int64_t lookedAtName = 0;

private:
    void setHead(std::size_t first, std::size_t length, std::size_t next)
    {
        headText = m_buffer.data() + first;
        headLength = length;
        headLine = m_nextLine++;
        const Moment own = m_times.read(headText, length);
        headTimed = own != NoMoment;
        if (headTimed)
            m_lastTime = own;
        headTime = m_lastTime;
        m_begin = next;
    }

    // The first of c at or after m_begin, found once for the bytes there
    // are: at is where it was found, or None when not up to upTo.
    std::size_t nextOf(char c, std::size_t& at, std::size_t& upTo)
    {
        if (at != None && at >= m_begin)
            return at;
        const std::size_t from = at == None ? std::max(m_begin, upTo) : m_begin;
        const void* found = from < m_end ? std::memchr(m_buffer.data() + from, c, m_end - from) : nullptr;
        upTo = m_end;
        at = found ? static_cast<std::size_t>(static_cast<const char*>(found) - m_buffer.data()) : None;
        return at;
    }

    std::size_t nextLineEnd()
    {
        if (m_begin >= m_end)
            return None;
        const void* lf = std::memchr(m_buffer.data() + m_begin, '\n', m_end - m_begin);
        std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - m_buffer.data()) : None;
        end = std::min(end, nextOf('\r', m_cr, m_crTo));
        end = std::min(end, nextOf('\0', m_nul, m_nulTo));
        return end;
    }

    // More of the file after what is there: the bytes read, 0 at its end
    // for now, -1 on an error.
    long fill()
    {
        if (m_begin > 0) {
            const std::size_t kept = m_end - m_begin;
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, kept);
            // A byte found before m_begin was a line end taken: the next
            // look for it starts at the new m_begin.
            const auto shift = [&](std::size_t& at, std::size_t& upTo) {
                if (at != None && at >= m_begin) {
                    at -= m_begin;
                    return;
                }
                upTo = at == None && upTo > m_begin ? upTo - m_begin : 0;
                at = None;
            };
            shift(m_cr, m_crTo);
            shift(m_nul, m_nulTo);
            m_begin = 0;
            m_end = kept;
        }
        if (m_buffer.size() - m_end < PieceBytes)
            m_buffer.resize(std::max(m_buffer.size() * 2, m_end + PieceBytes));
        for (;;) {
            const ssize_t got = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                m_error = errno;
                return -1;
            }
            m_end += static_cast<std::size_t>(got);
            m_read += static_cast<std::uint64_t>(got);
            return got;
        }
    }

    std::string m_path;
    int m_fd;
    dev_t m_dev;
    ino_t m_ino;
    TimestampReader m_times;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_cr = None;
    std::size_t m_crTo = 0;
    std::size_t m_nul = None;
    std::size_t m_nulTo = 0;
    std::uint64_t m_read = 0;
    std::int64_t m_nextLine = 0;
    Moment m_lastTime = NoMoment;
    int m_error = 0;
};

std::int64_t nowMs()
{
    struct timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The merging thread's work.
class Merging {
public:
    Merging(std::shared_ptr<Merge::Shared> shared, std::vector<std::unique_ptr<Reader>> readers, int out)
        : m_shared(std::move(shared)), m_readers(std::move(readers)), m_out(out)
    {
        m_pending.reserve(OutBytes + PieceBytes);
    }
    ~Merging() { ::close(m_out); }

    void run()
    {
        bool following = m_shared->follow.load();
        for (auto& r : m_readers)
            offer(*r, !following);
        for (;;) {
            while (!m_heap.empty() && !m_gone) {
                Reader& r = *m_heap.front();
                if (!emit(r))
                    return;
                // The lines without a time that follow go with it; then the
                // reader's next time takes its place in the heap, or it
                // leaves it until it has more.
                bool next = false;
                for (;;) {
                    if (!r.take(!following)) {
                        told(r);
                        break;
                    }
                    if (r.headTimed) {
                        next = true;
                        break;
                    }
                    if (!emit(r))
                        return;
                }
                if (next) {
                    siftDown();
                } else {
                    std::pop_heap(m_heap.begin(), m_heap.end(), later);
                    m_heap.pop_back();
                }
            }
            if (!flush() || m_gone)
                return;
            if (!following)
                return;
            // Following: the files are looked at again in a moment.
            ::poll(nullptr, 0, LookMs);
            if (m_shared->stopped.load())
                return;
            following = m_shared->follow.load();
            const std::int64_t now = nowMs();
            for (auto& r : m_readers)
                if (!inHeap(*r))
                    look(*r, following, now);
        }
    }

private:
    static bool later(const Reader* a, const Reader* b)
    {
        return a->headTime != b->headTime ? a->headTime > b->headTime : a->index > b->index;
    }
    // The top's time grew: it goes down to its place.
    void siftDown()
    {
        const std::size_t n = m_heap.size();
        std::size_t at = 0;
        for (;;) {
            std::size_t least = at;
            for (std::size_t child = 2 * at + 1; child <= 2 * at + 2 && child < n; ++child)
                if (later(m_heap[least], m_heap[child]))
                    least = child;
            if (least == at)
                return;
            std::swap(m_heap[at], m_heap[least]);
            at = least;
        }
    }
    void push(Reader& r)
    {
        m_heap.push_back(&r);
        std::push_heap(m_heap.begin(), m_heap.end(), later);
    }
    bool inHeap(const Reader& r) const
    {
        return std::find(m_heap.begin(), m_heap.end(), &r) != m_heap.end();
    }
    void offer(Reader& r, bool final)
    {
        if (r.take(final))
            push(r);
        else
            told(r);
    }
    void told(Reader& r)
    {
        if (r.error())
            m_shared->tell(baseName(r.path()) + ": " + std::strerror(r.error()));
    }
    // A reader with no line at hand, while following: what was added, or the
    // file under its name again after it was rotated or truncated.
    void look(Reader& r, bool following, std::int64_t now)
    {
        if (r.take(!following)) {
            push(r);
            return;
        }
        if (!following || now - r.lookedAtName < RenameLookMs)
            return;
        r.lookedAtName = now;
        if (r.change() == Reader::Change::None)
            return;
        // What the old file ended with, then the new one from its start.
        if (r.take(true)) {
            push(r);
            return;
        }
        if (r.reopen())
            offer(r, false);
    }

    bool emit(Reader& r)
    {
        if (!m_shared->table.append(r.index, r.headLine)) {
            m_shared->tell("no room for more merged lines");
            m_gone = true;
            return false;
        }
        m_pending.append(r.headText, r.headLength);
        m_pending.push_back('\n');
        if (m_pending.size() >= OutBytes)
            return flush();
        return true;
    }

    // The merged lines so far out onto the stream; false when its reader
    // has gone or the merge was stopped.
    bool flush()
    {
        m_shared->table.publish();
        std::size_t sent = 0;
        while (sent < m_pending.size()) {
            if (m_shared->stopped.load()) {
                m_gone = true;
                return false;
            }
            struct pollfd p = {m_out, POLLOUT, 0};
            if (::poll(&p, 1, StopLookMs) <= 0)
                continue;
            const ssize_t put = ::send(m_out, m_pending.data() + sent, m_pending.size() - sent, MSG_NOSIGNAL);
            if (put < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (put <= 0) {
                m_gone = true;
                return false;
            }
            sent += static_cast<std::size_t>(put);
        }
        m_pending.clear();
        return true;
    }

    std::shared_ptr<Merge::Shared> m_shared;
    std::vector<std::unique_ptr<Reader>> m_readers;
    std::vector<Reader*> m_heap;
    std::string m_pending;
    int m_out;
    bool m_gone = false;
};

} // namespace

std::shared_ptr<Merge> Merge::start(std::vector<MergeSource> sources, bool follow, int& fd)
{
    fd = -1;
    auto shared = std::make_shared<Shared>();
    shared->follow = follow;
    std::vector<std::unique_ptr<Reader>> readers;
    const std::size_t n = std::min(sources.size(), MaxSources);
    if (sources.size() > MaxSources)
        shared->tell("only the first " + std::to_string(MaxSources) + " files are merged");
    for (std::size_t i = 0; i < n; ++i) {
        const int file = ::open(sources[i].path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (file < 0 || ::fstat(file, &st) != 0) {
            shared->tell(baseName(sources[i].path) + ": " + std::strerror(errno));
            if (file >= 0)
                ::close(file);
            continue;
        }
        readers.push_back(std::make_unique<Reader>(static_cast<int>(i), file, sources[i], st));
    }
    shared->sources = std::move(sources);
    if (readers.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // A socket rather than a pipe: writing to it once the reader has gone
    // fails with EPIPE (MSG_NOSIGNAL) and raises no signal.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;
    ::shutdown(ends[0], SHUT_WR);
    ::shutdown(ends[1], SHUT_RD);
    const int room = 4 << 20;
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    auto work = std::make_unique<Merging>(shared, std::move(readers), ends[1]);
    // The thread holds what it works on; the merge asks it to stop, and
    // waits for it to have ended.
    std::thread([work = std::move(work), shared]() mutable {
        work->run();
        work.reset();
        shared->finish();
    }).detach();
    fd = ends[0];
    return std::shared_ptr<Merge>(new Merge(shared));
}

Merge::~Merge()
{
    stop();
    // It looks at the stop between pieces and while it waits, in short
    // steps; a read of a file that hangs is not waited for long.
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->ended.wait_for(lock, std::chrono::seconds(1), [&] { return m_shared->finished; });
}

const std::vector<MergeSource>& Merge::sources() const
{
    return m_shared->sources;
}

MergeOrigin Merge::origin(std::int64_t i) const
{
    return m_shared->table.at(i);
}

std::int64_t Merge::merged() const
{
    return m_shared->table.count();
}

bool Merge::following() const
{
    return m_shared->follow.load();
}

void Merge::stopFollowing()
{
    m_shared->follow.store(false);
}

void Merge::stop()
{
    m_shared->stopped.store(true);
}

std::string Merge::problem() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->problem;
}

std::string Merge::takeProblem()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    std::string told;
    told.swap(m_shared->problem);
    return told;
}

std::vector<std::string> mergeLabels(const std::vector<std::string>& paths)
{
    // At most cells characters of name, a UTF-8 character never cut.
    const auto cut = [](const std::string& name, std::size_t cells) {
        std::size_t bytes = 0;
        for (std::size_t chars = 0; bytes < name.size() && chars < cells; ++chars) {
            ++bytes;
            while (bytes < name.size() && (static_cast<unsigned char>(name[bytes]) & 0xC0) == 0x80)
                ++bytes;
        }
        return name.substr(0, bytes);
    };
    std::vector<std::string> labels;
    std::set<std::string> seen;
    bool clash = false;
    for (const std::string& path : paths) {
        labels.push_back(cut(baseName(path), LabelCells));
        clash = clash || !seen.insert(labels.back()).second;
    }
    if (clash)
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const char tag = i < 9 ? static_cast<char>('1' + i) : i < 35 ? static_cast<char>('a' + i - 9) : '*';
            labels[i] = std::string(1, tag) + ":" + cut(baseName(paths[i]), LabelCells - 2);
        }
    return labels;
}
