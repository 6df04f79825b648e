// The file manager's operations on the current entry and the prompts that
// change what it lists.
#include "fileman.h"

#include "childprog.h"
#include "filebuffer.h"
#include "fileinfo.h"
#include "filelist.h"
#include "inputline.h"
#include "keys.h"
#include "program.h"
#include "settings.h"
#include "statusline.h"

#include <pellix/dir.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The prompts' field: 59 characters and the NUL.
constexpr int AnswerWidth = 59;
using Answer = char[AnswerWidth + 1];

int ask(const char* prompt, char* answer, LinkedList<CString>* history, int addToHistory)
{
    InputLine line(AnswerWidth, prompt, answer, history, addToHistory);
    return line.edit();
}

void showSystemError(int error) { StatusLine::showError(std::strerror(error)); }

int releaseRequest() { return settings().keepFilesLoaded == 0; }

// The index of the first buffer of the file; -1 when none is loaded.
int loadedBuffer(const LinkedList<FileBuffer>& buffers, const CString& fullName)
{
    int index = 0;
    ListIterator<FileBuffer> it(buffers);
    for (FileBuffer* b = it.first(); b; b = it.next(), ++index)
        if (b->fileInfo->fullName == fullName)
            return index;
    return -1;
}

// A file that was deleted, renamed or moved loses its buffer. The buffer that
// was current stays current where it still exists; when it was the one
// removed, the one that took its place (or the last) is current.
void forgetBuffer(LinkedList<FileBuffer>& buffers, int& currentBuffer, const CString& fullName)
{
    const int removed = loadedBuffer(buffers, fullName);
    if (removed < 0)
        return;
    FileBuffer* buffer = buffers.at(removed);
    buffer->release(releaseRequest());
    buffers.remove(buffer);
    const int n = buffers.count();
    if (n == 0)
        currentBuffer = -1;
    else if (removed < currentBuffer)
        --currentBuffer;
    currentBuffer = n == 0 ? -1 : std::clamp(currentBuffer, 0, n - 1);
}

// Rename that never replaces: Linux's rename silently would.
int renameNoReplace(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // File systems that cannot refuse on their own get the test below.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    struct stat st;
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool copyContents(int from, int to)
{
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(from, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAll(to, block, got))
            return false;
    }
}

// 0, or the error number of the step that failed.
int copyFile(const char* source, const char* target)
{
    const int from = ::open(source, O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return errno;
    struct stat st;
    if (::fstat(from, &st) != 0) {
        const int error = errno;
        ::close(from);
        return error;
    }
    const int to = ::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (to < 0) {
        const int error = errno;
        ::close(from);
        return error;
    }
    int error = copyContents(from, to) ? 0 : errno;
    ::close(from);
    if (::close(to) != 0 && error == 0)
        error = errno;
    return error;
}

bool sameFile(const char* a, const char* b)
{
    struct stat sa;
    struct stat sb;
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Deletes the files of the directory, then the directory; subdirectories and
// whatever cannot be deleted stay, and the directory's removal then fails.
// The directory is opened without following a link, and its entries are
// removed through that handle: nothing outside it is touched. A link that
// stands for a directory is removed itself, never what it points to.
int removeDirectory(const char* dir)
{
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 && ::lstat(dir, &st) == 0 && S_ISLNK(st.st_mode))
        return ::unlink(dir) == 0 ? 0 : errno;
    if (fd < 0)
        return errno;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    while (const dirent* entry = ::readdir(listing))
        ::unlinkat(fd, entry->d_name, 0);
    ::closedir(listing);
    return ::rmdir(dir) == 0 ? 0 : errno;
}

// The current entry, unless there is none or it is of a kind the command
// refuses; the refusal is shown.
const Dirent* acceptedEntry(const FileManager& manager, bool (*refused)(const Dirent&), const char* message)
{
    const Dirent* entry = manager.currentEntry();
    if (entry && refused(*entry)) {
        StatusLine::showError(message);
        return nullptr;
    }
    return entry;
}

enum class Answered { Yes, No };

// The question stays on the status line until Y, N or Esc.
Answered askYesNo(const CString& question)
{
    for (;;) {
        StatusLine::showHotkeys(question);
        messageTicks = 0;
        const int key = Console::readKey();
        if (key == Key::Esc || key == 'N' || key == 'n')
            return Answered::No;
        if (key == 'Y' || key == 'y')
            return Answered::Yes;
    }
}

} // namespace

int systemCopy(const char* source, const char* target)
{
    if (sameFile(source, target)) {
        StatusLine::showError("Cannot copy a file onto itself");
        return 0;
    }
    if (const int error = copyFile(source, target)) {
        showSystemError(error);
        return 0;
    }
    return 1;
}

CString FileManager::inListedDirectory(const CString& name) const
{
    if (name.length() == 0 || name[1] == '/')
        return name;
    return mergePath(path, name);
}

CString FileManager::targetIn(const char* directory, const CString& name) const
{
    CString full;
    if (isDir(inListedDirectory(directory), full))
        return mergePath(full, name);
    return inListedDirectory(mergePath(directory, name));
}

