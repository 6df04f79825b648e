/*
 * Checks how a StyleSet reads a file of "Style" definitions and how it then picks a style for a
 * file. Each definition has a name, a bracketed extension list, optional base names and a braced
 * body of "KEYWORD => value" lines. The StylesFile fixture writes each text into a fresh sandbox
 * folder, clears m_set and loads again, so every load starts from an empty set. Inheritance is
 * checked three ways: by hand-built cases, by a Model that works out what copying each base in
 * turn must give, and by a 200,000-style chain whose heap use is measured. Typing by extension,
 * name and first line, styles read only when first asked for, line colours and error messages
 * follow.
 */
#include "runstate.h"
#include "settings.h"
#include "style.h"

#include "../lib/cwd_sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// Walks the list with first and next until a null entry, so the words come in list order.
Words wordsOf(const LinkedList<CString>& list)
{
    Words words;
    ListIterator<CString> it(list);
    for (CString* w = it.first(); w; w = it.next())
        words.emplace_back(*w);
    return words;
}

// Both bounds are read from the array and both are included, rather than assuming the array starts
// at zero.
Words wordsOf(const SortableArray<CString>& array)
{
    Words words;
    for (int k = array.LowerBound(); k <= array.UpperBound(); ++k)
        words.emplace_back(array[k]);
    return words;
}

// Writes a styles file into a fresh temporary folder and loads it.
class StylesFile : public CwdSandbox {
protected:
    void SetUp() override
    {
        CwdSandbox::SetUp();
        m_path = (m_dir / "vdr.set").string();
        resetRun();
    }
    void TearDown() override
    {
        resetRun();
        CwdSandbox::TearDown();
    }

    StyleSet::LoadResult load(const std::string& text)
    {
        // clear comes first, so the styles of an earlier load in the same test do not stay in the
        // set beside the new ones.
        writeFile(m_path, text);
        m_set.clear();
        return m_set.load(m_path.c_str());
    }
    Style& style(int index) { return *m_set.styles().at(index); }
    std::string findName(const char* fileName) const
    {
        const Style* s = m_set.find(fileName);
        return s ? std::string(s->name) : "(none)";
    }

    std::string m_path;
    StyleSet m_set;
};

TEST_F(StylesFile, ReadsDefinitionsWithInheritance)
{
    const auto result = load("; program sources\n"
                             "Style Source ( .c .h .cpp )\n"
                             "{\n"
                             "  RESERVED => return\n"
                             "  RESERVED => int\n"
                             "  OPENCOMMENT => /*\n"
                             "  CLOSECOMMENT => */\n"
                             "  STRINGS => \"'\n"
                             "  COMMENTCOLOR => LIGHTGREEN\n"
                             "  WRAP => on\n"
                             "}\n"
                             "\n"
                             "Style Header ( .hpp ) Source {\n"
                             "  RESERVED => class\n"
                             "}\n"
                             "Style Other ( * ) {\n"
                             "DISPLAYMODE => HEX\n"
                             "}\n");
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(m_set.styles().count(), 3);

    const Style& source = style(0);
    EXPECT_EQ(std::string(source.name), "Source");
    EXPECT_EQ(wordsOf(source.extensions), (Words{".c", ".h", ".cpp"}));
    // Reserved words are stored in upper case and sorted: "return" and "int" become "INT" and
    // "RETURN".
    EXPECT_EQ(wordsOf(source.reserved()), (Words{"INT", "RETURN"}));
    EXPECT_EQ(wordsOf(source.openComments()), Words{"/*"});
    EXPECT_EQ(wordsOf(source.closeComments()), Words{"*/"});
    EXPECT_EQ(std::string(source.strings), "\"'");
    // LIGHTGREEN is colour 10, matching its place in the names table in lineColoursOf.
    EXPECT_EQ(source.commentColour, 10);
    EXPECT_TRUE(source.hasSyntax());

    const Style& header = style(1);
    EXPECT_EQ(wordsOf(header.extensions), Words{".hpp"});
    // Header inherits Source's words and adds its own, still sorted. It also inherits the comment
    // marks, comment colour and WRAP, but not the extensions. Other has no base and keeps WRAP at
    // 0; its HEX sets displayMode to 1.
    EXPECT_EQ(wordsOf(header.reserved()), (Words{"CLASS", "INT", "RETURN"}));
    EXPECT_EQ(wordsOf(header.openComments()), Words{"/*"});
    EXPECT_EQ(header.commentColour, 10);
    EXPECT_EQ(header.wrap, 1);
    EXPECT_EQ(style(2).wrap, 0);

    EXPECT_EQ(style(2).displayMode, 1);
    EXPECT_EQ(source.displayMode, 0);
}

TEST_F(StylesFile, NewStylesTakeTheirDefaultsFromTheSettings)
{
    // 0x10E has low byte 0x0E, so the new style's foreground is 14.
    settings().foregndColor = 0x10E; // only the low byte is a style colour
    settings().tabWidth = 8;
    settings().expandTabs = 0;
    settings().topLineFormat = 2;
    ASSERT_TRUE(load("Style A ( .a ) { }\n").ok);
    EXPECT_EQ(style(0).foreground, 14);
    EXPECT_EQ(style(0).tabWidth, 8);
    EXPECT_EQ(style(0).expandTabs, 0);
    EXPECT_EQ(style(0).topLineFormat, 2);
    EXPECT_EQ(style(0).displayMode, 0);
}

