// Text shown in its encoding: rows of UTF-8, Latin-1 and bytes built cell
// by cell, wide characters at the edges of the page, the choice of a
// buffer's encoding, key U and the default kept beside the settings, and
// searches in UTF-8 buffers.

#include "painter.h"
#include "buffer_fixture.h"

#include "globalcommands.h"
#include "inputline.h"
#include "keys.h"
#include "search.h"
#include "utf8.h"

#include <functional>
#include <tuple>

namespace {

// Cell attributes as the rows below expect them; the tables also write Normal as a bare 7, which
// is the same value.
constexpr int Normal = 0x07;
constexpr int Reversed = 0x70;
constexpr int BoldFg = 0x0F;
constexpr int UnderlineFg = 0x03;

// A row as text: each cell's character and its marks, "]" for the right
// half of a wide character.
std::string describe(const std::vector<Cell>& cells)
{
    std::string s;
    for (const Cell& c : cells) {
        // The right half of a wide character has no character of its own. It is written as "]" and
        // skipped, so the character is not printed twice.
        if (c.ch == Cell::WideRight) {
            s += "]";
            continue;
        }
        s += utf8(c.ch);
        // Combining marks follow their base character in the string. Zero entries are unused slots
        // and add nothing.
        for (char32_t mark : c.marks)
            if (mark)
                s += utf8(mark);
    }
    return s;
}

// Gives n copies joined together; zero or a negative n gives the empty string. It is used to build
// a long run of valid UTF-8 around a single bad byte.
std::string repeated(const std::string& text, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += text;
    return s;
}

// One attribute per cell, including the right half of a wide character. So "中文" contributes four
// attributes, not two.
std::vector<int> attrsOf(const std::vector<Cell>& cells)
{
    std::vector<int> attrs;
    for (const Cell& c : cells)
        attrs.push_back(c.attr);
    return attrs;
}

// Names and the default encoding as under a UTF-8 locale, for one test.
class Utf8Locale : public BufferFixture {
protected:
    // The base fixture is set up first, and only then are names switched to UTF-8. TearDown undoes
    // this in reverse order, so the flag is off again before the next test.
    void SetUp() override
    {
        BufferFixture::SetUp();
        Console::setNamesAreUtf8(true);
    }
    void TearDown() override
    {
        Console::setNamesAreUtf8(false);
        BufferFixture::TearDown();
    }

