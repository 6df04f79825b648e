#include "painter.h"
#include "buffer_fixture.h"

#include "program.h"

#include <functional>

namespace {

// Default colours: text 7 on 0, selection 0 on 7, bold 15, underline 3,
// bold-underline 10, status 0 on 7.
constexpr int Normal = 0x07;
// The high nibble is the background and the low nibble the foreground, as the comment above pairs
// them: 0x70 is colour 0 on 7. Status shares the same value.
constexpr int Selected = 0x70;
constexpr int BoldFg = 0x0F;
constexpr int UnderlineFg = 0x03;
constexpr int Status = 0x70;

// Drops the characters so a case can compare colours alone, one int per cell in row order.
std::vector<int> attrsOf(const std::vector<Cell>& cells)
{
    std::vector<int> attrs;
    for (const Cell& c : cells)
        attrs.push_back(c.attr);
    return attrs;
}

// One text-row case: the buffer's bytes, an optional change to Settings, the expected row as bytes
// that glyphText maps to glyphs, and one attribute per expected cell.
struct RowCase {
    const char* label;
    std::string bytes;
    std::function<void(Settings&)> set;
    std::string shown; // as bytes, compared through their glyphs
    std::vector<int> attrs;
};

// Test names show the case by its label.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.label; }


// Joins the fixture's buffer helpers to gtest's parameter access, so each RowCase runs as its own
// test, named by its label.
class TextRow : public BufferFixture, public ::testing::WithParamInterface<RowCase> {};

TEST_P(TextRow, IsBuiltCellByCell)
{
    const RowCase& c = GetParam();
    // The setting is changed before the buffer is built and its row laid out; a case with no set
    // function keeps the fixture's settings.
    if (c.set)
        c.set(settings());
    FileBuffer& b = indexed(c.bytes);
    // Row 0 is the buffer's first line. Both the glyphs and the attributes are compared, so a
    // missing or extra cell fails either check.
    const std::vector<Cell> cells = buildTextLine(b, 0);
    EXPECT_EQ(cellText(cells), glyphText(c.shown));
    EXPECT_EQ(attrsOf(cells), c.attrs);
}

// Each lambda changes one setting: expandTabs and textWithLayout are switched off with 0, while
// highbitFilter is switched on with 1.
const auto noTabs = [](Settings& s) { s.expandTabs = 0; };
const auto noLayout = [](Settings& s) { s.textWithLayout = 0; };
const auto highBitFilter = [](Settings& s) { s.highbitFilter = 1; };

// With tabs expanded, 'a' fills column 0 and the tab runs to the stop at 3, giving two blanks; in
// "abc\td" the tab starts at column 3 and runs to 6, giving three. The filter keeps the low seven
// bits, so 0xE1 shows as 'a' and 0xE2 as 'b', while 0x8D becomes a carriage return and makes no
// cell.
INSTANTIATE_TEST_SUITE_P(
    Text, TextRow,
    ::testing::Values(
        RowCase{"TabExpanded", "a\tb", nullptr, "a  b", {7, 7, 7, 7}},
        RowCase{"TabAsGlyph", "a\tb", noTabs, "a\tb", {7, 7, 7}},
        RowCase{"TabFromTheThirdColumn", "abc\td", nullptr, "abc   d", {7, 7, 7, 7, 7, 7, 7}},
        RowCase{"HighBitKept", "\xE1", nullptr, "\xE1", {7}},
        RowCase{"HighBitFiltered", "\xE1\xE2", highBitFilter, "ab", {7, 7}},
        RowCase{"FilteredCrMakesNoCell", "a\x8D" "b", highBitFilter, "ab", {7, 7}}),
    [](const auto& info) { return info.param.label; });

// A byte, a backspace and the same byte give one bold cell; an underscore, a backspace and a byte
// give one underlined cell; any other pair shows the second byte in the normal colour. After 0x02
// and 0x13 the next cell is 10, and after 0x82 the following one is underline only. A backspace
// with no cell before it shows as its own glyph. With layout off, every byte is a cell of its own.
INSTANTIATE_TEST_SUITE_P(
    Layout, TextRow,
    ::testing::Values(
        RowCase{"OverstruckSameIsBold", "X\bX", nullptr, "X", {BoldFg}},
        RowCase{"OverstruckUnderscoreIsUnderlined", "_\bX", nullptr, "X", {UnderlineFg}},
        RowCase{"OverstruckOtherKeepsTheColour", "A\bB", nullptr, "B", {Normal}},
        RowCase{"OverstrikeInAWord", "aX\bXb", nullptr, "aXb", {7, BoldFg, 7}},
        RowCase{"BoldCodes", "a\x02" "b\x02" "c", nullptr, "abc", {7, BoldFg, 7}},
        RowCase{"BoldAndUnderline", "\x02\x13" "a\x82" "b", nullptr, "ab", {10, UnderlineFg}},
        RowCase{"BackspaceWithNoCellBefore", "\x02\bX", nullptr, "\bX", {BoldFg, BoldFg}},
        RowCase{"LayoutOff", "a\x02" "b\bb", noLayout, "a\x02" "b\bb", {7, 7, 7, 7, 7}}),
    [](const auto& info) { return info.param.label; });

// The seven bytes end in a NUL and the buffer is shown as binary: even with the filter on, the
// control code, the tab, the high byte and the overstrike pair each show as their own glyph, six
// cells for the six bytes before the NUL.
TEST_F(BufferFixture, BinaryBuffersShowEveryByteAsItIs)
{
    settings().highbitFilter = 1;
    FileBuffer& b = indexed(std::string("\x02\t\xE1X\bX\0", 7));
    EXPECT_EQ(cellText(buildTextLine(b, 0)), glyphText("\x02\t\xE1X\bX"));
}

// What is written over a cell shows as any other byte of the buffer: a
// Latin-1 letter as itself. A C1 control is no character to write or to
// write over: the backspace beside it shows, and the control as its mark.
TEST_F(BufferFixture, Latin1OverstrikesShowTheLatin1Character)
{
    // Traced: é over é is one bold cell; an underscore over ü is one underlined cell; 0x85 is a C1
    // control, so 'a' and the backspace each keep a normal cell, and the control shows as the
    // four-cell mark "<85>" in 0x70.
    FileBuffer& b = indexed("\xE9\b\xE9 _\b\xFC" " a\b\x85");
    // The encoding is set after indexing, and the row built afterwards reads it.
    b.text.encoding = TextEncoding::Latin1;
    const std::vector<Cell> cells = buildTextLine(b, 0);
    EXPECT_EQ(cellText(cells), "é ü a" + utf8(cp437(0x08)) + "<85>");
    EXPECT_EQ(attrsOf(cells), (std::vector<int>{BoldFg, 7, UnderlineFg, 7, 7, 7, 0x70, 0x70, 0x70, 0x70}));
}

TEST_F(BufferFixture, LineStartStatesSetTheFirstColour)
{
    FileBuffer& b = indexed("\x02\x13" "a\nb\x13\nc");
    EXPECT_EQ(attrsOf(buildTextLine(b, 1)), std::vector<int>{10});
    EXPECT_EQ(attrsOf(buildTextLine(b, 2)), (std::vector<int>{BoldFg}));
}

// The selection wins over the layout's colours, as it does on plain text,
// however the layout is written: a match in a manual page's overstruck
// heading or underlined word shows in the selection colours, never as the
// bold or underline foreground on the selection's background.
TEST_F(BufferFixture, TheSelectionWinsOverLayoutColours)
{
    constexpr int Bold = BoldFg;
    constexpr int Under = UnderlineFg;
    constexpr int Sel = Selected;
    const struct {
        const char* label;
        std::string line;
        TextEncoding encoding;
        std::int64_t matchColumn, matchLength; // bytes of the line
        std::vector<int> attrs;                // of the row's first cells
    } cases[] = {
        {"bold codes", "\x02" "bold text", TextEncoding::Bytes, 6, 4, {Bold, Bold, Bold, Bold, Bold, Sel, Sel, Sel, Sel, Normal}},
        {"overstruck heading", "N\bNA\bAM\bME\bE", TextEncoding::Bytes, 3, 6, {Bold, Sel, Sel, Bold, Normal}},
        {"underlined word", "_\bs_\be_\be", TextEncoding::Bytes, 3, 6, {Under, Sel, Sel, Normal}},
        {"overstruck UTF-8", "\xD0\x96\b\xD0\x96\xD0\xAF\b\xD0\xAF", TextEncoding::Utf8, 5, 5, {Bold, Sel, Normal}},
        {"underlined UTF-8", "_\b\xD0\xB6_\b\xD0\xB8", TextEncoding::Utf8, 4, 4, {Under, Sel, Normal}},
    };
    // Traced for "bold codes": bytes 6 to 9 are "text", so the five cells of "bold " stay bold,
    // the four matched cells take the selection colours, and the cell past the text is Normal. In
    // the overstruck heading, bytes 3 to 8 are the A and M pairs, so only those two cells are
    // selected.
    for (const auto& c : cases) {
        FileBuffer& b = indexed(c.line + "\n");
        b.text.encoding = c.encoding;
        b.place.selected = 0;
        b.place.matchColumn = ByteOffset{c.matchColumn};
        b.place.matchLength = c.matchLength;
        paintPage(b);
        for (std::size_t i = 0; i < c.attrs.size(); ++i)
            EXPECT_EQ(m_screen->attrAt(static_cast<int>(i) + 1, 2), c.attrs[i]) << c.label << ", cell " << i + 1;
    }
}

TEST_F(BufferFixture, AGotoTargetIsSelectedToTheRightEdge)
{
    FileBuffer& b = indexed("target\nother\n");
    b.place.selected = 0;
    // A matchLength of -1 selects the whole row out to the screen's right edge, not a span of
    // bytes, and the next row keeps the normal colour.
    b.place.matchLength = -1;
    paintPage(b);
    for (int column = 1; column <= 80; ++column)
        ASSERT_EQ(m_screen->attrAt(column, 2), Selected) << column;
    EXPECT_EQ(m_screen->attrAt(1, 3), Normal);
}

TEST_F(BufferFixture, ALongLineScrolledRightShowsItsLaterColumns)
{
    std::string line;
    for (int i = 0; i < 20; ++i)
        line += "0123456789";
    FileBuffer& b = indexed(line + "\n");
    // Scrolled ten cells right, the row shows bytes 10 to 89 across the 80 columns, and the top
    // line reports the offset as "+  10".
    b.place.left = CellColumn{10};
    paintPage(b);
    EXPECT_EQ(row(2), line.substr(10, 80));
    paintTopLine(b, 0);
    EXPECT_NE(row(1).find("+  10"), std::string::npos);
}

// The gutter is as wide as the largest line number and a blank; the text
// keeps the rest of the row, scrolled as before, and sideways scrolling and
// a match brought into view count with the narrower text.
TEST_F(BufferFixture, LineNumbersTakeAGutterAsWideAsTheLargest)
{
    const struct {
        int lines;
        int gutter;
        const char* firstRow;
    } cases[] = {
        {1, 2, "1 line 1"},
        {9, 2, "1 line 1"},
        {10, 3, " 1 line 1"},
        {12345, 6, "    1 line 1"},
    };
    // This global choice is set back to false at the end of the test.
    viewChoices().lineNumbers = true;
    for (const auto& c : cases) {
        std::string bytes;
        for (int i = 1; i <= c.lines; ++i)
            bytes += "line " + std::to_string(i) + "\n";
        FileBuffer& b = indexed(bytes);
        paintPage(b);
        EXPECT_EQ(b.gutterWidth(), c.gutter) << c.lines;
        EXPECT_EQ(b.textColumns(), 80 - c.gutter) << c.lines;
        // The gutter holds the largest line number's digits and one blank: 9 lines give 2 columns,
        // 10 give 3, and 12345 give 6. Smaller numbers are right-aligned within it.
        EXPECT_EQ(row(2).substr(0, std::string(c.firstRow).size()), c.firstRow) << c.lines;
        EXPECT_EQ(m_screen->attrAt(1, 2), 0x06) << "brown on the text's background";
    }

    std::string line;
    for (int i = 0; i < 20; ++i)
        line += "0123456789";
    FileBuffer& b = indexed("x\n" + line + "\n");
    b.place.left = CellColumn{10};
    paintPage(b);
    EXPECT_EQ(row(3), "2 " + line.substr(10, 78)) << "the text scrolled, the number not";
    EXPECT_EQ(row(4), std::string(80, ' ')) << "no number past the last line";
    // A match ending in column 79 of 80 is hidden by a gutter of two.
    b.place.left = CellColumn{0};
    // Bytes 75 to 78 end in column 79, but with a two-column gutter only columns 0 to 77 of the
    // text show at left 0, so showMatch has to scroll; the test expects left to land on 10.
    b.place.matchColumn = ByteOffset{75};
    b.place.matchLength = 4;
    b.showMatch(1);
    EXPECT_EQ(b.place.left.value, 10) << "the match brought within the text's columns";
    viewChoices().lineNumbers = false;
}

TEST_F(BufferFixture, LinesStopAt1024Cells)
{
    FileBuffer& b = indexed(std::string(1100, 'a') + "\n" + std::string(1023, 'b') + "\tc");
    EXPECT_EQ(buildTextLine(b, 0).size(), 1024u);
    const std::vector<Cell> cells = buildTextLine(b, 1);
    ASSERT_EQ(cells.size(), 1024u);
    EXPECT_EQ(cells.back().ch, U' ');
}

TEST_F(BufferFixture, ThePageBlanksRowsPastTheLastLine)
{
    // The screen is filled with 'Z' on 0x1F first, so any cell the page leaves unpainted would
    // show; rows past the last line must become Normal blanks.
    m_screen->fill(Cell{U'Z', 0x1F});
    FileBuffer& b = indexed("one\ntwo");
    paintPage(b);
    EXPECT_EQ(row(2), "one" + std::string(77, ' '));
    EXPECT_EQ(row(3), "two" + std::string(77, ' '));
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(m_screen->attrAt(80, 24), Normal);
}

// Returns bytes 0 to n-1 in order, so each byte's value equals its offset.
std::string bytesUpTo(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>(i);
    return s;
}

// Row 1 covers offsets 0x10 to 0x1F: an eight-digit offset, a bar, four groups of four hex bytes
// with an extra blank between groups, a bar, then the sixteen bytes as glyphs, 80 cells in all,
// every one Normal.
TEST_F(BufferFixture, HexRowsShowOffsetGroupsAndCharacters)
{
    FileBuffer& b = indexed(bytesUpTo(32));
    const std::vector<Cell> cells = buildHexRow(b, 1);
    ASSERT_EQ(cells.size(), 80u);
    EXPECT_EQ(cellText(cells), glyphText("00000010 \xB3 10 11 12 13  14 15 16 17  18 19 1A 1B  1C 1D 1E 1F \xB3 ") +
                                   glyphText(bytesUpTo(32).substr(16)));
    for (const Cell& c : cells)
        ASSERT_EQ(c.attr, Normal);
}

TEST_F(BufferFixture, AShortLastHexRowIsBlankPastTheData)
{
    // 17 bytes need two rows: the second shows 'X' as 58 and blanks where the fifteen missing
    // bytes would be, in both the hex and the glyph parts.
    FileBuffer& b = indexed("0123456789abcdefX");
    ASSERT_EQ(b.hexRowCount(), 2);
    EXPECT_EQ(cellText(buildHexRow(b, 1)),
              glyphText("00000010 \xB3 58" + std::string(49, ' ') + "\xB3 X" + std::string(15, ' ')));
}

TEST_F(BufferFixture, HexRowsCountSixteenBytesEach)
{
    // The row count rounds up: 0 bytes give 0 rows, 16 give 1, and 33 give 3.
    EXPECT_EQ(indexed("").hexRowCount(), 0);
    EXPECT_EQ(indexed(std::string(16, 'a')).hexRowCount(), 1);
    EXPECT_EQ(indexed(std::string(33, 'a')).hexRowCount(), 3);
}

TEST(PercentThrough, IsTheTopLinesShareOfTheLastLine)
{
    struct Case {
        int count, top, percent;
    };
    // The percentage is the top line's share of the last line's index, count - 1: 50 of 100 is 50,
    // 1 of 2 is 50, and 30000 of 3000000 is 1. An empty buffer gives 0.
    for (const Case& c : {Case{101, 50, 50}, Case{101, 0, 0}, Case{101, 100, 100}, Case{0, 0, 0},
                          Case{3, 1, 50}, Case{3000001, 1500000, 50}, Case{3000001, 30000, 1}})
        EXPECT_EQ(percentThrough(c.count, c.top), c.percent) << c.count << " " << c.top;
}

TEST(NextTabStop, AdvancesPastTheColumn)
{
    // After a reset the stops fall every three columns, so column 0 advances to 3, column 3 to 6
    // and column 5 to 6.
    resetSettings();
    EXPECT_EQ(viewOptions(nullptr).nextTabStop(0), 3);
    EXPECT_EQ(viewOptions(nullptr).nextTabStop(3), 6);
    EXPECT_EQ(viewOptions(nullptr).nextTabStop(5), 6);
    settings().tabWidth = 0; // kept within 1..20
    EXPECT_EQ(viewOptions(nullptr).nextTabStop(5), 6);
}

// A buffer for a file that is never read: what the top line shows of it.
class TopLine : public BufferFixture {
protected:
    // Builds a buffer from a FileInfo with a fixed size, date and time and a line count of 3,
    // without reading the file. m_buffers keeps it for the rest of the test.
    FileBuffer& described(const char* dir, const char* name)
    {
        auto* info = new FileInfo;
        info->dirName = dir;
        info->name = name;
        info->fullName = CString(dir) + "/" + name;
        info->size = 1234;
        info->date = Date(12, 3, 2024);
        info->time = Time(9, 5, 0);
        m_buffers.push_back(std::make_unique<FileBuffer>(info));
        FileBuffer& b = *m_buffers.back();
        b.text.count = 3;
        return b;
    }
    // Gives the date and time as CString formats them, joined by the bar, the way the top line
    // shows them.
    static std::string dateAndTime(const FileBuffer& b)
    {
        return std::string(CString(b.text.fileInfo->date)) + " \xB3 " + std::string(CString(b.text.fileInfo->time));
    }
};

TEST_F(TopLine, FormatZeroShowsLineCountAndNameField)
{
    FileBuffer& b = described("/srv", "notes.txt");
    // Format 0 shows the 1-based top line right-aligned in ten columns, the line count, a
    // six-column field for the sideways offset, the date and time, and the name field. With a
    // fourth argument of 1 the text stops after the offset field, which reads "+  20" when
    // scrolled and blanks otherwise.
    EXPECT_EQ(std::string(topLineText(b, 0, 80)), "         1 \xB3          3 \xB3       \xB3 " + dateAndTime(b) +
                                                      " \xB3 /srv/notes.txt" + std::string(8, ' '));
    b.place.top = 1;
    b.place.left = CellColumn{20};
    EXPECT_EQ(std::string(topLineText(b, 0, 80, 1)), "         2 \xB3          3 \xB3 +  20");
    b.place.left = CellColumn{0};
    EXPECT_EQ(std::string(topLineText(b, 0, 80, 1)), "         2 \xB3          3 \xB3      ");
}

TEST_F(TopLine, FormatOneShowsThePercentage)
{
    FileBuffer& b = described("/srv", "notes.txt");
    b.place.top = 1;
    EXPECT_EQ(std::string(topLineText(b, 1, 80, 1)), "         2 \xB3        50% \xB3      ");
}

TEST_F(TopLine, FormatTwoPutsTheLineNumberAfterTheSize)
{
    FileBuffer& b = described("/srv", "notes.txt");
    // Format 2 puts the date and time first, then the size 1234 right-aligned, then the line
    // number, with the name following after a bar.
    const std::string numbers = dateAndTime(b) + " \xB3       1234 \xB3          1";
    EXPECT_EQ(std::string(topLineText(b, 2, 80, 1)), numbers);
    const std::string whole(topLineText(b, 2, 80));
    EXPECT_EQ(whole.substr(0, numbers.size() + 17), numbers + " \xB3 /srv/notes.txt");
    EXPECT_EQ(whole.size(), 80u);
}

TEST_F(TopLine, LongNamesKeepTheStartOfTheDirectory)
{
    // 80 columns: the field of formats 0 and 1 is 22 wide.
    FileBuffer& b = described("/home/user/projects/deep", "file.txt");
    const std::string text(topLineText(b, 0, 80));
    // The 22-column field keeps the start of the folder, then "..." and the last part "/file.txt".
    EXPECT_EQ(text.substr(text.size() - 22), "/home/user.../file.txt");
}

// Format 2's name takes every column the row leaves: it is shortened only
// when it does not fit there.
TEST_F(TopLine, FormatTwoGivesTheNameTheRestOfTheRow)
{
    const struct {
        int width;
        const char* dir;
        const char* name;
    } cases[] = {
        {80, "/home/user/projects/deep", "file.txt"},
        {132, "/home/user/projects/a-much-deeper-folder/and-another-one", "file.txt"},
        {80, "/home/user/projects/a-much-deeper-folder", "file.txt"},
    };
    for (const auto& c : cases) {
        FileBuffer& b = described(c.dir, c.name);
        const std::string numbers(topLineText(b, 2, c.width, 1));
        const std::string text(topLineText(b, 2, c.width));
        const std::string full = std::string(c.dir) + "/" + c.name;
        // Whatever the numbers leave, less the three-column separator, is the name's field.
        const int free = c.width - static_cast<int>(numbers.size()) - 3;
        ASSERT_EQ(text.substr(0, numbers.size() + 3), numbers + " \xB3 ") << c.dir;
        const std::string field = text.substr(numbers.size() + 3);
        EXPECT_EQ(static_cast<int>(field.size()), free) << c.dir;
        if (static_cast<int>(full.size()) <= free) {
            EXPECT_EQ(field, full + std::string(free - full.size(), ' ')) << c.dir;
        } else {
            // A name too long for the row is shortened to keep its folder's first ten characters
            // and end in ".../file.txt"; each such case here has more than 30 free columns.
            EXPECT_GT(free, 30) << c.dir;
            EXPECT_EQ(field.substr(field.size() - 12), ".../file.txt") << c.dir;
            EXPECT_EQ(field.substr(0, 10), std::string(c.dir).substr(0, 10)) << c.dir;
        }
    }
}

// The room is counted in cells whether names show as UTF-8 or not (the
// bars before the name are three bytes each in UTF-8): a name that fits the
// rest of the row shows whole, out to its last column.
TEST_F(TopLine, FormatTwoCountsTheRowsCellsNotItsBytes)
{
    settings().topLineFormat = 2;
    // In UTF-8 each bar takes three bytes but one cell, so free is counted with nameWidth, in
    // cells. A name of free - 5 characters plus "/srv/" fills the field exactly, and the text read
    // starts two columns before the field to include the bar and its blank.
    for (const bool utf8 : {false, true}) {
        Console::setNamesAreUtf8(utf8);
        const std::string numbers(topLineText(described("/srv", "x"), 2, 80, 1));
        const int free = 80 - nameWidth(numbers.c_str(), static_cast<int>(numbers.size())) - 3;
        ASSERT_GT(free, 10);
        const std::string name(static_cast<std::size_t>(free) - 5, 'n');
        FileBuffer& b = described("/srv", name.c_str());
        paintTopLine(b, 0);
        EXPECT_EQ(m_screen->text(1, 80 - free - 1, 80), "\u2502 /srv/" + name) << "utf8 " << utf8;
    }
    Console::setNamesAreUtf8(false);
}

TEST_F(TopLine, NamesTooLongForTheFieldEndInATriangle)
{
    FileBuffer& b = described("/srv", "a-rather-long-file-name-here.txt");
    const std::string text(topLineText(b, 0, 80));
    // Even with the folder shortened the name does not fit, so the field keeps "...", the
    // separator and as much of the name as fits, ending in the byte 0x10.
    EXPECT_EQ(text.substr(text.size() - 22), "...\x2F" "a-rather-long-fil\x10");
}

// With names as UTF-8 the name field is counted in cells and cut between
// characters; as bytes, every byte is its code page 437 glyph.
TEST_F(TopLine, NamesShowAsUtf8InTheirFieldOfCells)
{
    struct Case {
        const char* name;
        bool utf8;
        std::string field; // the 22 cells of the name field on 80 columns
    };
    // Traced: in UTF-8, é takes one cell, so "/srv/café.txt" is 13 cells plus 9 blanks; each of
    // the two CJK characters takes two cells; a byte that is not valid UTF-8 shows as U+FFFD. As
    // bytes, é's two bytes are two glyphs, leaving 8 blanks.
    const Case cases[] = {
        {"café.txt", true, "/srv/café.txt" + std::string(9, ' ')},
        {"данные", true, "/srv/данные" + std::string(11, ' ')},
        {"中文.txt", true, "/srv/中文.txt" + std::string(9, ' ')},
        {"中文中文中文中文中文中文.txt", true, ".../中文中文中文中文\u25ba "},
        {"bad\xFFname", true, "/srv/bad\uFFFDname" + std::string(9, ' ')},
        {"cr\rname", true, "/srv/cr\u266aname" + std::string(10, ' ')},
        {"café.txt", false, "/srv/caf\u251c\u2310.txt" + std::string(8, ' ')},
        {"bad\xFFname", false, "/srv/bad\u00a0name" + std::string(9, ' ')},
    };
    // Where an ASCII name's field starts.
    paintTopLine(described("/srv", "x"), 0);
    // Finds where the field starts by looking for an ASCII name, so the cases need not count the
    // numbers' width.
    int start = 1;
    while (start < 80 && m_screen->text(1, start, start + 5) != "/srv/x")
        ++start;
    for (const Case& c : cases) {
        Console::setNamesAreUtf8(c.utf8);
        FileBuffer& b = described("/srv", c.name);
        paintTopLine(b, 0);
        EXPECT_EQ(m_screen->text(1, start, start + 21), c.field) << c.name << " utf8 " << c.utf8;
        // Columns 11 to 13 hold the bar after the first number, whatever the name is.
        EXPECT_EQ(m_screen->text(1, 11, 13), " \u2502 ") << c.name;
    }
    Console::setNamesAreUtf8(false);
}

TEST_F(TopLine, StandardInputIsNamedSo)
{
    // A buffer made by indexed has no file behind it and is named "<stdin>", padded to the field's
    // 22 columns.
    FileBuffer& b = indexed("x\n");
    const std::string text(topLineText(b, 0, 80));
    EXPECT_EQ(text.substr(text.size() - 22), "<stdin>" + std::string(15, ' '));
}

TEST_F(TopLine, IsDrawnInTheStatusColoursAcrossTheRow)
{
    // The pre-fill with 'Z' on 0x1F would show through any column that was not painted; every
    // column must end in Status.
    m_screen->fill(Cell{U'Z', 0x1F});
    FileBuffer& b = described("/srv", "notes.txt");
    paintTopLine(b, 0);
    EXPECT_EQ(text(1, 1, 10), "         1");
    EXPECT_EQ(text(1, 80, 80), " ");
    for (int column = 1; column <= 80; ++column)
        ASSERT_EQ(m_screen->attrAt(column, 1), Status) << column;
}

TEST_F(BufferFixture, ScrollMarksShowWhereTheViewCanGo)
{
    FileBuffer& b = indexed("a\nb\nc\n");
    // In text mode column 71 holds the down mark and 72 the up mark. With the last of three lines
    // at the top there is no down mark.
    const auto marks = [&] { return text(25, 71, 72); };
    paintScrollMarks(b);
    EXPECT_EQ(marks(), "↓ ");
    b.place.top = 1;
    paintScrollMarks(b);
    EXPECT_EQ(marks(), "↓↑");
    b.place.top = 2;
    paintScrollMarks(b);
    EXPECT_EQ(marks(), " ↑");
    EXPECT_EQ(m_screen->attrAt(71, 25), Status);

    // Display mode 1 is the hex view. Its 20 bytes make two rows, and here the down mark shows in
    // column 72 and the up mark in 71.
    viewChoices().displayMode = 1;
    FileBuffer& hex = indexed(std::string(20, 'x'));
    paintScrollMarks(hex);
    EXPECT_EQ(marks(), " ↓");
    hex.place.hexTop = 1;
    paintScrollMarks(hex);
    EXPECT_EQ(marks(), "↑ ");
}

TEST_F(BufferFixture, HexViewStartsAtTheRowAfterTheTopLinesStart)
{
    FileBuffer& b = indexed(std::string(16, 'a') + "\n" + std::string(40, 'b') + "\n");
    // Offset 17 lies inside hex row 1 (16 to 31); the hex view starts at the next whole row, 2,
    // whose offset is 0x20.
    b.place.top = 1; // starts at offset 17
    viewKey(b, 'H');
    EXPECT_EQ(b.currentDisplayMode(), 1);
    EXPECT_EQ(b.place.hexTop, 2);
    EXPECT_EQ(text(2, 1, 8), "00000020");
    // The line ends are the file's bytes again.
    EXPECT_EQ(cellText(buildHexRow(b, 1)).substr(0, 15), "00000010 │ 0A");
}

TEST_F(BufferFixture, TextViewReturnsToTheLineHoldingTheHexTop)
{
    FileBuffer& b = indexed("short\n" + std::string(100, 'x') + "\n");
    b.toggleHexView();
    b.place.hexTop = 5; // offset 80, inside the last line
    b.toggleHexView();
    EXPECT_EQ(b.currentDisplayMode(), 0);
    EXPECT_EQ(b.place.top, 1);
    EXPECT_EQ(lineTexts(b), (std::vector<std::string>{"short", std::string(100, 'x')}));
    b.toggleHexView();
    b.place.hexTop = 0;
    b.toggleHexView();
    EXPECT_EQ(b.place.top, 0);
}

TEST_F(BufferFixture, AStylesDisplayModeIsSharedByItsBuffers)
{
    // The style set holds one style for .bin names. Toggling one .bin buffer changes the shared
    // mode, so the other .bin buffer follows it.
    write("vdr.set", "Style Dump ( .bin )\n{\n}\n");
    ASSERT_TRUE(styleSet().load(path("vdr.set").c_str()).ok);
    FileBuffer& one = loaded("one.bin", "1\n");
    FileBuffer& two = loaded("two.bin", "2\n");
    FileBuffer& plain = loaded("three.txt", "3\n");
    one.toggleHexView();
    EXPECT_EQ(two.currentDisplayMode(), 1);
    EXPECT_EQ(plain.currentDisplayMode(), 1); // the global mode follows the last toggle
    one.toggleHexView();
    EXPECT_EQ(two.currentDisplayMode(), 0);
}

TEST_F(BufferFixture, HexViewOnAWideScreenLeavesTheRightColumnsBlank)
{
    // Swaps the fixture's screen for a 132 by 25 one so columns past 80 exist.
    Console::detach();
    attachScreen(132, 25);
    std::string lines;
    for (int i = 0; i < 30; ++i)
        lines += std::string(200, 'w') + "\n";
    FileBuffer& b = indexed(lines);
    paintPage(b);
    // Text rows run past column 80, but hex rows are 80 cells wide, so after 'H' columns 81 to 132
    // must be repainted as Normal blanks.
    ASSERT_EQ(text(5, 81, 132), std::string(52, 'w'));
    viewKey(b, 'H');
    for (int r = 2; r <= 24; ++r) {
        ASSERT_EQ(text(r, 81, 132), std::string(52, ' ')) << r;
        ASSERT_EQ(m_screen->attrAt(132, r), Normal) << r;
    }
    EXPECT_EQ(text(2, 1, 8), "00000000");
}

} // namespace
