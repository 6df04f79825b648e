/*
 * Tests the Console front end against an in-memory screen. They cover how bytes map to CP437
 * glyphs, how formatted and UTF-8 text is written with attributes, cursor moves and clipping,
 * rectangle copies, colour attributes, key reading with modifiers, work deferred until after a
 * frame, and how MemoryConsole turns cells with wide characters and combining marks into row text.
 * Console is used through static calls, so whichever screen was attached last is shared state: the
 * ConsoleTest fixture attaches a fresh 20 x 5 MemoryConsole before each test and detaches it
 * afterwards. Tests that need another size attach their own screen in its place and keep a
 * reference, taken before the move, so they can read it back.
 */
#include "console.h"
#include "keys.h"
#include "memconsole.h"
#include "utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>
#include <string>

namespace {

// A fresh memory screen behind the console for each test.
class ConsoleTest : public testing::Test {
protected:
    // The raw pointer is taken before std::move empties the unique_ptr, so the test can still read
    // the screen once Console owns it.
    void SetUp() override
    {
        auto screen = std::make_unique<MemoryConsole>(20, 5);
        m_screen = screen.get();
        Console::attach(std::move(screen));
    }
    void TearDown() override { Console::detach(); }

    MemoryConsole& screen() { return *m_screen; }

private:
    // Not owning; Console holds the screen from attach to detach.
    MemoryConsole* m_screen = nullptr;
};

// Control bytes show PC glyphs rather than acting as controls; byte 0 shows as a space and 0xFF as
// a no-break space.
TEST(Cp437, ShowsThePcGlyphs)
{
    const struct {
        unsigned char byte;
        char32_t glyph;
    } cases[] = {
        {0x00, U' '}, {0x01, U'☺'}, {0x10, U'►'}, {0x18, U'↑'}, {0x19, U'↓'}, {0x1B, U'←'},
        {'A', U'A'},  {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x82, U'é'}, {0xB0, U'░'}, {0xB3, U'│'},
        {0xC4, U'─'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp437(c.byte), c.glyph) << "byte " << int(c.byte);
}

// Byte 0 is skipped because it also shows as a space, which would repeat the glyph of the space
// byte. Each glyph must lie outside C0 (below 0x20) and C1 (0x7F to 0x9F), and a failed insert
// into the set means two bytes share a glyph.
TEST(Cp437, NoByteReachesTheTerminalAsAControlCodeAndEachHasItsOwnGlyph)
{
    std::set<char32_t> seen;
    for (int byte = 1; byte < 256; ++byte) {
        const char32_t glyph = cp437(static_cast<unsigned char>(byte));
        EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "byte " << byte;
        EXPECT_TRUE(seen.insert(glyph).second) << "byte " << byte;
    }
}

// A width of one for every byte keeps one byte to one column, so the cursor moves by exactly one
// cell per byte.
TEST(Cp437, EveryGlyphTakesOneCell)
{
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(cellWidth(cp437(static_cast<unsigned char>(byte))), 1) << "byte " << byte;
}

// setColour(14, 1) puts the background in the high nibble and the foreground in the low one,
// giving 0x1E. Byte 0x10 in the argument shows as ►. Five cells written from column 3 fill columns
// 3 to 7, so the cursor ends at column 8, and column 8 keeps the default 0x07.
TEST_F(ConsoleTest, WritesGlyphsInTheCurrentAttributeAndAdvances)
{
    Console::setColour(14, 1);
    Console::moveTo(3, 2);
    Console::write("%s=%d", "\x10x", 42);
    EXPECT_EQ(screen().text(2, 1, 8), "  ►x=42 ");
    EXPECT_EQ(screen().attrAt(3, 2), 0x1E);
    EXPECT_EQ(screen().attrAt(8, 2), 0x07);
    EXPECT_EQ(Console::cursorColumn(), 8);
    EXPECT_EQ(screen().cursorColumn(), 8);
    EXPECT_EQ(screen().cursorRow(), 2);
}

// "\r" returns to column 1, but "\n" only moves down and keeps the column. So "cd" lands at
// columns 1 and 2, "ef" one row down at columns 3 and 4, and the cursor ends at column 5 of row 3.
TEST_F(ConsoleTest, CarriageReturnAndLineFeedMoveTheCursor)
{
    Console::moveTo(5, 1);
    Console::write("ab\r\ncd\nef");
    EXPECT_EQ(screen().text(1, 5, 6), "ab");
    EXPECT_EQ(screen().text(2, 1, 2), "cd");
    EXPECT_EQ(screen().text(3, 3, 4), "ef");
    EXPECT_EQ(Console::cursorColumn(), 5);
    EXPECT_EQ(Console::cursorRow(), 3);
}

// Only columns 18 to 20 are left, so "abc" fits and the rest is dropped. Row 2 stays blank, and
// the screen cursor stops at column 20 rather than passing it.
TEST_F(ConsoleTest, TextPastTheLastColumnIsClippedNotWrapped)
{
    Console::moveTo(18, 1);
    Console::write("abcdef");
    EXPECT_EQ(screen().text(1, 18, 20), "abc");
    EXPECT_EQ(screen().rowText(2), std::string(20, ' '));
    EXPECT_EQ(screen().cursorColumn(), 20);
}

// A 301-character result is checked in full on a 400-column screen attached in place of the
// fixture's; TearDown still detaches it.
TEST_F(ConsoleTest, LongFormattedTextIsWrittenWhole)
{
    auto wide = std::make_unique<MemoryConsole>(400, 2);
    MemoryConsole& s = *wide;
    Console::attach(std::move(wide));
    const std::string text(300, 'x');
    Console::write("%s|", text.c_str());
    EXPECT_EQ(s.text(1, 1, 301), text + "|");
}

// setColour(0, 7) gives 0x70. The blanking covers columns 10 to 20 in that attribute, column 9
// keeps the 0x07 of the earlier write, and the cursor does not move.
TEST_F(ConsoleTest, ClearToEndOfRowBlanksInTheCurrentAttributeAndKeepsTheCursor)
{
    Console::moveTo(1, 3);
    Console::write("abcdefghijklmnopqrst");
    Console::setColour(0, 7);
    Console::moveTo(10, 3);
    Console::clearToEndOfRow();
    EXPECT_EQ(screen().rowText(3), "abcdefghi" + std::string(11, ' '));
    EXPECT_EQ(screen().attrAt(20, 3), 0x70);
    EXPECT_EQ(screen().attrAt(9, 3), 0x07);
    EXPECT_EQ(Console::cursorColumn(), 10);
}

// The source rows 3 to 5 and the destination rows 2 to 4 overlap, so each source row must be read
// before it is written over. Row 5 is not a destination, so it keeps "row5".
TEST_F(ConsoleTest, CopyCellsMovesAnOverlappingRectangle)
{
    for (int row = 1; row <= 5; ++row) {
        Console::moveTo(1, row);
        Console::write("row%d", row);
    }
    // Rows 3-5 move up by one, as a list scrolls.
    Console::copyCells(1, 3, 20, 5, 1, 2);
    EXPECT_EQ(screen().text(1, 1, 4), "row1");
    EXPECT_EQ(screen().text(2, 1, 4), "row3");
    EXPECT_EQ(screen().text(3, 1, 4), "row4");
    EXPECT_EQ(screen().text(4, 1, 4), "row5");
    EXPECT_EQ(screen().text(5, 1, 4), "row5");
}

// Adding 128 to the first argument flips the brightness bit of the background. With background 7
// the attribute is 0xF0, and with background 15 the bit is cleared, giving 0x70.
TEST_F(ConsoleTest, AColourPlus128InvertsTheBackgroundBrightness)
{
    Console::setColour(0 + 128, 7);
    EXPECT_EQ(Console::attribute(), 0xF0);
    Console::setColour(0 + 128, 15);
    EXPECT_EQ(Console::attribute(), 0x70);
}

// The codes 1 to 26 and Key::CtrlX count as Ctrl, but Backspace, Tab, 10, Enter and Esc do not.
// Capitals and ShiftTab count as Shift. Key::name labels any failure.
TEST_F(ConsoleTest, ModifiersFollowTheLastKeyRead)
{
    const struct {
        int key;
        bool ctrl;
        bool shift;
    } cases[] = {
        {1, true, false},           {Key::CtrlX, true, false},   {26, true, false},
        {Key::Backspace, false, false}, {Key::Tab, false, false}, {10, false, false},
        {Key::Enter, false, false}, {Key::Esc, false, false},    {'A', false, true},
        {'z', false, false},        {Key::ShiftTab, false, true}, {0xFF5D, false, true},
        {Key::F1, false, false},
    };
    for (const auto& c : cases) {
        screen().pushKey(c.key);
        EXPECT_EQ(Console::readKey(), c.key);
        EXPECT_EQ(Console::ctrlDown(), c.ctrl) << Key::name(c.key);
        EXPECT_EQ(Console::shiftDown(), c.shift) << Key::name(c.key);
    }
}

// Once the scripted keys run out, readKey gives Esc until setEmptyKey chooses another key.
TEST_F(ConsoleTest, AnEmptyScriptGivesTheEmptyKey)
{
    screen().pushText("ab");
    EXPECT_EQ(Console::readKey(), 'a');
    EXPECT_EQ(Console::readKey(), 'b');
    EXPECT_EQ(Console::readKey(), Key::Esc);
    screen().setEmptyKey('q');
    EXPECT_EQ(Console::readKey(), 'q');
}

// A screen that notes, in order, the frames it sent and the keys it was
// asked for.
class NotingConsole : public MemoryConsole {
public:
    using MemoryConsole::MemoryConsole;
    // Each presented frame and each key request is recorded as a word, in the order it happens.
    void present() override { events += "frame "; }
    int readKey() override
    {
        events += "key ";
        return MemoryConsole::readKey();
    }
    // Static because Console owns the instance, so the test reads the log without a pointer to it;
    // it persists across tests and must be cleared.
    static std::string events;
};
std::string NotingConsole::events;

// Work put off until after the first frame runs once, as the next key is
// awaited, after the frame and before the wait; detaching forgets it.
TEST(AfterNextFrame, RunsOnceBetweenTheFrameAndTheWaitForAKey)
{
    // Cleared first, since the static log outlives earlier tests.
    NotingConsole::events.clear();
    Console::attach(std::make_unique<NotingConsole>(20, 5));
    // Registering does nothing yet, as the check on the next line shows.
    Console::afterNextFrame([] { NotingConsole::events += "after "; });
    EXPECT_EQ(NotingConsole::events, "");
    // The first read presents a frame, runs the deferred work and then asks for a key; the second
    // read only asks, so the work runs once.
    Console::readKey();
    Console::readKey();
    EXPECT_EQ(NotingConsole::events, "frame after key key ");

    // Deferred work that is still pending when the screen detaches is dropped, and the new
    // screen's first read shows neither a frame nor the work.
    Console::afterNextFrame([] { NotingConsole::events += "after "; });
    Console::detach();
    NotingConsole::events.clear();
    Console::attach(std::make_unique<NotingConsole>(20, 5));
    Console::readKey();
    EXPECT_EQ(NotingConsole::events, "key ");
    Console::detach();
}

// Cells as a test writes them straight to the screen, and the row a
// terminal would show for them.
TEST(MemoryConsole, ShowsMarksAndWholeWideCharactersOnly)
{
    // A WideRight cell stands for the right half of the wide character to its left.
    constexpr char32_t R = Cell::WideRight;
    // Builds a cell with the given marks; addMark's result is ignored, so a third mark is simply
    // not stored.
    const auto marked = [](char32_t ch, std::initializer_list<char32_t> marks) {
        Cell cell{ch, 0x07};
        for (char32_t mark : marks)
            cell.addMark(mark);
        return cell;
    };
    const struct {
        int column;
        std::vector<Cell> cells;
        const char* shown;
    } cases[] = {
        {1, {{U'中'}, {R}, {U'x'}}, "中x   "},
        {4, {{U'😀'}, {R}}, "   😀 "},
        {6, {{U'中'}}, "      "},                       // right half past the edge
        {2, {{U'中'}, {U'x'}}, "  x   "},               // right half overwritten
        {2, {{U'a'}, {R}, {U'b'}}, " a b  "},          // right half alone
        {1, {marked(U'e', {U'\u0301'})}, "e\u0301     "},
        {1, {marked(U'a', {U'\u0301', U'\u0308', U'\u0323'})}, "a\u0301\u0308     "},
    };
    for (const auto& c : cases) {
        // Cells are written straight to a fresh 6 x 1 screen, not through Console, so only
        // rowText's rendering is tested.
        MemoryConsole narrow(6, 1);
        // The inclusive end column: for example, two cells from column 4 end at column 5.
        const int last = c.column + static_cast<int>(c.cells.size()) - 1;
        narrow.writeCells(c.column, 1, last, 1, c.cells.data());
        EXPECT_EQ(narrow.rowText(1), c.shown) << c.shown;
    }
}

// A cell has two mark slots that default to zero. A third addMark returns false and leaves the
// cell as it was, as the final comparison shows.
TEST(CellMarks, AreComparedAndDefaultToNone)
{
    Cell plain{U'e', 0x07};
    EXPECT_EQ(plain, (Cell{U'e', 0x07, {0, 0}}));
    EXPECT_FALSE(plain.hasMarks());
    Cell accented = plain;
    EXPECT_TRUE(accented.addMark(U'\u0301'));
    EXPECT_NE(accented, plain);
    EXPECT_TRUE(accented.addMark(U'\u0323'));
    EXPECT_FALSE(accented.addMark(U'\u0308'));
    EXPECT_EQ(accented, (Cell{U'e', 0x07, {U'\u0301', U'\u0323'}}));
}

// writeUtf8 on a row six columns wide, starting at a given column.
TEST_F(ConsoleTest, WriteUtf8PutsWholeCharactersInCellsAndClipsWithoutHalfGlyphs)
{
    // On a six-column row the cursor still advances past the edge while the glyphs are clipped.
    // For example, "ab中" from column 5 puts a at 5 and b at 6, and clips 中, which would need
    // columns 7 and 8, leaving the cursor at 9. Each invalid or cut-short byte becomes its own
    // U+FFFD.
    const struct {
        const char* text;
        int column;
        const char* shown;
        int endColumn;
    } cases[] = {
        {"\u00e9\u0434x", 1, "éдx   ", 4},
        {"\u4e2dx", 1, "中x   ", 4},
        {"a\U0001F600b", 1, "a😀b  ", 5},
        {"e\u0301!", 1, "e\u0301!    ", 3},
        {"a\u0301\u0308\u0323b", 1, "a\u0301\u0308b    ", 3},   // a third mark is dropped
        {"\u4e2d\u0301", 1, "中\u0301    ", 3},                 // a mark joins the wide cell
        {"\u0301a", 1, " \u0301a    ", 3},                       // a mark with nothing before it
        {"\x01\r\n\x1b\x7f", 1, "☺♪◙←⌂ ", 6},                   // controls never move the cursor
        {"a\xff\xc3" "b", 1, "a\uFFFD\uFFFDb  ", 5},
        {"\xe4\xb8", 1, "\uFFFD\uFFFD    ", 3},                  // cut short
        {"ab\u4e2d", 5, "    ab", 9},
        {"a\u4e2d", 5, "    a ", 8},                          // right half would fall past the edge
        {"a\u4e2d\u0301", 5, "    a ", 8},                   // its mark is clipped with it
        {"\u4e2db", 0, " b    ", 3},                          // left half before the first column
        {"\U0001F600\U0001F600\U0001F600\U0001F600", 1, "😀😀😀", 9},
    };
    for (const auto& c : cases) {
        // A fresh screen is attached for each case; the reference is taken before the move. Row 2
        // is checked to stay blank, so nothing wraps.
        auto narrow = std::make_unique<MemoryConsole>(6, 2);
        MemoryConsole& row = *narrow;
        Console::attach(std::move(narrow));
        Console::moveTo(c.column, 1);
        Console::writeUtf8(c.text, static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(row.rowText(1), c.shown) << c.text;
        EXPECT_EQ(Console::cursorColumn(), c.endColumn) << c.text;
        EXPECT_EQ(Console::cursorRow(), 1) << c.text;
        EXPECT_EQ(row.rowText(2), "      ") << c.text;
    }
}

// Text written in 0x1E colours both halves of 中. The invalid byte 0xFE shows as U+FFFD with the
// nibbles swapped (0xE1), while a real U+FFFD in the text keeps 0x1E, so the two can be told
// apart. The length given excludes the terminating NUL.
TEST_F(ConsoleTest, WriteUtf8ColoursBothHalvesAndReversesAnInvalidByte)
{
    Console::setColour(14, 1);
    Console::moveTo(1, 1);
    const char text[] = "\u4e2d\xfe\uFFFDx";
    Console::writeUtf8(text, static_cast<int>(sizeof text - 1));
    const struct {
        int column;
        char32_t ch;
        int attr;
    } cells[] = {
        {1, U'中', 0x1E}, {2, Cell::WideRight, 0x1E}, {3, U'\uFFFD', 0xE1}, {4, U'\uFFFD', 0x1E}, {5, U'x', 0x1E},
        {6, U' ', 0x07},
    };
    for (const auto& c : cells) {
        EXPECT_EQ(screen().at(c.column, 1).ch, c.ch) << "column " << c.column;
        EXPECT_EQ(screen().attrAt(c.column, 1), c.attr) << "column " << c.column;
    }
}

} // namespace
