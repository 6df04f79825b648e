// The cells of a text line: built where the line lies, from its start or
// from a place along it that an earlier walk left, so that a row far along
// a long line costs about what a row at its start does and no line is ever
// copied whole.

#include "rowcache.h"

#include "settings.h"
#include "sgr.h"
#include "style.h"
#include "syntax.h"
#include "utf8.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {


constexpr unsigned char Backspace = 0x08;
constexpr unsigned char Escape = 0x1B;

Cell glyph(unsigned char byte, int attr)
{
    return Cell{cp437(byte), static_cast<std::uint8_t>(attr)};
}

// A Latin-1 byte other than a C1 control: its own code point, but C0
// controls and DEL show as their code page 437 glyphs, as in the byte view.
Cell latin1(unsigned char byte, int attr)
{
    if (byte < 0x20 || byte == 0x7F)
        return glyph(byte, attr);
    return Cell{char32_t(byte), static_cast<std::uint8_t>(attr)};
}

// Latin-1 has no characters at 0x80..0x9F: those bytes are C1 controls,
// which a terminal would obey. Each shows as a mark of its own, its value
// in hex between angle brackets ("<93>"), in the reverse of the text's
// colours, and is never a layout code.
bool isC1(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0;
}

constexpr int C1MarkCells = 4;

std::array<Cell, C1MarkCells> c1Mark(unsigned char byte, int attr)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    const std::uint8_t reversed = reversedAttribute(attr);
    return {Cell{U'<', reversed}, Cell{char32_t(hexDigits[byte >> 4]), reversed},
            Cell{char32_t(hexDigits[byte & 0x0F]), reversed}, Cell{U'>', reversed}};
}

// The first byte from p on that is not printable ASCII (0x20..0x7E), or end.
const unsigned char* pastPrintable(const unsigned char* p, const unsigned char* end)
{
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x1F);
    const __m128i above = _mm_set1_epi8(0x7F);
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Bytes past 0x7F are negative as signed bytes: below 0x20 too.
        const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above));
        const int mask = _mm_movemask_epi8(printable);
        if (mask != 0xFFFF)
            return p + __builtin_ctz(static_cast<unsigned>(~mask));
    }
#endif
    while (p < end && *p >= 0x20 && *p < 0x7F)
        ++p;
    return p;
}

// What a build is asked for.
struct Wanted {
    // The cells are built up to this column.
    std::int64_t limit = MaxLineCells;
    // Cells before this column are dropped as the line is walked.
    std::int64_t first = 0;
    // With sources: each cell's byte offset goes there, and cells of bytes
    // before keepOffset are dropped.
    std::vector<std::int64_t>* sources = nullptr;
    std::int64_t keepOffset = INT64_MAX;
    // The walk ends before a character past this byte (cells of bytes up to
    // it, with what follows them and changes them, are all built).
    std::int64_t lastByte = INT64_MAX;
    // What finds the matches to light; none lights nothing.
    const MatchLighter* lighter = nullptr;
};

// How one text line is turned into cells: the options it is shown with, the
// selection, and the layout state while the line is walked. With syntax
// colouring it takes the colourer's runs.
//
// Bytes and Latin-1 take one cell a byte (a tab more). UTF-8 takes whole
// characters: a wide one covers two cells, a combining mark joins the cell
// before it, an invalid byte (and a C1 control, which a terminal would obey)
// is InvalidByteGlyph in reversed colours, and bytes 0x80..0x9F are parts of
// characters, never layout codes.
//
// The bytes are read where the line lies; only the syntax colourer, which
// wants its text to end in a NUL, reads a copy of a window of the line.
// Cells before the first wanted are counted rather than kept. With a chain,
// the walk leaves places along the line as it goes.
class TextLineBuilder : private ColourSink {
public:
    TextLineBuilder(const FileBuffer& buffer, std::int64_t line, const LineText& text, const ViewOptions& options,
                    const Wanted& wanted, LineChain* chain, bool coloured, std::size_t window)
        : m_buffer(buffer), m_options(options), m_wanted(wanted),
          m_text(reinterpret_cast<const unsigned char*>(text.text)), m_length(static_cast<std::int64_t>(text.length)),
          m_limit(std::max<std::int64_t>(wanted.limit, 0)),
          m_stop(wanted.lastByte >= m_length ? m_length : wanted.lastByte + 1),
          m_layout(!buffer.text.binary && options.layout), m_filter(!buffer.text.binary && options.highBitFilter),
          m_expandTabs(!buffer.text.binary && options.expandTabs), m_utf8(buffer.text.encoding == TextEncoding::Utf8),
          m_latin1(buffer.text.encoding == TextEncoding::Latin1),
          m_layoutBits(buffer.text.encoding == TextEncoding::Bytes ? 0x7F : 0xFF), m_normal(options.normalAttribute()),
          m_selectedAttr(options.selectedAttribute()),
          m_selected(line == buffer.place.selected || buffer.place.dragged(line)),
          m_wholeSelected(buffer.place.dragged(line) || buffer.place.matchLength == -1),
          m_sources(wanted.sources),
          m_matchAttr(colourAttribute(extraColours().matchForeground, extraColours().matchBackground)),
          m_ansi(buffer.text.ansiColours), m_lighter(wanted.lighter && *wanted.lighter ? wanted.lighter : nullptr),
          m_chain(chain),
          m_window(window), m_normalHere(m_normal)
    {
        const std::int32_t state = text.state;
        m_bold = m_layout && (state == Bold || state == BoldUnderline);
        m_underline = m_layout && (state == Underline || state == BoldUnderline);
        m_inComment = state == InComment;
        m_inDirective = state == InDirective;
        m_foreground = layoutForeground();
        // Colours that the text carries take the place of the style's.
        const Style* style = buffer.text.style;
        if (style && style->hasSyntax() && !buffer.text.binary && !coloured) {
            m_mode = Mode::Tokens;
            if (const int whole = lineColour(*style); whole >= 0) {
                m_mode = Mode::OneColour;
                m_oneColour = whole;
            } else if (!style->hasTokens()) {
                m_mode = Mode::OneColour;
                m_oneColour = m_foreground;
            }
        }
        if (m_chain) {
            const LinePlace* last = m_chain->places.empty() ? nullptr : &m_chain->places.back();
            setNextPlace(last ? last->offset : 0, last ? last->column : 0);
        }
    }

