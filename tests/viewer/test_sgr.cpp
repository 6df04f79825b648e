#include "buffer_fixture.h"
#include "painter.h"

#include "sgr.h"

#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Each sequence read from a fresh state: the bytes it takes and the look it
// leaves; 0 bytes and the fresh state where it is not one to take.
TEST(ColourSequence, IsTakenWholeOrNotAtAll)
{
    const struct {
        const char* label;
        std::string text;
        std::size_t taken;
        SgrState after;
    } cases[] = {
        {"red", "\x1b[31mx", 5, {4, -1}},
        {"bright green on blue", "\x1b[92;44m", 8, {10, 1}},
        {"bold yellow", "\x1b[1;33m", 7, {6, -1, true}},
        {"reset, empty parameter", "\x1b[m", 3, {}},
        {"empty parameters are 0", "\x1b[31;m", 6, {}},
        {"underline and reverse", "\x1b[4;7m", 6, {-1, -1, false, true, true}},
        {"256 colours: cube red", "\x1b[38;5;196m", 11, {12, -1}},
        {"256 colours: the first 16", "\x1b[48;5;4m", 9, {-1, 1}},
        {"256 colours, colon form", "\x1b[38:5:2m", 9, {2, -1}},
        {"24-bit white", "\x1b[38;2;250;250;250m", 19, {15, -1}},
        {"24-bit dark blue background", "\x1b[48;2;0;0;160m", 15, {-1, 1}},
        {"an unknown code changes nothing", "\x1b[3;5m", 6, {}},
        {"erase in line", "\x1b[K", 3, {}},
        {"erase in line with a parameter", "\x1b[0K", 4, {}},
        {"cursor movement is not taken", "\x1b[2J", 0, {}},
        {"a private sequence is not taken", "\x1b[?25l", 0, {}},
        {"cut off by the line's end", "\x1b[31", 0, {}},
        {"no bracket", "\x1b(B", 0, {}},
        {"a text byte inside", "\x1b[3x1m", 0, {}},
        {"endless parameters", "\x1b[" + std::string(200, '1') + "m", 0, {}},
        {"huge numbers stay in range", "\x1b[99999999999999999999m", 23, {}},
        {"38 without a colour ends the reading", "\x1b[38;9;31m", 10, {}},
    };
    for (const auto& c : cases) {
        SgrState state;
        EXPECT_EQ(takeColourSequence(c.text.data(), c.text.size(), state), c.taken) << c.label;
        EXPECT_TRUE(state == c.after) << c.label << ": fg " << state.foreground << " bg " << state.background;
    }
}

TEST(ColourSequence, LaterSequencesChangeTheLookTheyFind)
{
    SgrState state;
    const std::string red = "\x1b[1;31m", plainWeight = "\x1b[22m", reset = "\x1b[0m";
    takeColourSequence(red.data(), red.size(), state);
    EXPECT_EQ(sgrAttribute(state, 7, 0, 15, 3), 0x0C) << "bold red is bright red";
    takeColourSequence(plainWeight.data(), plainWeight.size(), state);
    EXPECT_EQ(sgrAttribute(state, 7, 0, 15, 3), 0x04);
    takeColourSequence(reset.data(), reset.size(), state);
    EXPECT_TRUE(state.plain());
    state.bold = true;
    EXPECT_EQ(sgrAttribute(state, 7, 0, 15, 3), 0x0F) << "bold on the text's colour takes the bold colour";
    state = SgrState{4, 7, false, false, true};
    EXPECT_EQ(sgrAttribute(state, 7, 0, 15, 3), 0x47) << "reverse swaps the colours";
}

