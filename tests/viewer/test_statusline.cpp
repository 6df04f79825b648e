/*
 * Checks the bottom row of a MemoryConsole as the status line draws it: messages, hotkey prompts,
 * errors, the banner and the clock. It also checks the screen lock, the LeaveScreen chosen for
 * each quit key, and leaveProgram. Every StatusLineTest attaches a console of its own, and the
 * helpers read text and attributes back from row 25 column by column. Clock tests give ClockThread
 * the fixedTime source, so each tick draws theTime; only the blinking-clock test changes that
 * value, and it puts it back.
 */
#include "keys.h"
#include "memconsole.h"
#include "program.h"
#include "runstate.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"
#include "clock.h"
#include "screenlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Status = 0x70;    // black on light grey
constexpr int Hotkey = 0x1F;    // white on blue
constexpr int ErrorAttr = 0xF0; // black on white

// Read on every call of fixedTime, so a test can set it before a tick. A test that changes it must
// restore "12:00:00", which other tests expect to see drawn as "12:00".
const char* theTime = "12:00:00";
CString fixedTime() { return theTime; }

// The status line of an 80 x 25 memory screen, with default settings.
class StatusLineTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Run state is reset both here and in TearDown, so each test starts the same whatever the
        // test before it changed.
        resetRun();
        attach(80, 25);
    }
    void TearDown() override { resetRun(); }
    void attach(int width, int height)
    {
        // The raw pointer is taken before ownership moves into Console, so the test can still
        // inspect the screen. Attaching again replaces both the console and this pointer.
        auto screen = std::make_unique<MemoryConsole>(width, height);
        m_screen = screen.get();
        Console::attach(std::move(screen));
    }
    MemoryConsole& screen() { return *m_screen; }
    std::string status(int first = 1, int last = 70) { return screen().text(25, first, last); }
    // The columns first..last that have the given attribute, as a string of
    // 'x' (has it) and '.' (has not).
    std::string attrs(int first, int last, int attr)
    {
        std::string marks;
        for (int column = first; column <= last; ++column)
            marks += screen().attrAt(column, 25) == attr ? 'x' : '.';
        return marks;
    }

private:
    MemoryConsole* m_screen = nullptr;
};

// Pads with blanks to a width counted in bytes: padded("ab", 5) gives "ab   ".
std::string padded(const std::string& text, int width = 70)
{
    return text + std::string(width - static_cast<int>(text.size()), ' ');
}

// The row may hold anything at the start: the first text on it blanks it
// whole. Later texts cover their field, up to the scroll marks on a wider
// screen, and leave the marks and the clock alone.
TEST_F(StatusLineTest, AMessageFillsItsFieldInTheStatusColours)
{
    // The field is max(70, width - 10): 70 at width 80, 71 at 81 and 122 at 132. That leaves the
    // marks and the clock the row's last ten cells at every width.
    for (const int width : {80, 81, 132}) {
        resetStatusLine();
        attach(width, 25);
        screen().fill(Cell{U'#', 0x5E});
        const int field = std::max(70, width - 10);
        StatusLine::showMessage("Reading...");
        EXPECT_EQ(screen().text(25, 1, width), padded("Reading...", width)) << width;
        EXPECT_EQ(attrs(1, width, Status), std::string(width, 'x')) << width;
        EXPECT_EQ(StatusLine::messageTicks(), MessageHoldTicks);

        // The first message has blanked the whole row, so the last ten cells are painted '#'
        // again. Each later text can then be seen to stop at the end of its field.
        const std::vector<Cell> marksAndClock(10, Cell{U'#', 0x5E});
        screen().writeCells(field + 1, 25, width, 25, marksAndClock.data());
        const struct {
            void (*show)(const char*);
            int attr;
        } texts[] = {{&StatusLine::showMessage, Status}, {&StatusLine::showHotkeys, Status},
                     {&StatusLine::showError, ErrorAttr}};
        for (const auto& t : texts) {
            t.show("x");
            EXPECT_EQ(attrs(1, field, t.attr), std::string(field, 'x')) << width;
            EXPECT_EQ(screen().text(25, field + 1, width), std::string(width - field, '#')) << width;
        }
        StatusLine::refreshBanner();
        EXPECT_EQ(screen().text(25, field + 1, width), std::string(width - field, '#')) << width;
    }
    // An error as the first text: its field in its colours, the rest of the
    // row, where the marks and the clock go, in the status colours.
    resetStatusLine();
    attach(100, 25);
    screen().fill(Cell{U'#', 0x5E});
    StatusLine::showError("x");
    EXPECT_EQ(attrs(1, 90, ErrorAttr) + attrs(91, 100, Status), std::string(100, 'x'));
    EXPECT_EQ(screen().text(25, 1, 100), padded("** x **", 100));
}