    // The bytes are indexed first, then the encoding is forced. This overrides whatever encoding
    // the buffer chose for itself from its bytes.
    FileBuffer& shownAs(TextEncoding e, const std::string& bytes)
    {
        FileBuffer& b = indexed(bytes);
        b.text.setEncoding(e);
        return b;
    }
};

// One parameter case. `label` names the instance, and `set` is an optional settings change.
// `shown` is what describe() must give, and `attrs` holds one attribute per cell.
struct EncodedRow {
    const char* label;
    TextEncoding encoding;
    std::string bytes;
    std::function<void(Settings&)> set;
    std::string shown;
    std::vector<int> attrs;
};

// Googletest calls this to print a parameter in failure messages. Only the label is printed, not
// the raw bytes.
void PrintTo(const EncodedRow& c, std::ostream* os) { *os << c.label; }

class EncodedTextRow : public Utf8Locale, public ::testing::WithParamInterface<EncodedRow> {};

// Each case is a single line, so only row 0 is built and compared.
TEST_P(EncodedTextRow, IsBuiltCellByCell)
{
    const EncodedRow& c = GetParam();
    // The settings change comes before the buffer is made, so the row is built under it.
    if (c.set)
        c.set(settings());
    FileBuffer& b = shownAs(c.encoding, c.bytes);
    const std::vector<Cell> cells = buildTextLine(b, 0);
    EXPECT_EQ(describe(cells), c.shown);
    EXPECT_EQ(attrsOf(cells), c.attrs);
}

constexpr TextEncoding Utf8 = TextEncoding::Utf8;
// With the filter on, UTF-8 clears the top bit only of invalid bytes: 0xE1 becomes 0x61, "a",
// while é stays. Latin-1 clears it on every byte: 0x93 becomes 0x13, a glyph, and 0xE9 becomes
// 0x69, "i".
const auto filter = [](Settings& s) { s.highbitFilter = 1; };
// With layout off, a backspace is not an overstrike; it shows as its glyph between the two
// letters.
const auto noLayout = [](Settings& s) { s.textWithLayout = 0; };

// Tab stops are every 3 cells by default.
INSTANTIATE_TEST_SUITE_P(
    Utf8, EncodedTextRow,
    ::testing::Values(
        EncodedRow{"AccentedLatin", Utf8, "café", nullptr, "café", {7, 7, 7, 7}},
        EncodedRow{"Greek", Utf8, "αβγ", nullptr, "αβγ", {7, 7, 7}},
        EncodedRow{"Cyrillic", Utf8, "текст", nullptr, "текст", {7, 7, 7, 7, 7}},
        EncodedRow{"CjkTakesTwoCells", Utf8, "中文", nullptr, "中]文]", {7, 7, 7, 7}},
        EncodedRow{"Emoji", Utf8, "a😀b", nullptr, "a😀]b", {7, 7, 7, 7}},
        EncodedRow{"CombiningMarkJoinsTheCellBefore", Utf8, "e\u0301x", nullptr, "e\u0301x", {7, 7}},
        EncodedRow{"MarkWithNothingBeforeSitsOnABlank", Utf8, "\u0301a", nullptr, " \u0301a", {7, 7}},
        EncodedRow{"InvalidBytesOneReversedCellEach", Utf8, "a\xFF\xC3" "b", nullptr, "a\uFFFD\uFFFDb",
                   {Normal, Reversed, Reversed, Normal}},
        EncodedRow{"C0AndDelKeepTheirGlyphs", Utf8, "\x01\x7F", nullptr, glyphText("\x01\x7F"), {7, 7}},
        EncodedRow{"C1ControlIsNeverSentRaw", Utf8, "\xC2\x85", nullptr, "\uFFFD", {Reversed}},
        EncodedRow{"TabAfterAWideCharacter", Utf8, "中\tx", nullptr, "中] x", {7, 7, 7, 7}},
        EncodedRow{"TabAfterACombiningMark", Utf8, "e\u0301\tx", nullptr, "e\u0301  x", {7, 7, 7, 7}},
        EncodedRow{"HighBitFilterClearsInvalidBytesOnly", Utf8, "é\xE1", filter, "éa", {7, 7}}),
    [](const auto& info) { return info.param.label; });

// The overstrike forms: "X\bX" is bold and "_\bX" is underlined. A wide character gives two cells
// of that attribute. The layout code 0x02 toggles bold, so in "a\x02б\x02c" only б is bold.
INSTANTIATE_TEST_SUITE_P(
    Utf8Layout, EncodedTextRow,
    ::testing::Values(
        EncodedRow{"OverstruckCyrillicIsBold", Utf8, "ж\bж", nullptr, "ж", {BoldFg}},
        EncodedRow{"UnderscoreUnderCyrillic", Utf8, "_\bт", nullptr, "т", {UnderlineFg}},
        EncodedRow{"OverstruckWideIsBold", Utf8, "中\b中", nullptr, "中]", {BoldFg, BoldFg}},
        EncodedRow{"UnderscoreUnderWide", Utf8, "_\b中x", nullptr, "中]x", {UnderlineFg, UnderlineFg, Normal}},
        EncodedRow{"ManPageHeading", Utf8, "N\bNA\bAM\bME\bE т\bте\bе", nullptr, "NAME те",
                   {BoldFg, BoldFg, BoldFg, BoldFg, Normal, BoldFg, BoldFg}},
        EncodedRow{"BytesOfCharactersAreNotLayoutCodes", Utf8, "т│", nullptr, "т│", {7, 7}},
        EncodedRow{"LayoutCodesStillWork", Utf8, "a\x02" "б\x02" "c", nullptr, "aбc", {7, BoldFg, 7}},
        EncodedRow{"LayoutOffShowsTheBackspace", Utf8, "ж\bж", noLayout, "ж" + glyphText("\b") + "ж",
                   {7, 7, 7}}),
    [](const auto& info) { return info.param.label; });

// In Latin-1 each control from 0x80 to 0x9F shows as a four-cell mark such as "<85>", normally
// reversed. Inside bold text, the mark for 0x9F takes 0xF0 instead. In Bytes, 0x82 loses its top
// bit, becomes the layout code 0x02, and makes the following "b" bold.
INSTANTIATE_TEST_SUITE_P(
    SingleByte, EncodedTextRow,
    ::testing::Values(
        EncodedRow{"Latin1IsTheCodePointOfTheByte", TextEncoding::Latin1, "caf\xE9", nullptr, "café",
                   {7, 7, 7, 7}},
        EncodedRow{"Latin1C0KeepsItsGlyphC1IsAReversedMark", TextEncoding::Latin1, "\x01\x85" "a\x7F", nullptr,
                   glyphText("\x01") + "<85>a" + glyphText("\x7F"), {7, Reversed, Reversed, Reversed, Reversed, 7, 7}},
        // 0x82 and 0x93 are 0x02 and 0x13 with the top bit set: layout codes
        // in bytes, controls in Latin-1.
        EncodedRow{"Latin1ControlsAreNoLayoutCodes", TextEncoding::Latin1, "a\x82" "b\x93" "c", nullptr,
                   "a<82>b<93>c", {7, Reversed, Reversed, Reversed, Reversed, 7, Reversed, Reversed, Reversed, Reversed, 7}},
        EncodedRow{"Latin1LayoutCodesThemselvesStillWork", TextEncoding::Latin1, "a\x02" "\xE9\x9F\x02" "c", nullptr,
                   "aé<9F>c", {7, BoldFg, 0xF0, 0xF0, 0xF0, 0xF0, 7}},
        EncodedRow{"Latin1BackspaceBesideAControlOverstrikesNothing", TextEncoding::Latin1, "\x93\bX Y\b\x94", nullptr,
                   "<93>" + glyphText("\b") + "X Y" + glyphText("\b") + "<94>",
                   {Reversed, Reversed, Reversed, Reversed, 7, 7, 7, 7, 7, Reversed, Reversed, Reversed, Reversed}},
        EncodedRow{"Latin1ControlAfterATabStop", TextEncoding::Latin1, "\x85\tx", nullptr, "<85>  x",
                   {Reversed, Reversed, Reversed, Reversed, 7, 7, 7}},
        EncodedRow{"Latin1HighBitFilterLeavesSevenBits", TextEncoding::Latin1, "\x93\xE9", filter,
                   glyphText("\x13") + "i", {7, 7}},
        EncodedRow{"BytesShowUtf8AsGlyphs", TextEncoding::Bytes, "é", nullptr, glyphText("\xC3\xA9"), {7, 7}},
        EncodedRow{"BytesLayoutCodesHaveTheHighBitCleared", TextEncoding::Bytes, "a\x82" "b", nullptr, "ab",
                   {7, BoldFg}}),
    [](const auto& info) { return info.param.label; });

TEST_F(Utf8Locale, LineStartLayoutFollowsTheEncoding)
{
    // The second byte of т is 0x82: bold in bytes, part of a letter in UTF-8,
    // a control in Latin-1; 0x02 is bold in all three.
    FileBuffer& b = shownAs(TextEncoding::Bytes, "т\nx\x02\ny\n");
    for (auto [encoding, second, third] : {std::tuple{TextEncoding::Bytes, Bold, None},
                                           {Utf8, None, Bold}, {TextEncoding::Latin1, None, Bold}}) {
        b.text.setEncoding(encoding);
        EXPECT_EQ(b.text.line(1).state, second) << encodingName(encoding);
        EXPECT_EQ(b.text.line(2).state, third) << encodingName(encoding);
    }
    // Switching the encoding three times leaves the stored text unchanged.
    EXPECT_EQ(lineTexts(b), (std::vector<std::string>{"т", "x\x02", "y"}));
}

TEST_F(Utf8Locale, Latin1ControlsTakeTheAttributesOfWhatTheyStandIn)
{
    // A selected control is the reverse of the selection, one in bold text
    // the reverse of bold, one in a colour sequence's colours their reverse.
    FileBuffer& b = shownAs(TextEncoding::Latin1, "a\x93" "b\n\x02\x93\n\x1b[31m\x93\x1b[0m\n");
    b.place.selected = 0;
    b.place.matchColumn = ByteOffset{1};
    b.place.matchLength = 1;
    const int selectedMark = reversedAttribute(b.selectedAttribute());
    EXPECT_EQ(attrsOf(buildTextLine(b, 0)),
              (std::vector<int>{Normal, selectedMark, selectedMark, selectedMark, selectedMark, Normal}));
    // The 0x02 makes no cell and turns bold on. The row is then only the four cells of the mark.
    EXPECT_EQ(attrsOf(buildTextLine(b, 1)), std::vector<int>(4, reversedAttribute(BoldFg)));
    b.text.ansiColours = true;
    EXPECT_EQ(describe(buildTextLine(b, 2)), "<93>");
    EXPECT_EQ(attrsOf(buildTextLine(b, 2)), std::vector<int>(4, reversedAttribute(0x04)));
}

TEST_F(Utf8Locale, Latin1ControlsAreFourCellsForTheColumnsAndTheLineLimit)
{
    FileBuffer& b = shownAs(TextEncoding::Latin1, "a\x93" "b\t\x94x\n" + std::string(MaxLineCells - 2, 'y') + "\x85z\n");
    // a 0, <93> 1..4, b 5, the tab 6..8, <94> 9..12, x 13.
    for (auto [offset, column] : {std::pair{0, 0}, {1, 1}, {2, 5}, {3, 6}, {4, 9}, {5, 13}, {6, 14}})
        EXPECT_EQ(cellColumnsOf(b, 0, ByteOffset{0}, ByteOffset{offset}), (std::pair(CellColumn{0}, CellColumn{column})))
            << "byte " << offset;
    // The line's limit cuts a mark as it cuts a tab's blanks.
    const std::vector<Cell> cells = buildTextLine(b, 1);
    // The limit holds exactly. Only "<8" of the mark is left, and the "z" after it is dropped.
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(MaxLineCells));
    EXPECT_EQ(describe({cells.end() - 3, cells.end()}), "y<8");
}

