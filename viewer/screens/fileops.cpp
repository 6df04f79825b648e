// The file manager's operations on the current or marked entries, and the
// prompts that change what it lists.
#include "fileman.h"

#include "painter.h"
#include "childprog.h"
#include "console.h"
#include "filebuffer.h"
#include "fileinfo.h"
#include "filelist.h"
#include "fsops.h"
#include "hitlist.h"
#include "inputline.h"
#include "keys.h"
#include "pathname.h"
#include "search.h"
#include "keytable.h"
#include "session.h"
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

// Names go into a status line of 70 columns: one wider than room cells is
// cut between characters, and its cut shown.
std::string shortened(const std::string& name, int room = 40)
{
    const int length = static_cast<int>(name.size());
    if (nameWidth(name.c_str(), length) <= room)
        return name;
    return name.substr(0, static_cast<std::size_t>(nameFitting(name.c_str(), length, room - 3))) + "...";
}

Outcome failure(int error, unsigned paint = PaintNothing) { return Outcome::fail(fsops::errorText(error), paint); }

// A failure at a named entry: the name, then what went wrong there.
Outcome failure(const std::string& name, int error, unsigned paint = PaintNothing)
{
    return Outcome::fail(sformat("%s: %s", shortened(name).c_str(), fsops::errorText(error)), paint);
}

