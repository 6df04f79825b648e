/*
 * Maps viewer-wide keys to handlers through a fixed table. handleGlobalKey scans the table in
 * order, runs the first handler whose key matches and returns 1; any other key goes to the current
 * buffer and returns 0. The handlers share the viewer state and the settings.
 */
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

// The buffer at the viewer's current index, or null while that index is negative.
FileBuffer* currentBuffer()
{
    ViewerState& v = viewer();
    return v.current >= 0 ? v.buffers.at(v.current) : nullptr;
}

void toggleRegularExpressions(int)
{
    std::int32_t& on = settings().regularExpressions;
    on = toggled(on);
    if (FileBuffer* buffer = currentBuffer())
        buffer->clearSelection();
    StatusLine::showMessage(on ? "Regular expressions on" : "Regular expressions off");
}

void clearSelection(int)
{
    if (FileBuffer* buffer = currentBuffer())
        buffer->clearSelection();
}

struct Command {
    int key;
    void (*handler)(int key);
};

// Upper and lower case letters get separate entries, so Q and q both quit.
const Command commands[] = {
    {'Q', quit}, {'q', quit}, {'X', quit}, {'x', quit}, {Key::CtrlX, quit},
    {Key::AltQ, quit}, {Key::AltA, quit}, {Key::AltX, quit},
    {Key::Esc, escape},
    {Key::CtrlS, saveSettings},
    {'R', toggleRegularExpressions}, {'r', toggleRegularExpressions},
    {'C', clearSelection}, {'c', clearSelection},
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
