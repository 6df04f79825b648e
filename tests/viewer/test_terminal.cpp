#include "console.h"
#include "keys.h"
#include "memconsole.h"
#include "screenlock.h"
#include "terminal/terminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

// The ncurses console on a pseudo-terminal: a child process makes the
// terminal its controlling one and runs the console; the test, on the
// other side, changes the size, types and sends signals. The child writes
// what it saw, one line per step, to a pipe; a thread drains what curses
// draws, so that the child never blocks on a full terminal.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        m_slave = ::ptsname(m_master);
        setSize(80, 25);
    }
    ~PseudoTerminal()
    {
        if (m_drain.joinable())
            m_drain.join();
        ::close(m_master);
    }

    void setSize(int columns, int rows)
    {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        ::ioctl(m_master, TIOCSWINSZ, &ws);
    }
    void type(const char* bytes) { [[maybe_unused]] const ssize_t n = ::write(m_master, bytes, std::strlen(bytes)); }

    // Runs body in the child on the console; returns at once.
    // locale, when given, is the child's LC_ALL.
    template <typename Body>
    void run(Body body, const char* locale = nullptr)
    {
        int results[2];
        ASSERT_EQ(::pipe(results), 0);
        m_child = ::fork();
        ASSERT_GE(m_child, 0);
        if (m_child == 0) {
            ::close(results[0]);
            ::setsid();
            const int slave = ::open(m_slave.c_str(), O_RDWR);
            ::setenv("TERM", "xterm-256color", 1);
            if (locale)
                ::setenv("LC_ALL", locale, 1);
            std::string error;
            std::unique_ptr<ConsoleBackend> console = slave >= 0 && ScreenLock::create() ? openTerminal(error) : nullptr;
            std::string said = console ? "ready\n" : "no console: " + error + "\n";
            [[maybe_unused]] ssize_t n = ::write(results[1], said.data(), said.size());
            if (console)
                body(*console, results[1]);
            console.reset();
            ::_exit(0);
        }
        ::close(results[1]);
        m_results = results[0];
        m_drain = std::thread([this] {
            char bytes[4096];
            for (ssize_t n; (n = ::read(m_master, bytes, sizeof bytes)) > 0;)
                m_shown.append(bytes, static_cast<std::size_t>(n));
        });
    }

    // The next line the child wrote, without its end; "" at its end.
    std::string line()
    {
        std::string text;
        char c;
        while (::read(m_results, &c, 1) == 1 && c != '\n')
            text += c;
        return text;
    }

    int wait()
    {
        int status = 0;
        ::waitpid(m_child, &status, 0);
        ::close(m_results);
        return status;
    }

    pid_t child() const { return m_child; }
    int master() const { return m_master; }

    // Every byte the child sent to the terminal, once it has ended.
    const std::string& shown()
    {
        if (m_drain.joinable())
            m_drain.join();
        return m_shown;
    }

private:
    int m_master = -1;
    std::string m_slave;
    pid_t m_child = -1;
    int m_results = -1;
    std::thread m_drain;
    std::string m_shown;
};

void say(int fd, const std::string& text)
{
    const std::string line = text + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
}

std::string sizeOf(const ConsoleBackend& console)
{
    Cell corner;
    console.readCells(1, 1, 1, 1, &corner);
    return std::to_string(console.width()) + "x" + std::to_string(console.height()) + " " +
           (corner.ch == U'Z' ? "Z" : "-");
}

// The keys until a letter, each size change as the size it gave; a cell is
// written first, to see whether a change of size keeps it.
void keysUntilLetter(ConsoleBackend& console, int fd)
{
    const Cell z{U'Z', 0x1E};
    console.writeCells(1, 1, 1, 1, &z);
    std::string seen;
    for (int key = console.readKey();; key = console.readKey()) {
        if (key == Key::Resize) {
            seen = "resize " + sizeOf(console);
            continue;
        }
        say(fd, seen + (seen.empty() ? "" : ", ") + "key " + Key::name(key));
        return;
    }
}

