// The lines a filter shows, kept as runs or as a bitmap, against the plain
// ascending list they stand for.

#include "shownlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Every question asked of the compact lines answered as the list answers it,
// for each line up to a little past the last.
void expectSameAs(const ShownLines& shown, const std::vector<LineNumber>& list, const std::string& what)
{
    ASSERT_EQ(shown.size(), static_cast<std::int64_t>(list.size())) << what;
    for (std::size_t i = 0; i < list.size(); ++i)
        ASSERT_EQ(shown[static_cast<std::int64_t>(i)], list[i]) << what << " index " << i;
    const LineNumber last = list.empty() ? 0 : list.back();
    for (LineNumber line = -1; line <= last + 70; ++line) {
        const auto before = std::lower_bound(list.begin(), list.end(), line) - list.begin();
        ASSERT_EQ(shown.countBefore(line), before) << what << " line " << line;
        ASSERT_EQ(shown.contains(line), std::binary_search(list.begin(), list.end(), line)) << what << " line " << line;
    }
}

TEST(ShownLines, RunsAndTheBitmapAnswerAsTheListOfLines)
{
    // Ranges of lines added in order: at block and word edges (64, 512),
    // one line alone, ranges that cross several blocks, gaps of empty blocks.
    struct Range {
        LineNumber first;
        LineNumber end;
    };
    const struct {
        const char* name;
        std::vector<Range> ranges;
    } cases[] = {
        {"none", {}},
        {"line 0 alone", {{0, 1}}},
        {"one run", {{5, 900}}},
        {"word edges", {{63, 65}, {127, 129}, {511, 513}}},
        {"block edges", {{0, 512}, {512, 1024}, {1535, 1537}}},
        {"across blocks", {{100, 3000}, {3001, 3002}, {5000, 5200}}},
        {"empty blocks between", {{3, 4}, {4000, 4001}, {9000, 9003}}},
    };
    for (const auto& c : cases) {
        ShownLines byRange;
        ShownLines byLine;
        std::vector<LineNumber> list;
        for (const Range& r : c.ranges) {
            byRange.pushRange(r.first, r.end);
            for (LineNumber line = r.first; line < r.end; ++line) {
                byLine.push_back(line);
                list.push_back(line);
            }
        }
        expectSameAs(byRange, list, std::string(c.name) + " by range");
        expectSameAs(byLine, list, std::string(c.name) + " by line");
    }
}

// Many short runs give way to the bitmap, which answers the same and takes
// a bit a line, never 8 bytes a shown line; a few runs of a long file stay
// runs.
TEST(ShownLines, ManyRunsBecomeABitmapAndFewStayRuns)
{
    std::mt19937 random(7);
    ShownLines shown;
    std::vector<LineNumber> list;
    LineNumber line = 0;
    for (int i = 0; i < 20000; ++i) {
        line += 1 + static_cast<LineNumber>(random() % 9);
        const LineNumber length = 1 + static_cast<LineNumber>(random() % 3);
        shown.pushRange(line, line + length);
        for (LineNumber l = line; l < line + length; ++l)
            list.push_back(l);
        line += length;
    }
    EXPECT_TRUE(shown.isBitmap());
    expectSameAs(shown, list, "random runs");
    // A bit a line, with room to grow: well under a byte a shown line.
    EXPECT_LT(shown.memoryBytes(), static_cast<std::size_t>(line) / 2);
    EXPECT_LT(shown.memoryBytes(), static_cast<std::size_t>(shown.size()));

    ShownLines few;
    few.pushRange(10, 20);
    few.push_back(50'000'000);
    few.pushRange(90'000'000, 90'000'005);
    EXPECT_FALSE(few.isBitmap());
    EXPECT_LT(few.memoryBytes(), 1024u);
    EXPECT_EQ(few.size(), 16);
    EXPECT_EQ(few[10], 50'000'000);
    EXPECT_EQ(few[15], 90'000'004);
    EXPECT_EQ(few.countBefore(90'000'002), 13);
    EXPECT_TRUE(few.contains(90'000'000));
    EXPECT_FALSE(few.contains(50'000'001));

    // Cleared, it starts again as runs.
    shown.clear();
    EXPECT_FALSE(shown.isBitmap());
    EXPECT_TRUE(shown.empty());
    shown.push_back(3);
    expectSameAs(shown, {3}, "after clear");
}

} // namespace
