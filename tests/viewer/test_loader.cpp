// Loading in the background: a stream's lines while it is read, when it
// ends, is stopped or reaches the read limit; a followed file's end; a
// mapped file that shrinks under the index; an index that cannot grow.
#include "painter.h"
#include "buffer_fixture.h"

#include "config.h"
#include "keys.h"
#include "lineindex.h"
#include "loader.h"
#include "random_lines.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;

// A buffer reading a pipe that the test writes as it likes.
class Streaming : public BufferFixture {
protected:
    void TearDown() override
    {
        if (m_writer >= 0)
            ::close(m_writer);
        BufferFixture::TearDown();
    }

    FileBuffer& fromPipe()
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        m_writer = fds[1];
        standardInputDescriptor() = fds[0];
        FileBuffer& b = stdinBuffer();
        b.load(loadContext());
        return b;
    }

    void send(const std::string& bytes) { ASSERT_EQ(::write(m_writer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    void endInput()
    {
        ::close(m_writer);
        m_writer = -1;
    }

    // Waits until the buffer has taken in bytes bytes.
    static void waitForBytes(FileBuffer& b, std::int64_t bytes)
    {
        b.text.loader->waitFor([&](const LoadProgress& p) { return p.bytes >= std::uint64_t(bytes); }, 5000);
        b.catchUp();
    }

    void appendTo(const std::string& name, const std::string& text) const
    {
        const int fd = ::open(path(name).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        ::close(fd);
    }

    // The view takes in loading's news as the key loop does when woken,
    // until check holds; false when it does not within 10 s.
    static bool viewUntil(FileBuffer& b, const std::function<bool()>& check)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            viewKey(b, Key::Wake);
            if (check())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // A file followed from the start, as --follow loads it, with the
    // finding of its lines from its start held back.
    FileBuffer& followedHeld(const std::string& name)
    {
        Loader::holdLinesFromStart(true);
        FileBuffer& b = buffer(name);
        b.following = true;
        b.load(loadContext());
        Loader::holdLinesFromStart(false);
        onTheEnd(b);
        return b;
    }

    // The view goes to the end, following it, as --follow has it at start.
    static void onTheEnd(FileBuffer& b)
    {
        BufferScreen view(b);
        apply(view, followEnd(b));
    }

    // A row as it shows, without the blanks after its text.
    std::string shown(int r) const
    {
        const std::string text = row(r);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    int m_writer = -1;
};

// A row of the view that shows a text after the gutter of line numbers.
std::string afterGutter(const std::string& row)
{
    const std::size_t text = row.find_first_not_of(' ');
    return text == std::string::npos ? "" : row.substr(text);
}

TEST_F(Streaming, TheLastLineGrowsUntilTheInputEnds)
{
    FileBuffer& b = fromPipe();
    EXPECT_TRUE(b.text.loading());
    send("one\ntw");
    waitForBytes(b, 6);
    EXPECT_EQ(lineTexts(b), (Lines{"one", "tw"}));
    EXPECT_TRUE(b.text.loading());
    paintView(b, PaintAll);
    EXPECT_NE(row(1).find("2+"), std::string::npos) << row(1);
    // The bytes and the line index they take, as the read limit counts them.
    const std::string reading = "Reading... " + sizeText(6 + b.text.loader->index().memoryUsed()) + " (Ctrl+C stops)";
    EXPECT_EQ(status().rfind(reading, 0), 0u) << status();

    // A CR at the end of what came may be the start of a CR LF.
    send("o\r");
    waitForBytes(b, 8);
    send("\nthree");
    endInput();
    EXPECT_TRUE(b.waitForAllLines(loadContext()));
    EXPECT_FALSE(b.text.loading());
    EXPECT_EQ(lineTexts(b), (Lines{"one", "two", "three"}));
    viewKey(b, Key::Wake);
    EXPECT_NE(row(1).find("         3 "), std::string::npos) << row(1);
}

// A pipe written in random pieces, cut anywhere (between a CR and its LF
// too), the loader reading while they come: its lines are those of the same
// bytes indexed whole.
TEST_F(Streaming, APipeWrittenInRandomPiecesGivesTheLinesOfItsBytesWhole)
{
    std::mt19937 random(7);
    const std::string bytes = randomLines(random, 8000, "\n\r");
    const Lines whole = lineTexts(indexed(bytes));
    FileBuffer& b = fromPipe();
    inRandomPieces(random, bytes, std::chrono::milliseconds(3), [&](const std::string& piece) { send(piece); });
    endInput();
    ASSERT_TRUE(b.waitForAllLines(loadContext()));
    EXPECT_EQ(lineTexts(b), whole);
}

// Short lines take more memory in the index than in their bytes: the size
// "Reading..." shows is what the read limit counts, both together, not the
// bytes alone (yes | vdr said 768184 KiB while it held 3.6 GB).
TEST_F(Streaming, TheReadingSizeCountsTheLineIndex)
{
    FileBuffer& b = fromPipe();
    ASSERT_EQ(::fcntl(m_writer, F_SETFL, O_NONBLOCK), 0);
    constexpr std::int64_t Lines = 300000;
    std::string ys;
    for (std::int64_t i = 0; i < Lines; ++i)
        ys += "y\n";
    for (std::size_t sent = 0; sent < ys.size();) {
        const ssize_t n = ::write(m_writer, ys.data() + sent, ys.size() - sent);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else
            b.text.loader->waitFor([](const LoadProgress&) { return false; }, 1);
    }
    waitForBytes(b, static_cast<std::int64_t>(ys.size()));
    ASSERT_EQ(b.text.bytes(), static_cast<std::int64_t>(ys.size()));
    paintView(b, PaintAll);
    const std::string shown = status();
    ASSERT_EQ(shown.rfind("Reading... ", 0), 0u) << shown;
    // "Reading... 590.3 KiB (Ctrl+C stops)": the bytes and the index, which
    // keeps a block of lines in a few bytes.
    const std::uint64_t index = b.text.loader->index().memoryUsed();
    EXPECT_EQ(shown.rfind("Reading... " + sizeText(static_cast<std::int64_t>(ys.size() + index)), 0), 0u) << shown;
    EXPECT_LT(index, ys.size() / 64) << shown;
    EXPECT_NE(shown.find(" (Ctrl+C stops)"), std::string::npos) << shown;
}

// The limit holds the bytes and their line index together.
TEST_F(Streaming, AnEndlessInputStopsAtTheReadLimitKeepingWhatCame)
{
    constexpr std::uint64_t Limit = 2 << 20;
    setReadLimit(Limit);
    FileBuffer& b = fromPipe();
    ASSERT_EQ(::fcntl(m_writer, F_SETFL, O_NONBLOCK), 0);
    std::string lines;
    for (int i = 0; lines.size() < 64 * 1024; ++i)
        lines += "line " + std::to_string(i) + "\n";
    while (b.text.loader->progress().state == LoadState::Loading) {
        if (::write(m_writer, lines.data(), lines.size()) < 0)
            b.text.loader->waitFor([](const LoadProgress&) { return false; }, 1);
    }
    EXPECT_TRUE(b.waitForAllLines(loadContext()));
    EXPECT_EQ(b.text.loader->progress().state, LoadState::Capped);
    EXPECT_GT(b.text.bytes(), 0);
    EXPECT_LE(static_cast<std::uint64_t>(b.text.bytes()) + b.text.loader->index().memoryUsed(), Limit);
    EXPECT_EQ(lineString(b, 0), "line 0");
    viewKey(b, Key::Wake);
    EXPECT_EQ(status().rfind("** Reading stopped at the read limit of 2 MiB **", 0), 0u) << status();
    // The message stays until the next one.
    EXPECT_EQ(StatusLine::messageTicks(), 0);
}

// A stream past its first part (made small here) goes on in an unlinked
// file in a TMPDIR of the test's own, mapped behind the part in memory.
class Spilling : public Streaming {
protected:
    static constexpr std::uint64_t FirstPart = 64 << 10;

    void SetUp() override
    {
        Streaming::SetUp();
        // Room for the messages that name the private TMPDIR.
        attachScreen(160, 25);
        if (const char* tmp = std::getenv("TMPDIR"))
            m_oldTmp = tmp;
        m_tmp = path("tmp");
        ASSERT_EQ(::mkdir(m_tmp.c_str(), 0700), 0);
        ::setenv("TMPDIR", m_tmp.c_str(), 1);
        setStreamMemory(FirstPart);
    }

    void TearDown() override
    {
        if (m_oldTmp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_oldTmp.c_str(), 1);
        Streaming::TearDown();
    }

    // The names in the private TMPDIR.
    std::vector<std::string> leftInTmp() const
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(m_tmp.c_str())) {
            while (const dirent* entry = ::readdir(dir))
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                    names.push_back(entry->d_name);
            ::closedir(dir);
        }
        return names;
    }

    // Numbered lines of differing lengths, about bytes of them.
    static Lines numbered(std::size_t bytes)
    {
        Lines lines;
        for (std::size_t total = 0; total < bytes; total += lines.back().size() + 1)
            lines.push_back("line " + std::to_string(lines.size()) + " " + std::string(lines.size() % 97, 'x'));
        return lines;
    }

    static std::string joined(const Lines& lines)
    {
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + "\n";
        return bytes;
    }

    std::string m_tmp;
    std::string m_oldTmp;
};

TEST_F(Spilling, APipePastItsFirstPartReadsBackByteForByteAndLeavesNoFile)
{
    const Lines lines = numbered(1 << 20);
    const std::string input = joined(lines);
    // A line runs across the end of the first part.
    ASSERT_EQ(input.rfind('\n', FirstPart - 1) < input.find('\n', FirstPart), true);
    ASSERT_NE(input[FirstPart - 1], '\n');

    FileBuffer& b = fromPipe();
    const std::size_t half = input.size() / 2;
    send(input.substr(0, half));
    waitForBytes(b, static_cast<std::int64_t>(half));
    ASSERT_TRUE(b.text.loader->progress().spilling);
    EXPECT_EQ(leftInTmp(), Lines{}) << "while the stream is read";
    viewKey(b, Key::Wake);
    EXPECT_EQ(status().rfind("Standard input beyond 64 KiB goes to an unlinked file in " + m_tmp, 0), 0u) << status();

    send(input.substr(half));
    endInput();
    ASSERT_TRUE(b.waitForAllLines(loadContext()));
    const LoadProgress p = b.text.loader->progress();
    EXPECT_EQ(p.state, LoadState::Complete);
    ASSERT_EQ(b.text.bytes(), static_cast<std::int64_t>(input.size()));
    EXPECT_TRUE(std::string(b.text.data, input.size()) == input) << "the bytes differ";
    EXPECT_EQ(lineTexts(b), lines);
    // Only the first part and the index are the program's memory.
    EXPECT_EQ(p.memory, FirstPart + b.text.loader->index().memoryUsed());
    EXPECT_EQ(b.text.loader->heldBytes(), p.memory);

    // A search reaches past the first part, and the view shows what it found.
    const std::size_t wanted = lines.size() - 3;
    m_screen->pushText(("line " + std::to_string(wanted) + " ").c_str());
    m_screen->pushKey(Key::Enter);
    viewKey(b, 'S');
    EXPECT_EQ(b.place.selected, static_cast<std::int64_t>(wanted)) << status();
    paintView(b, PaintAll);
    bool shown = false;
    for (int r = 1; r < m_screen->height(); ++r)
        shown = shown || row(r).find(lines[wanted]) != std::string::npos;
    EXPECT_TRUE(shown) << "the found line on the page";

    m_buffers.clear();
    EXPECT_EQ(leftInTmp(), Lines{}) << "after the buffer is gone";
}

// Where the spill cannot go on, the stream stops there with what came
// whole: at the file's limit (the read limit when set), or where the file
// cannot be had.
TEST_F(Spilling, AStreamStopsWhereItsSpillEndsKeepingWhatCame)
{
    constexpr std::uint64_t Limit = 2 << 20;
    const struct {
        const char* what;
        bool readLimit;
        const char* tmp;
        LoadState state;
        std::string message;
    } cases[] = {
        {"at the read limit", true, nullptr, LoadState::Capped, "Reading stopped at the read limit of 2 MiB"},
        {"no such TMPDIR", false, "none", LoadState::Failed,
         "Reading stopped: cannot write to a file in " + path("none") + ": No such file or directory"},
    };
    const std::string input = joined(numbered(8 << 20));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setReadLimit(c.readLimit ? Limit : 0);
        if (c.tmp)
            ::setenv("TMPDIR", path(c.tmp).c_str(), 1);
        FileBuffer& b = fromPipe();
        ASSERT_EQ(::fcntl(m_writer, F_SETFL, O_NONBLOCK), 0);
        for (std::size_t sent = 0; b.text.loader->progress().state == LoadState::Loading && sent < input.size();) {
            const ssize_t n = ::write(m_writer, input.data() + sent, std::min<std::size_t>(input.size() - sent, 4096));
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else
                b.text.loader->waitFor([](const LoadProgress&) { return false; }, 1);
        }
        EXPECT_TRUE(b.waitForAllLines(loadContext()));
        EXPECT_EQ(b.text.loader->progress().state, c.state);
        const auto bytes = static_cast<std::size_t>(b.text.bytes());
        if (c.readLimit)
            EXPECT_EQ(bytes, FirstPart + Limit);
        else
            EXPECT_LE(bytes, FirstPart);
        EXPECT_GT(bytes, 0u);
        EXPECT_TRUE(std::string(b.text.data, bytes) == input.substr(0, bytes)) << "what came differs";
        // Every line but the one cut is whole.
        const Lines shown = lineTexts(b);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(joined(Lines(shown.begin(), shown.end() - 1)), input.substr(0, bytes - shown.back().size()));
        viewKey(b, Key::Wake);
        EXPECT_EQ(status().rfind("** " + c.message + " **", 0), 0u) << status();
        ::close(m_writer);
        m_writer = -1;
        EXPECT_EQ(leftInTmp(), Lines{});
        ::setenv("TMPDIR", m_tmp.c_str(), 1);
    }
}

TEST_F(Streaming, AFifoWaitsForItsWriterWithoutBlocking)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    FileBuffer& b = buffer("fifo");
    EXPECT_EQ(std::string(b.load(loadContext()).problem), "");
    EXPECT_TRUE(b.text.loading());
    EXPECT_EQ(std::string(b.workText()), "Waiting for a writer...");
    const int writer = ::open(path("fifo").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "from\nthe fifo\n", 14), 14);
    ::close(writer);
    EXPECT_TRUE(b.waitForAllLines(loadContext()));
    EXPECT_EQ(lineTexts(b), (Lines{"from", "the fifo"}));
}

