// What a buffer's view shows, built without drawing: hex rows as cells, the
// top line's text, the options a buffer is shown with, the gutter and the
// text's columns, the switch between the text view and the hex view, and
// placing the view so that a match can be seen. The painter (screens) writes
// them.

#include "filebuffer.h"
#include "rowcache.h"

#include "settings.h"
#include "sgr.h"
#include "style.h"
#include "syntax.h"
#include "utf8.h"

#include <pellix/dir.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>

namespace {

ViewChoices theViewChoices;

} // namespace

ViewChoices& viewChoices() { return theViewChoices; }

void resetViewChoices() { theViewChoices = ViewChoices{}; }

namespace {

constexpr unsigned char RightTriangle = 0x10;
constexpr int HexWidth = 80;

// The name field of the top line: the full name padded to the field, or the
// start of the directory, "..." and a separator, and the name; cut with a
// triangle when even that passes the limit.
CString nameField(const FileBuffer& buffer, int fieldWidth, int limit)
{
    const FileInfo& info = *buffer.text.fileInfo;
    if (buffer.text.isStandardInput())
        return sformat("%-*s", fieldWidth, "<stdin>");
    // Counted in cells: a name shown as UTF-8 may take more bytes than cells.
    const auto cellsOf = [](const CString& text) { return nameWidth(text, text.length()); };
    const auto start = [](const CString& text, int cells) {
        return CString(std::string(static_cast<const char*>(text),
                                   static_cast<std::size_t>(nameFitting(text, text.length(), std::max(cells, 0))))
                           .c_str());
    };
    const int fullCells = cellsOf(info.fullName);
    if (fullCells <= fieldWidth)
        return info.fullName + sformat("%*s", fieldWidth - fullCells, "");
    const int keep = std::min(fieldWidth - cellsOf(info.name) - 4, cellsOf(info.dirName));
    const CString cut = start(info.dirName, keep) + "..." + pathSeparator() + info.name;
    if (cellsOf(cut) <= limit)
        return cut;
    return start(cut, limit - 1) + glyphText(RightTriangle).c_str();
}

long long topLineNumber(const FileBuffer& buffer)
{
    return std::min<long long>(buffer.place.top + 1LL, buffer.text.count);
}

bool inHexView(const FileBuffer& buffer)
{
    return buffer.currentDisplayMode() == 1;
}

// Where the page starts, ten cells wide: the top line's number, or in the
// hex view the top row's offset as the rows show it.
CString positionNumber(const FileBuffer& buffer)
{
    if (inHexView(buffer))
        return sformat("%10s", static_cast<const char*>(
                                   sformat("%08llX", static_cast<unsigned long long>(buffer.place.hexTop) * 16)));
    // Among a followed file's last lines before their numbers are known:
    // the least the number can be.
    if (buffer.text.tailOnly())
        return sformat("%9lld+", static_cast<long long>(buffer.text.linesBefore() + buffer.place.top + 1));
    return sformat("%10lld", topLineNumber(buffer));
}

// The hex view's size in bytes, or its percentage through the rows.
CString byteCountText(const FileBuffer& buffer, int format)
{
    if (format == 1)
        return buffer.text.loading() ? sformat("%9s%%", "?")
                                : sformat("%9i%%", percentThrough(buffer.hexRowCount(), buffer.place.hexTop));
    if (buffer.text.loading())
        return sformat("%9lld+", static_cast<long long>(buffer.text.bytes()));
    return sformat("%10lld", static_cast<long long>(buffer.text.data ? buffer.text.bytes() : 0));
}

// The count, or while lines are still coming the count so far and a "+";
// the percentage is not known before the last line is.
CString countText(const FileBuffer& buffer, int format)
{
    if (inHexView(buffer))
        return byteCountText(buffer, format);
    if (format == 1)
        return buffer.text.loading() ? sformat("%9s%%", "?")
                                : sformat("%9i%%", percentThrough(buffer.place.shownCount(),
                                                                  buffer.place.shownIndex(buffer.place.top)));
    if (buffer.text.loading())
        return sformat("%9lld+", static_cast<long long>(buffer.text.linesBefore() + buffer.text.count));
    return sformat("%10lld", static_cast<long long>(buffer.text.count));
}

// The sideways scroll in six cells: " +nnnn", "+nnnnn", then thousands
// ("+nnnnK") and millions ("+nnnnM"), so that the fields after it keep
// their places.
CString leftText(CellColumn left)
{
    const auto n = static_cast<long long>(left.value);
    if (n <= 0)
        return "      ";
    if (n <= 9999)
        return sformat(" +%4lld", n);
    if (n <= 99999)
        return sformat("+%5lld", n);
    if (n <= 9999999)
        return sformat("+%4lldK", n / 1000);
    if (n <= 9999999999LL)
        return sformat("+%4lldM", n / 1000000);
    return sformat("+%4lldG", std::min(n / 1000000000, 9999LL));
}

// Formats 0 and 1: the line number, then the count or the percentage; in
// the hex view the top row's offset, then the size or the percentage.
CString positionText(const FileBuffer& buffer, int format, int width, int numbersOnly)
{
    const CString bar = glyphText(0xB3).c_str();
    CString text = positionNumber(buffer) + " " + bar + " " + countText(buffer, format);
    text = text + " " + bar + leftText(buffer.place.shownLeft());
    if (numbersOnly)
        return text;
    const FileInfo& info = *buffer.text.fileInfo;
    return text + " " + bar + " " + CString(info.date) + " " + bar + " " + CString(info.time) + " " + bar + " " +
           nameField(buffer, width - 58, width - 58);
}

constexpr int MinNameField = 10;

// Format 2: date, time, size and line number (the offset in the hex view),
// then the name.
CString particularsText(const FileBuffer& buffer, int width, int numbersOnly)
{
    const FileInfo& info = *buffer.text.fileInfo;
    const CString bar = glyphText(0xB3).c_str();
    const CString text = CString(info.date) + " " + bar + " " + CString(info.time) + " " + bar + " " +
                         sformat("%10lld ", static_cast<long long>(info.size)) + bar +
                         " " + positionNumber(buffer);
    if (numbersOnly)
        return text;
    // The name takes the columns the row has left, counted in cells (a bar
    // is three bytes of UTF-8), and is shortened only when it does not fit.
    const int free = std::max(width - nameWidth(text, text.length()) - 3, MinNameField);
    return text + " " + bar + " " + nameField(buffer, free, free);
}

// The buffer's own mode, or the global mode and the style's: every buffer
// of the style follows.
void setDisplayMode(FileBuffer& buffer, int mode)
{
    if (buffer.ownOptions) {
        buffer.ownOptions->displayMode = mode;
        return;
    }
    viewChoices().displayMode = mode;
    if (buffer.text.style)
        buffer.text.style->displayMode = mode;
}

} // namespace

