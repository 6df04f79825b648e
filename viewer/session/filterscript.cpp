#include "filterscript.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One character of the template as the shell will see it once formatted,
// or one "%s" (name is then its number, counted from 0). "%%" is the
// character '%'.
struct Unit {
    char c;
    int name = -1;

    bool is(char wanted) const { return name < 0 && c == wanted; }
};
using Units = std::vector<Unit>;

// Where a "%s" stands, which decides how the reference to the name is
// written there.
enum class Quote { Unread, Bare, Double, Single };

constexpr int MaxNesting = 32;

Units unitsOf(const char* templ, int& names)
{
    Units units;
    names = 0;
    for (const char* p = templ; *p; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == '%')) {
            units.push_back({'%', p[1] == 's' ? names++ : -1});
            ++p;
        } else {
            units.push_back({*p});
        }
    }
    return units;
}

// Characters that end a word outside quotes: after one of them a "#"
// starts a comment.
bool endsWord(char c) { return std::string_view(" \t\n;&|()<>").find(c) != std::string_view::npos; }

// The shell's special parameters, which "$" takes with one character.
bool specialParameter(char c) { return std::string_view("$?#!-@*0123456789").find(c) != std::string_view::npos; }

// Reads units as the shell does and notes the quoting of each "%s". Every
// reading function starts just past what opened its part and leaves the
// position just past what closed it; false once the template is refused.
class Reader {
public:
    explicit Reader(int names) : quotes(static_cast<std::size_t>(names), Quote::Unread) {}

    bool command(const Units& u, std::size_t& i, bool inParentheses, int depth);

    std::vector<Quote> quotes;
    std::string problem;

private:
    bool refuse(const char* why)
    {
        if (problem.empty())
            problem = why;
        return false;
    }
    void place(const Unit& unit, Quote quote) { quotes[static_cast<std::size_t>(unit.name)] = quote; }
    bool escaped(const Units& u, std::size_t& i);
    bool comment(const Units& u, std::size_t& i);
    bool singleQuoted(const Units& u, std::size_t& i, bool dollar);
    bool doubleQuoted(const Units& u, std::size_t& i, int depth);
    bool dollar(const Units& u, std::size_t& i, bool inDouble, int depth);
    bool parameter(const Units& u, std::size_t& i, bool inDouble, int depth);
    bool arithmetic(const Units& u, std::size_t& i, int depth);
    bool backquoted(const Units& u, std::size_t& i, bool inDouble, int depth);
};

// A backslash at i and what it escapes. Before "%s" it would escape the
// name's first character, which inside double quotes may or may not keep
// the backslash.
bool Reader::escaped(const Units& u, std::size_t& i)
{
    if (i + 1 < u.size() && u[i + 1].name >= 0)
        return refuse("a backslash before %s");
    i = std::min(i + 2, u.size());
    return true;
}

// A comment runs to the line's end, whatever quotes or parentheses it holds.
// A name there is never read; its reference is written as inside double
// quotes, which adds no quote to the comment.
bool Reader::comment(const Units& u, std::size_t& i)
{
    for (; i < u.size() && !u[i].is('\n'); ++i)
        if (u[i].name >= 0)
            place(u[i], Quote::Double);
    return true;
}

