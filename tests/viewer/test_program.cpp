#include "childprog.h"
#include "config.h"
#include "filebuffer.h"
#include "keys.h"
#include "memconsole.h"
#include "program.h"
#include "recording_console.h"
#include "runstate.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"
#include "style.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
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

// The current directory for one scope.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir)
    {
        if (!::getcwd(m_old, sizeof m_old) || ::chdir(dir.c_str()) != 0)
            ADD_FAILURE() << "cannot change to " << dir;
    }
    ~InDirectory() { EXPECT_EQ(::chdir(m_old), 0); }

private:
    char m_old[PATH_MAX] = "";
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
    EXPECT_EQ(std::string(files.coloursRead), dir.path() + "/.local/bin/vdr.col");
    EXPECT_EQ(std::string(files.coloursSave), dir.path() + "/config/vdr/vdr.col");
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

// vdr.conf is read from the config folder when it is there, else from
// beside the program; never from a share folder.
TEST(ProgramFiles, VdrConfIsTheConfigFoldersElseTheOneBesideTheProgram)
{
    TempDir dir;
    EnvVar xdg("XDG_CONFIG_HOME", dir.path() + "/config");
    for (const char* folder : {"/bin", "/share", "/share/vdr", "/config", "/config/vdr"})
        ::mkdir((dir.path() + folder).c_str(), 0755);
    const std::string program = dir.path() + "/bin/vdr";
    dir.file("share/vdr/vdr.conf", "");
    EXPECT_EQ(std::string(deriveProgramFiles(program.c_str()).config), dir.path() + "/bin/vdr.conf");
    dir.file("config/vdr/vdr.conf", "");
    EXPECT_EQ(std::string(deriveProgramFiles(program.c_str()).config), dir.path() + "/config/vdr/vdr.conf");
    // A folder of that name is no file.
    ::unlink((dir.path() + "/config/vdr/vdr.conf").c_str());
    ::mkdir((dir.path() + "/config/vdr/vdr.conf").c_str(), 0755);
    EXPECT_EQ(std::string(deriveProgramFiles(program.c_str()).config), dir.path() + "/bin/vdr.conf");
    // Without XDG_CONFIG_HOME the config folder is ~/.config.
    EnvVar noXdg("XDG_CONFIG_HOME", "");
    EnvVar home("HOME", dir.path());
    ::mkdir((dir.path() + "/.config").c_str(), 0755);
    ::mkdir((dir.path() + "/.config/vdr").c_str(), 0755);
    dir.file(".config/vdr/vdr.conf", "");
    EXPECT_EQ(std::string(deriveProgramFiles(program.c_str()).config), dir.path() + "/.config/vdr/vdr.conf");
}

// An install to any prefix: <prefix>/bin/vdr finds what lies in
// <prefix>/share/vdr and <prefix>/share/man/man1, after the config folder and
// its own folder.
TEST(ProgramFiles, AnInstalledProgramFindsItsPrefix)
{
    TempDir dir;
    EnvVar xdg("XDG_CONFIG_HOME", dir.path() + "/config");
    for (const char* folder : {"/p", "/p/bin", "/p/share", "/p/share/vdr", "/p/share/man", "/p/share/man/man1",
                               "/config", "/config/vdr"})
        ::mkdir((dir.path() + folder).c_str(), 0755);
    dir.file("p/share/vdr/vdr.set", "");
    dir.file("p/share/vdr/vdr.hlp", "");
    dir.file("p/share/man/man1/vdr.1", "");
    const std::string program = dir.path() + "/p/bin/vdr";
    ProgramFiles files = deriveProgramFiles(program.c_str());
    EXPECT_EQ(std::string(files.styles), dir.path() + "/p/share/vdr/vdr.set");
    EXPECT_EQ(std::string(files.helpText), dir.path() + "/p/share/vdr/vdr.hlp");
    EXPECT_EQ(std::string(files.helpBook), dir.path() + "/p/share/man/man1/vdr.1");
    // Beside the program, then the config folder, come first.
    dir.file("p/bin/vdr.set", "");
    dir.file("config/vdr/vdr.hlp", "");
    files = deriveProgramFiles(program.c_str());
    EXPECT_EQ(std::string(files.styles), dir.path() + "/p/bin/vdr.set");
    EXPECT_EQ(std::string(files.helpText), dir.path() + "/config/vdr/vdr.hlp");
}