int FileManager::viewEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer)
{
    const Dirent* entry = currentEntry();
    if (!entry || isDirectoryEntry(*entry))
        return 0;
    const int loaded = loadedBuffer(buffers, entry->fullName());
    if (loaded < 0)
        buffers.append(new FileBuffer(infoFromEntry(*entry)));
    const int next = loaded < 0 ? buffers.count() - 1 : loaded;
    // Viewing the current buffer again keeps its contents unless the file changed.
    if (currentBuffer >= 0 && currentBuffer != next)
        buffers.at(currentBuffer)->release(releaseRequest());
    currentBuffer = next;
    FileBuffer* buffer = buffers.at(next);
    buffer->load();
    buffer->drawTopLine(0);
    buffer->redraw();
    return 1;
}

int FileManager::editEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer)
{
    const Dirent* entry = acceptedEntry(*this, isDirectoryEntry, "Can't edit directories");
    if (!entry)
        return 0;
    if (!editFile(entry->fullName()))
        return 0;
    const int loaded = loadedBuffer(buffers, entry->fullName());
    if (loaded >= 0 && loaded == currentBuffer) {
        // An edit within the same second may keep the size and the time: read it anew.
        FileBuffer* buffer = buffers.at(loaded);
        buffer->release(1);
        buffer->load();
    }
    return 1;
}

int FileManager::copyEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer)
{
    const Dirent* entry = acceptedEntry(*this, isDirectoryEntry, "Directory copy not implemented in this release");
    if (!entry)
        return 0;
    Answer answer = "";
    if (ask("Copy To", answer, nullptr, 0) == Key::Esc)
        return 0;
    const CString target = targetIn(answer, entry->name());
    systemCopy(mergePath(path, entry->name()), target);
    // Whether or not the copy succeeded, a loaded target is read anew.
    if (const int loaded = loadedBuffer(buffers, target); loaded >= 0) {
        FileBuffer* buffer = buffers.at(loaded);
        buffer->release(releaseRequest());
        if (loaded == currentBuffer)
            buffer->load();
    }
    return 0;
}

int FileManager::deleteEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer)
{
    const Dirent* entry = acceptedEntry(*this, isParentEntry, "Cannot delete parent directory");
    if (!entry)
        return 0;
    const bool directory = isDirectoryEntry(*entry);
    const CString name = entryPathName(*entry);
    const CString question = sformat(directory ? "Delete directory \"%s\" ~Yes/~No" : "Delete file \"%s\" ~Yes/~No",
                                     static_cast<const char*>(name));
    int result = 0;
    if (askYesNo(question) == Answered::Yes) {
        const CString fullName = entry->fullName();
        const int error = directory ? removeDirectory(mergePath(path, name))
                                    : (::unlink(fullName) == 0 ? 0 : errno);
        if (error) {
            showSystemError(error);
        } else {
            if (!directory)
                forgetBuffer(buffers, currentBuffer, fullName);
            result = 1;
        }
    }
    messageTicks = MessageHoldTicks;
    return result;
}

int FileManager::renameEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer)
{
    const Dirent* entry = acceptedEntry(*this, isParentEntry, "Cannot rename parent directory");
    if (!entry)
        return 0;
    const CString old = entryPathName(*entry);
    // A name longer than the field is offered cut to the field.
    Answer answer;
    std::snprintf(answer, sizeof answer, "%s", static_cast<const char*>(old));
    if (ask("Rename", answer, nullptr, 0) == Key::Esc)
        return 0;
    if (renameNoReplace(inListedDirectory(old), inListedDirectory(answer)) != 0) {
        showSystemError(errno);
        return 0;
    }
    forgetBuffer(buffers, currentBuffer, entry->fullName());
    return 1;
}

int FileManager::moveEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer)
{
    const Dirent* entry = acceptedEntry(*this, isParentEntry, "Cannot move parent directory");
    if (!entry)
        return 0;
    const CString name = entryPathName(*entry);
    Answer answer = "";
    if (ask("Move To", answer, nullptr, 0) == Key::Esc)
        return 0;
    if (renameNoReplace(mergePath(path, name), targetIn(answer, name)) != 0) {
        showSystemError(errno);
        return 0;
    }
    forgetBuffer(buffers, currentBuffer, entry->fullName());
    return 1;
}

void FileManager::changeDirectory()
{
    Answer answer = "";
    if (ask("Directory", answer, &directoryHistory(), 0) == Key::Esc)
        return;
    if (::chdir(inListedDirectory(answer)) != 0) {
        showSystemError(errno);
        return;
    }
    directoryHistory().append(new CString(path));
    path = queryCurrentDir(0);
    reset();
    refresh();
}

void FileManager::makeDirectory()
{
    Answer answer = "";
    if (ask("MakeDir", answer, &makeDirHistory(), 1) == Key::Esc)
        return;
    if (::mkdir(inListedDirectory(answer), 0777) != 0) {
        showSystemError(errno);
        return;
    }
    reset();
    refresh();
}

void FileManager::setFileSpec()
{
    Answer answer = "";
    if (ask("FileSpec", answer, &fileSpecHistory(), 1) == Key::Esc)
        return;
    fileSpec = answer;
    reset();
    refresh();
}
