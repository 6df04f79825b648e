#pragma once

#include "linkedlist.h"

#include <pellix/cstring.h>
#include <pellix/date.h>
#include <pellix/time.h>

#include <cstdint>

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
// Empties the three (tests).
void clearFileManagerHistories();
