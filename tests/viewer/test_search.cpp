#include "buffer_fixture.h"

#include "globalcommands.h"
#include "inputline.h"
#include "keys.h"
#include "recording_console.h"
#include "search.h"

namespace {

const int AltS = Key::AltS;
const int AltF = Key::AltF;
const int Alt3 = Key::Alt1 + 2;

class Search : public BufferFixture {
protected:
    void SetUp() override
    {
        BufferFixture::SetUp();
        resetSearchState();
        InputLine::resetInsertMode();
        auto screen = std::make_unique<RecordingConsole>();
        m_recorder = screen.get();
        m_screen = screen.get();
        Console::attach(std::move(screen));
    }

    void TearDown() override
    {
        resetSearchState();
        BufferFixture::TearDown();
    }

    FileBuffer& file(const std::vector<std::string>& lines)
    {
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + "\n";
        FileBuffer& b = loaded("f.txt", bytes);
        b.drawTopLine(0);
        b.redraw();
        return b;
    }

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
        EXPECT_EQ(b.selected, e.selected) << what;
        EXPECT_EQ(b.matchColumn, e.column) << what;
        EXPECT_EQ(b.matchLength, e.length) << what;
    }

    bool showsError(const std::string& text) const { return status().rfind("** " + text + " **", 0) == 0; }
    bool showsMessage(const std::string& text) const { return status().rfind(text, 0) == 0; }
    const std::string& lastPrompt() const { return m_recorder->sights.back().statusRow; }

    RecordingConsole* m_recorder = nullptr;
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
    EXPECT_EQ(b.selected, -1);
    EXPECT_EQ(lastSearchString().length(), 0);
}

TEST_F(Search, ForwardSearchStartsAtTheTopLineAndWalksThroughTheFile)
{
    FileBuffer& b = fileWith(40, {{1, "x beta"}, {2, "beta beta"}, {30, "beta at 30"}});
    b.top = 2;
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
    b.top = 2;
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

    b.clearSelection();
    b.top = 0;
    press(b, AltS, "alpha");
    expectSelection(b, {0, 0, 5}, "line 0");
    viewKey(b, 'A');
    expectSelection(b, {35, 0, 5}, "again backward from line 0: from the last line");
}

TEST_F(Search, SearchingBackwardFromASelectionInLineZeroFindsNothing)
{
    FileBuffer& b = fileWith(10, {{0, "alpha"}, {5, "alpha"}});
    press(b, 'S', "alpha");
    ASSERT_EQ(b.selected, 0);
    press(b, AltS, "alpha");
    EXPECT_TRUE(showsError("Not found"));
    EXPECT_EQ(b.selected, -1);
}

TEST_F(Search, SearchAgainFromTheLastLineIsNotFound)
{
    FileBuffer& b = fileWith(10, {{9, "omega"}});
    press(b, 'S', "omega");
    ASSERT_EQ(b.selected, 9);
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
    EXPECT_EQ(b.selected, -1);
}

TEST_F(Search, FindIgnoresCaseScanDoesNot)
{
    FileBuffer& b = file({"xyz", "the ABC and a-B", "abc"});
    press(b, 'F', "abc");
    expectSelection(b, {1, 4, 3}, "find");
    EXPECT_EQ(settings().caseSensitiveSearch, 0);
    b.clearSelection();
    press(b, 'S', "ABC");
    expectSelection(b, {1, 4, 3}, "scan, same case");
    EXPECT_EQ(settings().caseSensitiveSearch, 1);
    b.clearSelection();
    press(b, 's', "abc");
    expectSelection(b, {2, 0, 3}, "scan skips the other case");
    b.clearSelection();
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
    b.clearSelection();
    press(b, 'F', "^tai");
    expectSelection(b, {2, 0, 3}, "anchored and ignoring case");
    press(b, 'S', "[");
    EXPECT_TRUE(showsError("Not found")) << "an expression that does not compile";
    settings().regularExpressions = 0;
    press(b, 'S', "b[0-9]*c");
    EXPECT_TRUE(showsError("Not found")) << "plain: the brackets are text";
}

TEST_F(Search, TextOutsideEveryLineIsNotFound)
{
    // Binary: the bytes after the last NUL belong to no line.
    FileBuffer& b = indexed(std::string("x\0yy\0tail", 9));
    ASSERT_EQ(b.count, 2);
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
    EXPECT_EQ(b.top, 40);
    EXPECT_EQ(b.left, 50);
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
    globalDisplayMode = 1;
    for (int key : std::vector<int>{Key::AltG, Key::Alt1})
        viewKey(b, key);
    EXPECT_TRUE(m_recorder->sights.empty());
    EXPECT_EQ(b.bookmarks[1].line, -1);
}

