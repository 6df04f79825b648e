#include "buffer_fixture.h"
#include "painter.h"

#include "keys.h"


#include <sys/stat.h>
#include <sys/time.h>
#include <atomic>
#include <fcntl.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;

struct IndexCase {
    const char* label;
    std::string bytes;
    Lines lines;
    std::vector<std::int32_t> states;
    bool binary;
};

// Test names show the case by its label.
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.label; }


class FileBufferIndex : public BufferFixture, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(FileBufferIndex, CutsLinesAndRecordsTheirStartStates)
{
    const IndexCase& c = GetParam();
    FileBuffer& b = indexed(c.bytes);
    EXPECT_EQ(lineTexts(b), c.lines);
    std::vector<std::int32_t> states;
    for (int i = 0; i < b.text.count; ++i)
        states.push_back(b.text.line(i).state);
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(b.text.binary, c.binary ? 1 : 0);
    // The bytes themselves are never written.
    EXPECT_EQ(std::string(b.text.data, c.bytes.size()), c.bytes);
    EXPECT_EQ(b.text.line(0).text, b.text.data);
}

// 63 bytes put a CR at the end of the first 64-byte block and its LF at the
// start of the next.
const std::string x63(63, 'x');

INSTANTIATE_TEST_SUITE_P(
    Terminators, FileBufferIndex,
    ::testing::Values(
        IndexCase{"CrLf", "a\r\nb\r\n", {"a", "b"}, {None, None}, false},
        IndexCase{"Cr", "a\rb", {"a", "b"}, {None, None}, false},
        IndexCase{"LfCr", "a\n\rb", {"a", "", "b"}, {None, None, None}, false},
        IndexCase{"CrCrLf", "a\r\r\nb", {"a", "", "b"}, {None, None, None}, false},
        IndexCase{"TrailingLf", "a\n", {"a"}, {None}, false},
        IndexCase{"Unterminated", "a", {"a"}, {None}, false},
        IndexCase{"Empty", "", {""}, {None}, false},
        IndexCase{"BlankLines", "\n\n", {"", ""}, {None, None}, false},
        IndexCase{"CrLfAcrossBlocks", x63 + "\r\nyz\n", {x63, "yz"}, {None, None}, false},
        IndexCase{"Binary", std::string("a\0b\nc", 5), {"a", "b"}, {None, None}, true},
        IndexCase{"BinaryEndsInNul", std::string("a\r\n\0", 4), {"a", ""}, {None, None}, true},
        IndexCase{"BinaryIgnoresLayout", std::string("\x02\0b\0", 4), {"\x02", "b"}, {None, None}, true}),
    [](const auto& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    Layout, FileBufferIndex,
    ::testing::Values(
        IndexCase{"BoldCarries", "\x02" "a\nb", {"\x02" "a", "b"}, {None, Bold}, false},
        IndexCase{"BoldEnds", "\x02" "a\x02\nb", {"\x02" "a\x02", "b"}, {None, None}, false},
        IndexCase{"Both", "\x02" "a\x13\nb", {"\x02" "a\x13", "b"}, {None, BoldUnderline}, false},
        IndexCase{"UnderlineWithTopBit", "\x93\n\n", {"\x93", ""}, {None, Underline}, false},
        IndexCase{"LateInALongLine", x63 + "\x13\r\nb\nc", {x63 + "\x13", "b", "c"},
                  {None, Underline, Underline}, false}),
    [](const auto& info) { return info.param.label; });

// Thousands of lines of every length from 0 to 300, with LF ends only, then
// the same with one CR, one NUL and one layout byte near the end: the quick
// LF-only path and the exact path must cut the same lines.
TEST_F(BufferFixture, LongDataIsCutAlikeOnEveryPath)
{
    std::string bytes;
    Lines expected;
    for (int i = 0; i < 3000; ++i) {
        expected.push_back(std::string(static_cast<std::size_t>(i * 7 % 301), static_cast<char>('a' + i % 26)));
        bytes += expected.back() + "\n";
    }
    FileBuffer& plain = indexed(bytes);
    EXPECT_EQ(lineTexts(plain), expected);

    for (const char odd : {'\r', '\x02'}) {
        std::string changed = bytes;
        changed[changed.size() - 2] = odd;
        Lines withOdd = expected;
        // A CR before the last LF makes a CR LF pair: one line end.
        if (odd == '\r')
            withOdd.back().pop_back();
        else
            withOdd.back().back() = odd;
        FileBuffer& b = indexed(changed);
        EXPECT_EQ(lineTexts(b), withOdd) << int(odd);
    }
}

TEST_F(BufferFixture, BinaryDataIsAnnounced)
{
    indexed(std::string("text\0more", 9));
    EXPECT_EQ(status().substr(0, 23), "Binary file detected...");
}

TEST_F(BufferFixture, TheHexViewShowsTheLineEndsAndTheTextViewItsLines)
{
    const std::string bytes = "a\r\nb\rc\nd";
    FileBuffer& b = indexed(bytes);
    b.toggleHexView();
    EXPECT_NE(cellText(buildHexRow(b, 0)).find("61 0D 0A 62"), std::string::npos) << cellText(buildHexRow(b, 0));
    b.toggleHexView();
    EXPECT_EQ(lineTexts(b), (Lines{"a", "b", "c", "d"}));
}

TEST_F(BufferFixture, LoadsAFileWhole)
{
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += "line " + std::to_string(i) + "\n";
    FileBuffer& b = loaded("big.txt", bytes);
    ASSERT_TRUE(b.text.isLoaded());
    EXPECT_EQ(b.text.fileInfo->size, static_cast<std::int64_t>(bytes.size()));
    ASSERT_EQ(b.text.count, 5000);
    EXPECT_EQ(lineString(b, 4999), "line 4999");
    EXPECT_EQ(StatusLine::messageTicks(), MessageHoldTicks);
}

TEST_F(BufferFixture, AMissingFileStaysUnloadedWithTheSystemsText)
{
    FileBuffer& b = buffer("absent.txt");
    EXPECT_STREQ(b.load(loadContext()).problem, "No such file or directory");
    EXPECT_FALSE(b.text.isLoaded());
    EXPECT_EQ(b.text.count, 0);
}

TEST_F(BufferFixture, ReleaseAndReloadPickUpARewrittenFileKeepingTheView)
{
    std::string first;
    for (int i = 0; i < 100; ++i)
        first += "old " + std::to_string(i) + "\n";
    FileBuffer& b = loaded("f.txt", first);
    b.place.top = 50;
    b.place.bookmarks[3] = Bookmark{40, CellColumn{10}};
    b.release(1);
    EXPECT_FALSE(b.text.isLoaded());
    write("f.txt", first + "one more line\n");
    b.load(loadContext());
    ASSERT_EQ(b.text.count, 101);
    EXPECT_EQ(lineString(b, 100), "one more line");
    EXPECT_EQ(b.place.top, 50);
    EXPECT_EQ(b.place.bookmarks[3].line, 40);
}

TEST_F(BufferFixture, AFileThatShrankUnderItsPlacesKeepsThemInside)
{
    std::string first;
    for (int i = 0; i < 100; ++i)
        first += "line " + std::to_string(i) + "\n";
    FileBuffer& b = loaded("f.txt", first);
    b.place.top = 95;
    b.place.hexTop = 40;
    b.place.selected = 97;
    b.place.bookmarks[1] = Bookmark{90, CellColumn{0}};
    b.place.bookmarks[2] = Bookmark{3, CellColumn{0}};
    write("f.txt", "a\nb\nc\n");
    viewKey(b, '*');
    ASSERT_EQ(b.text.count, 3);
    EXPECT_EQ(b.place.top, 0) << "the last page";
    EXPECT_EQ(b.place.hexTop, 0);
    EXPECT_EQ(b.place.selected, -1);
    EXPECT_EQ(b.place.bookmarks[1].line, 2) << "the last line";
    EXPECT_EQ(b.place.bookmarks[2].line, 2);
    EXPECT_EQ(text(2, 1, 1), "a") << "the page is not blank";
}

// /proc's files say they hold nothing until they are read.
TEST_F(BufferFixture, AFileOfSizeZeroIsReadToItsEnd)
{
    auto* info = new FileInfo;
    info->name = "status";
    info->dirName = "/proc/self";
    info->fullName = "/proc/self/status";
    m_buffers.push_back(std::make_unique<FileBuffer>(info));
    FileBuffer& b = *m_buffers.back();
    ASSERT_EQ(std::string(b.load(loadContext()).problem), "");
    b.waitForAllLines(loadContext());
    ASSERT_GT(b.text.count, 1);
    EXPECT_EQ(lineString(b, 0).rfind("Name:", 0), 0u) << lineString(b, 0);
    EXPECT_EQ(loaded("empty", "").text.count, 1) << "an empty file is one empty line still";
}

TEST_F(BufferFixture, StarReloadsOnlyWhenTheFileChanged)
{
    FileBuffer& b = loaded("f.txt", "before\n");
    const char* const before = b.text.data;
    viewKey(b, '*');
    EXPECT_EQ(b.text.data, before);
    write("f.txt", "after, longer\n");
    viewKey(b, '*');
    ASSERT_EQ(b.text.count, 1);
    EXPECT_EQ(lineString(b, 0), "after, longer");
    EXPECT_EQ(text(2, 1, 13), "after, longer");
}

TEST_F(BufferFixture, ChangedOnDiskComparesWithTheListingAndTakesItOver)
{
    FileBuffer& b = loaded("f.txt", "12345\n");
    EXPECT_EQ(b.text.changedOnDisk(), 0);
    write("f.txt", "1234567\n");
    EXPECT_EQ(b.text.changedOnDisk(), 1);
    EXPECT_EQ(b.text.fileInfo->size, 8);
    EXPECT_EQ(b.text.changedOnDisk(), 0);

    // Only the last-write time changed.
    const std::string name = path("f.txt");
    const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(name.c_str(), old), 0);
    EXPECT_EQ(b.text.changedOnDisk(), 1);
    EXPECT_EQ(b.text.changedOnDisk(), 0);
}

