// Drawing a buffer: text rows and hex rows are built as cells first and then
// written with one cell-block write per row; the top line, the scroll marks
// and the switch between the text view and the hex view.

#include "filebuffer.h"

#include "settings.h"
#include "statusline.h"
#include "screenlock.h"
#include "sgr.h"
#include "style.h"
#include "syntax.h"
#include "utf8.h"

#include <pellix/dir.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>

int globalDisplayMode = 0;
bool globalLineNumbers = false;
MatchLighter theMatchLighter;

namespace {

constexpr unsigned char RightTriangle = 0x10;
constexpr unsigned char UpArrow = 0x18;
constexpr unsigned char DownArrow = 0x19;
constexpr int HexWidth = 80;

int statusAttribute()
{
    const Settings& s = settings();
    return colourAttribute(s.statusForegndColor, s.statusBackgndColor);
}

Cell glyph(unsigned char byte, int attr)
{
    return Cell{cp437(byte), static_cast<std::uint8_t>(attr)};
}

std::vector<Cell> glyphs(const char* text, int length, int attr)
{
    std::vector<Cell> cells;
    cells.reserve(static_cast<std::size_t>(std::max(length, 0)));
    for (int i = 0; i < length; ++i)
        cells.push_back(glyph(static_cast<unsigned char>(text[i]), attr));
    return cells;
}

// Puts cells on row row from column 1, cut at the screen's right edge; with
// a fill, the rest of the row is blanked in that attribute.
void writeRow(int row, std::vector<Cell> cells, int fillAttr = -1)
{
    const int width = Console::width();
    if (fillAttr >= 0)
        cells.resize(static_cast<std::size_t>(width), Cell{U' ', static_cast<std::uint8_t>(fillAttr)});
    const int n = std::min(width, static_cast<int>(cells.size()));
    if (n <= 0)
        return;
    ScreenLockGuard lock;
    Console::writeCells(1, row, n, row, cells.data());
}

void blankRow(int row, int attr)
{
    writeRow(row, {}, attr);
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

// How one text line is turned into cells: the options it is shown with, the
// selection, and the layout state while the line is walked. With syntax
// colouring it takes the colourer's runs.
//
// Bytes take one cell a byte (a tab more); so does Latin-1, but for its C1
// controls, which take a mark of four cells each. UTF-8 takes whole
// characters: a wide one covers two cells, a combining mark joins the cell
// before it, an invalid byte (and a C1 control, which a terminal would obey)
// is InvalidByteGlyph in reversed colours. Only bytes show the layout codes
// with their top bit set (0x82, 0x93) as layout codes: in UTF-8 such bytes are
// parts of characters, in Latin-1 controls.
class TextLineBuilder : private ColourSink {
public:
    TextLineBuilder(const FileBuffer& buffer, std::int64_t line, const ViewOptions& options,
                    std::vector<std::int64_t>* sources, int limit, std::size_t window, std::size_t first = 0,
                    std::size_t keepOffset = SIZE_MAX, bool lighting = true)
        : m_buffer(buffer), m_options(options), m_line(buffer.line(line)),
          m_text(m_line.text, std::min(m_line.length, window)),
          m_limit(static_cast<std::size_t>(std::max(limit, 0))), m_first(first), m_keepOffset(keepOffset),
          m_layout(!buffer.binary && options.layout),
          m_filter(!buffer.binary && options.highBitFilter),
          m_expandTabs(!buffer.binary && options.expandTabs),
          m_utf8(buffer.encoding == TextEncoding::Utf8),
          m_latin1(buffer.encoding == TextEncoding::Latin1),
          m_layoutBits(buffer.encoding == TextEncoding::Bytes ? 0x7F : 0xFF),
          m_normal(options.normalAttribute()), m_selectedAttr(options.selectedAttribute()),
          m_selected(line == buffer.selected && !buffer.tailOnly()), m_sources(sources),
          m_matchAttr(colourAttribute(extraColours().matchForeground, extraColours().matchBackground)),
          m_ansi(buffer.ansiColours), m_normalHere(m_normal)
    {
        m_cells.reserve(std::min({m_limit, m_text.size() + 8, TrimAt}));
        if (lighting && theMatchLighter)
            theMatchLighter(buffer, m_text.data(), m_text.size(), m_lit);
        const std::int32_t state = m_line.state;
        m_bold = m_layout && (state == Bold || state == BoldUnderline);
        m_underline = m_layout && (state == Underline || state == BoldUnderline);
        m_inComment = state == InComment;
        m_inDirective = state == InDirective;
        m_foreground = layoutForeground();
    }

    std::vector<Cell> build()
    {
        const auto* text = reinterpret_cast<const unsigned char*>(m_text.c_str());
        // Colours that the text carries take the place of the style's.
        const bool coloured = m_ansi && m_text.find('\x1b') != std::string::npos;
        if (m_buffer.style && m_buffer.style->hasSyntax() && !m_buffer.binary && !coloured)
            buildWithSyntax();
        else if (m_utf8)
            buildPlainUtf8(text);
        else
            buildPlain(text);
        return std::move(m_cells);
    }

    // The column of the first cell that build() returns: cells before the
    // first wanted are dropped as the line is walked.
    std::size_t base() const { return m_base; }

    // Whether the cells built are those of the whole line up to the limit:
    // the text was not cut, or the cells stopped well before its cut, so
    // that nothing past the cut (the character an overstrike writes, the
    // rest of a character) could have changed them.
    bool whole() const
    {
        return m_text.size() >= m_line.length || (full() && m_reached + 16 < m_text.size());
    }

private:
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
    int templateAt(std::size_t offset) const
    {
        return selectedAt(offset) ? m_selectedAttr : lit(offset) ? m_matchAttr : m_normalHere;
    }

    bool selectedAt(std::size_t offset) const
    {
        if (!m_selected || m_buffer.matchLength == -1)
            return m_selected;
        const auto first = static_cast<std::size_t>(std::max<std::int64_t>(m_buffer.matchColumn, 0));
        return static_cast<std::int64_t>(offset) >= m_buffer.matchColumn &&
               offset < first + static_cast<std::size_t>(std::max<std::int64_t>(m_buffer.matchLength, 0));
    }

    bool lit(std::size_t offset) const
    {
        const auto after = std::upper_bound(m_lit.begin(), m_lit.end(), offset,
                                            [](std::size_t at, const ByteSpan& span) { return at < span.first; });
        return after != m_lit.begin() && offset < std::prev(after)->end;
    }

    // A cell written over another: the colour layout gives it, on the
    // text's background. The selection and a lit match keep their own
    // colours, as they do on plain text: a bold foreground on the
    // selection's background could not be read.
    int overstruckAttribute(int fg, std::size_t offset) const
    {
        const int t = templateAt(offset);
        return t != m_normalHere ? t : (t & 0xF0) | (fg & 0x0F);
    }

    bool full() const { return built() >= m_limit; }

    // The cells built so far, dropped ones too.
    std::size_t built() const { return m_base + m_cells.size(); }

    // Cells before the first wanted (and with sources, from bytes before
    // keepOffset) are dropped in batches, so that a row far along a line
    // takes no more memory than a row at its start. The last cells stay:
    // a mark, an overstrike or a tab's blanks may still change them.
    void trim()
    {
        if (m_cells.size() < TrimAt || m_first <= m_base)
            return;
        std::size_t n = std::min(m_cells.size() - KeptCells, m_first - m_base);
        if (m_sources)
            n = static_cast<std::size_t>(
                std::lower_bound(m_sources->begin(), m_sources->begin() + static_cast<std::ptrdiff_t>(n),
                                 static_cast<std::int64_t>(std::min<std::size_t>(m_keepOffset, INT64_MAX))) -
                m_sources->begin());
        if (n < TrimAt / 2)
            return;
        m_cells.erase(m_cells.begin(), m_cells.begin() + static_cast<std::ptrdiff_t>(n));
        if (m_sources)
            m_sources->erase(m_sources->begin(), m_sources->begin() + static_cast<std::ptrdiff_t>(n));
        m_base += n;
    }

    Cell& cellAt(std::int64_t column) { return m_cells[static_cast<std::size_t>(column) - m_base]; }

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
    bool takeSequence(std::size_t& i)
    {
        if (!m_ansi || m_text[i] != '\x1b')
            return false;
        const std::size_t n = takeColourSequence(m_text.data() + i, m_text.size() - i, m_sgr);
        if (n == 0)
            return false;
        i += n;
        m_normalHere = m_sgr.plain() ? m_normal
                                     : sgrAttribute(m_sgr, layoutForeground(), m_options.background, m_options.bold,
                                                    m_options.underline);
        return true;
    }

    void push(const Cell& cell, std::size_t offset)
    {
        m_cells.push_back(cell);
        m_reached = std::max(m_reached, offset);
        if (m_sources)
            m_sources->push_back(static_cast<std::int64_t>(offset));
        trim();
    }

    // Drops the cells from column on, to write something else there.
    void dropFrom(std::size_t column)
    {
        m_cells.resize(column - m_base);
        if (m_sources)
            m_sources->resize(column - m_base);
    }

    // The line's last cell keeps its overstrike.
    void buildPlain(const unsigned char* text)
    {
        for (std::size_t i = 0; text[i] && (!full() || (!m_cut && overstrikes(text, i))); ++i) {
            const unsigned char c = text[i];
            if (takeSequence(i)) {
                --i;
            } else if (overstrikes(text, i)) {
                overstrike(text, i);
                ++i;
            } else if (m_layout && (c & m_layoutBits) == 0x02) {
                m_bold = !m_bold;
                m_foreground = layoutForeground();
            } else if (m_layout && (c & m_layoutBits) == 0x13) {
                m_underline = !m_underline;
                m_foreground = layoutForeground();
            } else {
                emit(c, m_foreground, templateAt(i), i);
            }
        }
    }

    // The character at offset i of the text, which ends at a NUL: a NUL is
    // never part of a sequence, so decoding stops there.
    static Utf8Char characterAt(const unsigned char* text, std::size_t i)
    {
        const char* p = reinterpret_cast<const char*>(text + i);
        return decodeUtf8(p, p + 4);
    }

    // Whether the character at i is a mark that joins the last cell, or a
    // backspace that writes over it: the line's last cell keeps its marks
    // and its overstrike.
    bool overstrikesUtf8(const unsigned char* text, std::size_t i) const
    {
        return m_layout && text[i] == 0x08 && m_lastCell >= 0 && text[i + 1] != 0;
    }

    bool marksLast(const unsigned char* text, std::size_t i) const
    {
        if (!m_utf8 || m_lastCell < 0)
            return false;
        const Utf8Char c = characterAt(text, i);
        return c.valid && c.cp >= 0xA0 && cellWidth(c.cp) == 0;
    }

    void buildPlainUtf8(const unsigned char* text)
    {
        for (std::size_t i = 0; text[i] && (!full() || (!m_cut && (marksLast(text, i) || overstrikesUtf8(text, i))));) {
            if (takeSequence(i))
                continue;
            const Utf8Char c = characterAt(text, i);
            if (overstrikesUtf8(text, i)) {
                i = overstrikeUtf8(text, i);
                continue;
            }
            if (m_layout && (c.cp == 0x02 || c.cp == 0x13)) {
                bool& flag = c.cp == 0x02 ? m_bold : m_underline;
                flag = !flag;
                m_foreground = layoutForeground();
            } else {
                emitUtf8(c, attributeOf(m_foreground, templateAt(i)), i);
            }
            m_previous = c;
            i += static_cast<std::size_t>(c.length);
        }
    }

    // The colourer starts in the comment or directive state the line begins
    // in; characters of no token take the layout colour of the line's start.
    void buildWithSyntax()
    {
        SyntaxColourer colourer(*m_buffer.style, m_foreground, m_inComment, m_inDirective, m_utf8);
        colourer.colour(m_text.c_str(), *this);
    }

    // A run may end inside a UTF-8 character: the character goes with the
    // run that holds its first byte, and the next run starts after it.
    bool paint(std::size_t from, std::size_t to, int colour) override
    {
        const auto* text = reinterpret_cast<const unsigned char*>(m_text.c_str());
        for (std::size_t i = std::max(from, m_painted); i < to;) {
            if (full() && (m_cut || !marksLast(text, i)))
                return false;
            if (m_utf8) {
                const Utf8Char c = characterAt(text, i);
                emitUtf8(c, attributeOf(colour, templateAt(i)), i);
                i += static_cast<std::size_t>(c.length);
            } else {
                emit(text[i], colour, templateAt(i), i);
                ++i;
            }
            m_painted = i;
        }
        return !full();
    }

    // X BS Y writes Y over the cell of X. With no cell to write over (the
    // line so far made none), the backspace is an ordinary character.
    // In Latin-1 a C1 control on either side leaves the backspace a byte
    // like any other: a control has no look to write over or to write.
    bool overstrikes(const unsigned char* text, std::size_t i) const
    {
        return m_layout && text[i] == 0x08 && i > 0 && text[i + 1] != 0 && built() > 0 &&
               !(m_latin1 && (built() == m_controlEnd || isC1(text[i + 1])));
    }

    void overstrike(const unsigned char* text, std::size_t i)
    {
        const unsigned char before = text[i - 1];
        unsigned char next = text[i + 1];
        if (m_filter)
            next &= 0x7F;
        const int fg = before == text[i + 1] ? m_options.bold
                       : before == '_'       ? m_options.underline
                                             : m_foreground;
        const int attr = overstruckAttribute(fg, i + 1);
        m_cells.back() = m_latin1 ? latin1(next, attr) : glyph(next, attr);
        if (m_sources)
            m_sources->back() = static_cast<std::int64_t>(i + 1);
    }

    // The same on whole characters: X BS X is bold and _ BS X underlined, X
    // and the new character being of any length and width. Returns where the
    // text goes on.
    std::size_t overstrikeUtf8(const unsigned char* text, std::size_t i)
    {
        const Utf8Char next = characterAt(text, i + 1);
        const bool same = m_previous.valid == next.valid && m_previous.cp == next.cp;
        const int fg = same                                         ? m_options.bold
                       : m_previous.valid && m_previous.cp == U'_' ? m_options.underline
                                                                    : m_foreground;
        const int attr = overstruckAttribute(fg, i + 1);
        dropFrom(static_cast<std::size_t>(m_lastCell));
        m_lastCell = -1;
        emitUtf8(next, attr, i + 1);
        m_previous = next;
        return i + 1 + static_cast<std::size_t>(next.length);
    }

    // Blanks up to the next tab stop, within the line's limit.
    void expandTab(int attr, std::size_t offset)
    {
        const auto next = static_cast<std::size_t>(m_options.nextTabStop(static_cast<int>(built())));
        m_cut = next > m_limit;
        const auto stop = std::min(next, m_limit);
        while (built() < stop)
            push(glyph(' ', attr), offset);
    }

    void emit(unsigned char c, int fg, int t, std::size_t offset)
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
    void emitUtf8(const Utf8Char& c, int attr, std::size_t offset)
    {
        const auto a = static_cast<std::uint8_t>(attr);
        if (c.valid && c.cp == U'\t' && m_expandTabs) {
            expandTab(attr, offset);
            m_lastCell = static_cast<std::int64_t>(built()) - 1;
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
            if (m_lastCell >= 0) {
                cellAt(m_lastCell).addMark(c.cp);
                return;
            }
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
                m_cells.resize(m_limit - m_base, Cell{U' ', a});
                if (m_sources)
                    m_sources->resize(m_limit - m_base, static_cast<std::int64_t>(offset));
                return;
            }
            setLast(Cell{c.cp, a}, offset);
            push(Cell{Cell::WideRight, a}, offset);
            return;
        }
        setLast(Cell{c.cp, a}, offset);
    }

    // A character's (first) cell, which later marks and overstrikes go to.
    void setLast(const Cell& cell, std::size_t offset)
    {
        m_lastCell = static_cast<std::int64_t>(built());
        push(cell, offset);
    }

    const FileBuffer& m_buffer;
    const ViewOptions& m_options;
    const LineText m_line;
    // The line's text, or as much of its start as the cells asked for are
    // likely to need, ending in a NUL, which no line holds.
    const std::string m_text;
    // The most cells built, and the furthest offset a cell came from.
    const std::size_t m_limit;
    std::size_t m_reached = 0;
    // Cells are dropped when this many are kept, all but the last few.
    static constexpr std::size_t TrimAt = 8192;
    static constexpr std::size_t KeptCells = 64;
    // The first cell wanted, the first byte whose cells are kept, and the
    // column of the first cell kept.
    const std::size_t m_first;
    const std::size_t m_keepOffset;
    std::size_t m_base = 0;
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
    std::size_t m_controlEnd = SIZE_MAX;
    const int m_normal;
    const int m_selectedAttr;
    const bool m_selected;
    std::vector<std::int64_t>* m_sources;
    const int m_matchAttr;
    const bool m_ansi;
    // The look the colour sequences so far give, and the attribute of an
    // unselected, unlit cell in it.
    SgrState m_sgr;
    int m_normalHere;
    // The matches to light, in order.
    std::vector<ByteSpan> m_lit;
    bool m_bold = false;
    bool m_underline = false;
    bool m_inComment = false;
    bool m_inDirective = false;
    int m_foreground = 0;
    // UTF-8: the cell of the last character shown (-1 before the first), the
    // last character read, and how far the colourer's runs have been drawn.
    std::int64_t m_lastCell = -1;
    Utf8Char m_previous{0, 1, true};
    std::size_t m_painted = 0;
    std::vector<Cell> m_cells;
};

// Wrapped, the rows go on from the page's first row through the rows of
// the shown lines; each line is laid out once.
void drawWrappedPage(FileBuffer& buffer)
{
    RowWalker walker(buffer);
    RowPlace place = walker.top();
    const std::int64_t shown = buffer.shownCount();
    std::int64_t laidOut = -1;
    WrappedLine wrapped;
    ScreenLockGuard lock;
    for (int row = 2; row <= Console::height() - 1; ++row) {
        if (place.at >= shown) {
            blankRow(row, buffer.normalAttribute());
            continue;
        }
        const std::int64_t line = buffer.shownLine(place.at);
        if (laidOut != line) {
            wrapped = wrapLine(buffer, line);
            laidOut = line;
        }
        buffer.drawTextRow(line, wrapped.row(place.row, buffer.textColumns()), place.row == 0, row);
        if (++place.row >= wrapped.rows()) {
            ++place.at;
            place.row = 0;
        }
    }
}

void drawTextPage(FileBuffer& buffer)
{
    if (buffer.wraps()) {
        drawWrappedPage(buffer);
        return;
    }
    ScreenLockGuard lock;
    for (int row = 2; row <= Console::height() - 1; ++row)
        buffer.drawLine(buffer.pageLine(row - 2), row);
}

void drawHexPage(FileBuffer& buffer)
{
    ScreenLockGuard lock;
    for (int row = 2; row <= Console::height() - 1; ++row)
        buffer.drawHexRow(buffer.hexTop + row - 2, row);
}

// The name field of the top line: the full name padded to the field, or the
// start of the directory, "..." and a separator, and the name; cut with a
// triangle when even that passes the limit.
CString nameField(const FileBuffer& buffer, int fieldWidth, int limit)
{
    const FileInfo& info = *buffer.fileInfo;
    if (buffer.isStandardInput())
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
    return std::min<long long>(buffer.top + 1LL, buffer.count);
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
                                   sformat("%08llX", static_cast<unsigned long long>(buffer.hexTop) * 16)));
    // Among a followed file's last lines before their numbers are known:
    // the least the number can be.
    if (buffer.tailOnly())
        return sformat("%9lld+", static_cast<long long>(buffer.linesBefore() + buffer.top + 1));
    return sformat("%10lld", topLineNumber(buffer));
}