// One style body, and what the entries leave in the style.
struct EntryCase {
    // body goes between a style's braces. field turns the loaded Style into text, so every kind of
    // value compares as a string.
    const char* body;
    std::function<std::string(const Style&)> field;
    std::string expected;
};

std::string number(int n)
{
    return std::to_string(n);
}

TEST_F(StylesFile, EntryValues)
{
    // Values compare whole, so a trailing blank makes "YELLOW " and "ON " unknown, giving 0.
    // Keywords and colour names ignore case. TABWIDTH takes a leading integer, sign allowed and
    // later text ignored, and keeps it within 1 to 20; a non-number gives 1. TOPLINEFORMAT may be
    // negative.
    const EntryCase cases[] = {
        {"COMMENTCOLOR => YELLOW", [](const Style& s) { return number(s.commentColour); }, "14"},
        {"COMMENTCOLOR => YELLOW ", [](const Style& s) { return number(s.commentColour); }, "0"},
        {"commentColor => lightMagenta", [](const Style& s) { return number(s.commentColour); }, "13"},
        {"FOREGNDCOLOR => PINK", [](const Style& s) { return number(s.foreground); }, "0"},
        {"TABWIDTH => 4 ; four", [](const Style& s) { return number(s.tabWidth); }, "4"},
        {"TABWIDTH =>   +12x", [](const Style& s) { return number(s.tabWidth); }, "12"},
        {"TABWIDTH => -3", [](const Style& s) { return number(s.tabWidth); }, "1"},
        {"TABWIDTH => 99", [](const Style& s) { return number(s.tabWidth); }, "20"},
        {"TABWIDTH => none", [](const Style& s) { return number(s.tabWidth); }, "1"},
        {"TOPLINEFORMAT => -2", [](const Style& s) { return number(s.topLineFormat); }, "-2"},
        {"EXPANDTABS => on", [](const Style& s) { return number(s.expandTabs); }, "1"},
        {"HIGHBITFILTER => 1", [](const Style& s) { return number(s.highBitFilter); }, "1"},
        {"EXPANDTABS => ON ", [](const Style& s) { return number(s.expandTabs); }, "0"},
        {"EXPANDTABS => yes", [](const Style& s) { return number(s.expandTabs); }, "0"},
        {"TEXTWITHLAYOUT =>", [](const Style& s) { return number(s.textWithLayout); }, "0"},
        {"WRAP => on", [](const Style& s) { return number(s.wrap); }, "1"},
        {"DISPLAYMODE => hex", [](const Style& s) { return number(s.displayMode); }, "1"},
        {"DISPLAYMODE => HEX ", [](const Style& s) { return number(s.displayMode); }, "0"},
        {"RESERVED => int char", [](const Style& s) { return wordsOf(s.reserved()).at(0); }, "INT CHAR"},
        {"RESERVED =>", [](const Style& s) { return number(s.reserved().Size()); }, "0"},
        {"RESERVED => a\n=> b", [](const Style& s) { return number(s.reserved().Size()); }, "2"},
        {"SYMBOLS => +-{}", [](const Style& s) { return std::string(s.symbols); }, "+-{}"},
        {"STRINGS => '\nSTRINGS =>", [](const Style& s) { return std::string(s.strings); }, "'"},
        {"ESCAPE => \\n", [](const Style& s) { return number(s.escape); }, number('\\')},
        {"LINECONTINUATION =>", [](const Style& s) { return number(s.lineContinuation); }, "0"},
        {"SINGLELINECOMMENT => //\nSINGLELINECOMMENT =>",
         [](const Style& s) { return number(s.singleLineComments().count()); }, "1"},
        {"OPENPREPROCESSOR => #\nOPENPREPROCESSOR =>", [](const Style& s) { return std::string(s.openPreprocessor); }, "#"},
        {"EXTERNALFILTER => zcat %s\nEXTERNALFILTER =>", [](const Style& s) { return std::string(s.externalFilter); }, ""},
        {"EDITOR => vi -R  ", [](const Style& s) { return std::string(s.editor); }, "vi -R  "},
        {"TIMESTAMP => at [0-9]* => at %s", [](const Style& s) { return std::string(s.timestamp); },
         "at [0-9]* => at %s"},
        {"UNKNOWN => 5\n=> 6\nTABWIDTH\n=> 7", [](const Style& s) { return number(s.tabWidth); }, "7"},
        {"RESERVED => x }", [](const Style& s) { return wordsOf(s.reserved()).at(0); }, "X }"},
    };
    // A RESERVED value is one word however many blanks it holds. A line starting with "=>" gives
    // the last keyword another value, and a keyword alone on its line takes the next "=>" line's
    // value. An empty value clears EXTERNALFILTER but keeps STRINGS and OPENPREPROCESSOR as set
    // before, and adds nothing to a list. ESCAPE keeps the first character, EDITOR keeps its
    // trailing blanks and TIMESTAMP keeps a "=>" of its own.
    for (const EntryCase& c : cases) {
        // The body sits on lines of its own between the header and the closing brace. In "RESERVED
        // => x }" the brace is therefore part of the value, and the style still ends on the next
        // line.
        const auto result = load(std::string("Style A ( .a ) {\n") + c.body + "\n}\n");
        ASSERT_TRUE(result.ok) << c.body << ": " << result.error;
        EXPECT_EQ(c.field(style(0)), c.expected) << c.body;
    }
}

