#pragma once

#include "console.h"
#include "fileinfo.h"
#include "loader.h"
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

// The state at the start of a line: layout attributes, or syntax that carries over.
enum LineStart : std::int32_t {
    None = 0,
    Bold = 1,
    Underline = 2,
    BoldUnderline = 3,
    InComment = 4,
    InDirective = 5,
};

// One line's text where it lies in the buffer's data: length bytes, no
// NUL among them, its end not included; and the state it begins in.
struct LineText {
    const char* text = "";
    std::size_t length = 0;
    std::int32_t state = None;
};

// What loading found to tell: why nothing could be read, or a problem after
// partial data ("Bad pipe", a failing filter's first error line, a read
// error), shown as an error by the caller; empty when there is none.
struct LoadResult {
    CString problem;
};

// What catching up with loading in the background brought: whether there is
// more to show, a message ("Binary file detected...") and a problem to show
// as an error that stays (reading stopped, failed or capped).
struct LoadNews {
    bool changed = false;
    CString message;
    CString problem;
};

// Thrown when the terminal cannot be had back after standard input was read:
// the program cannot go on. The main routine leaves the terminal, writes the
// message to the standard error stream and ends.
struct LostTerminal {
    const char* message;
};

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

// The foreground of the line numbers beside text shown with these options.
int lineNumberColour(const ViewOptions& options);

// One loaded file: its description, its bytes (mapped where they lie, or
// read from a stream into memory), the index of its lines (both made by a
// loader in the background), and where its view is (place: the page, the
// selection, the bookmarks, the filter). The buffer sees the loader's
// progress as of its last catchUp, so that the lines stay the same while a
// key is handled.
class FileBuffer final : public PlacedText {
public:
    explicit FileBuffer(FileInfo* info); // takes ownership
    ~FileBuffer();
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    // Loading: starts it and waits until the first page can be shown, or
    // 50 ms at most; the rest comes in the background.
    LoadResult load();
    // Bytes handed over whole, indexed at once (the help text's tests).
    void loadBytes(const char* bytes, std::size_t n);
    void release(int requested);
    int changedOnDisk();
    bool isLoaded() const { return loader != nullptr; }
    // Read from standard input: piped, and no file name.
    bool isStandardInput() const;
    // Takes in what the loader did since the last call; its news waits in
    // news until taken.
    void catchUp();
    LoadNews takeNews();
    // Loading (or waiting for a writer) still goes on.
    bool loading() const { return loader && !seen.ended(); }
    // Stops loading, keeping what arrived.
    void stopLoading();
    // Waits until the buffer has at least n lines or loading ended, showing
    // progress; false when Esc, Ctrl+C or a quit signal stopped the wait.
    bool waitForLines(std::int64_t n);
    // Waits until loading ended (End on a file whose lines are still being
    // found); false when stopped as above.
    bool waitForAllLines();
    // Waits until the line that holds the byte at offset is known; false
    // when stopped as above.
    bool waitForByte(std::int64_t offset);
    // Waits until a followed file's last lines have joined its index, so
    // that the lines have their numbers; false when stopped as above.
    bool waitForLineNumbers();
    // A followed file's last lines, found back from its end, are the
    // buffer's lines until the lines from its start reach them: line 0 is
    // then the first of them, and their numbers in the file are not known
    // yet (at least linesBefore() lines come before them). When they join,
    // the page moves with them (tailJoined).
    bool tailOnly() const;
    std::int64_t linesBefore() const;
    // What the status line says while loading goes on, "" when it does not.
    CString workText() const;
    // The loading part of it.
    CString loadingText() const;
    // The lines as last caught up with.
    LineText line(std::int64_t i) const;
    std::int64_t lineStart(std::int64_t i) const;
    // The line that holds the byte at offset (the last line starting at or
    // before it); -1 for a byte past every line (after a binary file's last
    // line end).
    std::int64_t lineHolding(std::int64_t offset) const;
    // The bytes readable now.
    std::int64_t bytes() const { return static_cast<std::int64_t>(seen.bytes); }
    // The index the lines are read from (the tail's while tailOnly), and
    // the line starts found in it as last caught up with.
    const LineIndex& lineIndex() const;
    std::uint64_t foundStarts() const;

    // Drawing the view from its state: the page, one row, the top line, the
    // scroll marks on the status row, with the buffer's options.
    void redraw();
    void drawLine(std::int64_t line, int row);
    // Writes cells of a line on a row, fitted to the text's columns, behind
    // the line's number (numbered) or a blank gutter.
    void drawTextRow(std::int64_t line, std::vector<Cell> cells, bool numbered, int row);
    // The gutter of line numbers (0 while they are not shown): as wide as
    // the largest number and a blank; and the columns left for the text.
    int gutterWidth() const;
    int textColumns() const;
    void drawHexRow(std::int64_t hexRow, int row);
    void drawTopLine(int numbersOnly);
    void drawScrollMarks();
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
    // Shows the text in another encoding from now on; the index keeps the
    // line-start states of both kinds, so nothing is read again.
    void setEncoding(TextEncoding e);

    // Wrapping: long lines of the text view go on over the rows below
    // instead of scrolling sideways (the place's topRow, setTop).
    bool wraps() const override;
    // What the place is laid over: the lines, and the rows a line wraps
    // into at the text's columns.
    LineNumber lineCount() const override { return count; }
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

