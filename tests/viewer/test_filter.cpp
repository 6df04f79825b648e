/*
 * Tests the line filter set up by the '&' key. The answer typed at its prompt picks the lines to
 * show, and a leading "!" shows the lines it does not match. The case, regular expression and
 * layout settings change what matches. The fixture queues the answer and Enter on the screen
 * before handing the view the key, then reads the page rows and the status line back. The tests
 * follow paging, searches, go-to-line, bookmarks, the hex view, a stop by Esc and a stream that
 * grows while filtered, each checked against the numbers of the lines left shown.
 */
#include "painter.h"
#include "search_fixture.h"

#include "filter.h"
#include "keys.h"
#include "search.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace {

class Filter : public SearchFixture {
protected:
    // n lines "line i", those at a multiple of every "line i keep".
    FileBuffer& everyNth(int n, int every)
    {
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i)
            lines.push_back("line " + std::to_string(i) + (i % every == 0 ? " keep" : ""));
        return file(lines);
    }

    // The typed text and Enter are queued before the key is sent, so the prompt that key opens
    // reads them at once. With typed left null nothing is queued, for keys that need no answer or
    // tests that queue their own input.
    void press(FileBuffer& b, int key, const char* typed = nullptr)
    {
        if (typed) {
            m_screen->pushText(typed);
            m_screen->pushKey(Key::Enter);
        }
        viewKey(b, key);
    }

    // Collects the file line number behind each shown index, in page order. With no filter,
    // shownCount covers every line of the file (100 for a 100-line file).
    static std::vector<std::int64_t> shown(const FileBuffer& b)
    {
        std::vector<std::int64_t> lines;
        for (std::int64_t i = 0; i < b.place.shownCount(); ++i)
            lines.push_back(b.place.shownLine(i));
        return lines;
    }

    // The text of page row r (from 0), its trailing blanks cut.
    std::string pageRow(int r) const
    {
        std::string s = row(r + 2);
        // A row of blanks only makes find_last_not_of return npos, and npos + 1 wraps to 0, so the
        // whole row is erased and an empty page row reads as "".
        return s.erase(s.find_last_not_of(' ') + 1);
    }

    // rfind from position 0 can only match at the start, so this is a prefix test: the status must
    // begin with the text framed in asterisks.
    bool showsError(const std::string& text) const { return status().rfind("** " + text + " **", 0) == 0; }
    // The top line's first field: the number of the top line.
    std::string topNumber() const { return text(1, 1, 10); }
};

TEST_F(Filter, ShowsTheLinesTheAnswerPicksOnThePage)
{
    const std::vector<std::string> lines = {"alpha one", "beta two", "Alpha three", "gamma", "beta alpha",
                                            "B\bBX\bXY"};
    const struct {
        const char* typed;
        bool caseSensitive;
        bool regular;
        bool layout;
        std::vector<std::int64_t> shown;
    } cases[] = {
        {"alpha", true, false, false, {0, 4}},
        {"alpha", false, false, false, {0, 2, 4}},
        {"!alpha", true, false, false, {1, 2, 3, 5}},
        {"!alpha", false, false, false, {1, 3, 5}},
        {"^beta", true, true, false, {1, 4}},
        {"!^beta", true, true, false, {0, 2, 3, 5}},
        {"a$", true, true, false, {3, 4}},
        {"BXY", true, false, true, {5}},
        {"BXY", true, false, false, {}},
        {"!BXY", true, false, true, {0, 1, 2, 3, 4}},
        {"zzz", true, false, false, {}},
        {"!a", false, false, false, {5}},
    };
    // Each case sets the three settings and then loads a fresh file, so no filter made by an
    // earlier case carries over.
    for (const auto& c : cases) {
        settings().caseSensitiveSearch = c.caseSensitive;
        settings().regularExpressions = c.regular;
        settings().textWithLayout = c.layout;
        FileBuffer& b = file(lines);
        press(b, '&', c.typed);
        const std::string what = std::string(c.typed) + (c.caseSensitive ? " exact" : " ignoring case") +
                                 (c.regular ? " regular" : "") + (c.layout ? " layout" : "");
        ASSERT_TRUE(b.place.filter) << what;
        EXPECT_EQ(shown(b), c.shown) << what;
        // Page row r holds the r-th shown line, so hidden lines leave no gaps on the page.
        for (std::size_t r = 0; r < c.shown.size(); ++r)
            EXPECT_EQ(b.place.pageLine(static_cast<int>(r)), c.shown[r]) << what;
        if (!c.layout) {
            for (std::size_t r = 0; r < c.shown.size(); ++r)
                EXPECT_EQ(pageRow(static_cast<int>(r)), glyphText(lines[static_cast<std::size_t>(c.shown[r])]))
                    << what;
        }
        EXPECT_EQ(pageRow(static_cast<int>(c.shown.size())), "") << what << ": the page ends with the lines";
        // An answer matching nothing still leaves a filter (asserted above) with an empty page and
        // an error. Otherwise the top moves to the first shown line, e.g. 1 for "^beta".
        if (c.shown.empty()) {
            EXPECT_TRUE(showsError("No lines match")) << what << ": " << status();
        } else {
            EXPECT_EQ(b.place.top, c.shown.front()) << what;
        }
    }
}

