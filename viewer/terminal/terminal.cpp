#include "terminal/terminal.h"

#include "keys.h"
#include "clock.h"
#include "screenlock.h"
#include "terminal/fatalsignals.h"
#include "terminal/keydecoder.h"
#include "utf8.h"

#include <algorithm>
#include <array>
#include <exception>
#include <thread>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <curses.h>

// From <term.h>, whose capability macros (columns, lines, ...) would clash
// with ordinary names.
extern "C" int tputs(const char* text, int affected, int (*put)(int));

namespace {

// How long the reader waits for the rest of an escape sequence before a lone
// Esc counts as the Esc key.
constexpr int EscapeWaitMs = 100;

// How many times the quit key is given before the reader takes it as not
// obeyed. Every screen leaves on the first through the key loop; a part that
// keeps asking must not keep the program running on a terminal that is gone.
constexpr int QuitKeyPatience = 32;

// SIGTERM, SIGHUP and SIGINT are turned into a quit key (and stop long work
// such as a copy), SIGWINCH into the Resize key once the console has the new
// size. The handlers may only set a flag and write to a pipe, which wakes the
// reader out of poll even when the signal was delivered to the clock thread.
// The first quit signal is the one kept: it gives the exit code.
// Signal-handler state, armed once with the backend and never reset (not
// part of resetRun): the quit signal stays for the exit code.
volatile std::sig_atomic_t theQuitSignal = 0;
volatile std::sig_atomic_t theResizeSignal = 0;
int theSignalPipe[2] = {-1, -1};

// Where tputs sends the strings it pads once curses has given the terminal back.
std::FILE* theOutput = nullptr;
int putToOutput(int c) { return std::fputc(c, theOutput); }

// The mouse is asked to report its buttons in SGR form, and its moves while
// a button is held (a drag); the key decoder takes the wheel and the left
// button, and drops the rest. Shift with a drag still selects
// text in common terminals. Turned off whenever the terminal is given back.
constexpr char MouseOn[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr char MouseOff[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

void reportMouse(int fd, bool on)
{
    if (on)
        writeAll(fd, MouseOn, sizeof MouseOn - 1);
    else
        writeAll(fd, MouseOff, sizeof MouseOff - 1);
}

// The reset bytes of this terminal, with any padding worked out now.
void prepareReset()
{
    clearResetBytes();
    for (const char* c = MouseOff; *c; ++c)
        appendResetByte(*c);
    for (const char* name : {"sgr0", "rmkx", "cnorm", "rmcup"}) {
        const char* text = tigetstr(name);
        if (text && text != reinterpret_cast<char*>(-1))
            tputs(text, 1, appendResetByte);
    }
}

void wakeReader()
{
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(theSignalPipe[1], "s", 1);
    errno = saved;
}

extern "C" void onQuitSignal(int signal)
{
    if (theQuitSignal == 0)
        theQuitSignal = signal;
    wakeReader();
    tellQuitWatcher(signal);
}

extern "C" void onResizeSignal(int)
{
    theResizeSignal = 1;
    wakeReader();
}

// The PC colours (blue = 1, red = 4) in the order of curses (red = 1, blue = 4).
constexpr short cursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// How one cell attribute is shown on this terminal.
struct CellLook {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    // The pair's colours, given to curses when a cell first shows them.
    short foreground = 0;
    short background = 0;
    bool paired = true;
};

// A code point fit to be sent to the terminal: control codes never are.
char32_t shown(char32_t c)
{
    if (c < 0x20)
        return cp437(static_cast<unsigned char>(c));
    if (c == 0x7F)
        return cp437(0x7F);
    if ((c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
        return U'?';
    return c;
}

// A zero-width joiner asks the terminal to draw the next character in the
// joiner's cell (an emoji sequence as one picture). A terminal that does so
// places the rest of the row columns away from where the screen's model and
// curses have it, and curses, which writes only the cells that changed, then
// leaves old cells standing. It is never sent: what it would join stands
// side by side, each character in the cells the model gives it.
bool sentAsMark(char32_t mark)
{
    return mark != 0 && mark != U'\u200D';
}

// curs_set's numbers: invisible, normal, very visible.
int visibility(CursorShape shape)
{
    return shape == CursorShape::Hidden ? 0 : shape == CursorShape::Normal ? 1 : 2;
}

int intFromEnvironment(const char* name)
{
    const char* text = std::getenv(name);
    return text ? std::atoi(text) : 0;
}

// Curses writes a frame in many pieces: it flushes its output at every
// cursor move. While it refreshes, its descriptor stands for a file in
// memory instead of the terminal; what it wrote there then goes to the
// terminal in one write. The collector owns the terminal's spare
// descriptor (through which it writes, and which the fatal-signal handlers
// use), never the one curses writes to.
class FrameCollector {
public:
    FrameCollector(int cursesFd, int terminalFd)
        : m_cursesFd(cursesFd), m_terminalFd(terminalFd), m_frame(::memfd_create("vdr-frame", MFD_CLOEXEC))
    {
    }
    ~FrameCollector()
    {
        if (m_frame >= 0)
            ::close(m_frame);
        if (m_terminalFd >= 0)
            ::close(m_terminalFd);
    }
    FrameCollector(const FrameCollector&) = delete;
    // Where bytes of the program's own go to the terminal, outside frames.
    int terminalFd() const { return m_terminalFd; }
    FrameCollector& operator=(const FrameCollector&) = delete;

    template <typename Draw>
    void send(Draw draw)
    {
        if (m_terminalFd < 0 || m_frame < 0 || ::lseek(m_frame, 0, SEEK_SET) != 0 ||
            ::dup3(m_frame, m_cursesFd, O_CLOEXEC) < 0) {
            draw();
            return;
        }
        draw();
        while (::dup3(m_terminalFd, m_cursesFd, O_CLOEXEC) < 0 && errno == EINTR) {
        }
        const off_t length = ::lseek(m_frame, 0, SEEK_CUR);
        if (length <= 0)
            return;
        m_bytes.resize(static_cast<std::size_t>(length));
        std::size_t got = 0;
        while (got < m_bytes.size()) {
            const ssize_t n = ::pread(m_frame, m_bytes.data() + got, m_bytes.size() - got, static_cast<off_t>(got));
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else if (n == 0 || errno != EINTR)
                break;
        }
        writeAll(m_terminalFd, m_bytes.data(), got);
        // A frame far larger than the usual ones gives its memory back.
        if (length > MaxKeptFrame)
            ::ftruncate(m_frame, 0);
    }

private:
    static constexpr off_t MaxKeptFrame = 1 << 20;
    int m_cursesFd;
    int m_terminalFd;
    int m_frame;
    std::string m_bytes;
};

// The ncurses console: a model of the screen that every write updates, so
// that reading cells never asks the terminal, and ncurses for the output
// only; keys are read as raw bytes and decoded by KeyDecoder. Every ncurses
// call is made under the screen lock, as ncurses is not thread-safe.
class TerminalConsole final : public ConsoleBackend {
public:
    TerminalConsole(std::FILE* in, std::FILE* out, SCREEN* screen, int terminalFd);
    ~TerminalConsole() override;

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void writeCells(int left, int top, int right, int bottom, const Cell* cells) override;
    void readCells(int left, int top, int right, int bottom, Cell* cells) const override;
    void moveCursor(int column, int row) override;
    void setCursorShape(CursorShape shape) override;
    void copyCells(int left, int top, int right, int bottom, int column, int row) override;
    void present() override;
    int readKey() override;
    bool ctrlDown() const override { return keyImpliesCtrl(m_lastKey); }
    bool shiftDown() const override { return keyImpliesShift(m_lastKey); }
    bool stopRequested() override;
    bool keyPending() override;
    int quitSignal() const override { return theQuitSignal; }
    void beep() override;
    bool setClipboard(const char* text, std::size_t length) override;
    void suspend(LeaveScreen how) override;
    void resume() override;
    void leave(LeaveScreen how) override;

private:
    bool drawing() const { return m_active && !m_suspended; }
    bool onTerminal(int column, int row) const { return column <= getmaxx(stdscr) && row <= getmaxy(stdscr); }
    int quitKey();
    bool followTerminalSize();
    void resizeModel(int width, int height);
    void chooseLooks();
    const CellLook& lookOf(std::uint8_t attr);
    void drawCell(int column, int row);
    void drawCells(int row, int firstColumn, int lastColumn);
    const Cell& modelAt(int column, int row) const { return m_model[(row - 1) * m_width + column - 1]; }
    bool wholeWide(int column, int row, int lastColumn) const;
    void redrawAll();
    void takeBack();
    void showCursor();
    int waitForBytes();
    void readBytes();
    bool typedStopKey(int waitMs);
    void reprintView();
    std::string rowText(int row, int lastColumn) const;
    void stopForJobControl();

    std::FILE* m_in;
    std::FILE* m_out;
    SCREEN* m_screen;
    int m_fd;
    FrameCollector m_frames;
    int m_width;
    int m_height;
    std::vector<Cell> m_model;
    std::array<CellLook, 256> m_looks{};
    int m_cursorColumn = 1;
    int m_cursorRow = 1;
    // Drawn on the curses screen and not yet sent to the terminal.
    bool m_unsent = false;
    CursorShape m_shape = CursorShape::Normal;
    KeyDecoder m_decoder{KeyDecoder::localeIsUtf8()};
    int m_lastKey = 0;
    bool m_terminalGone = false;
    // Whether the locale's encoding is UTF-8: only then are marks joined and
    // wide characters drawn as such; elsewhere every cell is one glyph.
    bool m_utf8 = false;
    bool m_active = true;
    bool m_suspended = false;
    int m_quitKeysGiven = 0;
    struct sigaction m_oldTerm {};
    struct sigaction m_oldHup {};
    struct sigaction m_oldInt {};
    struct sigaction m_oldWinch {};
    std::thread m_quitWatcher;
    std::terminate_handler m_oldTerminate = nullptr;
};

TerminalConsole::TerminalConsole(std::FILE* in, std::FILE* out, SCREEN* screen, int terminalFd)
    : m_in(in), m_out(out), m_screen(screen), m_fd(fileno(in)), m_frames(fileno(out), terminalFd),
      m_width(getmaxx(stdscr)),
      m_height(getmaxy(stdscr)), m_model(static_cast<std::size_t>(m_width) * m_height)
{
    m_utf8 = KeyDecoder::localeIsUtf8();
    // Raw: no key makes a signal, so none flushes the input either.
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);
    // Rows moved by copyCells may be scrolled on the terminal.
    idlok(stdscr, TRUE);
    // Input is read by the key reader itself; ncurses must not look at it.
    typeahead(-1);
    chooseLooks();
    // The blank screen goes out with the first frame drawn on it. Every cell
    // of the model is the same blank: the screen is erased to it, as the
    // window's background for that moment, which costs a start far less
    // than drawing the cells.
    const CellLook& look = lookOf(Cell{}.attr);
    const wchar_t space[] = {L' ', L'\0'};
    cchar_t blank;
    setcchar(&blank, space, look.attrs, look.pair, nullptr);
    cchar_t background;
    wgetbkgrnd(stdscr, &background);
    wbkgrndset(stdscr, &blank);
    werase(stdscr);
    wbkgrndset(stdscr, &background);
    clearok(curscr, TRUE);
    m_unsent = true;
    reportMouse(fileno(m_out), true);

    if (::pipe2(theSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction quit {};
        quit.sa_handler = onQuitSignal;
        sigemptyset(&quit.sa_mask);
        sigaction(SIGTERM, &quit, &m_oldTerm);
        sigaction(SIGHUP, &quit, &m_oldHup);
        sigaction(SIGINT, &quit, &m_oldInt);
        // In place of the handler of curses, which only its own getch obeys.
        struct sigaction resize {};
        resize.sa_handler = onResizeSignal;
        sigemptyset(&resize.sa_mask);
        sigaction(SIGWINCH, &resize, &m_oldWinch);
    }
    prepareReset();
    setTerminalTaken(true);
    installFatalHandlers();
    m_oldTerminate = std::set_terminate(onTerminate);
    m_quitWatcher = startQuitWatcher();
}

// On a way out that skipped leaveProgram, the clock may still be drawing.
TerminalConsole::~TerminalConsole()
{
    ClockThread::stop();
    leave(LeaveScreen::Restore);
    stopQuitWatcher(m_quitWatcher);
    std::set_terminate(m_oldTerminate);
    removeFatalHandlers();
    if (theSignalPipe[0] >= 0) {
        sigaction(SIGTERM, &m_oldTerm, nullptr);
        sigaction(SIGHUP, &m_oldHup, nullptr);
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGWINCH, &m_oldWinch, nullptr);
        ::close(theSignalPipe[0]);
        ::close(theSignalPipe[1]);
        theSignalPipe[0] = theSignalPipe[1] = -1;
    }
    delscreen(m_screen);
    std::fclose(m_out);
    std::fclose(m_in);
}

// Sixteen foregrounds on sixteen backgrounds where the terminal has them;
// with eight colours the bright foregrounds become bold and the bright
// backgrounds their dark halves; without colours, light backgrounds show
// reversed. A pair is given to curses when a cell first shows its colours:
// a screen shows few of them.
void TerminalConsole::chooseLooks()
{
    if (has_colors())
        start_color();
    const bool sixteen = has_colors() && COLORS >= 16 && COLOR_PAIRS >= 256;
    // Where every look has a pair of its own, pair 0 may be the terminal's
    // own colours: curses then clears the screen with the terminal's erase
    // before a frame drawn whole, rather than with a space in every cell.
    if (sixteen && COLOR_PAIRS > 256)
        use_default_colors();
    const bool eight = has_colors() && COLORS >= 8 && COLOR_PAIRS >= 64;
    for (int attr = 0; attr < 256; ++attr) {
        const int fg = attr & 0x0F;
        const int bg = attr >> 4;
        CellLook& look = m_looks[attr];
        if (sixteen) {
            // Pair 0 is the terminal's own default colours: grey on black
            // gets it only where no other pair is left.
            look.pair = static_cast<short>(COLOR_PAIRS > 256 ? attr + 1 : attr ^ 0x07);
            look.foreground = static_cast<short>(cursesColour[fg & 7] + (fg & 8));
            look.background = static_cast<short>(cursesColour[bg & 7] + (bg & 8));
        } else if (eight) {
            look.pair = static_cast<short>(((bg & 7) * 8 + (fg & 7)) ^ 0x07);
            look.foreground = cursesColour[fg & 7];
            look.background = cursesColour[bg & 7];
            look.attrs = fg & 8 ? A_BOLD : A_NORMAL;
        } else {
            look.attrs = ((bg & 7) != 0 ? A_REVERSE : A_NORMAL) | (fg & 8 ? A_BOLD : A_NORMAL);
        }
        look.paired = look.pair == 0;
    }
}

const CellLook& TerminalConsole::lookOf(std::uint8_t attr)
{
    CellLook& look = m_looks[attr];
    if (!look.paired) {
        init_pair(look.pair, look.foreground, look.background);
        look.paired = true;
    }
    return look;
}

// A wide character at column with its right half beside it, both within
// lastColumn.
bool TerminalConsole::wholeWide(int column, int row, int lastColumn) const
{
    return column >= 1 && column < lastColumn && cellWidth(modelAt(column, row).ch) == 2 &&
           modelAt(column + 1, row).ch == Cell::WideRight;
}

// A wide character is drawn from its left cell as one glyph two columns
// wide, which covers its right cell; cut in two (by the edge, or by a write
// over one half) it shows as a blank, never as half a glyph.
void TerminalConsole::drawCell(int column, int row)
{
    if (!onTerminal(column, row))
        return;
    const Cell& cell = modelAt(column, row);
    const CellLook& look = lookOf(cell.attr);
    wchar_t text[4] = {static_cast<wchar_t>(cell.ch), L'\0', L'\0', L'\0'};
    if (cell.ch == Cell::WideRight) {
        if (m_utf8 && wholeWide(column - 1, row, std::min(m_width, getmaxx(stdscr))))
            return;
        text[0] = L' ';
    } else if (m_utf8) {
        if (cellWidth(cell.ch) == 2 && !wholeWide(column, row, std::min(m_width, getmaxx(stdscr))))
            text[0] = L' ';
        else
            for (int i = 0, n = 1; i < 2 && cell.marks[i] != 0; ++i)
                if (sentAsMark(cell.marks[i]))
                    text[n++] = static_cast<wchar_t>(shown(cell.marks[i]));
    }
    cchar_t c;
    setcchar(&c, text, cell.underlined ? look.attrs | A_UNDERLINE : look.attrs, look.pair, nullptr);
    mvwadd_wch(stdscr, row - 1, column - 1, &c);
}

// A row's cells from firstColumn to lastColumn. A run of cells that each
// hold one narrow character and no marks, which is most of any page, goes to
// curses as one string of its cells, made from one template a look; any
// other cell is drawn on its own.
void TerminalConsole::drawCells(int row, int firstColumn, int lastColumn)
{
    if (row < 1 || row > std::min(m_height, getmaxy(stdscr)))
        return;
    lastColumn = std::min({lastColumn, m_width, getmaxx(stdscr)});
    firstColumn = std::max(firstColumn, 1);
    cchar_t run[512];
    int runStart = firstColumn;
    int runLength = 0;
    const auto flush = [&] {
        if (runLength > 0)
            mvwadd_wchnstr(stdscr, row - 1, runStart - 1, run, runLength);
        runLength = 0;
    };
    cchar_t look{};
    int lookKey = -1;
    for (int column = firstColumn; column <= lastColumn; ++column) {
        const Cell& cell = modelAt(column, row);
        const char32_t ch = cell.ch;
        const bool narrow = ch != Cell::WideRight && cell.marks[0] == 0 &&
                            (ch < 0x80 || !m_utf8 || cellWidth(ch) == 1);
        if (!narrow || runLength == static_cast<int>(std::size(run))) {
            flush();
            if (!narrow) {
                drawCell(column, row);
                continue;
            }
        }
        if (runLength == 0)
            runStart = column;
        const int key = cell.attr | (cell.underlined ? 0x100 : 0);
        if (key != lookKey) {
            const CellLook& l = lookOf(cell.attr);
            const wchar_t space[] = {L' ', L'\0'};
            setcchar(&look, space, cell.underlined ? l.attrs | A_UNDERLINE : l.attrs, l.pair, nullptr);
            lookKey = key;
        }
        run[runLength] = look;
        run[runLength].chars[0] = static_cast<wchar_t>(ch);
        ++runLength;
    }
    flush();
}

void TerminalConsole::redrawAll()
{
    for (int row = 1; row <= m_height; ++row)
        drawCells(row, 1, m_width);
    clearok(curscr, TRUE);
    showCursor();
}

// Sends the curses screen with the cursor in place: the frame goes out in
// one write, through the frame collector.
void TerminalConsole::showCursor()
{
    wmove(stdscr, m_cursorRow - 1, m_cursorColumn - 1);
    m_frames.send([] { wrefresh(stdscr); });
    m_unsent = false;
}

void TerminalConsole::present()
{
    ScreenLockGuard guard;
    if (m_unsent && drawing())
        showCursor();
}

// Whole rows moved up or down are scrolled on the terminal (curses sends
// its scroll sequences for them) rather than written again; anything else
// is copied cell by cell. The rows left behind keep what they showed, as a
// copy leaves them: they are drawn again from the model.
void TerminalConsole::copyCells(int left, int top, int right, int bottom, int column, int row)
{
    ScreenLockGuard guard;
    const int shift = row - top;
    const bool wholeRows = left == 1 && right == m_width && column == 1 && top >= 1 && bottom <= m_height &&
                           row >= 1 && bottom + shift <= m_height && shift != 0 && top <= bottom;
    if (!wholeRows) {
        ConsoleBackend::copyCells(left, top, right, bottom, column, row);
        return;
    }
    const int first = std::min(top, row);
    const int last = std::max(bottom, bottom + shift);
    const auto rowAt = [&](int r) { return m_model.begin() + static_cast<std::ptrdiff_t>(r - 1) * m_width; };
    if (shift < 0)
        std::copy(rowAt(top), rowAt(bottom + 1), rowAt(row));
    else
        std::copy_backward(rowAt(top), rowAt(bottom + 1), rowAt(bottom + shift + 1));
    if (!drawing())
        return;
    if (last > getmaxy(stdscr) || m_width > getmaxx(stdscr)) {
        for (int r = first; r <= last; ++r)
            drawCells(r, 1, m_width);
    } else {
        wsetscrreg(stdscr, first - 1, last - 1);
        scrollok(stdscr, TRUE);
        wscrl(stdscr, -shift);
        scrollok(stdscr, FALSE);
        wsetscrreg(stdscr, 0, getmaxy(stdscr) - 1);
        const int keptFirst = shift < 0 ? last + shift + 1 : first;
        const int keptLast = shift < 0 ? last : first + shift - 1;
        for (int r = keptFirst; r <= keptLast; ++r)
            drawCells(r, 1, m_width);
    }
    m_unsent = true;
}

void TerminalConsole::writeCells(int left, int top, int right, int bottom, const Cell* cells)
{
    ScreenLockGuard guard;
    for (int row = top; row <= bottom; ++row) {
        // While curses is drawn on, its screen holds what the model does:
        // only the cells that change are drawn again, one cell wider on each
        // side, as a write over half a wide character changes how the other
        // half shows. A page's blank rows cost nothing.
        int firstChanged = right + 1;
        int lastChanged = left - 1;
        for (int column = left; column <= right; ++column, ++cells) {
            if (column < 1 || column > m_width || row < 1 || row > m_height)
                continue;
            Cell cell = *cells;
            if (cell.ch != Cell::WideRight)
                cell.ch = shown(cell.ch);
            for (char32_t& mark : cell.marks)
                if (mark != 0)
                    mark = shown(mark);
            Cell& held = m_model[(row - 1) * m_width + column - 1];
            if (held == cell)
                continue;
            held = cell;
            firstChanged = std::min(firstChanged, column);
            lastChanged = column;
        }
        if (drawing() && firstChanged <= lastChanged)
            drawCells(row, firstChanged - 1, lastChanged + 1);
    }
    m_unsent = true;
}

void TerminalConsole::readCells(int left, int top, int right, int bottom, Cell* cells) const
{
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column, ++cells)
            *cells = column < 1 || column > m_width || row < 1 || row > m_height
                         ? Cell{}
                         : m_model[(row - 1) * m_width + column - 1];
}

void TerminalConsole::moveCursor(int column, int row)
{
    ScreenLockGuard guard;
    m_cursorColumn = column < 1 ? 1 : column > m_width ? m_width : column;
    m_cursorRow = row < 1 ? 1 : row > m_height ? m_height : row;
    m_unsent = true;
}

void TerminalConsole::setCursorShape(CursorShape shape)
{
    ScreenLockGuard guard;
    m_shape = shape;
    if (!drawing())
        return;
    curs_set(visibility(shape));
    m_unsent = true;
}

// Waits outside the screen lock, so that the clock keeps drawing while no key
// comes; reads and decodes under it. The size changes only here, between
// keys, so that a screen never sees it change while it paints.
int TerminalConsole::readKey()
{
    for (;;) {
        if (theQuitSignal || m_terminalGone || !m_active)
            return m_lastKey = quitKey();
        int key = 0;
        {
            ScreenLockGuard guard;
            if (followTerminalSize())
                return m_lastKey = Key::Resize;
            key = m_decoder.next();
        }
        if (key == Key::CtrlZ) {
            stopForJobControl();
            continue;
        }
        if (key)
            return m_lastKey = key;
        // No key is there: what was drawn is shown before news is given or
        // a key awaited (news may come without end, as from a pipe read).
        present();
        if (Console::takeWake())
            return Key::Wake;
        const int ready = waitForBytes();
        ScreenLockGuard guard;
        if (ready > 0) {
            readBytes();
        } else if (ready == 0) {
            if (const int late = m_decoder.expire(); late && late != Key::CtrlZ)
                return m_lastKey = late;
        }
    }
}

// Ctrl+Z: the terminal as it was before the start while the shell has it,
// as for a SIGTSTP from outside, then the whole screen drawn again when the
// program goes on, at the size the terminal has then.
void TerminalConsole::stopForJobControl()
{
    ClockThread::pause();
    {
        ScreenLockGuard guard;
        if (!drawing()) {
            ClockThread::resume();
            return;
        }
        reportMouse(fileno(m_out), false);
        def_prog_mode();
        endwin();
        setTerminalTaken(false);
        std::fflush(m_out);
    }
    // The process group stops here until the shell continues it (fg). Where
    // nobody can continue it (no job control), the signal is dropped.
    struct sigaction stop {};
    struct sigaction old {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &old);
    sigset_t tstp, before;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, &before);
    ::kill(0, SIGTSTP);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &old, nullptr);
    {
        ScreenLockGuard guard;
        takeBack();
        // The terminal may have another size now; the screens lay themselves
        // out anew on the Resize key either way.
        theResizeSignal = 1;
    }
    ClockThread::resume();
}

// 1 when the terminal has bytes, 0 when a pending sequence has waited long
// enough, -1 when a signal came.
int TerminalConsole::waitForBytes()
{
    // Signals and news from the background come through the other two.
    pollfd fds[3] = {{m_fd, POLLIN, 0}, {theSignalPipe[0], POLLIN, 0}, {Console::wakeDescriptor(), POLLIN, 0}};
    const nfds_t count = 3;
    const int n = ::poll(fds, count, m_decoder.waiting() ? EscapeWaitMs : -1);
    if (n < 0)
        return errno == EINTR ? -1 : (m_terminalGone = true, -1);
    if (n == 0)
        return 0;
    if (fds[1].revents != 0) {
        char drained[16];
        while (::read(theSignalPipe[0], drained, sizeof drained) > 0) {
        }
    }
    return fds[0].revents != 0 ? 1 : -1;
}

bool TerminalConsole::stopRequested()
{
    present();
    if (theQuitSignal)
        takeQuit();
    if (theQuitSignal || m_terminalGone || !m_active)
        return true;
    // A lone Esc may still be the start of a longer key: wait for the rest as
    // the key reader does.
    return typedStopKey(0) || (m_decoder.waiting() && typedStopKey(EscapeWaitMs)) || m_terminalGone;
}

// Bytes read and not yet taken, or bytes the terminal has: a key waits.
bool TerminalConsole::keyPending()
{
    if (theQuitSignal || theResizeSignal || m_terminalGone || !m_active)
        return true;
    {
        ScreenLockGuard guard;
        if (m_decoder.waiting())
            return true;
    }
    pollfd fd{m_fd, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
}

// Reads what the terminal has within waitMs and looks through the keys it
// makes for Esc or Ctrl+C.
bool TerminalConsole::typedStopKey(int waitMs)
{
    pollfd fd{m_fd, POLLIN, 0};
    const int ready = ::poll(&fd, 1, waitMs);
    ScreenLockGuard guard;
    if (ready > 0)
        readBytes();
    bool stop = false;
    const bool expired = ready == 0 && waitMs > 0;
    for (int key = expired ? m_decoder.expire() : m_decoder.next(); key; key = m_decoder.next())
        stop = stop || key == Key::Esc || key == Key::CtrlC;
    return stop;
}

// Alt+X, which every screen obeys by leaving with the terminal as it was, as
// often as it is asked for. A part that keeps asking has not obeyed it: the
// reader then gives up with an exception, which unwinds to the program's
// main routine, rather than spin on a terminal that is gone.
int TerminalConsole::quitKey()
{
    takeQuit();
    if (++m_quitKeysGiven > QuitKeyPatience)
        throw std::runtime_error("the quit key was not obeyed");
    return Key::AltX;
}

// Takes the terminal's new size after SIGWINCH: true when there is one. A
// storm of signals comes to one size change, read after the last of them
// that arrived before this key was asked for. Nothing of the old screen is
// trusted: the model starts blank, as at the start, and the terminal is
// cleared whole; the screens lay themselves out and paint every cell on the
// Resize key.
bool TerminalConsole::followTerminalSize()
{
    if (!theResizeSignal)
        return false;
    theResizeSignal = 0;
    winsize ws{};
    if (::ioctl(fileno(m_out), TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
        return false;
    if (drawing())
        resize_term(ws.ws_row, ws.ws_col);
    resizeModel(ws.ws_col, ws.ws_row);
    if (drawing()) {
        werase(stdscr);
        redrawAll();
    }
    return true;
}

void TerminalConsole::resizeModel(int width, int height)
{
    std::vector<Cell> model(static_cast<std::size_t>(width) * height);
    m_model.swap(model);
    m_width = width;
    m_height = height;
    m_cursorColumn = std::min(m_cursorColumn, width);
    m_cursorRow = std::min(m_cursorRow, height);
}

void TerminalConsole::readBytes()
{
    char bytes[256];
    const ssize_t n = ::read(m_fd, bytes, sizeof bytes);
    if (n > 0)
        m_decoder.feed(bytes, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        m_terminalGone = true;
}

// The frame drawn so far goes first, then the sequence in one write, so
// that it never lands inside a frame.
bool TerminalConsole::setClipboard(const char* text, std::size_t length)
{
    ScreenLockGuard guard;
    if (!drawing())
        return false;
    if (m_unsent)
        showCursor();
    const std::string sequence = clipboardSequence(text, length);
    const int fd = m_frames.terminalFd() >= 0 ? m_frames.terminalFd() : fileno(m_out);
    std::fflush(m_out);
    writeAll(fd, sequence.data(), sequence.size());
    return true;
}

void TerminalConsole::beep()
{
    ScreenLockGuard guard;
    if (!drawing())
        return;
    if (m_unsent)
        showCursor();
    ::beep();
}

// Leaving curses mode also leaves the alternate screen, so a child that is to
// draw under the view finds it printed on the normal screen, its cursor where
// the view had it.
void TerminalConsole::suspend(LeaveScreen how)
{
    ScreenLockGuard guard;
    if (!drawing())
        return;
    reportMouse(fileno(m_out), false);
    def_prog_mode();
    endwin();
    setTerminalTaken(false);
    m_suspended = true;
    if (how == LeaveScreen::KeepView) {
        reprintView();
        std::fflush(m_out);
    }
}

void TerminalConsole::resume()
{
    ScreenLockGuard guard;
    if (!m_active || !m_suspended)
        return;
    m_suspended = false;
    takeBack();
}

// The terminal in the program's modes again, the view drawn on it. It may
// have changed its size meanwhile: curses draws on the size of the model
// until the key reader takes the new one.
void TerminalConsole::takeBack()
{
    reset_prog_mode();
    setTerminalTaken(true);
    resize_term(m_height, m_width);
    curs_set(visibility(m_shape));
    redrawAll();
    reportMouse(fileno(m_out), true);
}

// Leaving the alternate screen brings back the terminal as it was before the
// start; every other way then prints the last view there, so that it stays,
// and leaves the cursor at the start of a blank line: the view's own place
// for it when that is one (the blank last row), else the line below the view.
// A terminal without an alternate screen keeps the view in any case.
void TerminalConsole::leave(LeaveScreen how)
{
    ScreenLockGuard guard;
    if (!m_active)
        return;
    // The watcher of the quit signals is giving the terminal back and ending
    // the program: nothing more may be written.
    if (!takeQuit())
        for (;;)
            ::pause();
    if (!m_suspended) {
        reportMouse(fileno(m_out), false);
        endwin();
    }
    setTerminalTaken(false);
    m_active = false;
    if (how != LeaveScreen::Restore) {
        reprintView();
        // What the shell writes next starts on a line of its own: never over
        // the view's text, never glued to "Terminating...".
        if (m_cursorColumn > 1 || !rowText(m_cursorRow, m_width).empty())
            std::fputs("\r\n", m_out);
    }
    std::fflush(m_out);
}

std::string TerminalConsole::rowText(int row, int lastColumn) const
{
    std::string text;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    const auto put = [&](char32_t c) {
        const std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
        if (n == static_cast<std::size_t>(-1)) {
            text += '?';
            state = std::mbstate_t{};
        } else {
            text.append(bytes, n);
        }
    };
    for (int column = 1; column <= lastColumn; ++column) {
        const Cell& cell = modelAt(column, row);
        if (cell.ch == Cell::WideRight) {
            if (!m_utf8 || !wholeWide(column - 1, row, lastColumn))
                text += ' ';
            continue;
        }
        if (m_utf8 && cellWidth(cell.ch) == 2 && !wholeWide(column, row, lastColumn)) {
            text += ' ';
            continue;
        }
        put(cell.ch);
        if (m_utf8)
            for (char32_t mark : cell.marks)
                if (sentAsMark(mark))
                    put(mark);
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The rows go out as plain text, one line each, so that they fill the normal
// screen from its top; then the cursor goes where the view had it. The last
// row stops short of the last column, where a terminal would scroll.
void TerminalConsole::reprintView()
{
    theOutput = m_out;
    // A row that ends in blanks is cleared to its end, since the normal screen
    // may hold older text there. A full row is not: at the last column the
    // terminal waits to wrap, and a clear there would take the last glyph.
    const char* clearRest = tigetstr("el");
    if (clearRest == reinterpret_cast<char*>(-1))
        clearRest = nullptr;
    std::fputs("\r", m_out);
    for (int row = 1; row <= m_height; ++row) {
        const int lastColumn = row == m_height ? m_width - 1 : m_width;
        std::fputs(rowText(row, lastColumn).c_str(), m_out);
        if (clearRest && m_model[(row - 1) * m_width + lastColumn - 1].ch == U' ')
            tputs(clearRest, 1, putToOutput);
        if (row < m_height)
            std::fputs("\r\n", m_out);
    }
    const char* place = tigetstr("cup");
    if (place && place != reinterpret_cast<char*>(-1))
        if (const char* move = tiparm(place, m_cursorRow - 1, m_cursorColumn - 1))
            tputs(move, 1, putToOutput);
}

} // namespace

std::string base64(const char* bytes, std::size_t length)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out((length + 2) / 3 * 4, '=');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t o = 0;
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3, o += 4) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out[o] = digits[v >> 18];
        out[o + 1] = digits[(v >> 12) & 63];
        out[o + 2] = digits[(v >> 6) & 63];
        out[o + 3] = digits[v & 63];
    }
    if (i < length) {
        const unsigned v = (in[i] << 16) | (i + 1 < length ? in[i + 1] << 8 : 0);
        out[o] = digits[v >> 18];
        out[o + 1] = digits[(v >> 12) & 63];
        if (i + 1 < length)
            out[o + 2] = digits[(v >> 6) & 63];
    }
    return out;
}

std::string clipboardSequence(const char* text, std::size_t length)
{
    return "\x1b]52;c;" + base64(text, length) + "\x07";
}

TerminalSize terminalSize()
{
    TerminalSize size;
    const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        winsize ws{};
        if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
            size = TerminalSize{ws.ws_col, ws.ws_row};
        ::close(fd);
    }
    if (size.columns == 0) {
        size.columns = intFromEnvironment("COLUMNS");
        size.rows = intFromEnvironment("LINES");
    }
    return size;
}

std::unique_ptr<ConsoleBackend> openTerminal(std::string& error)
{
    // News from before this terminal was had is old news.
    Console::takeWake();
    std::FILE* out = std::fopen("/dev/tty", "we");
    std::FILE* in = out ? std::fopen("/dev/tty", "re") : nullptr;
    if (!in) {
        error = std::string("cannot open the terminal: ") + std::strerror(errno);
        if (out)
            std::fclose(out);
        return nullptr;
    }
    // The terminal as the fatal-signal handlers reach it: a descriptor of
    // its own, which the frame collector never points elsewhere.
    const int terminalFd = ::fcntl(fileno(out), F_DUPFD_CLOEXEC, 0);
    rememberTerminal(terminalFd >= 0 ? terminalFd : fileno(out));
    // Glyphs go out in the encoding of the user's locale.
    std::setlocale(LC_CTYPE, "");
    // The window size comes from the terminal; LINES and COLUMNS only stand in.
    use_tioctl(TRUE);
    SCREEN* screen = newterm(nullptr, out, in);
    if (!screen) {
        const char* term = std::getenv("TERM");
        error = std::string("cannot use the terminal type ") + (term ? term : "(TERM is not set)");
        std::fclose(in);
        std::fclose(out);
        return nullptr;
    }
    set_term(screen);
    return std::make_unique<TerminalConsole>(in, out, screen, terminalFd);
}
