#include "program.h"

#include "painter.h"
#include "console.h"
#include "filebuffer.h"
#include "globalcommands.h"
#include "goto.h"
#include "keys.h"
#include "screen.h"
#include "view.h"
#include "pathname.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"
#include "mergedview.h"
#include "clock.h"
#include "config.h"
#include "filelist.h"
#include "fileman.h"
#include "places.h"
#include "screenlock.h"
#include "search.h"
#include "style.h"
#include "utf8.h"

#include <pellix/date.h>
#include <pellix/dir.h>
#include <pellix/time.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

CString theStartNotice;
std::string thePlacesNotice;

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool nameExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::string configDirectory()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/vdr";
    return userHomeDirectory() + "/.config/vdr";
}

ProgramFiles deriveProgramFiles(const char* programPath)
{
    const std::string path = programPath ? programPath : "vdr";
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the file name's own extension is replaced; a dot in a folder name is not one.
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);

    // The share folders of the prefix the program stands in, as "make install
    // PREFIX=..." lays them out beside bin/, and of the prefix it was built for.
    auto fromHere = [&](const char* relative) {
        return std::filesystem::path(folder + "/" + relative).lexically_normal().string();
    };
    auto firstExisting = [&](const std::string& fileName, const std::string& installedHere,
                             const char* installed) {
        for (const std::string& place : {configDirectory(), folder, installedHere, std::string(installed)})
            if (exists(place + "/" + fileName))
                return CString((place + "/" + fileName).c_str());
        return CString((folder + "/" + fileName).c_str());
    };

    ProgramFiles files;
    const std::string dataHere = fromHere(VDR_DATADIR_FROM_BINDIR);
    files.helpText = firstExisting(name + ".hlp", dataHere, VDR_INSTALL_DATADIR);
    files.helpBook = firstExisting(name + ".1", fromHere(VDR_MANDIR_FROM_BINDIR), VDR_INSTALL_MANDIR);
    files.styles = firstExisting(name + ".set", dataHere, VDR_INSTALL_DATADIR);
    const std::string saved = configDirectory() + "/" + name + ".ini";
    files.settingsSave = saved.c_str();
    files.settingsRead = exists(saved) ? CString(saved.c_str()) : CString((folder + "/" + name + ".ini").c_str());
    const std::string savedEncoding = configDirectory() + "/" + name + ".enc";
    files.encodingSave = savedEncoding.c_str();
    files.encodingRead = exists(savedEncoding) ? CString(savedEncoding.c_str())
                                               : CString((folder + "/" + name + ".enc").c_str());
    const std::string savedColours = configDirectory() + "/" + name + ".col";
    files.coloursSave = savedColours.c_str();
    files.coloursRead = exists(savedColours) ? CString(savedColours.c_str())
                                             : CString((folder + "/" + name + ".col").c_str());
    const std::string config = configDirectory() + "/" + name + ".conf";
    files.config = exists(config) ? CString(config.c_str()) : CString((folder + "/" + name + ".conf").c_str());
    return files;
}

CString& startNotice() { return theStartNotice; }

void resetProgram()
{
    theStartNotice = "";
    thePlacesNotice.clear();
}

std::string& placesNotice() { return thePlacesNotice; }

namespace {

bool alreadyLoaded(const LinkedList<FileBuffer>& list, const CString& fullName)
{
    ListIterator<FileBuffer> it(list);
    for (FileBuffer* b = it.first(); b; b = it.next())
        if (b->text.fileInfo->fullName == fullName)
            return true;
    return false;
}

// A pipe or a device named on the command line (as "vdr <(command)" gives) is
// read to its end like standard input, under the name it was given.
void addStream(const char* argument, LinkedList<FileBuffer>& list)
{
    if (alreadyLoaded(list, argument))
        return;
    auto* info = new FileInfo;
    const CString path(argument);
    const int slash = path.posr('/');
    info->name = slash ? CString(static_cast<const char*>(path) + slash) : path;
    info->dirName = slash ? CString(SubCString(const_cast<CString&>(path), 1, slash - 1)) : CString(".");
    info->fullName = path;
    info->time = Time(static_cast<long>(::time(nullptr)));
    info->date = Date(static_cast<long>(::time(nullptr)));
    info->piped = 1;
    list.append(new FileBuffer(info));
}

// A file named exactly; 0, or the errno that says why it gave nothing.
int addNamedFile(const char* argument, const struct stat& st, LinkedList<FileBuffer>& list)
{
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        addStream(argument, list);
        return 0;
    }
    // A socket cannot be opened (what the system says then); a block device
    // is a system entry, which a listing skips too.
    if (!S_ISREG(st.st_mode))
        return ENXIO;
    FileInfo* info = infoFromPath(argument);
    if (!info)
        return errno;
    if (alreadyLoaded(list, info->fullName))
        delete info;
    else
        list.append(new FileBuffer(info));
    return 0;
}

