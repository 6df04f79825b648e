// The table of global keys: settings and the current style, the buffer list,
// the other screens, the shell and leaving.

#include "globalcommands.h"

#include "childprog.h"
#include "filebuffer.h"
#include "fileman.h"
#include "helpscreen.h"
#include "keys.h"
#include "keytable.h"
#include "leaving.h"
#include "pickbuf.h"
#include "screenlock.h"
#include "program.h"
#include "settings.h"
#include "statusline.h"
#include "style.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

void runFileManager(LinkedList<FileBuffer>&, int&, int home)
{
    ViewerState& v = viewer();
    if (!v.fileManager)
        v.fileManager = new FileManager();
    try {
        v.fileManager->run(home);
    } catch (const LeaveRequest& request) {
        ScreenLock::acquire();
        leaveProgram(request.key);
        std::exit(0);
    }
    // The file viewed, or the one Esc went back to, is drawn.
    if (FileBuffer* shown = session().currentBuffer()) {
        shown->drawTopLine(0);
        shown->redraw();
    }
}

FileManagerEntry theFileManagerEntry = runFileManager;

void fileManager(int home)
{
    ViewerState& v = viewer();
    theFileManagerEntry(v.buffers, v.current, home);
}

FileBuffer* currentBuffer()
{
    const ViewerState& v = viewer();
    return v.current >= 0 ? v.buffers.at(v.current) : nullptr;
}

void redraw()
{
    if (FileBuffer* b = currentBuffer())
        b->redraw();
}

void drawTopLine()
{
    if (FileBuffer* b = currentBuffer())
        b->drawTopLine(0);
}

// After another screen covered the view: the banner, the top line, the page.
void redrawView()
{
    StatusLine::refreshBanner();
    drawTopLine();
    redraw();
}

// A setting that a style can carry: the current style's, else the global one.
// Both kinds of field take the value through this pair.
template <typename StyleField, typename SettingsField>
struct StyleSetting {
    StyleField Style::*inStyle;
    SettingsField Settings::*inSettings;

    int get() const { return currentStyle() ? currentStyle()->*inStyle : settings().*inSettings; }
    void set(int value) const
    {
        if (currentStyle())
            currentStyle()->*inStyle = static_cast<StyleField>(value);
        else
            settings().*inSettings = static_cast<SettingsField>(value);
    }
};

constexpr StyleSetting<std::int32_t, std::int32_t> tabWidth{&Style::tabWidth, &Settings::tabWidth};
constexpr StyleSetting<std::int32_t, std::int32_t> expandTabs{&Style::expandTabs, &Settings::expandTabs};
constexpr StyleSetting<std::int32_t, std::int32_t> textWithLayout{&Style::textWithLayout, &Settings::textWithLayout};
constexpr StyleSetting<std::int32_t, std::int32_t> highBitFilter{&Style::highBitFilter, &Settings::highbitFilter};

// "<style> what set to 4" for a style, "What set to 4" for the settings.
void showSettingMessage(const char* what, const char* value)
{
    if (Style* style = currentStyle())
        StatusLine::showMessage(sformat("%s %s%s", static_cast<const char*>(style->name), what, value));
    else
        StatusLine::showMessage(sformat("%c%s%s", std::toupper(static_cast<unsigned char>(what[0])), what + 1, value));
}

void changeTabWidth(int by)
{
    const int width = tabWidth.get() + by;
    if (width > 20 || width < 1) {
        tabWidth.set(clampTabWidth(width));
        return;
    }
    tabWidth.set(width);
    redraw();
    showSettingMessage("tab width set to ", sformat("%i", width));
}

void widerTabs(int) { changeTabWidth(1); }
void narrowerTabs(int) { changeTabWidth(-1); }

template <typename Setting>
void toggle(const Setting& setting, const char* what)
{
    setting.set(toggled(setting.get()));
    redraw();
    showSettingMessage(what, setting.get() ? " on" : " off");
}

void toggleTabExpansion(int) { toggle(expandTabs, "tab expansion"); }
void toggleLayout(int) { toggle(textWithLayout, "text with layout"); }
void toggleHighBitFilter(int) { toggle(highBitFilter, "highbit filter"); }

// Colours: the style's signed bytes or the record's integers, the same rule.
template <typename Setting>
void nextColourOf(const Setting& setting)
{
    setting.set(nextColour(setting.get()));
}

constexpr StyleSetting<std::int8_t, std::int32_t> foreground{&Style::foreground, &Settings::foregndColor};
constexpr StyleSetting<std::int8_t, std::int32_t> background{&Style::background, &Settings::backgndColor};
constexpr StyleSetting<std::int8_t, std::int32_t> selectedForeground{&Style::selectedForeground,
                                                                     &Settings::selectedForegndColor};
constexpr StyleSetting<std::int8_t, std::int32_t> selectedBackground{&Style::selectedBackground,
                                                                     &Settings::selectedBackgndColor};
constexpr StyleSetting<std::int8_t, std::int32_t> boldColour{&Style::boldColour, &Settings::boldColor};
constexpr StyleSetting<std::int8_t, std::int32_t> underlineColour{&Style::underlineColour,
                                                                  &Settings::underlineColor};
constexpr StyleSetting<std::int8_t, std::int32_t> boldUnderlineColour{&Style::boldUnderlineColour,
                                                                      &Settings::boldUnderlineColor};

template <const auto& setting>
void nextTextColour(int)
{
    nextColourOf(setting);
    redraw();
}

void nextStatusForeground(int)
{
    settings().statusForegndColor = nextColour(settings().statusForegndColor);
    StatusLine::refreshBanner();
    drawTopLine();
}

void nextStatusBackground(int)
{
    settings().statusBackgndColor = nextColour(settings().statusBackgndColor);
    StatusLine::refreshBanner();
    drawTopLine();
}

