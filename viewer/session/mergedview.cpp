// The merged view: a buffer of several files' lines merged by time.

#include "mergedview.h"

#include "followall.h"

#include "session.h"
#include "style.h"
#include "utf8.h"

#include <pellix/date.h>
#include <pellix/time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

// The colours of the sources' names, in turn; one that is the text's
// background is passed over.
constexpr int SourceColours[] = {11, 10, 14, 13, 12, 9, 3, 2, 6, 5, 4, 15};

// Picks the source's colour from the list in turn, so source 12 wraps back to 11. When that colour
// is the background, the next one in the list is taken instead: source 0 on background 11 gets 10.
// The list's values all differ, so that fallback never matches the background too.
int colourOf(int source, int background)
{
    constexpr int n = static_cast<int>(std::size(SourceColours));
    int colour = SourceColours[source % n];
    if (colour == background)
        colour = SourceColours[(source + 1) % n];
    return colour;
}

// The style that a file's name, else its first line, types it with.
const Style* styleOfFile(const std::string& path)
{
    // A style found by the file's name wins; otherwise the style set's default is used.
    if (Style* named = styleSet().findByName(path.c_str()))
        return named;
    return styleSet().defaultStyle();
}

} // namespace

namespace {

// A merged view followed with every other buffer (Alt+T): its merge looks
// at the files for new lines, and its stream is taken in as a pipe's is.
class MergedFollower final : public Follower {
public:
    // Starts following through followMerged, which merges again when the merge has ended, and
    // hands back whatever problem it reported.
    LoadResult start(FileBuffer& buffer, const LoadContext& context) override
    {
        CString problem;
        followMerged(buffer, true, context, problem);
        return {problem};
    }

    std::int64_t catchUp(FileBuffer& buffer, const LoadContext&, CString& problem) override
    {
        // New lines are counted as the growth of the text's count across catchUp, kept at zero or
        // more even if the count fell.
        const std::int64_t before = buffer.text.count;
        buffer.catchUp();
        if (const LoadNews news = buffer.text.takeNews(); news.problem.length() > 0)
            problem = news.problem;
        return std::max<std::int64_t>(buffer.text.count - before, 0);
    }

    void stop(FileBuffer& buffer) override
    {
        // The problem from stopping is dropped, since stop reports nothing.
        CString problem;
        followMerged(buffer, false, LoadContext{}, problem);
    }
};

} // namespace

FileBuffer* newMergedBuffer(const std::vector<std::string>& paths, bool follow)
{
    // mergeLabels yields one label per path, by place, so labels[i] belongs to paths[i].
    auto sources = std::make_shared<std::vector<MergeSource>>();
    const std::vector<std::string> labels = mergeLabels(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        MergeSource source{paths[i], labels[i], {}};
        const Style* style = styleOfFile(paths[i]);
        // A source keeps its default layout unless its style names a TIMESTAMP.
        if (style && style->timestamp.length() > 0)
            source.layout.set(style->timestamp);
        sources->push_back(std::move(source));
    }
    auto* info = new FileInfo;
    info->name = sformat("merged (%zu files)", paths.size());
    info->fullName = info->name;
    info->time = Time(static_cast<long>(::time(nullptr)));
    info->date = Date(static_cast<long>(::time(nullptr)));
    // Marked as piped, the buffer is loaded the way a pipe is, and mergeable() refuses it as a
    // source for another merge.
    info->piped = 1;
    auto* buffer = new FileBuffer(info);
    // A non-null mergeSources is what isMerged tests for.
    buffer->text.mergeSources = std::move(sources);
    buffer->following = follow;
    joinFollowing(*buffer, std::make_shared<MergedFollower>());
    return buffer;
}

bool isMerged(const FileBuffer& buffer)
{
    return buffer.text.mergeSources != nullptr;
}

bool originOf(const FileBuffer& buffer, std::int64_t line, LineOrigin& origin)
{
    const Merge* merge = buffer.text.merge.get();
    if (!merge)
        return false;
    const MergeOrigin o = merge->origin(line);
    // A line not merged yet gives source -1, and the check against the list's size turns that into
    // false.
    if (o.source < 0 || o.source >= static_cast<int>(merge->sources().size()))
        return false;
    const MergeSource& source = merge->sources()[static_cast<std::size_t>(o.source)];
    origin = LineOrigin{source.path, source.label, o.source, o.line};
    return true;
}