struct PlacementCase {
    const char* name;
    std::string line;
    int matchColumn;
    int matchLength;
    bool expandTabs;
    int left;
    int expectedLeft;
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
    };
    for (const PlacementCase& c : cases) {
        FileBuffer& b = file({c.line});
        settings().expandTabs = c.expandTabs;
        b.matchColumn = c.matchColumn;
        b.matchLength = c.matchLength;
        std::int64_t top = 0;
        int left = c.left;
        b.showMatch(top, 0, left);
        EXPECT_EQ(left, c.expectedLeft) << c.name;
        EXPECT_EQ(top, 0) << c.name;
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
        std::int64_t top = c.top;
        int left = 0;
        b.showMatch(top, c.line, left);
        EXPECT_EQ(top, c.expectedTop) << "top " << c.top << " line " << c.line;
    }
}

TEST_F(Search, GoToLine)
{
    const struct {
        const char* typed;
        int selected; // -1: nothing happens
    } cases[] = {
        {"15", 14}, {"1", 0}, {"100", 99}, {"0x10", 15}, {"0", -1}, {"", -1}, {"101", -1}, {"-3", -1}, {"abc", -1},
    };
    for (const auto& c : cases) {
        FileBuffer& b = fileWith(100, {});
        b.top = 7;
        press(b, 'G', c.typed);
        if (c.selected < 0) {
            EXPECT_EQ(b.selected, -1) << c.typed;
            EXPECT_EQ(b.top, 7) << c.typed;
            continue;
        }
        expectSelection(b, {c.selected, 0, -1}, c.typed);
        EXPECT_EQ(b.top, c.selected) << c.typed;
        EXPECT_EQ(m_screen->attrAt(80, 2), b.selectedAttribute()) << "the whole line is selected";
    }
    EXPECT_EQ(lineNumberHistory().count(), 9);
    FileBuffer& b = fileWith(100, {});
    m_screen->pushText("15");
    viewKey(b, 'g'); // ended with Esc
    EXPECT_EQ(b.selected, -1);
    EXPECT_EQ(lineNumberHistory().count(), 9);
}

TEST_F(Search, BookmarksDropClearResetAndGo)
{
    FileBuffer& b = fileWith(100, {});
    viewKey(b, Alt3);
    EXPECT_TRUE(showsMessage("Dropped bookmark 3"));
    viewKey(b, Alt3);
    EXPECT_TRUE(showsMessage("Cleared bookmark 3"));
    EXPECT_EQ(b.bookmarks[3].line, -1);
    EXPECT_EQ(b.bookmarks[3].column, -1);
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
    EXPECT_EQ(b.top, 23);
    EXPECT_EQ(b.left, 10);

    m_screen->pushKey('x');
    viewKey(b, Key::AltG);
    EXPECT_TRUE(showsError("not a bookmark"));
    m_screen->pushKey('7');
    viewKey(b, Key::AltG);
    EXPECT_TRUE(showsError("bookmark 7 not set"));
    EXPECT_EQ(b.top, 23);
}

TEST_F(Search, RegularExpressionKeyAndClearKeyEndTheSelection)
{
    auto* info = new FileInfo;
    info->name = "f.txt";
    info->dirName = m_dir.c_str();
    info->fullName = write("f.txt", "one\ntwo\n").c_str();
    FileBuffer* b = session().buffers.append(new FileBuffer(info));
    session().current = 0;
    b->load();
    press(*b, 'S', "two");
    ASSERT_EQ(b->selected, 1);
    handleGlobalKey('R');
    EXPECT_EQ(settings().regularExpressions, 1);
    EXPECT_TRUE(showsMessage("Regular expressions on"));
    EXPECT_EQ(b->selected, -1);
    press(*b, 'S', "t.o");
    ASSERT_EQ(b->selected, 1);
    handleGlobalKey('c');
    EXPECT_EQ(b->selected, -1);
    EXPECT_EQ(b->matchLength, 0);
    handleGlobalKey('r');
    EXPECT_TRUE(showsMessage("Regular expressions off"));
    EXPECT_EQ(settings().regularExpressions, 0);
    session().clear();
}

} // namespace
