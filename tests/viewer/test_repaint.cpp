#include "viewer_fixture.h"
#include "painter.h"

#include "inputline.h"
#include "keys.h"
#include "recording_console.h"

#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A terminal that, on a change of size, holds cells that no screen draws
// (a terminal's model may hold anything then): whatever a screen leaves
// unpainted shows.
class LitteredOnResize : public RecordingConsole {
public:
    using RecordingConsole::RecordingConsole;
    int readKey() override
    {
        const int key = RecordingConsole::readKey();
        if (key == Key::Resize)
            fill(Cell{U'#', 0x5E});
        return key;
    }
};

// The screens of the viewer and of its file manager, run from the start
// through their key loops, on the files of a temporary folder.
class Repaint : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        char here[PATH_MAX];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        m_cwd = here;
        for (int i = 1; i <= 300; ++i)
            m_text += "line " + std::to_string(i) + std::string(120, i % 2 ? 'x' : 'o') + "\n";
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            write(name, m_text);
        for (int i = 0; i < 120; ++i)
            write("f" + std::to_string(100 + i), "x\n");
    }

    void TearDown() override
    {
        endFileManager();
        EXPECT_EQ(::chdir(m_cwd.c_str()), 0);
        ViewerFixture::TearDown();
    }

    // The screen as it was when the last key was read: the viewer started
    // on the three files at one size (or the file manager alone, at home),
    // keys typed, and the size changed to another when resizeTo is given.
    RecordingConsole::Sight run(bool home, std::initializer_list<int> keys, int width, int height, const int* resizeTo,
                                bool typedAhead = false)
    {
        resetRun();
        auto console = std::make_unique<LitteredOnResize>(width, height);
        LitteredOnResize* screen = console.get();
        m_screen = screen;
        Console::attach(std::move(console));
        setFileManagerEntry(nullptr);
        startFileManager(m_dir.c_str());
        screen->pushKeys(keys);
        screen->setTypedAhead(typedAhead);
        if (resizeTo) {
            screen->resizeOnKey(resizeTo[0], resizeTo[1]);
            screen->pushKey(Key::Resize);
        }
        screen->pushKey(Key::AltX);
        if (home) {
            EXPECT_THROW(enterFileManager(1), LeaveRequest);
            return screen->sights.back();
        }
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            add(name, m_text);
        // Loaded whole first: the screens then show the same at any moment,
        // whichever buffer the keys go to.
        for (int i = 0; i < 3; ++i) {
            at(i).load(loadContext());
            at(i).waitForAllLines(loadContext());
        }
        start();
        ViewScreen view;
        EXPECT_THROW(runScreen(view), LeaveRequest);
        return typedAhead ? screenNow(*screen) : screen->sights.back();
    }

    // The screen as the program left it.
    static RecordingConsole::Sight screenNow(RecordingConsole& screen)
    {
        screen.setTypedAhead(false);
        screen.pushKey(Key::Esc);
        screen.readKey();
        return screen.sights.back();
    }

    std::string m_text;
    std::string m_cwd;
};

// After a change of size each screen paints every cell of the terminal:
// cell by cell, colours included, it shows what it shows when the program
// starts at the new size and gets the same keys. (The help screen, whose
// text is read in the background, is compared so end to end.)
TEST_F(Repaint, EveryScreenPaintsEveryCellAfterAChangeOfSize)
{
    const struct {
        const char* screen;
        bool home; // the file manager alone, with nothing under it
        std::initializer_list<int> keys;
        int from[2], to[2];
    } cases[] = {
        {"text view", false, {}, {132, 40}, {80, 25}},
        {"text view, larger", false, {}, {80, 25}, {132, 40}},
        {"hex view", false, {'H'}, {100, 30}, {81, 20}},
        {"buffer picker", false, {'B'}, {120, 30}, {80, 20}},
        {"input prompt", false, {'G', '1', '2'}, {80, 25}, {120, 30}},
        {"file manager over the view", false, {'+'}, {132, 30}, {90, 25}},
        {"file manager at home", true, {}, {132, 30}, {90, 25}},
        {"command menu", true, {'/'}, {132, 30}, {85, 20}},
        {"file manager prompt", true, {'a', '/', 'c'}, {90, 25}, {132, 28}},
    };
    for (const auto& c : cases) {
        const RecordingConsole::Sight fresh = run(c.home, c.keys, c.to[0], c.to[1], nullptr);
        const RecordingConsole::Sight resized = run(c.home, c.keys, c.from[0], c.from[1], c.to);
        ASSERT_EQ(resized.rows.size(), static_cast<std::size_t>(c.to[1])) << c.screen;
        for (std::size_t row = 0; row < fresh.rows.size(); ++row) {
            EXPECT_EQ(resized.rows[row], fresh.rows[row]) << c.screen << ", row " << row + 1;
            EXPECT_EQ(resized.attrs[row], fresh.attrs[row]) << c.screen << ", row " << row + 1;
        }
    }
}

// Keys typed ahead are taken one after another and the screen painted once
// none waits: the burst ends on the screen, cell by cell, that the same keys
// typed one at a time leave, moves that keep rows and moves that do not,
// messages and prompts among them.
TEST_F(Repaint, KeysTypedAheadEndOnTheScreenOfTheSameKeysOneAtATime)
{
    const struct {
        const char* what;
        std::initializer_list<int> keys;
    } cases[] = {
        {"down by rows", {Key::Down, Key::Down, Key::Down, Key::Down, Key::Down}},
        {"down and back up", {Key::PgDn, Key::Down, Key::Down, Key::Up, Key::Down, Key::Up, Key::Up, Key::Up}},
        {"up at the top", {Key::Down, Key::Up, Key::Up, Key::Down}},
        {"pages and rows", {Key::PgDn, Key::PgDn, Key::Down, Key::PgUp, Key::Down, Key::End, Key::Down, Key::Down}},
        {"past the end", {Key::End, Key::Down, Key::Down, Key::Down, Key::PgDn}},
        {"sideways between rows", {Key::Right, Key::Down, Key::Right, Key::Up, Key::Left, Key::Down}},
        {"a prompt after moves", {Key::Down, Key::PgDn, 'G', '4', '0', Key::Enter, Key::Down}},
        {"the picker after moves", {Key::Down, Key::PgDn, 'B', Key::Down, Key::Enter, Key::Down}},
        {"the hex view", {Key::Down, 'H', Key::Down, Key::PgDn, Key::Up, 'H', Key::Up}},
    };
    for (const auto& c : cases) {
        const RecordingConsole::Sight single = run(false, c.keys, 80, 25, nullptr, false);
        const RecordingConsole::Sight burst = run(false, c.keys, 80, 25, nullptr, true);
        ASSERT_EQ(burst.rows.size(), single.rows.size()) << c.what;
        for (std::size_t row = 0; row < single.rows.size(); ++row) {
            EXPECT_EQ(burst.rows[row], single.rows[row]) << c.what << ", row " << row + 1;
            EXPECT_EQ(burst.attrs[row], single.attrs[row]) << c.what << ", row " << row + 1;
        }
    }
}

} // namespace
