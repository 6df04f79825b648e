#include "painter.h"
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
        b.text.setEncoding(encoding);
        paintTopLine(b, 0);
        paintPage(b);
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
        b.text.ansiColours = c.ansi;
        b.place.left = CellColumn{c.left};
        paintPage(b);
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
        b.place.top = c.top;
        press(b, c.key, 400);
        EXPECT_EQ(b.place.left.value, c.left) << c.label;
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
        b.text.setEncoding(c.encoding);
        m_screen->pushText("needle");
        m_screen->pushKey(Key::Enter);
        viewKey(b, 'S');
        ASSERT_EQ(b.place.selected, 1) << c.label;
        EXPECT_EQ(b.place.left.value, c.left) << c.label;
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
    ASSERT_EQ(b.place.matchColumn.value, 0);
    b.place.left = CellColumn{4500};
    paintPage(b);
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

// The cells of a stretch of a line and the bytes they show.
struct Stretch {
    std::vector<Cell> cells;
    std::vector<std::int64_t> sources;
    bool operator==(const Stretch&) const = default;
};

// Cells first .. first + 199 of line 0, built from column first (cells
// before it dropped as the line is walked) or from column 0 (the line
// built whole up to there).
Stretch stretchOf(const FileBuffer& b, std::int64_t first, bool whole)
{
    Stretch s;
    s.cells = buildTextLine(b, 0, b.options(), &s.sources, first + 200, whole ? 0 : first);
    if (whole) {
        const auto from = static_cast<std::ptrdiff_t>(std::min<std::size_t>(first, s.cells.size()));
        s.cells.erase(s.cells.begin(), s.cells.begin() + from);
        s.sources.erase(s.sources.begin(), s.sources.begin() + from);
    }
    return s;
}

