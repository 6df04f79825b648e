// The table of global keys: settings and the current style, the buffer list,
// the other screens, the shell and leaving.

#include "globalcommands.h"

#include "painter.h"
#include "childprog.h"
#include "filebuffer.h"
#include "fileman.h"
#include "followall.h"
#include "helpscreen.h"
#include "hitlist.h"
#include "inputline.h"
#include "jumps.h"
#include "keys.h"
#include "keytable.h"
#include "mergedview.h"
#include "pickbuf.h"
#include "places.h"
#include "session.h"
#include "view.h"
#include "settings.h"
#include "statusline.h"
#include "terms.h"
#include "style.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// The file manager of the run, made on first entry by runFileManager or ahead of time by
// startFileManager; each later entry reuses the same object until endFileManager or
// resetGlobalCommands drops it.
std::unique_ptr<FileManager> theFileManager;

// The default entry: a manager is made on the default directory only when none exists yet, then it
// runs with the home flag passed through.
void runFileManager(int home)
{
    if (!theFileManager)
        theFileManager = std::make_unique<FileManager>();
    theFileManager->run(home);
}

// What enterFileManager calls; setFileManagerEntry swaps it, and a null entry puts this default
// back.
FileManagerEntry theFileManagerEntry = runFileManager;

// Null when the session has no buffer on view, so every caller below checks before using it.
FileBuffer* currentBuffer()
{
    return session().currentBuffer();
}

// The style of the buffer on view; null when it has none.
Style* currentStyle()
{
    const FileBuffer* b = currentBuffer();
    return b ? b->text.style : nullptr;
}

// Makes buffer index the one on view, loaded. The one on view itself is
// read again, unless files are kept loaded.
Outcome showBuffer(int index)
{
    BufferList& list = session();
    // The release happens only when the index asked for is the buffer already on view, e.g. key
    // '1' while buffer 0 is current; switching to another buffer leaves the shown one as it is.
    if (FileBuffer* shown = list.currentBuffer(); shown && index == list.current)
        BufferList::release(*shown);
    return loaded(list.show(index, loadContext()), PaintAll);
}

// After the file manager: what it left on view, loaded.
Outcome fileManager(int home)
{
    enterFileManager(home);
    // The manager may leave an unloaded buffer current; it is then shown again through showBuffer
    // on the same index. Otherwise the whole screen is repainted, since the manager drew over it.
    if (FileBuffer* b = currentBuffer(); b && !b->text.isLoaded())
        return showBuffer(session().current);
    return Outcome::repaint(PaintAll);
}

// A setting that a style can carry: the current style's, else the global one.
// Both kinds of field take the value through this pair.
template <typename StyleField, typename SettingsField>
struct StyleSetting {
    // The style's field, of type StyleField, is used whenever the buffer on view has a style.
    StyleField Style::*inStyle;
    // The global record's field, used only when there is no current style.
    SettingsField Settings::*inSettings;

    int get() const { return currentStyle() ? currentStyle()->*inStyle : settings().*inSettings; }
    // Values are narrowed by static_cast, so a style's std::int8_t colour field keeps only what
    // fits in that type.
    void set(int value) const
    {
        if (currentStyle())
            currentStyle()->*inStyle = static_cast<StyleField>(value);
        else
            settings().*inSettings = static_cast<SettingsField>(value);
    }
};

// The four int settings of the text view, each reachable both from a style and from the settings
// record.
constexpr StyleSetting<std::int32_t, std::int32_t> tabWidth{&Style::tabWidth, &Settings::tabWidth};
constexpr StyleSetting<std::int32_t, std::int32_t> expandTabs{&Style::expandTabs, &Settings::expandTabs};
constexpr StyleSetting<std::int32_t, std::int32_t> textWithLayout{&Style::textWithLayout, &Settings::textWithLayout};
constexpr StyleSetting<std::int32_t, std::int32_t> highBitFilter{&Style::highBitFilter, &Settings::highbitFilter};