TEST_F(BufferFixture, ReleaseKeepsPipedContents)
{
    FileBuffer& b = indexed("kept\n");
    b.release(1);
    EXPECT_TRUE(b.text.isLoaded());
    EXPECT_EQ(b.text.changedOnDisk(), 0);
}

// Standard input comes from a pipe that the test writes.
class StandardInput : public BufferFixture {};

TEST_F(StandardInput, EmptyInputIsOneEmptyLine)
{
    FileBuffer& b = fromPipe({""});
    ASSERT_TRUE(b.text.isLoaded());
    EXPECT_EQ(b.text.fileInfo->size, 0);
    EXPECT_EQ(lineTexts(b), Lines{""});
}

TEST_F(StandardInput, ReadsEveryByteOfALongPipe)
{
    std::string bytes;
    for (int i = 0; i < 40000; ++i)
        bytes += "piped line " + std::to_string(i) + "\n";
    FileBuffer& b = fromPipe({bytes});
    ASSERT_EQ(b.text.fileInfo->size, static_cast<std::int64_t>(bytes.size()));
    ASSERT_EQ(b.text.count, 40000);
    EXPECT_EQ(lineString(b, 39999), "piped line 39999");
    paintView(b, PaintAll);
    EXPECT_NE(row(1).find("<stdin>"), std::string::npos);
}

