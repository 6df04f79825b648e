// Going to a line of the text view or an offset of the hex view, and the
// ten bookmarks.

#include "goto.h"

#include "filebuffer.h"
#include "painter.h"
#include "inputline.h"
#include "keys.h"
#include "statusline.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int LineNumberWidth = 10;
// 0x and sixteen hex digits.
constexpr int OffsetWidth = 18;
constexpr unsigned PaintPage = PaintTitle | PaintBody;

LinkedList<CString> theLineNumberHistory;

// The digits of [p, end) in the base, all of them; false for none, another
// character or a number too big.
bool readNumber(const char* p, const char* end, int base, std::int64_t& value)
{
    if (p == end)
        return false;
    for (const char* q = p; q < end; ++q)
        if (base == 16 ? !std::isxdigit(static_cast<unsigned char>(*q)) : !std::isdigit(static_cast<unsigned char>(*q)))
            return false;
    const std::string digits(p, end);
    errno = 0;
    value = std::strtoll(digits.c_str(), nullptr, base);
    return errno == 0;
}

} // namespace

LineRequest readLineRequest(const char* typed)
{
    while (*typed == ' ')
        ++typed;
    const char* end = typed + std::strlen(typed);
    while (end > typed && end[-1] == ' ')
        --end;
    LineRequest request;
    if (typed == end)
        return request;
    bool read;
    if (*typed == '@') {
        request.kind = LineRequest::Offset;
        read = readNumber(typed + 1, end, 10, request.value);
    } else if (end - typed > 2 && typed[0] == '0' && (typed[1] == 'x' || typed[1] == 'X')) {
        request.kind = LineRequest::Offset;
        read = readNumber(typed + 2, end, 16, request.value);
    } else if (end[-1] == '%') {
        request.kind = LineRequest::Percent;
        read = readNumber(typed, end - 1, 10, request.value) && request.value <= 100;
    } else {
        request.kind = LineRequest::Line;
        read = readNumber(typed, end, 10, request.value);
    }
    if (!read)
        request.kind = LineRequest::Garbage;
    return request;
}

std::int64_t percentPlace(std::int64_t percent, std::int64_t count)
{
    return std::max<std::int64_t>(percent * count / 100, 1) - 1;
}

LinkedList<CString>& lineNumberHistory() { return theLineNumberHistory; }

void resetGoTo() { theLineNumberHistory.clear(); }

namespace {

// "Line 12 is past the end (1 line)": the place asked for and how many
// lines or bytes there are, one in the singular.
CString pastTheEnd(const char* what, std::int64_t asked, std::int64_t there, const char* unit)
{
    return sformat("%s %lld is past the end (%lld %s%s)", what, static_cast<long long>(asked),
                   static_cast<long long>(there), unit, there == 1 ? "" : "s");
}

// Under a filter: the first shown line from line on, or the last one.
Outcome selectLine(FileBuffer& buffer, std::int64_t line)
{
    if (buffer.place.shownCount() == 0)
        return Outcome::fail("No lines match");
    line = buffer.place.shownFrom(line);
    buffer.place.selected = line;
    buffer.place.matchColumn = ByteOffset{0};
    buffer.place.matchLength = -1;
    buffer.place.top = line;
    return Outcome::repaint(PaintPage);
}

Outcome stopped()
{
    return Outcome::fail("Stopped", PaintTitle);
}

// Selects the line the request names, or says why there is none; lines and
// bytes the index has not reached yet are waited for.
Outcome goTo(FileBuffer& buffer, const LineRequest& request, const char* typed)
{
    switch (request.kind) {
    case LineRequest::Nothing:
        return Outcome::nothing();
    case LineRequest::Garbage:
        return Outcome::fail(sformat("Not a line number: %s", typed));
    case LineRequest::Percent: {
        if (!buffer.waitForAllLines(loadContext()))
            return stopped();
        if (buffer.text.count == 0)
            return Outcome::fail("Line 1 is past the end (0 lines)");
        return selectLine(buffer, percentPlace(request.value, buffer.text.count));
    }
    case LineRequest::Offset: {
        const std::int64_t offset = request.value;
        if (offset >= buffer.text.bytes() && buffer.text.loading() && !buffer.waitForAllLines(loadContext()))
            return stopped();
        if (offset >= buffer.text.bytes())
            return Outcome::fail(pastTheEnd("Offset", offset, buffer.text.bytes(), "byte"));
        if (!buffer.waitForByte(offset, loadContext()))
            return stopped();
        const std::int64_t line = buffer.text.lineHolding(offset);
        // A binary file's bytes after its last line end: its last line.
        return selectLine(buffer, line >= 0 ? line : buffer.text.count - 1);
    }
    case LineRequest::Line:
        break;
    }
    const std::int64_t number = request.value;
    if (number < 1)
        return Outcome::fail("Lines start at 1");
    if (number > buffer.text.count && !buffer.waitForLines(number, loadContext()))
        return stopped();
    if (number > buffer.text.count)
        return Outcome::fail(pastTheEnd("Line", number, buffer.text.count, "line"));
    return selectLine(buffer, number - 1);
}

} // namespace