int ViewOptions::nextTabStop(int column) const
{
    const int w = clampTabWidth(tabWidth);
    return (column + w) / w * w;
}

ViewOptions viewOptions(const Style* style)
{
    const Settings& s = settings();
    ViewOptions o;
    o.foreground = style ? style->foreground : s.foregndColor;
    o.background = style ? style->background : s.backgndColor;
    o.selectedForeground = style ? style->selectedForeground : s.selectedForegndColor;
    o.selectedBackground = style ? style->selectedBackground : s.selectedBackgndColor;
    o.bold = style ? style->boldColour : s.boldColor;
    o.underline = style ? style->underlineColour : s.underlineColor;
    o.boldUnderline = style ? style->boldUnderlineColour : s.boldUnderlineColor;
    o.expandTabs = (style ? style->expandTabs : s.expandTabs) != 0;
    o.tabWidth = clampTabWidth(style ? style->tabWidth : s.tabWidth);
    o.highBitFilter = (style ? style->highBitFilter : s.highbitFilter) != 0;
    o.layout = (style ? style->textWithLayout : s.textWithLayout) != 0;
    o.displayMode = style ? style->displayMode : viewChoices().displayMode;
    o.wrap = (style ? style->wrap : viewChoices().wrap) != 0;
    return o;
}

ViewOptions FileBuffer::options() const
{
    return ownOptions ? *ownOptions : viewOptions(text.style);
}

int percentThrough(std::int64_t count, std::int64_t top)
{
    if (top == 0 || count == 0)
        return 0;
    if (top == count - 1)
        return 100;
    // Wide enough for files of millions of lines.
    const long long q = (static_cast<long long>(count) - 1) * 10000 / top;
    return q == 0 ? 0 : static_cast<int>(1000000 / q);
}

std::vector<Cell> buildHexRow(const FileBuffer& buffer, std::int64_t hexRow)
{
    return buildHexRow(buffer, hexRow, buffer.options());
}

