/*
 * Tests Directory, which lists the entries of a directory whose names match a case-insensitive
 * pattern, and Dirent, the entry record. A Dirent holds a name, size, attribute bits, and
 * last-write date and time in 16-bit packed forms. DirFs builds a temporary directory holding
 * plain files with upper-case, spaced and high-byte names, a dot file, a subdirectory, a FIFO and
 * a dangling symbolic link. It clears PATHSEP while it lives. Each fill appends its matches to the
 * listing, and an entry's full name joins the owning Directory's name with the separator.
 */
#include <pellix/date.h>
#include <pellix/dir.h>
#include <pellix/time.h>

#include "tempdir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

std::string str(const CString& s) { return static_cast<const char*>(s); }

// Entry names in listing order, from index 0.
std::vector<std::string> names(Directory& d)
{
    std::vector<std::string> out;
    for (int i = 0; i < d.size(); ++i)
        out.push_back(str(d[i].name()));
    return out;
}

// Entries keyed by name. If a fill listed a name twice, the later entry wins.
std::map<std::string, const Dirent*> byName(Directory& d)
{
    std::map<std::string, const Dirent*> out;
    for (int i = 0; i < d.size(); ++i)
        out[str(d[i].name())] = &d[i];
    return out;
}

// Sets a file's last-write time to a local date and time.
void touchLocal(const std::string& path, int year, int month, int day, int h, int m, int s)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = h;
    local.tm_min = m;
    local.tm_sec = s;
    local.tm_isdst = -1;
    // With tm_isdst -1, mktime decides daylight saving itself. Both access and modification times
    // are set, and AT_SYMLINK_NOFOLLOW sets a link's own times.
    const timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A directory of every kind of entry the listing must describe.
class DirFs : public ::testing::Test {
protected:
    // A null value unsets PATHSEP, so the default separator is used.
    DirFs() : m_sep("PATHSEP", nullptr)
    {
        tmp.file("a.txt", "hello");
        tmp.file("B.TXT");
        tmp.file("my file.txt");
        tmp.file("caf\xc3\xa9.txt");
        tmp.file("\xff\xfe.bin");
        tmp.file(".hidden");
        tmp.dir("sub");
        mkfifo((tmp / "pipe").c_str(), 0644);
        symlink("nowhere", (tmp / "dangling").c_str());
    }

    TempDir tmp;
    ScopedEnv m_sep;
};

TEST_F(DirFs, ListsEveryEntryWithDotsFirst)
{
    Directory d(tmp.path().c_str());
    // 11 entries: the nine made by the fixture plus "." and "..", which "*" also matches and which
    // come first.
    EXPECT_EQ(d.fill("*"), 11);
    const std::vector<std::string> listed = names(d);
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(listed[0], ".");
    EXPECT_EQ(listed[1], "..");
    auto entries = byName(d);
    for (const char* name : {"a.txt", "B.TXT", "my file.txt", "caf\xc3\xa9.txt", "\xff\xfe.bin",
                             ".hidden", "sub", "pipe", "dangling"})
        EXPECT_EQ(entries.count(name), 1u) << name;
}

TEST_F(DirFs, AttributeBitsAndSizes)
{
    Directory d(tmp.path().c_str());
    d.fill("*");
    auto e = byName(d);
    EXPECT_EQ(e["a.txt"]->size(), 5u);
    // The mode values seen here are 0 for an ordinary writable file, 0x10 for a directory, 0x04
    // for the FIFO and, below, 0x01 for a read-only file. A directory reports size 0.
    EXPECT_EQ(e["a.txt"]->mode(), 0u);
    EXPECT_EQ(e[".hidden"]->mode(), 0u) << "dot files are not hidden";
    EXPECT_EQ(e["sub"]->mode(), 0x10u);
    EXPECT_EQ(e["sub"]->size(), 0u);
    EXPECT_EQ(e["sub"]->isDirectory(), 1);
    EXPECT_EQ(e["."]->isDirectory(), 1);
    EXPECT_EQ(e[".."]->isDirectory(), 1);
    EXPECT_EQ(e["pipe"]->mode(), 0x04u);
    // The link's target does not exist, and the entry is reported as neither a directory nor
    // read-only.
    EXPECT_EQ(e["dangling"]->isDirectory(), 0);
    EXPECT_EQ(e["dangling"]->isReadOnly(), 0);
}

