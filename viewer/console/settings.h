#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The viewer's global settings: 26 signed 32-bit fields, saved as the 104-byte
// settings file in this order, little-endian, with no header.
struct Settings {
    std::int32_t sound = 0;
    std::int32_t regularExpressions = 0;
    std::int32_t foregndColor = 7;
    std::int32_t backgndColor = 0;
    std::int32_t selectedForegndColor = 0;
    std::int32_t selectedBackgndColor = 7;
    std::int32_t statusForegndColor = 0;
    std::int32_t statusBackgndColor = 7;
    std::int32_t tabWidth = 3;
    std::int32_t expandTabs = 1;
    std::int32_t caseSensitiveSearch = 0;
    std::int32_t keepFilesLoaded = 0;
    std::int32_t topLineFormat = 0;
    std::int32_t textWithLayout = 1;
    std::int32_t boldColor = 15;
    std::int32_t underlineColor = 3;
    std::int32_t boldUnderlineColor = 10;
    std::int32_t highbitFilter = 0;
    std::int32_t driveBarForegndColor = 0;
    std::int32_t driveBarBackgndColor = 7;
    std::int32_t highlightForegndColor = 15;
    // Blue: white on light grey, beside the black-on-grey status row, is
    // too faint to read (1.3:1 in xterm's colours, 2.3:1 in the VGA's).
    std::int32_t highlightBackgndColor = 1;
    std::int32_t listForegndColor = 7;
    std::int32_t listBackgndColor = 0;
    std::int32_t cursorForegndColor = 0;
    std::int32_t cursorBackgndColor = 7;
};

constexpr int SettingsFileSize = 104;
static_assert(sizeof(Settings) == SettingsFileSize);

// The one record of the run.
Settings& settings();
// Back to the built-in defaults, the default encoding included (tests).
void resetSettings();

// Reads up to 104 bytes over the record; a missing or short file leaves the
// defaults of what it does not reach. Tab widths are kept within 1..20.
void readSettings(const char* path);
// The same; false, with notice saying why, when a file there is not read (it
// is no regular file, or cannot be read).
bool readSettings(const char* path, std::string& notice);
// Writes the whole record, or nothing: a temporary file in the same folder is
// renamed over the old one. Creates the folder when it is missing. A path that
// is a symbolic link stays one: the file it leads to is replaced. False, with
// errno set, when it could not be written.
bool writeSettings(const char* path);

// How the bytes of a text are turned into characters: UTF-8 (the default
// under a UTF-8 locale, for a file whose start is valid UTF-8), Latin-1 (a
// byte is the code point of the same value) or bytes (a byte is its code
// page 437 glyph).
enum class TextEncoding { Utf8, Latin1, Bytes };

// The encoding after this one: UTF-8, Latin-1, bytes, and round again.
TextEncoding nextEncoding(TextEncoding e);
// The encoding's name as the status line and the encoding file give it:
// "UTF-8", "Latin-1", "bytes".
const char* encodingName(TextEncoding e);

// The encoding that buffers are loaded with. It lives in a file of its own
// beside the settings file (vdr.enc, one line holding its name), so that the
// 104-byte record keeps its size.
TextEncoding& defaultEncoding();
// The default as the encoding file holds it: read at start, or saved since.
TextEncoding savedDefaultEncoding();
// Reads the encoding file: a missing file leaves the default; one that names
// no encoding leaves it too and returns false.
bool readEncodingSetting(const char* path);
// The same, with notice saying what is wrong when it returns false: the file
// names no encoding ("<path> names no encoding: UTF-8 kept"), is no regular
// file, or cannot be read.
bool readEncodingSetting(const char* path, std::string& notice);
// Writes the encoding file as writeSettings writes the record.
bool writeEncodingSetting(const char* path);

// Colours that have no place in the 104-byte record: those of the matches of
// the last search lit on the page, and the nine of the lit terms (I), each a
// foreground and a background. They live in a file of their own beside the
// settings file (vdr.col, "name = value" lines), read at start-up and
// written by Ctrl+S like the record.
constexpr int TermColourCount = 9;
struct ExtraColours {
    std::int32_t matchForeground = 0;
    std::int32_t matchBackground = 14;
    // Black on the light colours, white on the dark ones; none of them the
    // match's yellow or the selection's grey.
    std::int32_t termForeground[TermColourCount] = {0, 0, 0, 0, 15, 15, 15, 0, 0};
    std::int32_t termBackground[TermColourCount] = {10, 11, 13, 12, 1, 4, 5, 3, 2};
};
ExtraColours& extraColours();
// Reads the colours file over the defaults. A missing file leaves them,
// silently; otherwise every good line counts and false tells, in notice, what
// is wrong with the first bad one ("<path> line N: <what is wrong>; ignored").
bool readColourSettings(const char* path, std::string& notice);
bool readColourText(std::string_view text, const char* path, std::string& notice);
// Writes the colours file as writeSettings writes the record.
bool writeColourSettings(const char* path);

// The next colour: 15 wraps to 0.
inline std::int32_t nextColour(std::int32_t c) { return c >= 15 || c < 0 ? 0 : c + 1; }
// A toggle: 0 becomes 1, anything else 0.
inline std::int32_t toggled(std::int32_t v) { return v == 0 ? 1 : 0; }
// Tab widths are kept within 1..20.
inline std::int32_t clampTabWidth(std::int32_t w) { return w < 1 ? 1 : w > 20 ? 20 : w; }