    FileInfo* fileInfo;
    std::unique_ptr<Loader> loader;
    // The loader's bytes; null while not loaded.
    const char* data = nullptr;
    std::int64_t count = 0;
    std::int32_t binary = 0;
    Style* style = nullptr;
    // No extension or name typed the file: its first line does (a stream's
    // as it arrives), else the default style.
    bool typedByContent = false;
    // How the text's bytes are shown: decided when it is first loaded, from
    // the default encoding and the start of the file, or chosen with setEncoding.
    TextEncoding encoding = TextEncoding::Bytes;
    bool encodingChosen = false;
    // The colour sequences of coloured output (SGR and erase in line) change
    // the colours of the text after them and take no cells; off, they show
    // as the bytes they are. On at first for standard input, and for other
    // text once an SGR sequence is seen in its first 64 KiB (a stream's as
    // they arrive); chosen once that is decided or E has changed it, and
    // kept over a reload. Up to coloursLooked the start was looked at.
    bool ansiColours = false;
    bool ansiChosen = false;
    std::uint64_t coloursLooked = 0;
    // The view stays on the end and shows what is added as it comes; a
    // regular file is then mapped as it grows (and read again by name when
    // it is truncated or replaced), its last page found back from its end.
    bool following = false;
    // Options of its own, instead of its style's or the settings: the help
    // text's. Its display mode is then its own too.
    std::optional<ViewOptions> ownOptions;
    // The loader's progress as of the last catchUp, and its news not taken yet.
    LoadProgress seen;
    LoadNews news;
    // Places along the long lines drawn lately and their wrapped rows
    // (rowcache.h); dropped when the bytes are read again.
    mutable std::shared_ptr<RowCache> rowCache;
    // Where the view is: the page, the selection, the bookmarks, the filter
    // and the rows the page shows.
    ViewPlace place{*this};

private:
    void tailJoined();
};

// The rows a page shows on the terminal as it is now (pageRowsFor its
// height): what a view's place is given.
int pageRows();

// The display mode of buffers without a style: 0 text, 1 hex. Not saved.
extern int globalDisplayMode;
// Whether the text view shows a gutter of line numbers, in every buffer.
// Not saved.
extern bool globalLineNumbers;
// Whether long lines wrap in buffers without a style. Not saved.
extern bool globalWrap;

// The descriptor that standard input is read from: 0, or a pipe that a test
// hands in. The buffer reads it in the background and closes it at its end;
// descriptor 0 is reopened on the terminal as soon as reading begins.
int& standardInputDescriptor();

// The encoding a buffer of data (size bytes) is first shown in: the default,
// unless the default is UTF-8 and the locale is not, or the first 64 KiB do
// not read as UTF-8 (readsAsUtf8: nearly all of their non-ASCII characters
// well formed); then bytes.
TextEncoding encodingFor(const char* data, std::int64_t size);
constexpr std::size_t EncodingSampleBytes = 64 * 1024;

// Builds the cells of one text line of a buffer from display column 0 up to
// column limit (a line may be longer: only what is shown is built), with
// tabs, the high-bit filter, layout, overstrike and the selection applied,
// and the characters decoded as the buffer's encoding says, and gives those
// from column first on (none when the line ends before it). The page shows
// cells left .. left + width - 1. With sources, each cell's byte offset in
// the line's text goes there too. With lit, the matches of the last search
// are lit (a caller that only counts cells leaves that work out). A row far
// along a long line is built from a place that an earlier walk of the line
// left near it (rowcache.h), not from the line's start.
constexpr int MaxLineCells = 1024;
// No line shows more cells than this: the page never walks further along a
// line the first time it shows it (once walked, any part of it is at hand).
constexpr int MaxShownCells = 1 << 24;
std::vector<Cell> buildTextLine(const FileBuffer& buffer, std::int64_t line, const ViewOptions& options,
                                std::vector<std::int64_t>* sources = nullptr, std::int64_t limit = MaxLineCells,
                                std::int64_t first = 0, bool lit = true);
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
std::vector<Cell> wrappedRow(const FileBuffer& buffer, std::int64_t line, const WrapLayout& layout, int k);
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
// Bytes [first, end) of a line's text.
struct ByteSpan {
    std::size_t first = 0;
    std::size_t end = 0;
};
// What finds the matches to light in a piece of a line of a buffer, in
// order: text is the line's start, and the matches are looked for from byte
// from up to byte length (the piece drawn). The search sets it. Unset,
// nothing is lit.
using MatchLighter = std::function<void(const FileBuffer& buffer, const char* text, std::size_t length,
                                        std::size_t from, std::vector<ByteSpan>& spans)>;
MatchLighter& matchLighter();
// The options of a style, or of the global settings without one.
ViewOptions viewOptions(const Style* style);
int percentThrough(std::int64_t count, std::int64_t top);
// The matches lit are looked for in pieces of a line this long, the first
// at its start; under syntax colouring the colourer reads at least this much
// of a line from where its row is built.
constexpr std::size_t MaxDrawnLineBytes = 64 * 1024;
// The start of a line's text as a string (at most limit bytes).
std::string lineString(const FileBuffer& buffer, std::int64_t line, std::size_t limit = SIZE_MAX);
