#include "search_fixture.h"

#include "cell.h"
#include "keys.h"
#include "searchengine.h"
#include "settings.h"
#include "terms.h"

#include <string>
#include <utility>
#include <vector>

namespace {

class Terms : public SearchFixture {
protected:
    // The key, then the typed answer and Enter when there is one.
    void press(FileBuffer& b, int key, const char* typed = nullptr)
    {
        if (typed) {
            m_screen->pushText(typed);
            m_screen->pushKey(Key::Enter);
        }
        viewKey(b, key);
    }

    // Lights each text with I (Scan's exact case unless told).
    void light(FileBuffer& b, std::initializer_list<const char*> texts)
    {
        for (const char* text : texts)
            press(b, 'I', text);
    }

    // What the cells of a page row show: the number of the term whose
    // colours a cell has, L for the last search's colours, S for the
    // selection's background, . for none of them.
    std::string mask(int row, int cells, const FileBuffer& b) const
    {
        const ExtraColours& c = extraColours();
        std::string shown;
        for (int column = 1; column <= cells; ++column) {
            const int attr = m_screen->attrAt(column, row);
            char mark = '.';
            for (int k = 0; k < TermColourCount; ++k)
                if (attr == colourAttribute(c.termForeground[k], c.termBackground[k]))
                    mark = static_cast<char>('1' + k);
            if (mark == '.' && attr == colourAttribute(c.matchForeground, c.matchBackground))
                mark = 'L';
            if (mark == '.' && (attr & 0xF0) == (b.selectedAttribute() & 0xF0))
                mark = 'S';
            shown += mark;
        }
        return shown;
    }

    std::vector<std::string> termTexts() const
    {
        std::vector<std::string> texts;
        for (const LitTerm& term : litTerms())
            texts.push_back(term.text + "/" + std::to_string(term.colour + 1));
        return texts;
    }

