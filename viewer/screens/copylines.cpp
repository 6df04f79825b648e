// Copying out a range of a view: the prompts and the question, the
// clipboard, the file and the command; and the mouse's drag over lines.

#include "copylines.h"

#include "console.h"
#include "fileinfo.h"
#include "filebuffer.h"
#include "fileman.h"
#include "fsops.h"
#include "inputline.h"
#include "keys.h"
#include "painter.h"
#include "session.h"
#include "statusline.h"
#include "view.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/wait.h>
#include <string>

namespace {

constexpr int RangeWidth = 40;
constexpr int NameWidth = 59;

LinkedList<CString> theRangeHistory;
LinkedList<CString> theCommandHistory;

// A drag of the left button over the text view: the buffer, the line where
// it began and the line it is on now; none when the buffer is null.
struct LineDrag {
    FileBuffer* buffer = nullptr;
    LineNumber anchor = -1;
    LineNumber end = -1;
    bool moved = false;
};
LineDrag theDrag;

enum class Destination { None, Clipboard, File, Pipe };

// "Copy to: ~Clipboard ~File ~Pipe": C, F or P in either case; Esc asks
// for none. Every other key leaves it standing.
class DestinationQuestion : public StatusQuestion {
public:
    // Each letter is taken in either case; a key outside the table returns nothing, so the
    // question stays up until one of the four is pressed.
    DestinationQuestion() : StatusQuestion("Copy to: ~Clipboard ~File ~Pipe") {}

    Outcome handleKey(int key) override
    {
        switch (key) {
        case 'c': case 'C': return answer(Destination::Clipboard);
        case 'f': case 'F': return answer(Destination::File);
        case 'p': case 'P': return answer(Destination::Pipe);
        case Key::Esc: return answer(Destination::None);
        default: return Outcome::nothing();
        }
    }

    // Stays None when Esc answers, which copyOut treats as no copy at all.
    Destination chosen = Destination::None;

private:
    // Setting answered makes StatusQuestion::paint put the banner back instead of the hotkeys;
    // finish ends the question's screen and repaints only the status line.
    Outcome answer(Destination d)
    {
        chosen = d;
        answered = true;
        return Outcome::finish(PaintStatus);
    }
};

// "Replace name? ~Yes/~No": Y or N, Esc for no.
class ReplaceQuestion : public StatusQuestion {
public:
    explicit ReplaceQuestion(const std::string& name)
        : StatusQuestion("Replace %s? ~Yes/~No", ("\"" + name + "\"").c_str())
    {
    }

    Outcome handleKey(int key) override
    {
        // Any other key leaves the question standing; Esc answers no, the same as N.
        if (key != 'y' && key != 'Y' && key != 'n' && key != 'N' && key != Key::Esc)
            return Outcome::nothing();
        yes = key == 'y' || key == 'Y';
        answered = true;
        return Outcome::finish(PaintStatus);
    }