// The files an argument matches as a pattern; how many it matched (those
// already loaded included).
int addMatches(const char* argument, LinkedList<FileBuffer>& list)
{
    CString dir;
    CString pattern;
    if (!splitPath(CString(argument), dir, pattern))
        return 0;
    Directory listing(dir);
    const int n = listing.fill(pattern);
    // Files load in name order, as a shell would expand the pattern.
    listing.sort(nullptr);
    int matched = 0;
    for (int i = 0; i < n; ++i) {
        Dirent& entry = listing[i];
        if (entry.mode() & (FileDirectory | FileHidden | FileSystem))
            continue;
        ++matched;
        FileInfo* info = infoFromEntry(entry);
        if (alreadyLoaded(list, info->fullName))
            delete info;
        else
            list.append(new FileBuffer(info));
    }
    return matched;
}

} // namespace

int addFiles(const char* argument, LinkedList<FileBuffer>& list)
{
    // An empty word names nothing; as a pattern it would stand for the
    // current directory.
    if (!*argument)
        return ENOENT;
    // A file of that very name comes before the pattern: 'x[1].txt' or
    // 'a\b.txt' is that file when it exists.
    struct stat st;
    const bool named = ::stat(argument, &st) == 0;
    const int notNamed = named ? 0 : errno;
    if (named && !S_ISDIR(st.st_mode))
        return addNamedFile(argument, st, list);
    // A directory stands for all of its files, as the pattern "*" in it.
    if (addMatches(argument, list) > 0)
        return 0;
    return named ? EISDIR : notNamed;
}

namespace {

bool stdinRedirected()
{
    struct stat st;
    return ::fstat(STDIN_FILENO, &st) == 0 && !S_ISCHR(st.st_mode);
}

void appendStdin(LinkedList<FileBuffer>& list)
{
    auto* info = new FileInfo;
    info->name = "<stdin>";
    info->time = Time(static_cast<long>(::time(nullptr)));
    info->date = Date(static_cast<long>(::time(nullptr)));
    info->piped = 1;
    list.append(new FileBuffer(info));
}

// A single word that names a directory: the file itself when one of that
// name is a directory, else what the path functions make of the word.
bool directoryNamed(const std::string& word, CString& directory)
{
    if (word.empty())
        return false;
    struct stat st;
    char real[PATH_MAX];
    if (::stat(word.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::realpath(word.c_str(), real)) {
        directory = real;
        return true;
    }
    return isDir(CString(word.c_str()), directory) != 0;
}

// The styles file: read, or a notice of why it was not; 0, or the exit code
// of a syntax error.
int readStyles(const CString& path)
{
    std::string notice;
    const int fd = openSettingsFile(path, notice);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (!file) {
        if (fd >= 0) {
            notice = std::string(path) + ": " + std::strerror(errno);
            ::close(fd);
        }
        const char* slash = std::strrchr(path, '/');
        const char* name = slash ? slash + 1 : static_cast<const char*>(path);
        // A notice already waiting (the encoding file's or vdr.conf's) is the one shown.
        if (startNotice().length() == 0)
            startNotice() = notice.empty() ? sformat("No styles file %s found: no colours or filters", name)
                                           : CString(notice.c_str());
        return 0;
    }
    const StyleSet::LoadResult styles = styleSet().load(file, path);
    std::fclose(file);
    if (!styles.ok) {
        // The path may come from the environment: no control reaches the terminal.
        std::string error(styles.error);
        const bool ended = !error.empty() && error.back() == '\n';
        std::fputs((printableText(ended ? error.substr(0, error.size() - 1) : error) + (ended ? "\n" : "")).c_str(),
                   stderr);
        return 3;
    }
    return 0;
}

void showStartNotice()
{
    if (startNotice().length() > 0)
        StatusLine::showError(startNotice());
    startNotice() = "";
}

} // namespace

CommandLine readCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (options && word == "--") {
            options = false;
        } else if (options && word == "--help") {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (options && word == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        } else if (options && word == "--follow") {
            line.start.follow = true;
        } else if (options && word == "--merge") {
            line.merge = true;
        } else if (options && (word == "--resume" || (word == "-r" && !nameExists(word)))) {
            line.resume = true;
        } else if (options && word == "--no-places") {
            line.noPlaces = true;
        } else if (options && word == "-h" && !nameExists(word)) {
            // Asked for help the way many programs take it; a file of that
            // name is still viewed, as any existing name is.
            line.action = CommandLine::Action::HelpHint;
            return line;
        } else if (options && word.size() > 2 && word.compare(0, 2, "+/") == 0) {
            line.start = StartPlace{0, word.substr(2), line.start.follow};
        } else if (options && word.size() > 1 && word[0] == '+' &&
                   word.find_first_not_of("0123456789", 1) == std::string::npos) {
            line.start = StartPlace{std::strtoll(word.c_str() + 1, nullptr, 10), "", line.start.follow};
        } else {
            line.words.push_back(word);
        }
    }
    return line;
}

