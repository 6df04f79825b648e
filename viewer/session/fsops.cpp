#include "fsops.h"

#include "pathname.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fsops {
namespace {

// A descriptor that is closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { close(); }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // 0, or the error of the close: some file systems report a failed write
    // only there.
    int close()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Opening a FIFO without O_NONBLOCK would wait for a writer.
constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr std::size_t BlockSize = 1 << 20;
// How often a file that changes while it is copied is tried in all.
constexpr int CopyAttempts = 3;

Result failed(int error, std::string where = {}) { return Result{error, std::move(where)}; }

// errno is taken before the name is built, which may allocate.
Result failedHere(const std::string& where = {})
{
    const int error = errno;
    return failed(error, where);
}

std::string child(const std::string& where, const std::string& name)
{
    return where.empty() ? name : where + "/" + name;
}

bool same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// What an entry was when it was copied. A write, a truncation or a rename
// over a file shows in one of these: a write in place that keeps the size
// and sets the modification time back still moves the change time. For a
// directory only its inode counts, and size holds how many entries it had.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

Identity identityOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, static_cast<mode_t>(st.st_mode & S_IFMT), st.st_size, st.st_mtim, st.st_ctim};
}

bool matches(const Identity& was, const struct stat& now)
{
    if (was.device != now.st_dev || was.inode != now.st_ino || was.type != (now.st_mode & S_IFMT))
        return false;
    return S_ISDIR(now.st_mode) || (was.size == now.st_size && sameTime(was.modified, now.st_mtim) &&
                                     sameTime(was.changed, now.st_ctim));
}

// What a move copied, by the names of its entries relative to its top entry
// ("" for the top): only those go when the source is removed.
using Manifest = std::unordered_map<std::string, Identity>;

// The directory that holds a name, opened, and the name's last part: every
// step below works on that handle, so that nothing is looked up twice.
struct Place {
    Fd dir;
    std::string base;
};

int openPlace(const std::string& name, Place& place)
{
    std::string path = name;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    place.base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (place.base.empty() || place.base == "." || place.base == "..")
        return EINVAL;
    place.dir = Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return place.dir ? 0 : errno;
}

// Files whose size says nothing of what reading them gives.
bool onPseudoFileSystem(int fd)
{
    static constexpr unsigned long pseudo[] = {PROC_SUPER_MAGIC,   SYSFS_MAGIC,         DEBUGFS_MAGIC,
                                               TRACEFS_MAGIC,      SECURITYFS_MAGIC,    CGROUP_SUPER_MAGIC,
                                               CGROUP2_SUPER_MAGIC, PSTOREFS_MAGIC,     BPF_FS_MAGIC};
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return false;
    return std::find(std::begin(pseudo), std::end(pseudo), static_cast<unsigned long>(fs.f_type)) !=
           std::end(pseudo);
}

// The root of another mount cannot be removed, and what is mounted there
// does not belong to the tree.
bool isMountRoot(int dir, const std::string& name, const struct stat& st, const struct stat& parent)
{
    struct statx sx;
    if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return st.st_dev != parent.st_dev;
}

// The names in a directory, without "." and "..", read whole before any of
// them is acted on.
int listNames(int dir, std::vector<std::string>& names)
{
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return errno;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    ::rewinddir(listing);
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    return error;
}

int renameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to)
{
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // File systems that cannot refuse on their own get the test below.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat st;
    if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : errno;
}

// A new name beside the target for a copy in the making; hidden, and never
// one that is there already.
std::string temporaryName()
{
    // Never reset: a name only has to be new.
    static unsigned theCopySerial = 0;
    return ".vdr-copy-" + std::to_string(::getpid()) + "-" + std::to_string(++theCopySerial);
}

// A temporary name's number part: digits, the first not 0, within an int.
bool numberPart(const char*& text, char end, long& value)
{
    value = 0;
    if (*text < '1' || *text > '9')
        return false;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > INT_MAX)
            return false;
    }
    return *text++ == end;
}