TEST(Terminal, TakesEachNewSizeAndGivesTheResizeKey)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds a signal back until the thread next calls into
    // it, so the key typed after a size change may be read before the size
    // is taken: the order this test checks is the kernel's, which it keeps
    // only without the sanitizer.
    GTEST_SKIP() << "signal handlers run late under ThreadSanitizer";
#endif
    PseudoTerminal pty;
    pty.run([](ConsoleBackend& console, int fd) {
        say(fd, sizeOf(console));
        for (int step = 0; step < 4; ++step)
            keysUntilLetter(console, fd);
    });
    ASSERT_EQ(pty.line(), "ready");
    EXPECT_EQ(pty.line(), "80x25 -");
    // One size at a time, then many at once: each ends in the last size,
    // and nothing of the old screen is kept (the screens paint every cell
    // anew on the Resize key).
    const struct {
        std::vector<std::pair<int, int>> sizes;
        const char* expected;
    } cases[] = {
        {{{100, 40}}, "resize 100x40 -, key a"},
        {{{60, 3}}, "resize 60x3 -, key a"},
        {{{30, 7}, {200, 90}, {1, 1}, {81, 6}, {120, 50}, {90, 30}}, "resize 90x30 -, key a"},
        {{}, "key a"},
    };
    for (const auto& c : cases) {
        // The child waits for a key: the sizes change while it waits.
        for (auto [columns, rows] : c.sizes)
            pty.setSize(columns, rows);
        pty.type("a");
        EXPECT_EQ(pty.line(), c.expected);
    }
    EXPECT_EQ(pty.wait(), 0);
}

TEST(Terminal, AQuitSignalGivesTheQuitKeyUntilItIsObeyed)
{
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        PseudoTerminal pty;
        pty.run([](ConsoleBackend& console, int fd) {
            say(fd, "signal " + std::to_string(console.quitSignal()));
            const int key = console.readKey();
            say(fd, Key::name(key) + " signal " + std::to_string(console.quitSignal()));
            // Asked again and again, the quit key is given a while, then the
            // reader gives up rather than let a caller spin.
            int asked = 1;
            try {
                while (console.readKey() == Key::AltX && asked < 1000)
                    ++asked;
                say(fd, "no end");
            } catch (const std::runtime_error& e) {
                say(fd, std::string(e.what()) + (asked > 1 ? " after more" : " at once"));
            }
        });
        ASSERT_EQ(pty.line(), "ready");
        EXPECT_EQ(pty.line(), "signal 0");
        ::kill(pty.child(), sig);
        EXPECT_EQ(pty.line(), "Alt+X signal " + std::to_string(sig));
        EXPECT_EQ(pty.line(), "the quit key was not obeyed after more");
        EXPECT_EQ(pty.wait(), 0);
    }
}

// An exception that nobody catches, in any thread, ends the program with
// code 2 and its text on standard error, once the terminal is given back:
// the mouse report off, the alternate screen left, the modes of before.
TEST(Terminal, AnExceptionNobodyCatchesGivesTheTerminalBackAndEndsWithCode2)
{
    PseudoTerminal pty;
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.master(), &before), 0);
    pty.run([](ConsoleBackend&, int fd) {
        ::dup2(fd, STDERR_FILENO);
        std::thread([] { throw std::runtime_error("lost \x1b[2J"); }).join();
    });
    ASSERT_EQ(pty.line(), "ready");
    EXPECT_EQ(pty.line(), "\r");
    EXPECT_EQ(pty.line(), "vdr: lost ?[2J");
    const int status = pty.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::string& shown = pty.shown();
    const std::size_t taken = shown.rfind("\x1b[?1000h");
    ASSERT_NE(taken, std::string::npos);
    EXPECT_NE(shown.find("\x1b[?1006l\x1b[?1002l\x1b[?1000l", taken), std::string::npos);
    EXPECT_NE(shown.find("\x1b[?1049l", taken), std::string::npos);
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.master(), &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(after.c_iflag & (ICRNL | IXON), before.c_iflag & (ICRNL | IXON));
}

