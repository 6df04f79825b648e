// The filter's sifting shared among threads, in pieces cut at line starts:
// whatever the pieces, it picks the lines a sift in one thread picks (each
// of them a line the pattern matches on its own), and the stop check, asked
// only in the calling thread, ends it with nothing looked at.

#include "filebuffer.h"
#include "searchengine.h"
#include "settings.h"
#include "sift.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class SharedSift : public ::testing::Test {
protected:
    void SetUp() override { resetSettings(); }

    // A buffer of the bytes as they are, indexed whole.
    FileBuffer& bytes(const std::string& data)
    {
        m_bytes = data;
        auto* info = new FileInfo;
        info->name = "t.txt";
        m_buffer = std::make_unique<FileBuffer>(info);
        m_buffer->loadBytes(m_bytes.data(), m_bytes.size());
        return *m_buffer;
    }

    std::string m_bytes;
    std::unique_ptr<FileBuffer> m_buffer;
};

struct SiftCase {
    const char* what;
    std::string data;
    const char* text;
    bool regular;
    bool caseSensitive;
    bool layout;
};

// The lines the filter shows, sifted with the work shared as given.
std::vector<LineNumber> sifted(FileBuffer& b, const SiftCase& c, bool inverted, int threads, std::size_t piece)
{
    LineFilter filter;
    filter.text = c.text;
    filter.regular = c.regular;
    filter.caseSensitive = c.caseSensitive;
    filter.inverted = inverted;
    SearchPattern pattern = filterPattern(filter, b);
    pattern.matchDisplayed(c.layout);
    pattern.shareWork(threads, piece);
    EXPECT_TRUE(siftFoundLines(b, pattern, filter)) << c.what;
    EXPECT_EQ(filter.looked, b.text.count) << c.what;
    return filter.lines.all();
}

// The lines with a match numbered by the line ends the pieces count (the
// sift checks their sum against the line index, and numbers them with the
// index when it differs): the sum is the index's, and so is each number.
std::vector<LineNumber> numbered(FileBuffer& b, const SiftCase& c, int threads, std::size_t piece)
{
    SearchPattern pattern = searchPatternFor(c.text, c.caseSensitive, c.regular, b);
    pattern.matchDisplayed(c.layout);
    pattern.shareWork(threads, piece);
    const LineText last = b.text.line(b.text.count - 1);
    const MatchedLines matched = pattern.linesWithMatchIn(b.text.data, last.text + last.length);
    EXPECT_FALSE(matched.stopped);
    EXPECT_EQ(matched.allLineEnds(), b.text.count - 1) << c.what;
    std::vector<LineNumber> lines;
    matched.forEach([&](std::int64_t line) { lines.push_back(line); });
    return lines;
}