TEST_F(StatusLineTest, ALongMessageIsWrittenWholeAndLeavesNoTailBehindTheBanner)
{
    // 75 characters are five more than the 70-column field. The message is still drawn whole, over
    // columns 71 to 75, and the banner must blank those columns again.
    const std::string text(75, 'm');
    StatusLine::showMessage(text.c_str());
    EXPECT_EQ(status(1, 75), text);
    StatusLine::refreshBanner();
    EXPECT_EQ(status(71, 75), std::string(5, ' '));

    StatusLine::showError(text.c_str());
    StatusLine::refreshBanner();
    EXPECT_EQ(status(71, 80), std::string(10, ' ')) << "an error's tail";

    StatusLine::showMessage("short");
    EXPECT_FALSE(StatusLine::rowDirty()) << "a message within the field leaves the row alone";
}

TEST_F(StatusLineTest, HotkeysShowInTheHighlightColoursWithoutTheirTilde)
{
    // A '~' makes the next character a hotkey and is not shown itself. A trailing '~' has nothing
    // to mark and vanishes. With "~~" the second tilde is shown, and it is highlighted.
    const struct {
        const char* text;
        std::string shown;
        std::string hot; // over the first columns, 'x' where the highlight is
    } cases[] = {
        {"~View ~Edit C~hdir", "View Edit Chdir", "x....x.....x..."},
        {"ab~", "ab", ".."},
        {"~~x", "~x", "x."},
    };
    for (const auto& c : cases) {
        StatusLine::showHotkeys(c.text);
        EXPECT_EQ(status(), padded(c.shown)) << c.text;
        EXPECT_EQ(attrs(1, static_cast<int>(c.hot.size()), Hotkey), c.hot) << c.text;
        EXPECT_EQ(attrs(static_cast<int>(c.hot.size()) + 1, 70, Status),
                  std::string(70 - c.hot.size(), 'x')) << c.text;
    }
    EXPECT_EQ(StatusLine::messageTicks(), MessageHoldTicks);
}

// A name in a question or message shows as it is: a "~" marks no hotkey, and
// CR or LF cannot send the rest of the text back over the question.
TEST_F(StatusLineTest, ANameShowsAsItIsInQuestionsAndMessages)
{
    // 13 columns for 'Delete file "', 8 for the name (whose '~' takes a column like any character)
    // and 2 for the closing quote and blank make 23 plain columns. After them the 'Y' and 'N' are
    // highlighted.
    StatusLine::showHotkeys("Delete file \"%s\" ~Yes/~No", "a~b\rOVER");
    EXPECT_EQ(status(1, 29), "Delete file \"a~b\u266aOVER\" Yes/No");
    EXPECT_EQ(attrs(1, 29, Hotkey), std::string(23, '.') + "x...x.");
    StatusLine::showMessage("one\ntwo");
    EXPECT_EQ(status(1, 7), "one\u25d9two");
    StatusLine::showError("x\ry");
    EXPECT_EQ(status(1, 9), "** x\u266ay **");
}

