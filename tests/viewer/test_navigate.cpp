/*
 * Drives the file viewer with keys through viewKey on an 80 by 25 screen and checks where the view
 * lands (place.top, place.hexTop, place.left), what rows 2 to 24 show, and which refusals appear
 * on the status line at either end. The Navigate fixture loads a numbered text file and paints its
 * top line and first page. expectSteps then replays a run of keys, clearing the status before each
 * one so any refusal seen belongs to that key. The last two tests call handleBufferKey directly
 * and check the returned Outcome (paint flags, message, error, quitKey) instead of the screen.
 */
#include "painter.h"
#include "buffer_fixture.h"

#include "keys.h"
#include "search.h"

namespace {

// 80 x 25: a page is 23 rows.
constexpr int Page = 23;
// refused() compares only a prefix of the status line, so anything after these texts does not
// affect the checks.
const std::string EndOfFile = "** End of file **";
const std::string BeginningOfFile = "** Begining of file **";

// Line i reads "line i", so a row's text names its index; n of 0 gives an empty string and so an
// empty file.
std::string numberedLines(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "line " + std::to_string(i) + "\n";
    return s;
}

class Navigate : public BufferFixture {
protected:
    // Painting before returning means every test starts from a drawn view, not from a blank
    // screen.
    FileBuffer& textFile(int lines)
    {
        FileBuffer& b = loaded("f.txt", numberedLines(lines));
        paintTopLine(b, 0);
        paintPage(b);
        return b;
    }

    // expectSteps passes two spaces when a step has no error, so "no refusal" means the status
    // line starts blank.
    bool refused(const std::string& error) const { return status().substr(0, error.size()) == error; }

    // Rows 2 to 24 show the lines from first on, blank past the last.
    void expectPageFrom(const FileBuffer& b, int first)
    {
        for (int r = 2; r <= 24; ++r) {
            const int line = first + r - 2;
            std::string expected = line < b.text.count ? "line " + std::to_string(line) : "";
            // row() returns the full 80 columns, so the expected text is padded with spaces to
            // match.
            expected.resize(80, ' ');
            ASSERT_EQ(row(r), expected) << "row " << r;
        }
    }

    // One key press, the position expected after it, and the refusal text expected at the start of
    // the status line.
    struct KeyStep {
        int key;
        int position;
        const char* error; // null: no error
    };