// "<style> what set to 4" for a style, "What set to 4" for the settings,
// over the page drawn again.
Outcome settingMessage(const char* what, const char* value)
{
    // With a style, its name comes first and what stays as given: what "tab width set to " and
    // value "4" on style "c" give "c tab width set to 4". Without one, the first letter is raised:
    // "Tab width set to 4".
    if (Style* style = currentStyle())
        return Outcome::show(sformat("%s %s%s", static_cast<const char*>(style->name), what, value), PaintBody);
    return Outcome::show(sformat("%c%s%s", std::toupper(static_cast<unsigned char>(what[0])), what + 1, value),
                         PaintBody);
}

Outcome changeTabWidth(int by)
{
    const int width = tabWidth.get() + by;
    // Outside 1 to 20 the stored width becomes whatever clampTabWidth returns and no message is
    // shown; e.g. width 20 plus Tab gives 21, which goes through clampTabWidth.
    if (width > 20 || width < 1) {
        tabWidth.set(clampTabWidth(width));
        return Outcome::nothing();
    }
    tabWidth.set(width);
    return settingMessage("tab width set to ", sformat("%i", width));
}

Outcome widerTabs(int) { return changeTabWidth(1); }
Outcome narrowerTabs(int) { return changeTabWidth(-1); }

template <typename Setting>
Outcome toggle(const Setting& setting, const char* what)
{
    // The value is read back after it is set, so the message reports what was actually stored.
    setting.set(toggled(setting.get()));
    return settingMessage(what, setting.get() ? " on" : " off");
}

Outcome toggleTabExpansion(int) { return toggle(expandTabs, "tab expansion"); }

// Wrapping: the current style's, else the run's; the top line loses or
// gets back its sideways offset.
Outcome toggleWrap(int)
{
    bool on;
    // A style's wrap goes through toggled like the other int settings; the global wrap lives in
    // viewChoices and is negated as a bool.
    if (Style* style = currentStyle())
        on = (style->wrap = toggled(style->wrap)) != 0;
    else
        on = viewChoices().wrap = !viewChoices().wrap;
    Outcome outcome = settingMessage("wrap", on ? " on" : " off");
    // settingMessage paints only the body, so the top line is added here.
    outcome.paint |= PaintTitle;
    return outcome;
}
Outcome toggleLayout(int) { return toggle(textWithLayout, "text with layout"); }
Outcome toggleHighBitFilter(int) { return toggle(highBitFilter, "highbit filter"); }

// Colours: the style's signed bytes or the record's integers, the same rule.
template <typename Setting>
void nextColourOf(const Setting& setting)
{
    // nextColour steps the colour held as an int; set narrows it back for a style's signed byte.
    setting.set(nextColour(setting.get()));
}

// The text and layout colours: std::int8_t in a style, std::int32_t in the settings record, both
// through StyleSetting.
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

// One instantiation per colour setting named in the table; the page body is all that is repainted.
template <const auto& setting>
Outcome nextTextColour(int)
{
    nextColourOf(setting);
    return Outcome::repaint(PaintBody);
}

// The status colours exist only in the global settings, never in a style; the status line and top
// line are repainted.
Outcome nextStatusForeground(int)
{
    settings().statusForegndColor = nextColour(settings().statusForegndColor);
    return Outcome::repaint(PaintStatus | PaintTitle);
}

Outcome nextStatusBackground(int)
{
    settings().statusBackgndColor = nextColour(settings().statusBackgndColor);
    return Outcome::repaint(PaintStatus | PaintTitle);
}

// Layout colours repaint the status line along with the body.
template <const auto& setting>
Outcome nextLayoutColour(int)
{
    nextColourOf(setting);
    return Outcome::repaint(PaintStatus | PaintBody);
}

