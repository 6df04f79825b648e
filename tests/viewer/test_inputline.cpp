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

// Records how the program left the screen, on the standard error stream the
// death test reads.
class LeavingConsole : public MemoryConsole {
public:
    void leave(LeaveScreen how) override { std::fprintf(stderr, "left as %d\n", static_cast<int>(how)); }
};

TEST_F(InputLineTest, QuitKeysEndTheProgramFromThePrompt)
{
    const struct {
        int key;
        LeaveScreen how;
    } cases[] = {{Key::CtrlX, LeaveScreen::BlankLastRow},
                 {Key::AltA, LeaveScreen::BlankLastRow},
                 {Key::AltX, LeaveScreen::Restore}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                auto screen = std::make_unique<LeavingConsole>();
                screen->pushKeys({'a', c.key, Key::Enter});
                Console::attach(std::move(screen));
                char target[11] = "";
                InputLine input(10, "Line", target, nullptr, 0);
                input.edit();
                std::_Exit(7);
            },
            ::testing::ExitedWithCode(0), "left as " + std::to_string(static_cast<int>(c.how)))
            << Key::name(c.key);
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