const char* usageText()
{
    return "Usage: vdr [OPTION]... [FILE | PATTERN]...\n"
           "       vdr DIRECTORY\n"
           "       COMMAND | vdr [OPTION]... [FILE | PATTERN]...\n"
           "Shows files in the whole terminal, as text or as a hex dump. With a directory,\n"
           "or with nothing to view, it opens its file manager.\n"
           "\n"
           "A word that names an existing file opens that file; any other word is a\n"
           "pattern (* ? [...]), best quoted so that vdr rather than the shell expands it.\n"
           "A name that gives no file is reported on standard error.\n"
           "With standard output not a terminal (a pipe, a file), the files, or standard\n"
           "input when none is named, are copied there as they are, as cat does.\n"
           "A file opened again opens where its view was left, in this run or a later one\n"
           "(the places are kept in $XDG_STATE_HOME/vdr/places).\n"
           "\n"
           "  +N            start at line N of the first file\n"
           "  +/TEXT        start at the first line holding TEXT, which n then finds again\n"
           "  --follow      start on the end of the first file and show what is added to\n"
           "                it as it is written, a rotated log again by its name (T in the\n"
           "                program; any key stops it); with several files, follow them\n"
           "                all (Alt+T: the moving and the file keys go on following)\n"
           "  --merge       show the files merged into one view by the times of their\n"
           "                lines, first and beside them (Alt+M in the program); with\n"
           "                --follow, new lines come in as they are written\n"
           "  -r, --resume  start with the last run's files, each where it was left, the\n"
           "                same one shown, and its file manager's folder\n"
           "  --no-places   neither take nor keep the place where each file was left\n"
           "  --help        show this help and end\n"
           "  --version     show the version and end\n"
           "  --            end of the options: every word after it is a file name\n"
           "\n"
           "In the program, ? shows the keys and F1 the manual page (man vdr).\n";
}

const char* helpHintText()
{
    return "vdr: unknown option -h; try --help\n";
}

namespace {

// Copying to standard output in a pipe: what was copied, and how writing went.
class OutputCopy {
public:
    // Copies what the descriptor gives to its end; a read error is named
    // with label. False once writing has failed.
    bool copy(int fd, const std::string& label)
    {
        m_copied = true;
        for (;;) {
            const ssize_t n = ::read(fd, m_buffer.data(), m_buffer.size());
            if (n == 0)
                return true;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                tell(label, std::strerror(errno));
                return true;
            }
            if (!writeAll(static_cast<std::size_t>(n)))
                return false;
        }
    }

