#pragma once

#include <pellix/cstring.h>
#include <pellix/dir.h>

// The listed names of directories carry a marker byte in front, which sorts
// them before the files and tells every command a directory from a file.
constexpr char ParentMarker = '\x18';    // code page 437 up arrow, before ".."
constexpr char DirectoryMarker = '\x19'; // code page 437 down arrow

// The file manager's listing of one directory: every subdirectory but ".",
// its name behind a marker, then the files that match the FileSpec pattern.
class FileList : public Directory {
public:
    explicit FileList(const char* dir);
    ~FileList() override;

    // Appends the directories, then the matching files; returns the number of
    // entries held.
    int fill(const char* spec);
};

bool isDirectoryEntry(const Dirent& entry);
bool isParentEntry(const Dirent& entry);
// The listed name without its marker: the name to use as a path.
CString entryPathName(const Dirent& entry);

// The sort rules. Directories come first, by listed name and always
// ascending; files by the rule's key, in the order sortAscending() says.
using DirentCompare = int (*)(const Dirent*, const Dirent*);
int compareByName(const Dirent* a, const Dirent* b);
int compareByExtension(const Dirent* a, const Dirent* b);
int compareByDate(const Dirent* a, const Dirent* b);
int compareBySize(const Dirent* a, const Dirent* b);

// The sort order of the run: by name, ascending, at the start.
DirentCompare& sortCompare();
bool& sortAscending();
void resetSortOrder();

// Names compared as the runtime's stricmp does: ASCII letters upper-cased,
// then the bytes compared as signed values.
int compareNoCase(const char* a, const char* b);

// The width of one list column and of an entry's line.
constexpr int EntryWidth = 40;
// An entry's line (bytes, shown as code page 437 glyphs): name, size, date,
// time and a separator. A size of more than 8 digits makes it longer.
CString entryText(const Dirent& entry);