    // Each key moves position to where the step says, refused or not.
    void expectSteps(FileBuffer& b, const std::int64_t& position, std::initializer_list<KeyStep> steps)
    {
        for (const KeyStep& step : steps) {
            // Without this, a refusal left by an earlier step could satisfy or break this step's
            // check.
            StatusLine::showMessage("");
            viewKey(b, step.key);
            // position is a reference to a field of b, so each check reads the value that key just
            // left there.
            EXPECT_EQ(position, step.position) << Key::name(step.key);
            EXPECT_TRUE(refused(step.error ? step.error : "  ")) << Key::name(step.key) << ": " << status();
        }
    }
};

// 100 lines: the last full page starts at 100 - 23 = 77, so PgDn from 69 stops at 77 instead of
// 92. Space and Enter page down like PgDn, and PgUp from 77 gives 54.
TEST_F(Navigate, PagingStopsAtTheLastFullPage)
{
    FileBuffer& b = textFile(100);
    expectSteps(b, b.place.top,
                {{Key::PgDn, 23, nullptr}, {' ', 46, nullptr}, {Key::Enter, 69, nullptr}, {Key::PgDn, 77, nullptr},
                 {Key::PgDn, 77, "** End of file **"}, {Key::End, 77, "** End of file **"},
                 {Key::PgUp, 54, nullptr}, {Key::Home, 0, nullptr}, {Key::Home, 0, "** Begining of file **"},
                 {Key::PgUp, 0, "** Begining of file **"}, {Key::End, 77, nullptr}});
    expectPageFrom(b, 77);
    // The first ten columns of row 1 show the top line counted from 1, right-aligned: top 77 reads
    // 78.
    EXPECT_EQ(text(1, 1, 10), "        78");
}

TEST_F(Navigate, DownScrollsUntilOnlyTheLastLineIsLeft)
{
    FileBuffer& b = textFile(30);
    viewKey(b, Key::End);
    // End shows the last full page: 30 - 23 = 7.
    ASSERT_EQ(b.place.top, 30 - Page);
    for (int i = 0; i < 22; ++i)
        viewKey(b, Key::Down);
    // Down is not held to full pages: 7 + 22 = 29 leaves the last line alone on row 2.
    EXPECT_EQ(b.place.top, 29);
    EXPECT_FALSE(refused("**"));
    expectPageFrom(b, 29);
    viewKey(b, Key::Down);
    EXPECT_EQ(b.place.top, 29);
    EXPECT_TRUE(refused(EndOfFile));
    EXPECT_EQ(text(1, 1, 10), "        30");
}

TEST_F(Navigate, OneLineMovesThePageByARow)
{
    FileBuffer& b = textFile(100);
    viewKey(b, Key::Down);
    EXPECT_EQ(b.place.top, 1);
    expectPageFrom(b, 1);
    viewKey(b, Key::Up);
    EXPECT_EQ(b.place.top, 0);
    EXPECT_EQ(text(2, 1, 6), "line 0");
    EXPECT_EQ(text(24, 1, 7), "line 22");
    viewKey(b, Key::Up);
    EXPECT_TRUE(refused(BeginningOfFile));
}

// Ten lines fit in one page, so PgDn and End refuse and leave top at 0, yet Down still scrolls one
// row.
TEST_F(Navigate, AShortFileHasNoPageToMoveTo)
{
    FileBuffer& b = textFile(10);
    viewKey(b, Key::PgDn);
    EXPECT_TRUE(refused(EndOfFile));
    viewKey(b, Key::End);
    EXPECT_TRUE(refused(EndOfFile));
    EXPECT_EQ(b.place.top, 0);
    viewKey(b, Key::Down);
    EXPECT_EQ(b.place.top, 1);
    expectPageFrom(b, 1);
}

TEST_F(Navigate, SidewaysStepsByTenWithinTheLine)
{
    FileBuffer& b = textFile(5);
    viewKey(b, Key::Left);
    EXPECT_EQ(b.place.left.value, 0);
    EXPECT_FALSE(refused("**"));
    for (int i = 0; i < 200; ++i)
        viewKey(b, Key::Right);
    // Columns left .. left + 79 stay inside the 1024 cells of a line.
    EXPECT_EQ(b.place.left.value, 940);
    viewKey(b, Key::Left);
    EXPECT_EQ(b.place.left.value, 930);
    // After the frame mark, the top line shows the sideways offset as "+ 930".
    EXPECT_EQ(text(1, 25, 31), "\u2502 + 930");
    // CtrlLeft returns to column 0 in one key, wherever left is.
    viewKey(b, Key::CtrlLeft);
    EXPECT_EQ(b.place.left.value, 0);
    EXPECT_EQ(text(2, 1, 6), "line 0");
}

// Half a page (11 rows of 23) with d, u, Ctrl+D and Ctrl+U; the wheel three
// rows a notch, quietly at either end; under a filter, over the shown lines.
TEST_F(Navigate, HalfPagesAndTheWheelMoveWithinTheFullPages)
{
    // 50 lines: the last full page starts at 27, so d from 22 stops at 27 rather than 33. u from
    // 27 gives 16, because a half page is 11 rows.
    FileBuffer& b = textFile(50);
    expectSteps(b, b.place.top,
                {{'d', 11, nullptr}, {Key::CtrlD, 22, nullptr}, {'d', 27, nullptr}, {Key::CtrlD, 27, EndOfFile.c_str()},
                 {'u', 16, nullptr}, {Key::CtrlU, 5, nullptr}, {'u', 0, nullptr}, {Key::CtrlU, 0, BeginningOfFile.c_str()},
                 {Key::WheelDown, 3, nullptr}, {Key::WheelUp, 0, nullptr}, {Key::WheelUp, 0, nullptr},
                 {Key::End, 27, nullptr}, {Key::WheelDown, 27, nullptr}, {Key::WheelUp, 24, nullptr}});
    expectPageFrom(b, 24);
    // Past the last full page (Down goes there), d stays.
    viewKey(b, Key::End);
    // Down moves top to 28, past the last full page. From there d refuses and the wheel does
    // nothing, with no error.
    viewKey(b, Key::Down);
    expectSteps(b, b.place.top, {{'d', 28, EndOfFile.c_str()}, {Key::WheelDown, 28, nullptr}});
    // The hex view moves its rows the same way: 50 lines of 8 bytes are 25 rows.
    b.ownOptions = viewOptions(nullptr);
    b.ownOptions->displayMode = 1;
    // With 25 hex rows the last full page starts at 25 - 23 = 2, so d stops there instead of at
    // 11.
    expectSteps(b, b.place.hexTop, {{'d', 2, nullptr}, {Key::WheelUp, 0, nullptr}});
}

TEST_F(Navigate, ShiftArrowsScrollHalfTheTextSideways)
{
    FileBuffer& b = textFile(5);
    // Each Shift arrow moves 40 columns, half of the 80-column text width.
    for (const auto& [key, left] : {std::pair{Key::ShiftRight, 40}, {Key::ShiftRight, 80}, {Key::ShiftLeft, 40},
                                   {Key::ShiftLeft, 0}, {Key::ShiftLeft, 0}}) {
        viewKey(b, key);
        EXPECT_EQ(b.place.left.value, left) << Key::name(key);
    }
    EXPECT_FALSE(refused("**")) << "no error at the first column";
    for (int i = 0; i < 30; ++i)
        viewKey(b, Key::ShiftRight);
    // Thirty presses of 40 would pass 1200, so ending at 934 shows the same clamp that Right has.
    EXPECT_EQ(b.place.left.value, 1014 - 80) << "within the line's cells, as Right";
}

TEST_F(Navigate, AltZCyclesTheTopLineFormats)
{
    FileBuffer& b = textFile(5);
    // From format 0, AltZ steps through 1 and 2 and then wraps back to 0.
    for (int expected : {1, 2, 0}) {
        viewKey(b, Key::AltZ);
        EXPECT_EQ(settings().topLineFormat, expected);
    }
    // AltZ from format 1 moves to format 2; the check shows that this format starts row 1 with the
    // file's date.
    settings().topLineFormat = 1;
    viewKey(b, Key::AltZ);
    const std::string date(CString(b.text.fileInfo->date));
    EXPECT_EQ(row(1).substr(0, date.size()), date);
}

TEST_F(Navigate, EveryKeyRedrawsTheScrollMarks)
{
    FileBuffer& b = textFile(100);
    b.place.top = 10;
    // The scroll marks at columns 71 and 72 of row 25 are overwritten with Z. Only a redraw can
    // bring back "↓↑", and top 10 of 100 lines has room both ways. x is used as the key to show
    // that even this key redraws them.
    m_screen->writeCells(71, 25, 72, 25, std::vector<Cell>{Cell{U'Z', 0x07}, Cell{U'Z', 0x07}}.data());
    viewKey(b, 'x');
    EXPECT_EQ(m_screen->text(25, 71, 72), "↓↑");
}

TEST_F(Navigate, TheHexViewMovesByRows)
{
    // 1000 bytes at 16 per row make 63 rows, so the last full hex page starts at 63 - 23 = 40.
    FileBuffer& b = loaded("f.bin", std::string(1000, 'h')); // 63 rows
    viewKey(b, 'H');
    expectSteps(b, b.place.hexTop,
                {{Key::PgDn, 23, nullptr}, {Key::PgDn, 40, nullptr}, {Key::PgDn, 40, "** End of file **"},
                 {Key::End, 40, "** End of file **"}, {Key::Down, 41, nullptr}, {Key::Up, 40, nullptr},
                 {Key::Home, 0, nullptr}, {Key::Up, 0, "** Begining of file **"}, {Key::Left, 0, nullptr}});
    // Moving in the hex view leaves the text view's top and left untouched.
    EXPECT_EQ(b.place.top, 0);
    EXPECT_EQ(b.place.left.value, 0);
    viewKey(b, Key::End);
    for (int i = 0; i < 22; ++i)
        viewKey(b, Key::Down);
    // 40 + 22 = 62, the last row, alone on row 2.
    EXPECT_EQ(b.place.hexTop, 62);
    // Row 62 starts at byte 62 * 16 = 992, which is 3E0 in hex.
    EXPECT_EQ(text(2, 1, 8), "000003E0");
    EXPECT_EQ(text(3, 1, 80), std::string(80, ' '));
    viewKey(b, Key::Down);
    EXPECT_TRUE(refused(EndOfFile));
}

} // namespace