// The process that made name when it is one of the temporary names above,
// exactly; 0 otherwise.
pid_t temporaryNameOwner(const std::string& name)
{
    static const std::string prefix = ".vdr-copy-";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const char* text = name.c_str() + prefix.size();
    long pid = 0;
    long serial = 0;
    if (!numberPart(text, '-', pid) || !numberPart(text, '\0', serial))
        return 0;
    return static_cast<pid_t>(pid);
}

Fd createTemporaryFile(int dir, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName();
        const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return Fd(fd);
    }
    return Fd();
}

// An unnamed file is given its name through its descriptor's entry in /proc
// (linkat with AT_EMPTY_PATH would need a capability).
bool unnamedFilesCanBeLinked()
{
    static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
    return proc;
}

int linkUnnamed(int fd, int dir, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// A file in the making in a directory, which takes its name only when whole.
// It is unnamed where the file system allows (O_TMPFILE), so that nothing of
// it outlives a killed process; elsewhere it has a hidden temporary name,
// which a later copy into the folder removes once the process is gone.
class NewFile {
public:
    explicit NewFile(int dir) : m_dir(dir) {}
    ~NewFile() { discard(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int create()
    {
        if (unnamedFilesCanBeLinked()) {
            m_fd = Fd(::openat(m_dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
            if (m_fd)
                return 0;
            // File systems without unnamed files say so in one of these ways.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return errno;
        }
        m_fd = createTemporaryFile(m_dir, m_temporary);
        return m_fd ? 0 : errno;
    }

    int fd() const { return m_fd.get(); }

    // The file takes name, replacing what is there, or with Replace::No
    // refused with EEXIST when something is. On failure nothing of it is left.
    int place(const std::string& name, Replace replace)
    {
        if (m_temporary.empty()) {
            // Flushed before, so its close has nothing left to report.
            const int error = replace == Replace::No ? linkUnnamed(m_fd.get(), m_dir, name) : linkOver(name);
            m_fd.close();
            return error;
        }
        int error = m_fd.close();
        if (!error)
            error = replace == Replace::Yes ? renameOver(m_temporary, name)
                                            : renameNoReplaceAt(m_dir, m_temporary, m_dir, name);
        if (error)
            ::unlinkat(m_dir, m_temporary.c_str(), 0);
        m_temporary.clear();
        return error;
    }

    void discard()
    {
        m_fd.close();
        if (!m_temporary.empty())
            ::unlinkat(m_dir, m_temporary.c_str(), 0);
        m_temporary.clear();
    }

private:
    int renameOver(const std::string& from, const std::string& to)
    {
        return ::renameat(m_dir, from.c_str(), m_dir, to.c_str()) == 0 ? 0 : errno;
    }

    // A link cannot replace a name: the unnamed file gets a hidden temporary
    // name that is renamed over the target at once. A process killed between
    // the two leaves that name for a later copy to remove.
    int linkOver(const std::string& name)
    {
        std::string temporary;
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            temporary = temporaryName();
            error = linkUnnamed(m_fd.get(), m_dir, temporary);
        }
        if (error)
            return error;
        error = renameOver(temporary, name);
        if (error)
            ::unlinkat(m_dir, temporary.c_str(), 0);
        return error;
    }

    int m_dir;
    Fd m_fd;
    std::string m_temporary; // "" while the file has no name
};

int createTemporaryDirectory(int dir, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName();
        if (::mkdirat(dir, name.c_str(), 0700) == 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// One block buffer for every copy: only the main thread copies.
std::vector<char>& block()
{
    static std::vector<char> buffer(BlockSize);
    return buffer;
}

// The size the file had when it was opened, and no more: a file that grows
// all the time (a log) would keep a copy reading for ever; that it grew
// shows afterwards. The stop check comes before every block, so that a
// stop leaves at once.
int copyData(int from, int to, const StopCheck& stop, off_t size, off_t& copied)
{
    std::vector<char>& buffer = block();
    while (copied < size) {
        if (stop && stop())
            return Stopped;
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(size - copied, static_cast<off_t>(buffer.size())));
        const ssize_t got = ::read(from, buffer.data(), wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        if (const int error = writeAll(to, buffer.data(), static_cast<std::size_t>(got)))
            return error;
        copied += got;
    }
    return 0;
}

// Whether the source is still what it was before its data was read: the
// handle read and the name (looked up with statFlags) both lead to the file
// as it was, and all of it was read. Anything else is a copy that may hold
// some old data and some new.
bool unchangedSince(const struct stat& before, int in, int dir, const char* name, int statFlags, off_t copied)
{
    const Identity was = identityOf(before);
    struct stat held;
    struct stat named;
    return copied == before.st_size && ::fstat(in, &held) == 0 && matches(was, held) &&
           ::fstatat(dir, name, &named, statFlags) == 0 && matches(was, named);
}

// The source's permission bits, without set-user and set-group ID (the copy
// has another owner), and its times.
int keepModeAndTimes(int fd, const struct stat& st)
{
    if (::fchmod(fd, st.st_mode & 01777) != 0)
        return errno;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return ::futimens(fd, times) == 0 ? 0 : errno;
}

// The data, then the source's mode and times, then to disk.
int writeCopy(int in, int out, const struct stat& st, const StopCheck& stop, off_t& copied)
{
    int error = copyData(in, out, stop, st.st_size, copied);
    if (!error)
        error = keepModeAndTimes(out, st);
    if (!error && ::fsync(out) != 0)
        error = errno;
    return error;
}

// A readable regular file, checked on the handle that will be read.
int openRegular(int dir, const char* name, int flags, Fd& in, struct stat& st)
{
    in = Fd(::openat(dir, name, ReadFlags | flags));
    if (!in)
        return errno;
    if (::fstat(in.get(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode) || onPseudoFileSystem(in.get()))
        return SpecialFile;
    return 0;
}

int readLinkAt(int dir, const std::string& name, std::string& text)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            text.assign(buffer.data(), static_cast<std::size_t>(n));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

int copyLinkAt(int fromDir, const std::string& from, int toDir, const std::string& to, const struct stat& st)
{
    std::string text;
    if (const int error = readLinkAt(fromDir, from, text))
        return error;
    if (::symlinkat(text.c_str(), toDir, to.c_str()) != 0)
        return errno;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(toDir, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return 0;
}

// The link itself, never what it leads to; an existing target is refused.
// Copied notes what the link was.
Result copyLink(const std::string& source, const std::string& target, Manifest* copied = nullptr)
{
    Place from;
    Place to;
    if (int error = openPlace(source, from); error || (error = openPlace(target, to)))
        return failed(error);
    struct stat st;
    if (::fstatat(from.dir.get(), from.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failedHere();
    if (copied)
        (*copied)[""] = identityOf(st);
    return failed(copyLinkAt(from.dir.get(), from.base, to.dir.get(), to.base, st));
}

// What the copy of a tree carries down: the stop check, what was copied,
// and, for a move, what each entry was when it was copied.
struct TreeCopy {
    const StopCheck& stop;
    Counts& counts;
    Manifest* manifest;
};

Result copyContents(int from, int to, const std::string& where, TreeCopy& copy);

Result copyDirectoryAt(int from, int to, const std::string& name, const struct stat& st, const std::string& at,
                       TreeCopy& copy)
{
    if (::mkdirat(to, name.c_str(), 0700) != 0)
        return failedHere(at);
    const Fd source(::openat(from, name.c_str(), DirectoryFlags));
    if (!source)
        return failedHere(at);
    const Fd made(::openat(to, name.c_str(), DirectoryFlags));
    if (!made)
        return failedHere(at);
    Result result = copyContents(source.get(), made.get(), at, copy);
    if (!result.ok())
        return result;
    // The times last: every entry made inside changed them. The entries'
    // names on disk with their files.
    int error = keepModeAndTimes(made.get(), st);
    if (!error && ::fsync(made.get()) != 0)
        error = errno;
    if (error)
        return failed(error, at);
    ++copy.counts.directories;
    return {};
}

// A file of a tree copied under its own name into the copy in the making,
// which is the temporary place of all it holds. A file that changed while
// it was read is removed there and copied afresh.
int copyFileAt(int from, int to, const std::string& name, const StopCheck& stop, Identity& copied)
{
    for (int attempt = 1;; ++attempt) {
        Fd in;
        struct stat st;
        if (const int error = openRegular(from, name.c_str(), O_NOFOLLOW, in, st))
            return error;
        Fd out(::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out)
            return errno;
        off_t bytes = 0;
        int error = writeCopy(in.get(), out.get(), st, stop, bytes);
        if (const int closing = out.close(); !error)
            error = closing;
        if (!error && !unchangedSince(st, in.get(), from, name.c_str(), AT_SYMLINK_NOFOLLOW, bytes))
            error = Changed;
        if (!error)
            copied = identityOf(st);
        if (error != Changed || attempt == CopyAttempts)
            return error;
        if (::unlinkat(to, name.c_str(), 0) != 0)
            return errno;
    }
}

Result copyContents(int from, int to, const std::string& where, TreeCopy& copy)
{
    std::vector<std::string> names;
    if (const int error = listNames(from, names))
        return failed(error, where);
    if (copy.manifest) {
        struct stat here;
        if (::fstat(from, &here) != 0)
            return failedHere(where);
        Identity& self = (*copy.manifest)[where] = identityOf(here);
        self.size = static_cast<off_t>(names.size());
    }
    for (const std::string& name : names) {
        if (copy.stop && copy.stop())
            return failed(Stopped);
        const std::string at = child(where, name);
        struct stat st;
        if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return failedHere(at);
        if (S_ISDIR(st.st_mode)) {
            if (Result result = copyDirectoryAt(from, to, name, st, at, copy); !result.ok())
                return result;
            continue;
        }
        Identity copied = identityOf(st);
        int error = SpecialFile;
        if (S_ISLNK(st.st_mode))
            error = copyLinkAt(from, name, to, name, st);
        else if (S_ISREG(st.st_mode))
            error = copyFileAt(from, to, name, copy.stop, copied);
        if (error)
            return failed(error, error == Stopped ? std::string() : at);
        if (copy.manifest)
            (*copy.manifest)[at] = copied;
        ++copy.counts.files;
    }
    return {};
}

// Whether a source tree still holds exactly what was copied of it, each
// entry as it was then: Changed names the first entry that is not, or the
// directory that gained or lost one.
Result checkAsCopied(int dir, const std::string& where, const Manifest& copied)
{
    std::vector<std::string> names;
    if (const int error = listNames(dir, names))
        return failed(error, where);
    const auto self = copied.find(where);
    if (self == copied.end() || self->second.size != static_cast<off_t>(names.size()))
        return failed(Changed, where);
    for (const std::string& name : names) {
        const std::string at = child(where, name);
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return failed(Changed, where);
        const auto entry = copied.find(at);
        if (entry == copied.end())
            return failed(Changed, where);
        if (!matches(entry->second, st))
            return failed(Changed, at);
        if (!S_ISDIR(st.st_mode))
            continue;
        const Fd sub(::openat(dir, name.c_str(), DirectoryFlags));
        if (!sub)
            return failedHere(at);
        if (Result result = checkAsCopied(sub.get(), at, copied); !result.ok())
            return result;
    }
    return {};
}

// Whether the directory dir is the one of top or lies inside it: a copy
// there would copy itself without end.
bool insideTree(int dir, const struct stat& top)
{
    Fd here(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int depth = 0; here && depth < 4096; ++depth) {
        struct stat st;
        if (::fstat(here.get(), &st) != 0)
            return false;
        if (same(st, top))
            return true;
        Fd up(::openat(here.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat upper;
        if (!up || ::fstat(up.get(), &upper) != 0 || same(upper, st))
            return false;
        here = std::move(up);
    }
    return false;
}

// How the contents of a directory are removed: theirs as they are; a copy of
// our own that failed is made writable first, since it may hold directories
// that already got a read-only mode.
enum class Owner { Theirs, Ours };

// Whether an entry may go: any when nothing was copied (a delete), else
// only one of what was copied, as it was copied.
bool mayGo(const Manifest* copied, const std::string& at, const struct stat& st)
{
    if (!copied)
        return true;
    const auto entry = copied->find(at);
    return entry != copied->end() && matches(entry->second, st);
}

Result removeContents(int dir, const std::string& where, Owner owner, const StopCheck& stop,
                      const Manifest* copied = nullptr)
{
    if (owner == Owner::Ours)
        ::fchmod(dir, 0700);
    struct stat here;
    if (::fstat(dir, &here) != 0)
        return failedHere(where);
    std::vector<std::string> names;
    if (const int error = listNames(dir, names))
        return failed(error, where);
    for (const std::string& name : names) {
        if (stop && stop())
            return failed(Stopped);
        const std::string at = child(where, name);
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return failedHere(at);
        }
        if (!mayGo(copied, at, st))
            return failed(Changed, copied->count(at) ? at : where);
        if (S_ISDIR(st.st_mode)) {
            if (isMountRoot(dir, name, st, here))
                return failed(EBUSY, at);
            Fd sub(::openat(dir, name.c_str(), DirectoryFlags));
            if (!sub)
                return failedHere(at);
            if (Result result = removeContents(sub.get(), at, owner, stop, copied); !result.ok())
                return result;
            sub.close();
            if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0)
                return failedHere(at);
        } else if (::unlinkat(dir, name.c_str(), 0) != 0) {
            return failedHere(at);
        }
    }
    return {};
}

// A copy of our own that failed goes whole.
void removeOwnDirectory(int dir, const std::string& name)
{
    if (Fd top(::openat(dir, name.c_str(), DirectoryFlags)); top)
        removeContents(top.get(), "", Owner::Ours, {});
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

// Whether the inode flags read from fd make it immutable or append-only; a
// file system without such flags (ENOTTY, EOPNOTSUPP) has none.
bool flagsKeepOpened(int fd)
{
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// EPERM when name in dir ("" for dir itself) is immutable or append-only:
// such an entry cannot be removed, nor can anything in such a directory.
// statx tells where the file system reports it; elsewhere the inode flags
// are read, but only from a regular file or a directory (opening anything
// else may have effects), opened without waiting. One that cannot be read
// counts as free: its removal then names it if something keeps it.
int flagsKeep(int dir, const std::string& name, const struct stat& st)
{
    constexpr auto keeping = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    const int at = name.empty() ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
    struct statx sx;
    if (::statx(dir, name.c_str(), at, 0, &sx) == 0 && (sx.stx_attributes_mask & keeping) == keeping)
        return (sx.stx_attributes & keeping) ? EPERM : 0;
    if (name.empty())
        return flagsKeepOpened(dir) ? EPERM : 0;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return 0;
    const Fd opened(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    return opened && flagsKeepOpened(opened.get()) ? EPERM : 0;
}

// 0 when name, found in the directory dir, can be removed from it: the
// directory can be written and searched, its sticky bit does not keep it,
// it is no mount point, and its inode flags do not keep it. The directory's
// own flags were looked at as an entry of its parent.
int removable(int dir, const struct stat& parent, const std::string& name, const struct stat& st)
{
    if (::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
    const uid_t user = ::geteuid();
    if ((parent.st_mode & S_ISVTX) && user != 0 && user != st.st_uid && user != parent.st_uid)
        return EPERM;
    if (S_ISDIR(st.st_mode) && isMountRoot(dir, name, st, parent))
        return EBUSY;
    return flagsKeep(dir, name, st);
}

// One entry's part of a survey's fingerprint: its name and its inode, well
// mixed, so that a sum of them changes with any entry gained or lost.
std::uint64_t entryPrint(const std::string& at, const struct stat& st)
{
    std::uint64_t x = std::hash<std::string>{}(at) ^ (static_cast<std::uint64_t>(st.st_ino) * 0x9e3779b97f4a7c15u) ^
                      static_cast<std::uint64_t>(st.st_mode & S_IFMT);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9u;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

// Goes through a directory's tree; false once something cannot be removed.
bool surveyContents(int dir, const struct stat& here, const std::string& where, const StopCheck& stop,
                    Survey& survey)
{
    std::vector<std::string> names;
    if (const int error = listNames(dir, names)) {
        survey.blocked = failed(error, where);
        return false;
    }
    for (const std::string& name : names) {
        if (stop && stop()) {
            survey.blocked = failed(Stopped);
            return false;
        }
        const std::string at = child(where, name);
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            survey.blocked = failedHere(at);
            return false;
        }
        if (const int error = removable(dir, here, name, st)) {
            survey.blocked = failed(error, at);
            return false;
        }
        survey.fingerprint += entryPrint(at, st);
        if (!S_ISDIR(st.st_mode)) {
            ++survey.counts.files;
            survey.plainFilesOnly = survey.plainFilesOnly && S_ISREG(st.st_mode);
            continue;
        }
        ++survey.counts.directories;
        survey.plainFilesOnly = false;
        const Fd sub(::openat(dir, name.c_str(), DirectoryFlags));
        if (!sub) {
            survey.blocked = failedHere(at);
            return false;
        }
        if (!surveyContents(sub.get(), st, at, stop, survey))
            return false;
    }
    return true;
}

// The target's place checked before a copy is made for it: an existing
// target only with leave to replace it, never a directory, never the source.
int targetFits(int dir, const char* base, Replace replace, const struct stat& source)
{
    struct stat old;
    if (::fstatat(dir, base, &old, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (replace == Replace::No)
        return EEXIST;
    if (S_ISDIR(old.st_mode))
        return EISDIR;
    struct stat led;
    if (same(source, old) || (::fstatat(dir, base, &led, 0) == 0 && same(source, led)))
        return SameFile;
    return 0;
}

// copyFile, which notes in copied what the source was when it was copied.
Result copyFileNoting(const std::string& source, const std::string& target, Replace replace, const StopCheck& stop,
                      Identity* copied)
{
    for (int attempt = 1;; ++attempt) {
        // A device or FIFO is not even opened: opening some has effects.
        struct stat st;
        if (::stat(source.c_str(), &st) != 0)
            return failedHere();
        if (!S_ISREG(st.st_mode))
            return failed(S_ISDIR(st.st_mode) ? EISDIR : SpecialFile);
        Fd in;
        if (const int error = openRegular(AT_FDCWD, source.c_str(), 0, in, st))
            return failed(error);
        Place place;
        if (const int error = openPlace(target, place))
            return failed(error);
        if (const int error = targetFits(place.dir.get(), place.base.c_str(), replace, st))
            return failed(error);

        NewFile out(place.dir.get());
        if (const int error = out.create())
            return failed(error);
        off_t bytes = 0;
        int error = writeCopy(in.get(), out.fd(), st, stop, bytes);
        if (!error && !unchangedSince(st, in.get(), AT_FDCWD, source.c_str(), 0, bytes))
            error = Changed;
        // Tried again from the start, into a new file; this one goes.
        if (error == Changed && attempt < CopyAttempts)
            continue;
        // The flush may take long: a stop asked meanwhile still keeps the
        // old target, and no key pressed for it is left behind.
        if (!error && stop && stop())
            error = Stopped;
        if (!error)
            error = out.place(place.base, replace);
        if (error)
            return failed(error);
        if (copied)
            *copied = identityOf(st);
        return {};
    }
}

// copyTree, which notes in copied, when it is given, what each entry was
// when it was copied, and then checks that the source still holds just that.
Result copyTreeNoting(const std::string& source, const std::string& target, const StopCheck& stop, Counts& counts,
                      Manifest* copied)
{
    Place from;
    if (const int error = openPlace(source, from))
        return failed(error);
    const Fd top(::openat(from.dir.get(), from.base.c_str(), DirectoryFlags));
    struct stat st;
    if (!top || ::fstat(top.get(), &st) != 0)
        return failedHere();

    Place to;
    if (const int error = openPlace(target, to))
        return failed(error);
    const int dir = to.dir.get();
    struct stat old;
    if (::fstatat(dir, to.base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0)
        return failed(EEXIST);
    if (errno != ENOENT)
        return failedHere();
    if (insideTree(dir, st))
        return failed(IntoItself);

    std::string temporary;
    if (const int error = createTemporaryDirectory(dir, temporary))
        return failed(error);
    Counts made;
    TreeCopy copy{stop, made, copied};
    Result result;
    if (const Fd into(::openat(dir, temporary.c_str(), DirectoryFlags)); !into) {
        result = failedHere();
    } else {
        // Every file and directory inside was flushed as it was made; the
        // top one too, before it is shown under its name (and a move removes
        // its source).
        result = copyContents(top.get(), into.get(), "", copy);
        if (result.ok())
            result.error = keepModeAndTimes(into.get(), st);
        if (result.ok() && ::fsync(into.get()) != 0)
            result.error = errno;
        // The name still leads to the directory copied, which holds what was.
        struct stat now;
        if (result.ok() && copied &&
            (::fstatat(from.dir.get(), from.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same(now, st)))
            result = failed(Changed);
        if (result.ok() && copied)
            result = checkAsCopied(top.get(), "", *copied);
        if (result.ok() && stop && stop())
            result.error = Stopped;
    }
    if (result.ok())
        result.error = renameNoReplaceAt(dir, temporary, dir, to.base);
    if (!result.ok()) {
        removeOwnDirectory(dir, temporary);
        return result;
    }
    counts.files += made.files;
    counts.directories += made.directories;
    return result;
}

// remove, which takes, when copied is given, only what was copied and as
// it was copied.
Result removeNoting(const std::string& name, const StopCheck& stop, const Manifest* copied)
{
    Place place;
    if (const int error = openPlace(name, place))
        return failed(error);
    const int dir = place.dir.get();
    const char* base = place.base.c_str();
    struct stat parent;
    struct stat st;
    if (::fstat(dir, &parent) != 0 || ::fstatat(dir, base, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failedHere();
    if (!mayGo(copied, "", st))
        return failed(Changed);
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dir, base, 0) == 0 ? Result{} : failedHere();
    // Emptying a mount point would remove what is mounted there, and the
    // directory would still stay.
    if (isMountRoot(dir, place.base, st, parent))
        return failed(EBUSY);
    Fd top(::openat(dir, base, DirectoryFlags));
    if (!top)
        return failedHere();
    if (Result result = removeContents(top.get(), "", Owner::Theirs, stop, copied); !result.ok())
        return result;
    top.close();
    return ::unlinkat(dir, base, AT_REMOVEDIR) == 0 ? Result{} : failedHere();
}

} // namespace

const char* errorText(int error)
{
    switch (error) {
    case SpecialFile: return "Special file, not copied";
    case Stopped: return "Stopped";
    case SameFile: return "Cannot copy a file onto itself";
    case IntoItself: return "A directory cannot go inside itself";
    case Changed: return "Changed while it was copied";
    default: return std::strerror(error);
    }
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa;
    struct stat sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && same(sa, sb);
}

bool exists(const std::string& name)
{
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0;
}

bool isDirectory(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result writeFile(const std::string& target, Replace replace, const std::function<int(int fd)>& write)
{
    Place place;
    if (const int error = openPlace(target, place))
        return failed(error);
    struct stat old;
    const bool existed = ::fstatat(place.dir.get(), place.base.c_str(), &old, 0) == 0;
    if (existed && S_ISDIR(old.st_mode))
        return failed(EISDIR);
    if (existed && replace == Replace::No)
        return failed(EEXIST);
    NewFile out(place.dir.get());
    if (const int error = out.create())
        return failed(error);
    // A replaced file keeps its permission bits; a new one has those the
    // umask leaves of rw for all.
    mode_t mode = existed ? old.st_mode & 07777 : 0;
    if (!existed) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int error = write(out.fd());
    if (!error && ::fchmod(out.fd(), mode) != 0)
        error = errno;
    // On the disk before it takes the name: a crash then leaves the old
    // file or the new one, never a name over a file not written yet.
    if (!error && ::fsync(out.fd()) != 0)
        error = errno;
    if (!error)
        error = out.place(place.base, replace);
    return error ? failed(error) : Result{};
}

Result copyFile(const std::string& source, const std::string& target, Replace replace, const StopCheck& stop)
{
    return copyFileNoting(source, target, replace, stop, nullptr);
}

Result copyTree(const std::string& source, const std::string& target, const StopCheck& stop, Counts& counts)
{
    return copyTreeNoting(source, target, stop, counts, nullptr);
}

Result copy(const std::string& source, const std::string& target, Replace replace, const StopCheck& stop,
            Counts& counts)
{
    struct stat st;
    if (::stat(source.c_str(), &st) != 0)
        return failedHere();
    struct stat link;
    const bool isLink = ::lstat(source.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (S_ISDIR(st.st_mode) && !isLink) {
        Result result = copyTree(source, target, stop, counts);
        if (result.ok())
            ++counts.directories;
        return result;
    }
    // A link to a directory is copied as the link.
    Result result = S_ISDIR(st.st_mode) ? copyLink(source, target) : copyFile(source, target, replace, stop);
    if (result.ok())
        ++counts.files;
    return result;
}

Survey survey(const std::string& name, const StopCheck& stop)
{
    Survey result;
    Place place;
    if (const int error = openPlace(name, place)) {
        result.blocked = failed(error);
        return result;
    }
    struct stat parent;
    struct stat st;
    if (::fstat(place.dir.get(), &parent) != 0 ||
        ::fstatat(place.dir.get(), place.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result.blocked = failedHere();
        return result;
    }
    // The folder that holds name, then name itself.
    int error = flagsKeep(place.dir.get(), "", parent);
    if (!error)
        error = removable(place.dir.get(), parent, place.base, st);
    if (error) {
        result.blocked = failed(error);
        return result;
    }
    if (!S_ISDIR(st.st_mode))
        return result;
    const Fd top(::openat(place.dir.get(), place.base.c_str(), DirectoryFlags));
    if (!top)
        result.blocked = failedHere();
    else
        surveyContents(top.get(), st, "", stop, result);
    return result;
}

bool sameEntries(const Survey& a, const Survey& b)
{
    return a.counts.files == b.counts.files && a.counts.directories == b.counts.directories &&
           a.plainFilesOnly == b.plainFilesOnly && a.fingerprint == b.fingerprint;
}

Result remove(const std::string& name, const StopCheck& stop) { return removeNoting(name, stop, nullptr); }

int renameNoReplace(const std::string& from, const std::string& to)
{
    const int error = renameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
    errno = error;
    return error == 0 ? 0 : -1;
}

Result move(const std::string& source, const std::string& target, const StopCheck& stop)
{
    if (renameNoReplace(source, target) == 0)
        return {};
    // rename says EINVAL for a directory moved into itself.
    if (errno == EINVAL)
        return failed(IntoItself);
    if (errno != EXDEV)
        return failedHere();
    // Across file systems the source is removed after the copy: nothing is
    // copied unless all of it can then be removed.
    const Survey before = survey(source, stop);
    if (!before.blocked.ok())
        return before.blocked;
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0)
        return failedHere();
    Manifest copied;
    Counts counts;
    Result result;
    if (S_ISDIR(st.st_mode)) {
        result = copyTreeNoting(source, target, stop, counts, &copied);
    } else if (S_ISLNK(st.st_mode)) {
        result = copyLink(source, target, &copied);
    } else {
        Identity file;
        result = copyFileNoting(source, target, Replace::No, stop, &file);
        copied[""] = file;
    }
    if (!result.ok())
        return result;
    // The copy is whole: a stop here loses nothing, and neither does an
    // entry changed or added since it was looked at, which stays.
    return removeNoting(source, stop, &copied);
}

void removeLeftovers(const std::string& directory)
{
    const Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!dir || listNames(dir.get(), names) != 0)
        return;
    for (const std::string& name : names) {
        // Only a process that is gone leaves its copy for good; one that
        // runs (or that this user may not signal) is still at work.
        const pid_t owner = temporaryNameOwner(name);
        if (owner == 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid())
            continue;
        if (S_ISREG(st.st_mode))
            ::unlinkat(dir.get(), name.c_str(), 0);
        else if (S_ISDIR(st.st_mode))
            removeOwnDirectory(dir.get(), name);
    }
}

std::string expandHome(const std::string& text)
{
    std::size_t length = 0;
    if (text.rfind('~', 0) == 0)
        length = 1;
    else if (text.rfind("$HOME", 0) == 0)
        length = 5;
    if (length == 0 || (text.size() > length && text[length] != '/'))
        return text;
    const std::string home = userHomeDirectory();
    return home.empty() ? text : home + text.substr(length);
}

} // namespace fsops
