/*
 * Builds FileInfo records from directory entries, and keeps three module-level string histories
 * for the file manager. Each history is reached through its own accessor, and
 * clearFileManagerHistories empties all three together.
 */
#include "fileinfo.h"

#include <pellix/dir.h>

namespace {

LinkedList<CString> theDirectoryHistory;
LinkedList<CString> theMakeDirHistory;
LinkedList<CString> theFileSpecHistory;

} // namespace

FileInfo* fileInfoFromEntry(const Dirent& entry)
{
    // Allocated with new and handed to the caller; time and date are copied from the objects the
    // entry points to.
    auto* info = new FileInfo;
    info->name = entry.name();
    info->dirName = entry.dirName();
    info->fullName = entry.fullName();
    info->size = static_cast<std::int64_t>(entry.size());
    info->time = *entry.time();
    info->date = *entry.date();
    return info;
}

LinkedList<CString>& directoryHistory() { return theDirectoryHistory; }
LinkedList<CString>& makeDirHistory() { return theMakeDirHistory; }
LinkedList<CString>& fileSpecHistory() { return theFileSpecHistory; }

void clearFileManagerHistories()
{
    theDirectoryHistory.clear();
    theMakeDirHistory.clear();
    theFileSpecHistory.clear();
}
