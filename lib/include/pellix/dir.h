#pragma once

#include <pellix/export.h>
#include <pellix/array.h>
#include <pellix/cstring.h>
#include <pellix/regexp.h>

class Date;
class Time;
class Directory;

// Path names. The separator is the environment variable PATHSEP (read anew on
// every use), "/" when it is not set. Linux has a single drive, called '/'
// after its root and named by no prefix: a text that begins with a letter and
// ":" names a drive that does not exist here.
PELLIX_API const char* pathSeparator();
// '/': the one drive of this system.
PELLIX_API char queryCurrentDisk();
// The current directory of drive (0 or '/': the current drive) as a full path;
// "" for a drive that does not exist.
PELLIX_API CString queryCurrentDir(char drive);
// The full path of dir; the current directory when dir names no directory.
PELLIX_API CString os2FullDir(const CString& dir);
PELLIX_API void conv2NativePathSep(char* path);
PELLIX_API CString nativePathName(const CString& path);
PELLIX_API CString unixPathName(const CString& path);
PELLIX_API CString dosPathName(const CString& path);
// dir and name joined by exactly one separator.
PELLIX_API CString mergePath(const CString& dir, const CString& name);
// 1 when path is now the current directory, else 0.
PELLIX_API int changeDir(const CString& path);
// 1 and the full path in full when path names a directory; else 0, full unchanged.
PELLIX_API int isDir(const CString& path, CString& full);
// The first directory under base that matches the wildcard components of
// pattern, each ended by the separator; "" when none does.
PELLIX_API CString expandDir(CString base, CString pattern);
// Splits a typed path into a full directory and a file part ("*" when path is
// a directory); 0 when no directory is found.
PELLIX_API int splitPath(CString path, CString& dir, CString& name);

// A last-write date: day, month and years since 1980.
struct _FDATE {
    unsigned short day : 5;
    unsigned short month : 4;
    unsigned short year : 7;
};

// A last-write time: seconds divided by two, minutes and hours.
struct _FTIME {
    unsigned short twosecs : 5;
    unsigned short minutes : 6;
    unsigned short hours : 5;
};

// Attribute bits of a directory entry.
enum : unsigned long {
    FileReadOnly = 0x01,
    FileHidden = 0x02,
    FileSystem = 0x04,
    FileDirectory = 0x10,
    FileArchived = 0x20,
};

// One entry of a directory listing: name, size, last-write date and time and
// attribute bits, with its Date and Time made on first use.
class PELLIX_API Dirent {
public:
    Dirent();
    Dirent(Directory* owner, const CString& name, _FDATE date, _FTIME time,
           unsigned long long size, unsigned long mode);
    // A copy starts without cached Date and Time: each entry owns its own.
    Dirent(const Dirent& other);
    Dirent& operator=(const Dirent& other);
    virtual ~Dirent();

    const CString& name() const;
    // The owner's directory and the name, joined by the separator.
    CString fullName() const;
    CString dirName() const;
    unsigned long long size() const;
    unsigned long mode() const;
    int isDirectory() const;
    int isReadOnly() const;
    // The entry keeps these; they live as long as it does.
    Date* date() const;
    Time* time() const;

    // Names compared ignoring case.
    int operator<(const Dirent& other) const;
    int operator>(const Dirent& other) const;
    int operator==(const Dirent& other) const;

private:
    void dropCaches();

    CString m_name;
    unsigned long long m_size;
    _FDATE m_date;
    _FTIME m_time;
    unsigned long m_mode;
    Directory* m_owner;
    mutable Date* m_cachedDate;
    mutable Time* m_cachedTime;
};

// The library exports these two instances; other element types instantiate
// the template in the program that uses them.
extern template class Array<Dirent>;
extern template class SortableArray<Dirent>;

// The listing of one directory, filtered by a file expression.
class PELLIX_API Directory {
public:
    // dir null: the current directory.
    Directory(const char* dir);
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    virtual ~Directory();

    // Appends the entries whose names match the file expression fexp, "." and
    // ".." first, and returns the number of entries held.
    int fill(const char* fexp);
    int size() const;
    // No bound check.
    Dirent& operator[](int i);
    // A null compare orders by name, ignoring case.
    int sort(int (*compare)(const Dirent*, const Dirent*));

protected:
    friend class Dirent;

    // The full path of the listed directory.
    CString name;
    SortableArray<Dirent> entries;
};

// The case-insensitive expression, anchored at both ends, for a file
// expression: "*" any run without "\", "/" or ":", "?" any one character,
// "[...]+M-N" the bracket expression N to M times.
PELLIX_API RegExp FileExp2RegExp(const CString& fexp);

// Walks a directory tree and reports each entry whose name matches a file
// expression to hooks that a derived class overrides.
class PELLIX_API FileTreeWalker : public Directory {
public:
    FileTreeWalker(const char* dir);
    ~FileTreeWalker() override;

    // Walks from the directory that spec names, with spec's file part as the
    // expression; depth 1 searches that directory only, 0 sets no limit.
    // 0 when spec names no directory or a found call returned 0.
    int walk(const char* spec, unsigned int depth);
    int doWalk(const CString dir, RegExp& fexp, unsigned int& depth);
    // Where the last walk started.
    CString queryBaseDir() const;

    // The walk goes on while found returns nonzero.
    virtual int found(const Dirent& entry);
    virtual void searching(const CString& dir) const;
    virtual int dirFinished(const CString& dir) const;

private:
    CString m_baseDir;
};