// With names as UTF-8 a name in a message or question shows as its
// characters, the field still 70 cells wide; an invalid byte is a reversed
// U+FFFD and a control its glyph.
TEST_F(StatusLineTest, NamesShowAsUtf8WhenTheLocaleSaysSo)
{
    // cells is how many screen columns the shown name takes. "中文.txt" has six characters but takes
    // eight, two for each CJK character. "bad\xFF\rx" takes six: one each for the replacement
    // character and the CR glyph.
    struct Case {
        const char* name;
        std::string shown;
        int cells;
    };
    const Case cases[] = {
        {"café.txt", "café.txt", 8},
        {"данные", "данные", 6},
        {"中文.txt", "中文.txt", 8},
        {"bad\xFF\rx", "bad\uFFFD\u266ax", 6},
    };
    Console::setNamesAreUtf8(true);
    for (const Case& c : cases) {
        StatusLine::showMessage((std::string("Reading ") + c.name).c_str());
        // padded counts bytes but the field counts cells, so the width is corrected by the
        // difference. "café.txt" is 9 bytes in 8 cells, so 70 - 8 + 9 = 71 bytes fill the 70
        // cells.
        EXPECT_EQ(status(), padded("Reading " + c.shown, 70 - c.cells + static_cast<int>(c.shown.size())))
            << c.name;
        StatusLine::showHotkeys("Delete file \"%s\" ~Yes/~No", c.name);
        // 13 columns for 'Delete file "', then the name's cells, then 8 for '" Yes/No'. The 'Y' is
        // at column 13 + cells + 3, that is 16 + cells.
        EXPECT_EQ(status(1, 13 + c.cells + 8), "Delete file \"" + c.shown + "\" Yes/No") << c.name;
        EXPECT_EQ(attrs(16 + c.cells, 16 + c.cells, Hotkey), "x") << c.name;
    }
    StatusLine::showError("bad\xFFname");
    // "** bad" fills columns 1 to 6, so the invalid byte's U+FFFD lands in column 7. Its attribute
    // must differ from that of the 'd' before it.
    EXPECT_NE(screen().attrAt(7, 25), screen().attrAt(6, 25));
    // With UTF-8 off, each byte is a character of its own. The two bytes of "é" show as two
    // glyphs, so "café" takes five columns.
    Console::setNamesAreUtf8(false);
    StatusLine::showMessage("café");
    EXPECT_EQ(status(1, 5), "caf\u251c\u2310");
}

TEST_F(StatusLineTest, AnErrorShowsBlackOnWhiteAndBeepsTwiceOnlyWithSound)
{
    StatusLine::showMessage(std::string(70, 'o').c_str());
    StatusLine::showError("No such file or directory");
    EXPECT_EQ(status(), padded("** No such file or directory **"));
    EXPECT_EQ(attrs(1, 70, ErrorAttr), std::string(70, 'x'));
    EXPECT_EQ(screen().beeps(), 0);

    settings().sound = 1;
    StatusLine::showError("x");
    EXPECT_EQ(screen().beeps(), 2);
}

TEST_F(StatusLineTest, AnErrorOnABrightStatusBackgroundTurnsItDark)
{
    settings().statusBackgndColor = 15;
    StatusLine::showError("x");
    EXPECT_EQ(screen().attrAt(1, 25), 0x70);
}

TEST_F(StatusLineTest, TheBannerNamesLinuxAndVersionAndFitsItsField)
{
    const std::string banner = static_cast<const char*>(StatusLine::bannerText());
    // rfind from position 0 can only match at the start, so this is a prefix check. The banner
    // must also run past the prefix and still fit the 70-column field.
    EXPECT_EQ(banner.rfind("Vidrel for Linux, v2.02, ", 0), 0u) << banner;
    EXPECT_GT(banner.size(), 25u);
    EXPECT_LE(banner.size(), 70u);
    StatusLine::refreshBanner();
    EXPECT_EQ(status(), padded(banner));
}

TEST_F(StatusLineTest, ADirtyRowIsBlankedWholeBeforeTheBanner)
{
    ClockThread::setTimeSource(fixedTime);
    StatusLine::refreshBanner();
    ClockThread::tick();
    StatusLine::refreshBanner();
    EXPECT_EQ(status(73, 77), "12:00");

    // Marking the row dirty makes the next refresh blank all of it, the clock's columns included,
    // and clear the flag.
    StatusLine::markRowDirty();
    StatusLine::refreshBanner();
    EXPECT_EQ(status(71, 80), std::string(10, ' '));
    EXPECT_EQ(attrs(71, 80, Status), std::string(10, 'x'));
    EXPECT_FALSE(StatusLine::rowDirty());
}

