// The search engine without a console: patterns over a buffer's lines, the
// filter's sifting and the byte search, each stopped only by the stop check
// it is given.

#include "filebuffer.h"
#include "hexfind.h"
#include "searchengine.h"
#include "settings.h"
#include "sift.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Each test starts from resetSettings(), and text() replaces the fixture's single buffer, so a
// FileBuffer reference from an earlier text() call must not be used after the next one.
class SearchEngine : public ::testing::Test {
protected:
    void SetUp() override { resetSettings(); }

    // A buffer of the lines, each ended by a line feed, indexed whole.
    FileBuffer& text(const std::vector<std::string>& lines)
    {
        // The bytes are kept in the fixture rather than in a local, because loadBytes is handed a
        // pointer into them and the buffer lives on after text() returns.
        m_bytes.clear();
        for (const std::string& line : lines)
            m_bytes += line + "\n";
        auto* info = new FileInfo;
        info->name = "t.txt";
        m_buffer = std::make_unique<FileBuffer>(info);
        m_buffer->loadBytes(m_bytes.data(), m_bytes.size());
        return *m_buffer;
    }

    std::string m_bytes;
    std::unique_ptr<FileBuffer> m_buffer;
};

// from and to are line indices, and a Backward case gives from above to; a line of -1 means no
// match is expected, and then column and length are not checked.
struct FindCase {
    const char* text;
    bool regular;
    bool caseSensitive;
    std::int64_t from;
    std::int64_t to;
    Direction direction;
    std::int64_t line;
    std::int64_t column;
    std::int64_t length;
};

TEST_F(SearchEngine, FindsTheFirstMatchOfALineInEitherDirection)
{
    FileBuffer& b = text({"alpha beta", "Gamma delta", "beta beta", "", "epsilon"});
    const FindCase cases[] = {
        {"beta", false, true, 0, 4, Direction::Forward, 0, 6, 4},
        {"beta", false, true, 1, 4, Direction::Forward, 2, 0, 4},
        {"beta", false, true, 4, 0, Direction::Backward, 2, 0, 4},
        {"beta", false, true, 1, 0, Direction::Backward, 0, 6, 4},
        {"beta", false, true, 1, 1, Direction::Backward, -1, 0, 0},
        {"gamma", false, true, 0, 4, Direction::Forward, -1, 0, 0},
        {"gamma", false, false, 0, 4, Direction::Forward, 1, 0, 5},
        {"^e.*n$", true, true, 0, 4, Direction::Forward, 4, 0, 7},
        {"a$", true, true, 4, 0, Direction::Backward, 2, 8, 1},
        {"a$", true, true, 1, 0, Direction::Backward, 1, 10, 1},
        {"eps", false, true, 9, 0, Direction::Backward, 4, 0, 3},
    };
    for (const FindCase& c : cases) {
        SearchPattern pattern = searchPatternFor(c.text, c.caseSensitive, c.regular, b);
        // A null error() means the expression compiled, so the search below really runs.
        ASSERT_EQ(pattern.error(), nullptr) << c.text;
        const SearchMatch match = pattern.findInLines(b, c.from, c.to, c.direction);
        const std::string what = std::string(c.text) + " from " + std::to_string(c.from);
        EXPECT_EQ(match.line, c.line) << what;
        if (c.line >= 0) {
            EXPECT_EQ(match.column, c.column) << what;
            EXPECT_EQ(match.length, c.length) << what;
        }
        // No stop check is set on these patterns, so a result must never be marked stopped.
        EXPECT_FALSE(match.stopped) << what;
    }
}

TEST_F(SearchEngine, AMatchInALineTheFilterHidesIsPassedOver)
{
    FileBuffer& b = text({"key 0", "other", "key 2", "key 3", "other", "key 5"});
    b.place.filter = std::make_shared<LineFilter>();
    b.place.filter->lines = {1, 3, 4};
    b.place.filter->looked = 6;
    SearchPattern pattern = searchPatternFor("key", true, false, b);
    EXPECT_EQ(findInShownLines(pattern, b, 0, 5, Direction::Forward).line, 3);
    EXPECT_EQ(findInShownLines(pattern, b, 4, 5, Direction::Forward).line, -1);
    EXPECT_EQ(findInShownLines(pattern, b, 5, 0, Direction::Backward).line, 3);
    EXPECT_EQ(findInShownLines(pattern, b, 2, 0, Direction::Backward).line, -1);
    b.place.filter.reset();
    EXPECT_EQ(findInShownLines(pattern, b, 5, 0, Direction::Backward).line, 5);
}

