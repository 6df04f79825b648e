#include "buffer_fixture.h"

#include "syntax.h"

#include <cstdlib>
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
// colour, S the selection, ? any.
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
        for (int line = 0; line < b.count; ++line)
            shown.push_back(codesOf(buildTextLine(b, line), line < int(expected.size()) ? expected[line] : "",
                                    *b.style));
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
    for (int i = 0; i < b.count; ++i)
        states.push_back(b.lines[i].state);
    // A directive and its continuation, a block comment, a string that hides an opener,
    // a line comment that hides the continuation, and the layout state.
    EXPECT_EQ(states, (std::vector<std::int32_t>{InDirective, InDirective, None, InComment, InDirective, None, Bold}));
}

TEST_F(Syntax, TheSelectionWinsOverTheSyntaxColour)
{
    useStyle(std::string(Colours) + CLike);
    FileBuffer& b = indexed("int x = 1;\n");
    b.selected = 0;
    b.matchColumn = 1;
    b.matchLength = 4;
    EXPECT_EQ(rows(b, {"rSSSS.y.ny"}), Lines{"rSSSS.y.ny"});
    b.matchLength = -1;
    EXPECT_EQ(rows(b, {"SSSSSSSSSS"}), Lines{"SSSSSSSSSS"});
}

TEST_F(Syntax, CharactersOfNoTokenTakeTheLayoutColourOfTheLineStart)
{
    useStyle(std::string(Colours) + CLike);
    FileBuffer& b = indexed("\x02" "a\n- b\x02 c\n");
    // The layout bytes are shown, not obeyed: the line keeps its start colour.
    EXPECT_EQ(rows(b, {".i", "BBiBBi"}), (Lines{".i", "BBiBBi"}));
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
