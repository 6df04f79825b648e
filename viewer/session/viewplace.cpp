// Where a view is in its text, and the conversions between lines, the
// places of the shown lines, wrapped rows and hex rows.

#include "viewplace.h"

#include <algorithm>

// A terminal 25 rows high gives 23 rows; one of 2 rows or fewer still gives 1.
int pageRowsFor(int terminalHeight)
{
    return std::max(terminalHeight - 2, 1);
}

std::int64_t ViewPlace::shownCount() const
{
    return filter ? filter->lines.size() : m_text->lineCount();
}

LineNumber ViewPlace::shownLine(std::int64_t index) const
{
    // The line count stands for "past the last shown line", which pageLine passes on as an empty
    // row.
    if (index < 0 || index >= shownCount())
        return m_text->lineCount();
    return filter ? filter->lines[index] : index;
}

std::int64_t ViewPlace::shownIndex(LineNumber line) const
{
    if (!filter)
        return std::max<std::int64_t>(line, 0);
    return filter->lines.countBefore(line);
}

bool ViewPlace::isShown(LineNumber line) const
{
    if (!filter)
        return line >= 0 && line < m_text->lineCount();
    return filter->lines.contains(line);
}

LineNumber ViewPlace::shownFrom(LineNumber line) const
{
    if (!filter)
        return line;
    const std::int64_t n = shownCount();
    // With an empty filter there is no shown line to move to.
    if (n == 0)
        return 0;
    return shownLine(std::min(shownIndex(line), n - 1));
}

LineNumber ViewPlace::pageLine(int r) const
{
    if (wraps()) {
        RowWalker walker(*this);
        RowPlace place = walker.top();
        // A walk that stops short of r rows has run out of rows, so row r is empty.
        if (shownCount() == 0 || walker.forward(place, r) < r)
            return m_text->lineCount();
        return shownLine(place.at);
    }
    // shownLine turns a place past the end into the line count, so rows below the last shown line
    // come out empty.
    return filter ? shownLine(shownIndex(top) + r) : top + r;
}

bool ViewPlace::onPage(LineNumber line) const
{
    // isShown keeps out lines the filter hides between top and the last row, and the line count an
    // empty last row gives.
    if (!wraps())
        return line >= top && line <= lastOnPage() && isShown(line);
    // A line wrapped over several rows matches at the first row it is on.
    for (int r = 0; r < m_rows; ++r)
        if (pageLine(r) == line)
            return true;
    return false;
}

int ViewPlace::topRow() const
{
    // A top set without setTop leaves wrapTopLine behind, so the page starts at row 0 of the new
    // top line.
    return wraps() && wrapTopLine == top ? std::max(wrapTopRow, 0) : 0;
}

void ViewPlace::setTop(LineNumber line, int row)
{
    top = line;
    wrapTopLine = line;
    wrapTopRow = row;
}

void ViewPlace::showLine(LineNumber line)
{
    // In places of the shown lines, which are the lines without a filter.
    const std::int64_t at = shownIndex(line);
    const std::int64_t first = shownIndex(top);
    if (at < first)
        top = line;
    else if (at > first + m_rows - 1)
        top = shownLine(std::max<std::int64_t>(at - (m_rows - 3), 0));
}

void ViewPlace::showRow(const RowPlace& target)
{
    RowWalker walker(*this);
    const RowPlace from = walker.top();
    RowPlace place = target;
    // A target above the page keeps its own place and becomes the top row.
    if (!RowWalker::before(target, from)) {
        RowPlace lastShown = from;
        walker.forward(lastShown, m_rows - 1);
        // The target lies between the page's first and last rows, so the page stays where it is.
        if (!RowWalker::before(lastShown, target))
            return;
        walker.backward(place, std::max(m_rows - 3, 0));
    }
    setTop(shownLine(place.at), place.row);
}

void ViewPlace::showHexMatch()
{
    // Sixteen bytes to a hex row: a match at byte 40 is on row 2.
    const std::int64_t row = hexRowOf(hexMatch);
    if (row < hexTop)
        hexTop = row;
    else if (row > hexTop + m_rows - 1)
        hexTop = std::max<std::int64_t>(row - (m_rows - 3), 0);
}

