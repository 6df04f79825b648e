// Builds the cells of every line of arbitrary data in each encoding and with
// each of the options that change them, and draws the lines as pages on a
// narrow screen scrolled sideways. The first byte of the input picks the
// options, the second the scroll position and whether colour sequences are
// read, and the rest is the file.
//
// A row must hold only what a terminal shows as it is told: scalar values
// (never a surrogate, never past U+10FFFF) that take one or two cells, no
// control code point, marks of no width joined to a character, and a wide
// character always as its two halves; each cell must show the byte it says
// it comes from; a drawn row must be the line's cells from the scroll
// position, no wider than the screen and with no half of a wide character
// at either edge. A colour sequence taken is whole (it ends in its final
// byte, within its limit) and leaves console colours; no cell shows a byte of it.
// The first line, repeated into a long line, has its rows far along built
// from the places that a walk of it left: they must be the line built whole.
#include "fuzz_check.h"

#include "filebuffer.h"
#include "painter.h"
#include "memconsole.h"
#include "rowcache.h"
#include "runstate.h"
#include "settings.h"
#include "sgr.h"
#include "utf8.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int ScreenWidth = 11;
constexpr int ScreenHeight = 8;
constexpr int MaxLines = 200;
// The cells built of each line: past the furthest scroll position's row.
constexpr int RowCells = MaxLineCells + 64;
// Far along a line: the cells built from a first column on, the ones before
// it dropped while the line is walked, up to this many cells in all.
constexpr int FarCells = 1 << 15;

// The memory screen, which also checks that every text row written to it
// fits the screen.
class NarrowConsole : public MemoryConsole {
public:
    NarrowConsole() : MemoryConsole(ScreenWidth, ScreenHeight) {}
    void writeCells(int left, int top, int right, int bottom, const Cell* cells) override
    {
        if (top >= 2 && top <= ScreenHeight - 1)
            check(top == bottom && left >= 1 && left <= right && right <= ScreenWidth);
        MemoryConsole::writeCells(left, top, right, bottom, cells);
    }
};

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

bool isScalar(char32_t cp) { return cp <= MaxCodePoint && !(cp >= 0xD800 && cp <= 0xDFFF); }

bool isWide(const Cell& c) { return c.ch != Cell::WideRight && cellWidth(c.ch) == 2; }

struct Options {
    TextEncoding encoding;
    ViewOptions view;
    int left;
    int far;
};

Options optionsFrom(uint8_t first, uint8_t second)
{
    static constexpr TextEncoding encodings[] = {TextEncoding::Utf8, TextEncoding::Latin1, TextEncoding::Bytes,
                                                 TextEncoding::Utf8};
    Options o{encodings[first & 3], ViewOptions{}, 0, 0};
    o.view.layout = first & 4;
    o.view.highBitFilter = first & 8;
    o.view.expandTabs = first & 16;
    o.view.tabWidth = 1 + (first >> 5) * 19 / 7; // 1 .. 20
    // Near the start of the line, or near its 1024-cell limit.
    o.left = second < 128 ? second : MaxLineCells - 64 + (second - 128) / 2;
    o.far = 4096 + second * 97;
    return o;
}

// Every cell of a row on its own, and the pairs of halves.
void checkCells(const std::vector<Cell>& cells)
{
    check(cells.size() <= RowCells);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        if (c.ch == Cell::WideRight) {
            check(i > 0 && isWide(cells[i - 1]));
            check(!c.hasMarks());
            continue;
        }
        check(isScalar(c.ch) && !isControl(c.ch));
        // A character of no width would leave the terminal's cursor behind.
        check(cellWidth(c.ch) >= 1);
        if (isWide(c))
            check(i + 1 < cells.size() && cells[i + 1].ch == Cell::WideRight);
        check(c.marks[0] != 0 || c.marks[1] == 0);
        for (const char32_t m : c.marks)
            check(m == 0 || (isScalar(m) && !isControl(m) && cellWidth(m) == 0));
    }
}

// A byte shown in Latin-1 (other than a C1 control) or as bytes: what the
// row shows for it.
char32_t byteGlyph(unsigned char byte, bool latin1)
{
    if (latin1 && !isControl(byte))
        return byte;
    return cp437(byte);
}

