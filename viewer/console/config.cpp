#include "config.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// 0 while the file has not set it. Reading threads ask for it while they
// read, so it is atomic though only start-up (and tests) set it.
std::atomic<std::uint64_t> theReadLimit{0};
std::atomic<std::uint64_t> theStreamMemory{0};
bool thePlaces = true;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t LeastDefaultReadLimit = 64 * KiB * KiB;

// The units of sizes, largest first.
constexpr struct {
    char letter;
    std::uint64_t bytes;
} Units[] = {
    {'T', KiB * KiB * KiB * KiB},
    {'G', KiB * KiB * KiB},
    {'M', KiB * KiB},
    {'K', KiB},
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

bool sameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
    });
}

namespace {

// A whole number of digits and nothing else, within 64 bits.
bool parseNumber(std::string_view digits, std::uint64_t& value)
{
    if (digits.empty())
        return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

} // namespace

std::string unknownSetting(std::string_view name)
{
    // Control characters would move the cursor on the status line, so they
    // show as "?".
    std::string shown(name);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return "unknown setting \"" + shown + "\"";
}

namespace {

// What is wrong with one line, or empty when it is blank, a comment or a
// setting taken.
std::string takeSettingLine(std::string_view line, const SettingLineTaker& take)
{
    line = trimmed(line);
    if (line.empty() || line.front() == '#')
        return {};
    const std::size_t equals = line.find('=');
    const std::string_view name = trimmed(line.substr(0, equals));
    if (equals == std::string_view::npos || name.empty())
        return "not \"name = value\"";
    return take(name, trimmed(line.substr(equals + 1)));
}

// vdr.conf's settings.
std::string takeConfigSetting(std::string_view name, std::string_view value)
{
    if (sameName(name, "places")) {
        if (!sameName(value, "on") && !sameName(value, "off"))
            return "\"places\" is on or off";
        thePlaces = sameName(value, "on");
        return {};
    }
    const bool limit = sameName(name, "read-limit");
    if (!limit && !sameName(name, "stream-memory"))
        return unknownSetting(name);
    std::uint64_t bytes = 0;
    if (!parseSize(value, bytes))
        return "\"" + std::string(limit ? "read-limit" : "stream-memory") + "\" needs a size such as 512M";
    (limit ? theReadLimit : theStreamMemory) = bytes;
    return {};
}

// The text of a small system file (the proc and cgroup files here), read
// with plain reads: these files tell their size as 0, and a stream library
// would cost the start more than the reads. Empty when it cannot be read.
std::string systemFileText(const std::string& path)
{
    std::string text;
    std::string notice;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !readWholeSettingsFile(fd, path.c_str(), text, notice, 64 << 10))
        text.clear();
    return text;
}

std::string_view firstLine(std::string_view text) { return text.substr(0, text.find('\n')); }

// The first line of the file named leaf in the cgroup folder group under
// root and in every folder above it up to root, one a line.
std::string fromGroupAndParents(const std::string& root, std::string group, const char* leaf)
{
    std::string text;
    for (;;) {
        const std::string value = systemFileText(root + group + "/" + leaf);
        if (!value.empty())
            (text += firstLine(value)) += '\n';
        const std::size_t slash = group.rfind('/');
        if (slash == std::string::npos)
            break;
        group.erase(slash);
    }
    return text;
}

// The memory limits of this process's cgroup and of the cgroups above it,
// one a line: any of them may be the one that counts. Version 2 keeps them
// in memory.max; version 1's memory controller, still found on some
// machines, in memory.limit_in_bytes.
std::string cgroupMemoryMax()
{
    const std::string self = systemFileText("/proc/self/cgroup");
    if (self.empty())
        return fromGroupAndParents("/sys/fs/cgroup", "", "memory.max");
    std::string text;
    for (std::string_view rest = self; !rest.empty();) {
        const std::string_view line = firstLine(rest);
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        // "0::/path" for version 2, "N:memory:/path" (perhaps among other
        // controllers) for version 1.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        std::string group(line.substr(second + 1));
        if (group == "/")
            group.clear();
        const std::string controllers = "," + std::string(line.substr(first + 1, second - first - 1)) + ",";
        if (line.substr(0, 3) == "0::")
            text += fromGroupAndParents("/sys/fs/cgroup", group, "memory.max");
        else if (controllers.find(",memory,") != std::string::npos)
            text += fromGroupAndParents("/sys/fs/cgroup/memory", group, "memory.limit_in_bytes");
    }
    return text;
}

std::uint64_t physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

} // namespace

std::uint64_t defaultReadLimitFor(std::uint64_t physical, std::string_view memoryMax)
{
    std::uint64_t memory = physical;
    while (!memoryMax.empty()) {
        const std::size_t end = memoryMax.find('\n');
        std::uint64_t limit = 0;
        if (parseNumber(trimmed(memoryMax.substr(0, end)), limit) && (memory == 0 || limit < memory))
            memory = limit;
        memoryMax.remove_prefix(end == std::string_view::npos ? memoryMax.size() : end + 1);
    }
    // Whole MiB, so that the limit reads as one when it is told.
    const std::uint64_t mib = KiB * KiB;
    return std::max(memory / 4 / mib * mib, LeastDefaultReadLimit);
}

std::uint64_t defaultReadLimit()
{
    // Worked out once: neither memory nor the cgroup's limit is expected to
    // change under a viewer.
    static const std::uint64_t limit = defaultReadLimitFor(physicalMemory(), cgroupMemoryMax());
    return limit;
}

