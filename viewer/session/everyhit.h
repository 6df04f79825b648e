#pragma once

#include "filebuffer.h"
#include "searchengine.h"
#include "viewplace.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a list of hits looks for: a text, matched as a search matches it.
struct HitSearch {
    std::string text;
    bool caseSensitive = true;
    bool regular = false;
    bool operator==(const HitSearch&) const = default;
};

// One line that holds a match: its buffer and its number.
struct Hit {
    FileBuffer* buffer = nullptr;
    std::int64_t line = -1;
};

// Every line of a row of buffers that holds a match, in the order of the
// buffers and then of their lines. The buffers are searched one at a time
// with the filter's sifting (the lines numbered as the line index numbers
// them); a search that was stopped keeps what it found, and going on takes
// up the buffer where it stopped. A buffer it had to load for the search is
// released again when it holds no hit (and files are not kept loaded).
//
// Buffers it is given to own (files not loaded yet) are handed to adopt,
// in their order, when they hold a hit, and dropped when they do not.
class HitList {
public:
    using Adopt = std::function<FileBuffer*(std::unique_ptr<FileBuffer>)>;

    HitList() = default;
    HitList(HitSearch search, std::vector<FileBuffer*> buffers);
    HitList(HitSearch search, std::vector<std::unique_ptr<FileBuffer>> owned, Adopt adopt);
    HitList(HitList&&) = default;
    HitList& operator=(HitList&&) = default;

    const HitSearch& search() const { return m_search; }
    // Whether it was made for this search over these buffers, in this
    // order, none of them read again since its search began.
    bool isOf(const HitSearch& search, const std::vector<FileBuffer*>& buffers) const;
    // A buffer it lists is gone (closed): the hits are not to be shown.
    bool refersTo(const FileBuffer* buffer) const;

    // Searches the next buffer (or goes on with the one stopped in), asking
    // stop between pieces of its bytes; false when stop stopped it. The
    // context is what loading a buffer is given.
    bool searchNext(const StopCheck& stop, const LoadContext& context);
    // Every buffer searched.
    bool done() const { return m_next >= fileCount(); }
    // The buffers searched whole so far, and how many there are.
    int searched() const { return m_next; }
    int fileCount() const { return static_cast<int>(m_files.size()); }
    // The files that hold a hit, so far.
    int filesWithHits() const;

    std::int64_t count() const;
    // The index-th hit (0 <= index < count()).
    Hit at(std::int64_t index) const;

    // Where the list's cursor and its page's first row stand.
    std::int64_t current = 0;
    std::int64_t top = 0;

private:
    struct File {
        FileBuffer* buffer = nullptr;
        // What the buffer was of: a buffer closed since may leave its
        // place to another one.
        std::string fullName;
        std::unique_ptr<FileBuffer> owned;
        // The file's size and last write when its search began: another
        // means it was read again since, and its hits may be elsewhere.
        std::int64_t size = 0;
        Date date;
        Time time;
        LineFilter found;
        bool wasLoaded = false;
        bool started = false;
    };
    void finish(File& file);

    HitSearch m_search;
    std::vector<File> m_files;
    Adopt m_adopt;
    int m_next = 0;
};