// Coloured output in a buffer: the sequences take no cells and colour what
// follows, unless the buffer shows them; the selection still wins.
TEST_F(BufferFixture, ColourSequencesColourTheTextAfterThemAndTakeNoCells)
{
    const std::string line = "a\x1b[01;31mred\x1b[0m\x1b[K b\x1b[2Jc";
    const struct {
        const char* label;
        bool on;
        std::string shown;
        std::vector<int> attrs;
    } cases[] = {
        {"on", true, "ared b\x1b[2Jc", {7, 0x0C, 0x0C, 0x0C, 7, 7, 7, 7, 7, 7, 7}},
        {"off", false, line, std::vector<int>(line.size(), 7)},
    };
    for (const auto& c : cases) {
        FileBuffer& b = indexed(line);
        b.text.ansiColours = c.on;
        const std::vector<Cell> cells = buildTextLine(b, 0);
        EXPECT_EQ(cellText(cells), glyphText(c.shown)) << c.label;
        std::vector<int> attrs;
        for (const Cell& cell : cells)
            attrs.push_back(cell.attr);
        EXPECT_EQ(attrs, c.attrs) << c.label;
    }
    FileBuffer& b = indexed("\x1b[44mblue\n");
    b.text.ansiColours = true;
    b.place.selected = 0;
    b.place.matchColumn = ByteOffset{6};
    b.place.matchLength = 2;
    const std::vector<Cell> cells = buildTextLine(b, 0);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].attr, 0x17);
    EXPECT_EQ(cells[1].attr, 0x70) << "selected";
    EXPECT_EQ(cells[3].attr, 0x17);
}

// A file of coloured output (saved from ls --color or a build log) shows
// its colours at once, as standard input does: when an SGR sequence stands
// in its first 64 KiB. E still turns them off, and a reload keeps that.
TEST_F(BufferFixture, AFileWhoseStartHoldsColourSequencesShowsItsColours)
{
    const std::string lines(EncodingSampleBytes - 100, 'x');
    const struct {
        const char* label;
        std::string bytes;
        bool on;
    } cases[] = {
        {"plain text", "plain\ntext\n", false},
        {"an SGR on the first line", "\x1b[1;31mERROR\x1b[0m done\n", true},
        {"an SGR further down the start", lines + "\n\x1b[32mok\x1b[0m\n", true},
        {"an SGR only past the start", lines + std::string(200, 'y') + "\n\x1b[32mok\x1b[0m\n", false},
        {"an erase in line only", "a\x1b[K\n", false},
        {"other escape sequences", "\x1b[2J\x1b]0;title\x07\x1b[?25l\n", false},
        {"an SGR cut by the end", "text \x1b[31", false},
        {"binary data", std::string("\x1b[31mred\0\x01", 10), false},
        {"nothing", "", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        FileBuffer& b = loaded("f" + std::to_string(n++), c.bytes);
        EXPECT_EQ(b.text.ansiColours, c.on) << c.label;
    }
    FileBuffer& b = loaded("coloured", "\x1b[31mred\x1b[0m\n");
    ASSERT_TRUE(b.text.ansiColours);
    viewKey(b, 'E');
    EXPECT_FALSE(b.text.ansiColours);
    b.release(1);
    b.load(loadContext());
    b.waitForAllLines(loadContext());
    EXPECT_FALSE(b.text.ansiColours) << "E's choice outlives a reload";
    viewKey(b, 'E');
    EXPECT_TRUE(b.text.ansiColours);
}

// A stream named on the command line (a FIFO) is looked at as it arrives:
// a sequence that comes later, even one cut between two reads, counts.
TEST_F(BufferFixture, AStreamShowsItsColoursOnceASequenceArrives)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    FileBuffer& b = buffer("fifo");
    b.text.fileInfo->piped = 1;
    b.load(loadContext());
    const int fd = ::open(path("fifo").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::size_t written = 0;
    const auto send = [&](const std::string& piece) {
        ASSERT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        written += piece.size();
        // What arrived is caught up with, as the key loop would.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (b.text.bytes() < static_cast<std::int64_t>(written) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            b.catchUp();
        }
        ASSERT_EQ(b.text.bytes(), static_cast<std::int64_t>(written));
    };
    send("plain line\n\x1b[3");
    EXPECT_FALSE(b.text.ansiColours) << "no whole sequence yet";
    send("2mgreen\x1b[0m\n");
    EXPECT_TRUE(b.text.ansiColours) << "the sequence cut between the reads";
    ::close(fd);
    b.waitForAllLines(loadContext());
    EXPECT_EQ(cellText(buildTextLine(b, 1)), "green");
}

} // namespace