// The hex view's size in bytes, or its percentage through the rows.
CString byteCountText(const FileBuffer& buffer, int format)
{
    if (format == 1)
        return buffer.loading() ? sformat("%9s%%", "?")
                                : sformat("%9i%%", percentThrough(buffer.hexRowCount(), buffer.hexTop));
    if (buffer.loading())
        return sformat("%9lld+", static_cast<long long>(buffer.bytes()));
    return sformat("%10lld", static_cast<long long>(buffer.data ? buffer.bytes() : 0));
}

// The count, or while lines are still coming the count so far and a "+";
// the percentage is not known before the last line is.
CString countText(const FileBuffer& buffer, int format)
{
    if (inHexView(buffer))
        return byteCountText(buffer, format);
    if (format == 1)
        return buffer.loading() ? sformat("%9s%%", "?")
                                : sformat("%9i%%", percentThrough(buffer.shownCount(), buffer.shownIndex(buffer.top)));
    if (buffer.loading())
        return sformat("%9lld+", static_cast<long long>(buffer.linesBefore() + buffer.count));
    return sformat("%10lld", static_cast<long long>(buffer.count));
}

// The sideways scroll in six cells: " +nnnn", "+nnnnn", then thousands
// ("+nnnnK") and millions ("+nnnnM"), so that the fields after it keep
// their places.
CString leftText(std::int64_t left)
{
    const auto n = static_cast<long long>(left);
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
    const std::int64_t left = buffer.shownLeft();
    text = text + " " + bar + leftText(left);
    if (numbersOnly)
        return text;
    const FileInfo& info = *buffer.fileInfo;
    return text + " " + bar + " " + CString(info.date) + " " + bar + " " + CString(info.time) + " " + bar + " " +
           nameField(buffer, width - 58, width - 58);
}