bool wordAt(const Units& u, std::size_t i, std::string_view word)
{
    if (i + word.size() > u.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (!u[i + k].is(word[k]))
            return false;
    const std::size_t after = i + word.size();
    return after == u.size() || (u[after].name < 0 && endsWord(u[after].c));
}

bool hereDocumentAt(const Units& u, std::size_t i)
{
    return i + 1 < u.size() && u[i].is('<') && u[i + 1].is('<') &&
           std::any_of(u.begin() + static_cast<std::ptrdiff_t>(i), u.end(), [](const Unit& c) { return c.is('\n'); });
}

// Unquoted text: the whole template, the inside of $( ) (which ends at the
// ")" that no subshell or quote holds), or the inside of `...`.
bool Reader::command(const Units& u, std::size_t& i, bool inParentheses, int depth)
{
    if (depth > MaxNesting)
        return refuse("nested too deeply");
    int parentheses = 0;
    bool wordStart = true;
    while (i < u.size()) {
        const Unit& c = u[i];
        const bool startsWord = wordStart;
        wordStart = c.name < 0 && endsWord(c.c);
        if (c.name >= 0) {
            place(c, Quote::Bare);
            ++i;
            continue;
        }
        bool ok = true;
        switch (c.c) {
        case '\\':
            ok = escaped(u, i);
            break;
        case '\'':
            ok = singleQuoted(u, ++i, false);
            break;
        case '"':
            ok = doubleQuoted(u, ++i, depth);
            break;
        case '`':
            ok = backquoted(u, ++i, false, depth);
            break;
        case '$':
            ok = dollar(u, i, false, depth);
            break;
        case '#':
            ok = startsWord ? comment(u, i) : (++i, true);
            break;
        case '(':
            ++parentheses;
            ++i;
            break;
        case ')':
            ++i;
            if (inParentheses && parentheses == 0)
                return true;
            parentheses = std::max(parentheses - 1, 0);
            break;
        case '<':
            // The body of a here-document is read by rules of its own.
            if (hereDocumentAt(u, i))
                return refuse("a here-document");
            ++i;
            break;
        default:
            // A pattern of a case ends with a ")" of its own.
            if (inParentheses && startsWord && wordAt(u, i, "case"))
                return refuse("case inside $( )");
            ++i;
        }
        if (!ok)
            return false;
    }
    return inParentheses ? refuse("a $( is not closed") : true;
}

// Up to the next "'", where nothing is special. After "$" the quotes are
// bash's $'...', in which a backslash escapes, and a backslash may escape
// the closing quote, which other shells do not read so.
bool Reader::singleQuoted(const Units& u, std::size_t& i, bool dollar)
{
    for (; i < u.size(); ++i) {
        const Unit& c = u[i];
        if (c.name >= 0)
            place(c, Quote::Single);
        else if (c.c == '\'')
            return ++i, true;
        else if (dollar && c.c == '\\')
            return refuse("a backslash inside $'...'");
    }
    return refuse("a ' is not closed");
}

bool Reader::doubleQuoted(const Units& u, std::size_t& i, int depth)
{
    while (i < u.size()) {
        const Unit& c = u[i];
        bool ok = true;
        if (c.name >= 0) {
            place(c, Quote::Double);
            ++i;
        } else if (c.c == '"') {
            return ++i, true;
        } else if (c.c == '\\') {
            ok = escaped(u, i);
        } else if (c.c == '$') {
            ok = dollar(u, i, true, depth);
        } else if (c.c == '`') {
            ok = backquoted(u, ++i, true, depth);
        } else {
            ++i;
        }
        if (!ok)
            return false;
    }
    return refuse("a \" is not closed");
}

// A "$" at i and what it starts.
bool Reader::dollar(const Units& u, std::size_t& i, bool inDouble, int depth)
{
    const std::size_t next = i + 1;
    ++i;
    if (next == u.size())
        return true;
    if (u[next].name >= 0)
        return refuse("a $ right before %s");
    const char c = u[next].c;
    if (c == '(' && next + 1 < u.size() && u[next + 1].is('(')) {
        i = next + 2;
        return arithmetic(u, i, depth + 1);
    }
    if (c == '(') {
        i = next + 1;
        return command(u, i, true, depth + 1);
    }
    if (c == '{') {
        i = next + 1;
        return parameter(u, i, inDouble, depth + 1);
    }
    // bash's arithmetic $[ ]: a name inside would be evaluated.
    if (c == '[')
        return refuse("$[ ]");
    if (c == '\'' && !inDouble) {
        i = next + 1;
        return singleQuoted(u, i, true);
    }
    if (specialParameter(c))
        i = next + 1;
    return true;
}

// ${ ... }. A name inside would be pattern, offset (arithmetic in bash) or
// word by turns, and inside double quotes shells differ on whether a "'"
// there quotes: both are refused.
bool Reader::parameter(const Units& u, std::size_t& i, bool inDouble, int depth)
{
    if (depth > MaxNesting)
        return refuse("nested too deeply");
    while (i < u.size()) {
        const Unit& c = u[i];
        if (c.name >= 0)
            return refuse("%s inside ${ }");
        bool ok = true;
        switch (c.c) {
        case '}':
            return ++i, true;
        case '\\':
            ok = escaped(u, i);
            break;
        case '\'':
            if (inDouble)
                return refuse("a ' inside ${ } inside double quotes");
            ok = singleQuoted(u, ++i, false);
            break;
        case '"':
            ok = doubleQuoted(u, ++i, depth);
            break;
        case '$':
            ok = dollar(u, i, inDouble, depth);
            break;
        case '`':
            ok = backquoted(u, ++i, inDouble, depth);
            break;
        default:
            ++i;
        }
        if (!ok)
            return false;
    }
    return refuse("a ${ is not closed");
}

// $(( ... )): the text is evaluated, so a name has no place in it, and
// quotes inside are read differently by each shell. A "$((" whose first
// unmatched ")" is not followed by another is a command substitution that
// starts with a subshell to bash but arithmetic to dash: refused.
bool Reader::arithmetic(const Units& u, std::size_t& i, int depth)
{
    if (depth > MaxNesting)
        return refuse("nested too deeply");
    int parentheses = 0;
    while (i < u.size()) {
        const Unit& c = u[i];
        if (c.name >= 0)
            return refuse("%s inside $(( ))");
        if (c.c == '\\' || c.c == '\'' || c.c == '"' || c.c == '`')
            return refuse("quoting inside $(( ))");
        if (c.c == '(') {
            ++parentheses;
            ++i;
        } else if (c.c == ')' && parentheses > 0) {
            --parentheses;
            ++i;
        } else if (c.c == ')') {
            if (i + 1 < u.size() && u[i + 1].is(')'))
                return i += 2, true;
            return refuse("$(( is not closed by ))");
        } else if (c.c == '$') {
            if (!dollar(u, i, true, depth))
                return false;
        } else {
            ++i;
        }
    }
    return refuse("a $(( is not closed");
}

// `...`: its text, with the backslashes before "$", "`" and "\" taken
// away, is read as a command of its own. Inside double quotes what a
// double quote in it means is left open by the shell standard, and a
// reference to the name would bring one: both are refused.
bool Reader::backquoted(const Units& u, std::size_t& i, bool inDouble, int depth)
{
    if (depth > MaxNesting)
        return refuse("nested too deeply");
    Units inner;
    while (i < u.size()) {
        const Unit& c = u[i];
        if (c.is('`')) {
            ++i;
            std::size_t at = 0;
            return command(inner, at, false, depth + 1);
        }
        if (inDouble && (c.name >= 0 || c.c == '"'))
            return refuse(c.name >= 0 ? "%s inside `...` inside double quotes: use $( )"
                                      : "a \" inside `...` inside double quotes: use $( )");
        if (c.is('\\') && i + 1 < u.size() && (u[i + 1].is('$') || u[i + 1].is('`') || u[i + 1].is('\\'))) {
            inner.push_back(u[i + 1]);
            i += 2;
            continue;
        }
        inner.push_back(c);
        ++i;
    }
    return refuse("a ` is not closed");
}

const char* reference(Quote quote)
{
    switch (quote) {
    case Quote::Bare:
        return "\"${1}\"";
    case Quote::Double:
        return "${1}";
    case Quote::Single:
        return "'\"${1}\"'";
    case Quote::Unread:
        break;
    }
    return "";
}

} // namespace

FilterScript filterScript(const char* templ)
{
    int names = 0;
    const Units units = unitsOf(templ ? templ : "", names);
    Reader reader(names);
    std::size_t at = 0;
    FilterScript result;
    if (!reader.command(units, at, false, 0)) {
        result.problem = reader.problem.c_str();
        return result;
    }
    std::string script;
    for (const Unit& c : units) {
        if (c.name < 0) {
            script += c.c;
        } else if (const Quote quote = reader.quotes[static_cast<std::size_t>(c.name)]; quote != Quote::Unread) {
            script += reference(quote);
        } else {
            // Every reading function places each name it passes over.
            result.problem = "%s where no reading reaches it";
            return result;
        }
    }
    result.script = script.c_str();
    return result;
}