// The colours of the matches lit on the page: the settings' only, no
// style has them.
template <std::int32_t ExtraColours::*field>
Outcome nextMatchColour(int)
{
    // Each of the two match colours gets its own instantiation through the pointer to member given
    // in the table.
    extraColours().*field = nextColour(extraColours().*field);
    return Outcome::repaint(PaintBody);
}

Outcome toggleSound(int)
{
    // Global only; the message is shown with no paint flags.
    settings().sound = toggled(settings().sound);
    return Outcome::show(settings().sound ? "Sound is on" : "Sound is off");
}

Outcome toggleKeepFilesLoaded(int)
{
    settings().keepFilesLoaded = toggled(settings().keepFilesLoaded);
    return Outcome::show(settings().keepFilesLoaded ? "Keep files loaded is on" : "Keep files loaded is off");
}

Outcome saveSettings(int)
{
    // The three files are written in order, and the first failure stops the rest: its path and the
    // strerror of errno, read right after the failing write, make the error.
    const char* path = programFiles().settingsSave;
    if (!writeSettings(path))
        return Outcome::fail(sformat("Cannot save %s: %s", path, std::strerror(errno)));
    // The default encoding has a file of its own beside the settings.
    path = programFiles().encodingSave;
    if (!writeEncodingSetting(path))
        return Outcome::fail(sformat("Cannot save %s: %s", path, std::strerror(errno)));
    path = programFiles().coloursSave;
    if (!writeColourSettings(path))
        return Outcome::fail(sformat("Cannot save %s: %s", path, std::strerror(errno)));
    return Outcome::show("Configuration information saved");
}

Outcome toggleRegularExpressions(int)
{
    // Held by reference so the toggle changes the setting itself; the buffer on view also loses
    // its selection whenever the mode changes.
    std::int32_t& on = settings().regularExpressions;
    on = toggled(on);
    if (FileBuffer* buffer = currentBuffer())
        buffer->place.clearSelection();
    return Outcome::show(on ? "Regular expressions on" : "Regular expressions off", PaintBody);
}

Outcome clearSelection(int)
{
    if (FileBuffer* buffer = currentBuffer())
        buffer->place.clearSelection();
    return Outcome::repaint(PaintBody);
}

// Buffers.

Outcome jumpToBuffer(int key)
{
    // The table binds only '1' to '9', so n runs from 1 to 9 and only the upper bound needs a
    // check: '3' with two buffers fails with "Cannot jump to file 3".
    const int n = key - '0';
    if (n > session().count())
        return Outcome::fail(sformat("Cannot jump to file %i", n));
    return showBuffer(n - 1);
}

Outcome nextBuffer(int)
{
    const BufferList& list = session();
    if (list.count() == 0)
        return Outcome::nothing();
    // Wraps past the last buffer: current 2 of 3 gives (2 + 1) % 3 = 0.
    return showBuffer((list.current + 1) % list.count());
}

Outcome previousBuffer(int)
{
    const BufferList& list = session();
    const int count = list.count();
    if (count == 0)
        return Outcome::nothing();
    // Adding count keeps the sum non-negative before the modulo: current 0 of 3 gives (0 + 3 - 1)
    // % 3 = 2.
    return showBuffer((list.current + count - 1) % count);
}

// The place of a file closed is written at once, for other runs.
Outcome placeSaved(Outcome outcome)
{
    // A failure to save places replaces the outcome only when that outcome carries no message of
    // its own, keeping its paint flags; otherwise the notice is dropped.
    if (std::string notice; !savePlaces(nullptr, notice) && outcome.message.length() == 0)
        return Outcome::fail(notice.c_str(), outcome.paint);
    return outcome;
}

