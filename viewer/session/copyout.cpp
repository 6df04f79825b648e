// Copying out a range of a view: reading the range typed, the text of the
// lines as the view shows them as text, and handing it on in pieces.

#include "copyout.h"

#include "sgr.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn so that the command gets the viewer's environment.
extern char** environ;

namespace {

// The text goes on in pieces of about this size: one write of a file, one
// look at the stop check.
constexpr std::size_t PieceBytes = 512 * 1024;

constexpr unsigned char Escape = 0x1B;
constexpr unsigned char Backspace = 0x08;

// The digits at p: hexadecimal after 0x where offsets are read, else
// decimal. False when there are none or the number is too big.
bool readNumber(const char*& p, bool offsets, std::int64_t& value)
{
    // Only offsets take a 0x prefix; decimal offsets are read too. With "0x3e0", p moves past the
    // prefix, the base becomes 16 and the value is 992.
    int base = 10;
    if (offsets && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    const char* start = p;
    value = 0;
    for (; base == 16 ? std::isxdigit(static_cast<unsigned char>(*p)) : std::isdigit(static_cast<unsigned char>(*p));
         ++p) {
        const int digit = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
                                                                        : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10;
        // Rearranged so that value * base + digit never overflows. It holds exactly when value is
        // at most (INT64_MAX - digit) / base, since integer division rounds down.
        if (value > (INT64_MAX - digit) / base)
            return false;
        value = value * base + digit;
    }
    // Digits are counted from after any prefix, so a bare "0x" fails.
    return p > start;
}

void skipBlanks(const char*& p)
{
    while (*p == ' ')
        ++p;
}

// The range keeps its defaults (first 0, last -1), which is empty.
RangeReading failed(const char* text)
{
    RangeReading reading;
    reading.error = text;
    return reading;
}

// Orders the two ends, so "180-120" reads the same as "120-180".
RangeReading between(bool bytes, std::int64_t a, std::int64_t b)
{
    RangeReading reading;
    reading.range = CopyRange{bytes, std::min(a, b), std::max(a, b)};
    return reading;
}

// "n", "n-m", "n+k" from p: lines counted from 1, or offsets from 0.
RangeReading numbered(const char* p, bool hex, const char* answer)
{
    // Built before parsing because p moves and the message quotes the whole answer.
    const CString notARange = sformat("Not a range: %s", answer);
    std::int64_t first = 0;
    // Line numbers start at 1, and offsets may be 0.
    if (!readNumber(p, hex, first) || (!hex && first < 1))
        return failed(notARange);
    // Subtracted from both ends to turn file line numbers into 0-based lines; offsets stay as they
    // are.
    const std::int64_t base = hex ? 0 : 1;
    skipBlanks(p);
    std::int64_t last = first;
    if (*p == '-' || *p == '+') {
        const char how = *p++;
        skipBlanks(p);
        std::int64_t n = 0;
        // "+0" is refused. "-0" is refused for lines but is byte 0 for offsets.
        if (!readNumber(p, hex, n) || (how == '+' && n < 1) || (how == '-' && !hex && n < 1))
            return failed(notARange);
        last = how == '-' ? n : first + std::min(n, INT64_MAX - first) - 1;
    }
    skipBlanks(p);
    // Anything left after the number and blanks, such as a second range or a letter, makes the
    // answer invalid.
    if (*p)
        return failed(notARange);
    return between(hex, first - base, last - base);
}

} // namespace

// The forms are tried in order: empty, ".", a bookmark, then numbers. Leading spaces are skipped
// first.
RangeReading readCopyRange(const FileBuffer& buffer, const char* answer, bool hex)
{
    const ViewPlace& place = buffer.place;
    const char* p = answer;
    skipBlanks(p);
    if (!*p) {
        if (hex) {
            // hexTop counts rows of 16 bytes. With hexTop 3 and 20 rows, the range is bytes 48 to
            // 367; it may pass the end, and copyRange cuts it.
            const std::int64_t top = place.hexTop * 16;
            return between(true, top, top + place.pageRows() * 16 - 1);
        }
        // Also refuses when a filter shows no line at all.
        if (buffer.text.count == 0 || (place.filter && place.shownCount() == 0))
            return failed("Nothing to copy");
        // The page may run past the text, so it is cut at the last line. The max keeps the range
        // from reaching back above the page's first line when that cut falls below it.
        const LineNumber last = std::min(place.lastOnPage(), buffer.text.count - 1);
        return between(false, place.pageLine(0), std::max(last, place.pageLine(0)));
    }
    // "." counts only when nothing but spaces follows it.
    if (*p == '.' && !p[1 + std::strspn(p + 1, " ")]) {
        if (hex)
            return place.hexMatch >= 0
                       ? between(true, place.hexMatch, place.hexMatch + std::max<std::int64_t>(place.hexMatchLength, 1) - 1)
                       : between(true, place.hexTop * 16, place.hexTop * 16 + 15);
        const LineNumber line = place.selected >= 0 ? place.selected : place.top;
        return between(false, line, line);
    }
    if (*p == '\'') {
        if (hex)
            return failed("Bookmarks mark lines: give byte offsets");
        const char digit = p[1];
        if (!std::isdigit(static_cast<unsigned char>(digit)) || p[2 + std::strspn(p + 2, " ")])
            return failed(sformat("Not a range: %s", answer));
        // digit is '0' to '9' here, so the index runs from 0 to 9.
        const Bookmark& mark = place.bookmarks[digit - '0'];
        if (mark.line < 0)
            return failed(sformat("bookmark %i not set", digit - '0'));
        // between orders the ends, so the bookmark may lie above or below the current line.
        return between(false, mark.line, place.selected >= 0 ? place.selected : place.top);
    }
    return numbered(p, hex, answer);
}

void appendShownText(std::string& out, const char* text, std::size_t length, bool layout, bool ansi,
                     TextEncoding encoding)
{
    // The fast path: with neither mode on, the bytes go out unchanged.
    if (!layout && !ansi) {
        out.append(text, length);
        return;
    }
    // Bytes take the layout codes with their top bit set as well.
    const unsigned char bits = encoding == TextEncoding::Bytes ? 0x7F : 0xFF;
    const auto special = [&](unsigned char c) {
        return (ansi && c == Escape) ||
               (layout && (c == Backspace || (c & bits) == 0x02 || (c & bits) == 0x13));
    };
    // A backspace never deletes text appended to out before this call.
    const std::size_t lineStart = out.size();
    std::size_t i = 0;
    while (i < length) {
        std::size_t j = i;
        // Without layout only Escape is special, so memchr finds the next one in a single scan.
        if (!layout) {
            const void* e = std::memchr(text + i, Escape, length - i);
            j = e ? static_cast<std::size_t>(static_cast<const char*>(e) - text) : length;
        } else {
            while (j < length && !special(static_cast<unsigned char>(text[j])))
                ++j;
        }
        out.append(text + i, j - i);
        if (j == length)
            break;
        const unsigned char c = static_cast<unsigned char>(text[j]);
        i = j + 1;
        if (ansi && c == Escape) {
            SgrState state;
            // The length of the colour sequence is consumed and the sequence dropped. The state is
            // discarded. A 0 means no colour sequence, and the Escape stays as text.
            if (const std::size_t n = takeColourSequence(text + j, length - j, state))
                i = j + n;
            else
                out.push_back(static_cast<char>(c));
        } else if (c == Backspace) {
            // X BS Y shows Y where X was; with nothing before it or after
            // it, the backspace is a character like another.
            if (out.size() > lineStart && j + 1 < length) {
                // "a BS b" drops 'a' and the loop then appends 'b'. In UTF-8, back walks over
                // continuation bytes, so "é BS x" removes both bytes of é.
                std::size_t back = out.size() - 1;
                if (encoding == TextEncoding::Utf8)
                    while (back > lineStart && (static_cast<unsigned char>(out[back]) & 0xC0) == 0x80)
                        --back;
                out.resize(back);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        // The bold and underline codes take no cell: they go.
    }
}

CopyCount copyRange(const FileBuffer& buffer, const CopyRange& range, const CopySink& sink,
                    const fsops::StopCheck& stop)
{
    CopyCount count;
    // Every piece passes through here. Empty pieces are skipped, the stop check is asked before
    // each sink call, and bytes count only what the sink accepted.
    const auto hand = [&](const char* bytes, std::size_t n) {
        if (n == 0)
            return true;
        if (stop && stop()) {
            count.stopped = true;
            return false;
        }
        if (const int error = sink(bytes, n)) {
            count.error = error;
            return false;
        }
        count.bytes += static_cast<std::int64_t>(n);
        return true;
    };
    if (range.bytes) {
        // Cut at the text's end; a negative first starts at 0.
        const std::int64_t end = std::min(range.last + 1, buffer.text.bytes());
        for (std::int64_t at = std::max<std::int64_t>(range.first, 0); at < end;) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(PieceBytes, end - at));
            if (!hand(buffer.text.data + at, n))
                return count;
            at += static_cast<std::int64_t>(n);
        }
        return count;
    }
    // Layout is never applied to binary text.
    const bool layout = !buffer.text.binary && buffer.options().layout;
    const bool ansi = buffer.text.ansiColours;
    const TextEncoding encoding = buffer.text.encoding;
    const LineNumber last = std::min(range.last, buffer.text.count - 1);
    std::string piece;
    // A piece grows line by line until it reaches PieceBytes, so it overshoots by at most the last
    // line. Each sink call therefore ends at a line end.
    piece.reserve(PieceBytes + 4096);
    std::int64_t lines = 0;
    const auto take = [&](LineNumber line) {
        const LineText text = buffer.text.line(line);
        appendShownText(piece, text.text, text.length, layout, ansi, encoding);
        piece.push_back('\n');
        ++lines;
        if (piece.size() < PieceBytes)
            return true;
        const bool went = hand(piece.data(), piece.size());
        piece.clear();
        return went;
    };
    const ViewPlace& place = buffer.place;
    bool went = true;
    if (place.filter) {
        const std::int64_t shown = place.shownCount();
        // Starts at the shown index of the first line and stops at the first shown line past last.
        for (std::int64_t i = place.shownIndex(std::max<std::int64_t>(range.first, 0)); went && i < shown; ++i) {
            const LineNumber line = place.shownLine(i);
            if (line > last)
                break;
            went = take(line);
        }
    } else {
        for (LineNumber line = std::max<std::int64_t>(range.first, 0); went && line <= last; ++line)
            went = take(line);
    }
    // The last, short piece; hand ignores it when empty.
    if (went)
        hand(piece.data(), piece.size());
    // Lines are reported only for a copy that ran to its end; a stopped or failed copy still
    // reports its bytes.
    if (!count.stopped && !count.error)
        count.lines = lines;
    return count;
}

CopyCount gatherRange(const FileBuffer& buffer, const CopyRange& range, std::string& text, std::size_t limit,
                      const fsops::StopCheck& stop)
{
    text.clear();
    CopyCount count = copyRange(
        buffer, range,
        [&](const char* bytes, std::size_t n) {
            // A piece that would pass limit is refused whole, so the copy stops with EFBIG and the
            // text is cleared below.
            if (text.size() + n > limit)
                return EFBIG;
            text.append(bytes, n);
            return 0;
        },
        stop);
    if (count.stopped || count.error)
        text.clear();
    return count;
}

fsops::Result writeRange(const FileBuffer& buffer, const CopyRange& range, const std::string& target,
                         fsops::Replace replace, CopyCount& count, const fsops::StopCheck& stop)
{
    // The lambda's return value is the outcome writeFile gets: 0, an errno, or fsops::Stopped for
    // a stop.
    return fsops::writeFile(target, replace, [&](int fd) {
        count = copyRange(
            buffer, range,
            [fd](const char* bytes, std::size_t n) {
                while (n > 0) {
                    // A short write goes round again with the rest, and EINTR retries. A write of
                    // 0 is reported as EIO, so the loop cannot spin.
                    const ssize_t w = ::write(fd, bytes, n);
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0)
                        return w < 0 ? errno : EIO;
                    bytes += w;
                    n -= static_cast<std::size_t>(w);
                }
                return 0;
            },
            stop);
        return count.stopped ? static_cast<int>(fsops::Stopped) : count.error;
    });
}

