#pragma once

#include <pellix/cstring.h>
#include <pellix/dir.h>
#include <pellix/regexp.h>

// The listed names of directories carry a marker byte in front, which sorts
// them before the files and tells every command a directory from a file.
constexpr char ParentMarker = '\x18';    // code page 437 up arrow, before ".."
constexpr char DirectoryMarker = '\x19'; // code page 437 down arrow

// The listing's own mark for a symbolic link, kept beside the system's
// attribute bits so that it travels with the entry through every sort.
constexpr unsigned long LinkAttribute = 0x10000;

// A FileSpec pattern over real names. "*" takes every name: a Linux name may
// hold a backslash or a colon, which the file expression's "*" passes over.
// Any other text is a file expression (wildcards, brackets, any case).
class NamePattern {
public:
    explicit NamePattern(const CString& spec);
    bool matches(const char* name);

private:
    bool m_everyName;
    RegExp m_expression;
};

// The file manager's listing of one directory: every subdirectory but ".",
// its name behind a marker, then the files that match the FileSpec pattern.
class FileList : public Directory {
public:
    // dir is taken as it is: a full path, never rewritten.
    explicit FileList(const char* dir);
    ~FileList() override;

    // Appends the directories, then the matching files; returns the number of
    // entries held.
    int fill(const char* spec);
    const CString& directory() const { return name; }
};

bool isDirectoryEntry(const Dirent& entry);
bool isParentEntry(const Dirent& entry);
bool isLinkEntry(const Dirent& entry);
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

// Names compared ignoring the case of ASCII letters (upper-cased), then by
// their bytes as unsigned values: ASCII before every other character.
int compareNoCase(const char* a, const char* b);

// The width of one list column and of an entry's line.
constexpr int EntryWidth = 40;
// An entry's line: name, a link mark, size, date, time and a separator; 40
// cells (30 for a date that Date cannot hold) as nameCells draws it: code
// page 437 bytes, or UTF-8 when names are UTF-8.
CString entryText(const Dirent& entry);
// size in at most width characters: the digits when they fit, else the
// fewest 1024-based units (K, M, G, then T, P, E), rounded up.
CString compactSize(unsigned long long size, int width);