    // The cells from place on (null: from the line's start).
    std::vector<Cell> build(const LinePlace* place)
    {
        if (place)
            resumeAt(*place);
        m_cells.reserve(static_cast<std::size_t>(
            std::clamp<std::int64_t>(m_limit - std::max(m_base, m_wanted.first), 0, TrimAt)));
        switch (m_mode) {
        case Mode::Tokens:
            buildWithSyntax();
            break;
        case Mode::OneColour:
            paintLine(m_start, m_stop, m_oneColour, true);
            break;
        case Mode::Plain:
            if (m_utf8)
                buildPlainUtf8();
            else
                buildPlain();
            break;
        }
        return std::move(m_cells);
    }

    // The column of the first cell that build() returns: cells before the
    // first wanted are dropped as the line is walked.
    std::int64_t base() const { return m_base; }

    // Whether the cells built are those the line gives: false when the
    // window the syntax colourer read ended before the walk did.
    bool whole() const { return !m_windowShort; }

private:
    enum class Mode { Plain, OneColour, Tokens };

    // Cells are dropped when this many are kept, all but the last few.
    static constexpr std::size_t TrimAt = 8192;
    static constexpr std::int64_t KeptCells = 64;
    // The colourer's runs within this many bytes of the end of a window
    // that cuts the line may be cut short: the walk stops before them.
    static constexpr std::int64_t WindowMargin = 256;
    // The matches are lit in pieces of a line this long, each begun a
    // little before the first byte it is asked about.
    static constexpr std::int64_t LitMargin = 4096;

    // The colour a style gives the whole line, from the line's start; -1 for
    // none.
    int lineColour(const Style& style) const
    {
        const std::string start(reinterpret_cast<const char*>(m_text),
                                static_cast<std::size_t>(std::min<std::int64_t>(m_length, 1024)));
        return style.lineColourOf(start.c_str());
    }

    void resumeAt(const LinePlace& place)
    {
        m_start = place.offset;
        m_base = place.column;
        m_bold = place.bold;
        m_underline = place.underline;
        m_sgr = place.sgr;
        m_normalHere = place.normalHere;
        m_inComment = place.inComment;
        m_inDirective = place.inDirective;
        m_foreground = layoutForeground();
        m_painted = m_start;
    }

    // ---- Places ----

    void setNextPlace(std::int64_t offset, std::int64_t column)
    {
        m_nextOffset = offset + m_chain->spacing;
        m_nextColumn = column + m_chain->spacing;
        m_lastPlace = offset;
    }

    bool placeDue(std::int64_t i) const
    {
        return m_chain && i > m_lastPlace && (i >= m_nextOffset || built() >= m_nextColumn);
    }

    void takePlace(std::int64_t i, bool inComment, bool inDirective)
    {
        m_chain->places.push_back(
            LinePlace{i, built(), m_bold, m_underline, m_sgr, m_normalHere, inComment, inDirective});
        m_chain->thin();
        setNextPlace(i, built());
    }

    // A place before the character at i when one is due and the character
    // makes cells of its own without changing those before it.
    void offerPlace(std::int64_t i)
    {
        if (placeDue(i) && startsCells(i))
            takePlace(i, m_inComment, m_inDirective);
    }

    bool startsCells(std::int64_t i) const
    {
        const unsigned char b = m_text[i];
        if ((m_ansi && b == Escape) ||
            (m_layout && (b == Backspace || (b & m_layoutBits) == 0x02 || (b & m_layoutBits) == 0x13)))
            return false;
        if (!m_utf8) {
            const unsigned char shown = m_filter ? b & 0x7F : b;
            return shown != '\r' && shown != '\n';
        }
        if (b < 0x80)
            return b != '\r' && b != '\n';
        const Utf8Char c = characterAt(i);
        return !(c.valid && c.cp >= 0xA0 && cellWidth(c.cp) == 0);
    }

    // ---- Cells ----

    // The foreground that bold and underline give, or the text foreground.
    int layoutForeground() const
    {
        if (m_bold && m_underline)
            return m_options.boldUnderline;
        if (m_bold)
            return m_options.bold;
        if (m_underline)
            return m_options.underline;
        return m_options.foreground;
    }

    // The selection by offset in the line's text; then the matches lit.
    int templateAt(std::int64_t offset)
    {
        if (selectedAt(offset))
            return m_selectedAttr;
        const int lit = litAttribute(offset);
        return lit >= 0 ? lit : m_normalHere;
    }

