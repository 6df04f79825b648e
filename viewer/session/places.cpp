// The places file: where each file's view was when it was last closed or the
// run ended, and the last run's files, kept under $XDG_STATE_HOME/vdr. Each
// line is one record of tab-separated name=value fields, the values escaped
// (%, tab, line ends and other controls as %XX); the first line names the
// format. Writing takes a lock on the folder, reads the file as other runs
// left it, lays this run's places over it and renames a complete copy over it.

#include "places.h"

#include "config.h"
#include "filebuffer.h"
#include "settings.h"
#include "sift.h"
#include "style.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// readBook rejects any text whose first line is not exactly this, and bookText always writes it
// first, so a file from another format is set aside rather than misread.
constexpr const char* Header = "vdr places 1";
// setAside renames a damaged places file to this name in placesDirectory, so each later set-aside
// replaces the one before it.
constexpr const char* SetAsideName = "places.bad";
// Only the start of a long line is hashed.
constexpr std::size_t HashedBytes = 64 * 1024;
// The anchor looks this far either way for its line.
constexpr std::int64_t AnchorReach = 10000;

// One in-memory copy of a places file. The map holds at most one record per full name, and a later
// line for the same file replaces an earlier one. The run record sits beside it, and hasRun says
// whether run was read or given.
struct PlaceBook {
    // readPlaces sets this before reading, so a failed or damaged read is not tried again;
    // savePlaces sets it on the merged book that replaces this one.
    bool read = false;
    std::map<std::string, KeptPlace> places;
    // The files whose places this run kept.
    std::set<std::string> kept;
    // lastRun returns null while this is false, so run's defaults are never handed out as a real
    // record.
    bool hasRun = false;
    LastRun run;
};

// Gates keepPlace, takeKeptPlace and savePlaces; keepingPlaces hands out a reference to it so the
// program can switch it on.
bool theKeeping = false;
// The book all functions here share: readPlaces fills it, keepPlace overwrites its entries, and
// savePlaces replaces it with the merged book it wrote.
PlaceBook thePlaceBook;