TEST_F(Utf8Locale, WideCharactersCutByAnEdgeShowAsBlanks)
{
    // Row 2 is read at columns 1 to 9 below, so the page shows nine cells of each line.
    attachScreen(9, 5);
    // An emoji sequence: each picture keeps its two cells, the joiner a mark
    // on the one before it, and goes with it when it is cut.
    FileBuffer& b = shownAs(Utf8, "中文字符串\nабвгдежзийклм\nA👨\u200d👩\u200d👧B 0123456789\n");
    struct Case {
        int line;
        int left;
        std::string shown;
    };
    for (const Case& c : {Case{0, 0, "中文字符 "}, Case{0, 1, " 文字符串"}, Case{0, 2, "文字符串 "},
                          Case{0, 3, " 字符串  "}, Case{1, 3, "гдежзийкл"}, Case{1, 10, "клм      "},
                          Case{2, 0, "A👨\u200d👩\u200d👧B "}, Case{2, 2, " 👩\u200d👧B 01"},
                          Case{2, 6, " B 012345"}, Case{2, 10, "123456789"}}) {
        b.place.left = CellColumn{c.left};
        paintLine(b, c.line, 2);
        EXPECT_EQ(text(2, 1, 9), c.shown) << "line " << c.line << " from " << c.left;
        // Every right half that appears must have its left half beside it, as wholeWide judges it.
        // A lone right half fails the test.
        for (int column = 1; column <= 9; ++column)
            EXPECT_TRUE(m_screen->at(column, 2).ch != Cell::WideRight || m_screen->wholeWide(column - 1, 2))
                << "half a character at column " << column << " from " << c.left;
    }
}

