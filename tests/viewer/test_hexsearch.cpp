/*
 * Checks the hex view's search, go-to-offset, match drawing, prompts and top line. HexSearch loads
 * bytes into a buffer switched to the hex display, queues any typed answer and Enter, clears the
 * message and sends the key. Each case loads the bytes again through hexFile, then reads
 * place.hexMatch, hexMatchLength and hexTop and the status line to see where the key landed. The
 * prompt script is filled before the key is sent, so the prompt that the key opens reads it.
 */
#include "painter.h"
#include "search_fixture.h"

#include "inputline.h"
#include "keys.h"
#include "recording_console.h"
#include "search.h"

namespace {

// 80 x 25: a page is 23 rows.
class HexSearch : public SearchFixture {
protected:
    // A buffer of the bytes, shown in the hex view.
    FileBuffer& hexFile(const std::string& bytes)
    {
        FileBuffer& b = loaded("f.bin", bytes);
        if (b.currentDisplayMode() != 1) // the display mode is shared
            viewKey(b, 'H');
        return b;
    }

    // The key, then the typed answer and Enter when there is one.
    void press(FileBuffer& b, int key, const char* typed = nullptr)
    {
        // Queued before the key so the prompt the key opens reads the text, then Enter.
        if (typed) {
            m_screen->pushText(typed);
            m_screen->pushKey(Key::Enter);
        }
        // Cleared so showsError sees only the message from this key.
        StatusLine::showMessage("");
        viewKey(b, key);
    }

    // True only when the status line starts with the text framed by "** " and " **".
    bool showsError(const std::string& text) const { return status().rfind("** " + text + " **", 0) == 0; }

