#include "inputline.h"

#include "keys.h"
#include "recording_console.h"
#include "runstate.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class InputLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetRun();
        auto screen = std::make_unique<RecordingConsole>();
        m_screen = screen.get();
        Console::attach(std::move(screen));
    }

    void TearDown() override { resetRun(); }

    // Edits a field of the given width that starts from start, with the keys
    // and then Enter; returns the answer.
    std::string answer(int width, const char* start, std::vector<int> keys, int* cursor = nullptr)
    {
        char target[64];
        std::snprintf(target, sizeof target, "%s", start);
        for (int key : keys)
            m_screen->pushKey(key);
        m_screen->pushKey(Key::Enter);
        InputLine input(width, "Text", target, nullptr, 0);
        EXPECT_EQ(input.edit(), Key::Enter);
        if (cursor)
            *cursor = input.cursor;
        return target;
    }

    LinkedList<CString>& history(std::initializer_list<const char*> entries)
    {
        for (const char* e : entries)
            m_history.append(new CString(e));
        return m_history;
    }

    std::vector<std::string> historyTexts() const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < m_history.count(); ++i)
            texts.emplace_back(static_cast<const char*>(*m_history.at(i)));
        return texts;
    }

    RecordingConsole* m_screen = nullptr;
    LinkedList<CString> m_history;
};

struct EditCase {
    const char* name;
    int width;
    const char* start;
    std::vector<int> keys;
    const char* text;
    int cursor;
};

TEST_F(InputLineTest, EditingKeys)
{
    const int Ins = Key::Ins;
    const EditCase cases[] = {
        {"typing", 10, "", {'a', 'b', 'c'}, "abc", 3},
        {"a long start is cut to the width", 5, "hello world", {}, "hello", 0},
        {"overwrite replaces", 10, "abc", {Key::Right, 'X'}, "aXc", 2},
        {"overwrite at the end extends up to the width", 5, "ab", {Key::End, 'c', 'd', 'e', 'f', 'g'}, "abcde", 5},
        {"insert moves the rest right", 10, "ac", {Ins, Key::Right, 'b'}, "abc", 2},
        {"insert into a full field is ignored", 5, "abcde", {Ins, 'x'}, "abcde", 0},
        {"backspace removes before the cursor", 10, "abcd", {Key::Right, Key::Right, Key::Backspace}, "acd", 1},
        {"backspace at the start does nothing", 10, "abc", {Key::Backspace}, "abc", 0},
        {"del removes at the cursor", 10, "abc", {Key::Right, Key::Del}, "ac", 1},
        {"del past the text does nothing", 10, "abc", {Key::End, Key::Del}, "abc", 3},
        {"right stops at the end of the text", 10, "ab", {Key::Right, Key::Right, Key::Right}, "ab", 2},
        {"left stops at the start", 10, "ab", {Key::Left, 'x'}, "xb", 1},
        {"home and end", 10, "abc", {Key::End, Key::Home, 'z'}, "zbc", 1},
        {"line feed and extended keys are ignored", 10, "ab", {'\n', Key::F2, Key::PgDn, 'c'}, "cb", 1},
    };
    for (const EditCase& c : cases) {
        InputLine::resetInsertMode();
        int cursor = -1;
        EXPECT_EQ(answer(c.width, c.start, c.keys, &cursor), c.text) << c.name;
        EXPECT_EQ(cursor, c.cursor) << c.name;
    }
}

TEST_F(InputLineTest, DrawsTheFieldAndKeepsItWhileAKeyIsAwaited)
{
    char target[11] = "12";
    m_screen->pushKeys({Key::End, Key::Left, Key::Esc});
    {
        InputLine input(10, "Line", target, nullptr, 0);
        EXPECT_EQ(m_screen->cursorShape(), CursorShape::Normal);
        input.edit();
    }
    EXPECT_EQ(m_screen->cursorShape(), CursorShape::Hidden);
    ASSERT_EQ(m_screen->sights.size(), 3u);
    EXPECT_EQ(m_screen->sights[0].statusRow.substr(0, 17), "Line:[12        ]");
    EXPECT_EQ(m_screen->attrAt(1, 25), settings().statusForegndColor + 16 * settings().statusBackgndColor);
    // The cursor stands at the first cell inside the brackets plus its index.
    EXPECT_EQ(m_screen->sights[0].cursorColumn, 7);
    EXPECT_EQ(m_screen->sights[1].cursorColumn, 9);
    EXPECT_EQ(m_screen->sights[2].cursorColumn, 8);
    EXPECT_EQ(m_screen->sights[2].ticks, 0);
    EXPECT_EQ(StatusLine::messageTicks(), MessageHoldTicks);
    EXPECT_EQ(m_screen->text(25, 1, 6), "Vidrel");
}