Outcome startAtLine(FileBuffer& buffer, std::int64_t number)
{
    return goTo(buffer, LineRequest{LineRequest::Line, number}, "");
}

Outcome goToLine(FileBuffer& buffer)
{
    char text[LineNumberWidth + 1] = "";
    {
        InputLine input(LineNumberWidth, "Line", text, &theLineNumberHistory, 1);
        if (input.edit() == Key::Esc)
            return Outcome::nothing();
    }
    return goTo(buffer, readLineRequest(text), text);
}

Outcome toggleBookmark(FileBuffer& buffer, int n)
{
    Bookmark& mark = buffer.place.bookmarks[n];
    const char* message = "Reset bookmark %i";
    if (mark.line == -1) {
        message = "Dropped bookmark %i";
    } else if (mark.line == buffer.place.top) {
        mark = Bookmark{};
        return Outcome::show(sformat("Cleared bookmark %i", n));
    }
    mark = Bookmark{buffer.place.top, buffer.place.left};
    return Outcome::show(sformat(message, n));
}

// The question waits for one key. A change of the terminal's size answers
// it: the screens are laid out and painted again and nothing is chosen.
Outcome goToBookmark(FileBuffer& buffer)
{
    StatusLine::showProgress("Select bookmark 0-9");
    const int key = readScreenKey();
    StatusLine::refreshBanner();
    if (key == Key::Resize) {
        layOutOpenScreens();
        return Outcome::nothing();
    }
    if (key < '0' || key > '9')
        return Outcome::fail("not a bookmark");
    const Bookmark& mark = buffer.place.bookmarks[key - '0'];
    if (mark.line == -1)
        return Outcome::fail(sformat("bookmark %i not set", key - '0'));
    buffer.place.top = buffer.place.shownFrom(mark.line);
    buffer.place.left = mark.column;
    return Outcome::repaint(PaintPage);
}

// An offset the loading has not read yet is waited for, and so is the end
// of a stream before a percentage of it.
Outcome goToOffset(FileBuffer& buffer)
{
    char text[OffsetWidth + 1] = "";
    {
        InputLine input(OffsetWidth, "Offset", text, &lineNumberHistory(), 1);
        if (input.edit() == Key::Esc || !*text)
            return Outcome::nothing();
    }
    const LineRequest request = readLineRequest(text);
    std::int64_t offset = request.value;
    switch (request.kind) {
    case LineRequest::Nothing:
        return Outcome::nothing();
    case LineRequest::Garbage:
        return Outcome::fail(sformat("Not an offset: %s", text));
    case LineRequest::Percent:
        if (buffer.text.loading() && buffer.text.loader->streaming() && !buffer.waitForAllLines(loadContext()))
            return stopped();
        // The first byte of that share of the rows, as the text view takes
        // that share of the lines.
        offset = percentPlace(request.value, buffer.hexRowCount()) * 16;
        break;
    case LineRequest::Line:
    case LineRequest::Offset:
        break;
    }
    if (offset >= buffer.text.bytes() && buffer.text.loading() && !buffer.waitForByte(offset, loadContext()))
        return stopped();
    const std::int64_t size = buffer.text.data ? buffer.text.bytes() : 0;
    if (offset >= size)
        return Outcome::fail(pastTheEnd("Offset", offset, size, "byte"));
    buffer.place.hexMatch = offset;
    buffer.place.hexMatchLength = 1;
    buffer.place.hexTop = std::min(ViewPlace::hexRowOf(offset), buffer.place.lastHexTop());
    return Outcome::repaint(PaintPage);
}