    // The columns of screen row r drawn in the selected attribute.
    std::vector<int> selectedColumns(const FileBuffer& b, int r) const
    {
        std::vector<int> columns;
        // Compares each of the 80 columns of row r with the buffer's selected attribute.
        for (int c = 1; c <= 80; ++c)
            if (m_screen->attrAt(c, r) == b.selectedAttribute())
                columns.push_back(c);
        return columns;
    }
};

// 'x' everywhere, ff d8 ff at offset 37 and NUL 'A' at 50.
std::string markedBytes()
{
    std::string bytes(64, 'x');
    bytes.replace(37, 3, "\xff\xd8\xff");
    // The length is given so the NUL byte is kept in the string.
    bytes.replace(50, 2, std::string("\0A", 2));
    return bytes;
}

TEST_F(HexSearch, HexBytesAreFoundWhereTheyStand)
{
    const struct {
        const char* typed;
        std::int64_t offset; // -1: an error
        std::int64_t length;
        const char* error;
    } cases[] = {
        {"#ff d8 ff", 37, 3, nullptr},
        {"#FFD8FF", 37, 3, nullptr},
        {"#ffd8 ff", 37, 3, nullptr},
        {"#  d8  ", 38, 1, nullptr},
        {"#00 41", 50, 2, nullptr},
        {"#78", 0, 1, nullptr}, // with no match yet, the top row is searched too
        {"#ff d8 fe", -1, 0, "Not found"},
        {"#ffd", -1, 0, "Not hex bytes: #ffd"},
        {"#f fd8", -1, 0, "Not hex bytes: #f fd8"},
        {"#ff zz", -1, 0, "Not hex bytes: #ff zz"},
        {"#0x41", -1, 0, "Not hex bytes: #0x41"},
        {"#", -1, 0, "Not hex bytes: #"},
    };
    // A '#' answer is read as hex bytes. Spaces may stand between whole pairs, while an odd count
    // of digits, as in "#ffd" or "#f fd8", is an error.
    for (const auto& c : cases) {
        FileBuffer& b = hexFile(markedBytes());
        press(b, 'S', c.typed);
        EXPECT_EQ(b.place.hexMatch, c.offset) << c.typed;
        EXPECT_EQ(b.place.hexMatchLength, c.length) << c.typed;
        if (c.error) {
            EXPECT_TRUE(showsError(c.error)) << c.typed << ": " << status();
        }
    }
}

// With no match selected a search starts at the top row, its bytes
// included, as the text view starts at its top line: the magic number of
// an ELF file is found at offset 0, and from a row further down a search
// takes that row first.
TEST_F(HexSearch, WithNoMatchTheTopRowIsSearchedFirst)
{
    // Row 0 starts the file, and row 30 starts with the same four bytes, at offset 30 × 16 = 480.
    std::string elf = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(9, '\0');
    for (int row = 1; row < 60; ++row)
        elf += row == 30 ? std::string("\x7f" "ELF", 4) + std::string(12, 'e') : std::string(16, 'e');
    const struct {
        int key;
        std::int64_t top;
        std::int64_t found;
    } cases[] = {
        {'S', 0, 0},
        {'F', 0, 0},
        {Key::AltS, 0, 0},
        {'S', 30, 480},
        {Key::AltS, 30, 480},
        {Key::AltS, 29, 0},
        {'S', 31, -1},
    };
    // Forward 'S' from row 30 finds that row itself (480), backward AltS from row 29 reaches
    // offset 0, and 'S' from row 31 finds nothing.
    for (const auto& c : cases) {
        FileBuffer& b = hexFile(elf);
        b.place.hexTop = c.top;
        press(b, c.key, "#7f 45 4c 46");
        EXPECT_EQ(b.place.hexMatch, c.found) << Key::name(c.key) << " from row " << c.top;
    }
}

TEST_F(HexSearch, TextIsSearchedAcrossLineEndsBothWays)
{
    std::string bytes;
    for (int i = 0; i < 100; ++i)
        bytes += i == 5 ? "Needle\r\n" : i == 80 ? "a needle\n" : "filler\n";
    const std::int64_t first = bytes.find("Needle");
    const std::int64_t second = bytes.find("needle");
    FileBuffer& b = hexFile(bytes);

    press(b, 'S', "needle");
    EXPECT_EQ(b.place.hexMatch, second) << "Scan is exact";
    // The page is 23 rows, and a match below it is brought to the third row from the bottom: top =
    // match row − 20.
    EXPECT_EQ(b.place.hexTop, second / 16 - 20) << "a match below the page lands on its third row from the bottom";
    press(b, Key::AltF, "NEEDLE");
    EXPECT_EQ(b.place.hexMatch, first) << "Find ignores case, and goes back from the match";
    EXPECT_EQ(b.place.hexTop, first / 16);
    press(b, 'N');
    EXPECT_EQ(b.place.hexMatch, second) << "N: forward, the other way";
    press(b, 'n');
    EXPECT_EQ(b.place.hexMatch, first) << "n: backward again, the direction of the last search";
    press(b, 'a');
    EXPECT_TRUE(showsError("Not found")) << "again: backward, nothing before the first";
    EXPECT_EQ(b.place.hexMatch, -1);

    press(b, Key::Home);
    // The CR LF after "Needle" and the next line's first letter begin at first + 6.
    press(b, 'F', "#0d 0a 66");
    EXPECT_EQ(b.place.hexMatch, first + 6) << "a line end is a byte like any other";
    press(b, Key::CtrlL);
    EXPECT_TRUE(showsError("Not found"));
    // The line end before "a needle" is 3 bytes before second.
    press(b, 'S', "#0a 61 20");
    EXPECT_EQ(b.place.hexMatch, second - 3);
    // A hex search is remembered as typed.
    EXPECT_STREQ(lastSearchString(), "#0a 61 20");
}

TEST_F(HexSearch, TheMatchIsDrawnSelectedInBothColumns)
{
    FileBuffer& b = hexFile(std::string(80, '.'));
    ASSERT_NE(b.selectedAttribute(), b.normalAttribute());
    // Eighty bytes fit on one page at top 0, so screen row 4 shows bytes 32 to 47. Byte 46 fills
    // hex columns 57–58 and character column 79.
    press(b, 'G', "46");
    EXPECT_EQ(selectedColumns(b, 4), (std::vector<int>{57, 58, 79}));
    EXPECT_EQ(b.place.hexMatchLength, 1);

    b.place.hexMatch = 46; // bytes 14 and 15 of row 2, 0 and 1 of row 3
    b.place.hexMatchLength = 4;
    paintPage(b);
    // Rows 3 and 6 hold none of the match, which covers only the end of row 4 and the start of row
    // 5.
    EXPECT_EQ(selectedColumns(b, 3), std::vector<int>{});
    EXPECT_EQ(selectedColumns(b, 4), (std::vector<int>{57, 58, 60, 61, 79, 80}));
    EXPECT_EQ(selectedColumns(b, 5), (std::vector<int>{12, 13, 15, 16, 65, 66}));
    EXPECT_EQ(selectedColumns(b, 6), std::vector<int>{});
}

TEST_F(HexSearch, GoToOffsetPutsItsRowAtTheTop)
{
    const struct {
        const char* typed;
        std::int64_t top;
        std::int64_t marked; // -1: none
        const char* error;
    } cases[] = {
        {"100", 6, 100, nullptr},
        {"0x1F", 1, 31, nullptr},
        {"0X3e7", 40, 999, nullptr}, // the last page, as End has it
        {"0", 0, 0, nullptr},
        {"1000", 3, -1, "Offset 1000 is past the end (1000 bytes)"},
        {"0x400", 3, -1, "Offset 1024 is past the end (1000 bytes)"},
        {"12ab", 3, -1, "Not an offset: 12ab"},
        {"-4", 3, -1, "Not an offset: -4"},
        // A share of the rows, as the text view takes a share of the lines:
        // the first byte of that row, whose page may be the last one.
        {"0%", 0, 0, nullptr},
        {"1%", 0, 0, nullptr},
        {"50%", 30, 480, nullptr},
        {" 25% ", 14, 224, nullptr},
        {"100%", 40, 992, nullptr},
        {"101%", 3, -1, "Not an offset: 101%"},
        {"%", 3, -1, "Not an offset: %"},
        {"x%", 3, -1, "Not an offset: x%"},
        {"", 3, -1, nullptr},
    };
    for (const auto& c : cases) {
        // 1000 bytes make 62 full rows plus 8 bytes, so the last page starts at top 63 − 23 = 40.
        FileBuffer& b = hexFile(std::string(1000, 'h')); // 63 rows
        // Set to 3 so a refused or empty answer can be seen to leave the top where it was.
        b.place.hexTop = 3;
        press(b, 'g', c.typed);
        EXPECT_EQ(b.place.hexTop, c.top) << c.typed;
        EXPECT_EQ(b.place.hexMatch, c.marked) << c.typed;
        EXPECT_EQ(b.place.hexMatchLength, c.marked < 0 ? 0 : 1) << c.typed;
        if (c.error) {
            EXPECT_TRUE(showsError(c.error)) << c.typed << ": " << status();
        }
    }
    // Go-to-offset answers are not kept as the search string.
    EXPECT_EQ(lastSearchString().length(), 0);
}

TEST_F(HexSearch, PromptsAreTheTextViewsAndSearchAgainNeedsOne)
{
    FileBuffer& b = hexFile("bytes");
    const std::string down = utf8(cp437(0x19));
    const std::string up = utf8(cp437(0x18));
    const struct {
        int key;
        std::string field;
    } cases[] = {
        {'/', "Scan" + down + ":[" + std::string(62, ' ') + "]"},
        {Key::AltS, "Scan" + up + ":["},
        {'\\', "Find" + down + ":["},
        {Key::AltF, "Find" + up + ":["},
        {'G', "Offset:[" + std::string(18, ' ') + "]"},
    };
    for (const auto& c : cases) {
        press(b, c.key); // the empty script answers Esc
        // The status row as the prompt drew it, taken from the last recorded sight.
        EXPECT_EQ(m_recorder->sights.back().statusRow.substr(0, c.field.size()), c.field) << Key::name(c.key);
    }
    press(b, 'A');
    // With no search done yet, 'A' has nothing to repeat.
    EXPECT_TRUE(showsError("No previous search string")) << status();
}

TEST_F(HexSearch, ALongSearchStopsOnEsc)
{
    // Just over 16 MiB, with Esc queued after Enter, so the long search finds Esc waiting and
    // stops.
    FileBuffer& b = hexFile(std::string((16 << 20) + 100, 'z'));
    m_screen->pushText("#ff");
    m_screen->pushKeys({Key::Enter, Key::Esc});
    viewKey(b, 'S');
    EXPECT_TRUE(showsError("Search stopped")) << status();
    EXPECT_EQ(b.place.hexMatch, -1);
}

TEST_F(HexSearch, TheTopLineShowsTheOffsetAndTheSize)
{
    FileBuffer& b = hexFile(std::string(2000, 'h'));
    // Top row 0x1F3A starts at offset 0x1F3A0, which format 0 shows before the size.
    b.place.hexTop = 0x1F3A;
    const std::string bar = " " + utf8(cp437(0xB3)) + " ";
    settings().topLineFormat = 0;
    paintTopLine(b, 0);
    const std::string sized = "  0001F3A0" + bar + "      2000" + bar;
    EXPECT_EQ(row(1).substr(0, sized.size()), sized);
    // Row 62 starts at offset 62 × 16 = 0x3E0.
    b.place.hexTop = 62;
    settings().topLineFormat = 1;
    paintTopLine(b, 1);
    const std::string through = "  000003E0" + bar + "       50%" + bar;
    EXPECT_EQ(row(1).substr(0, through.size()), through);
    settings().topLineFormat = 2;
    paintTopLine(b, 0);
    EXPECT_NE(row(1).find(bar + "      2000" + bar + "  000003E0" + bar), std::string::npos) << row(1);
    // H switches back to text, and the same top line then shows a line number.
    viewKey(b, 'H');
    settings().topLineFormat = 0;
    paintTopLine(b, 0);
    EXPECT_EQ(row(1).substr(0, 10), "         1") << "the text view shows the line";
}

} // namespace
