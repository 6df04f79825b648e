/*
 * Drives the viewer's global keys through the fixture and checks what each one changes: tab width,
 * toggles, colours, the buffer list, the file manager and quit outcomes, the help screen, saving
 * settings, and resizes. Most tests add files and call start(), then press keys. They read the
 * result back from the rows, the status line, attributes and the settings. GlobalKeys adds one
 * lazily built Style that buffers can share, and loop cases reset it with the viewer and settings.
 * ResizingConsole holds a queue of sizes and takes the next one each time a Resize key is read, so
 * a queued key script can change the terminal partway through a run.
 */
#include "viewer_fixture.h"
#include "painter.h"

#include "helpscreen.h"
#include "keys.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Shift+F2 to Shift+F4 are the codes that follow Key::ShiftF1; for example, ShiftF3 is ShiftF1 +
// 2.
constexpr int ShiftF2 = Key::ShiftF1 + 1;
constexpr int ShiftF3 = Key::ShiftF1 + 2;
constexpr int ShiftF4 = Key::ShiftF1 + 3;

class GlobalKeys : public ViewerFixture {
protected:
    // A style shared by the buffers that are given it; it outlives them.
    Style* textStyle()
    {
        // Built on first use, so a test that never asks has no style; after m_style.reset() the
        // next call builds a new one.
        if (!m_style)
            m_style = std::make_unique<Style>("Text");
        return m_style.get();
    }

    // Held by the fixture so the raw pointer given to add() stays valid for as long as the buffers
    // use it.
    std::unique_ptr<Style> m_style;
};

// One row of the tab-width table: the style's width or the settings' width, its start value, the
// key, the width expected after it, and the status text.
struct TabCase {
    const char* label;
    bool style;
    int start;
    int key;
    int want;
    const char* message; // null: nothing is shown and nothing redrawn
};

// gtest prints the parameter through PrintTo in failure output; only the label is written.
void PrintTo(const TabCase& c, std::ostream* os) { *os << c.label; }

class TabWidth : public GlobalKeys, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabWidth, StaysWithinOneToTwenty)
{
    const TabCase& c = GetParam();
    (c.style ? textStyle()->tabWidth : settings().tabWidth) = c.start;
    // The tab between 'a' and 'b' makes the width visible as the gap on row 2.
    add("a.txt", "a\tb\n", c.style ? textStyle() : nullptr);
    start();
    // Row 2 is the first text row, kept to show that a press at a limit redraws nothing.
    const std::string before = row(2);
    press({c.key});
    EXPECT_EQ(c.style ? textStyle()->tabWidth : settings().tabWidth, c.want);
    if (c.style) {
        // A style press must not step the settings' width as well, which stays at 3.
        EXPECT_EQ(settings().tabWidth, 3);
    }
    if (c.message) {
        EXPECT_TRUE(statusHas(c.message)) << status();
        // Columns 1 to want+1: for want 4 this is "a", three spaces, then "b" at column 5.
        EXPECT_EQ(text(2, 1, c.want + 1), "a" + std::string(static_cast<std::size_t>(c.want - 1), ' ') + "b");
    } else {
        // The substring matches both "Tab width" and "Text tab width", so either message would
        // fail the check.
        EXPECT_FALSE(statusHas("ab width")) << status();
        EXPECT_EQ(row(2), before);
    }
}

