#include "filebuffer.h"
#include "keys.h"
#include "memconsole.h"
#include "program.h"
#include "settings.h"
#include "statusline.h"
#include "style.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/vdr-program-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name, const std::string& text = "x\n") const
    {
        const std::string full = m_path + "/" + name;
        std::ofstream(full) << text;
        return full;
    }

private:
    std::string m_path;
};

class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvVar() { m_had ? ::setenv(m_name, m_old.c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

TEST(ProgramFiles, NamesComeFromTheProgramsFileName)
{
    TempDir dir;
    EnvVar xdg("XDG_CONFIG_HOME", dir.path() + "/config");
    ::mkdir((dir.path() + "/.local").c_str(), 0755);
    ::mkdir((dir.path() + "/.local/bin").c_str(), 0755);
    const std::string program = dir.path() + "/.local/bin/vdr";
    // Nothing exists anywhere: the names stand beside the program.
    ProgramFiles files = deriveProgramFiles(program.c_str());
    EXPECT_EQ(std::string(files.styles), dir.path() + "/.local/bin/vdr.set");
    EXPECT_EQ(std::string(files.helpText), dir.path() + "/.local/bin/vdr.hlp");
    EXPECT_EQ(std::string(files.settingsRead), dir.path() + "/.local/bin/vdr.ini");
    EXPECT_EQ(std::string(files.settingsSave), dir.path() + "/config/vdr/vdr.ini");
    // A name with an extension has it replaced.
    files = deriveProgramFiles((dir.path() + "/.local/bin/viewer.exe").c_str());
    EXPECT_EQ(std::string(files.styles), dir.path() + "/.local/bin/viewer.set");
}

TEST(ProgramFiles, TheConfigFolderComesFirst)
{
    TempDir dir;
    EnvVar xdg("XDG_CONFIG_HOME", dir.path() + "/config");
    ::mkdir((dir.path() + "/config").c_str(), 0755);
    ::mkdir((dir.path() + "/config/vdr").c_str(), 0755);
    dir.file("config/vdr/vdr.set", "");
    dir.file("config/vdr/vdr.ini", "");
    dir.file("vdr.set", "");
    dir.file("vdr.hlp", "");
    const ProgramFiles files = deriveProgramFiles((dir.path() + "/vdr").c_str());
    EXPECT_EQ(std::string(files.styles), dir.path() + "/config/vdr/vdr.set");
    EXPECT_EQ(std::string(files.helpText), dir.path() + "/vdr.hlp");
    EXPECT_EQ(std::string(files.settingsRead), dir.path() + "/config/vdr/vdr.ini");
}

std::string names(const LinkedList<FileBuffer>& list)
{
    std::string s;
    ListIterator<FileBuffer> it(list);
    for (FileBuffer* b = it.first(); b; b = it.next())
        s += std::string(b->fileInfo->name) + (b->fileInfo->piped ? "|" : ";");
    return s;
}

TEST(AddFiles, PatternsDuplicatesAndSkippedEntries)
{
    TempDir dir;
    dir.file("b.txt");
    dir.file("a.txt");
    dir.file("c.log");
    ::mkdir((dir.path() + "/sub.txt").c_str(), 0755);
    ::mkfifo((dir.path() + "/pipe.txt").c_str(), 0644);
    LinkedList<FileBuffer> list;
    addFiles((dir.path() + "/*.txt").c_str(), list);
    addFiles((dir.path() + "/a.txt").c_str(), list);
    addFiles((dir.path() + "/nothing*").c_str(), list);
    addFiles((dir.path() + "/c.log").c_str(), list);
    // Directories and system entries (a FIFO matched by a pattern) are skipped;
    // a name already loaded is loaded once.
    EXPECT_EQ(names(list), "a.txt;b.txt;c.log;");
    // A FIFO named on its own is read like standard input.
    addFiles((dir.path() + "/pipe.txt").c_str(), list);
    EXPECT_EQ(names(list), "a.txt;b.txt;c.log;pipe.txt|");
    EXPECT_EQ(std::string(list.at(0)->fileInfo->fullName), dir.path() + "/a.txt");
}

// Standard input is the null device while the viewer runs, so that whatever
// the test runner gives the tests is never taken for piped input.
class RunViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetStatusLine();
        m_savedStdin = ::dup(0);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::close(null);
    }
    void TearDown() override
    {
        ::dup2(m_savedStdin, 0);
        ::close(m_savedStdin);
        Console::detach();
    }

private:
    int m_savedStdin = -1;
};

