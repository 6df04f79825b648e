#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The file manager's file-system operations: copy, move and remove, with no
// screen and no prompts. They never lose data: a copy is written beside its
// target and takes its name only when whole and when its source did not
// change while it was read, a tree is removed through directory handles that
// never follow a link, and a move across file systems removes only what it
// copied, as it copied it. Names are real Linux names, used byte for byte.
namespace fsops {

// Error numbers of this module's own, beyond the range of errno's.
enum Error : int {
    SpecialFile = 0x10000, // a FIFO, a device, a socket or a /proc file: never copied
    Stopped,               // the stop check asked to stop
    SameFile,              // the target is the source
    IntoItself,            // a directory copied or moved inside itself
    Changed,               // a file changed while it was copied, each time it was tried
};

// strerror's text for an error number, or this module's own.
const char* errorText(int error);

// What an operation ended with: error 0, or the error and the entry where it
// happened, named relative to the operation's top entry ("" for the top).
struct Result {
    int error = 0;
    std::string where;
    bool ok() const { return error == 0; }
};

// Files (everything that is not a directory: links included) and
// directories, not counting the top entry.
struct Counts {
    long files = 0;
    long directories = 0;
};

// Asked between blocks of data and between entries; true stops the operation,
// which then leaves everything as it was before it began and gives Stopped.
using StopCheck = std::function<bool()>;

enum class Replace { No, Yes };

// True when both names lead to the same file (links followed).
bool sameFile(const std::string& a, const std::string& b);
// True when something stands at the name, a dangling link included.
bool exists(const std::string& name);
// True when the name leads to a directory (links followed).
bool isDirectory(const std::string& name);

// Copies a regular file (a link to one is followed) to target. The data goes
// into a new file in the target's directory (unnamed where the file system
// allows, else under a hidden temporary name), which gets the source's
// permission bits and times and takes the target's name once whole. A source
// whose size, times or inode differ after its data was read from what they
// were before is copied again, up to three times in all, then refused
// (Changed). With Replace::No an existing target is refused (EEXIST); with
// Replace::Yes it is replaced, a link as a link: nothing is written through
// it. A target that is the source itself is refused (SameFile). On failure
// the old target is as it was and no temporary file is left.
Result copyFile(const std::string& source, const std::string& target, Replace replace, const StopCheck& stop);

// Writes a new file at target: write gets the descriptor of a file in the
// target's directory (unnamed where the file system allows) and gives 0, an
// errno or Stopped; the file takes the target's name only when write gave 0.
// With Replace::No an existing target is refused (EEXIST); a replaced file
// keeps its permission bits, a new one gets those of the umask. On failure
// or a stop the old target is as it was and no temporary file is left.
Result writeFile(const std::string& target, Replace replace, const std::function<int(int fd)>& write);

// Copies a directory and all it holds to target, which must not exist:
// directories and files with their permission bits and times, symbolic links
// as links, never followed. The copy is built under a temporary name beside
// target and renamed to it once whole; on failure nothing of it is left.
// Every file in it is checked and copied again as copyFile's is, and Changed
// names the file that kept changing. Counts adds what was copied.
Result copyTree(const std::string& source, const std::string& target, const StopCheck& stop, Counts& counts);

// copyFile or copyTree by what source is; a link to a directory is copied as
// a link.
Result copy(const std::string& source, const std::string& target, Replace replace, const StopCheck& stop,
            Counts& counts);

// What a removal of name would meet: how much it holds, whether that is more
// than plain files, which entries those are, and the first entry that cannot
// be removed (blocked.error is 0 when every entry can): no permission, a
// mount point, an immutable or append-only entry, or name in a directory
// that is one. Links are never followed and mounted file systems are not
// entered. A name that is not a directory holds nothing.
struct Survey {
    Counts counts;
    bool plainFilesOnly = true;
    // The entries held, their names and inodes, as one number: a tree that
    // gained, lost or swapped an entry gives another, whatever the order.
    std::uint64_t fingerprint = 0;
    Result blocked;
};
// A stop check may end the look early: blocked then holds Stopped.
Survey survey(const std::string& name, const StopCheck& stop = {});
// True when two looks found the same entries.
bool sameEntries(const Survey& a, const Survey& b);

// Removes name and, for a directory, all it holds, through directory handles
// opened without following links. Stops at the first entry that cannot be
// removed and names it; what was not reached stays.
// A stop check asked between entries may end it there: what was removed is
// gone, the rest stays, and the result is Stopped.
Result remove(const std::string& name, const StopCheck& stop = {});

// Renames without ever replacing: an existing target gives EEXIST.
int renameNoReplace(const std::string& from, const std::string& to);

// Renames source to target (which must not exist); across file systems,
// copies it, checking every file as a copy does, looks again that the source
// tree still holds exactly what was copied, and only then removes the
// source: each entry only while it is as it was copied (Changed names one
// that is not, or the folder that gained an entry). A failure before the
// removal leaves the source whole and no part of a target; a stop or a
// failure while the source is removed leaves the whole copy and what was
// not yet removed of the source.
Result move(const std::string& source, const std::string& target, const StopCheck& stop);

// Removes from directory what copies and moves that were killed left there:
// entries named exactly as their temporary files and folders are, made by
// this user, whose process no longer runs.
void removeLeftovers(const std::string& directory);

// A leading "~" or "$HOME" (alone or before a "/") as the home directory.
std::string expandHome(const std::string& text);

} // namespace fsops
