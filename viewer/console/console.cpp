/*
 * Console's static methods keep the logical cursor, the current attribute and two one-shot key
 * actions in file-scope state, and pass cell operations to the single attached backend; with no
 * backend most calls do nothing or return 0, false or Esc. Text writes go through writeBytes,
 * which gathers the cells of one row in a RowRun and sends them in one backend call, then puts the
 * backend's cursor back on screen. readKey runs the pending actions before it asks the backend for
 * a key. A pipe made once lets any thread wake the key reader, and an atomic flag folds repeated
 * wakes into one.
 */
#include "console.h"

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "keys.h"
#include "utf8.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The one backend; detach and reset drop it, which is why almost every call below checks it for
// null first.
std::unique_ptr<ConsoleBackend> theBackend;
int theAttribute = 0x07;
// The logical cursor, 1-based; writes move it past the last column and it may lie off screen,
// unlike the backend's.
int theColumn = 1;
int theRow = 1;
void (*theNextKeyAction)() = nullptr;
void (*theAfterFrameAction)() = nullptr;

// The backend's cursor stays on the screen even when the logical cursor has
// run past the last column.
void placeBackendCursor()
{
    // The max with 1 keeps the clamp's range valid when the backend reports a size of 0; a column
    // of 85 on an 80-column screen lands on 80.
    const int column = std::clamp(theColumn, 1, std::max(1, theBackend->width()));
    const int row = std::clamp(theRow, 1, std::max(1, theBackend->height()));
    theBackend->moveCursor(column, row);
}

// Cells collected along one row and written in one call.
class RowRun {
public:
    // Callers must add cells of consecutive columns and flush before any gap or change of row,
    // since only the first column is kept.
    void add(int column, Cell cell)
    {
        if (m_cells.empty())
            m_first = column;
        m_cells.push_back(cell);
    }
    void flush(int row)
    {
        if (m_cells.empty())
            return;
        // A run from column 5 holding 3 cells ends at column 7.
        const int last = m_first + static_cast<int>(m_cells.size()) - 1;
        theBackend->writeCells(m_first, row, last, row, m_cells.data());
        m_cells.clear();
    }

private:
    std::vector<Cell> m_cells;
    int m_first = 1;
};

} // namespace


bool keyImpliesCtrl(int key)
{
    // Backspace, Tab, LF and Enter fall in 1-26 but are keys of their own, not Ctrl combinations.
    return key >= 1 && key <= 26 && key != Key::Backspace && key != Key::Tab && key != '\n' &&
           key != Key::Enter;
}

bool keyImpliesShift(int key)
{
    return (key >= 'A' && key <= 'Z') || key == Key::ShiftTab ||
           (key >= Key::ShiftF1 && key <= Key::ShiftF1 + 9);
}

// Unlike detach, this leaves any pending key actions in place.
void Console::attach(std::unique_ptr<ConsoleBackend> backend)
{
    theBackend = std::move(backend);
    theAttribute = 0x07;
    theColumn = 1;
    theRow = 1;
}

void Console::detach()
{
    theBackend.reset();
    theNextKeyAction = nullptr;
    theAfterFrameAction = nullptr;
}

ConsoleBackend* Console::backend() { return theBackend.get(); }

int Console::width() { return theBackend ? theBackend->width() : 0; }

int Console::height() { return theBackend ? theBackend->height() : 0; }

// A terminal always offers its 16 background colours, so there is no
// blinking mode to switch off; the call stays for the start-up sequence.
void Console::setBrightBackground() {}

// Bit 7 of the sum may carry over from the foreground: fg + 128 on a light
// background is how an error inverts the brightness of the status colours.
void Console::setColour(int fg, int bg) { theAttribute = colourAttribute(fg, bg); }

int Console::attribute() { return theAttribute; }

void Console::moveTo(int column, int row)
{
    theColumn = column;
    theRow = row;
    if (theBackend)
        placeBackendCursor();
}

int Console::cursorColumn() { return theColumn; }

int Console::cursorRow() { return theRow; }

