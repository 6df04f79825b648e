#include "fsops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using fsops::Counts;
using fsops::Replace;
using fsops::Result;

constexpr uid_t Nobody = 65534;

// A temporary folder of files, links and mounts, all gone afterwards.
class FsOps : public ::testing::Test {
protected:
    void SetUp() override { m_dir = makeTemporary("/tmp"); }

    void TearDown() override
    {
        for (const std::string& flagged : m_flagged)
            std::system(("chattr -ia '" + flagged + "' 2>/dev/null").c_str());
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        for (const std::string& dir : m_dirs)
            std::system(("chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'").c_str());
    }

    std::string makeTemporary(const std::string& where)
    {
        std::string pattern = where + "/vdr-fsops-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return "";
        m_dirs.push_back(pattern);
        return pattern;
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    std::string file(const std::string& name, const std::string& bytes, mode_t mode = 0644, time_t age = 0) const
    {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
        ::chmod(path(name).c_str(), mode);
        if (age) {
            const timespec when[2] = {{1000000000 - age, 123456789}, {1000000000 - age, 987654321}};
            ::utimensat(AT_FDCWD, path(name).c_str(), when, 0);
        }
        return path(name);
    }

    std::string dir(const std::string& name, mode_t mode = 0755) const
    {
        ::mkdir(path(name).c_str(), mode);
        ::chmod(path(name).c_str(), mode);
        return path(name);
    }

    std::string link(const std::string& name, const std::string& to) const
    {
        EXPECT_EQ(::symlink(to.c_str(), path(name).c_str()), 0);
        return path(name);
    }

    static std::string contents(const std::string& full)
    {
        std::ifstream in(full, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string read(const std::string& name) const { return contents(path(name)); }

    bool isLink(const std::string& name) const
    {
        struct stat st;
        return ::lstat(path(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    std::string linkText(const std::string& name) const
    {
        char text[4096];
        const ssize_t n = ::readlink(path(name).c_str(), text, sizeof text);
        return n < 0 ? "" : std::string(text, static_cast<std::size_t>(n));
    }

    // The names in a folder, sorted: where a temporary file would show.
    static std::vector<std::string> names(const std::string& full)
    {
        std::vector<std::string> out;
        if (DIR* d = ::opendir(full.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    out.push_back(e->d_name);
            ::closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // A folder on another file system than m_dir's, where a move copies;
    // "" when there is none.
    std::string otherFileSystem()
    {
        struct stat here;
        struct stat shm;
        if (::stat("/dev/shm", &shm) != 0 || ::stat(m_dir.c_str(), &here) != 0 || here.st_dev == shm.st_dev)
            return "";
        return makeTemporary("/dev/shm");
    }

    // The files this process holds open, by where they are (an unnamed one
    // as "folder/#inode (deleted)") and their descriptors' names in /proc.
    static std::vector<std::pair<std::string, std::string>> openFiles()
    {
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& fd : names("/proc/self/fd")) {
            const std::string self = "/proc/self/fd/" + fd;
            char text[PATH_MAX];
            const ssize_t n = ::readlink(self.c_str(), text, sizeof text);
            if (n > 0)
                files.emplace_back(std::string(text, static_cast<std::size_t>(n)), fd);
        }
        return files;
    }

    // The copy in the making, beside its target in m_dir, named or not, has
    // the mode it gets once all it holds is written.
    bool copyIsWhole(mode_t mode) const
    {
        for (const std::string& name : names(m_dir)) {
            struct stat st;
            if (name.rfind(".vdr-copy-", 0) == 0 && ::lstat(path(name).c_str(), &st) == 0)
                return (st.st_mode & 07777) == mode;
        }
        for (const auto& [where, fd] : openFiles()) {
            struct stat st;
            if (where.rfind(m_dir + "/", 0) == 0 && ::stat(("/proc/self/fd/" + fd).c_str(), &st) == 0 &&
                S_ISREG(st.st_mode) && st.st_nlink == 0)
                return (st.st_mode & 07777) == mode;
        }
        return false;
    }

    // Whether this process is writing a file in folder (or deeper) that
    // already holds data: a copy under way there.
    static bool writingInto(const std::string& folder)
    {
        for (const auto& [where, fd] : openFiles()) {
            struct stat st;
            if (where.rfind(folder + "/", 0) != 0 || ::stat(("/proc/self/fd/" + fd).c_str(), &st) != 0 ||
                !S_ISREG(st.st_mode) || st.st_size == 0)
                continue;
            std::ifstream info("/proc/self/fdinfo/" + fd);
            std::string key;
            std::string value;
            while (info >> key >> value && key != "flags:") {
            }
            if (key == "flags:" && (std::stoul(value, nullptr, 8) & O_ACCMODE) == O_WRONLY)
                return true;
        }
        return false;
    }

    // Another program writes to a file, as `dd conv=notrunc` does (its first
    // 4 KiB anew, the size kept) or by appending; then its times are set
    // back, so that only its change time (or size) tells.
    enum class Change { InPlace, Append };
    static void change(const std::string& full, Change how)
    {
        struct stat st;
        ASSERT_EQ(::stat(full.c_str(), &st), 0);
        const std::string command = how == Change::InPlace
                                        ? "dd if=/dev/zero of='" + full + "' bs=4096 count=1 conv=notrunc status=none"
                                        : "printf more >> '" + full + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, full.c_str(), times, 0), 0);
    }

    // chattr's flags on full; false where the file system has none (tmpfs,
    // overlayfs) or the user may not set them. They are taken off again.
    bool chattr(const std::string& flags, const std::string& full)
    {
        if (std::system(("chattr " + flags + " '" + full + "' 2>/dev/null").c_str()) != 0)
            return false;
        m_flagged.insert(m_flagged.begin(), full);
        return true;
    }

    // A small tmpfs, for a file system that fills up or a mount inside a tree.
    bool mountTmpfs(const std::string& where, const char* size)
    {
        if (::geteuid() != 0 || ::mount("tmpfs", where.c_str(), "tmpfs", 0, size) != 0)
            return false;
        m_mounts.push_back(where);
        return true;
    }

    // Runs check in a child that has become the user nobody; true when it
    // said true.
    static bool asNobody(const std::function<bool()>& check)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
                ::_exit(2);
            ::_exit(check() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string m_dir;
    std::vector<std::string> m_dirs;
    std::vector<std::string> m_mounts;
    std::vector<std::string> m_flagged; // the innermost first
};

const fsops::StopCheck never;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

TEST_F(FsOps, CopyReplacesTheTargetAndKeepsTheSourcesModeAndTimes)
{
    const std::string source = file("a", "new contents\n", 0600, 86400 * 10);
    const std::string target = file("b", "old\n", 0644);
    EXPECT_TRUE(fsops::copyFile(source, target, Replace::Yes, never).ok());
    EXPECT_EQ(read("b"), "new contents\n");
    struct stat s;
    struct stat t;
    ASSERT_EQ(::stat(source.c_str(), &s), 0);
    ASSERT_EQ(::stat(target.c_str(), &t), 0);
    EXPECT_EQ(t.st_mode & 07777, 0600u);
    EXPECT_TRUE(sameTime(t.st_mtim, s.st_mtim));
    EXPECT_EQ(names(m_dir), (std::vector<std::string>{"a", "b"}));

    // Without leave to replace, an existing target stays as it is; a new one is made.
    file("c", "kept\n");
    EXPECT_EQ(fsops::copyFile(source, path("c"), Replace::No, never).error, EEXIST);
    EXPECT_EQ(read("c"), "kept\n");
    EXPECT_TRUE(fsops::copyFile(source, path("d"), Replace::No, never).ok());
    EXPECT_EQ(read("d"), "new contents\n");
    // A folder that is not there.
    EXPECT_EQ(fsops::copyFile(source, path("gone/a"), Replace::No, never).error, ENOENT);
    EXPECT_EQ(fsops::copyFile(path("nosuch"), path("e"), Replace::No, never).error, ENOENT);
}

TEST_F(FsOps, ATargetThatIsALinkIsReplacedAsALink)
{
    const std::string source = file("a", "copied\n");
    dir("t");
    file("victim", "victim\n");
    link("t/x", "../victim");
    // A dangling link that points out of the folder.
    link("t/dangling", "../outside");
    EXPECT_TRUE(fsops::copyFile(source, path("t/x"), Replace::Yes, never).ok());
    EXPECT_TRUE(fsops::copyFile(source, path("t/dangling"), Replace::Yes, never).ok());
    EXPECT_EQ(read("victim"), "victim\n");
    EXPECT_FALSE(fsops::exists(path("outside")));
    EXPECT_FALSE(isLink("t/x"));
    EXPECT_EQ(read("t/x"), "copied\n");
    EXPECT_EQ(read("t/dangling"), "copied\n");
}

TEST_F(FsOps, TheSourceItselfIsNeverTheTarget)
{
    const std::string source = file("a", "precious\n");
    dir("t");
    link("t/link", "../a");
    ASSERT_EQ(::link(source.c_str(), path("hard").c_str()), 0);
    for (const std::string& target : {source, path("t/link"), path("hard")}) {
        EXPECT_EQ(fsops::copyFile(source, target, Replace::Yes, never).error, fsops::SameFile) << target;
        EXPECT_EQ(read("a"), "precious\n");
    }
    EXPECT_EQ(linkText("t/link"), "../a");
    EXPECT_STREQ(fsops::errorText(fsops::SameFile), "Cannot copy a file onto itself");
}

TEST_F(FsOps, OnlyRegularFilesAreCopied)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    // A FIFO would block the reader, the zero device fill the disk, and a
    // /proc file says it is empty.
    for (const std::string& source : {path("fifo"), std::string("/dev/zero"), std::string("/proc/self/status")}) {
        EXPECT_EQ(fsops::copyFile(source, path("copy"), Replace::No, never).error, fsops::SpecialFile) << source;
        EXPECT_FALSE(fsops::exists(path("copy")));
    }
    EXPECT_EQ(names(m_dir), (std::vector<std::string>{"fifo"}));
}

TEST_F(FsOps, AnUnreadableSourceLeavesTheTargetAsItWas)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    ::chmod(m_dir.c_str(), 0777);
    const std::string source = file("secret", "secret\n", 0600);
    const std::string target = file("target", "old\n", 0666);
    EXPECT_TRUE(asNobody([&] { return fsops::copyFile(source, target, Replace::Yes, never).error == EACCES; }));
    EXPECT_EQ(read("target"), "old\n");
    EXPECT_EQ(names(m_dir), (std::vector<std::string>{"secret", "target"}));
}

TEST_F(FsOps, AFullFileSystemLeavesTheOldTargetAndNoTemporaryFile)
{
    dir("small");
    if (!mountTmpfs(path("small"), "size=64k"))
        GTEST_SKIP() << "needs root and tmpfs";
    const std::string source = file("big", std::string(1 << 20, 'x'));
    const std::string target = file("small/target", "old\n");
    EXPECT_EQ(fsops::copyFile(source, target, Replace::Yes, never).error, ENOSPC);
    EXPECT_EQ(read("small/target"), "old\n");
    EXPECT_EQ(names(path("small")), (std::vector<std::string>{"target"}));

    // A tree that does not fit leaves nothing of itself.
    dir("tree");
    file("tree/a", "a");
    file("tree/big", std::string(1 << 20, 'y'));
    Counts counts;
    EXPECT_EQ(fsops::copyTree(path("tree"), path("small/tree"), never, counts).error, ENOSPC);
    EXPECT_EQ(names(path("small")), (std::vector<std::string>{"target"}));
}

TEST_F(FsOps, AStoppedCopyLeavesTheOldTargetAndNoTemporaryFile)
{
    const std::string source = file("big", std::string(3 << 20, 'x'));
    const std::string target = file("target", "old\n");
    int asked = 0;
    const fsops::StopCheck stopSecond = [&] { return ++asked == 2; };
    EXPECT_EQ(fsops::copyFile(source, target, Replace::Yes, stopSecond).error, fsops::Stopped);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(read("target"), "old\n");
    EXPECT_EQ(names(m_dir), (std::vector<std::string>{"big", "target"}));

    dir("tree");
    dir("tree/sub");
    file("tree/sub/big", std::string(3 << 20, 'x'));
    asked = 0;
    Counts counts;
    EXPECT_EQ(fsops::copyTree(path("tree"), path("copy"), [&] { return ++asked == 3; }, counts).error,
              fsops::Stopped);
    EXPECT_EQ(names(m_dir), (std::vector<std::string>{"big", "target", "tree"}));

    // The last check comes once the copy is whole and flushed, just before
    // it takes its name (so no key pressed meanwhile is left unread): a stop
    // there still keeps the old target and leaves no copy.
    const std::string small = file("small", "new\n", 0640);
    EXPECT_EQ(fsops::copyFile(small, target, Replace::Yes, [&] { return copyIsWhole(0640); }).error,
              fsops::Stopped);
    EXPECT_EQ(read("target"), "old\n");
    ::chmod(path("tree").c_str(), 0750);
    EXPECT_EQ(fsops::copyTree(path("tree"), path("copy"), [&] { return copyIsWhole(0750); }, counts).error,
              fsops::Stopped);
    EXPECT_EQ(names(m_dir), (std::vector<std::string>{"big", "small", "target", "tree"}));
}

// A look at a tree and its removal stop between entries: the look says so,
// and what the removal had not reached is still there.
TEST_F(FsOps, AStoppedSurveyOrRemovalEndsBetweenEntries)
{
    dir("tree");
    for (const char* name : {"a", "b", "c", "d"})
        file(std::string("tree/") + name, "x\n");
    int asked = 0;
    const fsops::StopCheck stopThird = [&] { return ++asked == 3; };
    EXPECT_EQ(fsops::survey(path("tree"), stopThird).blocked.error, fsops::Stopped);
    EXPECT_EQ(names(path("tree")).size(), 4u);
    asked = 0;
    EXPECT_EQ(fsops::remove(path("tree"), stopThird).error, fsops::Stopped);
    EXPECT_EQ(names(path("tree")).size(), 2u);
    EXPECT_TRUE(fsops::remove(path("tree")).ok());
    EXPECT_FALSE(fsops::exists(path("tree")));
}

TEST_F(FsOps, ATreeIsCopiedWithItsLinksAsLinks)
{
    dir("outside");
    file("outside/private", "private\n");
    dir("src");
    file("src/a", "a\n", 0640, 86400);
    dir("src/sub", 0750);
    dir("src/sub/deeper");
    file("src/sub/deeper/c", "c\n");
    link("src/rel", "a");
    link("src/out", path("outside/private"));
    link("src/outdir", "../outside");
    link("src/dangling", "nowhere");
    const timespec old[2] = {{1000000000, 5}, {1000000000, 5}};
    ::utimensat(AT_FDCWD, path("src/sub").c_str(), old, 0);
    Counts counts;
    const Result result = fsops::copyTree(path("src"), path("dst"), never, counts);
    ASSERT_TRUE(result.ok()) << fsops::errorText(result.error) << " at " << result.where;
    EXPECT_EQ(counts.files, 6);
    EXPECT_EQ(counts.directories, 2);
    EXPECT_EQ(read("dst/a"), "a\n");
    EXPECT_EQ(read("dst/sub/deeper/c"), "c\n");
    for (const char* name : {"rel", "out", "outdir", "dangling"}) {
        EXPECT_TRUE(isLink(std::string("dst/") + name)) << name;
        EXPECT_EQ(linkText(std::string("dst/") + name), linkText(std::string("src/") + name));
    }
    struct stat a;
    struct stat copyA;
    struct stat sub;
    ASSERT_EQ(::stat(path("src/a").c_str(), &a), 0);
    ASSERT_EQ(::stat(path("dst/a").c_str(), &copyA), 0);
    ASSERT_EQ(::stat(path("dst/sub").c_str(), &sub), 0);
    EXPECT_EQ(copyA.st_mode & 07777, 0640u);
    EXPECT_TRUE(sameTime(copyA.st_mtim, a.st_mtim));
    EXPECT_EQ(sub.st_mode & 07777, 0750u);
    EXPECT_TRUE(sameTime(sub.st_mtim, old[1]));
    EXPECT_EQ(names(m_dir), (std::vector<std::string>{"dst", "outside", "src"}));
    // A link to a directory, copied on its own, stays a link too.
    counts = Counts{};
    EXPECT_TRUE(fsops::copy(path("src/outdir"), path("linkcopy"), Replace::No, never, counts).ok());
    EXPECT_EQ(linkText("linkcopy"), "../outside");
}

TEST_F(FsOps, ATreeCopyThatCannotBeWholeLeavesNothing)
{
    dir("src");
    dir("src/sub");
    file("src/sub/a", "a");
    ASSERT_EQ(::mkfifo(path("src/sub/fifo").c_str(), 0644), 0);
    Counts counts;
    const Result special = fsops::copyTree(path("src"), path("dst"), never, counts);
    EXPECT_EQ(special.error, fsops::SpecialFile);
    EXPECT_EQ(special.where, "sub/fifo");
    ::unlink(path("src/sub/fifo").c_str());
    // Into itself, onto something that is there.
    EXPECT_EQ(fsops::copyTree(path("src"), path("src/sub/copy"), never, counts).error, fsops::IntoItself);
    dir("dst");
    EXPECT_EQ(fsops::copyTree(path("src"), path("dst"), never, counts).error, EEXIST);
    EXPECT_EQ(names(m_dir), (std::vector<std::string>{"dst", "src"}));
    EXPECT_EQ(names(path("src/sub")), (std::vector<std::string>{"a"}));
    EXPECT_EQ(names(path("dst")), (std::vector<std::string>{}));
    EXPECT_EQ(counts.files + counts.directories, 0);
}

TEST_F(FsOps, SurveyCountsATreeWithoutFollowingLinks)
{
    dir("outside");
    for (const char* name : {"1", "2", "3"})
        file(std::string("outside/") + name, "x");
    dir("flat");
    file("flat/a", "a");
    file("flat/b", "b");
    dir("deep");
    file("deep/a", "a");
    dir("deep/sub");
    file("deep/sub/b", "b");
    link("deep/out", "../outside");
    const fsops::Survey flat = fsops::survey(path("flat"));
    EXPECT_TRUE(flat.blocked.ok());
    EXPECT_TRUE(flat.plainFilesOnly);
    EXPECT_EQ(flat.counts.files, 2);
    const fsops::Survey deep = fsops::survey(path("deep"));
    EXPECT_TRUE(deep.blocked.ok());
    EXPECT_FALSE(deep.plainFilesOnly);
    EXPECT_EQ(deep.counts.files, 3);
    EXPECT_EQ(deep.counts.directories, 1);
    // A link to a directory holds nothing of its own.
    link("dirlink", "deep");
    EXPECT_EQ(fsops::survey(path("dirlink")).counts.files, 0);

    EXPECT_TRUE(fsops::remove(path("deep")).ok());
    EXPECT_TRUE(fsops::remove(path("dirlink")).ok());
    EXPECT_EQ(names(m_dir), (std::vector<std::string>{"flat", "outside"}));
    EXPECT_EQ(names(path("outside")), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(FsOps, AMountInsideATreeKeepsTheWholeTree)
{
    dir("tree");
    file("tree/a", "a");
    dir("tree/sub");
    file("tree/sub/b", "b");
    dir("tree/sub/mnt");
    if (!mountTmpfs(path("tree/sub/mnt"), "size=64k"))
        GTEST_SKIP() << "needs root and tmpfs";
    file("tree/sub/mnt/mounted", "m");
    const fsops::Survey survey = fsops::survey(path("tree"));
    EXPECT_EQ(survey.blocked.error, EBUSY);
    EXPECT_EQ(survey.blocked.where, "sub/mnt");
    // Removing regardless stops at the mount, names it, and never enters it.
    const Result removed = fsops::remove(path("tree"));
    EXPECT_EQ(removed.error, EBUSY);
    EXPECT_EQ(removed.where, "sub/mnt");
    EXPECT_EQ(read("tree/sub/mnt/mounted"), "m");
    // A mount point is refused before anything in it is touched.
    EXPECT_EQ(fsops::remove(path("tree/sub/mnt")).error, EBUSY);
    EXPECT_EQ(read("tree/sub/mnt/mounted"), "m");
}

TEST_F(FsOps, AnEntryTheUserCannotRemoveKeepsTheWholeTree)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    for (const char* name : {"", "tree", "tree/open"})
        ::chmod(dir(name).c_str(), 0777);
    file("tree/open/a", "a", 0666);
    dir("tree/locked", 0755);
    file("tree/locked/b", "b");
    EXPECT_TRUE(asNobody([&] {
        const fsops::Survey survey = fsops::survey(path("tree"));
        return survey.blocked.error == EACCES && survey.blocked.where == "locked/b";
    }));
    EXPECT_EQ(read("tree/open/a"), "a");
    EXPECT_EQ(read("tree/locked/b"), "b");
}

TEST_F(FsOps, MoveNeverReplacesAndAcrossFileSystemsCopiesFirst)
{
    file("a", "a\n");
    file("b", "b\n");
    dir("d");
    EXPECT_EQ(fsops::move(path("d"), path("d/inside"), never).error, fsops::IntoItself);
    ::rmdir(path("d").c_str());
    EXPECT_EQ(fsops::move(path("a"), path("b"), never).error, EEXIST);
    EXPECT_EQ(read("a"), "a\n");
    EXPECT_EQ(read("b"), "b\n");

    const std::string other = otherFileSystem();
    if (other.empty())
        GTEST_SKIP() << "no second file system at /dev/shm";
    file("moved", "moved\n", 0600, 86400);
    dir("tree");
    file("tree/f", "f\n");
    link("tree/l", "f");
    link("lonely", "nowhere");
    struct stat before;
    ASSERT_EQ(::stat(path("moved").c_str(), &before), 0);
    EXPECT_TRUE(fsops::move(path("moved"), other + "/moved", never).ok());
    EXPECT_TRUE(fsops::move(path("tree"), other + "/tree", never).ok());
    EXPECT_TRUE(fsops::move(path("lonely"), other + "/lonely", never).ok());
    EXPECT_EQ(names(m_dir), (std::vector<std::string>{"a", "b"}));
    struct stat after;
    ASSERT_EQ(::stat((other + "/moved").c_str(), &after), 0);
    EXPECT_EQ(contents(other + "/moved"), "moved\n");
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_TRUE(sameTime(after.st_mtim, before.st_mtim));
    EXPECT_EQ(names(other + "/tree"), (std::vector<std::string>{"f", "l"}));
    EXPECT_EQ(contents(other + "/tree/l"), "f\n");

    // An existing target across file systems: nothing happens.
    file("again", "again\n");
    EXPECT_EQ(fsops::move(path("again"), other + "/moved", never).error, EEXIST);
    EXPECT_EQ(read("again"), "again\n");
    EXPECT_EQ(contents(other + "/moved"), "moved\n");
}

// Once the copy is whole, a stop ends the removal of the source: the copy
// stays whole, and so does what was not yet removed.
TEST_F(FsOps, AMoveStoppedWhileRemovingItsSourceKeepsTheWholeCopy)
{
    const std::string other = otherFileSystem();
    if (other.empty())
        GTEST_SKIP() << "no second file system at /dev/shm";
    dir("tree");
    dir("tree/sub");
    for (const char* name : {"a", "b", "sub/c"})
        file(std::string("tree/") + name, name);
    const std::string target = other + "/tree";
    const Result moved = fsops::move(path("tree"), target, [&] { return fsops::exists(target); });
    EXPECT_EQ(moved.error, fsops::Stopped);
    EXPECT_EQ(names(target), (std::vector<std::string>{"a", "b", "sub"}));
    EXPECT_EQ(contents(target + "/sub/c"), "sub/c");
    EXPECT_EQ(names(path("tree")), (std::vector<std::string>{"a", "b", "sub"}));
}

TEST_F(FsOps, AMoveAcrossFileSystemsThatCannotFinishKeepsTheSource)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    const std::string other = otherFileSystem();
    if (other.empty())
        GTEST_SKIP() << "no second file system at /dev/shm";
    ::chmod(other.c_str(), 0777);
    for (const char* name : {"", "tree"})
        ::chmod(dir(name).c_str(), 0777);
    file("tree/a", "a", 0666);
    dir("tree/locked", 0755);
    file("tree/locked/b", "b");
    EXPECT_TRUE(asNobody([&] { return fsops::move(path("tree"), other + "/tree", never).error == EACCES; }));
    EXPECT_EQ(names(other), (std::vector<std::string>{}));
    EXPECT_EQ(read("tree/locked/b"), "b");

    // Stopped half way: the source whole, no target.
    file("big", std::string(3 << 20, 'x'));
    int asked = 0;
    EXPECT_EQ(fsops::move(path("big"), other + "/big", [&] { return ++asked == 2; }).error, fsops::Stopped);
    EXPECT_EQ(read("big").size(), 3u << 20);
    EXPECT_EQ(names(other), (std::vector<std::string>{}));

    // A target file system that fills up.
    dir("small");
    if (!mountTmpfs(path("small"), "size=64k"))
        return;
    EXPECT_EQ(fsops::move(path("big"), path("small/big"), never).error, ENOSPC);
    EXPECT_EQ(fsops::move(path("tree/a"), path("small/a"), never).error, 0);
    EXPECT_EQ(read("big").size(), 3u << 20);
    EXPECT_EQ(names(path("small")), (std::vector<std::string>{"a"}));
}

// A source written to while it is copied, by a copy, a copy of its folder,
// or a move of either to another file system. Written to once, half way
// through: the copy starts again and holds the file as it is now, never a
// mix of old and new data. Written to whenever it is read: the operation
// stops after the third try and names the file, keeping the source, the
// old target and no temporary file.
TEST_F(FsOps, AFileChangedWhileItIsCopiedIsCopiedAgainOrRefused)
{
    enum class Op { Copy, CopyTree, Move, MoveTree };
    const std::string other = otherFileSystem();
    const std::string original(3 << 20, 'x');
    int number = 0;
    for (const Op op : {Op::Copy, Op::CopyTree, Op::Move, Op::MoveTree})
        for (const Change how : {Change::InPlace, Change::Append})
            for (const bool always : {false, true}) {
                const bool moves = op == Op::Move || op == Op::MoveTree;
                const bool tree = op == Op::CopyTree || op == Op::MoveTree;
                if (moves && other.empty())
                    continue;
                const std::string at = "case" + std::to_string(++number);
                static const char* const opNames[] = {"copy", "folder copy", "move", "folder move"};
                const std::string where = std::string(opNames[static_cast<int>(op)]) +
                                          (how == Change::InPlace ? ", in place" : ", appended") +
                                          (always ? ", always" : ", once");
                dir(at);
                dir(at + "/src");
                const std::string source = file(at + "/src/f", original, 0644, 86400);
                const std::string into = moves ? other + "/" + at : path(at + "/into");
                ::mkdir(into.c_str(), 0755);
                if (!moves)
                    file(at + "/into/f", "old\n");
                bool changed = false;
                const fsops::StopCheck writer = [&] {
                    if (always || (!changed && writingInto(into))) {
                        change(source, how);
                        changed = true;
                    }
                    return false;
                };
                Counts counts;
                Result result;
                switch (op) {
                case Op::Copy: result = fsops::copyFile(source, into + "/f", Replace::Yes, writer); break;
                case Op::CopyTree: result = fsops::copyTree(path(at + "/src"), into + "/src", writer, counts); break;
                case Op::Move: result = fsops::move(source, into + "/f", writer); break;
                case Op::MoveTree: result = fsops::move(path(at + "/src"), into + "/src", writer); break;
                }
                const std::string copied = into + (tree ? "/src/f" : "/f");
                std::vector<std::string> before = moves ? std::vector<std::string>{} : std::vector<std::string>{"f"};
                if (!always) {
                    ASSERT_TRUE(changed) << where;
                    EXPECT_TRUE(result.ok()) << where << ": " << fsops::errorText(result.error);
                    const std::string now = how == Change::InPlace ? std::string(4096, '\0') + original.substr(4096)
                                                                   : original + "more";
                    EXPECT_TRUE(contents(copied) == now) << where;
                    EXPECT_EQ(fsops::exists(source), !moves) << where;
                    std::vector<std::string> after = before;
                    after.push_back(tree ? "src" : "f");
                    after.erase(std::unique(after.begin(), after.end()), after.end());
                    EXPECT_EQ(names(into), after) << where;
                    continue;
                }
                EXPECT_EQ(result.error, fsops::Changed) << where << ": " << fsops::errorText(result.error);
                EXPECT_EQ(result.where, tree ? "f" : "") << where;
                EXPECT_GE(contents(source).size(), original.size()) << where;
                EXPECT_EQ(names(path(at + "/src")), (std::vector<std::string>{"f"})) << where;
                EXPECT_EQ(names(into), before) << where;
                if (!moves) {
                    EXPECT_EQ(read(at + "/into/f"), "old\n") << where;
                }
            }
    EXPECT_STREQ(fsops::errorText(fsops::Changed), "Changed while it was copied");
    if (other.empty())
        GTEST_SKIP() << "no second file system at /dev/shm for the moves";
}

// A move to another file system removes only what it copied, and each
// entry only as it was copied. A file added to the folder, or a file
// written to after its copy was made, keeps the whole source and leaves no
// target; a file written to while the source is removed stays, beside the
// whole copy.
TEST_F(FsOps, AMoveRemovesOnlyWhatItCopiedAsItWasCopied)
{
    const std::string other = otherFileSystem();
    if (other.empty())
        GTEST_SKIP() << "no second file system at /dev/shm";
    enum class When { Added, AfterItsCopy, WhileRemoved };
    int number = 0;
    for (const When when : {When::Added, When::AfterItsCopy, When::WhileRemoved}) {
        const std::string at = "case" + std::to_string(++number);
        dir(at);
        dir(at + "/tree");
        for (const char* name : {"a", "b"})
            file(at + "/tree/" + name, name, 0640, 86400);
        const std::string into = other + "/" + at;
        ::mkdir(into.c_str(), 0755);
        const std::string target = into + "/tree";
        std::string touched;
        const fsops::StopCheck writer = [&] {
            if (!touched.empty())
                return false;
            const std::vector<std::string> made = names(into);
            if (when == When::Added && !made.empty()) {
                touched = "late";
                file(at + "/tree/late", "late");
            } else if (when == When::AfterItsCopy && !made.empty()) {
                // The first file whose copy is whole: it has its mode.
                for (const std::string& name : names(into + "/" + made.front())) {
                    struct stat st;
                    if (::stat((into + "/" + made.front() + "/" + name).c_str(), &st) == 0 &&
                        (st.st_mode & 07777) == 0640) {
                        touched = name;
                        change(path(at + "/tree/" + name), Change::Append);
                        break;
                    }
                }
            } else if (when == When::WhileRemoved && fsops::exists(target)) {
                touched = "a";
                change(path(at + "/tree/a"), Change::InPlace);
                change(path(at + "/tree/b"), Change::InPlace);
            }
            return false;
        };
        const Result moved = fsops::move(path(at + "/tree"), target, writer);
        EXPECT_EQ(moved.error, fsops::Changed) << static_cast<int>(when);
        std::vector<std::string> source{"a", "b"};
        if (when == When::Added) {
            EXPECT_EQ(moved.where, "");
            source.push_back("late");
        } else if (when == When::AfterItsCopy) {
            EXPECT_EQ(moved.where, touched);
        } else {
            EXPECT_TRUE(moved.where == "a" || moved.where == "b") << moved.where;
        }
        EXPECT_EQ(names(path(at + "/tree")), source) << static_cast<int>(when);
        if (when == When::WhileRemoved) {
            EXPECT_EQ(names(into), (std::vector<std::string>{"tree"}));
            EXPECT_EQ(contents(target + "/a"), "a");
            EXPECT_EQ(contents(target + "/b"), "b");
        } else {
            EXPECT_EQ(names(into), (std::vector<std::string>{})) << static_cast<int>(when);
        }
    }
}

// An immutable or append-only entry cannot be removed, nor can anything in
// such a folder: the survey names the first, so that a delete or a move
// takes nothing at all.
TEST_F(FsOps, AnImmutableOrAppendOnlyEntryKeepsTheWholeTree)
{
    struct Case {
        const char* flag;
        const char* on; // within the case's folder
        const char* where;
    };
    const Case cases[] = {
        {"+i", "tree/sub/f", "sub/f"}, {"+a", "tree/sub/f", "sub/f"}, {"+i", "tree/sub", "sub"},
        {"+a", "tree/sub", "sub"},     {"+i", "tree", ""},            {"+a", "", ""},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string at = "case" + std::to_string(++number);
        dir(at);
        dir(at + "/tree");
        file(at + "/tree/a", "a");
        dir(at + "/tree/sub");
        for (const char* name : {"f", "g"})
            file(at + "/tree/sub/" + name, name);
        if (!chattr(c.flag, path(at + (*c.on ? "/" : "") + c.on)))
            GTEST_SKIP() << "chattr " << c.flag << " is refused in " << m_dir << " (needs root, and no tmpfs)";
        const fsops::Survey survey = fsops::survey(path(at + "/tree"));
        EXPECT_EQ(survey.blocked.error, EPERM) << c.flag << " " << c.on;
        EXPECT_EQ(survey.blocked.where, c.where) << c.flag << " " << c.on;
        EXPECT_EQ(names(path(at + "/tree/sub")), (std::vector<std::string>{"f", "g"}));
    }
}

// A survey taken twice tells whether the tree gained, lost or swapped an
// entry in between, though the counts stay the same.
TEST_F(FsOps, TwoSurveysTellWhetherTheEntriesChanged)
{
    dir("tree");
    dir("tree/sub");
    file("tree/sub/a", "a");
    file("tree/b", "b");
    const fsops::Survey first = fsops::survey(path("tree"));
    EXPECT_TRUE(fsops::sameEntries(first, fsops::survey(path("tree"))));
    // The same name and the same counts, another file.
    file("tree/sub/new", "n");
    ASSERT_EQ(::rename(path("tree/sub/new").c_str(), path("tree/sub/a").c_str()), 0);
    const fsops::Survey swapped = fsops::survey(path("tree"));
    EXPECT_EQ(swapped.counts.files, first.counts.files);
    EXPECT_FALSE(fsops::sameEntries(first, swapped));
    // Another name, the same file.
    ASSERT_EQ(::rename(path("tree/b").c_str(), path("tree/c").c_str()), 0);
    EXPECT_FALSE(fsops::sameEntries(swapped, fsops::survey(path("tree"))));
}

// A copy killed half way leaves no file behind. A folder copy leaves its
// folder in the making, which the next copy into that folder removes once
// its process is gone; nothing else that looks like one goes.
TEST_F(FsOps, AKilledCopyLeavesNoDebris)
{
    const auto killedWhile = [](const std::function<void(const fsops::StopCheck&)>& copy) {
        const pid_t child = ::fork();
        if (child == 0) {
            int asked = 0;
            copy([&] {
                if (++asked == 2)
                    ::raise(SIGKILL);
                return false;
            });
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        return child;
    };
    file("big", std::string(3 << 20, 'x'));
    file("target", "old\n");
    dir("tree");
    file("tree/big", std::string(3 << 20, 'y'));
    for (const auto& [target, replace] : {std::pair{"target", Replace::Yes}, std::pair{"new", Replace::No}})
        killedWhile([&](const fsops::StopCheck& stop) { fsops::copyFile(path("big"), path(target), replace, stop); });
    EXPECT_EQ(names(m_dir), (std::vector<std::string>{"big", "target", "tree"}));
    EXPECT_EQ(read("target"), "old\n");

    Counts counts;
    const pid_t killed =
        killedWhile([&](const fsops::StopCheck& stop) { fsops::copyTree(path("tree"), path("copy"), stop, counts); });
    std::vector<std::string> left = names(m_dir);
    ASSERT_EQ(left.size(), 4u);
    EXPECT_EQ(left.front().rfind(".vdr-copy-" + std::to_string(killed) + "-", 0), 0u) << left.front();

    // Names of the same form whose process is gone, and ones that stay: of
    // a process that runs, of this one, not quite the form, or a link.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    file(".vdr-copy-" + dead + "-2", "debris");
    const std::vector<std::string> staying = {".vdr-copy-1-1",
                                              ".vdr-copy-" + std::to_string(::getpid()) + "-1",
                                              ".vdr-copy-" + dead + "-x",
                                              ".vdr-copy-0" + dead + "-3",
                                              ".vdr-copy-" + dead + "-3-4",
                                              ".vdr-copy-" + dead,
                                              "vdr-copy-" + dead + "-5"};
    for (const std::string& name : staying)
        file(name, "kept");
    link(".vdr-copy-" + dead + "-6", "target");
    fsops::removeLeftovers(m_dir);
    std::vector<std::string> expected = staying;
    expected.insert(expected.end(), {".vdr-copy-" + dead + "-6", "big", "target", "tree"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(m_dir), expected);
    EXPECT_EQ(read("target"), "old\n");
}

TEST(ExpandHome, TildeAndHomeAtTheStartOnly)
{
    const char* saved = std::getenv("HOME");
    const std::string before = saved ? saved : "";
    ::setenv("HOME", "/home/u", 1);
    struct Case {
        const char* typed;
        const char* expanded;
    };
    const Case cases[] = {
        {"~", "/home/u"},           {"~/x/y", "/home/u/x/y"}, {"$HOME", "/home/u"},
        {"$HOME/x", "/home/u/x"},   {"~user/x", "~user/x"},   {"$HOMEX", "$HOMEX"},
        {"a/~/b", "a/~/b"},         {"x$HOME", "x$HOME"},     {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fsops::expandHome(c.typed), c.expanded) << c.typed;
    if (saved)
        ::setenv("HOME", before.c_str(), 1);
    else
        ::unsetenv("HOME");
}

} // namespace
