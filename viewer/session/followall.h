#pragma once

#include "filebuffer.h"

#include <pellix/cstring.h>

#include <cstdint>
#include <memory>

class BufferList;

// Following every loaded buffer at once: each file and pipe is read as it
// grows, the buffer shown and the others alike, and every buffer stays
// loaded while it lasts (BufferList::release keeps them). The view follows
// the shown buffer's end as it follows one buffer; the others are caught up
// here, in the background, and how they grew is told.
//
// A buffer whose lines are not read from a file or a pipe of its own (a
// view made of other buffers' lines) joins with a Follower of its own: it
// is started, caught up and stopped through that, after the buffers read
// from files, so that it finds their new lines taken in.
class Follower {
public:
    virtual ~Follower() = default;
    // Following starts: the buffer loaded and following its end; the
    // problem when it cannot be.
    virtual LoadResult start(FileBuffer& buffer, const LoadContext& context) = 0;
    // Takes in what came since the last call; the lines added (0 for none)
    // and a problem to tell, if any.
    virtual std::int64_t catchUp(FileBuffer& buffer, const LoadContext& context, CString& problem) = 0;
    // Following ends: what there is now is taken as it is, and no more.
    virtual void stop(FileBuffer& buffer) = 0;
};

// The buffer joins following with a follower of its own (null: its file's
// or pipe's own way again). The follower goes with the buffer's serial.
void joinFollowing(const FileBuffer& buffer, std::shared_ptr<Follower> follower);

// Whether every buffer is followed now.
bool followingAll();

// Starts following every buffer of the list, in its order: a buffer not
// loaded is loaded at its end, a file loaded but not followed is read again
// by its name to be followed; a pipe goes on as it is read. The view then
// shows the current buffer's end. A buffer that cannot be followed is left
// as it is, its problem the result's (the first such, after its name). Stopped by the
// context's stop check between buffers: then nothing is followed, and the
// result says "Stopped".
LoadResult followAll(BufferList& list, const LoadContext& context);

// Ends following of every buffer: each is then read to its end as it is and
// no further, as a key ends the following of one. Nothing when not
// following all.
void endFollowingAll(BufferList& list);

// How the followed buffers not shown grew at one catching up: the last one
// that grew (in the list's order), named as the status line names it, and
// by how many lines since the last growth told; and a problem one of them
// had (a rotated file that could not be read again), if any.
struct Growth {
    const FileBuffer* buffer = nullptr;
    CString name;
    std::int64_t lines = 0;
    CString problem;
};

// Takes in what loading brought to every followed buffer but the shown one
// (the view catches that one up itself): their new lines, a rotated or
// truncated file read again by its name. Counts each buffer's new lines
// from where its lines ended when last looked at; the growth told starts
// the counts again.
Growth takeFollowedNews(BufferList& list, const LoadContext& context);

// The name a buffer goes by in a growth told: its file's name, "<stdin>"
// for standard input.
CString followedName(const FileBuffer& buffer);

// As at start: nothing followed, no followers joined. For tests.
void resetFollowingAll();
