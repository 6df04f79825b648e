// Reads arbitrary command lines (the input's NUL-separated fields are the
// words) as the program does: the options first, then the plan of what to
// show from the words left, in a folder of files whose names look like
// options and patterns. Checks that only the exact forms are options, that
// no word after "--" is one, that nothing is lost or made up on the way,
// that an exact name gives its own file and that no file comes twice.
#include "fuzz_check.h"

#include "filebuffer.h"
#include "program.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t MaxWords = 12;

// The files the words meet, in a folder of their own made the current one
// while the words are planned: names that look like options or patterns, a
// folder, a FIFO, a link, a hidden file, and files one and two folders up.
std::string g_root;
std::string g_here;

void removeTree()
{
    const std::string command = "rm -rf '" + g_root + "'";
    [[maybe_unused]] const int status = std::system(command.c_str());
}

void makeFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr);
    std::fputs("text\n", file);
    std::fclose(file);
}

// Enters the folder; libFuzzer finds its corpus from the folder it was
// started in, so the run goes back there at its end.
void enterSandbox()
{
    if (!g_root.empty()) {
        check(::chdir(g_here.c_str()) == 0);
        return;
    }
    std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/vdr-fuzz-cmdline-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr);
    g_root = pattern;
    std::atexit(removeTree);
    g_here = g_root + "/up/here";
    check(::mkdir((g_root + "/up").c_str(), 0755) == 0 && ::mkdir(g_here.c_str(), 0755) == 0);
    check(::chdir(g_here.c_str()) == 0);
    for (const char* name : {"a.txt", "b.log", "x[1].txt", "+5", "--follow", "-n", "*", "sub/c.txt", ".hidden",
                             "../other.txt", "../../top.txt", "sp ace"}) {
        if (std::strncmp(name, "sub/", 4) == 0)
            ::mkdir("sub", 0755);
        makeFile(name);
    }
    check(::mkfifo("fifo", 0644) == 0);
    check(::symlink("a.txt", "link") == 0);
}

bool isOption(const std::string& word)
{
    if (word == "--follow")
        return true;
    if (word.size() > 2 && word.compare(0, 2, "+/") == 0)
        return true;
    return word.size() > 1 && word[0] == '+' && word.find_first_not_of("0123456789", 1) == std::string::npos;
}

// "+N" as a line number; past the largest one it is the largest one.
std::int64_t lineOf(const std::string& word)
{
    std::int64_t line = 0;
    for (std::size_t i = 1; i < word.size(); ++i) {
        const int digit = word[i] - '0';
        line = line > (LLONG_MAX - digit) / 10 ? LLONG_MAX : line * 10 + digit;
    }
    return line;
}

// What the command line must give, from the rules --help states.
void checkOptions(const std::vector<std::string>& words, const CommandLine& line)
{
    std::vector<std::string> names;
    StartPlace start;
    bool options = true;
    for (const std::string& word : words) {
        if (options && (word == "--help" || word == "--version")) {
            check(line.action == (word == "--help" ? CommandLine::Action::Help : CommandLine::Action::Version));
            return;
        }
        if (options && word == "--") {
            options = false;
        } else if (options && isOption(word)) {
            if (word == "--follow")
                start.follow = true;
            else if (word[1] == '/')
                start = StartPlace{0, word.substr(2), start.follow};
            else
                start = StartPlace{lineOf(word), "", start.follow};
        } else {
            names.push_back(word);
        }
    }
    check(line.action == CommandLine::Action::View);
    check(line.words == names);
    check(line.start.line == start.line && line.start.search == start.search && line.start.follow == start.follow);
}

// Whether a word reaches no further than the folder's own tree. A pattern
// with wildcards in its folders searches every folder it matches, so one
// that starts at / or climbs out takes as long as the machine's tree is
// large (as the shell's would), and meets files that come and go.
bool staysInside(const std::string& word)
{
    if (!word.empty() && word[0] == '/')
        return false;
    int depth = 2;
    for (std::size_t at = 0; at <= word.size();) {
        const std::size_t end = std::min(word.find('/', at), word.size());
        const std::string part = word.substr(at, end - at);
        depth += part == ".." ? -1 : part.empty() || part == "." ? 0 : 1;
        if (depth < 0)
            return false;
        at = end + 1;
    }
    return true;
}

bool underRoot(const std::string& path) { return path.compare(0, g_root.size() + 1, g_root + "/") == 0; }

// A word that names a file of the folder exactly (not a folder): the file
// it is, whatever its name looks like.
bool exactFile(const std::string& word, struct stat& st)
{
    char real[PATH_MAX];
    return !word.empty() && ::stat(word.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
           (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) && ::realpath(word.c_str(), real) && underRoot(real);
}

void checkPlan(const std::vector<std::string>& words, const StartPlan& plan, const LinkedList<FileBuffer>& list)
{
    struct stat st;
    if (words.size() == 1 && ::stat(words[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        check(plan.home && plan.directory.length() > 0);
    if (plan.home)
        return;
    // Each missing word once, in the order of the words, as "word: reason"
    // (the system's texts hold no ": ").
    std::size_t next = 0;
    for (const std::string& missing : plan.missing) {
        const std::size_t colon = missing.rfind(": ");
        check(colon != std::string::npos);
        const std::string word = missing.substr(0, colon);
        while (next < words.size() && words[next] != word)
            ++next;
        check(next < words.size());
        check(!exactFile(word, st));
        ++next;
    }
    std::vector<std::string> fullNames;
    ListIterator<FileBuffer> it(list);
    for (FileBuffer* b = it.first(); b; b = it.next()) {
        const std::string fullName(b->text.fileInfo->fullName);
        if (fullName.empty()) {
            check(b->text.fileInfo->piped == 1);
            continue;
        }
        for (const std::string& seen : fullNames)
            check(seen != fullName);
        fullNames.push_back(fullName);
        if (underRoot(fullName))
            check(::stat(fullName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode));
    }
    // An exact name gives its file, as the same file on disk.
    for (const std::string& word : words) {
        struct stat named;
        if (!exactFile(word, named))
            continue;
        bool found = false;
        for (const std::string& fullName : fullNames)
            found = found || (::stat(fullName.c_str(), &st) == 0 && st.st_ino == named.st_ino && st.st_dev == named.st_dev);
        check(found);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int started = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(started >= 0);
    enterSandbox();
    std::vector<std::string> fields = splitAtNul(data, size);
    if (fields.size() > MaxWords)
        fields.resize(MaxWords);
    std::vector<const char*> argv{"vdr"};
    for (const std::string& field : fields)
        argv.push_back(field.c_str());
    const CommandLine line = readCommandLine(static_cast<int>(argv.size()), argv.data());
    checkOptions(fields, line);
    if (line.action == CommandLine::Action::View &&
        std::all_of(line.words.begin(), line.words.end(), staysInside)) {
        LinkedList<FileBuffer> list;
        const StartPlan plan = planStart(line.words, list);
        checkPlan(line.words, plan, list);
    }
    check(::fchdir(started) == 0);
    return 0;
}
