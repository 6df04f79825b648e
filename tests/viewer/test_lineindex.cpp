#include "buffer_fixture.h"

#include "lineindex.h"
#include "style.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t Mask = LineIndex::OffsetMask;
constexpr std::uint64_t Block = LineIndex::BlockLines;

// Where each line begins, found by the rule alone: a line ends at an LF, a
// CR, a CR LF, or a NUL; the text's last byte ends a line too.
std::vector<std::uint64_t> lineStarts(const std::string& text)
{
    std::vector<std::uint64_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if (c == '\r' || c == '\n' || c == 0)
            starts.push_back(i + 1);
    }
    return starts;
}

// Every line's start and states as one scan from the text's start finds
// them, kept for every line: what the index kept before it was sparse.
std::vector<std::uint64_t> denseEntries(const LineIndex& index, const std::string& text)
{
    FoundLines found;
    found.most = SIZE_MAX;
    IndexScanner scanner(found, index, index.block(0));
    scanner.scan(text.c_str(), text.size(), true);
    return found.entries;
}

// The same, the text given a few bytes at a time: the scan never has a
// whole block of 64 bytes to look at at once, and takes each byte alone.
std::vector<std::uint64_t> byteByByteEntries(const LineIndex& index, const std::string& text)
{
    FoundLines found;
    found.most = SIZE_MAX;
    IndexScanner scanner(found, index, index.block(0));
    for (std::size_t available = 0; available < text.size();) {
        available = std::min(text.size(), available + 31);
        scanner.scan(text.c_str(), available, available == text.size());
    }
    if (text.empty())
        scanner.scan(text.c_str(), 0, true);
    return found.entries;
}

// Every line of the index read through a lookup, in order, backwards and by
// the offsets of its lines, against the dense entries, which are those of a
// scan that takes the bytes one at a time.
void expectSameAsDense(const LineIndex& index, const std::string& text, const std::string& name)
{
    const std::vector<std::uint64_t> dense = denseEntries(index, text);
    ASSERT_EQ(dense, byteByByteEntries(index, text)) << name;
    const std::vector<std::uint64_t> starts = lineStarts(text);
    ASSERT_EQ(index.published(), starts.size()) << name;
    ASSERT_EQ(dense.size(), starts.size()) << name;
    LineLookup::Source source{&index, text.c_str(), text.size(), index.published(), true};
    LineLookup lookup;
    const std::uint64_t lines = index.published();
    for (std::uint64_t i = 0; i < lines; ++i) {
        ASSERT_EQ(lookup.offset(source, i), starts[i]) << name << " line " << i;
        ASSERT_EQ(lookup.states(source, i), dense[i] >> LineIndex::OffsetBits) << name << " line " << i;
        if (i + 1 < lines) {
            ASSERT_EQ(lookup.nextOffset(source, i), starts[i + 1]) << name << " line " << i;
        }
    }
    // Backwards, a prime step apart, so that each look is at a block not kept.
    for (std::uint64_t i = lines; i-- > 0;) {
        ASSERT_EQ(lookup.offset(source, i), starts[i]) << name << " back " << i;
        ASSERT_EQ(lookup.states(source, i), dense[i] >> LineIndex::OffsetBits) << name << " back " << i;
        i -= std::min<std::uint64_t>(i, 4093);
    }
    for (std::uint64_t i = 0; i < lines; ++i) {
        ASSERT_EQ(lookup.lineHolding(source, starts[i]), i) << name << " holding " << i;
        if (i + 1 < lines && starts[i + 1] > starts[i] + 1) {
            ASSERT_EQ(lookup.lineHolding(source, starts[i + 1] - 1), i) << name << " holding end of " << i;
        }
    }
    EXPECT_EQ(index.publishedLast(), starts.back()) << name;
    // No block holds more lines than a block's rescan may have to take.
    for (std::uint64_t k = 1; k < index.publishedBlocks(); ++k)
        ASSERT_LE(index.block(k).line - index.block(k - 1).line, Block) << name << " block " << k;
}

