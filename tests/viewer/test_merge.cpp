// Files merged by the times of their lines: the order (ties, lines without
// a time, line ends), where each merged line came from, and files that grow,
// are rotated or truncated while they are followed.

#include "merge.h"
#include "random_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class Merging : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vdr-merge-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
    void TearDown() override
    {
        m_merge.reset();
        if (m_fd >= 0)
            ::close(m_fd);
        std::system(("rm -rf '" + m_dir + "'").c_str());
        ::unsetenv("TZ");
        ::tzset();
    }

    std::string write(const std::string& name, const std::string& bytes, bool append = false)
    {
        std::ofstream(m_dir + "/" + name, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) << bytes;
        return m_dir + "/" + name;
    }

    void start(const std::vector<std::string>& names, bool follow = false)
    {
        std::vector<MergeSource> sources;
        for (const std::string& n : names)
            sources.push_back({m_dir + "/" + n, n, {}});
        m_merge = Merge::start(sources, follow, m_fd);
        ASSERT_TRUE(m_merge);
    }

    // The merged text to its end.
    std::string all()
    {
        std::string text;
        char piece[4096];
        for (ssize_t n; (n = ::read(m_fd, piece, sizeof piece)) > 0;)
            text.append(piece, static_cast<std::size_t>(n));
        return text;
    }

    // Text as a merge of its file alone gives it: its lines as the line
    // index finds them (a CR LF is one line end), each ended by an LF.
    static std::string linesOf(const std::string& bytes)
    {
        std::string lines;
        std::size_t from = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c != '\n' && c != '\r' && c != '\0')
                continue;
            lines += bytes.substr(from, i - from) + "\n";
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            from = i + 1;
        }
        if (from < bytes.size())
            lines += bytes.substr(from) + "\n";
        return lines;
    }

    // The merged text to its end, or once more than bytes have come.
    std::string atMost(std::size_t bytes)
    {
        std::string text;
        char piece[4096];
        for (ssize_t n; text.size() <= bytes && (n = ::read(m_fd, piece, sizeof piece)) > 0;)
            text.append(piece, static_cast<std::size_t>(n));
        return text;
    }

    // The merged text, once it has at least lines lines (10 s at most).
    std::string until(std::size_t lines)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (static_cast<std::size_t>(std::count(m_text.begin(), m_text.end(), '\n')) < lines &&
               std::chrono::steady_clock::now() < deadline) {
            struct pollfd p = {m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char piece[4096];
            const ssize_t n = ::read(m_fd, piece, sizeof piece);
            if (n <= 0)
                break;
            m_text.append(piece, static_cast<std::size_t>(n));
        }
        return m_text;
    }

    std::string m_dir;
    std::string m_text;
    std::shared_ptr<Merge> m_merge;
    int m_fd = -1;
};

} // namespace