TEST_F(Utf8Locale, TheLineLimitNeverCutsAWideCharacter)
{
    // MaxLineCells-1 cells of "x" leave one cell, but 中 needs two. It becomes a single blank, and
    // "yz" never appears.
    FileBuffer& b = shownAs(Utf8, std::string(MaxLineCells - 1, 'x') + "中yz");
    const std::vector<Cell> cells = buildTextLine(b, 0);
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(MaxLineCells));
    EXPECT_EQ(cells.back().ch, U' ');
}

TEST_F(Utf8Locale, CellColumnsCountCharactersNotBytes)
{
    // 中 takes bytes 0 to 2, the tab byte 3, é bytes 4 and 5, the blank byte 6, and x byte 7. The
    // tab starts at cell 2 and reaches the stop at 3 in one cell, so byte 4 is at column 3.
    FileBuffer& b = shownAs(Utf8, "中\té x\n");
    // 中 0..1, the tab 2, é 3, the blank 4, x 5.
    for (auto [offset, column] : {std::pair{0, 0}, {3, 2}, {4, 3}, {6, 4}, {7, 5}, {8, 6}})
        EXPECT_EQ(cellColumnsOf(b, 0, ByteOffset{0}, ByteOffset{offset}), (std::pair(CellColumn{0}, CellColumn{column})))
            << "byte " << offset;
}

