// A text's life: typed for a file, loaded from the file, standard input or a
// style's filter, caught up with its loader, released and loaded again.

#include "loadedtext.h"

#include "cell.h"
#include "childproc.h"
#include "config.h"
#include "fileinfo.h"
#include "filterscript.h"
#include "pathname.h"
#include "sgr.h"
#include "style.h"
#include "utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

int theStandardInput = 0;

// A line this long fills its first row, whatever comes after it.
constexpr std::uint64_t FirstRowBytes = 64 * 1024;
// How often a wait for lines looks at the keys.
constexpr int WaitStepMs = 20;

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

bool hasFilter(const Style* style)
{
    return style && style->externalFilter.length() > 0;
}

// The style of a file that its name does not type: by its first line, else
// the default.
Style* styleByContent(const char* head, std::size_t n)
{
    Style* style = styleSet().findByFirstLine(head, n);
    return style ? style : styleSet().defaultStyle();
}

// The first bytes of a regular file, to type it by; nothing for any other
// kind of file, which is typed as it is read.
std::string headOf(const char* path)
{
    std::string head;
    // Not even opened unless regular: a FIFO opened and closed again would
    // leave a writer that came meanwhile writing to no reader.
    struct stat named;
    if (::stat(path, &named) != 0 || !S_ISREG(named.st_mode))
        return head;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return head;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        head.resize(Loader::TypeHeadBytes);
        const ssize_t n = ::read(fd, head.data(), head.size());
        head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    return head;
}

// What the text reads from: a loader at work, or why there is none, and a
// problem to tell once what arrived is shown.
struct Source {
    std::unique_ptr<Loader> loader;
    CString problem;
    std::shared_ptr<BackgroundDecoding> decoding;
    std::shared_ptr<Merge> merge;
};

const Style* syntaxOf(const Style* style)
{
    return style && style->hasTokens() ? style : nullptr;
}

// Where a stream's bytes past its first part go, as the settings have it.
Spill streamSpill()
{
    Spill spill;
    spill.memoryBytes = streamMemory();
    spill.directory = spillDirectory();
    spill.limit = spillLimit(spill.directory);
    return spill;
}

// Whether a regular file whose size says 0 has contents made as it is read
// (as /proc's have): its size still says 0 once a byte was read, where a
// file just written to (a new log) says what it has.
bool madeAsRead(int fd, const struct stat& st)
{
    char c = 0;
    struct stat again {};
    return st.st_size == 0 && ::pread(fd, &c, 1, 0) > 0 && ::fstat(fd, &again) == 0 && again.st_size == 0;
}

// A regular file is mapped at its size now, or followed at its end as it
// grows; a FIFO, a device, or a file whose size says 0 but that has
// contents made as it is read (/proc's) is read as a stream. Opening does
// not wait for a FIFO's writer.
Source openNamedFile(FileInfo& info, const Style* style, const Loader::Typer& typer, bool follow, int lastLines)
{
    Source source;
    const int fd = ::open(info.fullName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        source.problem = std::strerror(errno);
        return source;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        source.problem = std::strerror(errno);
        ::close(fd);
        return source;
    }
    const bool regular = S_ISREG(st.st_mode);
    // A FIFO or device named on the command line is read like standard
    // input, and like it can be read only once.
    if (!regular)
        info.piped = 1;
    int error = 0;
    unsigned char head[16];
    const ssize_t headLength = regular ? ::pread(fd, head, sizeof head, 0) : 0;
    const Compression compression =
        headLength > 0 ? compressionOf(info.fullName, head, static_cast<std::size_t>(headLength)) : Compression::None;
    if (compression != Compression::None) {
        // Decoded in the background and read as a stream of its text,
        // never followed: its end is where its data ends.
        const int decoded = BackgroundDecoding::start(compression, fd, source.decoding);
        if (decoded < 0) {
            source.problem = std::strerror(errno);
            return source;
        }
        source.loader =
            Loader::readStream(decoded, true, false, readLimit(), syntaxOf(style), error, typer, streamSpill());
    } else if (regular && follow && !madeAsRead(fd, st)) {
        // Its last page at once, found back from its end.
        info.size = st.st_size;
        source.loader = Loader::followFile(fd, info.fullName, static_cast<std::uint64_t>(lastLines), readLimit(),
                                          syntaxOf(style), error);
        ::close(fd);
    } else if (regular && st.st_size > 0) {
        info.size = st.st_size;
        // Its index and that of its last lines, found apart, are each no
        // bigger than an index of the whole file can be.
        const auto size = static_cast<std::uint64_t>(st.st_size);
        source.loader =
            Loader::mapFile(fd, size, readLimitFor(2 * LineIndex::mostMemoryFor(size)), syntaxOf(style), error);
        ::close(fd);
    } else {
        source.loader =
            Loader::readStream(fd, true, S_ISFIFO(st.st_mode), readLimit(), syntaxOf(style), error, typer,
                               streamSpill());
    }
    if (!source.loader)
        source.problem = std::strerror(error ? error : EIO);
    return source;
}

