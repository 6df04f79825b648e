// Reading the references that lines of text make to places in other files:
// the forms a line may be read as, and those whose paths name files.

#include "reference.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>
#include <utility>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where a run of digits from at ends; at itself when there is none. Longer
// runs than a line number has are no line number.
std::size_t digitsEnd(std::string_view text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return end - at > 12 ? at : end;
}

std::int64_t number(std::string_view digits)
{
    std::int64_t n = 0;
    for (const char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// What may stand before a path in running text and is no part of it.
bool beforePath(char c)
{
    return c == ' ' || c == '\t' || c == '(' || c == '[' || c == '{' || c == '<' || c == '"' || c == '\'' ||
           c == '`' || c == '=' || c == ',' || c == '|';
}

// What may follow the line number of "path:line" in running text.
bool afterLineNumber(char c)
{
    return c == ':' || c == ' ' || c == '\t' || c == ')' || c == ',' || c == ';' || c == ']' || c == '>' ||
           c == '\'' || c == '"';
}

bool usablePath(std::string_view path)
{
    // Digits alone, or a time's digits and colons.
    if (path.empty() || std::all_of(path.begin(), path.end(), [](char c) { return isDigit(c) || c == ':'; }))
        return false;
    // A drive letter, and a URL's scheme, start no path here.
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/'))
        return false;
    return path.find("://") == std::string_view::npos;
}

// "path:line" and "path:line:column" with the colon at colon.
void colonForms(std::string_view text, std::size_t colon, std::vector<Reference>& forms)
{
    const std::size_t lineEnd = digitsEnd(text, colon + 1);
    if (lineEnd == colon + 1 || (lineEnd < text.size() && !afterLineNumber(text[lineEnd])))
        return;
    Reference form;
    form.line = number(text.substr(colon + 1, lineEnd - colon - 1));
    form.end = lineEnd;
    // A column is a second number that ends the text or a colon follows.
    if (lineEnd + 1 < text.size() && text[lineEnd] == ':') {
        const std::size_t columnEnd = digitsEnd(text, lineEnd + 1);
        if (columnEnd > lineEnd + 1 && (columnEnd == text.size() || text[columnEnd] == ':')) {
            form.column = number(text.substr(lineEnd + 1, columnEnd - lineEnd - 1));
            form.end = columnEnd;
        }
    }
    std::size_t token = colon;
    while (token > 0 && !beforePath(text[token - 1]))
        --token;
    std::size_t lineStart = 0;
    while (lineStart < token && (text[lineStart] == ' ' || text[lineStart] == '\t'))
        ++lineStart;
    // A path that starts the line may hold blanks: it reaches back to the
    // line's start too.
    const std::size_t starts[2] = {token, lineStart};
    for (int k = 0; k < (lineStart < token ? 2 : 1); ++k) {
        const std::string_view path = text.substr(starts[k], colon - starts[k]);
        if (usablePath(path)) {
            form.first = starts[k];
            form.path = std::string(path);
            forms.push_back(form);
        }
    }
}

// Python's File "path", line N.
void tracebackForms(std::string_view text, std::vector<Reference>& forms)
{
    constexpr std::string_view Opening = "File \"";
    constexpr std::string_view Middle = "\", line ";
    for (std::size_t at = text.find(Opening); at != std::string_view::npos; at = text.find(Opening, at + 1)) {
        const std::size_t pathStart = at + Opening.size();
        const std::size_t quote = text.find('"', pathStart);
        if (quote == std::string_view::npos || text.substr(quote, Middle.size()) != Middle)
            continue;
        const std::size_t digits = quote + Middle.size();
        const std::size_t end = digitsEnd(text, digits);
        const std::string_view path = text.substr(pathStart, quote - pathStart);
        if (end == digits || !usablePath(path))
            continue;
        Reference form;
        form.first = at;
        form.end = end;
        form.path = std::string(path);
        form.line = number(text.substr(digits, end - digits));
        forms.push_back(std::move(form));
    }
}

bool overlap(const Reference& a, const Reference& b)
{
    return a.first < b.end && b.first < a.end;
}

bool regularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::vector<Reference> referenceForms(std::string_view text)
{
    text = text.substr(0, std::min(text.size(), ReferenceBytes));
    std::vector<Reference> forms;
    for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1))
        colonForms(text, colon, forms);
    tracebackForms(text, forms);
    std::stable_sort(forms.begin(), forms.end(), [](const Reference& a, const Reference& b) {
        return a.first != b.first ? a.first < b.first : a.path.size() > b.path.size();
    });
    return forms;
}

std::vector<Reference> readReferences(std::string_view text, const FileFinder& find, std::string* missing)
{
    std::vector<Reference> forms = referenceForms(text);
    std::vector<Reference> found;
    for (Reference& form : forms) {
        if (!found.empty() && overlap(found.back(), form))
            continue;
        form.file = find(form.path);
        if (!form.file.empty())
            found.push_back(form);
    }
    if (missing) {
        missing->clear();
        const Reference* first = nullptr;
        for (const Reference& form : forms) {
            if (!form.file.empty() ||
                std::any_of(found.begin(), found.end(), [&](const Reference& r) { return overlap(r, form); }))
                continue;
            // At one start the shortest path: the name as the line most
            // plainly gives it.
            if (first && form.first != first->first)
                break;
            first = &form;
        }
        if (first)
            *missing = first->path;
    }
    return found;
}

FileFinder filesUnder(std::vector<std::string> folders)
{
    return [folders = std::move(folders)](const std::string& path) -> std::string {
        if (path.front() == '/')
            return regularFile(path) ? path : std::string();
        for (const std::string& folder : folders) {
            std::string candidate = folder.empty() || folder.back() == '/' ? folder + path : folder + "/" + path;
            if (regularFile(candidate))
                return candidate;
        }
        return {};
    };
}
