#pragma once

#include "timestamp.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One file merged into the others' lines by time.
struct MergeSource {
    std::string path;
    // Its short name in the merged view's gutter.
    std::string label;
    // Its style's own timestamp, when it has one.
    TimestampLayout layout;
};

// Where a merged line came from: the source's place in the list and the
// line's number in that file (0 for its first); -1 for a line not merged yet.
struct MergeOrigin {
    int source = -1;
    std::int64_t line = -1;
};

// The origin of each merged line, eight bytes a line: the merging thread
// appends and publishes, any thread reads what is published, without a lock
// (blocks of lines never move once made).
class MergeTable {
public:
    MergeTable();
    ~MergeTable();
    MergeTable(const MergeTable&) = delete;
    MergeTable& operator=(const MergeTable&) = delete;

    // The writer: false when there is no room (or memory) for another line.
    bool append(int source, std::int64_t line);
    void publish() { m_published.store(m_appended, std::memory_order_release); }
    std::int64_t count() const { return static_cast<std::int64_t>(m_published.load(std::memory_order_acquire)); }
    MergeOrigin at(std::int64_t i) const;

private:
    static constexpr int BlockBits = 20;
    static constexpr std::uint64_t BlockLines = std::uint64_t(1) << BlockBits;
    static constexpr std::size_t MaxBlocks = std::size_t(1) << 14;
    std::unique_ptr<std::atomic<std::uint64_t*>[]> m_blocks;
    std::uint64_t m_appended = 0;
    std::atomic<std::uint64_t> m_published{0};
};

// Several files merged into one text by the times of their lines, in a
// thread of its own that reads each file by its descriptor in large pieces
// and writes the merged lines onto a stream, read as a pipe is. A line's
// time is its first timestamp (timestamp.h); a line without one goes with the
// line before it in its file (untimed lines before a file's first time come
// first), and lines of equal times keep the files' order. Each merged line
// ends with a line feed (CR LF and a lone CR end a line as LF does, and so
// does a NUL byte, as they do in a file's own view), so that the merged
// text's lines and the table's entries are the same.
//
// While it follows, the files are looked at again as they grow: new lines
// come in the order of their times as they arrive, and a file rotated
// (another file takes its name) or truncated is read again by its name from
// its start. Reading the stream's end stops it, as does the end of the Merge.
class Merge {
public:
    // The longest list merged: the table's room for a source.
    static constexpr std::size_t MaxSources = 255;
    // Opens the sources (those that cannot be opened are left out, their
    // problem told by problem()) and starts merging them onto a stream: the
    // merge, with fd the descriptor to read the stream from (the caller
    // owns it); null, errno set, when none could be opened or no stream
    // made.
    static std::shared_ptr<Merge> start(std::vector<MergeSource> sources, bool follow, int& fd);
    // Stops the merge and waits (a second at most) for its thread to end.
    ~Merge();
    Merge(const Merge&) = delete;
    Merge& operator=(const Merge&) = delete;

    const std::vector<MergeSource>& sources() const;
    // Where merged line i came from.
    MergeOrigin origin(std::int64_t i) const;
    // The lines merged so far.
    std::int64_t merged() const;
    // Whether the files are still being looked at for new lines.
    bool following() const;
    // Stops following: what the files hold now is merged, then the stream
    // ends.
    void stopFollowing();
    // Stops merging at once; the stream ends.
    void stop();
    // Why a source was left out or stopped being read ("app.log: No such
    // file or directory"); empty when none was.
    std::string problem() const;
    // The same, once: what is told is not told again.
    std::string takeProblem();

    struct Shared;

private:
    explicit Merge(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    std::shared_ptr<Shared> m_shared;
};

// Short names for the files of a merge, in the gutter: each file's name cut to
// at most LabelCells characters; when two would be the same, each is its tag
// (1 to 9, then a to z, by place) and its name cut shorter.
constexpr int LabelCells = 8;
std::vector<std::string> mergeLabels(const std::vector<std::string>& paths);
