#include "fileinfo.h"

namespace {

LinkedList<CString> theDirectoryHistory;
LinkedList<CString> theMakeDirHistory;
LinkedList<CString> theFileSpecHistory;

} // namespace

LinkedList<CString>& directoryHistory() { return theDirectoryHistory; }
LinkedList<CString>& makeDirHistory() { return theMakeDirHistory; }
LinkedList<CString>& fileSpecHistory() { return theFileSpecHistory; }

void clearFileManagerHistories()
{
    theDirectoryHistory.clear();
    theMakeDirHistory.clear();
    theFileSpecHistory.clear();
}