    bool selectedAt(std::int64_t offset) const
    {
        if (!m_selected || m_wholeSelected)
            return m_selected;
        return offset >= m_buffer.place.matchColumn.value &&
               offset - m_buffer.place.matchColumn.value < std::max<std::int64_t>(m_buffer.place.matchLength, 0);
    }

    // The attribute of the match lit at offset, -1 where none is.
    int litAttribute(std::int64_t offset)
    {
        if (!m_lighter)
            return -1;
        if (offset < m_litFrom || offset >= m_litEnd)
            lightAround(offset);
        const auto after = std::upper_bound(m_lit.begin(), m_lit.end(), static_cast<std::size_t>(offset),
                                            [](std::size_t at, const ByteSpan& span) { return at < span.first; });
        if (after == m_lit.begin() || static_cast<std::size_t>(offset) >= std::prev(after)->end)
            return -1;
        const int attribute = std::prev(after)->attribute;
        return attribute >= 0 ? attribute : m_matchAttr;
    }

    // The matches of a piece of the line that holds offset: from the line's
    // start near it, else from a little before offset.
    void lightAround(std::int64_t offset)
    {
        const std::int64_t from = offset < static_cast<std::int64_t>(MaxDrawnLineBytes) ? 0 : offset - LitMargin;
        const std::int64_t end = std::min(m_length, from + static_cast<std::int64_t>(MaxDrawnLineBytes));
        m_lit.clear();
        (*m_lighter)(m_buffer, reinterpret_cast<const char*>(m_text), static_cast<std::size_t>(end),
                     static_cast<std::size_t>(from), m_lit);
        m_litFrom = from;
        m_litEnd = std::max(end, offset + 1);
    }

    // A cell written over another: the colour layout gives it, on the
    // text's background. The selection and a lit match keep their own
    // colours, as they do on plain text: a bold foreground on the
    // selection's background could not be read.
    int overstruckAttribute(int fg, std::int64_t offset)
    {
        const int t = templateAt(offset);
        return t != m_normalHere ? t : (t & 0xF0) | (fg & 0x0F);
    }

    bool full() const { return built() >= m_limit; }

    // The cells built so far, dropped ones too.
    std::int64_t built() const { return m_base + static_cast<std::int64_t>(m_cells.size()); }

    // Cells are dropped before the first column wanted, and with sources
    // before the first byte kept, whichever the build asks for (both when
    // it asks for both).
    bool dropsByColumn() const { return m_wanted.first > 0; }
    bool dropsByByte() const { return m_sources && m_wanted.keepOffset != INT64_MAX; }

    // How many cells from the next one on, coming from bytes from i on, may
    // be dropped (beyond the last few, which a later character may change).
    std::int64_t droppable(std::int64_t i) const
    {
        if (!dropsByColumn() && !dropsByByte())
            return 0;
        std::int64_t n = INT64_MAX;
        if (dropsByColumn())
            n = std::min(n, m_wanted.first - KeptCells - built());
        if (dropsByByte())
            n = std::min(n, m_wanted.keepOffset - KeptCells - i);
        return n;
    }

    // Cells before the first wanted (and with sources, from bytes before
    // keepOffset) are dropped in batches, so that a row far along a line
    // takes no more memory than a row at its start. The last cells stay:
    // a mark, an overstrike or a tab's blanks may still change them.
    void trim()
    {
        if (m_cells.size() < TrimAt)
            return;
        if (!dropsByColumn() && !dropsByByte())
            return;
        const auto keepable = static_cast<std::int64_t>(m_cells.size()) - KeptCells;
        std::int64_t n = keepable;
        if (dropsByColumn())
            n = std::min(n, std::max<std::int64_t>(m_wanted.first - m_base, 0));
        if (dropsByByte()) {
            // By the bytes the cells come from: those before keepOffset.
            const auto firstKept = std::lower_bound(m_sources->begin(), m_sources->begin() + n, m_wanted.keepOffset);
            n = firstKept - m_sources->begin();
        }
        if (n < static_cast<std::int64_t>(TrimAt / 2))
            return;
        m_cells.erase(m_cells.begin(), m_cells.begin() + static_cast<std::ptrdiff_t>(n));
        if (m_sources)
            m_sources->erase(m_sources->begin(), m_sources->begin() + static_cast<std::ptrdiff_t>(n));
        m_base += n;
    }

    // A run of printable ASCII from i on whose cells are all to be dropped:
    // counted, not built, all but its last character (which the caller
    // builds, as an overstrike or a mark after it may change its cell).
    // Places are left along it. False when there is no such run at i.
    bool skipPrintable(std::int64_t& i)
    {
        if (m_text[i] < 0x20 || m_text[i] >= 0x7F || droppable(i) < 2)
            return false;
        const std::int64_t most = droppable(i);
        const std::int64_t end = pastPrintable(m_text + i, m_text + std::min(m_stop, i + most + 1)) - m_text;
        const std::int64_t n = std::min(end - i - 1, most);
        if (n <= 0)
            return false;
        // Every place in the run is one a walk may start from.
        m_base = built();
        m_cells.clear();
        if (m_sources)
            m_sources->clear();
        for (const std::int64_t skipEnd = i + n; i < skipEnd;) {
            if (placeDue(i))
                takePlace(i, m_inComment, m_inDirective);
            std::int64_t step = skipEnd - i;
            if (m_chain)
                step = std::min(step, std::max<std::int64_t>(std::min(m_nextOffset - i, m_nextColumn - m_base), 1));
            i += step;
            m_base += step;
        }
        return true;
    }

