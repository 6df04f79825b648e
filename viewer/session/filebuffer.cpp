// A file buffer's life: made for a file, its text loaded, caught up with and
// waited for, released and loaded again, its place kept inside its lines.

#include "filebuffer.h"

#include "followall.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <utility>

namespace {

// How long the first page waits for lines before it shows what there is.
constexpr int FirstPageWaitMs = 50;

// Hands out serials: it only counts up, and needs no reset.
std::atomic<std::uint64_t> theLastSerial{0};

} // namespace

FileBuffer::FileBuffer(FileInfo* info) : serial(++theLastSerial), text(info) {}

LoadResult FileBuffer::load(const LoadContext& context)
{
    // A file followed as it grows has changed on disk, and is up to date.
    const bool followedNow = following && text.loader && text.loader->following();
    if (!followedNow && text.changedOnDisk())
        release(1);
    if (text.isLoaded())
        return {};
    // The first page, and a followed file's last one, at the terminal's
    // size now.
    takePage(context);
    // A followed file: a page's lines and the two rows around it.
    CString problem;
    if (!text.open(following, place.pageRows() + 2, context, problem))
        return {problem};
    rowCache.reset();
    // The first page, or what came of it within a moment; a followed file's
    // last page.
    const std::int64_t page = place.top + place.pageRows();
    text.loader->waitFor(
        [&](const LoadProgress& p) { return following ? p.atEnd : text.firstPageIn(p, page); }, FirstPageWaitMs);
    catchUp();
    // A followed file shows its last page from the first.
    if (following)
        place.top = std::max<std::int64_t>(text.count - place.pageRows(), 0);
    // A file read again shows its page as it was, once the lines reach it.
    if (place.top > 0 && !text.loader->streaming() && !following)
        waitForLines(page, context);
    const LoadNews first = text.takeNews();
    context.say(LoadSign::Done, first.message);
    if (problem.length() > 0)
        return {problem};
    return {first.problem};
}

void FileBuffer::takePage(const LoadContext& context)
{
    if (context.pageRows > 0)
        place.setPageRows(context.pageRows);
    if (context.pageColumns > 0)
        place.setPageColumns(context.pageColumns);
}

void FileBuffer::loadBytes(const char* bytes, std::size_t n, const LoadContext& context)
{
    takePage(context);
    text.openBytes(bytes, n);
    rowCache.reset();
    catchUp();
    const LoadNews first = text.takeNews();
    if (first.message.length() > 0)
        context.say(LoadSign::Message, first.message);
}

void FileBuffer::catchUp()
{
    const LoadedText::CaughtUp caught = text.catchUp();
    if (caught.joined)
        tailJoined();
    if (caught.ended)
        place.keepInside();
}

// The tail's lines were the buffer's: now the index's, at their numbers in
// the file. The page moves with its lines (to the last page when the tail's
// first line was not found where it began). A filter looks at the lines
// again from the first.
void FileBuffer::tailJoined()
{
    const auto line = static_cast<std::int64_t>(text.seen.tailLine);
    if (line > 0) {
        place.top += line;
        if (place.wrapTopLine >= 0)
            place.wrapTopLine += line;
        if (place.selected >= 0)
            place.selected += line;
    } else {
        place.top = std::max<std::int64_t>(text.count - place.pageRows(), 0);
        place.wrapTopLine = -1;
        place.clearSelection();
    }
    if (place.filter) {
        place.filter->lines.clear();
        place.filter->looked = 0;
    }
}

// Waits for the loader, telling the context; then takes in what it did.
bool FileBuffer::waitForLoader(const std::function<bool(const LoadProgress&)>& done, const LoadContext& context)
{
    if (!text.loading() || done(text.seen))
        return true;
    const bool waited = text.waitFor(done, context);
    catchUp();
    context.say(LoadSign::Done);
    return waited;
}

bool FileBuffer::waitForLines(std::int64_t n, const LoadContext& context)
{
    return waitForLoader([&](const LoadProgress& p) { return text.linesIn(p) >= n; }, context);
}

bool FileBuffer::waitForAllLines(const LoadContext& context)
{
    return waitForLoader([](const LoadProgress& p) { return p.ended(); }, context);
}

bool FileBuffer::waitForLineNumbers(const LoadContext& context)
{
    return !text.tailOnly() ||
           waitForLoader([](const LoadProgress& p) { return !LoadedText::tailApart(p); }, context);
}

bool FileBuffer::showLastLines()
{
    if (!text.loader || text.loader->streaming() || text.loader->followed() || !text.loader->tail())
        return false;
    const bool apart = text.tailOnly();
    text.loader->showTail();
    catchUp();
    if (!text.tailOnly())
        return false;
    if (!apart)
        place.clearSelection();
    return true;
}

bool FileBuffer::showLastLinesHolding(std::int64_t offset)
{
    if (place.filter || !text.loader || !text.loading() || text.loader->streaming() || text.loader->followed())
        return false;
    const std::uint64_t start = text.loader->tailStart();
    if (start == 0 || static_cast<std::uint64_t>(offset) < start ||
        (!text.tailOnly() && static_cast<std::int64_t>(text.seen.lastStart) > offset))
        return false;
    return showLastLines();
}

bool FileBuffer::waitForByte(std::int64_t offset, const LoadContext& context)
{
    // A stream's lines are found as its bytes arrive; a file's may lag.
    return waitForLoader(
        [&](const LoadProgress& p) {
            return p.ended() || p.atEnd ||
                   static_cast<std::int64_t>(p.lastStart) > offset;
        },
        context);
}

CString FileBuffer::workText() const
{
    // A filter says what it shows while it is on.
    if (const LineFilter* filter = place.filter.get()) {
        const CString shown =
            sformat("&%s%s: %lld of %lld lines", filter->inverted ? "!" : "", static_cast<const char*>(filter->text),
                    static_cast<long long>(filter->lines.size()), static_cast<long long>(text.count));
        return text.loading() ? shown + " - " + loadingText() : shown;
    }
    return loadingText();
}

CString FileBuffer::loadingText() const
{
    if (following && followingAll())
        return "Following every file (moves go on, other keys stop)";
    if (following)
        return "Following the end (any key stops)";
    return text.loadingText();
}

void FileBuffer::release(int requested)
{
    if (!requested || text.fileInfo->piped || !text.loader)
        return;
    // A page among a followed file's last lines, whose numbers are not
    // known yet: the file read again shows its last page.
    if (text.tailOnly()) {
        place.top = std::numeric_limits<std::int64_t>::max() / 2;
        place.wrapTopLine = -1;
    }
    text.release();
    rowCache.reset();
    // The filter looks at the lines again once they are read again.
    if (place.filter) {
        place.filter->lines.clear();
        place.filter->looked = 0;
    }
}

std::string lineString(const FileBuffer& buffer, std::int64_t line, std::size_t limit)
{
    const LineText text = buffer.text.line(line);
    return std::string(text.text, std::min(text.length, limit));
}