namespace {

// A descriptor closed at the end of its scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// The size is read with lseek, and pread reads from offset 0, so the descriptor's current position
// does not matter. The result is short on a read error.
std::string readWhole(int fd)
{
    std::string bytes;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // An empty file, or a failed lseek, gives an empty string.
    if (size <= 0)
        return bytes;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    bytes.resize(got);
    return bytes;
}

// /bin/sh -c command in a group of its own, reading from in, writing to out
// and err, with the signals as a new program has them; -1 when it could not
// be started.
pid_t spawnReading(const char* command, int in, int out, int err)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // The three descriptors are close-on-exec. Their dup2 copies on 0, 1 and 2 are not, so only
    // the standard ones reach the command.
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    // The child starts with no signals blocked, even though this thread holds SIGPIPE back.
    // SIGPIPE is reset to its default action whatever the viewer's own setting.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 makes the child the leader of a new group named by its pid, so kill(-pid) also
    // reaches the processes it starts.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char sh[] = "sh";
    char dashC[] = "-c";
    // A copy, because argv needs char* and command is const.
    std::string text = command;
    char* argv[] = {sh, dashC, text.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno.
    const int failed = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// SIGPIPE held back from this thread while a command that may stop reading
// is written to; one that came meanwhile is taken away before it is let go.
class PipeSignalHeld {
public:
    // Blocks SIGPIPE for this thread only; the old mask is kept so it can be restored.
    PipeSignalHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_before);
    }
    ~PipeSignalHeld()
    {
        const timespec none{0, 0};
        // A zero timeout takes each pending SIGPIPE without waiting, so none is delivered when the
        // mask is restored.
        while (sigtimedwait(&m_pipe, nullptr, &none) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_before;
};

// How often, in milliseconds, the stop check is asked while the feed or the wait is blocked.
constexpr int PollMs = 20;

} // namespace

CommandRun pipeRange(const FileBuffer& buffer, const CopyRange& range, const char* command,
                     const fsops::StopCheck& stop)
{
    CommandRun run;
    // The command's output and errors go to memory files, read whole once it exits; close-on-exec
    // keeps them out of other children.
    Descriptor out{::memfd_create("vdr-command-output", MFD_CLOEXEC)};
    Descriptor err{::memfd_create("vdr-command-errors", MFD_CLOEXEC)};
    int ends[2];
    // Any failure here leaves started false.
    if (out.fd < 0 || err.fd < 0 || ::pipe2(ends, O_CLOEXEC) != 0)
        return run;
    Descriptor reading{ends[0]};
    Descriptor writing{ends[1]};
    // Held from before the spawn until the function returns, so a command that stops reading
    // cannot raise SIGPIPE here.
    PipeSignalHeld held;
    const pid_t pid = spawnReading(command, reading.fd, out.fd, err.fd);
    // With this process's copy of the read end closed, the command's exit makes writes fail with
    // EPIPE instead of blocking for ever.
    reading.reset();
    if (pid < 0)
        return run;
    run.started = true;
    ::fcntl(writing.fd, F_SETFL, ::fcntl(writing.fd, F_GETFL) | O_NONBLOCK);
    bool readerGone = false;
    run.fed = copyRange(
        buffer, range,
        [&](const char* bytes, std::size_t n) {
            while (n > 0) {
                const ssize_t w = ::write(writing.fd, bytes, n);
                if (w > 0) {
                    bytes += w;
                    n -= static_cast<std::size_t>(w);
                } else if (errno == EAGAIN) {
                    pollfd fd{writing.fd, POLLOUT, 0};
                    ::poll(&fd, 1, PollMs);
                    if (stop && stop())
                        return static_cast<int>(fsops::Stopped);
                } else if (errno != EINTR) {
                    // EPIPE means the command stopped reading; the feed ends.
                    readerGone = errno == EPIPE;
                    return errno;
                }
            }
            return 0;
        },
        stop);
    // Closing the write end gives the command end-of-file on its input.
    writing.reset();
    run.stopped = run.fed.stopped || run.fed.error == fsops::Stopped;
    // A reader that left early is not a fault; fed still says how much reached it.
    if (readerGone)
        run.fed.error = 0;
    for (;;) {
        int status = 0;
        // After a stop there is no wait; otherwise WNOHANG returns 0 while the command still runs.
        const pid_t done = run.stopped ? 0 : ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.status = status;
            break;
        }
        // A waitpid error other than EINTR ends the loop with status still -1, and the output is
        // read all the same.
        if (done < 0 && errno != EINTR)
            break;
        if (run.stopped || (stop && stop())) {
            run.stopped = true;
            ::kill(-pid, SIGTERM);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return run;
        }
        ::poll(nullptr, 0, PollMs);
    }
    run.output = readWhole(out.fd);
    const std::string errors = readWhole(err.fd);
    // With no newline, find gives npos and the whole error text is kept; with no error output, the
    // string is empty.
    run.firstError = CString(errors.substr(0, errors.find('\n')).c_str());
    return run;
}
