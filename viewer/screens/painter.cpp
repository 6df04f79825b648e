// Painting a buffer's view: text rows and hex rows are built as cells first
// (the session's row builders) and then written with one cell-block write
// per row; the top line and the scroll marks on the rows around the page.

#include "painter.h"

#include "childscope.h"
#include "console.h"
#include "jumps.h"
#include "mergedview.h"
#include "rowcache.h"
#include "screenlock.h"
#include "settings.h"
#include "statusline.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr unsigned char UpArrow = 0x18;
constexpr unsigned char DownArrow = 0x19;

// What the last search lights and what the terms light; theLitMatches is
// what the rows are built with: the terms laid over the search's matches.
MatchLighter theLitSearch;
MatchLighter theLitTerms;
MatchLighter theLitMatches;
// Counts the changes of what is lit, so that a page painted before one is
// known to be stale.
unsigned theLitGeneration = 0;

// How a text page looks but for its top: a page whose look stays and whose
// top moves shows the same rows further up or down.
struct PageLook {
    const FileBuffer* buffer = nullptr;
    std::int64_t left = 0;
    std::int64_t count = 0;
    std::int64_t selected = 0;
    std::int64_t matchColumn = 0;
    std::int64_t matchLength = 0;
    unsigned lit = 0;
    int gutter = 0;
    int columns = 0;
    int rows = 0;
    int width = 0;
    int height = 0;
    std::int64_t dragFirst = -1;
    std::int64_t dragLast = -1;

    bool operator==(const PageLook&) const = default;
};

// What the text page painted last showed, and the cells it left on the
// screen: rows still on the page are moved rather than drawn when nothing
// but its top changed and nothing else has written over them since.
struct ShownPage {
    PageLook look;
    std::int64_t top = 0;
    std::vector<Cell> cells;
};

ShownPage theShownPage;

// The text page as the buffer would paint it now, its cells not read yet;
// no buffer where its rows cannot be moved (hex, wrapped, filtered).
ShownPage pageNow(const FileBuffer& buffer)
{
    const ViewPlace& place = buffer.place;
    if (buffer.currentDisplayMode() == 1 || buffer.wraps() || place.filter)
        return {};
    const PageLook look{&buffer,           place.left.value,      buffer.text.count,     place.selected,
                        place.matchColumn.value, place.matchLength, theLitGeneration,     buffer.gutterWidth(),
                        buffer.textColumns(), place.pageRows(),   Console::width(),      Console::height(),
                        place.dragFirst,      place.dragLast};
    return ShownPage{look, place.top, {}};
}

std::vector<Cell> pageCells(int rows)
{
    std::vector<Cell> cells(static_cast<std::size_t>(Console::width()) * std::max(rows, 0));
    if (!cells.empty())
        Console::readCells(1, 2, Console::width(), 1 + rows, cells.data());
    return cells;
}

// Called with the lock held, once the page is painted.
void notePage(const FileBuffer& buffer)
{
    theShownPage = pageNow(buffer);
    if (theShownPage.look.buffer)
        theShownPage.cells = pageCells(theShownPage.look.rows);
}

int statusAttribute()
{
    const Settings& s = settings();
    return colourAttribute(s.statusForegndColor, s.statusBackgndColor);
}

// Puts cells on row row from column 1, cut at the screen's right edge; with
// a fill, the rest of the row is blanked in that attribute.
void writeRow(int row, std::vector<Cell> cells, int fillAttr = -1)
{
    const int width = Console::width();
    if (fillAttr >= 0)
        cells.resize(static_cast<std::size_t>(width), Cell{U' ', static_cast<std::uint8_t>(fillAttr)});
    const int n = std::min(width, static_cast<int>(cells.size()));
    if (n <= 0)
        return;
    ScreenLockGuard lock;
    Console::writeCells(1, row, n, row, cells.data());
}

void blankRow(int row, int attr)
{
    writeRow(row, {}, attr);
}

// Once the view has followed a reference, the references its lines make
// are underlined: cells holds a line's cells from cell column first on.
void underlineReferences(const FileBuffer& buffer, std::int64_t line, std::vector<Cell>& cells, std::int64_t first)
{
    if (!buffer.referencesShown)
        return;
    for (const Reference& r : referencesOf(buffer, line)) {
        const auto [from, to] = cellColumnsOf(buffer, line, ByteOffset{static_cast<std::int64_t>(r.first)},
                                              ByteOffset{static_cast<std::int64_t>(r.end)});
        const std::int64_t end = std::min(to.value, first + static_cast<std::int64_t>(cells.size()));
        for (std::int64_t c = std::max(from.value, first); c < end; ++c)
            cells[static_cast<std::size_t>(c - first)].underlined = true;
    }
}