// T follows a file's end: what is appended comes into view as it is
// written, a rotated or truncated file is read again by its name, and a key
// ends the following (the file then stays as it was loaded).
TEST_F(Streaming, AFollowedFileShowsWhatIsAppendedAndIsReadAgainWhenRotated)
{
    std::string lines;
    for (int i = 1; i <= 40; ++i)
        lines += "line " + std::to_string(i) + "\n";
    write("log", lines);
    FileBuffer& b = buffer("log");
    b.load(loadContext());
    b.waitForAllLines(loadContext());
    viewKey(b, 'T');
    EXPECT_TRUE(b.following);
    ASSERT_TRUE(b.text.loader && b.text.loader->following());
    EXPECT_EQ(std::string(b.workText()), "Following the end (any key stops)");
    EXPECT_TRUE(viewUntil(b, [&] { return b.place.top == 40 - 23 && shown(24) == "line 40"; }))
        << "on the last page: top " << b.place.top << ", " << row(24);

    appendTo("log", "line 41\nline 42\n");
    EXPECT_TRUE(viewUntil(b, [&] { return b.text.count == 42 && b.place.top == 42 - 23 && shown(24) == "line 42"; }))
        << "the end followed: " << b.text.count << " lines, top " << b.place.top << ", " << row(24);

    // Rotated: the name now gives another file, which is read from its start.
    ASSERT_EQ(::rename(path("log").c_str(), path("log.1").c_str()), 0);
    appendTo("log", "fresh 1\n");
    EXPECT_TRUE(viewUntil(b, [&] { return lineTexts(b) == Lines{"fresh 1"} && shown(2) == "fresh 1"; })) << row(2);
    EXPECT_TRUE(b.following);
    // Truncated in place (as copytruncate does): read again from its start.
    ASSERT_EQ(::truncate(path("log").c_str(), 0), 0);
    appendTo("log", "cut\n");
    EXPECT_TRUE(viewUntil(b, [&] { return lineTexts(b) == Lines{"cut"} && shown(2) == "cut"; })) << row(2);
    EXPECT_TRUE(b.following);

    // Any key ends it; the lines are found to the end there is, and no more.
    viewKey(b, Key::Home);
    EXPECT_FALSE(b.following);
    EXPECT_TRUE(b.waitForAllLines(loadContext()));
    EXPECT_EQ(b.text.seen.state, LoadState::Complete);
    EXPECT_EQ(std::string(b.workText()), "");
}

