#pragma once

#include <cstdint>
#include <memory>

// A regular file's bytes mapped read-only where they lie. A page past the
// file's end (the file shrank under the mapping) reads as zeros instead of
// raising SIGBUS.
//
// Reads of a mapping are guarded from any thread: the SIGBUS handler runs on
// the thread that touched the missing page, and the table it looks in is read
// without locks, so the main thread, an indexer and a search may all read one
// mapping at once. Only destroying a mapping while another thread still reads
// it is a fault of the caller.
//
// The last page that holds file bytes (the one with the end of the file in
// it, or the page after the last when the size is a whole number of pages) is
// a copy taken by map(), with zeros after the size: the byte after the last
// stays 0 even when the file grows later, which a live page of the file could
// not promise. Bytes [0, liveSize()) are the file's own pages.
class FileMapping {
public:
    // How many mappings may be alive at once; one more fails with EMFILE.
    static constexpr int maxLive = 256;

    // Maps size bytes of fd from offset 0, plus one readable byte past the
    // end that reads 0 (data()[size] == 0 always holds). size 0 gives an
    // empty mapping whose data() points at a static "" (no mmap). Null with
    // error set (an errno) when it cannot be mapped: ENODEV for a file that
    // is not regular, EINVAL for a negative size, EMFILE when maxLive
    // mappings are alive.
    static std::unique_ptr<FileMapping> map(int fd, std::int64_t size, int& error);
    // The same, in address space kept for the file to grow to reserve bytes
    // (at least size): grow() maps what is added to it later, and data()
    // never moves. Even a size of 0 is mapped then.
    static std::unique_ptr<FileMapping> mapGrowing(int fd, std::int64_t size, std::int64_t reserve, int& error);
    // Unmaps, and forgets the range in the guard first.
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    const char* data() const { return m_data; }
    std::int64_t size() const { return m_size; }
    // Where the copied last page starts: bytes before it read the file as it
    // is now (zeros where it shrank), bytes from it on are as map() saw them.
    std::int64_t liveSize() const { return m_liveSize; }
    // True once a page inside [0, size) was found gone (the file shrank):
    // the view then knows it shows zeros where the file's bytes were. A file
    // cut inside a page reads zeros after its new end in that page without
    // any fault, so only a look at the file's size tells of that.
    bool shrank() const;
    // Hints that [offset, offset+length) is about to be read in order. Where
    // the kernel can, the pages are read in and entered in the page tables
    // before this returns, so hint a stretch at a time rather than the whole
    // file; elsewhere read-ahead is started. Errors are ignored. Safe on any
    // range, clipped to the mapping.
    void willRead(std::int64_t offset, std::int64_t length) const;
    // Maps the file's bytes up to newSize (from fd, the file mapped): the
    // pages added are the file's own, and a new copied last page holds the
    // rest, put in place whole, so that a thread reading the bytes up to the
    // old size meanwhile reads them unchanged. Nothing happens for a newSize
    // not past size(). False with error set when the file has no longer
    // newSize bytes (EIO), newSize passes the reserve (EFBIG), or the system
    // refuses (its errno); the mapping then stays as it was. grow(), size()
    // and liveSize() belong to one thread; data() to any.
    bool grow(int fd, std::int64_t newSize, int& error);
    // The most size() may grow to.
    std::int64_t reserve() const { return m_reserve; }

private:
    FileMapping() = default;

    const char* m_data = "";
    std::int64_t m_size = 0;
    std::int64_t m_liveSize = 0;
    std::int64_t m_reserve = 0;
    std::size_t m_length = 0; // the whole mapped range, 0 when nothing is mapped
    int m_slot = -1;          // its place in the guard's table, -1 when unguarded
};
