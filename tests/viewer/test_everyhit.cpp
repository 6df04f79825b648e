#include "viewer_fixture.h"

#include "filter.h"
#include "hitlist.h"
#include "keys.h"
#include "search.h"
#include "settings.h"
#include "view.h"

#include <string>
#include <vector>

namespace {

class EveryHit : public ViewerFixture {
protected:
    // The last search as Scan (exact) or Find (any case) leaves it.
    static void lastSearch(const char* text, bool caseSensitive, bool regular = false)
    {
        lastSearchString() = text;
        settings().caseSensitiveSearch = caseSensitive ? 1 : 0;
        settings().regularExpressions = regular ? 1 : 0;
    }

    // V, then the keys the list is given. An Esc or Ctrl+C that waits while
    // the search runs stops it: a key the list ignores goes first.
    void listWith(std::initializer_list<int> keys)
    {
        m_screen->pushKeys({'z'});
        m_screen->pushKeys(keys);
        press({'V'});
    }

    // The list kept, as "name:line" (lines from 1).
    static std::vector<std::string> hits()
    {
        std::vector<std::string> shown;
        const HitList& list = everyHitList();
        for (std::int64_t i = 0; i < list.count(); ++i) {
            const Hit hit = list.at(i);
            shown.push_back(std::string(hit.buffer->text.fileInfo->name) + ":" + std::to_string(hit.line + 1));
        }
        return shown;
    }

