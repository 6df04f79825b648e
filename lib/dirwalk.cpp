#include "dirlist.h"

#include <cctype>

namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Reads the digits at position *at of text, moving *at past them. The value
// stops growing at a bound far above any useful repetition count, so that a
// long run of digits cannot overflow.
int readNumber(const CString& text, int& at)
{
    int value = 0;
    for (; at <= text.length() && isDigit(text[at]); ++at)
        if (value < 100000)
            value = value * 10 + (text[at] - '0');
    return value;
}

// The interval that follows a bracket expression: "+N" one to N times, "+M-N"
// N to M times (the larger number first, as users write it), "+" alone once.
// at stands on the first character after the plus and moves past the numbers.
CString interval(const CString& fexp, int& at)
{
    if (at > fexp.length() || !isDigit(fexp[at]))
        return CString("\\{1\\}");
    const int most = readNumber(fexp, at);
    if (at < fexp.length() && fexp[at] == '-' && isDigit(fexp[at + 1])) {
        ++at;
        const int fewest = readNumber(fexp, at);
        return sformat("\\{%d,%d\\}", fewest, most);
    }
    return sformat("\\{%d,%d\\}", 1, most);
}

// A newline in an expression ends it, so one taken over from a file name
// would cut the pattern short and drop its end anchor. This set holds every
// code but NUL and newline and is negated: newline alone.
const char NewlineOnly[] = "[^\x01-\x09\x0b-\xff]";

} // namespace

RegExp FileExp2RegExp(const CString& fexp)
{
    CString expression("^");
    int at = 1;
    while (at <= fexp.length()) {
        const char c = fexp[at++];
        if (c == '*')
            expression = expression + "[^\\/:]*";
        else if (c == '?')
            expression = expression + ".";
        else if (c == '.' || c == '$')
            expression = expression + '\\' + c;
        else if (c == '+' && at > 2 && fexp[at - 2] == ']')
            expression = expression + interval(fexp, at);
        else if (c == '+')
            expression = expression + "\\+";
        else if (c == '\n')
            expression = expression + NewlineOnly;
        else if (c == '\\')
            // A literal, as in a file name: passed through, it would escape
            // whatever follows, the end anchor included.
            expression = expression + "\\\\";
        else
            expression = expression + c;
    }
    return RegExp(expression + "$", 1);
}

FileTreeWalker::FileTreeWalker(const char* dir) : Directory(dir) {}

FileTreeWalker::~FileTreeWalker() = default;

int FileTreeWalker::walk(const char* spec, unsigned int depth)
{
    CString file;
    if (!splitPath(nativePathName(CString(spec)), name, file))
        return 0;
    RegExp expression = FileExp2RegExp(file);
    m_baseDir = name;
    return doWalk(name, expression, depth);
}

// Symbolic links are reported but never entered: a link to a directory above
// would otherwise lead the walk round in a circle.
int FileTreeWalker::doWalk(const CString dir, RegExp& fexp, unsigned int& depth)
{
    const CString remembered = name;
    name = dir;
    searching(dir);
    int result = 1;
    for (const DirRecord& record : readDirectory(dir)) {
        if (!result)
            break;
        const Dirent entry(this, record.name, record.date, record.time, record.size, record.mode);
        if (fexp.match(record.name))
            result = found(entry);
        if (result && entry.isDirectory() && !record.link && !isDotName(record.name)) {
            // Depth 0 wraps round here and so sets no limit.
            if (--depth != 0)
                result = doWalk(mergePath(dir, record.name), fexp, depth);
            ++depth;
        }
    }
    dirFinished(name);
    name = remembered;
    return result;
}

CString FileTreeWalker::queryBaseDir() const { return m_baseDir; }

int FileTreeWalker::found(const Dirent&) { return 1; }

void FileTreeWalker::searching(const CString&) const {}

int FileTreeWalker::dirFinished(const CString&) const { return 1; }
