#include "filelist.h"

#include "cell.h"
#include "pathname.h"

#include <pellix/date.h>
#include <pellix/time.h>

#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

namespace {

DirentCompare theSortCompare = compareByName;
bool theSortAscending = true;

// The packed date and time of an entry, from its Date and Time: an entry of
// the listing is made anew under its listed name, and Dirent keeps only these.
_FDATE packedDate(const Date& date)
{
    if (static_cast<short>(date) == 0)
        return _FDATE{0, 0, 0};
    const short day = static_cast<short>(static_cast<short>(date) - static_cast<short>(Date(1, date.month(), date.year())) + 1);
    return _FDATE{static_cast<unsigned short>(day), static_cast<unsigned short>(date.month()),
                  static_cast<unsigned short>(date.year() - 1980)};
}

_FTIME packedTime(const Time& time)
{
    return _FTIME{static_cast<unsigned short>(time.seconds() / 2), time.minutes(), time.hours()};
}

bool isDotEntry(const Dirent& entry) { return entry.name() == "."; }

// Only ASCII letters have a case here: a byte of a UTF-8 name is no Latin-1
// letter, whatever the locale says.
int upperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The text after the last ".", and the text before it.
const char* extensionOf(const CString& name)
{
    const int dot = name.posr('.');
    return dot ? static_cast<const char*>(name) + dot : "";
}

CString baseOf(const CString& name)
{
    const int dot = name.posr('.');
    return dot ? CString(SubCString(const_cast<CString&>(name), 1, dot - 1)) : name;
}

// Names that differ only in case are two files on Linux: the bytes order
// them, so that every sort comes out in one order.
int byName(const Dirent* a, const Dirent* b)
{
    if (const int c = compareNoCase(a->name(), b->name()))
        return c;
    return std::strcmp(a->name(), b->name());
}

int byExtension(const Dirent* a, const Dirent* b)
{
    if (const int c = compareNoCase(extensionOf(a->name()), extensionOf(b->name())))
        return c;
    return compareNoCase(baseOf(a->name()), baseOf(b->name()));
}

int byDate(const Dirent* a, const Dirent* b)
{
    if (*a->date() != *b->date())
        return *a->date() < *b->date() ? -1 : 1;
    if (*a->time() != *b->time())
        return *a->time() < *b->time() ? -1 : 1;
    return byName(a, b);
}

// Sizes are 64-bit here: a file of more than 2 GiB is not a negative number.
int bySize(const Dirent* a, const Dirent* b)
{
    if (a->size() != b->size())
        return a->size() < b->size() ? -1 : 1;
    return byName(a, b);
}

// What the four rules share: directories first and ascending, then the key
// on files, with the arguments exchanged for a descending order.
int compareEntries(const Dirent* a, const Dirent* b, DirentCompare key)
{
    const bool aDir = isDirectoryEntry(*a);
    const bool bDir = isDirectoryEntry(*b);
    if (aDir != bDir)
        return aDir ? -1 : 1;
    if (aDir)
        return byName(a, b);
    return theSortAscending ? key(a, b) : key(b, a);
}

// Every name of one directory as the library describes it, "." and ".."
// first: a walk one level deep whose expression matches any text at all.
class NameReader : public FileTreeWalker {
public:
    explicit NameReader(std::vector<Dirent>& found) : FileTreeWalker(nullptr), m_found(found) {}

