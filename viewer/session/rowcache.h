#pragma once

// What a buffer keeps to draw long lines quickly: places along a line from
// which its cells can be built on, and the rows that wrapping cuts lines
// into. Both are found as lines are drawn, and kept for a while.

#include "filebuffer.h"
#include "sgr.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

// Where the walk of a line's cells stands before one of its bytes: that
// byte, the cells built before it, and what the bytes before it leave to
// the rest of the line (bold and underline, the colours that colour
// sequences set, the syntax colourer's state). A place is taken only
// before a character that makes cells of its own and changes none before
// it (no combining mark, overstrike, layout code, colour sequence or line
// end byte), so that the cells from there on come out as they would from
// the line's start. Under syntax colouring only where a run of one colour
// starts.
struct LinePlace {
    std::int64_t offset = 0;
    std::int64_t column = 0;
    bool bold = false;
    bool underline = false;
    SgrState sgr;
    // The attribute that the colour sequences so far give an unselected cell.
    int normalHere = 0;
    bool inComment = false;
    bool inDirective = false;
};

// What the cells of a line depend on: its bytes, the state it begins in,
// and how it is shown.
struct LineLook {
    const char* text = nullptr;
    std::size_t length = 0;
    std::int32_t state = 0;
    ViewOptions options;
    TextEncoding encoding = TextEncoding::Bytes;
    bool ansi = false;
    bool binary = false;
    const Style* style = nullptr;
    bool operator==(const LineLook&) const = default;
};

// The places along one line, about every spacing cells or bytes from its
// start, as far as the line has been walked.
struct LineChain {
    LineLook look;
    std::vector<LinePlace> places;
    // Whether the line holds an escape byte: -1 until looked for.
    int escapes = -1;
    // The cells or bytes between places; it grows when a line has so many
    // of them that every other one goes.
    std::int64_t spacing = 16384;
    static constexpr std::size_t MostPlaces = 128 * 1024;
    void thin();

    // The last place at or before both the cell column and the byte offset;
    // null when only the line's start is.
    const LinePlace* before(std::int64_t column, std::int64_t offset) const;
};

// The rows that a line wrapped at a width is cut into: the cell column
// where each starts, for its first MaxWrappedCells cells.
struct WrapLayout {
    std::vector<std::int32_t> starts{0};
    // The cells wrapped, and whether the line goes on past them.
    std::int64_t cells = 0;
    bool cut = false;

    int rows() const { return static_cast<int>(starts.size()); }
    // The row that holds cell column (the last row for a column past them).
    int rowOf(std::int64_t column) const;
    // The columns of row k: [first, end).
    std::int64_t rowStart(int k) const;
    std::int64_t rowEnd(int k) const;
};

// A buffer's places and wrapped rows, for the lines drawn last; bounded.
class RowCache {
public:
    // Lines shorter than this are built from their start: they have no chain.
    static constexpr std::size_t ChainBytes = 4096;

    // The chain of a line, begun anew when the line or its look changed.
    // It stays valid until the next call.
    LineChain& chain(std::int64_t line, const LineLook& look);
    std::shared_ptr<const WrapLayout> layout(std::int64_t line, const LineLook& look, int width);
    void keep(std::int64_t line, const LineLook& look, int width, std::shared_ptr<const WrapLayout> layout);

private:
    struct Chained {
        std::int64_t line;
        LineChain chain;
    };
    struct Wrapped {
        std::int64_t line;
        LineLook look;
        int width;
        std::shared_ptr<const WrapLayout> layout;
    };
    // Most recently used first.
    std::list<Chained> m_chains;
    std::list<Wrapped> m_layouts;
};

// The cache of a buffer, made when first wanted.
RowCache& rowCacheOf(const FileBuffer& buffer);
// How a line of a buffer is shown now, for the cache.
LineLook lineLook(const FileBuffer& buffer, const LineText& text, const ViewOptions& options);