TEST_F(StatusLineTest, TheClockBlinksItsSeparatorAndBlanksALeadingZero)
{
    const struct {
        const char* time;
        int width;
        // The first tick shows the separator and the second hides it. A leading zero becomes a
        // blank, and a suffix after the seconds, such as "pm", stays.
        std::string first, second; // from column W - 7
    } cases[] = {
        {"09:05:03", 80, " 9:05", " 9 05"},
        {"10:30:59pm", 80, "10:30pm", "10 30pm"},
        {"00:00:00", 80, " 0:00", " 0 00"},
        {"23:59:59", 132, "23:59", "23 59"},
    };
    for (const auto& c : cases) {
        resetStatusLine();
        attach(c.width, 25);
        theTime = c.time;
        ClockThread::setTimeSource(fixedTime);
        // The clock's field runs to the row's end, in the status colours.
        const int column = c.width - 7;
        ClockThread::tick();
        EXPECT_EQ(screen().text(25, column, c.width), padded(c.first, 8)) << c.time;
        EXPECT_EQ(attrs(column, c.width, Status), std::string(8, 'x')) << c.time;
        ClockThread::tick();
        EXPECT_EQ(screen().text(25, column, c.width), padded(c.second, 8)) << c.time;
    }
    theTime = "12:00:00";
}

TEST_F(StatusLineTest, TheClockPutsTheCursorAndColourBack)
{
    ClockThread::setTimeSource(fixedTime);
    // Colour 3 on 1 gives attribute 0x13. A tick must leave that attribute and the cursor at
    // column 12, row 7 unchanged, both in Console and on the screen.
    Console::setColour(3, 1);
    Console::moveTo(12, 7);
    ClockThread::tick();
    EXPECT_EQ(Console::cursorColumn(), 12);
    EXPECT_EQ(Console::cursorRow(), 7);
    EXPECT_EQ(screen().cursorColumn(), 12);
    EXPECT_EQ(Console::attribute(), 0x13);
}

TEST_F(StatusLineTest, TheBannerReplacesAMessageOnTheThirdTick)
{
    ClockThread::setTimeSource(fixedTime);
    // The count starts at MessageHoldTicks and each tick takes one off. After two ticks 1 is left;
    // the third tick draws the banner and sets the count back.
    StatusLine::showMessage("hello");
    ClockThread::tick();
    ClockThread::tick();
    EXPECT_EQ(status(), padded("hello"));
    EXPECT_EQ(StatusLine::messageTicks(), 1);
    ClockThread::tick();
    EXPECT_EQ(status(), padded(static_cast<const char*>(StatusLine::bannerText())));
    EXPECT_EQ(StatusLine::messageTicks(), MessageHoldTicks);
}

TEST_F(StatusLineTest, AMessageHeldWithZeroTicksStays)
{
    ClockThread::setTimeSource(fixedTime);
    StatusLine::showMessage("Searching...");
    StatusLine::holdMessage(0);
    for (int i = 0; i < 5; ++i)
        ClockThread::tick();
    EXPECT_EQ(status(), padded("Searching..."));
}

TEST_F(StatusLineTest, APausedClockDoesNotDraw)
{
    ClockThread::setTimeSource(fixedTime);
    ClockThread::pause();
    ClockThread::tick();
    EXPECT_EQ(status(73, 77), "     ");
    ClockThread::resume();
    ClockThread::tick();
    EXPECT_EQ(status(73, 77), "12:00");
}

// Whether another thread can take the lock right now.
bool freeForOthers()
{
    // The probe runs on another thread because the lock is reentrant: this thread would get it
    // again even while holding it. tryAcquireFor(0) does not wait, and a lock it does get is
    // released at once. join comes before taken is read.
    bool taken = false;
    std::thread other([&] {
        taken = ScreenLock::tryAcquireFor(0);
        if (taken)
            ScreenLock::release();
    });
    other.join();
    return taken;
}

TEST(ScreenLock, IsReentrantAndDoesNothingWhenClosed)
{
    // The acquire before create must leave no hold behind, or the lock would not be free for
    // others right after create.
    ScreenLock::acquire(); // before create: nothing
    EXPECT_TRUE(ScreenLock::create());
    EXPECT_TRUE(ScreenLock::exists());
    EXPECT_TRUE(freeForOthers());
    ScreenLock::acquire();
    ScreenLock::acquire();
    EXPECT_FALSE(freeForOthers());
    ScreenLock::release();
    EXPECT_FALSE(freeForOthers());
    ScreenLock::release();
    EXPECT_TRUE(freeForOthers());
    ScreenLock::release(); // one too many: nothing

    ScreenLock::acquire();
    // Closing while holding must release the hold; after close, acquire and release do nothing.
    ScreenLock::close(); // gives up what this thread holds
    EXPECT_FALSE(ScreenLock::exists());
    EXPECT_TRUE(freeForOthers());
    ScreenLock::acquire();
    ScreenLock::release();
}