    // A run of printable ASCII from i on, each character a cell of its own
    // in the attribute that fg gives an unselected, unlit cell: appended at
    // once, up to the limit, the byte bound, the selection or the next match
    // lit. With places, they are left along it. False when there is none at i.
    bool appendPrintable(std::int64_t& i, int fg, std::int64_t bound, bool places)
    {
        if (m_text[i] < 0x20 || m_text[i] >= 0x7F || m_selected || full())
            return false;
        std::int64_t end = std::min(bound, i + (m_limit - built()));
        if (m_lighter) {
            if (litAttribute(i) >= 0)
                return false;
            // Up to the next match lit, or the end of the piece looked at.
            const auto next = std::upper_bound(m_lit.begin(), m_lit.end(), static_cast<std::size_t>(i),
                                               [](std::size_t at, const ByteSpan& span) { return at < span.first; });
            end = std::min(end, next != m_lit.end() ? static_cast<std::int64_t>(next->first) : m_litEnd);
        }
        end = pastPrintable(m_text + i, m_text + end) - m_text;
        if (end <= i + 1)
            return false;
        const auto attr = static_cast<std::uint8_t>(attributeOf(fg, m_normalHere));
        while (i < end) {
            if (places && placeDue(i))
                takePlace(i, m_inComment, m_inDirective);
            std::int64_t stop = end;
            if (places && m_chain)
                stop = std::min(stop,
                                i + std::max<std::int64_t>(std::min(m_nextOffset - i, m_nextColumn - built()), 1));
            for (; i < stop; ++i) {
                const unsigned char c = m_text[i];
                m_cells.push_back(Cell{m_utf8 || m_latin1 ? char32_t(c) : cp437(c), attr});
                if (m_sources)
                    m_sources->push_back(i);
            }
            trim();
        }
        m_lastCell = built() - 1;
        m_previous = Utf8Char{m_text[end - 1], 1, true};
        return true;
    }

    Cell& cellAt(std::int64_t column) { return m_cells[static_cast<std::size_t>(column - m_base)]; }

    // The attribute of a cell: the selection wins; a cell of the normal
    // attribute takes the colour it is given (or the colours that colour
    // sequences set), any other keeps its template.
    int attributeOf(int fg, int t) const
    {
        if (t != m_normalHere)
            return t;
        return m_sgr.plain() ? (fg & 0x0F) | (t & 0xF0) : t;
    }

    // A colour sequence at offset i: taken, with the colours after it set;
    // false when there is none there.
    bool takeSequence(std::int64_t& i)
    {
        if (!m_ansi || m_text[i] != Escape)
            return false;
        const std::size_t n = takeColourSequence(reinterpret_cast<const char*>(m_text + i),
                                                 static_cast<std::size_t>(m_length - i), m_sgr);
        if (n == 0)
            return false;
        i += static_cast<std::int64_t>(n);
        m_normalHere = m_sgr.plain() ? m_normal
                                     : sgrAttribute(m_sgr, layoutForeground(), m_options.background, m_options.bold,
                                                    m_options.underline);
        return true;
    }

    void push(const Cell& cell, std::int64_t offset)
    {
        m_cells.push_back(cell);
        if (m_sources)
            m_sources->push_back(offset);
        trim();
    }

    // Drops the cells from column on, to write something else there.
    void dropFrom(std::int64_t column)
    {
        if (column < m_base) {
            // Cells counted but not kept: none is kept from there on.
            m_base = column;
            m_cells.clear();
            if (m_sources)
                m_sources->clear();
            return;
        }
        m_cells.resize(static_cast<std::size_t>(column - m_base));
        if (m_sources)
            m_sources->resize(static_cast<std::size_t>(column - m_base));
    }

    // Whether the walk goes on at i: the line has more, and cells are still
    // wanted, or the character there still changes the last cell.
    template <typename ChangesLast>
    bool goesOn(std::int64_t i, ChangesLast changesLast) const
    {
        return i < m_stop && (!full() || (!m_cut && changesLast()));
    }

    // The line's last cell keeps its overstrike.
    void buildPlain()
    {
        for (std::int64_t i = m_start; goesOn(i, [&] { return overstrikes(i); });) {
            offerPlace(i);
            if (skipPrintable(i) || appendPrintable(i, m_foreground, m_stop, true))
                continue;
            const unsigned char c = m_text[i];
            if (takeSequence(i)) {
                continue;
            } else if (overstrikes(i)) {
                overstrike(i);
                i += 2;
                continue;
            } else if (m_layout && (c & m_layoutBits) == 0x02) {
                m_bold = !m_bold;
                m_foreground = layoutForeground();
            } else if (m_layout && (c & m_layoutBits) == 0x13) {
                m_underline = !m_underline;
                m_foreground = layoutForeground();
            } else {
                emit(c, m_foreground, templateAt(i), i);
            }
            ++i;
        }
    }

    // The character at offset i of the line.
    Utf8Char characterAt(std::int64_t i) const
    {
        const char* p = reinterpret_cast<const char*>(m_text + i);
        return decodeUtf8(p, p + std::min<std::int64_t>(4, m_length - i));
    }

    // Whether the character at i is a mark that joins the last cell, or a
    // backspace that writes over it: the line's last cell keeps its marks
    // and its overstrike.
    bool overstrikesUtf8(std::int64_t i) const
    {
        return m_layout && m_text[i] == Backspace && m_lastCell >= 0 && i + 1 < m_length;
    }