template <const auto& setting>
void nextLayoutColour(int)
{
    nextColourOf(setting);
    StatusLine::refreshBanner();
    redraw();
}

void toggleSound(int)
{
    settings().sound = toggled(settings().sound);
    StatusLine::showMessage(settings().sound ? "Sound is on" : "Sound is off");
}

void toggleKeepFilesLoaded(int)
{
    settings().keepFilesLoaded = toggled(settings().keepFilesLoaded);
    StatusLine::showMessage(settings().keepFilesLoaded ? "Keep files loaded is on" : "Keep files loaded is off");
}

void saveSettings(int)
{
    const char* path = programFiles().settingsSave;
    if (writeSettings(path))
        StatusLine::showMessage("Configuration information saved");
    else
        StatusLine::showError(sformat("Cannot save %s: %s", path, std::strerror(errno)));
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

// Buffers.

void jumpToBuffer(int key)
{
    const int n = key - '0';
    if (n > viewer().buffers.count()) {
        StatusLine::showError(sformat("Cannot jump to file %i", n));
        return;
    }
    switchToBuffer(n - 1);
}

void nextBuffer(int)
{
    const ViewerState& v = viewer();
    if (v.buffers.count() == 0)
        return;
    switchToBuffer((v.current + 1) % v.buffers.count());
}

void previousBuffer(int)
{
    const ViewerState& v = viewer();
    const int count = v.buffers.count();
    if (count == 0)
        return;
    switchToBuffer((v.current + count - 1) % count);
}

void closeBuffer(int)
{
    ViewerState& v = viewer();
    const int count = v.buffers.count();
    if (count >= 2) {
        v.buffers.remove(v.buffers.at(v.current));
        if (v.current >= count - 1)
            --v.current;
        FileBuffer* next = v.buffers.at(v.current);
        next->load();
        next->drawTopLine(0);
        next->redraw();
    } else if (v.home) {
        v.buffers.clear();
        v.current = -1;
        StatusLine::refreshBanner();
        fileManager(1);
    } else {
        StatusLine::showError("can't delete, no other files loaded");
    }
}

void pickBuffer(int) { selectBuffer(viewer().buffers, viewer().current); }

// Screens and programs.

void browse(int) { fileManager(0); }

void quit(int) { viewer().quit = true; }

void escape(int key)
{
    if (viewer().home)
        fileManager(1);
    else
        quit(key);
}

void shell(int)
{
    openShell();
    if (FileBuffer* b = currentBuffer(); b && b->changedOnDisk()) {
        // changedOnDisk has taken the file's new size, date and time.
        b->release(1);
        b->load();
    }
    redrawView();
}

void helpBook(int) { openHelpBook(); }

void helpScreen(int)
{
    if (showHelpScreen())
        redrawView();
}

using GlobalCommand = void (*)(int key);

constexpr int ShiftF2 = Key::ShiftF1 + 1;
constexpr int ShiftF3 = Key::ShiftF1 + 2;
constexpr int ShiftF4 = Key::ShiftF1 + 3;

const KeyBinding<GlobalCommand> commands[] = {
    {Key::Tab, widerTabs},
    {Key::ShiftTab, narrowerTabs},
    {Key::CtrlT, toggleTabExpansion},
    {'L', toggleLayout},
    {'l', toggleLayout},
    {'.', toggleHighBitFilter},
    {'1', jumpToBuffer}, {'2', jumpToBuffer}, {'3', jumpToBuffer},
    {'4', jumpToBuffer}, {'5', jumpToBuffer}, {'6', jumpToBuffer},
    {'7', jumpToBuffer}, {'8', jumpToBuffer}, {'9', jumpToBuffer},
    {Key::AltN, nextBuffer},
    {Key::CtrlPgDn, nextBuffer},
    {Key::AltP, previousBuffer},
    {Key::CtrlPgUp, previousBuffer},
    {'-', closeBuffer},
    {Key::CtrlMinus, closeBuffer},
    {'B', pickBuffer},
    {'b', pickBuffer},
    {'+', browse},
    {Key::AltV, browse},
    {Key::Esc, escape},
    {'Q', quit}, {'q', quit}, {'X', quit}, {'x', quit}, {Key::CtrlX, quit},
    {Key::AltQ, quit}, {Key::AltA, quit}, {Key::AltX, quit},
    {Key::F2, nextTextColour<foreground>},
    {ShiftF2, nextTextColour<background>},
    {Key::F3, nextTextColour<selectedForeground>},
    {ShiftF3, nextTextColour<selectedBackground>},
    {Key::F4, nextStatusForeground},
    {ShiftF4, nextStatusBackground},
    {Key::F5, nextLayoutColour<boldColour>},
    {Key::F6, nextLayoutColour<underlineColour>},
    {Key::F7, nextLayoutColour<boldUnderlineColour>},
    {'O', toggleSound},
    {'o', toggleSound},
    {Key::CtrlS, saveSettings},
    {'R', toggleRegularExpressions}, {'r', toggleRegularExpressions},
    {'C', clearSelection}, {'c', clearSelection},
    {'K', toggleKeepFilesLoaded},
    {'k', toggleKeepFilesLoaded},
    {Key::AltO, shell},
    {Key::F1, helpBook},
    {'?', helpScreen},
};

} // namespace

void setFileManagerEntry(FileManagerEntry entry)
{
    theFileManagerEntry = entry ? entry : runFileManager;
}

int handleGlobalKey(int key)
{
    if (GlobalCommand command = findBinding(commands, key)) {
        command(key);
        return 1;
    }
    if (FileBuffer* buffer = currentBuffer())
        buffer->handleKey(key);
    return 0;
}
