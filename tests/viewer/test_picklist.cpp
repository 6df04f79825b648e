/*
 * Tests PickList, a scrolling list of entries. handleKey moves top and current and returns an
 * Outcome with a message and an error flag. place puts an incoming index in view. run paints the
 * list on the console and reads keys until one ends the pick. Each test attaches a fresh 80 by 25
 * RecordingConsole and resets the run state before and after, so queued keys and painted rows
 * belong to that test alone. Quit keys leave run by throwing LeaveRequest. buildPickRow, which
 * builds one row of cells, is also tested on its own.
 */
#include "keys.h"
#include "recording_console.h"
#include "picklist.h"
#include "runstate.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A 25-row screen: a page holds 23 entries.
constexpr int Page = 23;
// Attributes for an entry row and for the cursor's row: normal and reversed.
constexpr int Normal = 0x07;
constexpr int Selected = 0x70;

class PickListTest : public ::testing::Test {
protected:
    // Resetting first keeps state left by an earlier test from reaching this one.
    void SetUp() override
    {
        resetRun();
        auto screen = std::make_unique<RecordingConsole>(80, 25);
        m_screen = screen.get();
        Console::attach(std::move(screen));
    }
    void TearDown() override { resetRun(); }

    static std::string entryText(int i) { return "entry " + std::to_string(i); }

    static void fill(PickList& list, int count)
    {
        for (int i = 0; i < count; ++i)
            list.add(entryText(i).c_str());
    }

    RecordingConsole* m_screen = nullptr;
};

struct PagingCase {
    const char* label;
    int count;
    int top;
    int current;
    int key;
    int wantTop;
    int wantCurrent;
    const char* error;
};

// Makes gtest show a failing case by its label instead of its bytes.
void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.label; }

class Paging : public PickListTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(Paging, MovesTheCursorAndThePage)
{
    const PagingCase& c = GetParam();
    // 0 is the single-pick mode used here; with 1, Space marks entries (see
    // SpaceMarksInMultiSelectMode).
    PickList list(0);
    fill(list, c.count);
    list.top = c.top;
    list.current = c.current;
    const Outcome outcome = list.handleKey(c.key);
    EXPECT_EQ(list.top, c.wantTop);
    EXPECT_EQ(list.current, c.wantCurrent);
    EXPECT_STREQ(outcome.message, c.error ? c.error : "");
    EXPECT_EQ(outcome.error, c.error != nullptr);
    EXPECT_FALSE(outcome.done);
}

