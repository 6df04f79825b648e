/*
 * Runs the screen key loop against in-memory terminals and checks what each screen was asked to
 * do. NotingScreen writes every key, layout and paint call into a vector the test owns, and turns
 * Enter, 'm' and 'q' into finish, show and quit outcomes. OuterScreen starts a nested runScreen on
 * 'p', so two screens are open at once and log into the same vector. GrowingConsole changes its
 * size at the moment it hands out a Resize key. The fixture attaches an 80x25 MemoryConsole and
 * calls resetRun before and after each test, so open screens and run state do not carry over.
 */
#include "keys.h"
#include "memconsole.h"
#include "runstate.h"
#include "screen.h"
#include "screenlock.h"
#include "leaving.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A screen that notes what it was asked to do, and ends on Enter.
class NotingScreen : public Screen {
public:
    // Holds a reference to the test's log, so the log must outlive the screen.
    explicit NotingScreen(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    Outcome handleKey(int key) override
    {
        m_log.push_back(m_name + " key " + Key::name(key));
        if (key == Key::Enter)
            return Outcome::finish();
        if (key == 'm')
            return Outcome::show("a message", PaintBody);
        if (key == 'q')
            return Outcome::quit('q');
        return Outcome::nothing();
    }
    void layout() override { m_log.push_back(m_name + " layout " + std::to_string(Console::width())); }
    void paint(unsigned what) override { m_log.push_back(m_name + " paint " + std::to_string(what)); }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

// Runs a second screen from a key of the first; both note in one log.
class OuterScreen : public NotingScreen {
public:
    // Keeps its own reference to the log because the base class's member is private; the inner
    // screen needs it.
    OuterScreen(std::string name, std::vector<std::string>& log) : NotingScreen(std::move(name), log), m_shared(log) {}
    Outcome handleKey(int key) override
    {
        if (key != 'p')
            return NotingScreen::handleKey(key);
        NotingScreen inner("inner", m_shared);
        // The nested loop returns when the inner screen takes Enter; only then does the outer
        // screen get keys again.
        runScreen(inner);
        return Outcome::nothing();
    }

private:
    std::vector<std::string>& m_shared;
};

// A terminal that takes a new size when the resize arrives.
class GrowingConsole : public MemoryConsole {
public:
    GrowingConsole(int width, int height, int grownWidth = 80, int grownHeight = 25)
        : MemoryConsole(width, height), m_width(grownWidth), m_height(grownHeight)
    {
    }
    int readKey() override
    {
        const int key = MemoryConsole::readKey();
        // Resizes before returning the key, so the loop already sees the new size when it handles
        // Resize.
        if (key == Key::Resize)
            resize(m_width, m_height);
        return key;
    }

private:
    int m_width;
    int m_height;
};

class KeyLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetRun();
        auto screen = std::make_unique<MemoryConsole>(80, 25);
        m_screen = screen.get();
        // Console takes ownership; m_screen stays valid only while this console is attached.
        Console::attach(std::move(screen));
    }
    void TearDown() override { resetRun(); }
    MemoryConsole* m_screen = nullptr;
};

TEST_F(KeyLoop, AppliesOutcomesUntilTheScreenIsDone)
{
    std::vector<std::string> log;
    NotingScreen screen("s", log);
    m_screen->pushKeys({'a', 'm', Key::Enter});
    runScreen(screen);
    EXPECT_EQ(log, (std::vector<std::string>{"s key a", "s key m", "s paint 4", "s key Enter"}));
    // The shown message is on the bottom row, 25 of a 25-row terminal.
    EXPECT_EQ(m_screen->text(25, 1, 9), "a message");
    EXPECT_EQ(openScreens(), 0);
}

TEST_F(KeyLoop, AResizeLaysOutEveryOpenScreenLowestFirst)
{
    auto growing = std::make_unique<GrowingConsole>(80, 25, 100, 30);
    GrowingConsole* terminal = growing.get();
    Console::attach(std::move(growing));
    std::vector<std::string> log;
    OuterScreen screen("outer", log);
    terminal->pushKey('p');
    // Inside the inner screen: the terminal grows.
    terminal->pushKey(Key::Resize);
    terminal->pushKeys({Key::Enter, Key::Enter});
    runScreen(screen);
    // Both open screens are laid out at the new width of 100, the outer one first, before either
    // reads another key.
    EXPECT_EQ(log, (std::vector<std::string>{"outer layout 100", "outer paint 255", "inner layout 100",
                                             "inner paint 255", "inner key Enter", "outer key Enter"}));
}

// A quit signal leaves from any screen, also one that would ignore the quit
// key the terminal hands it.
TEST_F(KeyLoop, AQuitSignalLeavesFromAScreenThatIgnoresItsKey)
{
    std::vector<std::string> log;
    NotingScreen screen("s", log);
    m_screen->pushKeys({'a', 'b'});
    // The signal is pending while 'a' and 'b' are still queued, and it wins.
    m_screen->setQuitSignal(15);
    try {
        runScreen(screen);
        FAIL() << "the signal did not leave";
    } catch (const LeaveRequest& leave) {
        EXPECT_EQ(leave.key, Key::AltX);
    }
    // An empty log shows the loop left before any queued key was read.
    EXPECT_TRUE(log.empty()) << "no key reached the screen";
}

TEST_F(KeyLoop, BelowTheSmallestSizeKeysAreDroppedUntilItGrows)
{
    auto growing = std::make_unique<GrowingConsole>(60, 20);
    GrowingConsole* terminal = growing.get();
    Console::attach(std::move(growing));
    std::vector<std::string> log;
    NotingScreen screen("s", log);
    terminal->pushKeys({'a', 'm'});
    // The notice is up before the first key is read.
    terminal->pushKey(Key::Resize);
    terminal->pushKey(Key::Enter);
    runScreen(screen);
    // The 'a' and 'm' read at 60x20 never reach the screen, and nothing is laid out until the
    // terminal grows to its default 80x25.
    EXPECT_EQ(log, (std::vector<std::string>{"s layout 80", "s paint 255", "s key Enter"}));
}

TEST_F(KeyLoop, AQuitKeyLeavesFromANoticeAndFromAnOutcome)
{
    std::vector<std::string> log;
    NotingScreen screen("s", log);
    // At 60x4 the terminal is too small, so the notice reads the keys: 'a' is dropped and Alt+X
    // leaves.
    m_screen->resize(60, 4);
    m_screen->pushKeys({'a', Key::AltX});
    try {
        runScreen(screen);
        FAIL() << "Alt+X did not leave";
    } catch (const LeaveRequest& leave) {
        EXPECT_EQ(leave.key, Key::AltX);
    }
    EXPECT_TRUE(log.empty());
    m_screen->resize(80, 25);
    m_screen->pushKey('q');
    try {
        runScreen(screen);
        FAIL() << "q did not leave";
    } catch (const LeaveRequest& leave) {
        EXPECT_EQ(leave.key, 'q');
    }
    // Both runs ended with an exception, yet no screen is counted as open afterwards.
    EXPECT_EQ(openScreens(), 0);
}

} // namespace
