/*
 * Tests CString, a length-counted string, and SubCString, which extracts part of one and can write
 * back into it. The helper str builds a std::string from the text pointer and the stored length,
 * so the length field is checked, not only the C string. The cases pin down the shared empty text,
 * deep copies, 1-based indexing and searches that return 0 for not found, byte-order comparisons,
 * concatenation, and clipping of substring ranges at the source's end.
 */
#include <pellix/cstring.h>
#include <pellix/regexp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string str(const CString& s) { return std::string(static_cast<const char*>(s), s.length()); }

TEST(CString, EmptyStringsShareOneTextAndOwnNothing)
{
    CString a;
    // A null pointer gives the same shared empty text as default construction.
    CString b(static_cast<const char*>(nullptr));
    EXPECT_EQ(a.length(), 0);
    EXPECT_STREQ(a, "");
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
    // A zero-length fill has its own buffer.
    CString c(0);
    EXPECT_STREQ(c, "");
    EXPECT_NE(static_cast<const char*>(c), static_cast<const char*>(a));
    CString d("x");
    // Assigning a null pointer drops the "x" buffer and returns d to the shared empty text.
    d = static_cast<const char*>(nullptr);
    EXPECT_EQ(static_cast<const char*>(d), static_cast<const char*>(a));
}

TEST(CString, FillingConstructors)
{
    EXPECT_EQ(str(CString('x', 3)), "xxx");
    EXPECT_EQ(str(CString(4)), "    ");
    EXPECT_EQ(CString(0).length(), 0);
}

TEST(CString, CopiesNeverShareABuffer)
{
    CString a("abc");
    CString b(a);
    EXPECT_NE(static_cast<const char*>(a), static_cast<const char*>(b));
    // b[1] changes the first character, so operator[] counts from 1.
    b[1] = 'X';
    EXPECT_EQ(str(a), "abc");
    EXPECT_EQ(str(b), "Xbc");
    CString c;
    c = a;
    // Position 3 is the last character of "abc", and only c changes.
    c[3] = 'Z';
    EXPECT_EQ(str(a), "abc");
}

TEST(CString, AssigningFromItselfOrItsOwnText)
{
    CString s("hello");
    CString& alias = s;
    s = alias;
    EXPECT_EQ(str(s), "hello");
    // The right side points into s's own buffer at "llo", so the text must be copied before the
    // old buffer is released.
    s = static_cast<const char*>(s) + 2;
    EXPECT_EQ(str(s), "llo");
    EXPECT_EQ(s.length(), 3);
}

TEST(CString, Indexing)
{
    CString s("abc");
    EXPECT_EQ(s[1], 'a');
    const CString& cs = s;
    // Position length + 1 is the terminator, which reads as NUL through a const reference.
    EXPECT_EQ(cs[cs.length() + 1], '\0');
}

struct SearchCase {
    const char* text;
    int (*search)(const CString&);
    int expected;
};

