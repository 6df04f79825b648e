// Wrapping long lines: where a line's rows start, and walking the rows of
// the shown lines so that a page can begin inside a line.

#include "filebuffer.h"
#include "rowcache.h"

#include <algorithm>

namespace {

// Where the row after the row that starts at s ends, for cells that go on
// at least to s + width (cells[k - base] is cell k); -1 when the row takes
// the rest.
std::int64_t nextRowStart(const Cell* cells, std::int64_t base, std::int64_t s, int width)
{
    // A blank this near the row's end is where the row breaks.
    const int near = width / 4;
    const std::int64_t end = s + width;
    const auto at = [&](std::int64_t k) { return cells[k - base].ch; };
    for (std::int64_t b = end; b >= end - near && b > s; --b)
        if (at(b) == U' ')
            return b + 1;
    std::int64_t next = end;
    if (at(next) == Cell::WideRight)
        --next;
    // A wide character wider than the row has a row of its own.
    if (next <= s)
        next = s + 2;
    return next;
}

// A long line's cells are built this many at a time to be laid out.
constexpr std::int64_t LayoutPiece = 64 * 1024;

} // namespace

std::vector<int> wrapRows(const std::vector<Cell>& cells, int width)
{
    width = std::max(width, 1);
    const auto n = static_cast<std::int64_t>(cells.size());
    std::vector<int> starts{0};
    for (std::int64_t s = 0; n - s > width;) {
        const std::int64_t next = nextRowStart(cells.data(), 0, s, width);
        if (next >= n)
            break;
        starts.push_back(static_cast<int>(next));
        s = next;
    }
    return starts;
}

int WrapLayout::rowOf(std::int64_t column) const
{
    const auto after = std::upper_bound(starts.begin(), starts.end(), column);
    return std::max(static_cast<int>(after - starts.begin()) - 1, 0);
}

std::int64_t WrapLayout::rowStart(int k) const
{
    return starts[static_cast<std::size_t>(std::clamp(k, 0, rows() - 1))];
}

std::int64_t WrapLayout::rowEnd(int k) const
{
    return k + 1 < rows() ? starts[static_cast<std::size_t>(k) + 1] : cells;
}

// The line's first MaxWrappedCells cells, a piece at a time: a row's break
// needs its cells and the one after them. A piece's last cells may have
// been cut by the piece's end (a tab's blanks, a wide character), so the
// next piece begins before them.
std::shared_ptr<const WrapLayout> wrapLayout(const FileBuffer& buffer, std::int64_t line)
{
    const int width = std::max(buffer.textColumns(), 1);
    const ViewOptions options = buffer.options();
    const LineText text = buffer.text.line(line);
    const LineLook look = lineLook(buffer, text, options);
    RowCache& cache = rowCacheOf(buffer);
    if (std::shared_ptr<const WrapLayout> known = cache.layout(line, look, width))
        return known;
    auto layout = std::make_shared<WrapLayout>();
    std::vector<Cell> piece;
    std::int64_t base = 0;
    bool last = false; // the piece holds the line's last cells (to the limit)
    std::int64_t s = 0;
    for (;;) {
        if (!last && s + width + 2 > base + static_cast<std::int64_t>(piece.size())) {
            base = s;
            const std::int64_t limit = std::min<std::int64_t>(s + std::max<std::int64_t>(LayoutPiece, 2 * width + 4),
                                                              MaxWrappedCells);
            piece = buildTextLine(buffer, line, options, nullptr, limit, s);
            last = limit == MaxWrappedCells || base + static_cast<std::int64_t>(piece.size()) < limit;
        }
        const std::int64_t n = base + static_cast<std::int64_t>(piece.size());
        if (last && n - s <= width) {
            layout->cells = n;
            break;
        }
        const std::int64_t next = nextRowStart(piece.data(), base, s, width);
        if (last && next >= n) {
            layout->cells = n;
            break;
        }
        layout->starts.push_back(static_cast<std::int32_t>(next));
        s = next;
    }
    layout->cut = layout->cells >= MaxWrappedCells && cellsGoOnPast(buffer, line, MaxWrappedCells);
    cache.keep(line, look, width, layout);
    return layout;
}

std::vector<Cell> wrappedRow(const FileBuffer& buffer, std::int64_t line, const WrapLayout& layout, int k,
                             const MatchLighter* lighter)
{
    if (k < 0 || k >= layout.rows())
        return {};
    const std::int64_t first = layout.rowStart(k);
    const std::int64_t end = std::min<std::int64_t>(layout.rowEnd(k), first + std::max(buffer.textColumns(), 0));
    if (end <= first)
        return {};
    // One cell more, so that the row's last character is built whole, as
    // the line built to the wrap's limit has it.
    std::vector<Cell> cells =
        buildTextLine(buffer, line, buffer.options(), nullptr, std::min<std::int64_t>(end + 1, MaxWrappedCells), first,
                      lighter);
    cells.resize(std::min(cells.size(), static_cast<std::size_t>(end - first)));
    return cells;
}

bool FileBuffer::wraps() const
{
    return currentDisplayMode() == 0 && options().wrap;
}

int FileBuffer::rowsOf(LineNumber line) const
{
    return wrapLayout(*this, line)->rows();
}
