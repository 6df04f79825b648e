#include "mapping.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::int64_t P = sysconf(_SC_PAGESIZE);

// Temporary files of patterned bytes (never 0, so a zero read shows a page
// that is gone), removed with the fixture.
class MappingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "vdr-mapping-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        m_dir = templ;
    }

    void TearDown() override
    {
        for (int fd : m_fds)
            close(fd);
        fs::remove_all(m_dir);
    }

    static char patternAt(std::int64_t i) { return static_cast<char>('!' + i % 90); }

    // A new file of size patterned bytes, open for reading.
    int makeFile(std::int64_t size)
    {
        fs::path path = m_dir / ("f" + std::to_string(m_fds.size()));
        std::string bytes(static_cast<std::size_t>(size), '\0');
        for (std::int64_t i = 0; i < size; ++i)
            bytes[static_cast<std::size_t>(i)] = patternAt(i);
        int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(out, 0);
        EXPECT_EQ(write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(out);
        int fd = open(path.c_str(), O_RDWR);
        EXPECT_GE(fd, 0);
        m_fds.push_back(fd);
        return fd;
    }

    static std::unique_ptr<FileMapping> mapWhole(int fd, std::int64_t size)
    {
        int error = 0;
        auto mapping = FileMapping::map(fd, size, error);
        EXPECT_NE(mapping, nullptr) << std::strerror(error);
        return mapping;
    }

    fs::path m_dir;
    std::vector<int> m_fds;
};

TEST_F(MappingTest, ReadsTheFileWithAZeroAfterItsLastByte)
{
    const std::int64_t sizes[] = {1, 100, P - 1, P, P + 1, 2 * P, 3 * P + 5, 16 * P};
    for (std::int64_t size : sizes) {
        int fd = makeFile(size);
        auto mapping = mapWhole(fd, size);
        ASSERT_NE(mapping, nullptr);
        ASSERT_EQ(mapping->size(), size);
        std::int64_t wrong = 0;
        for (std::int64_t i = 0; i < size; ++i)
            wrong += mapping->data()[i] != patternAt(i);
        EXPECT_EQ(wrong, 0) << "size " << size;
        EXPECT_EQ(mapping->data()[size], '\0') << "size " << size;
        EXPECT_FALSE(mapping->shrank()) << "size " << size;
    }
}

TEST_F(MappingTest, SizeZeroIsAnEmptyStringWithoutAMapping)
{
    for (std::int64_t fileSize : {std::int64_t(0), 3 * P}) {
        auto mapping = mapWhole(makeFile(fileSize), 0);
        ASSERT_NE(mapping, nullptr);
        EXPECT_EQ(mapping->size(), 0);
        ASSERT_NE(mapping->data(), nullptr);
        EXPECT_EQ(mapping->data()[0], '\0');
        EXPECT_FALSE(mapping->shrank());
        mapping->willRead(0, 100);
    }
}

// A mapping made to grow takes in what was added to the file at grow(), in
// place: its start never moves, the bytes before read the same, the byte
// after the new last is 0. Past the room kept for it, or past the file's
// end, it stays as it was.
TEST_F(MappingTest, AGrowingMappingTakesInWhatWasAddedInPlace)
{
    struct Case {
        std::int64_t size;
        std::int64_t added;
    };
    const Case cases[] = {{0, 1}, {1, P - 1}, {P - 1, 1}, {P, P}, {P + 1, 3 * P + 5}, {2 * P + 7, 10}};
    for (const Case& c : cases) {
        const int fd = makeFile(c.size);
        int error = 0;
        auto mapping = FileMapping::mapGrowing(fd, c.size, c.size + 4 * P, error);
        ASSERT_NE(mapping, nullptr) << std::strerror(error);
        const char* data = mapping->data();
        const std::int64_t grown = c.size + c.added;
        std::string more;
        for (std::int64_t i = c.size; i < grown; ++i)
            more += patternAt(i);
        ASSERT_EQ(pwrite(fd, more.data(), more.size(), c.size), static_cast<ssize_t>(more.size()));
        EXPECT_EQ(data[c.size], '\0') << "size " << c.size << ": not before grow()";

        ASSERT_TRUE(mapping->grow(fd, grown, error)) << std::strerror(error);
        EXPECT_EQ(mapping->data(), data);
        EXPECT_EQ(mapping->size(), grown);
        std::int64_t wrong = 0;
        for (std::int64_t i = 0; i < grown; ++i)
            wrong += data[i] != patternAt(i);
        EXPECT_EQ(wrong, 0) << "size " << c.size << " grown to " << grown;
        EXPECT_EQ(data[grown], '\0') << "size " << c.size;
        EXPECT_FALSE(mapping->shrank());

        // Past the room, or past the file: as it was.
        EXPECT_FALSE(mapping->grow(fd, c.size + 4 * P + 1, error));
        EXPECT_EQ(error, EFBIG);
        EXPECT_FALSE(mapping->grow(fd, grown + 1, error));
        EXPECT_EQ(error, EIO);
        EXPECT_EQ(mapping->size(), grown);
        EXPECT_EQ(data[grown - 1], patternAt(grown - 1));
        EXPECT_EQ(data[grown], '\0');
    }
}