TEST(CString, SearchesAreOneBasedAndZeroWhenNotFound)
{
    // pos('\0') finds the terminator at length + 1, which is 7 for "banana". An empty string gives
    // 0 for every search, even for "", which matches at 1 in "banana".
    const SearchCase cases[] = {
        {"banana", [](const CString& s) { return s.pos('a'); }, 2},
        {"banana", [](const CString& s) { return s.posr('a'); }, 6},
        {"banana", [](const CString& s) { return s.pos("nan"); }, 3},
        {"banana", [](const CString& s) { return s.pos('z'); }, 0},
        {"banana", [](const CString& s) { return s.pos('\0'); }, 7},
        {"banana", [](const CString& s) { return s.posr('\0'); }, 7},
        {"banana", [](const CString& s) { return s.pos(""); }, 1},
        {"banana", [](const CString& s) { return s.pos("nab"); }, 0},
        {"", [](const CString& s) { return s.pos('\0'); }, 0},
        {"", [](const CString& s) { return s.pos(""); }, 0},
        {"", [](const CString& s) { return s.posr('a'); }, 0},
        {"", [](const CString& s) { return s.posi(""); }, 0},
        // The posi members compare exactly.
        {"abc", [](const CString& s) { return s.posi('A'); }, 0},
        {"abc", [](const CString& s) { return s.posi('b'); }, 2},
        {"abcb", [](const CString& s) { return s.posir('b'); }, 4},
        {"abcb", [](const CString& s) { return s.posir('B'); }, 0},
        {"abc", [](const CString& s) { return s.posi("BC"); }, 0},
        {"abc", [](const CString& s) { return s.posi("bc"); }, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.search(CString(c.text)), c.expected) << "in '" << c.text << "'";
}

TEST(CString, ComparisonsFollowByteOrder)
{
    // Bytes compare as unsigned values. "B" sorts before "a", a prefix sorts before the longer
    // string, and a byte above 0x7F sorts after "z".
    struct Case {
        const char* left;
        const char* right;
        int order; // -1, 0, 1
    } cases[] = {
        {"B", "a", -1}, {"", "a", -1}, {"ab", "abc", -1}, {"abc", "abc", 0},
        {"b", "a", 1}, {"\xe4", "z", 1}, {"", "", 0},
    };
    for (const auto& c : cases) {
        const CString l(c.left);
        const CString r(c.right);
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        EXPECT_EQ(l == r, c.order == 0);
        EXPECT_EQ(l != r, c.order != 0);
        EXPECT_EQ(l < r, c.order < 0);
        EXPECT_EQ(l > r, c.order > 0);
        EXPECT_EQ(l <= r, c.order <= 0);
        EXPECT_EQ(l >= r, c.order >= 0);
        // The same six operators also accept a plain C string on the right.
        EXPECT_EQ(l == c.right, c.order == 0);
        EXPECT_EQ(l != c.right, c.order != 0);
        EXPECT_EQ(l < c.right, c.order < 0);
        EXPECT_EQ(l > c.right, c.order > 0);
        EXPECT_EQ(l <= c.right, c.order <= 0);
        EXPECT_EQ(l >= c.right, c.order >= 0);
    }
}

TEST(CString, ComparingWithARegularExpression)
{
    CString s("xAbx");
    // With 1 as its second argument, "ab" matches the "Ab" in s.
    RegExp re("ab", 1);
    EXPECT_EQ(s == re, 1);
    // A match records where in s it began, here one byte in.
    EXPECT_EQ(re.FirstMatchingChar(), static_cast<const char*>(s) + 1);
    RegExp none;
    // A default-constructed expression matches nothing.
    EXPECT_EQ(s == none, 0);
    RegExp anchored("^ab", 0);
    // "^" anchors the match at the start, so the "ab" inside "cab" is not found.
    EXPECT_EQ(CString("cab") == anchored, 0);
}

TEST(CString, Concatenation)
{
    const CString ab("ab");
    EXPECT_EQ(str(ab + CString("c")), "abc");
    EXPECT_EQ(str(ab + "cd"), "abcd");
    EXPECT_EQ(str(ab + 'z'), "abz");
    EXPECT_EQ(str("x" + ab), "xab");
    EXPECT_EQ((CString() + CString()).length(), 0);
    EXPECT_EQ(str(ab), "ab");
    // Appending NUL makes the length one more than the text.
    const CString withNul = ab + '\0';
    EXPECT_EQ(withNul.length(), 3);
    EXPECT_EQ(std::strlen(withNul), 2u);
}

TEST(SubCString, Extraction)
{
    CString s("hello");
    struct Case {
        int start, count;
        const char* extracted;
    } cases[] = {{2, 3, "ell"}, {4, 10, "lo"}, {5, 1, "o"}, {6, 1, ""}, {2, 0, ""}, {1, 5, "hello"}};
    for (const auto& c : cases) {
        // start is 1-based and the count is clipped at the end: (4, 10) gives "lo". A start one
        // past the end, or a count of 0, gives "".
        SubCString sub(s, c.start, c.count);
        EXPECT_EQ(str(sub), c.extracted) << c.start << "," << c.count;
    }
}

TEST(SubCString, WriteBackKeepsTheSourceLength)
{
    // Write-back copies in place at most count characters, never past the source's end, so the
    // source keeps its length. "XY" over (2, 3) leaves the 'l' at position 4, and "ABCDE" stops
    // after "ABC".
    struct Case {
        int start, count;
        const char* written;
        const char* result;
        const char* extracted;
    } cases[] = {
        {2, 3, "XY", "hXYlo", "ell"},
        {2, 3, "ABCDE", "hABCo", "ell"},
        {5, 3, "XYZ", "hellX", "o"},
        {6, 1, "Z", "hello", ""},
        {1, 5, "", "hello", "hello"},
    };
    for (const auto& c : cases) {
        CString s("hello");
        SubCString sub(s, c.start, c.count);
        // Assignment returns the source string, not the substring.
        CString& back = (sub = CString(c.written));
        EXPECT_EQ(&back, &s);
        EXPECT_EQ(str(s), c.result) << c.start << "," << c.count << " <- " << c.written;
        // The substring keeps the text it extracted, not the text written through it.
        EXPECT_EQ(str(sub), c.extracted);
    }
}

TEST(SubCString, WithoutASourceChangesNothing)
{
    // Without a source the substring is empty, and assigning to it has no effect.
    SubCString sub;
    EXPECT_EQ(static_cast<const CString&>(sub).length(), 0);
    sub = CString("abc");
    EXPECT_EQ(static_cast<const CString&>(sub).length(), 0);
}

} // namespace
