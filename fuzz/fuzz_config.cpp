// Reads arbitrary text as the hand-written settings files: vdr.conf, the
// colours file vdr.col and the encoding file vdr.enc (the input's first
// three NUL-separated fields, in that order). Checks that values stay in
// range, that a bad line is told by its number and never with a control
// character, that a file reads as its text does, and that what the program
// writes reads back as the same settings.
#include "fuzz_check.h"

#include "config.h"
#include "runstate.h"
#include "settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

// One temporary folder for the whole run, removed at exit.
std::string g_folder;
const char* const Leaves[] = {"vdr.conf", "vdr.col", "vdr.enc"};

void removeFolder()
{
    for (const char* leaf : Leaves)
        ::unlink((g_folder + "/" + leaf).c_str());
    ::rmdir(g_folder.c_str());
}

std::string pathOf(const char* leaf)
{
    if (g_folder.empty()) {
        // Memory-backed where there is such a folder: every run syncs the files.
        std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        pattern += "/vdr-fuzz-config-XXXXXX";
        check(::mkdtemp(pattern.data()) != nullptr);
        g_folder = pattern;
        std::atexit(removeFolder);
    }
    return g_folder + "/" + leaf;
}

void writeFile(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr);
    check(std::fwrite(text.data(), 1, text.size(), file) == text.size());
    std::fclose(file);
}

std::size_t lineCount(std::string_view text)
{
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size(); ++lines) {
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    return lines;
}

// A notice names the file and the line, says why, and shows on the status
// line as text: no control character in it.
void checkNotice(bool ok, const std::string& notice, const std::string& path, std::string_view text)
{
    check(ok == notice.empty());
    if (ok)
        return;
    const std::string head = path + " line ";
    check(notice.compare(0, head.size(), head) == 0);
    const std::size_t line = std::strtoul(notice.c_str() + head.size(), nullptr, 10);
    check(line >= 1 && line <= lineCount(text));
    check(notice.size() > 9 && notice.compare(notice.size() - 9, 9, "; ignored") == 0);
    for (const char c : notice)
        check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
}

void readConfig(const std::string& text)
{
    const std::string path = pathOf("vdr.conf");
    std::string notice;
    const bool ok = readConfigText(text, path.c_str(), notice);
    checkNotice(ok, notice, path, text);
    const std::uint64_t limit = readLimit();
    check(limit > 0);

    // The file reads as its text does.
    writeFile(path, text);
    std::string fromFile;
    check(readConfigFile(path.c_str(), fromFile) == ok);
    check(fromFile == notice);
    check(readLimit() == limit);

    // Sizes as they are told read back as the same size.
    std::string unused;
    readSettingsText(text, path.c_str(), [](std::string_view, std::string_view value) {
        std::uint64_t bytes = 0;
        if (!parseSize(value, bytes))
            return std::string("no size");
        check(bytes > 0);
        const std::string told = sizeText(bytes);
        std::uint64_t again = 0;
        if (told.find('.') == std::string::npos)
            check(parseSize(told, again) && again == bytes);
        return std::string();
    }, unused);
}

void readColours(const std::string& text)
{
    const std::string path = pathOf("vdr.col");
    std::string notice;
    const bool ok = readColourText(text, path.c_str(), notice);
    checkNotice(ok, notice, path, text);
    const ExtraColours read = extraColours();
    check(read.matchForeground >= 0 && read.matchForeground <= 15);
    check(read.matchBackground >= 0 && read.matchBackground <= 15);

    writeFile(path, text);
    resetSettings();
    std::string fromFile;
    check(readColourSettings(path.c_str(), fromFile) == ok && fromFile == notice);

    check(writeColourSettings(path.c_str()));
    resetSettings();
    check(readColourSettings(path.c_str(), fromFile) && fromFile.empty());
    check(extraColours().matchForeground == read.matchForeground);
    check(extraColours().matchBackground == read.matchBackground);
}

void readEncoding(const std::string& text)
{
    const std::string path = pathOf("vdr.enc");
    writeFile(path, text);
    resetSettings();
    const bool named = readEncodingSetting(path.c_str());
    const TextEncoding read = defaultEncoding();
    check(read == TextEncoding::Utf8 || read == TextEncoding::Latin1 || read == TextEncoding::Bytes);
    // A file that names no encoding leaves the default.
    check(named || read == TextEncoding::Utf8);

    check(writeEncodingSetting(path.c_str()));
    resetSettings();
    check(readEncodingSetting(path.c_str()));
    check(defaultEncoding() == read);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> fields = splitAtNul(data, size);
    resetRun();
    readConfig(fields[0]);
    readColours(fields.size() > 1 ? fields[1] : std::string());
    readEncoding(fields.size() > 2 ? fields[2] : std::string());
    return 0;
}
