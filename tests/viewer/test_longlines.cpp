#include "search_fixture.h"

#include "keys.h"
#include "rowcache.h"

namespace {

// Letters a..z over and over, so that any stretch of cells tells where it is.
std::string letters(int n, int from = 0)
{
    std::string s;
    for (int i = from; i < from + n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

std::string repeated(const std::string& piece, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

std::string padded(std::string s)
{
    s.resize(80, ' ');
    return s;
}

class LongLines : public SearchFixture {
protected:
    // A file of lines, its page drawn.
    FileBuffer& file(const std::vector<std::string>& lines, TextEncoding encoding = TextEncoding::Bytes)
    {
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + "\n";
        FileBuffer& b = loaded("f.txt", bytes);
        b.setEncoding(encoding);
        b.drawTopLine(0);
        b.redraw();
        return b;
    }

    void press(FileBuffer& b, int key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            viewKey(b, key);
    }
};

// The row of a line scrolled far sideways shows the cells there, however
// many bytes come before them and however many each cell takes.
TEST_F(LongLines, ARowShowsAnyPartOfALongLine)
{
    const std::string colourRed = "\x1b[38;5;196m";
    std::string coloured;
    for (int i = 0; i < 10000; ++i)
        coloured += colourRed + letters(1, i);
    const struct {
        const char* label;
        std::string line;
        TextEncoding encoding;
        bool ansi;
        int left;
        std::string shown;
    } cases[] = {
        {"PastTheOldLimit", letters(5000), TextEncoding::Bytes, false, 4000, letters(80, 4000)},
        {"PastTheFirstBytesRead", letters(200000), TextEncoding::Bytes, false, 190000, letters(80, 190000)},
        {"CellsOfTwelveBytes", coloured, TextEncoding::Bytes, true, 9000, letters(80, 9000)},
        // Far enough that the cells before the row are dropped as they are
        // built: tabs (of three cells), wide characters (the row starts on
        // a right half and ends on a left half, both blanks), marks and
        // overstrikes, which change the cells before them.
        {"TabsFarIn", repeated("x\t", 10000), TextEncoding::Bytes, false, 24000, padded(repeated("x  ", 27))},
        {"WideCharactersFarIn", repeated("中", 15000), TextEncoding::Utf8, false, 20001,
         " " + repeated("中", 39) + " "},
        {"MarksFarIn", repeated("e\u0301", 30000), TextEncoding::Utf8, false, 20000, repeated("e\u0301", 80)},
        {"OverstrikesFarIn", repeated("X\bX", 30000), TextEncoding::Bytes, false, 20000, std::string(80, 'X')},
        {"ShorterThanTheScroll", letters(100), TextEncoding::Bytes, false, 90, padded(letters(10, 90))},
        {"ToTheLastCellALineShows", letters(MaxShownCells + 100), TextEncoding::Bytes, false, MaxShownCells - 40,
         padded(letters(40, MaxShownCells - 40))},
    };
    for (const auto& c : cases) {
        FileBuffer& b = file({c.line}, c.encoding);
        b.ansiColours = c.ansi;
        b.left = c.left;
        b.redraw();
        EXPECT_EQ(row(2), c.shown) << c.label;
    }
}

// A row is built only as far as its right edge, and the character there
// still takes a mark or an overstrike that follows it.
TEST_F(LongLines, TheLastCellOfARowKeepsWhatChangesIt)
{
    const struct {
        const char* label;
        std::string line;
        TextEncoding encoding;
        std::string last; // in column 80
        int attr;
    } cases[] = {
        {"Mark", letters(79) + "e\u0301xyz", TextEncoding::Utf8, "e\u0301", 0x07},
        {"OverstrikeUtf8", letters(79) + "X\bXyz", TextEncoding::Utf8, "X", 0x0F},
        {"OverstrikeBytes", letters(79) + "X\bXyz", TextEncoding::Bytes, "X", 0x0F},
        {"UnderlineBytes", letters(79) + "_\bXyz", TextEncoding::Bytes, "X", 0x03},
        // Cut by the edge, a blank in the colours of the bold character.
        {"OverstrikeOfAWideCharacter", letters(79) + "漢\b漢yz", TextEncoding::Utf8, " ", 0x0F},
    };
    for (const auto& c : cases) {
        file({c.line}, c.encoding);
        EXPECT_EQ(text(2, 80, 80), c.last) << c.label;
        EXPECT_EQ(m_screen->attrAt(80, 2), c.attr) << c.label;
    }
}

// Right steps on while some line of the page goes on past the right edge;
// Shift+Right stops with the longest line's end at the edge. Short lines
// scroll as far as before.
TEST_F(LongLines, RightGoesOnToTheEndOfTheLongestLineOnThePage)
{
    const struct {
        const char* label;
        int key;
        int top;
        int left;
    } cases[] = {
        {"Right", Key::Right, 0, 2850},
        {"ShiftRight", Key::ShiftRight, 0, 2845},
        {"RightWithTheLongLineOffThePage", Key::Right, 25, 940},
        {"ShiftRightWithTheLongLineOffThePage", Key::ShiftRight, 25, 1014 - 80},
    };
    std::vector<std::string> lines{"short", letters(2925), letters(1500)};
    for (int i = 3; i < 50; ++i)
        lines.push_back("line " + std::to_string(i));
    for (const auto& c : cases) {
        FileBuffer& b = file(lines);
        b.top = c.top;
        press(b, c.key, 400);
        EXPECT_EQ(b.left, c.left) << c.label;
        if (c.top == 0) {
            EXPECT_EQ(row(3), padded(letters(2925 - c.left, c.left))) << c.label;
        }
    }
}

// A search finds a match however far into its line, and the page moves
// sideways to show it selected: cells, tabs and wide characters counted.
TEST_F(LongLines, AMatchFarInALineIsShownSelected)
{
    const struct {
        const char* label;
        std::string line;
        TextEncoding encoding;
        int left;   // where the page goes
        int column; // the match's first cell on screen, from 1
    } cases[] = {
        {"Ascii", std::string(50000, '.') + "needle", TextEncoding::Bytes, 49930, 71},
        // Tabs of three cells.
        {"TabsPastTheFirstBytesRead", std::string(70000, '\t') + "needle", TextEncoding::Bytes, 209930, 71},
        {"WideCharacters", repeated("中", 15000) + "needle", TextEncoding::Utf8, 29930, 71},
        // The cells after the match would push its own out of those kept.
        {"CellsAfterTheMatch", std::string(48700, '.') + "needle" + std::string(300, '\t'), TextEncoding::Utf8,
         48630, 71},
    };
    for (const auto& c : cases) {
        FileBuffer& b = file({"first", c.line});
        b.setEncoding(c.encoding);
        m_screen->pushText("needle");
        m_screen->pushKey(Key::Enter);
        viewKey(b, 'S');
        ASSERT_EQ(b.selected, 1) << c.label;
        EXPECT_EQ(b.left, c.left) << c.label;
        EXPECT_EQ(text(3, c.column, c.column + 5), "needle") << c.label;
        for (int column = c.column; column < c.column + 6; ++column)
            EXPECT_EQ(m_screen->attrAt(column, 3), b.selectedAttribute()) << c.label << ", column " << column;
    }
}

// Matches are lit however many come before them in the line.
TEST_F(LongLines, MatchesFarInALineAreLit)
{
    FileBuffer& b = file({repeated("ab ", 2000)});
    m_screen->pushText("ab");
    m_screen->pushKey(Key::Enter);
    viewKey(b, 'S');
    ASSERT_EQ(b.matchColumn, 0);
    b.left = 4500;
    b.redraw();
    const int lit = colourAttribute(extraColours().matchForeground, extraColours().matchBackground);
    for (int column = 1; column <= 80; ++column)
        EXPECT_EQ(m_screen->attrAt(column, 2) == lit, (column - 1) % 3 != 2) << "column " << column;
}

// A wrapped line shows its cells whole, up to MaxWrappedCells of them.
TEST_F(LongLines, AWrappedLineShowsItsCellsUpToTheLimit)
{
    const struct {
        int length;
        int cells;
    } cases[] = {{2000, 2000}, {2001, 2001}, {MaxWrappedCells + 5000, MaxWrappedCells}};
    for (const auto& c : cases) {
        FileBuffer& b = file({letters(c.length)});
        const std::shared_ptr<const WrapLayout> layout = wrapLayout(b, 0);
        EXPECT_EQ(layout->cells, c.cells) << c.length;
        EXPECT_EQ(layout->rows(), (c.cells + 79) / 80) << c.length;
        EXPECT_EQ(layout->cut, c.length > MaxWrappedCells) << c.length;
    }
}

// The sideways scroll keeps six cells of the top line, so the fields after
// it stay where they are.
TEST_F(LongLines, TheTopLineShowsAFarScrollInItsSixCells)
{
    FileBuffer& b = file({"text"});
    const std::string bar = "\u2502";
    for (const auto& [left, shown] : {std::pair{930, " + 930"}, {9999, " +9999"}, {12340, "+12340"},
                                      {99999, "+99999"}, {123456, "+ 123K"},
                                      {9999999, "+9999K"}, {16777000, "+  16M"}}) {
        b.left = left;
        b.drawTopLine(0);
        EXPECT_EQ(text(1, 25, 34), bar + shown + " " + bar + " ") << left;
    }
}

} // namespace