// ---- Choosing the encoding ----

TEST_F(Utf8Locale, ABufferStartsInUtf8OnlyWhenItsStartIsValid)
{
    struct Case {
        const char* label;
        std::string bytes;
        TextEncoding wanted;
        TextEncoding shown;
    };
    // This is EncodingSampleBytes+1 bytes, with é straddling the sample's end. A character cut by
    // the end of the sample does not count as invalid, and the 0xFF after it lies outside the
    // sample.
    const std::string validStart = std::string(EncodingSampleBytes - 1, 'a') + "é";
    // The 0xFF in the third case from the end of this list sits at index EncodingSampleBytes-2,
    // inside the sample. One bad byte among sixty repetitions of "grüße " is tolerated, but among
    // a few characters it is not. A default other than UTF-8 is used as it is.
    const Case cases[] = {
        {"ascii", "plain text\n", Utf8, Utf8},
        {"utf-8", "grüße, 中文\n", Utf8, Utf8},
        {"latin-1 bytes fall back to bytes", "caf\xE9\n", Utf8, TextEncoding::Bytes},
        {"a bad byte past the start keeps UTF-8", validStart + "\xFF", Utf8, Utf8},
        {"a bad byte inside the start", std::string(EncodingSampleBytes - 2, 'a') + "\xFF", Utf8,
         TextEncoding::Bytes},
        {"one bad byte among many good characters", repeated("grüße ", 60) + "caf\xE9\n", Utf8, Utf8},
        {"one bad byte among a few", "grüße caf\xE9\n", Utf8, TextEncoding::Bytes},
        {"a default of Latin-1", "grüße\n", TextEncoding::Latin1, TextEncoding::Latin1},
        {"a default of bytes", "grüße\n", TextEncoding::Bytes, TextEncoding::Bytes},
    };
    for (const Case& c : cases) {
        // defaultEncoding() is assignable and is set per case. The index `&c - cases` gives each
        // case a new file name.
        defaultEncoding() = c.wanted;
        EXPECT_EQ(loaded(std::string("f") + std::to_string(&c - cases), c.bytes).text.encoding, c.shown) << c.label;
    }
    // With names not in UTF-8, a UTF-8 default still falls back to Bytes.
    Console::setNamesAreUtf8(false);
    defaultEncoding() = Utf8;
    EXPECT_EQ(loaded("c-locale", "grüße\n").text.encoding, TextEncoding::Bytes) << "a locale that is not UTF-8";
}

