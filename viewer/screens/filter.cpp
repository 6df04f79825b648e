// Filtering the lines of the text view: the prompt, the command and its
// messages; the sifting of the lines is sift's.

#include "filter.h"

#include "filebuffer.h"
#include "inputline.h"
#include "keys.h"
#include "search.h"
#include "settings.h"
#include "sift.h"
#include "statusline.h"
#include "view.h"

#include <memory>

namespace {

constexpr unsigned PaintPage = PaintTitle | PaintBody;

} // namespace

Outcome filterLines(FileBuffer& buffer)
{
    char text[SearchWidth + 1] = "";
    {
        InputLine input(SearchWidth, "Filter", text, &searchHistory(), 1);
        if (input.edit() == Key::Esc)
            return Outcome::nothing();
    }
    return applyFilter(buffer, text);
}

Outcome applyFilter(FileBuffer& buffer, const char* typed)
{
    if (!*typed) {
        if (!buffer.place.filter)
            return Outcome::nothing();
        buffer.place.filter.reset();
        return Outcome::show("Every line shown", PaintStatus | PaintPage);
    }
    auto filter = std::make_shared<LineFilter>();
    filter->inverted = *typed == '!';
    filter->text = typed + (filter->inverted ? 1 : 0);
    if (filter->text.length() == 0)
        return Outcome::fail("Nothing to filter by");
    filter->caseSensitive = settings().caseSensitiveSearch != 0;
    filter->regular = settings().regularExpressions != 0;
    SearchPattern pattern = filterPattern(*filter, buffer);
    // Esc, Ctrl+C or a quit signal stops it.
    pattern.stopWhen(Console::stopRequested);
    if (pattern.error())
        return Outcome::fail(sformat("Bad regular expression: %s", pattern.error()));
    StatusLine::showProgress("Filtering...");
    if (!siftFoundLines(buffer, pattern, *filter))
        return Outcome::fail("Filter stopped", PaintStatus);
    buffer.place.filter = std::move(filter);
    buffer.place.top = buffer.place.shownFrom(buffer.place.top);
    if (buffer.place.shownCount() == 0)
        return Outcome::fail("No lines match", PaintStatus | PaintPage);
    return Outcome::repaint(PaintStatus | PaintPage);
}

// Only a quit signal stops it inside a long line.
void extendFilter(FileBuffer& buffer)
{
    siftArrivedLines(buffer, [] { return Console::quitSignal() != 0; });
}
