/*
 * Holds the program's settings record, the default text encoding with its saved copy, and the
 * extra colours, and reads and writes the three files that hold them. The record travels as a
 * fixed binary image built field by field from the FileFields table. The encoding file is a single
 * line naming an encoding. The colours file is text with one "name = value" line per entry of
 * ColourFields. Every write goes through writeWhole, which follows symbolic links, creates the
 * folder and replaces the file only once a complete copy is on disk.
 */
#include "settings.h"

#include "config.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <strings.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The one record that settings() hands out; reads overwrite it in place.
Settings theSettings;
// Callers change this through defaultEncoding(); theSavedEncoding moves only on a read or on a
// successful write, so comparing the two shows an unsaved change.
TextEncoding theDefaultEncoding = TextEncoding::Utf8;
// The default as its file holds it: read at start, or saved.
TextEncoding theSavedEncoding = TextEncoding::Utf8;
ExtraColours theExtraColours;

// The colours file's settings, in the order it is written: the match's
// pair, then term-1-foreground, term-1-background and so on to term 9.
struct ColourField {
    std::string name;
    // Returns the address of the entry inside the given ExtraColours; index picks the element for
    // the term arrays and is ignored for the match pair.
    std::int32_t* (*field)(ExtraColours&, int);
    int index;
};

// With TermColourCount entries in the term arrays, the table has 2 + 2 × TermColourCount fields.
// The lambdas capture nothing, so they convert to the plain function pointer above.
std::vector<ColourField> colourFields()
{
    std::vector<ColourField> fields = {
        {"match-foreground", [](ExtraColours& c, int) { return &c.matchForeground; }, 0},
        {"match-background", [](ExtraColours& c, int) { return &c.matchBackground; }, 0},
    };
    for (int i = 0; i < TermColourCount; ++i) {
        const std::string term = "term-" + std::to_string(i + 1);
        fields.push_back({term + "-foreground", [](ExtraColours& c, int k) { return &c.termForeground[k]; }, i});
        fields.push_back({term + "-background", [](ExtraColours& c, int k) { return &c.termBackground[k]; }, i});
    }
    return fields;
}

// Built once during static initialisation and shared by takeColour and writeColourSettings.
const std::vector<ColourField> ColourFields = colourFields();

// The fields in file order. The file is read and written through this table,
// four bytes each, little-endian, whatever the layout of the struct in memory.
constexpr std::int32_t Settings::*FileFields[] = {
    &Settings::sound,
    &Settings::regularExpressions,
    &Settings::foregndColor,
    &Settings::backgndColor,
    &Settings::selectedForegndColor,
    &Settings::selectedBackgndColor,
    &Settings::statusForegndColor,
    &Settings::statusBackgndColor,
    &Settings::tabWidth,
    &Settings::expandTabs,
    &Settings::caseSensitiveSearch,
    &Settings::keepFilesLoaded,
    &Settings::topLineFormat,
    &Settings::textWithLayout,
    &Settings::boldColor,
    &Settings::underlineColor,
    &Settings::boldUnderlineColor,
    &Settings::highbitFilter,
    &Settings::driveBarForegndColor,
    &Settings::driveBarBackgndColor,
    &Settings::highlightForegndColor,
    &Settings::highlightBackgndColor,
    &Settings::listForegndColor,
    &Settings::listBackgndColor,
    &Settings::cursorForegndColor,
    &Settings::cursorBackgndColor,
};
// With 26 fields this demands a SettingsFileSize of 104, so adding a field without growing the
// file size stops the build.
static_assert(sizeof(FileFields) / sizeof(FileFields[0]) * 4 == SettingsFileSize);

using FileImage = unsigned char[SettingsFileSize];

void encode(const Settings& s, FileImage bytes)
{
    int at = 0;
    for (auto field : FileFields) {
        // Example: a value of 0x108 is written as 08 01 00 00, and -1 is written as FF FF FF FF.
        const auto v = static_cast<std::uint32_t>(s.*field);
        for (int shift = 0; shift < 32; shift += 8)
            bytes[at++] = static_cast<unsigned char>(v >> shift);
    }
}

