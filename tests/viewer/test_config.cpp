#include "config.h"
#include "runstate.h"

#include "../lib/cwd_sandbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t K = 1024, M = K * K, G = M * K, T = G * K;

class ConfigFile : public CwdSandbox {
protected:
    void SetUp() override
    {
        CwdSandbox::SetUp();
        resetRun();
    }
    void TearDown() override
    {
        resetRun();
        CwdSandbox::TearDown();
    }
    std::string path(const char* name) const { return (m_dir / name).string(); }
};

// One line each: the limit it sets (0: none, the default stands) and what
// the notice says is wrong with it (empty: nothing).
TEST_F(ConfigFile, EachLineIsTakenSkippedOrNamed)
{
    const std::string needsSize = "\"read-limit\" needs a size such as 512M";
    const struct {
        const char* line;
        std::uint64_t limit;
        std::string problem;
    } cases[] = {
        {"read-limit = 512M", 512 * M, ""},
        {"read-limit=64MiB", 64 * M, ""},
        {"  READ-LIMIT\t=\t2g  ", 2 * G, ""},
        {"Read-Limit = 1536k", 1536 * K, ""},
        {"read-limit = 3kb", 3 * K, ""},
        {"read-limit = 1 TiB", T, ""},
        {"read-limit = 100", 100, ""},
        {"read-limit = 100B", 100, ""},
        {"read-limit = 8M\r", 8 * M, ""},
        {"read-limit = 16777215T", 16777215 * T, ""},
        {"read-limit = 18446744073709551615", UINT64_MAX, ""},
        {"", 0, ""},
        {"   \t", 0, ""},
        {"# read-limit = 1M", 0, ""},
        {"   # a comment", 0, ""},
        {"read-limit", 0, "not \"name = value\""},
        {"= 5M", 0, "not \"name = value\""},
        {"colour = red", 0, "unknown setting \"colour\""},
        {"Read_Limit = 5M", 0, "unknown setting \"Read_Limit\""},
        {"col\x1bour = red", 0, "unknown setting \"col?our\""},
        {"read-limit =", 0, needsSize},
        {"read-limit = 0", 0, needsSize},
        {"read-limit = 0K", 0, needsSize},
        {"read-limit = -1", 0, needsSize},
        {"read-limit = 5.5G", 0, needsSize},
        {"read-limit = 512X", 0, needsSize},
        {"read-limit = 5iB", 0, needsSize},
        {"read-limit = 5MiBs", 0, needsSize},
        {"read-limit = 512M # big", 0, needsSize},
        {"read-limit = 16777216T", 0, needsSize},
        {"read-limit = 18446744073709551616", 0, needsSize},
        {"read-limit = 99999999999999999999999", 0, needsSize},
    };
    for (const auto& c : cases) {
        std::string notice = "stale";
        const bool clean = readConfigText(std::string(c.line) + "\n", "/c/vdr.conf", notice);
        EXPECT_EQ(clean, c.problem.empty()) << c.line;
        EXPECT_EQ(notice, c.problem.empty() ? "" : "/c/vdr.conf line 1: " + c.problem + "; ignored") << c.line;
        EXPECT_EQ(readLimit(), c.limit ? c.limit : defaultReadLimit()) << c.line;
    }
}

// places turns the keeping of each file's place off and on again.
TEST_F(ConfigFile, PlacesAreOnOrOff)
{
    const struct {
        const char* text;
        bool on;
        std::string problem;
    } cases[] = {
        {"places = off\n", false, ""},
        {"Places=OFF\n", false, ""},
        {"places = off\nplaces = on\n", true, ""},
        {"places = no\n", true, "\"places\" is on or off"},
    };
    for (const auto& c : cases) {
        resetConfig();
        std::string notice;
        EXPECT_EQ(readConfigText(c.text, "/c/vdr.conf", notice), c.problem.empty()) << c.text;
        EXPECT_EQ(notice, c.problem.empty() ? "" : "/c/vdr.conf line 1: " + c.problem + "; ignored") << c.text;
        EXPECT_EQ(placesSetting(), c.on) << c.text;
    }
}

// stream-memory sets the first part of a stream kept in memory, apart from
// the read limit, which also bounds the stream's file in TMPDIR when set.
TEST_F(ConfigFile, StreamMemoryIsASettingOfItsOwn)
{
    const struct {
        const char* text;
        std::uint64_t memory;
        std::uint64_t limit;
        std::string problem;
    } cases[] = {
        {"stream-memory = 64K\n", 64 * K, 0, ""},
        {"Stream-Memory=1G\nread-limit = 2M\n", G, 2 * M, ""},
        {"stream-memory = 0\n", 0, 0, "\"stream-memory\" needs a size such as 512M"},
        {"stream-memory = lots\nread-limit = 3M\n", 0, 3 * M, "\"stream-memory\" needs a size such as 512M"},
    };
    for (const auto& c : cases) {
        std::string notice;
        EXPECT_EQ(readConfigText(c.text, "/c/vdr.conf", notice), c.problem.empty()) << c.text;
        EXPECT_EQ(notice, c.problem.empty() ? "" : "/c/vdr.conf line 1: " + c.problem + "; ignored") << c.text;
        EXPECT_EQ(streamMemory(), c.memory ? c.memory : DefaultStreamMemory) << c.text;
        EXPECT_EQ(readLimit(), c.limit ? c.limit : defaultReadLimit()) << c.text;
        // A folder whose free space cannot be told is given the most.
        EXPECT_EQ(spillLimit("/nowhere"), c.limit ? c.limit : MostSpillBytes) << c.text;
    }
}

