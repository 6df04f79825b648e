#pragma once

#include "decoder.h"
#include "fileinfo.h"
#include "fsops.h"
#include "loader.h"
#include "merge.h"
#include "settings.h"

#include <pellix/cstring.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct Style;

// The state at the start of a line: layout attributes, or syntax that carries over.
enum LineStart : std::int32_t {
    None = 0,
    Bold = 1,
    Underline = 2,
    BoldUnderline = 3,
    InComment = 4,
    InDirective = 5,
};

// One line's text where it lies in the buffer's data: length bytes, no
// NUL among them, its end not included; and the state it begins in.
struct LineText {
    const char* text = "";
    std::size_t length = 0;
    std::int32_t state = None;
};

// What loading found to tell: why nothing could be read, or a problem after
// partial data ("Bad pipe", a failing filter's first error line, a read
// error), shown as an error by the caller; empty when there is none.
struct LoadResult {
    CString problem;
};

// What catching up with loading in the background brought: whether there is
// more to show, a message ("Binary file detected...") and a problem to show
// as an error that stays (reading stopped, failed or capped).
struct LoadNews {
    bool changed = false;
    CString message;
    CString problem;
};

// Thrown when the terminal cannot be had back after standard input was read:
// the program cannot go on. The main routine leaves the terminal, writes the
// message to the standard error stream and ends.
struct LostTerminal {
    const char* message;
};

// What loading tells whoever shows it, with a text where it has one.
enum class LoadSign {
    Working, // work under way that stays told until the next sign ("Reading...")
    Starting, // the same for work that is mostly over at once: seen with the next frame
    Failed,  // an error ("Failed to create pipe")
    Hold,    // what is told stays a while before the banner comes back
    Done,    // the work is over: the banner back, then the message (if any), held a while
    Message, // a message ("Binary file detected...")
};

// What loading and the waits for it are given by the screen they load for:
// a stop check asked often while they wait (Esc, Ctrl+C, a quit signal), as
// the file operations take one; where they tell how it goes; how a style's
// filter is run with the terminal lent to it; and the page of the terminal
// (rows, columns; 0 keeps the page the view has). Loading itself never
// draws nor reads keys. Unset parts do nothing.
struct LoadContext {
    fsops::StopCheck stop;
    std::function<void(LoadSign sign, const char* text)> tell;
    std::function<void(const std::function<void()>& run)> lendTerminal;
    int pageRows = 0;
    int pageColumns = 0;

    bool stopped() const { return stop && stop(); }
    void say(LoadSign sign, const char* text = "") const
    {
        if (tell)
            tell(sign, text);
    }
};

// The text of one file as loaded: its description, its bytes (mapped where
// they lie, or read from a stream into memory), the index of its lines (both
// made by a loader in the background), how it is typed and decoded, and
// what the loader has published as of the last catchUp, so that the lines
// stay the same while a key is handled.
class LoadedText {
public:
    explicit LoadedText(FileInfo* info); // takes ownership
    ~LoadedText();
    LoadedText(const LoadedText&) = delete;
    LoadedText& operator=(const LoadedText&) = delete;

    // Opens the text's source (a style's filter, whose output is read whole
    // with the terminal lent to it; standard input; the file, mapped or
    // read as a stream, or followed at its end with its last lastLines lines
    // found back from it) and holds the loader it reads with. False with
    // why when it could not; a problem after partial data comes too.
    bool open(bool follow, int lastLines, const LoadContext& context, CString& problem);
    // Holds the loader of bytes handed over whole.
    void openBytes(const char* bytes, std::size_t n);
    // Drops the loader and its bytes.
    void release();
    // Whether the file on disk differs from what its description says; the
    // description takes what it has now.
    int changedOnDisk();
    bool isLoaded() const { return loader != nullptr; }
    // Read from standard input: piped, and no file name.
    bool isStandardInput() const;