    bool marksLast(std::int64_t i) const
    {
        if (!m_utf8 || m_lastCell < 0 || m_text[i] < 0x80)
            return false;
        const Utf8Char c = characterAt(i);
        return c.valid && c.cp >= 0xA0 && cellWidth(c.cp) == 0;
    }

    void buildPlainUtf8()
    {
        for (std::int64_t i = m_start; goesOn(i, [&] { return marksLast(i) || overstrikesUtf8(i); });) {
            offerPlace(i);
            if (skipPrintable(i) || appendPrintable(i, m_foreground, m_stop, true))
                continue;
            if (takeSequence(i))
                continue;
            if (overstrikesUtf8(i)) {
                i = overstrikeUtf8(i);
                continue;
            }
            const Utf8Char c = characterAt(i);
            if (m_layout && (c.cp == 0x02 || c.cp == 0x13)) {
                bool& flag = c.cp == 0x02 ? m_bold : m_underline;
                flag = !flag;
                m_foreground = layoutForeground();
            } else {
                emitUtf8(c, attributeOf(m_foreground, templateAt(i)), i);
            }
            m_previous = c;
            i += c.length;
        }
    }

    // The colourer reads a window of the line from where the walk starts,
    // ending in a NUL; it starts in the comment or directive state of the
    // line's start or of the place, and characters of no token take the
    // layout colour of the line's start.
    void buildWithSyntax()
    {
        const std::int64_t size = std::min<std::int64_t>(m_length - m_start, static_cast<std::int64_t>(m_window));
        const std::string window(reinterpret_cast<const char*>(m_text + m_start), static_cast<std::size_t>(size));
        m_windowEnd = m_start + size < m_length ? m_start + size - WindowMargin : INT64_MAX;
        SyntaxColourer colourer(*m_buffer.text.style, m_foreground, m_inComment, m_inDirective, m_utf8);
        colourer.colourRuns(window.c_str(), *this);
    }

    void runStarts(std::size_t p, bool inComment, bool inDirective) override
    {
        m_runStart = m_start + static_cast<std::int64_t>(p);
        m_runComment = inComment;
        m_runDirective = inDirective;
    }

    bool paint(std::size_t from, std::size_t to, int colour) override
    {
        const std::int64_t first = m_start + static_cast<std::int64_t>(from);
        if (first == m_runStart && first == m_painted && first < m_windowEnd && placeDue(first) && startsCells(first))
            takePlace(first, m_runComment, m_runDirective);
        return paintLine(first, std::min(m_start + static_cast<std::int64_t>(to), m_stop), colour, false);
    }

    // Bytes [from, to) of the line in one colour. A run may end inside a
    // UTF-8 character: the character goes with the run that holds its first
    // byte, and the next run starts after it. With places, one may be left
    // before any character.
    bool paintLine(std::int64_t from, std::int64_t to, int colour, bool places)
    {
        for (std::int64_t i = std::max(from, m_painted); i < to;) {
            if (full() && (m_cut || !marksLast(i)))
                return false;
            if (i >= m_windowEnd && !full()) {
                m_windowShort = true;
                return false;
            }
            if (places) {
                offerPlace(i);
                if (skipPrintable(i)) {
                    m_painted = i;
                    continue;
                }
            }
            if (appendPrintable(i, colour, std::min(to, m_windowEnd), places)) {
                m_painted = i;
                continue;
            }
            if (m_utf8) {
                const Utf8Char c = characterAt(i);
                emitUtf8(c, attributeOf(colour, templateAt(i)), i);
                i += c.length;
            } else {
                emit(m_text[i], colour, templateAt(i), i);
                ++i;
            }
            m_painted = i;
        }
        return !full() && to < m_stop;
    }

    // X BS Y writes Y over the cell of X. With no cell to write over (the
    // line so far made none), the backspace is an ordinary character.
    // In Latin-1 a C1 control on either side leaves the backspace a byte
    // like any other: a control has no look to write over or to write.
    bool overstrikes(std::int64_t i) const
    {
        return m_layout && m_text[i] == Backspace && i > 0 && i + 1 < m_length && built() > 0 &&
               !(m_latin1 && (built() == m_controlEnd || isC1(m_text[i + 1])));
    }

    void overstrike(std::int64_t i)
    {
        const unsigned char before = m_text[i - 1];
        unsigned char next = m_text[i + 1];
        if (m_filter)
            next &= 0x7F;
        const int fg = before == m_text[i + 1] ? m_options.bold : before == '_' ? m_options.underline : m_foreground;
        const int attr = overstruckAttribute(fg, i + 1);
        if (m_cells.empty())
            return;
        m_cells.back() = m_latin1 ? latin1(next, attr) : glyph(next, attr);
        if (m_sources)
            m_sources->back() = i + 1;
    }

    // The same on whole characters: X BS X is bold and _ BS X underlined, X
    // and the new character being of any length and width. Returns where the
    // text goes on.
    std::int64_t overstrikeUtf8(std::int64_t i)
    {
        const Utf8Char next = characterAt(i + 1);
        const bool same = m_previous.valid == next.valid && m_previous.cp == next.cp;
        const int fg = same                                         ? m_options.bold
                       : m_previous.valid && m_previous.cp == U'_' ? m_options.underline
                                                                    : m_foreground;
        const int attr = overstruckAttribute(fg, i + 1);
        dropFrom(m_lastCell);
        m_lastCell = -1;
        emitUtf8(next, attr, i + 1);
        m_previous = next;
        return i + 1 + next.length;
    }