TEST_F(Merging, OrderByTimeTiesAndLinesWithoutATime)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string merged;
        std::vector<std::pair<int, int>> origins;
    };
    const Case cases[] = {
        {"interleaved by time, ties in the files' order",
         {"2024-01-01T00:00:01Z a1\n2024-01-01T00:00:03Z a2\n", "2024-01-01T00:00:01Z b1\n2024-01-01T00:00:02Z b2\n"},
         "2024-01-01T00:00:01Z a1\n2024-01-01T00:00:01Z b1\n2024-01-01T00:00:02Z b2\n2024-01-01T00:00:03Z a2\n",
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"a stack trace stays with its record",
         {"2024-01-01T00:00:01Z error\n  at f()\n  at g()\n2024-01-01T00:00:05Z a\n",
          "2024-01-01T00:00:02Z b\n"},
         "2024-01-01T00:00:01Z error\n  at f()\n  at g()\n2024-01-01T00:00:02Z b\n2024-01-01T00:00:05Z a\n",
         {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {0, 3}}},
        {"untimed lines before a file's first time come first",
         {"2024-01-01T00:00:01Z a\n", "header\n2024-01-01T00:00:00Z b\n"},
         "header\n2024-01-01T00:00:00Z b\n2024-01-01T00:00:01Z a\n",
         {{1, 0}, {1, 1}, {0, 0}}},
        {"CR LF, a lone CR and a last line without its end",
         {"2024-01-01T00:00:01Z a\r\n2024-01-01T00:00:04Z c\rx", "2024-01-01T00:00:02Z b"},
         "2024-01-01T00:00:01Z a\n2024-01-01T00:00:02Z b\n2024-01-01T00:00:04Z c\nx\n",
         {{0, 0}, {1, 0}, {0, 1}, {0, 2}}},
        {"mixed forms, an empty file",
         {"Jan  1 00:00:03 host syslog\n", "", "1704067201 epoch\n[01/Jan/2024:00:00:02 +0000] web\n"},
         "1704067201 epoch\n[01/Jan/2024:00:00:02 +0000] web\nJan  1 00:00:03 host syslog\n",
         {{2, 0}, {2, 1}, {0, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.files.size(); ++i)
            names.push_back(std::to_string(i) + ".log");
        for (std::size_t i = 0; i < c.files.size(); ++i)
            write(names[i], c.files[i]);
        // The syslog line's year comes from its file's time.
        std::system(("touch -d 2024-06-01 '" + m_dir + "/0.log'").c_str());
        start(names);
        EXPECT_EQ(all(), c.merged) << c.what;
        ASSERT_EQ(m_merge->merged(), static_cast<std::int64_t>(c.origins.size())) << c.what;
        for (std::size_t i = 0; i < c.origins.size(); ++i) {
            const MergeOrigin o = m_merge->origin(static_cast<std::int64_t>(i));
            EXPECT_EQ(std::make_pair(o.source, static_cast<int>(o.line)), c.origins[i]) << c.what << " line " << i;
        }
        EXPECT_EQ(m_merge->origin(static_cast<std::int64_t>(c.origins.size())).source, -1);
        ::close(m_fd);
        m_fd = -1;
    }
}

TEST_F(Merging, AFileThatCannotBeOpenedIsLeftOutAndTold)
{
    write("a.log", "2024-01-01T00:00:01Z a\n");
    start({"a.log", "missing.log"});
    EXPECT_EQ(all(), "2024-01-01T00:00:01Z a\n");
    EXPECT_EQ(m_merge->problem(), "missing.log: No such file or directory");
}

TEST_F(Merging, LongLinesAcrossReadPieces)
{
    const std::string longLine = "2024-01-01T00:00:02Z " + std::string(3 << 20, 'x') + "\n";
    write("a.log", longLine + "2024-01-01T00:00:04Z a\n");
    write("b.log", "2024-01-01T00:00:03Z b\n");
    start({"a.log", "b.log"});
    EXPECT_EQ(all(), longLine + "2024-01-01T00:00:03Z b\n2024-01-01T00:00:04Z a\n");
}

// The first read piece (1 MiB) ends just after a CR LF: the line ends after
// it are still found, CRs included, to the last line without its end.
TEST_F(Merging, CRLFLinesAfterAPieceThatEndsAtALineEnd)
{
    const std::string head = "2024-01-01T00:00:01Z ";
    const std::string first = head + std::string((1 << 20) - head.size() - 2, 'x');
    write("a.log", first + "\r\n2024-01-01T00:00:02Z b\r\n2024-01-01T00:00:03Z c\rd\r\ne");
    start({"a.log"});
    EXPECT_EQ(all(), first + "\n2024-01-01T00:00:02Z b\n2024-01-01T00:00:03Z c\nd\ne\n");
}

// Random short lines ended by LF, CR, CR LF or NUL, over files whose sizes
// put the first read's end (1 MiB) in every kind of place: a file alone
// comes out as its lines, each once, in order.
TEST_F(Merging, RandomLineEndsAroundTheReadsEnd)
{
    std::mt19937 random(27);
    for (int round = 0; round < 24; ++round) {
        const std::string bytes = randomLines(random, (1 << 20) - 48 + static_cast<std::size_t>(round) * 4, std::string_view("\n\r\0", 3));
        const std::string expected = linesOf(bytes);
        write("r.log", bytes);
        start({"r.log"});
        const std::string got = atMost(expected.size() + 1);
        const auto same = std::mismatch(expected.begin(), expected.end(), got.begin(), got.end()).first;
        ASSERT_TRUE(got == expected) << "a file of " << bytes.size() << " bytes: the merge differs after "
                                     << same - expected.begin() << " of its " << expected.size() << " bytes";
        ::close(m_fd);
        m_fd = -1;
    }
}

TEST_F(Merging, FollowedFilesGrowInOrderAndAreReadAgainWhenRotatedOrTruncated)
{
    write("a.log", "2024-01-01T00:00:01Z a1\n");
    write("b.log", "2024-01-01T00:00:02Z b1\n");
    start({"a.log", "b.log"}, true);
    EXPECT_EQ(until(2), "2024-01-01T00:00:01Z a1\n2024-01-01T00:00:02Z b1\n");
    // A line without a time goes with its record; a line without its end
    // waits for it.
    write("a.log", "2024-01-01T00:00:03Z a2\n  detail\n2024-01-01T00:00:05Z a", true);
    write("b.log", "2024-01-01T00:00:04Z b2\n", true);
    const std::string grown = until(5);
    EXPECT_EQ(grown.substr(grown.find("b1\n") + 3), "2024-01-01T00:00:03Z a2\n  detail\n2024-01-01T00:00:04Z b2\n");
    write("a.log", "3\n", true);
    EXPECT_NE(until(6).find("2024-01-01T00:00:05Z a3\n"), std::string::npos);
    // Rotated: the old file's name taken by a new one, read from its start.
    ASSERT_EQ(std::rename((m_dir + "/a.log").c_str(), (m_dir + "/a.log.1").c_str()), 0);
    write("a.log", "2024-01-01T00:00:06Z new a1\n");
    EXPECT_NE(until(7).find("2024-01-01T00:00:06Z new a1\n"), std::string::npos);
    EXPECT_EQ(m_merge->origin(6).source, 0);
    EXPECT_EQ(m_merge->origin(6).line, 0);
    // Truncated in place, then written again.
    ::truncate((m_dir + "/b.log").c_str(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    write("b.log", "2024-01-01T00:00:07Z new b1\n", true);
    EXPECT_NE(until(8).find("2024-01-01T00:00:07Z new b1\n"), std::string::npos);
    EXPECT_EQ(m_merge->origin(7).line, 0);
    // Once it stops following, the stream ends.
    m_merge->stopFollowing();
    EXPECT_EQ(all(), "");
    EXPECT_EQ(std::count(m_text.begin(), m_text.end(), '\n'), 8);
}

// A writer may send a CR LF line end in two writes: while followed, a line
// ended by a CR waits for the byte after it, so the LF makes no empty line.
// Once the files are no longer followed, a CR at the end ends its line.
TEST_F(Merging, AFollowedLineEndedByACRWaitsForTheByteAfterIt)
{
    write("a.log", "2024-01-01T00:00:01Z a1\r\n");
    start({"a.log"}, true);
    EXPECT_EQ(until(1), "2024-01-01T00:00:01Z a1\n");
    write("a.log", "2024-01-01T00:00:02Z a2\r", true);
    // Several looks at the file go by with the CR as its last byte.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    write("a.log", "\n2024-01-01T00:00:03Z a3\r\n2024-01-01T00:00:04Z a4\r", true);
    EXPECT_EQ(until(3), "2024-01-01T00:00:01Z a1\n2024-01-01T00:00:02Z a2\n2024-01-01T00:00:03Z a3\n");
    m_merge->stopFollowing();
    EXPECT_EQ(all(), "2024-01-01T00:00:04Z a4\n");
}

// While followed, a file grows by random pieces, cut anywhere (between a CR
// and its LF too), the merge looking at it every 10 ms: once it is no longer
// followed, it has given the file's lines, each once.
TEST_F(Merging, AFollowedFileGrownByRandomPieces)
{
    std::mt19937 random(31);
    const std::string bytes = randomLines(random, 6000, std::string_view("\n\r\0", 3));
    write("r.log", "");
    start({"r.log"}, true);
    inRandomPieces(random, bytes, std::chrono::milliseconds(12), [&](const std::string& piece) { write("r.log", piece, true); });
    // The merge has looked at the whole file before it stops following.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_merge->stopFollowing();
    const std::string expected = linesOf(bytes);
    EXPECT_EQ(atMost(expected.size() + 1), expected);
}

TEST(MergeLabels, NamesCutAndTaggedWhenTheyClash)
{
    EXPECT_EQ(mergeLabels({"/var/log/app.log", "db.log", "frontend-server.log"}),
              (std::vector<std::string>{"app.log", "db.log", "frontend"}));
    EXPECT_EQ(mergeLabels({"a/server-east.log", "b/server-east.log", "server-west.log"}),
              (std::vector<std::string>{"1:server", "2:server", "3:server"}));
    EXPECT_EQ(mergeLabels({"日本語のログファイル.log"}), (std::vector<std::string>{"日本語のログファ"}));
}
