#include "filebuffer.h"
#include "painter.h"
#include "fileinfo.h"
#include "filelist.h"
#include "fileman.h"
#include "hitlist.h"
#include "inputline.h"
#include "keys.h"
#include "memconsole.h"
#include "recording_console.h"
#include "program.h"
#include "runstate.h"
#include "screen.h"
#include "session.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"
#include "style.h"
#include "utf8.h"
#include "view.h"

#include <pellix/date.h>
#include <pellix/dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// A memory screen, fresh settings and sort order, empty histories and a
// temporary folder to list. The listing makes its folder the current
// directory, so the test's own is put back afterwards.
class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetRun();
        attachScreen(80, 25);
        char cwd[PATH_MAX];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        m_cwd = cwd;
        char pattern[] = "/tmp/vdr-fileman-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }

    void TearDown() override
    {
        m_manager.reset();
        resetRun();
        EXPECT_EQ(::chdir(m_cwd.c_str()), 0);
        for (const std::string& flagged : m_flagged)
            std::system(("chattr -ia '" + flagged + "' 2>/dev/null").c_str());
        std::system(("chmod -R u+w '" + m_dir + "' 2>/dev/null; rm -rf '" + m_dir + "'").c_str());
    }

    // A terminal that takes the next of its sizes when a resize is read. It
    // can also act as other programs would meanwhile: once, while a question
    // that begins with a given text waits for its key, or whenever long
    // work asks whether to stop.
    class ResizingConsole : public RecordingConsole {
    public:
        using RecordingConsole::RecordingConsole;
        int readKey() override
        {
            const std::string row = rowText(height());
            const auto waiting = std::find_if(whileAsked.begin(), whileAsked.end(),
                                              [&](const auto& action) { return row.rfind(action.first, 0) == 0; });
            if (waiting != whileAsked.end()) {
                const std::function<void()> action = waiting->second;
                whileAsked.erase(waiting);
                action();
            }
            const int key = RecordingConsole::readKey();
            if (key == Key::Resize && !sizes.empty()) {
                resize(sizes.front().first, sizes.front().second);
                sizes.erase(sizes.begin());
            }
            return key;
        }
        bool stopRequested() override
        {
            if (whileWorking)
                whileWorking();
            return RecordingConsole::stopRequested();
        }
        std::vector<std::pair<int, int>> sizes;
        std::vector<std::pair<std::string, std::function<void()>>> whileAsked;
        std::function<void()> whileWorking;
    };

    // The keys read by the file manager's own loop, which the last key (a
    // quit key) ends.
    void runToQuit(std::initializer_list<int> keys)
    {
        m_screen->pushKeys(keys);
        try {
            manager().run(0);
            ADD_FAILURE() << "the loop did not end with a quit";
        } catch (const LeaveRequest& request) {
            m_quitKey = request.key;
        }
    }

    void attachScreen(int width, int height)
    {
        auto screen = std::make_unique<ResizingConsole>(width, height);
        m_screen = screen.get();
        Console::attach(std::move(screen));
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    // A file of the folder; age in days sets its last-write time back.
    std::string file(const std::string& name, const std::string& bytes = "x\n", int age = 0) const
    {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
        if (age) {
            const timespec when[2] = {{std::time(nullptr) - age * 86400L, 0}, {std::time(nullptr) - age * 86400L, 0}};
            ::utimensat(AT_FDCWD, path(name).c_str(), when, 0);
        }
        return path(name);
    }

    void dir(const std::string& name) const { ::mkdir(path(name).c_str(), 0755); }

    void link(const std::string& name, const std::string& target) const
    {
        ASSERT_EQ(::symlink(target.c_str(), path(name).c_str()), 0) << name;
    }

    // The last-write time of a file set to a given moment.
    void stamp(const std::string& name, time_t when) const
    {
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0) << name;
    }

    std::string contents(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    bool exists(const std::string& name) const
    {
        struct stat st;
        return ::lstat(path(name).c_str(), &st) == 0;
    }

    // The names in a folder of the test's, sorted, hidden ones included.
    Strings names(const std::string& name) const
    {
        Strings found;
        if (DIR* d = ::opendir(path(name).c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    found.push_back(e->d_name);
            ::closedir(d);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // The questions that stood while keys were awaited since the last look,
    // each once, without the banner between them.
    Strings questions()
    {
        Strings asked;
        for (const auto& sight : m_screen->sights) {
            const std::string row = sight.statusRow.substr(0, sight.statusRow.find_last_not_of(' ') + 1);
            if (row.rfind("Vidrel for Linux", 0) != 0 && (asked.empty() || asked.back() != row))
                asked.push_back(row);
        }
        m_screen->sights.clear();
        return asked;
    }

    // chattr's flags on a file of the folder; false where the file system has
    // none (tmpfs, overlayfs) or the user may not set them. Taken off again.
    bool chattr(const std::string& flags, const std::string& name)
    {
        if (std::system(("chattr " + flags + " '" + path(name) + "' 2>/dev/null").c_str()) != 0)
            return false;
        m_flagged.insert(m_flagged.begin(), path(name));
        return true;
    }

    // The file manager on the folder, its listing read and drawn.
    FileManager& manager()
    {
        if (!m_manager) {
            m_manager = std::make_unique<FileManager>(m_dir.c_str());
            relist();
        }
        return *m_manager;
    }

    // The listing read again and everything painted, as the key loop does.
    void relist()
    {
        manager().reread();
        manager().paint(PaintAll);
    }

    // The listed names, "../" for the parent entry and "name/" for directories.
    std::vector<std::string> listed()
    {
        std::vector<std::string> names;
        FileManager& m = manager();
        for (int i = 0; i < m.entryCount(); ++i) {
            const Dirent& e = (*m.list)[i];
            names.push_back(isParentEntry(e) ? "../"
                                             : std::string(entryPathName(e)) + (isDirectoryEntry(e) ? "/" : ""));
        }
        return names;
    }

    // How the keys ended: the file manager still open, finished (back to
    // the viewer), or leaving the program.
    enum class Flow { Stay, Return, Quit };

    // Keys as the loop reads them, each outcome applied: the shift state
    // follows each key, and the prompts that a command opens read the keys
    // after it.
    Flow press(std::initializer_list<int> keys)
    {
        m_screen->pushKeys(keys);
        return drain();
    }

    Flow drain()
    {
        while (m_screen->pendingKeys() > 0) {
            const Outcome outcome = manager().handleKey(Console::readKey());
            try {
                apply(manager(), outcome);
            } catch (const LeaveRequest& request) {
                m_quitKey = request.key;
                return Flow::Quit;
            }
            if (outcome.done)
                return Flow::Return;
        }
        return Flow::Stay;
    }

    // A command that asks: its key, then the answer and Enter.
    void answer(int key, const char* text)
    {
        m_screen->pushKey(key);
        m_screen->pushText(text);
        m_screen->pushKey(Key::Enter);
        drain();
    }

    bool statusShows(const std::string& text) const { return rowShows(m_screen->height(), text); }
    // Whether a question began the status row while a key was awaited since
    // the last look; questions leave when answered.
    bool asked(const std::string& text)
    {
        bool seen = false;
        for (const auto& sight : m_screen->sights)
            seen = seen || sight.statusRow.rfind(text, 0) == 0;
        m_screen->sights.clear();
        return seen;
    }
    bool rowShows(int r, const std::string& text) const { return row(r).rfind(text, 0) == 0; }

    void select(const std::string& name)
    {
        const std::vector<std::string> names = listed();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name || names[i] == name + "/") {
                manager().current = static_cast<int>(i);
                return;
            }
        FAIL() << name << " is not listed";
    }

    std::string currentName()
    {
        const Dirent* e = manager().currentEntry();
        return e ? std::string(entryPathName(*e)) : "";
    }

    FileBuffer& addBuffer(const std::string& name)
    {
        auto* info = new FileInfo;
        info->name = name.c_str();
        info->dirName = m_dir.c_str();
        info->fullName = path(name).c_str();
        return *m_buffers.append(new FileBuffer(info));
    }

    std::string row(int r) const { return m_screen->rowText(r); }
    bool titleHas(const std::string& text) const { return row(1).find(text) != std::string::npos; }
    // The screen cell of entry index, while it is in the first list column.
    std::string cellOf(int index, int column) const { return m_screen->text(index + 3, column, column); }
    std::string status() const { return m_screen->rowText(m_screen->height()); }

    ResizingConsole* m_screen = nullptr;
    std::string m_cwd;
    std::string m_dir;
    Strings m_flagged;
    std::unique_ptr<FileManager> m_manager;
    // The session's buffers, which the file manager works on.
    LinkedList<FileBuffer>& m_buffers = session().buffers;
    int& m_current = session().current;
    int m_quitKey = 0;
};

// The screen's glyphs of the code page 437 bytes the file manager draws.
const std::string Up = "\u2191", Down = "\u2193", Triangle = "\u25ba", Bar = "\u2502", Check = "\u221a";

Dirent entry(const char* name, unsigned long long size, unsigned long mode = 0)
{
    return Dirent(nullptr, name, _FDATE{12, 5, 44}, _FTIME{0, 7, 9}, size, mode);
}

TEST(EntryText, NameAndSizeFieldsAndTheSeparator)
{
    struct Case {
        const char* name;
        unsigned long long size;
        const char* start;
    };
    const Case cases[] = {
        {"README", 1234, "README            1234 "},
        {"ABCDEFGHIJ.TX", 7, "ABCDEFGHIJ.TX        7 "},         // 13 characters fill the field
        {"ABCDEFGHIJK.TX", 7, "ABCDEFGHIJK.\x10        7 "},     // 14 are cut to 12 and a triangle
        {"\x19" "ABCDEFGHIJKL", 0, "\x19" "ABCDEFGHIJKL    <DIR> "}, // a 12-character directory whole
        {"\x19" "ABCDEFGHIJKLM", 0, "\x19" "ABCDEFGHIJK\x10    <DIR> "},
        {"\x18..", 0, "\x18..              <DIR> "},
    };
    for (const Case& c : cases) {
        const CString text = entryText(entry(c.name, c.size));
        const std::string s(text);
        EXPECT_EQ(s.substr(0, 23), c.start) << c.name;
        EXPECT_EQ(s.size(), 40u) << c.name;
        EXPECT_EQ(s.substr(33), " 09:07\xB0") << c.name;
    }
    // Ten digits are shown in K and keep the date in its place; a date that
    // Date cannot hold leaves none.
    EXPECT_EQ(std::string(entryText(entry("big", 1234567890ULL))).substr(13, 10), " 1205633K ");
    EXPECT_EQ(entryText(entry("big", 1234567890ULL)).length(), 40);
    EXPECT_EQ(entryText(Dirent(nullptr, "old", _FDATE{0, 0, 0}, _FTIME{0, 0, 0}, 1, 0)).length(), 30);
}

TEST_F(FileManagerTest, ListingHasEveryDirectoryAndTheMatchingFiles)
{
    dir("src");
    dir("Docs");
    file("b.TXT");
    file("a.txt");
    file("c.c");
    manager().fileSpec = "*.txt";
    relist();
    EXPECT_EQ(listed(), (Strings{"../", "Docs/", "src/", "a.txt", "b.TXT"}));
    EXPECT_TRUE(rowShows(1, "    1 " + Bar + "     5*" + Bar)) << row(1);
    EXPECT_EQ(row(3).substr(0, Up.size() + 2), Up + "..");
    EXPECT_EQ(row(4).substr(0, 7), Down + "Docs");
    // A folder with directories and no matching file lists the directories.
    manager().fileSpec = "*.none";
    relist();
    EXPECT_EQ(listed(), (Strings{"../", "Docs/", "src/"}));
}

// Names as UTF-8 for the length of a test.
struct NamesAsUtf8 {
    explicit NamesAsUtf8(bool on) { Console::setNamesAreUtf8(on); }
    ~NamesAsUtf8() { Console::setNamesAreUtf8(false); }
};

// The name field is counted in cells, so the size, date and time of every
// entry stand where an ASCII name's do; an invalid byte and a control show
// as glyphs. With names as bytes, each byte is its code page 437 glyph.
TEST_F(FileManagerTest, UtfEightNamesKeepTheColumnsOfSizeAndDate)
{
    const std::string invalid = "\uFFFD";
    // As bytes: a code page 437 glyph each, cut to 12 and a triangle when
    // 14 or more.
    const auto asBytes = [](const std::string& name) {
        const bool cut = name.size() >= 14;
        std::string field;
        for (std::size_t i = 0; i < (cut ? 12 : name.size()); ++i) {
            char out[4];
            field.append(out, static_cast<std::size_t>(encodeUtf8(cp437(static_cast<unsigned char>(name[i])), out)));
        }
        return cut ? field + "\u25ba" : field + std::string(13 - name.size(), ' ');
    };
    struct Case {
        const char* name;
        std::string utf8; // columns 1-13 with names as UTF-8
    };
    const Case cases[] = {
        {"a.txt", "a.txt        "},
        {"café.txt", "café.txt     "},
        {"данные", "данные       "},
        {"中文.txt", "中文.txt     "},
        {"中文中文中文中文.txt", "中文中文中文\u25ba"},
        {"a中文中文中文中.txt", "a中文中文中 \u25ba"}, // never half a wide character
        {"bad\xFFname", "bad" + invalid + "name     "},
        {"cr\rname", "cr\u266aname      "},
    };
    attachScreen(160, 25);
    for (const Case& c : cases)
        file(c.name, "12345", 3);
    for (const bool utf8 : {true, false}) {
        const NamesAsUtf8 asUtf8(utf8);
        m_manager.reset();
        manager();
        const Strings names = listed();
        const auto rowOf = [&](const std::string& name) {
            const auto at = std::find(names.begin(), names.end(), name);
            return at == names.end() ? -1 : static_cast<int>(at - names.begin()) + 3;
        };
        const std::string columns = m_screen->text(rowOf("a.txt"), 14, 40);
        for (const Case& c : cases) {
            const int index = rowOf(c.name) - 3;
            ASSERT_GE(index, 0) << c.name;
            EXPECT_EQ(m_screen->text(index + 3, 1, 13), utf8 ? c.utf8 : asBytes(c.name)) << c.name << " utf8 " << utf8;
            EXPECT_EQ(m_screen->text(index + 3, 14, 40), columns) << c.name << " utf8 " << utf8;
        }
    }
    // The invalid byte is told from a real U+FFFD by its reversed colours,
    // and the current entry's whole name is in the title.
    const NamesAsUtf8 asUtf8(true);
    m_manager.reset();
    select("bad\xFFname");
    manager().paint(PaintCursor);
    const int column = 4;
    const Cell& glyph = m_screen->at(column, manager().current + 3);
    EXPECT_EQ(glyph.ch, InvalidByteGlyph);
    EXPECT_NE(glyph.attr, m_screen->attrAt(column - 1, manager().current + 3));
    select("中文中文中文中文.txt");
    manager().paint(PaintCursor);
    EXPECT_TRUE(titleHas(Bar + " 中文中文中文中文.txt 5 ")) << row(1);
}

TEST_F(FileManagerTest, SortRulesInBothDirections)
{
    dir("zdir");
    dir("Adir");
    file("READ", std::string(5, 'r'), 30);
    file("B.BAT", std::string(20, 'b'), 1);
    file("A.C", std::string(20, 'a'), 10);
    struct Case {
        DirentCompare compare;
        bool ascending;
        Strings files;
    };
    const Case cases[] = {
        {compareByName, true, {"A.C", "B.BAT", "READ"}},
        {compareByName, false, {"READ", "B.BAT", "A.C"}},
        {compareByExtension, true, {"READ", "B.BAT", "A.C"}},
        {compareBySize, true, {"READ", "A.C", "B.BAT"}},
        {compareBySize, false, {"B.BAT", "A.C", "READ"}},
        {compareByDate, true, {"READ", "A.C", "B.BAT"}},
        {compareByDate, false, {"B.BAT", "A.C", "READ"}},
    };
    for (const Case& c : cases) {
        sortCompare() = c.compare;
        sortAscending() = c.ascending;
        relist();
        Strings expected{"../", "Adir/", "zdir/"};
        expected.insert(expected.end(), c.files.begin(), c.files.end());
        EXPECT_EQ(listed(), expected) << (c.ascending ? "ascending " : "descending ") << c.files[0];
    }
}

// Names compare by unsigned bytes, ASCII letters in either case alike: a
// name that starts with a dot or a letter comes before one that starts
// with a character past ASCII, in every rule.
TEST_F(FileManagerTest, AsciiNamesSortBeforeTheRest)
{
    dir("\u03a9-dir");
    dir(".hidden");
    dir("adir");
    file("\u03a9.txt");
    file("\u00e9");
    file("Z.txt");
    file("a.txt");
    file(".profile");
    const Strings directories{"../", ".hidden/", "adir/", "\u03a9-dir/"};
    struct Case {
        DirentCompare compare;
        bool ascending;
        Strings files;
    };
    const Case cases[] = {
        {compareByName, true, {".profile", "a.txt", "Z.txt", "\u00e9", "\u03a9.txt"}},
        {compareByName, false, {"\u03a9.txt", "\u00e9", "Z.txt", "a.txt", ".profile"}},
        {compareByExtension, true, {"\u00e9", ".profile", "a.txt", "Z.txt", "\u03a9.txt"}},
        {compareBySize, true, {".profile", "a.txt", "Z.txt", "\u00e9", "\u03a9.txt"}},
    };
    for (const Case& c : cases) {
        sortCompare() = c.compare;
        sortAscending() = c.ascending;
        relist();
        Strings expected = directories;
        expected.insert(expected.end(), c.files.begin(), c.files.end());
        EXPECT_EQ(listed(), expected) << (c.ascending ? "ascending " : "descending ") << c.files[0];
    }
}

TEST_F(FileManagerTest, SizesBeyondThirtyTwoBitsSortAsSizes)
{
    file("small", "x");
    const int fd = ::open(path("huge").c_str(), O_CREAT | O_WRONLY, 0644);
    // 4 GiB: nothing in the low 32 bits.
    ASSERT_EQ(::ftruncate(fd, 4LL << 30), 0);
    ::close(fd);
    sortCompare() = compareBySize;
    EXPECT_EQ(listed(), (Strings{"../", "small", "huge"}));
}

TEST(MoveInListing, TwoStepHomeAndEndPagesAndColumns)
{
    struct Case {
        const char* what;
        int key, current, first, count;
        ListMove expected;
    };
    // Two columns of 22 entries on the screen.
    const Case cases[] = {
        {"End short listing", Key::End, 0, 0, 30, {29, 0, true}},
        {"End on the last", Key::End, 29, 0, 30, {29, 0, false}},
        {"End first step", Key::End, 0, 0, 100, {43, 0, false}},
        {"End second step", Key::End, 43, 0, 100, {99, 3, true}},
        {"End exactly full", Key::End, 5, 0, 44, {43, 0, false}},
        {"End after shrinking", Key::End, 30, 1, 44, {43, 0, true}},
        {"Home first step", Key::Home, 30, 1, 60, {22, 1, false}},
        {"Home second step", Key::Home, 22, 1, 60, {0, 0, true}},
        {"Up off the screen", Key::Up, 22, 1, 60, {21, 0, true}},
        {"Up on the first", Key::Up, 0, 0, 60, {0, 0, false}},
        {"Down off the screen", Key::Down, 43, 0, 60, {44, 1, true}},
        {"Down on the last", Key::Down, 59, 1, 60, {59, 1, false}},
        {"Right to the last entry", Key::Right, 10, 0, 30, {29, 0, false}},
        {"Right in the last column", Key::Right, 25, 0, 30, {25, 0, false}},
        {"Right off the screen", Key::Right, 30, 0, 60, {52, 1, true}},
        {"Left off the screen", Key::Left, 25, 1, 60, {3, 0, true}},
        {"Left in the first column", Key::Left, 5, 0, 60, {5, 0, false}},
        {"PgDn scrolls", Key::PgDn, 0, 0, 100, {22, 1, true}},
        {"PgDn into the last column", Key::PgDn, 0, 0, 30, {22, 0, true}},
        {"PgDn beyond the last", Key::PgDn, 30, 0, 40, {39, 0, true}},
        {"PgUp", Key::PgUp, 30, 1, 100, {8, 0, true}},
        {"PgUp at the top", Key::PgUp, 0, 0, 100, {0, 0, false}},
        {"Home on an empty listing", Key::Home, -1, 0, 0, {-1, 0, false}},
    };
    for (const Case& c : cases) {
        const ListMove m = moveInListing(c.key, c.current, c.first, c.count, 22, 2);
        EXPECT_EQ(m.current, c.expected.current) << c.what;
        EXPECT_EQ(m.firstColumn, c.expected.firstColumn) << c.what;
        EXPECT_EQ(m.redraw, c.expected.redraw) << c.what;
    }
}

TEST_F(FileManagerTest, ScreenLayoutColoursAndColumnScrolling)
{
    for (int i = 0; i < 59; ++i)
        file("f" + std::to_string(100 + i));
    FileManager& m = manager();
    EXPECT_EQ(m.rowsPerColumn, 22);
    EXPECT_EQ(m.columns, 2);
    EXPECT_TRUE(rowShows(1, "    1 " + Bar + "    60 " + Bar + " " + m_dir + "/* " + Bar)) << row(1);
    EXPECT_EQ(row(2).substr(0, 4), "(/) ");
    EXPECT_EQ(m_screen->attrAt(1, 2), 15 + 16 * 1);
    EXPECT_EQ(m_screen->attrAt(4, 2), 0 + 16 * 7);
    // The current entry in the cursor colours, the others in the list colours.
    EXPECT_EQ(m_screen->attrAt(1, 3), 0x70);
    EXPECT_EQ(m_screen->attrAt(40, 3), 0x70);
    EXPECT_EQ(m_screen->attrAt(1, 4), 0x07);
    EXPECT_EQ(m_screen->text(3, 41, 44), "f121");
    // Entry 50 lies in list column 2: columns 1 and 2 come on the screen.
    m.current = 50;
    m.keepCursorVisible();
    m.paint(PaintCursor);
    EXPECT_EQ(m.firstColumn, 1);
    EXPECT_EQ(m_screen->text(3, 1, 4), "f121");
    EXPECT_EQ(m_screen->text(9, 41, 44), "f149");
    EXPECT_EQ(m_screen->attrAt(41, 9), 0x70);
    EXPECT_EQ(row(1).substr(0, 5), "   51");
    // PgUp takes the columns and the cursor back by one column.
    press({Key::PgUp});
    EXPECT_EQ(m.current, 28);
    EXPECT_EQ(m.firstColumn, 0);
    EXPECT_EQ(m_screen->attrAt(41, 9), 0x70);
    EXPECT_EQ(m_screen->attrAt(1, 9), 0x07);
}

// The columns right of the last list column are blanked in the list
// colours, so that nothing of an earlier screen stays there.
TEST_F(FileManagerTest, AWideScreenHasThreeColumnsAndBlanksItsRightEdge)
{
    attachScreen(132, 25);
    m_screen->fill(Cell{U'X', 0x5E});
    for (int i = 0; i < 70; ++i)
        file("f" + std::to_string(100 + i));
    FileManager& m = manager();
    EXPECT_EQ(m.columns, 3);
    EXPECT_EQ(m_screen->text(3, 81, 84), "f143");
    for (int r = 3; r <= 24; ++r) {
        EXPECT_EQ(m_screen->text(r, 121, 132), std::string(12, ' ')) << r;
        EXPECT_EQ(m_screen->attrAt(132, r), 0x07) << r;
    }
}

TEST(CompactSize, DigitsWhileTheyFitThenTheFewestUnitsRoundedUp)
{
    struct Case {
        unsigned long long size;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {99999999ULL, "99999999"},
        {100000000ULL, "97657K"},                      // 97656.25 K
        {9999999ULL * 1024, "9999999K"},               // the most that K shows
        {9999999ULL * 1024 + 1, "9766M"},
        {4ULL << 30, "4194304K"},
        {9999999ULL << 20, "9999999M"},
        {(9999999ULL << 20) + 1, "9766G"},
        {9999999ULL << 30, "9999999G"},
        {(9999999ULL << 30) + 1, "9766T"},
        {~0ULL, "16384P"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(compactSize(c.size, 8)), c.text) << c.size;
}

TEST(EntryText, LinksAreMarkedBehindTheName)
{
    const std::string file(entryText(entry("to.txt", 5, LinkAttribute)));
    EXPECT_EQ(file.substr(0, 23), "to.txt       @       5 ");
    const std::string directory(entryText(entry("\x19" "ABCDEFGHIJKLM", 0, FileDirectory | LinkAttribute)));
    EXPECT_EQ(directory.substr(0, 23), "\x19" "ABCDEFGHIJK\x10@   <DIR> ");
    EXPECT_EQ(std::string(entryText(entry("plain", 5))).substr(13, 1), " ");
}

// Real Linux names: a backslash, brackets, wildcards, a colon and names
// that differ only in case.
const Strings AwkwardNames{"a\\b.txt", "c[1].txt", "star*.txt", "q?.txt", "x:y", "Case.txt", "case.txt"};

TEST_F(FileManagerTest, EveryLinuxNameIsListedAndAFileSpecIsStillAPattern)
{
    for (const std::string& name : AwkwardNames)
        file(name);
    dir("d\\ir");
    file("d\\ir/inner");
    // By name ignoring case; names equal but for case in byte order.
    EXPECT_EQ(listed(), (Strings{"../", "d\\ir/", "a\\b.txt", "Case.txt", "case.txt", "c[1].txt", "q?.txt",
                                 "star*.txt", "x:y"}));
    answer(Key::AltF, "C*.TXT");
    EXPECT_EQ(listed(), (Strings{"../", "d\\ir/", "Case.txt", "case.txt", "c[1].txt"}));
    // A directory with a backslash in its name is entered as it is named.
    select("d\\ir");
    press({Key::Enter});
    EXPECT_EQ(std::string(manager().path), path("d\\ir"));
    answer(Key::AltF, "*");
    EXPECT_EQ(listed(), (Strings{"../", "inner"}));
    EXPECT_TRUE(titleHas(" " + path("d\\ir") + "/* ")) << row(1);
}

TEST_F(FileManagerTest, StarSeesAChangeToTheExactNameOnly)
{
    for (const std::string& name : AwkwardNames)
        file(name, "1\n");
    for (const std::string& name : AwkwardNames)
        addBuffer(name).load(loadContext());
    for (std::size_t changed = 0; changed < AwkwardNames.size(); ++changed) {
        file(AwkwardNames[changed], "changed " + std::to_string(changed) + "\n");
        for (std::size_t i = 0; i < AwkwardNames.size(); ++i)
            EXPECT_EQ(m_buffers.at(static_cast<int>(i))->text.changedOnDisk(), i == changed ? 1 : 0)
                << AwkwardNames[i] << " after a change to " << AwkwardNames[changed];
    }
    // '*' in the viewer reads the file again.
    FileBuffer& b = *m_buffers.at(1);
    file("c[1].txt", "read again\n");
    handleBufferKey(b, '*');
    EXPECT_EQ(lineString(b, 0), "read again");
}

TEST_F(FileManagerTest, AViewedFileIsNotChangedForItsOddSecondsOrItsOldDate)
{
    std::tm odd{};
    odd.tm_year = 2001 - 1900, odd.tm_mon = 6, odd.tm_mday = 14, odd.tm_hour = 12, odd.tm_min = 30, odd.tm_sec = 41;
    odd.tm_isdst = -1;
    file("odd");
    stamp("odd", std::mktime(&odd));
    file("old");
    stamp("old", 86400 * 365);
    for (const char* name : {"odd", "old"}) {
        select(name);
        FileBuffer b(infoFromEntry(*manager().currentEntry()));
        EXPECT_EQ(b.text.changedOnDisk(), 0) << name;
    }
}

TEST_F(FileManagerTest, LinksAreMarkedAndTheTitleSaysWhereTheyPoint)
{
    attachScreen(132, 25);
    file("target.txt", "12345");
    dir("sub");
    link("link.txt", "target.txt");
    link("dlink", "sub");
    link("gone", "nowhere");
    ASSERT_EQ(listed(), (Strings{"../", "dlink/", "sub/", "gone", "link.txt", "target.txt"}));
    const std::string marks[] = {" ", "@", " ", "@", "@", " "};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cellOf(i, 14), marks[i]) << listed()[static_cast<std::size_t>(i)];
    struct stat st;
    ASSERT_EQ(::stat(path("target.txt").c_str(), &st), 0);
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    const std::string when = std::string(CString(Date(static_cast<long>(st.st_mtime)))) + " " +
                             (local.tm_hour < 10 ? "0" : "") + std::to_string(local.tm_hour) + ":" +
                             (local.tm_min < 10 ? "0" : "") + std::to_string(local.tm_min);
    struct Case {
        const char* name;
        std::string details;
    };
    const Case cases[] = {
        {"link.txt", " " + Bar + " link.txt 5 " + when + " -> target.txt"},
        {"dlink", " " + Bar + " dlink <DIR> "},
        {"gone", " -> nowhere"},
        {"target.txt", " " + Bar + " target.txt 5 " + when},
    };
    for (const Case& c : cases) {
        select(c.name);
        manager().paint(PaintCursor);
        EXPECT_TRUE(titleHas(c.details)) << row(1);
    }
    EXPECT_FALSE(titleHas("->")) << row(1);
}

TEST_F(FileManagerTest, GoingUpPutsTheCursorOnTheDirectoryLeft)
{
    for (int i = 0; i < 70; ++i)
        dir("d" + std::to_string(100 + i));
    // d160 is entry 61: list column 2, off the first screen of two columns.
    select("d160");
    press({Key::Enter});
    EXPECT_EQ(manager().current, 0);
    press({Key::Enter});
    EXPECT_EQ(std::string(manager().path), m_dir);
    EXPECT_EQ(currentName(), "d160");
    EXPECT_EQ(manager().firstColumn, 1);
    EXPECT_EQ(m_screen->attrAt(41, 61 - 44 + 3), 0x70);
    EXPECT_TRUE(rowShows(1, "   62 " + Bar)) << row(1);
}

TEST_F(FileManagerTest, TypeAheadStaysWhileTheEntryMatchesAndSaysWhenNothingDoes)
{
    file("alpha");
    file("alpine");
    file("beta");
    struct Step {
        int key;
        const char* current;
        const char* text;
    };
    const Step steps[] = {
        {'a', "alpha", "a"}, {'l', "alpha", "al"}, {'p', "alpha", "alp"}, {'i', "alpine", "alpi"},
        {'z', "alpine", "alpi"},
    };
    for (const Step& step : steps) {
        press({step.key});
        EXPECT_EQ(currentName(), step.current) << char(step.key);
        EXPECT_EQ(std::string(manager().fileSearch), step.text) << char(step.key);
        EXPECT_TRUE(titleHas(Bar + " " + std::string(step.text) + " ")) << row(1);
    }
    EXPECT_TRUE(statusShows("No file begins with \"alpiz\"")) << status();
    press({'Q'});
    EXPECT_TRUE(statusShows("No directory begins with \"q\"")) << status();
}

// Typed UTF-8 characters join the search whole, Backspace takes one off
// whole, and past ASCII names are matched byte for byte (no case folding).
TEST_F(FileManagerTest, TypeAheadTakesUtf8Characters)
{
    file("\u00e9t\u00e9.txt");
    file("\u00e9toile");
    file("\u0434\u0430\u043d\u043d\u044b\u0435");
    file("\u0434\u043e\u043c");
    file("abc");
    const int e = Key::character(U'\u00e9');
    struct Step {
        int key;
        const char* current; // nullptr: any name that begins with the text
        const char* text;
        const char* message; // how the status line begins (it shows the bytes as glyphs)
    };
    const Step steps[] = {
        {e, nullptr, "\u00e9", nullptr},
        {'t', nullptr, "\u00e9t", nullptr},
        {e, "\u00e9t\u00e9.txt", "\u00e9t\u00e9", nullptr},
        {Key::Backspace, nullptr, "\u00e9t", nullptr},
        {Key::character(U'\u0434'), nullptr, "\u00e9t", "No file begins with \""},
        {Key::Home, nullptr, "", nullptr},
        {Key::character(U'\u00c9'), nullptr, "", "No file begins with \""},
        {Key::character(U'\u0434'), nullptr, "\u0434", nullptr},
        {Key::character(U'\u0430'), "\u0434\u0430\u043d\u043d\u044b\u0435", "\u0434\u0430", nullptr},
        {Key::Backspace, nullptr, "\u0434", nullptr},
        {Key::character(U'\u043e'), "\u0434\u043e\u043c", "\u0434\u043e", nullptr},
    };
    for (const Step& step : steps) {
        const std::string what = Key::name(step.key);
        press({step.key});
        EXPECT_EQ(std::string(manager().fileSearch), step.text) << what;
        if (step.current) {
            EXPECT_EQ(currentName(), step.current) << what;
        } else {
            EXPECT_EQ(currentName().rfind(step.text, 0), 0u) << what << ": " << currentName();
        }
        if (step.message) {
            EXPECT_TRUE(statusShows(step.message)) << what << ": " << status();
        }
    }
}

TEST_F(FileManagerTest, AnyCommandKeyForgetsTheTypedText)
{
    file("bravo");
    file("ba");
    for (int key : {int(Key::Down), int(Key::Home), int(Key::F2), int('*'), 17, int(Key::alt('t')), int(Key::AltS)}) {
        press({'b'});
        ASSERT_EQ(std::string(manager().fileSearch), "b");
        // Esc answers the sort prompt.
        key == Key::AltS ? press({key, Key::Esc}) : press({key});
        EXPECT_EQ(std::string(manager().fileSearch), "") << Key::name(key);
        EXPECT_EQ(std::string(manager().shownSearch), "") << Key::name(key);
        // The typed text's field is gone with it.
        EXPECT_TRUE(rowShows(1, "    " + std::to_string(manager().current + 1) + " " + Bar + "     3 " + Bar + " "))
            << Key::name(key) << ": " << row(1);
        EXPECT_FALSE(titleHas(Bar + " b " + Bar)) << Key::name(key) << ": " << row(1);
    }
    // The keys of the search keep it, and the next letter carries on.
    press({'b', Key::Tab, 'r'});
    EXPECT_EQ(std::string(manager().fileSearch), "br");
    EXPECT_EQ(currentName(), "bravo");
}

TEST_F(FileManagerTest, TypeAheadFindsFilesOrWithShiftDirectories)
{
    dir("sample");
    dir("src");
    file("README");
    file("REPORT");
    file("SRC.TXT");
    EXPECT_EQ(listed(), (Strings{"../", "sample/", "src/", "README", "REPORT", "SRC.TXT"}));
    press({'r'});
    EXPECT_EQ(currentName(), "README");
    // README still begins with "re": the cursor stays on it.
    press({'e'});
    EXPECT_EQ(currentName(), "README");
    press({Key::Tab});
    EXPECT_EQ(currentName(), "REPORT");
    // Nothing after REPORT begins with "rea": the nearest match above it.
    press({'a'});
    EXPECT_EQ(currentName(), "README");
    press({'x'});
    EXPECT_EQ(currentName(), "README");
    EXPECT_EQ(std::string(manager().fileSearch), "rea");
    EXPECT_NE(row(1).find(Bar + " rea "), std::string::npos);
    // Shift types into the directory names: SRC.TXT is passed over.
    press({'S', 'R'});
    EXPECT_EQ(currentName(), "src");
    EXPECT_EQ(std::string(manager().dirSearch), "sr");
    EXPECT_EQ(std::string(manager().shownSearch), "sr");
}

TEST_F(FileManagerTest, TabFindsTheNextMatchAndBackspaceStepsBack)
{
    file("README");
    file("REPLY");
    file("REPORT");
    press({'r', 'e'});
    EXPECT_EQ(currentName(), "README");
    press({Key::Tab});
    EXPECT_EQ(currentName(), "REPLY");
    press({Key::Tab});
    EXPECT_EQ(currentName(), "REPORT");
    // Nothing after it: the nearest match at or above it.
    press({Key::Tab});
    EXPECT_EQ(currentName(), "REPORT");
    // Backspace steps back to the previous match first, then shortens the text.
    press({Key::Backspace});
    EXPECT_EQ(currentName(), "REPLY");
    press({Key::Backspace});
    EXPECT_EQ(currentName(), "README");
    EXPECT_EQ(std::string(manager().fileSearch), "re");
    press({Key::Backspace});
    EXPECT_EQ(currentName(), "README");
    EXPECT_EQ(std::string(manager().fileSearch), "r");
    // Shift+Tab with no directory search does nothing.
    press({Key::ShiftTab});
    EXPECT_EQ(currentName(), "README");
}

TEST_F(FileManagerTest, SortPromptAndTheMenusSortStartAfresh)
{
    file("a");
    file("b");
    file("c");
    select("b");
    press({Key::AltS, 'x', '-', Key::Esc});
    EXPECT_EQ(listed(), (Strings{"../", "c", "b", "a"}));
    EXPECT_FALSE(sortAscending());
    // The cursor keeps its place number, so it stands on another entry.
    EXPECT_EQ(manager().current, 2);
    EXPECT_EQ(StatusLine::messageTicks(), MessageHoldTicks);
    EXPECT_TRUE(asked("Sort by: [-] Name Ext Date Size"));
    EXPECT_TRUE(statusShows("Vidrel for Linux")) << status();
    press({Key::AltS, Key::Esc});
    EXPECT_EQ(listed(), (Strings{"../", "a", "b", "c"}));
    press({'/', 'S', 's'});
    EXPECT_EQ(sortCompare(), compareBySize);
    EXPECT_EQ(manager().current, 0);
}

TEST_F(FileManagerTest, ColourKeysCycleAndRedraw)
{
    file("a");
    for (int i = 0; i < 16; ++i)
        press({Key::F2});
    EXPECT_EQ(settings().listForegndColor, 7);
    press({Key::F2});
    EXPECT_EQ(m_screen->attrAt(1, 4), 8);
    press({Key::ShiftF1 + 2});
    EXPECT_EQ(m_screen->attrAt(1, 3), 0 + 16 * 8);
    press({Key::F5});
    EXPECT_EQ(m_screen->attrAt(4, 2), 1 + 16 * 7);
}

TEST_F(FileManagerTest, CtrlLettersAnswerThatThereIsNoSuchDrive)
{
    file("a");
    press({Key::Backspace});
    EXPECT_EQ(status().find("invalid disk"), std::string::npos);
    press({17});
    EXPECT_TRUE(statusShows("** Q: invalid disk ** ")) << status();
}

TEST_F(FileManagerTest, EnterGoesIntoDirectoriesAndViewsFiles)
{
    dir("sub");
    file("sub/inner.txt", "inner\n");
    file("top.txt", "top\n");
    select("sub");
    press({Key::Enter});
    EXPECT_EQ(std::string(manager().path), path("sub"));
    EXPECT_EQ(listed(), (Strings{"../", "inner.txt"}));
    ASSERT_EQ(directoryHistory().count(), 1);
    EXPECT_EQ(std::string(*directoryHistory().at(0)), m_dir);
    press({Key::Enter});
    EXPECT_EQ(std::string(manager().path), m_dir);
    select("top.txt");
    EXPECT_EQ(press({Key::Enter}), Flow::Return);
    ASSERT_EQ(m_buffers.count(), 1);
    EXPECT_EQ(m_current, 0);
    EXPECT_TRUE(m_buffers.at(0)->text.isLoaded());
    ASSERT_TRUE(m_buffers.at(0)->waitForAllLines(loadContext()));
    EXPECT_EQ(lineString(*m_buffers.at(0), 0), "top");
    // Viewing another file releases the one on view; viewing it again loads it.
    select("sub");
    press({Key::Enter, Key::Down});
    EXPECT_EQ(press({Key::AltV}), Flow::Return);
    EXPECT_EQ(m_current, 1);
    EXPECT_FALSE(m_buffers.at(0)->text.isLoaded());
    select("../");
    press({Key::Enter});
    select("top.txt");
    EXPECT_EQ(press({':', 'v'}), Flow::Return);
    EXPECT_EQ(m_buffers.count(), 2);
    EXPECT_EQ(m_current, 0);
    EXPECT_TRUE(m_buffers.at(0)->text.isLoaded());
}

// Alt+L (or L in the menu) looks for a text in the marked files, else in
// every file listed: a file becomes a buffer only when it holds a hit, and
// Enter on a hit shows its file, the file manager done.
TEST_F(FileManagerTest, LookInFilesLoadsOnlyTheFilesWithAHit)
{
    const struct {
        const char* label;
        Strings marks;
        std::vector<int> keys; // before the text typed
        Strings buffers;
        Strings hits;
    } cases[] = {
        {"every file listed", {}, {Key::alt('l')}, {"a.txt", "c.log"}, {"a.txt:1", "c.log:1", "c.log:3"}},
        {"the marked files", {"b.txt", "c.log"}, {Key::alt('l')}, {"c.log"}, {"c.log:1", "c.log:3"}},
        {"from the menu", {"a.txt"}, {':', 'l'}, {"a.txt"}, {"a.txt:1"}},
    };
    file("a.txt", "x needle\n");
    file("b.txt", "none\n");
    file("c.log", "needle\nno\nneedle needle\n");
    dir("sub");
    file("sub/d.txt", "needle\n");
    for (const auto& c : cases) {
        session().clear();
        resetEveryHit();
        m_manager.reset();
        for (const std::string& name : c.marks) {
            select(name);
            press({Key::alt('t')});
        }
        for (int key : c.keys)
            m_screen->pushKeys({key});
        m_screen->pushText("needle");
        // The list opens once every file was looked in; a key it ignores
        // first, then Esc back to the file manager.
        EXPECT_EQ(press({Key::Enter, 'z', Key::Esc}), Flow::Stay) << c.label;
        Strings loaded;
        for (int i = 0; i < m_buffers.count(); ++i)
            loaded.push_back(std::string(m_buffers.at(i)->text.fileInfo->name));
        EXPECT_EQ(loaded, c.buffers) << c.label;
        Strings hits;
        const HitList& list = everyHitList();
        for (std::int64_t i = 0; i < list.count(); ++i)
            hits.push_back(std::string(list.at(i).buffer->text.fileInfo->name) + ":" +
                           std::to_string(list.at(i).line + 1));
        EXPECT_EQ(hits, c.hits) << c.label;
    }
    // Enter on the last hit: its file is shown with the hit selected.
    m_manager.reset();
    m_screen->pushKeys({Key::alt('l')});
    m_screen->pushText("needle");
    EXPECT_EQ(press({Key::Enter, Key::End, Key::Enter}), Flow::Return);
    ASSERT_GE(m_current, 0);
    const FileBuffer& shown = *m_buffers.at(m_current);
    EXPECT_EQ(std::string(shown.text.fileInfo->name), "c.log");
    EXPECT_EQ(shown.place.selected, 2);
    EXPECT_EQ(shown.place.matchColumn.value, 0);
    EXPECT_EQ(shown.place.matchLength, 6);
    // Nothing found: the file manager stays, and says so.
    m_screen->pushKeys({Key::alt('l')});
    m_screen->pushText("absent");
    EXPECT_EQ(press({Key::Enter}), Flow::Stay);
    EXPECT_TRUE(statusShows("** Not found **")) << status();
}

TEST_F(FileManagerTest, AFileGoneBeforeItIsViewedIsSaidOnTheStatusLine)
{
    file("gone.txt");
    select("gone.txt");
    ASSERT_EQ(::unlink(path("gone.txt").c_str()), 0);
    EXPECT_EQ(press({Key::Enter}), Flow::Return);
    EXPECT_EQ(m_current, 0);
    EXPECT_TRUE(statusShows("** No such file or directory **")) << status();
}

TEST_F(FileManagerTest, EscReturnsToTheCurrentBufferLoaded)
{
    file("a.txt", "first line\n");
    FileBuffer& b = addBuffer("a.txt");
    m_current = 0;
    EXPECT_FALSE(b.text.isLoaded());
    EXPECT_EQ(press({Key::Esc}), Flow::Return);
    ASSERT_TRUE(b.text.isLoaded());
    EXPECT_EQ(lineString(b, 0), "first line");
}

TEST_F(FileManagerTest, EscAtHomeAndTheQuitKeysLeaveTheProgram)
{
    file("a.txt");
    struct Case {
        int home;
        bool buffer;
        int key;
        Flow flow;
        int quitKey;
    };
    const Case cases[] = {
        {1, true, Key::Esc, Flow::Quit, Key::Esc},
        {0, true, Key::Esc, Flow::Return, 0},
        // Away from home, with every buffer gone, there is nothing to go back to.
        {0, false, Key::Esc, Flow::Quit, Key::Esc},
        {0, true, Key::AltQ, Flow::Quit, Key::AltQ},
        {1, true, Key::AltA, Flow::Quit, Key::AltA},
        {0, false, Key::AltX, Flow::Quit, Key::AltX},
        // The viewer's quit letters are type-ahead here.
        {1, true, 'q', Flow::Stay, 0},
    };
    for (const Case& c : cases) {
        session().clear();
        if (c.buffer) {
            addBuffer("a.txt");
            m_current = 0;
        }
        manager().home = c.home;
        m_quitKey = 0;
        EXPECT_EQ(press({c.key}), c.flow) << Key::name(c.key) << " home " << c.home;
        EXPECT_EQ(m_quitKey, c.quitKey) << Key::name(c.key) << " home " << c.home;
    }
}

TEST_F(FileManagerTest, CopyAsksBeforeReplacingAndReloadsTheTargetsBuffer)
{
    dir("sub");
    file("a.txt", "new\n");
    file("sub/a.txt", "old\n");
    FileBuffer& b = addBuffer("sub/a.txt");
    b.text.fileInfo->name = "a.txt";
    b.text.fileInfo->dirName = path("sub").c_str();
    m_current = 0;
    b.load(loadContext());
    select("a.txt");
    const int entries = manager().entryCount();
    for (int no : {int('n'), Key::Esc}) {
        m_screen->pushKey(Key::alt('c'));
        m_screen->pushText("sub");
        m_screen->pushKeys({Key::Enter, 'x', no});
        drain();
        EXPECT_EQ(contents("sub/a.txt"), "old\n");
        // Answered, the question is gone.
        EXPECT_TRUE(statusShows("Vidrel for Linux")) << status();
    }
    EXPECT_TRUE(asked("Replace \"a.txt\"? Yes/No ")) << status();
    m_screen->pushKey(Key::alt('c'));
    m_screen->pushText("sub");
    m_screen->pushKeys({Key::Enter, 'y'});
    drain();
    EXPECT_EQ(contents("sub/a.txt"), "new\n");
    EXPECT_EQ(contents("a.txt"), "new\n");
    EXPECT_TRUE(statusShows("Copied 1 file, 0 directories ")) << status();
    EXPECT_EQ(manager().entryCount(), entries);
    EXPECT_EQ(lineString(b, 0), "new");
    // A name with a tilde shows as itself in the question.
    file("a~b", "tilde\n");
    file("sub/a~b", "old\n");
    relist();
    select("a~b");
    answer(Key::alt('c'), "sub");
    EXPECT_TRUE(asked("Replace \"a~b\"? Yes/No ")) << status();
}

TEST_F(FileManagerTest, CopyToANewNameAndOfAWholeDirectory)
{
    file("a.txt", "a\n");
    dir("tree");
    file("tree/1", "1");
    dir("tree/sub");
    file("tree/sub/2", "2");
    ASSERT_EQ(::symlink("1", path("tree/link").c_str()), 0);
    select("a.txt");
    answer(Key::alt('c'), "b.txt");
    EXPECT_EQ(contents("b.txt"), "a\n");
    EXPECT_TRUE(statusShows("Copied 1 file, 0 directories ")) << status();
    dir("dest");
    dir("empty");
    relist();
    select("empty");
    answer(Key::alt('c'), "dest");
    EXPECT_TRUE(statusShows("Copied 0 files, 1 directory ")) << status();
    select("tree");
    answer(Key::alt('c'), "dest");
    EXPECT_TRUE(statusShows("Copied 3 files, 2 directories ")) << status();
    EXPECT_EQ(contents("dest/tree/sub/2"), "2");
    struct stat st;
    ASSERT_EQ(::lstat(path("dest/tree/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A directory is never copied over one that is there.
    answer(Key::alt('c'), "dest");
    EXPECT_TRUE(statusShows("** tree: File exists ** ")) << status();
}

TEST_F(FileManagerTest, CopyFailuresLeaveTheSourceAlone)
{
    dir("sub");
    file("a.txt", "keep\n");
    select("a.txt");
    for (const char* into : {"nosuch/", "gone/a.txt"}) {
        answer(Key::alt('c'), into);
        EXPECT_TRUE(statusShows("** No such file or directory ** ")) << into << ": " << status();
    }
    // Onto itself: refused without a question, whichever way the folder is named.
    for (const std::string& into : {m_dir, std::string("sub/.."), std::string("a.txt")}) {
        answer(Key::alt('c'), into.c_str());
        EXPECT_TRUE(statusShows("** Cannot copy a file onto itself ** ")) << into << ": " << status();
    }
    EXPECT_EQ(contents("a.txt"), "keep\n");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    relist();
    select("fifo");
    answer(Key::alt('c'), "sub");
    EXPECT_TRUE(statusShows("** Special file, not copied ** ")) << status();
    // Esc asks nothing more; the parent entry is not copied.
    select("a.txt");
    press({Key::alt('c'), Key::Esc});
    select("../");
    press({Key::alt('c')});
    EXPECT_TRUE(statusShows("** Cannot copy parent directory ** ")) << status();
    EXPECT_EQ(listed(), (Strings{"../", "sub/", "a.txt", "fifo"}));
    EXPECT_FALSE(exists("sub/a.txt"));
}

TEST_F(FileManagerTest, EscDuringACopyStopsIt)
{
    file("big", std::string(3 << 20, 'x'));
    file("target", "old\n");
    select("big");
    m_screen->pushKey(Key::alt('c'));
    m_screen->pushText("target");
    m_screen->pushKeys({Key::Enter, 'y', Key::Esc});
    drain();
    EXPECT_TRUE(statusShows("Copy stopped ")) << status();
    EXPECT_EQ(contents("target"), "old\n");
    EXPECT_EQ(listed(), (Strings{"../", "big", "target"}));
}

TEST_F(FileManagerTest, PromptsExpandTheHomeDirectory)
{
    const char* saved = std::getenv("HOME");
    const std::string before = saved ? saved : "";
    dir("home");
    ::setenv("HOME", path("home").c_str(), 1);
    file("a.txt", "a\n");
    file("b.txt", "b\n");
    select("a.txt");
    answer(Key::alt('c'), "~/");
    select("a.txt");
    answer(Key::alt('c'), "$HOME/c.txt");
    select("b.txt");
    answer(Key::alt('m'), "$HOME");
    EXPECT_EQ(contents("home/a.txt"), "a\n");
    EXPECT_EQ(contents("home/c.txt"), "a\n");
    EXPECT_EQ(contents("home/b.txt"), "b\n");
    answer(Key::alt('h'), "~");
    EXPECT_EQ(std::string(manager().path), path("home"));
    ::setenv("HOME", before.c_str(), 1);
}

// A long name in a question is cut to 37 cells and "...": between
// characters, a wide one counted as two cells.
TEST_F(FileManagerTest, ALongNameInAQuestionIsCutBetweenCharacters)
{
    const NamesAsUtf8 asUtf8(true);
    attachScreen(100, 25);
    std::string wide;
    for (int i = 0; i < 30; ++i)
        wide += "中";
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {std::string(50, 'a'), std::string(37, 'a') + "..."},
        {wide, wide.substr(0, 18 * 3) + "..."},
        {"é" + wide, "é" + wide.substr(0, 18 * 3) + "..."},
    };
    for (const Case& c : cases) {
        file(c.name);
        manager().reread();
        select(c.name);
        press({Key::Del, 'n'});
        EXPECT_TRUE(asked("Delete file \"" + c.shown + "\" Yes/No ")) << status();
    }
}

TEST_F(FileManagerTest, DeleteAsksUntilYesOrNo)
{
    file("a.txt");
    select("a.txt");
    press({Key::Del, 'x', 'n'});
    EXPECT_TRUE(asked("Delete file \"a.txt\" Yes/No ")) << status();
    EXPECT_TRUE(exists("a.txt"));
    EXPECT_EQ(StatusLine::messageTicks(), MessageHoldTicks);
    press({Key::alt('d'), Key::Esc});
    EXPECT_TRUE(exists("a.txt"));
    press({Key::Del, 'x', 'y'});
    EXPECT_FALSE(exists("a.txt"));
    EXPECT_EQ(listed(), (Strings{"../"}));
}

TEST_F(FileManagerTest, RemovedBuffersKeepTheCurrentOneWhereItStillExists)
{
    for (const char* name : {"a", "b", "c"}) {
        file(name);
        addBuffer(name);
    }
    m_current = 1;
    select("a");
    press({Key::Del, 'y'});
    EXPECT_EQ(m_buffers.count(), 2);
    EXPECT_EQ(m_current, 0);
    EXPECT_EQ(std::string(m_buffers.at(m_current)->text.fileInfo->name), "b");
    // The current one removed: the one that took its place.
    select("b");
    press({Key::Del, 'y'});
    EXPECT_EQ(m_current, 0);
    EXPECT_EQ(std::string(m_buffers.at(m_current)->text.fileInfo->name), "c");
    select("c");
    press({Key::Del, 'y'});
    EXPECT_EQ(m_buffers.count(), 0);
    EXPECT_EQ(m_current, -1);
}

TEST_F(FileManagerTest, DeletingADirectoryIsAllOrNothing)
{
    dir("flat");
    file("flat/1", "1");
    file("flat/2", "2");
    dir("deep");
    file("deep/1", "1");
    dir("deep/inner");
    file("deep/inner/kept", "k");
    dir("outside");
    file("outside/precious", "p");
    ASSERT_EQ(::symlink(path("outside").c_str(), path("link").c_str()), 0);
    ASSERT_EQ(::symlink(path("outside/precious").c_str(), path("deep/alias").c_str()), 0);
    // Plain files only: the one question.
    select("flat");
    press({Key::Del, 'y'});
    EXPECT_FALSE(exists("flat"));
    // More than that: a second question, with what it holds.
    select("deep");
    press({Key::Del, 'y', 'n'});
    EXPECT_TRUE(asked("Delete \"deep\" and all it holds (3 files, 1 directory)? Yes/No ")) << status();
    EXPECT_TRUE(exists("deep/inner/kept"));
    EXPECT_TRUE(exists("deep/1"));
    EXPECT_TRUE(exists("deep/alias"));
    press({Key::Del, 'y', 'y'});
    EXPECT_FALSE(exists("deep"));
    // A link to a directory goes, never what it points to.
    select("link");
    press({Key::Del, 'y'});
    EXPECT_FALSE(exists("link"));
    EXPECT_EQ(contents("outside/precious"), "p");
    EXPECT_EQ(listed(), (Strings{"../", "outside/"}));
}

TEST_F(FileManagerTest, ADirectoryWithAnEntryThatCannotGoIsKeptWhole)
{
    dir("tree");
    file("tree/a", "a");
    dir("tree/mnt");
    if (::geteuid() != 0 || ::mount("tmpfs", path("tree/mnt").c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "needs root and tmpfs";
    file("tree/mnt/m", "m");
    select("tree");
    press({Key::Del, 'y'});
    EXPECT_TRUE(statusShows("** tree/mnt: Device or resource busy ** ")) << status();
    EXPECT_TRUE(exists("tree/a"));
    EXPECT_TRUE(exists("tree/mnt/m"));
    ::umount2(path("tree/mnt").c_str(), MNT_DETACH);
}

// A file made while the question waits was not counted: the answer is taken
// for the tree that was asked about only, and a tree that changed is asked
// about again with what it holds now.
TEST_F(FileManagerTest, ADeleteTakesOnlyWhatItsQuestionCounted)
{
    dir("deep");
    file("deep/1");
    dir("deep/inner");
    file("deep/inner/kept");
    select("deep");
    m_screen->whileAsked.push_back({"Delete \"deep\" and all it holds", [&] { file("deep/inner/new"); }});
    press({Key::Del, 'y', 'y', 'n'});
    EXPECT_EQ(questions(), (Strings{"Delete directory \"deep\" Yes/No",
                                    "Delete \"deep\" and all it holds (2 files, 1 directory)? Yes/No",
                                    "Delete \"deep\" and all it holds (3 files, 1 directory)? Yes/No"}));
    EXPECT_EQ(names("deep/inner"), (Strings{"kept", "new"}));
    EXPECT_TRUE(exists("deep/1"));
    // Nothing changed while it was asked: gone at the first Yes.
    press({Key::Del, 'y', 'y'});
    EXPECT_FALSE(exists("deep"));

    // Marked entries, the same.
    m_screen->sights.clear();
    dir("a");
    file("a/1");
    dir("a/sub");
    file("b");
    relist();
    manager().marked = {std::string(1, DirectoryMarker) + "a", "b"};
    m_screen->whileAsked.push_back({"Delete 2 marked entries", [&] { file("a/sub/new"); }});
    press({Key::Del, 'y', 'n'});
    EXPECT_EQ(questions(), (Strings{"Delete 2 marked entries: 2 files, 2 directories in all? Yes/No",
                                    "Delete 2 marked entries: 3 files, 2 directories in all? Yes/No"}));
    EXPECT_EQ(names("a/sub"), (Strings{"new"}));
    EXPECT_TRUE(exists("b"));
}

// An immutable file deep in a tree: nothing of the tree goes, and the file
// is named.
TEST_F(FileManagerTest, ADirectoryWithAnImmutableFileIsKeptWhole)
{
    dir("tree");
    dir("tree/sub");
    for (const char* name : {"tree/1", "tree/2", "tree/3", "tree/sub/4", "tree/sub/f", "tree/sub/5"})
        file(name);
    if (!chattr("+i", "tree/sub/f"))
        GTEST_SKIP() << "chattr +i is refused in " << m_dir << " (needs root, and no tmpfs)";
    select("tree");
    // Had the look missed it, the tree would be deleted as far as the file.
    m_screen->whileAsked.push_back({"Delete \"tree\" and all it holds", [&] { m_screen->pushKey('y'); }});
    press({Key::Del, 'y'});
    EXPECT_TRUE(statusShows("** tree/sub/f: Operation not permitted ** ")) << status();
    EXPECT_EQ(names("tree"), (Strings{"1", "2", "3", "sub"}));
    EXPECT_EQ(names("tree/sub"), (Strings{"4", "5", "f"}));
}

// A file that another program writes to whenever it is read: the copy
// stops after three tries and names it; the old target stays, and no
// temporary file does.
TEST_F(FileManagerTest, AFileThatKeepsChangingWhileItIsCopiedIsNamed)
{
    file("big", std::string(3 << 20, 'x'));
    file("target", "old\n");
    dir("tree");
    file("tree/f", std::string(3 << 20, 'y'));
    dir("dest");
    m_screen->whileWorking = [&] {
        for (const char* name : {"big", "tree/f"})
            std::ofstream(path(name), std::ios::binary | std::ios::app) << "more";
    };
    select("big");
    m_screen->pushKey(Key::alt('c'));
    m_screen->pushText("target");
    m_screen->pushKeys({Key::Enter, 'y'});
    drain();
    EXPECT_TRUE(statusShows("** \"big\" changed while it was copied ** ")) << status();
    EXPECT_EQ(contents("target"), "old\n");
    select("tree");
    answer(Key::alt('c'), "dest");
    EXPECT_TRUE(statusShows("** \"tree/f\" changed while it was copied ** ")) << status();
    EXPECT_EQ(names(""), (Strings{"big", "dest", "target", "tree"}));
    EXPECT_EQ(names("dest"), (Strings{}));
}

// What copies killed half way left in a folder goes at the next copy or
// move into it, once their process is gone; a copy under way stays.
TEST_F(FileManagerTest, ACopyOrMoveIntoAFolderRemovesWhatKilledCopiesLeft)
{
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = ".vdr-copy-" + std::to_string(gone);
    for (const int key : {Key::alt('c'), Key::alt('m')}) {
        dir("dest");
        file("dest/" + dead + "-1", "debris");
        dir("dest/" + dead + "-2");
        file("dest/" + dead + "-2/part", "debris");
        file("dest/.vdr-copy-1-3", "under way");
        file("a.txt", "a");
        relist();
        select("a.txt");
        answer(key, "dest");
        EXPECT_EQ(names("dest"), (Strings{".vdr-copy-1-3", "a.txt"})) << Key::name(key);
        std::system(("rm -rf '" + path("dest") + "'").c_str());
    }
}

TEST_F(FileManagerTest, MarkedEntriesAreCopiedMovedAndDeletedTogether)
{
    file("a", "a");
    file("b", "b");
    dir("sub");
    file("sub/c", "c");
    dir("dest");
    dir("other");
    FileManager& m = manager();
    const std::set<std::string> three = {"a", "b", std::string(1, DirectoryMarker) + "sub"};
    m.marked = three;
    answer(Key::alt('c'), "nosuch");
    EXPECT_TRUE(statusShows("** nosuch: Not a directory ** ")) << status();
    answer(Key::alt('c'), "dest");
    EXPECT_TRUE(statusShows("Copied 3 files, 1 directory ")) << status();
    EXPECT_EQ(contents("dest/sub/c"), "c");
    EXPECT_TRUE(m.marked.empty());

    // One failure stops the rest and names the entry; what was done stays
    // done. Directories come first in the listing.
    file("other/b", "kept");
    m.marked = three;
    answer(Key::alt('m'), "other");
    EXPECT_TRUE(statusShows("** b: File exists ** ")) << status();
    EXPECT_EQ(contents("other/sub/c"), "c");
    EXPECT_EQ(contents("other/a"), "a");
    EXPECT_EQ(contents("other/b"), "kept");
    EXPECT_EQ(listed(), (Strings{"../", "dest/", "other/", "b"}));

    m.marked = {"b", std::string(1, DirectoryMarker) + "dest"};
    press({Key::Del, 'n'});
    EXPECT_TRUE(asked("Delete 2 marked entries: 4 files, 2 directories in all? Yes/No ")) << status();
    EXPECT_EQ(listed(), (Strings{"../", "dest/", "other/", "b"}));
    press({Key::Del, 'y'});
    EXPECT_TRUE(statusShows("Deleted 2 entries ")) << status();
    EXPECT_EQ(listed(), (Strings{"../", "other/"}));
    EXPECT_TRUE(m.marked.empty());
}

TEST_F(FileManagerTest, TheParentEntryIsNeverDeletedRenamedOrMoved)
{
    file("a");
    struct Case {
        int key;
        const char* message;
    };
    const Case cases[] = {
        {Key::Del, "** Cannot delete parent directory **"},
        {Key::alt('r'), "** Cannot rename parent directory **"},
        {Key::alt('m'), "** Cannot move parent directory **"},
    };
    for (const Case& c : cases) {
        select("../");
        press({c.key});
        EXPECT_TRUE(statusShows(c.message)) << status();
    }
    EXPECT_EQ(listed(), (Strings{"../", "a"}));
}

TEST_F(FileManagerTest, RenameNeverReplacesAFile)
{
    file("a.txt", "a\n");
    file("b.txt", "b\n");
    addBuffer("a.txt");
    m_current = 0;
    select("a.txt");
    answer(Key::alt('r'), "b.txt");
    EXPECT_TRUE(statusShows("** File exists ** ")) << status();
    EXPECT_EQ(contents("a.txt"), "a\n");
    EXPECT_EQ(contents("b.txt"), "b\n");
    EXPECT_EQ(m_buffers.count(), 1);
    answer(Key::alt('r'), "c.txt");
    EXPECT_FALSE(exists("a.txt"));
    EXPECT_EQ(contents("c.txt"), "a\n");
    EXPECT_EQ(m_buffers.count(), 0);
    EXPECT_EQ(m_current, -1);
    EXPECT_EQ(manager().current, 0);
}

TEST_F(FileManagerTest, RenameOffersTheNameWithoutItsMarker)
{
    dir("olddir");
    select("olddir");
    m_screen->pushKeys({Key::alt('r'), Key::Home});
    m_screen->pushText("new");
    m_screen->pushKey(Key::Enter);
    drain();
    EXPECT_EQ(listed(), (Strings{"../", "newdir/"}));
}

TEST_F(FileManagerTest, MoveNeverReplacesAFile)
{
    dir("sub");
    file("a.txt", "moved\n");
    file("b.txt", "b\n");
    file("sub/b.txt", "kept\n");
    select("a.txt");
    answer(Key::alt('m'), "sub");
    EXPECT_EQ(contents("sub/a.txt"), "moved\n");
    EXPECT_EQ(listed(), (Strings{"../", "sub/", "b.txt"}));
    select("b.txt");
    m_screen->pushKeys({'/', 'm'});
    m_screen->pushText("sub");
    m_screen->pushKey(Key::Enter);
    drain();
    EXPECT_TRUE(statusShows("** File exists ** ")) << status();
    EXPECT_EQ(contents("b.txt"), "b\n");
    EXPECT_EQ(contents("sub/b.txt"), "kept\n");
}

TEST_F(FileManagerTest, MakeDirectoryAndItsHistory)
{
    answer(Key::Ins, "made");
    EXPECT_EQ(listed(), (Strings{"../", "made/"}));
    answer(Key::alt('k'), "made");
    EXPECT_TRUE(statusShows("** File exists ** ")) << status();
    ASSERT_EQ(makeDirHistory().count(), 2);
    EXPECT_EQ(std::string(*makeDirHistory().at(1)), "made");
}

TEST_F(FileManagerTest, ChangeDirectoryAndItsHistory)
{
    dir("sub");
    answer(Key::alt('h'), "nosuch");
    EXPECT_TRUE(statusShows("** No such file or directory ** ")) << status();
    EXPECT_EQ(directoryHistory().count(), 0);
    answer(Key::alt('h'), "sub");
    EXPECT_EQ(std::string(manager().path), path("sub"));
    ASSERT_EQ(directoryHistory().count(), 1);
    EXPECT_EQ(std::string(*directoryHistory().at(0)), m_dir);
    // The history is offered: Up recalls the folder left.
    press({Key::alt('h'), Key::Up, Key::Enter});
    EXPECT_EQ(std::string(manager().path), m_dir);
}

TEST_F(FileManagerTest, FileSpecFiltersFilesOnly)
{
    dir("sub");
    file("a.txt");
    answer(Key::AltF, "");
    EXPECT_EQ(listed(), (Strings{"../", "sub/"}));
    EXPECT_TRUE(rowShows(1, "    1 " + Bar + "     2*" + Bar)) << row(1);
    answer(Key::AltF, "*");
    EXPECT_EQ(listed(), (Strings{"../", "sub/", "a.txt"}));
    EXPECT_TRUE(rowShows(1, "    1 " + Bar + "     3 " + Bar)) << row(1);
    EXPECT_EQ(fileSpecHistory().count(), 2);
}

TEST_F(FileManagerTest, AnEmptyListingIgnoresTheKeysThatNeedAnEntry)
{
    dir("gone");
    m_manager = std::make_unique<FileManager>(path("gone").c_str());
    FileManager& m = manager();
    ::rmdir(path("gone").c_str());
    relist();
    EXPECT_EQ(m.entryCount(), 0);
    EXPECT_EQ(m.current, -1);
    EXPECT_TRUE(rowShows(1, "    0 " + Bar + "     0 " + Bar)) << row(1);
    for (int key : {Key::Down, Key::Up, Key::Home, Key::End, Key::PgDn, Key::PgUp, Key::Right, Key::Left,
                    Key::Enter, Key::AltV, Key::Del, Key::alt('r'), Key::alt('m'), Key::alt('c'), Key::AltE,
                    int('a'), Key::Tab, Key::Backspace, int('S'), Key::AltS, Key::F3, Key::alt('t')})
        EXPECT_EQ(press({key}), Flow::Stay) << Key::name(key);
    EXPECT_EQ(m.current, -1);
}

TEST_F(FileManagerTest, MarkingByKeyShowsInTheEntryAndTheTitle)
{
    attachScreen(132, 25);
    dir("sub");
    file("a", "aaa");
    file("b", "bbbbb");
    file("c", "ccccccc");
    FileManager& m = manager();
    // On the parent entry the key only moves on; each mark moves down too.
    press({Key::alt('t'), Key::alt('t'), Key::alt('t')});
    EXPECT_EQ(currentName(), "b");
    EXPECT_EQ(m.marked, (std::set<std::string>{"\x19sub", "a"}));
    EXPECT_TRUE(titleHas(" " + Bar + " 2 marked, 3 bytes " + Bar + " b 5 ")) << row(1);
    // Marked entries: a check mark for the separator, the highlight colour.
    EXPECT_EQ(cellOf(1, 40), Check);
    EXPECT_EQ(cellOf(2, 40), Check);
    EXPECT_EQ(cellOf(3, 40), "\u2591");
    EXPECT_EQ(m_screen->attrAt(1, 5), 15);
    EXPECT_EQ(m_screen->attrAt(1, 6), 0x70);
    // The cursor passes over a marked entry and leaves its colour as it was.
    press({Key::Up});
    EXPECT_EQ(m_screen->attrAt(1, 5), 0x70);
    press({Key::Down});
    EXPECT_EQ(m_screen->attrAt(1, 5), 15);
    EXPECT_EQ(m_screen->attrAt(1, 6), 0x70);
    // The last entry is marked where it is; pressed again it is unmarked.
    press({Key::End, Key::alt('t')});
    EXPECT_EQ(currentName(), "c");
    EXPECT_TRUE(titleHas(" 3 marked, 10 bytes ")) << row(1);
    press({Key::alt('t')});
    EXPECT_TRUE(titleHas(" 2 marked, 3 bytes ")) << row(1);
    std::vector<std::string> selected;
    for (const Dirent* e : m.selectedEntries())
        selected.emplace_back(entryPathName(*e));
    EXPECT_EQ(selected, (Strings{"sub", "a"}));
}

TEST_F(FileManagerTest, MarkingByPatternAndWhatForgetsTheMarks)
{
    attachScreen(132, 25);
    dir("sub");
    file("sub/inner");
    file("a.txt", "12");
    file("b.TXT", "1234");
    file("c.c", "1");
    // A pattern longer than the prompt's field is kept whole.
    const std::string longName = std::string(70, 'n') + ".c";
    file(longName, "123");
    struct Step {
        int key;
        const char* answer; // nullptr: Esc at the prompt
        std::set<std::string> marked;
        const char* title;
    };
    const Step steps[] = {
        {Key::AltG, longName.c_str(), {longName}, " 1 marked, 3 bytes "},
        {Key::AltG, "", {}, nullptr},
        {Key::AltG, "*.txt", {"a.txt", "b.TXT"}, " 2 marked, 6 bytes "},
        {Key::AltG, "s*", {"\x19sub", "a.txt", "b.TXT"}, " 3 marked, 6 bytes "},
        {Key::AltG, nullptr, {"\x19sub", "a.txt", "b.TXT"}, " 3 marked, 6 bytes "},
        {Key::AltG, "", {}, nullptr},
        {Key::AltG, "*", {"\x19sub", "a.txt", "b.TXT", "c.c", longName}, " 5 marked, 10 bytes "},
        // What is no longer listed is no longer marked.
        {Key::AltF, "c*", {"\x19sub", "c.c"}, " 2 marked, 1 byte "},
    };
    for (const Step& step : steps) {
        if (step.answer) {
            answer(step.key, step.answer);
        } else {
            press({step.key, Key::Esc});
        }
        const std::string what = Key::name(step.key) + " " + (step.answer ? step.answer : "Esc");
        EXPECT_EQ(manager().marked, step.marked) << what;
        if (step.title)
            EXPECT_TRUE(titleHas(step.title)) << what << ": " << row(1);
        else
            EXPECT_FALSE(titleHas("marked")) << what << ": " << row(1);
    }
    // The patterns have a history of their own: FileSpec's offers only its own.
    ASSERT_EQ(markHistory().count(), 6);
    EXPECT_EQ(std::string(*markHistory().at(0)), longName);
    ASSERT_EQ(fileSpecHistory().count(), 1);
    EXPECT_EQ(std::string(*fileSpecHistory().at(0)), "c*");
    // Another directory listed: nothing is marked, there or back here.
    select("sub");
    press({Key::Enter});
    EXPECT_TRUE(manager().marked.empty());
    press({Key::Enter});
    EXPECT_TRUE(manager().marked.empty());
}

TEST_F(FileManagerTest, TheHelpTextsMarkingKeysDoWhatItSays)
{
    std::string help = VDR_SHIPPED_STYLES;
    help.replace(help.size() - 3, 3, "hlp");
    std::ifstream in(help);
    ASSERT_TRUE(in) << help;
    // The key names that begin lines of the file manager's part.
    std::map<std::string, std::string> lines;
    bool fileManagerPart = false;
    for (std::string line; std::getline(in, line);) {
        // Bold and underline are overstruck: a character, a backspace, another.
        for (std::size_t at; (at = line.find('\b')) != std::string::npos;)
            line.erase(at - 1, 2);
        if (line.find("THE FILE MANAGER") != std::string::npos)
            fileManagerPart = true;
        else if (!line.empty() && line[0] != ' ')
            fileManagerPart = false;
        std::istringstream words(line);
        std::string first;
        if (fileManagerPart && words >> first)
            lines[first] = line;
    }
    ASSERT_TRUE(lines.count("Alt+T") && lines.count("Alt+G")) << help;
    EXPECT_NE(lines["Alt+T"].find("mark or unmark"), std::string::npos) << lines["Alt+T"];
    EXPECT_NE(lines["Alt+G"].find("pattern"), std::string::npos) << lines["Alt+G"];
    file("a.txt");
    file("b.c");
    press({Key::Down, Key::fromName("Alt+T")});
    EXPECT_EQ(manager().marked, (std::set<std::string>{"a.txt"}));
    EXPECT_EQ(currentName(), "b.c");
    answer(Key::fromName("Alt+G"), "*.c");
    EXPECT_EQ(manager().marked, (std::set<std::string>{"a.txt", "b.c"}));
    answer(Key::fromName("Alt+G"), "");
    EXPECT_TRUE(manager().marked.empty());
}

TEST_F(FileManagerTest, NarrowAndWideScreensCutTheTitleAtTheirEdge)
{
    file("a", "abc");
    struct Case {
        int width;
        int columns;
    };
    for (const Case& c : {Case{60, 1}, Case{100, 2}, Case{132, 3}}) {
        attachScreen(c.width, 25);
        m_screen->fill(Cell{U'#', 0x07});
        m_manager.reset();
        FileManager& m = manager();
        EXPECT_EQ(m.columns, c.columns) << c.width;
        const std::string title = "    1 " + Bar + "     2 " + Bar + " " + m_dir + "/* " + Bar + " .. <DIR> ";
        // Every cell of the title row is the title's or blank, up to the edge.
        EXPECT_EQ(m_screen->text(1, 1, c.width).find('#'), std::string::npos) << c.width;
        // At 60 columns the listed path gives up its start.
        EXPECT_TRUE(rowShows(1, c.width >= 100 ? title : "    1 " + Bar + "     2 " + Bar + " ...")) << row(1);
        // Right of its columns the list is blank.
        EXPECT_EQ(m_screen->text(3, 40 * c.columns + 1, c.width), std::string(c.width - 40 * c.columns, ' '));
        EXPECT_EQ(m_screen->text(4, 1, 1), "a");
    }
}

} // namespace

namespace {

// At 80 columns the title ends in the entry's whole time: a field with
// nothing in it takes no room, and when the row is still too narrow the
// listed directory gives up its start, then the entry's name its end.
TEST_F(FileManagerTest, TheTitleShowsTheEntrysTimeWholeAt80Columns)
{
    const std::string deep = "a-rather-long-directory-name/another-rather-long-directory-name";
    const std::string longName = "a-file-name-so-long-that-the-title-row-cannot-hold-it-whole.txt";
    ::mkdir(path("a-rather-long-directory-name").c_str(), 0755);
    dir(deep);
    struct Case {
        std::string folder;
        std::string name;
        std::vector<int> keys;
        std::string shown; // from the position counter on
    };
    // Three entries here (.., the directory and the file), two down there.
    const std::string here = "    3 " + Bar + "     3 " + Bar + " ";
    const std::string there = "    2 " + Bar + "     2 " + Bar + " ";
    const std::string listed = m_dir + "/*";
    const std::string deepListed = path(deep) + "/*";
    const Case cases[] = {
        {"", "notes.txt", {}, here + listed + " " + Bar + " notes.txt 2 "},
        {"", "notes.txt", {'n', 'o'}, here + "no " + Bar + " " + listed + " " + Bar + " notes.txt 2 "},
        // 12 cells too many: the listed directory keeps the last 10 of its own.
        {"", "notes.txt", {Key::alt('t')},
         here + "..." + listed.substr(listed.size() - 10) + " " + Bar + " 1 marked, 2 bytes " + Bar + " notes.txt 2 "},
        {deep, "notes.txt", {}, there + "..." + deepListed.substr(deepListed.size() - 30) + " " + Bar + " notes.txt 2 "},
        // The listed directory down to 10 cells, then the name cut.
        {"", longName, {}, here + "..." + listed.substr(listed.size() - 7) + " " + Bar + " " + longName.substr(0, 31) + Triangle + " 2 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + "/" + c.name + " keys " + std::to_string(c.keys.size()));
        const std::string folder = c.folder.empty() ? m_dir : path(c.folder);
        std::ofstream(folder + "/" + c.name) << "x\n";
        m_manager = std::make_unique<FileManager>(folder.c_str());
        relist();
        select(c.name);
        for (int key : c.keys)
            press({key});
        select(c.name);
        manager().paint(PaintAll);
        struct stat st;
        ASSERT_EQ(::stat((folder + "/" + c.name).c_str(), &st), 0);
        std::tm local{};
        localtime_r(&st.st_mtime, &local);
        char when[6];
        std::snprintf(when, sizeof when, "%02d:%02d", local.tm_hour, local.tm_min);
        const std::string date = std::string(CString(Date(static_cast<long>(st.st_mtime))));
        std::string title = row(1);
        while (!title.empty() && title.back() == ' ')
            title.pop_back();
        EXPECT_TRUE(rowShows(1, c.shown)) << row(1);
        EXPECT_GE(title.size(), date.size() + 7);
        EXPECT_EQ(title.substr(title.size() - date.size() - 6), date + " " + when) << row(1);
        std::remove((folder + "/" + c.name).c_str());
    }
}

TEST_F(FileManagerTest, EverySizeLaysTheListOutAgainWithTheCursorOnScreen)
{
    for (int i = 0; i < 200; ++i)
        file("f" + std::to_string(100 + i));
    // f249 is entry 150 of 201, the parent entry first.
    select("f249");
    struct Case {
        int width, height;
        int rows, columns, firstColumn;
    };
    const Case cases[] = {
        {80, 25, 22, 2, 5},
        // Growing shows as many columns as the entries fill.
        {132, 50, 47, 3, 2},
        {80, 8, 5, 2, 29},
        {200, 60, 57, 5, 0},
        {80, 5, 2, 2, 74},
        {81, 6, 3, 2, 50},
    };
    for (const Case& c : cases) {
        m_screen->sizes = {{c.width, c.height}};
        runToQuit({Key::Resize, Key::AltX});
        const FileManager& m = manager();
        const std::string at = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(m.rowsPerColumn, c.rows) << at;
        EXPECT_EQ(m.columns, c.columns) << at;
        EXPECT_EQ(m.firstColumn, c.firstColumn) << at;
        EXPECT_EQ(currentName(), "f249") << at;
        const int column = EntryWidth * (150 / c.rows - c.firstColumn) + 1;
        const int r = 150 % c.rows + 3;
        EXPECT_EQ(m_screen->text(r, column, column + 3), "f249") << at;
        EXPECT_EQ(m_screen->attrAt(column, r), 0x70) << at;
        EXPECT_TRUE(rowShows(1, "  151 " + Bar + "   201 ")) << at << ": " << row(1);
        EXPECT_EQ(row(2).substr(0, 3), "(/)") << at;
        // The first entry on the screen, and the last row's banner.
        EXPECT_EQ(m_screen->text(3, 1, 4), c.firstColumn ? "f" + std::to_string(99 + c.firstColumn * c.rows) : Up + ".. ")
            << at;
        EXPECT_TRUE(statusShows("Vidrel for Linux")) << at << ": " << status();
    }
    // Paging goes by the rows there are now.
    press({Key::PgUp});
    EXPECT_EQ(manager().current, 147);
}

TEST_F(FileManagerTest, MenusAndQuestionsStayUpThroughAResize)
{
    for (int i = 0; i < 60; ++i)
        file("f" + std::to_string(100 + i));
    select("f150");
    struct Case {
        std::initializer_list<int> keys;
        const char* asked;
    };
    const Case cases[] = {
        {{Key::Del, Key::Resize, 'n', Key::AltX}, "Delete file \"f150\" Yes/No"},
        {{'/', Key::Resize, Key::Esc, Key::AltX}, "View Edit Copy Del Ren Move Sort Chdir Mkdir FileSpec Look"},
        {{Key::AltS, Key::Resize, 'n', Key::AltX}, "Sort by: [-] Name Ext Date Size"},
    };
    int height = 25;
    for (const Case& c : cases) {
        height = height == 25 ? 12 : 25;
        m_screen->sizes = {{100, height}};
        m_screen->sights.clear();
        runToQuit(c.keys);
        // The sights: before the first key, at the resize, after it.
        ASSERT_EQ(m_screen->sights.size(), 4u) << c.asked;
        EXPECT_EQ(m_screen->sights[2].statusRow.rfind(c.asked, 0), 0u)
            << c.asked << " at height " << height << ": " << m_screen->sights[2].statusRow;
        EXPECT_TRUE(statusShows("Vidrel for Linux")) << status();
        EXPECT_EQ(manager().rowsPerColumn, height - 3);
        EXPECT_TRUE(exists("f150"));
        const int column = EntryWidth * (51 / (height - 3) - manager().firstColumn) + 1;
        EXPECT_EQ(m_screen->attrAt(column, 51 % (height - 3) + 3), 0x70) << c.asked;
    }
}

} // namespace
