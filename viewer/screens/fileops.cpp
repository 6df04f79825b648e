// The file manager's operations on the current or marked entries, and the
// prompts that change what it lists.
#include "fileman.h"

#include "childprog.h"
#include "console.h"
#include "filebuffer.h"
#include "fileinfo.h"
#include "filelist.h"
#include "fsops.h"
#include "inputline.h"
#include "keys.h"
#include "pathname.h"
#include "program.h"
#include "settings.h"
#include "statusline.h"

#include <pellix/dir.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The prompts' field shows 59 characters; an answer may be longer (a name
// of any length), and the field scrolls.
constexpr int AnswerWidth = 59;
using Answer = std::string;

int ask(const char* prompt, Answer& answer, LinkedList<CString>* history, int addToHistory)
{
    InputLine line(AnswerWidth, prompt, answer, history, addToHistory);
    return line.edit();
}

// Names go into a status line of 70 columns: a long one is cut, and its
// cut shown.
std::string shortened(const std::string& name, std::size_t room = 40)
{
    return name.size() <= room ? name : name.substr(0, room - 3) + "...";
}

void showFailure(int error) { StatusLine::showError(fsops::errorText(error)); }

// A failure at a named entry: the name, then what went wrong there.
void showFailure(const std::string& name, int error)
{
    StatusLine::showError(sformat("%s: %s", shortened(name).c_str(), fsops::errorText(error)));
}

