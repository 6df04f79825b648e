/*
 * Keeps the run's one buffer list, program files and start directory as file-local objects reached
 * only through the accessors below, and carries out switching, closing, forgetting and reloading
 * buffers. show releases the buffer left behind before it loads the new current one, and takes a
 * kept place only once that buffer's text has loaded. closeCurrent and forget both leave current
 * at an existing index, or -1 when the list is empty.
 */
#include "session.h"

#include "followall.h"
#include "places.h"
#include "settings.h"

#include <algorithm>

namespace {

BufferList theSession;
ProgramFiles theProgramFiles;
CString theStartDirectory;

} // namespace

BufferList& session() { return theSession; }
ProgramFiles& programFiles() { return theProgramFiles; }
CString& startDirectory() { return theStartDirectory; }

void resetSession()
{
    theSession.clear();
    theSession.home = false;
    theProgramFiles = ProgramFiles{};
    theStartDirectory = "";
}

FileBuffer* BufferList::currentBuffer() const { return current >= 0 ? buffers.at(current) : nullptr; }

int BufferList::find(const CString& fullName) const
{
    int index = 0;
    ListIterator<FileBuffer> it(buffers);
    // index advances with the iterator, and the first match returns, so a file held twice gives
    // its earlier index.
    for (FileBuffer* b = it.first(); b; b = it.next(), ++index)
        if (b->text.fileInfo->fullName == fullName)
            return index;
    return -1;
}

void BufferList::release(FileBuffer& buffer)
{
    // Its place is kept while its lines are there to anchor it.
    keepPlace(buffer);
    // While every buffer is followed, each stays loaded and following.
    if (buffer.following && followingAll())
        return;
    // The argument is whether the keepFilesLoaded setting is zero.
    buffer.release(settings().keepFilesLoaded == 0);
}

LoadResult BufferList::show(int index, const LoadContext& context)
{
    // Showing the current index again loads it without releasing it first.
    if (FileBuffer* left = currentBuffer(); left && current != index)
        release(*left);
    current = index;
    FileBuffer* shown = currentBuffer();
    if (!shown)
        return {};
    LoadResult result = shown->load(context);
    // The kept place is taken only when the text is loaded, since it needs the lines to anchor to.
    if (shown->keptPlaceUse != FileBuffer::KeptPlaceUse::None && shown->text.isLoaded())
        takeKeptPlace(*shown, context);
    return result;
}

void BufferList::closeCurrent()
{
    FileBuffer* closing = currentBuffer();
    if (!closing)
        return;
    keepPlace(*closing);
    // n is the count before removal. Closing index 2 of 3 leaves current at 1; closing index 0
    // keeps 0, now the next buffer; closing the only buffer gives -1.
    const int n = count();
    buffers.remove(closing);
    if (current >= n - 1)
        --current;
}

void BufferList::forget(const CString& fullName)
{
    const int removed = find(fullName);
    if (removed < 0)
        return;
    FileBuffer* buffer = buffers.at(removed);
    release(*buffer);
    buffers.remove(buffer);
    const int n = count();
    // n is the count after removal. With 4 buffers, current 2 and index 0 removed, current becomes
    // 1, the same buffer; removing the current one keeps its index, clamped to the last.
    if (removed < current)
        --current;
    current = n == 0 ? -1 : std::clamp(current, 0, n - 1);
}

void BufferList::reload(const CString& fullName, const LoadContext& context)
{
    const int loaded = find(fullName);
    if (loaded < 0)
        return;
    FileBuffer* buffer = buffers.at(loaded);
    release(*buffer);
    // Other buffers are loaded again only when they are shown.
    if (loaded == current)
        buffer->load(context);
}

void BufferList::clear()
{
    buffers.clear();
    current = -1;
}