std::string repeated(std::uint64_t n, const std::function<std::string(std::uint64_t)>& line)
{
    std::string text;
    for (std::uint64_t i = 0; i < n; ++i)
        text += line(i);
    return text;
}

struct Case {
    std::string name;
    std::string text;
};

std::vector<Case> edgeCases()
{
    const auto plain = [](std::uint64_t i) { return "line " + std::to_string(i) + "\n"; };
    return {
        {"empty", ""},
        {"no line end", "just one line"},
        {"a block less one", repeated(Block - 1, plain)},
        {"a block", repeated(Block, plain)},
        {"a block and one", repeated(Block + 1, plain)},
        {"a block and an unended line", repeated(Block, plain) + "last"},
        {"three blocks and one", repeated(3 * Block + 1, plain)},
        {"empty lines", std::string(3 * Block + 7, '\n')},
        {"CR LF", repeated(2 * Block + 3, [](std::uint64_t i) { return "crlf " + std::to_string(i) + "\r\n"; })},
        {"CR alone and a CR at the end",
         repeated(Block + 9, [](std::uint64_t i) { return i % 3 ? "cr\r" : "lf\n"; }) + "\r"},
        {"long lines make blocks by bytes",
         repeated(40, [](std::uint64_t i) { return std::string(100000 + i, 'x') + "\n"; }) +
             repeated(Block + 5, plain)},
        {"one huge line among short ones",
         repeated(100, plain) + std::string(3 << 20, 'h') + "\n" + repeated(Block, plain)},
        {"bold and underline across block edges",
         repeated(3 * Block, [](std::uint64_t i) {
             return std::string(i % 1500 == 0 ? "\x02" : "") + (i % 2100 == 7 ? "\x93" : "") + "layout\n";
         })},
        {"binary from the middle on",
         repeated(Block + 100, plain) + std::string("\0nul\x02", 5) + repeated(Block, plain)},
    };
}

TEST(SparseLineIndex, LineNumbersMatchADenseCountAcrossBlockEdges)
{
    for (const Case& c : edgeCases()) {
        LineIndex index;
        IndexScanner scanner(index, nullptr);
        scanner.scan(c.text.c_str(), c.text.size(), true);
        index.publish();
        expectSameAsDense(index, c.text, c.name);
        // Sparse: a few blocks for many lines.
        EXPECT_LE(index.publishedBlocks(), index.published() / Block + c.text.size() / LineIndex::BlockBytes + 1)
            << c.name;
    }
}

// Scanned as a stream arrives, in pieces that split CR LF pairs and lines:
// at every step the lines published read as the lines of what arrived.
TEST(SparseLineIndex, AnIndexThatGrowsWhileItIsReadKeepsEveryLineExact)
{
    const std::string text = repeated(3 * Block, [](std::uint64_t i) {
        return std::string(i % 5000 == 0 ? "\x02" : "") + "grow " + std::to_string(i) + (i % 7 ? "\n" : "\r\n");
    });
    LineIndex index;
    IndexScanner scanner(index, nullptr);
    LineLookup lookup;
    const std::vector<std::uint64_t> starts = lineStarts(text);
    const std::vector<std::uint64_t> dense = [&] {
        LineIndex whole;
        IndexScanner wholeScanner(whole, nullptr);
        return denseEntries(whole, text);
    }();
    for (std::size_t available = 0; available < text.size();) {
        available = std::min(text.size(), available + 7919);
        const bool ended = available == text.size();
        scanner.scan(text.c_str(), available, ended);
        index.publish();
        const std::uint64_t lines = index.published();
        LineLookup::Source source{&index, text.c_str(), available, lines, ended};
        ASSERT_EQ(index.publishedLast(), starts[lines - 1]) << available;
        // The last lines, which lie in the block still growing, and a few
        // before them.
        for (std::uint64_t i = lines > 10 ? lines - 10 : 0; i < lines; ++i) {
            ASSERT_EQ(lookup.offset(source, i), starts[i]) << available << " line " << i;
            ASSERT_EQ(lookup.states(source, i), dense[i] >> LineIndex::OffsetBits) << available << " line " << i;
        }
        ASSERT_EQ(lookup.offset(source, lines / 2), starts[lines / 2]) << available;
    }
    expectSameAsDense(index, text, "grown");
}