// A bad line costs only itself; the notice names the first, counting every
// line; the last of two settings counts, and a last line needs no newline.
TEST_F(ConfigFile, BadLinesLeaveTheRest)
{
    std::string notice;
    EXPECT_FALSE(readConfigText("# vdr.conf\n\nread-limit = 1G\ncolour = red\nread-limit = lots\n"
                                "read-limit = 2M\nshape = round",
                                "/h/u/.config/vdr/vdr.conf", notice));
    EXPECT_EQ(notice, "/h/u/.config/vdr/vdr.conf line 4: unknown setting \"colour\"; ignored");
    EXPECT_EQ(readLimit(), 2 * M);

    // A file read again starts from the defaults.
    EXPECT_TRUE(readConfigText("# nothing set\n", "/c/vdr.conf", notice));
    EXPECT_EQ(notice, "");
    EXPECT_EQ(readLimit(), defaultReadLimit());
}

TEST_F(ConfigFile, MissingUnreadableAndGoodFiles)
{
    std::string notice = "stale";
    setReadLimit(5 * M);
    EXPECT_TRUE(readConfigFile(path("vdr.conf").c_str(), notice));
    EXPECT_EQ(notice, "");
    EXPECT_EQ(readLimit(), defaultReadLimit());

    writeFile("vdr.conf", "read-limit = 48M\nfoo=1\n");
    EXPECT_FALSE(readConfigFile(path("vdr.conf").c_str(), notice));
    EXPECT_EQ(notice, path("vdr.conf") + " line 2: unknown setting \"foo\"; ignored");
    EXPECT_EQ(readLimit(), 48 * M);

    // A directory or a FIFO is no file to read, and a FIFO is not waited on.
    ASSERT_EQ(::mkdir("folder.conf", 0755), 0);
    ASSERT_EQ(::mkfifo("fifo.conf", 0644), 0);
    for (const char* name : {"folder.conf", "fifo.conf"}) {
        EXPECT_FALSE(readConfigFile(path(name).c_str(), notice));
        EXPECT_EQ(notice, path(name) + ": not a regular file; ignored");
        EXPECT_EQ(readLimit(), defaultReadLimit());
    }

    // /dev/null in its place is an empty file, not a wait.
    EXPECT_TRUE(readConfigFile("/dev/null", notice));
    EXPECT_EQ(notice, "");

    // Root reads a file whatever its mode.
    if (::geteuid() != 0) {
        ::chmod("vdr.conf", 0);
        EXPECT_FALSE(readConfigFile(path("vdr.conf").c_str(), notice));
        EXPECT_EQ(notice, path("vdr.conf") + ": Permission denied");
        EXPECT_EQ(readLimit(), defaultReadLimit());
    }
}

TEST(ReadLimit, SetByTestsAndBackToTheDefault)
{
    EXPECT_GE(defaultReadLimit(), 64 * M);
    setReadLimit(3 * K);
    EXPECT_EQ(readLimit(), 3 * K);
    setReadLimit(0);
    EXPECT_EQ(readLimit(), defaultReadLimit());
}

// A quarter of physical memory, or of the smallest cgroup limit below it,
// in whole MiB, never below 64 MiB.
TEST(ReadLimit, DefaultIsAQuarterOfTheMemoryThatMayBeUsed)
{
    const struct {
        std::uint64_t physical;
        const char* memoryMax;
        std::uint64_t limit;
    } cases[] = {
        {16 * G, "", 4 * G},
        {16 * G, "max\n", 4 * G},
        {16 * G, "1073741824\n", 256 * M},
        {16 * G, "max\n2147483648\nmax\n", 512 * M},
        {16 * G, "4294967296\n1073741824\n", 256 * M},
        {4 * G, "68719476736\n", G},
        {16 * G, "104857600\n", 64 * M},
        {128 * M, "", 64 * M},
        {16 * G, "lots\n", 4 * G},
        {25276018688, "max\n", 6026 * M},
        {0, "2147483648", 512 * M},
    };
    for (const auto& c : cases)
        EXPECT_EQ(defaultReadLimitFor(c.physical, c.memoryMax), c.limit) << c.physical << " " << c.memoryMax;
}

TEST(SizeText, WholeUnitsElseOneDecimal)
{
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {100, "100 bytes"},
        {1023, "1023 bytes"},
        {K, "1 KiB"},
        {1536 * K, "1536 KiB"},
        {64 * M, "64 MiB"},
        {4 * G, "4 GiB"},
        {3 * T, "3 TiB"},
        {2048 * T, "2048 TiB"},
        {1536, "1.5 KiB"},
        {1025, "1.0 KiB"},
        {G + G / 2 + 1, "1.5 GiB"},
        {2 * M - 1, "2.0 MiB"},
        {M - 1, "1.0 MiB"},
        {UINT64_MAX, "16777216.0 TiB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sizeText(c.bytes), c.text) << c.bytes;
}

// What sizeText writes in whole units is what the file takes back.
TEST(SizeText, ReadsBackAsTheSameSize)
{
    for (std::uint64_t bytes : {std::uint64_t{100}, 1536 * K, 64 * M, 4 * G, 3 * T}) {
        std::uint64_t read = 0;
        EXPECT_TRUE(parseSize(sizeText(bytes), read)) << sizeText(bytes);
        EXPECT_EQ(read, bytes);
    }
}

} // namespace
