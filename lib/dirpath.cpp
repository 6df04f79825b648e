#include "dirlist.h"

#include <cctype>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Linux has one drive and no drive letters: the drive is called '/' after its
// root, a path names it by having no drive prefix, and a text that begins with
// a letter and ":" names a drive that does not exist. None of these functions
// changes the current directory except changeDir, whose purpose it is.

namespace {

const char systemDrive = '/';

char separator() { return pathSeparator()[0]; }

// count characters of s from position start (1-based); fewer at its end.
CString slice(const CString& s, int start, int count)
{
    CString source(s);
    return SubCString(source, start, count);
}

CString replaced(const CString& path, const char* from, char to)
{
    CString copy(path);
    for (int i = 1; i <= copy.length(); ++i)
        for (const char* f = from; *f; ++f)
            if (copy[i] == *f)
                copy[i] = to;
    return copy;
}

// The upper-cased letter of path's drive prefix, or 0 for the current drive.
char driveOf(const CString& path)
{
    return drivePrefixLength(path) ? static_cast<char>(std::toupper(static_cast<unsigned char>(path[1]))) : 0;
}

bool driveExists(char drive)
{
    return drive == 0 || drive == systemDrive;
}

// The text a change of directory hands to the system: a trailing separator
// dropped (but not the root's), and "" meaning the current directory.
CString systemText(const CString& path)
{
    const int n = path.length();
    if (n == 0)
        return CString(".");
    if (n > 1 && path[n] == separator())
        return slice(path, 1, n - 1);
    return path;
}

// The full path of the directory that a change to path would reach, found
// without changing the current directory, which other threads may rely on.
bool resolveDirectory(const CString& path, CString& full)
{
    char* real = realpath(systemText(path), nullptr);
    if (!real)
        return false;
    struct stat st;
    const bool reachable = stat(real, &st) == 0 && S_ISDIR(st.st_mode) &&
                           faccessat(AT_FDCWD, real, X_OK, AT_EACCESS) == 0;
    if (reachable)
        full = real;
    std::free(real);
    return reachable;
}

// Splits path at its last separator: dir keeps the separator, name the rest.
void splitAtLastSeparator(const CString& path, CString& dir, CString& name)
{
    for (int i = path.length(); i >= 1; --i) {
        if (path[i] == separator()) {
            dir = slice(path, 1, i);
            name = slice(path, i + 1, path.length() - i);
            return;
        }
    }
}

} // namespace

int drivePrefixLength(const CString& path)
{
    return path.length() > 1 && path[2] == ':' && std::isalpha(static_cast<unsigned char>(path[1])) ? 2 : 0;
}

// An empty PATHSEP can separate nothing, so it counts as unset.
const char* pathSeparator()
{
    const char* value = std::getenv("PATHSEP");
    return value && *value ? value : "/";
}

char queryCurrentDisk()
{
    return systemDrive;
}

CString queryCurrentDir(char drive)
{
    if (!driveExists(static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))))
        return CString();
    char* cwd = getcwd(nullptr, 0);
    if (!cwd)
        return CString();
    CString result = nativePathName(CString(cwd));
    std::free(cwd);
    return result;
}

CString os2FullDir(const CString& dir)
{
    const CString current = queryCurrentDir(driveOf(dir));
    if (current.length() == 0)
        return current;
    CString full;
    if (!resolveDirectory(dir, full))
        return current;
    return nativePathName(full);
}

void conv2NativePathSep(char* path)
{
    const char sep = separator();
    for (; *path; ++path)
        if (*path == '\\' || *path == '/')
            *path = sep;
}

CString nativePathName(const CString& path)
{
    return replaced(path, "\\/", separator());
}

CString unixPathName(const CString& path)
{
    return replaced(path, "\\", '/');
}

CString dosPathName(const CString& path)
{
    return replaced(path, "/", '\\');
}

CString mergePath(const CString& dir, const CString& name)
{
    const CString tail = name.length() && name[1] == separator() ? slice(name, 2, name.length() - 1) : name;
    const int n = dir.length();
    // The last character, as a text, against the whole separator text.
    if (n > 0 && CString(dir[n], 1) == pathSeparator())
        return nativePathName(dir + tail);
    return nativePathName(dir + pathSeparator() + tail);
}

int changeDir(const CString& path)
{
    if (!driveExists(driveOf(path)))
        return 0;
    return chdir(systemText(path)) == 0 ? 1 : 0;
}

int isDir(const CString& path, CString& full)
{
    CString resolved;
    if (!driveExists(driveOf(path)) || !resolveDirectory(path, resolved))
        return 0;
    full = nativePathName(resolved);
    return 1;
}

CString expandDir(CString base, CString pattern)
{
    const int at = pattern.pos(separator());
    if (at <= 1)
        return base;
    const CString head = slice(pattern, 1, at - 1);
    const CString tail = slice(pattern, at + 1, pattern.length() - at);
    Directory listing(base);
    listing.fill(head);
    for (int i = 0; i < listing.size(); ++i) {
        const Dirent& entry = listing[i];
        if (!entry.isDirectory() || isDotName(entry.name()))
            continue;
        const CString found = expandDir(mergePath(base, entry.name()), tail);
        if (found.length())
            return found;
    }
    return CString();
}

int splitPath(CString path, CString& dir, CString& name)
{
    dir = "";
    name = "";
    const int prefixLength = drivePrefixLength(path);
    if (!driveExists(driveOf(path))) {
        splitAtLastSeparator(path, dir, name);
        return 0;
    }
    const CString rest = slice(path, prefixLength + 1, path.length() - prefixLength);
    if (rest.length() && rest[1] == separator()) {
        path = slice(path, 1, prefixLength) + rest;
    } else {
        dir = queryCurrentDir(driveOf(path));
        path = mergePath(dir, rest);
    }
    splitAtLastSeparator(path, dir, name);
    if (isDir(path, dir)) {
        name = "*";
        return 1;
    }
    int found = isDir(dir, dir);
    if (!found) {
        // The root (prefix and separator) is the base; the rest may hold wildcards.
        const int root = prefixLength + 1;
        const CString expanded = expandDir(slice(dir, 1, root), slice(dir, root + 1, dir.length() - root));
        if (expanded.length()) {
            dir = expanded;
            found = 1;
        }
    }
    return name == "." || name == ".." ? 0 : found;
}
