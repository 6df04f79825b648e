/*
 * Gives the file manager four prompt histories that last for the whole run, and builds
 * descriptions of files. A description comes either from a directory listing entry or from a path
 * read with stat and realpath. The last-write stamp from stat is packed the way a listing stores
 * it, so both kinds of description compare equal. Each FileInfo is allocated with new and handed
 * to the caller.
 */
#include "fileinfo.h"

#include "pathname.h"

#include <pellix/dir.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace {

LinkedList<CString> theDirectoryHistory;
LinkedList<CString> theMakeDirHistory;
LinkedList<CString> theFileSpecHistory;
LinkedList<CString> theMarkHistory;

} // namespace

LinkedList<CString>& directoryHistory() { return theDirectoryHistory; }
LinkedList<CString>& makeDirHistory() { return theMakeDirHistory; }
LinkedList<CString>& fileSpecHistory() { return theFileSpecHistory; }
LinkedList<CString>& markHistory() { return theMarkHistory; }

void resetFileManagerHistories()
{
    theDirectoryHistory.clear();
    theMakeDirHistory.clear();
    theFileSpecHistory.clear();
    theMarkHistory.clear();
}

FileInfo* infoFromEntry(const Dirent& entry)
{
    auto* info = new FileInfo;
    info->name = entry.name();
    info->dirName = entry.dirName();
    // The listed name as it is: fullName would turn a backslash in it into "/".
    info->fullName = joinName(info->dirName, info->name);
    info->size = static_cast<std::int64_t>(entry.size());
    info->time = *entry.time();
    info->date = *entry.date();
    return info;
}

namespace {

// The last-write stamp as a listing gives it (seconds in steps of two, years
// 1980 to 2107), so that changedOnDisk, which compares with a listing, finds
// the file unchanged.
void stampAsListed(time_t when, Date& listedDate, Time& listedTime)
{
    // All fields start at zero, so a failed localtime_r, or a year the packed form cannot hold,
    // leaves the date at zero.
    std::tm local{};
    _FDATE date{0, 0, 0};
    _FTIME time{0, 0, 0};
    if (localtime_r(&when, &local)) {
        // Seconds are halved: 13:05:37 packs as 18, 5, 13.
        time = _FTIME{static_cast<unsigned short>(local.tm_sec / 2), static_cast<unsigned short>(local.tm_min),
                      static_cast<unsigned short>(local.tm_hour)};
        // Years count from 1980: 2024 gives tm_year 124, so years is 44. A year before 1980 or
        // after 2107 keeps the zero date.
        if (const int years = local.tm_year + 1900 - 1980; years >= 0 && years <= 127)
            date = _FDATE{static_cast<unsigned short>(local.tm_mday), static_cast<unsigned short>(local.tm_mon + 1),
                          static_cast<unsigned short>(years)};
    }
    // The Dirent exists only to turn the packed fields into the library's Date and Time.
    const Dirent stamp(nullptr, CString(), date, time, 0, 0);
    listedDate = *stamp.date();
    listedTime = *stamp.time();
}

} // namespace

FileInfo* infoFromPath(const char* path)
{
    struct stat st;
    if (::stat(path, &st) != 0)
        return nullptr;
    const std::string text = path;
    const std::size_t slash = text.rfind('/');
    // For "a.txt" the folder is "."; for "/a" it is "/"; for "x/y/a" it is "x/y".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    char real[PATH_MAX];
    // This fails when the folder cannot be resolved, before anything is allocated.
    if (!::realpath(folder.c_str(), real))
        return nullptr;
    auto* info = new FileInfo;
    info->name = text.substr(slash == std::string::npos ? 0 : slash + 1).c_str();
    info->dirName = real;
    info->fullName = joinName(info->dirName, info->name);
    info->size = static_cast<std::int64_t>(st.st_size);
    stampAsListed(st.st_mtime, info->date, info->time);
    return info;
}


bool lastWrite(const CString& path, unsigned long long& size, Date& date, Time& time)
{
    struct stat st;
    // A dangling link is described by the link itself, as in a listing.
    if (::stat(path, &st) != 0 && ::lstat(path, &st) != 0)
        return false;
    // Directories are given a size of 0.
    size = S_ISDIR(st.st_mode) ? 0 : static_cast<unsigned long long>(st.st_size);
    stampAsListed(st.st_mtime, date, time);
    return true;
}