// Writes cells of a line on a row, fitted to the text's columns, behind the
// line's source and number (numbered: the line's first row) or a blank
// gutter.
void paintTextRow(const FileBuffer& buffer, std::int64_t line, std::vector<Cell> shown, bool numbered, int row)
{
    const ViewOptions shownWith = buffer.options();
    const ViewPlace& place = buffer.place;
    // A wide character cut by either edge shows as a blank, never as half.
    if (!shown.empty() && shown.front().ch == Cell::WideRight)
        shown.front() = Cell{U' ', shown.front().attr};
    const bool wholeLine = (line == place.selected && place.matchLength == -1) || place.dragged(line);
    fitCells(shown, buffer.textColumns(), wholeLine ? shownWith.selectedAttribute() : shownWith.normalAttribute());
    if (const int gutter = buffer.gutterWidth()) {
        // The number, right-aligned, in brown on the text's background (the
        // text's own colour where that background is brown): dark grey, the
        // quieter colour, reads too faintly on black in the VGA palette.
        const int fg = lineNumberColour(shownWith);
        // The rows a long line wraps onto leave the gutter blank; a line
        // whose number is not known yet shows a "?".
        const bool unknown = buffer.text.tailOnly();
        const CString number = !numbered ? sformat("%*s", gutter, "")
                               : unknown ? sformat("%*s ", gutter - 1, "?")
                                         : sformat("%*lld ", gutter - 1, static_cast<long long>(line + 1));
        std::vector<Cell> cells = glyphCells(number, std::min(static_cast<int>(number.length()), gutter),
                                         colourAttribute(fg, shownWith.background));
        cells.insert(cells.end(), shown.begin(), shown.end());
        shown = std::move(cells);
    }
    // A merged view's source of the line, left of its number.
    if (const int sources = buffer.sourcesWidth()) {
        std::vector<Cell> cells = sourceCells(buffer, line, sources, numbered);
        cells.insert(cells.end(), shown.begin(), shown.end());
        shown = std::move(cells);
    }
    writeRow(row, std::move(shown));
}

// The hex view covers 80 columns; on a wider screen the rest of the row is
// blanked, so nothing of an earlier view stays beside it.
void paintHexRow(const FileBuffer& buffer, std::int64_t hexRow, int row)
{
    if (hexRow < 0 || hexRow >= buffer.hexRowCount()) {
        blankRow(row, buffer.normalAttribute());
        return;
    }
    writeRow(row, buildHexRow(buffer, hexRow), buffer.normalAttribute());
}

// Wrapped, the rows go on from the page's first row through the rows of
// the shown lines; each line is laid out once.
void paintWrappedPage(const FileBuffer& buffer)
{
    RowWalker walker(buffer.place);
    RowPlace place = walker.top();
    const std::int64_t shown = buffer.place.shownCount();
    std::int64_t laidOut = -1;
    std::shared_ptr<const WrapLayout> layout;
    ScreenLockGuard lock;
    for (int row = 2; row < 2 + buffer.place.pageRows(); ++row) {
        if (place.at >= shown) {
            blankRow(row, buffer.normalAttribute());
            continue;
        }
        const std::int64_t line = buffer.place.shownLine(place.at);
        if (laidOut != line) {
            layout = wrapLayout(buffer, line);
            laidOut = line;
        }
        std::vector<Cell> cells = wrappedRow(buffer, line, *layout, place.row, &theLitMatches);
        underlineReferences(buffer, line, cells, layout->starts[static_cast<std::size_t>(place.row)]);
        paintTextRow(buffer, line, std::move(cells), place.row == 0, row);
        if (++place.row >= layout->rows()) {
            ++place.at;
            place.row = 0;
        }
    }
}

void paintTextPage(const FileBuffer& buffer)
{
    if (buffer.wraps()) {
        paintWrappedPage(buffer);
        return;
    }
    ScreenLockGuard lock;
    for (int row = 2; row < 2 + buffer.place.pageRows(); ++row)
        paintLine(buffer, buffer.place.pageLine(row - 2), row);
    notePage(buffer);
}

void paintHexPage(const FileBuffer& buffer)
{
    ScreenLockGuard lock;
    for (int row = 2; row < 2 + buffer.place.pageRows(); ++row)
        paintHexRow(buffer, buffer.place.hexTop + row - 2, row);
}

void paintMarks(int column, unsigned char first, unsigned char second)
{
    const int attr = statusAttribute();
    const Cell marks[2] = {glyphCell(first, attr), glyphCell(second, attr)};
    const int row = Console::height();
    ScreenLockGuard lock;
    Console::writeCells(column, row, column + 1, row, marks);
}

} // namespace

void paintPage(const FileBuffer& buffer)
{
    if (buffer.currentDisplayMode() == 1)
        paintHexPage(buffer);
    else
        paintTextPage(buffer);
    paintScrollMarks(buffer);
}

