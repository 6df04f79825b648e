// A file buffer's life: made for a file, loaded from the file, standard input
// or a style's filter, released and reloaded, and the keys that act on the
// buffer itself.

#include "filebuffer.h"

#include "childproc.h"
#include "fileinfo.h"
#include "pathname.h"
#include "statusline.h"
#include "style.h"
#include "utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int standardInput = 0;

// What a read delivered: size bytes and a NUL, or no data at all. error is
// the errno of a failed read; a stream keeps what came before it. problem is
// the error to show once the contents that did arrive are on screen.
struct Contents {
    char* data = nullptr;
    std::int64_t size = 0;
    int error = 0;
    bool stopped = false;
    CString problem;
};

// Reading is stopped by a quit signal, which interrupts a read that waits,
// or by Esc or Ctrl+C, looked for between reads.
bool readingStopped(ssize_t got)
{
    if (got < 0 && errno == EINTR)
        return Console::quitSignal() != 0;
    return got > 0 && Console::stopRequested();
}

// Reads until count bytes are in or the input ends; -1 on a read error.
std::int64_t readFully(int fd, char* into, std::int64_t count, bool& stopped)
{
    constexpr std::int64_t MaxChunk = 16 << 20;
    std::int64_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(fd, into + total, std::min(count - total, MaxChunk));
        if ((stopped = readingStopped(got)))
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

// A regular file is read whole at the size its listing gave. When the file
// shrank since, NULs stand for the bytes it no longer has; when it grew, the
// listed size is what is shown until it is reloaded.
Contents readFile(int fd, std::int64_t size)
{
    Contents c;
    c.data = static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 1));
    if (!c.data) {
        c.error = ENOMEM;
        return c;
    }
    const std::int64_t got = readFully(fd, c.data, size, c.stopped);
    if (got < 0) {
        c.error = errno;
        std::free(c.data);
        c.data = nullptr;
        return c;
    }
    std::memset(c.data + got, 0, static_cast<std::size_t>(size - got) + 1);
    // What was read before a stop is all there is; NULs would make it binary.
    c.size = c.stopped ? got : size;
    return c;
}

// A pipe, FIFO or device is read to its end. The buffer doubles as it fills,
// so a long pipe costs linear time, and gives back what it did not use.
Contents readStream(int fd)
{
    Contents c;
    std::size_t capacity = 64 * 1024;
    std::size_t total = 0;
    c.data = static_cast<char*>(std::malloc(capacity));
    if (!c.data) {
        c.error = ENOMEM;
        return c;
    }
    for (;;) {
        if (capacity - total < 2) {
            char* grown = static_cast<char*>(std::realloc(c.data, capacity * 2));
            if (!grown) {
                c.error = ENOMEM;
                break;
            }
            c.data = grown;
            capacity *= 2;
        }
        const ssize_t got = ::read(fd, c.data + total, capacity - total - 1);
        if (got > 0)
            total += static_cast<std::size_t>(got);
        if ((c.stopped = readingStopped(got)))
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            c.error = got < 0 ? errno : 0;
            break;
        }
    }
    c.data[total] = 0;
    c.size = static_cast<std::int64_t>(total);
    if (char* fitted = static_cast<char*>(std::realloc(c.data, total + 1)))
        c.data = fitted;
    return c;
}

// Keys go on reaching the program through its terminal; child programs then
// find the terminal on descriptor 0 as well. Without it the program ends.
void reopenTerminal()
{
    const int tty = ::open("/dev/tty", O_RDONLY);
    if (tty < 0 || (tty != 0 && ::dup2(tty, 0) < 0)) {
        throw LostTerminal{"Vidrel: Could not reopen the console after reading from redirected stdin\n"
                           "            Terminating...\n"};
    }
    if (tty != 0)
        ::close(tty);
}

// Why a read failed outright, or a later failure or the given problem, to
// be shown once the bytes that did arrive are.
void settle(Contents& contents, const CString& problem = CString())
{
    if (!contents.data)
        contents.problem = std::strerror(contents.error ? contents.error : EIO);
    else if (contents.stopped)
        contents.problem = "Reading stopped";
    else if (problem.length() > 0)
        contents.problem = problem;
    else if (contents.error)
        contents.problem = std::strerror(contents.error);
}

bool hasFilter(const Style* style)
{
    return style && style->externalFilter.length() > 0;
}

Contents readNamedFile(FileInfo& info)
{
    const int fd = ::open(info.fullName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Contents failed;
        failed.problem = std::strerror(errno);
        return failed;
    }
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    StatusLine::showProgress("Reading...");
    // A FIFO or device named on the command line is read like standard
    // input, and like it can be read only once.
    if (!regular)
        info.piped = 1;
    // A file whose size says 0 may still have contents made as it is read
    // (those of /proc): it is read to its end.
    const bool sized = regular && st.st_size > 0;
    Contents contents = sized ? readFile(fd, info.size) : readStream(fd);
    ::close(fd);
    settle(contents);
    return contents;
}

Contents readStandardInput()
{
    const int fd = standardInput;
    StatusLine::showProgress("Reading...");
    Contents contents = readStream(fd);
    ::close(fd);
    if (fd == 0)
        reopenTerminal();
    settle(contents);
    return contents;
}

