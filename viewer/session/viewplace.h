#pragma once

#include "shownlines.h"
#include "units.h"

#include <pellix/cstring.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The lines a filter shows, in ascending order and kept compactly: those
// that match its text, or with inverted those that do not. Lines from looked on are not
// looked at yet (a stream still arriving, or the file read again).
struct LineFilter {
    CString text;
    bool inverted = false;
    // How the text was matched when the filter was made.
    bool caseSensitive = true;
    bool regular = false;
    ShownLines lines;
    LineNumber looked = 0;
};

// A line and the cell column the page was scrolled to when it was marked.
struct Bookmark {
    LineNumber line = -1;
    CellColumn column{-1};
};

// A place among the rows of a view: the place of a shown line (its
// shownIndex) and a row of it while the text view wraps; in the hex view a
// hex row, and row 0.
struct RowPlace {
    std::int64_t at = 0;
    int row = 0;
    bool operator==(const RowPlace&) const = default;
};

// The rows a page of the text or the hex view shows on a terminal of the
// given height: all but the top line and the status line, one at least.
// Nothing else works them out from a terminal's size.
int pageRowsFor(int terminalHeight);

// What a place is laid over: the lines of a text and, while its text view
// wraps long lines, the rows each of them takes; the rows of its hex view.
class PlacedText {
public:
    virtual LineNumber lineCount() const = 0;
    virtual std::int64_t hexRowCount() const = 0;
    // Whether the text view shows long lines wrapped (never in the hex view).
    virtual bool wraps() const = 0;
    // The rows a line is wrapped into (wrapping or not).
    virtual int rowsOf(LineNumber line) const = 0;

protected:
    ~PlacedText() = default;
};

// Where a buffer's view is in its text: the page (its top line, its first
// row inside that line while wrapping, the hex view's top row, the sideways
// scroll), the selection, the hex view's match, the bookmarks, the filter
// and the rows the page shows. Every conversion between a line, the place of
// a shown line, a wrapped row and a hex row is made here.
class ViewPlace {
public:
    explicit ViewPlace(const PlacedText& text) : m_text(&text) {}
    const PlacedText& text() const { return *m_text; }

    // The page's top line; the first row of it the page shows while
    // wrapping (it counts only while wrapTopLine is top); the hex view's
    // top row; the cells scrolled sideways.
    LineNumber top = 0;
    LineNumber wrapTopLine = -1;
    std::int32_t wrapTopRow = 0;
    std::int64_t hexTop = 0;
    CellColumn left;
    // The selected line (-1: none), where its match starts in its text and
    // how many bytes long it is (-1: the whole line is selected).
    LineNumber selected = -1;
    ByteOffset matchColumn;
    std::int64_t matchLength = 0;
    // The hex view's match: its bytes [hexMatch, hexMatch + hexMatchLength)
    // of the text are drawn selected; hexMatch -1 when there is none.
    std::int64_t hexMatch = -1;
    std::int64_t hexMatchLength = 0;
    Bookmark bookmarks[10];
    // The lines a drag of the mouse is over, drawn selected whole while it
    // lasts; dragFirst -1 while there is none.
    LineNumber dragFirst = -1;
    LineNumber dragLast = -1;
    bool dragged(LineNumber line) const { return dragFirst >= 0 && line >= dragFirst && line <= dragLast; }
    // The filter of the text view; null when every line is shown.
    std::shared_ptr<LineFilter> filter;

    // The rows the page shows, and the columns of its rows (the
    // terminal's width: a gutter of line numbers and the text), as the view
    // was last given them; until it is, a page of a terminal of 80 by 25.
    int pageRows() const { return m_rows; }
    void setPageRows(int rows) { m_rows = rows > 0 ? rows : 1; }
    int pageColumns() const { return m_columns; }
    void setPageColumns(int columns) { m_columns = columns > 0 ? columns : 1; }

    // The lines shown, through the filter when there is one; positions
    // (top, selected, bookmarks) stay the text's line numbers.
    std::int64_t shownCount() const;
    // The line at a place of the shown ones; the line count past the last.
    LineNumber shownLine(std::int64_t index) const;
    // The place of the first shown line at or after line.
    std::int64_t shownIndex(LineNumber line) const;
    bool isShown(LineNumber line) const;
    // The shown line nearest at or after line, else the last shown one;
    // line itself without a filter, 0 when nothing is shown.
    LineNumber shownFrom(LineNumber line) const;
    // The line on row r of the page (from 0): the line count for an empty
    // row.
    LineNumber pageLine(int r) const;
    // The line on the page's last row.
    LineNumber lastOnPage() const { return pageLine(m_rows - 1); }
    // The selected line when it is one of the text's, else the top line.
    LineNumber selectedElseTop() const
    {
        return selected >= 0 && selected < m_text->lineCount() ? selected : top;
    }
    // Whether a line is on the text view's page.
    bool onPage(LineNumber line) const;

    // Wrapping: the page may begin inside its top line, at row topRow() of
    // it. Setting top alone starts the page at that line's first row.
    bool wraps() const { return m_text->wraps(); }
    int topRow() const;
    void setTop(LineNumber line, int row);
    // The cells scrolled sideways as shown: none while wrapping.
    CellColumn shownLeft() const { return wraps() ? CellColumn{} : left; }

    // The page moved so that a line, or while wrapping a row of it, is on
    // it: from above onto the first row, from below onto the third row
    // from the bottom.
    void showLine(LineNumber line);
    void showRow(const RowPlace& target);
    // The hex view's page moved so that the hex match's first row is on it,
    // as a line is by showLine.
    void showHexMatch();
    // The hex row that holds the byte at offset, and the top row of the
    // hex view's last page.
    static std::int64_t hexRowOf(std::int64_t offset) { return offset / 16; }
    std::int64_t lastHexTop() const;

    void clearSelection();
    // Moves the page, the hex page, the selection and the bookmarks back
    // inside the lines there are now.
    void keepInside();

private:
    const PlacedText* m_text;
    int m_rows = 23;
    int m_columns = 80;
};

// Walks the rows of a view: the hex view's rows, or the text view's shown
// lines, a row each unless the view wraps, when each takes the rows it is
// wrapped into (only the lines it passes are laid out, each once).
class RowWalker {
public:
    enum class Rows { Text, Hex };
    explicit RowWalker(const ViewPlace& place, Rows rows = Rows::Text);
    // The rows walked: shown lines, or hex rows.
    std::int64_t items() const;
    // The rows of the item at place at.
    int rows(std::int64_t at);
    // The page's first row. While wrapping it is kept inside the shown
    // lines and inside its line; otherwise it is where the page stands.
    RowPlace top();
    // The last row of the last item.
    RowPlace last();
    // Moves place n rows on (or back), stopping at the first or the last
    // row; the rows it moved.
    std::int64_t forward(RowPlace& place, std::int64_t n);
    std::int64_t backward(RowPlace& place, std::int64_t n);
    // Whether a comes before b.
    static bool before(const RowPlace& a, const RowPlace& b)
    {
        return a.at < b.at || (a.at == b.at && a.row < b.row);
    }

private:
    const ViewPlace& m_place;
    bool m_hex;
    bool m_wrapped;
    std::map<std::int64_t, int> m_known;
};
