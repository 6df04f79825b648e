#include "painter.h"
#include "buffer_fixture.h"

#include "leaving.h"
#include "screen.h"
#include "screenlock.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The sixteen colours of a terminal, in the console's order (1 blue, 4 red,
// 6 brown), as 0xRRGGBB.
struct Palette {
    const char* name;
    std::array<std::uint32_t, 16> rgb;
};

// xterm's own defaults (its color0..color15 resources), and the VGA's text
// mode colours, which the Linux console also uses.
const Palette Xterm{"xterm",
                    {0x000000, 0x0000EE, 0x00CD00, 0x00CDCD, 0xCD0000, 0xCD00CD, 0xCDCD00, 0xE5E5E5,
                     0x7F7F7F, 0x5C5CFF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF}};
const Palette Vga{"VGA",
                  {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                   0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF}};

// The WCAG relative luminance of a colour.
double luminance(std::uint32_t rgb)
{
    const auto channel = [](std::uint32_t value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16 & 0xFF) + 0.7152 * channel(rgb >> 8 & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

// The WCAG contrast ratio, 1 to 21; the same either way round, so a pair
// shown reversed (an invalid byte) reads as well as the pair itself.
double contrast(std::uint32_t a, std::uint32_t b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Text is readable at 3:1, the least WCAG asks of large text.
constexpr double Readable = 3.0;

// A pair of colours that carries text, by where it shows.
struct Pair {
    std::string what;
    int foreground;
    int background;
};

Pair pairOf(const std::string& what, int attribute) { return {what, attribute & 0x0F, attribute >> 4 & 0x0F}; }

// Every pair that falls below 3:1 in a palette, one line each.
std::string unreadable(const std::vector<Pair>& pairs)
{
    std::ostringstream out;
    for (const Pair& p : pairs)
        for (const Palette* palette : {&Xterm, &Vga}) {
            const double ratio = contrast(palette->rgb[static_cast<std::size_t>(p.foreground & 0x0F)],
                                          palette->rgb[static_cast<std::size_t>(p.background & 0x0F)]);
            if (ratio < Readable)
                out << p.what << ": " << p.foreground << " on " << p.background << " is " << ratio << ":1 in "
                    << palette->name << "\n";
        }
    return out.str();
}

// A screen that only waits for a quit key, to put up the notice of a
// terminal too small.
class WaitingScreen : public Screen {
public:
    Outcome handleKey(int) override { return Outcome::nothing(); }
    void paint(unsigned) override {}
};

class DefaultColours : public BufferFixture {
protected:
    // The attribute a cell of the screen was drawn in.
    int drawnAt(int column, int row) const { return m_screen->attrAt(column, row); }
};

TEST(Contrast, FollowsTheWcagFormula)
{
    EXPECT_NEAR(contrast(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(contrast(0x767676, 0xFFFFFF), 4.54, 0.01); // the grey that WCAG gives as just 4.5:1
    EXPECT_NEAR(contrast(0x808080, 0x808080), 1.0, 1e-9);
}

// The colours the program draws text in when nobody has changed them, in
// the palettes of xterm and of the VGA: the settings' pairs as the screens
// combine them, the colours drawn with no setting behind them, and the
// pairs of every style of the styles file that ships with the program.
TEST_F(DefaultColours, EveryPairThatCarriesTextReadsInBothPalettes)
{
    const Settings s;
    const ExtraColours lit;
    std::vector<Pair> pairs = {
        {"text", s.foregndColor, s.backgndColor},
        {"selection", s.selectedForegndColor, s.selectedBackgndColor},
        {"bold text", s.boldColor, s.backgndColor},
        {"underlined text", s.underlineColor, s.backgndColor},
        {"bold underlined text", s.boldUnderlineColor, s.backgndColor},
        {"lit matches", lit.matchForeground, lit.matchBackground},
        {"top line, status row, prompts, titles", s.statusForegndColor, s.statusBackgndColor},
        {"hot letters of prompts, the current drive", s.highlightForegndColor, s.highlightBackgndColor},
        {"drive bar", s.driveBarForegndColor, s.driveBarBackgndColor},
        {"file list", s.listForegndColor, s.listBackgndColor},
        {"the file manager's cursor", s.cursorForegndColor, s.cursorBackgndColor},
        {"marked entries", s.highlightForegndColor, s.listBackgndColor},
        {"pick list entries", s.foregndColor, s.backgndColor},
        {"the current pick", s.selectedForegndColor, s.selectedBackgndColor},
    };
    for (int i = 0; i < TermColourCount; ++i)
        pairs.push_back({"lit term " + std::to_string(i + 1), lit.termForeground[i], lit.termBackground[i]});

    // Drawn with colours of their own making.
    ScreenLock::create();
    StatusLine::showError("x");
    pairs.push_back(pairOf("errors", drawnAt(1, 25)));
    viewChoices().lineNumbers = true;
    paintPage(indexed("numbered\n"));
    pairs.push_back(pairOf("line numbers", drawnAt(1, 2)));
    viewChoices().lineNumbers = false;
    FileBuffer& page = indexed("N\bNA\bA _\bx\n");
    page.place.selected = 0;
    page.place.matchLength = -1;
    paintPage(page);
    pairs.push_back(pairOf("a selected match in bold text", drawnAt(2, 2)));
    pairs.push_back(pairOf("a selected match in underlined text", drawnAt(4, 2)));
    setLeaveDirectory("");
    leaveProgram('q');
    pairs.push_back(pairOf("Terminating...", drawnAt(1, 25)));
    attachScreen(60, 10);
    m_screen->pushKey('q');
    WaitingScreen waiting;
    EXPECT_THROW(runScreen(waiting), LeaveRequest);
    pairs.push_back(pairOf("the notice of a terminal too small", drawnAt(1, 1)));

    ASSERT_TRUE(styleSet().load(VDR_SHIPPED_STYLES).ok);
    ListIterator<Style> it(styleSet().styles());
    for (const Style* style = it.first(); style; style = it.next()) {
        const std::string name = std::string("style ") + static_cast<const char*>(style->name) + ": ";
        const int bg = style->background;
        pairs.push_back({name + "text", style->foreground, bg});
        pairs.push_back({name + "selection", style->selectedForeground, style->selectedBackground});
        pairs.push_back({name + "bold", style->boldColour, bg});
        pairs.push_back({name + "underline", style->underlineColour, bg});
        pairs.push_back({name + "bold underline", style->boldUnderlineColour, bg});
        pairs.push_back({name + "line numbers", lineNumberColour(viewOptions(style)), bg});
        if (style->hasTokens())
            for (const auto& [token, colour] :
                 {std::pair{"symbols", style->symbolsColour}, {"comments", style->commentColour},
                  {"strings", style->stringColour}, {"reserved words", style->reservedColour},
                  {"directives", style->preprocessorColour}, {"numbers", style->numberColour},
                  {"identifiers", style->identColour}})
                pairs.push_back({name + token, colour, bg});
        for (const Style::LineColour& line : style->lineColours())
            pairs.push_back({name + "lines of " + static_cast<const char*>(line.start), line.colour, bg});
    }
    EXPECT_EQ(unreadable(pairs), "");
}

} // namespace
