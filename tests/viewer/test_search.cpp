#include "painter.h"
#include "search_fixture.h"

#include "globalcommands.h"
#include "goto.h"
#include "inputline.h"
#include "keys.h"
#include "recording_console.h"
#include "search.h"

#include <deque>
#include <memory>

namespace {

const int AltS = Key::AltS;
const int AltF = Key::AltF;
const int Alt3 = Key::Alt1 + 2;

class Search : public SearchFixture {
protected:
    // "filler n" lines, with the given lines put in at their numbers.
    FileBuffer& fileWith(int count, std::initializer_list<std::pair<int, std::string>> lines)
    {
        std::vector<std::string> all;
        for (int i = 0; i < count; ++i)
            all.push_back("filler " + std::to_string(i));
        for (const auto& [at, text] : lines)
            all[at] = text;
        return file(all);
    }

    // The key, then the typed answer and Enter when there is one.
    void press(FileBuffer& b, int key, const char* typed = nullptr)
    {
        if (typed) {
            m_screen->pushText(typed);
            m_screen->pushKey(Key::Enter);
        }
        viewKey(b, key);
    }

    struct Expected {
        int selected;
        int column;
        int length;
    };

    void expectSelection(const FileBuffer& b, Expected e, const std::string& what)
    {
        EXPECT_EQ(b.place.selected, e.selected) << what;
        EXPECT_EQ(b.place.matchColumn.value, e.column) << what;
        EXPECT_EQ(b.place.matchLength, e.length) << what;
    }

