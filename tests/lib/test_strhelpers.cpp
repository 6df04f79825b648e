/*
 * Checks the library's C-string helpers: case-insensitive searches that return a pointer into
 * their text, case change and trimming that return new strings, formatting into a string that
 * grows as needed, copying that takes its length from the text, and reading a version number out
 * of a revision keyword.
 */
#include <pellix/cstring.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Offset of a found pointer in its text, or -1 for null.
long offset(const char* text, const char* found) { return found ? found - text : -1; }

TEST(StringHelpers, CaseInsensitiveSearches)
{
    struct Case {
        const char* text;
        const char* sub;
        long at;
    } cases[] = {
        {"Hello World", "WORLD", 6}, {"abc", "", 0}, {"", "", 0}, {"", "a", -1},
        {"aaab", "AAB", 1}, {"abc", "abcd", -1}, {"xyz", "Q", -1}, {"a[b", "[B", 1},
        {"\xe9", "\xc9", -1}, // only a to z fold
    };
    // offset turns each result into a position, so a failed search and the table's -1 compare
    // alike; an empty sub is found at 0, even in empty text.
    for (const auto& c : cases)
        EXPECT_EQ(offset(c.text, strstri(c.text, c.sub)), c.at) << c.text << " / " << c.sub;

    const char* abc = "abc";
    EXPECT_EQ(offset(abc, strchri(abc, 'B')), 1);
    EXPECT_EQ(offset(abc, strchri(abc, 'z')), -1);
    // Searching for the NUL finds the terminator, as strchr does: offset 3 in "abc".
    EXPECT_EQ(offset(abc, strchri(abc, 0)), 3);
    const char* banana = "banana";
    // strrchri gives the last match: in "banana" the last a is at 5 and the last n at 4.
    EXPECT_EQ(offset(banana, strrchri(banana, 'A')), 5);
    EXPECT_EQ(offset(banana, strrchri(banana, 'N')), 4);
    EXPECT_EQ(offset(banana, strrchri(banana, 'q')), -1);
    EXPECT_EQ(offset(abc, strrchri(abc, 0)), 3);
}

TEST(StringHelpers, CaseAndTrimming)
{
    EXPECT_STREQ(upperCase("Path\\file.c"), "PATH\\FILE.C");
    // Bytes above the ASCII range pass through upper-casing unchanged, and only the letter is
    // raised.
    EXPECT_STREQ(upperCase("\xe9z"), "\xe9Z");
    // leftTrim drops everything from the last blank on; rightTrim drops leading blanks.
    struct Case {
        const char* in;
        const char* left;
        const char* right;
    } cases[] = {
        {"one two three", "one two", "one two three"},
        {"word  ", "word ", "word  "},
        {"word", "word", "word"},
        {"   x y ", "   x y", "x y "},
        {"    ", "   ", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const CString in(c.in);
        EXPECT_STREQ(leftTrim(in), c.left) << "'" << c.in << "'";
        EXPECT_STREQ(rightTrim(in), c.right) << "'" << c.in << "'";
        // The input still holds its text after both trims, so each trim returns a new string.
        EXPECT_STREQ(in, c.in);
    }
}

TEST(StringHelpers, FormatHasNoLengthLimit)
{
    EXPECT_STREQ(sformat("%s-%03d", "a", 7), "a-007");
    EXPECT_EQ(sformat("%s", "").length(), 0);
    const std::string big(5000, 'q');
    const CString formatted = sformat("<%s>", big.c_str());
    // 5000 bytes plus the two brackets give 5002, so the whole text arrives and nothing is cut at
    // a fixed size.
    EXPECT_EQ(formatted.length(), 5002);
    EXPECT_EQ(std::string(formatted), "<" + big + ">");
}

TEST(StringHelpers, CopyTakesTheLengthFromTheText)
{
    const CString withNul = CString("ab") + '\0';
    ASSERT_EQ(withNul.length(), 3);
    // withNul holds three bytes, but copyOf stops at the first NUL, so the copy has length 2 and a
    // buffer of its own.
    const CString copy = copyOf(withNul);
    EXPECT_EQ(copy.length(), 2);
    EXPECT_STREQ(copy, "ab");
    EXPECT_NE(static_cast<const char*>(copy), static_cast<const char*>(withNul));
}

TEST(StringHelpers, VersionStamps)
{
    struct Case {
        const char* keyword;
        const char* version;
    } cases[] = {
        {"$Revision: 1.5 $", "1.05"}, {"$Revision: 2.2 $", "2.02"}, {"$Revision: 1.12 $", "1.12"},
        {"$Revision: 1.2.3.4 $", "1.02.03.04"}, {"$Revision: 1.2.3 $", "1.02.03.00"},
        {"$Revision: 7 $", "7.00"}, {"Revision 1.5", ""}, {"$Revision: exp $", "x.xx"},
        {"$Revision 1.5 $", "x.xx"}, {"$Revision:", "x.xx"}, {"$Revision: 3.4$", "3.04"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(getRCSVersion(c.keyword), c.version) << c.keyword;
    // A keyword longer than the buffer is cut, not overflowed.
    const std::string huge = "$Revision: 1." + std::string(300, '9') + " $";
    EXPECT_LT(std::string(getRCSVersion(huge.c_str())).size(), 128u);
}

} // namespace