    // Blanks up to the next tab stop, within the line's limit.
    void expandTab(int attr, std::int64_t offset)
    {
        const std::int64_t w = clampTabWidth(m_options.tabWidth);
        const std::int64_t next = (built() + w) / w * w;
        m_cut = next > m_limit;
        const std::int64_t stop = std::min(next, m_limit);
        while (built() < stop)
            push(glyph(' ', attr), offset);
    }

    void emit(unsigned char c, int fg, int t, std::int64_t offset)
    {
        const int attr = attributeOf(fg, t);
        if (c == '\t' && m_expandTabs) {
            expandTab(attr, offset);
            return;
        }
        const bool control = m_latin1 && isC1(c);
        if (m_filter)
            c &= 0x7F;
        if (c == '\r' || c == '\n')
            return;
        if (!m_latin1) {
            push(glyph(c, attr), offset);
        } else if (!isC1(c)) {
            push(latin1(c, attr), offset);
        } else {
            // The whole mark, or as much of it as the line's limit leaves.
            for (const Cell& cell : c1Mark(c, attr)) {
                if (full()) {
                    m_cut = true;
                    break;
                }
                push(cell, offset);
            }
        }
        if (control)
            m_controlEnd = built();
    }

    // One decoded character in attribute attr. The high-bit filter clears
    // the top bit of invalid bytes only, which shows them as the 7-bit
    // characters they were meant to be; a character is shown as it is.
    void emitUtf8(const Utf8Char& c, int attr, std::int64_t offset)
    {
        const auto a = static_cast<std::uint8_t>(attr);
        if (c.valid && c.cp == U'\t' && m_expandTabs) {
            expandTab(attr, offset);
            m_lastCell = built() - 1;
            return;
        }
        if (c.valid && (c.cp == U'\r' || c.cp == U'\n'))
            return;
        if (!c.valid || (c.cp >= 0x80 && c.cp < 0xA0)) {
            if (!c.valid && m_filter)
                setLast(glyph(static_cast<unsigned char>(c.cp & 0x7F), attr), offset);
            else
                setLast(Cell{InvalidByteGlyph, reversedAttribute(attr)}, offset);
            return;
        }
        if (c.cp < 0x20 || c.cp == 0x7F) {
            setLast(glyph(static_cast<unsigned char>(c.cp), attr), offset);
            return;
        }
        const int width = cellWidth(c.cp);
        if (width == 0) {
            if (m_lastCell >= m_base) {
                cellAt(m_lastCell).addMark(c.cp);
                return;
            }
            if (m_lastCell >= 0)
                return; // it joins a cell that is not kept
            // A mark with nothing before it sits on a blank.
            Cell cell{U' ', a};
            cell.addMark(c.cp);
            setLast(cell, offset);
            return;
        }
        if (width == 2) {
            // Never half a character at the line's limit.
            if (built() + 2 > m_limit) {
                m_cut = true;
                while (built() < m_limit)
                    push(Cell{U' ', a}, offset);
                return;
            }
            setLast(Cell{c.cp, a}, offset);
            push(Cell{Cell::WideRight, a}, offset);
            return;
        }
        setLast(Cell{c.cp, a}, offset);
    }

    // A character's (first) cell, which later marks and overstrikes go to.
    void setLast(const Cell& cell, std::int64_t offset)
    {
        m_lastCell = built();
        push(cell, offset);
    }

    const FileBuffer& m_buffer;
    const ViewOptions& m_options;
    const Wanted m_wanted;
    // The line's bytes where they lie.
    const unsigned char* const m_text;
    const std::int64_t m_length;
    // The most cells built; the walk ends before byte m_stop.
    const std::int64_t m_limit;
    const std::int64_t m_stop;
    // Where the walk starts, and the column of the first cell kept.
    std::int64_t m_start = 0;
    std::int64_t m_base = 0;
    // Whether the limit cut the last character (a tab's blanks, a wide
    // character): what follows would change a cell the limit left out.
    bool m_cut = false;
    const bool m_layout;
    const bool m_filter;
    const bool m_expandTabs;
    const bool m_utf8;
    const bool m_latin1;
    // The bits of a byte that say whether it is a layout code: bytes ignore
    // the top bit.
    const unsigned char m_layoutBits;
    // Latin-1: where the cells of the last C1 control end, the high-bit
    // filter's glyph of one too (nothing is written over them).
    std::int64_t m_controlEnd = -1;
    const int m_normal;
    const int m_selectedAttr;
    const bool m_selected;
    // The whole line is selected (a line gone to, or dragged over), not a
    // match in it.
    const bool m_wholeSelected;
    std::vector<std::int64_t>* const m_sources;
    const int m_matchAttr;
    const bool m_ansi;
    // The matches to light, in order, found in bytes [m_litFrom, m_litEnd).
    const MatchLighter* const m_lighter;
    std::vector<ByteSpan> m_lit;
    std::int64_t m_litFrom = 0;
    std::int64_t m_litEnd = 0;
    // The places left along the line: the last one's offset, and where the
    // next is due.
    LineChain* const m_chain;
    std::int64_t m_lastPlace = 0;
    std::int64_t m_nextOffset = INT64_MAX;
    std::int64_t m_nextColumn = INT64_MAX;
    // Syntax colouring: how the line is coloured, the window the colourer
    // reads and the byte its runs are trusted up to, and the run begun last.
    Mode m_mode = Mode::Plain;
    int m_oneColour = 0;
    const std::size_t m_window;
    std::int64_t m_windowEnd = INT64_MAX;
    bool m_windowShort = false;
    std::int64_t m_runStart = -1;
    bool m_runComment = false;
    bool m_runDirective = false;
    // The look the colour sequences so far give, and the attribute of an
    // unselected, unlit cell in it.
    SgrState m_sgr;
    int m_normalHere;
    bool m_bold = false;
    bool m_underline = false;
    bool m_inComment = false;
    bool m_inDirective = false;
    int m_foreground = 0;
    // UTF-8: the cell of the last character shown (-1 before the first), the
    // last character read, and how far runs of one colour have been drawn.
    std::int64_t m_lastCell = -1;
    Utf8Char m_previous{0, 1, true};
    std::int64_t m_painted = 0;
    std::vector<Cell> m_cells;
};

