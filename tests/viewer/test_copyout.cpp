/*
 * Tests copying lines out of the viewer with the Y command. The typed answer names lines, or byte
 * offsets in the hex view, and a destination key then sends them to the clipboard ('c'), to a file
 * ('f') or to a shell command's input ('p'). The CopyOut fixture shows a file with a known page,
 * selected line and bookmark, so answers such as "." and "'3" have fixed targets, and copy queues
 * every key before Y is pressed. Parameterised suites cover range answers, hex offsets, the text a
 * shown line copies as, pipes and mouse drags. Separate tests cover replacing files, stopping with
 * Esc and the clipboard's size limit.
 */
#include "viewer_fixture.h"

#include "copylines.h"
#include "copyout.h"
#include "filter.h"
#include "keys.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// "line 1" .. "line n", a newline after each.
std::string numberedLines(int n)
{
    std::string bytes;
    for (int i = 1; i <= n; ++i)
        bytes += "line " + std::to_string(i) + "\n";
    return bytes;
}

// The lines numbered first..last (from 1) as numberedLines has them; with
// every, only those at a multiple of it.
std::string linesBetween(int first, int last, int every = 1)
{
    std::string bytes;
    for (int i = first; i <= last; ++i)
        if (i % every == 0)
            bytes += "line " + std::to_string(i) + "\n";
    return bytes;
}

class CopyOut : public ViewerFixture {
protected:
    // The file shown, its page from line 5, line 9 selected and bookmark 3
    // on line 20.
    FileBuffer& show(const std::string& bytes)
    {
        FileBuffer& b = add("f.txt", bytes);
        start();
        settle();
        b.place.top = 4;
        b.place.selected = 8;
        b.place.matchLength = -1;
        b.place.bookmarks[3].line = 19;
        return b;
    }

    // Y, the answer, the destination's key, the name or command typed
    // (when there is one), then the keys after.
    void copy(const char* answer, int destination, const char* name = nullptr, std::initializer_list<int> after = {})
    {
        // The keys are queued before Y because the command reads its answers from the script in
        // this order: the range, Enter, the destination key, then an optional name or command with
        // Enter, and then any keys that follow.
        m_screen->pushText(answer);
        m_screen->pushKeys({Key::Enter, destination});
        if (name) {
            m_screen->pushText(name);
            m_screen->pushKey(Key::Enter);
        }
        m_screen->pushKeys(after);
        press({'Y'});
    }