std::int64_t ViewPlace::lastHexTop() const
{
    // With 100 hex rows and 23 page rows this is 77; with fewer rows than a page it is 0.
    return std::max<std::int64_t>(m_text->hexRowCount() - m_rows, 0);
}

void ViewPlace::clearSelection()
{
    selected = -1;
    matchColumn = ByteOffset{};
    matchLength = 0;
    hexMatch = -1;
    hexMatchLength = 0;
}

// A file read again may have shrunk under the places kept: a page past its
// end moves to its last page, so that the view is never blank while there
// are lines, a selection past it goes and a bookmark past it goes to its
// last line.
void ViewPlace::keepInside()
{
    const LineNumber count = m_text->lineCount();
    if (top >= count)
        top = std::max<std::int64_t>(count - m_rows, 0);
    if (hexTop >= m_text->hexRowCount())
        hexTop = lastHexTop();
    if (selected >= count)
        clearSelection();
    for (Bookmark& mark : bookmarks)
        if (mark.line >= count)
            mark.line = std::max<std::int64_t>(count - 1, 0);
}

RowWalker::RowWalker(const ViewPlace& place, Rows rows)
    : m_place(place), m_hex(rows == Rows::Hex), m_wrapped(!m_hex && place.wraps())
{
}

std::int64_t RowWalker::items() const
{
    return m_hex ? m_place.text().hexRowCount() : m_place.shownCount();
}

int RowWalker::rows(std::int64_t at)
{
    if (!m_wrapped || at < 0 || at >= items())
        return 1;
    // Each wrapped line's row count is kept, so a walk lays out each line at most once.
    if (const auto known = m_known.find(at); known != m_known.end())
        return known->second;
    const int n = m_place.text().rowsOf(m_place.shownLine(at));
    m_known.emplace(at, n);
    return n;
}

RowPlace RowWalker::top()
{
    if (m_hex)
        return {m_place.hexTop, 0};
    if (!m_wrapped)
        return {m_place.shownIndex(m_place.top), 0};
    const std::int64_t shown = items();
    if (shown == 0)
        return {};
    const std::int64_t at = std::min(m_place.shownIndex(m_place.top), shown - 1);
    const int row = m_place.topRow();
    return {at, row > 0 ? std::min(row, rows(at) - 1) : 0};
}

RowPlace RowWalker::last()
{
    const std::int64_t n = items();
    if (n == 0)
        return {};
    return {n - 1, rows(n - 1) - 1};
}

std::int64_t RowWalker::forward(RowPlace& place, std::int64_t n)
{
    const std::int64_t count = items();
    std::int64_t moved = 0;
    while (moved < n) {
        const int here = rows(place.at);
        // Whole rows of this item at once.
        const std::int64_t within = std::min<std::int64_t>(here - 1 - place.row, n - moved);
        place.row += static_cast<int>(within);
        moved += within;
        // The last item's last row is as far as the walk can go.
        if (moved == n || place.at + 1 >= count)
            break;
        if (!m_wrapped) {
            // A row an item: as many at once as there are.
            const std::int64_t step = std::min(n - moved, count - 1 - place.at);
            place.at += step;
            moved += step;
            continue;
        }
        ++place.at;
        place.row = 0;
        ++moved;
    }
    return moved;
}

std::int64_t RowWalker::backward(RowPlace& place, std::int64_t n)
{
    std::int64_t moved = 0;
    while (moved < n) {
        const std::int64_t within = std::min<std::int64_t>(place.row, n - moved);
        place.row -= static_cast<int>(within);
        moved += within;
        if (moved == n || place.at < 1)
            break;
        if (!m_wrapped) {
            const std::int64_t step = std::min(n - moved, place.at);
            place.at -= step;
            moved += step;
            continue;
        }
        --place.at;
        // Stepping back into the previous line lands on its last row.
        place.row = rows(place.at) - 1;
        ++moved;
    }
    return moved;
}