TEST(LeaveScreen, EachQuitKeyLeavesItsScreen)
{
    const struct {
        int key;
        LeaveScreen how;
    } cases[] = {
        {'Q', LeaveScreen::KeepView},        {'q', LeaveScreen::KeepView},
        {'X', LeaveScreen::KeepView},        {'x', LeaveScreen::KeepView},
        {Key::AltQ, LeaveScreen::KeepView},  {Key::AltX, LeaveScreen::Restore},
        {Key::CtrlX, LeaveScreen::BlankLastRow}, {Key::Esc, LeaveScreen::BlankLastRow},
        {Key::AltA, LeaveScreen::BlankLastRow},  {Key::F10, LeaveScreen::Unchanged},
        {'a', LeaveScreen::Unchanged},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leaveScreenFor(c.key), c.how) << Key::name(c.key);
}

// leaveProgram changes the working directory back: each test starts it from
// a temporary one.
class LeaveProgramTest : public StatusLineTest {
protected:
    void SetUp() override
    {
        StatusLineTest::SetUp();
        // The start directory is recorded and passed to setLeaveDirectory. The test then moves
        // into a fresh directory from mkdtemp, which fills in the XXXXXX in place, so a return to
        // the start can be seen.
        char here[PATH_MAX];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        m_start = here;
        setLeaveDirectory(here);
        char pattern[] = "/tmp/vdr-leave-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_elsewhere = pattern;
        ASSERT_EQ(::chdir(pattern), 0);
        ScreenLock::create();
        ScreenLock::acquire();
        Console::setCursorShape(CursorShape::Hidden);
    }
    void TearDown() override
    {
        EXPECT_EQ(::chdir(m_start.c_str()), 0);
        ::rmdir(m_elsewhere.c_str());
        StatusLineTest::TearDown();
    }

    std::string m_start;
    std::string m_elsewhere;
};

TEST_F(LeaveProgramTest, QKeepsTheViewAndEndsTheRowAfterTheMessage)
{
    ClockThread::setTimeSource(fixedTime);
    ClockThread::tick();
    leaveProgram('q');
    EXPECT_EQ(screen().rowText(25), padded("Terminating...", 80));
    // "Terminating..." is 14 characters, so columns 15 to 80 are the blanks after it, all in 0x0F.
    EXPECT_EQ(attrs(15, 80, 0x0F), std::string(66, 'x'));
    EXPECT_EQ(screen().leftAs(), LeaveScreen::KeepView);
    EXPECT_EQ(screen().cursorShape(), CursorShape::Normal);
    EXPECT_FALSE(ScreenLock::exists());
    char here[PATH_MAX];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(std::string(here), m_start);

    // A second leaveProgram after the first does nothing: leaves stays at 1, and the screen is
    // still left as KeepView, not Restore.
    leaveProgram(Key::AltX);
    EXPECT_EQ(screen().leaves(), 1);
    EXPECT_EQ(screen().leftAs(), LeaveScreen::KeepView);
}

// The shell goes on on the blank row: it writes where the cursor stands,
// with no line feed first, so the cursor waits at the blank row's start.
TEST_F(LeaveProgramTest, EscBlanksTheLastRowAndPutsTheCursorAtItsStart)
{
    leaveProgram(Key::Esc);
    EXPECT_EQ(screen().rowText(25), std::string(80, ' '));
    EXPECT_EQ(attrs(1, 80, 0x0F), std::string(80, 'x'));
    EXPECT_EQ(screen().cursorColumn(), 1);
    EXPECT_EQ(screen().cursorRow(), 25);
    EXPECT_EQ(screen().leftAs(), LeaveScreen::BlankLastRow);
}

TEST_F(LeaveProgramTest, LeavingStopsTheClock)
{
    ClockThread::start();
    EXPECT_TRUE(ClockThread::running());
    leaveProgram(Key::AltX);
    EXPECT_FALSE(ClockThread::running());
    EXPECT_EQ(screen().leftAs(), LeaveScreen::Restore);
}

} // namespace