TEST_F(StylesFile, CommentsAndSyntaxColoursWithoutReservedWordsGiveNoSyntax)
{
    ASSERT_TRUE(load("Style A ( .a ) {\nOPENCOMMENT => /*\nSTRINGS => \"\n}\n").ok);
    EXPECT_FALSE(style(0).hasSyntax());
}

TEST_F(StylesFile, LinesTabsLineEndsAndComments)
{
    const std::string longComment = "; " + std::string(1500, 'x') + "\n";
    const auto result = load("\t; a comment after a tab\r\n"
                             "Style\tA\t(\t.a\t)\t{\r\n"
                             "TABWIDTH\t=>\t6\r\n"
                             "SYMBOLS => ;\r\n"
                             "}\r\n" +
                             longComment);
    // The long comment line is read in two pieces; the second one is no comment.
    EXPECT_EQ(std::string(result.error), m_path + "(7): 'Style' expected\n");
    // The style read before the error is kept, and a ';' after "=>" stays part of the value.
    EXPECT_EQ(style(0).tabWidth, 6);
    EXPECT_EQ(std::string(style(0).symbols), ";");
}

// A line is read to a NUL in it, and up to its last carriage return; a tab
// in a value reads as a blank, also in entries read on the line of the "{".
TEST_F(StylesFile, ValuesEndAtANulOrTheLastCarriageReturn)
{
    // sizeof text - 1 keeps the embedded NULs, where a plain C string would end at the first one,
    // and drops only the array's final NUL.
    const char text[] = "Style A ( .a ) {\tEDITOR =>\tvi\t-R\n"
                        "SYMBOLS => ab\rcd\r\n"
                        "EXTERNALFILTER => cat\0 -n\n"
                        "STRINGS => '\0\n"
                        "}\n";
    const auto result = load(std::string(text, sizeof text - 1));
    ASSERT_TRUE(result.ok) << result.error;
    // The tab on the "{" line reads as a blank, giving "vi -R". In "ab\rcd" the inner CR stays and
    // only the last one goes. "cat" and "'" end at their NULs.
    EXPECT_EQ(std::string(style(0).editor), "vi -R");
    EXPECT_EQ(std::string(style(0).symbols), "ab\rcd");
    EXPECT_EQ(std::string(style(0).externalFilter), "cat");
    EXPECT_EQ(std::string(style(0).strings), "'");
}

TEST_F(StylesFile, SameNamedStylesAndInheritance)
{
    // A and a are namesakes. A file matching both gets the first style that lists its extension.
    // C, naming A, copies every earlier style of that name, so it holds both words.
    ASSERT_TRUE(load("Style A ( .a ) { RESERVED => first\n}\n"
                     "Style a ( .a .b ) { RESERVED => second\n}\n"
                     "Style C ( .c ) A { }\n")
                    .ok);
    EXPECT_EQ(findName("x.a"), "A");
    EXPECT_EQ(findName("x.b"), "a");
    EXPECT_EQ(wordsOf(style(2).reserved()), (Words{"FIRST", "SECOND"}));
}

TEST_F(StylesFile, SelfInheritance)
{
    settings().tabWidth = 5;
    // With no earlier style of its name, naming itself copies nothing, and the style keeps the
    // defaults from the settings.
    ASSERT_TRUE(load("Style A ( .a ) A {\n}\n").ok);
    EXPECT_EQ(style(0).tabWidth, 5);
    EXPECT_EQ(style(0).reserved().Size(), 0);

    // Copying itself after a base adds nothing: every entry is there already.
    ASSERT_TRUE(load("Style B ( .b ) { RESERVED => w\nOPENCOMMENT => (*\n}\n"
                     "Style A ( .a ) B A { RESERVED => v\n}\n")
                    .ok);
    EXPECT_EQ(wordsOf(style(1).reserved()), (Words{"V", "W"}));
    EXPECT_EQ(wordsOf(style(1).openComments()), (Words{"(*"}));
}

// Each copy of a list used to append entries the list already held, so a
// style naming itself again and again, or a chain of namesakes each naming
// the name, doubled the lists per name: a few dozen lines ran out of memory.
TEST_F(StylesFile, RepeatedBasesKeepTheListsToTheirDistinctEntries)
{
    // style(1) is A, which names itself 64 times after B; styles 2 to 65 are the 64 Cs. The first
    // C copies W from B and adds its own C. Every later C copies W and C from B and its namesakes,
    // finds nothing new, and adds one more C, giving C, C, W.
    std::string text = "Style B ( .b ) { RESERVED => w\nNUMBERPREFIX => 0x\n}\nStyle A ( .a ) B";
    for (int i = 0; i < 64; ++i)
        text += " A";
    text += " { }\n";
    for (int i = 0; i < 64; ++i)
        text += "Style C ( .c ) B C { RESERVED => c\n}\n";
    ASSERT_TRUE(load(text).ok);
    EXPECT_EQ(wordsOf(style(1).reserved()), (Words{"W"}));
    EXPECT_EQ(wordsOf(style(1).numberPrefixes()), (Words{"0x"}));
    EXPECT_EQ(wordsOf(style(65).reserved()), (Words{"C", "C", "W"}));
    EXPECT_EQ(wordsOf(style(65).numberPrefixes()), (Words{"0x"}));
}