// Every colour sequence of a line read alone, and the bytes they take.
std::vector<bool> sequenceBytes(const std::string& text)
{
    std::vector<bool> taken(text.size(), false);
    SgrState state;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t n = takeColourSequence(text.data() + i, text.size() - i, state);
        check(n == 0 || (n >= 3 && n <= MaxSgrLength && (text[i + n - 1] == 'm' || text[i + n - 1] == 'K')));
        check(state.foreground >= -1 && state.foreground <= 15 && state.background >= -1 && state.background <= 15);
        for (std::size_t k = i; k < i + n; ++k)
            taken[k] = true;
        if (n > 0)
            i += n - 1;
    }
    return taken;
}

// Each cell against the byte of the line it says it shows.
void checkSources(const std::vector<Cell>& cells, const std::vector<std::int64_t>& sources, const char* text,
                  const Options& o, bool binary)
{
    check(sources.size() == cells.size());
    const auto length = static_cast<std::int64_t>(std::string(text).size());
    const bool filter = o.view.highBitFilter && !binary;
    const bool expandTabs = o.view.expandTabs && !binary;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        check(sources[i] >= 0 && sources[i] < length);
        check(i == 0 || sources[i] >= sources[i - 1]);
        const Cell& c = cells[i];
        const auto byte = static_cast<unsigned char>(text[sources[i]]);
        if (byte == '\t' && expandTabs && c.ch == U' ')
            continue;
        if (o.encoding != TextEncoding::Utf8) {
            const unsigned char shown = filter ? byte & 0x7F : byte;
            if (o.encoding == TextEncoding::Latin1 && shown >= 0x80 && shown < 0xA0) {
                // A C1 control: its mark "<XY>", four cells from one byte.
                std::size_t first = i;
                while (first > 0 && sources[first - 1] == sources[i])
                    --first;
                static const char hex[] = "0123456789ABCDEF";
                const char mark[] = {'<', hex[shown >> 4], hex[shown & 0x0F], '>'};
                check(i - first < sizeof mark && c.ch == char32_t(mark[i - first]));
                continue;
            }
            check(c.ch == byteGlyph(shown, o.encoding == TextEncoding::Latin1));
            continue;
        }
        if (c.ch == Cell::WideRight)
            continue;
        const char* p = text + sources[i];
        const Utf8Char u = decodeUtf8(p, p + std::min<std::int64_t>(4, length - sources[i]));
        if (!u.valid || isControl(u.cp)) {
            const bool filtered = !u.valid && filter;
            check(u.cp < 0x80 || filtered || c.ch == InvalidByteGlyph);
            check(u.cp >= 0x80 || c.ch == cp437(static_cast<unsigned char>(u.cp)));
            check(!filtered || c.ch == cp437(static_cast<unsigned char>(u.cp & 0x7F)));
        } else if (cellWidth(u.cp) == 0) {
            // A mark with nothing before it sits on a blank.
            check(c.ch == U' ' && c.marks[0] == u.cp);
        } else if (cellWidth(u.cp) == 2 && i == RowCells - 1) {
            // Never half a character at the line's limit: a blank instead.
            check(c.ch == U' ');
        } else {
            check(c.ch == u.cp);
        }
    }
}

// The page on the screen: each row the line's cells from the scroll
// position, a wide character cut by an edge shown as a blank.
void checkPage(const FileBuffer& b, const std::vector<std::vector<Cell>>& rows)
{
    const auto& screen = *static_cast<const MemoryConsole*>(Console::backend());
    const Cell pad{U' ', static_cast<std::uint8_t>(b.normalAttribute())};
    for (int row = 2; row <= ScreenHeight - 1; ++row) {
        const int line = b.place.top + row - 2;
        if (line < b.text.count && line >= static_cast<int>(rows.size()))
            break; // past the lines built
        const std::vector<Cell> none;
        const std::vector<Cell>& cells = line < b.text.count ? rows[static_cast<std::size_t>(line)] : none;
        for (int x = 0; x < ScreenWidth; ++x) {
            const Cell& shown = screen.at(x + 1, row);
            const auto at = static_cast<std::size_t>(b.place.left.value + x);
            const Cell& wanted = at < cells.size() ? cells[at] : pad;
            if (x == 0)
                check(shown.ch != Cell::WideRight);
            if (x == ScreenWidth - 1)
                check(!isWide(shown));
            if (isWide(shown))
                check(screen.at(x + 2, row).ch == Cell::WideRight);
            if (shown == wanted)
                continue;
            const bool cutHalf = (x == 0 && wanted.ch == Cell::WideRight) || (x == ScreenWidth - 1 && isWide(wanted));
            check(cutHalf && shown == (Cell{U' ', wanted.attr}));
        }
    }
}