std::string countText(const fsops::Counts& counts)
{
    const auto part = [](long n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string text = part(counts.files, "file", "files");
    if (counts.directories > 0)
        text += ", " + part(counts.directories, "directory", "directories");
    return text;
}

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

// A copy's target that is loaded is read anew, whether or not the copy
// succeeded, and shown again when it is the current buffer.
void reloadBuffer(LinkedList<FileBuffer>& buffers, int currentBuffer, const std::string& fullName)
{
    const int loaded = loadedBuffer(buffers, fullName.c_str());
    if (loaded < 0)
        return;
    FileBuffer* buffer = buffers.at(loaded);
    buffer->release(releaseRequest());
    if (loaded == currentBuffer)
        buffer->load();
}

std::string join(const std::string& dir, const std::string& name)
{
    return static_cast<const char*>(joinName(dir.c_str(), name.c_str()));
}

bool isDirectory(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory named as the listings name it (links and dots resolved), so
// that a file in it compares with the buffers' names; as it stands when it
// cannot be resolved.
std::string resolvedDirectory(const std::string& dir)
{
    char full[PATH_MAX];
    return ::realpath(dir.c_str(), full) ? std::string(full) : dir;
}

// A new name with its directory resolved.
std::string resolvedName(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash + 1 == name.size())
        return name;
    return join(resolvedDirectory(name.substr(0, slash + 1)), name.substr(slash + 1));
}

std::string baseName(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// One entry an operation acts on: its name (without a directory's marker),
// its full name, and whether it is listed as a directory.
struct Chosen {
    std::string name;
    std::string full;
    bool directory;
};

// The marked entries, else the current one; none when the parent entry is
// among them, which is refused with the message given.
std::vector<Chosen> chosenEntries(const FileManager& manager, const char* parentRefused)
{
    std::vector<Chosen> chosen;
    for (const Dirent* entry : manager.selectedEntries()) {
        if (isParentEntry(*entry)) {
            StatusLine::showError(parentRefused);
            return {};
        }
        const CString name = entryPathName(*entry);
        chosen.push_back({static_cast<const char*>(name), join(static_cast<const char*>(manager.path),
                                                               static_cast<const char*>(name)),
                          isDirectoryEntry(*entry)});
    }
    return chosen;
}

enum class Answered { Yes, No };

// The question stays on the status line until Y, N or Esc.
// The question stays on the status line until Y, N or Esc; markup's "%s",
// when there is one, stands for the name, which is shown as it is. The
// banner comes back with the answer, so no question is left standing.
Answered askYesNo(const CString& markup, const std::string& name = {})
{
    for (;;) {
        StatusLine::showHotkeys(markup, name.c_str());
        StatusLine::holdMessage(0);
        const int key = Console::readKey();
        const bool no = key == Key::Esc || key == 'N' || key == 'n';
        if (no || key == 'Y' || key == 'y') {
            StatusLine::refreshBanner();
            return no ? Answered::No : Answered::Yes;
        }
    }
}

std::string quoted(const std::string& name) { return "\"" + shortened(name) + "\""; }

// The stop check of a long copy: the first time it is asked it says what is
// being done and how to stop it, a message that stays while the work goes on.
fsops::StopCheck stopCheck(const char* doing, const std::string& name)
{
    return [doing, name, told = false]() mutable {
        if (!told) {
            StatusLine::showMessage(sformat("%s \"%s\" (Esc stops)", doing, shortened(name).c_str()));
            StatusLine::holdMessage(0);
            told = true;
        }
        return Console::stopRequested();
    };
}

// Why an operation on count entries ended after done of them: stopped, or a
// failure, named by its entry where the name is not plain.
void showStop(const char* what, int error, const Chosen& entry, const std::string& where, std::size_t done,
              std::size_t count)
{
    if (error == fsops::Stopped && count == 1)
        StatusLine::showMessage(sformat("%s stopped", what));
    else if (error == fsops::Stopped)
        StatusLine::showMessage(sformat("%s stopped after %zu of %zu entries", what, done, count));
    else if (count == 1 && where.empty())
        showFailure(error);
    else
        showFailure(where.empty() ? entry.name : entry.name + "/" + where, error);
}

// One entry of a copy: from where to where, and whether it replaces a file.
struct CopyStep {
    const Chosen* entry;
    std::string target;
    fsops::Replace replace = fsops::Replace::No;
};

// Checks what a copy would meet before anything is asked or copied: a target
// that is its source, or a directory in the way. False after the refusal was
// shown.
bool copyTargetsFit(std::vector<CopyStep>& steps)
{
    for (CopyStep& step : steps) {
        const Chosen& entry = *step.entry;
        if (!fsops::exists(step.target))
            continue;
        int error = 0;
        if (entry.directory)
            error = EEXIST;
        else if (fsops::sameFile(entry.full, step.target))
            error = fsops::SameFile;
        else if (isDirectory(step.target))
            error = EISDIR;
        if (error == 0) {
            step.replace = fsops::Replace::Yes;
            continue;
        }
        if (error == fsops::SameFile && steps.size() == 1)
            showFailure(error);
        else
            showFailure(steps.size() > 1 ? entry.name : baseName(step.target), error);
        return false;
    }
    return true;
}

// One question for every file that a copy would replace.
Answered askToReplace(const std::vector<CopyStep>& steps)
{
    const auto replaced = std::count_if(steps.begin(), steps.end(),
                                        [](const CopyStep& s) { return s.replace == fsops::Replace::Yes; });
    if (replaced == 0)
        return Answered::Yes;
    if (replaced == 1) {
        const auto step = std::find_if(steps.begin(), steps.end(),
                                       [](const CopyStep& s) { return s.replace == fsops::Replace::Yes; });
        return askYesNo("Replace %s? ~Yes/~No", quoted(baseName(step->target)));
    }
    return askYesNo(sformat("Replace %ld existing files? ~Yes/~No", static_cast<long>(replaced)));
}

// The listing read afresh after a change that has something to report.
void relist(FileManager& manager)
{
    manager.reset();
    manager.refresh();
}

// The question of the entry's kind, then, for a directory that holds more
// than plain files, one with what it holds. Nothing is removed unless all
// of it can be.
int deleteOne(FileManager& manager, const Chosen& entry, LinkedList<FileBuffer>& buffers, int& currentBuffer)
{
    if (askYesNo(entry.directory ? "Delete directory %s ~Yes/~No" : "Delete file %s ~Yes/~No", quoted(entry.name)) ==
        Answered::No)
        return 0;
    if (entry.directory) {
        const fsops::Survey survey = fsops::survey(entry.full);
        if (!survey.blocked.ok()) {
            showStop("Delete", survey.blocked.error, entry, survey.blocked.where, 0, 1);
            return 0;
        }
        if (!survey.plainFilesOnly &&
            askYesNo(sformat("Delete %%s and all it holds (%s)? ~Yes/~No", countText(survey.counts).c_str()),
                     quoted(entry.name)) == Answered::No)
            return 0;
    }
    const fsops::Result removed = fsops::remove(entry.full);
    if (!removed.ok()) {
        // Part of a tree may be gone: the listing shows what is left.
        if (!removed.where.empty())
            relist(manager);
        showStop("Delete", removed.error, entry, removed.where, 0, 1);
        return 0;
    }
    if (!entry.directory)
        forgetBuffer(buffers, currentBuffer, entry.full.c_str());
    manager.marked.clear();
    return 1;
}

// One question for all, with what the directories among them hold; nothing
// is removed unless all of it can be.
int deleteSeveral(FileManager& manager, const std::vector<Chosen>& chosen, LinkedList<FileBuffer>& buffers,
                  int& currentBuffer)
{
    fsops::Counts total;
    bool plainFilesOnly = true;
    for (const Chosen& entry : chosen) {
        const fsops::Survey survey = fsops::survey(entry.full);
        if (!survey.blocked.ok()) {
            showStop("Delete", survey.blocked.error, entry, survey.blocked.where, 0, chosen.size());
            return 0;
        }
        plainFilesOnly = plainFilesOnly && survey.plainFilesOnly && !entry.directory;
        ++(entry.directory ? total.directories : total.files);
        total.files += survey.counts.files;
        total.directories += survey.counts.directories;
    }
    const CString question = plainFilesOnly
                                 ? sformat("Delete %zu marked entries? ~Yes/~No", chosen.size())
                                 : sformat("Delete %zu marked entries: %s in all? ~Yes/~No", chosen.size(),
                                           countText(total).c_str());
    if (askYesNo(question) == Answered::No)
        return 0;
    std::size_t done = 0;
    for (const Chosen& entry : chosen) {
        const fsops::Result removed = fsops::remove(entry.full);
        if (!removed.ok()) {
            manager.marked.clear();
            relist(manager);
            showStop("Delete", removed.error, entry, removed.where, done, chosen.size());
            return 0;
        }
        if (!entry.directory)
            forgetBuffer(buffers, currentBuffer, entry.full.c_str());
        ++done;
    }
    manager.marked.clear();
    relist(manager);
    StatusLine::showMessage(sformat("Deleted %zu entries", done));
    return 0;
}

} // namespace

CString FileManager::inListedDirectory(const CString& name) const
{
    if (name.length() == 0)
        return name;
    return joinName(path, name);
}

int FileManager::viewEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer)
{
    const Dirent* entry = currentEntry();
    if (!entry || isDirectoryEntry(*entry))
        return 0;
    const CString fullName = joinName(path, entry->name());
    const int loaded = loadedBuffer(buffers, fullName);
    if (loaded < 0) {
        FileInfo* info = infoFromEntry(*entry);
        info->dirName = path;
        info->fullName = fullName;
        buffers.append(new FileBuffer(info));
    }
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
    const Dirent* entry = currentEntry();
    if (!entry)
        return 0;
    if (isDirectoryEntry(*entry)) {
        StatusLine::showError("Can't edit directories");
        return 0;
    }
    const CString fullName = joinName(path, entry->name());
    if (!editFile(fullName))
        return 0;
    const int loaded = loadedBuffer(buffers, fullName);
    if (loaded >= 0 && loaded == currentBuffer) {
        // An edit within the same second may keep the size and the time: read it anew.
        FileBuffer* buffer = buffers.at(loaded);
        buffer->release(1);
        buffer->load();
    }
    return 1;
}