std::uint64_t readLimit()
{
    const std::uint64_t set = theReadLimit;
    return set ? set : defaultReadLimit();
}

std::uint64_t readLimitFor(std::uint64_t indexBytes)
{
    const std::uint64_t set = theReadLimit;
    if (set)
        return set;
    return indexBytes < LeastDefaultReadLimit ? LeastDefaultReadLimit : defaultReadLimit();
}

std::uint64_t streamMemory()
{
    const std::uint64_t set = theStreamMemory;
    return set ? set : DefaultStreamMemory;
}

std::string spillDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::uint64_t spillLimit(const std::string& directory)
{
    const std::uint64_t set = theReadLimit;
    if (set)
        return set;
    struct statvfs fs {};
    if (::statvfs(directory.c_str(), &fs) != 0)
        return MostSpillBytes;
    const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    return std::min(MostSpillBytes, free / 2);
}

void setReadLimit(std::uint64_t bytes)
{
    theReadLimit = bytes;
}

void setStreamMemory(std::uint64_t bytes)
{
    theStreamMemory = bytes;
}

bool placesSetting() { return thePlaces; }

void resetConfig()
{
    theReadLimit = 0;
    theStreamMemory = 0;
    thePlaces = true;
}

bool readSettingsText(std::string_view text, const char* path, const SettingLineTaker& take, std::string& notice)
{
    notice.clear();
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        ++number;
        const std::string problem = takeSettingLine(text.substr(0, end), take);
        if (!problem.empty() && notice.empty())
            notice = std::string(path) + " line " + std::to_string(number) + ": " + problem + "; ignored";
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return notice.empty();
}

namespace {

bool isDevNull(const struct stat& st)
{
    struct stat null;
    return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           st.st_rdev == null.st_rdev;
}

} // namespace

int openSettingsFile(const char* path, std::string& notice)
{
    notice.clear();
    if (!path || !*path)
        return -1;
    // Opening a FIFO to read waits for a writer unless it is told not to.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            notice = std::string(path) + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        notice = std::string(path) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode) && !isDevNull(st)) {
        notice = std::string(path) + ": not a regular file; ignored";
        ::close(fd);
        return -1;
    }
    return fd;
}

bool readWholeSettingsFile(int fd, const char* path, std::string& text, std::string& notice, std::size_t most)
{
    text.clear();
    int error = 0;
    while (text.size() < most) {
        char block[4096];
        const ssize_t n = ::read(fd, block, std::min(sizeof block, most - text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        text.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (error != 0)
        notice = std::string(path) + ": " + std::strerror(error);
    return error == 0;
}

bool readSettingsFile(const char* path, const SettingLineTaker& take, std::string& notice)
{
    const int fd = openSettingsFile(path, notice);
    if (fd < 0)
        return notice.empty();
    std::string text;
    if (!readWholeSettingsFile(fd, path, text, notice))
        return false;
    return readSettingsText(text, path, take, notice);
}

bool readConfigText(std::string_view text, const char* path, std::string& notice)
{
    resetConfig();
    return readSettingsText(text, path, takeConfigSetting, notice);
}

bool readConfigFile(const char* path, std::string& notice)
{
    resetConfig();
    return readSettingsFile(path, takeConfigSetting, notice);
}

bool parseSize(std::string_view text, std::uint64_t& bytes)
{
    text = trimmed(text);
    const std::size_t digitsEnd = std::min(text.find_first_not_of("0123456789"), text.size());
    std::uint64_t number = 0;
    if (!parseNumber(text.substr(0, digitsEnd), number) || number == 0)
        return false;
    std::string_view unit = trimmed(text.substr(digitsEnd));
    std::uint64_t scale = 1;
    if (!unit.empty()) {
        for (const auto& u : Units)
            if (unit.front() == u.letter || unit.front() == u.letter - 'A' + 'a') {
                scale = u.bytes;
                unit.remove_prefix(1);
                break;
            }
        // "B" after a unit or after the bare number, "iB" only after a unit;
        // "bytes" as sizeText writes it.
        const bool fits = unit.empty() || sameName(unit, "b") ||
                          (scale > 1 ? sameName(unit, "ib") : sameName(unit, "byte") || sameName(unit, "bytes"));
        if (!fits)
            return false;
    }
    if (number > UINT64_MAX / scale)
        return false;
    bytes = number * scale;
    return true;
}

std::string sizeText(std::uint64_t bytes)
{
    if (bytes < KiB)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    for (const auto& u : Units)
        if (bytes % u.bytes == 0)
            return std::to_string(bytes / u.bytes) + " " + u.letter + "iB";
    // Not a whole number of any unit: the largest unit it reaches, in tenths
    // rounded to the nearest; 1023.96 KiB rounds up to 1.0 MiB.
    for (std::size_t i = 0; i < std::size(Units); ++i) {
        const std::uint64_t unit = Units[i].bytes;
        if (bytes < unit)
            continue;
        const std::uint64_t tenths = bytes / unit * 10 + ((bytes % unit) * 10 + unit / 2) / unit;
        if (tenths >= 10 * KiB && i > 0)
            return "1.0 " + std::string(1, Units[i - 1].letter) + "iB";
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + Units[i].letter + "iB";
    }
    return std::to_string(bytes) + " bytes";
}
