/*
 * Tests the path helpers of pellix/dir.h in two groups. The text functions join names and convert
 * separators, and the PATHSEP variable, set per case by ScopedEnv, chooses the separator. The
 * filesystem functions run in the PathFs fixture's temporary tree: current directory, changeDir,
 * isDir, os2FullDir, wildcard expansion and splitPath. Relative paths in those tests resolve
 * against the tree's root, because ScopedCwd starts each test there.
 */
#include <pellix/dir.h>

#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Converts through CString's const char* conversion, so EXPECT_EQ compares contents rather than
// pointers.
std::string str(const CString& s) { return static_cast<const char*>(s); }

struct TextCase {
    const char* sep; // PATHSEP, or null for unset
    const char* dir;
    const char* name;
    const char* merged;
};

TEST(PathText, MergePathJoinsWithExactlyOneSeparator)
{
    // A trailing separator on dir and one leading separator on name collapse into one, and
    // backslashes in dir take the active separator. For example, "a\\b" + "c" with PATHSEP unset
    // gives "a/b/c". An empty dir yields "/b".
    const TextCase cases[] = {
        {nullptr, "/a", "b", "/a/b"},
        {nullptr, "/", "b", "/b"},
        {nullptr, "/a/", "/b", "/a/b"},
        {nullptr, "", "b", "/b"},
        {nullptr, "a\\b", "c", "a/b/c"},
        {"\\", "C:\\a", "b", "C:\\a\\b"},
        {"\\", "C:\\", "b", "C:\\b"},
        {"\\", "C:\\a\\", "\\b", "C:\\a\\b"},
        {"\\", "C:/a", "b", "C:\\a\\b"},
        // Only one leading separator of the name is dropped.
        {"\\", "C:\\a", "\\\\b", "C:\\a\\\\b"},
    };
    for (const TextCase& c : cases) {
        // Declared inside the loop, so each case sets PATHSEP for its own call only.
        ScopedEnv sep("PATHSEP", c.sep);
        EXPECT_EQ(str(mergePath(c.dir, c.name)), c.merged) << c.dir << " + " << c.name;
    }
}

TEST(PathText, SeparatorComesFromPathsepOnEveryUse)
{
    {
        ScopedEnv sep("PATHSEP", nullptr);
        EXPECT_STREQ(pathSeparator(), "/");
        EXPECT_EQ(str(nativePathName("C:\\a/b")), "C:/a/b");
    }
    {
        ScopedEnv sep("PATHSEP", "\\");
        EXPECT_STREQ(pathSeparator(), "\\");
        EXPECT_EQ(str(nativePathName("C:\\a/b")), "C:\\a\\b");
        char text[] = "x/y\\z";
        conv2NativePathSep(text);
        EXPECT_STREQ(text, "x\\y\\z");
    }
    // An empty PATHSEP gives "/", as an unset one does.
    ScopedEnv empty("PATHSEP", "");
    EXPECT_STREQ(pathSeparator(), "/");
}

TEST(PathText, UnixAndDosNamesConvertOneWayOnly)
{
    EXPECT_EQ(str(unixPathName("a\\b\\c")), "a/b/c");
    EXPECT_EQ(str(unixPathName("a/b\\c")), "a/b/c");
    EXPECT_EQ(str(dosPathName("a/b")), "a\\b");
    EXPECT_EQ(str(dosPathName("a/b\\c")), "a\\b\\c");
}

// Works in a temporary tree; every test also checks that the current
// directory is the one it was before, except where changeDir is asked to move.
class PathFs : public ::testing::Test {
protected:
    // Members are built in declaration order, so tmp exists before m_cwd takes its path. m_sep
    // clears PATHSEP so the expected paths use "/".
    PathFs() : m_sep("PATHSEP", nullptr), m_cwd(tmp.path())
    {
        tmp.dir("proj");
        tmp.dir("proj/src");
        tmp.dir("my dir");
        tmp.file("f.txt", "x");
        // Holds a space and non-ASCII bytes for the splitPath cases.
        tmp.file("my dir/n\xc3\xa9.txt");
    }
    // Runs before the members are destroyed, so every test must end in tmp itself.
    void TearDown() override { EXPECT_EQ(currentDir(), tmp.path()); }

    TempDir tmp;
    ScopedEnv m_sep;
    ScopedCwd m_cwd;
};

TEST_F(PathFs, CurrentDirIsWhatGetcwdSays)
{
    // Here the disk is '/', and 0 or that value both give the current directory. Drive letters of
    // either case give an empty string.
    EXPECT_EQ(queryCurrentDisk(), '/');
    EXPECT_EQ(str(queryCurrentDir(0)), tmp.path());
    EXPECT_EQ(str(queryCurrentDir(queryCurrentDisk())), tmp.path());
    // Linux has no lettered drives.
    EXPECT_EQ(str(queryCurrentDir('C')), "");
    EXPECT_EQ(str(queryCurrentDir('c')), "");
}