// What curses holds as the terminal's screen for a row's first columns,
// cell by cell, each cell's characters as UTF-8 between bars.
std::string shownRow(int row, int columns)
{
    std::string text = "|";
    for (int column = 0; column < columns; ++column) {
        cchar_t cell;
        wchar_t chars[CCHARW_MAX + 1] = {};
        attr_t attrs;
        short pair;
        if (mvwin_wch(curscr, row - 1, column, &cell) == ERR || getcchar(&cell, chars, &attrs, &pair, nullptr) == ERR)
            return text + "(none)";
        for (const wchar_t* c = chars; *c; ++c)
            text += utf8(static_cast<char32_t>(*c));
        text += "|";
    }
    return text;
}

// A wide character takes two columns as one glyph, a mark joins its cell;
// cut in two by the edge or by a later write, a wide character shows as a
// blank. Under a locale that is not UTF-8 each cell is drawn on its own,
// marks left out.
TEST(Terminal, DrawsWideCharactersAndMarksWholeUnderUtf8Only)
{
    const struct {
        const char* locale;
        const char* drawn;
        const char* leftHalfOverwritten;
        const char* rightHalfOverwritten;
        const char* rightHalfWrittenAgain;
    } cases[] = {
        {"C.UTF-8", "|a|中|中|e\u0301| |b|x| |", "|a|y| |e\u0301| |b|x| |", "|a| |z|e\u0301| |b|x| |",
         "|a|中|中|e\u0301| |b|x| |"},
        {"C", "|a|中| |e| |b|x|中|", "|a|y| |e| |b|x|中|", "|a|中|z|e| |b|x|中|", "|a|中| |e| |b|x|中|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        PseudoTerminal pty;
        pty.setSize(8, 3);
        pty.run(
            [](ConsoleBackend& console, int fd) {
                constexpr char32_t R = Cell::WideRight;
                Cell accented{U'e', 0x07};
                accented.addMark(U'\u0301');
                const Cell row[] = {{U'a'}, {U'中'}, {R}, accented, {R}, {U'b'}, {U'x'}, {U'中'}};
                console.writeCells(1, 1, 8, 1, row);
                console.present();
                say(fd, shownRow(1, 8));
                const Cell y{U'y'};
                console.writeCells(2, 1, 2, 1, &y);
                console.present();
                say(fd, shownRow(1, 8));
                console.writeCells(1, 1, 8, 1, row);
                const Cell z{U'z'};
                console.writeCells(3, 1, 3, 1, &z);
                console.present();
                say(fd, shownRow(1, 8));
                console.writeCells(3, 1, 3, 1, &row[2]);
                console.present();
                say(fd, shownRow(1, 8));
            },
            c.locale);
        ASSERT_EQ(pty.line(), "ready");
        EXPECT_EQ(pty.line(), c.drawn);
        EXPECT_EQ(pty.line(), c.leftHalfOverwritten);
        EXPECT_EQ(pty.line(), c.rightHalfOverwritten);
        EXPECT_EQ(pty.line(), c.rightHalfWrittenAgain);
        EXPECT_EQ(pty.wait(), 0);
    }
}

// A zero-width joiner is kept in the model but never sent: a terminal that
// joins what follows it into its cell would put the rest of the row where
// curses does not think it is. Other marks go with their character.
TEST(Terminal, NeverSendsAZeroWidthJoiner)
{
    PseudoTerminal pty;
    pty.setSize(8, 3);
    pty.run(
        [](ConsoleBackend& console, int fd) {
            constexpr char32_t R = Cell::WideRight;
            Cell man{U'\U0001F468'};
            man.addMark(U'\u200D');
            Cell woman{U'\U0001F469'};
            woman.addMark(U'\u200D');
            woman.addMark(U'\u0301');
            const Cell row[] = {man, {R}, woman, {R}, {U'\U0001F467'}, {R}, {U'x'}, {U'y'}};
            console.writeCells(1, 1, 8, 1, row);
            console.present();
            say(fd, shownRow(1, 8));
            Cell back[8];
            console.readCells(1, 1, 8, 1, back);
            say(fd, back[0] == man && back[2] == woman ? "kept" : "lost");
        },
        "C.UTF-8");
    ASSERT_EQ(pty.line(), "ready");
    EXPECT_EQ(pty.line(), "|\U0001F468|\U0001F468|\U0001F469\u0301|\U0001F469\u0301|\U0001F467|\U0001F467|x|y|");
    EXPECT_EQ(pty.line(), "kept");
    EXPECT_EQ(pty.wait(), 0);
}

} // namespace