// The same for a followed file appended to in random pieces: once its last
// line has its end, its lines are those of its bytes indexed whole.
TEST_F(Streaming, AFollowedFileAppendedToInRandomPiecesHasTheLinesOfItsBytesWhole)
{
    std::mt19937 random(11);
    const std::string bytes = randomLines(random, 8000, "\n\r") + "\n";
    const Lines whole = lineTexts(indexed(bytes));
    write("log", "");
    FileBuffer& b = buffer("log");
    b.following = true;
    b.load(loadContext());
    onTheEnd(b);
    ASSERT_TRUE(b.text.loader && b.text.loader->following());
    inRandomPieces(random, bytes, std::chrono::milliseconds(3), [&](const std::string& piece) { appendTo("log", piece); });
    EXPECT_TRUE(viewUntil(b, [&] { return lineTexts(b) == whole; })) << b.text.count << " lines of " << whole.size();
    EXPECT_TRUE(b.following);
}

// A followed file bigger than the read limit shows its last page at once,
// found back from its end before any line from its start: their numbers
// are not known then, and none shown is wrong (the gutter says "?", the
// top line the least it can be). What is appended shows as it comes; the
// loader holds line indexes, never the file's bytes. Once the lines from the
// start reach the last ones, the page shows their numbers.
TEST_F(Streaming, AFollowedFileBiggerThanTheReadLimitShowsItsLastPageAtOnce)
{
    constexpr std::uint64_t Limit = 4 << 20;
    setReadLimit(Limit);
    std::string bytes;
    std::int64_t lines = 0;
    while (bytes.size() < 4 * Limit)
        bytes += "line " + std::to_string(++lines) + " " + std::string(90, 'x') + "\n";
    write("big.log", bytes);
    viewChoices().lineNumbers = true;
    FileBuffer& b = followedHeld("big.log");
    ASSERT_TRUE(b.text.tailOnly());
    const auto line = [](std::int64_t n) { return "line " + std::to_string(n) + " x"; };
    EXPECT_EQ(afterGutter(row(24)).rfind("? " + line(lines), 0), 0u) << row(24);
    EXPECT_EQ(afterGutter(row(2)).rfind("? " + line(lines - 22), 0), 0u) << row(2);
    const std::string position = row(1).substr(0, 10);
    ASSERT_EQ(position.back(), '+') << row(1);
    EXPECT_GE(std::stoll(position), 1);
    EXPECT_LE(std::stoll(position), lines - 22) << row(1);

    appendTo("big.log", "appended 1\n");
    EXPECT_TRUE(viewUntil(b, [&] { return afterGutter(shown(24)) == "? appended 1"; })) << row(24);
    EXPECT_EQ(b.text.loader->progress().state, LoadState::Loading);
    EXPECT_LT(b.text.loader->heldBytes(), Limit / 2);

    b.text.loader->letLinesFromStartGo();
    EXPECT_TRUE(viewUntil(b, [&] { return !b.text.tailOnly(); }));
    EXPECT_EQ(b.text.count, lines + 1);
    EXPECT_EQ(b.place.top, lines + 1 - 23);
    EXPECT_EQ(afterGutter(shown(24)), std::to_string(lines + 1) + " appended 1");
    EXPECT_EQ(afterGutter(row(2)).rfind(std::to_string(lines - 21) + " " + line(lines - 21), 0), 0u) << row(2);
    const std::string top = std::to_string(lines - 21);
    EXPECT_EQ(row(1).substr(0, 10), std::string(10 - top.size(), ' ') + top) << row(1);
    EXPECT_LT(b.text.loader->heldBytes(), Limit);

    // Ctrl+C ends the following and no more; the file stays as it was
    // loaded, its lines all found.
    viewKey(b, Key::CtrlC);
    EXPECT_FALSE(b.following);
    EXPECT_TRUE(b.waitForAllLines(loadContext()));
    EXPECT_EQ(b.text.seen.state, LoadState::Complete);
    EXPECT_EQ(lineString(b, 0), "line 1 " + std::string(90, 'x'));
    EXPECT_EQ(b.place.top, lines + 1 - 23);
}