// The lambda turns each label into the instance name, for example
// Keys/TabWidth.StaysWithinOneToTwenty/Wider.
INSTANTIATE_TEST_SUITE_P(
    Keys, TabWidth,
    ::testing::Values(TabCase{"Wider", false, 3, Key::Tab, 4, "Tab width set to 4"},
                      TabCase{"Narrower", false, 3, Key::ShiftTab, 2, "Tab width set to 2"},
                      TabCase{"NotPastTwenty", false, 20, Key::Tab, 20, nullptr},
                      TabCase{"NotBelowOne", false, 1, Key::ShiftTab, 1, nullptr},
                      TabCase{"StyleWider", true, 7, Key::Tab, 8, "Text tab width set to 8"},
                      TabCase{"StyleNotPastTwenty", true, 20, Key::Tab, 20, nullptr},
                      TabCase{"StyleNotBelowOne", true, 1, Key::ShiftTab, 1, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(GlobalKeys, TogglesSayWhatTheyDid)
{
    struct Case {
        int key;
        bool style;
        const char* message;
    };
    // Ctrl+T and '.' act on the style when the buffer has one, and their messages then start with
    // the style name "Text".
    const Case cases[] = {
        {Key::CtrlT, false, "Tab expansion off"},
        {'L', false, "Text with layout off"},
        {'.', false, "Highbit filter on"},
        {Key::CtrlT, true, "Text tab expansion off"},
        {'l', true, "Text text with layout off"},
        {'.', true, "Text highbit filter on"},
        {'W', false, "Wrap on"},
        {'w', true, "Text wrap on"},
        {'O', false, "Sound is on"},
        {'k', false, "Keep files loaded is on"},
    };
    for (const Case& c : cases) {
        // Each case starts from a new viewer, reset settings and no style, so one toggle's state
        // does not reach the next case.
        resetViewer();
        resetSettings();
        m_style.reset();
        add("a.txt", "a\n", c.style ? textStyle() : nullptr);
        start();
        press({c.key});
        EXPECT_TRUE(statusHas(c.message)) << c.message << " | " << status();
        press({c.key});
        // The last word is dropped and the opposite added: "Wrap on" gives "Wrap", then "Wrap off"
        // is expected after the second press.
        const std::string back = std::string(c.message).substr(0, std::string(c.message).rfind(' '));
        EXPECT_TRUE(statusHas(back + (std::string(c.message).ends_with("on") ? " off" : " on"))) << status();
    }
    // The style's toggles leave the settings alone.
    EXPECT_EQ(settings().expandTabs, 1);
    EXPECT_EQ(settings().textWithLayout, 1);
}

TEST_F(GlobalKeys, WrapBelongsToTheStyleOfTheBufferOnView)
{
    add("a.txt", std::string(100, 'a') + "\n", textStyle());
    add("b.log", std::string(100, 'b') + "\n");
    start();
    // With a styled buffer on view, W sets the style's wrap and leaves viewChoices().wrap false.
    press({'W'});
    EXPECT_EQ(textStyle()->wrap, 1);
    EXPECT_FALSE(viewChoices().wrap);
    // 100 'a's wrapped at 80 columns leave 20 on row 3, with column 21 blank.
    EXPECT_EQ(text(3, 1, 21), std::string(20, 'a') + " ");
    press({'2'});
    // b.log has no style and wrap is off, so its 100 'b's stay on row 2 and row 3 is blank.
    EXPECT_EQ(text(3, 1, 21), std::string(21, ' '));
    press({'W'});
    EXPECT_TRUE(statusHas("Wrap on")) << status();
    // With an unstyled buffer on view, the same key sets the view choice, and the style keeps its
    // own wrap.
    EXPECT_TRUE(viewChoices().wrap);
    EXPECT_EQ(text(3, 1, 21), std::string(20, 'b') + " ");
    EXPECT_EQ(textStyle()->wrap, 1);
    // Set back so the test leaves the view choice as it found it.
    viewChoices().wrap = false;
}

TEST_F(GlobalKeys, EachColourKeyStepsItsOwnColourAndWrapsAfterFifteen)
{
    struct Case {
        int key;
        // A pointer to member lets one loop read, write and restore each colour field.
        std::int32_t Settings::*field;
    };
    const Case cases[] = {
        {Key::F2, &Settings::foregndColor},          {ShiftF2, &Settings::backgndColor},
        {Key::F3, &Settings::selectedForegndColor},  {ShiftF3, &Settings::selectedBackgndColor},
        {Key::F4, &Settings::statusForegndColor},    {ShiftF4, &Settings::statusBackgndColor},
        {Key::F5, &Settings::boldColor},             {Key::F6, &Settings::underlineColor},
        {Key::F7, &Settings::boldUnderlineColor},
    };
    add("a.txt", "a\n");
    start();
    for (const Case& c : cases) {
        const Settings before = settings();
        press({c.key});
        // One press adds 1 modulo 16.
        EXPECT_EQ(settings().*c.field, (before.*c.field + 1) % 16) << Key::name(c.key);
        // Forced to 15 so the next press must wrap to 0; the 16 presses after that go once around
        // and land on 0 again.
        settings().*c.field = 15;
        press({c.key});
        EXPECT_EQ(settings().*c.field, 0) << Key::name(c.key);
        for (int i = 0; i < 16; ++i)
            press({c.key});
        EXPECT_EQ(settings().*c.field, 0) << Key::name(c.key);
        // Restored before the next key's case so each case starts from the original colours.
        settings().*c.field = before.*c.field;
    }
}

TEST_F(GlobalKeys, AStylesColourReachesEveryBufferOfThatStyle)
{
    add("a.txt", "first\n", textStyle());
    add("b.txt", "second\n", textStyle());
    add("c.txt", "third\n");
    start();
    // The current buffer has the style, so F2 steps the style's foreground, here to 8, rather than
    // the settings'.
    press({Key::F2});
    EXPECT_EQ(textStyle()->foreground, 8);
    // attrAt takes column then row; the attribute is foreground plus 16 times background, so 0x08
    // is foreground 8 on background 0.
    EXPECT_EQ(m_screen->attrAt(1, 2), 0x08);
    press({'2'});
    EXPECT_EQ(row(2).substr(0, 6), "second");
    // b.txt shares the style, so it is drawn with foreground 8 without another press.
    EXPECT_EQ(m_screen->attrAt(1, 2), 0x08);
    // A buffer without the style keeps the settings' colours.
    press({'3'});
    EXPECT_EQ(settings().foregndColor, 7);
    // c.txt has no style and is drawn with the settings' foreground 7.
    EXPECT_EQ(m_screen->attrAt(1, 2), 0x07);
}

TEST_F(GlobalKeys, BuffersBySwitchingNumberNextAndPrevious)
{
    add("a.txt", "first\n");
    add("b.txt", "second\n");
    add("c.txt", "third\n");
    start();
    // Digit keys choose a buffer by its 1-based number, while current() is 0-based, so '2' gives
    // 1.
    press({'2'});
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(row(2).substr(0, 6), "second");
    // The buffer left is released, its contents read again when it comes back.
    EXPECT_FALSE(at(0).text.isLoaded());
    press({'9'});
    // There are only three buffers, so '9' shows an error and buffer 1 stays current.
    EXPECT_TRUE(statusHas("** Cannot jump to file 9 **")) << status();
    EXPECT_EQ(current(), 1);
    // '3' goes to index 2, and AltN from the last buffer wraps to index 0.
    press({'3', Key::AltN});
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(row(2).substr(0, 5), "first");
    // AltP from index 0 wraps to the last buffer.
    press({Key::AltP});
    EXPECT_EQ(current(), 2);
    // Ctrl+PgDn steps forward like AltN: from 2 it wraps to 0, then goes to 1. Ctrl+PgUp steps
    // back.
    press({Key::CtrlPgDn, Key::CtrlPgDn});
    EXPECT_EQ(current(), 1);
    press({Key::CtrlPgUp});
    EXPECT_EQ(current(), 0);
}

// The file rewritten with new bytes of the same size and the same time: only
// a release makes the buffer read it again.
TEST_F(GlobalKeys, TheCurrentBuffersNumberReadsItAgainUnlessFilesAreKept)
{
    for (const int keep : {0, 1}) {
        resetViewer();
        settings().keepFilesLoaded = keep;
        add("a.txt", "old\n");
        start();
        // The times are read before the rewrite so they can be put back afterwards.
        struct stat st;
        ASSERT_EQ(::stat(path("a.txt").c_str(), &st), 0);
        write("a.txt", "new\n");
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        // The old access and modification times are put back, so the file matches its old size and
        // time and only the bytes differ.
        ASSERT_EQ(::utimensat(AT_FDCWD, path("a.txt").c_str(), times, 0), 0);
        // '1' names the buffer that is already on view.
        press({'1'});
        settle();
        // With keepFilesLoaded off the press releases the buffer and "new" is read; with it on the
        // loaded "old" stays.
        EXPECT_EQ(row(2).substr(0, 3), keep ? "old" : "new") << keep;
        // AltN with a single buffer comes back to the same one and gives the same result as '1'.
        press({Key::AltN});
        settle();
        EXPECT_EQ(row(2).substr(0, 3), keep ? "old" : "new") << keep;
    }
}

TEST_F(GlobalKeys, ClosingABuffer)
{
    add("a.txt", "first\n");
    add("b.txt", "second\n");
    add("c.txt", "third\n");
    // Starts on the third buffer, c.txt.
    start(2);
    // Closing the current buffer moves the view to the one before it, b.txt, now at index 1.
    press({'-'});
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(row(2).substr(0, 6), "second");
    // '1' then Ctrl+Minus closes a.txt, so b.txt becomes index 0.
    press({'1', Key::CtrlMinus});
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(row(2).substr(0, 6), "second");
    press({'-'});
    // When one buffer is left and home is not set, the close is refused and the buffer stays.
    EXPECT_TRUE(statusHas("** can't delete, no other files loaded **")) << status();
    EXPECT_EQ(count(), 1);
    // None of these closes called the file manager.
    EXPECT_TRUE(fileManagerCalls().empty());
}

TEST_F(GlobalKeys, ClosingTheLastBufferAtHomeGoesBackToTheFileManager)
{
    // With home set, closing the last buffer empties the list (current -1) and records one file
    // manager call with 1.
    session().home = true;
    add("a.txt", "first\n");
    start();
    press({'-'});
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(current(), -1);
    EXPECT_EQ(fileManagerCalls(), std::vector<int>{1});
}

TEST_F(GlobalKeys, FileManagerEscapeAndQuit)
{
    struct Case {
        bool home;
        int key;
        std::vector<int> fileManager;
        bool quit;
    };
    // Esc depends on home: with it the file manager is called, without it the key comes back as
    // the quit key.
    const Case cases[] = {
        {false, '+', {0}, false},
        {true, Key::AltV, {0}, false},
        {true, Key::Esc, {1}, false},
        {false, Key::Esc, {}, true},
        {true, 'q', {}, true},
        {false, Key::AltX, {}, true},
        {false, Key::AltQ, {}, true},
        {false, Key::CtrlX, {}, true},
    };
    for (const Case& c : cases) {
        resetViewer();
        fileManagerCalls().clear();
        session().home = c.home;
        add("a.txt", "first\n");
        start();
        // The key goes straight to a new ViewScreen so the Outcome it returns can be checked
        // without running the screen loop.
        ViewScreen view;
        const Outcome outcome = view.handleKey(c.key);
        EXPECT_EQ(fileManagerCalls(), c.fileManager) << Key::name(c.key);
        EXPECT_EQ(outcome.quitKey, c.quit ? c.key : 0) << Key::name(c.key);
        // A quitting key asks for no paint; the others repaint everything.
        EXPECT_EQ(outcome.paint, c.quit ? PaintNothing : PaintAll) << Key::name(c.key);
    }
}

class HelpText : public GlobalKeys {
protected:
    void SetUp() override
    {
        GlobalKeys::SetUp();
        // Saved here and put back in TearDown so later tests get the help path they had.
        m_savedHelp = programFiles().helpText;
        // A heading in overstrike bold, and a tab that is shown, not expanded.
        programFiles().helpText = write("vdr.hlp", "H\bHe\bel\blp\bp\n a\tb\n").c_str();
    }
    void TearDown() override
    {
        programFiles().helpText = m_savedHelp;
        GlobalKeys::TearDown();
    }

    // The help path in effect before SetUp replaced it.
    CString m_savedHelp;
};

TEST_F(HelpText, ShowsTheTextWithLayoutAndPutsTheSettingsBack)
{
    // Layout off, tab expansion on and text display: none of these is what the help shows, so a
    // change would be visible afterwards.
    settings().textWithLayout = 0;
    settings().expandTabs = 1;
    viewChoices().displayMode = 0;
    // H turns the help's view to hex, as in any buffer; Esc ends the help.
    m_screen->pushKeys({'H', 'H', Key::Esc});
    EXPECT_EQ(runHelpScreen().paint, PaintAll);
    EXPECT_EQ(row(2).substr(0, 4), "Help");
    // Column 1 of row 2 is the overstruck H, and its attribute is checked.
    EXPECT_EQ(m_screen->attrAt(1, 2), 0x0F);
    // The tab is shown as its code page 437 glyph between " a" and "b", although
    // settings().expandTabs is 1.
    EXPECT_EQ(text(3, 1, 4), " a" + utf8(cp437('\t')) + "b");
    // After Esc the settings and the display mode are as they were, even though H was pressed
    // twice inside the help.
    EXPECT_EQ(settings().textWithLayout, 0);
    EXPECT_EQ(settings().expandTabs, 1);
    EXPECT_EQ(viewChoices().displayMode, 0);

    // One H leaves the help in hex when Esc ends it, and displayMode is still 0 afterwards.
    m_screen->pushKeys({'H', Key::Esc});
    EXPECT_EQ(runHelpScreen().paint, PaintAll);
    EXPECT_EQ(viewChoices().displayMode, 0);
}

TEST_F(HelpText, QuestionMarkRedrawsTheViewAfterwards)
{
    add("a.txt", "first\n");
    start();
    // Esc is queued before '?' so the help that '?' opens closes at once.
    m_screen->pushKeys({Key::Esc});
    press({'?'});
    // Row 2 shows the buffer's text again and row 1 names its file.
    EXPECT_EQ(row(2).substr(0, 5), "first");
    EXPECT_NE(row(1).find("a.txt"), std::string::npos);
}

TEST_F(HelpText, AMissingHelpFileIsReportedAndChangesNothing)
{
    programFiles().helpText = path("none.hlp").c_str();
    settings().textWithLayout = 0;
    const Outcome outcome = runHelpScreen();
    // The missing file comes back as an error outcome with a message that names the path.
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(std::string(outcome.message), "help file " + path("none.hlp") + " not found");
    EXPECT_EQ(settings().textWithLayout, 0);
}

} // namespace

namespace {

// Ctrl+S where nothing can be written says so and names the file.
TEST_F(GlobalKeys, ASaveThatFailsShowsTheError)
{
    const CString saved = programFiles().settingsSave;
    // /proc/version is a file, so a path below it cannot be created and fails with "Not a
    // directory".
    programFiles().settingsSave = "/proc/version/vdr.ini";
    add("a.txt", "a\n");
    start();
    press({Key::CtrlS});
    // Put back right after the press and before the checks.
    programFiles().settingsSave = saved;
    EXPECT_TRUE(statusHas("** Cannot save /proc/version/vdr.ini: Not a directory **")) << status();
}

} // namespace

namespace {

std::string numbered(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "line " + std::to_string(i) + "\n";
    return s;
}

// What row r of the page shows: "line N" of the text view, the offset of the
// hex view's row; empty on a blank row.
std::string shownAt(const std::string& row, bool hex)
{
    // In the hex view the first 8 columns hold the offset, and 8 spaces mean a blank row.
    if (hex)
        return row.substr(0, 8) == "        " ? "" : row.substr(0, 8);
    // Trailing spaces are trimmed; a row of spaces gives "".
    const std::size_t end = row.find_last_not_of(' ');
    return end == std::string::npos ? "" : row.substr(0, end + 1);
}

std::string expectedAt(int item, bool hex)
{
    char offset[16];
    // Item 61 gives "000003D0", since 61 × 16 = 976.
    std::snprintf(offset, sizeof offset, "%08X", item * 16);
    return hex ? std::string(offset) : "line " + std::to_string(item);
}

// The terminal grows and shrinks under the view: every time the page fills
// the new height, and paging moves by the rows there are now.
TEST_F(GlobalKeys, AfterEachResizeThePageFillsTheTerminalAndPagesByItsHeight)
{
    for (const bool hex : {false, true}) {
        resetViewer();
        // Detached and attached again at 80×25 so each pass starts at the same size.
        Console::detach();
        attachScreen(80, 25);
        viewChoices().displayMode = 0;
        // 200 text lines; the hex view of the same bytes has more rows.
        add("a.txt", numbered(200));
        start();
        if (hex)
            press({'H'});
        // A reference to the live field, so reads after runScreen see where paging left it.
        const std::int64_t& first = hex ? at(0).place.hexTop : at(0).place.top;
        const int start = first;
        struct Step {
            int width;
            int height;
            // A page is height minus 2 rows: 23 at 25 rows, 38 at 40 and 8 at 10, so the running
            // totals are 23, 61 and 69.
            int moved; // where a page down then puts the first row, from start
        };
        int expectedFirst = start;
        for (const Step& step : {Step{80, 25, 23}, Step{100, 40, 23 + 38}, Step{80, 10, 23 + 38 + 8}}) {
            m_screen->resize(step.width, step.height);
            m_screen->pushKey(Key::Resize);
            m_screen->pushKey(Key::PgDn);
            m_screen->pushKey(Key::Esc);
            ViewScreen view;
            // Esc leaves runScreen by throwing LeaveRequest.
            EXPECT_THROW(runScreen(view), LeaveRequest) << hex;
            expectedFirst = start + step.moved;
            ASSERT_EQ(first, expectedFirst) << hex << " at height " << step.height;
            // Rows 2 to height-1 are the page, and row r shows item first + r − 2.
            for (int r = 2; r <= step.height - 1; ++r)
                ASSERT_EQ(shownAt(row(r), hex), expectedAt(expectedFirst + r - 2, hex))
                    << hex << " row " << r << " at height " << step.height;
            EXPECT_NE(row(1).find("a.txt"), std::string::npos) << hex;
        }
        // H switches the display back because the display mode is shared.
        if (hex)
            press({'H'});
    }
}

// A terminal that takes the next of its sizes when a resize key is read.
class ResizingConsole : public MemoryConsole {
public:
    using MemoryConsole::MemoryConsole;
    // The queued size is applied before the Resize key is returned, so the code that reads the key
    // already sees the new size. A Resize key with an empty queue leaves the size as it is.
    int readKey() override
    {
        const int key = MemoryConsole::readKey();
        if (key == Key::Resize && !sizes.empty()) {
            resize(sizes.front().first, sizes.front().second);
            sizes.erase(sizes.begin());
        }
        return key;
    }
    // Taken from the front, one per Resize key.
    std::vector<std::pair<int, int>> sizes;
};

TEST_F(HelpText, IsLaidOutAgainForEachSizeAndEscLeavesIt)
{
    programFiles().helpText = write("vdr.hlp", numbered(200)).c_str();
    auto resizing = std::make_unique<ResizingConsole>(80, 25);
    ResizingConsole* terminal = resizing.get();
    m_screen = terminal;
    Console::attach(std::move(resizing));
    // The single queued size is taken when Resize is read.
    terminal->sizes = {{80, 40}};
    terminal->pushKeys({Key::PgDn, Key::Resize, Key::PgDn, Key::Esc});
    const Outcome outcome = runHelpScreen();
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.paint, PaintAll);
    for (int r = 2; r <= 39; ++r)
        ASSERT_EQ(shownAt(row(r), false), expectedAt(23 + 38 + r - 2, false)) << r;
    // The queue is now empty, so the size is set directly before Resize is pushed.
    m_screen->resize(80, 12);
    m_screen->pushKeys({Key::Resize, Key::End, Key::Esc});
    runHelpScreen();
    for (int r = 2; r <= 11; ++r)
        ASSERT_EQ(shownAt(row(r), false), expectedAt(200 - 10 + r - 2, false)) << r;
}

// The help screen takes in the news that loading went on, as a buffer's
// view does: when its text has all come, the top line counts every line and
// the status line no longer says it is being read, with no key pressed.
TEST_F(HelpText, TakesInTheNewsThatItsTextFinishedLoading)
{
    int fds[2];
    // A pipe stands in for standard input, so the test decides when each part of the text arrives.
    ASSERT_EQ(::pipe(fds), 0);
    standardInputDescriptor() = fds[0];
    auto* info = new FileInfo;
    info->name = "<stdin>";
    info->piped = 1;
    HelpScreen screen(std::make_unique<FileBuffer>(info));
    FileBuffer& help = screen.buffer();
    help.load(loadContext());
    const auto send = [&](int from, int to) {
        const std::string lines = numbered(to).substr(numbered(from).size());
        ASSERT_EQ(::write(fds[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    };
    send(0, 41);
    // Waits, with a limit of 5000, until 41 line starts are counted.
    help.text.loader->waitFor([](const LoadProgress& p) { return p.starts >= 41; }, 5000);
    help.catchUp();
    apply(screen, Outcome::repaint(PaintAll));
    // While loading goes on, the top line shows the count with a "+".
    EXPECT_NE(row(1).find("        41+ "), std::string::npos) << row(1);
    EXPECT_EQ(status().rfind("Reading...", 0), 0u) << status();

    send(41, 200);
    ::close(fds[1]);
    help.text.loader->waitFor([](const LoadProgress& p) { return p.ended(); }, 5000);
    // Wake gives the screen a chance to take in the news with no real key, and Esc then ends it.
    m_screen->pushKeys({Key::Wake, Key::Esc});
    runScreen(screen);
    EXPECT_NE(row(1).find("        200 "), std::string::npos) << row(1);
    EXPECT_EQ(status().find("Reading..."), std::string::npos) << status();
    // Set back to 0 for the tests that follow.
    standardInputDescriptor() = 0;
}

TEST_F(HelpText, CtrlXLeavesTheProgramFromTheHelp)
{
    m_screen->pushKeys({Key::CtrlX});
    try {
        runHelpScreen();
        FAIL() << "Ctrl+X did not leave";
    } catch (const LeaveRequest& leave) {
        // The leave request carries the key that asked for it.
        EXPECT_EQ(leave.key, Key::CtrlX);
    }
    // Leaving through the exception still closes every screen.
    EXPECT_EQ(openScreens(), 0);
}

// Sizes that change between every key, below the smallest one too: the view
// pages on, and the page at the end fits the last size.
TEST_F(GlobalKeys, AStormOfResizesLeavesThePageFittingTheLastSize)
{
    auto resizing = std::make_unique<ResizingConsole>(80, 25);
    ResizingConsole* terminal = resizing.get();
    m_screen = terminal;
    Console::attach(std::move(resizing));
    add("a.txt", numbered(5000));
    start();
    for (int i = 0; i < 40; ++i) {
        // Widths from 80 to 229 and heights from 5 to 74; i = 0 gives 80×5.
        terminal->sizes.emplace_back(80 + (i * 37) % 150, 5 + (i * 13) % 70);
        // Down when i is a multiple of 3, PgDn otherwise.
        terminal->pushKeys({Key::Resize, i % 3 ? Key::PgDn : Key::Down});
        if (i % 10 == 9) {
            // Every tenth step also goes to 60×4, below the smallest formula height, then to
            // 100×30.
            terminal->sizes.emplace_back(60, 4);
            terminal->sizes.emplace_back(100, 30);
            terminal->pushKeys({Key::Resize, Key::PgDn, Key::Resize});
        }
    }
    terminal->pushKeys({Key::Home, Key::PgDn, Key::Esc});
    ViewScreen view;
    EXPECT_THROW(runScreen(view), LeaveRequest);
    EXPECT_EQ(at(0).place.top, 28);
    for (int r = 2; r <= 29; ++r)
        ASSERT_EQ(shownAt(row(r), false), expectedAt(28 + r - 2, false)) << r;
    EXPECT_EQ(openScreens(), 0);
}

} // namespace
