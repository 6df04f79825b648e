#include "helpscreen.h"

#include "console.h"
#include "filebuffer.h"
#include "keys.h"
#include "program.h"
#include "settings.h"
#include "statusline.h"

#include <pellix/dir.h>

#include <cstdlib>
#include <memory>

namespace {

// What the help screen changes for its own buffer and gives back afterwards.
struct ViewSettings {
    std::int32_t textWithLayout;
    std::int32_t expandTabs;
    int displayMode;
    Style* style;
};

ViewSettings currentViewSettings()
{
    return {settings().textWithLayout, settings().expandTabs, globalDisplayMode, currentStyle()};
}

void restore(const ViewSettings& saved)
{
    settings().textWithLayout = saved.textWithLayout;
    settings().expandTabs = saved.expandTabs;
    globalDisplayMode = saved.displayMode;
    currentStyle() = saved.style;
}

// The help text as a buffer, when exactly one file answers to its path.
std::unique_ptr<FileBuffer> helpBuffer()
{
    const CString& path = programFiles().helpText;
    CString dir;
    CString name;
    if (!splitPath(path, dir, name))
        return nullptr;
    Directory listing(dir);
    if (listing.fill(name) != 1 || listing[0].isDirectory())
        return nullptr;
    return std::make_unique<FileBuffer>(infoFromEntry(listing[0]));
}

} // namespace

int showHelpScreen()
{
    std::unique_ptr<FileBuffer> help = helpBuffer();
    if (!help) {
        StatusLine::showError(sformat("help file %s not found", static_cast<const char*>(programFiles().helpText)));
        return 0;
    }
    const ViewSettings saved = currentViewSettings();
    settings().textWithLayout = 1;
    settings().expandTabs = 0;
    globalDisplayMode = 0;

    help->load();
    help->drawTopLine(0);
    help->redraw();
    for (int key = Console::readKey(); key != Key::Esc; key = Console::readKey()) {
        // Ctrl+X leaves the program from the help too. (A lost terminal or a
        // quit signal give Alt+X, and the terminal ends the program itself
        // when a loop asks again.)
        if (key == Key::CtrlX) {
            leaveProgram(key);
            std::exit(0);
        }
        help->handleKey(key);
    }

    restore(saved);
    return 1;
}
