#pragma once

#include "cell.h"
#include "loadedtext.h"
#include "settings.h"
#include "viewplace.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <optional>
#include <utility>
#include <vector>

struct Style;

// How a buffer is shown, resolved once: its style's values, else the global
// settings (or the buffer's own options, as the help text has).
struct ViewOptions {
    int foreground = 7;
    int background = 0;
    int selectedForeground = 0;
    int selectedBackground = 7;
    int bold = 15;
    int underline = 14;
    int boldUnderline = 13;
    bool expandTabs = true;
    int tabWidth = 8;
    bool highBitFilter = false;
    bool layout = false;
    int displayMode = 0; // 0 text, 1 hex
    bool wrap = false;

    int normalAttribute() const { return colourAttribute(foreground, background); }
    int selectedAttribute() const { return colourAttribute(selectedForeground, selectedBackground); }
    // The column of the tab stop after column.
    int nextTabStop(int column) const;
    bool operator==(const ViewOptions&) const = default;
};

class RowCache;

// The last search made in a buffer's view, kept with its file's place.
struct BufferSearch {
    CString text;
    bool caseSensitive = true;
    bool regular = false;
};

// The foreground of the line numbers beside text shown with these options.
int lineNumberColour(const ViewOptions& options);

// One file of the buffer list: its text as loaded (text), where its view is
// (place: the page, the selection, the bookmarks, the filter and the page's
// size) and what is the buffer's own: its options, whether it follows the
// file's end, the row cache of its long lines. Loading and the waits for it
// keep the place inside the lines there are; nothing here draws.
class FileBuffer final : public PlacedText {
public:
    explicit FileBuffer(FileInfo* info); // takes ownership
    // No two buffers of a run have the same serial.
    const std::uint64_t serial;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    // Loading: starts it and waits until the first page can be shown, or
    // 50 ms at most; the rest comes in the background. The page takes the
    // context's size first.
    LoadResult load(const LoadContext& context);
    // Bytes handed over whole, indexed at once (the help text's tests);
    // the page takes the context's size first too.
    void loadBytes(const char* bytes, std::size_t n, const LoadContext& context = {});
    void release(int requested);
    // Takes in what the loader did since the last call (text.catchUp), the
    // page moved with the lines and kept inside them.
    void catchUp();
    // Waits until the buffer has at least n lines or loading ended, telling
    // the context how it goes; false when its stop check stopped the wait.
    bool waitForLines(std::int64_t n, const LoadContext& context);
    // Waits until loading ended (End on a file whose lines are still being
    // found); false when stopped as above.
    bool waitForAllLines(const LoadContext& context);
    // Waits until the line that holds the byte at offset is known; false
    // when stopped as above.
    bool waitForByte(std::int64_t offset, const LoadContext& context);
    // Waits until a followed file's last lines have joined its index, so
    // that the lines have their numbers; false when stopped as above.
    bool waitForLineNumbers(const LoadContext& context);
    // A mapped file whose lines from the start are still being found shows
    // its last lines at once, found back from its end; their numbers come
    // when the index reaches them. False when it has none to show. The
    // selection, numbered as the lines from the start are, is let go.
    bool showLastLines();
    // The same when the byte at offset is one of those last lines and the
    // index has not reached it yet (a search's match near the end): true
    // when the lines are then the last ones, and offset's line among them.
    bool showLastLinesHolding(std::int64_t offset);
    // What the status line says while loading goes on, "" when it does not.
    CString workText() const;
    // The loading part of it.
    CString loadingText() const;

    // The gutter of line numbers (0 while they are not shown): as wide as
    // the largest number and a blank, never more than half the page's
    // columns; and the columns left for the text.
    int gutterWidth() const;
    // A merged view's gutter of its lines' sources, left of the line
    // numbers (0 while it is hidden, and for other buffers).
    int sourcesWidth() const;
    int textColumns() const;
    int currentDisplayMode() const;
    std::int64_t hexRowCount() const override;
    // Turns the text view to the hex view at the same place, or back: the
    // hex view opens at the selected match when it is on the page, else at
    // the byte of the top row's first cell.
    void toggleHexView();
    // What the text view says when its page shows the end of the cells it
    // shows of a line that goes on ("line cut at 1,048,576 cells: H shows
    // the rest"); empty when it does not.
    CString cutNotice() const;

