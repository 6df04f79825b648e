#pragma once

#include "linkedlist.h"

#include <pellix/cstring.h>
#include <pellix/date.h>
#include <pellix/time.h>

#include <cstdint>

class Dirent;

// What the viewer knows of a buffer's file.
struct FileInfo {
    CString name;     // without directory; "<stdin>" for standard input
    CString dirName;  // empty for standard input
    CString fullName; // empty for standard input
    std::int64_t size = 0;
    Time time;
    Date date;
    std::int32_t piped = 0; // contents come through a pipe: stdin, a FIFO or a filter
};

// The answers that the file manager's prompts offer again. They live for the
// whole run, oldest first, and are not saved.
LinkedList<CString>& directoryHistory();
LinkedList<CString>& makeDirHistory();
LinkedList<CString>& fileSpecHistory();
LinkedList<CString>& markHistory();
// Empties them all, as at start (tests).
void resetFileManagerHistories();

// A new description of a listed file (not piped), its names exact.
FileInfo* infoFromEntry(const Dirent& entry);
// A new description of the file at path, named exactly as it is (its folder
// made absolute); null when it cannot be read with stat.
FileInfo* infoFromPath(const char* path);
// The size and last-write stamp of the file of that exact name, as a listing
// gives them (a dangling link described by the link itself); false when the
// name gives nothing.
bool lastWrite(const CString& path, unsigned long long& size, Date& date, Time& time);
