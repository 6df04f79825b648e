// Wrapping long lines: where a line's rows start, and walking the rows of
// the shown lines so that a page can begin inside a line.

#include "filebuffer.h"

#include <algorithm>

bool globalWrap = false;

std::vector<int> wrapRows(const std::vector<Cell>& cells, int width)
{
    width = std::max(width, 1);
    const int n = static_cast<int>(cells.size());
    std::vector<int> starts{0};
    // A blank this near the row's end is where the row breaks.
    const int near = width / 4;
    for (int s = 0; n - s > width;) {
        const int end = s + width;
        int next = -1;
        for (int b = end; b >= end - near && b > s; --b) {
            if (cells[static_cast<std::size_t>(b)].ch == U' ') {
                next = b + 1;
                break;
            }
        }
        if (next < 0) {
            next = end;
            if (cells[static_cast<std::size_t>(next)].ch == Cell::WideRight)
                --next;
            // A wide character wider than the row has a row of its own.
            if (next <= s)
                next = s + 2;
        }
        if (next >= n)
            break;
        starts.push_back(next);
        s = next;
    }
    return starts;
}

std::vector<Cell> WrappedLine::row(int k, int width) const
{
    if (k < 0 || k >= rows())
        return {};
    const auto first = static_cast<std::size_t>(starts[static_cast<std::size_t>(k)]);
    std::size_t end = k + 1 < rows() ? static_cast<std::size_t>(starts[static_cast<std::size_t>(k) + 1]) : cells.size();
    end = std::min({end, first + static_cast<std::size_t>(std::max(width, 0)), cells.size()});
    return std::vector<Cell>(cells.begin() + static_cast<std::ptrdiff_t>(first),
                             cells.begin() + static_cast<std::ptrdiff_t>(std::max(first, end)));
}

int WrappedLine::rowOf(int column) const
{
    const auto after = std::upper_bound(starts.begin(), starts.end(), column);
    return std::max(static_cast<int>(after - starts.begin()) - 1, 0);
}

WrappedLine wrapLine(const FileBuffer& buffer, std::int64_t line, std::vector<std::int64_t>* sources)
{
    WrappedLine wrapped;
    wrapped.cells = buildTextLine(buffer, line, buffer.options(), sources, MaxWrappedCells);
    wrapped.starts = wrapRows(wrapped.cells, buffer.textColumns());
    return wrapped;
}

int RowWalker::rows(std::int64_t at)
{
    if (at < 0 || at >= m_buffer.shownCount())
        return 1;
    if (const auto known = m_known.find(at); known != m_known.end())
        return known->second;
    const int n = wrapLine(m_buffer, m_buffer.shownLine(at)).rows();
    m_known.emplace(at, n);
    return n;
}

RowPlace RowWalker::top()
{
    const std::int64_t shown = m_buffer.shownCount();
    if (shown == 0)
        return {};
    const std::int64_t at = std::min(m_buffer.shownIndex(m_buffer.top), shown - 1);
    const int row = m_buffer.topRow();
    return {at, row > 0 ? std::min(row, rows(at) - 1) : 0};
}

RowPlace RowWalker::last()
{
    const std::int64_t shown = m_buffer.shownCount();
    if (shown == 0)
        return {};
    return {shown - 1, rows(shown - 1) - 1};
}

std::int64_t RowWalker::forward(RowPlace& place, std::int64_t n)
{
    const std::int64_t shown = m_buffer.shownCount();
    std::int64_t moved = 0;
    while (moved < n) {
        const int here = rows(place.at);
        // Whole rows of this line at once.
        const std::int64_t within = std::min<std::int64_t>(here - 1 - place.row, n - moved);
        place.row += static_cast<int>(within);
        moved += within;
        if (moved == n || place.at + 1 >= shown)
            break;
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
        --place.at;
        place.row = rows(place.at) - 1;
        ++moved;
    }
    return moved;
}

bool FileBuffer::wraps() const
{
    return currentDisplayMode() == 0 && options().wrap;
}

int FileBuffer::topRow() const
{
    return wraps() && wrapTopLine == top ? std::max(wrapTopRow, 0) : 0;
}

void FileBuffer::setTop(std::int64_t line, int row)
{
    top = line;
    wrapTopLine = line;
    wrapTopRow = row;
}

std::int64_t FileBuffer::shownLeft() const
{
    return wraps() ? 0 : left;
}