TEST(CommandLine, OptionsEndAtTwoDashesAndOtherDashWordsAreNames)
{
    using Action = CommandLine::Action;
    const struct {
        std::vector<const char*> args;
        Action action;
        std::vector<std::string> words;
    } cases[] = {
        {{}, Action::View, {}},
        {{"a.txt", "*.c"}, Action::View, {"a.txt", "*.c"}},
        {{"--help"}, Action::Help, {}},
        {{"a.txt", "--version", "--help"}, Action::Version, {}},
        {{"--", "--help", "--version"}, Action::View, {"--help", "--version"}},
        {{"a", "--", "--", "b"}, Action::View, {"a", "--", "b"}},
        {{"-", "-x", "--verbose"}, Action::View, {"-", "-x", "--verbose"}},
        // -h is the hint to try --help, but after "--" a name.
        {{"a.txt", "-h"}, Action::HelpHint, {}},
        {{"--", "-h"}, Action::View, {"-h"}},
    };
    TempDir dir;
    InDirectory here(dir.path());
    for (const auto& c : cases) {
        std::vector<const char*> argv{"vdr"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandLine line = readCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.action, c.action) << testing::PrintToString(c.args);
        if (c.action == Action::View) {
            EXPECT_EQ(line.words, c.words) << testing::PrintToString(c.args);
        }
    }
    // A file of that name is viewed, as every existing name opens that file.
    dir.file("-h");
    const char* argv[] = {"vdr", "-h"};
    const CommandLine line = readCommandLine(2, argv);
    EXPECT_EQ(line.action, Action::View);
    EXPECT_EQ(line.words, std::vector<std::string>{"-h"});
}

// "+N" and "+/TEXT" say where the first file starts; the last one counts,
// and after "--" or in any other form they are names.
TEST(CommandLine, StartPlaces)
{
    const struct {
        std::vector<const char*> args;
        std::int64_t line;
        std::string search;
        std::vector<std::string> words;
    } cases[] = {
        {{"+5", "f"}, 5, "", {"f"}},
        {{"f", "+/two words"}, 0, "two words", {"f"}},
        {{"+/x", "+12"}, 12, "", {}},
        {{"+/"}, 0, "", {"+/"}},
        {{"+", "+5a", "+-3", "++"}, 0, "", {"+", "+5a", "+-3", "++"}},
        {{"--", "+5", "+/x"}, 0, "", {"+5", "+/x"}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"vdr"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandLine line = readCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.start.line, c.line) << testing::PrintToString(c.args);
        EXPECT_EQ(line.start.search, c.search) << testing::PrintToString(c.args);
        EXPECT_EQ(line.words, c.words) << testing::PrintToString(c.args);
    }
}

std::string names(const LinkedList<FileBuffer>& list)
{
    std::string s;
    ListIterator<FileBuffer> it(list);
    for (FileBuffer* b = it.first(); b; b = it.next())
        s += std::string(b->text.fileInfo->name) + (b->text.fileInfo->piped ? "|" : ";");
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
    EXPECT_EQ(std::string(list.at(0)->text.fileInfo->fullName), dir.path() + "/a.txt");
}

std::string fullNames(const LinkedList<FileBuffer>& list)
{
    std::string s;
    ListIterator<FileBuffer> it(list);
    for (FileBuffer* b = it.first(); b; b = it.next())
        s += std::string(b->text.fileInfo->fullName) + ";";
    return s;
}