TEST_F(SharedSift, PicksTheLinesOneThreadPicksWhereverThePiecesAreCut)
{
    const SiftCase cases[] = {
        // Matches on the first and the last line of pieces of every size,
        // and on a last line without a line end.
        {"first and last lines of pieces", "key a\nb\nc key\nkey\nd\n\nkeykey\nx\nkey", "key", false, true, false},
        {"lines of one match each", "key\nkey\nkey\nkey\n", "key", false, true, false},
        {"ignoring case", "Key\nno\nkEY here\nk e y\n", "KEY", false, false, false},
        // A CR LF is one line end and never a cut; a lone CR ends a line.
        {"CR LF", "key\r\nx\r\n\r\nkey\r\nz\r\nakey\r\n", "key", false, true, false},
        {"lone CR", "a\rkey\r\rb\rkey\r\n\rc", "key", false, true, false},
        {"empty lines among CR LF and CR", "ab\r\n\r\ncd\r\r\n\n\rx", "^$", true, true, false},
        {"NUL ends lines", std::string("key\0b\0\nkey\0", 11) + "zz\n", "key", false, true, false},
        // With layout shown, an overstruck word is matched as displayed,
        // and its bytes as such are not.
        {"layout bytes", "plain\nb\bbo\bol\bld\nbold\nb\bxold\nbo\x02ld\n", "bold", false, true, true},
        {"layout bytes, expression", "x\nb\bbo\bol\bld\ny\nbxld\n", "^bo.d$", true, true, true},
        {"expression led by its required text", "took 5 ms.\n5 ms later\nit took 12 ms\n7 ms\n", "[0-9] ms$", true,
         true, false},
        {"no match", "one\ntwo\nthree\n", "four", false, true, false},
    };
    for (const SiftCase& c : cases) {
        FileBuffer& b = bytes(c.data);
        for (const bool inverted : {false, true}) {
            const std::string what = std::string(c.what) + (inverted ? ", inverted" : "");
            const std::vector<LineNumber> one = sifted(b, c, inverted, 1, 1);
            // Each line picked in one thread is one the pattern matches on
            // its own (or does not, inverted), and no other line is.
            SearchPattern pattern = searchPatternFor(c.text, c.caseSensitive, c.regular, b);
            pattern.matchDisplayed(c.layout);
            std::vector<LineNumber> alone;
            for (LineNumber i = 0; i < b.text.count; ++i) {
                const LineText line = b.text.line(i);
                if ((pattern.findInLine(line.text, line.length, 0).line >= 0) != inverted)
                    alone.push_back(i);
            }
            EXPECT_EQ(one, alone) << what;
            for (const int threads : {2, 3})
                for (std::size_t piece = 1; piece <= c.data.size(); ++piece) {
                    const std::string where = what + ", " + std::to_string(threads) + " threads, pieces of " +
                                              std::to_string(piece);
                    EXPECT_EQ(sifted(b, c, inverted, threads, piece), one) << where;
                    if (!inverted) {
                        EXPECT_EQ(numbered(b, c, threads, piece), one) << where;
                    }
                }
        }
    }
}

// Over many rounds of pieces, each numbered on its own, the numbers go on
// from round to round.
TEST_F(SharedSift, LinesKeepTheirNumbersOverManyRoundsOfPieces)
{
    std::string data;
    std::vector<LineNumber> wanted;
    for (int i = 0; i < 3000; ++i) {
        const bool keep = i % 7 == 0 || (i >= 1000 && i < 1040);
        data += "line " + std::to_string(i) + (keep ? " keep" : "") + (i % 5 == 0 ? "\r\n" : "\n");
        if (keep)
            wanted.push_back(i);
    }
    FileBuffer& b = bytes(data);
    const SiftCase c{"many rounds", data, "keep", false, true, false};
    for (const std::size_t piece : {std::size_t(1), std::size_t(100), std::size_t(4096)}) {
        EXPECT_EQ(sifted(b, c, false, 2, piece), wanted) << "pieces of " << piece;
        const std::vector<LineNumber> others = sifted(b, c, true, 2, piece);
        ASSERT_EQ(others.size() + wanted.size(), static_cast<std::size_t>(b.text.count)) << "pieces of " << piece;
        EXPECT_EQ(others.front(), 1);
        EXPECT_EQ(others.back(), 2999);
    }
}

TEST_F(SharedSift, TheStopCheckInTheCallingThreadStopsItWithNothingLookedAt)
{
    // An expression that takes long over each of many long lines.
    std::string data;
    for (int i = 0; i < 16; ++i)
        data += std::string(2000, 'b') + "\n";
    data += "bX\n";
    FileBuffer& b = bytes(data);
    LineFilter filter;
    filter.text = "\\(b*\\)[XY]";
    filter.regular = true;
    SearchPattern pattern = filterPattern(filter, b);
    pattern.shareWork(2, 2048);
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    int asked = 0;
    pattern.stopWhen([&] {
        elsewhere |= std::this_thread::get_id() != caller;
        return ++asked >= 2;
    });
    EXPECT_FALSE(siftFoundLines(b, pattern, filter));
    EXPECT_EQ(filter.looked, 0) << "a stopped filter has not looked";
    EXPECT_FALSE(elsewhere) << "the stop check is asked only where the filter was made";

    // Never stopped, the same sift picks the last line.
    LineFilter again;
    again.text = filter.text;
    again.regular = true;
    pattern.stopWhen([] { return false; });
    ASSERT_TRUE(siftFoundLines(b, pattern, again));
    EXPECT_EQ(again.lines.all(), std::vector<LineNumber>{16});
}

} // namespace