// A row far along a long line is built from the place that an earlier walk
// of the line left before it: its cells, their colours (the selection's
// among them) and the bytes they show are those of the line built whole
// from its start, whatever came before the place.
TEST_F(LongLines, ARowBuiltFromAPlaceIsTheRowOfTheLineBuiltWhole)
{
    const std::string json = "Style Json ( * )\n{\n  STRINGS => \"\n  ESCAPE => \\\n  SYMBOLS => {}[]:,\n"
                             "  OPENCOMMENT => /*\n  CLOSECOMMENT => */\n  SINGLELINECOMMENT => //\n"
                             "  STRINGCOLOR => LIGHTRED\n  RESERVEDCOLOR => YELLOW\n  COMMENTCOLOR => GREEN\n"
                             "  SYMBOLSCOLOR => WHITE\n  NUMBERCOLOR => CYAN\n  RESERVED => true\n}\n";
    const struct {
        const char* label;
        std::string line;
        TextEncoding encoding;
        bool ansi;
        bool syntax;
        bool placed; // the row far along starts from a place near it
    } cases[] = {
        {"Words", repeated("lorem ipsum dolor ", 9000), TextEncoding::Bytes, false, false, true},
        {"Tabs", repeated("ab\tcde\t\tx", 18000), TextEncoding::Bytes, false, false, true},
        {"TabsUtf8", repeated("\t\xC3\xA9\t", 40000), TextEncoding::Utf8, false, false, true},
        {"WideCharacters", repeated("中文 text ", 20000), TextEncoding::Utf8, false, false, true},
        {"Marks", repeated("e\u0301a\u0300\u0302 o", 30000), TextEncoding::Utf8, false, false, true},
        {"OverstrikesBytes", repeated("X\bX_\bUab \b", 30000), TextEncoding::Bytes, false, false, true},
        {"OverstrikesUtf8", repeated("中\b中_\b\xC3\xA9 x\b", 30000), TextEncoding::Utf8, false, false, true},
        {"LayoutCodes", repeated("\x02" "bold\x02 \x13under\x13 \x93x", 15000), TextEncoding::Latin1, false, false, true},
        {"ColourSequences", repeated("\x1b[31mred\x1b[0m \x1b[1;44mx\x1b[K ", 30000), TextEncoding::Bytes, true, false, true},
        {"ColourSequencesAndMarks", repeated("\x1b[32me\x1b[0m\u0301 \x1b[7m\xE4\xB8\xAD", 30000), TextEncoding::Utf8,
         true, false, true},
        {"InvalidBytes", repeated("ab\xff\xc3(\xe4\xb8 ", 30000), TextEncoding::Utf8, false, false, true},
        {"Syntax", repeated("{\"key\": \"va\\\"l\xC3\xA9\", \"n\": 12, /* c */ true} ", 6000), TextEncoding::Utf8, false,
         true, true},
        // Runs of one colour longer than what the colourer reads at once:
        // places only where they end.
        {"SyntaxLongString", repeated("\"" + letters(90000) + "\" x ", 3), TextEncoding::Bytes, false, true, false},
        {"SyntaxLineComment", "x = 1; // " + letters(200000), TextEncoding::Bytes, false, true, false},
    };
    for (const auto& c : cases) {
        styleSet().clear();
        if (c.syntax) {
            write("json.set", json);
            ASSERT_TRUE(styleSet().load(path("json.set").c_str()).ok);
        }
        FileBuffer& b = file({c.line}, c.encoding);
        b.text.ansiColours = c.ansi;
        // Far along, and just at a place (where its state is taken over).
        std::vector<std::int64_t> firsts{40000, 40001, 100003};
        b.rowCache.reset();
        stretchOf(b, 100003, false);
        const LineChain& walked = rowCacheOf(b).chain(0, lineLook(b, b.text.line(0), b.options()));
        if (c.placed) {
            for (const LinePlace& place : walked.places)
                if (place.column > 1000 && place.column < 100000 && firsts.size() < 8)
                    firsts.push_back(place.column);
            EXPECT_EQ(firsts.size(), 8u) << c.label;
        }
        for (const std::int64_t first : firsts) {
            b.rowCache.reset();
            const Stretch whole = stretchOf(b, first, true);
            ASSERT_EQ(whole.cells.size(), 200u) << c.label;
            // A match selected in it: the selection goes by the bytes.
            b.place.selected = 0;
            b.place.matchColumn = ByteOffset{whole.sources[10]};
            b.place.matchLength = 40;
            b.rowCache.reset();
            const Stretch wholeSelected = stretchOf(b, first, true);
            const LineChain& chain = rowCacheOf(b).chain(0, lineLook(b, b.text.line(0), b.options()));
            const LinePlace* place = chain.before(first, INT64_MAX);
            if (c.placed) {
                EXPECT_TRUE(place != nullptr && place->column > first / 2) << c.label << " at " << first;
            }
            const Stretch fromPlace = stretchOf(b, first, false);
            b.rowCache.reset();
            const Stretch fromStart = stretchOf(b, first, false);
            b.place.selected = -1;
            EXPECT_TRUE(fromStart == wholeSelected) << c.label << " at " << first;
            EXPECT_TRUE(fromPlace == wholeSelected) << c.label << " at " << first;
            EXPECT_FALSE(fromPlace.cells == whole.cells) << c.label << ": the selection is drawn";
        }
    }
    styleSet().clear();
}

// A file read again is walked again: no place left along the line it had
// stands for the line it has now, however alike the two are in size.
TEST_F(LongLines, ALineReadAgainIsWalkedAgain)
{
    FileBuffer& b = file({letters(60000)});
    b.place.left = CellColumn{40000};
    paintPage(b);
    ASSERT_EQ(row(2), letters(80, 40000));
    // As many bytes, a tab (three cells) now and then.
    std::string tabbed = letters(60000);
    for (std::size_t i = 0; i < tabbed.size(); i += 10)
        tabbed[i] = '\t';
    write("f.txt", tabbed + "\n");
    b.release(1);
    b.load(loadContext());
    b.waitForAllLines(loadContext());
    paintPage(b);
    FileBuffer& fresh = file({tabbed});
    fresh.place.left = CellColumn{40000};
    paintPage(fresh);
    const std::string expected = row(2);
    paintPage(b);
    EXPECT_EQ(row(2), expected);
}