    bool yes = false;
};

// The question is painted whole before its screen runs, so it shows over the current view from the
// first key on.
template <typename Question>
void ask(Question& question)
{
    apply(question, Outcome::repaint(PaintAll));
    runScreen(question);
}

// The stop check of a copy: Esc, Ctrl+C or a quit signal.
bool stopped() { return Console::stopRequested(); }

// Byte ranges count bytes, line ranges count lines, and a count of 1 drops the "s": 1 line gives
// "1 line", 3 bytes give "3 bytes".
CString counted(const CopyRange& range, const CopyCount& count)
{
    if (range.bytes)
        return sformat("%lld byte%s", static_cast<long long>(count.bytes), count.bytes == 1 ? "" : "s");
    return sformat("%lld line%s", static_cast<long long>(count.lines), count.lines == 1 ? "" : "s");
}

// The range's end within what there is: a text still loading is read as
// far as the range goes (Esc stops the wait); a range that starts past the
// end is refused.
CString reachRange(FileBuffer& buffer, const CopyRange& range)
{
    // Only a byte range whose end lies beyond the bytes loaded so far waits for the whole text; a
    // false return from the wait means Esc stopped it.
    if (range.bytes) {
        if (range.last >= buffer.text.bytes() && buffer.text.loading() && !buffer.waitForAllLines(loadContext()))
            return "Stopped";
        if (range.first >= buffer.text.bytes())
            return sformat("Offset 0x%llx is past the end (%lld bytes)", static_cast<unsigned long long>(range.first),
                           static_cast<long long>(buffer.text.bytes()));
        return "";
    }
    // INT64_MAX stands for an open end and is passed unchanged, since adding 1 would overflow; any
    // other end waits for last + 1 lines, the count that includes the last line.
    if (range.last >= buffer.text.count && buffer.text.loading() &&
        !buffer.waitForLines(range.last == INT64_MAX ? range.last : range.last + 1, loadContext()))
        return "Stopped";
    // The line count is brought up to date before the start is checked against it.
    buffer.catchUp();
    if (range.first >= buffer.text.count)
        return sformat("Line %lld is past the end (%lld lines)", static_cast<long long>(range.first + 1),
                       static_cast<long long>(buffer.text.count));
    return "";
}

Outcome copyToFile(FileBuffer& buffer, const CopyRange& range)
{
    std::string name;
    {
        // The input line is closed by the end of this block before any question or progress is
        // drawn; this prompt keeps no history.
        InputLine input(NameWidth, "Copy to file", name, nullptr, 0);
        if (input.edit() == Key::Esc || name.empty())
            return Outcome::nothing();
    }
    // The home directory is expanded before the directory and existence checks, so they test the
    // path that will be written.
    name = fsops::expandHome(name);
    fsops::Replace replace = fsops::Replace::No;
    if (fsops::isDirectory(name))
        return Outcome::fail(sformat("%s is a directory", name.c_str()));
    // An existing file is replaced only after a yes; a no or Esc ends the copy with nothing said.
    if (fsops::exists(name)) {
        ReplaceQuestion question(name);
        ask(question);
        if (!question.yes)
            return Outcome::nothing();
        replace = fsops::Replace::Yes;
    }
    StatusLine::setProgress("Copying... (Esc stops)");
    CopyCount count;
    // The stop check is polled during the write; a Stopped result means no file was left written.
    const fsops::Result result = writeRange(buffer, range, name, replace, count, stopped);
    if (result.error == fsops::Stopped)
        return Outcome::fail("Copy stopped: nothing written", PaintStatus);
    if (!result.ok())
        return Outcome::fail(sformat("Cannot write %s: %s", name.c_str(), fsops::errorText(result.error)), PaintStatus);
    return Outcome::show(sformat("%s written to %s", static_cast<const char*>(counted(range, count)), name.c_str()),
                         PaintStatus);
}

// The command's output as a new buffer named after the command, shown.
Outcome copyThroughCommand(FileBuffer& buffer, const CopyRange& range)
{
    std::string command;
    {
        InputLine input(NameWidth, "Pipe to command", command, &theCommandHistory, 1);
        if (input.edit() == Key::Esc || command.empty())
            return Outcome::nothing();
    }
    StatusLine::setProgress("Running the command... (Esc stops)");
    const CommandRun run = pipeRange(buffer, range, command.c_str(), stopped);
    if (!run.started)
        return Outcome::fail("Cannot run /bin/sh", PaintStatus);
    if (run.stopped)
        return Outcome::fail("Command stopped: nothing kept", PaintStatus);
    const CString went = counted(range, run.fed);
    // A run killed by a signal counts as failed, as does any non-zero exit status.
    const bool failedRun = !WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0;
    // With no output, the command's first error line is shown only when the run failed; a
    // successful run without output just says so.
    if (run.output.empty()) {
        if (failedRun && run.firstError.length() > 0)
            return Outcome::fail(run.firstError, PaintStatus);
        return Outcome::show(sformat("%s piped to %s: no output", static_cast<const char*>(went), command.c_str()),
                             PaintStatus);
    }
    // Named after the command, on the top line too, and dated now; piped,
    // it is never read again.
    auto* info = new FileInfo;
    info->name = command.c_str();
    info->fullName = command.c_str();
    info->time = Time(static_cast<long>(::time(nullptr)));
    info->date = Date(static_cast<long>(::time(nullptr)));
    info->piped = 1;
    // The size is that of the command's output; the range that was fed to it is not counted here.
    info->size = static_cast<std::int64_t>(run.output.size());
    auto* output = new FileBuffer(info);
    output->loadBytes(run.output.data(), run.output.size(), loadContext());
    BufferList& list = session();
    list.buffers.append(output);
    // The buffer just appended is the last in the list, so it is the one shown.
    const LoadResult shown = list.show(list.count() - 1, loadContext());
    if (shown.problem.length() > 0)
        return Outcome::fail(shown.problem, PaintAll);
    return Outcome::show(sformat("%s piped to %s", static_cast<const char*>(went), command.c_str()), PaintAll);
}

// The line on a screen row of the page; the last line for a row below it.
LineNumber lineOnRow(const FileBuffer& buffer, int row)
{
    // Row 2 is the page's first row, so rows above it clamp to the first page line and rows below
    // to the last. For example, with 20 page rows, row 30 gives r = 19. A page row past the end of
    // the text gives the last line.
    const int r = std::clamp(row - 2, 0, buffer.place.pageRows() - 1);
    return std::min(buffer.place.pageLine(r), buffer.text.count - 1);
}

// The dragged lines drawn selected.
void markDrag(FileBuffer& buffer, const LineDrag& drag)
{
    // The marking is ordered, so a drag upward selects the same lines as one downward.
    buffer.place.dragFirst = std::min(drag.anchor, drag.end);
    buffer.place.dragLast = std::max(drag.anchor, drag.end);
}

CString dragText(const LineDrag& drag)
{
    const LineNumber first = std::min(drag.anchor, drag.end);
    const LineNumber last = std::max(drag.anchor, drag.end);
    if (first == last)
        return sformat("Line %lld: release copies it", static_cast<long long>(first + 1));
    return sformat("Lines %lld-%lld: release copies them", static_cast<long long>(first + 1),
                   static_cast<long long>(last + 1));
}

} // namespace