void paintMovedPage(const FileBuffer& buffer)
{
    ScreenLockGuard lock;
    const ShownPage now = pageNow(buffer);
    const std::int64_t shift = now.top - theShownPage.top;
    const int rows = now.look.rows;
    if (!now.look.buffer || now.look != theShownPage.look || shift >= rows || shift <= -rows ||
        pageCells(rows) != theShownPage.cells) {
        paintPage(buffer);
        return;
    }
    const int width = now.look.width;
    const int moved = static_cast<int>(shift < 0 ? -shift : shift);
    if (shift > 0) {
        Console::copyCells(1, 2 + moved, width, 1 + rows, 1, 2);
        for (int r = rows - moved; r < rows; ++r)
            paintLine(buffer, buffer.place.pageLine(r), 2 + r);
    } else if (shift < 0) {
        Console::copyCells(1, 2, width, 1 + rows - moved, 1, 2 + moved);
        for (int r = 0; r < moved; ++r)
            paintLine(buffer, buffer.place.pageLine(r), 2 + r);
    }
    notePage(buffer);
    paintScrollMarks(buffer);
}

void paintLine(const FileBuffer& buffer, std::int64_t line, int row)
{
    if (line < 0 || line >= buffer.text.count) {
        blankRow(row, buffer.normalAttribute());
        return;
    }
    // One cell past the right edge: the character at the edge is built
    // whole, with what follows it and changes it.
    const std::int64_t first = buffer.place.left.value;
    const std::int64_t end = std::max<std::int64_t>(first, 0) + buffer.textColumns() + 1;
    std::vector<Cell> shown = buildTextLine(buffer, line, buffer.options(), nullptr, end, first, &theLitMatches);
    underlineReferences(buffer, line, shown, std::max<std::int64_t>(first, 0));
    paintTextRow(buffer, line, std::move(shown), true, row);
}

void paintTopLine(const FileBuffer& buffer, int numbersOnly)
{
    const int width = Console::width();
    const CString text = topLineText(buffer, settings().topLineFormat, width, numbersOnly);
    std::vector<Cell> cells = nameCells(text, text.length(), statusAttribute());
    writeRow(1, std::move(cells), numbersOnly ? -1 : statusAttribute());
}

void paintScrollMarks(const FileBuffer& buffer)
{
    const ViewPlace& place = buffer.place;
    const int column = Console::width() - 9;
    // The text view's place among the lines it shows.
    const std::int64_t at = place.shownIndex(place.top);
    if (buffer.currentDisplayMode() == 1) {
        const std::int64_t hexTop = place.hexTop;
        paintMarks(column, hexTop >= 1 ? UpArrow : ' ', hexTop < buffer.hexRowCount() - 1 ? DownArrow : ' ');
    } else if (buffer.wraps()) {
        // Rows, not lines: a long line may go on below the page's first row.
        RowWalker walker(place);
        const RowPlace first = walker.top();
        paintMarks(column, first == walker.last() ? ' ' : DownArrow, first == RowPlace{} ? ' ' : UpArrow);
    } else
        paintMarks(column, at < place.shownCount() - 1 ? DownArrow : ' ', at >= 1 ? UpArrow : ' ');
}

namespace {

void combineLighters()
{
    ++theLitGeneration;
    if (!theLitTerms) {
        theLitMatches = theLitSearch;
        return;
    }
    if (!theLitSearch) {
        theLitMatches = theLitTerms;
        return;
    }
    theLitMatches = [](const FileBuffer& buffer, const char* text, std::size_t length, std::size_t from,
                       std::vector<ByteSpan>& spans) {
        std::vector<ByteSpan> found;
        theLitSearch(buffer, text, length, from, found);
        std::vector<ByteSpan> terms;
        theLitTerms(buffer, text, length, from, terms);
        overlaySpans(found, terms);
        spans.insert(spans.end(), found.begin(), found.end());
    };
}

} // namespace

void setLitMatches(MatchLighter lighter)
{
    theLitSearch = std::move(lighter);
    combineLighters();
}

void setLitTerms(MatchLighter lighter)
{
    theLitTerms = std::move(lighter);
    combineLighters();
}

void fitPage(ViewPlace& place)
{
    place.setPageRows(pageRowsFor(Console::height()));
    place.setPageColumns(Console::width());
}

LoadContext loadContext()
{
    LoadContext context;
    context.stop = [] { return Console::stopRequested(); };
    context.tell = [](LoadSign sign, const char* text) {
        switch (sign) {
        case LoadSign::Working:
            StatusLine::showProgress(text);
            break;
        case LoadSign::Starting:
            StatusLine::setProgress(text);
            break;
        case LoadSign::Failed:
            StatusLine::showError(text);
            break;
        case LoadSign::Hold:
            StatusLine::holdMessage(MessageHoldTicks);
            break;
        case LoadSign::Done:
            StatusLine::refreshBanner();
            if (*text)
                StatusLine::showMessage(text);
            StatusLine::holdMessage(MessageHoldTicks);
            break;
        case LoadSign::Message:
            StatusLine::showMessage(text);
            break;
        }
    };
    context.lendTerminal = [](const std::function<void()>& run) {
        ChildScope child(ChildScope::Cursor::Hidden);
        run();
    };
    context.pageRows = pageRowsFor(Console::height());
    context.pageColumns = Console::width();
    return context;
}