// Where the view cannot show the rest of a line it says so when its page
// reaches the last cells it shows, and not before nor for a line that ends
// there.
TEST_F(LongLines, TheViewSaysWhereALineIsCut)
{
    const std::string wrapCut = "line cut at 1,048,576 cells: H shows the rest";
    const std::string sidewaysCut = "line cut at 16,777,216 cells: H shows the rest";
    const struct {
        const char* label;
        int length;
        bool wrap;
        int key;
        std::string message; // "" for none
    } cases[] = {
        {"WrappedToTheEnd", MaxWrappedCells + 5000, true, Key::End, wrapCut},
        {"WrappedEndingAtTheLimit", MaxWrappedCells, true, Key::End, ""},
        {"WrappedNotYetAtTheEnd", MaxWrappedCells + 5000, true, Key::PgDn, ""},
        {"SidewaysToTheEnd", MaxShownCells + 100, false, Key::Right, sidewaysCut},
        {"SidewaysEndingAtTheLimit", MaxShownCells, false, Key::Right, ""},
    };
    for (const auto& c : cases) {
        viewChoices().wrap = c.wrap;
        FileBuffer& b = file({letters(c.length), "next"});
        b.place.left = CellColumn{c.wrap ? 0 : MaxShownCells - 95};
        StatusLine::showMessage("");
        press(b, c.key, c.wrap ? 1 : 3);
        EXPECT_EQ(status().substr(0, c.message.size() + 1), c.message + " ") << c.label;
        if (c.message.empty()) {
            EXPECT_EQ(status().find("cut at"), std::string::npos) << c.label << ": " << status();
        }
    }
    viewChoices().wrap = false;
}

// H opens the hex view where the text view stands: at a selected match on
// the page, else at the byte of the top row's first cell, else at the top
// line's start (the next full row). H back shows the line of that byte.
TEST_F(LongLines, HOpensTheHexViewWhereTheTextViewStands)
{
    const std::string far = letters(MaxShownCells + 5000) + "needle";
    const std::int64_t farByte = 6 + MaxShownCells + 5000; // after "first\n"
    const struct {
        const char* label;
        std::vector<std::string> lines;
        bool wrap;
        std::int64_t top;
        std::int64_t left; // or the wrapped row
        const char* search; // a search first, or null
        std::int64_t byte;  // where the hex view opens; its row starts there
        std::int64_t match; // the hex view's selection, -1 for none
    } cases[] = {
        {"TopLineStart", {"first", letters(50000)}, false, 1, 0, nullptr, 16, -1},
        {"ScrolledSideways", {"first", letters(50000)}, false, 1, 30000, nullptr, 6 + 30000, -1},
        {"ScrolledPastAShortTopLine", {"first", letters(50000)}, false, 0, 3000, nullptr, 0, -1},
        {"WrappedRow", {"first", letters(50000)}, true, 1, 7, nullptr, 6 + 7 * 80, -1},
        {"MatchOnThePage", {"first", letters(70000) + "needle"}, false, 0, 0, "needle", 6 + 70000, 6 + 70000},
        {"MatchPastTheCellsALineShows", {"first", far}, false, 0, 0, "needle", farByte, farByte},
        {"MatchPastTheWrappedCells", {"first", letters(MaxWrappedCells + 100) + " needle"}, true, 0, 0, "needle",
         6 + MaxWrappedCells + 101, 6 + MaxWrappedCells + 101},
    };
    for (const auto& c : cases) {
        viewChoices().wrap = c.wrap;
        FileBuffer& b = file(c.lines);
        if (c.search) {
            m_screen->pushText(c.search);
            m_screen->pushKey(Key::Enter);
            press(b, 'S');
            ASSERT_EQ(b.place.selected, 1) << c.label;
            if (c.match == farByte) {
                EXPECT_EQ(status().substr(0, 40), "match past 16,777,216 cells: H shows it ") << c.label;
            }
        } else if (c.wrap) {
            b.place.setTop(c.top, static_cast<int>(c.left));
        } else {
            b.place.top = c.top;
            b.place.left = CellColumn{c.left};
        }
        press(b, 'H');
        ASSERT_EQ(b.currentDisplayMode(), 1) << c.label;
        EXPECT_EQ(b.place.hexTop, c.byte / 16) << c.label;
        EXPECT_EQ(b.place.hexMatch, c.match) << c.label;
        if (c.match >= 0) {
            // Its bytes are drawn selected.
            const int column = 10 + static_cast<int>(c.match % 16) / 4 + 1 + static_cast<int>(c.match % 16) * 3 + 1;
            EXPECT_EQ(m_screen->attrAt(column, 2), b.selectedAttribute()) << c.label;
        }
        press(b, 'H');
        EXPECT_EQ(b.place.top, b.text.lineHolding(b.text.lineStart(0) + c.byte / 16 * 16)) << c.label;
        b.place.clearSelection();
    }
    viewChoices().wrap = false;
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
        b.place.left = CellColumn{left};
        paintTopLine(b, 0);
        EXPECT_EQ(text(1, 25, 34), bar + shown + " " + bar + " ") << left;
    }
}

} // namespace
