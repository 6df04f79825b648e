// Reads arbitrary bytes (up to the first NUL) as a style's filter template.
// The script is made without the file name, which the shell gets only as
// $1; what is checked is that the script is the template itself with each
// "%s" turned into one reference to ${1} and "%%" into "%", nothing else
// changed, and that each reference stands inside double quotes and leaves
// the quoting as it was: read again with its "%" kept as such and each
// ${1} made "%s", the script is accepted and comes out unchanged.
#include "fuzz_check.h"

#include "filterscript.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view References[] = {"\"${1}\"", "${1}", "'\"${1}\"'"};

// The template as printf would format it, with the name as Name.
constexpr int Name = -1;
std::vector<int> formatted(const std::string& templ)
{
    std::vector<int> text;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] == '%' && i + 1 < templ.size() && (templ[i + 1] == 's' || templ[i + 1] == '%')) {
            text.push_back(templ[i + 1] == 's' ? Name : '%');
            ++i;
        } else {
            text.push_back(static_cast<unsigned char>(templ[i]));
        }
    }
    return text;
}

// When script is text with each name replaced by one of the references,
// nothing else changed: the script as a template again, its "%" kept as
// such and each reference's ${1} made "%s" once more. Empty otherwise.
std::string asTemplate(std::string_view script, const std::vector<int>& text)
{
    std::string templ;
    std::size_t at = 0;
    for (const int c : text) {
        if (c != Name) {
            if (at >= script.size() || static_cast<unsigned char>(script[at]) != c)
                return {};
            templ += c == '%' ? "%%" : std::string(1, static_cast<char>(c));
            ++at;
            continue;
        }
        bool found = false;
        for (const std::string_view reference : References)
            if (script.substr(at).starts_with(reference)) {
                std::string marked(reference);
                marked.replace(marked.find("${1}"), 4, "%s");
                templ += marked;
                at += reference.size();
                found = true;
                break;
            }
        if (!found)
            return {};
    }
    return at == script.size() ? templ : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string templ = splitAtNul(data, size)[0];
    const FilterScript made = filterScript(templ.c_str());
    const std::string script(made.script);
    const std::string problem(made.problem);
    if (!problem.empty()) {
        check(script.empty());
        // Every name is placed by the reading; this one is never said.
        check(problem != "%s where no reading reaches it");
        return 0;
    }
    const std::vector<int> text = formatted(templ);
    const std::string again = asTemplate(script, text);
    check(!again.empty() || text.empty());

    // Every reference puts its ${1} inside double quotes, and leaves the
    // quoting around it as it was: read again, the script is the same.
    const FilterScript reread = filterScript(again.c_str());
    check(std::string(reread.problem).empty());
    check(std::string(reread.script) == script);
    return 0;
}