TEST_F(RunViewer, NothingToViewEndsWithCodeOne)
{
    auto* screen = new MemoryConsole(80, 25);
    Console::attach(std::unique_ptr<ConsoleBackend>(screen));
    char program[] = "vdr";
    char missing[] = "/nonexistent/file.txt";
    char* argv[] = {program, missing, nullptr};
    EXPECT_EQ(runViewer(2, argv), 1);
    EXPECT_EQ(screen->leftAs(), LeaveScreen::BlankLastRow);
}

TEST_F(RunViewer, ViewsAFileAndQuits)
{
    TempDir dir;
    std::string text;
    for (int i = 1; i <= 50; ++i)
        text += "line " + std::to_string(i) + "\n";
    const std::string file = dir.file("f.txt", text);
    auto* screen = new MemoryConsole(80, 25);
    Console::attach(std::unique_ptr<ConsoleBackend>(screen));
    screen->pushKeys({0xFF51, 'q'});
    std::string arg = file;
    char program[] = "vdr";
    char* argv[] = {program, arg.data(), nullptr};
    EXPECT_EQ(runViewer(2, argv), 0);
    EXPECT_EQ(screen->leftAs(), LeaveScreen::KeepView);
    EXPECT_EQ(screen->rowText(2).substr(0, 7), "line 24");
    EXPECT_NE(screen->rowText(1).find("f.txt"), std::string::npos);
}

} // namespace

namespace {

// Runs the viewer on a memory screen with the keys given.
int runWith(std::vector<std::string> args, std::initializer_list<int> keys, MemoryConsole** shown = nullptr)
{
    auto* screen = new MemoryConsole(80, 25);
    Console::attach(std::unique_ptr<ConsoleBackend>(screen));
    screen->pushKeys(keys);
    if (shown)
        *shown = screen;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return runViewer(static_cast<int>(args.size()), argv.data());
}

// Nothing named opens the file manager on the current directory as the home
// screen; a file viewed there comes to the viewer.
TEST_F(RunViewer, NothingNamedOpensTheFileManagerHere)
{
    TempDir dir;
    dir.file("a.txt", "alpha\n");
    ::mkdir((dir.path() + "/sub").c_str(), 0755);
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    MemoryConsole* screen = nullptr;
    // ../, sub/, a.txt: Down twice and Enter view a.txt; q leaves.
    const int code = runWith({"vdr"}, {Key::Down, Key::Down, Key::Enter, 'q'}, &screen);
    EXPECT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(screen->rowText(2).substr(0, 5), "alpha");
    EXPECT_NE(screen->rowText(1).find("a.txt"), std::string::npos);
}

using RunViewerDeathTest = RunViewer;

// A directory named opens the file manager there; Esc in the viewer goes back
// to it, and Esc at home ends the run with code 0.
TEST_F(RunViewerDeathTest, ADirectoryOpensTheFileManagerThere)
{
    TempDir dir;
    ::mkdir((dir.path() + "/sub").c_str(), 0755);
    dir.file("sub/b.txt", "beta\n");
    EXPECT_EXIT(runWith({"vdr", dir.path() + "/sub"}, {Key::Down, Key::Enter, Key::Esc, Key::Esc}),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runWith({"vdr", dir.path()}, {Key::Esc}), ::testing::ExitedWithCode(0), "");
}

} // namespace