// The last lines join the lines from the start as if all had been found at
// once: taken over where those end in no layout state, found again where
// bold is on there or a comment of the syntax runs across; with CR LF line
// ends alike, and with what was appended while they were apart.
TEST_F(Streaming, AFollowedFilesLastLinesJoinItsIndexAsIfFoundAtOnce)
{
    write("vdr.set", "Style Source ( .c )\n{\n  RESERVED => int\n  OPENCOMMENT => /*\n  CLOSECOMMENT => */\n}\n");
    ASSERT_TRUE(styleSet().load(path("vdr.set").c_str()).ok);
    struct Case {
        const char* name;
        const char* end;
        const char* across;
    };
    for (const Case& c : {Case{"lf.log", "\n", ""}, Case{"crlf.log", "\r\n", ""}, Case{"bold.log", "\n", "\x02"},
                          Case{"comment.c", "\n", "/*"}}) {
        std::string bytes;
        for (int i = 0; bytes.size() < (3u << 20); ++i) {
            bytes += "int line " + std::to_string(i) + c.end;
            // Before the tail, which begins some pages before the end.
            if (i == 100000)
                bytes += c.across;
        }
        write(c.name, bytes);
        FileBuffer& file = followedHeld(c.name);
        ASSERT_TRUE(file.text.tailOnly()) << c.name;
        const std::string appended = std::string("appended \x13one") + c.end + "two";
        appendTo(c.name, appended);
        bytes += appended;
        EXPECT_TRUE(viewUntil(file, [&] { return file.text.bytes() == static_cast<std::int64_t>(bytes.size()); }))
            << c.name;
        file.text.loader->letLinesFromStartGo();
        EXPECT_TRUE(viewUntil(file, [&] { return !file.text.tailOnly(); })) << c.name;
        viewKey(file, Key::Down);
        EXPECT_TRUE(file.waitForAllLines(loadContext()));
        FileBuffer& whole = loaded(std::string("whole-") + c.name, bytes);
        ASSERT_EQ(file.text.count, whole.text.count) << c.name;
        for (std::int64_t i = 0; i < whole.text.count; ++i) {
            ASSERT_EQ(file.text.lineStart(i), whole.text.lineStart(i)) << c.name << " line " << i;
            ASSERT_EQ(file.text.line(i).state, whole.text.line(i).state) << c.name << " line " << i;
        }
        EXPECT_EQ(lineString(file, file.text.count - 1), "two") << c.name;
    }
}