    bool showsError(const std::string& text) const { return status().rfind("** " + text + " **", 0) == 0; }
    bool showsMessage(const std::string& text) const { return status().rfind(text, 0) == 0; }
    const std::string& lastPrompt() const { return m_recorder->sights.back().statusRow; }
};

TEST_F(Search, PromptsNameTheSearchAndItsDirection)
{
    FileBuffer& b = file({"text"});
    const std::string down = utf8(cp437(0x19));
    const std::string up = utf8(cp437(0x18));
    const struct {
        int key;
        std::string label;
    } cases[] = {
        {'S', "Scan" + down}, {'s', "Scan" + down}, {'/', "Scan" + down}, {AltS, "Scan" + up},
        {'F', "Find" + down}, {'f', "Find" + down}, {'\\', "Find" + down}, {AltF, "Find" + up},
    };
    for (const auto& c : cases) {
        viewKey(b, c.key); // the empty script answers Esc
        const std::string field = c.label + ":[" + std::string(62, ' ') + "]";
        EXPECT_EQ(lastPrompt().substr(0, field.size()), field) << Key::name(c.key);
    }
    viewKey(b, 'G');
    EXPECT_EQ(lastPrompt().substr(0, 17), "Line:[          ]");
    EXPECT_EQ(b.place.selected, -1);
    EXPECT_EQ(lastSearchString().length(), 0);
}

TEST_F(Search, ForwardSearchStartsAtTheTopLineAndWalksThroughTheFile)
{
    FileBuffer& b = fileWith(40, {{1, "x beta"}, {2, "beta beta"}, {30, "beta at 30"}});
    b.place.top = 2;
    press(b, 'S', "beta");
    expectSelection(b, {2, 0, 4}, "the top line is looked at first");
    viewKey(b, 'A');
    expectSelection(b, {2, 5, 4}, "again: the second one in the same line");
    viewKey(b, 'a');
    expectSelection(b, {30, 0, 4}, "again: the next line");
    viewKey(b, Key::CtrlL);
    EXPECT_TRUE(showsError("Not found")) << status();
    expectSelection(b, {-1, 0, 0}, "not found: the selection is gone");
    viewKey(b, 'A');
    expectSelection(b, {1, 2, 4}, "again after not found: from line 0");
}

TEST_F(Search, BackwardSearchStartsAtTheTopLineAndWrapsOnlyWhenSearchedAgain)
{
    FileBuffer& b = fileWith(40, {{0, "alpha"}, {1, "x beta"}, {2, "beta beta"}, {30, "beta at 30"}, {35, "alpha"}});
    b.place.top = 2;
    press(b, AltS, "beta");
    expectSelection(b, {2, 0, 4}, "backward: the top line first");
    viewKey(b, 'A');
    expectSelection(b, {2, 5, 4}, "again: further on in the selected line");
    viewKey(b, 'A');
    expectSelection(b, {1, 2, 4}, "again: the line before");
    viewKey(b, 'A');
    EXPECT_TRUE(showsError("Not found"));
    viewKey(b, 'A');
    expectSelection(b, {30, 0, 4}, "after not found: from the last line");

    b.place.clearSelection();
    b.place.top = 0;
    press(b, AltS, "alpha");
    expectSelection(b, {0, 0, 5}, "line 0");
    viewKey(b, 'A');
    expectSelection(b, {35, 0, 5}, "again backward from line 0: from the last line");
}

TEST_F(Search, SearchingBackwardFromASelectionInLineZeroFindsNothing)
{
    FileBuffer& b = fileWith(10, {{0, "alpha"}, {5, "alpha"}});
    press(b, 'S', "alpha");
    ASSERT_EQ(b.place.selected, 0);
    press(b, AltS, "alpha");
    EXPECT_TRUE(showsError("Not found"));
    EXPECT_EQ(b.place.selected, -1);
}

TEST_F(Search, SearchAgainFromTheLastLineIsNotFound)
{
    FileBuffer& b = fileWith(10, {{9, "omega"}});
    press(b, 'S', "omega");
    ASSERT_EQ(b.place.selected, 9);
    viewKey(b, 'A');
    EXPECT_TRUE(showsError("Not found"));
    expectSelection(b, {-1, 0, 0}, "cleared");
}

TEST_F(Search, SearchAgainNeedsAnEarlierSearch)
{
    FileBuffer& b = file({"text"});
    viewKey(b, 'A');
    EXPECT_TRUE(showsError("No previous search string")) << status();
    press(b, 'S', ""); // an empty answer is no search
    viewKey(b, 'A');
    EXPECT_TRUE(showsError("No previous search string"));
    m_screen->pushText("text");
    viewKey(b, 'S'); // the script ends in Esc
    EXPECT_EQ(lastSearchString().length(), 0);
    EXPECT_EQ(b.place.selected, -1);
}

TEST_F(Search, FindIgnoresCaseScanDoesNot)
{
    FileBuffer& b = file({"xyz", "the ABC and a-B", "abc"});
    press(b, 'F', "abc");
    expectSelection(b, {1, 4, 3}, "find");
    EXPECT_EQ(settings().caseSensitiveSearch, 0);
    b.place.clearSelection();
    press(b, 'S', "ABC");
    expectSelection(b, {1, 4, 3}, "scan, same case");
    EXPECT_EQ(settings().caseSensitiveSearch, 1);
    b.place.clearSelection();
    press(b, 's', "abc");
    expectSelection(b, {2, 0, 3}, "scan skips the other case");
    b.place.clearSelection();
    press(b, 'f', "A-b");
    expectSelection(b, {1, 12, 3}, "other bytes than letters match exactly");
    EXPECT_EQ(std::string(lastSearchString()), "A-b");
}

TEST_F(Search, SearchAgainKeepsTheCaseRuleOfTheLastSearch)
{
    FileBuffer& b = file({"ABC", "abc", "Abc"});
    press(b, 'S', "abc");
    expectSelection(b, {1, 0, 3}, "scan");
    viewKey(b, 'A');
    EXPECT_TRUE(showsError("Not found"));
    press(b, 'F', "abc");
    viewKey(b, 'A');
    viewKey(b, 'A');
    expectSelection(b, {2, 0, 3}, "find, then again twice");
}

TEST_F(Search, RegularExpressionsGiveTheMatchPositions)
{
    settings().regularExpressions = 1;
    FileBuffer& b = file({"nothing", "aab12c tail b9c", "TAIL"});
    press(b, 'S', "b[0-9]*c");
    expectSelection(b, {1, 2, 4}, "a set and a star");
    viewKey(b, 'A');
    expectSelection(b, {1, 12, 3}, "again in the same line");
    b.place.clearSelection();
    press(b, 'F', "^tai");
    expectSelection(b, {2, 0, 3}, "anchored and ignoring case");
    settings().regularExpressions = 0;
    press(b, 'S', "b[0-9]*c");
    EXPECT_TRUE(showsError("Not found")) << "plain: the brackets are text";
}

// "X\bX" for each character: how a manual page writes bold.
std::string bold(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += std::string{c, '\b', c};
    return out;
}

TEST_F(Search, WithLayoutShownLinesAreMatchedAsDisplayed)
{
    const struct {
        const char* label;
        std::string line;
        const char* typed;
        bool layout;
        bool regular;
        Expected expected; // the bytes of the line the match was drawn from
    } cases[] = {
        {"bold overstrike", "x " + bold("SEE ALSO"), "SEE ALSO", true, false, {1, 2, 24}},
        {"bold overstrike, layout off: the bytes differ", "x " + bold("SEE ALSO"), "SEE ALSO", false, false,
         {-1, 0, 0}},
        {"layout off: the raw bytes match", "see \x02" "ALSO\x02", "ALSO", false, false, {1, 5, 4}},
        {"underline", "a _\bb_\by c", "by", true, false, {1, 2, 6}},
        {"the middle of an overstruck word", bold("NAME"), "AM", true, false, {1, 3, 6}},
        {"0x02 around bold text", "see \x02" "ALSO\x02 here", "ALSO here", true, false, {1, 5, 10}},
        {"0x13 and 0x82 vanish", "a\x13" "b\x82" "c", "abc", true, false, {1, 0, 5}},
        {"plain text among overstrikes", bold("A") + " plain", "plain", true, false, {1, 4, 5}},
        {"regular expression", "x " + bold("SEE ALSO"), "^x S.E A", true, true, {1, 0, 17}},
        {"regular expression, layout off", "x " + bold("SEE ALSO"), "^x S.E A", false, true, {-1, 0, 0}},
    };
    for (const auto& c : cases) {
        settings().textWithLayout = c.layout ? 1 : 0;
        settings().regularExpressions = c.regular ? 1 : 0;
        FileBuffer& b = file({"nothing", c.line, "end"});
        press(b, 'S', c.typed);
        expectSelection(b, c.expected, c.label);
    }
}

// In Latin-1, 0x82 and 0x93 are C1 controls shown as four-cell marks, not
// the layout codes they are in bytes: a search matches them as bytes, and
// the match is drawn on the cells after the marks.
TEST_F(Search, InLatin1ControlsAreNoLayoutCodesAndMatchesLandOnTheirCells)
{
    settings().textWithLayout = 1;
    const std::string line = "a\x82" "b \x93\x93 X\b\x94 needle";
    for (const TextEncoding encoding : {TextEncoding::Bytes, TextEncoding::Latin1}) {
        const bool latin1 = encoding == TextEncoding::Latin1;
        FileBuffer& b = file({"x", line});
        b.text.setEncoding(encoding);
        press(b, 'S', "ab");
        if (latin1)
            EXPECT_TRUE(showsError("Not found")) << status();
        else
            expectSelection(b, {1, 0, 3}, "bytes: 0x82 is a layout code");
        b.place.clearSelection();
        // A backspace beside a control is no overstrike: X stays shown. In
        // bytes 0x94 is written over it.
        press(b, 'S', "X");
        if (latin1)
            expectSelection(b, {1, 7, 1}, "Latin-1: X beside a control");
        else
            EXPECT_TRUE(showsError("Not found")) << status();
        b.place.clearSelection();
        press(b, 'S', "needle");
        expectSelection(b, {1, 11, 6}, encodingName(encoding));
        // Latin-1: a, <82>, b, a blank, <93><93>, a blank, X, the backspace,
        // <94>, a blank; bytes: a, b, two blanks, the glyph of 0x94, a blank.
        const std::int64_t first = latin1 ? 23 : 6;
        EXPECT_EQ(cellColumnsOf(b, 1, ByteOffset{11}, ByteOffset{17}),
                  (std::pair(CellColumn{first}, CellColumn{first + 6})));
        if (!latin1)
            continue;
        EXPECT_EQ(text(3, 1, 29), "a<82>b <93><93> X" + glyphText("\b") + "<94> needle");
        // The marks in the reverse of the text's colours, the match in the selection's.
        const std::string kinds = ".RRRR..RRRRRRRR...RRRR.SSSSSS";
        for (int column = 1; column <= 29; ++column) {
            const char kind = kinds[static_cast<std::size_t>(column - 1)];
            EXPECT_EQ(m_screen->attrAt(column, 3), kind == 'S'   ? b.selectedAttribute()
                                                   : kind == 'R' ? reversedAttribute(b.normalAttribute())
                                                                 : b.normalAttribute())
                << "column " << column;
        }
    }
}

TEST_F(Search, SearchingAgainAndBackwardMatchDisplayedText)
{
    settings().textWithLayout = 1;
    FileBuffer& b = fileWith(40, {{3, bold("ALSO") + " also " + bold("ALSO")}, {20, "_\bA_\bL_\bS_\bO"}});
    press(b, 'S', "ALSO");
    expectSelection(b, {3, 0, 12}, "the first bold word");
    viewKey(b, 'A');
    expectSelection(b, {3, 18, 12}, "again: the second in the line, not the plain one");
    viewKey(b, 'A');
    expectSelection(b, {20, 0, 12}, "again: the underlined line");
    b.place.clearSelection();
    b.place.top = 30;
    press(b, AltS, "ALSO");
    expectSelection(b, {20, 0, 12}, "backward");
    viewKey(b, 'A');
    expectSelection(b, {3, 0, 12}, "backward again: the line before");
    settings().regularExpressions = 1;
    b.place.clearSelection();
    b.place.top = 30;
    press(b, AltS, "L.O");
    expectSelection(b, {20, 3, 9}, "backward, a regular expression");
}

TEST_F(Search, TheSelectionCoversTheCellsOfTheDisplayedMatch)
{
    settings().textWithLayout = 1;
    FileBuffer& b = file({"x " + bold("SEE ALSO") + " y"});
    press(b, 'S', "E AL");
    const std::vector<Cell> cells = buildTextLine(b, 0);
    ASSERT_EQ(cells.size(), 12u);
    // Bold keeps its own foreground: the selection shows in the background.
    const int selected = b.selectedAttribute();
    for (std::size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ((cells[i].attr & 0xF0) == (selected & 0xF0), i >= 4 && i < 8) << "cell " << i;
}

// What the cells of a page row show, as far as its text goes: S in the
// selection's background, L in the colours of a lit match, . neither.
std::string litMask(const MemoryConsole& screen, int row, int cells, int selected)
{
    const int lit = colourAttribute(extraColours().matchForeground, extraColours().matchBackground);
    std::string mask;
    for (int column = 1; column <= cells; ++column) {
        const int attr = screen.attrAt(column, row);
        mask += attr == lit ? 'L' : (attr & 0xF0) == (selected & 0xF0) ? 'S' : '.';
    }
    return mask;
}

TEST_F(Search, EveryMatchOnThePageIsLitAndTheSelectedOneKeepsTheSelectionColours)
{
    const struct {
        const char* label;
        std::vector<std::string> lines;
        int key;
        const char* typed;
        bool regular;
        std::vector<std::string> masks; // of the first rows of the page
    } cases[] = {
        {"plain: every one in the line", {"abc ab xab"}, 'S', "ab", false, {"SS..LL..LL"}},
        {"scan keeps case", {"ab AB ab"}, 'S', "ab", false, {"SS....LL"}},
        {"find ignores it", {"Ab aB"}, 'F', "ab", false, {"SS.LL"}},
        {"other lines too", {"x ab", "ab ab", "no"}, 'S', "ab", false, {"..SS", "LL.LL", ".."}},
        {"^ only at the line start", {"aa aa", "a"}, 'S', "^a", true, {"S....", "L"}},
        {"empty matches light nothing", {"abab"}, 'S', "b*", true, {".L.L"}},
        {"a longer expression", {"x1 x22 y3"}, 'S', "x[0-9]*", true, {"SS.LLL..."}},
        {"as displayed: overstruck bold", {"x " + bold("AB") + " " + bold("AB")}, 'S', "AB", false, {"..SS.LL"}},
    };
    settings().textWithLayout = 1;
    for (const auto& c : cases) {
        settings().regularExpressions = c.regular ? 1 : 0;
        FileBuffer& b = file(c.lines);
        press(b, c.key, c.typed);
        for (std::size_t i = 0; i < c.masks.size(); ++i)
            EXPECT_EQ(litMask(*m_screen, 2 + static_cast<int>(i), static_cast<int>(c.masks[i].size()),
                              b.selectedAttribute()),
                      c.masks[i])
                << c.label << ", row " << i;
    }
}

// M turns the lighting off and on; the selection stays either way. What is
// lit follows the last search, in every buffer.
TEST_F(Search, MTurnsTheLightingOffAndOn)
{
    FileBuffer& b = file({"ab ab ab"});
    press(b, 'S', "ab");
    const int selected = b.selectedAttribute();
    EXPECT_EQ(litMask(*m_screen, 2, 8, selected), "SS.LL.LL");
    viewKey(b, 'M');
    EXPECT_TRUE(showsMessage("Match highlighting off")) << status();
    EXPECT_EQ(litMask(*m_screen, 2, 8, selected), "SS......");
    viewKey(b, 'A');
    EXPECT_EQ(litMask(*m_screen, 2, 8, selected), "...SS...") << "searching again lights nothing while off";
    viewKey(b, 'M');
    EXPECT_TRUE(showsMessage("Match highlighting on")) << status();
    EXPECT_EQ(litMask(*m_screen, 2, 8, selected), "LL.SS.LL");
    FileBuffer& other = file({"cab"});
    EXPECT_EQ(litMask(*m_screen, 2, 3, selected), ".LL") << "another buffer lights the last search";
    (void)other;
}

// With colour sequences read, a search matches the text they colour; the
// match covers the bytes it is drawn from, and shown as bytes they break it.
TEST_F(Search, ColouredTextIsMatchedWithoutItsSequences)
{
    for (const bool regular : {false, true}) {
        settings().regularExpressions = regular;
        FileBuffer& b = file({"plain", "a \x1b[01;31mre\x1b[0md\x1b[K"});
        b.text.ansiColours = true;
        press(b, 'S', "red");
        expectSelection(b, {1, 10, 7}, regular ? "regular" : "plain");
        b.place.clearSelection();
        b.text.ansiColours = false;
        press(b, 'S', "red");
        expectSelection(b, {-1, 0, 0}, "sequences shown");
    }
}

TEST_F(Search, Utf8OverstrikeTakesWholeCharacters)
{
    settings().textWithLayout = 1;
    FileBuffer& b = file({"a é\bé_\bü\xcc\x88 z", "au\xcc\x88\bo"});
    b.text.encoding = TextEncoding::Utf8;
    press(b, 'S', "éü");
    // é BS é is 5 bytes from 2, _ BS ü 4 more; the mark after ü is not asked for.
    expectSelection(b, {0, 2, 9}, "UTF-8 overstrike");
    press(b, 'S', "ao");
    // The o is written over the u and its combining mark.
    expectSelection(b, {1, 0, 6}, "overstriking a character with a mark");
}

TEST_F(Search, TextOutsideEveryLineIsNotFound)
{
    // Binary: the bytes after the last NUL belong to no line.
    FileBuffer& b = indexed(std::string("x\0yy\0tail", 9));
    ASSERT_EQ(b.text.count, 2);
    press(b, 'S', "tail");
    EXPECT_TRUE(showsError("Not found"));
    press(b, 'S', "y");
    expectSelection(b, {1, 0, 1}, "the last line");
    viewKey(b, 'A');
    expectSelection(b, {1, 1, 1}, "again");
}

TEST_F(Search, AMatchFarAwayIsBroughtIntoView)
{
    FileBuffer& b = fileWith(100, {{60, std::string(120, ' ') + "abc"}});
    press(b, 'S', "abc");
    EXPECT_EQ(b.place.top, 40);
    EXPECT_EQ(b.place.left.value, 50);
    // Line 60 on the third row from the bottom of the page, the match at 121 - 50.
    const int row = 2 + 60 - 40;
    EXPECT_EQ(text(row, 71, 73), "abc");
    EXPECT_EQ(m_screen->attrAt(71, row), b.selectedAttribute());
    EXPECT_EQ(m_screen->attrAt(70, row), b.normalAttribute());
    EXPECT_EQ(text(1, 1, 10), "        41");
}

TEST_F(Search, BookmarksAreNotAvailableInTheHexView)
{
    FileBuffer& b = file({"text"});
    viewChoices().displayMode = 1;
    for (int key : std::vector<int>{Key::AltG, Key::Alt1})
        viewKey(b, key);
    EXPECT_TRUE(m_recorder->sights.empty());
    EXPECT_EQ(b.place.bookmarks[1].line, -1);
}

struct PlacementCase {
    const char* name;
    std::string line;
    std::int64_t matchColumn;
    std::int64_t matchLength;
    bool expandTabs;
    std::int64_t left;
    std::int64_t expectedLeft;
};

TEST_F(Search, ShowMatchPlacesTheMatchHorizontally)
{
    const std::string tabs(30, '\t'); // 90 display columns at tab width 3
    const PlacementCase cases[] = {
        {"visible stays", "abc", 0, 3, true, 0, 0},
        {"column 120 on 80 columns", std::string(120, '.') + "abc", 120, 3, true, 0, 50},
        {"start inside, end outside", std::string(75, '.') + "0123456789", 75, 10, true, 0, 20},
        {"start left of the window", ".....abc", 5, 3, true, 30, 0},
        {"start right of the window", std::string(200, '.') + "abc", 200, 3, true, 20, 130},
        {"tabs count to their stops", tabs + "abc", 30, 3, true, 0, 20},
        {"without tab expansion a tab is one column", tabs + "abc", 30, 3, false, 0, 0},
        // A column of a line past 2 GB (taken as given: no such line is
        // read), and one past the cells a line shows: their last page.
        {"columns past 2^31", "abc", 3000000000LL, 3, false, 0, MaxShownCells - 80},
        {"near the end of the cells a line shows", "abc", MaxShownCells - 40, 3, false, 0, 16777100},
    };
    for (const PlacementCase& c : cases) {
        FileBuffer& b = file({c.line});
        settings().expandTabs = c.expandTabs;
        b.place.matchColumn = ByteOffset{c.matchColumn};
        b.place.matchLength = c.matchLength;
        b.place.top = 0;
        b.place.left = CellColumn{c.left};
        EXPECT_EQ(b.showMatch(0), c.matchColumn < MaxShownCells) << c.name;
        EXPECT_EQ(b.place.left.value, c.expectedLeft) << c.name;
        EXPECT_EQ(b.place.top, 0) << c.name;
    }
}

TEST_F(Search, ShowMatchPlacesTheMatchVertically)
{
    FileBuffer& b = fileWith(100, {});
    const struct {
        int top;
        int line;
        int expectedTop;
    } cases[] = {
        {0, 5, 0}, {0, 22, 0}, {0, 23, 3}, {20, 10, 10}, {40, 99, 79}, {10, 10, 10}, {0, 30, 10},
    };
    for (const auto& c : cases) {
        b.place.top = c.top;
        b.place.left = CellColumn{0};
        b.showMatch(c.line);
        EXPECT_EQ(b.place.top, c.expectedTop) << "top " << c.top << " line " << c.line;
    }
}

// 100 lines "filler 0" to "filler 99": lines 1 to 10 take 9 bytes each,
// the rest 10, 990 bytes in all; line 11 starts at byte 90.
TEST_F(Search, GoToLineTakesALineAPercentageOrAByteOffset)
{
    const struct {
        const char* typed;
        int selected; // -1: nothing is selected
        const char* error; // null: none
    } cases[] = {
        {"15", 14, nullptr},
        {"010", 9, nullptr}, // decimal, not octal
        {"1", 0, nullptr},
        {"100", 99, nullptr},
        {" 42 ", 41, nullptr},
        {"50%", 49, nullptr},
        {"0%", 0, nullptr},
        {"33%", 32, nullptr},
        {"100%", 99, nullptr},
        {"@0", 0, nullptr},
        {"@8", 0, nullptr}, // the line end belongs to its line
        {"@9", 1, nullptr},
        {"@95", 10, nullptr},
        {"@989", 99, nullptr},
        {"0x10", 1, nullptr}, // byte 16, not line 16
        {"0X5a", 10, nullptr},
        {"", -1, nullptr},
        {"101", -1, "Line 101 is past the end (100 lines)"},
        {"0", -1, "Lines start at 1"},
        {"@990", -1, "Offset 990 is past the end (990 bytes)"},
        {"0x3de", -1, "Offset 990 is past the end (990 bytes)"},
        {"abc", -1, "Not a line number: abc"},
        {"-3", -1, "Not a line number: -3"},
        {"12x", -1, "Not a line number: 12x"},
        {"101%", -1, "Not a line number: 101%"},
        {"@", -1, "Not a line number: @"},
        {"0xg", -1, "Not a line number: 0xg"},
    };
    for (const auto& c : cases) {
        FileBuffer& b = fileWith(100, {});
        ASSERT_EQ(b.text.bytes(), 990);
        b.place.top = 7;
        press(b, 'G', c.typed);
        if (c.error) {
            EXPECT_TRUE(showsError(c.error)) << c.typed << ": " << status();
        } else {
            EXPECT_EQ(status().find("**"), std::string::npos) << c.typed << ": " << status();
        }
        if (c.selected < 0) {
            EXPECT_EQ(b.place.selected, -1) << c.typed;
            EXPECT_EQ(b.place.top, 7) << c.typed;
            continue;
        }
        expectSelection(b, {c.selected, 0, -1}, c.typed);
        EXPECT_EQ(b.place.top, c.selected) << c.typed;
        EXPECT_EQ(m_screen->attrAt(80, 2), b.selectedAttribute()) << "the whole line is selected";
    }
    EXPECT_EQ(lineNumberHistory().count(), static_cast<int>(std::size(cases)));
    FileBuffer& b = fileWith(100, {});
    m_screen->pushText("15");
    viewKey(b, 'g'); // ended with Esc
    EXPECT_EQ(b.place.selected, -1);

    // One line or one byte is counted in the singular.
    FileBuffer& one = loaded("one.txt", "x");
    press(one, 'G', "2");
    EXPECT_TRUE(showsError("Line 2 is past the end (1 line)")) << status();
    press(one, 'G', "@1");
    EXPECT_TRUE(showsError("Offset 1 is past the end (1 byte)")) << status();
}

// A file whose lines are still being found: each form waits for the lines
// it needs, so that the count and the last line are the file's own.
TEST_F(Search, GoToLineWaitsForTheLinesItNeeds)
{
    std::string bytes;
    const int lines = 300000;
    for (int i = 0; i < lines; ++i)
        bytes += "line " + std::to_string(i) + "\n";
    write("big.txt", bytes);
    const std::string lastLineStart = std::to_string(bytes.size() - 12); // "line 299999\n"
    const struct {
        std::string typed;
        int selected;
        std::string error;
    } cases[] = {
        {"100%", lines - 1, ""},
        {"50%", lines / 2 - 1, ""},
        {"@" + lastLineStart, lines - 1, ""},
        {std::to_string(lines), lines - 1, ""},
        {std::to_string(lines + 1), -1, "Line 300001 is past the end (300000 lines)"},
    };
    for (const auto& c : cases) {
        FileBuffer& b = buffer("big.txt");
        b.load(loadContext());
        press(b, 'G', c.typed.c_str());
        EXPECT_EQ(b.place.selected, c.selected) << c.typed;
        if (!c.error.empty()) {
            EXPECT_TRUE(showsError(c.error)) << c.typed << ": " << status();
        }
        b.release(1);
    }
}

TEST_F(Search, AnExpressionThatDoesNotCompileSaysWhy)
{
    settings().regularExpressions = 1;
    const struct {
        const char* typed;
        const char* reason;
    } cases[] = {
        {"[ab", "[ without ]"},
        {"\\(a", "\\( and \\) do not pair"},
        {"x\\{3,2\\}", "the upper count is below the lower one in \\{ \\}"},
        {"\\(a\\)\\2", "a back-reference to a group not closed yet"},
    };
    for (const auto& c : cases) {
        for (int key : {int('S'), int('F'), AltS}) {
            FileBuffer& b = file({"ab", "[ab"});
            press(b, 'S', "ab");
            ASSERT_EQ(b.place.selected, 0);
            press(b, key, c.typed);
            const std::string message = std::string("Bad regular expression: ") + c.reason;
            EXPECT_TRUE(showsError(message)) << c.typed << " " << Key::name(key) << ": " << status();
            EXPECT_EQ(b.place.selected, 0) << "nothing was searched";
            viewKey(b, 'A');
            EXPECT_TRUE(showsError(message)) << "again: " << c.typed;
        }
    }
    // A text searched for plainly, then again as an expression.
    settings().regularExpressions = 0;
    FileBuffer& b = file({"x", "[ab"});
    press(b, 'S', "[ab");
    ASSERT_EQ(b.place.selected, 1);
    settings().regularExpressions = 1;
    viewKey(b, 'n');
    EXPECT_TRUE(showsError("Bad regular expression: [ without ]")) << status();
}

// "^" holds only at the start of a line, also when searching again from
// inside the line; "$" only at its end.
TEST_F(Search, AnchorsHoldAtTheEndsOfTheWholeLine)
{
    settings().regularExpressions = 1;
    FileBuffer& b = file({"ab ab ab", "x ab", "abc ab", "ab"});
    press(b, 'S', "^ab");
    expectSelection(b, {0, 0, 2}, "^ab");
    viewKey(b, 'A');
    expectSelection(b, {2, 0, 2}, "again: the next line start, not inside line 0");
    viewKey(b, 'A');
    expectSelection(b, {3, 0, 2}, "again");
    b.place.clearSelection();
    press(b, 'S', "ab$");
    expectSelection(b, {0, 6, 2}, "ab$");
    viewKey(b, 'A');
    expectSelection(b, {1, 2, 2}, "again");
    viewKey(b, 'A');
    expectSelection(b, {2, 4, 2}, "again");
}

TEST_F(Search, NSearchesAgainTheOtherWayAndKeepsTheDirection)
{
    FileBuffer& b = fileWith(30, {{5, "beta"}, {10, "beta"}, {15, "beta"}, {20, "beta"}});
    press(b, 'S', "beta");
    const struct {
        int key;
        int selected;
    } steps[] = {{'n', 10}, {'n', 15}, {'N', 10}, {'N', 5}, {'n', 10}, {'a', 15}, {'N', 10}};
    for (const auto& s : steps) {
        viewKey(b, s.key);
        EXPECT_EQ(b.place.selected, s.selected) << static_cast<char>(s.key) << " to " << s.selected;
        EXPECT_EQ(lastSearchDirection(), Direction::Forward);
    }
    b.place.clearSelection();
    b.place.top = 15;
    press(b, AltS, "beta");
    ASSERT_EQ(b.place.selected, 15);
    viewKey(b, 'N');
    EXPECT_EQ(b.place.selected, 20) << "after a backward search N goes forward";
    viewKey(b, 'n');
    EXPECT_EQ(b.place.selected, 15);
    viewKey(b, 'n');
    EXPECT_EQ(b.place.selected, 10);
    EXPECT_EQ(lastSearchDirection(), Direction::Backward);
}

// After paging away from the selected match, searching again starts from
// the page shown: its top line forwards, its last line backwards. The page
// has 23 rows.
TEST_F(Search, SearchingAgainAfterPagingAwayStartsFromThePage)
{
    FileBuffer& b = fileWith(200, {{5, "beta"}, {100, "beta"}, {125, "beta"}, {150, "beta"}, {180, "beta"}});
    press(b, 'S', "beta");
    ASSERT_EQ(b.place.selected, 5);
    for (int i = 0; i < 5; ++i)
        viewKey(b, Key::PgDn);
    ASSERT_EQ(b.place.top, 115);
    viewKey(b, 'A');
    EXPECT_EQ(b.place.selected, 125) << "forward from the page, not from line 5";

    b.place.top = 150;
    viewKey(b, 'a');
    EXPECT_EQ(b.place.selected, 150) << "the page's top line is looked at";

    b.place.top = 110;
    viewKey(b, 'N');
    EXPECT_EQ(b.place.selected, 125) << "backward from the page's last line (132)";
    b.place.top = 130;
    viewKey(b, 'N');
    EXPECT_EQ(b.place.selected, 150) << "backward from line 152, not from 124";

    b.place.clearSelection();
    b.place.top = 170;
    press(b, AltS, "beta");
    ASSERT_EQ(b.place.selected, 150);
    viewKey(b, Key::Home);
    viewKey(b, Key::CtrlL);
    EXPECT_EQ(b.place.selected, 5) << "backward from line 22, not from 149";
    b.place.top = 0;
    viewKey(b, 'n');
    EXPECT_TRUE(showsError("Not found")) << "on the page: from the match as before";

    // A new search, too.
    press(b, 'S', "beta");
    ASSERT_EQ(b.place.selected, 5);
    b.place.top = 110;
    press(b, 'S', "beta");
    EXPECT_EQ(b.place.selected, 125) << "Scan from the page's top line";
    b.place.top = 130;
    press(b, AltF, "BETA");
    EXPECT_EQ(b.place.selected, 150) << "Find backward from the page's last line";
}

TEST_F(Search, BookmarksDropClearResetAndGo)
{
    FileBuffer& b = fileWith(100, {});
    viewKey(b, Alt3);
    EXPECT_TRUE(showsMessage("Dropped bookmark 3"));
    viewKey(b, Alt3);
    EXPECT_TRUE(showsMessage("Cleared bookmark 3"));
    EXPECT_EQ(b.place.bookmarks[3].line, -1);
    EXPECT_EQ(b.place.bookmarks[3].column.value, -1);
    viewKey(b, Alt3);
    viewKey(b, Key::PgDn);
    viewKey(b, Key::Right);
    viewKey(b, Alt3);
    EXPECT_TRUE(showsMessage("Reset bookmark 3"));
    viewKey(b, Key::Alt0);
    EXPECT_TRUE(showsMessage("Dropped bookmark 0"));
    viewKey(b, Key::Home);
    viewKey(b, Key::CtrlLeft);

    m_screen->pushKey('3');
    viewKey(b, Key::AltG);
    EXPECT_EQ(m_recorder->sights.back().statusRow.substr(0, 19), "Select bookmark 0-9");
    EXPECT_EQ(m_recorder->sights.back().ticks, 0);
    EXPECT_EQ(b.place.top, 23);
    EXPECT_EQ(b.place.left.value, 10);

    m_screen->pushKey('x');
    viewKey(b, Key::AltG);
    EXPECT_TRUE(showsError("not a bookmark"));
    m_screen->pushKey('7');
    viewKey(b, Key::AltG);
    EXPECT_TRUE(showsError("bookmark 7 not set"));
    EXPECT_EQ(b.place.top, 23);
}

TEST_F(Search, RegularExpressionKeyAndClearKeyEndTheSelection)
{
    auto* info = new FileInfo;
    info->name = "f.txt";
    info->dirName = m_dir.c_str();
    info->fullName = write("f.txt", "one\ntwo\n").c_str();
    FileBuffer* b = session().buffers.append(new FileBuffer(info));
    session().current = 0;
    b->load(loadContext());
    press(*b, 'S', "two");
    ASSERT_EQ(b->place.selected, 1);
    handleGlobalKey('R');
    EXPECT_EQ(settings().regularExpressions, 1);
    EXPECT_TRUE(showsMessage("Regular expressions on"));
    EXPECT_EQ(b->place.selected, -1);
    press(*b, 'S', "t.o");
    ASSERT_EQ(b->place.selected, 1);
    handleGlobalKey('c');
    EXPECT_EQ(b->place.selected, -1);
    EXPECT_EQ(b->place.matchLength, 0);
    handleGlobalKey('r');
    EXPECT_TRUE(showsMessage("Regular expressions off"));
    EXPECT_EQ(settings().regularExpressions, 0);
    session().clear();
}

} // namespace

// Search as you type: the view follows the first match of the text typed so
// far, from where the prompt found it, while the prompt stays open.
class SearchAsYouType : public Search {
protected:
    // Line 50 holds "one", line 120 "needle" far to the right.
    FileBuffer& haystack() { return fileWith(200, {{50, "one"}, {120, std::string(300, 'x') + " needle"}}); }