namespace {

// Whole rows moved by copyCells are scrolled on the terminal: afterwards the
// terminal and the console's own cells both show the rows moved, and the
// rows they left keep what they showed, as a copy leaves them.
TEST(Terminal, CopiedRowsShowMovedOnTheTerminalAndInTheModel)
{
    const struct {
        const char* what;
        int top, bottom, row;
        const char* rows; // the first cell of each row afterwards
    } cases[] = {
        {"up by one", 2, 4, 1, "bcdde"},
        {"down by one", 1, 3, 2, "aabce"},
        {"up by two", 4, 5, 2, "adede"},
        {"down by two", 2, 3, 4, "abcbc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal pty;
        pty.setSize(8, 5);
        pty.run(
            [&c](ConsoleBackend& console, int fd) {
                for (int row = 1; row <= 5; ++row) {
                    const Cell cells[8] = {{static_cast<char32_t>(U'a' + row - 1)}, {U'-'}, {U'-'}, {U'-'},
                                           {U'-'},                                {U'-'}, {U'-'}, {U'|'}};
                    console.writeCells(1, row, 8, row, cells);
                }
                console.present();
                console.copyCells(1, c.top, 8, c.bottom, 1, c.row);
                console.present();
                std::string shown, model;
                for (int row = 1; row <= 5; ++row) {
                    const std::string text = shownRow(row, 8);
                    shown += text.substr(1, 1) + (text == "|" + text.substr(1, 1) + "|-|-|-|-|-|-|||" ? "" : "?");
                    Cell first;
                    console.readCells(1, row, 1, row, &first);
                    model += static_cast<char>(first.ch);
                }
                say(fd, shown);
                say(fd, model);
            },
            "C.UTF-8");
        ASSERT_EQ(pty.line(), "ready");
        EXPECT_EQ(pty.line(), c.rows) << "the terminal";
        EXPECT_EQ(pty.line(), c.rows) << "the model";
        EXPECT_EQ(pty.wait(), 0);
    }
}

} // namespace

namespace {

TEST(Terminal, Base64IsTheStandardsPaddedForm)
{
    const struct {
        std::string bytes;
        const char* encoded;
    } cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64(c.bytes.data(), c.bytes.size()), c.encoded) << c.bytes;
}

// The clipboard text reaches the terminal only inside the program's own
// OSC 52 sequence, in base64: a sequence in the text is never sent as one.
TEST(Terminal, TheClipboardTextGoesOutInBase64InsideOneSequence)
{
    const std::string text = "a\tb\n\x1b[2J\x07\x1b]52;c;eA==\x07 é\n";
    PseudoTerminal pty;
    pty.run([&text](ConsoleBackend& console, int fd) {
        say(fd, console.setClipboard(text.data(), text.size()) ? "sent" : "not sent");
    });
    ASSERT_EQ(pty.line(), "ready");
    EXPECT_EQ(pty.line(), "sent");
    EXPECT_EQ(pty.wait(), 0);
    const std::string& shown = pty.shown();
    EXPECT_NE(shown.find("\x1b]52;c;" + base64(text.data(), text.size()) + "\x07"), std::string::npos);
    EXPECT_EQ(shown.find("\x1b]52;c;eA=="), std::string::npos);
    EXPECT_EQ(shown.find("\x1b[2J\x07"), std::string::npos);
}

} // namespace