namespace {

// What a key of the buffer's view leads to, without a screen: what to paint
// and what to show.
TEST_F(Navigate, KeysSayWhatToPaintAndShow)
{
    struct Case {
        bool hex;
        int key;
        unsigned paint;
        const char* message; // "" for none
        bool error;
    };
    // Key::Alt1 + 2 is the third bookmark key, so the message names bookmark 3.
    const Case cases[] = {
        {false, Key::PgDn, PaintTitle | PaintRows, "", false},
        {false, Key::PgUp, PaintNothing, "Begining of file", true},
        {false, Key::Up, PaintNothing, "Begining of file", true},
        {false, Key::AltZ, PaintTitle, "", false},
        {false, Key::Alt1 + 2, PaintNothing, "Dropped bookmark 3", false},
        {false, 'A', PaintNothing, "No previous search string", true},
        {false, 'z', PaintCursor, "", false},
        {true, Key::End, PaintTitle | PaintBody, "", false},
        {true, 'A', PaintNothing, "No previous search string", true},
        {true, Key::Left, PaintCursor, "", false},
    };
    for (const Case& c : cases) {
        // Search state and the top-line format are reset, and a fresh buffer is loaded at top 0,
        // so no case depends on the one before it.
        resetSearchState();
        settings().topLineFormat = 0;
        FileBuffer& b = loaded("f.txt", numberedLines(100));
        b.ownOptions = viewOptions(nullptr);
        b.ownOptions->displayMode = c.hex ? 1 : 0;
        const Outcome outcome = handleBufferKey(b, c.key);
        EXPECT_EQ(outcome.paint, c.paint) << Key::name(c.key) << " hex " << c.hex;
        EXPECT_STREQ(outcome.message, c.message) << Key::name(c.key) << " hex " << c.hex;
        EXPECT_EQ(outcome.error, c.error) << Key::name(c.key) << " hex " << c.hex;
        // None of these keys asks to leave the program.
        EXPECT_EQ(outcome.quitKey, 0);
    }
}

// = tells the file at a glance; a name too long for the status line gives
// way to the facts.
TEST_F(Navigate, EqualsTellsTheFileAtAGlance)
{
    const std::string longName = std::string(70, 'n') + ".txt";
    // 70 columns left of the clock: 28 for the name.
    const std::string longFacts = std::string(25, 'n') + "...: 790 bytes, 100 lines, line 1 (0%), bytes";
    const struct {
        const char* name;
        bool hex;
        std::int64_t top;
        const char* facts;
    } cases[] = {
        {"f.txt", false, 0, "f.txt: 790 bytes, 100 lines, line 1 (0%), bytes"},
        {"f.txt", false, 49, "f.txt: 790 bytes, 100 lines, line 50 (49%), bytes"},
        {"f.txt", true, 10, "f.txt: 790 bytes, 100 lines, offset 160 (20%), bytes"},
        {longName.c_str(), false, 0, longFacts.c_str()},
    };
    for (const auto& c : cases) {
        FileBuffer& b = loaded(c.name, numberedLines(100));
        // With Bytes as the encoding, the facts end with ", bytes".
        b.text.encoding = TextEncoding::Bytes;
        b.ownOptions = viewOptions(nullptr);
        b.ownOptions->displayMode = c.hex ? 1 : 0;
        (c.hex ? b.place.hexTop : b.place.top) = c.top;
        EXPECT_STREQ(handleBufferKey(b, '=').message, c.facts) << c.name;
    }
}

} // namespace