// The search over blocks of lines, which looks for layout bytes in the same
// pass as for its text, finds what a look at each line as shown finds: a
// raw match whose last letter a backspace overstrikes is none, an
// overstruck one is, layout in another line of the block changes nothing;
// wherever the bytes fall among the blocks of 64 bytes and the end.
TEST_F(SearchEngine, AMatchFoundWithTheLayoutLookIsTheOneTheLineShows)
{
    struct Layout {
        const char* what;
        std::string inLine; // the line that holds the text
        std::string before; // a line before it
        bool regular;
    };
    const Layout layouts[] = {
        {"plain", "key", "aaaa", false},
        {"last letter overstruck by another", "key\bx", "aaaa", false},
        {"text overstruck by itself", "k\bke\bey\by", "aaaa", false},
        {"layout in a line before", "key", "b\bbo\bold", false},
        {"colour before the text", "\x1b[1mkey", "aaaa", false},
        {"expression, last letter overstruck", "key\bx", "aaaa", true},
        {"expression, layout in a line before", "key9", "b\bbo\bold", true},
    };
    for (const Layout& layout : layouts) {
        // Up to two 150-byte lines before the block, and the key moved in steps of 3 up to 138,
        // place the text at many offsets against the 64-byte blocks and close to the line's end.
        for (int before = 0; before < 3; ++before) {
            for (std::size_t at = 0; at < 140; at += 3) {
                std::vector<std::string> lines(static_cast<std::size_t>(before), std::string(150, 'a'));
                lines.push_back(layout.before);
                lines.push_back(std::string(at, 'a') + layout.inLine + "aa");
                lines.push_back("a key9 after");
                FileBuffer& b = text(lines);
                const char* expression = layout.regular ? "key[0-9]*" : "key";
                // true turns on both displayed and coloured matching, and false compares raw
                // bytes, so each layout is checked both ways.
                for (const bool shown : {true, false}) {
                    SearchPattern pattern = searchPatternFor(expression, true, layout.regular, b);
                    pattern.matchDisplayed(shown);
                    pattern.matchColoured(shown);
                    SearchMatch wanted;
                    // The reference looks one line at a time and stops at the first hit; the loop
                    // relies on a default SearchMatch having a negative line, and puts its own
                    // index in place of the line the one-line look reports.
                    for (std::int64_t line = 0; line < b.text.count && wanted.line < 0; ++line) {
                        const LineText t = b.text.line(line);
                        wanted = pattern.findInLine(t.text, static_cast<std::size_t>(t.length), 0);
                        if (wanted.line >= 0)
                            wanted.line = line;
                    }
                    // ASSERT halts at the first disagreement, which keeps the nested loops from
                    // flooding the output.
                    const SearchMatch found = pattern.findInLines(b, 0, b.text.count - 1, Direction::Forward);
                    const std::string what = std::string(layout.what) + (shown ? " shown" : " as bytes") +
                                             ", at " + std::to_string(at) + " after " + std::to_string(before);
                    ASSERT_EQ(found.line, wanted.line) << what;
                    ASSERT_EQ(found.column, wanted.column) << what;
                    ASSERT_EQ(found.length, wanted.length) << what;
                }
            }
        }
    }
}

// An expression that tries every place of a long line, each to its end.
const char* const SlowExpression = "\\(b*\\)[XY]";

