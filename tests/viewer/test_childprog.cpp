#include "childprog.h"
#include "console.h"
#include "memconsole.h"
#include "statusline.h"

#include "../lib/cwd_sandbox.h"
#include "../lib/scoped_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(ShellQuote, EveryNameBecomesOneSingleQuotedWord)
{
    const struct {
        const char* name;
        const char* quoted;
    } cases[] = {
        {"plain.txt", "'plain.txt'"},
        {"", "''"},
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"''", "''\\'''\\'''"},
        {"a\"; rm -rf ~; \".txt", "'a\"; rm -rf ~; \".txt'"},
        {"$(x) `y` \\ %s", "'$(x) `y` \\ %s'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(shellQuote(c.name)), c.quoted) << c.name;
}

TEST(FillTemplate, OnlyPercentSAndPercentPercentAreReplaced)
{
    const struct {
        const char* templ;
        const char* name;
        const char* command;
    } cases[] = {
        {"zcat %s", "a b.gz", "zcat 'a b.gz'"},
        {"diff %s %s", "x", "diff 'x' 'x'"},
        {"printf '%%d' %s", "n", "printf '%d' 'n'"},
        {"%%s %d %i %", "n", "%s %d %i %"},
        {"tr a-z A-Z <%s", "%s", "tr a-z A-Z <'%s'"},
        {"cat", "n", "cat"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(fillTemplate(c.templ, c.name)), c.command) << c.templ;
}

std::string readAll(std::FILE* stream)
{
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0;)
        text.append(chunk, n);
    return text;
}

// A temporary folder made the current directory and HOME, so that a command
// smuggled in through a name could only touch the sandbox.
class FilterSandbox : public CwdSandbox {
protected:
    void SetUp() override
    {
        CwdSandbox::SetUp();
        fs::create_directory(m_dir / "home");
        writeFile(m_dir / "home" / "canary", "alive");
        m_home = std::make_unique<ScopedEnv>("HOME", (m_dir / "home").c_str());
    }
    void TearDown() override
    {
        m_home.reset();
        CwdSandbox::TearDown();
    }

    std::unique_ptr<ScopedEnv> m_home;
};

TEST_F(FilterSandbox, HostileNamesReachTheFilterAsOneArgument)
{
    const char* names[] = {
        "a\"; rm -rf ~; \".txt",
        "it's $(touch pwned) `touch pwned`; touch pwned.txt",
        "two  blanks %s %% \\.txt",
        "-n",
    };
    for (const char* name : names) {
        const fs::path file = m_dir / name;
        writeFile(file, std::string("contents of ") + name);
        FilterPipe filter;
        ASSERT_TRUE(filter.open(fillTemplate("cat -- %s", file.c_str())));
        EXPECT_EQ(readAll(filter.stream()), std::string("contents of ") + name);
        EXPECT_EQ(filter.close(), 0) << name;
    }
    EXPECT_TRUE(fs::exists(m_dir / "home" / "canary"));
    EXPECT_FALSE(fs::exists(m_dir / "pwned"));
    EXPECT_FALSE(fs::exists(m_dir / "pwned.txt"));
}

TEST_F(FilterSandbox, OutputIsBinaryAndErrorsAreKeptAside)
{
    FilterPipe filter;
    ASSERT_TRUE(filter.open("printf 'a\\000\\377\\r\\n'; printf 'first error\\r\\nsecond\\n' >&2; exit 3"));
    EXPECT_EQ(readAll(filter.stream()), std::string("a\0\377\r\n", 5));
    const int status = filter.close();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(std::string(filter.firstErrorLine()), "first error");
}

TEST_F(FilterSandbox, MissingCommandFailsWithTheShellsMessage)
{
    FilterPipe filter;
    ASSERT_TRUE(filter.open("vdr-no-such-filter-command %s"));
    EXPECT_EQ(readAll(filter.stream()), "");
    const int status = filter.close();
    EXPECT_EQ(WEXITSTATUS(status), 127);
    EXPECT_NE(std::string(filter.firstErrorLine()).find("vdr-no-such-filter-command"), std::string::npos);
}

TEST_F(FilterSandbox, ReopeningStartsAfresh)
{
    FilterPipe filter;
    EXPECT_EQ(filter.close(), -1);
    ASSERT_TRUE(filter.open("echo one >&2; echo out"));
    ASSERT_TRUE(filter.open("echo two"));
    EXPECT_EQ(readAll(filter.stream()), "two\n");
    EXPECT_EQ(filter.close(), 0);
    EXPECT_EQ(std::string(filter.firstErrorLine()), "");
    EXPECT_EQ(filter.close(), -1);
}

// The protocol around a child on the memory console: the terminal is handed
// over and taken back, the cursor is shown only for a program that talks to
// the user, and the status row must be redrawn afterwards.
TEST(ChildScope, HandsTheTerminalOverAndTakesItBack)
{
    for (auto cursor : {ChildScope::Cursor::Shown, ChildScope::Cursor::Hidden}) {
        auto owned = std::make_unique<MemoryConsole>();
        MemoryConsole* screen = owned.get();
        Console::attach(std::move(owned));
        screen->setCursorShape(CursorShape::Hidden);
        statusRowDirty = false;
        {
            ChildScope scope(cursor);
            EXPECT_EQ(screen->suspends(), 1);
            EXPECT_EQ(screen->resumes(), 0);
            EXPECT_EQ(screen->cursorShape(),
                      cursor == ChildScope::Cursor::Shown ? CursorShape::Normal : CursorShape::Hidden);
        }
        EXPECT_EQ(screen->resumes(), 1);
        EXPECT_EQ(screen->cursorShape(), CursorShape::Hidden);
        EXPECT_TRUE(statusRowDirty);
        Console::detach();
    }
    statusRowDirty = false;
}

} // namespace
