#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The settings a user writes by hand in vdr.conf, beside the 104-byte record
// whose format is fixed: "name = value" lines; blank lines and lines that
// start with "#" are skipped, names are matched whatever their case. The
// program only reads the file. Its settings are read-limit, stream-memory
// and places.

// The most memory a buffer's line index takes, and a stream's first part in
// memory with its index: the file's read-limit, else defaultReadLimit().
std::uint64_t readLimit();
// The same for a load whose index takes at most indexBytes: where that stays
// below the least default limit, the default (which the cgroup's files tell)
// is not worked out, and that least limit, which the load cannot reach,
// stands for it.
std::uint64_t readLimitFor(std::uint64_t indexBytes);
// The first part of a pipe, a device or another file with no end known
// beforehand, kept in memory: the file's stream-memory, else
// DefaultStreamMemory. What comes after it goes to an unlinked file in
// spillDirectory().
constexpr std::uint64_t DefaultStreamMemory = std::uint64_t(32) << 20;
std::uint64_t streamMemory();
// $TMPDIR, else /tmp.
std::string spillDirectory();
// The most bytes that file holds: the file's read-limit, else the smaller of
// MostSpillBytes and half of the free space in directory (MostSpillBytes
// when that cannot be told).
constexpr std::uint64_t MostSpillBytes = std::uint64_t(16) << 30;
std::uint64_t spillLimit(const std::string& directory);
// A quarter of the memory the program may use: physical memory, or the
// cgroup's memory limit when that is smaller, in whole MiB; never below
// 64 MiB.
std::uint64_t defaultReadLimit();
// The same worked out from physical memory in bytes and the text of the
// cgroup's memory.max files that apply ("max", a number, or several of them
// one a line, as the cgroup and its parents give them).
std::uint64_t defaultReadLimitFor(std::uint64_t physicalMemory, std::string_view memoryMax);
// Sets the read limit, or the stream's memory; 0 goes back to the default
// (tests).
void setReadLimit(std::uint64_t bytes);
void setStreamMemory(std::uint64_t bytes);
// Whether each file's place is kept from one run to the next: places = on
// (the default) or off.
bool placesSetting();
// Everything back to the defaults (tests).
void resetConfig();

// Reads the settings file at path over the defaults. A missing file leaves
// them, silently. Otherwise every good line counts and every bad one is
// skipped; false then, with notice saying what is wrong with the first: the
// file that cannot be read ("<path>: <reason>") or the line
// ("<path> line N: <what is wrong>; ignored").
bool readConfigFile(const char* path, std::string& notice);
// The same on the text of such a file, named path in the notice.
bool readConfigText(std::string_view text, const char* path, std::string& notice);

// Opens one of the settings files (vdr.ini, vdr.enc, vdr.col, vdr.conf, the
// styles file) to read, without waiting: a FIFO or a device put in its place
// must not hold up the start. The descriptor, or -1: with notice empty when
// there is no such file, else saying why it is not read ("<path>: not a
// regular file; ignored", "<path>: <reason>"). A directory is no regular
// file either; /dev/null is read as an empty file.
int openSettingsFile(const char* path, std::string& notice);
// An open settings file's bytes, at most the first most of them, and the
// descriptor closed; false, with notice "<path>: <reason>", when reading
// failed.
bool readWholeSettingsFile(int fd, const char* path, std::string& text, std::string& notice,
                           std::size_t most = SIZE_MAX);

// Files of "name = value" lines, read the same way. A taker takes one
// setting and says what is wrong with it, or nothing when it took it; the
// readers skip blank lines and comments and report the first bad line.
using SettingLineTaker = std::function<std::string(std::string_view name, std::string_view value)>;
bool readSettingsFile(const char* path, const SettingLineTaker& take, std::string& notice);
bool readSettingsText(std::string_view text, const char* path, const SettingLineTaker& take, std::string& notice);
// Names of settings are matched whatever their case.
bool sameName(std::string_view a, std::string_view b);
// What a taker says of a name it does not know.
std::string unknownSetting(std::string_view name);

// A size as vdr.conf gives it: a whole number of bytes, with an optional unit
// K, M, G or T (powers of 1024, any case, optionally followed by "B" or "iB",
// as in 64MiB, or "bytes" after the bare number); spaces may stand between
// the number and the unit. False for anything else, for 0, and for a size
// past 2^64 - 1.
bool parseSize(std::string_view text, std::uint64_t& bytes);
// A size as people read it: in the largest unit that divides it exactly
// ("64 MiB", "1536 KiB", "100 bytes"), else in the largest unit it reaches
// with one decimal ("1.5 GiB").
std::string sizeText(std::uint64_t bytes);