// A word that names a file opens that very file; only a word that names
// none is a pattern, and its matches keep their names exactly too.
TEST(AddFiles, AnExistingNameComesBeforeThePattern)
{
    TempDir dir;
    ::mkdir((dir.path() + "/c").c_str(), 0755);
    ::mkdir((dir.path() + "/empty").c_str(), 0755);
    for (const char* name : {"a\\b.txt", "x[1].txt", "x1.txt", "y1.txt", "c/d.txt", "q\\uote.log"})
        dir.file(name);
    InDirectory here(dir.path());
    const std::string d = dir.path() + "/";
    const struct {
        std::string word;
        int error;
        std::string loaded;
    } cases[] = {
        {"a\\b.txt", 0, d + "a\\b.txt;"},
        {"x[1].txt", 0, d + "x[1].txt;"},
        {"./x[1].txt", 0, d + "x[1].txt;"},
        {d + "x[1].txt", 0, d + "x[1].txt;"},
        // No such file: the bracket is a pattern, the backslash a separator.
        {"y[1].txt", 0, d + "y1.txt;"},
        {"c\\d.txt", 0, d + "c/d.txt;"},
        // A pattern's match keeps its backslash.
        {"q?uote.log", 0, d + "q\\uote.log;"},
        {"missing.txt", ENOENT, ""},
        {"", ENOENT, ""},
        {"z*.txt", ENOENT, ""},
        {"missing/a.txt", ENOENT, ""},
        {"empty", EISDIR, ""},
    };
    for (const auto& c : cases) {
        LinkedList<FileBuffer> list;
        EXPECT_EQ(addFiles(c.word.c_str(), list), c.error) << c.word;
        EXPECT_EQ(fullNames(list), c.loaded) << c.word;
    }
    // The same file named three ways loads once, under its own name.
    LinkedList<FileBuffer> list;
    for (const char* word : {"x[1].txt", "./x[1].txt", "x?1?.txt"})
        EXPECT_EQ(addFiles(word, list), 0) << word;
    EXPECT_EQ(fullNames(list), d + "x[1].txt;");
    EXPECT_EQ(std::string(list.at(0)->text.fileInfo->name), "x[1].txt");
    EXPECT_EQ(std::string(list.at(0)->text.fileInfo->dirName), dir.path());
}

// A file named exactly keeps its own size and stamp when the buffer asks
// whether it changed on disk: the stamp is as a listing gives it, and the name
// is never read as a pattern that finds another file.
TEST(AddFiles, AnExactNameIsNotTakenForAChangedFile)
{
    TempDir dir;
    const std::string plain = dir.file("plain.txt", "12345\n");
    // An odd second, which the listing's two-second steps cannot hold.
    const timeval odd[2] = {{1700000001, 0}, {1700000001, 0}};
    ASSERT_EQ(::utimes(plain.c_str(), odd), 0);
    const std::string brackets = dir.file("x[1].txt", "brackets in the name\n");
    dir.file("x1.txt", "x one\n");
    for (const std::string& file : {plain, brackets}) {
        LinkedList<FileBuffer> list;
        ASSERT_EQ(addFiles(file.c_str(), list), 0) << file;
        FileBuffer* b = list.at(0);
        const std::int64_t size = b->text.fileInfo->size;
        EXPECT_EQ(b->text.changedOnDisk(), 0) << file;
        EXPECT_EQ(b->text.fileInfo->size, size) << file;
    }
}