    // Opens the file (a FIFO waits for its writer, as cat's does) and copies it.
    bool copyFile(const char* path, const std::string& label)
    {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            tell(label, std::strerror(errno));
            return true;
        }
        const bool written = copy(fd, label);
        ::close(fd);
        return written;
    }

    static void tell(const std::string& label, const char* reason)
    {
        std::fprintf(stderr, "vdr: %s: %s\n", printableText(label).c_str(), reason);
    }

    bool copied() const { return m_copied; }
    // The exit code after writing failed: the reader that went away ends
    // the program quietly, as SIGPIPE would; any other failure is named.
    int failure() const
    {
        if (m_writeError == EPIPE)
            return 128 + SIGPIPE;
        std::fprintf(stderr, "vdr: write error: %s\n", std::strerror(m_writeError));
        return 1;
    }

private:
    bool writeAll(std::size_t length)
    {
        for (std::size_t done = 0; done < length;) {
            const ssize_t n = ::write(STDOUT_FILENO, m_buffer.data() + done, length - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_writeError = n < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::vector<char> m_buffer = std::vector<char>(256 * 1024);
    bool m_copied = false;
    int m_writeError = 0;
};

} // namespace

int copyToOutput(const std::vector<std::string>& words)
{
    OutputCopy out;
    if (words.empty()) {
        if (!stdinRedirected()) {
            std::fputs("vdr: nothing to copy: name a file, or pipe something in (try --help)\n", stderr);
            return 1;
        }
        if (!out.copy(STDIN_FILENO, "<stdin>"))
            return out.failure();
        return 0;
    }
    // The files of each word are found as a run would find them, and each
    // is copied before the next word is looked at.
    LinkedList<FileBuffer> list;
    for (const std::string& word : words) {
        struct stat st;
        const bool named = !word.empty() && ::stat(word.c_str(), &st) == 0;
        // A directory is no text to copy (the file manager would show it).
        if (named && S_ISDIR(st.st_mode)) {
            OutputCopy::tell(word, std::strerror(EISDIR));
            continue;
        }
        auto* const before = list.tail();
        if (const int error = addFiles(word.c_str(), list)) {
            OutputCopy::tell(word, std::strerror(error));
            continue;
        }
        for (auto* node = before ? before->next : list.head(); node; node = node->next) {
            const FileInfo& info = *node->item->text.fileInfo;
            // A file named exactly is named as it was typed.
            const std::string label = named ? word : std::string(static_cast<const char*>(info.fullName));
            if (!out.copyFile(info.fullName, label))
                return out.failure();
        }
    }
    return out.copied() ? 0 : 1;
}

StartPlan planStart(const std::vector<std::string>& words, LinkedList<FileBuffer>& list)
{
    StartPlan plan;
    const bool redirected = stdinRedirected();
    if (redirected)
        appendStdin(list);
    // A directory, or nothing at all to view, opens the file manager as the
    // home screen.
    if (words.size() == 1 && directoryNamed(words[0], plan.directory)) {
        plan.home = true;
        return plan;
    }
    if (words.empty() && !redirected) {
        plan.home = true;
        return plan;
    }
    for (const std::string& word : words)
        if (const int error = addFiles(word.c_str(), list))
            plan.missing.push_back(word + ": " + std::strerror(error));
    return plan;
}

StartPlan planResume(const std::vector<std::string>& words, LinkedList<FileBuffer>& list)
{
    const LastRun* run = keepingPlaces() ? lastRun() : nullptr;
    if (!run) {
        StartPlan plan = planStart(words, list);
        plan.missing.insert(plan.missing.begin(), keepingPlaces() ? "--resume: no earlier run to resume"
                                                                  : "--resume: places are not kept");
        return plan;
    }
    StartPlan plan;
    plan.resumed = true;
    if (stdinRedirected())
        appendStdin(list);
    for (std::size_t i = 0; i < run->files.size(); ++i) {
        const std::string& file = run->files[i];
        struct stat st;
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            plan.missing.push_back(file + ": no longer exists");
            continue;
        }
        if (static_cast<int>(i) == run->shown)
            plan.shown = list.count();
        addFiles(file.c_str(), list);
    }
    for (const std::string& word : words)
        if (const int error = addFiles(word.c_str(), list))
            plan.missing.push_back(word + ": " + std::strerror(error));
    if (list.count() == 0) {
        plan.home = true;
        if (directoryNamed(run->folder, plan.directory) == false)
            plan.directory = "";
    } else {
        plan.homeBehind = run->home;
    }
    return plan;
}