    // What the page showed each time a key was awaited: "needle", "one",
    // or "top 3" for the page from line 3 on.
    std::vector<std::string> pagesShown() const
    {
        std::vector<std::string> shown;
        for (const auto& sight : m_recorder->sights) {
            std::string what = "?";
            for (const std::string& row : sight.rows) {
                if (row.find(" needle") != std::string::npos)
                    what = "needle";
                else if (row.rfind("one ", 0) == 0)
                    what = "one";
            }
            if (sight.rows.at(1).rfind("filler 3 ", 0) == 0)
                what = "top 3";
            shown.push_back(what);
        }
        return shown;
    }

    bool promptOpen(const RecordingConsole::Sight& sight) const
    {
        return sight.statusRow.rfind("Scan" + utf8(cp437(0x19)) + ":[", 0) == 0;
    }

    struct View {
        std::int64_t top, selected;
        std::int64_t left, column, length;
        bool operator==(const View&) const = default;
    };

    static View viewOf(const FileBuffer& b)
    {
        const ViewPlace& p = b.place;
        return {p.top, p.selected, p.left.value, p.matchColumn.value, p.matchLength};
    }
};

TEST_F(SearchAsYouType, TheViewFollowsTheFirstMatchAndEscPutsItBack)
{
    FileBuffer& b = haystack();
    b.place.top = 3;
    press(b, 'S', "filler 5");
    const View start = viewOf(b);
    ASSERT_EQ(start.selected, 5);
    m_recorder->sights.clear();
    m_screen->pushText("nee");
    m_screen->pushKeys({Key::Backspace, Key::Backspace, Key::Backspace, Key::Up, Key::Esc});
    viewKey(b, 'S');
    const std::vector<std::string> expected = {
        "top 3",  // the prompt opens on the page as it was
        "one",    // "n": the first "n" after the selection
        "one",    // "ne"
        "needle", // "nee", far to the right
        "one",    // "ne"
        "one",    // "n"
        "top 3",  // "": back
        "one",    // "filler 5" from the history: line 51, next to "one", past the selected line
    };
    EXPECT_EQ(pagesShown(), expected);
    for (const auto& sight : m_recorder->sights)
        EXPECT_TRUE(promptOpen(sight)) << sight.statusRow;
    EXPECT_TRUE(viewOf(b) == start) << "Esc: top " << b.place.top << " left " << b.place.left.value << " selected "
                                    << b.place.selected;
    EXPECT_EQ(m_screen->rowText(2).substr(0, 9), "filler 3 ") << "the page is painted back";
    EXPECT_EQ(std::string(lastSearchString()), "filler 5") << "Esc searched nothing";
}

// While typing, the text typed so far is lit on the page; Esc lights the
// last search again.
TEST_F(SearchAsYouType, TheTypedTextIsLitWhileThePromptIsOpen)
{
    FileBuffer& b = file({"one two", "two one"});
    press(b, 'S', "two");
    m_recorder->sights.clear();
    m_screen->pushText("on");
    m_screen->pushKey(Key::Esc);
    viewKey(b, 'S');
    ASSERT_EQ(m_recorder->sights.size(), 3u);
    const int lit = colourAttribute(extraColours().matchForeground, extraColours().matchBackground);
    const auto litCells = [&](const RecordingConsole::Sight& sight) {
        std::string rows;
        for (int r = 1; r <= 2; ++r) {
            for (int column = 0; column < 7; ++column)
                rows += sight.attrs[static_cast<std::size_t>(r)][static_cast<std::size_t>(column)] == lit ? 'L' : '.';
            rows += '|';
        }
        return rows;
    };
    EXPECT_EQ(litCells(m_recorder->sights[0]), ".......|LLL....|") << "the last search, its match selected";
    EXPECT_EQ(litCells(m_recorder->sights[1]), "L.....L|....L..|") << "\"o\": the first after the selection is";
    EXPECT_EQ(litCells(m_recorder->sights[2]), "LL.....|.......|") << "\"on\"";
    std::string after;
    for (int column = 1; column <= 7; ++column)
        after += m_screen->attrAt(column, 3) == lit ? 'L' : '.';
    EXPECT_EQ(after, "LLL....") << "after Esc, \"two\" again";
}

TEST_F(SearchAsYouType, AnExpressionThatDoesNotCompileYetLeavesTheView)
{
    settings().regularExpressions = 1;
    FileBuffer& b = haystack();
    b.place.top = 3;
    paintPage(b);
    m_screen->pushText("\\(");
    m_screen->pushKey(Key::Esc);
    viewKey(b, 'S');
    EXPECT_EQ(pagesShown(), (std::vector<std::string>{"top 3", "top 3", "top 3"}));
    // "[nee" stays on the needle, "[nee]" finds the "e" of "filler 3".
    m_recorder->sights.clear();
    m_screen->pushText("nee");
    m_screen->pushKeys({Key::Home, '[', Key::End, ']', Key::Esc});
    viewKey(b, 'S');
    EXPECT_EQ(pagesShown(),
              (std::vector<std::string>{"top 3", "one", "one", "needle", "needle", "needle", "needle", "top 3"}));
    EXPECT_EQ(b.place.top, 3);
    EXPECT_EQ(b.place.selected, -1);
}

// The answer is searched for from where the prompt opened, as without the
// view following: the page shown while typing is the page after Enter, and
// a text not found or an expression that does not compile leave the view
// where the prompt found it.
TEST_F(SearchAsYouType, EnterSearchesFromWhereThePromptOpened)
{
    const struct {
        int key;
        const char* typed;
        Expected selection;
        const char* error; // null when found
    } cases[] = {
        {'S', "nee", {120, 301, 3}, nullptr},
        {AltS, "one", {50, 0, 3}, nullptr},
        {'S', "onex", {-1, 0, 0}, "Not found"},
        {'S', "ne\\(", {-1, 0, 0}, "Bad regular expression: \\( and \\) do not pair"},
    };
    settings().regularExpressions = 1;
    for (const auto& c : cases) {
        FileBuffer& b = haystack();
        b.place.top = c.key == AltS ? 150 : 3;
        m_recorder->sights.clear();
        press(b, c.key, c.typed);
        expectSelection(b, c.selection, c.typed);
        const auto& lastTyped = m_recorder->sights.back().rows;
        if (c.error) {
            EXPECT_TRUE(showsError(c.error)) << c.typed << ": " << status();
            EXPECT_EQ(b.place.top, 3) << c.typed;
            EXPECT_EQ(b.place.left.value, 0) << c.typed;
            EXPECT_EQ(m_screen->rowText(2).substr(0, 9), "filler 3 ") << c.typed << ": the page is painted back";
        } else {
            for (int row = 1; row < m_screen->height(); ++row)
                EXPECT_EQ(m_screen->rowText(row), lastTyped.at(static_cast<std::size_t>(row - 1)))
                    << c.typed << " row " << row;
        }
    }
}

// Keys typed faster than the view follows them are each taken and shown
// before any look for the text: the look waits until no key does.
TEST_F(SearchAsYouType, KeysTypedAheadAreShownBeforeTheViewFollows)
{
    FileBuffer& b = haystack();
    b.place.top = 3;
    paintPage(b);
    m_recorder->sights.clear();
    m_screen->setTypedAhead(true);
    press(b, 'S', "nee");
    m_screen->setTypedAhead(false);
    EXPECT_EQ(pagesShown(), (std::vector<std::string>{"top 3", "top 3", "top 3", "top 3"}));
    const char* typed[] = {"", "n", "ne", "nee"};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string shown = "Scan" + utf8(cp437(0x19)) + ":[" + typed[i] + " ";
        EXPECT_EQ(m_recorder->sights[i].statusRow.substr(0, shown.size()), shown) << "key " << i;
    }
    EXPECT_EQ(b.place.selected, 120) << "Enter searched the answer";
}