// Standard input is the null device while the viewer runs, so that whatever
// the test runner gives the tests is never taken for piped input.
class RunViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetRun();
        m_savedStdin = ::dup(0);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::close(null);
    }
    void TearDown() override
    {
        ::dup2(m_savedStdin, 0);
        ::close(m_savedStdin);
        resetRun();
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

// The status row each time a key was awaited, on a recording screen.
std::vector<std::string> statusRowsOf(std::vector<std::string> args, std::initializer_list<int> keys, int* code)
{
    auto* screen = new RecordingConsole;
    Console::attach(std::unique_ptr<ConsoleBackend>(screen));
    screen->pushKeys(keys);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    *code = runViewer(static_cast<int>(args.size()), argv.data());
    std::vector<std::string> rows;
    for (const RecordingConsole::Sight& sight : screen->sights)
        rows.push_back(sight.statusRow);
    return rows;
}

// What the command line gives: a directory or nothing opens the file manager;
// every word that gives no file is named with the system's reason.
TEST_F(RunViewer, PlanningTheStart)
{
    TempDir dir;
    dir.file("a.txt");
    ::mkdir((dir.path() + "/sub").c_str(), 0755);
    InDirectory here(dir.path());
    const struct {
        std::vector<std::string> words;
        bool home;
        std::string directory;
        std::vector<std::string> missing;
        bool nothing;
    } cases[] = {
        {{}, true, "", {}, false},
        {{"sub"}, true, dir.path() + "/sub", {}, false},
        {{"a.txt", "missing.txt", "z*.none"}, false, "",
         {"missing.txt: No such file or directory", "z*.none: No such file or directory"}, false},
        {{"missing.txt"}, false, "", {"missing.txt: No such file or directory"}, true},
        {{""}, false, "", {": No such file or directory"}, true},
        // A directory among other words stands for its files; this one has none.
        {{"sub", "a.txt"}, false, "", {"sub: Is a directory"}, false},
    };
    for (const auto& c : cases) {
        LinkedList<FileBuffer> list;
        const StartPlan plan = planStart(c.words, list);
        const std::string words = testing::PrintToString(c.words);
        EXPECT_EQ(plan.home, c.home) << words;
        EXPECT_EQ(std::string(plan.directory), c.directory) << words;
        EXPECT_EQ(plan.missing, c.missing) << words;
        EXPECT_EQ(nothingToView(plan, list), c.nothing) << words;
    }
}

// Some names give files and some do not: the files are viewed, and the first
// screen says what was missing.
TEST_F(RunViewer, NamesThatGaveNoFileAreShownAtStart)
{
    TempDir dir;
    dir.file("a.txt", "alpha\n");
    InDirectory here(dir.path());
    int code = -1;
    const std::vector<std::string> rows = statusRowsOf({"vdr", "a.txt", "gone.txt", "z*.none"}, {'q'}, &code);
    EXPECT_EQ(code, 0);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].rfind("** gone.txt: No such file or directory (and 1 more) **", 0), 0u) << rows[0];
}

// A missing styles file is said once, on the first screen, whether that is
// a file's or the file manager's.
TEST_F(RunViewer, AMissingStylesFileIsNamedOnceAtStart)
{
    TempDir dir;
    EnvVar xdg("XDG_CONFIG_HOME", dir.path() + "/config");
    ::mkdir((dir.path() + "/bin").c_str(), 0755);
    dir.file("a.txt", "alpha\n");
    InDirectory here(dir.path());
    const std::string notice = "** No styles file vdr.set found: no colours or filters **";
    const struct {
        std::vector<std::string> args;
        std::initializer_list<int> keys;
    } cases[] = {
        {{"vdr", "a.txt"}, {'o', 'q'}},
        // The file manager: ../, bin/, a.txt; view a.txt and quit.
        {{"vdr"}, {Key::Down, Key::Down, Key::Enter, 'q'}},
    };
    for (const auto& c : cases) {
        resetStatusLine();
        ASSERT_EQ(startUp((dir.path() + "/bin/vdr").c_str()), 0);
        if (::access(programFiles().styles, F_OK) == 0)
            GTEST_SKIP() << "a styles file is installed where the program was configured to look";
        int code = -1;
        const std::vector<std::string> rows = statusRowsOf(c.args, c.keys, &code);
        EXPECT_EQ(code, 0);
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0].rfind(notice, 0), 0u) << rows[0];
        // Once the status line has said something else, the notice stays away.
        EXPECT_EQ(rows.back().find("styles"), std::string::npos) << rows.back();
        Console::detach();
    }
}

