#include "childprog.h"
#include "childscope.h"
#include "filterscript.h"
#include "console.h"
#include "memconsole.h"
#include "runstate.h"
#include "session.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"
#include "clock.h"
#include "style.h"

#include "../lib/cwd_sandbox.h"
#include "../lib/scoped_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

TEST(FilterScript, EachPercentSRefersToTheFirstArgumentWhereItStands)
{
    const struct {
        const char* templ;
        const char* script;
    } cases[] = {
        {"zcat %s", "zcat \"${1}\""},
        {"gzip -dc \"%s\"", "gzip -dc \"${1}\""},
        {"gzip -dc '%s'", "gzip -dc ''\"${1}\"''"},
        {"diff %s %s", "diff \"${1}\" \"${1}\""},
        {"cat \"dir/%s.txt\" 'x%sy'", "cat \"dir/${1}.txt\" 'x'\"${1}\"'y'"},
        {"printf '%%d' %s", "printf '%d' \"${1}\""},
        {"%%s %d %i %", "%s %d %i %"},
        {"echo \\\" %s \"it's %s\"", "echo \\\" \"${1}\" \"it's ${1}\""},
        {"echo 'a\\' %s", "echo 'a\\' \"${1}\""},
        {"cat", "cat"},
        // A command substitution starts its own quoting, inside double quotes too.
        {"cat \"$(printf '%%s' '%s')\"", "cat \"$(printf '%s' ''\"${1}\"'')\""},
        {"cat \"$(echo \"%s\")\" %s", "cat \"$(echo \"${1}\")\" \"${1}\""},
        {"cat \"$(echo $(echo '%s') \"%s\")\"", "cat \"$(echo $(echo ''\"${1}\"'') \"${1}\")\""},
        {"x \"$( (echo ')'; echo %s) )%s\"", "x \"$( (echo ')'; echo \"${1}\") )${1}\""},
        // Arithmetic, parameters and special parameters end where the shell ends them.
        {"echo $((1+(2))) %s \"$((3))%s\"", "echo $((1+(2))) \"${1}\" \"$((3))${1}\""},
        {"echo \"${x:-\\}}\" %s", "echo \"${x:-\\}}\" \"${1}\""},
        {"echo ${x:-'}'} %s", "echo ${x:-'}'} \"${1}\""},
        {"echo \"$$\" $# '%s'", "echo \"$$\" $# ''\"${1}\"''"},
        // Backquotes: their text read again, with its own quoting.
        {"f=`echo '%s'`", "f=`echo ''\"${1}\"''`"},
        {"f=`g=\\`echo %s\\``", "f=`g=\\`echo \"${1}\"\\``"},
        // A comment holds no quotes; a "#" inside a word is no comment.
        {"cat %s # it's %s", "cat \"${1}\" # it's ${1}"},
        {"echo a#'%s'", "echo a#''\"${1}\"''"},
        {"echo \"$(echo %s # it's )\n)\"", "echo \"$(echo \"${1}\" # it's )\n)\""},
    };
    for (const auto& c : cases) {
        const FilterScript made = filterScript(c.templ);
        EXPECT_EQ(std::string(made.problem), "") << c.templ;
        EXPECT_EQ(std::string(made.script), c.script) << c.templ;
    }
}

// Templates whose quoting is not certain, or where a name would be read as
// more than a word, are refused with the reason.
TEST(FilterScript, RefusesWhatItCannotReadSoundly)
{
    const struct {
        const char* templ;
        const char* problem;
    } cases[] = {
        {"cat '%s", "a ' is not closed"},
        {"cat \"%s", "a \" is not closed"},
        {"cat \"$(echo %s\"", "a \" is not closed"},
        {"cat $(echo %s", "a $( is not closed"},
        {"cat `echo %s", "a ` is not closed"},
        {"cat ${x", "a ${ is not closed"},
        {"echo $((1+(2)", "a $(( is not closed"},
        {"echo $((echo 1) | cat)", "$(( is not closed by ))"},
        {"cat \\%s", "a backslash before %s"},
        {"cat \"\\%s\"", "a backslash before %s"},
        {"cat $%s", "a $ right before %s"},
        {"cat \"$%s\"", "a $ right before %s"},
        {"head -c $((%s)) x", "%s inside $(( ))"},
        {"echo $(( \"1\" ))", "quoting inside $(( ))"},
        {"echo $[%s]", "$[ ]"},
        {"cat ${x:-%s}", "%s inside ${ }"},
        {"cat \"${x:-'a'}\"", "a ' inside ${ } inside double quotes"},
        {"cat \"`echo %s`\"", "%s inside `...` inside double quotes: use $( )"},
        {"cat \"`echo \\\"x\\\"`\"", "a \" inside `...` inside double quotes: use $( )"},
        {"cat $(case %s in x) echo;; esac)", "case inside $( )"},
        {"cat <<END\n%s\nEND", "a here-document"},
        {"echo $'a\\'%s'", "a backslash inside $'...'"},
    };
    for (const auto& c : cases) {
        const FilterScript made = filterScript(c.templ);
        EXPECT_EQ(std::string(made.problem), c.problem) << c.templ;
        EXPECT_EQ(std::string(made.script), "") << c.templ;
    }
    // Nesting is followed up to a depth, then refused.
    std::string deep = "%s";
    for (int i = 0; i < 40; ++i)
        deep = "$(echo " + deep + ")";
    EXPECT_EQ(std::string(filterScript(deep.c_str()).problem), "nested too deeply");
}

