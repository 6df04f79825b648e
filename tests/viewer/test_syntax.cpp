#include "buffer_fixture.h"
#include "painter.h"

#include "syntax.h"

#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Lines = std::vector<std::string>;

// Test styles give every token kind its own colour, so that each cell's
// attribute names the rule that coloured it.
const char* const Colours = "  COMMENTCOLOR => GREEN\n"
                            "  STRINGCOLOR => RED\n"
                            "  RESERVEDCOLOR => WHITE\n"
                            "  PREPROCESSORCOLOR => MAGENTA\n"
                            "  NUMBERCOLOR => CYAN\n"
                            "  SYMBOLSCOLOR => YELLOW\n"
                            "  IDENTCOLOR => LIGHTBLUE\n"
                            "  BOLDCOLOR => LIGHTRED\n";

// A C-like language without a number prefix; cases add what they need.
const char* const CLike = "  RESERVED => int\n"
                          "  RESERVED => return\n"
                          "  STRINGS => \"'\n"
                          "  ESCAPE => \\\n"
                          "  SYMBOLS => ;=(){}\n"
                          "  OPENCOMMENT => /*\n"
                          "  CLOSECOMMENT => */\n"
                          "  SINGLELINECOMMENT => //\n"
                          "  OPENPREPROCESSOR => #\n"
                          "  LINECONTINUATION => \\\n";

constexpr int Selected = 0x70;

// One letter per cell: c comment, s string, r reserved, p preprocessor,
// n number, y symbol, i identifier, . the text foreground, B the bold
// colour, S the selection, ? any; line colours by name: R light red, G light
// green, C light cyan, W white, Y yellow.
int attributeOf(char code, const Style& s)
{
    switch (code) {
    case 'c': return s.commentColour;
    case 's': return s.stringColour;
    case 'r': return s.reservedColour;
    case 'p': return s.preprocessorColour;
    case 'n': return s.numberColour;
    case 'y': return s.symbolsColour;
    case 'i': return s.identColour;
    case 'B': return s.boldColour;
    case 'S': return Selected;
    case 'R': return 12;
    case 'G': return 10;
    case 'C': return 11;
    case 'W': return 15;
    case 'Y': return 14;
    default: return s.foreground;
    }
}

// The codes of a row, read back from its cells: ? where a cell may be anything.
std::string codesOf(const std::vector<Cell>& cells, const std::string& expected, const Style& s)
{
    std::string codes;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const char want = i < expected.size() ? expected[i] : '.';
        codes += want == '?' || cells[i].attr == attributeOf(want, s) + 16 * s.background ? want : '!';
    }
    return codes;
}

class Syntax : public BufferFixture {
protected:
    // The only style, for every file: "*".
    const Style& useStyle(const std::string& body)
    {
        write("test.set", "Style Test ( * )\n{\n" + body + "}\n");
        EXPECT_TRUE(styleSet().load(path("test.set").c_str()).ok);
        return *styleSet().styles().at(0);
    }

    // The codes of every line of the text as the buffer draws it.
    static Lines rows(FileBuffer& b, const Lines& expected)
    {
        Lines shown;
        for (int line = 0; line < b.text.count; ++line)
            shown.push_back(codesOf(buildTextLine(b, line), line < int(expected.size()) ? expected[line] : "",
                                    *b.text.style));
        return shown;
    }
};