namespace {

// Each key arrives while the look for the text before it goes on: the
// loop finds none waiting, the look's next question finds it. At a
// pause the program waits for the next key with none on the way.
class TypingConsole : public RecordingConsole {
public:
    static constexpr int Pause = -1;
    void type(const char* text, int last)
    {
        for (; *text; ++text)
            m_typed.push_back(static_cast<unsigned char>(*text));
        m_typed.push_back(Pause);
        m_typed.push_back(last);
    }
    bool keyPending() override
    {
        if (m_typed.empty() || m_typed.front() == Pause)
            return false;
        ++questions;
        return ++m_asked > 1;
    }
    int readKey() override
    {
        while (!m_typed.empty() && m_typed.front() == Pause)
            m_typed.pop_front();
        if (!m_typed.empty()) {
            pushKey(m_typed.front());
            m_typed.pop_front();
        }
        m_asked = 0;
        return RecordingConsole::readKey();
    }
    int questions = 0;

private:
    std::deque<int> m_typed;
    int m_asked = 0;
};

} // namespace

// A key typed while the view follows what was typed stops that look at
// once: the key is taken and shown, and the look is made again once the
// typist pauses.
TEST_F(SearchAsYouType, AKeyTypedWhileTheViewFollowsStopsTheLook)
{
    auto screen = std::make_unique<TypingConsole>();
    TypingConsole& typing = *screen;
    m_recorder = screen.get();
    m_screen = screen.get();
    Console::attach(std::move(screen));
    settings().regularExpressions = 1;
    // x* is tried from every x of line 120 before "needle" matches: a look
    // that asks to go on several times.
    FileBuffer& b = fileWith(200, {{50, "one"}, {120, std::string(700, 'x') + " needle"}});
    b.place.top = 3;
    paintPage(b);
    m_recorder->sights.clear();
    typing.type("x*needle", Key::Esc);
    viewKey(b, 'S');
    const std::vector<std::string> whileTyping(8, "top 3");
    std::vector<std::string> expected = whileTyping;
    expected.push_back("needle"); // at the pause
    EXPECT_EQ(pagesShown(), expected);
    const std::string typed = "x*needle";
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const std::string shown = "Scan" + utf8(cp437(0x19)) + ":[" + typed.substr(0, i) + " ";
        EXPECT_EQ(m_recorder->sights[i].statusRow.substr(0, shown.size()), shown) << "key " << i;
    }
    EXPECT_GE(typing.questions, 8) << "every look asked for keys";
    EXPECT_EQ(b.place.top, 3) << "Esc put the view back";
}

TEST_F(Search, EscStopsALongMatchInOneLineAndTheViewStays)
{
    settings().regularExpressions = 1;
    FileBuffer& b = fileWith(60, {{30, std::string(30000, 'b')}});
    b.place.top = 10;
    for (const int key : {int('S'), AltS}) {
        // Every place of the long line is tried, each to its end.
        m_screen->pushText("\\(b*\\)[XY]");
        m_screen->pushKeys({Key::Enter, Key::Esc});
        viewKey(b, key);
        EXPECT_TRUE(showsError("Search stopped")) << Key::name(key) << ": " << status();
        EXPECT_EQ(b.place.top, 10) << Key::name(key);
        EXPECT_EQ(b.place.selected, -1) << Key::name(key);
    }
    // A text that every match holds and the line lacks: no place is tried.
    press(b, 'S', "b*X");
    EXPECT_TRUE(showsError("Not found")) << status();
}
