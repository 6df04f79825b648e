#include "program.h"

#include "console.h"
#include "filebuffer.h"
#include "fileman.h"
#include "globalcommands.h"
#include "settings.h"
#include "statusline.h"
#include "style.h"

#include <pellix/date.h>
#include <pellix/dir.h>
#include <pellix/time.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ProgramFiles theProgramFiles;
CString theStartDirectory;
Style* theCurrentStyle = nullptr;
ViewerState theViewer;

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string homeDirectory()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()))
        return pw->pw_dir;
    return "";
}

} // namespace

std::string configDirectory()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/vdr";
    return homeDirectory() + "/.config/vdr";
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

    // The manual page, once installed, lives with the other manual pages.
    auto firstExisting = [&](const char* extension, const char* installed = VDR_INSTALL_DATADIR) {
        for (const std::string& place : {configDirectory(), folder, std::string(installed)})
            if (exists(place + "/" + name + extension))
                return CString((place + "/" + name + extension).c_str());
        return CString((folder + "/" + name + extension).c_str());
    };

    ProgramFiles files;
    files.helpText = firstExisting(".hlp");
    files.helpBook = firstExisting(".1", VDR_INSTALL_MANDIR);
    files.styles = firstExisting(".set");
    const std::string saved = configDirectory() + "/" + name + ".ini";
    files.settingsSave = saved.c_str();
    files.settingsRead = exists(saved) ? CString(saved.c_str()) : CString((folder + "/" + name + ".ini").c_str());
    return files;
}

ProgramFiles& programFiles() { return theProgramFiles; }
CString& startDirectory() { return theStartDirectory; }
Style*& currentStyle() { return theCurrentStyle; }
ViewerState& viewer() { return theViewer; }

FileInfo* infoFromEntry(const Dirent& entry)
{
    auto* info = new FileInfo;
    info->name = entry.name();
    info->dirName = entry.dirName();
    info->fullName = entry.fullName();
    info->size = static_cast<std::int64_t>(entry.size());
    info->time = *entry.time();
    info->date = *entry.date();
    return info;
}

namespace {

bool alreadyLoaded(const LinkedList<FileBuffer>& list, const CString& fullName)
{
    ListIterator<FileBuffer> it(list);
    for (FileBuffer* b = it.first(); b; b = it.next())
        if (b->fileInfo->fullName == fullName)
            return true;
    return false;
}

// A pipe or a device named on the command line (as "vdr <(command)" gives) is
// read to its end like standard input.
bool addStream(const char* argument, LinkedList<FileBuffer>& list)
{
    struct stat st;
    if (::stat(argument, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
        return false;
    if (alreadyLoaded(list, argument))
        return true;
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
    return true;
}

} // namespace

void addFiles(const char* argument, LinkedList<FileBuffer>& list)
{
    if (addStream(argument, list))
        return;
    CString dir;
    CString pattern;
    if (!splitPath(CString(argument), dir, pattern))
        return;
    Directory listing(dir);
    const int n = listing.fill(pattern);
    // Files load in name order, as a shell would expand the pattern.
    listing.sort(nullptr);
    for (int i = 0; i < n; ++i) {
        Dirent& entry = listing[i];
        if (entry.mode() & (FileDirectory | FileHidden | FileSystem))
            continue;
        const CString fullName = entry.fullName();
        if (alreadyLoaded(list, fullName))
            continue;
        list.append(new FileBuffer(infoFromEntry(entry)));
    }
}

void switchToBuffer(int index)
{
    ViewerState& v = viewer();
    if (FileBuffer* current = v.buffers.at(v.current); current && v.current >= 0)
        current->release(settings().keepFilesLoaded == 0);
    v.current = index;
    FileBuffer* next = v.buffers.at(index);
    next->load();
    next->drawTopLine(0);
    next->redraw();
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

} // namespace

int startUp(int width, int height, const char* programPath)
{
    if (width < 80) {
        std::fputs("Vidrel cannot work in less than 80 column mode\r\n", stderr);
        return 3;
    }
    if (height < 5) {
        std::fputs("Vidrel cannot work in less than 5 row mode\r\n", stderr);
        return 3;
    }
    startDirectory() = queryCurrentDir(0);
    programFiles() = deriveProgramFiles(programPath);
    readSettings(programFiles().settingsRead);
    const StyleSet::LoadResult styles = styleSet().load(programFiles().styles);
    if (!styles.ok) {
        std::fputs(styles.error, stderr);
        return 3;
    }
    return 0;
}

int runViewer(int argc, char** argv)
{
    Console::setBrightBackground();
    if (!ScreenLock::create()) {
        std::fputs("Vidrel: failed to initialise synchronization semaphore\r\n", stderr);
        return 1;
    }
    Console::setCursorShape(CursorShape::Hidden);

    ViewerState& v = viewer();
    v.buffers.clear();
    const bool redirected = stdinRedirected();
    if (redirected)
        appendStdin(v.buffers);
    v.lastKey = 27;
    v.current = -1;
    v.quit = false;
    v.home = false;

    // A directory, or nothing at all to view, opens the file manager as the
    // home screen; it comes back here only with a file viewed.
    CString directory;
    const bool onDirectory = argc == 2 && isDir(CString(argv[1]), directory);
    if (onDirectory || (argc < 2 && !redirected)) {
        v.home = true;
        delete v.fileManager;
        v.fileManager = onDirectory ? new FileManager(directory) : new FileManager();
        ClockThread::start();
        v.fileManager->run(v.buffers, v.current, 1);
    } else {
        for (int i = 1; i < argc; ++i)
            addFiles(argv[i], v.buffers);
    }

    if (v.buffers.count() == 0) {
        ScreenLock::acquire();
        leaveProgram(v.lastKey);
        return 1;
    }
    ClockThread::start();
    // The file the file manager viewed stays on view.
    if (v.current < 0)
        v.current = 0;
    FileBuffer* first = v.buffers.at(v.current);
    first->load();
    first->drawTopLine(0);
    first->redraw();

    while (!v.quit) {
        v.lastKey = Console::readKey();
        handleGlobalKey(v.lastKey);
    }
    ScreenLock::acquire();
    leaveProgram(v.lastKey);
    v.buffers.clear();
    delete v.fileManager;
    v.fileManager = nullptr;
    return 0;
}