// The view comes while a pipe is still open; Ctrl+C stops the reading:
// what arrived stays, and the status line says it was stopped.
TEST_F(StandardInput, CtrlCStopsReadingAndKeepsWhatArrived)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "one\ntwo\nthr", 11), 11);
    standardInputDescriptor() = fds[0];
    FileBuffer& b = stdinBuffer();
    // The writer stays open: the reading would wait for ever.
    EXPECT_EQ(std::string(b.load(loadContext()).problem), "");
    b.waitForLines(3, loadContext());
    EXPECT_TRUE(b.text.loading());
    EXPECT_EQ(lineTexts(b), (Lines{"one", "two", "thr"}));
    paintView(b, PaintAll);
    EXPECT_NE(row(1).find("3+"), std::string::npos) << row(1);
    viewKey(b, Key::CtrlC);
    EXPECT_TRUE(b.waitForAllLines(loadContext()));
    viewKey(b, Key::Wake);
    ::close(fds[1]);
    EXPECT_FALSE(b.text.loading());
    EXPECT_EQ(status().substr(0, 21), "** Reading stopped **") << status();
    EXPECT_EQ(lineTexts(b), (Lines{"one", "two", "thr"}));
}

// In a session of its own the child has no terminal to take keys from: the
// run ends with the terminal left and the reason on the error stream.
TEST_F(StandardInput, WithoutATerminalToReopenTheProgramEnds)
{
    EXPECT_EXIT(
        {
            ::setsid();
            int fds[2];
            if (::pipe(fds) != 0 || ::dup2(fds[0], 0) < 0)
                std::_Exit(9);
            ::close(fds[1]);
            auto* info = new FileInfo;
            info->name = "<stdin>";
            info->piped = 1;
            session().buffers.append(new FileBuffer(info));
            std::_Exit(runViewer(StartPlan{}));
        },
        ::testing::ExitedWithCode(1), "Could not reopen the console after reading from redirected stdin");
}

