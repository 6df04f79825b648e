#pragma once

#include "fileinfo.h"
#include "linkedlist.h"
#include "session.h"

#include <pellix/cstring.h>

#include <cstdint>
#include <string>
#include <vector>

class FileBuffer;

// Where each file is looked for: $XDG_CONFIG_HOME/vdr (or ~/.config/vdr), then
// beside the program, then the share folder of the prefix the program stands in
// (<prefix>/share/vdr for <prefix>/bin/vdr; the manual page in
// <prefix>/share/man/man1), then that of the prefix it was configured for. A
// file found nowhere is named beside the program. programPath is the real path
// of the program; the name's extension is replaced, or appended when it has none.
ProgramFiles deriveProgramFiles(const char* programPath);

// Appends a buffer for what the argument names: the file itself when a file
// of that name exists (a pipe or a device is read like standard input), else
// every file the argument matches as a pattern, skipping directories, system
// files and files already in the list. Returns 0 when the argument gave
// something, else the errno that says why it did not (ENOENT when it names
// nothing and matches nothing).
int addFiles(const char* argument, LinkedList<FileBuffer>& list);
// $XDG_CONFIG_HOME/vdr, or ~/.config/vdr.
std::string configDirectory();

// Where the first buffer shown starts: at a line (from 1), or at the first
// match of a text; neither when line is 0 and the text empty. With follow,
// on its end, following what is added to it (every file, when there are
// several).
struct StartPlace {
    std::int64_t line = 0;
    std::string search;
    bool follow = false;
};

// The command line: "--help" and "--version" anywhere before "--"; "--" ends
// the options. Before it "+N" starts at line N and "+/TEXT" at the first
// match of TEXT (the last of them counts), "--follow" following the end,
// "--resume" (or "-r") with the last run's files, "--no-places" keeping no
// file's place; "-h" asks for a hint to try --help. "-h" and "-r" are
// options only when no file of that name exists. Every other word, one that
// starts with "-" or "+" too, is a file name or a pattern.
struct CommandLine {
    enum class Action { View, Help, Version, HelpHint };
    Action action = Action::View;
    std::vector<std::string> words;
    StartPlace start;
    bool resume = false;
    bool noPlaces = false;
    // The files are shown merged by time too, in a buffer of their own.
    bool merge = false;
};
CommandLine readCommandLine(int argc, const char* const* argv);
// What --help prints.
const char* usageText();
// What -h prints on standard error when no file of that name exists.
const char* helpHintText();

// With standard output not a terminal (a pipe, a file), the program acts as
// a pager does there and takes no terminal: the files the words name or
// match (each once, in the order the words give them) are copied to
// standard output byte for byte, or standard input when there are no words.
// A word that gives no file or names a directory, and a file that cannot be
// read, are named on standard error, and the rest is copied. Returns the
// exit code: 0, or 1 when nothing could be copied or writing failed; when
// the reader has gone (a broken pipe, SIGPIPE ignored) it ends quietly with
// 128 + SIGPIPE, as if that signal had ended it.
int copyToOutput(const std::vector<std::string>& words);

// How the run begins, worked out from the words before the terminal is taken.
struct StartPlan {
    // The file manager is the home screen, on directory (empty: the current one).
    bool home = false;
    CString directory;
    // "word: reason" for every word that gave no file.
    std::vector<std::string> missing;
    StartPlace start;
    // The buffer shown first; with homeBehind the file manager is the home
    // screen that Esc goes back to (a resumed run that had it).
    int shown = 0;
    bool homeBehind = false;
    // The last run's file manager is made again.
    bool resumed = false;
};
// Fills list with standard input (when it is redirected) and the files the
// words name or match.
StartPlan planStart(const std::vector<std::string>& words, LinkedList<FileBuffer>& list);
// The same for a run that resumes the last one: its files that still exist,
// in their order, then those the words give, the one it showed shown again;
// its file manager's folder, FileSpec and sort. Its files that no longer
// exist are missing. Without a last run, as planStart.
StartPlan planResume(const std::vector<std::string>& words, LinkedList<FileBuffer>& list);
// Turns the keeping of places on when it is wanted and vdr.conf does not
// turn it off, and reads the places file; a problem with it becomes the
// start notice.
void takePlaces(bool wanted);
// What writing the places file at the end of the run found wrong; empty
// when nothing was.
std::string& placesNotice();
// With --merge: a merged view of the regular files in the list, put first
// (following their ends when follow says so). False when there is none to
// merge.
bool addMergedView(LinkedList<FileBuffer>& list, bool follow);
// True when the plan has nothing to show: no buffer and no file manager.
bool nothingToView(const StartPlan& plan, const LinkedList<FileBuffer>& list);

// What comes before the command line's files are found: the start
// directory, the derived names, the settings and the styles. Messages go to
// the standard error stream; returns 0, or the exit code to end with.
int startUp(const char* programPath);
// The terminal's size, checked once the files are known (a command line
// that names nothing ends before the terminal is looked at): 0, or exit
// code 3 with its message on standard error.
int checkScreenSize(int width, int height);
// The notice the status line shows at start (a bad vdr.enc or vdr.conf, a
// missing styles file, names that gave no file); empty when there is none.
CString& startNotice();
// As at start: no notice. For tests.
void resetProgram();
// The rest of the program once the console is attached, with the buffers of
// the plan in session().buffers: the view in the one key loop until a key
// leaves the program; returns the exit code.
int runViewer(const StartPlan& plan);
// planStart on argv[1..] (no options), then the above.
int runViewer(int argc, char** argv);

// One key of the view of the session's buffers, the global keys first (the
// file list, jumps), handled as the key loop handles it.
void handleRunKey(int key);
// One key of a buffer's own view, handled as the key loop handles it: its
// outcome applied, the view painted (the benchmarks time keys this way).
void handleViewKey(FileBuffer& buffer, int key);
// The whole view of a buffer painted again, as after a key that changes how
// every line is shown (W): with the notice of a line cut at the cells it
// shows, when the page shows that end.
void repaintWholeView(FileBuffer& buffer);
// The page of a buffer's view alone painted, with its scroll marks.
void paintViewPage(const FileBuffer& buffer);
// What loading is given in the view: the keys stop it, its progress and
// news go to the status line (as the key loop loads).
LoadContext viewLoadContext();