std::vector<Cell> buildHexRow(const FileBuffer& buffer, std::int64_t hexRow, const ViewOptions& options)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    const std::int64_t first = hexRow * 16;
    std::string row = static_cast<const char*>(sformat("%08llX \xB3", static_cast<unsigned long long>(first)));
    std::string characters;
    // The cells of the bytes of the hex view's match: two digits and a character each.
    std::vector<int> matched;
    const std::int64_t matchEnd = buffer.place.hexMatch + buffer.place.hexMatchLength;
    for (int i = 0; i < 16; ++i) {
        if (i % 4 == 0)
            row += ' ';
        const bool present = buffer.text.data && first + i < buffer.text.bytes();
        const auto byte = present ? static_cast<unsigned char>(buffer.text.data[first + i]) : ' ';
        if (present && buffer.place.hexMatch >= 0 && first + i >= buffer.place.hexMatch && first + i < matchEnd)
            matched.push_back(i);
        row += present ? hexDigits[byte >> 4] : ' ';
        row += present ? hexDigits[byte & 0x0F] : ' ';
        row += ' ';
        characters += static_cast<char>(byte);
    }
    row += "\xB3 " + characters + ' ';
    std::vector<Cell> cells = glyphCells(row.data(), HexWidth, options.normalAttribute());
    const auto selected = static_cast<std::uint8_t>(options.selectedAttribute());
    for (const int i : matched) {
        // The offset and its separator take 10 cells; each group of four
        // bytes starts with a space, and each byte takes three cells.
        const auto digits = static_cast<std::size_t>(10 + i / 4 + 1 + i * 3);
        cells[digits].attr = cells[digits + 1].attr = selected;
        cells[static_cast<std::size_t>(HexWidth - 16 + i)].attr = selected;
    }
    return cells;
}

CString topLineText(const FileBuffer& buffer, int format, int width, int numbersOnly)
{
    if (format == 2)
        return particularsText(buffer, width, numbersOnly);
    return positionText(buffer, format == 1 ? 1 : 0, width, numbersOnly);
}

int FileBuffer::currentDisplayMode() const
{
    return options().displayMode;
}

std::int64_t FileBuffer::hexRowCount() const
{
    if (!text.data)
        return 0;
    return (text.bytes() + 15) / 16;
}

int FileBuffer::gutterWidth() const
{
    if (!viewChoices().lineNumbers)
        return 0;
    int digits = 1;
    for (std::int64_t n = text.linesBefore() + text.count; n >= 10; n /= 10)
        ++digits;
    // Never the whole row: some text always shows.
    return std::min(digits + 1, place.pageColumns() / 2);
}

int lineNumberColour(const ViewOptions& options)
{
    constexpr int Brown = 6;
    return options.background == Brown ? options.foreground : Brown;
}

int FileBuffer::sourcesWidth() const
{
    if (!text.mergeSources || !viewChoices().sources)
        return 0;
    int widest = 1;
    for (const MergeSource& source : *text.mergeSources) {
        int cells = 0;
        for (const char *p = source.label.data(), *end = p + source.label.size(); p < end;) {
            const Utf8Char c = decodeUtf8(p, end);
            cells += c.valid ? cellsOf(c) : 1;
            p += c.length;
        }
        widest = std::max(widest, cells);
    }
    // Never more than a third of the page.
    return std::min(widest + 1, place.pageColumns() / 3);
}

int FileBuffer::textColumns() const
{
    return std::max(place.pageColumns() - gutterWidth() - sourcesWidth(), 1);
}

namespace {

// The hex view opens where the text view stands: at the selected match when
// its line is on the page (the match selected there too), else at the byte
// of the first cell of the page's top row when the page is scrolled
// sideways or begins inside a wrapped line, else at the top line's start.
void placeHexView(FileBuffer& buffer)
{
    if (buffer.place.selected >= 0 && buffer.place.selected < buffer.text.count && buffer.place.matchLength >= 0 &&
        buffer.place.onPage(buffer.place.selected)) {
        const LineText text = buffer.text.line(buffer.place.selected);
        const std::int64_t at =
            std::clamp<std::int64_t>(buffer.place.matchColumn.value, 0, static_cast<std::int64_t>(text.length));
        const std::int64_t byte = buffer.text.lineStart(buffer.place.selected) + at;
        buffer.place.hexTop = ViewPlace::hexRowOf(byte);
        buffer.place.hexMatch = byte;
        buffer.place.hexMatchLength = buffer.place.matchLength;
        return;
    }
    ViewPlace& place = buffer.place;
    const CellColumn column = !buffer.wraps()      ? place.left
                              : place.topRow() > 0 ? CellColumn{wrapLayout(buffer, place.top)->rowStart(place.topRow())}
                                                   : CellColumn{};
    if (column > CellColumn{} && place.top < buffer.text.count) {
        const ByteOffset at = byteOfCell(buffer, place.top, column);
        if (at.value < static_cast<std::int64_t>(buffer.text.line(place.top).length)) {
            place.hexTop = ViewPlace::hexRowOf(buffer.text.lineStart(place.top) + at.value);
            return;
        }
    }
    place.hexTop = ViewPlace::hexRowOf(buffer.text.lineStart(place.top) + 15);
}

} // namespace

