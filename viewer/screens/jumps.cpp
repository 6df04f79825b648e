// Following the references that lines make to other files' lines, and the
// stack of places that jumps left, which ' goes back through.

#include "jumps.h"

#include "console.h"
#include "filebuffer.h"
#include "mergedview.h"
#include "painter.h"
#include "session.h"
#include "statusline.h"
#include "view.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace {

// The places jumps left, the last on top.
std::deque<JumpPlace> theEarlierPlaces;

// The reference J followed last: in which buffer's line and where it ended,
// and the view it was followed from.
struct Followed {
    std::uint64_t serial = 0;
    LineNumber line = 0;
    std::size_t end = 0;
    JumpPlace from;
};
std::optional<Followed> theFollowed;

constexpr unsigned PaintPage = PaintTitle | PaintBody;

// The buffer with that serial, else one of that file; -1 when neither is
// loaded.
int bufferIndex(const JumpPlace& place)
{
    int index = 0;
    ListIterator<FileBuffer> it(session().buffers);
    for (FileBuffer* b = it.first(); b; b = it.next(), ++index)
        if (b->serial == place.serial)
            return index;
    return place.file.empty() ? -1 : session().find(place.file.c_str());
}

// A file as a new buffer at the end of the list, whose kept place gives
// all but its page; -1 when it cannot be described.
int appendFile(const std::string& file)
{
    FileInfo* info = infoFromPath(file.c_str());
    if (!info)
        return -1;
    if (const int loaded = session().find(info->fullName); loaded >= 0) {
        delete info;
        return loaded;
    }
    auto* buffer = new FileBuffer(info);
    buffer->keptPlaceUse = FileBuffer::KeptPlaceUse::AllButPage;
    session().buffers.append(buffer);
    return session().count() - 1;
}

// Shows buffer index (loading it); what loading found to tell.
Outcome showIndex(int index)
{
    BufferList& list = session();
    if (index == list.current)
        return Outcome::repaint(PaintAll);
    return loaded(list.show(index, loadContext()), PaintAll);
}

// The bytes of the UTF-8 character at offset of a line (one for any other
// text, or a byte that starts none).
std::int64_t characterLength(const FileBuffer& buffer, const LineText& text, std::int64_t offset)
{
    if (buffer.text.encoding != TextEncoding::Utf8)
        return 1;
    const auto lead = static_cast<unsigned char>(text.text[offset]);
    const std::int64_t n = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min<std::int64_t>(n, static_cast<std::int64_t>(text.length) - offset);
}

// The buffer on view, its line at row rows / 3 of the page (the lines
// before it show above), selected: the column's character when the line
// has one there, else the whole line.
Outcome placeReference(FileBuffer& buffer, const Reference& reference)
{
    if (buffer.currentDisplayMode() == 1)
        buffer.toggleHexView();
    const std::int64_t wanted = std::max<std::int64_t>(reference.line, 1);
    if (buffer.text.count < wanted && !buffer.waitForLines(wanted, loadContext()))
        return Outcome::fail("Stopped", PaintAll);
    ViewPlace& place = buffer.place;
    if (buffer.text.count == 0)
        return Outcome::repaint(PaintAll);
    const LineNumber line = std::min(wanted, buffer.text.count) - 1;
    // A filter that hides the line is let go: the line is what was asked for.
    const bool unfiltered = place.filter && !place.isShown(line);
    if (unfiltered)
        place.filter.reset();
    place.selected = line;
    place.matchColumn = ByteOffset{0};
    place.matchLength = -1;
    const LineText text = buffer.text.line(line);
    if (reference.column > 0 && reference.column <= static_cast<std::int64_t>(text.length)) {
        place.matchColumn = ByteOffset{reference.column - 1};
        place.matchLength = characterLength(buffer, text, reference.column - 1);
    }
    place.left = CellColumn{};
    if (place.matchLength > 0)
        buffer.showMatch(line);
    const int above = place.pageRows() / 3;
    if (buffer.wraps()) {
        place.setTop(line, 0);
        RowWalker walker(place);
        RowPlace top = walker.top();
        walker.backward(top, above);
        place.setTop(place.shownLine(top.at), top.row);
    } else {
        place.top = place.shownLine(std::max<std::int64_t>(place.shownIndex(line) - above, 0));
    }
    if (wanted > buffer.text.count)
        return Outcome::fail(sformat("Line %lld is past the end (%lld line%s)", static_cast<long long>(wanted),
                                     static_cast<long long>(buffer.text.count), buffer.text.count == 1 ? "" : "s"),
                             PaintAll);
    if (unfiltered)
        return Outcome::show("Every line shown", PaintAll);
    return Outcome::repaint(PaintAll);
}

// The next reference after the one followed last, in that line and then in
// the lines after it; none when there is none (or Esc stopped the look).
std::optional<std::pair<LineNumber, Reference>> nextReference(const FileBuffer& buffer, const Followed& last)
{
    for (LineNumber line = last.line; line < buffer.text.count; ++line) {
        if (line % 4096 == 0 && Console::stopRequested())
            return std::nullopt;
        if (!buffer.place.isShown(line))
            continue;
        for (const Reference& r : referencesOf(buffer, line))
            if (line > last.line || r.first >= last.end)
                return std::make_pair(line, r);
    }
    return std::nullopt;
}