// Whether the line holds an escape byte, which with colour sequences read
// turns its syntax colouring off: looked for once a line.
bool holdsEscape(const LineText& text, LineChain* chain)
{
    if (chain && chain->escapes >= 0)
        return chain->escapes != 0;
    const bool found = std::memchr(text.text, Escape, text.length) != nullptr;
    if (chain)
        chain->escapes = found ? 1 : 0;
    return found;
}

// The cells a build asks for, from the nearest place before them. Under
// syntax colouring the window the colourer reads grows while it is too
// short for them, or starts again from a place the walk left further on.
std::vector<Cell> buildCells(const FileBuffer& buffer, std::int64_t line, const ViewOptions& options, Wanted wanted,
                             std::int64_t* base = nullptr)
{
    const LineText text = buffer.text.line(line);
    LineChain* chain = nullptr;
    if (text.length >= RowCache::ChainBytes)
        chain = &rowCacheOf(buffer).chain(line, lineLook(buffer, text, options));
    // Only syntax colouring asks (colour sequences turn it off).
    const bool syntax = buffer.text.style && buffer.text.style->hasSyntax() && !buffer.text.binary;
    const bool coloured = syntax && buffer.text.ansiColours && holdsEscape(text, chain);
    // The place to start from lies before the first cell wanted and the
    // first byte kept, whichever the build asks for.
    const bool byByte = wanted.sources && wanted.keepOffset != INT64_MAX;
    const std::int64_t lastColumn = wanted.first > 0 || !byByte ? wanted.first : INT64_MAX;
    const std::int64_t lastOffset = std::min(byByte ? wanted.keepOffset : INT64_MAX, wanted.lastByte);
    // The colourer's window: about the bytes the cells wanted take, from the
    // place; a walk further than that goes on from the places it leaves.
    constexpr std::int64_t LeastWindow = static_cast<std::int64_t>(MaxDrawnLineBytes);
    constexpr std::int64_t MostWindow = 1 << 20;
    std::int64_t grown = 0;
    for (;;) {
        LinePlace place;
        bool placed = false;
        if (chain) {
            if (const LinePlace* p = chain->before(lastColumn, lastOffset)) {
                place = *p;
                placed = true;
            }
        }
        std::int64_t window = std::clamp<std::int64_t>(4 * (wanted.limit - place.column), LeastWindow, MostWindow);
        if (wanted.lastByte != INT64_MAX)
            window = std::clamp<std::int64_t>(wanted.lastByte - place.offset + 1024, LeastWindow, window);
        window = std::max(window, grown);
        if (wanted.sources)
            wanted.sources->clear();
        TextLineBuilder builder(buffer, line, text, options, wanted, chain, coloured, static_cast<std::size_t>(window));
        std::vector<Cell> cells = builder.build(placed ? &place : nullptr);
        if (builder.whole()) {
            if (base)
                *base = builder.base();
            return cells;
        }
        // The walk left a place further on: from there with the same window;
        // else (one run longer than the window) a longer window.
        const LinePlace* next = chain ? chain->before(lastColumn, lastOffset) : nullptr;
        if (!next || next->offset <= place.offset)
            grown = window * 8;
    }
}

} // namespace

const LinePlace* LineChain::before(std::int64_t column, std::int64_t offset) const
{
    const auto byColumn = std::upper_bound(places.begin(), places.end(), column,
                                           [](std::int64_t c, const LinePlace& p) { return c < p.column; });
    const auto byOffset = std::upper_bound(places.begin(), places.end(), offset,
                                           [](std::int64_t o, const LinePlace& p) { return o < p.offset; });
    const auto after = std::min(byColumn, byOffset);
    return after == places.begin() ? nullptr : &*std::prev(after);
}

void LineChain::thin()
{
    if (places.size() < MostPlaces)
        return;
    std::size_t kept = 0;
    for (std::size_t i = 1; i < places.size(); i += 2)
        places[kept++] = places[i];
    places.resize(kept);
    spacing *= 2;
}

LineLook lineLook(const FileBuffer& buffer, const LineText& text, const ViewOptions& options)
{
    // Neither the view nor wrapping changes a line's cells.
    ViewOptions cells = options;
    cells.displayMode = 0;
    cells.wrap = false;
    return LineLook{text.text, text.length,   text.state, cells, buffer.text.encoding, buffer.text.ansiColours,
                    buffer.text.binary != 0, buffer.text.style};
}