void takePlaces(bool wanted)
{
    keepingPlaces() = wanted && placesSetting();
    if (!keepingPlaces())
        return;
    if (const std::string notice = readPlaces(); !notice.empty() && startNotice().length() == 0)
        startNotice() = notice.c_str();
}

bool addMergedView(LinkedList<FileBuffer>& list, bool follow)
{
    std::vector<std::string> paths;
    ListIterator<FileBuffer> it(list);
    for (FileBuffer* b = it.first(); b; b = it.next())
        if (!b->text.fileInfo->piped && b->text.fileInfo->fullName.length() > 0)
            paths.emplace_back(static_cast<const char*>(b->text.fileInfo->fullName));
    if (paths.empty())
        return false;
    FileBuffer* merged = newMergedBuffer(paths, follow);
    if (FileBuffer* first = list.at(0))
        list.insertBefore(first, merged);
    else
        list.append(merged);
    return true;
}

bool nothingToView(const StartPlan& plan, const LinkedList<FileBuffer>& list)
{
    return !plan.home && list.count() == 0;
}

int checkScreenSize(int width, int height)
{
    if (width < 80) {
        std::fputs("Vidrel cannot work in less than 80 column mode\r\n", stderr);
        return 3;
    }
    if (height < 5) {
        std::fputs("Vidrel cannot work in less than 5 row mode\r\n", stderr);
        return 3;
    }
    return 0;
}

int startUp(const char* programPath)
{
    startDirectory() = queryCurrentDir(0);
    setLeaveDirectory(startDirectory());
    programFiles() = deriveProgramFiles(programPath);
    // When several files have something to say, the first one's notice stands.
    startNotice() = "";
    if (std::string notice; !readSettings(programFiles().settingsRead, notice))
        startNotice() = notice.c_str();
    if (std::string notice; !readEncodingSetting(programFiles().encodingRead, notice) && startNotice().length() == 0)
        startNotice() = notice.c_str();
    if (std::string notice; !readColourSettings(programFiles().coloursRead, notice) && startNotice().length() == 0)
        startNotice() = notice.c_str();
    if (std::string notice; !readConfigFile(programFiles().config, notice) && startNotice().length() == 0)
        startNotice() = notice.c_str();
    return readStyles(programFiles().styles);
}

