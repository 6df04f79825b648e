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

// A row is the list's marker, then date, time and size in 30 columns.
constexpr int EntryColumns = 31;
constexpr int LeastLabel = 16;

// The full name; when it is wider than the limit, "..." and the end of the
// name that fits, from a separator on: the folders nearest the file and the
// file's name. A name too wide for that is cut at its end.
CString label(const FileInfo& info, int limit)
{
    const char* full = info.fullName;
    const int length = info.fullName.length();
    // Counted in cells, and cut between characters, never inside one.
    if (nameWidth(full, length) <= limit)
        return info.fullName;
    const char separator = *pathSeparator();
    const int room = limit - 3;
    for (int at = 0; at < length; ++at)
        if (full[at] == separator && nameWidth(full + at, length - at) <= room)
            return sformat("...%s", full + at);
    const char* name = info.name;
    const int keep = nameFitting(name, info.name.length(), std::max(room - 1, 0));
    return sformat("...%c%.*s", separator, keep, name);
}

} // namespace

int& lastPicked()
{
    return theLastPicked;
}

void resetPickBuffer() { theLastPicked = 0; }

int pickerLabelLimit()
{
    return std::max(Console::width() - EntryColumns, LeastLabel);
}

CString pickerEntry(const FileBuffer& buffer, int labelLimit)
{
    const FileInfo& info = *buffer.text.fileInfo;
    const auto size = static_cast<long>(info.size);
    // Piped contents have no date of their own: they are as new as now.
    const CString date = info.piped ? CString(systemDate()) : CString(info.date);
    const CString time = info.piped ? CString(systemTime()) : CString(info.time);
    const CString name = info.piped ? info.name : label(info, labelLimit);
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
    const int limit = pickerLabelLimit();
    for (const FileBuffer* b = it.first(); b; b = it.next())
        list.add(pickerEntry(*b, limit));
    // The list opens on the file shown.
    theLastPicked = std::max(buffers.current, 0);
    return list.run("Select Buffer", theLastPicked);
}