TEST_F(Utf8Locale, KeyUCyclesTheEncodingAndTheDefault)
{
    FileBuffer& b = loaded("f.txt", "grüße\n");
    ASSERT_EQ(b.text.encoding, Utf8);
    for (auto [encoding, message] : {std::pair{TextEncoding::Latin1, "Text shown as Latin-1"},
                                     {TextEncoding::Bytes, "Text shown as bytes"},
                                     {Utf8, "Text shown as UTF-8"}}) {
        // Each press moves to the next encoding in the order UTF-8, Latin-1, Bytes, UTF-8. The
        // press also makes that encoding the default, and the status line starts with its message.
        viewKey(b, 'U');
        EXPECT_EQ(b.text.encoding, encoding);
        EXPECT_EQ(defaultEncoding(), encoding);
        EXPECT_EQ(status().rfind(message, 0), 0u) << status();
    }
    // A fourth press leaves the buffer in Latin-1 just before the reload.
    viewKey(b, 'U');
    b.release(1);
    b.load(loadContext());
    EXPECT_EQ(b.text.encoding, TextEncoding::Latin1) << "a chosen encoding outlives a reload";
}

TEST_F(Utf8Locale, TheDefaultIsKeptInAFileOfItsOwn)
{
    struct Case {
        const char* contents;
        bool ok;
        TextEncoding result;
    };
    // Names are read regardless of case, with or without a trailing "\r\n". An empty file or an
    // unknown name returns false and leaves the Latin-1 default as it was.
    for (const Case& c : {Case{"UTF-8\n", true, Utf8}, Case{"latin-1\r\n", true, TextEncoding::Latin1},
                          Case{"bytes", true, TextEncoding::Bytes}, Case{"", false, TextEncoding::Latin1},
                          Case{"koi8-r\n", false, TextEncoding::Latin1}}) {
        defaultEncoding() = TextEncoding::Latin1;
        EXPECT_EQ(readEncodingSetting(write("vdr.enc", c.contents).c_str()), c.ok) << c.contents;
        EXPECT_EQ(defaultEncoding(), c.result) << c.contents;
    }
    // A missing file is not an error.
    EXPECT_TRUE(readEncodingSetting(path("missing.enc").c_str()));

    // This is a round trip. The value written as Bytes is read back over a default of UTF-8.
    defaultEncoding() = TextEncoding::Bytes;
    const std::string saved = path("config/vdr.enc");
    ASSERT_TRUE(writeEncodingSetting(saved.c_str()));
    defaultEncoding() = Utf8;
    ASSERT_TRUE(readEncodingSetting(saved.c_str()));
    EXPECT_EQ(defaultEncoding(), TextEncoding::Bytes);
}

TEST_F(Utf8Locale, CtrlSSavesTheDefaultEncodingAndTheMatchColoursBesideTheSettings)
{
    // The program's file paths are redirected into the test directory for this test. They are
    // restored at the end so later tests see the originals.
    const ProgramFiles before = programFiles();
    programFiles().settingsSave = path("cfg/vdr.ini").c_str();
    programFiles().encodingSave = path("cfg/vdr.enc").c_str();
    programFiles().coloursSave = path("cfg/vdr.col").c_str();
    FileBuffer& b = loaded("f.txt", "text\n");
    // One press from UTF-8 makes Latin-1 the default, and that is the name the saved file must
    // hold.
    viewKey(b, 'U');
    handleGlobalKey(Key::F8);
    handleGlobalKey(Key::ShiftF8);
    // One Ctrl+S writes the settings, the encoding and the match colours to their three files.
    handleGlobalKey(Key::CtrlS);
    std::ifstream in(path("cfg/vdr.enc"));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Latin-1");
    // The colours of the lit matches go in a file of their own too; F8 and
    // Shift+F8 took them one colour on (15 wraps to 0).
    std::ifstream colours(path("cfg/vdr.col"));
    std::getline(colours, line);
    EXPECT_EQ(line, "match-foreground = 1");
    std::getline(colours, line);
    EXPECT_EQ(line, "match-background = 15");
    programFiles() = before;
}

