#include "mapping.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <csignal>
#include <mutex>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The size of a huge page on x86-64 and on ARM64 with 4 KiB pages.
constexpr std::size_t HugePageBytes = std::size_t(2) << 20;

// One guarded range: [begin, end) is the whole mapping, fileEnd the address
// where the file ended when it was mapped (or last grown; that one field
// may change alone, read as it was or as it is). The SIGBUS handler reads slots
// while other threads fill and clear them, so each slot carries a sequence
// number, odd while a writer changes it (a seqlock): the handler trusts what
// it read only when the number was even and the same before and after.
struct GuardSlot {
    std::atomic<std::uint64_t> sequence {0};
    std::atomic<std::uintptr_t> begin {0};
    std::atomic<std::uintptr_t> end {0};
    std::atomic<std::uintptr_t> fileEnd {0};
    std::atomic<bool> shrank {false};
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// The process-wide state of the SIGBUS guard, all of it. Writers (map() and
// the destructor, on any thread) take the mutex among themselves; the handler
// takes nothing and only reads the atomics. Signal-handler state installed
// once and never reset (no part of resetRun): each slot is let go by the
// mapping that holds it.
struct SigbusGuard {
    GuardSlot slots[FileMapping::maxLive];
    bool used[FileMapping::maxLive] = {}; // under the mutex
    std::mutex writers;
    std::once_flag installed;
    std::atomic<std::uintptr_t> pageSize {0};
    // What SIGBUS did before the guard: a fault the guard does not own goes
    // there (the default action, or the handler that gives the terminal back
    // before the program ends). Written once, before the guard is installed.
    struct sigaction previous {};
};

constinit SigbusGuard theSigbusGuard;

void writeSlot(GuardSlot& slot, std::uintptr_t begin, std::uintptr_t end, std::uintptr_t fileEnd)
{
    // Each field is stored with release: a reader that sees any new field
    // also sees the odd sequence number stored before it, and gives up.
    std::uint64_t sequence = slot.sequence.load(std::memory_order_relaxed);
    slot.sequence.store(sequence + 1, std::memory_order_relaxed);
    slot.begin.store(begin, std::memory_order_release);
    slot.end.store(end, std::memory_order_release);
    slot.fileEnd.store(fileEnd, std::memory_order_release);
    slot.shrank.store(false, std::memory_order_release);
    slot.sequence.store(sequence + 2, std::memory_order_release);
}

// The slot whose range holds address, read consistently; -1 when none does.
// A slot caught half-written is being filled for a mapping nobody reads yet
// or cleared for one nobody may read any more, so it is passed over.
int findSlot(std::uintptr_t address, std::uintptr_t& fileEnd)
{
    for (int i = 0; i < FileMapping::maxLive; ++i) {
        GuardSlot& slot = theSigbusGuard.slots[i];
        std::uint64_t before = slot.sequence.load(std::memory_order_acquire);
        if (before & 1)
            continue;
        std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        std::uintptr_t end = slot.end.load(std::memory_order_acquire);
        std::uintptr_t slotFileEnd = slot.fileEnd.load(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) != before)
            continue;
        if (address >= begin && address < end) {
            fileEnd = slotFileEnd;
            return i;
        }
    }
    return -1;
}

// A SIGBUS the guard does not own does what it would have done without the
// guard: the action from before the guard takes it over.
void passOn(const siginfo_t* info)
{
    sigaction(SIGBUS, &theSigbusGuard.previous, nullptr);
    // A fault happens again when the handler returns and meets that action with
    // its own address; a signal somebody sent must be sent again.
    if (info->si_code <= 0)
        raise(SIGBUS);
}

// Runs on the thread that touched the page. Only lock-free atomics and the
// system calls mmap, sigaction and raise are used, all safe in a handler.
void onSigbus(int, siginfo_t* info, void*)
{
    int savedErrno = errno;
    auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    std::uintptr_t fileEnd = 0;
    int slot = info->si_code > 0 ? findSlot(address, fileEnd) : -1;
    if (slot < 0) {
        passOn(info);
        errno = savedErrno;
        return;
    }
    // The page's file bytes are gone. A private anonymous page put in its
    // place reads as zeros and the faulting read is retried on it when the
    // handler returns. This is safe because the page lies wholly inside a
    // range this process mapped read-only and still holds (the slot says so):
    // nothing else lives there, nobody can write through it, and the
    // destructor's munmap of the whole range takes the zero page with it.
    // Two threads faulting on one page both put a zero page there; either
    // order gives the same page.
    //
    // The system call is made directly, not through mmap(): a thread
    // sanitizer takes mmap() for a write of the whole page and would report
    // the other threads' reads of it as races, where the kernel swaps the
    // page in one step and nothing is ever written.
    std::uintptr_t pageSize = theSigbusGuard.pageSize.load(std::memory_order_relaxed);
    std::uintptr_t page = address & ~(pageSize - 1);
    // syscall() reads each argument as a long, so each is passed as one.
    long zero = syscall(SYS_mmap, static_cast<long>(page), static_cast<long>(pageSize), long {PROT_READ},
                        long {MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS}, -1L, 0L);
    if (zero == -1) {
        passOn(info);
        errno = savedErrno;
        return;
    }
    if (page < fileEnd)
        theSigbusGuard.slots[slot].shrank.store(true, std::memory_order_relaxed);
    errno = savedErrno;
}