    bool showsError(const std::string& text) const { return status().rfind("** " + text + " **", 0) == 0; }
};

using Hits = std::vector<std::string>;

// One row for each line that holds a match, in the order of the loaded
// files and then of their lines, whatever the line ends and wherever the
// matches are; a file without one has no row.
TEST_F(EveryHit, HitsComeInTheOrderOfTheFilesThenOfTheirLines)
{
    const struct {
        const char* label;
        const char* text;
        bool caseSensitive, regular;
        Hits want;
    } cases[] = {
        {"exact", "err", true, false, {"b.log:1", "b.log:3", "c.log:2", "c.log:3", "c.log:4"}},
        {"any case", "err", false, false, {"a.log:2", "b.log:1", "b.log:3", "c.log:2", "c.log:3", "c.log:4"}},
        {"expression", "^err [0-9]", true, true, {"b.log:1", "c.log:3"}},
        {"two matches in a line, one row", "rr", true, false, {"b.log:1", "b.log:3", "c.log:2", "c.log:3", "c.log:4"}},
        {"last line without its end", "tail", true, false, {"c.log:4"}},
    };
    for (const auto& c : cases) {
        resetViewer();
        resetEveryHit();
        add("a.log", "nothing\nERR upper\n");
        add("b.log", "err 1 err\nok\nsome err\n");
        // CR LF, a lone CR, then a last line with no end.
        add("c.log", "x\r\nerr-y\rerr 2\nerr tail");
        start(0);
        lastSearch(c.text, c.caseSensitive, c.regular);
        listWith({Key::Esc});
        EXPECT_EQ(hits(), c.want) << c.label;
        EXPECT_EQ(current(), 0) << c.label;
    }
}

// A row shows the file's name, the line's number and its text with the match
// lit in the colours of the last search's matches.
TEST_F(EveryHit, RowsShowNameNumberAndTheLineWithTheMatchLit)
{
    add("one.txt", "alpha\nthe needle here\n");
    add("two.txt", "needle\n");
    start(0);
    HitList list(HitSearch{"needle", true, false}, {&at(0), &at(1)});
    while (!list.done())
        list.searchNext({}, loadContext());
    list.current = 1;
    HitListScreen screen(list);
    screen.paint(PaintAll);
    EXPECT_EQ(row(2).substr(0, 26), " one.txt:2: the needle her");
    // The cursor's row has the marker.
    EXPECT_EQ(row(3).rfind("\u25ba" "two.txt:1: needle", 0), 0u) << row(3);
    const ExtraColours& c = extraColours();
    const int lit = colourAttribute(c.matchForeground, c.matchBackground);
    for (int column = 1; column <= 30; ++column) {
        const bool inMatch = column >= 17 && column <= 22; // "needle" of row 2
        EXPECT_EQ(m_screen->attrAt(column, 2) == lit, inMatch) << column;
    }
}

// Enter shows the hit's file with the match selected and in view; Esc leaves
// the file shown before on view.
TEST_F(EveryHit, EnterShowsTheHitSelectedAndInView)
{
    std::string far;
    for (int i = 1; i <= 400; ++i)
        far += i == 300 ? "a line with the  mark  in it\n" : "filler\n";
    const struct {
        const char* label;
        std::vector<int> keys;
        int buffer;
        std::int64_t line, column, length;
        const char* filter; // of c.txt, before V
        bool filterStays;
    } cases[] = {
        {"first hit", {Key::Enter}, 0, 1, 2, 4, nullptr, false},
        {"second hit, same file", {Key::Down, Key::Enter}, 0, 2, 0, 4, nullptr, false},
        {"far down another file", {Key::End, Key::Enter}, 2, 299, 17, 4, nullptr, false},
        {"a filter that shows the line stays", {Key::End, Key::Enter}, 2, 299, 17, 4, "in it", true},
        {"a filter that hides the line goes", {Key::End, Key::Enter}, 2, 299, 17, 4, "filler", false},
        {"Esc", {Key::Down, Key::Esc}, 1, -1, 0, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        resetViewer();
        resetEveryHit();
        add("a.txt", "none\nx mark\nmark\n");
        add("b.txt", "none\n");
        add("c.txt", far);
        // Kept loaded, the file keeps its filter while another is shown.
        settings().keepFilesLoaded = 1;
        if (c.filter) {
            start(2);
            at(2).waitForAllLines(loadContext());
            applyFilter(at(2), c.filter);
            ASSERT_TRUE(at(2).place.filter) << c.label;
        }
        start(1);
        lastSearch("mark", true);
        for (int key : c.keys)
            m_screen->pushKeys({key});
        press({'V'});
        ASSERT_EQ(current(), c.buffer) << c.label;
        const ViewPlace& place = at(current()).place;
        EXPECT_EQ(place.selected, c.line) << c.label;
        if (c.line < 0)
            continue;
        EXPECT_EQ(place.matchColumn.value, c.column) << c.label;
        EXPECT_EQ(place.matchLength, c.length) << c.label;
        EXPECT_LE(place.top, c.line) << c.label;
        EXPECT_GE(place.lastOnPage(), c.line) << c.label;
        EXPECT_EQ(place.filter != nullptr, c.filterStays) << c.label;
    }
}

// V again with the same search over the same files brings the list back
// with its cursor; another search, or another set of files, makes it anew.
TEST_F(EveryHit, TheListIsKeptForTheSameSearchOverTheSameFiles)
{
    add("a.txt", "k1\nk2\nk3\nq\n");
    add("b.txt", "k4\nq\n");
    start(0);
    lastSearch("k", true);
    listWith({Key::Down, Key::Down, Key::Esc});
    ASSERT_EQ(everyHitList().current, 2);
    listWith({Key::Esc});
    EXPECT_EQ(everyHitList().current, 2) << "kept";

    lastSearch("q", true);
    listWith({Key::Esc});
    EXPECT_EQ(hits(), (Hits{"a.txt:4", "b.txt:2"}));
    EXPECT_EQ(everyHitList().current, 0) << "another search";

    // A file read again after a change on disk is searched again.
    listWith({Key::Down, Key::Esc});
    write("b.txt", "x\nq\nq\n");
    reloadIfChanged(at(1));
    listWith({Key::Esc});
    EXPECT_EQ(hits(), (Hits{"a.txt:4", "b.txt:2", "b.txt:3"}));
    EXPECT_EQ(everyHitList().current, 0) << "a file read again";

    listWith({Key::Down, Key::Esc});
    press({'-'}); // a.txt closed
    listWith({Key::Esc});
    EXPECT_EQ(hits(), (Hits{"b.txt:2", "b.txt:3"}));
    EXPECT_EQ(everyHitList().current, 0) << "other files";
}

// Esc while the search runs stops it: the hits found so far stay on the
// list, and V again goes on from where it stopped.
TEST_F(EveryHit, AStoppedSearchKeepsItsHitsAndGoesOnLater)
{
    add("a.txt", "hit\n");
    add("b.txt", "hit\n");
    add("c.txt", "hit\nhit\n");
    settings().keepFilesLoaded = 1;
    for (int i = 2; i >= 0; --i)
        start(i);
    lastSearch("hit", true);
    // An Esc stops the search after the first file; the one after the
    // list's first key leaves the list.
    m_screen->pushKeys({Key::Esc});
    listWith({Key::Esc});
    EXPECT_EQ(hits(), (Hits{"a.txt:1"}));
    EXPECT_FALSE(everyHitList().done());
    listWith({Key::Esc});
    EXPECT_EQ(hits(), (Hits{"a.txt:1", "b.txt:1", "c.txt:1", "c.txt:2"}));
    EXPECT_TRUE(everyHitList().done());
}

// What V says when it has nothing to list.
TEST_F(EveryHit, NothingToList)
{
    const struct {
        const char* text;
        bool regular;
        const char* error;
    } cases[] = {
        {"", false, "No previous search string"},
        {"absent", false, "Not found"},
        {"a[b", true, "Bad regular expression: [ without ]"},
    };
    for (const auto& c : cases) {
        resetViewer();
        resetEveryHit();
        add("a.txt", "text\n");
        start(0);
        lastSearch(c.text, true, c.regular);
        press({'V'});
        EXPECT_EQ(status().find(std::string("** ") + c.error), 0u) << c.text << ": " << status();
        EXPECT_EQ(current(), 0);
    }
}

// A file that was not loaded is loaded for the search; one without a hit
// gives its contents up again, as files left behind do.
TEST_F(EveryHit, FilesLoadedForTheSearchAreReleasedWithoutAHit)
{
    settings().keepFilesLoaded = 0;
    add("a.txt", "hit\n");
    add("b.txt", "none\n");
    add("c.txt", "hit\n");
    start(0);
    ASSERT_FALSE(at(1).text.isLoaded());
    lastSearch("hit", true);
    listWith({Key::Esc});
    EXPECT_EQ(hits(), (Hits{"a.txt:1", "c.txt:1"}));
    EXPECT_FALSE(at(1).text.isLoaded());
    EXPECT_TRUE(at(2).text.isLoaded());
}

} // namespace