namespace {

const struct {
    const char* name;
    DirentCompare compare;
} SortNames[] = {
    {"name", compareByName}, {"extension", compareByExtension}, {"date", compareByDate}, {"size", compareBySize}};

// The last run's file manager made again: its folder (when it is still
// one), FileSpec and sort. False when it is not made.
bool resumeFileManager()
{
    const LastRun* run = lastRun();
    CString folder;
    if (!run || run->folder.empty() || !directoryNamed(run->folder, folder))
        return false;
    for (const auto& sort : SortNames)
        if (run->sort == sort.name)
            sortCompare() = sort.compare;
    sortAscending() = run->ascending;
    startFileManager(folder);
    FileManager& manager = *fileManagerOfRun();
    manager.fileSpec = run->fileSpec.c_str();
    manager.reread();
    return true;
}

// The end of the run: every file's place kept, and the run itself for one
// that resumes it.
void keepRunPlaces()
{
    if (!keepingPlaces())
        return;
    BufferList& list = session();
    LastRun run;
    int index = 0;
    ListIterator<FileBuffer> it(list.buffers);
    for (FileBuffer* b = it.first(); b; b = it.next(), ++index) {
        keepPlace(*b);
        const FileInfo& info = *b->text.fileInfo;
        if (info.piped || info.fullName.length() == 0)
            continue;
        if (index == list.current)
            run.shown = static_cast<int>(run.files.size());
        run.files.emplace_back(static_cast<const char*>(info.fullName));
    }
    run.home = list.home;
    if (const FileManager* manager = fileManagerOfRun()) {
        run.folder = static_cast<const char*>(manager->path);
        run.fileSpec = static_cast<const char*>(manager->fileSpec);
        for (const auto& sort : SortNames)
            if (sortCompare() == sort.compare)
                run.sort = sort.name;
        run.ascending = sortAscending();
    }
    savePlaces(&run, thePlacesNotice);
}

// The file manager at home comes back only with a file viewed; then, or
// from the start, the view of the session's buffers until a key leaves.
// False when there is nothing to view.
bool viewUntilLeaving(const StartPlan& plan)
{
    BufferList& list = session();
    // The clock has nothing to show before its first tick: its thread
    // starts once the first frame is out.
    Console::afterNextFrame(ClockThread::start);
    const bool resumedFileManager = plan.resumed && resumeFileManager();
    if (plan.home) {
        list.home = true;
        if (!resumedFileManager)
            startFileManager(plan.directory);
        enterFileManager(1);
    }
    list.home = list.home || plan.homeBehind;
    if (list.count() == 0)
        return false;
    // The file the file manager viewed stays on view. Its name is up while
    // it is read.
    ViewScreen view;
    if (list.current < 0)
        list.current = std::clamp(plan.shown, 0, list.count() - 1);
    const bool placed = plan.start.follow || plan.start.line > 0 || !plan.start.search.empty();
    if (FileBuffer* first = list.buffers.at(list.current); first && placed) {
        // A start that says where to go takes all of the file's kept
        // place but its page.
        first->keptPlaceUse = FileBuffer::KeptPlaceUse::AllButPage;
        // A file followed from the start is loaded at its end at once.
        first->following = plan.start.follow;
    }
    view.paint(PaintStatus | PaintTitle);
    apply(view, loaded(list.show(list.current, loadContext()), PaintAll));
    if (FileBuffer* first = list.currentBuffer()) {
        // Several files are followed all at once; a merged view follows its own.
        if (plan.start.follow && list.count() > 1 && !isMerged(*first))
            apply(view, followEveryBuffer());
        else if (plan.start.follow)
            apply(view, followEnd(*first));
        else if (plan.start.line > 0)
            apply(view, startAtLine(*first, plan.start.line));
        else if (!plan.start.search.empty())
            apply(view, startAtMatch(*first, plan.start.search.c_str()));
    }
    runScreen(view);
    return true;
}

} // namespace

int runViewer(const StartPlan& plan)
{
    Console::setBrightBackground();
    if (!ScreenLock::create()) {
        std::fputs("Vidrel: failed to initialise synchronization semaphore\r\n", stderr);
        return 1;
    }
    Console::setCursorShape(CursorShape::Hidden);
    // Loading in the background wakes the key loop with its news.
    Loader::setWake(&Console::wake);

    BufferList& list = session();
    list.current = -1;
    list.home = false;

    // The notice lands on whatever the first screen is, the file manager's too.
    if (startNotice().length() == 0 && !plan.missing.empty()) {
        startNotice() = plan.missing.front().c_str();
        if (plan.missing.size() > 1)
            startNotice() = startNotice() + sformat(" (and %d more)", static_cast<int>(plan.missing.size() - 1));
    }
    if (startNotice().length() > 0)
        Console::atNextKey(showStartNotice);

    int code = 0;
    try {
        if (!viewUntilLeaving(plan)) {
            ScreenLock::acquire();
            leaveProgram(Key::Esc);
            code = 1;
        }
    } catch (const LeaveRequest& leave) {
        ScreenLock::acquire();
        leaveProgram(leave.key);
    } catch (const LostTerminal& lost) {
        ScreenLock::acquire();
        leaveProgram(Key::AltX);
        std::fputs(lost.message, stderr);
        code = 1;
    }
    keepRunPlaces();
    list.clear();
    endFileManager();
    return code;
}

int runViewer(int argc, char** argv)
{
    session().clear();
    const StartPlan plan = planStart(std::vector<std::string>(argv + 1, argv + argc), session().buffers);
    return runViewer(plan);
}

void handleRunKey(int key)
{
    handleGlobalKey(key);
}

void handleViewKey(FileBuffer& buffer, int key)
{
    BufferScreen view(buffer);
    apply(view, view.handleKey(key));
}

void repaintWholeView(FileBuffer& buffer)
{
    BufferScreen view(buffer);
    apply(view, withCutNotice(buffer, Outcome::repaint(PaintAll)));
}

void paintViewPage(const FileBuffer& buffer)
{
    paintPage(buffer);
}

LoadContext viewLoadContext()
{
    return loadContext();
}
