/*
 * Lists a directory with its subdirectories first and the files that match a spec after them, and
 * sorts such listings. A subdirectory is stored under its name with a one-character marker in
 * front, and that marker is how the listing tells directories from files later. Sorting reads two
 * module-level values, the key and the direction, which callers change through sortCompare and
 * sortAscending. entryText formats one entry as a row of fixed columns.
 */
#include "filelist.h"

#include <pellix/date.h>
#include <pellix/time.h>

#include <cctype>

namespace {

// Read on every comparison; resetSortOrder returns them to name, ascending.
DirentCompare theSortCompare = compareByName;
bool theSortAscending = true;

// The packed date and time of an entry, from its Date and Time: an entry of
// the listing is made anew under its listed name, and Dirent keeps only these.
_FDATE packedDate(const Date& date)
{
    // A zero date packs to zero fields. Otherwise the day is the date minus the first of its
    // month, plus one: the 15th minus the 1st is 14, giving 15.
    if (static_cast<short>(date) == 0)
        return _FDATE{0, 0, 0};
    const short day = static_cast<short>(static_cast<short>(date) - static_cast<short>(Date(1, date.month(), date.year())) + 1);
    return _FDATE{static_cast<unsigned short>(day), static_cast<unsigned short>(date.month()),
                  static_cast<unsigned short>(date.year() - 1980)};
}

_FTIME packedTime(const Time& time)
{
    // Seconds are halved, so 37 seconds packs to 18 and odd seconds are lost.
    return _FTIME{static_cast<unsigned short>(time.seconds() / 2), time.minutes(), time.hours()};
}

bool isDotEntry(const Dirent& entry) { return entry.name() == "."; }

// The text after the last ".", and the text before it.
const char* extensionOf(const CString& name)
{
    // A zero position is taken as no dot: the whole name is the base and the extension is empty.
    const int dot = name.posr('.');
    return dot ? static_cast<const char*>(name) + dot : "";
}

CString baseOf(const CString& name)
{
    const int dot = name.posr('.');
    return dot ? CString(SubCString(const_cast<CString&>(name), 1, dot - 1)) : name;
}

int byName(const Dirent* a, const Dirent* b) { return compareNoCase(a->name(), b->name()); }

int byExtension(const Dirent* a, const Dirent* b)
{
    // The extension decides first; equal extensions fall back to the base name.
    if (const int c = compareNoCase(extensionOf(a->name()), extensionOf(b->name())))
        return c;
    return compareNoCase(baseOf(a->name()), baseOf(b->name()));
}

int byDate(const Dirent* a, const Dirent* b)
{
    // Date, then time, then name, so entries never tie unless their names match.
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
    // Directories come before files in either direction, and among themselves always by ascending
    // name.
    if (aDir != bDir)
        return aDir ? -1 : 1;
    if (aDir)
        return byName(a, b);
    // The direction is reversed by swapping the arguments, which also reverses every tie-break
    // inside the key.
    return theSortAscending ? key(a, b) : key(b, a);
}

} // namespace

FileList::FileList(const char* dir) : Directory(dir) {}

FileList::~FileList() = default;

int FileList::fill(const char* spec)
{
    // Entries are appended at UpperBound() + 1 between SetDynamic(1) and SetDynamic(0).
    entries.SetDynamic(1);
    {
        Directory all(name);
        // "*" lists every directory, whatever the spec says; only "." is dropped.
        const int n = all.fill("*");
        for (int i = 0; i < n; ++i) {
            const Dirent& found = all[i];
            if (!found.isDirectory() || isDotEntry(found))
                continue;
            // ".." gets ParentMarker and every other directory gets DirectoryMarker, so
            // isDirectoryEntry and isParentEntry can tell them apart by that one character.
            const CString listed = found.name() == ".." ? CString(ParentMarker, 1) + ".."
                                                        : CString(DirectoryMarker, 1) + found.name();
            entries[entries.UpperBound() + 1] = Dirent(this, listed, packedDate(*found.date()),
                                                       packedTime(*found.time()), found.size(), found.mode());
        }
    }
    Directory files(name);
    // The spec filters only files; directories found by it are skipped, since the first pass has
    // already added them.
    const int n = files.fill(spec);
    for (int i = 0; i < n; ++i) {
        const Dirent& found = files[i];
        if (!found.isDirectory())
            entries[entries.UpperBound() + 1] = Dirent(this, found.name(), packedDate(*found.date()),
                                                       packedTime(*found.time()), found.size(), found.mode());
    }
    entries.SetDynamic(0);
    return entries.Size();
}

bool isDirectoryEntry(const Dirent& entry)
{
    const char first = entry.name()[1];
    return first == ParentMarker || first == DirectoryMarker;
}

bool isParentEntry(const Dirent& entry) { return entry.name()[1] == ParentMarker; }

CString entryPathName(const Dirent& entry)
{
    const CString& name = entry.name();
    // Drops the one-character marker, so a marker followed by "src" becomes "src"; file names pass
    // unchanged.
    return isDirectoryEntry(entry) ? CString(static_cast<const char*>(name) + 1) : name;
}

int compareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // Each byte is uppercased and compared as a signed char, so bytes from 0x80 up sort before
        // ASCII. The loop stops at the first difference or at the shared terminator.
        const auto ca = static_cast<signed char>(std::toupper(static_cast<unsigned char>(*a)) & 0xFF);
        const auto cb = static_cast<signed char>(std::toupper(static_cast<unsigned char>(*b)) & 0xFF);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int compareByName(const Dirent* a, const Dirent* b) { return compareEntries(a, b, byName); }
int compareByExtension(const Dirent* a, const Dirent* b) { return compareEntries(a, b, byExtension); }
int compareByDate(const Dirent* a, const Dirent* b) { return compareEntries(a, b, byDate); }
int compareBySize(const Dirent* a, const Dirent* b) { return compareEntries(a, b, bySize); }

// Returned by reference, so the caller sets the key and direction directly.
DirentCompare& sortCompare() { return theSortCompare; }
bool& sortAscending() { return theSortAscending; }

void resetSortOrder()
{
    theSortCompare = compareByName;
    theSortAscending = true;
}

CString entryText(const Dirent& entry)
{
    const CString& name = entry.name();
    // Names of 14 characters or more are cut to 12 and a right triangle.
    const CString nameField = name.length() < 14 ? sformat("%-13s", static_cast<const char*>(name))
                                                 : sformat("%.12s\x10", static_cast<const char*>(name));
    // The size is right-aligned in 8 columns with a space on each side, and directories show
    // "<DIR>" there instead.
    const CString sizeField = isDirectoryEntry(entry) ? sformat(" %8s ", "<DIR>") : sformat(" %8llu ", entry.size());
    const CString dateField = entry.date()->operator CString();
    const Time& time = *entry.time();
    return nameField + sizeField + dateField + sformat(" %02i:%02i\xB0", time.hours(), time.minutes());
}