// Styles inheriting by name, drawn at random from few names, few entries and
// few colours, so that namesakes, self-inheritance, repeated bases and
// repeated entries all come up; each style's lists and fields must be what
// copying every base in turn, as the file's lines say, gives.
struct Model {
    // bases may name any definition: earlier, later or itself. commentColour is -1 for none, 0 for
    // BLUE and 1 for RED.
    struct Definition {
        std::string name;
        std::vector<std::string> bases;
        std::vector<std::pair<int, std::string>> entries; // keyword, value
        int commentColour = -1;
    };
    struct Lists {
        std::vector<Words> lists = std::vector<Words>(5);
        int commentColour = 0;
    };
    // Index 3 is uppercased and sorted like reserved words. Index 4, LINECOLOR, is matched on the
    // text after its colour.
    static constexpr const char* Keywords[5] = {"OPENCOMMENT", "SINGLELINECOMMENT", "NUMBERPREFIX", "RESERVED",
                                                "LINECOLOR"};

    // Every definition gets the one extension .x, so only names and bases tell them apart.
    std::string text() const
    {
        std::string t;
        for (const Definition& d : definitions) {
            t += "Style " + d.name + " ( .x )";
            for (const std::string& base : d.bases)
                t += " " + base;
            t += " {\n";
            for (const auto& [keyword, value] : d.entries)
                t += std::string(Keywords[keyword]) + " => " + value + "\n";
            if (d.commentColour >= 0)
                t += "COMMENTCOLOR => " + std::string(d.commentColour ? "RED" : "BLUE") + "\n";
            t += "}\n";
        }
        return t;
    }

    // Ignores case, and the four-iterator std::equal also needs equal lengths. "Cc" and "cC" are
    // namesakes, but "A" and "AB" are not.
    static bool sameName(const std::string& a, const std::string& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](char x, char y) { return std::toupper(x) == std::toupper(y); });
    }

    // The lists as each style read copies of its bases' entries: those a
    // list held already are left out, a line colour by its text alone.
    std::vector<Lists> expected() const
    {
        // For each base, every earlier namesake is copied in file order, leaving out entries the
        // list already holds; later definitions and the style itself are never copied. Own entries
        // are then appended without that check, with RESERVED values uppercased. The reserved list
        // is sorted last.
        std::vector<Lists> all;
        for (std::size_t i = 0; i < definitions.size(); ++i) {
            Lists own;
            for (const std::string& base : definitions[i].bases)
                for (std::size_t j = 0; j < i; ++j)
                    if (sameName(definitions[j].name, base)) {
                        for (int k = 0; k < 5; ++k)
                            for (const std::string& entry : all[j].lists[k])
                                if (!held(own.lists[k], entry, k == 4))
                                    own.lists[k].push_back(entry);
                        // Each copied base overwrites the comment colour, so the last namesake
                        // copied decides it unless the style sets its own. RED is 4 and BLUE is 1
                        // in the colour table.
                        own.commentColour = all[j].commentColour;
                    }
            for (const auto& [keyword, value] : definitions[i].entries) {
                std::string entry = value;
                if (keyword == 3)
                    std::transform(entry.begin(), entry.end(), entry.begin(), ::toupper);
                own.lists[keyword].push_back(entry);
            }
            if (definitions[i].commentColour >= 0)
                own.commentColour = definitions[i].commentColour ? 4 : 1;
            std::sort(own.lists[3].begin(), own.lists[3].end());
            all.push_back(own);
        }
        return all;
    }

    // byText compares from the first blank on, so "RED -" and "BLUE -" count as the same line
    // colour while "GREEN +" does not. Every line colour value used here holds a blank.
    static bool held(const Words& list, const std::string& entry, bool byText)
    {
        for (const std::string& e : list)
            if (byText ? e.substr(e.find(' ')) == entry.substr(entry.find(' ')) : e == entry)
                return true;
        return false;
    }

    std::vector<Definition> definitions;
};

// Turns each line colour back into "NAME text", the form the Model's values take, through the 16
// colour names.
Words lineColoursOf(const Style& s)
{
    static const char* const names[16] = {"BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA", "BROWN", "LIGHTGRAY",
                                          "DARKGRAY", "LIGHTBLUE", "LIGHTGREEN", "LIGHTCYAN", "LIGHTRED",
                                          "LIGHTMAGENTA", "YELLOW", "WHITE"};
    Words words;
    for (const Style::LineColour& entry : s.lineColours())
        words.push_back(std::string(names[entry.colour]) + " " + std::string(entry.start));
    return words;
}