Outcome closeBuffer(int)
{
    BufferList& list = session();
    // With two or more buffers, the one shown next is whatever index closeCurrent leaves as
    // current, loaded and painted in full.
    if (list.count() >= 2) {
        list.closeCurrent();
        return placeSaved(loaded(list.show(list.current, loadContext()), PaintAll));
    }
    // With a single buffer at home, the list is emptied and the place error is shown at once,
    // because the file manager's outcome would replace it; the manager is then entered with home
    // set.
    if (list.home) {
        list.closeCurrent();
        list.clear();
        StatusLine::refreshBanner();
        if (std::string notice; !savePlaces(nullptr, notice))
            StatusLine::showError(notice.c_str());
        return fileManager(1);
    }
    return Outcome::fail("can't delete, no other files loaded");
}

Outcome pickBuffer(int)
{
    // selectBuffer's NoChoice means nothing happens; any other negative result repaints the whole
    // screen; anything else is a buffer index.
    const int picked = selectBuffer();
    if (picked == NoChoice)
        return Outcome::nothing();
    if (picked < 0)
        return Outcome::repaint(PaintAll);
    return showBuffer(picked);
}

// Screens and programs.

Outcome browse(int) { return fileManager(0); }

// Every-hit listing, reference following and following all are each handed on unchanged.
Outcome everyHit(int) { return listEveryHit(); }

Outcome follow(int) { return followReference(); }

Outcome followEvery(int) { return followEveryBuffer(); }

// Alt+M: loaded files merged by the times of their lines into a new buffer,
// which is shown: those the buffer numbers name, or all of them.
Outcome mergeFiles(int)
{
    std::string answer;
    {
        // The input line lives in its own block, so it is gone before any buffer is shown; Esc
        // repaints just the status line.
        InputLine input(24, "Merge files (numbers, empty for all)", answer, nullptr, 0);
        if (input.edit() == Key::Esc)
            return Outcome::repaint(PaintStatus);
    }
    std::vector<std::string> paths;
    // filesToMerge fills paths from the answer and returns a non-empty text only on a problem,
    // which is shown as the failure.
    if (const std::string problem = filesToMerge(session(), answer, paths); !problem.empty())
        return Outcome::fail(problem.c_str(), PaintStatus);
    // The merged buffer goes at the end of the list, so its index is count - 1.
    session().buffers.append(newMergedBuffer(paths));
    return showBuffer(session().count() - 1);
}

Outcome back(int) { return goBack(); }

Outcome quit(int key) { return Outcome::quit(key); }

Outcome escape(int key)
{
    // At home, Esc goes back to the file manager with home set; elsewhere it quits with the same
    // key.
    return session().home ? fileManager(1) : quit(key);
}

Outcome shell(int)
{
    // A child that did not run returns its own outcome; after a run, the buffer on view is
    // reloaded if its file changed, and that outcome is used when it asks for any painting.
    const ChildResult child = runShell();
    if (!child)
        return child.outcome();
    if (FileBuffer* b = currentBuffer())
        if (const Outcome reloaded = reloadIfChanged(*b); reloaded.paint)
            return reloaded;
    return Outcome::repaint(PaintAll);
}

Outcome helpBook(int) { return runHelpBook().outcome(); }

Outcome helpScreen(int)
{
    return runHelpScreen();
}

using GlobalCommand = Outcome (*)(int key);


