/*
 * Tests getopt, which reads one switch per call from an argument vector. Switch names are matched
 * by prefix, ignoring case, against an option table, and any argument is left in _getoptArg. Calls
 * share state: index moves past words as they are used up, but stays on a word holding several
 * switches until its last one is read. Switch characters come from SWITCHCHAR, with '/' and '-' by
 * default. With _getoptError set, an error prints a message and the options list to standard error
 * and exits with code 3; otherwise getopt quietly returns -1.
 */
#include <pellix/getopt.h>

#include "cwd_sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// An argument vector as a program receives it: program name first, null at the end.
class Argv {
public:
    // The words are copied with "prog" put before them, and the pointers are taken only after that
    // insertion, so they point into the final strings.
    Argv(std::vector<std::string> words)
        : m_words(std::move(words))
    {
        m_words.insert(m_words.begin(), "prog");
        for (std::string& w : m_words)
            m_pointers.push_back(w.data());
        m_pointers.push_back(nullptr);
    }
    char** get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_pointers;
};

// As the cases show, the first field is the argument kind: 0 for none (help), 2 for required
// (output), 1 for optional (verbose). The second field is the value getopt returns, and the last
// two are what printOptions prints.
option Table[] = {
    {0, 1, "help", "help", "show this list"},
    {2, 2, "output", "output[:]<file>", "write to file"},
    {1, 3, "verbose", "verbose[+|-]", "say more"},
    {0, 0, nullptr, nullptr, nullptr},
};

// "v" is both a name of its own and a prefix of "verbose", so "/v" matches two entries.
option PrefixTable[] = {
    {0, 10, "v", "v", ""},
    {0, 11, "verbose", "verbose", ""},
    {0, 0, nullptr, nullptr, nullptr},
};

// Runs fn with standard error going into the file name.
template <typename Fn>
void withStderrTo(const char* name, Fn fn)
{
    // Flushing before the switch keeps earlier buffered output out of the file. Flushing after it
    // makes sure fn's output lands there.
    std::fflush(stderr);
    int saved = dup(2);
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    fn();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
}

// Each test starts with errors silent, the default switch characters, and no
// word left half read by an earlier test.
class GetoptTest : public CwdSandbox {
protected:
    void SetUp() override
    {
        CwdSandbox::SetUp();
        if (const char* s = std::getenv("SWITCHCHAR"))
            m_savedSwitchChar = s;
        unsetenv("SWITCHCHAR");
        _getoptError = 0;
        _getoptArg = "";
    }

    void TearDown() override
    {
        if (m_savedSwitchChar)
            setenv("SWITCHCHAR", m_savedSwitchChar->c_str(), 1);
        _getoptError = 0;
        CwdSandbox::TearDown();
    }

private:
    std::optional<std::string> m_savedSwitchChar;
};

struct OneCall {
    std::vector<std::string> words;
    int result;
    const char* arg;
    int indexAfter;
};

TEST_F(GetoptTest, OneSwitch)
{
    // Each case starts at index 1 of a fresh vector. An argument in the same word moves index by
    // one, and one taken from the next word moves it by two. Only the first ':' separates, so
    // "a:b/c" is the whole argument. An optional argument is never taken from the next word.
    // Failures can still leave index moved, and "/h+" leaves "+" in _getoptArg.
    const OneCall cases[] = {
        {{"/h"}, 1, "", 2},
        {{"-HELP"}, 1, "", 2},
        {{"/Ver"}, 3, "", 2},
        {{"/o", "file"}, 2, "file", 3},
        {{"/o:file"}, 2, "file", 2},
        {{"/o:", "file"}, 2, "file", 3},
        {{"/o:a:b/c"}, 2, "a:b/c", 2},
        {{"/v+"}, 3, "+", 2},
        {{"/v-"}, 3, "-", 2},
        {{"/v"}, 3, "", 2},
        {{"/v", "word"}, 3, "", 2},
        // ":" with nothing after it takes the next word, whatever it is.
        {{"/v:", "-x"}, 3, "-x", 3},
        {{"file.txt"}, -1, "", 1},
        {{}, -1, "", 1},
        // An empty word is no switch: there is no switch character to skip.
        {{""}, -1, "", 1},
        {{"/x"}, -1, "", 1},
        {{"/h:x"}, -1, "", 1},
        {{"/h+"}, -1, "+", 1},
        {{"/o"}, -1, "", 2},
        {{"/o", "/h"}, -1, "", 2},
        {{"/v:"}, -1, "", 2},
    };
    for (const OneCall& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
        Argv argv(c.words);
        int index = 1;
        _getoptArg = "";
        EXPECT_EQ(getopt(index, argv.get(), Table), c.result);
        EXPECT_STREQ(_getoptArg, c.arg);
        EXPECT_EQ(index, c.indexAfter);
    }
}