    // Wrapping: long lines of the text view go on over the rows below
    // instead of scrolling sideways (the place's topRow, setTop).
    bool wraps() const override;
    // What the place is laid over: the lines, and the rows a line wraps
    // into at the text's columns.
    LineNumber lineCount() const override { return text.count; }
    int rowsOf(LineNumber line) const override;

    // The selected match (place.selected, matchColumn, matchLength) brought
    // onto the page, sideways by its cells and down to its line or, while
    // wrapping, to the row of its first cell. False when the match lies past
    // the cells a line shows (the page then shows the last of them).
    bool showMatch(LineNumber line);

    // The options the buffer is shown with.
    ViewOptions options() const;
    int normalAttribute() const { return options().normalAttribute(); }
    int selectedAttribute() const { return options().selectedAttribute(); }

    // The text as loaded.
    LoadedText text;
    // The view stays on the end and shows what is added as it comes; a
    // regular file is then mapped as it grows (and read again by name when
    // it is truncated or replaced), its last page found back from its end.
    bool following = false;
    // Options of its own, instead of its style's or the settings: the help
    // text's. Its display mode is then its own too.
    std::optional<ViewOptions> ownOptions;
    // Places along the long lines drawn lately and their wrapped rows
    // (rowcache.h); dropped when the bytes are read again.
    mutable std::shared_ptr<RowCache> rowCache;
    // Where the view is: the page, the selection, the bookmarks, the filter
    // and the size of the page.
    ViewPlace place{*this};
    // What its first showing takes of the file's kept place (places.h): all
    // of it; or, when a start or a jump says where the page goes, what
    // leaves the page alone; nothing once it is taken.
    enum class KeptPlaceUse { Whole, AllButPage, None };
    KeptPlaceUse keptPlaceUse = KeptPlaceUse::Whole;
    BufferSearch lastSearch;
    // The text's encoding was chosen for this file (U, or its kept place),
    // rather than given by the default.
    bool encodingOfItsOwn = false;
    // The page underlines the references to other files' lines that it
    // shows, once one has been followed from it.
    bool referencesShown = false;

private:
    void takePage(const LoadContext& context);
    bool waitForLoader(const std::function<bool(const LoadProgress&)>& done, const LoadContext& context);
    void tailJoined();
};

// How the run shows buffers, beside what their styles say; none of it is
// saved.
struct ViewChoices {
    // The display mode of buffers without a style: 0 text, 1 hex.
    int displayMode = 0;
    // Whether the text view shows a gutter of line numbers, in every buffer.
    bool lineNumbers = false;
    // Whether a merged view shows the source of each line.
    bool sources = true;
    // Whether long lines wrap in buffers without a style.
    bool wrap = false;
};
ViewChoices& viewChoices();
// As at start.
void resetViewChoices();

// Bytes [first, end) of a line's text, lit in an attribute of their own or
// (-1) in the colours of the last search's matches.
struct ByteSpan {
    std::size_t first = 0;
    std::size_t end = 0;
    int attribute = -1;
};
// Lays the spans of over on those of under (each in order, none
// overlapping): where they overlap, over's are kept, and under's are cut
// or dropped. The result is in under, in order.
void overlaySpans(std::vector<ByteSpan>& under, const std::vector<ByteSpan>& over);
// What finds the matches to light in a piece of a line of a buffer, in
// order: text is the line's start, and the matches are looked for from byte
// from up to byte length (the piece drawn). The painter passes the row
// builders what the last search lights. Unset, nothing is lit.
using MatchLighter = std::function<void(const FileBuffer& buffer, const char* text, std::size_t length,
                                        std::size_t from, std::vector<ByteSpan>& spans)>;

