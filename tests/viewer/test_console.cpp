#include "console.h"
#include "keys.h"
#include "memconsole.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A fresh memory screen behind the console for each test.
class ConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto screen = std::make_unique<MemoryConsole>(20, 5);
        m_screen = screen.get();
        Console::attach(std::move(screen));
    }
    void TearDown() override { Console::detach(); }

    MemoryConsole& screen() { return *m_screen; }

private:
    MemoryConsole* m_screen = nullptr;
};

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

TEST(Cp437, NoByteReachesTheTerminalAsAControlCodeAndEachHasItsOwnGlyph)
{
    std::set<char32_t> seen;
    for (int byte = 1; byte < 256; ++byte) {
        const char32_t glyph = cp437(static_cast<unsigned char>(byte));
        EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "byte " << byte;
        EXPECT_TRUE(seen.insert(glyph).second) << "byte " << byte;
    }
}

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

TEST_F(ConsoleTest, TextPastTheLastColumnIsClippedNotWrapped)
{
    Console::moveTo(18, 1);
    Console::write("abcdef");
    EXPECT_EQ(screen().text(1, 18, 20), "abc");
    EXPECT_EQ(screen().rowText(2), std::string(20, ' '));
    EXPECT_EQ(screen().cursorColumn(), 20);
}

TEST_F(ConsoleTest, LongFormattedTextIsWrittenWhole)
{
    auto wide = std::make_unique<MemoryConsole>(400, 2);
    MemoryConsole& s = *wide;
    Console::attach(std::move(wide));
    const std::string text(300, 'x');
    Console::write("%s|", text.c_str());
    EXPECT_EQ(s.text(1, 1, 301), text + "|");
}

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

TEST_F(ConsoleTest, AColourPlus128InvertsTheBackgroundBrightness)
{
    Console::setColour(0 + 128, 7);
    EXPECT_EQ(Console::attribute(), 0xF0);
    Console::setColour(0 + 128, 15);
    EXPECT_EQ(Console::attribute(), 0x70);
}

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

TEST_F(ConsoleTest, AnEmptyScriptGivesTheEmptyKey)
{
    screen().pushText("ab");
    EXPECT_EQ(Console::readKey(), 'a');
    EXPECT_EQ(Console::readKey(), 'b');
    EXPECT_EQ(Console::readKey(), Key::Esc);
    screen().setEmptyKey('q');
    EXPECT_EQ(Console::readKey(), 'q');
}

} // namespace
