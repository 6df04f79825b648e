#include "viewer_fixture.h"

#include "jumps.h"
#include "keys.h"
#include "session.h"

#include <string>
#include <vector>

namespace {

// Files that refer to each other's lines, in a folder of the test's own.
class Jumps : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        startDirectory() = m_dir.c_str();
        write("a.txt", numbered("a", 100));
        write("b.txt", numbered("b", 300));
    }

    static std::string numbered(const char* name, int n)
    {
        std::string text;
        for (int i = 1; i <= n; ++i)
            text += std::string(name) + " line " + std::to_string(i) + "\n";
        return text;
    }

    std::string shownName() const { return std::string(at(current()).text.fileInfo->name); }
    std::string row(int r) const { return m_screen->rowText(r); }
    // Which page row (from 0) shows the selected line.
    int selectedRow() const
    {
        const ViewPlace& place = at(current()).place;
        return static_cast<int>(place.selected - place.top);
    }
};

TEST_F(Jumps, JOpensWhatTheSelectedLineOrTheFirstOnThePageNames)
{
    add("refs.txt", "no reference here\n"
                    "gone.c:12: error\n"
                    "a.txt:50:hello\n"
                    "b.txt:200:3: note\n");
    start();
    // No selection: the first line on the page that names a file.
    press({'J'});
    EXPECT_EQ(shownName(), "a.txt");
    EXPECT_EQ(at(current()).place.selected, 49);
    EXPECT_EQ(at(current()).place.matchLength, -1);
    // In the top third, not on the first row: the lines before it show.
    EXPECT_EQ(selectedRow(), 23 / 3);
    EXPECT_EQ(row(2 + 23 / 3).rfind("a line 50 ", 0), 0u) << row(2 + 23 / 3);
    EXPECT_EQ(count(), 2);

    // A selected line's path that names no file is said, and the page stays.
    press({'1'});
    at(0).place.selected = 1;
    press({'J'});
    EXPECT_EQ(shownName(), "refs.txt");
    EXPECT_TRUE(statusHas("No file gone.c")) << status();

    // A selected line that names a file; its column's character is selected.
    at(0).place.selected = 3;
    press({'J'});
    EXPECT_EQ(shownName(), "b.txt");
    EXPECT_EQ(at(current()).place.selected, 199);
    EXPECT_EQ(at(current()).place.matchColumn.value, 2);
    EXPECT_EQ(at(current()).place.matchLength, 1);
    // The file already loaded is not loaded twice.
    press({'1'});
    at(0).place.selected = 2;
    press({'J'});
    EXPECT_EQ(shownName(), "a.txt");
    EXPECT_EQ(count(), 3);
}

TEST_F(Jumps, ASecondJFromTheSameViewFollowsTheNextReference)
{
    add("refs.txt", "a.txt:10:x and b.txt:20:y\n"
                    "nothing\n"
                    "a.txt:30:z\n");
    start();
    const std::vector<std::pair<std::string, int>> expected = {{"a.txt", 9}, {"b.txt", 19}, {"a.txt", 29}};
    for (const auto& [name, line] : expected) {
        press({'J'});
        EXPECT_EQ(shownName(), name);
        EXPECT_EQ(at(current()).place.selected, line);
        press({'\''});
        EXPECT_EQ(shownName(), "refs.txt");
    }
    press({'J'});
    EXPECT_TRUE(statusHas("No further reference")) << status();
    // Once the view moved, J starts again from its page.
    press({Key::Down, 'J'});
    EXPECT_EQ(shownName(), "a.txt");
    EXPECT_EQ(at(current()).place.selected, 29);
}

TEST_F(Jumps, TheReferencesOnThePageAreUnderlinedOnceOneWasFollowed)
{
    add("refs.txt", "see a.txt:5 here\n");
    start();
    auto underlined = [&] {
        std::string mask;
        for (int c = 1; c <= 16; ++c)
            mask += m_screen->at(c, 2).underlined ? '_' : '.';
        return mask;
    };
    EXPECT_EQ(underlined(), "................");
    press({'J', '\''});
    EXPECT_EQ(underlined(), "...._______.....");
}

TEST_F(Jumps, BackGoesToThePlacesJumpsLeftLastFirst)
{
    add("a.txt", numbered("a", 100));
    add("b.txt", numbered("b", 300));
    start();
    m_screen->pushText("40");
    m_screen->pushKey(Key::Enter);
    press({'G'});                 // a.txt from line 1 to 40
    press({Key::Down, Key::Down}); // not a jump: the place moves with it
    press({'2'});                 // to b.txt
    press({Key::End});            // to b.txt's end
    press({Key::Right});          // not a jump
    press({Key::Home});           // to b.txt's start
    press({Key::Home});           // nowhere: nothing noted
    EXPECT_EQ(earlierPlaces(), 4u);

    // Each place as it was: its page, sideways scroll and selection.
    struct Back {
        const char* name;
        std::int64_t top;
        std::int64_t left;
        std::int64_t selected;
    };
    const Back backs[] = {{"b.txt", 300 - 23, 10, -1}, {"b.txt", 0, 0, -1}, {"a.txt", 41, 0, 39}, {"a.txt", 0, 0, -1}};
    for (const Back& back : backs) {
        press({'\''});
        EXPECT_EQ(shownName(), back.name);
        EXPECT_EQ(at(current()).place.top, back.top);
        EXPECT_EQ(at(current()).place.left.value, back.left);
        EXPECT_EQ(at(current()).place.selected, back.selected);
    }
    press({'\''});
    EXPECT_TRUE(statusHas("No earlier place")) << status();
}

TEST_F(Jumps, BackLoadsAFileClosedSinceAndKeepsOnlyTheLastHundred)
{
    add("a.txt", numbered("a", 100));
    add("b.txt", numbered("b", 300));
    start();
    press({'2', Key::End, '-'});
    EXPECT_EQ(count(), 1);
    press({'\''});
    EXPECT_EQ(shownName(), "b.txt");
    EXPECT_EQ(at(current()).place.top, 0);
    EXPECT_EQ(count(), 2);
    for (int i = 0; i < 120; ++i)
        press({Key::End, Key::Home});
    EXPECT_EQ(earlierPlaces(), MostEarlierPlaces);
}

} // namespace