// Start-up reads vdr.conf: its good lines count, and its first bad one is
// the start notice unless the encoding file has already spoken; either way
// the missing styles file keeps quiet.
TEST_F(RunViewer, AVdrConfProblemIsTheStartNoticeAfterTheEncodingFiles)
{
    TempDir dir;
    EnvVar xdg("XDG_CONFIG_HOME", dir.path() + "/config");
    ::mkdir((dir.path() + "/config").c_str(), 0755);
    ::mkdir((dir.path() + "/config/vdr").c_str(), 0755);
    ::mkdir((dir.path() + "/bin").c_str(), 0755);
    const std::string conf = dir.file("config/vdr/vdr.conf", "read-limit = 96M\nread-limit = 1.5G\n");
    const std::string program = dir.path() + "/bin/vdr";

    ASSERT_EQ(startUp(program.c_str()), 0);
    EXPECT_EQ(std::string(startNotice()), conf + " line 2: \"read-limit\" needs a size such as 512M; ignored");
    EXPECT_EQ(readLimit(), 96u << 20);

    const std::string enc = dir.file("config/vdr/vdr.enc", "Klingon\n");
    ASSERT_EQ(startUp(program.c_str()), 0);
    EXPECT_EQ(std::string(startNotice()), enc + " names no encoding: UTF-8 kept");
    EXPECT_EQ(readLimit(), 96u << 20);
}

// Each settings file as a FIFO that nobody writes, or as a directory where
// it is read: start-up used to wait for a writer of the FIFO before it took
// the terminal. Now such a file is skipped, its name is the start notice,
// and what it would have set keeps its default.
TEST_F(RunViewer, ASettingsFileThatIsNoRegularFileIsSkippedWithANotice)
{
    const struct {
        const char* name;
        std::function<bool()> defaultsKept;
    } files[] = {
        {"vdr.ini", [] { return settings().tabWidth == Settings{}.tabWidth; }},
        {"vdr.enc", [] { return defaultEncoding() == TextEncoding::Utf8; }},
        {"vdr.col", [] { return extraColours().matchBackground == ExtraColours{}.matchBackground; }},
        {"vdr.conf", [] { return readLimit() == defaultReadLimit(); }},
        {"vdr.set", [] { return styleSet().styles().count() == 0; }},
    };
    for (const auto& f : files)
        for (const bool fifo : {true, false}) {
            SCOPED_TRACE(std::string(f.name) + (fifo ? " as a FIFO" : " as a directory"));
            TempDir dir;
            EnvVar xdg("XDG_CONFIG_HOME", dir.path() + "/config");
            for (const char* folder : {"/bin", "/config", "/config/vdr"})
                ::mkdir((dir.path() + folder).c_str(), 0755);
            // A folder in the config folder is passed over for the file
            // beside the program, which is read.
            const std::string path = dir.path() + (fifo ? "/config/vdr/" : "/bin/") + f.name;
            ASSERT_EQ(fifo ? ::mkfifo(path.c_str(), 0644) : ::mkdir(path.c_str(), 0755), 0);
            resetRun();
            std::atomic<bool> started{false};
            int code = -1;
            std::thread start([&] {
                code = startUp((dir.path() + "/bin/vdr").c_str());
                started = true;
            });
            for (int waited = 0; waited < 10000 && !started; waited += 10)
                ::usleep(10000);
            const bool hung = !started;
            if (hung) {
                // A writer that comes and goes lets the wait end.
                const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
            start.join();
            EXPECT_FALSE(hung) << "start-up waited for a writer";
            EXPECT_EQ(code, 0);
            const ProgramFiles& used = programFiles();
            if (std::string(f.name) == "vdr.set" && std::string(used.styles) != path)
                continue; // a styles file is installed where the program was configured to look
            EXPECT_EQ(std::string(startNotice()), path + ": not a regular file; ignored");
            EXPECT_TRUE(f.defaultsKept());
        }

    // Once the program runs, the notice is on the status line.
    TempDir dir;
    EnvVar xdg("XDG_CONFIG_HOME", dir.path() + "/config");
    for (const char* folder : {"/bin", "/config", "/config/vdr"})
        ::mkdir((dir.path() + folder).c_str(), 0755);
    const std::string ini = dir.path() + "/config/vdr/vdr.ini";
    ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0);
    dir.file("a.txt", "alpha\n");
    InDirectory here(dir.path());
    resetStatusLine();
    ASSERT_EQ(startUp((dir.path() + "/bin/vdr").c_str()), 0);
    int code = -1;
    const std::vector<std::string> rows = statusRowsOf({"vdr", "a.txt"}, {'q'}, &code);
    EXPECT_EQ(code, 0);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].rfind("** " + ini + ": not a regular file; ignored **", 0), 0u) << rows[0];
    resetSettings();
}

