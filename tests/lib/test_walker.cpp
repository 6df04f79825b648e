/*
 * Tests FileExp2RegExp, which turns a file pattern into a RegExp matched against a bare name
 * without regard to case. It also tests FileTreeWalker, which walks down from a pattern's folder
 * to a given depth and calls its hooks: found for each matching entry, searching on entering a
 * directory and dirFinished on leaving it. RecordingWalker keeps what the hooks receive, and
 * WalkFs builds a small tree in a temporary directory for each test.
 */
#include <pellix/dir.h>

#include "tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string str(const CString& s) { return static_cast<const char*>(s); }

struct PatternCase {
    const char* fexp;
    const char* name;
    int matches;
};

TEST(FileExp2RegExp, WildcardsBracketsAndLiterals)
{
    // * matches any run of characters but never a path separator or a drive colon, and ? matches
    // exactly one character. Elsewhere, $ and + stand for themselves. After a bracket set, +n
    // means one to n of the set, +n-m means between m and n, and + with no number means exactly
    // one.
    const PatternCase cases[] = {
        {"*.txt", "README.TXT", 1},
        {"*.txt", "a.txt", 1},
        {"*.txt", ".txt", 1},
        {"*.txt", "a.txt.bak", 0},
        {"*.txt", "atxt", 0},
        {"*.txt", "dir\\a.txt", 0},
        {"*.txt", "dir/a.txt", 0},
        {"*.txt", "c:a.txt", 0},
        {"a?c", "abc", 1},
        {"a?c", "aXc", 1},
        {"a?c", "ac", 0},
        {"x$y", "X$Y", 1},
        {"x$y", "xy", 0},
        {"*", "my file \xc3\xa9", 1},
        {"[a-c]*.txt", "b1.txt", 1},
        {"[a-c]*.txt", "d1.txt", 0},
        {"[0-9]+3.log", "123.log", 1},
        {"[0-9]+3.log", "1.log", 1},
        {"[0-9]+3.log", "1234.log", 0},
        {"[0-9]+3.log", ".log", 0},
        {"[0-9]+x", "5x", 1},
        {"[0-9]+x", "55x", 0},
        {"[0-9]+4-2", "12", 1},
        {"[0-9]+4-2", "1234", 1},
        {"[0-9]+4-2", "1", 0},
        {"[0-9]+4-2", "12345", 0},
        {"a+b", "a+b", 1},
        {"a+b", "aab", 0},
    };
    for (const PatternCase& c : cases) {
        RegExp re = FileExp2RegExp(c.fexp);
        EXPECT_EQ(re.match(c.name), c.matches) << c.fexp << " against " << c.name;
    }
}

// Two ways a pattern lost its end anchor (found by the fuzzer): a newline
// ends a regular expression, so "q+b\n" matched every name that began with
// "q+b"; a backslash escaped what followed it, at the end the closing "$".
TEST(FileExp2RegExp, PatternsKeepTheirEndAnchor)
{
    // A newline in the pattern is a literal character that the name must hold at that place, and a
    // backslash matches only a backslash.
    const PatternCase cases[] = {
        {"q+b\n", "q+b\n", 1},   {"q+b\n", "q+b", 0},          {"q+b\n", "q+b\nx", 0},
        {"q+b\n", "q+bx", 0},     {"bad\nna*", "BAD\nNAME", 1}, {"bad\nna*", "badXname", 0},
        {"?\n?", "a\nb", 1},     {"?\n?", "a\tb", 0},
        // A backslash escaped what followed it, at the end the "$" anchor.
        {"a\\", "a\\", 1},      {"a\\", "a$b", 0},            {"a\\", "a$", 0},
        {"\\\\", "\\\\", 1},   {"\\\\", "\\\\x", 0},        {"a\\.c", "a\\.c", 1},
    };
    for (const PatternCase& c : cases) {
        RegExp re = FileExp2RegExp(c.fexp);
        EXPECT_EQ(re.match(c.name), c.matches) << c.fexp << " against " << c.name;
    }
}