constexpr int MinNameField = 10;

// Format 2: date, time, size and line number (the offset in the hex view),
// then the name.
CString particularsText(const FileBuffer& buffer, int width, int numbersOnly)
{
    const FileInfo& info = *buffer.fileInfo;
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

void drawMarks(int column, unsigned char first, unsigned char second)
{
    const int attr = statusAttribute();
    const Cell marks[2] = {glyph(first, attr), glyph(second, attr)};
    const int row = Console::height();
    ScreenLockGuard lock;
    Console::writeCells(column, row, column + 1, row, marks);
}

// The buffer's own mode, or the global mode and the style's: every buffer
// of the style follows.
void setDisplayMode(FileBuffer& buffer, int mode)
{
    if (buffer.ownOptions) {
        buffer.ownOptions->displayMode = mode;
        return;
    }
    globalDisplayMode = mode;
    if (buffer.style)
        buffer.style->displayMode = mode;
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
    o.displayMode = style ? style->displayMode : globalDisplayMode;
    o.wrap = (style ? style->wrap : globalWrap) != 0;
    return o;
}

MatchLighter& matchLighter()
{
    return theMatchLighter;
}

ViewOptions FileBuffer::options() const
{
    return ownOptions ? *ownOptions : viewOptions(style);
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

// The line's start is copied as far as the cells asked for are likely to
// reach (a cell takes a byte or a few); when they need more, a longer start.
// Only the part of a line that is shown is ever built.
std::vector<Cell> buildTextLine(const FileBuffer& buffer, std::int64_t line, const ViewOptions& options,
                                std::vector<std::int64_t>* sources, int limit, std::int64_t first, bool lit)
{
    limit = std::min(limit, MaxShownCells);
    std::size_t window = std::max(MaxDrawnLineBytes, 4 * static_cast<std::size_t>(std::max(limit, 0)));
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(first, 0));
    for (;;) {
        if (sources)
            sources->clear();
        TextLineBuilder builder(buffer, line, options, sources, limit, window, wanted, SIZE_MAX, lit);
        std::vector<Cell> cells = builder.build();
        if (!builder.whole()) {
            window *= 8;
            continue;
        }
        // The cells before the first wanted that were not dropped yet.
        const std::size_t early = std::min(wanted - std::min(wanted, builder.base()), cells.size());
        cells.erase(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(early));
        if (sources)
            sources->erase(sources->begin(), sources->begin() + static_cast<std::ptrdiff_t>(early));
        return cells;
    }
}

std::pair<std::int64_t, std::int64_t> cellColumnsOf(const FileBuffer& buffer, std::int64_t line, std::int64_t first,
                                                    std::int64_t second)
{
    // The cells of the bytes before second, from a start of the text that
    // goes on a little past it (past a character or a colour sequence that
    // begins before it); no further than a line's shown cells can take, so
    // a byte past them is at the end of those cells.
    const std::int64_t reach = std::min<std::int64_t>(std::max<std::int64_t>({first, second, 0}),
                                                      std::int64_t(16) * MaxShownCells);
    const auto window = static_cast<std::size_t>(reach) + 256;
    // Only the cells of the bytes from first on are kept.
    std::vector<std::int64_t> sources;
    const ViewOptions options = buffer.options();
    TextLineBuilder builder(buffer, line, options, &sources, MaxShownCells, window, SIZE_MAX,
                            static_cast<std::size_t>(std::max<std::int64_t>(std::min(first, second), 0)), false);
    builder.build();
    const auto column = [&](std::int64_t offset) {
        return static_cast<std::int64_t>(builder.base()) +
               (std::lower_bound(sources.begin(), sources.end(), offset) - sources.begin());
    };
    return {column(first), column(second)};
}


std::vector<Cell> buildTextLine(const FileBuffer& buffer, std::int64_t line)
{
    return buildTextLine(buffer, line, buffer.options());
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
    const std::int64_t matchEnd = buffer.hexMatch + buffer.hexMatchLength;
    for (int i = 0; i < 16; ++i) {
        if (i % 4 == 0)
            row += ' ';
        const bool present = buffer.data && first + i < buffer.bytes();
        const auto byte = present ? static_cast<unsigned char>(buffer.data[first + i]) : ' ';
        if (present && buffer.hexMatch >= 0 && first + i >= buffer.hexMatch && first + i < matchEnd)
            matched.push_back(i);
        row += present ? hexDigits[byte >> 4] : ' ';
        row += present ? hexDigits[byte & 0x0F] : ' ';
        row += ' ';
        characters += static_cast<char>(byte);
    }
    row += "\xB3 " + characters + ' ';
    std::vector<Cell> cells = glyphs(row.data(), HexWidth, options.normalAttribute());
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
    if (!data)
        return 0;
    return (bytes() + 15) / 16;
}

void FileBuffer::redraw()
{
    if (currentDisplayMode() == 1)
        drawHexPage(*this);
    else
        drawTextPage(*this);
    drawScrollMarks();
}

int FileBuffer::gutterWidth() const
{
    if (!globalLineNumbers)
        return 0;
    int digits = 1;
    for (std::int64_t n = linesBefore() + count; n >= 10; n /= 10)
        ++digits;
    // Never the whole row: some text always shows.
    return std::min(digits + 1, Console::width() / 2);
}

int lineNumberColour(const ViewOptions& options)
{
    constexpr int Brown = 6;
    return options.background == Brown ? options.foreground : Brown;
}

int FileBuffer::textColumns() const
{
    return std::max(Console::width() - gutterWidth(), 1);
}

void FileBuffer::drawLine(std::int64_t line, int row)
{
    if (line < 0 || line >= count) {
        blankRow(row, normalAttribute());
        return;
    }
    // One cell past the right edge: the character at the edge is built
    // whole, with what follows it and changes it.
    const auto end = std::min<std::int64_t>(std::max<std::int64_t>(left, 0) + textColumns() + 1, MaxShownCells);
    std::vector<Cell> shown = buildTextLine(*this, line, options(), nullptr, static_cast<int>(end), left);
    drawTextRow(line, std::move(shown), true, row);
}

void FileBuffer::drawTextRow(std::int64_t line, std::vector<Cell> shown, bool numbered, int row)
{
    const ViewOptions shownWith = options();
    // A wide character cut by either edge shows as a blank, never as half.
    if (!shown.empty() && shown.front().ch == Cell::WideRight)
        shown.front() = Cell{U' ', shown.front().attr};
    const bool wholeLine = line == selected && matchLength == -1 && !tailOnly();
    fitCells(shown, textColumns(), wholeLine ? shownWith.selectedAttribute() : shownWith.normalAttribute());
    if (const int gutter = gutterWidth()) {
        // The number, right-aligned, in brown on the text's background (the
        // text's own colour where that background is brown): dark grey, the
        // quieter colour, reads too faintly on black in the VGA palette.
        const int fg = lineNumberColour(shownWith);
        // The rows a long line wraps onto leave the gutter blank; a line
        // whose number is not known yet shows a "?".
        const CString number = !numbered ? sformat("%*s", gutter, "")
                               : tailOnly() ? sformat("%*s ", gutter - 1, "?")
                                            : sformat("%*lld ", gutter - 1, static_cast<long long>(line + 1));
        std::vector<Cell> row = glyphs(number, std::min(static_cast<int>(number.length()), gutter),
                                       colourAttribute(fg, shownWith.background));
        row.insert(row.end(), shown.begin(), shown.end());
        shown = std::move(row);
    }
    writeRow(row, std::move(shown));
}

// The hex view covers 80 columns; on a wider screen the rest of the row is
// blanked, so nothing of an earlier view stays beside it.
void FileBuffer::drawHexRow(std::int64_t hexRow, int row)
{
    if (hexRow < 0 || hexRow >= hexRowCount()) {
        blankRow(row, normalAttribute());
        return;
    }
    writeRow(row, buildHexRow(*this, hexRow), normalAttribute());
}

void FileBuffer::drawTopLine(int numbersOnly)
{
    const int width = Console::width();
    const CString text = topLineText(*this, settings().topLineFormat, width, numbersOnly);
    std::vector<Cell> cells = nameCells(text, text.length(), statusAttribute());
    writeRow(1, std::move(cells), numbersOnly ? -1 : statusAttribute());
}

void FileBuffer::drawScrollMarks()
{
    const int column = Console::width() - 9;
    // The text view's place among the lines it shows.
    const std::int64_t at = shownIndex(top);
    if (currentDisplayMode() == 1) {
        drawMarks(column, hexTop >= 1 ? UpArrow : ' ', hexTop < hexRowCount() - 1 ? DownArrow : ' ');
    } else if (wraps()) {
        // Rows, not lines: a long line may go on below the page's first row.
        RowWalker walker(*this);
        const RowPlace first = walker.top();
        drawMarks(column, first == walker.last() ? ' ' : DownArrow, first == RowPlace{} ? ' ' : UpArrow);
    } else
        drawMarks(column, at < shownCount() - 1 ? DownArrow : ' ', at >= 1 ? UpArrow : ' ');
}

void FileBuffer::toggleHexView()
{
    if (currentDisplayMode() == 0) {
        hexTop = (lineStart(top) + 15) / 16;
        setDisplayMode(*this, 1);
    } else {
        if (count > 0) {
            const std::int64_t line = lineHolding(hexTop * 16);
            top = line < 0 ? count - 1 : line;
        }
        setDisplayMode(*this, 0);
    }
}