LinkedList<CString>& copyRangeHistory() { return theRangeHistory; }

// Only this module's state is cleared; drag lines already marked in a buffer's place are left to
// endDrag.
void resetCopyOut()
{
    theRangeHistory.clear();
    theCommandHistory.clear();
    theDrag = LineDrag{};
}

Outcome copyToClipboard(FileBuffer& buffer, const CopyRange& range)
{
    StatusLine::setProgress("Copying... (Esc stops)");
    std::string text;
    // Gathering stops once the text passes MaxClipboardBytes; EFBIG then means nothing was copied,
    // because a partial clipboard is never set.
    const CopyCount count = gatherRange(buffer, range, text, MaxClipboardBytes, stopped);
    if (count.stopped)
        return Outcome::fail("Copy stopped: nothing copied", PaintStatus);
    if (count.error == EFBIG)
        return Outcome::fail("More than 8 MiB of text: nothing copied", PaintStatus);
    if (!Console::setClipboard(text.data(), text.size()))
        return Outcome::fail("No terminal to copy to", PaintStatus);
    return Outcome::show(sformat("%s copied to the clipboard", static_cast<const char*>(counted(range, count))),
                         PaintStatus);
}

Outcome copyOut(FileBuffer& buffer)
{
    // Display mode 1 is the hex view, where readCopyRange reads the typed range as bytes rather
    // than lines.
    const bool hex = buffer.currentDisplayMode() == 1;
    char typed[RangeWidth + 1] = "";
    {
        InputLine input(RangeWidth, "Copy lines", typed, &theRangeHistory, 1);
        if (input.edit() == Key::Esc)
            return Outcome::nothing();
    }
    // The count is brought up to date first, so readCopyRange resolves the typed range against the
    // text as loaded now.
    buffer.catchUp();
    const RangeReading reading = readCopyRange(buffer, typed, hex);
    if (reading.error.length() > 0)
        return Outcome::fail(reading.error);
    if (const CString problem = reachRange(buffer, reading.range); problem.length() > 0)
        return Outcome::fail(problem, PaintTitle);
    // The destination is asked only after the range was read and reached, so a bad range never
    // gets as far as the question.
    DestinationQuestion question;
    ask(question);
    switch (question.chosen) {
    case Destination::Clipboard: return copyToClipboard(buffer, reading.range);
    case Destination::File: return copyToFile(buffer, reading.range);
    case Destination::Pipe: return copyThroughCommand(buffer, reading.range);
    case Destination::None: break;
    }
    return Outcome::nothing();
}

