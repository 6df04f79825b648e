/*
 * Reads a directory through POSIX calls into DirRecords and turns them into Dirent objects. Each
 * record gets "." and ".." first, a packed 16-bit date and time taken from the modification time,
 * and attribute flags taken from the stat mode and a write-access check. Directory resolves its
 * name to a full path when built. Its fill method matches each record name against a file
 * expression turned into a regular expression, and appends a Dirent for each match. Dirent keeps
 * the packed fields and builds Date and Time objects only when first asked, owning them until
 * assignment or destruction drops them.
 */
#include "dirlist.h"

#include <pellix/date.h>
#include <pellix/time.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <strings.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Explicit instantiation makes the library emit the Array and SortableArray members for Dirent.
template class Array<Dirent>;
template class SortableArray<Dirent>;

namespace {

// The deleter closes the stream when a DirHandle leaves scope, so every return from readDirectory
// releases it.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The 16-bit date counts years from 1980 in seven bits: a time outside 1980
// to 2107 gets the invalid date (all zero).
_FDATE dateField(const std::tm& local)
{
    // Example: tm_year 124 is 2024, and 124 + 1900 - 1980 gives a field of 44.
    const int years = local.tm_year + 1900 - 1980;
    if (years < 0 || years > 127)
        return _FDATE{0, 0, 0};
    return _FDATE{static_cast<unsigned short>(local.tm_mday),
                  static_cast<unsigned short>(local.tm_mon + 1),
                  static_cast<unsigned short>(years)};
}

_FTIME timeField(const std::tm& local)
{
    // Seconds are stored halved: 59 becomes 29, which Dirent::time reads back as 58.
    return _FTIME{static_cast<unsigned short>(local.tm_sec / 2),
                  static_cast<unsigned short>(local.tm_min),
                  static_cast<unsigned short>(local.tm_hour)};
}

void stamp(time_t when, DirRecord& record)
{
    std::tm local{};
    // When the time cannot be converted, the record gets zero date and time rather than stale
    // fields.
    if (!localtime_r(&when, &local)) {
        record.date = _FDATE{0, 0, 0};
        record.time = _FTIME{0, 0, 0};
        return;
    }
    record.date = dateField(local);
    record.time = timeField(local);
}

// Root may write almost anything, so read-only means what the system answers
// for this user, not the permission bits.
int mayNotWrite(int dirFd, const char* name)
{
    if (faccessat(dirFd, name, W_OK, AT_EACCESS) == 0)
        return 0;
    // Any other failure, such as a name that vanished, leaves the entry without the read-only
    // flag.
    return errno == EACCES || errno == EROFS;
}

unsigned long attributes(int dirFd, const char* name, const struct stat& st)
{
    unsigned long mode = 0;
    if (S_ISDIR(st.st_mode))
        mode |= FileDirectory;
    // Devices, pipes and sockets are all flagged FileSystem.
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        mode |= FileSystem;
    if (mayNotWrite(dirFd, name))
        mode |= FileReadOnly;
    return mode;
}

// Describes a link by its target, or by the link itself when it dangles.
bool describe(int dirFd, const char* name, DirRecord& record)
{
    struct stat st;
    // Not following the link first means a dangling link still yields a record.
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    record.name = name;
    record.link = S_ISLNK(st.st_mode);
    if (record.link)
        fstatat(dirFd, name, &st, 0);
    record.mode = attributes(dirFd, name, st);
    // A directory has no size of its own to show.
    record.size = S_ISDIR(st.st_mode) ? 0 : static_cast<unsigned long long>(st.st_size);
    stamp(st.st_mtime, record);
    return true;
}

// 0 for ".", 1 for "..", 2 for every other name: the listing order.
int rank(const char* name)
{
    // Only the exact names "." and ".." rank below 2; ".profile" ranks 2.
    if (name[0] != '.')
        return 2;
    if (name[1] == '\0')
        return 0;
    return name[1] == '.' && name[2] == '\0' ? 1 : 2;
}

} // namespace

int isDotName(const CString& name)
{
    return rank(name) < 2;
}

std::vector<DirRecord> readDirectory(const CString& path)
{
    std::vector<DirRecord> records;
    // An empty path gives a null handle and so an empty result.
    DirHandle dir(path.length() ? opendir(path) : nullptr);
    if (!dir)
        return records;
    // The dot entries are held aside because readdir may return them anywhere in the stream.
    DirRecord dots[2]{};
    bool haveDot[2] = {false, false};
    while (const dirent* entry = readdir(dir.get())) {
        const int r = rank(entry->d_name);
        DirRecord record{};
        // A name that fails fstatat, for instance one removed after readdir, is skipped.
        if (!describe(dirfd(dir.get()), entry->d_name, record))
            continue;
        if (r < 2) {
            dots[r] = record;
            haveDot[r] = true;
        } else {
            records.push_back(record);
        }
    }
    // Inserting ".." at the front before "." leaves "." first and ".." second.
    for (int r = 1; r >= 0; --r)
        if (haveDot[r])
            records.insert(records.begin(), dots[r]);
    return records;
}