std::vector<Cell> sourceCells(const FileBuffer& buffer, std::int64_t line, int width, bool shown)
{
    const ViewOptions options = buffer.options();
    const auto blank = static_cast<std::uint8_t>(options.normalAttribute());
    std::vector<Cell> cells(static_cast<std::size_t>(std::max(width, 0)), Cell{U' ', blank});
    LineOrigin origin;
    // With no origin or when not shown, the line gets blank cells in the normal attribute.
    if (!shown || !originOf(buffer, line, origin))
        return cells;
    const auto attr = static_cast<std::uint8_t>(colourAttribute(colourOf(origin.source, options.background),
                                                                options.background));
    const char* p = origin.label.data();
    const char* end = p + origin.label.size();
    int at = 0;
    while (p < end) {
        const Utf8Char c = decodeUtf8(p, end);
        const int cells_ = c.valid ? cellsOf(c) : 1;
        // The width - 1 limit keeps the last cell blank. For example, "app.log" at width 4 shows
        // "app" followed by one blank.
        if (at + cells_ > width - 1)
            break;
        // Zero-width characters are skipped. An invalid byte takes one cell, and it and any
        // control character show as '?'.
        if (cells_ > 0) {
            cells[static_cast<std::size_t>(at)] = Cell{c.valid && c.cp >= 0x20 ? c.cp : U'?', attr};
            if (cells_ == 2)
                cells[static_cast<std::size_t>(at + 1)] = Cell{Cell::WideRight, attr};
            at += cells_;
        }
        p += c.length;
    }
    return cells;
}

bool followMerged(FileBuffer& buffer, bool on, const LoadContext& context, CString& problem)
{
    // The problem is cleared first, so a caller never sees a stale one.
    problem = "";
    if (!isMerged(buffer))
        return false;
    Merge* merge = buffer.text.merge.get();
    if (!on) {
        buffer.following = false;
        if (merge)
            merge->stopFollowing();
        return true;
    }
    buffer.following = true;
    // A merge still following needs nothing more.
    if (merge && merge->following())
        return true;
    // The merge ended: merged again from the files' starts, following.
    buffer.text.release();
    buffer.rowCache.reset();
    const LoadResult loaded = buffer.load(context);
    problem = loaded.problem;
    if (!buffer.text.isLoaded()) {
        buffer.following = false;
        return false;
    }
    return true;
}

namespace {

// A buffer whose file can be merged: one read by its name.
bool mergeable(const FileBuffer& buffer)
{
    const FileInfo& info = *buffer.text.fileInfo;
    return !info.piped && info.fullName.length() > 0 && !isMerged(buffer);
}

} // namespace

std::string filesToMerge(const BufferList& list, const std::string& answer, std::vector<std::string>& paths)
{
    paths.clear();
    const char* p = answer.c_str();
    for (;;) {
        // Blanks and commas both separate numbers, and runs of them count as one, so "1,,3" is
        // accepted.
        while (*p == ' ' || *p == ',')
            ++p;
        if (!*p)
            break;
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        // A number must be followed by the end, a blank or a comma: "2x" is refused.
        if (end == p || (*end && *end != ' ' && *end != ','))
            return "Buffer numbers expected, as 1 3 4";
        p = end;
        // Numbers count from 1 into the list. Zero, a negative number or one past the count gives
        // "No file n".
        const FileBuffer* buffer = n >= 1 && n <= list.count() ? list.buffers.at(static_cast<int>(n - 1)) : nullptr;
        if (!buffer)
            return static_cast<const char*>(sformat("No file %ld", n));
        if (!mergeable(*buffer))
            return static_cast<const char*>(sformat("File %ld cannot be merged: it is not a file on disk", n));
        const std::string path = static_cast<const char*>(buffer->text.fileInfo->fullName);
        // A file named twice is taken once, at its first place.
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    // An answer of only blanks and commas merges every buffer that is read by its name, in list
    // order.
    if (answer.find_first_not_of(" ,") == std::string::npos) {
        ListIterator<FileBuffer> it(list.buffers);
        for (const FileBuffer* b = it.first(); b; b = it.next())
            if (mergeable(*b))
                paths.emplace_back(static_cast<const char*>(b->text.fileInfo->fullName));
    }
    if (paths.empty())
        return "No files to merge";
    return "";
}