// Copies into the directory the answer names, or, for one entry, to the new
// name the answer gives. A file in the way is replaced after one question;
// a directory in the way is not.
int FileManager::copyEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer)
{
    const std::vector<Chosen> chosen = chosenEntries(*this, "Cannot copy parent directory");
    if (chosen.empty())
        return 0;
    Answer answer;
    if (ask("Copy To", answer, nullptr, 0) == Key::Esc)
        return 0;
    const std::string place = answeredPlace(answer.c_str());
    const bool intoDirectory = place.back() == '/' || isDirectory(place);
    if (!intoDirectory && chosen.size() > 1) {
        showFailure(answer.c_str(), ENOTDIR);
        return 0;
    }
    std::vector<CopyStep> steps;
    for (const Chosen& entry : chosen)
        steps.push_back({&entry, intoDirectory ? join(resolvedDirectory(place), entry.name) : resolvedName(place)});
    if (!copyTargetsFit(steps) || askToReplace(steps) == Answered::No) {
        StatusLine::holdMessage(MessageHoldTicks);
        return 0;
    }
    fsops::Counts counts;
    std::size_t done = 0;
    for (const CopyStep& step : steps) {
        const fsops::Result result =
            fsops::copy(step.entry->full, step.target, step.replace, stopCheck("Copying", step.entry->name), counts);
        if (!step.entry->directory)
            reloadBuffer(buffers, currentBuffer, step.target);
        if (!result.ok()) {
            showStop("Copy", result.error, *step.entry, result.where, done, steps.size());
            break;
        }
        ++done;
    }
    marked.clear();
    if (done == steps.size())
        StatusLine::showMessage(("Copied " + countText(counts)).c_str());
    return 0;
}

