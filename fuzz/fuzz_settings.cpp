// Reads arbitrary bytes as the settings file, then draws with the record it
// gives: a text page, the top line in its format, the hex page, the status
// line. The record must survive writing and reading back.
#include "fuzz_check.h"

#include "filebuffer.h"
#include "painter.h"
#include "memconsole.h"
#include "runstate.h"
#include "settings.h"
#include "statusline.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// One temporary folder for the whole run, removed at exit.
std::string g_folder;

void removeFolder()
{
    ::unlink((g_folder + "/settings").c_str());
    ::rmdir(g_folder.c_str());
}

std::string settingsPath()
{
    if (g_folder.empty()) {
        // Memory-backed where there is such a folder: every run syncs the file.
        std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        pattern += "/vdr-fuzz-settings-XXXXXX";
        check(::mkdtemp(pattern.data()) != nullptr);
        g_folder = pattern;
        std::atexit(removeFolder);
    }
    return g_folder + "/settings";
}

void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr);
    check(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);
}

const char Text[] = "plain line\n\tA\bA_\bB tabbed\n\x02" "bold\x02 \x13under\x13\n\xe9\xff high\r\nlast";

void drawWith()
{
    auto* info = new FileInfo;
    info->name = "<stdin>";
    info->piped = 1;
    info->size = sizeof Text - 1;
    FileBuffer b(info);
    b.loadBytes(Text, sizeof Text - 1);
    b.place.selected = 1;
    b.place.matchColumn = ByteOffset{1};
    b.place.matchLength = 3;
    paintTopLine(b, 0);
    paintPage(b);
    paintScrollMarks(b);
    b.toggleHexView();
    b.toggleHexView();
    StatusLine::showMessage("message");
    StatusLine::showHotkeys("~F1~ Help");
    StatusLine::showError("error");
    StatusLine::showBanner();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each input starts a run of its own, on a screen in memory.
    resetRun();
    Console::attach(std::make_unique<MemoryConsole>(80, 25));
    const std::string path = settingsPath();
    writeFile(path, data, size);
    readSettings(path.c_str());
    check(settings().tabWidth >= 1 && settings().tabWidth <= 20);

    const Settings read = settings();
    check(writeSettings(path.c_str()));
    resetSettings();
    readSettings(path.c_str());
    check(std::memcmp(&read, &settings(), sizeof read) == 0);

    // An error with sound on beeps twice, a tenth of a second apart.
    settings().sound = 0;
    drawWith();
    return 0;
}
