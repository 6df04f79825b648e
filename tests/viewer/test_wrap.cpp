/*
 * Checks line wrapping in the viewer. The first two tests cover wrapRows, which picks row starts
 * from a row of cells and a width, and WrapLayout, which maps columns to rows. The Wrap fixture
 * tests cover painted rows, line numbers, paging, half pages, the wheel, filters, matches, tab
 * expansion and scroll marks, and show they all follow the rows of a wrapped line. The fixture
 * turns wrapping on before each test and off after it. shown() loads and paints a file.
 * expectSteps presses keys one at a time and checks the top line, its top row and the status
 * message after each.
 */
#include "painter.h"
#include "buffer_fixture.h"
#include "rowcache.h"

#include "keys.h"

namespace {

// Cells of a text: '#' is a wide character (its two cells), the rest one
// cell each.
std::vector<Cell> cellsOf(const std::string& text)
{
    // A '#' adds two cells (the wide character, then Cell::WideRight), so the wrapper sees it two
    // columns wide. Every other character adds one cell in attribute 7.
    std::vector<Cell> cells;
    for (const char c : text) {
        if (c == '#') {
            cells.push_back(Cell{U'\u4E2D', 7});
            cells.push_back(Cell{Cell::WideRight, 7});
        } else {
            cells.push_back(Cell{static_cast<char32_t>(c), 7});
        }
    }
    return cells;
}

TEST(WrapRows, BreakAtANearBlankElseAtTheWidth)
{
    struct Case {
        const char* label;
        std::string text;
        int width;
        std::vector<int> starts;
    };
    // The expected starts show the rule at width 8. A blank in the row's last quarter (columns
    // 6-7), or just past the edge, ends the row after it: "abcdef ghijk" gives 7 and "abcdefgh
    // ijk" gives 9. A blank further back is ignored, so "abcde fghijk" is cut at 8. A wide
    // character that would straddle the edge moves down whole.
    const Case cases[] = {
        {"empty line", "", 8, {0}},
        {"exactly full", "abcdefgh", 8, {0}},
        {"one past", "abcdefghi", 8, {0, 8}},
        {"blank too far back", "abcde fghijk", 8, {0, 8}},
        {"blank in the last quarter", "abcdef ghijk", 8, {0, 7}},
        {"blank just past the edge", "abcdefgh ijk", 8, {0, 9}},
        {"the blank in the last quarter of several", "aaaa bbbb cccc dddd", 10, {0, 10}},
        {"several rows", "aaaaaaa bbbbbbb ccccccc ddd", 8, {0, 8, 16, 24}},
        {"wide char at the edge moves down", "abcdefg#xy", 8, {0, 7}},
        {"wide char inside stays", "abcdef#xy", 8, {0, 8}},
        {"row of one column keeps a wide char whole", "#a", 1, {0, 2}},
        {"trailing blank past the edge adds no row", "abcdefgh ", 8, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapRows(cellsOf(c.text), c.width), c.starts) << c.label;
}

TEST(WrapRows, RowsFindTheirColumns)
{
    WrapLayout layout;
    // Here the starts are {0, 9}: the blank at column 8 stays on row 0.
    const std::vector<int> starts = wrapRows(cellsOf("abcdefgh ijk"), 8);
    layout.starts.assign(starts.begin(), starts.end());
    layout.cells = 12;
    struct Column {
        int column;
        int row;
    };
    // Columns 0-8 fall on row 0, and 9 onward on row 1. A column past the text (40) still gives
    // the last row.
    for (const Column& c : {Column{0, 0}, Column{7, 0}, Column{8, 0}, Column{9, 1}, Column{11, 1}, Column{40, 1}})
        EXPECT_EQ(layout.rowOf(c.column), c.row) << c.column;
    // rowEnd is the next row's start, and for the last row it is the cell count.
    EXPECT_EQ(layout.rowEnd(0), 9);
    EXPECT_EQ(layout.rowEnd(1), 12);
}

class Wrap : public BufferFixture {
protected:
    void SetUp() override
    {
        BufferFixture::SetUp();
        // The wrap choice is shared, so TearDown must switch it off again or later tests would run
        // wrapped.
        viewChoices().wrap = true;
    }
    void TearDown() override
    {
        viewChoices().wrap = false;
        BufferFixture::TearDown();
    }

    FileBuffer& shown(const std::string& bytes)
    {
        FileBuffer& b = loaded("f.txt", bytes);
        paintTopLine(b, 0);
        paintPage(b);
        return b;
    }

    // When no error is expected, expectSteps checks for two leading blanks, which is how the
    // status begins with no message.
    bool refused(const std::string& error) const { return status().substr(0, error.size()) == error; }

    std::string padded(std::string s, std::size_t n = 80) const
    {
        // Pads to 80 columns, the full width a painted row is compared at.
        s.resize(n, ' ');
        return s;
    }

    struct Step {
        int key;
        std::int64_t line;
        int row;
        const char* error; // null: no error
    };

    void expectSteps(FileBuffer& b, std::initializer_list<Step> steps)
    {
        for (const Step& step : steps) {
            // The message is cleared before each key, so a refusal left by the previous key is not
            // counted against this one.
            StatusLine::showMessage("");
            viewKey(b, step.key);
            EXPECT_EQ(b.place.top, step.line) << Key::name(step.key);
            EXPECT_EQ(b.place.topRow(), step.row) << Key::name(step.key);
            EXPECT_TRUE(refused(step.error ? step.error : "  ")) << Key::name(step.key) << ": " << status();
        }
    }
};

std::string lines(int first, int last)
{
    std::string s;
    for (int i = first; i <= last; ++i)
        s += "line " + std::to_string(i) + "\n";
    return s;
}

TEST_F(Wrap, TheLineGoesOnOverTheRowsBelow)
{
    // Words of ten cells: rows break after a blank.
    std::string words;
    // Each word is "word", five digits and a blank: ten cells. Eight words fill an 80-cell row
    // exactly, with the blank in its last column, so 300 cells give rows of 80, 80, 80 and 60.
    for (int i = 0; i < 30; ++i)
        words += "word" + std::to_string(100000 + i).substr(1) + " ";
    FileBuffer& b = shown("short\n" + words + "\nafter\n");
    EXPECT_EQ(row(2), padded("short"));
    EXPECT_EQ(row(3), words.substr(0, 80));
    EXPECT_EQ(row(4), words.substr(80, 80));
    EXPECT_EQ(row(5), words.substr(160, 80));
    EXPECT_EQ(row(6), padded(words.substr(240)));
    EXPECT_EQ(row(7), padded("after"));
    EXPECT_EQ(row(8), padded(""));
    // pageLine counts page rows from 0 at screen row 2. Page row 4 is the long line's last row and
    // page row 5 is "after".
    EXPECT_EQ(b.place.pageLine(4), 1);
    EXPECT_EQ(b.place.pageLine(5), 2);
}

TEST_F(Wrap, LineNumbersStandOnlyBesideALinesFirstRow)
{
    viewChoices().lineNumbers = true;
    shown(std::string(100, 'x') + "\nb\n");
    // A gutter of two columns: 78 cells of text a row.
    EXPECT_EQ(row(2), "1 " + std::string(78, 'x'));
    EXPECT_EQ(row(3), padded("  " + std::string(22, 'x')));
    EXPECT_EQ(row(4), padded("2 b"));
}

TEST_F(Wrap, SidewaysScrollIsIgnoredWhileWrapping)
{
    FileBuffer& b = shown(std::string(100, 'x') + "\n");
    viewChoices().wrap = false;
    viewKey(b, Key::Right);
    // Without wrapping, Right scrolls the view 10 columns.
    ASSERT_EQ(b.place.left.value, 10);
    viewChoices().wrap = true;
    paintTopLine(b, 0);
    paintPage(b);
    // Columns 25-31 of row 1 show the bar and blanks even though left is still 10.
    EXPECT_EQ(text(1, 25, 31), "\u2502      ");
    EXPECT_EQ(row(2), std::string(80, 'x'));
    viewKey(b, Key::Right);
    viewKey(b, Key::CtrlLeft);
    // Sideways keys leave left unchanged while wrapping.
    EXPECT_EQ(b.place.left.value, 10);
}

// Lines 0-19 short, line 20 of 1024 cells (13 rows), lines 21-39 short:
// 52 rows.
std::string longLineFile()
{
    // 1024 cells give 12 full rows of 80 and a 13th of 64 cells.
    return lines(0, 19) + std::string(1024, 'z') + "\n" + lines(21, 39);
}

TEST_F(Wrap, PagingGoesByRows)
{
    FileBuffer& b = shown(longLineFile());
    expectSteps(b, {{Key::PgDn, 20, 3, nullptr},
                    {Key::PgDn, 20, 9, nullptr},
                    {Key::PgDn, 20, 9, "** End of file **"},
                    {Key::End, 20, 9, "** End of file **"},
                    {Key::Up, 20, 8, nullptr},
                    {Key::PgUp, 5, 0, nullptr},
                    {Key::End, 20, 9, nullptr},
                    {Key::Down, 20, 10, nullptr},
                    {Key::Down, 20, 11, nullptr},
                    {Key::Down, 20, 12, nullptr},
                    {Key::Down, 21, 0, nullptr},
                    {Key::Up, 20, 12, nullptr},
                    {Key::Home, 0, 0, nullptr},
                    {Key::Up, 0, 0, "** Begining of file **"}});
    // The last of the long line's rows, then the lines after it.
    viewKey(b, Key::End);
    EXPECT_EQ(row(2), std::string(80, 'z'));
    // The 13th row holds 1024 - 960 = 64 cells.
    EXPECT_EQ(row(5), padded(std::string(1024 - 12 * 80, 'z')));
    EXPECT_EQ(row(6), padded("line 21"));
    EXPECT_EQ(row(24), padded("line 39"));
    EXPECT_EQ(text(1, 1, 10), "        21");
}

// Half pages (11 rows of 23) and the wheel (3 rows) go by rows too, down
// to the last full page; the wheel says nothing at either end.
TEST_F(Wrap, HalfPagesAndTheWheelGoByRows)
{
    FileBuffer& b = shown(longLineFile());
    expectSteps(b, {{'d', 11, 0, nullptr},
                    {Key::CtrlD, 20, 2, nullptr},
                    {'d', 20, 9, nullptr},
                    {'d', 20, 9, "** End of file **"},
                    {Key::WheelDown, 20, 9, nullptr},
                    {'u', 18, 0, nullptr},
                    {Key::WheelDown, 20, 1, nullptr},
                    {Key::WheelUp, 18, 0, nullptr},
                    {Key::CtrlU, 7, 0, nullptr},
                    {Key::WheelUp, 4, 0, nullptr},
                    {'u', 0, 0, nullptr},
                    {Key::WheelUp, 0, 0, nullptr}});
}

TEST_F(Wrap, DownGoesOnToTheLastRowAlone)
{
    // 200 cells are rows of 80, 80 and 40. Down ends with the 40-cell row alone at the top of the
    // page.
    FileBuffer& b = shown("a\n" + std::string(200, 'q') + "\n");
    expectSteps(b, {{Key::Down, 1, 0, nullptr},
                    {Key::Down, 1, 1, nullptr},
                    {Key::Down, 1, 2, nullptr},
                    {Key::Down, 1, 2, "** End of file **"}});
    EXPECT_EQ(row(2), padded(std::string(40, 'q')));
    EXPECT_EQ(row(3), padded(""));
}

TEST_F(Wrap, PagingThroughAFilterGoesByTheRowsOfTheShownLines)
{
    attachScreen(80, 10); // a page of 8 rows
    FileBuffer& b = shown(longLineFile());
    b.place.filter = std::make_shared<LineFilter>();
    b.place.filter->lines = {0, 5, 20, 30, 39};
    b.place.filter->looked = b.text.count;
    // Rows: 0, 5, line 20's 13, 30, 39.
    expectSteps(b, {{Key::PgDn, 20, 7, nullptr},
                    {Key::PgDn, 20, 7, "** End of file **"},
                    {Key::PgUp, 5, 0, nullptr},
                    {Key::Up, 0, 0, nullptr},
                    {Key::Down, 5, 0, nullptr},
                    {Key::Down, 20, 0, nullptr},
                    {Key::Up, 5, 0, nullptr},
                    {Key::End, 20, 7, nullptr}});
    paintPage(b);
    EXPECT_EQ(row(7), padded(std::string(1024 - 12 * 80, 'z')));
    EXPECT_EQ(row(8), padded("line 30"));
    EXPECT_EQ(row(9), padded("line 39"));
    EXPECT_EQ(b.place.pageLine(6), 30);
}

TEST_F(Wrap, AMatchIsBroughtOntoThePageByItsRow)
{
    attachScreen(80, 10); // a page of 8 rows
    // Line 40 holds 800 cells without blanks: row k starts at offset 80k.
    std::string longLine(800, 'x');
    // The needles start at offsets 165 and 725, five cells into rows 2 and 9.
    longLine.replace(2 * 80 + 5, 6, "needle");
    longLine.replace(9 * 80 + 5, 6, "needle");
    FileBuffer& b = shown(lines(0, 39) + longLine + "\n" + lines(41, 80));
    struct Case {
        const char* label;
        std::int64_t top;
        int topRow;
        int column;
        std::int64_t wantTop;
        int wantRow;
    };
    const Case cases[] = {
        // Below the page: on the third row from the bottom (row 6 of 8).
        {"third row, from above", 0, 0, 165, 37, 0},
        {"tenth row, from above", 30, 0, 725, 40, 4},
        {"tenth row, one row below the page", 40, 1, 725, 40, 4},
        // Above the page: on its first row.
        {"third row, from further down the line", 40, 5, 165, 40, 2},
        {"third row, from the lines after", 50, 0, 165, 40, 2},
        // On the page: the view stays.
        {"on the page", 39, 0, 165, 39, 0},
        {"on the page's last row", 40, 2, 725, 40, 2},
    };
    for (const Case& c : cases) {
        b.place.setTop(c.top, c.topRow);
        b.place.selected = 40;
        b.place.matchColumn = ByteOffset{c.column};
        b.place.matchLength = 6;
        b.showMatch(40);
        EXPECT_EQ(b.place.top, c.wantTop) << c.label;
        EXPECT_EQ(b.place.topRow(), c.wantRow) << c.label;
    }
    // The selection is drawn on the row that holds it, the sixth.
    b.place.setTop(0, 0);
    b.place.matchColumn = ByteOffset{165};
    b.showMatch(40);
    paintTopLine(b, 0);
    paintPage(b);
    EXPECT_EQ(text(7, 1, 11), "xxxxxneedle");
    // The needle's first cell is drawn selected and the cell before it normal.
    EXPECT_EQ(m_screen->attrAt(6, 7), b.selectedAttribute());
    EXPECT_EQ(m_screen->attrAt(5, 7), b.normalAttribute());
    EXPECT_EQ(text(1, 25, 31), "\u2502      ");
}

TEST_F(Wrap, TabsExpandedGiveBlanksToBreakAt)
{
    // 70 cells then a tab. Expanded to the next multiple of 8, the tab fills columns 70-71 with
    // blanks, which lie in the last quarter, so the row breaks at 72. Unexpanded, there is no
    // blank and the row is cut at 80.
    const std::string line = std::string(70, 'x') + "\t" + std::string(20, 'y') + "\n";
    struct Case {
        bool expand;
        std::vector<int> starts;
    };
    for (const Case& c : {Case{true, {0, 72}}, Case{false, {0, 80}}}) {
        settings().expandTabs = c.expand ? 1 : 0;
        FileBuffer& b = loaded(c.expand ? "t1.txt" : "t2.txt", line);
        EXPECT_EQ(wrapLayout(b, 0)->starts, c.starts) << c.expand;
    }
}

TEST_F(Wrap, ScrollMarksCountTheRowsOfALongLine)
{
    FileBuffer& b = shown(std::string(200, 'q') + "\n");
    struct Case {
        int row;
        std::string marks;
    };
    // With three rows, row 0 has only a down mark, row 1 has both and row 2 has only an up mark.
    for (const Case& c : {Case{0, "↓ "}, Case{1, "↓↑"}, Case{2, " ↑"}}) {
        b.place.setTop(0, c.row);
        paintScrollMarks(b);
        EXPECT_EQ(text(25, 71, 72), c.marks) << c.row;
    }
}

TEST_F(Wrap, ASettingLeftByAnotherTopStartsAtTheLinesFirstRow)
{
    FileBuffer& b = shown(longLineFile());
    b.place.setTop(20, 4);
    EXPECT_EQ(b.place.topRow(), 4);
    // The top row belongs to the line it was set with. Setting top directly starts at that line's
    // first row.
    b.place.top = 21;
    EXPECT_EQ(b.place.topRow(), 0);
    // A row past the line's end (the screen grew wider) is its last row.
    b.place.setTop(20, 40);
    paintPage(b);
    EXPECT_EQ(row(3), padded("line 21"));
}

} // namespace
