#include "inputline.h"

#include "keys.h"
#include "recording_console.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class InputLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSettings();
        resetStatusLine();
        InputLine::resetInsertMode();
        auto screen = std::make_unique<RecordingConsole>();
        m_screen = screen.get();
        Console::attach(std::move(screen));
    }

    void TearDown() override
    {
        InputLine::resetInsertMode();
        Console::detach();
    }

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