// Builds the cells of one text line of a buffer from display column 0 up to
// column limit (a line may be longer: only what is shown is built), with
// tabs, the high-bit filter, layout, overstrike and the selection applied,
// and the characters decoded as the buffer's encoding says, and gives those
// from column first on (none when the line ends before it). The page shows
// cells left .. left + width - 1. With sources, each cell's byte offset in
// the line's text goes there too. With a lighter, the matches it finds are
// lit. A row far along a long line is built from a place that an earlier
// walk of the line left near it (rowcache.h), not from the line's start.
constexpr int MaxLineCells = 1024;
// No line shows more cells than this: the page never walks further along a
// line the first time it shows it (once walked, any part of it is at hand).
constexpr int MaxShownCells = 1 << 24;
std::vector<Cell> buildTextLine(const FileBuffer& buffer, std::int64_t line, const ViewOptions& options,
                                std::vector<std::int64_t>* sources = nullptr, std::int64_t limit = MaxLineCells,
                                std::int64_t first = 0, const MatchLighter* lighter = nullptr);
std::vector<Cell> buildTextLine(const FileBuffer& buffer, std::int64_t line);
// The byte offset in the line's text that cell column shows (the line's
// length for a column past its cells).
ByteOffset byteOfCell(const FileBuffer& buffer, LineNumber line, CellColumn column);
// Whether the line has a cell at column, limits aside.
bool cellsGoOnPast(const FileBuffer& buffer, std::int64_t line, std::int64_t column);
// Where the rows of a line of cells wrapped at width cells start: 0 first.
// A row ends after its last blank when one lies in its last quarter (or just
// past its end), else at width cells; a wide character that would be cut
// starts the next row instead. A blank just past the end is not shown. An
// empty line is one row.
std::vector<int> wrapRows(const std::vector<Cell>& cells, int width);
// A wrapped line shows this many cells at most (some 13,000 rows of 80).
constexpr int MaxWrappedCells = 1 << 20;
// A count of cells with its thousands grouped: "1,048,576".
CString groupedCount(std::int64_t n);
struct WrapLayout;
// The rows of a text line of a buffer wrapped at the columns of its text,
// found once (a long line's cells a piece at a time) and kept a while.
std::shared_ptr<const WrapLayout> wrapLayout(const FileBuffer& buffer, std::int64_t line);
// The cells of row k of a wrapped line as the row shows them.
std::vector<Cell> wrappedRow(const FileBuffer& buffer, std::int64_t line, const WrapLayout& layout, int k,
                             const MatchLighter* lighter = nullptr);
// The cell columns where the bytes at two offsets of the line's text are
// shown, from one build of the line's start; the end of the cells for a
// byte that no cell shows (or that lies past the cells a line shows).
std::pair<CellColumn, CellColumn> cellColumnsOf(const FileBuffer& buffer, LineNumber line, ByteOffset first,
                                               ByteOffset second);
// The 80 cells of hex row hexRow.
std::vector<Cell> buildHexRow(const FileBuffer& buffer, std::int64_t hexRow, const ViewOptions& options);
std::vector<Cell> buildHexRow(const FileBuffer& buffer, std::int64_t hexRow);
// The top line's text (bytes, shown as code page 437 glyphs) for the format of
// the settings, whole or numbers only, for a screen of the given width. The
// numbers-only text of every format starts at column 1: format 2 repeats its
// date, time and size before the line number, so that the number lands in its
// place whatever the lengths of the date and the time.
CString topLineText(const FileBuffer& buffer, int format, int width, int numbersOnly = 0);
// The options of a style, or of the global settings without one.
ViewOptions viewOptions(const Style* style);
int percentThrough(std::int64_t count, std::int64_t top);
// The matches lit are looked for in pieces of a line this long, the first
// at its start; under syntax colouring the colourer reads at least this much
// of a line from where its row is built.
constexpr std::size_t MaxDrawnLineBytes = 64 * 1024;
// The start of a line's text as a string (at most limit bytes).
std::string lineString(const FileBuffer& buffer, std::int64_t line, std::size_t limit = SIZE_MAX);