void decode(const FileImage bytes, Settings& s)
{
    int at = 0;
    for (auto field : FileFields) {
        std::uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8)
            v |= std::uint32_t(bytes[at++]) << shift;
        // The cast back to int32 turns FF FF FF FF into -1 again, so negative values survive the
        // round trip.
        s.*field = static_cast<std::int32_t>(v);
    }
}

bool writeAll(int fd, const unsigned char* bytes, int count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        // An interrupted write is retried. A write that returns 0 counts as a failure, so the loop
        // cannot spin for ever.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<int>(n);
    }
    return true;
}

// The new contents go to a file of their own beside the old one; only a
// complete, flushed file is renamed over it, so a failure leaves the old file.
bool writeBeside(const std::string& target, const unsigned char* bytes, int count)
{
    // The process id in the name keeps two running copies from sharing one temporary file.
    const std::string temporary = target + ".tmp." + std::to_string(::getpid());
    // O_NOFOLLOW makes the open fail rather than write through a link placed at the temporary
    // name; O_TRUNC clears any leftover from an earlier run.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // fsync before the rename ensures the file renamed into place already has its contents on
    // disk.
    bool ok = writeAll(fd, bytes, count) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    // unlink may itself change errno, so the first error is put back afterwards, with EIO when
    // none was captured.
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = error ? error : EIO;
    }
    return ok;
}

} // namespace

Settings& settings()
{
    return theSettings;
}

void resetSettings()
{
    theSettings = Settings{};
    theDefaultEncoding = TextEncoding::Utf8;
    theSavedEncoding = TextEncoding::Utf8;
    theExtraColours = ExtraColours{};
}

void readSettings(const char* path)
{
    std::string notice;
    readSettings(path, notice);
}

bool readSettings(const char* path, std::string& notice)
{
    const int fd = openSettingsFile(path, notice);
    // A negative descriptor counts as success only when openSettingsFile left no notice.
    if (fd < 0)
        return notice.empty();
    std::string text;
    if (!readWholeSettingsFile(fd, path, text, notice, SettingsFileSize))
        return false;
    // The bytes read lie over the record's own image, so a short file keeps
    // the values of whatever it does not reach.
    FileImage bytes;
    encode(theSettings, bytes);
    // The file bytes lie over the current image. Example: an 8-byte file replaces only sound and
    // regularExpressions.
    std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), SettingsFileSize));
    decode(bytes, theSettings);
    // The tab width is clamped after every read, whatever the file held.
    theSettings.tabWidth = clampTabWidth(theSettings.tabWidth);
    return true;
}

// A settings file that is a symbolic link (as dotfile managers keep it) stays
// one: the file it leads to is the one replaced. A dangling link leads to the
// file it names.
std::filesystem::path followLinks(std::filesystem::path path)
{
    // The 40-hop cap ends a loop of links by returning the path it has reached. A relative target
    // is resolved against the link's own folder, so ~/.config/x pointing to ../dots/x becomes
    // ~/.config/../dots/x.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(path, error))
            return path;
        const std::filesystem::path to = std::filesystem::read_symlink(path, error);
        if (error)
            return path;
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    return path;
}

namespace {

// Writes count bytes as the file at path, whole or not at all, following a
// link and creating the folder.
bool writeWhole(const char* path, const unsigned char* bytes, int count)
{
    // A null or empty path fails with ENOENT before the filesystem is touched.
    if (!path || !*path) {
        errno = ENOENT;
        return false;
    }
    const std::filesystem::path target = followLinks(path);
    std::error_code error;
    // A missing folder is created first. A failure is passed on as errno from the error_code.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
    if (error) {
        errno = error.value();
        return false;
    }
    return writeBeside(target.string(), bytes, count);
}

// The order in which names are tried when reading the encoding file.
constexpr TextEncoding AllEncodings[] = {TextEncoding::Utf8, TextEncoding::Latin1, TextEncoding::Bytes};

} // namespace