bool endDrag(FileBuffer& buffer)
{
    // The marking is read before it is cleared, so the caller knows whether the body needs a
    // repaint to unmark it.
    const bool marked = buffer.place.dragFirst >= 0;
    buffer.place.dragFirst = buffer.place.dragLast = -1;
    // A drag belonging to another buffer is left alone.
    if (theDrag.buffer == &buffer)
        theDrag = LineDrag{};
    return marked;
}

Outcome dragLines(FileBuffer& buffer, int key, ScrollPage scroll)
{
    const int row = Key::mouseRow(key);
    // Row 1 is the title line, so the page runs from row 2 for pageRows rows.
    const int pageTop = 2;
    const int pageBottom = pageTop + buffer.place.pageRows() - 1;
    switch (Key::mouseAction(key)) {
    case Key::MouseAction::Press: {
        // A new press first takes away any earlier marking in this buffer.
        const unsigned paint = endDrag(buffer) ? PaintBody : PaintNothing;
        theDrag = LineDrag{};
        // A press off the page, on an empty text, or on a page row past the last line starts no
        // drag: theDrag keeps a null buffer.
        if (row < pageTop || row > pageBottom || buffer.text.count == 0 || buffer.place.pageLine(row - pageTop) >= buffer.text.count)
            return Outcome::repaint(paint);
        theDrag.buffer = &buffer;
        theDrag.anchor = theDrag.end = lineOnRow(buffer, row);
        return Outcome::repaint(paint);
    }
    case Key::MouseAction::Drag: {
        // This also ignores a drag with no press behind it, since theDrag.buffer is then null.
        if (theDrag.buffer != &buffer)
            return Outcome::nothing();
        unsigned paint = PaintBody;
        // Past the top or the bottom row the page moves on a row.
        if (row < pageTop && scroll(buffer, -1))
            paint = PaintTitle | PaintBody;
        else if (row > pageBottom && scroll(buffer, 1))
            paint = PaintTitle | PaintBody;
        // The end is read after any scroll, so it is the line under the pointer on the page as it
        // moved.
        theDrag.end = lineOnRow(buffer, row);
        theDrag.moved = true;
        markDrag(buffer, theDrag);
        return Outcome::show(dragText(theDrag), paint);
    }
    case Key::MouseAction::Release: {
        // The drag is copied before endDrag resets theDrag.
        const LineDrag drag = theDrag;
        const unsigned paint = endDrag(buffer) ? PaintBody : PaintNothing;
        // A click, with no drag, copies nothing.
        if (drag.buffer != &buffer || !drag.moved)
            return Outcome::repaint(paint);
        // A release off the page keeps the last line dragged over instead of clamping to the page
        // edge.
        const LineNumber end = row >= pageTop && row <= pageBottom ? lineOnRow(buffer, row) : drag.end;
        Outcome outcome =
            copyToClipboard(buffer, CopyRange{false, std::min(drag.anchor, end), std::max(drag.anchor, end)});
        // The body repaint from endDrag is kept, so the selection disappears alongside the
        // clipboard message.
        outcome.paint |= paint;
        return outcome;
    }
    }
    return Outcome::nothing();
}
