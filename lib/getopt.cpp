#include <pellix/getopt.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

CString _getoptArg;
int _getoptError = 0;

namespace {

// Where scanning goes on inside the current word, so that "/h/v" gives two
// switches; null before the first word and after the last.
const char* continueAt = nullptr;

// Read anew on every use, as a program may change it between command lines.
const char* switchChars()
{
    const char* chars = std::getenv("SWITCHCHAR");
    return chars ? chars : "/-";
}

// A word starts a switch only with a real switch character: an empty word is no
// switch, since there is no character to skip.
bool startsSwitch(const char* word) { return word && *word && isSwitch(*word); }

bool prefixMatches(const std::string& typed, const char* name)
{
    for (std::size_t i = 0; i < typed.size(); ++i) {
        if (!name[i])
            return false;
        if (std::toupper(static_cast<unsigned char>(typed[i]))
            != std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

// A word read to its end is let go of at once rather than on the next call, so
// that no position is kept into a command line the caller may since have freed.
void consumeWord(int& index)
{
    continueAt = nullptr;
    ++index;
}

// Silent errors return -1 from getopt; reported ones end the program.
int optionError(const char* fmt, const char* name, option* table)
{
    if (!_getoptError)
        return -1;
    std::fprintf(stderr, fmt, name);
    printOptions(table);
    std::exit(3);
}

// The record whose name begins with what was typed, ignoring case. With errors
// silent an ambiguous name takes the last match.
option* findOption(const std::string& typed, option* table)
{
    option* found = nullptr;
    int matches = 0;
    for (option* o = table; o->name; ++o) {
        if (prefixMatches(typed, o->name)) {
            found = o;
            ++matches;
        }
    }
    if (matches > 1)
        optionError("ambiguous option %s\n", typed.c_str(), table);
    else if (matches == 0)
        optionError("invalid option %s\n", typed.c_str(), table);
    return found;
}

// The option ended its word or is followed by another switch in the same word.
int takeNextWord(int& index, char** argv, option* opt, option* table)
{
    if (opt->argKind == 2) {
        if (!argv[index] || isSwitch(argv[index][0]))
            return optionError("option %s requires an argument\n", opt->name, table);
        _getoptArg = argv[index];
        ++index;
    }
    return opt->value;
}

// The option was written with "+" or "-" after its name.
int takeSign(int& index, option* opt, option* table)
{
    _getoptArg = *continueAt == '+' ? "+" : "-";
    if (opt->argKind == 0) {
        continueAt = nullptr;
        return optionError("option %s cannot take an argument\n", opt->name, table);
    }
    ++continueAt;
    if (!*continueAt)
        consumeWord(index);
    return opt->value;
}

// The option was written with ":" after its name; its argument is the rest of
// the word, or the next word when the rest is empty.
int takeColon(int& index, char** argv, option* opt, option* table)
{
    if (opt->argKind == 0) {
        continueAt = nullptr;
        return optionError("option %s cannot take an argument\n", opt->name, table);
    }
    _getoptArg = continueAt + 1;
    consumeWord(index);
    if (_getoptArg.length() == 0) {
        if (!argv[index])
            return optionError("missing argument for option %s\n", opt->name, table);
        _getoptArg = argv[index];
        ++index;
    }
    return opt->value;
}

} // namespace

int isSwitch(char c)
{
    return c == '\0' || std::strchr(switchChars(), c) ? 1 : 0;
}

namespace {

// The next switch; after a silent error continueAt may still point into the
// word that caused it.
int nextSwitch(int& index, char** argv, option* table)
{
    if (!continueAt || !*continueAt)
        continueAt = argv[index];
    if (!startsSwitch(continueAt)) {
        continueAt = nullptr;
        return -1;
    }
    _getoptArg = "";
    ++continueAt;
    std::size_t nameLength = std::strcspn(continueAt, "+-:/");
    std::string typed(continueAt, nameLength);
    option* opt = findOption(typed, table);
    if (!opt) {
        // The word stays unconsumed; the next call starts on it afresh.
        continueAt = nullptr;
        return -1;
    }
    continueAt += nameLength;
    switch (*continueAt) {
    case '\0':
        consumeWord(index);
        return takeNextWord(index, argv, opt, table);
    case '/':
        return takeNextWord(index, argv, opt, table);
    case '+':
    case '-':
        return takeSign(index, opt, table);
    default:
        return takeColon(index, argv, opt, table);
    }
}

} // namespace

// Once getopt gives -1 the caller may free the command line, or start another
// one: nothing of this one is kept.
int getopt(int& index, char** argv, option* table)
{
    const int value = nextSwitch(index, argv, table);
    if (value == -1)
        continueAt = nullptr;
    return value;
}

void printOptions(option* table)
{
    std::fputs("options are:\n", stderr);
    char first = switchChars()[0];
    for (option* o = table; o->name; ++o)
        std::fprintf(stderr, " %c%-30s%s\n", first, o->synopsis ? o->synopsis : "",
                     o->help ? o->help : "");
}
