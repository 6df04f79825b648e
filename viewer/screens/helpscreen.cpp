#include "helpscreen.h"

#include "console.h"
#include "filebuffer.h"
#include "keys.h"
#include "program.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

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

// The help text as a buffer, named exactly: the folder it was found in may
// hold characters that a pattern would read otherwise.
std::unique_ptr<FileBuffer> helpBuffer()
{
    const CString& path = programFiles().helpText;
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    FileInfo* info = infoFromPath(path);
    return info ? std::make_unique<FileBuffer>(info) : nullptr;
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