    bool showsError(const std::string& text) const { return status().rfind("** " + text + " **", 0) == 0; }
};

// Every match of every term is lit in its term's colours; where matches
// overlap the later term's show; the last search's matches lie under the
// terms, and the selected match keeps the selection's colours.
TEST_F(Terms, EachTermIsLitInItsColourTheLaterWinningWhereTheyOverlap)
{
    const struct {
        const char* label;
        std::string line;
        std::vector<const char*> terms;
        const char* search; // a Scan first, or null
        bool regular;
        std::string mask;
    } cases[] = {
        {"two terms, the later over the earlier", "abcd abc bcd", {"abc", "bcd"}, nullptr, false, "1222.111.222"},
        {"a later term inside an earlier one", "abcde c", {"abcde", "c"}, nullptr, false, "11211.2"},
        {"an earlier term inside a later one", "abcde c", {"c", "abcde"}, nullptr, false, "22222.1"},
        {"every match in the line", "ab ab xab", {"ab"}, nullptr, false, "11.11..11"},
        {"over the last search, under the selection", "ab ab", {"b"}, "ab", false, "SS.L1"},
        {"an expression", "x1 x22 y3", {"x[0-9][0-9]*"}, nullptr, true, "11.111..."},
    };
    for (const auto& c : cases) {
        resetTerms();
        resetSearchState();
        settings().regularExpressions = c.regular ? 1 : 0;
        FileBuffer& b = file({c.line});
        if (c.search)
            press(b, 'S', c.search);
        settings().caseSensitiveSearch = 1;
        for (const char* term : c.terms)
            press(b, 'I', term);
        EXPECT_EQ(mask(2, static_cast<int>(c.line.size()), b), c.mask) << c.label;
    }
}

// A term keeps the case rule of the last search as it was when the term was
// added: Find's any case, Scan's exact.
TEST_F(Terms, ATermMatchesAsTheLastSearchDidWhenItWasAdded)
{
    FileBuffer& b = file({"Ab aB ab", "x"});
    settings().caseSensitiveSearch = 0;
    press(b, 'I', "ab");
    settings().caseSensitiveSearch = 1;
    press(b, 'I', "B");
    EXPECT_EQ(mask(2, 8, b), "11.12.11");
}

// Wrapped rows and the filter's lines are lit as the plain page is.
TEST_F(Terms, TermsAreLitInWrappedRowsAndInTheFilteredView)
{
    settings().caseSensitiveSearch = 1;
    const std::string longLine = std::string(78, 'x') + " ab ab";
    FileBuffer& b = file({longLine, "drop ab", "keep ab"});
    light(b, {"ab"});
    viewChoices().wrap = true;
    paintPage(b);
    EXPECT_EQ(mask(3, 5, b), "11.11") << "the second row of the wrapped line";
    viewChoices().wrap = false;
    press(b, '&', "keep");
    EXPECT_EQ(row(2).substr(0, 7), "keep ab");
    EXPECT_EQ(mask(2, 7, b), ".....11");
}

// An answer adds a term in the next free colour, an equal one takes it
// away, an empty one clears the set; Up brings back the answer before.
TEST_F(Terms, AnswersAddRemoveAndClearTerms)
{
    settings().caseSensitiveSearch = 1;
    FileBuffer& b = file({"x y z w", "x"});
    light(b, {"x", "y", "z"});
    EXPECT_EQ(termTexts(), (std::vector<std::string>{"x/1", "y/2", "z/3"}));
    EXPECT_EQ(status().rfind("1 x 2 ", 0), 0u) << status();
    EXPECT_NE(status().find(" 2 y 1 "), std::string::npos) << status();
    EXPECT_NE(status().find(" 3 z 1"), std::string::npos) << status();

    press(b, 'I', "y");
    EXPECT_EQ(termTexts(), (std::vector<std::string>{"x/1", "z/3"}));
    EXPECT_EQ(mask(2, 7, b), "1...3..") << "a term taken away is lit no more";
    press(b, 'I', "w");
    press(b, 'I', "y");
    EXPECT_EQ(termTexts(), (std::vector<std::string>{"x/1", "z/3", "w/4", "y/5"})) << "colours go on after the last";

    m_screen->pushKey(Key::Up);
    m_screen->pushKey(Key::Enter);
    viewKey(b, 'I');
    EXPECT_EQ(termTexts(), (std::vector<std::string>{"x/1", "z/3", "w/4"})) << "Up brought back y";

    press(b, 'I', "");
    EXPECT_TRUE(litTerms().empty());
    EXPECT_EQ(mask(2, 7, b), ".......");

    settings().regularExpressions = 1;
    press(b, 'I', "a[");
    EXPECT_TRUE(status().rfind("** Bad regular expression", 0) == 0) << status();
    EXPECT_TRUE(litTerms().empty());
    settings().regularExpressions = 0;

    for (const char* t : {"a", "b", "c", "d", "e", "f", "g", "h", "i"})
        press(b, 'I', t);
    press(b, 'I', "j");
    EXPECT_TRUE(showsError("9 terms at most: an answer equal to one takes it away")) << status();
    EXPECT_EQ(litTerms().size(), 9u);
    press(b, 'I', "c");
    press(b, 'I', "j");
    EXPECT_EQ(litTerms().back().colour, 2) << "the one colour free";
}

// ] [ go through the matches of every term in file order, } { through
// those of the selected match's term; past the last one the view stays.
TEST_F(Terms, JumpsGoThroughTheMatchesInOrderAndStopAtTheEnds)
{
    struct Step {
        int key;
        int line, column; // the selection after it (line -1: none)
        bool noMore;
    };
    const struct {
        const char* label;
        const char* search; // a Scan first, or null
        std::vector<Step> steps;
    } cases[] = {
        {"] from the top, to the end",
         nullptr,
         {{']', 0, 0, false}, {']', 0, 2, false}, {']', 0, 4, false}, {']', 2, 0, false}, {']', 2, 2, false},
          {']', 2, 2, true}}},
        {"[ back to the start",
         nullptr,
         {{']', 0, 0, false}, {']', 0, 2, false}, {']', 0, 4, false}, {']', 2, 0, false}, {'[', 0, 4, false},
          {'[', 0, 2, false}, {'[', 0, 0, false}, {'[', 0, 0, true}}},
        {"[ with nothing selected starts at the top", nullptr, {{'[', -1, 0, true}}},
        {"} and { keep to the term", nullptr,
         {{']', 0, 0, false}, {'}', 0, 4, false}, {'}', 2, 2, false}, {'}', 2, 2, true}, {'{', 0, 4, false},
          {']', 2, 0, false}, {'{', 0, 2, false}, {'{', 0, 2, true}}},
        {"} after a search keeps to the searched match's term", "b", {{'}', 2, 0, false}}},
        {"n follows the last search, not the terms", "b", {{']', 0, 4, false}, {'n', 2, 0, false}}},
    };
    settings().caseSensitiveSearch = 1;
    for (const auto& c : cases) {
        resetTerms();
        resetSearchState();
        settings().caseSensitiveSearch = 1;
        FileBuffer& b = file({"a b a", "none", "b a"});
        if (c.search)
            press(b, 'S', c.search);
        settings().caseSensitiveSearch = 1;
        light(b, {"a", "b"});
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            viewKey(b, s.key);
            const std::string where = std::string(c.label) + ", step " + std::to_string(i);
            EXPECT_EQ(b.place.selected, s.line) << where;
            if (s.line >= 0) {
                EXPECT_EQ(b.place.matchColumn.value, s.column) << where;
                EXPECT_EQ(b.place.matchLength, 1) << where;
            }
            EXPECT_EQ(showsError("No more matches"), s.noMore) << where << ": " << status();
        }
    }
}