// Past its first piece a mapped file's lines are found ahead of need: the
// threads that find them run nicer than the program, so that keys, painting
// and the terminal come first.
TEST_F(Streaming, AMappedFilesLinesPastItsFirstPieceAreFoundByNicerThreads)
{
    std::string bytes;
    for (int i = 0; bytes.size() < (2u << 20); ++i)
        bytes += "line " + std::to_string(i) + "\n";
    write("ahead.txt", bytes);
    const int mine = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    const auto nicerThreads = [&] {
        int nicer = 0;
        if (DIR* tasks = ::opendir("/proc/self/task")) {
            while (const dirent* entry = ::readdir(tasks))
                if (entry->d_name[0] != '.' &&
                    ::getpriority(PRIO_PROCESS, static_cast<id_t>(std::atoi(entry->d_name))) > mine)
                    ++nicer;
            ::closedir(tasks);
        }
        return nicer;
    };
    ASSERT_EQ(nicerThreads(), 0);
    Loader::holdLinesFromStart(true);
    FileBuffer& b = buffer("ahead.txt");
    b.load(loadContext());
    Loader::holdLinesFromStart(false);
    ASSERT_TRUE(b.text.loading());
    // Held after its first piece, the index's thread waits there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (nicerThreads() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(nicerThreads(), 1);
    // The program's own thread is as nice as it was.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), mine);
    b.text.loader->letLinesFromStartGo();
    ASSERT_TRUE(b.waitForAllLines(loadContext()));
    EXPECT_EQ(b.text.count, std::count(bytes.begin(), bytes.end(), '\n'));
}