Contents readFilter(const Style& style, const FileInfo& info)
{
    const CString command = fillTemplate(style.externalFilter, info.fullName);
    FilterPipe pipe;
    Contents contents;
    bool started = false;
    int openError = 0;
    int status = 0;
    StatusLine::showProgress("Reading...");
    {
        ChildScope child(ChildScope::Cursor::Hidden);
        started = pipe.open(command);
        openError = errno;
        if (started) {
            contents = readStream(fileno(pipe.stream()));
            status = pipe.close();
        }
    }
    if (!started) {
        // The open failure follows as the load's problem.
        StatusLine::showError("Failed to create pipe");
        contents.problem = std::strerror(openError ? openError : EPIPE);
        return contents;
    }
    settle(contents, status == -1 ? CString("Bad pipe") : status != 0 ? pipe.firstErrorLine() : CString());
    return contents;
}

// 0, or why the contents cannot be shown.
int indexContents(FileBuffer& buffer)
{
    if (buffer.style && buffer.style->hasSyntax())
        StatusLine::showProgress(sformat("Analysing syntax against style %s...", static_cast<const char*>(buffer.style->name)));
    else
        StatusLine::showProgress("Scanning...");
    const int error = buffer.index();
    // Contents that could not be indexed cannot be shown either.
    if (!buffer.lines) {
        std::free(buffer.data);
        buffer.data = nullptr;
    }
    return error;
}

// The source by the buffer's kind: a filter's output, standard input, or the
// file itself.
Contents readContents(FileBuffer& buffer)
{
    FileInfo& info = *buffer.fileInfo;
    // Standard input has no name to hand a filter: it is read as it comes.
    if (hasFilter(buffer.style) && info.fullName.length() > 0)
        return readFilter(*buffer.style, info);
    if (buffer.isStandardInput())
        return readStandardInput();
    return readNamedFile(info);
}

} // namespace

int& standardInputDescriptor()
{
    return standardInput;
}

FileBuffer::FileBuffer(FileInfo* info) : fileInfo(info)
{
    style = styleSet().find(info->fullName);
    if (hasFilter(style))
        info->piped = 1;
}

FileBuffer::~FileBuffer()
{
    std::free(data);
    std::free(lines);
    lineEndPatches.clear();
    delete fileInfo;
}

bool FileBuffer::isStandardInput() const
{
    return fileInfo->piped && fileInfo->fullName.length() == 0;
}

LoadResult FileBuffer::load()
{
    if (changedOnDisk())
        release(1);
    if (isLoaded())
        return {};
    const Contents contents = readContents(*this);
    StatusLine::holdMessage(MessageHoldTicks);
    if (!contents.data)
        return {contents.problem};
    data = contents.data;
    fileInfo->size = contents.size;
    if (!encodingChosen) {
        encoding = encodingFor(data, contents.size);
        encodingChosen = true;
    }
    const int error = indexContents(*this);
    if (!error)
        keepPlacesInside();
    StatusLine::refreshBanner();
    StatusLine::holdMessage(MessageHoldTicks);
    if (error)
        return {std::strerror(error)};
    return {contents.problem};
}

// A file read again may have shrunk under the places kept in its buffer: a
// page past its end moves to its last page, so that the view is never blank
// while there are lines, a selection past it goes and a bookmark past it
// goes to its last line.
void FileBuffer::keepPlacesInside()
{
    const int page = std::max(Console::height() - 2, 1);
    if (top >= count)
        top = std::max(count - page, 0);
    if (hexTop >= hexRowCount())
        hexTop = std::max(hexRowCount() - page, 0);
    if (selected >= count)
        clearSelection();
    for (Bookmark& mark : bookmarks)
        if (mark.line >= count)
            mark.line = std::max(count - 1, 0);
}

void FileBuffer::release(int requested)
{
    if (!requested || fileInfo->piped || !data)
        return;
    std::free(data);
    std::free(lines);
    data = nullptr;
    lines = nullptr;
    count = 0;
    lineEndPatches.clear();
}

int FileBuffer::changedOnDisk()
{
    // Piped contents were read once and cannot be read again; their size is
    // what was read, which the file's listing must not overwrite.
    if (fileInfo->piped)
        return 0;
    // The exact name: a "[", "*", "?" or backslash in it is no pattern, and
    // a name that differs only in case is another file.
    unsigned long long bytes = 0;
    Date date;
    Time time;
    if (!lastWrite(joinName(fileInfo->dirName, fileInfo->name), bytes, date, time))
        return 0;
    const auto size = static_cast<std::int64_t>(bytes);
    if (time == fileInfo->time && size == fileInfo->size && date == fileInfo->date)
        return 0;
    fileInfo->size = size;
    fileInfo->date = date;
    fileInfo->time = time;
    return 1;
}

TextEncoding encodingFor(const char* data, std::int64_t size)
{
    const TextEncoding wanted = defaultEncoding();
    if (wanted != TextEncoding::Utf8)
        return wanted;
    // The locale's character set is what names are shown in.
    if (!Console::namesAreUtf8() || !data)
        return TextEncoding::Bytes;
    const auto sample = static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(size, 0),
                                                                        EncodingSampleBytes));
    return isValidUtf8(data, sample) ? TextEncoding::Utf8 : TextEncoding::Bytes;
}

void FileBuffer::setEncoding(TextEncoding e)
{
    // Only UTF-8 reads bytes 0x82 and 0x93 otherwise than as layout codes.
    const bool sameLayout = (e == TextEncoding::Utf8) == (encoding == TextEncoding::Utf8);
    encoding = e;
    encodingChosen = true;
    if (!isLoaded() || binary || sameLayout)
        return;
    // The hex view shows the data with its line ends, which indexing cuts.
    const bool hex = currentDisplayMode() == 1;
    if (!hex)
        restoreLineEnds();
    index();
    if (hex)
        restoreLineEnds();
}

void FileBuffer::restoreLineEnds()
{
    if (data)
        lineEndPatches.restore(data);
}

void FileBuffer::cutLineEnds()
{
    if (data)
        lineEndPatches.cut(data);
}