TEST(FileExp2RegExp, FewestAboveMostDoesNotCompile)
{
    // The count asks for at least 4 but at most 2, so the RegExp fails to compile, re_error is 46,
    // and every name fails to match.
    RegExp re = FileExp2RegExp("[0-9]+2-4");
    EXPECT_EQ(RegExp::re_error, 46);
    for (const char* name : {"1", "12", "123", "1234"})
        EXPECT_EQ(re.match(name), 0) << name;
}

// Records what the hooks see; found returns 0 from the stopAt-th match on.
class RecordingWalker : public FileTreeWalker {
public:
    explicit RecordingWalker(int stopAt = 0) : FileTreeWalker(nullptr), m_stopAt(stopAt) {}

    int found(const Dirent& entry) override
    {
        reported.push_back(str(entry.fullName()));
        // With m_stopAt 0 every match continues the walk; with 3 the first two return 1 and the
        // third returns 0.
        return m_stopAt == 0 || static_cast<int>(reported.size()) < m_stopAt;
    }
    // The directory hooks are const, so the lists they fill are mutable.
    void searching(const CString& dir) const override { entered.push_back(str(dir)); }
    int dirFinished(const CString& dir) const override
    {
        left.push_back(str(dir));
        return 1;
    }

    std::vector<std::string> sortedReports() const
    {
        std::vector<std::string> out = reported;
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<std::string> reported;
    mutable std::vector<std::string> entered;
    mutable std::vector<std::string> left;

private:
    int m_stopAt;
};

class WalkFs : public ::testing::Test {
protected:
    // PATHSEP stays unset for the fixture's life, so no setting from the environment reaches the
    // walk.
    WalkFs() : m_sep("PATHSEP", nullptr)
    {
        tmp.file("a.c");
        tmp.file("b.txt");
        tmp.dir("sub");
        tmp.file("sub/c.c");
        tmp.dir("sub/deep");
        tmp.file("sub/deep/d.C");
        tmp.dir("x.c"); // a directory whose name matches
        // A link back up: reported, never entered.
        symlink("..", (tmp / "sub/up").c_str());
    }

    std::string inTmp(const std::string& rest) const { return tmp / rest; }

