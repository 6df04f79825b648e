// Loading in the background: a stream's lines while it is read, when it
// ends, is stopped or reaches the read limit; a mapped file that shrinks
// under the index; an index that cannot grow.
#include "buffer_fixture.h"

#include "config.h"
#include "keys.h"
#include "lineindex.h"
#include "loader.h"

#include <fcntl.h>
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
        standardInputDescriptor() = 0;
        resetConfig();
        BufferFixture::TearDown();
    }

    FileBuffer& fromPipe()
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        m_writer = fds[1];
        standardInputDescriptor() = fds[0];
        FileBuffer& b = stdinBuffer();
        b.load();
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
        b.loader->waitFor([&](const LoadProgress& p) { return p.bytes >= std::uint64_t(bytes); }, 5000);
        b.catchUp();
    }

    int m_writer = -1;
};

TEST_F(Streaming, TheLastLineGrowsUntilTheInputEnds)
{
    FileBuffer& b = fromPipe();
    EXPECT_TRUE(b.loading());
    send("one\ntw");
    waitForBytes(b, 6);
    EXPECT_EQ(lineTexts(b), (Lines{"one", "tw"}));
    EXPECT_TRUE(b.loading());
    paintView(b, PaintAll);
    EXPECT_NE(row(1).find("2+"), std::string::npos) << row(1);
    // The bytes and the line index they take, as the read limit counts them.
    const std::string reading = "Reading... " + sizeText(6 + b.loader->index().memoryUsed()) + " (Ctrl+C stops)";
    EXPECT_EQ(status().rfind(reading, 0), 0u) << status();

    // A CR at the end of what came may be the start of a CR LF.
    send("o\r");
    waitForBytes(b, 8);
    send("\nthree");
    endInput();
    EXPECT_TRUE(b.waitForAllLines());
    EXPECT_FALSE(b.loading());
    EXPECT_EQ(lineTexts(b), (Lines{"one", "two", "three"}));
    viewKey(b, Key::Wake);
    EXPECT_NE(row(1).find("         3 "), std::string::npos) << row(1);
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
            b.loader->waitFor([](const LoadProgress&) { return false; }, 1);
    }
    waitForBytes(b, static_cast<std::int64_t>(ys.size()));
    ASSERT_EQ(b.bytes(), static_cast<std::int64_t>(ys.size()));
    paintView(b, PaintAll);
    const std::string shown = status();
    ASSERT_EQ(shown.rfind("Reading... ", 0), 0u) << shown;
    // "Reading... 2.9 MiB (Ctrl+C stops)": at least the bytes and eight a line.
    const double size = std::stod(shown.substr(11));
    const std::string unit = shown.substr(shown.find(' ', 11) + 1, 3);
    ASSERT_EQ(unit, "MiB") << shown;
    EXPECT_GE(size * 1024 * 1024 * 1.05, static_cast<double>(ys.size() + 8 * Lines)) << shown;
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
    while (b.loader->progress().state == LoadState::Loading) {
        if (::write(m_writer, lines.data(), lines.size()) < 0)
            b.loader->waitFor([](const LoadProgress&) { return false; }, 1);
    }
    EXPECT_TRUE(b.waitForAllLines());
    EXPECT_EQ(b.loader->progress().state, LoadState::Capped);
    EXPECT_GT(b.bytes(), 0);
    EXPECT_LE(static_cast<std::uint64_t>(b.bytes()) + b.loader->index().memoryUsed(), Limit);
    EXPECT_EQ(lineString(b, 0), "line 0");
    viewKey(b, Key::Wake);
    EXPECT_EQ(status().rfind("** Reading stopped at the read limit of 2 MiB **", 0), 0u) << status();
    // The message stays until the next one.
    EXPECT_EQ(StatusLine::messageTicks(), 0);
}

TEST_F(Streaming, AFifoWaitsForItsWriterWithoutBlocking)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    FileBuffer& b = buffer("fifo");
    EXPECT_EQ(std::string(b.load().problem), "");
    EXPECT_TRUE(b.loading());
    EXPECT_EQ(std::string(b.workText()), "Waiting for a writer...");
    const int writer = ::open(path("fifo").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "from\nthe fifo\n", 14), 14);
    ::close(writer);
    EXPECT_TRUE(b.waitForAllLines());
    EXPECT_EQ(lineTexts(b), (Lines{"from", "the fifo"}));
}

// T follows a file's end: what is appended comes into view as it is
// written, a truncated or rotated file is read again by its name, and a key
// ends the following (the file is then read to its end as it is).
TEST_F(Streaming, AFollowedFileShowsWhatIsAppendedAndIsReadAgainWhenRotated)
{
    std::string lines;
    for (int i = 1; i <= 40; ++i)
        lines += "line " + std::to_string(i) + "\n";
    write("log", lines);
    FileBuffer& b = buffer("log");
    b.load();
    b.waitForAllLines();
    viewKey(b, 'T');
    EXPECT_TRUE(b.following);
    ASSERT_TRUE(b.loader && b.loader->following());
    EXPECT_EQ(b.top, 40 - 23) << "on the last page";
    EXPECT_EQ(std::string(b.workText()), "Following the end (any key stops)");

    const auto appendTo = [&](const char* name, const std::string& text) {
        const int fd = ::open(path(name).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        ::close(fd);
    };
    appendTo("log", "line 41\nline 42\n");
    waitForBytes(b, static_cast<std::int64_t>(lines.size()) + 16);
    viewKey(b, Key::Wake);
    EXPECT_EQ(b.count, 42);
    EXPECT_EQ(b.top, 42 - 23) << "the end followed";
    EXPECT_EQ(row(24).substr(0, 7), "line 42");

    // Rotated: the name now gives another file, which is read from its start.
    ASSERT_EQ(::rename(path("log").c_str(), path("log.1").c_str()), 0);
    appendTo("log", "fresh 1\n");
    b.loader->waitFor([](const LoadProgress& p) { return p.ended(); }, 5000);
    b.catchUp();
    EXPECT_EQ(b.seen.state, LoadState::Replaced);
    viewKey(b, Key::Wake);
    waitForBytes(b, 8);
    EXPECT_EQ(lineTexts(b), (Lines{"fresh 1"}));
    EXPECT_TRUE(b.following);

    // Any key ends it; the loader reads to the end there is and stops.
    viewKey(b, Key::Home);
    EXPECT_FALSE(b.following);
    EXPECT_TRUE(b.waitForAllLines());
    EXPECT_EQ(b.seen.state, LoadState::Complete);
    EXPECT_EQ(std::string(b.workText()), "");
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
    ASSERT_EQ(b.count, 2);
    write("g.txt", "new\n");
    b.redraw();
    viewKey(b, '*');
    b.waitForAllLines();
    EXPECT_EQ(lineTexts(b), Lines{"new"});
    EXPECT_EQ(row(2).substr(0, 3), "new");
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
        ASSERT_EQ(file.count, whole.count) << boldAcrossTheMiddle;
        for (std::int64_t i = 0; i < whole.count; ++i) {
            ASSERT_EQ(file.lineStart(i), whole.lineStart(i)) << i;
            ASSERT_EQ(file.line(i).state, whole.line(i).state) << i;
        }
        EXPECT_EQ(lineString(file, file.count - 1), "\x13the end");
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
    EXPECT_EQ(index.offset(2), 4u);
}

} // namespace