TEST_F(DirFs, SizesAreSixtyFourBits)
{
    const int fd = open((tmp / "big").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // 5 << 30 bytes is more than 32 bits can hold, and ftruncate sets that size without writing
    // any data.
    ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);
    close(fd);
    Directory d(tmp.path().c_str());
    d.fill("big");
    ASSERT_EQ(d.size(), 1);
    EXPECT_EQ(d[0].size(), 5ULL << 30);
}

// Root may write any file, so the check runs in a child as an ordinary user.
TEST_F(DirFs, ReadOnlyMeansTheUserMayNotWrite)
{
    tmp.file("ro.txt");
    chmod((tmp / "ro.txt").c_str(), 0444);
    // Mode 0755 lets the other user list the directory.
    chmod(tmp.path().c_str(), 0755);
    EXPECT_EXIT(
        {
            const bool wasRoot = geteuid() == 0;
            if (wasRoot && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(2);
            Directory d(tmp.path().c_str());
            d.fill("*.txt");
            auto e = byName(d);
            // Once root has become another user, root's own files are not writable either.
            const bool ok = e["ro.txt"]->isReadOnly() == 1 && e["ro.txt"]->mode() == 0x01 &&
                            e["a.txt"]->isReadOnly() == (wasRoot ? 1 : 0);
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DirFs, ExpressionSelectsNamesIgnoringCase)
{
    Directory d(tmp.path().c_str());
    // "*.TXT" matches the four names ending in .txt in any case. Each later fill adds to the same
    // listing.
    EXPECT_EQ(d.fill("*.TXT"), 4);
    auto e = byName(d);
    for (const char* name : {"a.txt", "B.TXT", "my file.txt", "caf\xc3\xa9.txt"})
        EXPECT_EQ(e.count(name), 1u) << name;
    EXPECT_EQ(d.fill("*.txt"), 8) << "a second fill appends the entries again";
    EXPECT_EQ(d.fill("nothing*"), 8);
}

TEST_F(DirFs, MoreThanAThousandEntries)
{
    tmp.dir("many");
    // 1500 files plus "." and ".." make 1502.
    for (int i = 0; i < 1500; ++i)
        tmp.file("many/f" + std::to_string(i));
    Directory d((tmp / "many").c_str());
    EXPECT_EQ(d.fill("*"), 1502);
    EXPECT_EQ(byName(d).count("f1499"), 1u);
}

TEST_F(DirFs, DirectoryNameIsTheFullPath)
{
    ScopedCwd cwd(tmp.path());
    // A null path lists the current directory, and the full name comes out as an absolute path.
    Directory here(nullptr);
    here.fill("a.txt");
    ASSERT_EQ(here.size(), 1);
    EXPECT_EQ(str(here[0].fullName()), tmp / "a.txt");
    EXPECT_EQ(str(here[0].dirName()), tmp.path());
    // The trailing "/" does not appear in dirName.
    Directory sub("sub/");
    // "." matches only the entry for the directory itself.
    sub.fill(".");
    ASSERT_EQ(sub.size(), 1);
    EXPECT_EQ(str(sub[0].dirName()), tmp / "sub");
    // A path that names no directory lists the current one.
    Directory missing("missing");
    missing.fill("a.txt");
    EXPECT_EQ(missing.size(), 1);
    // The root's "/" is not doubled when joined, giving "/tmp".
    Directory root("/");
    root.fill("tmp");
    ASSERT_EQ(root.size(), 1);
    EXPECT_EQ(str(root[0].fullName()), "/tmp");
}

TEST_F(DirFs, LastWriteDateAndTimeInTheSixteenBitForms)
{
    touchLocal(tmp / "a.txt", 1994, 12, 31, 13, 5, 35);
    touchLocal(tmp / "B.TXT", 1975, 6, 1, 8, 0, 0);
    Directory d(tmp.path().c_str());
    d.fill("*.txt");
    auto e = byName(d);
    // Seconds are kept in two-second steps.
    EXPECT_EQ(*e["a.txt"]->date(), Date(31, 12, 1994));
    // 35 seconds are stored as 17 two-second units, which read back as 34.
    EXPECT_EQ(static_cast<long>(*e["a.txt"]->time()), static_cast<long>(Time(13, 5, 34)));
    // 1975 is before 1980, where the packed date begins, so it gives the invalid date.
    EXPECT_EQ(static_cast<short>(*e["B.TXT"]->date()), 0) << "before 1980: the invalid date";
}

// A listing whose name a test chooses, as a derived class may.
class NamedDirectory : public Directory {
public:
    // Constructs over the current directory, then replaces the protected name with the given text.
    explicit NamedDirectory(const char* listed) : Directory(nullptr) { name = listed; }
};

TEST(Dirent, FullNameJoinsTheOwnersNameWithOneSeparator)
{
    // With PATHSEP set to a backslash, forward slashes in the owner's name become backslashes. A
    // name that already ends in the separator, like "C:\", gets no second one.
    ScopedEnv sep("PATHSEP", "\\");
    NamedDirectory root("C:\\");
    NamedDirectory sub("C:/a");
    const Dirent inRoot(&root, "b", _FDATE{}, _FTIME{}, 0, 0);
    const Dirent inSub(&sub, "b", _FDATE{}, _FTIME{}, 0, 0);
    EXPECT_EQ(str(inRoot.fullName()), "C:\\b");
    EXPECT_EQ(str(inSub.fullName()), "C:\\a\\b");
    EXPECT_EQ(str(inSub.dirName()), "C:\\a");
}

TEST(Dirent, DateAndTimeAreMadeOnceAndOwnedPerEntry)
{
    // _FDATE is {day, month, years after 1980}, so 14 is 1994. _FTIME is {two-second units,
    // minutes, hours}, so 17 gives 34 seconds and the hour is 13. Likewise {1, 1, 1} below is 1
    // January 1981.
    const Dirent e(nullptr, "x", _FDATE{31, 12, 14}, _FTIME{17, 5, 13}, 0, 0);
    Date* date = e.date();
    EXPECT_EQ(*date, Date(31, 12, 1994));
    // The Date is made on first use and the same pointer is returned after that.
    EXPECT_EQ(e.date(), date);
    EXPECT_EQ(e.time()->hours(), 13);
    EXPECT_EQ(e.time()->minutes(), 5);
    EXPECT_EQ(e.time()->seconds(), 34);
    EXPECT_EQ(e.time(), e.time());

    Dirent copy(e);
    // A copy makes its own Date rather than sharing the original's.
    EXPECT_NE(copy.date(), date);
    EXPECT_EQ(*copy.date(), *date);
    Dirent assigned(nullptr, "y", _FDATE{1, 1, 1}, _FTIME{}, 0, 0);
    Date* old = assigned.date();
    EXPECT_EQ(*old, Date(1, 1, 1981));
    assigned = e;
    EXPECT_EQ(*assigned.date(), Date(31, 12, 1994)) << "assignment drops the old cached date";
}

TEST(Dirent, NamesCompareIgnoringCase)
{
    const Dirent abc(nullptr, "abc", _FDATE{}, _FTIME{}, 0, 0);
    const Dirent abd(nullptr, "ABD", _FDATE{}, _FTIME{}, 0, 0);
    // Names compare ignoring case, so "abc" sorts before "ABD".
    EXPECT_EQ(abc < abd, 1);
    EXPECT_EQ(abd < abc, 0);
    EXPECT_EQ(abd > abc, 1);
    EXPECT_EQ(abc == abd, 0);
    const Dirent readMe(nullptr, "Read.Me", _FDATE{}, _FTIME{}, 0, 0);
    const Dirent upper(nullptr, "READ.ME", _FDATE{}, _FTIME{}, 0, 0);
    EXPECT_EQ(readMe == upper, 1);
    EXPECT_EQ(readMe < upper, 0);
    const Dirent empty;
    EXPECT_EQ(str(empty.name()), "");
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.mode(), 0u);
}

TEST_F(DirFs, SortByNameOrByCompare)
{
    tmp.file("C", "123");
    tmp.file("b", "1");
    Directory d(tmp.path().c_str());
    // The class "[bc]" matches "b" and "C" ignoring case. The second fill appends "a.txt".
    d.fill("[bc]");
    d.fill("a.txt");
    // A null compare sorts by name ignoring case.
    d.sort(nullptr);
    EXPECT_EQ(names(d), (std::vector<std::string>{"a.txt", "b", "C"}));
    // A negative result puts x first, so this orders by size, largest first: 5, 3, 1.
    d.sort([](const Dirent* x, const Dirent* y) { return x->size() > y->size() ? -1 : 1; });
    EXPECT_EQ(names(d), (std::vector<std::string>{"a.txt", "C", "b"}));
}

} // namespace