// A second index found from a line start on is taken over as if one scan
// had found all the lines.
TEST(SparseLineIndex, AnIndexTakenOverReadsAsOne)
{
    const std::string text =
        repeated(2 * Block + 77, [](std::uint64_t i) { return "half " + std::to_string(i) + "\n"; });
    const std::uint64_t middle = lineStarts(text)[Block + 1000];
    LineIndex first;
    IndexScanner firstScanner(first, nullptr);
    firstScanner.scan(text.c_str(), middle, false);
    LineIndex second;
    IndexScanner secondScanner(second, nullptr, middle);
    secondScanner.scan(text.c_str(), text.size(), true);
    ASSERT_TRUE(firstScanner.takeOver(secondScanner, second));
    first.publish();
    expectSameAsDense(first, text, "taken over");
}

// Cases of a style with syntax: comments and continued directives whose
// states run across block edges.
class SparseSyntax : public BufferFixture {};

TEST_F(SparseSyntax, SyntaxStatesAcrossBlockEdgesMatchADenseScan)
{
    write("c.set", "Style C ( *.c )\n{\n"
                   "  RESERVED => int\n"
                   "  STRINGS => \"\n"
                   "  OPENCOMMENT => /*\n"
                   "  CLOSECOMMENT => */\n"
                   "  SINGLELINECOMMENT => //\n"
                   "  OPENPREPROCESSOR => #\n"
                   "  LINECONTINUATION => \\\n"
                   "}\n");
    ASSERT_TRUE(styleSet().load(path("c.set").c_str()).ok);
    const Style* style = styleSet().styles().at(0);
    ASSERT_TRUE(style->hasTokens());
    const std::string text = repeated(4 * Block, [](std::uint64_t i) -> std::string {
        if (i == Block - 3)
            return "/* a comment over the first block's edge\n";
        if (i == Block + 5)
            return "the end */ int x;\n";
        if (i >= 2 * Block - 2 && i < 2 * Block + 2)
            return "#define LONG \\\n";
        if (i % 3000 == 0 || i % Block == Block - 1)
            return "  # directive after blanks\n";
        if (i % 2500 == 0)
            return "\x02 bold \"string /* not a comment\"\n";
        return "int v" + std::to_string(i) + " = 1; // note\n";
    });
    for (bool readsAhead : {false, true}) {
        LineIndex index;
        IndexScanner scanner(index, style);
        scanner.readsAhead(readsAhead);
        scanner.scan(text.c_str(), text.size(), true);
        index.publish();
        ASSERT_EQ(index.syntax(), style);
        expectSameAsDense(index, text, readsAhead ? "syntax, reading ahead" : "syntax");
    }
}

// Through the buffer: a line's start, text and the line of a byte, over a
// file of many blocks.
class SparseBuffer : public BufferFixture {};

TEST_F(SparseBuffer, LinesOfAFileOfManyBlocksReadExactly)
{
    const std::string text = repeated(5 * Block + 3, [](std::uint64_t i) {
        return "row " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    });
    FileBuffer& b = loaded("many.txt", text);
    ASSERT_EQ(b.text.count, static_cast<std::int64_t>(5 * Block + 3));
    const std::vector<std::uint64_t> starts = lineStarts(text);
    for (std::int64_t i : {std::int64_t(0), std::int64_t(Block - 1), std::int64_t(Block), std::int64_t(3 * Block + 17),
                           b.text.count - 1}) {
        EXPECT_EQ(b.text.lineStart(i), static_cast<std::int64_t>(starts[static_cast<std::size_t>(i)])) << i;
        EXPECT_EQ(b.text.lineHolding(static_cast<std::int64_t>(starts[static_cast<std::size_t>(i)]) + 2), i) << i;
        const LineText line = b.text.line(i);
        EXPECT_EQ(std::string(line.text, line.length), "row " + std::to_string(i)) << i;
    }
}

} // namespace