// End on a file whose lines from the start are still being found shows its
// last lines at once, found back from its end, their numbers unknown; when
// the index reaches them the page stays on the same lines, now numbered, and
// is the page End gives once every line is found.
TEST_F(Streaming, EndShowsAMappedFilesLastPageAtOnceAndItsNumbersFollow)
{
    std::string bytes;
    for (int i = 0; bytes.size() < (3u << 20); ++i)
        bytes += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
    bytes += "last, unended";
    write("big.txt", bytes);
    Loader::holdLinesFromStart(true);
    FileBuffer& b = buffer("big.txt");
    b.load(loadContext());
    Loader::holdLinesFromStart(false);
    ASSERT_TRUE(b.text.loading());
    const auto page = [&] {
        std::vector<std::string> rows;
        for (int r = 2; r <= 24; ++r)
            rows.push_back(shown(r));
        return rows;
    };
    viewKey(b, Key::End);
    ASSERT_TRUE(b.text.tailOnly());
    EXPECT_EQ(shown(24), "last, unended");
    EXPECT_NE(text(1, 0, 10).find('+'), std::string::npos) << row(1);
    const std::vector<std::string> early = page();
    b.text.loader->letLinesFromStartGo();
    EXPECT_TRUE(viewUntil(b, [&] { return !b.text.loading(); }));
    EXPECT_FALSE(b.text.tailOnly());
    EXPECT_EQ(page(), early);
    const std::int64_t top = b.place.top;

    FileBuffer& whole = buffer("big.txt");
    whole.load(loadContext());
    ASSERT_TRUE(whole.waitForAllLines(loadContext()));
    viewKey(whole, Key::End);
    EXPECT_EQ(whole.place.top, top);
    EXPECT_EQ(page(), early);
    const std::string number = std::to_string(top + 1);
    EXPECT_EQ(row(1).substr(0, 10), std::string(10 - number.size(), ' ') + number) << row(1);

    // Loading stopped before the lines from the start reach the last ones:
    // those never join, and the lines are those found from the start again.
    Loader::holdLinesFromStart(true);
    FileBuffer& stopped = buffer("big.txt");
    stopped.load(loadContext());
    Loader::holdLinesFromStart(false);
    viewKey(stopped, Key::End);
    ASSERT_TRUE(stopped.text.tailOnly());
    stopped.text.stopLoading();
    EXPECT_TRUE(viewUntil(stopped, [&] { return !stopped.text.loading(); }));
    EXPECT_FALSE(stopped.text.tailOnly());
    EXPECT_EQ(shown(2), "line " + std::to_string(stopped.text.count - 23));
    viewKey(stopped, Key::Home);
    EXPECT_EQ(stopped.place.top, 0);
    EXPECT_EQ(shown(2), "line 0");
}

// A search whose match lies among a mapped file's last lines shows it at
// once, selected, as End shows them; the match keeps its line when the
// numbers come. A filter's lines wait for their numbers.
TEST_F(Streaming, ASearchMatchAmongAMappedFilesLastLinesShowsAtOnce)
{
    std::string bytes;
    for (int i = 0; bytes.size() < (3u << 20); ++i)
        bytes += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
    bytes += "the needle\nand after it\n";
    write("big.txt", bytes);
    const std::int64_t needle = std::count(bytes.begin(), bytes.end(), '\n') - 2;
    for (const bool filtered : {false, true}) {
        Loader::holdLinesFromStart(true);
        FileBuffer& b = buffer("big.txt");
        b.load(loadContext());
        Loader::holdLinesFromStart(false);
        ASSERT_TRUE(b.text.loading());
        if (filtered) {
            b.text.loader->letLinesFromStartGo();
            m_screen->pushText("line 1");
            m_screen->pushKeys({Key::Enter});
            viewKey(b, '&');
            ASSERT_TRUE(b.place.filter);
        }
        m_screen->pushText("needle");
        m_screen->pushKeys({Key::Enter});
        viewKey(b, 's');
        if (filtered) {
            // "line 1..." only: the needle's line is not shown.
            EXPECT_FALSE(b.text.tailOnly());
            EXPECT_EQ(b.place.selected, -1);
            continue;
        }
        ASSERT_TRUE(b.text.tailOnly());
        ASSERT_GE(b.place.selected, 0);
        EXPECT_EQ(lineString(b, b.place.selected), "the needle");
        EXPECT_EQ(b.place.matchColumn.value, 4);
        EXPECT_NE(text(1, 0, 10).find('+'), std::string::npos) << row(1);
        std::vector<std::string> early;
        for (int r = 2; r <= 24; ++r)
            early.push_back(shown(r));
        b.text.loader->letLinesFromStartGo();
        EXPECT_TRUE(viewUntil(b, [&] { return !b.text.loading(); }));
        EXPECT_FALSE(b.text.tailOnly());
        EXPECT_EQ(b.place.selected, needle);
        std::vector<std::string> late;
        for (int r = 2; r <= 24; ++r)
            late.push_back(shown(r));
        EXPECT_EQ(late, early);
    }
}