// The bytes as standard input's buffer, shown with the options.
std::unique_ptr<FileBuffer> bufferOf(const std::string& bytes, const Options& o, bool ansi)
{
    auto* info = new FileInfo;
    info->name = "<stdin>";
    info->piped = 1;
    info->size = static_cast<std::int64_t>(bytes.size());
    auto b = std::make_unique<FileBuffer>(info);
    b->text.encoding = o.encoding;
    b->text.encodingChosen = true;
    b->ownOptions = o.view;
    b->text.ansiColours = ansi;
    b->loadBytes(bytes.data(), bytes.size());
    return b;
}

// The line repeated until it is long enough for places along it; the cells
// from each place on, and from a far column, built from the place before
// them, against the line built whole from its start.
void checkRowsFromPlaces(const std::string& piece, const Options& o, bool ansi)
{
    constexpr std::size_t LongBytes = 20000;
    if (piece.empty())
        return;
    std::string line;
    while (line.size() < LongBytes)
        line += piece;
    const std::unique_ptr<FileBuffer> buffer = bufferOf(line, o, ansi);
    FileBuffer& b = *buffer;
    if (b.text.count < 1)
        return;
    std::vector<std::int64_t> sources;
    const std::vector<Cell> all = buildTextLine(b, 0, o.view, &sources, FarCells);
    // The walk from the start left its places.
    std::vector<std::int64_t> firsts{o.far};
    const LineChain& chain = rowCacheOf(b).chain(0, lineLook(b, b.text.line(0), o.view));
    for (const LinePlace& place : chain.places) {
        check(place.offset > 0 && place.column <= static_cast<std::int64_t>(all.size()));
        firsts.push_back(place.column);
        firsts.push_back(place.column + 1);
    }
    std::vector<std::int64_t> farSources;
    for (const std::int64_t first : firsts) {
        const std::vector<Cell> tail = buildTextLine(b, 0, o.view, &farSources, FarCells, first);
        const auto from = static_cast<std::size_t>(first);
        check(tail.size() == (all.size() > from ? all.size() - from : 0));
        check(farSources.size() == tail.size());
        for (std::size_t k = 0; k < tail.size(); ++k)
            check(tail[k] == all[from + k] && farSources[k] == sources[from + k]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // Each input starts a run of its own.
    resetRun();
    Console::attach(std::make_unique<NarrowConsole>());
    const Options o = optionsFrom(data[0], data[1]);
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::unique_ptr<FileBuffer> buffer = bufferOf(bytes, o, data[1] & 1);
    FileBuffer& b = *buffer;

    std::vector<std::vector<Cell>> rows;
    std::vector<std::int64_t> sources;
    for (std::int64_t i = 0; i < b.text.count && i < MaxLines; ++i) {
        rows.push_back(buildTextLine(b, i, o.view, &sources, RowCells));
        checkCells(rows.back());
        const std::string line = lineString(b, i);
        checkSources(rows.back(), sources, line.c_str(), o, b.text.binary != 0);
        if (b.text.ansiColours && !o.view.layout) {
            // The builder reads the drawn part of the line from its start
            // as this does (with layout, an overstrike may take an escape
            // byte as its character).
            const std::vector<bool> taken = sequenceBytes(lineString(b, i, MaxDrawnLineBytes));
            for (std::int64_t source : sources)
                check(!taken[static_cast<std::size_t>(source)]);
        }
    }

    // From a column far along each line, the same cells and sources as
    // those of the line built whole.
    std::vector<std::int64_t> farSources;
    for (std::int64_t i = 0; i < b.text.count && i < MaxLines; ++i) {
        const std::vector<Cell> all = buildTextLine(b, i, o.view, &sources, FarCells);
        const std::vector<Cell> tail = buildTextLine(b, i, o.view, &farSources, FarCells, o.far);
        const auto first = static_cast<std::size_t>(o.far);
        check(tail.size() == (all.size() > first ? all.size() - first : 0));
        check(farSources.size() == tail.size());
        for (std::size_t k = 0; k < tail.size(); ++k)
            check(tail[k] == all[first + k] && farSources[k] == sources[first + k]);
    }

    // The page of the narrow screen, as the program gives a view its terminal's.
    fitPage(b.place);
    b.place.left = CellColumn{o.left};
    for (b.place.top = 0; b.place.top < static_cast<std::int64_t>(rows.size()); b.place.top += b.place.pageRows()) {
        paintPage(b);
        checkPage(b, rows);
    }

    if (b.text.count > 0)
        checkRowsFromPlaces(lineString(b, 0), o, b.text.ansiColours);
    return 0;
}