TEST_F(StylesFile, InheritedListsAreThoseOfCopyingEachBaseInTurn)
{
    // The fixed seed makes the 200 rounds the same on every run. "A" and "a", and "Cc" and "cC",
    // are namesakes; "int" and "Int" become the same reserved word; "RED -" and "BLUE -" begin
    // lines with the same text.
    std::mt19937 random(23);
    const char* const names[] = {"A", "B", "a", "Cc", "cC", "D"};
    const char* const values[5][3] = {{"/*", "(*", "{"},
                                      {"//", "#", "--"},
                                      {"0x", "0b", "$"},
                                      {"int", "Int", "char"},
                                      {"RED -", "BLUE -", "GREEN +"}};
    for (int round = 0; round < 200; ++round) {
        Model model;
        // One to nine definitions, each with zero to three bases, zero to three entries and a
        // comment colour of -1, 0 or 1.
        const int count = 1 + static_cast<int>(random() % 9);
        for (int i = 0; i < count; ++i) {
            Model::Definition d;
            d.name = names[random() % 6];
            for (int b = static_cast<int>(random() % 4); b > 0; --b)
                d.bases.push_back(names[random() % 6]);
            for (int e = static_cast<int>(random() % 4); e > 0; --e) {
                const int keyword = static_cast<int>(random() % 5);
                d.entries.emplace_back(keyword, values[keyword][random() % 3]);
            }
            d.commentColour = static_cast<int>(random() % 3) - 1;
            model.definitions.push_back(d);
        }
        const std::string text = model.text();
        ASSERT_TRUE(load(text).ok) << text;
        const std::vector<Model::Lists> expected = model.expected();
        // In an order of their own, so that a style's lists may be gathered
        // before or after its bases' lists.
        std::vector<int> order(count);
        // Even rounds check the styles first to last, odd rounds last to first.
        for (int i = 0; i < count; ++i)
            order[i] = round % 2 ? count - 1 - i : i;
        for (int i : order) {
            const Style& s = style(i);
            const auto& want = expected[i].lists;
            EXPECT_EQ(wordsOf(s.openComments()), want[0]) << text << "style " << i;
            EXPECT_EQ(wordsOf(s.singleLineComments()), want[1]) << text << "style " << i;
            EXPECT_EQ(wordsOf(s.numberPrefixes()), want[2]) << text << "style " << i;
            EXPECT_EQ(wordsOf(s.reserved()), want[3]) << text << "style " << i;
            EXPECT_EQ(lineColoursOf(s), want[4]) << text << "style " << i;
            EXPECT_EQ(s.commentColour, expected[i].commentColour) << text << "style " << i;
        }
    }
}