Source openStandardInput(const Style* style, const Loader::Typer& typer)
{
    Source source;
    int fd = theStandardInput;
    // The pipe moves off descriptor 0, which is the terminal again at once.
    if (fd == 0) {
        fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            source.problem = std::strerror(errno);
            return source;
        }
        reopenTerminal();
    }
    int error = 0;
    source.loader = Loader::readStream(fd, true, false, readLimit(), syntaxOf(style), error, typer, streamSpill());
    if (!source.loader)
        source.problem = std::strerror(error ? error : EIO);
    return source;
}

// A filter runs with the terminal lent to it: its output is read whole
// before the view goes on, and the stop check (Esc or Ctrl+C) stops it there.
Source openFilter(const Style& style, const FileInfo& info, const LoadContext& context)
{
    const FilterScript script = filterScript(style.externalFilter);
    Source source;
    if (script.problem.length() > 0) {
        source.problem = sformat("Style \"%s\": filter template cannot be read: %s",
                                 static_cast<const char*>(style.name), static_cast<const char*>(script.problem));
        return source;
    }
    FilterPipe pipe;
    bool started = false;
    int openError = 0;
    int status = 0;
    context.say(LoadSign::Working, "Reading...");
    const auto run = [&] {
        started = pipe.open(script.script, info.fullName);
        openError = errno;
        if (started) {
            int error = 0;
            source.loader =
                Loader::readStream(fileno(pipe.stream()), false, false, readLimit(), syntaxOf(&style), error, {},
                                   streamSpill());
            const auto ended = [](const LoadProgress& p) { return p.ended(); };
            while (source.loader && !source.loader->waitFor(ended, WaitStepMs))
                if (context.stopped())
                    source.loader->stop();
            if (!source.loader)
                source.problem = std::strerror(error ? error : EIO);
            status = pipe.close();
        }
    };
    if (context.lendTerminal)
        context.lendTerminal(run);
    else
        run();
    if (!started) {
        // The open failure follows as the load's problem.
        context.say(LoadSign::Failed, "Failed to create pipe");
        source.problem = std::strerror(openError ? openError : EPIPE);
        return source;
    }
    if (source.loader && source.problem.length() == 0)
        source.problem = status == -1 ? CString("Bad pipe") : status != 0 ? pipe.firstErrorLine() : CString();
    return source;
}

// A merged view reads its files' lines, merged by time in the background,
// as a stream; a file that could not be opened is told once the rest shows.
Source openMerged(const LoadedText& text, bool follow)
{
    Source source;
    int fd = -1;
    source.merge = Merge::start(*text.mergeSources, follow, fd);
    if (!source.merge) {
        source.problem = std::strerror(errno);
        return source;
    }
    int error = 0;
    source.loader =
        Loader::readStream(fd, true, false, readLimit(), syntaxOf(text.style), error, {}, streamSpill());
    if (!source.loader) {
        source.merge.reset();
        source.problem = std::strerror(error ? error : EIO);
        return source;
    }
    source.problem = source.merge->takeProblem().c_str();
    return source;
}

// The source by the text's kind: a filter's output, standard input, a
// merged view, or the file itself.
Source openSource(LoadedText& text, bool follow, int lastLines, const LoadContext& context)
{
    FileInfo& info = *text.fileInfo;
    if (text.mergeSources)
        return openMerged(text, follow);
    // Standard input has no name to hand a filter: it is read as it comes.
    if (hasFilter(text.style) && info.fullName.length() > 0)
        return openFilter(*text.style, info, context);
    // A stream that its name does not type is typed by its first line as
    // it arrives.
    Loader::Typer typer;
    if (text.typedByContent)
        typer = [](const char* head, std::size_t n) { return styleByContent(head, n); };
    if (text.isStandardInput())
        return openStandardInput(text.style, typer);
    return openNamedFile(info, text.style, typer, follow, lastLines);
}