// A file being appended to (a log) must not put its new bytes where the
// mapping promises a 0.
TEST_F(MappingTest, ByteAfterTheLastStaysZeroWhenTheFileGrows)
{
    for (std::int64_t size : {P - 10, P, 2 * P, 2 * P + 7}) {
        int fd = makeFile(size);
        auto mapping = mapWhole(fd, size);
        ASSERT_NE(mapping, nullptr);
        std::string more(static_cast<std::size_t>(P), 'x');
        ASSERT_EQ(pwrite(fd, more.data(), more.size(), size), static_cast<ssize_t>(more.size()));
        EXPECT_EQ(mapping->data()[size], '\0') << "size " << size;
        EXPECT_EQ(mapping->data()[size - 1], patternAt(size - 1)) << "size " << size;
    }
    // Grown before it was mapped: the size asked for still ends it.
    int fd = makeFile(3 * P);
    auto mapping = mapWhole(fd, P + 1);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->data()[P], patternAt(P));
    EXPECT_EQ(mapping->data()[P + 1], '\0');
}

TEST_F(MappingTest, WhatCannotBeMappedGivesNullAndTheReason)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    m_fds.push_back(pipeFds[0]);
    m_fds.push_back(pipeFds[1]);
    int dirFd = open(m_dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirFd, 0);
    m_fds.push_back(dirFd);
    const struct {
        const char* what;
        int fd;
        std::int64_t size;
        int error;
    } cases[] = {
        {"closed descriptor", -1, 10, EBADF},
        {"pipe", pipeFds[0], 10, ENODEV},
        {"directory", dirFd, 10, ENODEV},
        {"negative size", makeFile(10), -1, EINVAL},
    };
    for (const auto& c : cases) {
        int error = 0;
        EXPECT_EQ(FileMapping::map(c.fd, c.size, error), nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

// Every byte of a mapping whose file shrank reads without a crash: the file's
// bytes up to its new end, zeros after them in the file's own pages, and the
// copied last page as it was.
TEST_F(MappingTest, ShrunkFileReadsZerosWhereItsPagesWent)
{
    const std::int64_t size = 5 * P + 100;
    const struct {
        const char* what;
        std::int64_t fileSize;
        std::int64_t newSize;
        bool shrank;
    } cases[] = {
        {"to nothing", size, 0, true},
        {"to half", size, size / 2, true},
        {"whole pages, to nothing", 4 * P, 0, true},
        {"whole pages, to half", 4 * P, 2 * P, true},
        {"inside a live page", size, 4 * P + 10, false},
        {"inside the copied page", size, 5 * P + 10, false},
    };
    for (const auto& c : cases) {
        int fd = makeFile(c.fileSize);
        auto mapping = mapWhole(fd, c.fileSize);
        ASSERT_NE(mapping, nullptr);
        int untouchedFd = makeFile(c.fileSize);
        auto untouched = mapWhole(untouchedFd, c.fileSize);
        ASSERT_NE(untouched, nullptr);
        ASSERT_EQ(ftruncate(fd, c.newSize), 0);

        std::int64_t wrong = 0;
        for (std::int64_t i = 0; i <= c.fileSize; ++i) {
            char expected = i < c.newSize || (i >= mapping->liveSize() && i < c.fileSize) ? patternAt(i) : '\0';
            wrong += mapping->data()[i] != expected;
            wrong += untouched->data()[i] != (i < c.fileSize ? patternAt(i) : '\0');
        }
        EXPECT_EQ(wrong, 0) << c.what;
        EXPECT_EQ(mapping->shrank(), c.shrank) << c.what;
        EXPECT_FALSE(untouched->shrank()) << c.what;
    }
}

TEST_F(MappingTest, ShrunkBeforeItWasMappedIsShrunkToo)
{
    int fd = makeFile(3 * P + 10);
    ASSERT_EQ(ftruncate(fd, P), 0);
    auto wholePages = mapWhole(fd, 3 * P + 10);
    ASSERT_NE(wholePages, nullptr);
    EXPECT_EQ(wholePages->data()[2 * P], '\0');
    EXPECT_TRUE(wholePages->shrank());
    auto copiedPage = mapWhole(fd, P + 10);
    ASSERT_NE(copiedPage, nullptr);
    EXPECT_EQ(copiedPage->data()[P], '\0');
    EXPECT_TRUE(copiedPage->shrank());
}

TEST_F(MappingTest, ThreadsReadAShrunkMappingAtOnce)
{
    const std::int64_t size = 256 * P;
    int fd = makeFile(size);
    auto mapping = mapWhole(fd, size);
    ASSERT_NE(mapping, nullptr);
    ASSERT_EQ(ftruncate(fd, 0), 0);

    std::latch ready(3);
    std::int64_t sums[3] = {};
    auto readAll = [&](int n) {
        ready.arrive_and_wait();
        // Each thread walks the pages from a different end or stride, so
        // that they meet on pages not yet replaced.
        const char* data = mapping->data();
        std::int64_t sum = 0;
        for (std::int64_t k = 0; k < size; ++k) {
            std::int64_t i = n == 0 ? k : n == 1 ? size - 1 - k : (k * 7 * P + k / 37) % size;
            sum += data[i];
        }
        sums[n] = sum;
    };
    std::thread a(readAll, 0), b(readAll, 1), c(readAll, 2);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(sums[0], 0);
    EXPECT_EQ(sums[1], 0);
    EXPECT_EQ(sums[2], 0);
    EXPECT_TRUE(mapping->shrank());
}

TEST_F(MappingTest, WillReadOnAnyRangeLeavesTheBytesAsTheyAre)
{
    const std::int64_t size = 4 * P + 33;
    const struct {
        std::int64_t offset;
        std::int64_t length;
    } ranges[] = {
        {0, size},        {P + 1, 10},         {-100, 50},           {-100, INT64_MAX}, {size + 10, 100},
        {0, -5},          {size, -size},       {INT64_MAX, INT64_MAX}, {INT64_MIN, INT64_MAX},
        {INT64_MIN, -1},  {size - 1, INT64_MAX},
    };
    int fd = makeFile(size);
    auto intact = mapWhole(fd, size);
    int shrinkingFd = makeFile(size);
    auto shrunk = mapWhole(shrinkingFd, size);
    ASSERT_NE(intact, nullptr);
    ASSERT_NE(shrunk, nullptr);
    ASSERT_EQ(ftruncate(shrinkingFd, P + 10), 0);
    for (const auto& r : ranges) {
        intact->willRead(r.offset, r.length);
        shrunk->willRead(r.offset, r.length);
    }
    std::int64_t wrong = 0;
    for (std::int64_t i = 0; i < size; ++i) {
        wrong += intact->data()[i] != patternAt(i);
        wrong += shrunk->data()[i] != (i < P + 10 || i >= shrunk->liveSize() ? patternAt(i) : '\0');
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(intact->shrank());
}

TEST_F(MappingTest, MappingsPastTheTableFailUntilOneEnds)
{
    int fd = makeFile(2 * P);
    std::vector<std::unique_ptr<FileMapping>> live;
    for (int i = 0; i < FileMapping::maxLive; ++i) {
        live.push_back(mapWhole(fd, 2 * P));
        ASSERT_NE(live.back(), nullptr) << i;
    }
    int error = 0;
    EXPECT_EQ(FileMapping::map(fd, 2 * P, error), nullptr);
    EXPECT_EQ(error, EMFILE);
    // Nothing is mapped for size 0, so it needs no place in the table.
    EXPECT_NE(FileMapping::map(fd, 0, error), nullptr);

    live.erase(live.begin() + 17);
    ASSERT_EQ(ftruncate(fd, 0), 0);
    auto again = mapWhole(fd, 2 * P);
    ASSERT_NE(again, nullptr);
    // The reused place guards the new range: its gone page reads 0.
    EXPECT_EQ(again->data()[0], '\0');
    EXPECT_TRUE(again->shrank());
}

// The guard owns only its own ranges: any other SIGBUS still ends the
// process, even after the guard has taken faults of its own.
TEST_F(MappingTest, OtherSigbusStillKills)
{
    int guardedFd = makeFile(2 * P);
    int plainFd = makeFile(2 * P);
    const auto guardThenFault = [&](bool sent) {
        auto guarded = mapWhole(guardedFd, 2 * P);
        if (!guarded || ftruncate(guardedFd, 0) != 0 || guarded->data()[P] != 0)
            std::_Exit(3);
        if (sent)
            kill(getpid(), SIGBUS);
        void* plain = mmap(nullptr, 2 * P, PROT_READ, MAP_SHARED, plainFd, 0);
        if (plain == MAP_FAILED || ftruncate(plainFd, 0) != 0)
            std::_Exit(4);
        std::_Exit(static_cast<volatile char*>(plain)[P] + 5);
    };
    // In a sanitized build the SIGBUS goes on to the sanitizer's handler,
    // which reports it and aborts (AddressSanitizer) or exits with its own
    // code (ThreadSanitizer's 66); the codes above stay below that.
    const auto killed = [](int status) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if ((WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) || (WIFEXITED(status) && WEXITSTATUS(status) >= 64))
            return true;
#endif
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
    };
    EXPECT_EXIT(guardThenFault(false), killed, "");
    EXPECT_EXIT(guardThenFault(true), killed, "");
}

} // namespace
