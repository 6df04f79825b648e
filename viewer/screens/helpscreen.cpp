#include "helpscreen.h"

#include "painter.h"
#include "fileinfo.h"
#include "keys.h"
#include "session.h"
#include "statusline.h"
#include "view.h"

#include <sys/stat.h>

namespace {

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

HelpScreen::HelpScreen(std::unique_ptr<FileBuffer> help) : m_help(std::move(help))
{
    ViewOptions options = viewOptions(m_help->text.style);
    options.layout = true;
    options.expandTabs = false;
    options.displayMode = 0;
    m_help->ownOptions = options;
}

Outcome HelpScreen::handleKey(int key)
{
    if (key == Key::Esc)
        return Outcome::finish();
    // Ctrl+X leaves the program from the help too.
    if (key == Key::CtrlX)
        return Outcome::quit(key);
    return handleBufferKey(*m_help, key);
}

Outcome HelpScreen::wake()
{
    return handleBufferKey(*m_help, Key::Wake);
}

void HelpScreen::paint(unsigned what)
{
    paintView(*m_help, what);
}

Outcome runHelpScreen()
{
    std::unique_ptr<FileBuffer> help = helpBuffer();
    if (!help)
        return Outcome::fail(sformat("help file %s not found", static_cast<const char*>(programFiles().helpText)));
    HelpScreen screen(std::move(help));
    apply(screen, loaded(screen.buffer().load(loadContext()), PaintAll));
    runScreen(screen);
    return Outcome::repaint(PaintAll);
}