// The filters the program ships are read, each name a reference to $1; the
// styles of compressed files run none (the program decodes them).
TEST(FilterScript, EveryShippedFilterIsRead)
{
    StyleSet shipped;
    ASSERT_TRUE(shipped.load(VDR_SHIPPED_STYLES).ok);
    int compressed = 0;
    ListIterator<Style> it(shipped.styles());
    for (Style* style = it.first(); style; style = it.next()) {
        const std::string name(style->name);
        if (name == "Gzip" || name == "Bzip2" || name == "Xz" || name == "Zstd") {
            ++compressed;
            EXPECT_EQ(style->externalFilter.length(), 0) << name;
        }
        if (style->externalFilter.length() == 0)
            continue;
        const FilterScript made = filterScript(style->externalFilter);
        EXPECT_EQ(std::string(made.problem), "") << style->name;
        EXPECT_NE(std::string(made.script).find("\"${1}\""), std::string::npos) << style->name;
    }
    EXPECT_EQ(compressed, 4);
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

const char* const hostileNames[] = {
    "a\"; rm -rf ~; \".txt",
    "it's $(touch pwned) `touch pwned`; touch pwned.txt",
    "o$(touch pwned).gz",
    "\"$(touch pwned)\" '`touch pwned`'",
    "two  blanks %s %% \\.txt",
    "-n",
    "${HOME} $((1+1)) #x \\`",
};

TEST_F(FilterSandbox, HostileNamesReachTheFilterAsOneArgument)
{
    // The name quoted either way in the template, or not at all.
    const char* templates[] = {"cat -- %s", "cat -- \"%s\"", "cat -- '%s'", "cat -- \"./\"%s"};
    for (const char* templ : templates)
        for (const char* name : hostileNames) {
            writeFile(m_dir / name, std::string("contents of ") + name);
            FilterPipe filter;
            ASSERT_TRUE(filter.open(filterScript(templ).script, name));
            EXPECT_EQ(readAll(filter.stream()), std::string("contents of ") + name) << templ << " " << name;
            EXPECT_EQ(filter.close(), 0) << templ << " " << name;
        }
    EXPECT_TRUE(fs::exists(m_dir / "home" / "canary"));
    EXPECT_FALSE(fs::exists(m_dir / "pwned"));
    EXPECT_FALSE(fs::exists(m_dir / "pwned.txt"));
}

// Command substitutions, nested or in backquotes, arithmetic, escapes and
// comments around the name: the filter still gets it as one argument, and
// the rest of the template does what the shell makes of it.
TEST_F(FilterSandbox, TemplatesWithSubstitutionsPassTheNameAsOneArgument)
{
    const struct {
        const char* templ;
        const char* before;
    } cases[] = {
        {"cat \"$(printf '%%s' '%s')\"", ""},
        {"cat -- \"$(printf '%%s' \"%s\")\"", ""},
        {"cat -- \"$(printf '%%s' \"$(printf '%%s' '%s')\")\"", ""},
        {"cat -- \"$( (printf ')' >/dev/null; printf '%%s' %s) )\"", ""},
        {"cat -- \"$(echo \"$(echo)\" >/dev/null)\"%s\"$(:)\"", ""},
        {"printf '%%d ' $(( (2+3)*4 )); cat -- %s", "20 "},
        {"printf '%%s|' \\' \\\" \\\\ \\$ \"\\\"\" '\\'; cat -- \"%s\"", "'|\"|\\|$|\"|\\|"},
        {"printf '%%%%|%%s|' x; cat -- %s", "%|x|"},
        {"f=`printf '%%s' '%s'`; cat -- \"$f\"", ""},
        {"f=`g=\\`printf '%%s' %s\\`; printf '%%s' \"$g\"`; cat -- \"$f\"", ""},
        {"cat -- \"${NOPE:-}%s\" # it's a comment", ""},
        {"cat -- \"$(printf '%%s' %s # it's )\n)\"", ""},
    };
    for (const auto& c : cases) {
        const FilterScript made = filterScript(c.templ);
        ASSERT_EQ(std::string(made.problem), "") << c.templ;
        for (const char* name : hostileNames) {
            writeFile(m_dir / name, std::string("contents of ") + name);
            FilterPipe filter;
            // As the program gives it: a full path.
            ASSERT_TRUE(filter.open(made.script, (m_dir / name).c_str()));
            EXPECT_EQ(readAll(filter.stream()), std::string(c.before) + "contents of " + name)
                << c.templ << " " << name;
            EXPECT_EQ(filter.close(), 0) << c.templ << " " << name << ": " << std::string(filter.firstErrorLine());
        }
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

CString noon() { return "12:00:00"; }

// The clock's field of the status row holds the time after a tick; its
// colon blinks.
bool clockDrawn(const MemoryConsole& screen)
{
    return screen.text(25, 73, 74) == "12" && screen.text(25, 76, 77) == "00";
}

// The protocol around a child on the memory console: the clock stands still,
// the terminal is handed over and taken back, the cursor is shown only for a
// program that talks to the user, and the status row must be redrawn afterwards.
TEST(ChildScope, HandsTheTerminalOverAndTakesItBack)
{
    resetStatusLine();
    ClockThread::setTimeSource(noon);
    for (auto cursor : {ChildScope::Cursor::Shown, ChildScope::Cursor::Hidden}) {
        auto owned = std::make_unique<MemoryConsole>();
        MemoryConsole* screen = owned.get();
        Console::attach(std::move(owned));
        screen->setCursorShape(CursorShape::Hidden);
        StatusLine::reset();
        {
            ChildScope scope(cursor);
            EXPECT_EQ(screen->suspends(), 1);
            EXPECT_EQ(screen->suspendedAs(), LeaveScreen::Restore);
            EXPECT_EQ(screen->resumes(), 0);
            EXPECT_EQ(screen->cursorShape(),
                      cursor == ChildScope::Cursor::Shown ? CursorShape::Normal : CursorShape::Hidden);
            ClockThread::tick();
            EXPECT_FALSE(clockDrawn(*screen));
        }
        EXPECT_EQ(screen->resumes(), 1);
        EXPECT_EQ(screen->cursorShape(), CursorShape::Hidden);
        EXPECT_TRUE(StatusLine::rowDirty());
        ClockThread::tick();
        EXPECT_TRUE(clockDrawn(*screen));
        Console::detach();
    }
    resetStatusLine();
}

// A sandbox with a memory screen, no editor in the environment, and a
// recorder: a program that writes the arguments it got, one a line, to
// "<its own name>.args", and exits.
class ChildProgramTest : public CwdSandbox {
protected:
    void SetUp() override
    {
        CwdSandbox::SetUp();
        resetRun();
        ClockThread::setTimeSource(noon);
        auto screen = std::make_unique<MemoryConsole>();
        m_screen = screen.get();
        Console::attach(std::move(screen));
        m_screen->setCursorShape(CursorShape::Hidden);
        for (const char* variable : {"VISUAL", "EDITOR"})
            m_env.push_back(std::make_unique<ScopedEnv>(variable, nullptr));
    }
    void TearDown() override
    {
        m_env.clear();
        resetRun();
        CwdSandbox::TearDown();
    }

    // The recorder's path.
    std::string recorder(const std::string& name)
    {
        const fs::path path = m_dir / name;
        writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$0.args\"\n");
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    // What the recorder was called with, its own path first; empty when it did not run.
    std::vector<std::string> recorded(const std::string& recorderPath)
    {
        std::vector<std::string> args;
        std::istringstream lines(readFile(recorderPath + ".args"));
        for (std::string line; std::getline(lines, line);)
            args.push_back(line);
        return args;
    }
    void setEnv(const char* name, const std::string& value)
    {
        m_env.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
    }
    std::string status() const { return m_screen->text(25, 1, 70); }
    // The shared protocol after the given number of runs: the terminal handed
    // over and taken back each time, the cursor hidden again, the status row
    // to be blanked, the clock going again.
    void expectHandedBack(int runs, LeaveScreen how)
    {
        EXPECT_EQ(m_screen->suspends(), runs);
        EXPECT_EQ(m_screen->suspendedAs(), how);
        EXPECT_EQ(m_screen->resumes(), runs);
        EXPECT_EQ(m_screen->cursorShape(), CursorShape::Hidden);
        EXPECT_TRUE(StatusLine::rowDirty());
        ClockThread::tick();
        EXPECT_TRUE(clockDrawn(*m_screen));
    }

    MemoryConsole* m_screen = nullptr;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

// Which editor runs, by the file's style and the environment; the refusals
// only when none names one.
TEST_F(ChildProgramTest, EditorComesFromTheStyleThenVisualThenEditor)
{
    const std::string rec = recorder("rec");
    writeFile(m_dir / "vdr.set", "Style Edited ( .ed ) {\nEDITOR => " + rec + " style\n}\n"
                                 "Style Plain ( .pl ) { }\n");
    ASSERT_TRUE(styleSet().load((m_dir / "vdr.set").c_str()).ok);
    const char* unset = nullptr;
    const struct {
        const char* file;
        const char* visual;
        const char* editor;
        const char* chosen; // the recorder's first argument, or the refusal
    } cases[] = {
        {"x.ed", "visual", "editor", "style"},
        {"x.pl", "visual", "editor", "visual"},
        {"x.none", "visual", "editor", "visual"},
        {"x.pl", unset, "editor", "editor"},
        {"x.none", "", "editor", "editor"},
        {"x.pl", unset, unset, "** Can't edit, no editor assigned to file type **"},
        {"x.none", "", "", "** Can't edit, no style associated with file type **"},
    };
    // The recorder tagged with a word; an empty word stays empty.
    auto command = [&](const char* word) { return std::string(*word ? rec + " " + word : ""); };
    for (const auto& c : cases) {
        fs::remove(rec + ".args");
        StatusLine::showMessage("");
        ScopedEnv visual("VISUAL", c.visual ? command(c.visual).c_str() : nullptr);
        ScopedEnv editor("EDITOR", c.editor ? command(c.editor).c_str() : nullptr);
        const int suspends = m_screen->suspends();
        const ChildResult result = runEditor(c.file);
        const Outcome outcome = result.outcome();
        if (c.chosen[0] == '*') {
            // Refused: nothing ran and nothing was drawn; the caller shows why.
            EXPECT_FALSE(result.ran) << c.file;
            EXPECT_EQ(outcome.paint, PaintNothing) << c.file;
            EXPECT_TRUE(outcome.error) << c.file;
            EXPECT_EQ("** " + std::string(outcome.message) + " **", c.chosen) << c.file;
            EXPECT_EQ(status(), std::string(70, ' ')) << c.file;
            EXPECT_EQ(m_screen->suspends(), suspends) << c.file;
        } else {
            EXPECT_TRUE(result.ran) << c.file;
            EXPECT_EQ(outcome.paint, PaintAll) << c.file;
            EXPECT_STREQ(outcome.message, "") << c.file;
            EXPECT_EQ(recorded(rec), (std::vector<std::string>{rec, c.chosen, c.file})) << c.file;
        }
    }
}

// An editor the shell cannot find or run says so; one that runs and fails
// on its own says nothing, as before.
TEST_F(ChildProgramTest, AnEditorThatCannotBeStartedSaysSo)
{
    writeFile(m_dir / "not-executable", "#!/bin/sh\n");
    writeFile(m_dir / "fails", "#!/bin/sh\nexit 3\n");
    fs::permissions(m_dir / "fails", fs::perms::owner_all);
    const struct {
        std::string editor;
        const char* message;
    } cases[] = {
        {"vdr-no-such-editor -w", "Cannot start the editor: vdr-no-such-editor -w"},
        {(m_dir / "not-executable").string(), "Cannot start the editor: "},
        {(m_dir / "fails").string(), ""},
        {recorder("rec"), ""},
    };
    for (const auto& c : cases) {
        ScopedEnv editor("EDITOR", c.editor.c_str());
        const ChildResult result = runEditor("x.txt");
        const Outcome outcome = result.outcome();
        EXPECT_TRUE(result.ran) << c.editor;
        EXPECT_EQ(outcome.paint, PaintAll) << c.editor;
        const std::string expected = c.message[0] && c.message[std::strlen(c.message) - 1] == ' '
                                         ? c.message + c.editor
                                         : c.message;
        EXPECT_EQ(std::string(outcome.message), expected) << c.editor;
        EXPECT_EQ(outcome.error, !expected.empty()) << c.editor;
    }
}

TEST_F(ChildProgramTest, AnyNameReachesTheEditorAsOneArgument)
{
    const std::string rec = recorder("rec");
    setEnv("EDITOR", rec + " -x");
    const char* names[] = {
        "two  blanks.txt",
        "it's \"quoted\" $HOME; touch pwned",
        "$(touch pwned) `touch pwned` \\ %s.txt",
        "-n",
    };
    for (const char* name : names) {
        fs::remove(rec + ".args");
        EXPECT_TRUE(runEditor(name).ran);
        EXPECT_EQ(recorded(rec), (std::vector<std::string>{rec, "-x", name}));
    }
    EXPECT_FALSE(fs::exists(m_dir / "pwned"));
}

TEST_F(ChildProgramTest, EditorRunsUnderTheProtocol)
{
    setEnv("VISUAL", recorder("rec"));
    EXPECT_TRUE(runEditor("a.txt").ran);
    expectHandedBack(1, LeaveScreen::Restore);
}

// The shell starts on a clear screen: the notice on row 1, the shell's own
// output from row 3; nothing of the view is left to mix with it.
TEST_F(ChildProgramTest, ShellStartsOnAClearScreenWithItsNotice)
{
    const std::string rec = recorder("my shell");
    setEnv("SHELL", rec);
    Console::setColour(0, 7);
    for (int row : {1, 2, 12, 25}) {
        Console::moveTo(1, row);
        Console::write("text of the view on this row");
    }
    Console::moveTo(8, 25);
    EXPECT_EQ(runShell().outcome().paint, PaintAll);
    EXPECT_EQ(recorded(rec), std::vector<std::string>{rec});
    EXPECT_EQ(m_screen->text(1, 1, 80), "Use the EXIT command to return to Vidrel" + std::string(40, ' '));
    EXPECT_EQ(m_screen->attrAt(1, 1), 0x0F);
    for (int row = 2; row <= 25; ++row) {
        EXPECT_EQ(m_screen->text(row, 1, 80), std::string(80, ' ')) << row;
        EXPECT_EQ(m_screen->attrAt(1, row), 0x0F) << row;
        EXPECT_EQ(m_screen->attrAt(80, row), 0x0F) << row;
    }
    EXPECT_EQ(Console::cursorColumn(), 1);
    EXPECT_EQ(Console::cursorRow(), 3);
    expectHandedBack(1, LeaveScreen::KeepView);
}

// The manual page: by name once it is installed, else the file found beside
// the program, quoted. A stand-in for man on the PATH records the call and
// answers -w as told.
TEST_F(ChildProgramTest, HelpBookIsTheInstalledPageElseTheLocalFile)
{
    const std::string rec = recorder("man-recorder");
    writeFile(m_dir / "man", "#!/bin/sh\n"
                             "if [ \"$1\" = -w ]; then test -e installed; exit; fi\n"
                             "exec " + rec + " \"$@\"\n");
    fs::permissions(m_dir / "man", fs::perms::owner_all);
    setEnv("PATH", m_dir.string() + ":/usr/bin:/bin");
    const ProgramFiles saved = programFiles();
    programFiles().helpBook = (m_dir / "it's a book.1").c_str();
    writeFile(m_dir / "it's a book.1", ".TH VDR 1\n");

    EXPECT_TRUE(runHelpBook().ran);
    EXPECT_EQ(recorded(rec), (std::vector<std::string>{rec, "-l", (m_dir / "it's a book.1").string()}));
    writeFile(m_dir / "installed", "");
    EXPECT_TRUE(runHelpBook().ran);
    EXPECT_EQ(recorded(rec), (std::vector<std::string>{rec, "vdr"}));
    expectHandedBack(2, LeaveScreen::Restore);

    // No man on the PATH: nothing runs, and the error says so.
    fs::create_directory(m_dir / "empty");
    ScopedEnv noMan("PATH", (m_dir / "empty").c_str());
    const ChildResult none = runHelpBook();
    EXPECT_FALSE(none.ran);
    EXPECT_STREQ(none.error, "No man program to show the manual page");
    EXPECT_EQ(m_screen->suspends(), 2);
    programFiles() = saved;
}

} // namespace