bool tailApart(const LoadProgress& p)
{
    return p.tailStarts > 0;
}

// The lines there are in what progress says: every line ended so far; the
// last line while it grows at the end (an empty one before any byte), as a
// stream's and a followed file's do; once all is in, an unended last line
// unless the data is binary.
std::int64_t lineCountOf(const Loader& loader, const LoadProgress& p)
{
    const bool apart = tailApart(p);
    const std::uint64_t starts = apart ? p.tailStarts : p.starts;
    const std::uint64_t lastStart = apart ? p.tailLastStart : p.lastStart;
    const auto ended = static_cast<std::int64_t>(starts) - 1;
    const bool whole = p.state == LoadState::Complete || (loader.streaming() && p.ended());
    if (whole) {
        const char last = p.bytes > 0 ? loader.data()[p.bytes - 1] : 0;
        return ended + (!p.binary && (p.bytes == 0 || (last != '\r' && last != '\n')) ? 1 : 0);
    }
    if (p.atEnd && (loader.streaming() || apart || !p.ended()))
        return ended + (p.bytes > lastStart || ended == 0 ? 1 : 0);
    // A mapped file's line whose end is not found yet is shown as far as
    // it was looked at, as a stream's last line is.
    if (!apart && p.state == LoadState::Loading && p.scanned > lastStart)
        return ended + 1;
    return ended;
}

// The first page can be shown: it has its lines, or the last of them is
// still being looked at and already long enough for a row (no line comes
// after it for a while).
bool firstPageReady(const Loader& loader, const LoadProgress& p, std::int64_t page)
{
    if (lineCountOf(loader, p) >= page)
        return true;
    const std::uint64_t last = p.lastStart;
    const std::uint64_t reached = loader.streaming() ? p.bytes : p.scanned;
    return reached > last && reached - last >= FirstRowBytes;
}

// Why loading ended early, for the status line; "" when it did not.
CString loadProblem(const Loader& loader, const LoadProgress& p)
{
    switch (p.state) {
    case LoadState::Stopped:
        return "Reading stopped";
    case LoadState::Capped:
        return sformat(loader.streaming() ? "Reading stopped at the read limit of %s"
                                          : "Line index stopped at the read limit of %s",
                       sizeText(loader.limit()).c_str());
    case LoadState::Failed:
        if (loader.spillFailed())
            return sformat("Reading stopped: cannot write to a file in %s: %s", loader.spillDirectory().c_str(),
                           std::strerror(p.error ? p.error : EIO));
        return sformat(loader.streaming() ? "Reading stopped: %s" : "Line index stopped: %s",
                       std::strerror(p.error ? p.error : EIO));
    case LoadState::Shrank:
        return "The file shrank while it was read: * reads it again";
    case LoadState::Replaced:
        return "The file was truncated or replaced: * reads it again";
    default:
        return CString();
    }
}

} // namespace

int& standardInputDescriptor()
{
    return theStandardInput;
}

void resetStandardInput()
{
    theStandardInput = 0;
}

bool LoadedText::tailApart(const LoadProgress& p)
{
    return ::tailApart(p);
}

std::int64_t LoadedText::linesIn(const LoadProgress& p) const
{
    return lineCountOf(*loader, p);
}

bool LoadedText::firstPageIn(const LoadProgress& p, std::int64_t page) const
{
    return firstPageReady(*loader, p, page);
}

LoadedText::LoadedText(FileInfo* info) : fileInfo(info)
{
    style = styleSet().findByName(info->fullName);
    if (!style) {
        typedByContent = true;
        const std::string head = info->fullName.length() > 0 ? headOf(info->fullName) : std::string();
        style = styleByContent(head.data(), head.size());
    }
    if (hasFilter(style))
        info->piped = 1;
    // What a pipe brings is often coloured output; a file is when its
    // start holds colour sequences (catchUp looks).
    ansiColours = isStandardInput();
    ansiChosen = ansiColours;
}

LoadedText::~LoadedText()
{
    loader.reset();
    delete fileInfo;
}

bool LoadedText::isStandardInput() const
{
    return fileInfo->piped && fileInfo->fullName.length() == 0 && !mergeSources;
}

