#pragma once

#include "linkedlist.h"

#include <pellix/cstring.h>

class FileBuffer;
class FileList;

// The full-screen directory browser: one object for the whole run, so that
// the directory, the file specification, the cursor and the search texts
// survive from one visit to the next.
class FileManager {
public:
    FileManager();                         // the current directory
    explicit FileManager(const CString& dir);
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // The key loop. With home set, Esc ends the program; a view returns with
    // that buffer loaded and current.
    void run(LinkedList<FileBuffer>& buffers, int& current, int home);
};