// An index that reaches the read limit before the last lines gives way to
// them: what is appended still shows, and a key that needs line numbers
// says that they are not known.
TEST_F(Streaming, AFollowedFileWhoseIndexReachesTheLimitFollowsItsLastLinesAlone)
{
    // The index of its four million lines takes 16 KiB; the tail's, a page.
    constexpr std::uint64_t Limit = 12 << 10;
    setReadLimit(Limit);
    std::string bytes;
    for (int i = 0; bytes.size() < (8u << 20); ++i)
        bytes += std::to_string(i % 10) + "\n";
    write("short.log", bytes);
    FileBuffer& b = buffer("short.log");
    b.following = true;
    b.load(loadContext());
    onTheEnd(b);
    appendTo("short.log", "appended\n");
    EXPECT_TRUE(viewUntil(b, [&] { return shown(24) == "appended"; })) << row(24);
    EXPECT_TRUE(b.text.tailOnly());
    EXPECT_LT(b.text.loader->heldBytes(), Limit);

    viewKey(b, Key::Home);
    EXPECT_EQ(status().rfind("** Line numbers unknown: the line index stopped before the last lines **", 0), 0u)
        << status();
    EXPECT_EQ(shown(24), "appended");
    viewKey(b, Key::Wake);
    EXPECT_EQ(status().rfind("** Line index stopped at the read limit of 12 KiB **", 0), 0u) << status();
}