bool LoadedText::open(bool follow, int lastLines, const LoadContext& context, CString& problem)
{
    // A file's first page is there at once: its "Reading..." goes out with
    // it. A pipe may be slow to give anything, so it is told at once.
    if (!hasFilter(style))
        context.say(fileInfo->piped ? LoadSign::Working : LoadSign::Starting, "Reading...");
    Source source = openSource(*this, follow, lastLines, context);
    context.say(LoadSign::Hold);
    problem = source.problem;
    decoding = std::move(source.decoding);
    merge = std::move(source.merge);
    if (!source.loader)
        return false;
    start(std::move(source.loader));
    return true;
}

void LoadedText::openBytes(const char* bytes, std::size_t n)
{
    start(Loader::fromBytes(bytes, n, syntaxOf(style)));
}

void LoadedText::start(std::unique_ptr<Loader> started)
{
    m_lookup.clear();
    loader = std::move(started);
    data = loader->data();
    seen = LoadProgress{};
    coloursLooked = 0;
    count = 0;
    binary = 0;
}

LoadNews LoadedText::takeNews()
{
    return std::exchange(news, LoadNews{});
}

LoadedText::CaughtUp LoadedText::catchUp()
{
    CaughtUp caught;
    if (!loader)
        return caught;
    const LoadProgress p = loader->progress();
    const bool endedNow = p.ended() && !seen.ended();
    const bool wasApart = tailOnly();
    const bool wasSpilling = seen.spilling;
    if (p.bytes != seen.bytes || p.starts != seen.starts || p.state != seen.state || p.tailStarts != seen.tailStarts)
        news.changed = true;
    seen = p;
    // A stream is typed once its first line is in, before its lines are.
    if (typedByContent && loader->streaming() && loader->typed() && style != loader->typedStyle()) {
        style = loader->typedStyle();
        news.changed = true;
    }
    count = lineCountOf(*loader, p);
    caught.joined = wasApart && !tailOnly();
    if (loader->streaming() || loader->followed())
        fileInfo->size = static_cast<std::int64_t>(p.bytes);
    if (p.binary && !binary) {
        binary = 1;
        news.message = "Binary file detected...";
    }
    if (p.spilling && !wasSpilling) {
        const std::string what = isStandardInput() ? "Standard input"
                                 : hasFilter(style) ? "The filter's output"
                                 : decoding         ? "The text of " + std::string(fileInfo->name)
                                                    : std::string(fileInfo->name);
        news.message = sformat("%s beyond %s goes to an unlinked file in %s", what.c_str(),
                               sizeText(loader->spillAfter()).c_str(), loader->spillDirectory().c_str());
    }
    // The encoding comes from the start of the data, or from all of it
    // when it is shorter; a stream decides on what arrived first.
    if (!encodingChosen && (p.bytes > 0 || p.ended())) {
        encoding = encodingFor(data, static_cast<std::int64_t>(p.bytes));
        encodingChosen = true;
    }
    if (!ansiChosen)
        lookForColours(p);
    if (endedNow) {
        caught.ended = true;
        news.problem = loadProblem(*loader, p);
        // A compressed file that broke: what came before is shown.
        if (news.problem.length() == 0 && decoding)
            news.problem = decoding->problem();
        if (news.problem.length() == 0 && merge)
            news.problem = merge->takeProblem().c_str();
    }
    return caught;
}

bool LoadedText::tailOnly() const
{
    return loader && tailApart(seen);
}

std::int64_t LoadedText::linesBefore() const
{
    return tailOnly() ? std::max<std::int64_t>(static_cast<std::int64_t>(seen.starts) - 1, 0) : 0;
}

std::uint64_t LoadedText::foundStarts() const
{
    return tailOnly() ? seen.tailStarts : seen.starts;
}

const LineIndex& LoadedText::lineIndex() const
{
    return tailOnly() ? *loader->tail() : loader->index();
}

void LoadedText::stopLoading()
{
    if (loader)
        loader->stop();
}

bool LoadedText::waitFor(const std::function<bool(const LoadProgress&)>& done, const LoadContext& context)
{
    context.say(LoadSign::Working, "Scanning...");
    while (!loader->waitFor(done, WaitStepMs) && !loader->progress().ended())
        if (context.stopped())
            return false;
    return true;
}

CString LoadedText::loadingText() const
{
    if (!loading())
        return CString();
    if (seen.state == LoadState::Waiting)
        return "Waiting for a writer...";
    // What counts toward the read limit: the bytes and their line index.
    if (loader->streaming())
        return sformat("Reading... %s (Ctrl+C stops)", sizeText(seen.memory).c_str());
    return "Scanning...";
}