TEST_F(Filter, AnEmptyAnswerShowsEveryLineAgainAndEscChangesNothing)
{
    FileBuffer& b = everyNth(100, 10);
    b.place.top = 35;
    press(b, '&', "keep");
    EXPECT_EQ(b.place.top, 40) << "the first shown line from the top on";
    EXPECT_EQ(pageRow(1), "line 50 keep");
    viewKey(b, '&'); // Esc
    // Leaving the prompt without an answer keeps the filter and its 10 lines.
    ASSERT_TRUE(b.place.filter);
    EXPECT_EQ(shown(b).size(), 10u);
    press(b, '&', "");
    EXPECT_FALSE(b.place.filter);
    EXPECT_EQ(b.place.top, 40) << "the view stays on its line";
    EXPECT_EQ(pageRow(1), "line 41");
    EXPECT_EQ(b.place.shownCount(), 100);
}

// Over a file of many blocks of lines: scattered lines, and a run across a
// block's edge, each with its own number.
TEST_F(Filter, ShownLinesKeepTheirNumbersOverManyBlocksOfLines)
{
    const int n = 5 * 4096 + 3;
    std::vector<std::string> lines;
    std::vector<std::int64_t> wanted;
    for (int i = 0; i < n; ++i) {
        const bool keep = i % 1000 == 999 || (i >= 8000 && i < 8400) || i == n - 1;
        lines.push_back("line " + std::to_string(i) + (keep ? " keep" : ""));
        if (keep)
            wanted.push_back(i);
    }
    FileBuffer& b = file(lines);
    press(b, '&', "keep");
    EXPECT_EQ(shown(b), wanted);
    press(b, '&', "!keep");
    ASSERT_EQ(b.place.shownCount(), n - static_cast<std::int64_t>(wanted.size()));
    EXPECT_EQ(b.place.shownLine(998), 998);
    EXPECT_EQ(b.place.shownLine(999), 1000);
    EXPECT_EQ(b.place.shownLine(b.place.shownCount() - 1), n - 2);
}

TEST_F(Filter, PagingMovesThroughTheShownLinesAndTheTopLineKeepsItsNumber)
{
    // 200 lines, 67 shown (0, 3, ..., 198); pages of 23 rows.
    FileBuffer& b = everyNth(200, 3);
    press(b, '&', "keep");
    const struct {
        int key;
        std::int64_t top;
        const char* error;
    } steps[] = {
        {Key::PgDn, 69, nullptr},   {Key::Down, 72, nullptr}, {Key::Up, 69, nullptr},
        {Key::End, 132, nullptr},   {Key::PgDn, 132, "End of file"},
        {Key::Down, 135, nullptr},  {Key::PgUp, 66, nullptr},  {Key::Home, 0, nullptr},
        {Key::Up, 0, "Begining of file"},  {Key::PgUp, 0, "Begining of file"},
    };
    for (const auto& s : steps) {
        viewKey(b, s.key);
        const std::string what = std::string(Key::name(s.key)) + " to " + std::to_string(s.top);
        EXPECT_EQ(b.place.top, s.top) << what;
        if (s.error) {
            EXPECT_TRUE(showsError(s.error)) << what << ": " << status();
        }
        EXPECT_EQ(topNumber(), std::string(sformat("%10lld", static_cast<long long>(s.top + 1)))) << what;
        EXPECT_EQ(pageRow(0), "line " + std::to_string(s.top) + " keep") << what;
        EXPECT_EQ(pageRow(1), "line " + std::to_string(s.top + 3) + " keep") << what;
    }
    // Down goes on until only the last shown line is left.
    for (int i = 0; i < 80; ++i)
        viewKey(b, Key::Down);
    EXPECT_EQ(b.place.top, 198);
    EXPECT_TRUE(showsError("End of file"));
    EXPECT_EQ(pageRow(1), "");
    // The last shown line: no way down, and all the way through.
    EXPECT_EQ(text(25, 71, 72), " " + utf8(cp437(0x18)));
    // With topLineFormat 1 the top line shows a percentage, which reads 100% while the last shown
    // line is on top.
    settings().topLineFormat = 1;
    paintTopLine(b, 0);
    EXPECT_EQ(text(1, 14, 23), "      100%");
    viewKey(b, Key::End);
    EXPECT_EQ(b.place.top, 132);
    EXPECT_EQ(text(25, 71, 72), utf8(cp437(0x19)) + utf8(cp437(0x18))) << "shown lines below and above";
}

