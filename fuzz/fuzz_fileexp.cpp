// Turns arbitrary file patterns into expressions and matches them against
// names. The input is the pattern, then the names, split at NUL bytes.
#include "fuzz_check.h"

#include <pellix/cstring.h>
#include <pellix/dir.h>
#include <pellix/regexp.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A pattern of letters, digits and underscores stands for itself alone.
bool isLiteral(const std::string& pattern)
{
    for (unsigned char c : pattern)
        if (!std::isalnum(c) && c != '_')
            return false;
    return true;
}

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts = splitAtNul(data, size);
    const std::string pattern = parts[0];
    RegExp expression = FileExp2RegExp(CString(pattern.c_str()));
    RegExp star = FileExp2RegExp(CString("*"));
    parts.push_back(pattern); // a pattern is also a name
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& name = parts[i];
        const int found = expression.match(name.c_str());
        if (isLiteral(pattern))
            check((found != 0) == sameIgnoringCase(pattern, name));
        if (found) {
            check(expression.FirstMatchingChar() == name.c_str());
            check(expression.LastMatchingChar() == name.c_str() + name.size());
        }
        // "*" stops at the separators of every system the patterns come from.
        const bool plain = name.find_first_of("\\/:") == std::string::npos;
        check((star.match(name.c_str()) != 0) == plain);
    }
    return 0;
}
