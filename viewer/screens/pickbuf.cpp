#include "pickbuf.h"

#include "console.h"
#include "filebuffer.h"
#include "picklist.h"
#include "session.h"
#include "statusline.h"

#include <pellix/date.h>
#include <pellix/dir.h>
#include <pellix/time.h>

#include <algorithm>

namespace {

int theLastPicked = 0;

constexpr int LabelLimit = 50;

// The full name, or when it is longer than the limit "..." and a separator,
// the leading characters of the directory, and the name.
CString label(const FileInfo& info)
{
    // Counted in cells, and cut between characters, never inside one.
    if (nameWidth(info.fullName, info.fullName.length()) <= LabelLimit)
        return info.fullName;
    const int keep = std::clamp(LabelLimit - 4 - nameWidth(info.name, info.name.length()), 0,
                                nameWidth(info.dirName, info.dirName.length()));
    return sformat("...%s%.*s%s", pathSeparator(), nameFitting(info.dirName, info.dirName.length(), keep),
                   static_cast<const char*>(info.dirName), static_cast<const char*>(info.name));
}

} // namespace

int& lastPicked()
{
    return theLastPicked;
}

CString pickerEntry(const FileBuffer& buffer)
{
    const FileInfo& info = *buffer.fileInfo;
    const auto size = static_cast<long>(info.size);
    // Piped contents have no date of their own: they are as new as now.
    const CString date = info.piped ? CString(systemDate()) : CString(info.date);
    const CString time = info.piped ? CString(systemTime()) : CString(info.time);
    const CString name = info.piped ? info.name : label(info);
    return sformat("%10s %7s %10ld %s", static_cast<const char*>(date), static_cast<const char*>(time), size,
                   static_cast<const char*>(name));
}

int selectBuffer()
{
    const BufferList& buffers = session();
    if (buffers.count() <= 1) {
        StatusLine::showError("can't choose, no other files loaded");
        return NoChoice;
    }
    PickList list(0);
    ListIterator<FileBuffer> it(buffers.buffers);
    for (const FileBuffer* b = it.first(); b; b = it.next())
        list.add(pickerEntry(*b));
    return list.run("Select Buffer", theLastPicked);
}