// The lines are "first", 3000 'b's and "last bX"; the expression only matches in the last line, so
// the search must work through the long middle line before it gets there.
TEST_F(SearchEngine, OnlyTheStopCheckStopsALongMatchInOneLine)
{
    FileBuffer& b = text({"first", std::string(3000, 'b'), "last bX"});
    int asked = 0;
    SearchPattern pattern = searchPatternFor(SlowExpression, true, true, b);
    // The check answers stop on its third call; asked ending at exactly 3 shows the search quits
    // on the first stop and never asks again.
    pattern.stopWhen([&asked] { return ++asked >= 3; });
    const SearchMatch stopped = pattern.findInLines(b, 0, 2, Direction::Forward);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.line, -1);
    EXPECT_EQ(asked, 3) << "asked until it said stop, then no more";

    // Never stopped, the same search goes past the long line to the match.
    pattern.stopWhen([] { return false; });
    // stopWhen can be called again on the same pattern; the match is "bX" in "last bX", which
    // starts at column 5.
    const SearchMatch found = pattern.findInLines(b, 0, 2, Direction::Forward);
    EXPECT_FALSE(found.stopped);
    EXPECT_EQ(found.line, 2);
    EXPECT_EQ(found.column, 5);

    // A quick look gives up on its own after a few questions.
    SearchPattern near = searchPatternFor(SlowExpression, true, true, b);
    // No stop check is given here, yet the search still comes back stopped on the long line.
    near.lookOnlyNear();
    EXPECT_TRUE(near.findInLines(b, 0, 2, Direction::Forward).stopped);
}

TEST_F(SearchEngine, MatchSpansAreEveryMatchOfAPieceInTheLinesBytes)
{
    FileBuffer& b = text({"ab ab xab"});
    SearchPattern plain = searchPatternFor("ab", true, false, b);
    const LineText line = b.text.line(0);
    std::vector<ByteSpan> spans;
    // Scanning starts at byte 3 of "ab ab xab", so the "ab" at 0 is skipped and the matches at 3
    // and 7 remain; end is one past the match, 7 + 2 = 9.
    matchSpans(plain, line.text, line.length, 3, spans);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].first, 3u);
    EXPECT_EQ(spans[1].first, 7u);
    EXPECT_EQ(spans[1].end, 9u);

    // Matched as displayed: "a" overstruck is shown once, and its span
    // covers the bytes it was drawn from.
    const std::string overstruck = "xa\ba";
    SearchPattern shown = searchPatternFor("xa", true, false, b);
    shown.matchDisplayed(true);
    spans.clear();
    // The four bytes x, a, backspace, a are shown as "xa", so the one span runs from 0 to 4.
    matchSpans(shown, overstruck.data(), overstruck.size(), 0, spans);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].first, 0u);
    EXPECT_EQ(spans[0].end, 4u);
}

TEST_F(SearchEngine, SiftingPicksTheLinesOrTheOthersAndStopsWhenAsked)
{
    // "error two" stays out because its case differs, so filterPattern here matches ERROR with
    // case kept.
    FileBuffer& b = text({"ERROR one", "fine", "error two", "ERROR three", "fine"});
    for (const bool inverted : {false, true}) {
        LineFilter filter;
        filter.text = "ERROR";
        filter.inverted = inverted;
        SearchPattern pattern = filterPattern(filter, b);
        // A true return means the sift finished; looked is then 5, every line of the buffer.
        ASSERT_TRUE(siftFoundLines(b, pattern, filter));
        const std::vector<LineNumber> wanted = inverted ? std::vector<LineNumber>{1, 2, 4} : std::vector<LineNumber>{0, 3};
        EXPECT_EQ(filter.lines.all(), wanted);
        EXPECT_EQ(filter.looked, 5);
    }

    FileBuffer& slow = text({"b", std::string(3000, 'b'), "bX"});
    LineFilter filter;
    filter.text = SlowExpression;
    filter.regular = true;
    SearchPattern pattern = filterPattern(filter, slow);
    pattern.stopWhen([] { return true; });
    // With a check that always says stop, the sift returns false and counts no lines, not even the
    // short line before the long one.
    EXPECT_FALSE(siftFoundLines(slow, pattern, filter));
    EXPECT_EQ(filter.looked, 0) << "a stopped filter has not looked";
}

