/*
 * Tests keeping a file's view (top, left, bookmarks, last search, filter, encoding) from one run
 * to the next. The fixture points XDG_STATE_HOME at a folder under the test's own directory.
 * nextRun keeps every buffer's place, saves, resets the viewer and the places, and reads them back
 * as a new run would. Other tests cover following lines in a changed file, taking everything but
 * the page, merging with another run's entries under a cap of 1000, setting aside a damaged file,
 * and bringing back the last run's record and odd names from a file only this user can read.
 */
#include "viewer_fixture.h"

#include "keys.h"
#include "places.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace {

// Places kept under a state folder of the test's own.
class Places : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        const char* before = std::getenv("XDG_STATE_HOME");
        // The old value is kept so TearDown can restore or unset it for the tests that follow.
        m_stateBefore = before ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("XDG_STATE_HOME", path("state").c_str(), 1);
        // Places are kept only while this is set; nextRun and the loops set it again after each
        // reset.
        keepingPlaces() = true;
    }

    void TearDown() override
    {
        if (m_stateBefore)
            ::setenv("XDG_STATE_HOME", m_stateBefore->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        ViewerFixture::TearDown();
    }

    static std::string lines(int first, int last, const char* prefix = "line ")
    {
        std::string text;
        for (int i = first; i <= last; ++i)
            text += prefix + std::to_string(i) + "\n";
        return text;
    }

    // The run ends: its places are written, and a new run starts that reads them.
    static void nextRun()
    {
        std::string notice;
        // Every buffer's place is kept before saving, so the saved file holds all of them.
        for (int i = 0; i < count(); ++i)
            keepPlace(at(i));
        ASSERT_TRUE(savePlaces(nullptr, notice)) << notice;
        resetViewer();
        resetPlaces();
        keepingPlaces() = true;
        // An empty notice means the file just written was read without trouble.
        EXPECT_EQ(readPlaces(), "");
    }

    std::string placesText() const
    {
        std::ifstream in(placesPath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::optional<std::string> m_stateBefore;
};

TEST_F(Places, AFileOpenedInALaterRunOpensWhereItsViewWas)
{
    add("a.log", lines(1, 400));
    start();
    FileBuffer& a = at(0);
    a.place.top = 200;
    a.place.left = CellColumn{2};
    a.place.bookmarks[3] = Bookmark{150, CellColumn{10}};
    a.lastSearch = BufferSearch{"line 2", false, true};
    nextRun();

    add("a.log", lines(1, 400));
    start();
    const FileBuffer& again = at(0);
    EXPECT_EQ(again.place.top, 200);
    EXPECT_EQ(again.place.left.value, 2);
    EXPECT_EQ(again.place.bookmarks[3].line, 150);
    EXPECT_EQ(again.place.bookmarks[3].column.value, 10);
    EXPECT_EQ(std::string(again.lastSearch.text), "line 2");
    EXPECT_FALSE(again.lastSearch.caseSensitive);
    EXPECT_TRUE(again.lastSearch.regular);
    EXPECT_EQ(m_screen->rowText(2).rfind("ne 201", 0), 0u) << m_screen->rowText(2);
}

TEST_F(Places, AnEncodingChosenForTheFileIsItsOwnOneByDefaultFollowsTheDefault)
{
    // The save paths point into the test folder, so Ctrl+S writes its settings there.
    programFiles().settingsSave = path("vdr.ini").c_str();
    programFiles().encodingSave = path("vdr.enc").c_str();
    programFiles().coloursSave = path("vdr.col").c_str();
    // Bytes at first, as names are not UTF-8 here; U twice: Latin-1. Then
    // the next run's default, and the encoding the file opens in.
    const struct {
        const char* what;
        std::vector<int> keys;
        TextEncoding nextDefault;
        TextEncoding next;
    } cases[] = {
        {"chosen", {'U', 'U'}, TextEncoding::Bytes, TextEncoding::Latin1},
        {"chosen, then saved as the default", {'U', 'U', Key::CtrlS}, TextEncoding::Bytes, TextEncoding::Bytes},
        {"given by the default", {}, TextEncoding::Latin1, TextEncoding::Latin1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetViewer();
        resetSettings();
        resetPlaces();
        keepingPlaces() = true;
        add("a.txt", "caf\xc3\xa9\n");
        start();
        for (const int key : c.keys)
            press({key});
        nextRun();
        // The default is set after the reset and before the file opens, so the last case shows a
        // default-given encoding coming back as it was.
        defaultEncoding() = c.nextDefault;
        add("a.txt", "caf\xc3\xa9\n");
        start();
        EXPECT_EQ(at(0).text.encoding, c.next);
    }
}

TEST_F(Places, ThePageFollowsItsLineWhenTheFileChanged)
{
    struct Change {
        const char* what;
        std::string text;
        std::int64_t top;
        std::int64_t bookmark;
    };
    const Change changes[] = {
        {"unchanged", lines(1, 400), 200, 150},
        {"lines put before it", lines(1, 30, "new ") + lines(1, 400), 230, 180},
        {"lines taken out before it", lines(1, 50) + lines(61, 400), 190, 140},
        {"far past the reach", lines(1, 20000, "x") + lines(1, 400), 200, 150},
        {"rotated: other lines", lines(1, 400, "other "), 200, 150},
        {"rotated and shorter", lines(1, 50, "other "), 49, 49},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        resetViewer();
        resetPlaces();
        keepingPlaces() = true;
        // Each case starts without a places file, so only its own saved place is read.
        std::remove(placesPath().c_str());
        add("b.log", lines(1, 400));
        start();
        at(0).place.top = 200;
        at(0).place.bookmarks[1] = Bookmark{150, CellColumn{}};
        nextRun();
        add("b.log", change.text);
        start();
        // The place is settled against the whole file before it is checked.
        at(0).waitForAllLines(loadContext());
        EXPECT_EQ(at(0).place.top, change.top);
        EXPECT_EQ(at(0).place.bookmarks[1].line, change.bookmark);
    }
}

TEST_F(Places, AStartThatSaysWhereToGoTakesAllButThePage)
{
    add("c.log", lines(1, 400));
    start();
    at(0).place.top = 300;
    at(0).place.bookmarks[2] = Bookmark{100, CellColumn{}};
    nextRun();
    add("c.log", lines(1, 400));
    // Set before start, so the kept place is applied without its page.
    at(0).keptPlaceUse = FileBuffer::KeptPlaceUse::AllButPage;
    start();
    EXPECT_EQ(at(0).place.top, 0);
    EXPECT_EQ(at(0).place.bookmarks[2].line, 100);
}

TEST_F(Places, AnotherRunsPlacesStayAndTheOldestGoPastTheMost)
{
    // Another run wrote a place since this one read the file.
    std::string text = "vdr places 1\n";
    // Entries f0 to f1004 with used values from 1000 to 2004, f1004 being the most recent.
    for (int i = 0; i < 1005; ++i)
        text += "place\tfile=/elsewhere/f" + std::to_string(i) + "\tused=" + std::to_string(1000 + i) +
                "\ttop=" + std::to_string(i) + "\n";
    ::mkdir(path("state").c_str(), 0700);
    ::mkdir(placesDirectory().c_str(), 0700);
    // Written straight to the places file, as another run would leave it.
    std::ofstream(placesPath(), std::ios::binary) << text;
    add("d.log", lines(1, 50));
    start();
    at(0).place.top = 7;
    nextRun();
    ASSERT_NE(keptPlace(path("d.log")), nullptr);
    EXPECT_EQ(keptPlace(path("d.log"))->top, 7);
    ASSERT_NE(keptPlace("/elsewhere/f1004"), nullptr);
    EXPECT_EQ(keptPlace("/elsewhere/f1004")->top, 1004);
    // 1,000 kept: this run's and the 999 used last.
    EXPECT_EQ(keptPlace("/elsewhere/f5"), nullptr);
    EXPECT_NE(keptPlace("/elsewhere/f6"), nullptr);
}

TEST_F(Places, ADamagedOrForeignFileIsSetAsideWithANotice)
{
    struct Bad {
        std::string text;
        const char* notice;
        bool keptGood;
    };
    const Bad bads[] = {
        {std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), "is not a places file: set aside as places.bad", false},
        {"vdr places 1\nplace\tfile=/x/good\tused=5\ttop=3\nplace\tfile=/x/bad\ttop=-4\n",
         "line 3 is damaged: set aside as places.bad", true},
        {"vdr places 1\nplace\tfile=/x/good\tused=5\ttop=3\nplace\tfile=/x/cut\ttop=1", "line 3 is damaged", true},
        {"vdr places 1\nplace\tfile=/x/good\tused=5\ttop=3\nplace\tfile=/x/esc%G1\n", "line 3 is damaged", true},
    };
    for (const Bad& bad : bads) {
        SCOPED_TRACE(bad.notice);
        resetPlaces();
        keepingPlaces() = true;
        ::mkdir(path("state").c_str(), 0700);
        ::mkdir(placesDirectory().c_str(), 0700);
        // An earlier case's places.bad is removed, so this case sees only a freshly set-aside
        // file.
        std::remove((placesDirectory() + "/places.bad").c_str());
        std::ofstream(placesPath(), std::ios::binary | std::ios::trunc) << bad.text;
        const std::string notice = readPlaces();
        EXPECT_NE(notice.find(placesPath()), std::string::npos) << notice;
        EXPECT_NE(notice.find(bad.notice), std::string::npos) << notice;
        // The places file is moved aside, not left in place. The good line before a damaged one is
        // still kept, while a foreign file yields no places at all.
        EXPECT_EQ(::access(placesPath().c_str(), F_OK), -1);
        EXPECT_EQ(::access((placesDirectory() + "/places.bad").c_str(), F_OK), 0);
        EXPECT_EQ(keptPlace("/x/good") != nullptr, bad.keptGood);
    }
}

TEST_F(Places, TheLastRunAndOddNamesComeBackAsTheyWere)
{
    // A name with a tab, a percent sign and a newline tests that the saved fields keep such bytes
    // apart from the separators.
    const std::string odd = write("tab\there%and\nline", "x\n");
    LastRun run;
    run.files = {odd, path("plain.txt")};
    run.shown = 1;
    run.home = true;
    run.folder = m_dir;
    run.fileSpec = "*.log";
    run.sort = "date";
    run.ascending = false;
    auto* info = new FileInfo;
    info->name = "tab\there%and\nline";
    info->dirName = m_dir.c_str();
    info->fullName = odd.c_str();
    session().buffers.append(new FileBuffer(info));
    start();
    at(0).place.filter = std::make_shared<LineFilter>();
    at(0).place.filter->text = "a\tb%";
    at(0).place.filter->inverted = true;
    keepPlace(at(0));
    std::string notice;
    // Passing the run record saves it with the places, so lastRun returns it after the reset.
    ASSERT_TRUE(savePlaces(&run, notice)) << notice;
    resetPlaces();
    EXPECT_EQ(readPlaces(), "");
    ASSERT_NE(lastRun(), nullptr);
    EXPECT_EQ(lastRun()->files, run.files);
    EXPECT_EQ(lastRun()->shown, 1);
    EXPECT_TRUE(lastRun()->home);
    EXPECT_EQ(lastRun()->folder, m_dir);
    EXPECT_EQ(lastRun()->fileSpec, "*.log");
    EXPECT_EQ(lastRun()->sort, "date");
    EXPECT_FALSE(lastRun()->ascending);
    const KeptPlace* p = keptPlace(odd);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->filtered);
    EXPECT_EQ(p->filterText, "a\tb%");
    EXPECT_TRUE(p->filterInverted);
    // Only this user reads where they have been.
    struct stat st;
    ASSERT_EQ(::stat(placesPath().c_str(), &st), 0);
    // Only the owner's read and write bits may be set.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
