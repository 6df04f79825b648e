// Every line of a row of buffers that holds a match, found with the
// filter's sifting a buffer at a time.

#include "everyhit.h"

#include "session.h"
#include "sift.h"

#include <algorithm>

// Borrows the buffers and keeps each one's full name, so that isOf can tell when a closed buffer's
// place has gone to another file.
HitList::HitList(HitSearch search, std::vector<FileBuffer*> buffers) : m_search(std::move(search))
{
    m_files.reserve(buffers.size());
    for (FileBuffer* b : buffers) {
        File file;
        file.buffer = b;
        file.fullName = b->text.fileInfo->fullName;
        m_files.push_back(std::move(file));
    }
}

// Owned buffers keep no full name, and the adopter being set is what makes isOf turn the list
// down.
HitList::HitList(HitSearch search, std::vector<std::unique_ptr<FileBuffer>> owned, Adopt adopt)
    : m_search(std::move(search)), m_adopt(std::move(adopt))
{
    m_files.reserve(owned.size());
    for (auto& b : owned) {
        File file;
        file.buffer = b.get();
        file.owned = std::move(b);
        m_files.push_back(std::move(file));
    }
}

bool HitList::isOf(const HitSearch& search, const std::vector<FileBuffer*>& buffers) const
{
    // A list that has an adopter is never reused, whatever its search and buffers.
    if (!(search == m_search) || buffers.size() != m_files.size() || m_adopt)
        return false;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const File& file = m_files[i];
        const FileInfo& info = *buffers[i]->text.fileInfo;
        if (file.buffer != buffers[i] || file.fullName != static_cast<const char*>(info.fullName))
            return false;
        // Only a file whose search has begun has a size, date and time to compare; one not yet
        // started is matched by pointer and name alone.
        if (file.started && (file.size != info.size || !(file.date == info.date) || !(file.time == info.time)))
            return false;
    }
    return true;
}

bool HitList::refersTo(const FileBuffer* buffer) const
{
    return std::any_of(m_files.begin(), m_files.end(), [buffer](const File& f) { return f.buffer == buffer; });
}

bool HitList::searchNext(const StopCheck& stop, const LoadContext& context)
{
    if (done())
        return true;
    // m_next stays on a file that was stopped in, so the next call takes it up again with first
    // false, and its found lines are kept.
    File& file = m_files[static_cast<std::size_t>(m_next)];
    FileBuffer& buffer = *file.buffer;
    const bool first = !file.started;
    if (first) {
        file.started = true;
        // Taken before loading, so that finish can tell whether the search itself loaded the
        // buffer.
        file.wasLoaded = buffer.text.isLoaded();
        file.found.text = m_search.text.c_str();
        file.found.caseSensitive = m_search.caseSensitive;
        file.found.regular = m_search.regular;
    }
    if (!buffer.text.isLoaded()) {
        LoadContext quiet = context;
        quiet.stop = stop;
        // A file that cannot be read holds no hit.
        if (buffer.load(quiet).problem.length() > 0 && !buffer.text.data) {
            finish(file);
            ++m_next;
            return !(stop && stop());
        }
    }
    // Taken after loading, so they describe the text that is actually searched.
    if (first) {
        const FileInfo& info = *buffer.text.fileInfo;
        file.size = info.size;
        file.date = info.date;
        file.time = info.time;
    }
    SearchPattern pattern = filterPattern(file.found, buffer);
    bool whole = true;
    // A pattern that has an error leaves whole true, so the file is finished with no hits.
    if (!pattern.error()) {
        pattern.stopWhen(stop);
        pattern.waitWith(context);
        buffer.catchUp();
        whole = siftFoundLines(buffer, pattern, file.found);
    }
    // Hits found in a file of its own make it a buffer of the session at
    // once, so that every hit listed can be shown.
    if (file.owned && !file.found.lines.empty())
        file.buffer = m_adopt(std::move(file.owned));
    // m_next is left alone, so the next call resumes in this file.
    if (!whole)
        return false;
    finish(file);
    ++m_next;
    return true;
}

void HitList::finish(File& file)
{
    // A file with hits keeps its buffer.
    if (!file.found.lines.empty())
        return;
    if (file.owned) {
        file.owned.reset();
        file.buffer = nullptr;
    } else if (!file.wasLoaded && file.buffer != session().currentBuffer()) {
        BufferList::release(*file.buffer);
    }
}

int HitList::filesWithHits() const
{
    return static_cast<int>(
        std::count_if(m_files.begin(), m_files.end(), [](const File& f) { return !f.found.lines.empty(); }));
}

std::int64_t HitList::count() const
{
    std::int64_t n = 0;
    for (const File& f : m_files)
        n += f.found.lines.size();
    return n;
}

Hit HitList::at(std::int64_t index) const
{
    for (const File& f : m_files) {
        const std::int64_t n = f.found.lines.size();
        // Steps across files by subtracting each one's count. With 3 and 2 hits, index 4 becomes
        // 1, which gives the second file's lines[1]. Past the end it gives a Hit with a null
        // buffer and line -1.
        if (index < n)
            return Hit{f.buffer, f.found.lines[index]};
        index -= n;
    }
    return {};
}