    TempDir tmp;
    ScopedEnv m_sep;
};

// Depth 1 reads only tmp. The directory x.c is reported because its name matches, but it is not
// entered.
TEST_F(WalkFs, DepthOneSearchesTheStartingDirectoryOnly)
{
    RecordingWalker w;
    EXPECT_EQ(w.walk(inTmp("*.c").c_str(), 1), 1);
    EXPECT_EQ(w.sortedReports(), (std::vector<std::string>{tmp / "a.c", tmp / "x.c"}));
    EXPECT_EQ(w.entered, (std::vector<std::string>{tmp.path()}));
    EXPECT_EQ(w.left, w.entered);
    EXPECT_EQ(str(w.queryBaseDir()), tmp.path());
}

// Depth 2 goes one level below the start, and depth 0 has no limit. d.C matches *.c because
// matching ignores case.
TEST_F(WalkFs, DepthLimitsHowFarTheWalkGoes)
{
    RecordingWalker two;
    EXPECT_EQ(two.walk(inTmp("*.c").c_str(), 2), 1);
    EXPECT_EQ(two.sortedReports(), (std::vector<std::string>{tmp / "a.c", tmp / "sub/c.c", tmp / "x.c"}));

    RecordingWalker all;
    EXPECT_EQ(all.walk(inTmp("*.c").c_str(), 0), 1);
    EXPECT_EQ(all.sortedReports(),
              (std::vector<std::string>{tmp / "a.c", tmp / "sub/c.c", tmp / "sub/deep/d.C", tmp / "x.c"}));
    std::vector<std::string> dirs = all.entered;
    std::sort(dirs.begin(), dirs.end());
    // The link sub/up is not among the entered directories, while x.c is, and each entered
    // directory is finished once.
    EXPECT_EQ(dirs, (std::vector<std::string>{tmp.path(), tmp / "sub", tmp / "sub/deep", tmp / "x.c"}));
    EXPECT_EQ(all.left.size(), all.entered.size());
}

TEST_F(WalkFs, DirectorySpecReportsEveryEntryWithTheDots)
{
    RecordingWalker w;
    EXPECT_EQ(w.walk(inTmp("sub").c_str(), 1), 1);
    // A spec that names a directory reports every entry in it, "." and ".." first, and that
    // directory becomes the base.
    EXPECT_EQ(str(w.queryBaseDir()), tmp / "sub");
    ASSERT_GE(w.reported.size(), 2u);
    EXPECT_EQ(w.reported[0], tmp / "sub/.");
    EXPECT_EQ(w.reported[1], tmp / "sub/..");
    EXPECT_EQ(w.sortedReports(), (std::vector<std::string>{tmp / "sub/.", tmp / "sub/..", tmp / "sub/c.c",
                                                           tmp / "sub/deep", tmp / "sub/up"}));
}

TEST_F(WalkFs, FoundReturningZeroStopsTheWholeWalk)
{
    RecordingWalker w(3);
    // The third report returns 0, so walk returns 0, no later entry is reported, and each
    // directory already entered still gets dirFinished.
    EXPECT_EQ(w.walk(inTmp("*").c_str(), 0), 0);
    EXPECT_EQ(w.reported.size(), 3u);
    EXPECT_EQ(w.left.size(), w.entered.size()) << "every open level finishes";
}

// The hook throws from three directories down: the exception leaves through
// the library's frames, whose personality routine is its own linked-in C++
// library's, and reaches the caller whole; the walker then walks again. A
// second unwinder linked into the library (-static-libgcc) fails this: its
// register table is never set up by the caller's unwinder, and it aborts.
class ThrowingWalker : public RecordingWalker {
public:
    int found(const Dirent& entry) override
    {
        // m_thrown stays set after the throw, so later walks with the same object report normally.
        if (std::string(entry.fullName()).ends_with("/d.C") && !m_thrown) {
            m_thrown = true;
            throw std::runtime_error("stopped at " + str(entry.fullName()));
        }
        return RecordingWalker::found(entry);
    }

private:
    bool m_thrown = false;
};

TEST_F(WalkFs, AnExceptionFromAHookCrossesTheWalkToItsCaller)
{
    ThrowingWalker w;
    try {
        w.walk(inTmp("*.C").c_str(), 0);
        FAIL() << "the hook's exception was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "stopped at " + tmp / "sub/deep/d.C");
    }
    // Walking again on the same object shows that it stays usable after the exception has crossed
    // the walk.
    w.reported.clear();
    EXPECT_EQ(w.walk(inTmp("*.C").c_str(), 0), 1);
    EXPECT_EQ(w.sortedReports(), (std::vector<std::string>{tmp / "a.c", tmp / "sub/c.c", tmp / "sub/deep/d.C", tmp / "x.c"}));
}

TEST_F(WalkFs, MissingDirectoryCallsNoHook)
{
    RecordingWalker w;
    // A spec whose folder does not exist makes walk return 0 before any hook runs.
    EXPECT_EQ(w.walk(inTmp("missing/*.c").c_str(), 0), 0);
    EXPECT_TRUE(w.reported.empty());
    EXPECT_TRUE(w.entered.empty());
    EXPECT_TRUE(w.left.empty());
}

TEST_F(WalkFs, DoWalkGivesTheDepthBack)
{
    RecordingWalker w;
    RegExp all = FileExp2RegExp("*");
    unsigned int depth = 2;
    // doWalk takes the depth by reference and holds the same value after the walk. sub/deep lies
    // beyond depth 2, so it is not entered.
    EXPECT_EQ(w.doWalk(tmp.path().c_str(), all, depth), 1);
    EXPECT_EQ(depth, 2u);
    std::vector<std::string> dirs = w.entered;
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ(dirs, (std::vector<std::string>{tmp.path(), tmp / "sub", tmp / "x.c"}));
}

} // namespace
