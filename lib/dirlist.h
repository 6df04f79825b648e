#pragma once

// What the directory functions share inside the library: reading a directory
// and telling a drive prefix from a name.

#include <pellix/dir.h>

#include <vector>

// One name of a directory as the system describes it.
struct DirRecord {
    CString name;
    _FDATE date;
    _FTIME time;
    unsigned long long size;
    unsigned long mode;
    // A symbolic link: the walker reports it but never enters it.
    bool link;
};

// Every name of directory path, "." and ".." first, the rest in the system's
// order; empty when the directory cannot be read.
std::vector<DirRecord> readDirectory(const CString& path);

// 1 when name is "." or "..".
int isDotName(const CString& name);

// The length of path's drive prefix: 2 for a letter and ":", else 0.
int drivePrefixLength(const CString& path);