TEST_F(InputLineTest, InsertModeCarriesOverToTheNextPrompt)
{
    char target[11] = "";
    {
        m_screen->pushKeys({Key::Ins, Key::Esc});
        InputLine first(10, "Line", target, nullptr, 0);
        first.edit();
        EXPECT_EQ(m_screen->cursorShape(), CursorShape::Solid);
    }
    std::snprintf(target, sizeof target, "bc");
    m_screen->pushKeys({'a', Key::Enter});
    InputLine second(10, "Line", target, nullptr, 0);
    EXPECT_EQ(m_screen->cursorShape(), CursorShape::Solid);
    second.edit();
    EXPECT_STREQ(target, "abc");
}

TEST_F(InputLineTest, HistoryRecallMovesBetweenItsEntriesOnly)
{
    LinkedList<CString>& h = history({"one", "two", "three"});
    char target[11] = "typed";
    auto recall = [&](std::vector<int> keys) {
        std::snprintf(target, sizeof target, "typed");
        for (int k : keys)
            m_screen->pushKey(k);
        m_screen->pushKey(Key::Enter);
        InputLine input(10, "Line", target, &h, 0);
        input.edit();
        EXPECT_EQ(input.cursor, 0);
        return std::string(target);
    };
    EXPECT_EQ(recall({Key::Up}), "three");
    EXPECT_EQ(recall({Key::Up, Key::Up, Key::Up, Key::Up}), "one");
    EXPECT_EQ(recall({Key::Up, Key::Up, Key::Down}), "three");
    // After the newest entry Down does not bring the typed text back.
    EXPECT_EQ(recall({Key::Up, Key::Down, Key::Down}), "three");
    EXPECT_EQ(recall({Key::Down}), "typed");
}

TEST_F(InputLineTest, RecallIsCutToTheWidth)
{
    LinkedList<CString>& h = history({"a very long earlier answer"});
    char target[7] = "";
    m_screen->pushKeys({Key::Up, Key::End, Key::Enter});
    InputLine input(6, "Line", target, &h, 0);
    input.edit();
    EXPECT_STREQ(target, "a very");
    EXPECT_EQ(input.cursor, 6);
}

TEST_F(InputLineTest, UpWithAnEmptyHistoryDoesNothing)
{
    char target[11] = "kept";
    m_screen->pushKeys({Key::Up, Key::Enter});
    InputLine input(10, "Line", target, &m_history, 1);
    input.edit();
    EXPECT_STREQ(target, "kept");
}

TEST_F(InputLineTest, EnterAppendsEveryAnswerEscAppendsNothing)
{
    LinkedList<CString>& h = history({"same"});
    char target[11] = "same";
    auto run = [&](std::vector<int> keys, int add) {
        for (int k : keys)
            m_screen->pushKey(k);
        InputLine input(10, "Line", target, &h, add);
        return input.edit();
    };
    EXPECT_EQ(run({Key::Enter}, 1), Key::Enter);                      // a repeat
    EXPECT_EQ(run({Key::Del, Key::Del, Key::Del, Key::Del, Key::Enter}, 1), Key::Enter); // empty
    EXPECT_STREQ(target, "");
    EXPECT_EQ(run({'x', 'y', Key::Esc}, 1), Key::Esc);
    EXPECT_STREQ(target, "");
    EXPECT_EQ(run({'z', Key::Enter}, 0), Key::Enter);
    EXPECT_STREQ(target, "z");
    EXPECT_EQ(historyTexts(), (std::vector<std::string>{"same", "same", ""}));
}