// vsnprintf returns the full length needed; a result of 300 characters overflows the small buffer,
// so a second pass formats into 301 bytes with the arguments started afresh.
void Console::write(const char* format, ...)
{
    char small[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0)
        return;
    if (static_cast<std::size_t>(length) < sizeof small) {
        writeText(small, length);
        return;
    }
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    writeText(large.data(), length);
}

namespace {

// With lineControls off (writeGlyphs) CR and LF are drawn as glyphs instead of moving the cursor.
void writeBytes(const char* text, int length, bool lineControls)
{
    if (!theBackend)
        return;
    const int width = theBackend->width();
    const int height = theBackend->height();
    const auto attr = static_cast<std::uint8_t>(theAttribute);
    RowRun run;
    for (int i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (lineControls && (byte == '\r' || byte == '\n')) {
            // The run is flushed before CR or LF because the cells after them no longer follow it
            // on the same row.
            run.flush(theRow);
            if (byte == '\r')
                theColumn = 1;
            else
                ++theRow;
            continue;
        }
        if (theColumn >= 1 && theColumn <= width && theRow >= 1 && theRow <= height)
            run.add(theColumn, Cell{cp437(byte), attr});
        // The column advances even for clipped bytes, so the cursor ends where the whole text
        // would have left it.
        ++theColumn;
    }
    run.flush(theRow);
    placeBackendCursor();
}

} // namespace

void Console::writeText(const char* text, int length) { writeBytes(text, length, true); }

void Console::writeGlyphs(const char* text, int length) { writeBytes(text, length, false); }

void Console::setNamesAreUtf8(bool on) { ::setNamesAreUtf8(on); }

bool Console::namesAreUtf8() { return ::namesAreUtf8(); }

void Console::writeName(const char* text, int length)
{
    if (::namesAreUtf8())
        writeUtf8(text, length);
    else
        writeGlyphs(text, length);
}

void Console::writeChar(char c) { writeText(&c, 1); }

// Clipped at the screen's edges: a wide character cut in two there shows its
// half that is on screen as a blank, and the marks of a character that is
// off it go with it.
void Console::writeUtf8(const char* text, int length)
{
    if (!theBackend || length <= 0)
        return;
    // One cell per screen column: a wide character gives two, the second marked WideRight.
    std::vector<Cell> cells = utf8Cells(text, length, theAttribute);
    const int count = static_cast<int>(cells.size());
    const int start = theColumn;
    theColumn += count;
    // Clipping: a write of 5 cells starting at column -1 shows cells 2 to 4 in columns 1 to 3.
    const int first = std::max(start, 1);
    const int last = std::min(start + count - 1, theBackend->width());
    if (theRow < 1 || theRow > theBackend->height() || first > last) {
        placeBackendCursor();
        return;
    }
    const Cell blank{U' ', static_cast<std::uint8_t>(theAttribute)};
    Cell& left = cells[static_cast<std::size_t>(first - start)];
    // The first visible cell is the right half of a wide character whose left half is off screen.
    if (left.ch == Cell::WideRight)
        left = blank;
    // The cell past the last visible one is a right half, so the last visible cell is a left half
    // cut off at the right edge.
    if (last - start + 1 < count && cells[static_cast<std::size_t>(last - start + 1)].ch == Cell::WideRight)
        cells[static_cast<std::size_t>(last - start)] = blank;
    theBackend->writeCells(first, theRow, last, theRow, cells.data() + (first - start));
    placeBackendCursor();
}

void Console::clearToEndOfRow()
{
    if (!theBackend || theRow < 1 || theRow > theBackend->height())
        return;
    const int first = std::max(theColumn, 1);
    const int last = theBackend->width();
    if (first > last)
        return;
    // Blanks take the current attribute; the logical cursor does not move.
    const std::vector<Cell> blanks(last - first + 1, Cell{U' ', static_cast<std::uint8_t>(theAttribute)});
    theBackend->writeCells(first, theRow, last, theRow, blanks.data());
    placeBackendCursor();
}