    // Read in binary, so the file's bytes are compared exactly.
    static std::string contents(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

struct RangeCase {
    const char* answer;
    const char* filter;   // "" for none
    std::string copied;   // what reaches the clipboard
    const char* said;     // the status line's start
};

// Lets gtest print a readable case in failure messages; the other PrintTo overloads do the same.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << '"' << c.answer << "\" " << c.filter; }

class CopyRanges : public CopyOut, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(CopyRanges, CopyTheLinesTheAnswerNames)
{
    const RangeCase& c = GetParam();
    FileBuffer& b = show(numberedLines(30));
    if (*c.filter)
        applyFilter(b, c.filter);
    // The page top is derived from line index 4 again once any filter is applied, so with a filter
    // the page's lines are the ones it shows.
    b.place.top = b.place.shownFrom(4);
    copy(c.answer, 'c');
    EXPECT_EQ(m_screen->clipboard(), c.copied);
    // rfind with position 0 succeeds only at the start, so this checks that the status begins with
    // the expected text.
    EXPECT_EQ(status().rfind(c.said, 0), 0u) << status();
}

const RangeCase rangeCases[] = {
    {"12-14", "", linesBetween(12, 14), "3 lines copied to the clipboard"},
    {"14-12", "", linesBetween(12, 14), "3 lines copied"},
    {"12+3", "", linesBetween(12, 14), "3 lines copied"},
    {" 7 ", "", linesBetween(7, 7), "1 line copied"},
    {".", "", linesBetween(9, 9), "1 line copied"},
    {"'3", "", linesBetween(9, 20), "12 lines copied"},
    // The page: 23 rows from line 5.
    {"", "", linesBetween(5, 27), "23 lines copied"},
    // Past the end: up to the last line, and how many went.
    {"28-90", "", linesBetween(28, 30), "3 lines copied"},
    {"29+100", "", linesBetween(29, 30), "2 lines copied"},
    // Through a filter only the lines it shows; the page is its lines.
    {"1-10", "line 1", "line 1\nline 10\n", "2 lines copied"},
    {"", "5", "line 5\nline 15\nline 25\n", "3 lines copied"},
    // Answers that name no lines copy nothing.
    {"0", "", "", "** Not a range: 0 **"},
    {"12-", "", "", "** Not a range: 12- **"},
    {"12+0", "", "", "** Not a range: 12+0 **"},
    {"x", "", "", "** Not a range: x **"},
    {"'5", "", "", "** bookmark 5 not set **"},
    {"31-40", "", "", "** Line 31 is past the end (30 lines) **"},
};

INSTANTIATE_TEST_SUITE_P(Answers, CopyRanges, testing::ValuesIn(rangeCases));

struct HexCase {
    const char* answer;
    std::string copied;
    const char* said;
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << '"' << c.answer << '"'; }

class CopyHexRanges : public CopyOut, public ::testing::WithParamInterface<HexCase> {};

// The hex view copies the bytes themselves, both ends included.
TEST_P(CopyHexRanges, CopyTheBytesTheOffsetsName)
{
    const HexCase& c = GetParam();
    std::string bytes;
    // Bytes 0 to 19 are 'a' to 't', byte 25 is a newline, and every other byte holds its own
    // offset. So 0x1a to 0x27 are the fourteen bytes 26 to 39.
    for (int i = 0; i < 40; ++i)
        bytes += static_cast<char>(i < 20 ? 'a' + i : i == 25 ? '\n' : i);
    FileBuffer& b = show(bytes);
    // Page and selection are reset so the hex view starts at offset 0 with nothing selected; H
    // then switches to it.
    b.place.top = 0;
    b.place.selected = -1;
    press({'H'});
    copy(c.answer, 'c');
    EXPECT_EQ(m_screen->clipboard(), c.copied);
    EXPECT_EQ(status().rfind(c.said, 0), 0u) << status();
}

// Both ends are included: 0x3 to 0x5 is "def". "4" is a decimal offset, 0x100 is cut back to the
// last byte 0x27, and 0x28 is offset 40, one past the end.
const HexCase hexCases[] = {
    {"0x3-0x5", "def", "3 bytes copied to the clipboard"},
    {"0x3+2", "de", "2 bytes copied"},
    {"4", "e", "1 byte copied"},
    {"0x1a-0x100", std::string("\x1a\x1b\x1c\x1d\x1e\x1f\x20\x21\x22\x23\x24\x25\x26\x27", 14), "14 bytes copied"},
    {".", "abcdefghijklmnop", "16 bytes copied"},
    {"0x28", "", "** Offset 0x28 is past the end (40 bytes) **"},
    {"'3", "", "** Bookmarks mark lines: give byte offsets **"},
};

INSTANTIATE_TEST_SUITE_P(Offsets, CopyHexRanges, testing::ValuesIn(hexCases));

struct ShownCase {
    const char* label;
    std::string line;
    bool layout;
    bool ansi;
    TextEncoding encoding;
    std::string copied;
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.label; }

// appendShownText is called directly, so these cases need no viewer.
class ShownText : public ::testing::TestWithParam<ShownCase> {};

// What the screen shows as text: overstrikes and colour sequences out, the
// rest as the file holds it.
TEST_P(ShownText, IsWhatTheViewShows)
{
    const ShownCase& c = GetParam();
    // The text is appended after "kept|" to show that appendShownText adds to the string rather
    // than replacing it.
    std::string out = "kept|";
    appendShownText(out, c.line.data(), c.line.size(), c.layout, c.ansi, c.encoding);
    EXPECT_EQ(out, "kept|" + c.copied);
}

// A character, a backspace and a character collapse to the last one, so "_\bu" copies as "u". A
// backspace with no pair around it stays. With the Bytes encoding, layout codes with the top bit
// set are dropped as well. With colours on, sequences ending in 'm' and "\x1b[K" are removed but
// "\x1b[2J" is kept.
const ShownCase shownCases[] = {
    {"bold overstruck", "B\bBo\bol\bld\bd x", true, false, TextEncoding::Utf8, "Bold x"},
    {"underlined", "_\bu_\bn\tx", true, false, TextEncoding::Latin1, "un\tx"},
    {"overstrikes kept without layout", "B\bB", false, false, TextEncoding::Utf8, "B\bB"},
    {"a backspace with nothing before or after", std::string("\bx y\b"), true, false, TextEncoding::Utf8,
     "\bx y\b"},
    {"a UTF-8 character written over", "\xc3\xa9\b\xc3\xa9t\xc3\xa9", true, false, TextEncoding::Utf8,
     "\xc3\xa9t\xc3\xa9"},
    {"layout codes", "\x02" "bold\x02 \x13ul\x13", true, false, TextEncoding::Utf8, "bold ul"},
    {"layout codes with the top bit, as bytes", "\x82" "b\x82 \x93u\x93", true, false, TextEncoding::Bytes, "b u"},
    {"colour sequences", "\x1b[1;31mred\x1b[0m and \x1b[38;5;12mblue\x1b[K", false, true, TextEncoding::Utf8,
     "red and blue"},
    {"colours kept with ANSI off", "\x1b[31mred", false, false, TextEncoding::Utf8, "\x1b[31mred"},
    {"another sequence is no colour", "\x1b[2Jx", false, true, TextEncoding::Utf8, "\x1b[2Jx"},
    {"both", "\x1b[1mB\bB\x1b[0m", true, true, TextEncoding::Utf8, "B"},
};

INSTANTIATE_TEST_SUITE_P(Lines, ShownText, testing::ValuesIn(shownCases));

TEST_F(CopyOut, OverstruckAndColouredLinesCopyAsTheyShow)
{
    FileBuffer& b = show("B\bBo\bold\n\x1b[32mgreen\x1b[0m\tend\n");
    // Colours and layout are both switched on, so the first line loses its overstrikes and the
    // second its colour codes, while the tab stays.
    b.text.ansiColours = true;
    settings().textWithLayout = 1;
    copy("1-2", 'c');
    EXPECT_EQ(m_screen->clipboard(), "Bold\ngreen\tend\n");
}

// A file is written whole: an existing one is replaced only after a
// question, and Esc during the copy leaves nothing.
TEST_F(CopyOut, AFileIsReplacedOnlyAfterAQuestion)
{
    show(numberedLines(30));
    const std::string target = path("out.txt");
    write("out.txt", "old\n");
    ::chmod(target.c_str(), 0640);
    struct {
        int answer;
        std::string after;
    } const answers[] = {{'n', "old\n"}, {Key::Esc, "old\n"}, {'y', linesBetween(2, 3)}};
    for (const auto& a : answers) {
        copy("2-3", 'f', target.c_str(), {a.answer});
        EXPECT_EQ(contents(target), a.after) << Key::name(a.answer);
    }
    EXPECT_TRUE(statusHas("2 lines written to " + target)) << status();
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(CopyOut, ANewFileIsWrittenAndEscBeforeTheCopyLeavesNone)
{
    show(numberedLines(30));
    const std::string target = path("new.txt");
    copy("10+5", 'f', target.c_str());
    EXPECT_EQ(contents(target), linesBetween(10, 14));
    EXPECT_TRUE(statusHas("5 lines written")) << status();

    const std::string stopped = path("stopped.txt");
    // The Esc is queued after the file name, so it comes during the copy, and no file is created
    // at all.
    copy("1-30", 'f', stopped.c_str(), {Key::Esc});
    EXPECT_FALSE(fsops::exists(stopped));
    EXPECT_TRUE(statusHas("Copy stopped: nothing written")) << status();

    copy("1-30", 'c', nullptr, {Key::Esc});
    // A set count of zero shows the clipboard was never written.
    EXPECT_EQ(m_screen->clipboardSets(), 0);
    EXPECT_TRUE(statusHas("Copy stopped: nothing copied")) << status();
}

TEST_F(CopyOut, MoreThanTheClipboardTakesCopiesNothing)
{
    // 8193 lines of 1024 bytes each (1023 x's and a newline) come to 1024 bytes over 8 MiB. Asking
    // for 1 to 9000 copies all of them, which is too much, while 1 to 8192 is exactly 8 << 20
    // bytes and goes through, so the limit itself is allowed.
    const std::string line(1023, 'x');
    std::string bytes;
    for (int i = 0; i < 8 * 1024 + 1; ++i)
        bytes += line + "\n";
    show(bytes);
    copy("1-9000", 'c');
    EXPECT_EQ(m_screen->clipboardSets(), 0);
    EXPECT_TRUE(statusHas("More than 8 MiB of text: nothing copied")) << status();
    copy("1-8192", 'c');
    EXPECT_EQ(m_screen->clipboard().size(), 8u << 20);
}

struct PipeCase {
    const char* command;
    std::string buffer;   // the new buffer's bytes; "" for none
    const char* said;
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.command; }

class CopyPipes : public CopyOut, public ::testing::WithParamInterface<PipeCase> {};

// The command reads the text on its standard input; its output, if any,
// is a new buffer named after the command.
TEST_P(CopyPipes, GiveTheCommandsOutputAsABuffer)
{
    const PipeCase& c = GetParam();
    show(numberedLines(30));
    copy("2-4", 'p', c.command);
    EXPECT_TRUE(statusHas(c.said)) << status();
    // A command with no output, or one that fails, adds no buffer.
    if (c.buffer.empty()) {
        EXPECT_EQ(count(), 1);
        return;
    }
    // The output becomes buffer 1, made current and named after the command, and row 1 shows that
    // name.
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(current(), 1);
    EXPECT_STREQ(at(1).text.fileInfo->name, c.command);
    EXPECT_NE(row(1).find(c.command), std::string::npos) << row(1);
    EXPECT_EQ(std::string(at(1).text.data, static_cast<std::size_t>(at(1).text.bytes())), c.buffer);
    EXPECT_TRUE(statusHas(c.command)) << status();
}

// "$#" prints 0, since the command is given no positional arguments. Output on standard error
// shows in the status instead, and no buffer is made.
const PipeCase pipeCases[] = {
    {"tr a-z A-Z", "LINE 2\nLINE 3\nLINE 4\n", "3 lines piped to tr a-z A-Z"},
    {"wc -l; echo \"$#\"", "3\n0\n", "3 lines piped"},
    {"cat > /dev/null", "", "3 lines piped to cat > /dev/null: no output"},
    {"echo oops >&2; exit 3", "", "** oops **"},
};

INSTANTIATE_TEST_SUITE_P(Commands, CopyPipes, testing::ValuesIn(pipeCases));

// A command that reads none of a long text ends the copy without a fault.
TEST_F(CopyOut, ACommandThatStopsReadingEndsTheCopy)
{
    // About 300000 lines go to a command that exits after its first line; the copy still finishes,
    // and the buffer holds only that line.
    show(numberedLines(300000));
    copy("1-300000", 'p', "head -n 1");
    ASSERT_EQ(count(), 2) << status();
    EXPECT_EQ(std::string(at(1).text.data, static_cast<std::size_t>(at(1).text.bytes())), "line 1\n");
}

struct DragCase {
    const char* label;
    std::int64_t top;   // the page's top line before
    std::vector<int> events;
    std::string copied; // "" for nothing copied
    const char* said;
    std::int64_t after; // the page's top line after
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.label; }

class MouseDrags : public CopyOut, public ::testing::WithParamInterface<DragCase> {};

// In the fixture's tests, press names the fixture's method, so these helpers are used only in the
// case table at namespace scope.
constexpr int press(int row) { return Key::mouse(Key::MouseAction::Press, row); }
constexpr int drag(int row) { return Key::mouse(Key::MouseAction::Drag, row); }
constexpr int release(int row) { return Key::mouse(Key::MouseAction::Release, row); }

// Rows 2 to 24 of the 80 x 25 screen are the page, from line 1.
TEST_P(MouseDrags, CopyTheLinesDraggedOver)
{
    const DragCase& c = GetParam();
    FileBuffer& b = show(numberedLines(100));
    b.place.top = c.top;
    for (int key : c.events)
        press({key});
    EXPECT_EQ(m_screen->clipboard(), c.copied);
    EXPECT_EQ(b.place.top, c.after);
    EXPECT_TRUE(statusHas(c.said)) << status();
}

const DragCase dragCases[] = {
    {"three rows down", 0, {press(5), drag(6), drag(7), release(7)}, linesBetween(4, 6), "3 lines copied", 0},
    {"three rows up", 0, {press(7), drag(6), drag(5), release(5)}, linesBetween(4, 6), "3 lines copied", 0},
    {"past the bottom row", 0, {press(23), drag(24), drag(25), release(25)}, linesBetween(22, 24), "3 lines copied",
     1},
    {"past the top row", 10, {press(3), drag(2), drag(1), release(1)}, linesBetween(10, 12), "3 lines copied", 9},
    {"the wheel between", 0, {press(5), drag(6), Key::WheelDown, release(7)}, linesBetween(4, 9), "6 lines copied", 3},
    {"a click", 0, {press(5), release(5)}, "", "", 0},
    {"on the top line", 0, {press(1), drag(2), release(3)}, "", "", 0},
};

INSTANTIATE_TEST_SUITE_P(Events, MouseDrags, testing::ValuesIn(dragCases));

} // namespace

namespace {

// The lines dragged over show selected while the drag lasts; another key
// ends it, and the lines show as before.
TEST_F(CopyOut, DraggedLinesShowSelectedUntilAnotherKey)
{
    FileBuffer& b = show(numberedLines(100));
    b.place.top = 0;
    b.place.selected = -1;
    // Marks each of rows 2 to 9 with '*' when its first cell has the selected attribute.
    const auto selectedRows = [&] {
        std::string rows;
        for (int row = 2; row <= 9; ++row)
            rows += m_screen->attrAt(1, row) == b.selectedAttribute() ? '*' : '.';
        return rows;
    };
    // Pressing on row 5 and dragging to row 7 selects rows 5 to 7. Dragging back to row 4 then
    // gives rows 4 and 5, so the press row stays as one end.
    press({Key::mouse(Key::MouseAction::Press, 5), Key::mouse(Key::MouseAction::Drag, 7)});
    EXPECT_EQ(selectedRows(), "...***..");
    EXPECT_TRUE(statusHas("Lines 4-6: release copies them")) << status();
    press({Key::mouse(Key::MouseAction::Drag, 4)});
    EXPECT_EQ(selectedRows(), "..**....");
    // Another key ends the drag, so the release that follows copies nothing.
    press({'M'});
    EXPECT_EQ(selectedRows(), "........");
    press({Key::mouse(Key::MouseAction::Release, 4)});
    EXPECT_EQ(m_screen->clipboardSets(), 0);
}

} // namespace