// A quit key leaves the program from inside the prompt: the request goes up
// to the main routine with the key, the answer untouched, the cursor hidden.
TEST_F(InputLineTest, QuitKeysAskToLeaveTheProgram)
{
    LinkedList<CString>& h = history({"old"});
    for (int key : {Key::CtrlX, Key::AltA, Key::AltX}) {
        char target[11] = "kept";
        m_screen->pushKeys({'a', key, Key::Enter});
        int asked = 0;
        try {
            InputLine input(10, "Line", target, &h, 1);
            input.edit();
        } catch (const LeaveRequest& request) {
            asked = request.key;
        }
        EXPECT_EQ(asked, key) << Key::name(key);
        EXPECT_STREQ(target, "kept") << Key::name(key);
        EXPECT_EQ(historyTexts(), std::vector<std::string>{"old"}) << Key::name(key);
        EXPECT_EQ(m_screen->cursorShape(), CursorShape::Hidden) << Key::name(key);
        EXPECT_EQ(m_screen->pendingKeys(), 1u) << Key::name(key);
        while (m_screen->pendingKeys() > 0)
            m_screen->readKey();
    }
}

// The terminal changes its size while an answer is typed: the prompt moves to
// the new last row with its text, its scrolled field and its cursor, and the
// editing goes on.
TEST_F(InputLineTest, AResizeKeepsTheTypedTextAndTheCursor)
{
    const struct {
        int width;
        int height;
    } sizes[] = {{100, 40}, {80, 5}, {132, 25}};
    for (const auto& size : sizes) {
        m_screen->resize(80, 25);
        m_screen->sights.clear();
        std::string target(20, 'n');
        m_screen->pushKeys({Key::End, 'x', 'y', Key::Left, Key::Resize, 'z', Key::Enter});
        m_screen->resizeOnKey(size.width, size.height);
        InputLine input(10, "Name", target, nullptr, 0);
        EXPECT_EQ(input.edit(), Key::Enter);
        EXPECT_EQ(target, std::string(20, 'n') + "xz") << size.width << "x" << size.height;
        EXPECT_EQ(input.row, size.height);
        ASSERT_EQ(m_screen->sights.size(), 7u);
        // Before the resize and after it: the same label, field and cursor.
        for (int i : {4, 5}) {
            EXPECT_EQ(m_screen->sights[i].statusRow.substr(0, 17), "Name:[nnnnnnnxy ]") << i;
            EXPECT_EQ(m_screen->sights[i].cursorColumn, 15) << i;
            EXPECT_EQ(m_screen->sights[i].ticks, 0) << i;
        }
        EXPECT_EQ(m_screen->sights[6].statusRow.substr(0, 17), "Name:[nnnnnnnxz ]");
        EXPECT_EQ(m_screen->sights[6].cursorColumn, 16);
        EXPECT_EQ(m_screen->text(size.height, 1, 6), "Vidrel");
    }
}
} // namespace

// File names can be longer than the field: the answer is kept whole, the
// field scrolls to keep the cursor inside, and controls show as glyphs.
TEST_F(InputLineTest, AnAnswerLongerThanTheFieldScrollsAndIsKeptWhole)
{
    const std::string start(74, 'n');
    std::string target = start + "\r";
    m_screen->pushKeys({Key::End, 'x', Key::Home, Key::Right, Key::Enter});
    InputLine input(10, "Name", target, nullptr, 0);
    EXPECT_EQ(input.edit(), Key::Enter);
    EXPECT_EQ(target, start + "\rx");
    ASSERT_EQ(m_screen->sights.size(), 5u);
    // At the start the field shows the text's beginning.
    EXPECT_EQ(m_screen->sights[0].statusRow.substr(0, 17), "Name:[nnnnnnnnnn]");
    // After End the cursor is on the field's last cell, the CR a glyph.
    EXPECT_EQ(m_screen->sights[1].statusRow.substr(6, 12), "nnnnnnnn\u266a ");
    EXPECT_EQ(m_screen->sights[1].cursorColumn, 16);
    EXPECT_EQ(m_screen->sights[2].statusRow.substr(6, 12), "nnnnnnn\u266ax ");
    // Home scrolls back; the cursor moves inside the field.
    EXPECT_EQ(m_screen->sights[3].statusRow.substr(6, 10), "nnnnnnnnnn");
    EXPECT_EQ(m_screen->sights[3].cursorColumn, 7);
    EXPECT_EQ(m_screen->sights[4].cursorColumn, 8);
}

// The field as a wait saw it, blanks at its end left off, and the
// cursor's cell inside it.
struct FieldSight {
    std::string text;
    int cell;
};

FieldSight fieldSeen(const RecordingConsole::Sight& sight, const char* prompt)
{
    const std::size_t open = std::strlen(prompt) + 2;
    std::string field = sight.statusRow.substr(open, sight.statusRow.rfind(']') - open);
    field.erase(field.find_last_not_of(' ') + 1);
    return {field, sight.cursorColumn - static_cast<int>(open) - 1};
}