    int found(const Dirent& entry) override
    {
        m_found.push_back(entry);
        return 1;
    }

private:
    std::vector<Dirent>& m_found;
};

std::vector<Dirent> everyName(const CString& dir)
{
    std::vector<Dirent> found;
    NameReader reader(found);
    RegExp anyText("^", 0);
    unsigned int depth = 1;
    reader.doWalk(dir, anyText, depth);
    return found;
}

bool isLink(const CString& path)
{
    struct stat st;
    return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

NamePattern::NamePattern(const CString& spec) : m_everyName(spec == "*")
{
    if (!m_everyName)
        m_expression = FileExp2RegExp(spec);
}

bool NamePattern::matches(const char* name) { return m_everyName || m_expression.match(name); }

FileList::FileList(const char* dir) : Directory(dir)
{
    if (dir)
        name = dir;
}

FileList::~FileList() = default;

int FileList::fill(const char* spec)
{
    const std::vector<Dirent> found = everyName(name);
    NamePattern files{CString(spec)};
    auto append = [this](const Dirent& entry, const CString& listed) {
        const unsigned long link = isLink(joinName(name, entry.name())) ? LinkAttribute : 0;
        entries[entries.UpperBound() + 1] = Dirent(this, listed, packedDate(*entry.date()),
                                                   packedTime(*entry.time()), entry.size(), entry.mode() | link);
    };
    entries.SetDynamic(1);
    for (const Dirent& entry : found)
        if (entry.isDirectory() && !isDotEntry(entry))
            append(entry, entry.name() == ".." ? CString(ParentMarker, 1) + ".."
                                               : CString(DirectoryMarker, 1) + entry.name());
    for (const Dirent& entry : found)
        if (!entry.isDirectory() && files.matches(entry.name()))
            append(entry, entry.name());
    entries.SetDynamic(0);
    return entries.Size();
}

bool isDirectoryEntry(const Dirent& entry)
{
    const char first = entry.name()[1];
    return first == ParentMarker || first == DirectoryMarker;
}

bool isParentEntry(const Dirent& entry) { return entry.name()[1] == ParentMarker; }

bool isLinkEntry(const Dirent& entry) { return (entry.mode() & LinkAttribute) != 0; }

CString entryPathName(const Dirent& entry)
{
    const CString& name = entry.name();
    return isDirectoryEntry(entry) ? CString(static_cast<const char*>(name) + 1) : name;
}

int compareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const int ca = upperAscii(static_cast<unsigned char>(*a));
        const int cb = upperAscii(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int compareByName(const Dirent* a, const Dirent* b) { return compareEntries(a, b, byName); }
int compareByExtension(const Dirent* a, const Dirent* b) { return compareEntries(a, b, byExtension); }
int compareByDate(const Dirent* a, const Dirent* b) { return compareEntries(a, b, byDate); }
int compareBySize(const Dirent* a, const Dirent* b) { return compareEntries(a, b, bySize); }

DirentCompare& sortCompare() { return theSortCompare; }
bool& sortAscending() { return theSortAscending; }

void resetSortOrder()
{
    theSortCompare = compareByName;
    theSortAscending = true;
}

CString compactSize(unsigned long long size, int width)
{
    CString text = sformat("%llu", size);
    for (const char* unit = "KMGTPE"; text.length() > width && *unit; ++unit) {
        size = size / 1024 + (size % 1024 != 0);
        text = sformat("%llu%c", size, *unit);
    }
    return text;
}

CString entryText(const Dirent& entry)
{
    const CString& name = entry.name();
    // Names of 14 cells or more are cut to 12 and a right triangle; the
    // field is counted in cells, so the columns after it stay put.
    const int cells = nameWidth(name, name.length());
    CString nameField;
    if (cells < 14) {
        nameField = name + sformat("%*s", 13 - cells, "");
    } else {
        const int keep = nameFitting(name, name.length(), 12);
        const std::string cut(static_cast<const char*>(name), static_cast<std::size_t>(keep));
        nameField = sformat("%s%*s%s", cut.c_str(), 12 - nameWidth(cut.data(), keep), "",
                            glyphText(0x10).c_str());
    }
    // A link is marked as ls -F marks it, just behind the name.
    const char link = isLinkEntry(entry) ? '@' : ' ';
    const CString size = isDirectoryEntry(entry) ? CString("<DIR>") : compactSize(entry.size(), 8);
    const CString sizeField = sformat("%c%8s ", link, static_cast<const char*>(size));
    const CString dateField = entry.date()->operator CString();
    const Time& time = *entry.time();
    return nameField + sizeField + dateField +
           sformat(" %02i:%02i%s", time.hours(), time.minutes(), glyphText(0xB0).c_str());
}