std::size_t heapInUse()
{
    // uordblks counts bytes in use from the main heap, and hblkhd counts bytes in separately
    // mapped blocks. Their sum therefore includes large allocations too.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A chain of 200,000 styles, each inheriting the one before, used to take
// time and memory of the square of its length: every style copied every list
// of the one before, and every base name was sought through every style.
TEST_F(StylesFile, LongInheritanceChains)
{
    constexpr int Length = 200000;
    const std::string first = "Style S0 ( .s0 ) {\n RESERVED => first\n OPENCOMMENT => /*\n"
                              " SINGLELINECOMMENT => //\n NUMBERPREFIX => 0x\n LINECOLOR => RED ---\n"
                              " TABWIDTH => 3\n COMMENTCOLOR => YELLOW\n}\n";
    // Styles that add nothing share the lists of the first.
    std::string text = first;
    for (int k = 1; k < Length; ++k)
        text += "Style S" + std::to_string(k) + " ( .s" + std::to_string(k) + " ) S" + std::to_string(k - 1) + " { }\n";
    ASSERT_TRUE(load(text).ok);
    const Style& last = *m_set.styles().tail()->item;
    EXPECT_EQ(std::string(last.name), "S" + std::to_string(Length - 1));
    // Every style points at the very same lists object as the first, so nothing was copied along
    // the chain.
    EXPECT_EQ(&last.lists(), &style(0).lists());
    EXPECT_EQ(&style(Length / 2).lists(), &style(0).lists());
    EXPECT_EQ(wordsOf(last.reserved()), Words{"FIRST"});
    EXPECT_EQ(last.tabWidth, 3);
    EXPECT_EQ(last.commentColour, 14);

    // Each adds a word, an opener and a line colour: the last holds them all.
    text = first;
    for (int k = 1; k < Length; ++k) {
        const std::string n = std::to_string(k);
        text += "Style S" + n + " ( .s" + n + " ) S" + std::to_string(k - 1) + " {\n RESERVED => w" + n +
                "\n OPENCOMMENT => <" + n + "\n LINECOLOR => BLUE #" + n + "\n}\n";
    }
    // The first chain is freed before the heap is measured, so the difference counts only this
    // load.
    m_set.clear();
    const std::size_t heapBefore = heapInUse();
    ASSERT_TRUE(load(text).ok);
    const Style& grown = *m_set.find(("x.s" + std::to_string(Length - 1)).c_str());
    // 200,000 words: "FIRST" from S0 and one "W<n>" from each of the other 199,999 styles.
    EXPECT_EQ(grown.reserved().Size(), Length);
    EXPECT_NE(grown.reservedWordAt("first"), nullptr);
    EXPECT_NE(grown.reservedWordAt("w1"), nullptr);
    EXPECT_EQ(grown.openComments().count(), Length);
    EXPECT_EQ(std::string(*grown.openComments().head()->item), "/*");
    EXPECT_EQ(std::string(*grown.openComments().tail()->item), "<" + std::to_string(Length - 1));
    EXPECT_TRUE(grown.startsLineComment("// x"));
    EXPECT_NE(grown.numberPrefixAt("0x1f"), nullptr);
    // "--- a" takes RED, 4, from S0's "---". "#1 x" takes BLUE, 1, through S1's "#1".
    EXPECT_EQ(grown.lineColourOf("--- a"), 4);
    EXPECT_EQ(grown.lineColourOf("#1 x"), 1);
    EXPECT_EQ(grown.lineColours().size(), static_cast<std::size_t>(Length));
    EXPECT_EQ(grown.tabWidth, 3);
    // The styles and the lists the last one holds, in a few times the
    // text's memory; a copy of the lists in each style would take thousands.
    EXPECT_LT(static_cast<double>(heapInUse()) - static_cast<double>(heapBefore), 16.0 * static_cast<double>(text.size()));
}

TEST_F(StylesFile, FindByExtension)
{
    // ".tar.gz" in a list becomes two extensions, ".tar" and ".gz". Mixed's "*" sits among other
    // extensions.
    ASSERT_TRUE(load("Style C ( .c .H ) { }\n"
                     "Style Mixed ( * .x ) { }\n"
                     "Style Archive ( .tar.gz ) { }\n"
                     "Style Default ( * ) { }\n"
                     "Style Later ( * ) { }\n")
                    .ok);
    EXPECT_EQ(wordsOf(style(2).extensions), (Words{".tar", ".gz"}));
    const struct {
        const char* file;
        const char* style;
    } cases[] = {
        {"main.c", "C"},       {"MAIN.C", "C"},          {"inc/x.h", "C"},
        {"a.x", "Mixed"},      {"backup.tar.gz", "Archive"}, {"old.tar", "Archive"},
        {"README", "Default"}, {"src.d/README", "Default"},  {"a.cc", "Default"},
        {"file.", "Default"},
    };
    // Matching ignores case and directories: "MAIN.C" finds C, and "inc/x.h" finds it through
    // ".H". Names that no extension matches, "src.d/README" among them, fall to Default, the first
    // style whose list is "*" alone. The second load shows that Mixed's "*" beside ".x" does not
    // count.
    for (const auto& c : cases)
        EXPECT_EQ(findName(c.file), c.style) << c.file;

    ASSERT_TRUE(load("Style C ( .c ) { }\nStyle Mixed ( * .x ) { }\n").ok);
    EXPECT_EQ(findName("README"), "(none)");
    EXPECT_EQ(findName("a.gz"), "(none)");
}

// A file no extension types is typed by its whole name, then by its first
// line, then falls to the default style.
TEST_F(StylesFile, FindByNameAndFirstLine)
{
    ASSERT_TRUE(load("Style C ( .c ) { }\n"
                     "Style Make ( .mk ) {\n  FILENAME => Makefile\n  FILENAME => GNUmakefile\n}\n"
                     "Style Py ( .py ) {\n  FIRSTLINE => #!python\n}\n"
                     "Style Sh ( .sh ) {\n  FIRSTLINE => #!sh\n  FIRSTLINE => #!bash\n}\n"
                     "Style Diff ( .diff ) {\n  FIRSTLINE => diff -\n  FIRSTLINE => --- \n  FIRSTLINE => @@ -\n}\n"
                     "Style Default ( * ) { }\n")
                    .ok);
    const struct {
        const char* file;
        const char* head;
        const char* style;
    } cases[] = {
        {"src/Makefile", "", "Make"},
        {"GNUmakefile", "all:\n", "Make"},
        {"makefile", "", "Default"},
        {"Makefile.old", "", "Default"},
        {"x.c", "#!/bin/sh\n", "C"},
        {"run", "#!/usr/bin/env python3\nimport os\n", "Py"},
        {"run", "#!/usr/bin/python3.12 -u\r\n", "Py"},
        {"run", "#! /bin/sh -e\n", "Sh"},
        {"run", "#!/usr/bin/env -S LANG=C bash -x\n", "Sh"},
        {"run", "#!/bin/bash", "Sh"},
        {"run", "#!/bin/pythonic\n", "Default"},
        {"run", "#!/usr/bin/env\n", "Default"},
        {"run", "# !/bin/sh\n", "Default"},
        {"run", "\n#!/bin/sh\n", "Default"},
        {"", "diff --git a/x b/x\n", "Diff"},
        {"", "--- a/x\n+++ b/x\n", "Diff"},
        {"", "@@ -1 +1 @@\n", "Diff"},
        {"", "---\ntitle: x\n", "Default"},
        {"", "different\n", "Default"},
        {"", "", "Default"},
    };
    // A FILENAME must equal the last part of the path, case included, and an extension wins over
    // the first line. For "#!" lines these cases allow a blank after "#!", a path, "env" with
    // options and assignments, and a version after the name. They do not allow "pythonic", a bare
    // "env", or a "#!" that is not on the first line. Other FIRSTLINE texts must begin the first
    // line: "---\n" lacks the blank of "--- ".
    for (const auto& c : cases) {
        const Style* s = m_set.find(c.file, c.head, std::strlen(c.head));
        EXPECT_EQ(s ? std::string(s->name) : "(none)", c.style) << c.file << " / " << c.head;
    }
    // Without the first bytes, the name alone.
    EXPECT_EQ(findName("Makefile"), "Make");
    EXPECT_EQ(findName("run"), "Default");
    // Typing by content is not inherited, as extensions are not.
    ASSERT_TRUE(load("Style Make ( .mk ) {\n  FILENAME => Makefile\n  FIRSTLINE => #!make\n}\n"
                     "Style Other ( .o ) Make { }\n")
                    .ok);
    EXPECT_EQ(findName("Makefile"), "Make");
    // 19 is the length of "#!/usr/bin/make -f\n".
    EXPECT_EQ(m_set.find("x", "#!/usr/bin/make -f\n", 19)->name, CString("Make"));
}

// Everything a style holds, one item a line, lists in their order.
std::string described(const Style& s)
{
    // Flattens every field and list into one string, so two styles compare with a single EXPECT_EQ
    // and a mismatch prints both in full.
    std::string text = std::string(s.name) + "\n";
    const int numbers[] = {s.foreground, s.background, s.selectedForeground, s.selectedBackground, s.boldColour,
                           s.underlineColour, s.boldUnderlineColour, s.expandTabs, s.highBitFilter,
                           s.textWithLayout, s.tabWidth, s.displayMode, s.topLineFormat, s.symbolsColour,
                           s.commentColour, s.stringColour, s.reservedColour, s.preprocessorColour,
                           s.numberColour, s.identColour, s.escape, s.commentColumn, s.lineContinuation, s.wrap};
    for (const int n : numbers)
        text += std::to_string(n) + " ";
    text += "\n";
    for (const CString* t : {&s.symbols, &s.strings, &s.openPreprocessor, &s.closePreprocessor, &s.externalFilter,
                             &s.editor, &s.timestamp})
        text += std::string(*t) + "\n";
    const auto add = [&](const char* label, const Words& words) {
        text += label;
        for (const std::string& w : words)
            text += " " + w;
        text += "\n";
    };
    add("ext", wordsOf(s.extensions));
    add("names", wordsOf(s.fileNames));
    add("first", wordsOf(s.firstLines));
    add("open", wordsOf(s.openComments()));
    add("close", wordsOf(s.closeComments()));
    add("line", wordsOf(s.singleLineComments()));
    add("number", wordsOf(s.numberPrefixes()));
    add("reserved", wordsOf(s.reserved()));
    for (const Style::LineColour& c : s.lineColours())
        text += "colour " + std::to_string(c.colour) + " " + std::string(c.start) + "\n";
    return text;
}

// A style is read whole only when a file first asks for it; the style found
// then, its bases read after it was noted (namesakes among them), holds
// what reading every style at once gives, and a style asked for later too.
TEST_F(StylesFile, AStyleFoundFirstHoldsWhatReadingTheWholeFileGives)
{
    // Base and base are namesakes, so naming Base copies both. Top builds on Shell and Mid, and
    // Any builds on Top and Base.
    const std::string text = "Style Base ( .b ) {\n  TABWIDTH => 3\n  RESERVED => alpha\n  COMMENTCOLOR => RED\n"
                             "  OPENCOMMENT => (*\n  CLOSECOMMENT => *)\n}\n"
                             "Style base ( .b2 ) {\n  FOREGNDCOLOR => YELLOW\n  STRINGS => '\n"
                             "  LINECOLOR => CYAN --\n}\n"
                             "Style Mid ( .m ) Base {\n  RESERVED => beta\n  EXPANDTABS => ON\n}\n"
                             "Style Shell ( .sh ) {\n  FIRSTLINE => #!sh\n  FILENAME => Makefile\n"
                             "  SINGLELINECOMMENT => #\n}\n"
                             "Style Top ( .t ) Shell Mid {\n  SINGLELINECOMMENT => //\n  TABWIDTH => 5\n"
                             "  RESERVED => gamma\n}\n"
                             "Style Any ( * ) Top Base {\n  WRAP => ON\n}\n";
    // These descriptions, taken after listing every style of the loaded file, are what each find
    // below must reproduce.
    ASSERT_TRUE(load(text).ok);
    std::vector<std::string> whole;
    ListIterator<Style> it(m_set.styles());
    for (Style* s = it.first(); s; s = it.next())
        whole.push_back(described(*s));
    ASSERT_EQ(whole.size(), 6u);
    // Top's words: ALPHA from Base through Mid, BETA from Mid and GAMMA of its own.
    EXPECT_NE(whole[4].find("reserved ALPHA BETA GAMMA"), std::string::npos) << whole[4];

    const struct {
        const char* file;
        const char* head;
        std::size_t style;
    } cases[] = {
        {"x.t", "", 4}, {"x.m", "", 2}, {"x.b2", "", 1}, {"Makefile", "", 3},
        {"run", "#!/bin/sh\n", 3}, {"notes", "text\n", 5},
    };
    // The file is loaded again before each case, so this find is the first time any style is asked
    // for.
    for (const auto& c : cases) {
        ASSERT_TRUE(load(text).ok);
        // The cases find by extension, by FILENAME ("Makefile" gives Shell), by first line, and
        // for "notes" by Any's "*".
        const Style* found = m_set.find(c.file, c.head, std::strlen(c.head));
        ASSERT_NE(found, nullptr) << c.file;
        EXPECT_TRUE(found->complete()) << c.file;
        EXPECT_EQ(described(*found), whole[c.style]) << c.file;
        // The styles it needs no more than the ones before it.
        EXPECT_FALSE(m_set.named("Any")->at(0)->complete() && c.style != 5) << c.file;
        // A later find of Top must give the whole-file result as well.
        EXPECT_EQ(described(*m_set.find("x.t")), whole[4]) << c.file;
    }
}

// LINECOLOR takes a colour, one blank and the text a line begins with, blanks
// included; the first entry a line begins with gives its colour.
TEST_F(StylesFile, LineColours)
{
    // "white --- " keeps its trailing blank as part of the text. "YELLOW" has no text, "PINK" is
    // no colour and gives 0, and CYAN's second blank belongs to its text.
    ASSERT_TRUE(load("Style D ( .d ) {\n"
                     "  LINECOLOR => white --- \n"
                     "  LINECOLOR => LIGHTRED -\n"
                     "  LINECOLOR => YELLOW\n"
                     "  LINECOLOR => PINK x\n"
                     "  LINECOLOR => CYAN  indented\n"
                     "}\n"
                     "Style E ( .e ) D {\n  LINECOLOR => GREEN +\n}\n")
                    .ok);
    const Style& d = style(0);
    EXPECT_TRUE(d.hasSyntax());
    EXPECT_FALSE(d.hasTokens());
    const struct {
        const char* line;
        int colour;
    } cases[] = {
        {"--- a/x", 15}, {"---x", 12}, {"-old", 12}, {"x y", 0}, {" indented", 3},
        {"indented", -1}, {" -x", -1}, {"", -1}, {"+new", -1},
    };
    // "--- a/x" takes white, 15. "---x" lacks the blank, so LIGHTRED's "-" gives 12. " indented"
    // needs its leading blank. YELLOW's empty text matches no line, not even an empty one. -1
    // means no entry begins the line.
    for (const auto& c : cases)
        EXPECT_EQ(d.lineColourOf(c.line), c.colour) << c.line;
    const Style& e = style(1);
    // E keeps D's entries and adds GREEN, 2, for "+".
    EXPECT_EQ(e.lineColourOf("-x"), 12);
    EXPECT_EQ(e.lineColourOf("+x"), 2);
}

TEST_F(StylesFile, MissingFileLeavesTheSetEmpty)
{
    const auto result = m_set.load((m_dir / "absent.set").c_str());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(m_set.styles().count(), 0);
}

// Each broken file gives the message for what was expected, on the line where
// reading stopped; an end of file or an odd character never hangs.
TEST_F(StylesFile, SyntaxErrors)
{
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"Stile A ( .a ) { }\n", "(1): 'Style' expected\n"},
        {"\n; c\nStyle A .a ) { }\n", "(3): '(' expected\n"},
        {"Style A (\n  .a\n  c ) { }\n", "(3): file extension expected\n"},
        {"Style A ( .a ) { }\n}\n", "(2): 'Style' expected\n"},
        // End of file inside a definition.
        {"Style", "(1): '(' expected\n"},
        {"Style A\n", "(1): '(' expected\n"},
        {"Style A ( .a\n\n", "(2): file extension expected\n"},
        {"Style A ( .a ) Base\n", "(1): 'Style' expected\n"},
        {"Style A ( .a ) {\nTABWIDTH => 4\n", "(2): 'Style' expected\n"},
        {"Style A ( .a ) {\nRESERVED =>", "(2): 'Style' expected\n"},
        // Characters that begin no token.
        {"# styles\n", "(1): 'Style' expected\n"},
        {"Style 9 ( .a ) { }\n", "(1): '(' expected\n"},
        {"Style A ( .a # ) { }\n", "(1): file extension expected\n"},
        {"Style A ( .a ) = { }\n", "(1): 'Style' expected\n"},
        {"Style A ( .a ) {\n  1 => x\n}\n", "(2): 'Style' expected\n"},
        {"Style A ( .a ) {\n  TABWIDTH = 4\n}\n", "(2): 'Style' expected\n"},
        // A value too long for one read goes on as a line of its own.
        {"Style A ( .a ) {\n  RESERVED => " + std::string(1500, 'x') + "\n  1 => x\n}\n",
         "(4): 'Style' expected\n"},
    };
    for (const auto& c : cases) {
        const auto result = load(c.text);
        EXPECT_FALSE(result.ok) << c.text;
        EXPECT_EQ(std::string(result.error), m_path + c.message) << c.text;
    }
}

} // namespace