// The look for bytes shown otherwise finds each kind of them at every place
// of the blocks it takes at once, and nothing in plain text: layout (a
// backspace, bold and underline, also with the top bit set in bytes), and
// colour sequences.
TEST(SearchPattern, TheLookForLayoutFindsItsBytesAnywhereInALongRange)
{
    // found bytes must make layoutIn true when placed alone among 'a's, and passed bytes must
    // leave it false.
    struct Look {
        bool layout, colours, utf8;
        std::vector<unsigned char> found, passed;
    };
    // With utf8 set, 0x82 and 0x93 move from found to passed; 0x1b counts only when colours are
    // looked for, and 0x9b never does here.
    const Look looks[] = {
        {true, false, false, {0x08, 0x02, 0x13, 0x82, 0x93}, {0x1b, '\t', '\n', 0x88, 'a'}},
        {true, false, true, {0x08, 0x02, 0x13}, {0x82, 0x93, 0x1b, '\t'}},
        {false, true, false, {0x1b}, {0x08, 0x02, 0x13, 0x9b}},
        {true, true, false, {0x08, 0x1b, 0x93}, {'\r', 0x7f}},
    };
    for (const Look& look : looks) {
        SearchPattern pattern("x", CaseRule::Exact, SearchPattern::Plain, look.utf8);
        pattern.matchDisplayed(look.layout);
        pattern.matchColoured(look.colours);
        // 63, 64 and 200 bytes test a range just short of one block, exactly one block and several
        // blocks, with the byte at every offset of each.
        for (const std::size_t size : {std::size_t{63}, std::size_t{64}, std::size_t{200}}) {
            for (std::size_t at = 0; at < size; ++at) {
                for (const bool wanted : {true, false}) {
                    for (const unsigned char c : wanted ? look.found : look.passed) {
                        std::string bytes(size, 'a');
                        bytes[at] = static_cast<char>(c);
                        ASSERT_EQ(pattern.layoutIn(bytes.data(), bytes.data() + size), wanted)
                            << "byte " << int(c) << " at " << at << " of " << size;
                    }
                }
            }
        }
    }
}

// A leading '#' marks hex; pairs may be upper or lower case and run together or be spaced, but a
// lone digit, a pair split by a blank, a non-hex letter or nothing after '#' all give nullopt.
TEST(HexFind, HexBytesArePairsOfDigitsWithBlanksBetweenPairs)
{
    const struct {
        const char* typed;
        std::optional<std::string> bytes;
    } cases[] = {
        {"#ff d8 ff", std::string("\xff\xd8\xff")},
        {"#FFd8", std::string("\xff\xd8")},
        {"#00 0a", std::string("\x00\x0a", 2)},
        {"#f", std::nullopt},
        {"#f f", std::nullopt},
        {"#zz", std::nullopt},
        {"#", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexBytes(c.typed), c.bytes) << c.typed;
}

TEST(HexFind, BytesAreFoundForwardFromAnOffsetAndBackBeforeOne)
{
    // The explicit length keeps both NULs, which sit at offsets 2 and 5, each followed by 'c'.
    const std::string data("ab\0cd\0cd ab", 11);
    const auto size = static_cast<std::int64_t>(data.size());
    const std::optional<HexPattern> nul = hexPatternFor("#00 63", true, TextEncoding::Bytes);
    ASSERT_TRUE(nul);
    EXPECT_EQ(findBytesForward(*nul, data.data(), size, 0, {}).offset, 2);
    // Forward from 3 skips the match at 2 and finds the one at 5; from 6 nothing is left.
    EXPECT_EQ(findBytesForward(*nul, data.data(), size, 3, {}).offset, 5);
    EXPECT_EQ(findBytesForward(*nul, data.data(), size, 6, {}).offset, -1);
    // Backward from 5 finds only matches starting before the offset, so the one at 5 is passed
    // over and 2 is reported; from 2 nothing lies before.
    EXPECT_EQ(findBytesBackward(*nul, data.data(), size, 5, {}).offset, 2);
    EXPECT_EQ(findBytesBackward(*nul, data.data(), size, 2, {}).offset, -1);

    // Without '#' the typed AB is searched as text and found in "ab", so case is ignored in this
    // search.
    const std::optional<HexPattern> text = hexPatternFor("AB", false, TextEncoding::Bytes);
    ASSERT_TRUE(text);
    // Backward from the end gives the last match, at 9, not the one at 0.
    const BytesFound last = findBytesBackward(*text, data.data(), size, size, {});
    EXPECT_EQ(last.offset, 9);
    EXPECT_EQ(last.length, 2);
    // A single hex digit gives no pattern at all.
    EXPECT_FALSE(hexPatternFor("#0", true, TextEncoding::Bytes));
}

} // namespace
