// Where a view is, without a console or a loaded file: the place over a
// text of given lines, each wrapped into given rows.

#include "viewplace.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace {

// A byte offset and a cell column are not each other, nor a bare number.
static_assert(!std::is_convertible_v<ByteOffset, CellColumn>);
static_assert(!std::is_convertible_v<CellColumn, ByteOffset>);
static_assert(!std::is_convertible_v<std::int64_t, CellColumn>);
static_assert(!std::is_convertible_v<CellColumn, std::int64_t>);

// Lines that wrap into the rows given, one each when none are; 16 hex rows.
class Lines : public PlacedText {
public:
    explicit Lines(std::int64_t count, std::vector<int> rows = {}) : m_count(count), m_rows(std::move(rows)) {}
    LineNumber lineCount() const override { return m_count; }
    std::int64_t hexRowCount() const override { return 16; }
    bool wraps() const override { return !m_rows.empty(); }
    int rowsOf(LineNumber line) const override { return m_rows.at(static_cast<std::size_t>(line)); }

private:
    std::int64_t m_count;
    std::vector<int> m_rows;
};

TEST(ViewPlace, ShownLinesGoThroughTheFilter)
{
    const Lines text(10);
    ViewPlace place(text);
    EXPECT_EQ(place.shownCount(), 10);
    EXPECT_EQ(place.shownLine(10), 10) << "past the last: the line count";
    place.filter = std::make_shared<LineFilter>();
    place.filter->lines = {2, 5, 7};
    struct Case {
        LineNumber line;
        std::int64_t index;
        bool shown;
        LineNumber from;
    };
    for (const Case& c : {Case{0, 0, false, 2}, Case{2, 0, true, 2}, Case{3, 1, false, 5}, Case{7, 2, true, 7},
                          Case{8, 3, false, 7}}) {
        EXPECT_EQ(place.shownIndex(c.line), c.index) << c.line;
        EXPECT_EQ(place.isShown(c.line), c.shown) << c.line;
        EXPECT_EQ(place.shownFrom(c.line), c.from) << c.line;
    }
    EXPECT_EQ(place.shownLine(1), 5);
    EXPECT_EQ(place.shownLine(3), 10);
    place.setPageRows(2);
    place.top = 3;
    EXPECT_EQ(place.pageLine(0), 5) << "a page starts at the first shown line from its top";
    EXPECT_EQ(place.lastOnPage(), 7);
    EXPECT_TRUE(place.onPage(7));
    EXPECT_FALSE(place.onPage(3)) << "a hidden line is on no page";
}

TEST(ViewPlace, WrappedPagesBeginInsideALine)
{
    // Rows: line 0 one, line 1 four, line 2 two, line 3 one.
    const Lines text(4, {1, 4, 2, 1});
    ViewPlace place(text);
    place.setPageRows(3);
    place.setTop(1, 2);
    EXPECT_EQ(place.topRow(), 2);
    EXPECT_EQ(place.pageLine(0), 1);
    EXPECT_EQ(place.pageLine(1), 1);
    EXPECT_EQ(place.pageLine(2), 2);
    EXPECT_EQ(place.shownLeft(), CellColumn{}) << "nothing scrolled sideways while wrapping";
    place.top = 2;
    EXPECT_EQ(place.topRow(), 0) << "top set alone starts at the line's first row";

    RowWalker walker(place);
    place.setTop(1, 9);
    EXPECT_EQ(walker.top(), (RowPlace{1, 3})) << "a row past the line's rows kept inside it";
    EXPECT_EQ(walker.last(), (RowPlace{3, 0}));
    RowPlace at{0, 0};
    EXPECT_EQ(walker.forward(at, 6), 6);
    EXPECT_EQ(at, (RowPlace{2, 1}));
    EXPECT_EQ(walker.forward(at, 5), 1) << "stops at the last row";
    EXPECT_EQ(walker.backward(at, 3), 3);
    EXPECT_EQ(at, (RowPlace{1, 3}));
    EXPECT_EQ(walker.backward(at, 10), 4);
    EXPECT_EQ(at, (RowPlace{}));
}

// Unwrapped, the walker steps a row an item and starts where the page
// stands, even past the items (a page kept over a file read again).
TEST(ViewPlace, UnwrappedRowsAreTheItems)
{
    const Lines text(100);
    ViewPlace place(text);
    place.top = 120;
    RowWalker lines(place);
    EXPECT_EQ(lines.top(), (RowPlace{120, 0}));
    RowPlace at = lines.top();
    EXPECT_EQ(lines.forward(at, 1), 0);
    EXPECT_EQ(lines.backward(at, 30), 30);
    EXPECT_EQ(at, (RowPlace{90, 0}));
    EXPECT_EQ(lines.forward(at, 50), 9);
    place.hexTop = 3;
    RowWalker hex(place, RowWalker::Rows::Hex);
    EXPECT_EQ(hex.items(), 16);
    EXPECT_EQ(hex.top(), (RowPlace{3, 0}));
    EXPECT_EQ(hex.last(), (RowPlace{15, 0}));
}

TEST(ViewPlace, MatchesComeOntoThePage)
{
    const Lines text(100);
    ViewPlace place(text);
    place.setPageRows(10);
    struct Case {
        LineNumber top;
        LineNumber line;
        LineNumber wantTop;
    };
    // From above onto the first row, from below onto the third from the bottom.
    for (const Case& c : {Case{0, 9, 0}, Case{0, 10, 3}, Case{20, 5, 5}, Case{20, 29, 20}, Case{20, 50, 43}}) {
        place.top = c.top;
        place.showLine(c.line);
        EXPECT_EQ(place.top, c.wantTop) << c.top << " " << c.line;
    }
    place.hexTop = 0;
    place.hexMatch = 15 * 16 + 3;
    place.showHexMatch();
    EXPECT_EQ(place.hexTop, 8);
    EXPECT_EQ(place.lastHexTop(), 6);
}

TEST(ViewPlace, KeptInsideTheLinesThereAreNow)
{
    const Lines text(5);
    ViewPlace place(text);
    place.setPageRows(3);
    place.top = 40;
    place.hexTop = 30;
    place.selected = 7;
    place.matchColumn = ByteOffset{4};
    place.bookmarks[1] = Bookmark{9, CellColumn{20}};
    place.bookmarks[2] = Bookmark{1, CellColumn{}};
    place.keepInside();
    EXPECT_EQ(place.top, 2);
    EXPECT_EQ(place.hexTop, 13);
    EXPECT_EQ(place.selected, -1);
    EXPECT_EQ(place.matchColumn, ByteOffset{});
    EXPECT_EQ(place.bookmarks[1].line, 4);
    EXPECT_EQ(place.bookmarks[1].column, CellColumn{20});
    EXPECT_EQ(place.bookmarks[2].line, 1);
}

TEST(ViewPlace, PageRowsLeaveTheTopLineAndTheStatusLine)
{
    EXPECT_EQ(pageRowsFor(25), 23);
    EXPECT_EQ(pageRowsFor(5), 3);
    EXPECT_EQ(pageRowsFor(2), 1) << "one row at least";
}

} // namespace