// The file a reference names shown (loaded as a new buffer when it is not
// one yet), its line placed and selected.
Outcome openReference(const Reference& reference)
{
    const int index = appendFile(reference.file);
    if (index < 0)
        return Outcome::fail(sformat("No file %s", reference.path.c_str()));
    const Outcome shown = showIndex(index);
    FileBuffer* target = session().currentBuffer();
    if (shown.error || !target || !target->text.isLoaded())
        return shown;
    return placeReference(*target, reference);
}

// The selected line of a merged view, else its top line, at its place in
// its own file.
Outcome openOrigin(const FileBuffer& merged)
{
    const ViewPlace& place = merged.place;
    const LineNumber line = place.selectedElseTop();
    LineOrigin origin;
    if (!originOf(merged, line, origin))
        return Outcome::fail("No line to open");
    Reference reference;
    reference.path = origin.path;
    reference.file = origin.path;
    reference.line = origin.line + 1;
    return openReference(reference);
}

} // namespace

JumpPlace placeNow()
{
    JumpPlace now;
    const FileBuffer* buffer = session().currentBuffer();
    if (!buffer)
        return now;
    const ViewPlace& place = buffer->place;
    now.serial = buffer->serial;
    if (!buffer->text.fileInfo->piped)
        now.file = static_cast<const char*>(buffer->text.fileInfo->fullName);
    now.top = place.top;
    now.wrapTopLine = place.wrapTopLine;
    now.wrapTopRow = place.wrapTopRow;
    now.hexTop = place.hexTop;
    now.left = place.left;
    now.selected = place.selected;
    now.matchColumn = place.matchColumn;
    now.matchLength = place.matchLength;
    now.hexMatch = place.hexMatch;
    now.hexMatchLength = place.hexMatchLength;
    return now;
}

void noteJump(const JumpPlace& left)
{
    if (left.serial == 0 || left == placeNow())
        return;
    theEarlierPlaces.push_back(left);
    if (theEarlierPlaces.size() > MostEarlierPlaces)
        theEarlierPlaces.pop_front();
}

std::size_t earlierPlaces() { return theEarlierPlaces.size(); }

Outcome goBack()
{
    while (!theEarlierPlaces.empty()) {
        const JumpPlace back = theEarlierPlaces.back();
        theEarlierPlaces.pop_back();
        int index = bufferIndex(back);
        if (index < 0 && !back.file.empty())
            index = appendFile(back.file);
        if (index < 0)
            continue;
        Outcome outcome = showIndex(index);
        FileBuffer* buffer = session().currentBuffer();
        if (!buffer || buffer->serial != session().buffers.at(index)->serial)
            return outcome;
        ViewPlace& place = buffer->place;
        place.top = back.top;
        place.wrapTopLine = back.wrapTopLine;
        place.wrapTopRow = back.wrapTopRow;
        place.hexTop = back.hexTop;
        place.left = back.left;
        place.selected = back.selected;
        place.matchColumn = back.matchColumn;
        place.matchLength = back.matchLength;
        place.hexMatch = back.hexMatch;
        place.hexMatchLength = back.hexMatchLength;
        place.keepInside();
        outcome.paint |= PaintAll;
        return outcome;
    }
    return Outcome::fail("No earlier place");
}

std::vector<Reference> referencesOf(const FileBuffer& buffer, LineNumber line, std::string* missing)
{
    std::vector<std::string> folders;
    const FileInfo& info = *buffer.text.fileInfo;
    if (!info.piped && info.dirName.length() > 0)
        folders.emplace_back(static_cast<const char*>(info.dirName));
    if (startDirectory().length() > 0)
        folders.emplace_back(static_cast<const char*>(startDirectory()));
    else if (folders.empty())
        folders.emplace_back(".");
    return readReferences(lineString(buffer, line, ReferenceBytes), filesUnder(std::move(folders)), missing);
}

Outcome followReference()
{
    FileBuffer* buffer = session().currentBuffer();
    if (!buffer)
        return Outcome::nothing();
    if (buffer->currentDisplayMode() == 1)
        return Outcome::fail("References are followed in the text view");
    const JumpPlace from = placeNow();
    const ViewPlace& place = buffer->place;
    // A merged view's line opens in its own file.
    if (isMerged(*buffer))
        return openOrigin(*buffer);
    std::optional<std::pair<LineNumber, Reference>> chosen;
    if (theFollowed && theFollowed->serial == buffer->serial && theFollowed->from == from) {
        chosen = nextReference(*buffer, *theFollowed);
        if (!chosen)
            return Outcome::fail("No further reference");
    } else if (place.selected >= 0 && place.selected < buffer->text.count) {
        std::string missing;
        const std::vector<Reference> found = referencesOf(*buffer, place.selected, &missing);
        if (!found.empty())
            chosen = std::make_pair(place.selected, found.front());
        else if (!missing.empty())
            return Outcome::fail(sformat("No file %s", missing.c_str()));
    }
    if (!chosen)
        for (int row = 0; row < place.pageRows() && !chosen; ++row) {
            const LineNumber line = place.pageLine(row);
            if (line >= buffer->text.count)
                break;
            if (const std::vector<Reference> found = referencesOf(*buffer, line); !found.empty())
                chosen = std::make_pair(line, found.front());
        }
    if (!chosen)
        return Outcome::fail("No reference on the page");
    buffer->referencesShown = true;
    const auto& [line, reference] = *chosen;
    theFollowed = Followed{buffer->serial, line, reference.end, from};
    return openReference(reference);
}

void resetJumps()
{
    theEarlierPlaces.clear();
    theFollowed.reset();
}