TEST_F(Filter, SearchesPassOverHiddenLines)
{
    // Shown: 0, 2, 4, 6, 8; x stands in hidden and shown lines.
    FileBuffer& b = file({"keep a", "hide x", "keep x", "hide x", "keep b", "hide x", "keep x x", "hide x", "keep c"});
    press(b, '&', "keep");
    const struct {
        int key;
        const char* typed;
        std::int64_t selected;
        int column;
    } steps[] = {
        {'S', "x", 2, 5},      {'A', nullptr, 6, 5}, {'A', nullptr, 6, 7}, {'A', nullptr, -1, 0},
        {'A', nullptr, 2, 5},  {'N', nullptr, -1, 0}, {Key::AltS, "x", -1, 0},
    };
    for (const auto& s : steps) {
        press(b, s.key, s.typed);
        const std::string what = std::string(Key::name(s.key)) + " to " + std::to_string(s.selected);
        EXPECT_EQ(b.place.selected, s.selected) << what;
        if (s.selected >= 0) {
            EXPECT_EQ(b.place.matchColumn.value, s.column) << what;
        } else {
            EXPECT_TRUE(showsError("Not found")) << what << ": " << status();
        }
    }
    // Backwards from the last line: the shown lines only, down to line 0.
    b.place.top = 8;
    press(b, Key::AltS, "x");
    EXPECT_EQ(b.place.selected, 6);
    viewKey(b, 'A');
    EXPECT_EQ(b.place.selected, 6);
    EXPECT_EQ(b.place.matchColumn.value, 7);
    viewKey(b, 'A');
    EXPECT_EQ(b.place.selected, 2);
    viewKey(b, 'A');
    EXPECT_TRUE(showsError("Not found"));
}

TEST_F(Filter, AMatchBelowThePageComesIntoViewAmongTheShownLines)
{
    // Shown: every other line of 200; the match on line 120 is shown line 60.
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i)
        lines.push_back(i % 2 == 0 ? (i == 120 ? "keep target" : "keep") : "hide target");
    FileBuffer& b = file(lines);
    press(b, '&', "keep");
    press(b, 'S', "target");
    EXPECT_EQ(b.place.selected, 120);
    EXPECT_EQ(b.place.top, 80) << "shown line 40: the match on the third row from the bottom";
    EXPECT_EQ(pageRow(20), "keep target");
}

TEST_F(Filter, GoToLineAndBookmarksLandOnShownLines)
{
    FileBuffer& b = everyNth(100, 10);
    press(b, 'G', "45");
    viewKey(b, Key::Alt1); // bookmark 1 on line 44
    press(b, 'G', "1");
    press(b, '&', "keep");
    const struct {
        int key;
        const char* typed;
        std::int64_t top;
        const char* error;
    } steps[] = {
        {'G', "25", 30, nullptr},
        {'G', "31", 30, nullptr},
        {'G', "99", 90, nullptr},
        {'G', "101", 90, "Line 101 is past the end (100 lines)"},
        {Key::AltG, "1", 50, nullptr},
    };
    for (const auto& s : steps) {
        // Alt+G reads the bookmark number as typed text, with no Enter queued after it.
        if (s.key == Key::AltG) {
            m_screen->pushText(s.typed);
            viewKey(b, s.key);
        } else {
            press(b, s.key, s.typed);
        }
        const std::string what = std::string(Key::name(s.key)) + " " + s.typed;
        EXPECT_EQ(b.place.top, s.top) << what;
        if (s.error) {
            EXPECT_TRUE(showsError(s.error)) << what << ": " << status();
        } else {
            EXPECT_EQ(pageRow(0), "line " + std::to_string(s.top) + " keep") << what;
        }
    }
    EXPECT_EQ(b.place.selected, 90);
    EXPECT_EQ(b.place.matchLength, -1);
}