// Searched by findBinding from viewKey and keyWhileFollowingAll; letters are bound in both cases,
// and any key missing here falls through to the buffer's own keys.
const KeyBinding<GlobalCommand> commands[] = {
    {Key::Tab, widerTabs},
    {Key::ShiftTab, narrowerTabs},
    {Key::CtrlT, toggleTabExpansion},
    {'L', toggleLayout},
    {'l', toggleLayout},
    {'.', toggleHighBitFilter},
    {'W', toggleWrap},
    {'w', toggleWrap},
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
    {'V', everyHit},
    {'J', follow},
    {Key::alt('t'), followEvery},
    {Key::alt('m'), mergeFiles},
    {'\'', back},
    {Key::AltV, browse},
    {Key::Esc, escape},
    {'Q', quit}, {'q', quit}, {'X', quit}, {'x', quit}, {Key::CtrlX, quit},
    {Key::AltQ, quit}, {Key::AltA, quit}, {Key::AltX, quit},
    {Key::F2, nextTextColour<foreground>},
    {Key::ShiftF2, nextTextColour<background>},
    {Key::F3, nextTextColour<selectedForeground>},
    {Key::ShiftF3, nextTextColour<selectedBackground>},
    {Key::F4, nextStatusForeground},
    {Key::ShiftF4, nextStatusBackground},
    {Key::F5, nextLayoutColour<boldColour>},
    {Key::F6, nextLayoutColour<underlineColour>},
    {Key::F7, nextLayoutColour<boldUnderlineColour>},
    {Key::F8, nextMatchColour<&ExtraColours::matchForeground>},
    {Key::ShiftF8, nextMatchColour<&ExtraColours::matchBackground>},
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
    // A null entry restores runFileManager rather than being stored.
    theFileManagerEntry = entry ? entry : runFileManager;
}

void startFileManager(const CString& directory)
{
    // An empty directory uses the default constructor, the same one runFileManager uses.
    theFileManager = directory.length() > 0 ? std::make_unique<FileManager>(directory)
                                            : std::make_unique<FileManager>();
}

FileManager* fileManagerOfRun() { return theFileManager.get(); }

void enterFileManager(int home)
{
    theFileManagerEntry(home);
}

void endFileManager()
{
    // Dropping the manager means the next entry through runFileManager makes a new one.
    theFileManager.reset();
}

void resetGlobalCommands()
{
    // Both pieces of state go back to their start values, in either order.
    theFileManager.reset();
    theFileManagerEntry = runFileManager;
}

namespace {

// The keys that jump: the place they leave goes on the stack that ' goes
// back through.
bool jumps(int key)
{
    // It also covers keys handled by the buffer itself ('G', 'g', Alt+G, Home, End), since
    // handleKey wraps every key, not just the global ones. '+', which browses, is not a jump.
    switch (key) {
    case 'J': case 'G': case 'g': case Key::AltG: case Key::Home: case Key::End:
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case Key::AltN: case Key::AltP: case Key::CtrlPgDn: case Key::CtrlPgUp: case 'B': case 'b': case 'V':
        return true;
    default:
        return false;
    }
}

// The keys that switch buffers, which go on following every buffer.
bool switchesBuffer(int key)
{
    // jumps without J, G, g, Alt+G, Home, End and V; these must match the buffer keys bound in the
    // commands table.
    switch (key) {
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case Key::AltN: case Key::AltP: case Key::CtrlPgDn: case Key::CtrlPgUp: case 'B': case 'b':
        return true;
    default:
        return false;
    }
}

// A key while every buffer is followed: a buffer key shows its buffer on
// its end, still following; a moving key moves the page (the buffer's own
// keys see to that); any other key ends the following of all of them first,
// and Ctrl+C does no more.
std::optional<Outcome> keyWhileFollowingAll(int key)
{
    // Wake and moving keys return nullopt so viewKey handles them as usual, leaving the following
    // of all buffers in place.
    if (!followingAll() || key == Key::Wake || isMovingKey(key))
        return std::nullopt;
    if (switchesBuffer(key)) {
        // A buffer key runs its command directly, skipping the endFollowing that viewKey would do.
        // Its paint flags are merged into followEnd's outcome when the newly shown buffer still
        // follows and the command did not fail.
        const GlobalCommand command = findBinding(commands, key);
        const Outcome outcome = command(key);
        FileBuffer* buffer = currentBuffer();
        if (!buffer || !buffer->following || outcome.error)
            return outcome;
        Outcome onTheEnd = followEnd(*buffer);
        onTheEnd.paint |= outcome.paint;
        return onTheEnd;
    }
    // Any other key ends the following of all buffers and then returns nullopt, so it is handled
    // again as a plain key; only Ctrl+C stops at that point.
    stopFollowingAll();
    if (key == Key::CtrlC)
        return Outcome::repaint(PaintStatus | PaintTitle);
    return std::nullopt;
}

Outcome viewKey(int key)
{
    if (std::optional<Outcome> outcome = keyWhileFollowingAll(key))
        return *outcome;
    // A global key ends the following of the shown buffer before running; the buffer is looked up
    // again afterwards, and withCutNotice is applied to whatever buffer is then on view.
    if (GlobalCommand command = findBinding(commands, key)) {
        if (FileBuffer* buffer = currentBuffer())
            endFollowing(*buffer);
        const Outcome outcome = command(key);
        // The command may have changed the buffer shown, or how it is shown.
        FileBuffer* buffer = currentBuffer();
        return buffer ? withCutNotice(*buffer, outcome) : outcome;
    }
    if (FileBuffer* buffer = currentBuffer())
        return handleBufferKey(*buffer, key);
    return Outcome::nothing();
}

} // namespace