void installGuard()
{
    theSigbusGuard.pageSize.store(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)),
                                 std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_sigaction = onSigbus;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &theSigbusGuard.previous);
}

int claimSlot()
{
    std::lock_guard lock(theSigbusGuard.writers);
    for (int i = 0; i < FileMapping::maxLive; ++i) {
        if (!theSigbusGuard.used[i]) {
            theSigbusGuard.used[i] = true;
            return i;
        }
    }
    return -1;
}

void releaseSlot(int slot)
{
    std::lock_guard lock(theSigbusGuard.writers);
    writeSlot(theSigbusGuard.slots[slot], 0, 0, 0);
    theSigbusGuard.used[slot] = false;
}

void publishSlot(int slot, const char* begin, std::size_t length, std::int64_t size)
{
    auto first = reinterpret_cast<std::uintptr_t>(begin);
    std::lock_guard lock(theSigbusGuard.writers);
    writeSlot(theSigbusGuard.slots[slot], first, first + length, first + static_cast<std::uintptr_t>(size));
}

// Reads [offset, offset + length) of fd into buffer, stopping early at the
// end of the file; the count read, or -1 with errno set.
std::int64_t readAt(int fd, char* buffer, std::int64_t length, std::int64_t offset)
{
    std::int64_t done = 0;
    while (done < length) {
        ssize_t n = pread(fd, buffer + done, static_cast<std::size_t>(length - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// A page of its own, anonymous and read-only, holding count bytes of fd from
// offset and zeros after them; copied says how many the file still had.
// Null with error set when no page could be had.
char* copiedPage(int fd, std::int64_t offset, std::int64_t count, std::int64_t& copied, int& error)
{
    const auto pageSize = static_cast<std::size_t>(theSigbusGuard.pageSize.load(std::memory_order_relaxed));
    void* page = mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        error = errno;
        return nullptr;
    }
    copied = readAt(fd, static_cast<char*>(page), count, offset);
    if (copied < 0 || mprotect(page, pageSize, PROT_READ) != 0) {
        error = errno;
        munmap(page, pageSize);
        return nullptr;
    }
    return static_cast<char*>(page);
}

// A grown file's end, for the guard to tell a shrunk file's pages from the
// rest: one store, which a handler reads as it was or as it is.
void moveFileEnd(int slot, const char* fileEnd)
{
    theSigbusGuard.slots[slot].fileEnd.store(reinterpret_cast<std::uintptr_t>(fileEnd), std::memory_order_release);
}

std::int64_t clampedEnd(std::int64_t offset, std::int64_t length)
{
    std::int64_t end = 0;
    if (__builtin_add_overflow(offset, length, &end))
        return length > 0 ? INT64_MAX : INT64_MIN;
    return end;
}

} // namespace

std::unique_ptr<FileMapping> FileMapping::map(int fd, std::int64_t size, int& error)
{
    return mapGrowing(fd, size, size, error);
}

std::unique_ptr<FileMapping> FileMapping::mapGrowing(int fd, std::int64_t size, std::int64_t reserve, int& error)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = errno;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = ENODEV;
        return nullptr;
    }
    if (size < 0 || reserve < size) {
        error = EINVAL;
        return nullptr;
    }
    std::unique_ptr<FileMapping> mapping(new FileMapping);
    if (reserve == 0)
        return mapping;
    std::call_once(theSigbusGuard.installed, installGuard);
    const auto pageSize = static_cast<std::int64_t>(theSigbusGuard.pageSize.load(std::memory_order_relaxed));
    if (reserve > PTRDIFF_MAX - 2 * pageSize) {
        error = ENOMEM;
        return nullptr;
    }
    mapping->m_slot = claimSlot();
    if (mapping->m_slot < 0) {
        error = EMFILE;
        return nullptr;
    }
    // Address space for the whole reserve and a page after it, none of it
    // usable yet: the file's whole pages go in where they lie, then the
    // page after them, anonymous, with the copied rest of the file and then
    // zeros.
    const std::int64_t live = size / pageSize * pageSize;
    const auto length = static_cast<std::size_t>(reserve / pageSize * pageSize + pageSize);
    // A reserve of a huge page or more starts on a huge page's boundary, as
    // the file's offset 0 does: the system can then map the file's large
    // pages in the page cache whole, which makes the first read of a big
    // file's bytes a good part faster. The slack is given back.
    const std::size_t slack = length >= HugePageBytes ? HugePageBytes : 0;
    void* base = mmap(nullptr, length + slack, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        error = errno;
        return nullptr;
    }
    char* bytes = static_cast<char*>(base);
    if (slack > 0) {
        const auto address = reinterpret_cast<std::uintptr_t>(bytes);
        const std::size_t head = (HugePageBytes - address % HugePageBytes) % HugePageBytes;
        if (head > 0)
            munmap(bytes, head);
        if (slack - head > 0)
            munmap(bytes + head + length, slack - head);
        bytes += head;
    }
    mapping->m_data = bytes;
    mapping->m_size = size;
    mapping->m_liveSize = live;
    mapping->m_length = length;
    mapping->m_reserve = reserve;
    std::int64_t copied = 0;
    char* last = copiedPage(fd, live, size - live, copied, error);
    if (!last)
        return nullptr;
    if (mremap(last, static_cast<std::size_t>(pageSize), static_cast<std::size_t>(pageSize),
               MREMAP_MAYMOVE | MREMAP_FIXED, bytes + live) == MAP_FAILED) {
        error = errno;
        munmap(last, static_cast<std::size_t>(pageSize));
        return nullptr;
    }
    if (live > 0
        && mmap(bytes, static_cast<std::size_t>(live), PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
        error = errno;
        return nullptr;
    }
    publishSlot(mapping->m_slot, bytes, length, size);
    if (copied < size - live)
        theSigbusGuard.slots[mapping->m_slot].shrank.store(true, std::memory_order_relaxed);
    return mapping;
}

bool FileMapping::grow(int fd, std::int64_t newSize, int& error)
{
    if (newSize <= m_size)
        return true;
    if (newSize > m_reserve) {
        error = EFBIG;
        return false;
    }
    const auto pageSize = static_cast<std::int64_t>(theSigbusGuard.pageSize.load(std::memory_order_relaxed));
    const std::int64_t live = newSize / pageSize * pageSize;
    std::int64_t copied = 0;
    char* last = copiedPage(fd, live, newSize - live, copied, error);
    if (!last)
        return false;
    if (copied < newSize - live) {
        munmap(last, static_cast<std::size_t>(pageSize));
        error = EIO;
        return false;
    }
    char* bytes = const_cast<char*>(m_data);
    // The file's pages replace the copied page (its bytes the same) and
    // the reserve after it; the new copied page then takes its place in
    // one step. Other threads may read the old copied page meanwhile: the
    // kernel swaps the pages under them, and nothing is written. The system
    // calls are made directly, as in the guard, so that a thread sanitizer
    // does not take them for writes of the pages.
    if (live > m_liveSize
        && syscall(SYS_mmap, reinterpret_cast<long>(bytes + m_liveSize), static_cast<long>(live - m_liveSize),
                   long {PROT_READ}, long {MAP_SHARED | MAP_FIXED}, static_cast<long>(fd),
                   static_cast<long>(m_liveSize)) == -1) {
        error = errno;
        munmap(last, static_cast<std::size_t>(pageSize));
        return false;
    }
    m_liveSize = live;
    if (syscall(SYS_mremap, reinterpret_cast<long>(last), static_cast<long>(pageSize), static_cast<long>(pageSize),
                long {MREMAP_MAYMOVE | MREMAP_FIXED}, reinterpret_cast<long>(bytes + live)) == -1) {
        error = errno;
        munmap(last, static_cast<std::size_t>(pageSize));
        return false;
    }
    m_size = newSize;
    moveFileEnd(m_slot, bytes + newSize);
    return true;
}

FileMapping::~FileMapping()
{
    // The range leaves the table before it is unmapped: an address freed here
    // may be handed to another mapping at once, and a fault there must not be
    // taken for this one.
    if (m_slot >= 0)
        releaseSlot(m_slot);
    if (m_length > 0)
        munmap(const_cast<char*>(m_data), m_length);
}

bool FileMapping::shrank() const
{
    return m_slot >= 0 && theSigbusGuard.slots[m_slot].shrank.load(std::memory_order_relaxed);
}

void FileMapping::willRead(std::int64_t offset, std::int64_t length) const
{
    // Only the live pages: the copied page is in memory already.
    std::int64_t begin = offset < 0 ? 0 : offset;
    std::int64_t end = clampedEnd(offset, length);
    if (end > m_liveSize)
        end = m_liveSize;
    if (begin >= end)
        return;
    const auto pageSize = static_cast<std::int64_t>(theSigbusGuard.pageSize.load(std::memory_order_relaxed));
    begin = begin / pageSize * pageSize;
    void* start = const_cast<char*>(m_data + begin);
    auto span = static_cast<std::size_t>(end - begin);
    // MADV_POPULATE_READ (Linux 5.14) reads the pages and fills the page
    // tables; a page past the end of a shrunk file makes it stop with EFAULT
    // rather than raise SIGBUS. Older kernels refuse it with EINVAL and get
    // read-ahead instead.
#ifdef MADV_POPULATE_READ
    if (madvise(start, span, MADV_POPULATE_READ) == 0 || errno != EINVAL)
        return;
#endif
    madvise(start, span, MADV_WILLNEED);
}