TEST(CompareWord, MatchesWholeWordsIgnoringTheTextsCase)
{
    struct Case {
        const char* word;
        const char* text;
        bool match;
    } cases[] = {
        {"INT", "int x", true},  {"INT", "int2", true},  {"INT", "INT", true},   {"INT", "int(", true},
        {"INT", "integer", false}, {"INT", "int_t", false}, {"INT", "in", false}, {"INT", "Iny", false},
        // A character that is not a letter or "_" ends the comparison where
        // the two agree: the word X86 matches anything that begins with x8.
        {"X86", "x8", true},     {"X86", "x8y", true},   {"X86", "x9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareWord(c.word, c.text) == 0, c.match) << c.word << " at " << c.text;
    // The sign leads the bisection: INT sorts before integer, after in.
    EXPECT_LT(compareWord("INT", "integer"), 0);
    EXPECT_GT(compareWord("INT", "in"), 0);
    EXPECT_GT(compareWord("INT", "ina"), 0);
}

TEST_F(Syntax, ReservedWordsAreFoundByBisection)
{
    std::string body;
    const Lines words = {"while", "auto", "int", "x86", "do", "return", "case", "if", "for", "else", "void"};
    for (const std::string& w : words)
        body += "  RESERVED => " + w + "\n";
    const Style& s = useStyle(body);
    for (const std::string& w : words) {
        const CString* found = s.reservedWordAt((w + " x").c_str());
        ASSERT_NE(found, nullptr) << w;
        EXPECT_EQ(std::string(*found), std::string(upperCase(w.c_str())));
    }
    for (const char* text : {"integer", "a", "zebra", "in", "doing", "_if", "x9"})
        EXPECT_EQ(s.reservedWordAt(text), nullptr) << text;
    EXPECT_EQ(std::string(*s.reservedWordAt("x8")), "X86");
    EXPECT_EQ(std::string(*s.reservedWordAt("INT2")), "INT");
}

TEST_F(Syntax, TestsAtAPlaceInTheText)
{
    const Style& s = useStyle(std::string(CLike) + "  CLOSECOMMENT => *)\n  CLOSECOMMENT => *\n"
                                                   "  NUMBERPREFIX => 0\n  NUMBERPREFIX => 0x\n");
    EXPECT_TRUE(s.isStringDelimiter('\''));
    EXPECT_FALSE(s.isStringDelimiter('`'));
    EXPECT_FALSE(s.isStringDelimiter(0));
    EXPECT_TRUE(s.isSymbol(';'));
    EXPECT_FALSE(s.isSymbol(0));
    EXPECT_TRUE(s.startsLineComment("// x"));
    EXPECT_FALSE(s.startsLineComment("/ /"));
    EXPECT_TRUE(s.startsBlockComment("/*"));
    EXPECT_FALSE(s.startsBlockComment("/"));
    // The first entry in list order that the text begins with, not the longest.
    EXPECT_EQ(std::string(*s.closingCommentAt("*/")), "*/");
    EXPECT_EQ(std::string(*s.closingCommentAt("*)")), "*)");
    EXPECT_EQ(std::string(*s.closingCommentAt("*x")), "*");
    EXPECT_EQ(s.closingCommentAt("/*"), nullptr);
    EXPECT_EQ(std::string(*s.numberPrefixAt("0x1F")), "0");
    EXPECT_EQ(s.numberPrefixAt("x0"), nullptr);
}

struct ColourCase {
    const char* label;
    std::string extra; // more of the style's body
    std::string text;
    Lines codes;       // per line
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.label; }

class Colouring : public Syntax, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(Colouring, GivesEachCellItsTokensColour)
{
    const ColourCase& c = GetParam();
    useStyle(std::string(Colours) + CLike + c.extra);
    FileBuffer& b = indexed(c.text);
    EXPECT_EQ(rows(b, c.codes), c.codes);
}

const std::string Prefix = "  NUMBERPREFIX => 0x\n";

INSTANTIATE_TEST_SUITE_P(
    Tokens, Colouring,
    ::testing::Values(
        ColourCase{"Statement", "", "int x = 12;", {"rrr.i.y.nny"}},
        ColourCase{"ReservedIgnoresCase", "", "RETURN Return", {"rrrrrr.rrrrrr"}},
        ColourCase{"WordFollowedByADigit", "", "int2 integer", {"rrrn.iiiiiii"}},
        ColourCase{"OnlyDigitsMakeNumbers", "", "1.5", {"n.n"}},
        ColourCase{"IdentifierAfterANumber", "", "2int x_1", {"nrrr.iii"}},
        ColourCase{"PrefixTakesTheNextCharacterAndHexDigits", Prefix, "0xZZ 0x1Fg 0xg1;", {"nnni.nnnni.nnnny"}},
        ColourCase{"WithoutPrefixZeroIsANumber", "", "0x1F", {"niii"}},
        ColourCase{"PunctuationOutsideTheSymbols", "", "a+b", {"i.i"}}),
    [](const auto& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    Strings, Colouring,
    ::testing::Values(
        ColourCase{"EscapedDelimiter", "", "a \"b\\\"c\" d", {"i.ssssss.i"}},
        ColourCase{"OtherDelimiterInside", "", "'a\"b' c", {"sssss.i"}},
        ColourCase{"UnterminatedToTheLineEnd", "", "\"abc /* x\nint", {"sssssssss", "rrr"}},
        ColourCase{"EscapeAsTheLastCharacter", "", "\"ab\\\nint", {"ssss", "rrr"}},
        // The colourer takes any character after the escape, so the string
        // ends at the third quote; the scan skips only an escaped delimiter
        // and stays in the string, so the next line is not in the comment.
        ColourCase{"EscapedEscapeBeforeTheDelimiter", "", "s = \"a\\\\\"; /* c\nint",
                   {"i.y.sssssy.cccc", "rrr"}}),
    [](const auto& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    Comments, Colouring,
    ::testing::Values(
        ColourCase{"LineComment", "", "x // int \"s\"", {"i.cccccccccc"}},
        ColourCase{"BlockCommentOverLines", "", "a /* b\nint\nc */ d", {"i.cccc", "ccc", "cccc.i"}},
        ColourCase{"OpenerSharesTheCloser", "", "/*/ x", {"ccc.i"}},
        ColourCase{"CloserOutsideAComment", "", "a */ b", {"i....i"}},
        ColourCase{"AnyCloserEndsAnyComment", "  OPENCOMMENT => (*\n  CLOSECOMMENT => *)\n", "/* a *) b\n(* c */ d",
                   {"ccccccc.i", "ccccccc.i"}}),
    [](const auto& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    Directives, Colouring,
    ::testing::Values(
        ColourCase{"UpToAComment", "", "#include <a.h> // c", {"pppppppppppppppcccc"}},
        ColourCase{"ResumesAfterABlockComment", "", "#if A /* c */ B", {"pppppp" "ccccccc" "pp"}},
        ColourCase{"AfterBlanks", "", "  #if", {"ppppp"}},
        ColourCase{"NotAfterText", "", "a = 1; #x", {"i.y.ny..i"}},
        ColourCase{"ContinuedOverThreeLines", "", "#define A \\\n  1 + \\\n  2\nint",
                   {"ppppppppppp", "ppppppp", "ppp", "rrr"}},
        ColourCase{"ContinuationInsideTheCommentIsNotCarried", "", "#if A /* c \\\nd */ B",
                   {"pppppp" "cccccc", "cccc.i"}},
        ColourCase{"EndsAtItsCloser", "  OPENPREPROCESSOR => <%\n  CLOSEPREPROCESSOR => %>\n", "<% a %> int",
                   {"ppppppp.rrr"}}),
    [](const auto& info) { return info.param.label; });

TEST_F(Syntax, TheScanRecordsWhereLinesBegin)
{
    useStyle(std::string(Colours) + CLike);
    FileBuffer& b = indexed("#define A \\\r\n  B\r\n/* x\ny */ \"/*\"\n#x // \\\nint \x02\nz\n");
    std::vector<std::int32_t> states;
    for (int i = 0; i < b.text.count; ++i)
        states.push_back(b.text.line(i).state);
    // A directive and its continuation, a block comment, a string that hides an opener,
    // a line comment that hides the continuation, and the layout state.
    EXPECT_EQ(states, (std::vector<std::int32_t>{InDirective, InDirective, None, InComment, InDirective, None, Bold}));
}

TEST_F(Syntax, TheSelectionWinsOverTheSyntaxColour)
{
    useStyle(std::string(Colours) + CLike);
    FileBuffer& b = indexed("int x = 1;\n");
    b.place.selected = 0;
    b.place.matchColumn = ByteOffset{1};
    b.place.matchLength = 4;
    EXPECT_EQ(rows(b, {"rSSSS.y.ny"}), Lines{"rSSSS.y.ny"});
    b.place.matchLength = -1;
    EXPECT_EQ(rows(b, {"SSSSSSSSSS"}), Lines{"SSSSSSSSSS"});
}

TEST_F(Syntax, CharactersOfNoTokenTakeTheLayoutColourOfTheLineStart)
{
    useStyle(std::string(Colours) + CLike);
    FileBuffer& b = indexed("\x02" "a\n- b\x02 c\n");
    // The layout bytes are shown, not obeyed: the line keeps its start colour.
    EXPECT_EQ(rows(b, {".i", "BBiBBi"}), (Lines{".i", "BBiBBi"}));
}

// In UTF-8 text a word of any script is one identifier: a reserved word is
// not found inside it, and a character cut by the end of a run is whole.
TEST_F(Syntax, Utf8WordsAreNotSplit)
{
    useStyle(std::string(Colours) + CLike);
    FileBuffer& b = indexed("intё ёint int;\n\"ж\"ж 中=1\n");
    b.text.setEncoding(TextEncoding::Utf8);
    EXPECT_EQ(rows(b, {"iiii.iiii.rrry", "sssi.iiyn"}), (Lines{"iiii.iiii.rrry", "sssi.iiyn"}));
    b.text.setEncoding(TextEncoding::Bytes);
    EXPECT_EQ(rows(b, {"rrr??.??rrr.rrry"}).front(), "rrr??.??rrr.rrry") << "bytes: the old rules";
}

TEST_F(Syntax, NoColouringWithoutReservedWords)
{
    useStyle(std::string(Colours) + "  OPENCOMMENT => /*\n  CLOSECOMMENT => */\n  SYMBOLS => ;\n");
    FileBuffer& b = indexed("/* a\nb */;\n");
    EXPECT_EQ(rows(b, {"....", "....."}), (Lines{"....", "....."}));
}

TEST_F(Syntax, NoColouringInABinaryFile)
{
    useStyle(std::string(Colours) + CLike);
    FileBuffer& b = indexed(std::string("int /*\0x\n", 9));
    EXPECT_EQ(rows(b, {"......", "."}), (Lines{"......", "."}));
}

} // namespace

namespace {

struct LanguageSample {
    const char* file; // its extension picks the style
    Lines text;
    Lines codes;
};

void PrintTo(const LanguageSample& s, std::ostream* os) { *os << s.file; }

// The styles file the program ships, as a user's files meet it.
class ShippedStyles : public Syntax {
protected:
    void SetUp() override
    {
        Syntax::SetUp();
        const StyleSet::LoadResult result = styleSet().load(VDR_SHIPPED_STYLES);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_GT(styleSet().styles().count(), 0);
    }

    static std::string joined(const Lines& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }
};

class ShippedLanguage : public ShippedStyles, public ::testing::WithParamInterface<LanguageSample> {};

TEST_P(ShippedLanguage, ColoursItsTokens)
{
    const LanguageSample& s = GetParam();
    FileBuffer& b = loaded(s.file, joined(s.text));
    ASSERT_NE(b.text.style, nullptr);
    ASSERT_TRUE(b.text.style->hasSyntax()) << b.text.style->name;
    EXPECT_EQ(rows(b, s.codes), s.codes) << b.text.style->name;
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ShippedLanguage,
    ::testing::Values(
        LanguageSample{"a.c",
                       {"#include <stdio.h>", "int main(void) { return 0x1F; } // ok", "char *s = \"a\\\"b\"; /* c",
                        "d */ size_t n = 'x';"},
                       {"pppppppppppppppppp", "rrr.iiiiyrrrry.y.rrrrrr.nnnny.y.ccccc", "rrrr.yi.y.ssssssy.cccc",
                        "cccc.rrrrrr.i.y.sssy"}},
        LanguageSample{"a.cpp",
                       {"class A : public std::string {};", "int x = nullptr;"},
                       {"rrrrr.i.y.rrrrrr.rrryyrrrrrr.yyy", "rrr.i.y.rrrrrrry"}},
        LanguageSample{"a.py",
                       {"@dataclass", "def f(x=0o17):  # note", "    return \"s\" if x else None"},
                       {"pppppppppp", "rrr.iyiynnnnyy..cccccc", "....rrrrrr.sss.rr.i.rrrr.rrrr"}},
        LanguageSample{"a.sh", {"if [ -n \"$x\" ]; then echo 'hi' # c; fi"}, {"rr.y..i.ssss.yy.rrrr.rrrr.ssss.ccccccc"}},
        // Words match in any case: the macro vec! is the word Vec.
        LanguageSample{"a.rs",
                       {"#[derive(Debug)]", "fn main() { let v: Vec<u8> = vec![0xff]; } // x"},
                       {"pppppppppppppppp", "rr.iiiiyy.y.rrr.iy.rrryrry.y.rrryynnnnyy.y.cccc"}},
        LanguageSample{"a.go", {"func main() { s := `raw` // c"}, {"rrrr.iiiiyy.y.i.yy.sssss.cccc"}},
        LanguageSample{"A.java",
                       {"@Override", "public static void main(String[] a) { return; }"},
                       {"ppppppppp", "rrrrrr.rrrrrr.rrrr.iiiiyrrrrrryy.iy.y.rrrrrry.y"}},
        LanguageSample{"a.js", {"const s = `t${x}`; // c"}, {"rrrrr.i.y.sssssssy.cccc"}},
        LanguageSample{"a.ts", {"let n: number = 1;"}, {"rrr.iy.rrrrrr.y.ny"}},
        LanguageSample{"a.sql",
                       {"SELECT name FROM t WHERE id = 'it''s'; -- c"},
                       {"rrrrrr.iiii.rrrr.i.rrrrr.ii.y.sssssssy.cccc"}},
        LanguageSample{"a.mk", {"CFLAGS := -O2 $(shell pkg-config) # c"}, {"iiiiii.yy..ii.yyrrrrr.iii.iiiiiiy.ccc"}},
        LanguageSample{"a.ini", {"[core]", "editor = vim ; c", "on = true"}, {"pppppp", "iiiiii.y.iii.ccc", "rr.y.rrrr"}},
        LanguageSample{"a.toml", {"[[bin]]", "x = 0x1f # c"}, {"ppppppp", "i.y.nnnn.ccc"}},
        LanguageSample{"a.yaml", {"- key: 'v' # c"}, {"y.iiiy.sss.ccc"}},
        LanguageSample{"a.json", {"{\"a\": [1, true, null]}"}, {"ysssy.yny.rrrry.rrrryy"}},
        // Every kind of line in a colour of its own, whatever it holds.
        LanguageSample{"a.diff",
                       {"commit 0123abc", "diff --git a/x b/x", "index 1..2 100644", "--- a/x", "+++ b/x",
                        "@@ -1 +1 @@ int", "-old - x", "+new + x", " same -1 \"s\"", "---x"},
                       {"YYYYYYYYYYYYYY", "WWWWWWWWWWWWWWWWWW", "WWWWWWWWWWWWWWWWW", "WWWWWWW", "WWWWWWW",
                        "CCCCCCCCCCCCCCC", "RRRRRRRR", "GGGGGGGG", "............", "RRRR"}}),
    [](const auto& info) {
        std::string name = info.param.file;
        return name.substr(name.find('.') + 1);
    });

// Every syntax colour stands out from the black background.
TEST_F(ShippedStyles, SyntaxColoursAreReadableOnBlack)
{
    ListIterator<Style> it(styleSet().styles());
    for (const Style* s = it.first(); s; s = it.next()) {
        for (const Style::LineColour& line : s->lineColours())
            EXPECT_TRUE(line.colour != 0 && line.colour != 1 && line.colour != s->background) << s->name;
        if (!s->hasTokens())
            continue;
        for (int colour : {s->commentColour, s->stringColour, s->reservedColour, s->preprocessorColour,
                           s->numberColour, s->symbolsColour, s->identColour})
            EXPECT_TRUE(colour != 0 && colour != 1 && colour != s->background) << s->name << ": " << colour;
    }
}

// Standard input, or a file with no extension, is typed by its first line.
class TypedByContent : public ShippedStyles {
protected:
    static std::string styleName(const FileBuffer& b)
    {
        return b.text.style ? std::string(b.text.style->name) : "(none)";
    }
};

TEST_F(TypedByContent, FilesAndStandardInput)
{
    const struct {
        const char* name; // empty: standard input
        Lines pieces;
        const char* style;
    } cases[] = {
        {"", {"diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-old\n+new\n"}, "Diff"},
        {"", {"commit 0123456789abcdef\nAuthor: A <a@b>\n\ndiff --git a/x b/x\n"}, "Diff"},
        // The first line comes in pieces.
        {"", {"--", "- a/x", "\n+++ b/x\n"}, "Diff"},
        {"", {"#!/usr/bin/env python3\nprint(1)\n"}, "Python"},
        {"", {"#include <stdio.h>\n"}, "(none)"},
        {"", {""}, "(none)"},
        {"run", {"#!/bin/sh\necho hi\n"}, "Shell"},
        {"tool", {"#!/usr/bin/perl -w\n"}, "Perl"},
        {"Makefile", {"all:\n\tcc x.c\n"}, "Make"},
        {"CMakeLists.txt", {"project(x)\n"}, "CMake"},
        {"Dockerfile", {"FROM debian\n"}, "Dockerfile"},
        {"notes", {"diff of the two plans\n"}, "(none)"},
        // Front matter is no diff header: that needs the blank after "---".
        {"post", {"---\ntitle: x\n---\n"}, "(none)"},
        // The extension comes first.
        {"x.c", {"#!/bin/sh\n"}, "C"},
    };
    for (const auto& c : cases) {
        std::string all;
        for (const std::string& piece : c.pieces)
            all += piece;
        if (*c.name) {
            FileBuffer& b = loaded(c.name, all);
            EXPECT_EQ(styleName(b), c.style) << c.name;
        } else {
            FileBuffer& b = fromPipe(c.pieces);
            EXPECT_EQ(styleName(b), c.style) << all;
            EXPECT_EQ(lineString(b, 0), all.substr(0, all.find('\n'))) << all;
        }
    }
}

// The diff coming through a pipe is drawn in its line colours, and the tabs
// of the types written for 8-column tabs are 8 columns wide.
TEST_F(TypedByContent, PipedDiffIsColouredWithItsTabs)
{
    FileBuffer& b = fromPipe({"@@ -1 +1 @@\n-old\n+\tnew\n same\n"});
    ASSERT_EQ(styleName(b), "Diff");
    EXPECT_EQ(rows(b, {"CCCCCCCCCCC", "RRRR", "GGGGGGGGGGG", "....."}),
              (Lines{"CCCCCCCCCCC", "RRRR", "GGGGGGGGGGG", "....."}));
    EXPECT_EQ(b.options().tabWidth, 8);
    const struct {
        const char* file;
        int tabWidth;
    } widths[] = {{"a.c", 8}, {"a.hpp", 8}, {"a.go", 8}, {"a.sh", 8}, {"a.mk", 8}, {"a.diff", 8}, {"a.py", 3}};
    for (const auto& w : widths)
        EXPECT_EQ(buffer(w.file).options().tabWidth, w.tabWidth) << w.file;
}

// A stream typed by its first line is scanned with that type's rules from
// its first byte: a block comment opened on the first line carries on.
TEST_F(Syntax, AStreamTypedByItsFirstLineIsScannedByItsRules)
{
    write("test.set", "Style T ( .t )\n{\n  FIRSTLINE => /*typed\n" + std::string(Colours) + CLike + "}\n");
    ASSERT_TRUE(styleSet().load(path("test.set").c_str()).ok);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = "/*typed\nstill\n*/ int\n";
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    standardInputDescriptor() = fds[0];
    FileBuffer& b = stdinBuffer();
    b.load(loadContext());
    b.waitForAllLines(loadContext());
    standardInputDescriptor() = 0;
    ASSERT_NE(b.text.style, nullptr);
    EXPECT_EQ(rows(b, {"ccccccc", "ccccc", "cc.rrr"}), (Lines{"ccccccc", "ccccc", "cc.rrr"}));
}

// A compressed log reads as its text, decoded by the program.
TEST_F(ShippedStyles, CompressedFilesReadAsText)
{
    const std::pair<const char*, const char*> formats[] = {
        {"gz", "gzip"}, {"bz2", "bzip2"}, {"xz", "xz"}, {"zst", "zstd -q --rm"}};
    for (const auto& [extension, tool] : formats) {
        write("log", "first line\nsecond line\n");
        const std::string command = std::string(tool) + " '" + path("log") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string name = std::string("log.") + extension;
        FileBuffer& b = buffer(name);
        b.load(loadContext());
        EXPECT_EQ(lineTexts(b), (Lines{"first line", "second line"})) << name;
    }
}

} // namespace
