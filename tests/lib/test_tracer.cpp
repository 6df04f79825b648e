/*
 * Tests tracer, a log to trace.log in the working directory that is written only while tracing is
 * on. CwdSandbox gives each test its own working directory. The first line of a run empties the
 * file and writes a Started stamp. Each later line carries a header built from the static fileName
 * and lineNo, after one tab for each live tracer object.
 */
#include <pellix/tracer.h>

#include "cwd_sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each test is a fresh run of the trace log, with tracing off and no source set.
class TracerTest : public CwdSandbox {
protected:
    // The tracer's state is static and outlives each test, so the log is closed and the source
    // cleared both before and after every test.
    void SetUp() override
    {
        CwdSandbox::SetUp();
        tracer::closeLog();
        tracer::traceOff();
        tracer::fileName = nullptr;
        tracer::lineNo = 0;
    }

    void TearDown() override
    {
        tracer::closeLog();
        tracer::traceOff();
        tracer::fileName = nullptr;
        CwdSandbox::TearDown();
    }

    // Reads the log as it stands on disk, one string per line without the newline.
    static std::vector<std::string> logLines()
    {
        std::vector<std::string> lines;
        std::istringstream in(readFile("trace.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(TracerTest, NothingIsWrittenWhileTracingIsOff)
{
    tracer::log("hidden %d", 1);
    EXPECT_FALSE(exists("trace.log"));
    // Switching tracing on and straight off, with no log call between, creates no file either.
    tracer::traceOn();
    tracer::traceOff();
    tracer::log("hidden");
    EXPECT_FALSE(exists("trace.log"));
}

TEST_F(TracerTest, FirstLineOfARunTruncatesAndStampsTheLog)
{
    writeFile("trace.log", "left from an old run\n");
    tracer::traceOn();
    tracer::fileName = "a.c";
    tracer::lineNo = 7;
    tracer::log("one %d %s", 1, "x");
    // Each line is on disk as soon as log returns.
    EXPECT_EQ(logLines().size(), 2u);
    tracer::lineNo = 8;
    tracer::log("two");

    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    // The stamp after "Started" has the form of ctime's output.
    const std::regex ctimeForm("Started [A-Z][a-z]{2} [A-Z][a-z]{2} [ 123][0-9] "
                               "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}");
    EXPECT_TRUE(std::regex_match(lines[0], ctimeForm)) << lines[0];
    // The name is right-aligned in 14 columns, then comes a space, the line number right-aligned
    // in 4 columns, and a colon and space.
    EXPECT_EQ(lines[1], "           a.c    7: one 1 x");
    EXPECT_EQ(lines[2], "           a.c    8: two");
}

struct Header {
    const char* fileName;
    long lineNo;
    const char* expected;
};

TEST_F(TracerTest, HeaderShowsTheBareSourceNameAndLine)
{
    // Only the part after the last slash or backslash is shown, so a null name or one that ends in
    // a separator leaves the field blank. A field wider than its columns pushes the rest to the
    // right and is not cut.
    const Header cases[] = {
        {"x\\y\\conv.c", 42, "        conv.c   42: "},
        {"/home/dev/src/conv.c", 42, "        conv.c   42: "},
        {nullptr, 0, "                  0: "},
        {"dir\\", 3, "                  3: "},
        {"a_very_long_source_name.cpp", 123456, "a_very_long_source_name.cpp 123456: "},
    };
    tracer::traceOn();
    for (const Header& c : cases) {
        tracer::fileName = c.fileName;
        tracer::lineNo = c.lineNo;
        tracer::log("m");
    }
    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[i + 1], std::string(cases[i].expected) + "m");
}

TEST_F(TracerTest, EachLiveTracerIndentsByOneTab)
{
    tracer::traceOn();
    {
        tracer outer;
        tracer inner;
        // Each tracer object adds one to the indent while it is alive, and the tabs come before
        // the header.
        EXPECT_EQ(tracer::indent, 2);
        tracer::log("deep");
    }
    EXPECT_EQ(tracer::indent, 0);
    tracer::log("flat");
    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(0, 3), "\t\t ");
    EXPECT_EQ(lines[2].substr(0, 1), " ");
}

// The working directory is deleted while current, so the first log call cannot create trace.log.
// That line is lost and tracing stays on, so the next call, made from a real directory, starts the
// run with its stamp.
TEST_F(TracerTest, AnUncreatableLogIsSkippedUntilItCanBeMade)
{
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    std::filesystem::remove(m_dir / "gone");
    tracer::traceOn();
    tracer::log("lost");
    std::filesystem::current_path(m_dir);
    EXPECT_FALSE(exists("trace.log"));
    tracer::log("kept");
    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 8), "Started ");
    EXPECT_EQ(lines[1], "                  0: kept");
}

} // namespace
