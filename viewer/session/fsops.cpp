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
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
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
    static unsigned serial = 0;
    return ".vdr-copy-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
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

// The stop check comes before every block, so that a stop leaves at once.
int copyData(int from, int to, const StopCheck& stop, off_t& copied)
{
    std::vector<char>& buffer = block();
    for (;;) {
        if (stop && stop())
            return Stopped;
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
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
}

// Both ends must hold what was copied: a source that grew or shrank meanwhile
// gives no copy.
int checkComplete(int from, int to, off_t copied)
{
    struct stat a;
    struct stat b;
    if (::fstat(from, &a) != 0 || ::fstat(to, &b) != 0)
        return errno;
    return a.st_size == copied && b.st_size == copied ? 0 : Incomplete;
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

// The data, checked to be complete, then the source's mode and times.
int writeCopy(int in, int out, const struct stat& st, const StopCheck& stop)
{
    off_t copied = 0;
    int error = copyData(in, out, stop, copied);
    if (!error)
        error = checkComplete(in, out, copied);
    if (!error)
        error = keepModeAndTimes(out, st);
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
Result copyLink(const std::string& source, const std::string& target)
{
    Place from;
    Place to;
    if (int error = openPlace(source, from); error || (error = openPlace(target, to)))
        return failed(error);
    struct stat st;
    if (::fstatat(from.dir.get(), from.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failedHere();
    return failed(copyLinkAt(from.dir.get(), from.base, to.dir.get(), to.base, st));
}

Result copyContents(int from, int to, const std::string& where, const StopCheck& stop, Counts& counts);

Result copyDirectoryAt(int from, int to, const std::string& name, const struct stat& st, const std::string& at,
                       const StopCheck& stop, Counts& counts)
{
    if (::mkdirat(to, name.c_str(), 0700) != 0)
        return failedHere(at);
    const Fd source(::openat(from, name.c_str(), DirectoryFlags));
    if (!source)
        return failedHere(at);
    const Fd made(::openat(to, name.c_str(), DirectoryFlags));
    if (!made)
        return failedHere(at);
    Result result = copyContents(source.get(), made.get(), at, stop, counts);
    if (!result.ok())
        return result;
    // The times last: every entry made inside changed them. The entries'
    // names on disk with their files.
    int error = keepModeAndTimes(made.get(), st);
    if (!error && ::fsync(made.get()) != 0)
        error = errno;
    if (error)
        return failed(error, at);
    ++counts.directories;
    return {};
}

int copyFileAt(int from, int to, const std::string& name, const StopCheck& stop)
{
    Fd in;
    struct stat st;
    if (const int error = openRegular(from, name.c_str(), O_NOFOLLOW, in, st))
        return error;
    Fd out(::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return errno;
    int error = writeCopy(in.get(), out.get(), st, stop);
    if (!error && ::fsync(out.get()) != 0)
        error = errno;
    if (const int closing = out.close(); !error)
        error = closing;
    return error;
}

Result copyContents(int from, int to, const std::string& where, const StopCheck& stop, Counts& counts)
{
    std::vector<std::string> names;
    if (const int error = listNames(from, names))
        return failed(error, where);
    for (const std::string& name : names) {
        if (stop && stop())
            return failed(Stopped);
        const std::string at = child(where, name);
        struct stat st;
        if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return failedHere(at);
        if (S_ISDIR(st.st_mode)) {
            if (Result result = copyDirectoryAt(from, to, name, st, at, stop, counts); !result.ok())
                return result;
            continue;
        }
        int error = SpecialFile;
        if (S_ISLNK(st.st_mode))
            error = copyLinkAt(from, name, to, name, st);
        else if (S_ISREG(st.st_mode))
            error = copyFileAt(from, to, name, stop);
        if (error)
            return failed(error, error == Stopped ? std::string() : at);
        ++counts.files;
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

Result removeContents(int dir, const std::string& where, Owner owner, const StopCheck& stop)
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
        if (S_ISDIR(st.st_mode)) {
            if (isMountRoot(dir, name, st, here))
                return failed(EBUSY, at);
            Fd sub(::openat(dir, name.c_str(), DirectoryFlags));
            if (!sub)
                return failedHere(at);
            if (Result result = removeContents(sub.get(), at, owner, stop); !result.ok())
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

// 0 when name, found in the directory dir, can be removed from it: the
// directory can be written and searched, its sticky bit does not keep it,
// and it is no mount point.
int removable(int dir, const struct stat& parent, const std::string& name, const struct stat& st)
{
    if (::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
    const uid_t user = ::geteuid();
    if ((parent.st_mode & S_ISVTX) && user != 0 && user != st.st_uid && user != parent.st_uid)
        return EPERM;
    if (S_ISDIR(st.st_mode) && isMountRoot(dir, name, st, parent))
        return EBUSY;
    return 0;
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

} // namespace

const char* errorText(int error)
{
    switch (error) {
    case SpecialFile: return "Special file, not copied";
    case Stopped: return "Stopped";
    case SameFile: return "Cannot copy a file onto itself";
    case IntoItself: return "A directory cannot go inside itself";
    case Incomplete: return "The copy is incomplete: its source changed";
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

Result copyFile(const std::string& source, const std::string& target, Replace replace, const StopCheck& stop)
{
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
    const int dir = place.dir.get();
    const char* base = place.base.c_str();
    struct stat old;
    if (::fstatat(dir, base, &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (replace == Replace::No)
            return failed(EEXIST);
        if (S_ISDIR(old.st_mode))
            return failed(EISDIR);
        struct stat led;
        if (same(st, old) || (::fstatat(dir, base, &led, 0) == 0 && same(st, led)))
            return failed(SameFile);
    } else if (errno != ENOENT) {
        return failedHere();
    }

    std::string temporary;
    Fd out = createTemporaryFile(dir, temporary);
    if (!out)
        return failedHere();
    int error = writeCopy(in.get(), out.get(), st, stop);
    // On disk before it takes the old target's place.
    if (!error && ::fsync(out.get()) != 0)
        error = errno;
    if (const int closing = out.close(); !error)
        error = closing;
    // The flush may take long: a stop asked meanwhile still keeps the old
    // target, and no key pressed for it is left behind.
    if (!error && stop && stop())
        error = Stopped;
    if (!error)
        error = replace == Replace::Yes ? (::renameat(dir, temporary.c_str(), dir, base) == 0 ? 0 : errno)
                                        : renameNoReplaceAt(dir, temporary, dir, place.base);
    if (error) {
        ::unlinkat(dir, temporary.c_str(), 0);
        return failed(error);
    }
    return {};
}

Result copyTree(const std::string& source, const std::string& target, const StopCheck& stop, Counts& counts)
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
    Result result;
    if (const Fd copy(::openat(dir, temporary.c_str(), DirectoryFlags)); !copy) {
        result = failedHere();
    } else {
        // Every file and directory inside was flushed as it was made; the
        // top one too, before it is shown under its name (and a move removes
        // its source).
        result = copyContents(top.get(), copy.get(), "", stop, made);
        if (result.ok())
            result.error = keepModeAndTimes(copy.get(), st);
        if (result.ok() && ::fsync(copy.get()) != 0)
            result.error = errno;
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
    if (const int error = removable(place.dir.get(), parent, place.base, st)) {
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

Result remove(const std::string& name, const StopCheck& stop)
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
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dir, base, 0) == 0 ? Result{} : failedHere();
    // Emptying a mount point would remove what is mounted there, and the
    // directory would still stay.
    if (isMountRoot(dir, place.base, st, parent))
        return failed(EBUSY);
    Fd top(::openat(dir, base, DirectoryFlags));
    if (!top)
        return failedHere();
    if (Result result = removeContents(top.get(), "", Owner::Theirs, stop); !result.ok())
        return result;
    top.close();
    return ::unlinkat(dir, base, AT_REMOVEDIR) == 0 ? Result{} : failedHere();
}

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
    Counts copied;
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0)
        return failedHere();
    Result result;
    if (S_ISDIR(st.st_mode)) {
        // What was copied is what the look found, or the source changed
        // meanwhile.
        result = copyTree(source, target, stop, copied);
        if (result.ok() &&
            (copied.files != before.counts.files || copied.directories != before.counts.directories)) {
            remove(target);
            result.error = Incomplete;
        }
    } else if (S_ISLNK(st.st_mode)) {
        result = copyLink(source, target);
    } else {
        result = copyFile(source, target, Replace::No, stop);
    }
    if (!result.ok())
        return result;
    // The copy is whole: a stop here loses nothing.
    return remove(source, stop);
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
