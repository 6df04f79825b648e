// Following every buffer at once (Alt+T): the buffers not shown read as
// they grow and their growth told, the keys that go on following and those
// that end it, a rotated file read again by its name.
#include "viewer_fixture.h"

#include "followall.h"
#include "keys.h"

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;

const int AltT = Key::alt('t');

class FollowAll : public ViewerFixture {
protected:
    // Three logs of 30 lines each ("a 1" .. "a 30", and so on), the first
    // shown.
    void threeLogs()
    {
        for (const char* name : {"a", "b", "c"})
            add(std::string(name) + ".log", numbered(name, 1, 30));
        start();
    }

    static std::string numbered(const std::string& prefix, int from, int to)
    {
        std::string text;
        for (int i = from; i <= to; ++i)
            text += prefix + " " + std::to_string(i) + "\n";
        return text;
    }

    void appendTo(const std::string& name, const std::string& text) const
    {
        const int fd = ::open(path(name).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        ::close(fd);
    }

    // Waits until the buffer's loader has read its file as it is now, the
    // view hearing nothing of it: one wake then takes in what several files
    // grew by.
    bool readToItsEnd(const FileBuffer& b, const std::string& name) const
    {
        struct stat st {};
        if (::stat(path(name).c_str(), &st) != 0)
            return false;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        return b.text.loader->waitFor([&](const LoadProgress& p) { return p.bytes >= size; }, 10000);
    }

    // The view takes loading's news as the key loop does when woken, until
    // check holds; false when it does not within 10 s.
    static bool wakeUntil(const std::function<bool()>& check)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            ViewScreen view;
            apply(view, view.wake());
            if (check())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static bool followedNow(const FileBuffer& b)
    {
        return b.following && b.text.loader && b.text.loader->following();
    }

    static Lines lastLines(const FileBuffer& b, int n)
    {
        Lines lines;
        for (std::int64_t i = std::max<std::int64_t>(b.text.count - n, 0); i < b.text.count; ++i)
            lines.push_back(lineString(b, i));
        return lines;
    }

    std::string shown(int r) const
    {
        const std::string text = row(r);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
};

// The buffers not shown stay loaded and read as they grow; the status line
// names the last one that grew and its lines since the last such message;
// a buffer key shows its buffer on its end, still following all.
TEST_F(FollowAll, TheBuffersNotShownGrowAndTheLastThatGrewIsNamed)
{
    threeLogs();
    press({AltT});
    ASSERT_TRUE(followingAll());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(followedNow(at(i))) << i;
    EXPECT_TRUE(statusHas("Following every file")) << status();
    EXPECT_EQ(shown(24), "a 30");

    appendTo("b.log", numbered("b", 31, 33));
    EXPECT_TRUE(wakeUntil([&] { return statusHas("b.log +3"); })) << status();
    EXPECT_EQ(lastLines(at(1), 1), Lines{"b 33"});
    EXPECT_EQ(shown(24), "a 30");

    // Two grew since: the last one in the list's order is named, and each
    // count starts again after a message.
    appendTo("b.log", numbered("b", 34, 34));
    appendTo("c.log", numbered("c", 31, 32));
    ASSERT_TRUE(readToItsEnd(at(1), "b.log"));
    ASSERT_TRUE(readToItsEnd(at(2), "c.log"));
    EXPECT_TRUE(wakeUntil([&] { return at(1).text.count == 34 && at(2).text.count == 32; }));
    EXPECT_TRUE(statusHas("c.log +2")) << status();
    appendTo("b.log", numbered("b", 35, 35));
    EXPECT_TRUE(wakeUntil([&] { return statusHas("b.log +1"); })) << status();

    // The shown one grows on the page, as T shows it.
    appendTo("a.log", numbered("a", 31, 31));
    EXPECT_TRUE(wakeUntil([&] { return shown(24) == "a 31"; })) << row(24);

    // A buffer key: the buffer shown on its end, the one left still followed.
    press({'2'});
    EXPECT_EQ(current(), 1);
    EXPECT_TRUE(followingAll());
    EXPECT_EQ(shown(24), "b 35");
    EXPECT_TRUE(followedNow(at(0)));
    appendTo("a.log", numbered("a", 32, 35));
    EXPECT_TRUE(wakeUntil([&] { return statusHas("a.log +4"); })) << status();
    press({Key::AltN});
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(shown(24), "c 32");
    EXPECT_TRUE(followedNow(at(0)) && followedNow(at(1)));
}

// The moving keys and the buffer keys go on following; any other key ends
// the following of every buffer, each read to its end as it is.
TEST_F(FollowAll, OnlyTheMovingAndTheBufferKeysGoOnFollowing)
{
    const struct {
        int key;
        bool goesOn;
    } cases[] = {
        {Key::PgUp, true}, {Key::Up, true},  {Key::End, true},  {Key::Right, true},  {Key::WheelUp, true},
        {'3', true},       {Key::AltP, true}, {'#', false},     {'W', false},        {Key::CtrlC, false},
        {'T', false},      {Key::alt('t'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Key::name(c.key));
        resetViewer();
        resetFollowingAll();
        threeLogs();
        press({AltT, c.key});
        EXPECT_EQ(followingAll(), c.goesOn);
        for (int i = 0; i < 3; ++i) {
            // T follows the shown one alone once all are let go.
            const bool shownByT = c.key == 'T' && i == current();
            EXPECT_EQ(followedNow(at(i)), c.goesOn || shownByT) << i;
        }
        if (!c.goesOn) {
            // Let go: each is read to its end as it is, and loading ends.
            for (int i = 0; i < 3; ++i) {
                if (c.key == 'T' && i == current())
                    continue;
                EXPECT_TRUE(at(i).waitForAllLines(loadContext())) << i;
                EXPECT_EQ(at(i).text.seen.state, LoadState::Complete) << i;
                EXPECT_EQ(lastLines(at(i), 1).back().substr(2), "30") << i;
            }
        }
    }
}

// A page moved off the end stays while its buffer grows; back on the end
// it follows again.
TEST_F(FollowAll, APageMovedUpStaysUntilItIsBackOnTheEnd)
{
    threeLogs();
    press({AltT, Key::PgUp});
    const std::int64_t top = at(0).place.top;
    appendTo("a.log", numbered("a", 31, 32));
    EXPECT_TRUE(wakeUntil([&] { return at(0).text.count == 32; }));
    EXPECT_EQ(at(0).place.top, top);
    press({Key::End});
    appendTo("a.log", numbered("a", 33, 33));
    EXPECT_TRUE(wakeUntil([&] { return shown(24) == "a 33"; })) << row(24);
}

// A file not shown that is rotated, or truncated, is read again by its name.
TEST_F(FollowAll, ARotatedFileNotShownIsReadAgainByItsName)
{
    threeLogs();
    press({AltT});
    ASSERT_EQ(::rename(path("c.log").c_str(), path("c.log.1").c_str()), 0);
    appendTo("c.log", "fresh 1\nfresh 2\n");
    EXPECT_TRUE(wakeUntil([&] { return statusHas("c.log +2"); })) << status();
    EXPECT_EQ(lastLines(at(2), 5), (Lines{"fresh 1", "fresh 2"}));
    EXPECT_TRUE(followedNow(at(2)));

    ASSERT_EQ(::truncate(path("c.log").c_str(), 0), 0);
    appendTo("c.log", "cut\n");
    EXPECT_TRUE(wakeUntil([&] { return lastLines(at(2), 5) == Lines{"cut"}; }));
    EXPECT_TRUE(followedNow(at(2)));
    appendTo("c.log", "after\n");
    EXPECT_TRUE(wakeUntil([&] { return statusHas("c.log +1"); })) << status();
}

// A buffer whose file is gone is told and left as it is; the rest follow.
TEST_F(FollowAll, AFileThatCannotBeReadIsToldAndTheOthersFollow)
{
    threeLogs();
    ASSERT_EQ(::unlink(path("b.log").c_str()), 0);
    press({AltT});
    EXPECT_TRUE(followingAll());
    EXPECT_FALSE(at(1).following);
    EXPECT_TRUE(statusHas("b.log: No such file")) << status();
    EXPECT_TRUE(followedNow(at(0)) && followedNow(at(2)));
    appendTo("c.log", numbered("c", 31, 31));
    EXPECT_TRUE(wakeUntil([&] { return statusHas("c.log +1"); })) << status();
}

} // namespace