TEST_F(BufferFixture, AFifoNamedLikeAFileIsReadToItsEnd)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        const int fd = ::open(path("fifo").c_str(), O_WRONLY | O_CLOEXEC);
        opened = true;
        const char text[] = "from\nthe fifo\n";
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(fd, text, sizeof text - 1);
            ::close(fd);
        }
    });
    // Making the buffer must not open the FIFO: a reader that came and went
    // would let the writer, waiting in its open by now, in to write to nobody.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FileBuffer& b = buffer("fifo");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(opened) << "the FIFO was opened before it was loaded";
    b.text.fileInfo->piped = 1;
    b.load(loadContext());
    writer.join();
    b.waitForAllLines(loadContext());
    EXPECT_EQ(lineTexts(b), (Lines{"from", "the fifo"}));
    b.release(1);
    EXPECT_TRUE(b.text.isLoaded());
}

// A styles file whose style for .up reads its files through a filter.
class Filtered : public BufferFixture {
protected:
    void useFilter(const std::string& filter)
    {
        write("vdr.set", "Style Upper ( .up )\n{\n  EXTERNALFILTER => " + filter + "\n}\n");
        ASSERT_TRUE(styleSet().load(path("vdr.set").c_str()).ok);
    }
};

TEST_F(Filtered, ShowsTheFiltersOutputForANameThatNeedsQuoting)
{
    useFilter("tr a-z A-Z < %s");
    const std::string name = "it's \"odd\"; $x.up";
    FileBuffer& b = buffer(name);
    EXPECT_EQ(b.text.fileInfo->piped, 1);
    write(name, "shout\nthis\n");
    b.load(loadContext());
    EXPECT_EQ(lineTexts(b), (Lines{"SHOUT", "THIS"}));
    EXPECT_EQ(b.text.fileInfo->size, 11);
}

TEST_F(Filtered, AFailingFilterShowsItsFirstErrorLine)
{
    useFilter("echo 'no such tool' >&2; echo partial; exit 2");
    write("a.up", "x\n");
    FileBuffer& b = buffer("a.up");
    EXPECT_STREQ(b.load(loadContext()).problem, "no such tool");
    EXPECT_EQ(lineTexts(b), Lines{"partial"});
}

// A template the program cannot read soundly runs nothing: the load fails
// with a message that names the style.
TEST_F(Filtered, ATemplateItCannotReadIsRefusedNamingTheStyle)
{
    useFilter("touch '" + path("ran") + "'; cat $((%s))");
    write("a.up", "x\n");
    FileBuffer& b = buffer("a.up");
    EXPECT_STREQ(b.load(loadContext()).problem, "Style \"Upper\": filter template cannot be read: %s inside $(( ))");
    EXPECT_FALSE(b.text.isLoaded());
    EXPECT_NE(::access(path("ran").c_str(), F_OK), 0);
}

TEST_F(BufferFixture, CtrlFShowsTheFullPathCutTo70Characters)
{
    const std::string name = std::string(80, 'n') + ".txt";
    FileBuffer& b = loaded(name, "x\n");
    viewKey(b, Key::CtrlF);
    const std::string full = path(name);
    EXPECT_EQ(status().substr(0, 70), full.substr(0, 70));
    EXPECT_EQ(status().substr(70, 1), " ");
}

// With names as UTF-8 the path is cut at 70 cells, never inside a character.
TEST_F(BufferFixture, CtrlFCutsAUtf8PathBetweenCharacters)
{
    const std::string name = "\u4e2d" + std::string(80, 'n');
    FileBuffer& b = loaded(name, "x\n");
    const std::string full = path(name);
    Console::setNamesAreUtf8(true);
    viewKey(b, Key::CtrlF);
    Console::setNamesAreUtf8(false);
    // The directory, then the wide character (3 bytes, 2 cells), then n up
    // to the 70th cell: 71 bytes in all.
    ASSERT_LT(full.size() - name.size(), 60u);
    EXPECT_EQ(text(m_screen->height(), 1, 70), full.substr(0, 71));
    EXPECT_EQ(text(m_screen->height(), 71, 71), " ");
}

TEST_F(BufferFixture, AltEOnPipedContentsIsRefused)
{
    FileBuffer& b = indexed("x\n");
    viewKey(b, Key::AltE);
    EXPECT_EQ(status().substr(0, 24), "** Can't edit <stdin> **");
}

TEST_F(BufferFixture, AFileExtensionPicksItsStyle)
{
    write("vdr.set", "Style Source ( .c )\n{\n  TABWIDTH => 8\n}\nStyle Any ( * )\n{\n}\n");
    ASSERT_TRUE(styleSet().load(path("vdr.set").c_str()).ok);
    EXPECT_EQ(std::string(buffer("MAIN.C").text.style->name), "Source");
    EXPECT_EQ(std::string(buffer("README").text.style->name), "Any");
}

} // namespace