// ---- Searching UTF-8 buffers ----

class Utf8Search : public Utf8Locale {
protected:
    // The typed characters and Enter are queued before the key is sent, so the prompt that the key
    // opens reads them from the queue. ASCII is queued as plain codes; other characters go through
    // Key::character.
    void press(FileBuffer& b, int key, const std::u32string& typed)
    {
        for (char32_t c : typed)
            m_screen->pushKey(c < 0x80 ? static_cast<int>(c) : Key::character(c));
        m_screen->pushKey(Key::Enter);
        viewKey(b, key);
    }
};

TEST_F(Utf8Search, FindFoldsEveryScriptScanDoesNot)
{
    FileBuffer& b = loaded("f.txt", "мир\nПривет, ДОМ и дом\nΣίσυφος\n");
    press(b, 'F', U"дом");
    EXPECT_EQ(b.place.selected, 1);
    EXPECT_EQ(b.place.matchColumn.value, 14);
    EXPECT_EQ(b.place.matchLength, 6);
    b.place.clearSelection();
    // The exact bytes are found at byte 24: "ДОМ" ends at 20, and " и " adds four more bytes.
    press(b, 'S', U"дом");
    EXPECT_EQ(b.place.matchColumn.value, 24) << "scan: the exact bytes";
    b.place.clearSelection();
    press(b, 'f', U"σίσ");
    EXPECT_EQ(b.place.selected, 2);
    EXPECT_EQ(b.place.matchLength, 6);
}

TEST_F(Utf8Search, RegularExpressionsTakeWholeCharacters)
{
    settings().regularExpressions = 1;
    // "год" is six bytes, then ":" and a blank, so "ДОМ" starts at byte 8. Folding lets "д.м"
    // match it, and "." takes all of the two-byte "О".
    FileBuffer& b = loaded("f.txt", "x\nгод: ДОМ\n");
    press(b, 'F', U"д.м");
    EXPECT_EQ(b.place.selected, 1);
    EXPECT_EQ(b.place.matchColumn.value, 8);
    EXPECT_EQ(b.place.matchLength, 6);
    b.place.clearSelection();
    // Scan is exact, and the range covers lowercase letters only. So it matches "год" at byte 0,
    // six bytes, and stops at the colon.
    press(b, 'S', U"[а-я][а-я]*");
    EXPECT_EQ(b.place.matchColumn.value, 0);
    EXPECT_EQ(b.place.matchLength, 6);
    b.place.clearSelection();
    // "." takes the whole two-byte "о", which gives a length of four bytes.
    press(b, 'S', U"г.");
    EXPECT_EQ(b.place.matchColumn.value, 0);
    EXPECT_EQ(b.place.matchLength, 4);
    b.place.clearSelection();
    press(b, 'S', U".");
    EXPECT_EQ(b.place.matchLength, 1) << "x";
    viewKey(b, 'A');
    viewKey(b, 'A');
    EXPECT_EQ(b.place.selected, 1);
    EXPECT_EQ(b.place.matchColumn.value, 2) << "again: past the whole first character, not inside it";
    EXPECT_EQ(b.place.matchLength, 2);
}

TEST_F(Utf8Search, AMatchAfterWideCharactersIsBroughtIntoViewByCells)
{
    std::string line;
    for (int i = 0; i < 100; ++i)
        line += "中";
    // A hundred copies of 中 are 300 bytes but 200 cells, so "target" lies at byte 300 and at cell
    // 200.
    FileBuffer& b = loaded("f.txt", line + "target\n");
    press(b, 'F', U"target");
    ASSERT_EQ(b.place.matchColumn.value, 300);
    // The match is at cells 200..205, which must lie on the page.
    EXPECT_LE(b.place.left.value, 200);
    EXPECT_GE(b.place.left.value + Console::width(), 206);
}

} // namespace