TEST_F(PathFs, ChangeDirMovesOnlyToExistingDirectories)
{
    // A trailing slash is accepted. An empty name returns 1 without moving. Missing paths, files
    // and drive paths return 0 and leave the directory as it was.
    EXPECT_EQ(changeDir("proj/src/"), 1);
    EXPECT_EQ(currentDir(), tmp / "proj/src");
    EXPECT_EQ(changeDir(""), 1);
    EXPECT_EQ(currentDir(), tmp / "proj/src");
    EXPECT_EQ(changeDir("missing"), 0);
    EXPECT_EQ(changeDir((tmp / "f.txt").c_str()), 0);
    EXPECT_EQ(changeDir("C:\\TEMP"), 0);
    EXPECT_EQ(currentDir(), tmp / "proj/src");
    // Moving back is what lets TearDown's check pass.
    EXPECT_EQ(changeDir(tmp.path().c_str()), 1);
}

TEST_F(PathFs, IsDirResolvesDirectoriesOnly)
{
    // The sentinel shows that failing calls leave full untouched. Successes store the absolute,
    // resolved path, so "proj/src/.." gives tmp/proj.
    CString full("unchanged");
    EXPECT_EQ(isDir("f.txt", full), 0);
    EXPECT_EQ(isDir("missing", full), 0);
    EXPECT_EQ(isDir("C:..", full), 0);
    EXPECT_EQ(str(full), "unchanged");
    EXPECT_EQ(isDir("proj/src/..", full), 1);
    EXPECT_EQ(str(full), tmp / "proj");
    EXPECT_EQ(isDir("my dir/", full), 1);
    EXPECT_EQ(str(full), tmp / "my dir");
    EXPECT_EQ(isDir("", full), 1);
    EXPECT_EQ(str(full), tmp.path());
    EXPECT_EQ(isDir("/", full), 1);
    EXPECT_EQ(str(full), "/");
}

TEST_F(PathFs, Os2FullDirFallsBackToTheCurrentDirectory)
{
    EXPECT_EQ(str(os2FullDir("proj/../proj/src")), tmp / "proj/src");
    EXPECT_EQ(str(os2FullDir("missing")), tmp.path());
    EXPECT_EQ(str(os2FullDir("f.txt")), tmp.path());
    // A drive-lettered name gives an empty string rather than the fallback.
    EXPECT_EQ(str(os2FullDir("C:\\x")), "");
}

TEST_F(PathFs, ExpandDirFollowsWildcardComponents)
{
    tmp.dir("alpha");
    EXPECT_EQ(str(expandDir(tmp.path().c_str(), "PRO*/SRC/")), tmp / "proj/src");
    EXPECT_EQ(str(expandDir(tmp.path().c_str(), "*/src/")), tmp / "proj/src");
    EXPECT_EQ(str(expandDir(tmp.path().c_str(), "")), tmp.path());
    EXPECT_EQ(str(expandDir(tmp.path().c_str(), "/x/")), tmp.path());
    EXPECT_EQ(str(expandDir(tmp.path().c_str(), "f*/")), "") << "a file is not a directory";
    EXPECT_EQ(str(expandDir(tmp.path().c_str(), "q*/")), "");
}

struct SplitCase {
    std::string path;
    int result;
    std::string dir;
    std::string name;
};

TEST_F(PathFs, SplitPathFindsTheDirectoryAndThePattern)
{
    // A directory alone gets the pattern "*". A failure can still fill dir: "zzz/a.b" returns 0
    // with dir tmp/zzz/, keeping its trailing slash.
    const SplitCase cases[] = {
        {tmp.path(), 1, tmp.path(), "*"},
        {tmp / "*.TXT", 1, tmp.path(), "*.TXT"},
        {tmp / "my dir/n\xc3\xa9.txt", 1, tmp / "my dir", "n\xc3\xa9.txt"},
        {"proj/src/x.c", 1, tmp / "proj/src", "x.c"},
        {"proj", 1, tmp / "proj", "*"},
        {"", 1, tmp.path(), "*"},
        {tmp / "PR*/s*/a.c", 1, tmp / "proj/src", "a.c"},
        {"/", 1, "/", "*"},
        {"zzz/a.b", 0, tmp / "zzz/", "a.b"},
        {"C:\\TEMP\\x", 0, "", ""},
    };
    for (const SplitCase& c : cases) {
        // The "old" sentinels show that every case overwrites both outputs, even the drive path
        // that empties them.
        CString dir("old"), name("old");
        EXPECT_EQ(splitPath(c.path.c_str(), dir, name), c.result) << c.path;
        EXPECT_EQ(str(dir), c.dir) << c.path;
        EXPECT_EQ(str(name), c.name) << c.path;
    }
}

TEST_F(PathFs, SplitPathRefusesDotNamesOfAnExpandedDirectory)
{
    // "PROJ" exists only as "proj": the directory is found by expansion, and
    // a dot name after it names no file.
    CString dir, name;
    EXPECT_EQ(splitPath("PROJ/.", dir, name), 0);
    EXPECT_EQ(splitPath("PROJ/x", dir, name), 1);
    EXPECT_EQ(str(dir), tmp / "proj");
}

} // namespace