Dirent::Dirent()
    : m_size(0), m_date{0, 0, 0}, m_time{0, 0, 0}, m_mode(0), m_owner(nullptr),
      m_cachedDate(nullptr), m_cachedTime(nullptr)
{
}

Dirent::Dirent(Directory* owner, const CString& name, _FDATE date, _FTIME time,
               unsigned long long size, unsigned long mode)
    : m_name(name), m_size(size), m_date(date), m_time(time), m_mode(mode), m_owner(owner),
      m_cachedDate(nullptr), m_cachedTime(nullptr)
{
}

// The caches are not shared, so each Dirent deletes only the Date and Time it built itself.
Dirent::Dirent(const Dirent& other)
    : m_name(other.m_name), m_size(other.m_size), m_date(other.m_date), m_time(other.m_time),
      m_mode(other.m_mode), m_owner(other.m_owner), m_cachedDate(nullptr), m_cachedTime(nullptr)
{
}

// The caches describe the old date and time, so they go.
Dirent& Dirent::operator=(const Dirent& other)
{
    if (&other == this)
        return *this;
    m_name = other.m_name;
    m_size = other.m_size;
    m_date = other.m_date;
    m_time = other.m_time;
    m_mode = other.m_mode;
    m_owner = other.m_owner;
    dropCaches();
    return *this;
}

Dirent::~Dirent()
{
    dropCaches();
}

void Dirent::dropCaches()
{
    delete m_cachedDate;
    delete m_cachedTime;
    m_cachedDate = nullptr;
    m_cachedTime = nullptr;
}

const CString& Dirent::name() const { return m_name; }

unsigned long long Dirent::size() const { return m_size; }

unsigned long Dirent::mode() const { return m_mode; }

int Dirent::isDirectory() const { return (m_mode & FileDirectory) ? 1 : 0; }

int Dirent::isReadOnly() const { return (m_mode & FileReadOnly) ? 1 : 0; }

CString Dirent::dirName() const
{
    return nativePathName(m_owner ? m_owner->name : CString());
}

CString Dirent::fullName() const
{
    const CString dir = m_owner ? m_owner->name : CString();
    const int n = dir.length();
    // CString indexes from 1, so dir[n] is the last character; only the separator's first
    // character is compared.
    if (n > 0 && dir[n] == pathSeparator()[0])
        return nativePathName(dir + m_name);
    return nativePathName(dir + pathSeparator() + m_name);
}

Date* Dirent::date() const
{
    // Example: a year field of 44 gives 1980 + 44 = 2024.
    if (!m_cachedDate)
        m_cachedDate = new Date(static_cast<short>(m_date.day), static_cast<short>(m_date.month),
                                static_cast<short>(1980 + m_date.year));
    return m_cachedDate;
}

Time* Dirent::time() const
{
    if (!m_cachedTime)
        m_cachedTime = new Time(m_time.hours, m_time.minutes,
                                static_cast<unsigned short>(2 * m_time.twosecs));
    return m_cachedTime;
}

// Names compare ignoring case, so "README" and "readme" are equal under all three operators.
int Dirent::operator<(const Dirent& other) const { return strcasecmp(m_name, other.m_name) < 0; }

int Dirent::operator>(const Dirent& other) const { return strcasecmp(m_name, other.m_name) > 0; }

int Dirent::operator==(const Dirent& other) const { return strcasecmp(m_name, other.m_name) == 0; }

// A null dir means the current directory; os2FullDir falls back to the current directory when the
// name cannot be resolved.
Directory::Directory(const char* dir) : name(dir ? CString(dir) : queryCurrentDir(0)), entries(0, -1, 0)
{
    name = os2FullDir(name);
}

Directory::~Directory() = default;

int Directory::fill(const char* fexp)
{
    RegExp expression = FileExp2RegExp(CString(fexp));
    // Growing mode lets index UpperBound() + 1, which is 0 at first, append. Turning it off
    // afterwards makes later out-of-range indexing fail instead of growing.
    entries.SetDynamic(1);
    for (const DirRecord& record : readDirectory(name))
        if (expression.match(record.name))
            entries[entries.UpperBound() + 1] =
                Dirent(this, record.name, record.date, record.time, record.size, record.mode);
    entries.SetDynamic(0);
    return entries.Size();
}

int Directory::size() const { return entries.Size(); }

Dirent& Directory::operator[](int i) { return entries[i]; }

// A null compare sorts by operator<, that is by name ignoring case.
int Directory::sort(int (*compare)(const Dirent*, const Dirent*)) { return entries.sort(compare); }