TEST_F(GetoptTest, SeveralSwitchesInOneWordAndAcrossWords)
{
    // "/h/v" holds two switches, so index stays at 1 after the first.
    Argv argv({"/h/v", "-o:out", "/v-", "file.txt", "/h"});
    int index = 1;
    EXPECT_EQ(getopt(index, argv.get(), Table), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(getopt(index, argv.get(), Table), 3);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(getopt(index, argv.get(), Table), 2);
    EXPECT_STREQ(_getoptArg, "out");
    EXPECT_EQ(getopt(index, argv.get(), Table), 3);
    EXPECT_STREQ(_getoptArg, "-");
    // "file.txt" is no switch: the result is -1, and index stays on it for the caller.
    EXPECT_EQ(getopt(index, argv.get(), Table), -1);
    EXPECT_EQ(index, 4);
    EXPECT_STREQ(argv.get()[index], "file.txt");
}

TEST_F(GetoptTest, AnArgumentDoesNotOutliveItsSwitch)
{
    Argv argv({"/o:x", "/h"});
    int index = 1;
    EXPECT_EQ(getopt(index, argv.get(), Table), 2);
    EXPECT_EQ(getopt(index, argv.get(), Table), 1);
    // Reading "/h" clears the argument left by "/o:x".
    EXPECT_STREQ(_getoptArg, "");
}

// A silent error inside a word ("/o" wants the next word but "/h" follows in
// the same one) used to leave getopt's place in that word; the next command
// line then began there, and read freed memory when the first was gone.
TEST_F(GetoptTest, ASilentErrorKeepsNothingOfItsCommandLine)
{
    Argv first({"/o/h"});
    int index = 1;
    EXPECT_EQ(getopt(index, first.get(), Table), -1);
    EXPECT_EQ(index, 1);

    Argv second({"/verbose+"});
    index = 1;
    EXPECT_EQ(getopt(index, second.get(), Table), 3);
    EXPECT_STREQ(_getoptArg, "+");
    EXPECT_EQ(index, 2);
}

TEST_F(GetoptTest, SilentAmbiguityTakesTheLastMatch)
{
    Argv argv({"/v"});
    int index = 1;
    // Without error reporting, the later table entry, "verbose", wins.
    EXPECT_EQ(getopt(index, argv.get(), PrefixTable), 11);
}

TEST_F(GetoptTest, SwitchCharactersComeFromTheEnvironment)
{
    EXPECT_EQ(isSwitch('/'), 1);
    EXPECT_EQ(isSwitch('-'), 1);
    // A NUL counts as a switch character under any setting.
    EXPECT_EQ(isSwitch('\0'), 1);
    EXPECT_EQ(isSwitch('+'), 0);
    // SWITCHCHAR replaces the defaults, so '/' stops counting.
    setenv("SWITCHCHAR", "-", 1);
    EXPECT_EQ(isSwitch('/'), 0);
    EXPECT_EQ(isSwitch('\0'), 1);

    Argv slash({"/h"});
    int index = 1;
    // "/h" is not a switch under "-", so index stays at 1.
    EXPECT_EQ(getopt(index, slash.get(), Table), -1);
    EXPECT_EQ(index, 1);
    Argv dash({"-h"});
    EXPECT_EQ(getopt(index, dash.get(), Table), 1);
}

std::string listing(char switchChar)
{
    std::string s(1, switchChar);
    // Each row is a space, the first switch character, and the syntax padded to a fixed column,
    // followed by the description.
    return "options are:\n"
           " " + s + "help                          show this list\n"
           " " + s + "output[:]<file>               write to file\n"
           " " + s + "verbose[+|-]                  say more\n";
}

TEST_F(GetoptTest, PrintOptionsShowsTheFirstSwitchCharacter)
{
    withStderrTo("list", [] { printOptions(Table); });
    EXPECT_EQ(readFile("list"), listing('/'));
    // With "+/", only the first character, '+', is shown.
    setenv("SWITCHCHAR", "+/", 1);
    withStderrTo("list", [] { printOptions(Table); });
    EXPECT_EQ(readFile("list"), listing('+'));
}

struct ReportedError {
    std::vector<std::string> words;
    option* table;
    const char* message;
};

TEST_F(GetoptTest, ReportedErrorsEndTheProgramWithTheList)
{
    const ReportedError cases[] = {
        {{"/v"}, PrefixTable, "ambiguous option v\n"},
        {{"/xyz"}, Table, "invalid option xyz\n"},
        {{"/he:x"}, Table, "option help cannot take an argument\n"},
        {{"/h-"}, Table, "option help cannot take an argument\n"},
        {{"/o"}, Table, "option output requires an argument\n"},
        {{"/ver:"}, Table, "missing argument for option verbose\n"},
    };
    for (const ReportedError& c : cases) {
        SCOPED_TRACE(c.words[0]);
        Argv argv(c.words);
        // Reporting is on only inside the child, which must exit with code 3.
        EXPECT_EXIT(withStderrTo("err", [&] {
            _getoptError = 1;
            int index = 1;
            getopt(index, argv.get(), c.table);
        }),
                    ::testing::ExitedWithCode(3), "");
        withStderrTo("list", [&] { printOptions(c.table); });
        // The error text is the message followed by exactly the listing printOptions prints.
        EXPECT_EQ(readFile("err"), c.message + readFile("list"));
    }
}

} // namespace