void Console::readCells(int left, int top, int right, int bottom, Cell* cells)
{
    if (theBackend)
        theBackend->readCells(left, top, right, bottom, cells);
}

void Console::writeCells(int left, int top, int right, int bottom, const Cell* cells)
{
    if (theBackend)
        theBackend->writeCells(left, top, right, bottom, cells);
}

// Every cell is read into a buffer before any is written, so a source and destination that overlap
// still copy correctly.
void ConsoleBackend::copyCells(int left, int top, int right, int bottom, int column, int row)
{
    if (right < left || bottom < top)
        return;
    std::vector<Cell> cells(static_cast<std::size_t>(right - left + 1) * (bottom - top + 1));
    readCells(left, top, right, bottom, cells.data());
    writeCells(column, row, column + right - left, row + bottom - top, cells.data());
}

void Console::copyCells(int left, int top, int right, int bottom, int column, int row)
{
    if (theBackend)
        theBackend->copyCells(left, top, right, bottom, column, row);
}

void Console::present()
{
    if (theBackend)
        theBackend->present();
}

void Console::setCursorShape(CursorShape shape)
{
    if (theBackend)
        theBackend->setCursorShape(shape);
}

int Console::readKey()
{
    // Cleared before it runs, so an action that schedules another leaves that one for the next
    // key.
    if (void (*action)() = std::exchange(theNextKeyAction, nullptr))
        action();
    if (void (*action)() = std::exchange(theAfterFrameAction, nullptr)) {
        // What was drawn is sent before the action runs, so the action does not hold up the frame.
        present();
        action();
    }
    return theBackend ? theBackend->readKey() : Key::Esc;
}

void Console::atNextKey(void (*action)()) { theNextKeyAction = action; }

void Console::afterNextFrame(void (*action)()) { theAfterFrameAction = action; }

bool Console::ctrlDown() { return theBackend && theBackend->ctrlDown(); }

bool Console::stopRequested() { return theBackend && theBackend->stopRequested(); }

bool Console::keyPending() { return theBackend && theBackend->keyPending(); }

int Console::quitSignal() { return theBackend ? theBackend->quitSignal() : 0; }

bool Console::shiftDown() { return theBackend && theBackend->shiftDown(); }

namespace {

// Made on first use and kept open for the life of the process, so that a
// thread may wake the reader while consoles come and go.
std::atomic<bool> theWakeWaiting{false};
// Read end, then write end; both stay -1 when pipe2 fails, and every use checks for that.
int theWakePipe[2] = {-1, -1};
std::once_flag theWakePipeMade;

void makeWakePipe()
{
    // call_once makes the first use from several threads create one pipe only.
    std::call_once(theWakePipeMade, [] {
        if (::pipe2(theWakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            theWakePipe[0] = theWakePipe[1] = -1;
    });
}

} // namespace

void Console::wake()
{
    makeWakePipe();
    // Only the first wake since the last takeWake writes a byte; later ones find the flag already
    // set.
    if (!theWakeWaiting.exchange(true) && theWakePipe[1] >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(theWakePipe[1], "w", 1);
    }
}

int Console::wakeDescriptor()
{
    makeWakePipe();
    return theWakePipe[0];
}

bool Console::takeWake()
{
    if (!theWakeWaiting.exchange(false))
        return false;
    char drained[16];
    // The pipe does not block, so the loop ends once it is empty.
    while (theWakePipe[0] >= 0 && ::read(theWakePipe[0], drained, sizeof drained) > 0) {
    }
    return true;
}

void Console::beep()
{
    if (theBackend)
        theBackend->beep();
}

bool Console::setClipboard(const char* text, std::size_t length)
{
    return theBackend && theBackend->setClipboard(text, length);
}

void Console::reset()
{
    detach();
    theAttribute = 0x07;
    theColumn = 1;
    theRow = 1;
    ::setNamesAreUtf8(false);
    // A waiting wake is taken so that the next start does not see it; the pipe itself stays open.
    takeWake();
}