// Editing moves over and removes whole UTF-8 characters; the answer stays
// bytes, the cursor counts cells: a wide character takes two, an invalid
// byte one (shown as its glyph).
TEST_F(InputLineTest, EditsWholeCharactersAndCountsCells)
{
    const int e = Key::character(U'\u00e9');
    const int de = Key::character(U'\u0434');
    const int zhong = Key::character(U'\u4e2d');
    const int smile = Key::character(U'\U0001f600');
    const struct {
        const char* name;
        int width;
        const char* start;
        std::vector<int> keys;
        const char* text;
        const char* field;
        int cell;
    } cases[] = {
        {"typed characters go in as UTF-8", 12, "", {e, de, zhong, smile, 'z'},
         "\u00e9\u0434\u4e2d\U0001f600z", "\u00e9\u0434\u4e2d\U0001f600z", 7},
        {"left and backspace take whole characters", 10, "a\u00e9\u4e2d", {Key::End, Key::Left, Key::Backspace},
         "a\u4e2d", "a\u4e2d", 1},
        {"right steps over a wide character", 10, "\u4e2d\u6587x", {Key::Right, Key::Right}, "\u4e2d\u6587x",
         "\u4e2d\u6587x", 4},
        {"del removes a whole emoji", 10, "x\U0001f600y", {Key::Right, Key::Del}, "xy", "xy", 1},
        {"overwrite replaces a whole character", 10, "\u4e2db", {'a'}, "ab", "ab", 1},
        {"overwrite at a byte cannot pass the capacity", 4, "abc", {Key::Right, zhong}, "abc", "abc", 1},
        {"an invalid byte is one character of one cell", 10, "a\xff\u00e9", {Key::End, Key::Left},
         "a\xff\u00e9", "a\u00a0\u00e9", 2},
        {"backspace removes an invalid byte alone", 10, "a\xff\u00e9", {Key::End, Key::Left, Key::Backspace},
         "a\u00e9", "a\u00e9", 1},
        {"the capacity counts bytes", 4, "", {zhong, zhong, 'x'}, "\u4e2dx", "\u4e2dx", 3},
        {"a start text is cut before a character that does not fit", 4, "ab\u4e2d", {Key::End}, "ab", "ab", 2},
    };
    for (const auto& c : cases) {
        m_screen->sights.clear();
        int cursor = -1;
        EXPECT_EQ(answer(c.width, c.start, c.keys, &cursor), c.text) << c.name;
        const FieldSight field = fieldSeen(m_screen->sights.back(), "Text");
        EXPECT_EQ(field.text, c.field) << c.name;
        EXPECT_EQ(field.cell, c.cell) << c.name;
    }
}

// Scrolling counts cells too, and keeps a wide character at the cursor
// whole on the field.
TEST_F(InputLineTest, ALongAnswerWithWideCharactersScrollsByCells)
{
    std::string target = "abcd\u4e2d\u4e2d\u4e2d";
    m_screen->pushKeys({Key::Right, Key::Right, Key::Right, Key::Right, Key::End, Key::Left, Key::Home, Key::Esc});
    InputLine input(5, "Name", target, nullptr, 0);
    EXPECT_EQ(input.edit(), Key::Esc);
    ASSERT_EQ(m_screen->sights.size(), 8u);
    const struct {
        std::size_t sight;
        const char* field;
        int cell;
    } seen[] = {
        {0, "abcd", 0},                // a wide character that does not fit is left off
        {3, "abcd", 3},
        {4, "bcd\u4e2d", 3},           // on the wide character: it shows whole
        {5, "\u4e2d\u4e2d", 4},       // End: two characters, then the cursor
        {6, "\u4e2d\u4e2d", 2},       // Left: no scrolling while it fits
        {7, "abcd", 0},                // Home
    };
    for (const auto& s : seen) {
        const FieldSight field = fieldSeen(m_screen->sights[s.sight], "Name");
        EXPECT_EQ(field.text, s.field) << s.sight;
        EXPECT_EQ(field.cell, s.cell) << s.sight;
    }
}

TEST_F(InputLineTest, ALongLabelLeavesNothingBehindOnTheStatusRow)
{
    std::string target;
    m_screen->pushKey(Key::Esc);
    {
        InputLine input(59, "Directory", target, nullptr, 0);
        input.edit();
    }
    EXPECT_EQ(m_screen->text(25, 71, 71), " ");
}