// Escaping of the values.
std::string escaped(const std::string& value)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        // Controls and % become %XX, so a value never holds a tab or line end that would split a
        // field or record. For example, a tab (0x09) becomes "%09", and "%" itself becomes "%25"
        // so unescaped can tell it from an escape.
        if (c < 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Both letter cases are accepted when reading, though escaped writes only upper case; -1 marks a
// character that is no hex digit.
int hexValue(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Fails on a % not followed by two hex digits, such as "%4" at the end or "%zz", and readFields
// then counts the whole line as damaged. For example, "a%09b" gives a, tab, b.
bool unescaped(std::string_view value, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // Checking bounds keeps a % near the end from reading past the value.
        const int high = i + 1 < value.size() ? hexValue(value[i + 1]) : -1;
        const int low = i + 2 < value.size() ? hexValue(value[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// The whole text must be a number. "12x" fails on *end, "" fails before the call, and an
// out-of-range value fails through errno. strtoll still accepts leading blanks and a sign.
bool readInteger(const std::string& text, std::int64_t& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end)
        return false;
    value = n;
    return true;
}

bool readFlag(const std::string& text, bool& value)
{
    if (text != "0" && text != "1")
        return false;
    value = text == "1";
    return true;
}

// "cr!" flags and a text after a colon: case-sensitive, regular, inverted.
std::string flagged(bool caseSensitive, bool regular, bool inverted, const std::string& text)
{
    // The flags always come in the order c, r, !. For example, a case-sensitive regular search for
    // "x+" becomes "cr:x+".
    return std::string(caseSensitive ? "c" : "") + (regular ? "r" : "") + (inverted ? "!" : "") + ":" + text;
}

// Only the first colon splits, so the text may itself hold colons: "c!:a:b" gives case-sensitive,
// not regular, inverted, text "a:b". With inverted null, as for searches, a '!' flag makes the
// value unreadable.
bool readFlagged(const std::string& value, bool& caseSensitive, bool& regular, bool* inverted, std::string& text)
{
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string flags = value.substr(0, colon);
    if (flags.find_first_not_of(inverted ? "cr!" : "cr") != std::string::npos)
        return false;
    caseSensitive = flags.find('c') != std::string::npos;
    regular = flags.find('r') != std::string::npos;
    if (inverted)
        *inverted = flags.find('!') != std::string::npos;
    text = value.substr(colon + 1);
    return true;
}

// Fields are written in a fixed order. Free text (file, encoding, filter, search) is escaped,
// while numbers are not. Encoding, filter, marks and search are left out when unset, so readPlace
// keeps KeptPlace's defaults for them.
std::string placeLine(const KeptPlace& p)
{
    std::string line = "place\tfile=" + escaped(p.file) + "\tused=" + std::to_string(p.used) +
                       "\ttop=" + std::to_string(p.top);
    // Sixteen hex digits plus the terminator; readPlace accepts at most 16 digits back.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(p.topHash));
    line += std::string("\thash=") + hash + "\tleft=" + std::to_string(p.left) + "\thextop=" +
            std::to_string(p.hexTop) + "\tview=" + (p.hex ? "hex" : "text") + "\twrap=" + (p.wrap ? "1" : "0");
    if (!p.encoding.empty())
        line += "\tencoding=" + escaped(p.encoding);
    if (p.filtered)
        line += "\tfilter=" + escaped(flagged(p.filterCase, p.filterRegular, p.filterInverted, p.filterText));
    std::string marks;
    for (int n = 0; n < 10; ++n)
        if (p.bookmarks[n].line >= 0)
            marks += (marks.empty() ? "" : ",") + std::to_string(n) + ":" + std::to_string(p.bookmarks[n].line) +
                     ":" + std::to_string(p.bookmarks[n].column.value);
    if (!marks.empty())
        line += "\tmarks=" + marks;
    if (!p.search.empty())
        line += "\tsearch=" + escaped(flagged(p.searchCase, p.searchRegular, false, p.search));
    return line + "\n";
}

std::string runLine(const LastRun& r)
{
    // Spec and sort are written only with a folder. Sort is the name followed by + or -, such as
    // "date-". Each loaded file gets its own file= field, and readRun appends them in the same
    // order.
    std::string line = "run\tshown=" + std::to_string(r.shown) + "\thome=" + (r.home ? "1" : "0");
    if (!r.folder.empty())
        line += "\tfolder=" + escaped(r.folder) + "\tspec=" + escaped(r.fileSpec) + "\tsort=" + r.sort +
                (r.ascending ? "+" : "-");
    for (const std::string& file : r.files)
        line += "\tfile=" + escaped(file);
    return line + "\n";
}

// Reads comma-separated slot:line:column triples. The slot must be 0 to 9 and the line >= 0, while
// any integer column is accepted. A repeated slot overwrites the earlier one, and an empty value
// sets nothing and succeeds.
bool readMarks(const std::string& value, Bookmark (&marks)[10])
{
    std::size_t at = 0;
    while (at < value.size()) {
        std::size_t end = value.find(',', at);
        if (end == std::string::npos)
            end = value.size();
        const std::string mark = value.substr(at, end - at);
        const std::size_t first = mark.find(':');
        // The second colon is looked for only when a first exists; otherwise second stays npos and
        // the mark fails.
        const std::size_t second = first == std::string::npos ? first : mark.find(':', first + 1);
        std::int64_t n, line, column;
        if (second == std::string::npos || !readInteger(mark.substr(0, first), n) || n < 0 || n > 9 ||
            !readInteger(mark.substr(first + 1, second - first - 1), line) || line < 0 ||
            !readInteger(mark.substr(second + 1), column))
            return false;
        marks[n] = Bookmark{line, CellColumn{column}};
        // Steps past the comma; after the last mark, at reaches or passes the end and the loop
        // stops.
        at = end + 1;
    }
    return true;
}

// One record's fields; false when the line is no record.
bool readFields(std::string_view line, std::string& kind, std::vector<std::pair<std::string, std::string>>& fields)
{
    fields.clear();
    // The kind is the text before the first tab. A line without tabs yields just a kind and no
    // fields, and an empty line yields an empty kind that readBook passes over.
    std::size_t at = line.find('\t');
    kind = std::string(line.substr(0, at));
    while (at != std::string_view::npos) {
        const std::size_t next = line.find('\t', at + 1);
        // Each field runs to the next tab, or to the line's end for the last one.
        const std::string_view field = line.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        const std::size_t equals = field.find('=');
        // Only the first '=' splits, so values may hold '='. A field with no '=' or an empty name
        // fails the line.
        if (equals == std::string_view::npos || equals == 0)
            return false;
        std::string value;
        if (!unescaped(field.substr(equals + 1), value))
            return false;
        fields.emplace_back(std::string(field.substr(0, equals)), std::move(value));
        at = next;
    }
    return true;
}

bool readPlace(const std::vector<std::pair<std::string, std::string>>& fields, KeptPlace& p)
{
    // Fields may come in any order, and a repeated name overwrites. A field that fails to read
    // rejects the whole record.
    for (const auto& [name, value] : fields) {
        bool ok = true;
        if (name == "file")
            p.file = value;
        else if (name == "used")
            ok = readInteger(value, p.used);
        else if (name == "top")
            ok = readInteger(value, p.top) && p.top >= 0;
        else if (name == "hash") {
            char* end = nullptr;
            p.topHash = std::strtoull(value.c_str(), &end, 16);
            // The hash must be 1 to 16 hex digits with nothing after them.
            ok = !value.empty() && value.size() <= 16 && !*end;
        } else if (name == "left")
            ok = readInteger(value, p.left) && p.left >= 0;
        else if (name == "hextop")
            ok = readInteger(value, p.hexTop) && p.hexTop >= 0;
        else if (name == "view") {
            ok = value == "hex" || value == "text";
            // hex is set before the check, but a bad value returns false and the record is dropped
            // anyway.
            p.hex = value == "hex";
        } else if (name == "wrap")
            ok = readFlag(value, p.wrap);
        else if (name == "encoding")
            p.encoding = value;
        else if (name == "filter")
            ok = p.filtered = readFlagged(value, p.filterCase, p.filterRegular, &p.filterInverted, p.filterText);
        else if (name == "marks")
            ok = readMarks(value, p.bookmarks);
        else if (name == "search")
            ok = readFlagged(value, p.searchCase, p.searchRegular, nullptr, p.search);
        // Fields of a later format are passed over.
        if (!ok)
            return false;
    }
    // Only records for an absolute file name are kept; keepPlace keys places by a file's full
    // name.
    return !p.file.empty() && p.file.front() == '/';
}

// Fields that are absent keep LastRun's defaults, such as sort "name", ascending, and spec "*".
bool readRun(const std::vector<std::pair<std::string, std::string>>& fields, LastRun& r)
{
    for (const auto& [name, value] : fields) {
        std::int64_t n = 0;
        bool ok = true;
        if (name == "shown") {
            // The bound keeps the cast to int from overflowing.
            ok = readInteger(value, n) && n >= 0 && n < INT_MAX;
            r.shown = static_cast<int>(n);
        } else if (name == "home")
            ok = readFlag(value, r.home);
        else if (name == "folder")
            r.folder = value;
        else if (name == "spec")
            r.fileSpec = value;
        else if (name == "sort") {
            // The last character is the order, and the rest is the sort name. For example, "size-"
            // gives sort "size" and descending. An empty value or an unknown name fails the
            // record.
            const char order = value.empty() ? 0 : value.back();
            r.sort = value.substr(0, value.empty() ? 0 : value.size() - 1);
            r.ascending = order == '+';
            ok = (order == '+' || order == '-') &&
                 (r.sort == "name" || r.sort == "extension" || r.sort == "date" || r.sort == "size");
        } else if (name == "file")
            r.files.push_back(value);
        if (!ok)
            return false;
    }
    return true;
}

// What a places file's text holds. False when some of it could not be read:
// damaged says where.
bool readBook(const std::string& text, PlaceBook& book, std::string& damaged)
{
    // With no newline, substr takes the whole text, so a file holding only the header still
    // matches.
    const std::size_t headerEnd = text.find('\n');
    if (text.substr(0, headerEnd) != Header) {
        damaged = "is not a places file";
        return false;
    }
    std::size_t at = headerEnd == std::string::npos ? text.size() : headerEnd + 1;
    int number = 1;
    std::string kind;
    std::vector<std::pair<std::string, std::string>> fields;
    while (at < text.size()) {
        ++number;
        std::size_t end = text.find('\n', at);
        // A last line cut short is damage too.
        const bool whole = end != std::string::npos;
        if (!whole)
            end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        // A line without its newline is never parsed, so a write cut short cannot yield a half
        // record.
        bool ok = whole && readFields(line, kind, fields);
        if (ok && kind == "place") {
            KeptPlace p;
            ok = readPlace(fields, p);
            if (ok)
                book.places[p.file] = std::move(p);
        } else if (ok && kind == "run") {
            LastRun r;
            ok = readRun(fields, r);
            if (ok) {
                // When several run records appear, the last one wins.
                book.run = std::move(r);
                book.hasRun = true;
            }
        }
        // Records of other kinds belong to a later format.
        if (!ok && damaged.empty())
            damaged = "line " + std::to_string(number) + " is damaged";
    }
    return damaged.empty();
}

// The places file's text; false when there is none (or it cannot be read:
// then notice says why).
bool readPlacesText(std::string& text, std::string& notice)
{
    const std::string path = placesPath();
    const int fd = openSettingsFile(path.c_str(), notice);
    if (fd < 0)
        return false;
    return readWholeSettingsFile(fd, path.c_str(), text, notice);
}

// A damaged file goes aside, for its owner to look at; the next write
// makes a new one.
std::string setAside(const std::string& damaged)
{
    const std::string path = placesPath();
    // rename replaces any earlier places.bad. On failure, the notice carries rename's errno.
    const std::string aside = placesDirectory() + "/" + SetAsideName;
    if (std::rename(path.c_str(), aside.c_str()) != 0)
        return path + " " + damaged + ": " + std::strerror(errno);
    return path + " " + damaged + ": set aside as " + SetAsideName;
}

// Creates each prefix in turn. For "/a/b/c", it makes "/a", "/a/b", then "/a/b/c", skipping the
// empty prefix before the leading slash. EEXIST is accepted so existing levels pass, and the final
// stat rejects a non-folder that merely exists at that name. New folders are owner-only.
bool makeFolders(const std::string& folder)
{
    std::string made;
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = folder.find('/', at + 1);
        made = folder.substr(0, at);
        if (made.empty())
            continue;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Loops over short writes and retries on EINTR. A zero-byte write counts as failure, so the loop
// cannot spin forever.
bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The book's text: the places used last first, as many as are kept.
std::string bookText(const PlaceBook& book)
{
    // The map orders by name, and the stable sort then puts the newest used first, keeping name
    // order among equal times. Cutting to MostKeptPlaces drops the least recently used.
    std::vector<const KeptPlace*> order;
    for (const auto& [file, place] : book.places)
        order.push_back(&place);
    std::stable_sort(order.begin(), order.end(), [](const KeptPlace* a, const KeptPlace* b) { return a->used > b->used; });
    if (order.size() > MostKeptPlaces)
        order.resize(MostKeptPlaces);
    std::string text = std::string(Header) + "\n";
    // The run record comes right after the header, before every place.
    if (book.hasRun)
        text += runLine(book.run);
    for (const KeptPlace* place : order)
        text += placeLine(*place);
    return text;
}

// Writes text as the places file: a complete copy renamed over it.
bool writePlacesText(const std::string& text, std::string& notice)
{
    const std::string folder = placesDirectory();
    // The temporary file is made in the same folder, so the rename stays on one filesystem and the
    // places file is replaced in a single step.
    const std::string temporary = folder + "/places.XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    // fsync before the rename makes sure the contents are on disk before the new name points at
    // them.
    bool ok = fd >= 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    // errno is captured at once, before close and unlink can change it.
    int error = errno;
    // A close error counts only when all steps before it succeeded, so the first failure's errno
    // is the one reported.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(name.data(), placesPath().c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        // A failed write removes the temporary copy, so the old places file stays as it was.
        if (fd >= 0)
            ::unlink(name.data());
        // EIO stands in when no errno was recorded.
        notice = "Cannot save " + placesPath() + ": " + std::strerror(error ? error : EIO);
    }
    return ok;
}

LineNumber clampedLine(std::int64_t line, LineNumber count)
{
    // Keeps line within the file. With 50 lines, 80 gives 49 and -3 gives 0; with 0 lines, every
    // value gives 0.
    return std::clamp<std::int64_t>(line, 0, std::max<std::int64_t>(count - 1, 0));
}

std::uint64_t hashOfLine(const FileBuffer& buffer, LineNumber line)
{
    const LineText text = buffer.text.line(line);
    // Only the first HashedBytes are hashed, so two long lines that differ only beyond that point
    // match.
    return lineHash(text.text, std::min(text.length, HashedBytes));
}

bool encodingNamed(const std::string& name, TextEncoding& e)
{
    // Fails for an empty or unknown name; takeKeptPlace then leaves the buffer's encoding alone.
    for (const TextEncoding candidate : {TextEncoding::Utf8, TextEncoding::Latin1, TextEncoding::Bytes})
        if (name == encodingName(candidate)) {
            e = candidate;
            return true;
        }
    return false;
}

// Wrapping as the buffer is shown: its style's, else the run's.
void setWrap(FileBuffer& buffer, bool on)
{
    // A buffer with its own options keeps its wrap. Otherwise, the buffer's style's wrap is set,
    // or the run-wide choice when it has no style.
    if (buffer.ownOptions)
        return;
    if (Style* style = buffer.text.style)
        style->wrap = on ? 1 : 0;
    else
        viewChoices().wrap = on;
}

} // namespace

bool& keepingPlaces() { return theKeeping; }

std::string placesDirectory()
{
    // Only an absolute XDG_STATE_HOME is used; an empty or relative one falls back to HOME.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/vdr";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.local/state/vdr";
}

std::string placesPath() { return placesDirectory() + "/places"; }

std::string readPlaces()
{
    // A second call returns empty, even after a first call that failed.
    if (thePlaceBook.read)
        return {};
    thePlaceBook.read = true;
    std::string text;
    std::string notice;
    if (!readPlacesText(text, notice))
        return notice;
    std::string damaged;
    if (!readBook(text, thePlaceBook, damaged))
        return setAside(damaged);
    return {};
}

const KeptPlace* keptPlace(const std::string& file)
{
    const auto found = thePlaceBook.places.find(file);
    return found == thePlaceBook.places.end() ? nullptr : &found->second;
}

const LastRun* lastRun() { return thePlaceBook.hasRun ? &thePlaceBook.run : nullptr; }

std::uint64_t lineHash(const char* text, std::size_t length)
{
    // FNV-1a, 64 bits.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(text[i]);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

void keepPlace(const FileBuffer& buffer)
{
    const FileInfo& info = *buffer.text.fileInfo;
    // Nothing is kept for piped or unnamed input. A buffer whose keptPlaceUse is not yet None has
    // not taken its kept place, so it leaves the stored record alone.
    if (!theKeeping || info.piped || info.fullName.length() == 0 ||
        buffer.keptPlaceUse != FileBuffer::KeptPlaceUse::None)
        return;
    KeptPlace p;
    p.file = static_cast<const char*>(info.fullName);
    // The current time makes bookText rank this file first and keeps it among the MostKeptPlaces.
    p.used = static_cast<std::int64_t>(std::time(nullptr));
    const ViewPlace& place = buffer.place;
    // A buffer released since it was shown has no lines to hash: its
    // anchor is the one kept when it was released.
    const KeptPlace* before = keptPlace(p.file);
    p.top = place.top;
    if (buffer.text.isLoaded() && buffer.text.tailOnly()) {
        // Among a file's last lines, whose numbers are not known yet.
        p.top = before ? before->top : 0;
        p.topHash = before ? before->topHash : 0;
    } else if (buffer.text.isLoaded() && place.top < buffer.text.count) {
        p.topHash = hashOfLine(buffer, place.top);
    } else if (before && before->top == place.top) {
        p.topHash = before->topHash;
    }
    // Negative columns become 0, since readPlace rejects a negative left.
    p.left = std::max<std::int64_t>(place.left.value, 0);
    p.hexTop = place.hexTop;
    p.hex = buffer.currentDisplayMode() == 1;
    p.wrap = buffer.options().wrap;
    // An encoding chosen for the file; one it was given by default, or the
    // one saved as the default, follows the default.
    if (buffer.encodingOfItsOwn && buffer.text.encoding != savedDefaultEncoding())
        p.encoding = encodingName(buffer.text.encoding);
    if (const LineFilter* filter = place.filter.get()) {
        p.filtered = true;
        p.filterText = static_cast<const char*>(filter->text);
        p.filterInverted = filter->inverted;
        p.filterCase = filter->caseSensitive;
        p.filterRegular = filter->regular;
    }
    // All ten slots are copied, unset ones too; placeLine skips those whose line is below 0.
    for (int n = 0; n < 10; ++n)
        p.bookmarks[n] = place.bookmarks[n];
    p.search = static_cast<const char*>(buffer.lastSearch.text);
    p.searchCase = buffer.lastSearch.caseSensitive;
    p.searchRegular = buffer.lastSearch.regular;
    thePlaceBook.places[p.file] = std::move(p);
    // savePlaces writes only the files named here, so places that were only read from disk are
    // never rewritten from this run's copy.
    thePlaceBook.kept.insert(static_cast<const char*>(info.fullName));
}

bool savePlaces(const LastRun* run, std::string& notice)
{
    notice.clear();
    // With nothing kept and no run, the file is not touched and the result is true.
    if (!theKeeping || (thePlaceBook.kept.empty() && !run))
        return true;
    const std::string folder = placesDirectory();
    if (!makeFolders(folder)) {
        // errno is the one left by the failing mkdir or stat in makeFolders.
        notice = "Cannot save " + placesPath() + ": " + std::strerror(errno);
        return false;
    }
    // One run at a time reads, merges and writes.
    const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // flock blocks until another run's lock is released. If the folder cannot be opened, the save
    // goes ahead unlocked.
    if (lock >= 0)
        ::flock(lock, LOCK_EX);
    PlaceBook merged;
    std::string text;
    std::string damaged;
    // The file is read again under the lock, so records other runs wrote since start are kept. A
    // damaged file is set aside and noted, but the new file is still written.
    if (readPlacesText(text, notice) && !readBook(text, merged, damaged))
        notice = setAside(damaged);
    // Only this run's kept places override what is on disk.
    for (const std::string& file : thePlaceBook.kept)
        if (const KeptPlace* p = keptPlace(file))
            merged.places[file] = *p;
    if (run) {
        merged.run = *run;
        merged.hasRun = true;
    }
    std::string written;
    // A separate string keeps the set-aside notice unless the write itself fails.
    const bool ok = writePlacesText(bookText(merged), written);
    // The lock is released only after the rename, so no other run can read the old file in the
    // middle of a save.
    if (lock >= 0)
        ::close(lock);
    if (!ok) {
        notice = written;
        return false;
    }
    // read is set so that readPlaces will not load the file over the merged book.
    merged.read = true;
    thePlaceBook = std::move(merged);
    // The write succeeded, but a set-aside notice still makes the result false.
    return notice.empty();
}

std::int64_t nearestLineWithHash(const FileBuffer& buffer, std::int64_t line, std::uint64_t hash, std::int64_t reach)
{
    const LineNumber count = buffer.text.count;
    for (std::int64_t d = 0; d <= reach; ++d) {
        const bool below = line - d >= 0 && line - d < count;
        const bool above = d > 0 && line + d < count && line + d >= 0;
        if (!below && !above && line - d < 0 && line + d >= count)
            break;
        if (below && hashOfLine(buffer, line - d) == hash)
            return line - d;
        if (above && hashOfLine(buffer, line + d) == hash)
            return line + d;
    }
    return -1;
}

void takeKeptPlace(FileBuffer& buffer, const LoadContext& context)
{
    const FileBuffer::KeptPlaceUse use = buffer.keptPlaceUse;
    // Reset before any return, so a buffer takes its kept place at most once, and keepPlace may
    // then write it.
    buffer.keptPlaceUse = FileBuffer::KeptPlaceUse::None;
    const FileInfo& info = *buffer.text.fileInfo;
    if (!theKeeping || use == FileBuffer::KeptPlaceUse::None || info.piped || info.fullName.length() == 0)
        return;
    const KeptPlace* kept = keptPlace(static_cast<const char*>(info.fullName));
    if (!kept)
        return;
    const KeptPlace p = *kept;
    ViewPlace& place = buffer.place;
    // The kept encoding is marked as the buffer's own, so keepPlace writes it back next time.
    if (TextEncoding e; encodingNamed(p.encoding, e)) {
        if (e != buffer.text.encoding)
            buffer.text.setEncoding(e);
        buffer.encodingOfItsOwn = true;
    }
    // A search already made in this buffer takes precedence over the kept one.
    if (!p.search.empty() && buffer.lastSearch.text.length() == 0)
        buffer.lastSearch = BufferSearch{p.search.c_str(), p.searchCase, p.searchRegular};
    std::int64_t moved = 0;
    // Only Whole use restores the view, page and filter; any other use takes just the encoding,
    // the search and the bookmarks.
    if (use == FileBuffer::KeptPlaceUse::Whole) {
        // The view first: the switch to or from the hex view moves the page.
        if ((buffer.currentDisplayMode() == 1) != p.hex)
            buffer.toggleHexView();
        if (buffer.options().wrap != p.wrap)
            setWrap(buffer, p.wrap);
        LineNumber top = p.top;
        // Waits until the kept top line exists, when the file has that many lines.
        if (top > 0 && buffer.text.count <= top)
            buffer.waitForLines(top + 1, context);
        if (top < buffer.text.count && hashOfLine(buffer, top) != p.topHash) {
            // Lines went in or out before the page, or the file is another.
            buffer.waitForLines(top + AnchorReach + 1, context);
            const std::int64_t found = nearestLineWithHash(buffer, top, p.topHash, AnchorReach);
            if (found >= 0)
                top = found;
        } else if (top >= buffer.text.count) {
            // The top is still past the file's end, so the search steps down into the lines there
            // are.
            const std::int64_t found = nearestLineWithHash(buffer, top, p.topHash, AnchorReach);
            if (found >= 0)
                top = found;
        }
        moved = top - p.top;
        place.top = clampedLine(top, buffer.text.count);
        place.wrapTopLine = -1;
        place.left = CellColumn{p.left};
        // Caps the kept hex top at the furthest hex top the buffer allows.
        place.hexTop = std::min(p.hexTop, place.lastHexTop());
        if (p.filtered) {
            auto filter = std::make_shared<LineFilter>();
            filter->text = p.filterText.c_str();
            filter->inverted = p.filterInverted;
            filter->caseSensitive = p.filterCase;
            filter->regular = p.filterRegular;
            place.filter = std::move(filter);
            // Sifts the lines read so far through the new filter, stopping when the context says
            // to stop.
            siftArrivedLines(buffer, [&context] { return context.stopped(); });
            place.top = place.shownFrom(place.top);
        }
    }
    for (int n = 0; n < 10; ++n) {
        const Bookmark& mark = p.bookmarks[n];
        if (mark.line >= 0 && place.bookmarks[n].line < 0)
            place.bookmarks[n] = Bookmark{std::max<std::int64_t>(mark.line + moved, 0), mark.column};
    }
    place.keepInside();
}

void resetPlaces()
{
    theKeeping = false;
    // The book is emptied along with read, so the next readPlaces reads the file again.
    thePlaceBook = PlaceBook{};
}