    // What catching up with the loader found beside its news: a followed
    // file's last lines joined the index (the page moves with them), and
    // loading ended.
    struct CaughtUp {
        bool joined = false;
        bool ended = false;
    };
    // Takes in what the loader did since the last call; its news waits in
    // news until taken.
    CaughtUp catchUp();
    LoadNews takeNews();
    // Loading (or waiting for a writer) still goes on.
    bool loading() const { return loader && !seen.ended(); }
    // Stops loading, keeping what arrived.
    void stopLoading();
    // Waits until done says the loader's progress is far enough or loading
    // ended, in short steps, asking the stop check between them and telling
    // "Scanning..." while it waits; false when stopped. It does not catch
    // up.
    bool waitFor(const std::function<bool(const LoadProgress&)>& done, const LoadContext& context);
    // The lines there are in what a progress of the loader says, and
    // whether it shows a followed file's tail apart from the index.
    std::int64_t linesIn(const LoadProgress& p) const;
    static bool tailApart(const LoadProgress& p);
    // The first page of page lines can be shown as of p: it has its lines,
    // or the last of them is already long enough for a row.
    bool firstPageIn(const LoadProgress& p, std::int64_t page) const;
    // A followed file's last lines, found back from its end, are the
    // text's lines until the lines from its start reach them: line 0 is
    // then the first of them, and their numbers in the file are not known
    // yet (at least linesBefore() lines come before them).
    bool tailOnly() const;
    std::int64_t linesBefore() const;
    // What the status line says of the loading while it goes on, "" when
    // it does not.
    CString loadingText() const;
    // The lines as last caught up with.
    LineText line(std::int64_t i) const;
    std::int64_t lineStart(std::int64_t i) const;
    // The line that holds the byte at offset (the last line starting at or
    // before it); -1 for a byte past every line (after a binary file's last
    // line end).
    std::int64_t lineHolding(std::int64_t offset) const;
    // The bytes readable now.
    std::int64_t bytes() const { return static_cast<std::int64_t>(seen.bytes); }
    // The index the lines are read from (the tail's while tailOnly), and
    // the line starts found in it as last caught up with.
    const LineIndex& lineIndex() const;
    std::uint64_t foundStarts() const;
    // Shows the text in another encoding from now on; the index keeps the
    // line-start states of both kinds, so nothing is read again.
    void setEncoding(TextEncoding e);

    FileInfo* fileInfo;
    std::unique_ptr<Loader> loader;
    // A compressed file decoded in the background for the loader; null for
    // any other text.
    std::shared_ptr<BackgroundDecoding> decoding;
    // A merged view: the files it merges (given when it is made), and the
    // merge at work while it is loaded (its lines' origins); null for any
    // other text.
    std::shared_ptr<const std::vector<MergeSource>> mergeSources;
    std::shared_ptr<Merge> merge;
    // The loader's bytes; null while not loaded.
    const char* data = nullptr;
    std::int64_t count = 0;
    std::int32_t binary = 0;
    Style* style = nullptr;
    // No extension or name typed the file: its first line does (a stream's
    // as it arrives), else the default style.
    bool typedByContent = false;
    // How the text's bytes are shown: decided when it is first loaded, from
    // the default encoding and the start of the file, or chosen with setEncoding.
    TextEncoding encoding = TextEncoding::Bytes;
    bool encodingChosen = false;
    // The colour sequences of coloured output (SGR and erase in line) change
    // the colours of the text after them and take no cells; off, they show
    // as the bytes they are. On at first for standard input, and for other
    // text once an SGR sequence is seen in its first 64 KiB (a stream's as
    // they arrive); chosen once that is decided or E has changed it, and
    // kept over a reload. Up to coloursLooked the start was looked at.
    bool ansiColours = false;
    bool ansiChosen = false;
    std::uint64_t coloursLooked = 0;
    // The loader's progress as of the last catchUp, and its news not taken yet.
    LoadProgress seen;
    LoadNews news;

private:
    void start(std::unique_ptr<Loader> started);
    void lookForColours(const LoadProgress& p);
    // What the lines are read from as last caught up with.
    LineLookup::Source lineSource() const;

    // The blocks of lines looked at last.
    mutable LineLookup m_lookup;
};

// The descriptor that standard input is read from: 0, or a pipe that a test
// hands in. The text reads it in the background and closes it at its end;
// descriptor 0 is reopened on the terminal as soon as reading begins.
int& standardInputDescriptor();
// As at start: descriptor 0.
void resetStandardInput();

// The encoding a text of data (size bytes) is first shown in: the default,
// unless the default is UTF-8 and names are not shown as UTF-8 (the
// locale's character set), or the first 64 KiB do not read as UTF-8
// (readsAsUtf8: nearly all of their non-ASCII characters well formed); then
// bytes.
TextEncoding encodingFor(const char* data, std::int64_t size);
constexpr std::size_t EncodingSampleBytes = 64 * 1024;