// A file cut short before its lines were found: its missing pages read as
// zeros, loading says the file shrank, and * reads it again.
TEST_F(BufferFixture, AFileThatShrinksUnderItsIndexIsToldAndReadAgain)
{
    const std::string bytes(1 << 20, 'x');
    write("f.txt", bytes);
    const int fd = ::open(path("f.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::truncate(path("f.txt").c_str(), 0), 0);
    int error = 0;
    auto loader = Loader::mapFile(fd, bytes.size(), readLimit(), nullptr, error);
    ::close(fd);
    ASSERT_TRUE(loader);
    loader->waitFor([](const LoadProgress& p) { return p.ended(); }, 5000);
    EXPECT_EQ(loader->progress().state, LoadState::Shrank);

    FileBuffer& b = loaded("g.txt", std::string(3000, 'a') + "\nlast\n");
    ASSERT_EQ(b.text.count, 2);
    write("g.txt", "new\n");
    paintPage(b);
    viewKey(b, '*');
    b.waitForAllLines(loadContext());
    EXPECT_EQ(lineTexts(b), Lines{"new"});
    EXPECT_EQ(row(2).substr(0, 3), "new");
}

// A file of one piece is indexed as it is opened: its lines, or why there
// are none, are there when the loader is, with no wait; the same for a file
// cut short before it was read and for an index over the limit at once.
TEST_F(BufferFixture, ASmallFilesLinesAreThereWhenItIsOpened)
{
    const struct {
        const char* name;
        std::string bytes;
        bool truncated;
        std::uint64_t limit;
        LoadState state;
    } cases[] = {
        {"two lines", "first line of two\nsecond line\n", false, 0, LoadState::Complete},
        {"an unended line", "no line end", false, 0, LoadState::Complete},
        {"CR LF and CR line ends", "a\r\nb\rc\n", false, 0, LoadState::Complete},
        {"many short lines", std::string(30000, '\n'), false, 0, LoadState::Complete},
        {"cut short", std::string(4000, 'x'), true, 0, LoadState::Shrank},
        {"over the limit", "a\nb\n", false, 1, LoadState::Capped},
    };
    for (const auto& c : cases) {
        write("small.txt", c.bytes);
        const int fd = ::open(path("small.txt").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        if (c.truncated) {
            ASSERT_EQ(::truncate(path("small.txt").c_str(), 0), 0);
        }
        int error = 0;
        auto loader = Loader::mapFile(fd, c.bytes.size(), c.limit ? c.limit : readLimit(), nullptr, error);
        ::close(fd);
        ASSERT_TRUE(loader) << c.name;
        const LoadProgress p = loader->progress();
        EXPECT_EQ(p.state, c.state) << c.name;
        if (c.state == LoadState::Complete) {
            EXPECT_EQ(p.scanned, c.bytes.size()) << c.name;
        }
    }
}

// A mapped file's tail begins at the last line start at least TailBytes
// from its end, at the first one after that where there is none, and
// nearer where the index of its lines would take too much of the limit.
TEST_F(BufferFixture, AMappedFilesTailBeginsTailBytesBackAtALineStart)
{
    // Every LF but the last byte begins a line: they are counted back from
    // the end until the tail is long enough or holds enough lines.
    const auto expectedStart = [](const std::string& bytes, std::uint64_t limit) {
        std::uint64_t start = 0;
        std::uint64_t found = 0;
        for (std::uint64_t at = bytes.size() - 1; at-- > 0;) {
            if (bytes[at] != '\n')
                continue;
            start = at + 1;
            if (bytes.size() - start >= Loader::TailBytes || ++found * 8 >= limit / 8)
                break;
        }
        return start;
    };
    std::string lines;
    for (int i = 0; lines.size() < (1u << 20); ++i)
        lines += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
    const std::string longRun(Loader::TailBytes * 3, 'x');
    const struct {
        const char* name;
        std::string bytes;
        std::uint64_t limit;
    } cases[] = {
        {"short lines", lines, 0},
        {"an unended last line", lines + "unended", 0},
        {"one long line before the last lines", longRun + "\n" + lines.substr(0, 100000), 0},
        {"lines only near the end", longRun + lines.substr(0, 100000), 0},
        {"no line start", longRun + "\n", 0},
        {"a line start one byte short of TailBytes", longRun + "\nab\n" + std::string(Loader::TailBytes - 1, 'z'), 0},
        {"a line start just TailBytes back", longRun + "\na\n" + std::string(Loader::TailBytes, 'z'), 0},
        {"a limit the tail's lines would reach", lines, 64 << 10},
    };
    for (const auto& c : cases) {
        write("tail.txt", c.bytes);
        const int fd = ::open(path("tail.txt").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const std::uint64_t limit = c.limit ? c.limit : readLimit();
        int error = 0;
        Loader::holdLinesFromStart(true);
        auto loader = Loader::mapFile(fd, c.bytes.size(), limit, nullptr, error);
        Loader::holdLinesFromStart(false);
        ::close(fd);
        ASSERT_TRUE(loader) << c.name;
        EXPECT_EQ(loader->tailStart(), expectedStart(c.bytes, limit)) << c.name;
        loader->letLinesFromStartGo();
    }
}

// A big file's second half is found by a thread of its own and taken over
// when the first ends in no layout state; a bold left on at the middle makes
// the first thread go on alone. Either way the index is the one made at once.
TEST_F(BufferFixture, ABigFileIsIndexedInTwoHalvesAsAtOnce)
{
    for (const bool boldAcrossTheMiddle : {false, true}) {
        std::string bytes;
        for (int i = 0; bytes.size() < (66u << 20); ++i)
            bytes += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
        bytes[bytes.size() / 4] = '\x02';
        if (!boldAcrossTheMiddle)
            bytes[bytes.size() / 3] = '\x02';
        bytes += "\x13the end";
        FileBuffer& file = loaded("big.txt", bytes);
        FileBuffer& whole = indexed(bytes);
        ASSERT_EQ(file.text.count, whole.text.count) << boldAcrossTheMiddle;
        for (std::int64_t i = 0; i < whole.text.count; ++i) {
            ASSERT_EQ(file.text.lineStart(i), whole.text.lineStart(i)) << i;
            ASSERT_EQ(file.text.line(i).state, whole.text.line(i).state) << i;
        }
        EXPECT_EQ(lineString(file, file.text.count - 1), "\x13the end");
    }
}

TEST(LineIndexGrowth, AnIndexThatCannotGrowKeepsWhatItHas)
{
    LineIndex index(3);
    IndexScanner scanner(index, nullptr);
    const std::string bytes = "a\nb\nc\nd\n";
    EXPECT_FALSE(scanner.scan(bytes.data(), bytes.size(), true));
    index.publish();
    ASSERT_EQ(index.published(), 3u);
    EXPECT_EQ(index.publishedLast(), 4u);
}

// A mapped file's read limit is worked out from the most its index can
// take: no text, however its lines fall, makes the index take more.
TEST(LineIndexGrowth, NoTextMakesAnIndexBiggerThanItsMost)
{
    const auto linesOf = [](std::size_t bytes, std::size_t every) {
        std::string text(bytes, 'x');
        for (std::size_t at = every - 1; at < bytes; at += every)
            text[at] = '\n';
        return text;
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"nothing but line ends", std::string(3 << 20, '\n')},
        {"lines of one character", linesOf(3 << 20, 2)},
        {"lines of a block's length and a byte", linesOf(8 << 20, (256 << 10) + 1)},
        {"lines just too long for a block's count", linesOf(4 << 20, 65)},
        {"one line", std::string(1 << 20, 'x')},
    };
    for (const auto& c : cases) {
        LineIndex index;
        IndexScanner scanner(index, nullptr);
        ASSERT_TRUE(scanner.scan(c.bytes.data(), c.bytes.size(), true)) << c.name;
        EXPECT_LE(index.memoryUsed(), LineIndex::mostMemoryFor(c.bytes.size())) << c.name;
    }
}

} // namespace