TEST_F(Filter, NothingShownLeavesAnEmptyPageThatKeysKeepEmpty)
{
    FileBuffer& b = everyNth(50, 10);
    // Starting from top 12, a filter matching nothing resets the top to 0 and paints neither lines
    // nor scroll marks.
    b.place.top = 12;
    press(b, '&', "absent");
    EXPECT_TRUE(showsError("No lines match"));
    EXPECT_EQ(b.place.top, 0);
    EXPECT_EQ(pageRow(0), "");
    EXPECT_EQ(text(25, 71, 72), "  ") << "no scroll marks";
    // No moving key can bring a line onto the empty page.
    for (int key : {Key::PgDn, Key::End, Key::Down}) {
        viewKey(b, key);
        EXPECT_EQ(b.place.top, 0) << Key::name(key);
        EXPECT_EQ(pageRow(0), "") << Key::name(key);
    }
    // Go-to reports the empty filter instead of moving, and a search finds nothing even though
    // every hidden line holds the text.
    press(b, 'G', "5");
    EXPECT_TRUE(showsError("No lines match"));
    press(b, 'S', "line");
    EXPECT_TRUE(showsError("Not found"));
}

TEST_F(Filter, TheHexViewShowsEveryByteAndTheTextViewComesBackOnAShownLine)
{
    FileBuffer& b = everyNth(100, 10);
    press(b, '&', "keep");
    b.place.top = 30;
    viewKey(b, 'H');
    ASSERT_EQ(b.currentDisplayMode(), 1);
    b.place.hexTop = 20; // byte 320, in the hidden line 38
    viewKey(b, 'H');
    EXPECT_EQ(b.place.top, 40);
    EXPECT_EQ(pageRow(0), "line 40 keep");
}

TEST_F(Filter, EscBetweenPiecesStopsItAndTheFilterStaysAsItWas)
{
    // More than one piece of 16 MiB.
    std::string bytes;
    // 17 MiB of lines, "keep i" for even i and a longer hidden line for odd i.
    for (int i = 0; bytes.size() < (17u << 20); ++i)
        bytes += (i % 2 ? "a longer line that is hidden " : "keep ") + std::to_string(i) + "\n";
    FileBuffer& b = loaded("big.txt", bytes);
    // "keep 1" matches keep 1, keep 10, keep 100 and so on. It is the filter that the stopped run
    // must leave in place.
    press(b, '&', "keep 1");
    ASSERT_TRUE(b.place.filter);
    const std::vector<std::int64_t> before = shown(b);
    // Esc is queued right after Enter and read while the new filter runs, so the run stops before
    // it ends and the old shown lines stay.
    m_screen->pushText("hidden");
    m_screen->pushKeys({Key::Enter, Key::Esc});
    viewKey(b, '&');
    EXPECT_TRUE(showsError("Filter stopped")) << status();
    EXPECT_EQ(std::string(b.place.filter->text), "keep 1");
    EXPECT_EQ(shown(b), before);
    // Across the pieces and the blocks within them, every other line.
    for (const char* typed : {"keep", "!hidden"}) {
        press(b, '&', typed);
        const std::vector<std::int64_t> lines = shown(b);
        ASSERT_EQ(static_cast<std::int64_t>(lines.size()), (b.text.count + 1) / 2) << typed;
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(lines[i], static_cast<std::int64_t>(2 * i)) << typed;
    }
}

// A regular expression that takes long over one line stops inside it.
TEST_F(Filter, EscStopsALongMatchInOneLine)
{
    settings().regularExpressions = 1;
    std::string bytes;
    for (int i = 0; i < 60; ++i)
        bytes += (i == 30 ? std::string(30000, 'b') : "line " + std::to_string(i)) + "\n";
    FileBuffer& b = loaded("long.txt", bytes);
    m_screen->pushText("\\(b*\\)[XY]");
    m_screen->pushKeys({Key::Enter, Key::Esc});
    viewKey(b, '&');
    EXPECT_TRUE(showsError("Filter stopped")) << status();
    EXPECT_FALSE(b.place.filter) << "no filter made of half the lines";
}

TEST_F(Filter, AStreamIsFilteredAsItArrives)
{
    int fds[2];
    // Standard input is read from a pipe that the test writes to in two parts.
    ASSERT_EQ(::pipe(fds), 0);
    standardInputDescriptor() = fds[0];
    const auto send = [&](const std::string& bytes) {
        ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    send("one keep\ntwo\nthree keep\nfour ke");
    FileBuffer& b = stdinBuffer();
    b.load(loadContext());
    b.waitForLines(4, loadContext());
    press(b, '&', "keep");
    EXPECT_EQ(shown(b), (std::vector<std::int64_t>{0, 2}));
    send("ep\nfive\nsix keep\n");
    ::close(fds[1]);
    b.waitForAllLines(loadContext());
    viewKey(b, Key::Down);
    EXPECT_EQ(shown(b), (std::vector<std::int64_t>{0, 2, 3, 5}));
    EXPECT_EQ(b.place.top, 2);
    // Setting the descriptor back to 0 keeps later tests from reading this pipe.
    standardInputDescriptor() = 0;
}

} // namespace
