// A forward search shared among threads, in pieces cut at line starts:
// whatever the pieces, it finds what one pass finds, and the stop check
// (asked only in the calling thread) ends it.

#include "filebuffer.h"
#include "searchengine.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

class SharedSearch : public ::testing::Test {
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

struct SharedCase {
    const char* what;
    std::string data;
    const char* text;
    bool regular;
    bool caseSensitive;
    bool layout;
    std::int64_t line;
    std::int64_t column;
    std::int64_t length;
};

TEST_F(SharedSearch, FindsTheMatchOnePassFindsWhereverThePiecesAreCut)
{
    const SharedCase cases[] = {
        // Pieces of a few bytes cut right before the matching line, and
        // earlier pieces that match too late in their own lines.
        {"first line after a cut", "aaaa\nbbbb\nkey\nkey\n", "key", false, true, false, 2, 0, 3},
        {"match late in a long piece", "x\nyyyyyyyyyyyyyyyyyykey\nkey\n", "key", false, true, false, 1, 18, 3},
        // A cut between CR and LF would make an empty line of the LF.
        {"no empty line inside CR LF", "ab\r\ncd\r\n\r\nef\n", "^$", true, true, false, 2, 0, 0},
        {"lone CR ends a line", "ab\rcd\r\rxy\n", "^$", true, true, false, 2, 0, 0},
        // The required text " ms" stands in lines the expression does not
        // match before the line it does.
        {"led by the required text", "took 5 ms.\n5 ms later\nit took 12 ms\n", "[0-9][0-9]* ms$", true, true, false,
         2, 8, 5},
        {"required text ignoring case", "no\nan Error: x\n", "ERROR: .", true, false, false, 1, 3, 8},
        {"anchored in the line of the text", "zkey\nkey9\n", "^key[0-9]", true, true, false, 1, 0, 4},
        {"no match at all", "one\ntwo\nthree\n", "four", false, true, false, -1, 0, 0},
        // With layout shown, an overstruck word is matched as displayed.
        {"layout bytes", "plain\nb\bbo\bol\bld\n", "bold", false, true, true, 1, 0, 10},
        {"layout bytes, expression", "plain\nx\nb\bbo\bol\bld\n", "bo.d", true, true, true, 2, 0, 10},
    };
    for (const SharedCase& c : cases) {
        FileBuffer& b = bytes(c.data);
        SearchPattern pattern = searchPatternFor(c.text, c.caseSensitive, c.regular, b);
        pattern.matchDisplayed(c.layout);
        ASSERT_EQ(pattern.error(), nullptr) << c.what;
        pattern.shareWork(1, 1);
        const SearchMatch one = pattern.findInLines(b, 0, b.text.count - 1, Direction::Forward);
        EXPECT_EQ(one.line, c.line) << c.what;
        if (c.line >= 0) {
            EXPECT_EQ(one.column, c.column) << c.what;
            EXPECT_EQ(one.length, c.length) << c.what;
        }
        for (const int threads : {2, 3})
            for (std::size_t piece = 1; piece <= c.data.size(); ++piece) {
                pattern.shareWork(threads, piece);
                const SearchMatch shared = pattern.findInLines(b, 0, b.text.count - 1, Direction::Forward);
                const std::string where =
                    std::string(c.what) + ", " + std::to_string(threads) + " threads, pieces of " + std::to_string(piece);
                EXPECT_EQ(shared.line, one.line) << where;
                EXPECT_EQ(shared.column, one.column) << where;
                EXPECT_EQ(shared.length, one.length) << where;
                EXPECT_FALSE(shared.stopped) << where;
            }
    }
}

TEST_F(SharedSearch, TheStopCheckInTheCallingThreadEndsEveryPiece)
{
    // An expression that takes long over each of many long lines, and a
    // match only at the end.
    std::string data;
    for (int i = 0; i < 16; ++i)
        data += std::string(2000, 'b') + "\n";
    data += "bX\n";
    FileBuffer& b = bytes(data);
    SearchPattern pattern = searchPatternFor("\\(b*\\)[XY]", true, true, b);
    pattern.shareWork(2, 2048);
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    int asked = 0;
    pattern.stopWhen([&] {
        elsewhere |= std::this_thread::get_id() != caller;
        return ++asked >= 2;
    });
    const SearchMatch stopped = pattern.findInLines(b, 0, b.text.count - 1, Direction::Forward);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.line, -1);
    EXPECT_FALSE(elsewhere) << "the stop check is asked only where the search was called";

    // Never stopped, the same search reaches the match.
    pattern.stopWhen([] { return false; });
    const SearchMatch found = pattern.findInLines(b, 0, b.text.count - 1, Direction::Forward);
    EXPECT_FALSE(found.stopped);
    EXPECT_EQ(found.line, 16);
    EXPECT_EQ(found.column, 0);
}

} // namespace