bool writeSettings(const char* path)
{
    FileImage bytes;
    encode(theSettings, bytes);
    return writeWhole(path, bytes, SettingsFileSize);
}

TextEncoding nextEncoding(TextEncoding e)
{
    // Cycles UTF-8 → Latin-1 → bytes → UTF-8; any other value leads back to UTF-8.
    return e == TextEncoding::Utf8 ? TextEncoding::Latin1 : e == TextEncoding::Latin1 ? TextEncoding::Bytes
                                                                                       : TextEncoding::Utf8;
}

const char* encodingName(TextEncoding e)
{
    // These names are also the text of the encoding file, and on reading they are matched without
    // regard to case.
    return e == TextEncoding::Utf8 ? "UTF-8" : e == TextEncoding::Latin1 ? "Latin-1" : "bytes";
}

TextEncoding& defaultEncoding()
{
    return theDefaultEncoding;
}

TextEncoding savedDefaultEncoding()
{
    return theSavedEncoding;
}

bool readEncodingSetting(const char* path)
{
    std::string notice;
    return readEncodingSetting(path, notice);
}

bool readEncodingSetting(const char* path, std::string& notice)
{
    const int fd = openSettingsFile(path, notice);
    // The same descriptor rule as readSettings: a negative descriptor with no notice counts as
    // success.
    if (fd < 0)
        return notice.empty();
    std::string text;
    // The first line, within 63 bytes.
    if (!readWholeSettingsFile(fd, path, text, notice, 63))
        return false;
    // Cuts at the first newline or NUL. find returns npos when a character is absent, so min picks
    // the other one, and the whole text is kept when both are missing. Example: "latin-1\r\n"
    // becomes "latin-1\r", the trim below makes it "latin-1", and that matches "Latin-1".
    std::string name = text.substr(0, std::min(text.find('\n'), text.find('\0')));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' '))
        name.pop_back();
    for (TextEncoding e : AllEncodings)
        if (strcasecmp(name.c_str(), encodingName(e)) == 0) {
            // Both are set, so an encoding loaded from the file counts as saved.
            theDefaultEncoding = theSavedEncoding = e;
            return true;
        }
    // No encoding is changed here; both stay as they were.
    notice = std::string(path) + " names no encoding: UTF-8 kept";
    return false;
}

bool writeEncodingSetting(const char* path)
{
    // Example: a default of UTF-8 is written as "UTF-8\n".
    const std::string line = std::string(encodingName(theDefaultEncoding)) + "\n";
    if (!writeWhole(path, reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size())))
        return false;
    // The saved copy moves only after the file is fully replaced.
    theSavedEncoding = theDefaultEncoding;
    return true;
}

ExtraColours& extraColours()
{
    return theExtraColours;
}

namespace {

std::string takeColour(std::string_view name, std::string_view value)
{
    // Returns an empty string on success and a message otherwise; on any rejection the field keeps
    // its old value.
    for (const auto& f : ColourFields) {
        if (!sameName(name, f.name))
            continue;
        std::int32_t& field = *f.field(theExtraColours, f.index);
        int colour = -1;
        // The whole value must be a decimal from 0 to 15: "7" is taken, while "16", "7x" and " 7"
        // are refused, since from_chars skips no leading space.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), colour);
        if (error != std::errc() || end != value.data() + value.size() || colour < 0 || colour > 15)
            return "\"" + f.name + "\" needs a colour from 0 to 15";
        field = colour;
        return {};
    }
    return unknownSetting(name);
}

} // namespace

bool readColourSettings(const char* path, std::string& notice)
{
    // takeColour handles each setting found, so an unknown name or a bad value gives its message
    // as a notice.
    return readSettingsFile(path, takeColour, notice);
}

bool readColourText(std::string_view text, const char* path, std::string& notice)
{
    return readSettingsText(text, path, takeColour, notice);
}

bool writeColourSettings(const char* path)
{
    std::string text;
    for (const auto& f : ColourFields)
        text += f.name + " = " + std::to_string(*f.field(theExtraColours, f.index)) + "\n";
    return writeWhole(path, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}