// F1 shows the manual page with man: "man vdr" when man knows the page,
// else "man -l" on the vdr.1 that was found; with neither the status line
// says so and nothing is run.
TEST_F(RunViewer, F1FindsTheManualPageOrSaysItIsMissing)
{
    TempDir dir;
    // A man that knows no page by name and notes what it was asked.
    const std::string man = dir.file("man", "#!/bin/sh\n[ \"$1\" = -w ] && exit 16\necho \"$@\" > \"$0.args\"\n");
    ::chmod(man.c_str(), 0755);
    EnvVar path("PATH", dir.path() + ":/usr/bin:/bin");
    const std::string page = dir.path() + "/share/vdr.1";
    ::mkdir((dir.path() + "/share").c_str(), 0755);
    for (bool installed : {false, true}) {
        if (installed)
            dir.file("share/vdr.1", ".TH VDR 1\n");
        programFiles().helpBook = page.c_str();
        auto* screen = new MemoryConsole;
        Console::attach(std::unique_ptr<ConsoleBackend>(screen));
        resetStatusLine();
        const ChildResult result = runHelpBook();
        std::ifstream args(man + ".args");
        std::string asked;
        std::getline(args, asked);
        if (installed) {
            EXPECT_EQ(asked, "-l " + page);
            EXPECT_EQ(screen->suspends(), 1);
        } else {
            EXPECT_STREQ(result.error, "No manual page vdr.1 found");
            EXPECT_EQ(asked, "");
            EXPECT_EQ(screen->suspends(), 0);
        }
        Console::detach();
    }
}

using RunViewerDeathTest = RunViewer;

// A directory named opens the file manager there; Esc in the viewer goes back
// to it, and Esc at home ends the run with code 0.
// Esc at home leaves the program through the main routine, with code 0.
TEST_F(RunViewer, ADirectoryOpensTheFileManagerThere)
{
    TempDir dir;
    ::mkdir((dir.path() + "/sub").c_str(), 0755);
    dir.file("sub/b.txt", "beta\n");
    // The file manager changes the working directory; leaving comes back here.
    char here[PATH_MAX];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    setLeaveDirectory(here);
    MemoryConsole* screen = nullptr;
    EXPECT_EQ(runWith({"vdr", dir.path() + "/sub"}, {Key::Down, Key::Enter, Key::Esc, Key::Esc}, &screen), 0);
    EXPECT_EQ(screen->pendingKeys(), 0u);
    resetStatusLine();
    EXPECT_EQ(runWith({"vdr", dir.path()}, {Key::Esc}, &screen), 0);
    EXPECT_EQ(screen->pendingKeys(), 0u);
    char now[PATH_MAX];
    ASSERT_NE(::getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, here);
}

} // namespace

namespace {

// What the first load found goes to the status line over the page it gave,
// and a quit key leaves with code 0.
TEST_F(RunViewer, TheFirstLoadsProblemIsShownOverThePage)
{
    TempDir dir;
    const std::string styles =
        dir.file("vdr.set", "Style Upper ( .up )\n{\n  EXTERNALFILTER => echo partial; echo 'no tool' >&2; exit 2\n}\n");
    ASSERT_TRUE(styleSet().load(styles.c_str()).ok);
    std::string file = dir.file("a.up", "x\n");
    auto* screen = new RecordingConsole(80, 25);
    Console::attach(std::unique_ptr<ConsoleBackend>(screen));
    screen->pushKeys({'q'});
    char program[] = "vdr";
    char* argv[] = {program, file.data(), nullptr};
    EXPECT_EQ(runViewer(2, argv), 0);
    ASSERT_FALSE(screen->sights.empty());
    EXPECT_EQ(screen->sights.front().statusRow.substr(0, 13), "** no tool **");
    EXPECT_EQ(screen->rowText(2).substr(0, 7), "partial");
}

} // namespace