int FileManager::deleteEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer)
{
    const std::vector<Chosen> chosen = chosenEntries(*this, "Cannot delete parent directory");
    if (chosen.empty())
        return 0;
    const int result = chosen.size() == 1 ? deleteOne(*this, chosen.front(), buffers, currentBuffer)
                                          : deleteSeveral(*this, chosen, buffers, currentBuffer);
    StatusLine::holdMessage(MessageHoldTicks);
    return result;
}

int FileManager::renameEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer)
{
    const Dirent* entry = currentEntry();
    if (!entry)
        return 0;
    if (isParentEntry(*entry)) {
        StatusLine::showError("Cannot rename parent directory");
        return 0;
    }
    const CString old = entryPathName(*entry);
    Answer answer(static_cast<const char*>(old));
    if (ask("Rename", answer, nullptr, 0) == Key::Esc)
        return 0;
    if (fsops::renameNoReplace(static_cast<const char*>(joinName(path, old)),
                               static_cast<const char*>(inListedDirectory(answer.c_str()))) != 0) {
        showFailure(errno);
        return 0;
    }
    forgetBuffer(buffers, currentBuffer, joinName(path, old));
    return 1;
}

// Moves into the directory the answer names; across file systems by a copy
// whose source goes only once the copy is whole.
int FileManager::moveEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer)
{
    const std::vector<Chosen> chosen = chosenEntries(*this, "Cannot move parent directory");
    if (chosen.empty())
        return 0;
    Answer answer;
    if (ask("Move To", answer, nullptr, 0) == Key::Esc)
        return 0;
    const std::string place = answeredPlace(answer.c_str());
    if (chosen.size() > 1 && !isDirectory(place)) {
        showFailure(answer.c_str(), ENOTDIR);
        return 0;
    }
    const std::string directory = resolvedDirectory(place);
    std::size_t done = 0;
    for (const Chosen& entry : chosen) {
        const std::string target = join(directory, entry.name);
        const fsops::Result moved = fsops::move(entry.full, target, stopCheck("Moving", entry.name));
        if (!moved.ok()) {
            if (done > 0) {
                marked.clear();
                reset();
                refresh();
            }
            showStop("Move", moved.error, entry, moved.where, done, chosen.size());
            return 0;
        }
        forgetBuffer(buffers, currentBuffer, entry.full.c_str());
        ++done;
    }
    marked.clear();
    StatusLine::holdMessage(MessageHoldTicks);
    if (done == 1)
        return 1;
    reset();
    refresh();
    StatusLine::showMessage(sformat("Moved %zu entries", done));
    return 0;
}

void FileManager::changeDirectory()
{
    Answer answer;
    if (ask("Directory", answer, &directoryHistory(), 0) == Key::Esc)
        return;
    if (::chdir(inListedDirectory(fsops::expandHome(answer).c_str())) != 0) {
        showFailure(errno);
        return;
    }
    directoryHistory().append(new CString(path));
    path = workingDirectory();
    reset();
    refresh();
}

void FileManager::makeDirectory()
{
    Answer answer;
    if (ask("MakeDir", answer, &makeDirHistory(), 1) == Key::Esc)
        return;
    if (::mkdir(inListedDirectory(answer.c_str()), 0777) != 0) {
        showFailure(errno);
        return;
    }
    reset();
    refresh();
}

void FileManager::setFileSpec()
{
    Answer answer;
    if (ask("FileSpec", answer, &fileSpecHistory(), 1) == Key::Esc)
        return;
    fileSpec = answer.c_str();
    reset();
    refresh();
}

std::string FileManager::answeredPlace(const char* answer) const
{
    // An empty answer is the root directory, as on a system with drives it
    // is the root of the current drive.
    if (!*answer)
        return "/";
    return static_cast<const char*>(inListedDirectory(fsops::expandHome(answer).c_str()));
}