// Worked cases: with the cursor on the page's last row (22), PgDn turns the page to top 22 and
// moves the cursor to the new last row, 44. With 30 entries the same key stops at top 30 - 23 = 7
// and the cursor at 29. PgUp mirrors this at the page's top.
INSTANTIATE_TEST_SUITE_P(
    Keys, Paging,
    ::testing::Values(
        PagingCase{"EndOnAShortList", 5, 0, 0, Key::End, 0, 4, nullptr},
        PagingCase{"PgDnOnAShortList", 5, 0, 1, Key::PgDn, 0, 4, nullptr},
        PagingCase{"PgDnToThePagesLastRow", 60, 0, 5, Key::PgDn, 0, Page - 1, nullptr},
        PagingCase{"PgDnFromThePagesLastRowTurnsIt", 60, 0, Page - 1, Key::PgDn, Page - 1, 2 * Page - 2, nullptr},
        PagingCase{"PgDnPastTheEnd", 30, 0, Page - 1, Key::PgDn, 30 - Page, 29, nullptr},
        PagingCase{"PgUpFromMidPageGoesToItsTop", 60, 30, 35, Key::PgUp, 30, 30, nullptr},
        PagingCase{"PgUpFromThePagesTopTurnsIt", 60, 30, 30, Key::PgUp, 30 - Page, 30 - Page, nullptr},
        PagingCase{"PgUpStopsAtTheFirstPage", 60, 5, 5, Key::PgUp, 0, 0, nullptr},
        PagingCase{"EndShowsTheLastPage", 60, 0, 3, Key::End, 60 - Page, 59, nullptr},
        PagingCase{"HomeGoesBackToTheStart", 60, 30, 40, Key::Home, 0, 0, nullptr},
        PagingCase{"DownBelowThePageScrolls", 60, 0, Page - 1, Key::Down, 1, Page, nullptr},
        PagingCase{"UpAboveThePageScrolls", 60, 7, 7, Key::Up, 6, 6, nullptr},
        PagingCase{"UpOnTheFirstEntry", 60, 0, 0, Key::Up, 0, 0, "Top of list"},
        PagingCase{"HomeOnTheFirstEntry", 60, 0, 0, Key::Home, 0, 0, "Top of list"},
        PagingCase{"PgUpOnTheFirstEntry", 60, 0, 0, Key::PgUp, 0, 0, "Top of list"},
        PagingCase{"DownOnTheLastEntry", 60, 37, 59, Key::Down, 37, 59, "Bottom of list"},
        PagingCase{"EndOnTheLastEntry", 60, 37, 59, Key::End, 37, 59, "Bottom of list"},
        PagingCase{"PgDnOnTheLastEntry", 5, 0, 4, Key::PgDn, 0, 4, "Bottom of list"},
        PagingCase{"SpaceDoesNothingInSinglePickMode", 60, 0, 3, ' ', 0, 3, nullptr},
        PagingCase{"AnUnknownKeyDoesNothing", 60, 0, 3, 'z', 0, 3, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PickListTest, OpensWithTheIncomingIndexInView)
{
    struct Case {
        int count;
        int index;
        int wantTop;
        int wantCurrent;
    };
    // An index below the first page is centred: 23 - 23 / 2 = 12. An index outside 0..count-1 is
    // ignored.
    const Case cases[] = {
        {60, 5, 0, 5},                       // on the first page: no scroll
        {60, Page, Page - Page / 2, Page},   // the first row below the page
        {30, 29, 30 - Page, 29},             // near the end: the last page
        {60, 60, 0, 0},                      // outside the list: unchanged
        {60, -1, 0, 0},
    };
    for (const Case& c : cases) {
        PickList list(0);
        fill(list, c.count);
        list.place(c.index);
        EXPECT_EQ(list.top, c.wantTop) << c.count << " " << c.index;
        EXPECT_EQ(list.current, c.wantCurrent) << c.count << " " << c.index;
    }
}

TEST_F(PickListTest, SinglePickShowsTheCurrentEntryInTheSelectedColours)
{
    PickList list(0);
    fill(list, 5);
    m_screen->pushKeys({Key::Down, Key::Down, Key::Enter});
    int index = 0;
    EXPECT_EQ(list.run("Pick", index), 2);
    EXPECT_EQ(index, 2);
    // The title is centred: (80 - 4) / 2 = 38 columns precede "Pick".
    EXPECT_EQ(m_screen->rowText(1).find("Pick"), std::size_t((80 - 4) / 2));
    // attrAt takes the column first and then the row, while text takes the row first.
    EXPECT_EQ(m_screen->attrAt(1, 1), 0x70);
    for (int i = 0; i < 5; ++i) {
        // The cursor's row starts with ► and every other row with a space, so the entry text
        // begins in column 2.
        EXPECT_EQ(m_screen->text(i + 2, 1, 8), (i == 2 ? "\u25BA" : " ") + entryText(i)) << i;
        EXPECT_EQ(m_screen->attrAt(1, i + 2), i == 2 ? Selected : Normal) << i;
        EXPECT_EQ(m_screen->attrAt(80, i + 2), i == 2 ? Selected : Normal) << i;
    }
    // Rows past the list are blank in the normal colours.
    EXPECT_EQ(m_screen->rowText(7), std::string(80, ' '));
    EXPECT_EQ(m_screen->attrAt(1, 24), Normal);
}

TEST_F(PickListTest, EscLeavesTheIndexAlone)
{
    PickList list(0);
    fill(list, 5);
    m_screen->pushKeys({Key::Down, Key::Esc});
    int index = 3;
    EXPECT_EQ(list.run("Pick", index), -1);
    EXPECT_EQ(index, 3);
}

// Thirty Downs bring the cursor to 30 with top 30 - 22 = 8. Twenty Ups bring it back to 10, which
// is still on the page, so top stays 8.
TEST_F(PickListTest, ScrollingRowByRowShowsWhatAFreshPageWould)
{
    PickList list(0);
    fill(list, 60);
    for (int i = 0; i < 30; ++i)
        m_screen->pushKey(Key::Down);
    for (int i = 0; i < 20; ++i)
        m_screen->pushKey(Key::Up);
    m_screen->pushKey(Key::Enter);
    int index = 0;
    ASSERT_EQ(list.run("Pick", index), 10);
    ASSERT_EQ(list.top, 8);
    for (int row = 2; row <= 24; ++row) {
        const int i = list.top + row - 2;
        // Nine columns hold the marker and the first 8 characters; the added space pads one-digit
        // entries such as "entry 9".
        EXPECT_EQ(m_screen->text(row, 1, 9), (i == 10 ? "\u25BA" : " ") + (entryText(i) + " ").substr(0, 8))
            << row;
        EXPECT_EQ(m_screen->attrAt(2, row), i == 10 ? Selected : Normal) << row;
    }
}

TEST_F(PickListTest, TheEndsOfTheListAreReported)
{
    PickList list(0);
    fill(list, 3);
    // Down on the last entry, after End, puts the refusal on row 25.
    m_screen->pushKeys({Key::End, Key::Down, Key::Enter});
    int index = 0;
    list.run("Pick", index);
    EXPECT_NE(m_screen->rowText(25).find("** Bottom of list **"), std::string::npos);
}

TEST_F(PickListTest, SpaceMarksInMultiSelectMode)
{
    PickList list(1);
    fill(list, 4);
    // Space marks the entry and moves down: entry 0 is marked, Down passes over entry 1, then
    // entry 2 is marked and entry 3 is marked where the cursor stops.
    m_screen->pushKeys({' ', Key::Down, ' ', ' ', Key::Enter});
    int index = 0;
    int marked = -1;
    EXPECT_EQ(list.run("Mark", index, &marked), 3);
    EXPECT_EQ(marked, 3);
    EXPECT_EQ(list.item(0)->selected, 1);
    EXPECT_EQ(list.item(1)->selected, 0);
    // The last entry is marked and shown so, though the cursor cannot move on.
    EXPECT_EQ(list.item(3)->selected, 1);
    // Row 5 shows entry 3 and row 3 shows entry 1.
    EXPECT_EQ(m_screen->attrAt(2, 5), Selected);
    EXPECT_EQ(m_screen->attrAt(2, 3), Normal);
}

TEST_F(PickListTest, QuitKeysAskToLeaveTheProgram)
{
    for (int key : {int('q'), int('Q'), int('x'), int('X'), Key::CtrlX, Key::AltA, Key::AltX}) {
        PickList list(0);
        fill(list, 3);
        m_screen->pushKeys({Key::Down, key, Key::Enter});
        int index = 0;
        int asked = 0;
        try {
            list.run("Pick", index);
        } catch (const LeaveRequest& request) {
            asked = request.key;
        }
        EXPECT_EQ(asked, key) << Key::name(key);
        EXPECT_EQ(index, 0) << Key::name(key);
        // The Enter queued after the quit key is still unread, so run stopped at the quit key.
        EXPECT_EQ(m_screen->readKey(), Key::Enter) << Key::name(key);
    }
}

// The terminal grows or shrinks while the list is open: the page follows the
// height, the current entry stays on it and marked, the rows show what a
// fresh page would, and paging goes by the new page.
TEST_F(PickListTest, AResizeLaysThePageOutForTheNewSize)
{
    const struct {
        const char* label;
        int width, height;
        // Entry 40 opens at top 40 - 11 = 29. On the shrunk screen (page 8), Down to 41 gives top
        // 34 with 41 on the last row, and PgDn then turns to top 41 and current 48. On the grown
        // screen (page 48) the list's end fixes top at 60 - 48 = 12.
        int top;       // after the resize and Down, from entry 40 of 60
        int pgDnTop, pgDnCurrent;
    } cases[] = {
        {"shrink: the page follows the cursor", 80, 10, 34, 41, 48},
        {"grow: the page shows the list's end", 100, 50, 12, 12, 59},
        {"wider only", 120, 25, 29, 29, 51},
        {"the smallest", 80, 5, 39, 41, 43},
    };
    for (const auto& c : cases) {
        // The console is shared across cases, so each case first returns it to 80 by 25.
        m_screen->resize(80, 25);
        PickList list(0);
        fill(list, 60);
        m_screen->pushKeys({Key::Resize, Key::Down, Key::Enter});
        m_screen->resizeOnKey(c.width, c.height);
        int index = 40;
        ASSERT_EQ(list.run("Pick", index), 41) << c.label;
        EXPECT_EQ(list.top, c.top) << c.label;
        EXPECT_EQ(m_screen->rowText(1).find("Pick"), std::size_t((c.width - 4) / 2)) << c.label;
        // Rows 2 to height - 1 form the page, so its size is height - 2.
        for (int row = 2; row <= c.height - 1; ++row) {
            const int i = list.top + row - 2;
            EXPECT_EQ(m_screen->text(row, 1, 9), (i == 41 ? "\u25BA" : " ") + entryText(i).substr(0, 8))
                << c.label << ", row " << row;
            EXPECT_EQ(m_screen->attrAt(c.width, row), i == 41 ? Selected : Normal) << c.label << ", row " << row;
        }
        list.handleKey(Key::PgDn);
        EXPECT_EQ(list.top, c.pgDnTop) << c.label;
        EXPECT_EQ(list.current, c.pgDnCurrent) << c.label;
    }
}

} // namespace

namespace {

// The entries name files: with names as UTF-8 a wide character takes two
// cells and one cut by the row's edge is a blank; as bytes, each byte is
// its code page 437 glyph.
TEST(PickRow, ShowsNamesAsUtf8OrAsBytes)
{
    struct Case {
        const char* text;
        bool utf8;
        int width;
        std::u32string cells; // after the marker
    };
    // A wide character takes its cell plus a WideRight cell. With width 4, only 中 fits after the
    // marker, and the cell left over is a blank.
    const char32_t R = Cell::WideRight;
    const Case cases[] = {
        {"café", true, 6, U"café "},
        {"中文", true, 6, std::u32string{U'中', R, U'文', R, U' '}},
        {"中文", true, 4, std::u32string{U'中', R, U' '}},
        {"a\xFF\r", true, 5, U"a\uFFFD\u266a "},
        {"café", false, 7, U"caf\u251c\u2310 "},
    };
    for (const Case& c : cases) {
        Console::setNamesAreUtf8(c.utf8);
        const std::vector<Cell> row = buildPickRow(PickItem{CString(c.text), 0}, false, c.width);
        // Resetting right after the build keeps a failed assertion from leaving UTF-8 names
        // switched on for later cases.
        Console::setNamesAreUtf8(false);
        ASSERT_EQ(row.size(), static_cast<std::size_t>(c.width)) << c.text;
        std::u32string shown;
        // Cell 0 holds the marker, so the comparison starts at 1.
        for (std::size_t i = 1; i < row.size(); ++i)
            shown += row[i].ch;
        EXPECT_EQ(shown, c.cells) << c.text << " utf8 " << c.utf8;
    }
}

} // namespace