CString groupedCount(std::int64_t n)
{
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string grouped = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped.c_str();
}

namespace {

CString cutAt(std::int64_t cells)
{
    return sformat("line cut at %s cells: H shows the rest", static_cast<const char*>(groupedCount(cells)));
}

} // namespace

CString FileBuffer::cutNotice() const
{
    if (currentDisplayMode() != 0 || text.count == 0)
        return CString();
    const int rows = place.pageRows();
    if (wraps()) {
        // The last row of a line cut at the wrap's limit is on the page.
        RowWalker walker(place);
        RowPlace at = walker.top();
        for (int r = 0; r < rows && at.at < place.shownCount(); ++r) {
            const std::shared_ptr<const WrapLayout> layout = wrapLayout(*this, place.shownLine(at.at));
            if (at.row == layout->rows() - 1 && layout->cut)
                return cutAt(MaxWrappedCells);
            if (walker.forward(at, 1) == 0)
                break;
        }
        return CString();
    }
    // The page's right edge has reached the last cell a line shows.
    if (place.left.value + textColumns() < MaxShownCells)
        return CString();
    for (int r = 0; r < rows; ++r) {
        const std::int64_t line = place.pageLine(r);
        if (line >= text.count)
            break;
        if (cellsGoOnPast(*this, line, MaxShownCells))
            return cutAt(MaxShownCells);
    }
    return CString();
}

bool FileBuffer::showMatch(LineNumber line)
{
    const ByteOffset matchStart = place.matchColumn;
    const std::int64_t matchBytes = place.matchLength;
    std::int64_t start = matchStart.value;
    std::int64_t width = matchBytes;
    const ViewOptions shownWith = options();
    if (text.encoding == TextEncoding::Utf8 || (!text.binary && shownWith.expandTabs)) {
        // Cells: characters take one, two or none of them, a tab reaches the
        // next tab stop. Walked from a place near the match, however long
        // the line is.
        const auto [first, after] =
            cellColumnsOf(*this, line, matchStart, matchStart + ByteOffset{std::max<std::int64_t>(matchBytes, 0)});
        start = first.value;
        width = (after - first).value;
    }
    const std::int64_t screenWidth = textColumns();
    std::int64_t left = place.left.value;
    if (left <= start && start - left < screenWidth) {
        if (start + width - left >= screenWidth)
            left += (width + 10) / 10 * 10;
    } else {
        left = (start + width - screenWidth + 10) / 10 * 10;
    }
    // No line shows more than MaxShownCells cells, nor wrapped more than
    // MaxWrappedCells: the page stops at their end.
    const bool shown = start < (wraps() ? MaxWrappedCells : MaxShownCells);
    place.left = CellColumn{std::clamp<std::int64_t>(left, 0, std::max<std::int64_t>(MaxShownCells - screenWidth, 0))};
    if (!wraps()) {
        place.showLine(line);
        return shown;
    }
    // Wrapped, the same by rows: the row that holds the match's first cell
    // is brought onto the page.
    const ByteOffset from{std::max<std::int64_t>(matchStart.value, 0)};
    const CellColumn column = cellColumnsOf(*this, line, from, from).first;
    place.showRow(RowPlace{place.shownIndex(line), wrapLayout(*this, line)->rowOf(column.value)});
    return shown;
}

void FileBuffer::toggleHexView()
{
    if (currentDisplayMode() == 0) {
        placeHexView(*this);
        setDisplayMode(*this, 1);
    } else {
        if (text.count > 0) {
            const LineNumber line = text.lineHolding(place.hexTop * 16);
            place.top = line < 0 ? text.count - 1 : line;
        }
        setDisplayMode(*this, 0);
    }
}