// A jump brings a match below the page into view, as a search does, and
// in a filtered view it goes through the shown lines only.
TEST_F(Terms, JumpsBringTheMatchIntoViewAndKeepToTheShownLines)
{
    std::vector<std::string> lines(200, "filler");
    lines[20] = "keep target";
    lines[60] = "drop target";
    lines[150] = "keep target";
    FileBuffer& b = file(lines);
    light(b, {"target"});
    for (const int line : {20, 60, 150}) {
        viewKey(b, ']');
        EXPECT_EQ(b.place.selected, line);
        EXPECT_LE(b.place.top, line);
        EXPECT_GE(b.place.lastOnPage(), line);
    }
    press(b, '&', "keep");
    viewKey(b, '[');
    EXPECT_EQ(b.place.selected, 20) << "the hidden line 60 passed over";
}

// The naive count of a text, as grep -o counts it: not overlapping.
std::int64_t naiveCount(const std::string& hay, const std::string& needle)
{
    std::int64_t n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size()))
        ++n;
    return n;
}

// The counts as grep -o makes them: matches that do not overlap, none
// empty, none across a line end; any case after Find.
TEST_F(Terms, CountsAreThoseOfGrepO)
{
    const struct {
        const char* text;
        bool caseSensitive, regular;
        std::int64_t count;
    } cases[] = {
        {"aa", true, false, 5},    // aaaa: 2, aaa: 1, aa a: 1, and the aa of aab
        {"AB", false, false, 4},   // ab, Ab, aB, and the ab of aab
        {"[0-9][0-9]*", true, true, 4}, // 12, 3, 45, 6
        {"x*", true, true, 4},     // x45, xx, x, x: the empty matches are no matches
        {"^a", true, true, 3},     // at line starts only
        {"a$", true, true, 1},
    };
    FileBuffer& b = file({"aaaa aaa", "aa a ab Ab aB", "12 3 x45 xx x", "aab 6 x"});
    for (const auto& c : cases) {
        settings().caseSensitiveSearch = c.caseSensitive;
        settings().regularExpressions = c.regular;
        press(b, 'I', c.text);
    }
    bool complete = false;
    const std::vector<std::int64_t> counts = termCounts(b, &complete);
    EXPECT_TRUE(complete);
    ASSERT_EQ(counts.size(), std::size(cases));
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], cases[i].count) << cases[i].text;
}

// A file larger than a step of the count: the first figures show a +, the
// steps the key loop's wakes make go on to the end, and = shows the counts.
TEST_F(Terms, TheCountGoesOnInStepsAndEqualsTheFixturesCount)
{
    std::string bytes;
    std::string line;
    for (int i = 0; bytes.size() < (40u << 20); ++i) {
        line = "req=" + std::to_string(i % 977) + (i % 13 == 0 ? " ERROR ERRORERROR" : " ok") + "\n";
        bytes += line;
    }
    FileBuffer& b = loaded("big.log", bytes);
    settings().caseSensitiveSearch = 1;
    light(b, {"ERROR", "req=42"});
    bool complete = true;
    termCounts(b, &complete);
    EXPECT_FALSE(complete);
    EXPECT_NE(status().find("+"), std::string::npos) << status();
    for (int i = 0; i < 100 && termCountDue(b); ++i)
        viewKey(b, Key::Wake);
    EXPECT_FALSE(termCountDue(b));
    const std::vector<std::int64_t> counts = termCounts(b, &complete);
    EXPECT_TRUE(complete);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], naiveCount(bytes, "ERROR"));
    EXPECT_EQ(counts[1], naiveCount(bytes, "req=42"));
    EXPECT_EQ(status().find("+"), std::string::npos) << status();
    viewKey(b, '=');
    EXPECT_NE(status().find("1 ERROR " + std::string(groupedCount(counts[0]))), std::string::npos) << status();
}

// The counts shared among threads in small pieces add up to those of one
// pass, each piece counted for every pattern.
TEST(TermCounting, PiecesSharedAmongThreadsAddUpToTheWholeCount)
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += (i % 7 == 0 ? "abab ab\n" : i % 5 == 0 ? "xyz abx\r\n" : "nothing here\n");
    SearchPattern ab("ab", CaseRule::Exact, SearchPattern::Plain);
    SearchPattern expression("a*b", CaseRule::Exact, SearchPattern::Regular);
    SearchPattern folded("XY", CaseRule::IgnoreCase, SearchPattern::Plain);
    const std::vector<std::int64_t> expected = {naiveCount(bytes, "ab"), naiveCount(bytes, "ab"),
                                                naiveCount(bytes, "xy")};
    for (const auto& [threads, piece] : {std::pair{1, std::size_t(1) << 20}, std::pair{2, std::size_t(64)},
                                         std::pair{4, std::size_t(1000)}}) {
        ab.shareWork(threads, piece);
        const MatchCounts counts =
            countMatchesIn({&ab, &expression, &folded}, bytes.data(), bytes.data() + bytes.size(), StopCheck());
        EXPECT_FALSE(counts.stopped);
        EXPECT_EQ(counts.counts, expected) << threads << " threads, pieces of " << piece;
    }
}

} // namespace
