#pragma once

#include "console.h"
#include "fileinfo.h"
#include "settings.h"

#include <cstdint>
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

// One line of the index: where its text begins inside the buffer's data.
struct LineEntry {
    std::int32_t state = None;
    char* text = nullptr;
};

struct Bookmark {
    std::int32_t line = -1;
    std::int32_t column = -1;
};

// The line ends that indexing cut: the place of each CR or LF overwritten by a
// NUL, and which of the two stood there. Kept as one packed word per cut (the
// offset shifted left by one, the low bit set for CR) so that a file of
// millions of lines costs eight bytes a line here.
class LineEndPatches {
public:
    void reserve(std::size_t n) { m_cuts.reserve(n); }
    void add(std::size_t offset, char saved) { m_cuts.push_back(offset << 1 | (saved == '\r')); }
    std::size_t size() const { return m_cuts.size(); }
    void clear() { std::vector<std::uint64_t>().swap(m_cuts); }
    // Writes every saved byte back into data, or NUL over each of them.
    void restore(char* data) const;
    void cut(char* data) const;

private:
    std::vector<std::uint64_t> m_cuts;
};

// What loading found to tell: why nothing could be read, or a problem after
// partial data ("Bad pipe", a failing filter's first error line, a read
// error), shown as an error by the caller; empty when there is none.
struct LoadResult {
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

    int normalAttribute() const { return colourAttribute(foreground, background); }
    int selectedAttribute() const { return colourAttribute(selectedForeground, selectedBackground); }
    // The column of the tab stop after column.
    int nextTabStop(int column) const;
};

// One loaded file: its description, the whole contents in memory, the index
// of its lines, the view position, the selection and ten bookmarks.
class FileBuffer {
public:
    explicit FileBuffer(FileInfo* info); // takes ownership
    ~FileBuffer();
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    // Loading and the line index.
    LoadResult load();
    void release(int requested);
    int changedOnDisk();
    void restoreLineEnds();
    void cutLineEnds();
    bool isLoaded() const { return data != nullptr; }
    // Read from standard input: piped, and no file name.
    bool isStandardInput() const;
    // Splits data (size bytes and a NUL) into lines in place; 0, or the
    // errno of why the lines could not be recorded.
    int index();
    // Moves the page, the hex page, the selection and the bookmarks back
    // inside the lines there are now.
    void keepPlacesInside();

    // Drawing the view from its state: the page, one row, the top line, the
    // scroll marks on the status row, with the buffer's options.
    void redraw();
    void drawLine(int line, int row);
    void drawHexRow(int hexRow, int row);
    void drawTopLine(int numbersOnly);
    void drawScrollMarks();
    int currentDisplayMode() const;
    int hexRowCount() const;
    // Turns the text view to the hex view at the same place, or back.
    void toggleHexView();
    // Shows the text in another encoding from now on, the page staying where
    // it is; the line index is made again, as layout codes differ.
    void setEncoding(TextEncoding e);

    // Search selection: the view moved so that the match can be seen.
    void showMatch(int& top, int line, int& left);
    void clearSelection();

    // The options the buffer is shown with.
    ViewOptions options() const;
    int normalAttribute() const { return options().normalAttribute(); }
    int selectedAttribute() const { return options().selectedAttribute(); }

    FileInfo* fileInfo;
    char* data = nullptr;
    LineEntry* lines = nullptr;
    LineEndPatches lineEndPatches;
    std::int32_t count = 0;
    Bookmark bookmarks[10];
    std::int32_t binary = 0;
    Style* style = nullptr;
    std::int32_t hexTop = 0;
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t selected = -1;
    std::int32_t matchColumn = 0;
    std::int32_t matchLength = 0;
    // How the text's bytes are shown: decided when it is first loaded, from
    // the default encoding and the start of the file, or chosen with setEncoding.
    TextEncoding encoding = TextEncoding::Bytes;
    bool encodingChosen = false;
    // Options of its own, instead of its style's or the settings: the help
    // text's. Its display mode is then its own too.
    std::optional<ViewOptions> ownOptions;
};

// The display mode of buffers without a style: 0 text, 1 hex. Not saved.
extern int globalDisplayMode;

// The descriptor that standard input is read from: 0, or a pipe that a test
// hands in. The buffer reads it to its end and closes it; only after reading
// descriptor 0 is the terminal reopened in its place.
int& standardInputDescriptor();

// The encoding a buffer of data (size bytes) is first shown in: the default,
// unless the default is UTF-8 and the locale is not, or the first 64 KiB are
// not valid UTF-8; then bytes.
TextEncoding encodingFor(const char* data, std::int64_t size);
constexpr std::size_t EncodingSampleBytes = 64 * 1024;

// Builds the cells of one text line of a buffer from display column 0, at most
// 1024 of them, with tabs, the high-bit filter, layout, overstrike and the
// selection applied, and the characters decoded as the buffer's encoding
// says. The page shows cells left .. left + width - 1. With sources, each
// cell's byte offset in the line's text goes there too.
constexpr int MaxLineCells = 1024;
std::vector<Cell> buildTextLine(const FileBuffer& buffer, int line, const ViewOptions& options,
                                std::vector<int>* sources = nullptr);
std::vector<Cell> buildTextLine(const FileBuffer& buffer, int line);
// The cell columns where the bytes at two offsets of the line's text are
// shown, from one build of the row; the row's end for a byte that no cell
// before the line limit shows.
std::pair<int, int> cellColumnsOf(const FileBuffer& buffer, int line, int first, int second);
// The 80 cells of hex row hexRow.
std::vector<Cell> buildHexRow(const FileBuffer& buffer, int hexRow, const ViewOptions& options);
std::vector<Cell> buildHexRow(const FileBuffer& buffer, int hexRow);
// The top line's text (bytes, shown as code page 437 glyphs) for the format of
// the settings, whole or numbers only, for a screen of the given width. The
// numbers-only text of every format starts at column 1: format 2 repeats its
// date, time and size before the line number, so that the number lands in its
// place whatever the lengths of the date and the time.
CString topLineText(const FileBuffer& buffer, int format, int width, int numbersOnly = 0);
// The options of a style, or of the global settings without one.
ViewOptions viewOptions(const Style* style);
int percentThrough(int count, int top);