void LoadedText::release()
{
    loader.reset();
    m_lookup.clear();
    decoding.reset();
    merge.reset();
    data = nullptr;
    count = 0;
    seen = LoadProgress{};
}

LineText LoadedText::line(std::int64_t i) const
{
    LineText text;
    if (!loader || i < 0 || i >= count)
        return text;
    const LineLookup::Source source = lineSource();
    const auto at = static_cast<std::uint64_t>(i);
    const std::uint64_t start = m_lookup.offset(source, at);
    // The last line of a mapped file still being looked at ends, for now,
    // where the looking is.
    std::uint64_t end = loading() && !loader->streaming() && !tailOnly()
                            ? std::max<std::uint64_t>(seen.scanned, start)
                            : seen.bytes;
    if (static_cast<std::uint64_t>(i) + 1 < foundStarts()) {
        // The next line begins after this one's end: one byte, or a CR LF.
        const std::uint64_t next = m_lookup.nextOffset(source, at);
        end = next - 1;
        if (next >= start + 2 && data[next - 1] == '\n' && data[next - 2] == '\r')
            end = next - 2;
    } else if (loading() && end > start && data[end - 1] == '\r') {
        // A CR that ends what arrived so far waits for a possible LF.
        --end;
    }
    text.text = data + start;
    text.length = static_cast<std::size_t>(std::max(end, start) - start);
    // Layout and syntax do not count in binary data; its first lines may
    // have been found before the NUL that made it binary. Only bytes take
    // the layout codes with their top bit set; UTF-8 and Latin-1 share the
    // states of the codes themselves.
    if (!binary)
        text.state = LineIndex::unpackState(m_lookup.states(source, at), encoding != TextEncoding::Bytes);
    return text;
}

std::int64_t LoadedText::lineStart(std::int64_t i) const
{
    if (!loader || count == 0)
        return 0;
    i = std::clamp<std::int64_t>(i, 0, count - 1);
    return static_cast<std::int64_t>(m_lookup.offset(lineSource(), static_cast<std::uint64_t>(i)));
}

LineLookup::Source LoadedText::lineSource() const
{
    LineLookup::Source source;
    source.index = &lineIndex();
    source.data = data;
    source.bytes = seen.bytes;
    source.lines = foundStarts();
    source.ended = seen.ended();
    return source;
}

std::int64_t LoadedText::lineHolding(std::int64_t offset) const
{
    if (!loader || count == 0)
        return -1;
    // The last line starting at or before offset.
    const std::int64_t low = offset < 0 ? 0
                             : std::min<std::int64_t>(count - 1, static_cast<std::int64_t>(m_lookup.lineHolding(
                                                                      lineSource(), static_cast<std::uint64_t>(offset))));
    const LineText last = line(low);
    if (low == count - 1 && offset > (last.text - data) + static_cast<std::int64_t>(last.length))
        return binary ? -1 : low;
    return low;
}

int LoadedText::changedOnDisk()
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
    if (!namesAreUtf8() || !data)
        return TextEncoding::Bytes;
    const auto sample = static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(size, 0),
                                                                        EncodingSampleBytes));
    return readsAsUtf8(data, sample) ? TextEncoding::Utf8 : TextEncoding::Bytes;
}

void LoadedText::setEncoding(TextEncoding e)
{
    encoding = e;
    encodingChosen = true;
}

// Coloured output saved to a file shows its colours as a pipe's does: the
// first SGR sequence in the first 64 KiB turns them on; none there (or
// binary data) leaves them off. What arrived since the last look is looked
// at, with the end of the last look, where a sequence may have been cut.
void LoadedText::lookForColours(const LoadProgress& p)
{
    const std::uint64_t sample = std::min<std::uint64_t>(p.bytes, EncodingSampleBytes);
    const std::uint64_t from = coloursLooked > MaxSgrLength ? coloursLooked - MaxSgrLength : 0;
    if (p.binary) {
        ansiChosen = true;
    } else if (sample > from && holdsSgrSequence(data + from, static_cast<std::size_t>(sample - from))) {
        ansiColours = true;
        ansiChosen = true;
        news.changed = true;
    } else {
        coloursLooked = sample;
        ansiChosen = sample >= EncodingSampleBytes || p.ended();
    }
}