Outcome ViewScreen::handleKey(int key)
{
    if (!jumps(key))
        return viewKey(key);
    // The place is taken before the key and noted after it, whether the key succeeded or not.
    const JumpPlace left = placeNow();
    const Outcome outcome = viewKey(key);
    noteJump(left);
    return outcome;
}

Outcome ViewScreen::wake()
{
    // A default outcome stands when there is no buffer; the shown buffer gets its Wake first.
    Outcome outcome;
    if (FileBuffer* buffer = currentBuffer())
        outcome = handleBufferKey(*buffer, Key::Wake);
    if (!followingAll())
        return outcome;
    // The others followed: the last one that grew is named, and by how
    // many lines since the last such message.
    const Growth growth = takeFollowedNews(session(), loadContext());
    // A problem from the followed buffers wins over the shown buffer's outcome but keeps its paint
    // flags; otherwise the growth is appended as "name +12" unless the outcome is already an
    // error.
    if (growth.problem.length() > 0)
        return Outcome::fail(growth.problem, outcome.paint);
    if (growth.buffer && !outcome.error)
        outcome.message = sformat("%s +%lld", static_cast<const char*>(growth.name),
                                  static_cast<long long>(growth.lines));
    return outcome;
}

Outcome followEveryBuffer()
{
    BufferList& list = session();
    if (list.count() == 0)
        return Outcome::nothing();
    // The shown buffer's own following is ended first, then all buffers are followed; the shown
    // buffer is looked up again, and if it follows it is put on its end.
    if (FileBuffer* shown = currentBuffer())
        endFollowing(*shown);
    const LoadResult result = followAll(list, loadContext());
    FileBuffer* shown = currentBuffer();
    Outcome outcome = shown && shown->following ? followEnd(*shown) : Outcome::repaint(PaintAll);
    if (result.problem.length() > 0)
        return Outcome::fail(result.problem, outcome.paint);
    return outcome;
}

void stopFollowingAll()
{
    // The shown buffer is ended on its own before the session-wide end.
    if (FileBuffer* shown = currentBuffer())
        endFollowing(*shown);
    endFollowingAll(session());
}

void ViewScreen::idle()
{
    // The console is woken only when the buffer on view has a term count due, so its next step
    // runs.
    if (FileBuffer* buffer = currentBuffer(); buffer && termCountDue(*buffer))
        Console::wake();
}

void ViewScreen::paint(unsigned what)
{
    // With no buffer, only the banner can be drawn, and only when the status line is asked for.
    if (FileBuffer* buffer = currentBuffer())
        paintView(*buffer, what);
    else if (what & PaintStatus)
        StatusLine::refreshBanner();
}

void handleGlobalKey(int key)
{
    // A fresh view on each call is enough, as its state is all in the session; the outcome is
    // applied to it as the key loop would.
    ViewScreen view;
    apply(view, view.handleKey(key));
}