// A count and its noun, singular for one: "1 file", "2 files".
std::string counted(long long n, const char* one, const char* more)
{
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

// "3 files, 1 directory": both counts, each noun in its number.
std::string countText(const fsops::Counts& counts)
{
    return counted(counts.files, "file", "files") + ", " + counted(counts.directories, "directory", "directories");
}

std::string join(const std::string& dir, const std::string& name)
{
    return static_cast<const char*>(joinName(dir.c_str(), name.c_str()));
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

// One entry an operation acts on: its name (without a directory's marker),
// its full name, and whether it is listed as a directory.
struct Chosen {
    std::string name;
    std::string full;
    bool directory;
};

// The marked entries, else the current one; none when the parent entry is
// among them, which is refused with the message given.
std::vector<Chosen> chosenEntries(const FileManager& manager, const char* parentRefused, Outcome& refusal)
{
    std::vector<Chosen> chosen;
    for (const Dirent* entry : manager.selectedEntries()) {
        if (isParentEntry(*entry)) {
            refusal = Outcome::fail(parentRefused);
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

// A yes/no question: Y or N in either case, or Esc for no; every other key
// leaves it standing.
class Question : public StatusQuestion {
public:
    using StatusQuestion::StatusQuestion;

    Outcome handleKey(int key) override
    {
        static const KeyBinding<Answered> keys[] = {
            {'y', Answered::Yes}, {'Y', Answered::Yes}, {'n', Answered::No}, {'N', Answered::No}, {Key::Esc, Answered::No},
        };
        for (const KeyBinding<Answered>& binding : keys)
            if (binding.key == key) {
                answer = binding.handler;
                answered = true;
                return Outcome::finish(PaintStatus);
            }
        return Outcome::nothing();
    }

    Answered answer = Answered::No;
};

// The question stays on the status line until Y, N or Esc; markup's "%s",
// when there is one, stands for the name, which is shown as it is. The
// banner comes back with the answer, so no question is left standing.
Answered askYesNo(const CString& markup, const std::string& name = {})
{
    Question question(markup, name.c_str());
    apply(question, Outcome::repaint(PaintAll));
    runScreen(question);
    return question.answer;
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
// failure, named by its entry where the name is not plain. A file that
// kept changing while it was copied is always named.
Outcome stopped(const char* what, int error, const Chosen& entry, const std::string& where, std::size_t done,
                std::size_t count, unsigned paint = PaintNothing)
{
    if (error == fsops::Stopped && count == 1)
        return Outcome::show(sformat("%s stopped", what), paint);
    if (error == fsops::Stopped)
        return Outcome::show(sformat("%s stopped after %zu of %zu entries", what, done, count), paint);
    const std::string name = where.empty() ? entry.name : entry.name + "/" + where;
    if (error == fsops::Changed)
        return Outcome::fail(sformat("\"%s\" changed while it was copied", shortened(name).c_str()), paint);
    if (count == 1 && where.empty())
        return failure(error, paint);
    return failure(name, error, paint);
}

// The folder that holds a name.
std::string folderOf(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// One entry of a copy: from where to where, and whether it replaces a file.
struct CopyStep {
    const Chosen* entry;
    std::string target;
    fsops::Replace replace = fsops::Replace::No;
};

// Checks what a copy would meet before anything is asked or copied: a target
// that is its source, or a directory in the way. False with the refusal.
bool copyTargetsFit(std::vector<CopyStep>& steps, Outcome& refusal)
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
        else if (fsops::isDirectory(step.target))
            error = EISDIR;
        if (error == 0) {
            step.replace = fsops::Replace::Yes;
            continue;
        }
        if (error == fsops::SameFile && steps.size() == 1)
            refusal = failure(error);
        else
            refusal = failure(steps.size() > 1 ? entry.name : std::string(lastName(step.target.c_str())), error);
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
        return askYesNo("Replace %s? ~Yes/~No", quoted(std::string(lastName(step->target.c_str()))));
    }
    return askYesNo(sformat("Replace %ld existing files? ~Yes/~No", static_cast<long>(replaced)));
}

// The listing read afresh after a change: the cursor at its first entry.
Outcome relisted(FileManager& manager, Outcome outcome = Outcome::nothing())
{
    manager.reset();
    manager.reread();
    outcome.paint |= PaintAll;
    return outcome;
}

// The question of the entry's kind, then, for a directory that holds more
// than plain files, one with what it holds. Nothing is removed unless all
// of it can be, and only what the question counted: a tree that changed
// while the question waited is asked about again.
Outcome deleteOne(FileManager& manager, const Chosen& entry)
{
    if (askYesNo(entry.directory ? "Delete directory %s ~Yes/~No" : "Delete file %s ~Yes/~No", quoted(entry.name)) ==
        Answered::No)
        return Outcome::nothing();
    if (entry.directory) {
        fsops::Survey counted = fsops::survey(entry.full, stopCheck("Looking at", entry.name));
        if (!counted.blocked.ok())
            return stopped("Delete", counted.blocked.error, entry, counted.blocked.where, 0, 1);
        while (!counted.plainFilesOnly) {
            if (askYesNo(sformat("Delete %%s and all it holds (%s)? ~Yes/~No", countText(counted.counts).c_str()),
                         quoted(entry.name)) == Answered::No)
                return Outcome::nothing();
            const fsops::Survey now = fsops::survey(entry.full, stopCheck("Looking at", entry.name));
            if (!now.blocked.ok())
                return stopped("Delete", now.blocked.error, entry, now.blocked.where, 0, 1);
            if (fsops::sameEntries(now, counted))
                break;
            counted = now;
        }
    }
    const fsops::Result removed = fsops::remove(entry.full, stopCheck("Deleting", entry.name));
    if (!removed.ok()) {
        const Outcome failed = stopped("Delete", removed.error, entry, removed.where, 0, 1);
        // Part of a tree may be gone: the listing shows what is left.
        return removed.where.empty() ? failed : relisted(manager, failed);
    }
    if (!entry.directory)
        session().forget(entry.full.c_str());
    manager.clearMarks();
    return relisted(manager);
}

// What the marked entries hold together, as one survey; blocked names the
// entry where the first one that cannot go was found, or is Stopped.
struct MarkedSurvey {
    fsops::Survey all;
    const Chosen* blockedEntry = nullptr;
};

MarkedSurvey surveyMarked(const std::vector<Chosen>& chosen)
{
    MarkedSurvey marked;
    fsops::Survey& all = marked.all;
    for (const Chosen& entry : chosen) {
        const fsops::Survey survey = fsops::survey(entry.full, stopCheck("Looking at", entry.name));
        if (!survey.blocked.ok()) {
            all.blocked = survey.blocked;
            marked.blockedEntry = &entry;
            return marked;
        }
        all.plainFilesOnly = all.plainFilesOnly && survey.plainFilesOnly && !entry.directory;
        ++(entry.directory ? all.counts.directories : all.counts.files);
        all.counts.files += survey.counts.files;
        all.counts.directories += survey.counts.directories;
        all.fingerprint += survey.fingerprint;
    }
    return marked;
}

// One question for all, with what the directories among them hold; nothing
// is removed unless all of it can be, and only what the question counted.
Outcome deleteSeveral(FileManager& manager, const std::vector<Chosen>& chosen)
{
    MarkedSurvey counted = surveyMarked(chosen);
    for (;;) {
        if (!counted.all.blocked.ok())
            return stopped("Delete", counted.all.blocked.error, *counted.blockedEntry, counted.all.blocked.where, 0,
                           chosen.size());
        const CString question = counted.all.plainFilesOnly
                                     ? sformat("Delete %zu marked entries? ~Yes/~No", chosen.size())
                                     : sformat("Delete %zu marked entries: %s in all? ~Yes/~No", chosen.size(),
                                               countText(counted.all.counts).c_str());
        if (askYesNo(question) == Answered::No)
            return Outcome::nothing();
        MarkedSurvey now = surveyMarked(chosen);
        if (now.all.blocked.ok() && fsops::sameEntries(now.all, counted.all))
            break;
        counted = now;
    }
    std::size_t done = 0;
    for (const Chosen& entry : chosen) {
        const fsops::Result removed = fsops::remove(entry.full, stopCheck("Deleting", entry.name));
        if (!removed.ok()) {
            manager.clearMarks();
            return relisted(manager, stopped("Delete", removed.error, entry, removed.where, done, chosen.size()));
        }
        if (!entry.directory)
            session().forget(entry.full.c_str());
        ++done;
    }
    manager.clearMarks();
    return relisted(manager, Outcome::show(sformat("Deleted %zu entries", done)));
}

} // namespace

CString FileManager::inListedDirectory(const CString& name) const
{
    if (name.length() == 0)
        return name;
    return joinName(path, name);
}

namespace {

// A listed file as a buffer's file: the listed name as it is (a full name
// made of it would turn a backslash in it into "/"), its size and stamp.
FileInfo* listedFileInfo(const Dirent& entry, const CString& directory)
{
    auto* info = new FileInfo;
    info->name = entry.name();
    info->dirName = directory;
    info->fullName = joinName(directory, info->name);
    info->size = static_cast<std::int64_t>(entry.size());
    info->time = *entry.time();
    info->date = *entry.date();
    return info;
}

} // namespace

// The file becomes the current buffer (a new one unless it is loaded), and
// the file manager is done: the viewer shows it.
Outcome FileManager::viewEntry()
{
    const Dirent* entry = currentEntry();
    if (!entry || isDirectoryEntry(*entry))
        return Outcome::nothing();
    const CString fullName = joinName(path, entry->name());
    BufferList& buffers = session();
    int index = buffers.find(fullName);
    if (index < 0) {
        buffers.buffers.append(new FileBuffer(listedFileInfo(*entry, path)));
        index = buffers.count() - 1;
    }
    // Viewing the current buffer again keeps its contents unless the file changed.
    const LoadResult loaded = buffers.show(index, loadContext());
    Outcome outcome = Outcome::finish();
    if (loaded.problem.length()) {
        outcome.message = loaded.problem;
        outcome.error = true;
    }
    return outcome;
}

Outcome FileManager::editEntry()
{
    const Dirent* entry = currentEntry();
    if (!entry)
        return Outcome::nothing();
    if (isDirectoryEntry(*entry))
        return Outcome::fail("Can't edit directories");
    const CString fullName = joinName(path, entry->name());
    const ChildResult editor = runEditor(fullName);
    if (!editor)
        return editor.outcome();
    const int loaded = session().find(fullName);
    if (loaded >= 0 && loaded == session().current) {
        // An edit within the same second may keep the size and the time: read it anew.
        FileBuffer* buffer = session().currentBuffer();
        buffer->release(1);
        buffer->load(loadContext());
    }
    return editor.outcome();
}

// Copies into the directory the answer names, or, for one entry, to the new
// name the answer gives. A file in the way is replaced after one question;
// a directory in the way is not.
Outcome FileManager::copyEntry()
{
    Outcome refusal;
    const std::vector<Chosen> chosen = chosenEntries(*this, "Cannot copy parent directory", refusal);
    if (chosen.empty())
        return refusal;
    Answer answer;
    if (ask("Copy To", answer, nullptr, 0) == Key::Esc)
        return Outcome::nothing();
    const std::string place = answeredPlace(answer.c_str());
    const bool intoDirectory = place.back() == '/' || fsops::isDirectory(place);
    if (!intoDirectory && chosen.size() > 1)
        return failure(answer.c_str(), ENOTDIR);
    std::vector<CopyStep> steps;
    for (const Chosen& entry : chosen)
        steps.push_back({&entry, intoDirectory ? join(resolvedDirectory(place), entry.name) : resolvedName(place)});
    if (!copyTargetsFit(steps, refusal))
        return refusal;
    if (askToReplace(steps) == Answered::No)
        return Outcome::nothing();
    fsops::removeLeftovers(folderOf(steps.front().target));
    fsops::Counts counts;
    std::size_t done = 0;
    Outcome outcome;
    for (const CopyStep& step : steps) {
        const fsops::Result result =
            fsops::copy(step.entry->full, step.target, step.replace, stopCheck("Copying", step.entry->name), counts);
        // A loaded target is read anew, whether or not the copy succeeded.
        if (!step.entry->directory)
            session().reload(step.target.c_str(), loadContext());
        if (!result.ok()) {
            outcome = stopped("Copy", result.error, *step.entry, result.where, done, steps.size());
            break;
        }
        ++done;
    }
    clearMarks();
    if (done == steps.size())
        outcome = Outcome::show(("Copied " + countText(counts)).c_str());
    outcome.paint |= PaintTitle | PaintBody;
    return outcome;
}

Outcome FileManager::deleteEntry()
{
    Outcome refusal;
    const std::vector<Chosen> chosen = chosenEntries(*this, "Cannot delete parent directory", refusal);
    if (chosen.empty())
        return refusal;
    return chosen.size() == 1 ? deleteOne(*this, chosen.front()) : deleteSeveral(*this, chosen);
}

Outcome FileManager::renameEntry()
{
    const Dirent* entry = currentEntry();
    if (!entry)
        return Outcome::nothing();
    if (isParentEntry(*entry))
        return Outcome::fail("Cannot rename parent directory");
    const CString old = entryPathName(*entry);
    Answer answer(static_cast<const char*>(old));
    if (ask("Rename", answer, nullptr, 0) == Key::Esc)
        return Outcome::nothing();
    if (fsops::renameNoReplace(static_cast<const char*>(joinName(path, old)),
                               static_cast<const char*>(inListedDirectory(answer.c_str()))) != 0)
        return failure(errno);
    session().forget(joinName(path, old));
    return relisted(*this);
}

// Moves into the directory the answer names; across file systems by a copy
// whose source goes only once the copy is whole.
Outcome FileManager::moveEntry()
{
    Outcome refusal;
    const std::vector<Chosen> chosen = chosenEntries(*this, "Cannot move parent directory", refusal);
    if (chosen.empty())
        return refusal;
    Answer answer;
    if (ask("Move To", answer, nullptr, 0) == Key::Esc)
        return Outcome::nothing();
    const std::string place = answeredPlace(answer.c_str());
    if (chosen.size() > 1 && !fsops::isDirectory(place))
        return failure(answer.c_str(), ENOTDIR);
    const std::string directory = resolvedDirectory(place);
    fsops::removeLeftovers(directory);
    std::size_t done = 0;
    for (const Chosen& entry : chosen) {
        const std::string target = join(directory, entry.name);
        const bool targetWasThere = fsops::exists(target);
        const fsops::Result moved = fsops::move(entry.full, target, stopCheck("Moving", entry.name));
        if (!moved.ok()) {
            const Outcome failed = stopped("Move", moved.error, entry, moved.where, done, chosen.size());
            // A target that is new came whole, and part of its source may be
            // gone: the listing shows what is left.
            if (done == 0 && (targetWasThere || !fsops::exists(target)))
                return failed;
            clearMarks();
            return relisted(*this, failed);
        }
        session().forget(entry.full.c_str());
        ++done;
    }
    clearMarks();
    if (done == 1)
        return relisted(*this);
    return relisted(*this, Outcome::show(sformat("Moved %zu entries", done)));
}

Outcome FileManager::changeDirectory()
{
    Answer answer;
    if (ask("Directory", answer, &directoryHistory(), 0) == Key::Esc)
        return Outcome::nothing();
    if (::chdir(inListedDirectory(fsops::expandHome(answer).c_str())) != 0)
        return failure(errno);
    directoryHistory().append(new CString(path));
    path = workingDirectory();
    return relisted(*this);
}

Outcome FileManager::makeDirectory()
{
    Answer answer;
    if (ask("MakeDir", answer, &makeDirHistory(), 1) == Key::Esc)
        return Outcome::nothing();
    if (::mkdir(inListedDirectory(answer.c_str()), 0777) != 0)
        return failure(errno);
    return relisted(*this);
}

Outcome FileManager::setFileSpec()
{
    Answer answer;
    if (ask("FileSpec", answer, &fileSpecHistory(), 1) == Key::Esc)
        return Outcome::nothing();
    fileSpec = answer.c_str();
    return relisted(*this);
}

// The files looked in: the marked ones, else every file listed.
Outcome FileManager::lookInFiles()
{
    std::vector<const Dirent*> files;
    for (int pass = 0; pass < 2 && files.empty(); ++pass)
        for (int i = 0; i < entryCount(); ++i)
            if (const Dirent& entry = (*list)[i];
                !isDirectoryEntry(entry) && (pass == 1 || marked.count(static_cast<const char*>(entry.name()))))
                files.push_back(&entry);
    if (files.empty())
        return Outcome::fail("No files to look in");
    Answer answer;
    if (ask("Look for", answer, &searchHistory(), 1) == Key::Esc || answer.empty())
        return Outcome::nothing();
    const HitSearch search{answer, settings().caseSensitiveSearch != 0, settings().regularExpressions != 0};
    if (search.regular) {
        const SearchPattern check(answer.c_str(), CaseRule::Exact, SearchPattern::Regular);
        if (check.error())
            return Outcome::fail(sformat("Bad regular expression: %s", check.error()));
    }
    // The text is the last search from now on: the viewer lights it, and
    // n goes on from the hit shown.
    lastSearchString() = answer.c_str();
    setLastSearchDirection(Direction::Forward);
    std::vector<std::unique_ptr<FileBuffer>> owned;
    for (const Dirent* entry : files)
        owned.push_back(std::make_unique<FileBuffer>(listedFileInfo(*entry, path)));
    // A file already loaded keeps its buffer.
    const HitList::Adopt adopt = [](std::unique_ptr<FileBuffer> buffer) {
        BufferList& buffers = session();
        const int loaded = buffers.find(buffer->text.fileInfo->fullName);
        return loaded >= 0 ? buffers.buffers.at(loaded) : buffers.buffers.append(buffer.release());
    };
    bool picked = false;
    Outcome outcome = listHits(HitList(search, std::move(owned), adopt), picked);
    outcome.done = picked;
    return outcome;
}

// The entries whose names match the pattern typed are marked besides those
// that are; an empty answer unmarks all.
Outcome FileManager::markByPattern()
{
    Answer answer;
    if (ask("Mark", answer, &markHistory(), 1) == Key::Esc)
        return Outcome::nothing();
    if (answer.empty()) {
        clearMarks();
    } else {
        NamePattern pattern{CString(answer.c_str())};
        for (int i = 0; i < entryCount(); ++i)
            if (const Dirent& entry = (*list)[i]; !isParentEntry(entry) && pattern.matches(entryPathName(entry)) &&
                                                  marked.insert(static_cast<const char*>(entry.name())).second)
                markedBytes += entry.size();
    }
    return Outcome::repaint(PaintTitle | PaintBody);
}

std::string FileManager::answeredPlace(const char* answer) const
{
    // An empty answer is the root directory, as on a system with drives it
    // is the root of the current drive.
    if (!*answer)
        return "/";
    return static_cast<const char*>(inListedDirectory(fsops::expandHome(answer).c_str()));
}
