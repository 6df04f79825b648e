#include "globalcommands.h"

#include "filebuffer.h"
#include "keys.h"
#include "program.h"
#include "settings.h"
#include "statusline.h"

namespace {

void quit(int) { viewer().quit = true; }

// In home mode Esc goes back to the file manager; until it exists Esc quits.
void escape(int) { viewer().quit = true; }

void saveSettings(int)
{
    if (writeSettings(programFiles().settingsSave))
        StatusLine::showMessage("Configuration information saved");
}

struct Command {
    int key;
    void (*handler)(int key);
};

const Command commands[] = {
    {'Q', quit}, {'q', quit}, {'X', quit}, {'x', quit}, {Key::CtrlX, quit},
    {Key::AltQ, quit}, {Key::AltA, quit}, {Key::AltX, quit},
    {Key::Esc, escape},
    {Key::CtrlS, saveSettings},
};

} // namespace

int handleGlobalKey(int key)
{
    for (const Command& c : commands)
        if (c.key == key) {
            c.handler(key);
            return 1;
        }
    if (FileBuffer* buffer = viewer().buffers.at(viewer().current); buffer && viewer().current >= 0)
        buffer->handleKey(key);
    return 0;
}
