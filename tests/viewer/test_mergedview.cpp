// The merged view as a buffer: its lines and their origins, the gutter of
// sources the page paints, the files an Alt+M answer names, and following
// a merge that had ended.

#include "buffer_fixture.h"
#include "followall.h"
#include "mergedview.h"
#include "session.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

// Both logs carry UTC times that interleave, seconds 1 and 3 in app.log and second 2 in db.log, so
// their merge reads app, db, app and each file supplies lines on both sides of the other's.
class MergedView : public BufferFixture {
protected:
    void SetUp() override
    {
        BufferFixture::SetUp();
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        write("app.log", "2024-01-01T00:00:01Z app start\n2024-01-01T00:00:03Z app end\n");
        write("db.log", "2024-01-01T00:00:02Z db open\n");
    }
    void TearDown() override
    {
        BufferFixture::TearDown();
        ::unsetenv("TZ");
        ::tzset();
    }

    // The buffer is kept in m_buffers so it lives as long as the fixture; only an unfollowed merge
    // is waited on to its end, since a followed one keeps its text open.
    FileBuffer& merged(bool follow = false)
    {
        m_buffers.emplace_back(newMergedBuffer({path("app.log"), path("db.log")}, follow));
        FileBuffer& b = *m_buffers.back();
        b.load(loadContext());
        if (!follow)
            b.waitForAllLines(loadContext());
        return b;
    }

    // Waits (10 s at most) until the buffer has n lines.
    static void waitForLines(FileBuffer& b, std::int64_t n)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Each catchUp takes in what the merge has produced since the last look; at the deadline
        // the loop gives up quietly, so callers assert the count themselves.
        while (b.text.count < n && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            b.catchUp();
        }
    }
};

} // namespace

TEST_F(MergedView, LinesOriginsAndTheGutterOfSources)
{
    FileBuffer& b = merged();
    EXPECT_EQ(std::string(b.text.fileInfo->name), "merged (2 files)");
    EXPECT_EQ(lineTexts(b), (std::vector<std::string>{"2024-01-01T00:00:01Z app start", "2024-01-01T00:00:02Z db open",
                                                      "2024-01-01T00:00:03Z app end"}));
    LineOrigin origin;
    ASSERT_TRUE(originOf(b, 2, origin));
    EXPECT_EQ(origin.path, path("app.log"));
    EXPECT_EQ(origin.line, 1);
    EXPECT_FALSE(originOf(b, 3, origin));

    // The source's name left of the line's number, in a colour per file;
    // the text takes the columns left.
    viewChoices().lineNumbers = true;
    paintPage(b);
    // The gutter is the longest label, "app.log" (7), plus a space, 8 columns; the line number
    // takes 2 more ("1 "), leaving 80 - 8 - 2 for text. Rows 2 and 4 come from app.log, so they
    // share an attribute and row 3 differs.
    EXPECT_EQ(row(2).substr(0, 40), "app.log 1 2024-01-01T00:00:01Z app start");
    EXPECT_EQ(row(3).substr(0, 38), "db.log  2 2024-01-01T00:00:02Z db open");
    EXPECT_NE(m_screen->attrAt(1, 2), m_screen->attrAt(1, 3));
    EXPECT_EQ(m_screen->attrAt(1, 2), m_screen->attrAt(1, 4));
    EXPECT_EQ(b.textColumns(), 80 - 8 - 2);
    // With sources hidden the 8 label columns go back to the text.
    viewChoices().sources = false;
    paintPage(b);
    EXPECT_EQ(row(2).substr(0, 32), "1 2024-01-01T00:00:01Z app start");
    EXPECT_EQ(b.textColumns(), 80 - 2);
}

TEST_F(MergedView, TheFilesAnAnswerNames)
{
    BufferList& list = session();
    for (const char* name : {"app.log", "db.log"}) {
        auto* info = new FileInfo;
        info->name = name;
        info->fullName = path(name).c_str();
        list.buffers.append(new FileBuffer(info));
    }
    auto* piped = new FileInfo;
    piped->name = "<stdin>";
    piped->piped = 1;
    list.buffers.append(new FileBuffer(piped));
    list.buffers.append(newMergedBuffer({path("app.log")}));
    struct Case {
        const char* answer;
        std::string problem;
        std::vector<std::string> paths;
    };
    // An empty answer names every on-disk buffer in list order; otherwise the numbers count from
    // 1, may be split by spaces or commas and keep their order. Buffer 3 is piped and buffer 4 is
    // itself a merge, so neither names a file on disk.
    const Case cases[] = {
        {"", "", {path("app.log"), path("db.log")}},
        {" 2, 1 2 ", "", {path("db.log"), path("app.log")}},
        {"5", "No file 5", {}},
        {"0", "No file 0", {}},
        {"3", "File 3 cannot be merged: it is not a file on disk", {}},
        {"4", "File 4 cannot be merged: it is not a file on disk", {}},
        {"1x", "Buffer numbers expected, as 1 3 4", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        EXPECT_EQ(filesToMerge(list, c.answer, paths), c.problem) << c.answer;
        // The paths are checked only when the answer was accepted.
        if (c.problem.empty()) {
            EXPECT_EQ(paths, c.paths) << c.answer;
        }
    }
}

TEST_F(MergedView, FollowingAMergeThatEndedMergesAgainAndGrows)
{
    FileBuffer& b = merged();
    ASSERT_EQ(b.text.count, 3);
    CString problem;
    // The merge had ended, so following starts it again; waiting for the three lines first makes
    // the appended line arrive as the fourth.
    ASSERT_TRUE(followMerged(b, true, loadContext(), problem)) << problem;
    EXPECT_TRUE(b.following);
    waitForLines(b, 3);
    std::ofstream(path("db.log"), std::ios::app) << "2024-01-01T00:00:04Z db close\n";
    waitForLines(b, 4);
    ASSERT_EQ(b.text.count, 4);
    EXPECT_EQ(lineString(b, 3), "2024-01-01T00:00:04Z db close");
    LineOrigin origin;
    ASSERT_TRUE(originOf(b, 3, origin));
    EXPECT_EQ(origin.path, path("db.log"));
    EXPECT_EQ(origin.line, 1);
    // Stopped: what the files hold is merged, then the text ends.
    ASSERT_TRUE(followMerged(b, false, loadContext(), problem));
    EXPECT_FALSE(b.following);
    EXPECT_TRUE(b.waitForAllLines(loadContext()));
    EXPECT_FALSE(b.text.loading());
}

// Every buffer followed (Alt+T): a merged view among them follows its files
// through its merge, and stops with the others.
TEST_F(MergedView, FollowingEveryBufferFollowsAMergedViewsFiles)
{
    session().buffers.append(newMergedBuffer({path("app.log"), path("db.log")}));
    // Showing buffer 0 makes the merged view current and starts its load.
    session().show(0, loadContext());
    FileBuffer& b = *session().currentBuffer();
    b.waitForAllLines(loadContext());
    ASSERT_EQ(b.text.count, 3);
    followAll(session(), loadContext());
    EXPECT_TRUE(b.following);
    std::ofstream(path("db.log"), std::ios::app) << "2024-01-01T00:00:04Z db close\n";
    waitForLines(b, 4);
    ASSERT_EQ(b.text.count, 4);
    EXPECT_EQ(lineString(b, 3), "2024-01-01T00:00:04Z db close");
    // Ending the follow of all buffers stops the merged view too, after which its text reaches an
    // end.
    endFollowingAll(session());
    EXPECT_FALSE(b.following);
    EXPECT_TRUE(b.waitForAllLines(loadContext()));
    EXPECT_FALSE(b.text.loading());
}
