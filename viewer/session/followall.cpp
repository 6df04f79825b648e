// Following every buffer at once: starting it, catching up the buffers not
// shown and counting their new lines, and ending it.

#include "followall.h"

#include "session.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

// A file's or a pipe's own way: the loader follows the file's end (read
// again by its name when it was rotated or truncated), or reads the pipe.
class FileFollower final : public Follower {
public:
    LoadResult start(FileBuffer& buffer, const LoadContext& context) override
    {
        buffer.following = true;
        const bool followedNow = buffer.text.loader && buffer.text.loader->following();
        if (byName(buffer) && !followedNow)
            buffer.release(1);
        LoadResult result = buffer.load(context);
        if (result.problem.length() > 0 && !buffer.text.isLoaded())
            buffer.following = false;
        return result;
    }

    std::int64_t catchUp(FileBuffer& buffer, const LoadContext& context, CString& problem) override;

    void stop(FileBuffer& buffer) override
    {
        buffer.following = false;
        if (buffer.text.loader)
            buffer.text.loader->stopFollowing();
    }

    // A regular file of a name, not a pipe: read again to be followed.
    static bool byName(const FileBuffer& buffer)
    {
        return !buffer.text.fileInfo->piped && buffer.text.fileInfo->fullName.length() > 0;
    }
};

// Where a followed buffer's lines ended when last looked at: the offset of
// its last line's start (-1 with no line), and its lines not told yet.
struct Mark {
    std::int64_t lastStart = -1;
    std::int64_t untold = 0;
};

bool theFollowingAll = false;
std::map<std::uint64_t, std::shared_ptr<Follower>> theFollowers;
std::map<std::uint64_t, Mark> theMarks;

FileFollower& fileFollower()
{
    static FileFollower follower;
    return follower;
}

Follower& followerOf(const FileBuffer& buffer)
{
    const auto joined = theFollowers.find(buffer.serial);
    return joined != theFollowers.end() ? *joined->second : fileFollower();
}

bool joined(const FileBuffer& buffer)
{
    return theFollowers.count(buffer.serial) > 0;
}

std::int64_t lastStartOf(const FileBuffer& buffer)
{
    return buffer.text.count > 0 ? buffer.text.lineStart(buffer.text.count - 1) : -1;
}

// The lines that begin after the offset where the last line began before:
// a line that was still being written when last looked at is no new one.
std::int64_t linesAfter(const FileBuffer& buffer, std::int64_t lastStart)
{
    if (lastStart < 0)
        return buffer.text.count;
    const std::int64_t held = buffer.text.lineHolding(lastStart);
    return held < 0 ? 0 : std::max<std::int64_t>(buffer.text.count - 1 - held, 0);
}

// Background work tells nothing on the status line: only its stop check
// and the page count.
LoadContext quiet(const LoadContext& context)
{
    LoadContext q;
    q.stop = context.stop;
    q.pageRows = context.pageRows;
    q.pageColumns = context.pageColumns;
    return q;
}

} // namespace

std::int64_t FileFollower::catchUp(FileBuffer& buffer, const LoadContext& context, CString& problem)
{
    Mark& mark = theMarks[buffer.serial];
    buffer.catchUp();
    const LoadNews news = buffer.text.takeNews();
    if (byName(buffer) && buffer.text.seen.state == LoadState::Replaced) {
        // Rotated or truncated: the name's file now, from its start.
        buffer.release(1);
        const LoadResult result = buffer.load(quiet(context));
        if (!buffer.text.isLoaded()) {
            buffer.following = false;
            problem = followedName(buffer) + ": " + result.problem;
            return 0;
        }
        return buffer.text.count;
    }
    if (news.problem.length() > 0)
        problem = news.problem;
    return linesAfter(buffer, mark.lastStart);
}

void joinFollowing(const FileBuffer& buffer, std::shared_ptr<Follower> follower)
{
    if (follower)
        theFollowers[buffer.serial] = std::move(follower);
    else
        theFollowers.erase(buffer.serial);
}

bool followingAll() { return theFollowingAll; }

LoadResult followAll(BufferList& list, const LoadContext& context)
{
    theFollowingAll = true;
    theMarks.clear();
    LoadResult first;
    // The buffers read from files first: a joined one starts on theirs.
    for (const bool ofItsOwn : {false, true}) {
        ListIterator<FileBuffer> it(list.buffers);
        for (FileBuffer* b = it.first(); b; b = it.next()) {
            if (joined(*b) != ofItsOwn)
                continue;
            if (context.stopped()) {
                endFollowingAll(list);
                return {"Stopped"};
            }
            const LoadResult result = followerOf(*b).start(*b, context);
            // Among several files, the one it is about is named.
            if (result.problem.length() > 0 && first.problem.length() == 0)
                first.problem = followedName(*b) + ": " + result.problem;
            theMarks[b->serial] = Mark{lastStartOf(*b), 0};
        }
    }
    return first;
}

void endFollowingAll(BufferList& list)
{
    if (!theFollowingAll)
        return;
    theFollowingAll = false;
    ListIterator<FileBuffer> it(list.buffers);
    for (FileBuffer* b = it.first(); b; b = it.next())
        if (b->following)
            followerOf(*b).stop(*b);
    theMarks.clear();
}

Growth takeFollowedNews(BufferList& list, const LoadContext& context)
{
    Growth growth;
    if (!theFollowingAll)
        return growth;
    const FileBuffer* shown = list.currentBuffer();
    for (const bool ofItsOwn : {false, true}) {
        ListIterator<FileBuffer> it(list.buffers);
        for (FileBuffer* b = it.first(); b; b = it.next()) {
            if (!b->following || joined(*b) != ofItsOwn)
                continue;
            Mark& mark = theMarks[b->serial];
            if (b != shown) {
                CString problem;
                const std::int64_t added = followerOf(*b).catchUp(*b, context, problem);
                if (problem.length() > 0)
                    growth.problem = problem;
                if (added > 0) {
                    mark.untold += added;
                    growth.buffer = b;
                }
            }
            mark.lastStart = lastStartOf(*b);
        }
    }
    if (growth.buffer) {
        growth.name = followedName(*growth.buffer);
        growth.lines = theMarks[growth.buffer->serial].untold;
        for (auto& entry : theMarks)
            entry.second.untold = 0;
    }
    return growth;
}

CString followedName(const FileBuffer& buffer)
{
    return buffer.text.isStandardInput() ? CString("<stdin>") : buffer.text.fileInfo->name;
}

void resetFollowingAll()
{
    theFollowingAll = false;
    theFollowers.clear();
    theMarks.clear();
}