// Only the part of a line that is shown is ever built, from the place
// nearest before it.
std::vector<Cell> buildTextLine(const FileBuffer& buffer, std::int64_t line, const ViewOptions& options,
                                std::vector<std::int64_t>* sources, std::int64_t limit, std::int64_t first,
                                const MatchLighter* lighter)
{
    Wanted wanted;
    wanted.limit = std::min<std::int64_t>(limit, MaxShownCells);
    wanted.first = std::max<std::int64_t>(first, 0);
    wanted.sources = sources;
    wanted.lighter = lighter;
    std::int64_t base = 0;
    std::vector<Cell> cells = buildCells(buffer, line, options, wanted, &base);
    // The cells before the first wanted that were not dropped yet.
    const auto early = static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(wanted.first - base, 0),
                                                                       static_cast<std::int64_t>(cells.size())));
    cells.erase(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(early));
    if (sources)
        sources->erase(sources->begin(), sources->begin() + static_cast<std::ptrdiff_t>(early));
    return cells;
}

std::vector<Cell> buildTextLine(const FileBuffer& buffer, std::int64_t line)
{
    return buildTextLine(buffer, line, buffer.options());
}

std::pair<CellColumn, CellColumn> cellColumnsOf(const FileBuffer& buffer, LineNumber line, ByteOffset firstByte,
                                               ByteOffset secondByte)
{
    const std::int64_t first = firstByte.value;
    const std::int64_t second = secondByte.value;
    // The cells of the bytes from the nearer of the two on, as far as a
    // little past the further (past a character or an overstrike that
    // begins before it); no further than a line's shown cells go, so a
    // byte past them is at the end of those cells.
    std::vector<std::int64_t> sources;
    Wanted wanted;
    wanted.limit = MaxShownCells;
    wanted.sources = &sources;
    wanted.keepOffset = std::max<std::int64_t>(std::min(first, second), 0);
    wanted.lastByte = std::max<std::int64_t>({first, second, 0}) + 16;
    std::int64_t base = 0;
    buildCells(buffer, line, buffer.options(), wanted, &base);
    const auto column = [&](std::int64_t offset) {
        return CellColumn{base + (std::lower_bound(sources.begin(), sources.end(), offset) - sources.begin())};
    };
    return {column(first), column(second)};
}

ByteOffset byteOfCell(const FileBuffer& buffer, LineNumber line, CellColumn cell)
{
    const LineText text = buffer.text.line(line);
    const std::int64_t column = cell.value;
    if (column <= 0)
        return ByteOffset{0};
    std::vector<std::int64_t> sources;
    Wanted wanted;
    wanted.limit = column + 1;
    wanted.first = column;
    wanted.sources = &sources;
    std::int64_t base = 0;
    buildCells(buffer, line, buffer.options(), wanted, &base);
    const auto at = static_cast<std::size_t>(column - base);
    return ByteOffset{at < sources.size() ? sources[at] : static_cast<std::int64_t>(text.length)};
}

bool cellsGoOnPast(const FileBuffer& buffer, std::int64_t line, std::int64_t column)
{
    Wanted wanted;
    wanted.limit = column + 1;
    wanted.first = column;
    std::int64_t base = 0;
    const std::vector<Cell> cells = buildCells(buffer, line, buffer.options(), wanted, &base);
    return base + static_cast<std::int64_t>(cells.size()) > column;
}

// ---- The cache ----

LineChain& RowCache::chain(std::int64_t line, const LineLook& look)
{
    constexpr std::size_t MostLines = 64;
    constexpr std::size_t MostPlaces = 2 * LineChain::MostPlaces;
    auto it = std::find_if(m_chains.begin(), m_chains.end(), [line](const Chained& c) { return c.line == line; });
    if (it != m_chains.end()) {
        m_chains.splice(m_chains.begin(), m_chains, it);
    } else {
        m_chains.push_front(Chained{line, LineChain{}});
        m_chains.front().chain.look = look;
    }
    LineChain& front = m_chains.front().chain;
    if (!(front.look == look)) {
        front = LineChain{};
        front.look = look;
    }
    // The least recently drawn lines go while there are too many places.
    std::size_t places = 0;
    for (const Chained& c : m_chains)
        places += c.chain.places.size();
    while (m_chains.size() > 1 && (m_chains.size() > MostLines || places > MostPlaces)) {
        places -= m_chains.back().chain.places.size();
        m_chains.pop_back();
    }
    return front;
}

std::shared_ptr<const WrapLayout> RowCache::layout(std::int64_t line, const LineLook& look, int width)
{
    for (auto it = m_layouts.begin(); it != m_layouts.end(); ++it) {
        if (it->line == line && it->width == width && it->look == look) {
            m_layouts.splice(m_layouts.begin(), m_layouts, it);
            return m_layouts.front().layout;
        }
    }
    return nullptr;
}

void RowCache::keep(std::int64_t line, const LineLook& look, int width, std::shared_ptr<const WrapLayout> layout)
{
    constexpr std::size_t MostLayouts = 256;
    m_layouts.remove_if([line](const Wrapped& w) { return w.line == line; });
    m_layouts.push_front(Wrapped{line, look, width, std::move(layout)});
    if (m_layouts.size() > MostLayouts)
        m_layouts.pop_back();
}

RowCache& rowCacheOf(const FileBuffer& buffer)
{
    if (!buffer.rowCache)
        buffer.rowCache = std::make_shared<RowCache>();
    return *buffer.rowCache;
}
