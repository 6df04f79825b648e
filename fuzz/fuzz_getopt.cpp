// Reads arbitrary command lines with an arbitrary option table, errors silent.
// The input is fields split at NUL bytes: control bytes (switch characters,
// table size), the table's entries (argument kind, then name), the words.
#include "fuzz_check.h"

#include <pellix/getopt.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void chooseSwitchChars(const std::string& control)
{
    const char mode = control.empty() ? 0 : control[0];
    switch (mode & 3) {
    case 0:
        ::unsetenv("SWITCHCHAR");
        break;
    case 1:
        ::setenv("SWITCHCHAR", "-", 1);
        break;
    default:
        // Whatever the control field holds after its first two bytes.
        ::setenv("SWITCHCHAR", control.size() > 2 ? control.c_str() + 2 : "", 1);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    _getoptError = 0;
    const std::vector<std::string> f = splitAtNul(data, size);
    chooseSwitchChars(f[0]);
    const size_t wanted = f[0].size() > 1 ? static_cast<unsigned char>(f[0][1]) % 8 : 2;
    const size_t entries = std::min(wanted, f.size() - 1);

    std::vector<option> table;
    for (size_t i = 0; i < entries; ++i) {
        const std::string& spec = f[1 + i];
        const int kind = spec.empty() ? 0 : static_cast<unsigned char>(spec[0]) % 3;
        table.push_back({kind, static_cast<int>(i) + 100, spec.empty() ? "" : spec.c_str() + 1, nullptr, nullptr});
    }
    table.push_back({0, 0, nullptr, nullptr, nullptr});

    // Every word in a block of its own, so that reading past one shows.
    std::vector<char*> argv;
    size_t characters = 0;
    for (size_t i = 1 + entries; i < f.size(); ++i) {
        argv.push_back(strdup(f[i].c_str()));
        characters += f[i].size();
    }
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    int index = 0;
    for (size_t calls = 0;; ++calls) {
        // Each call takes at least one character or word, or ends the list.
        check(calls <= characters + argc + 1);
        const int before = index;
        const int value = getopt(index, argv.data(), table.data());
        check(index >= before && index <= argc);
        if (value == -1)
            break;
        check(value >= 100 && value < 100 + static_cast<int>(entries));
        (void)_getoptArg.length();
    }
    for (char* word : argv)
        std::free(word);
    return 0;
}
