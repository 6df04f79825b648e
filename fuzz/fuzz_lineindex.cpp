// Indexes arbitrary bytes, with or without a style read from the front of the
// input, then checks the index and builds every line's cells as the text view
// would. The input is a length byte pair, that many bytes of styles file, and
// the data.
#include "fuzz_check.h"

#include "filebuffer.h"
#include "memconsole.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"
#include "style.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The last style of the styles text, or none.
Style* styleFrom(StyleSet& set, const uint8_t* text, size_t size)
{
    if (size == 0)
        return nullptr;
    std::FILE* file = ::fmemopen(const_cast<uint8_t*>(text), size, "r");
    if (!file)
        return nullptr;
    set.load(file, "fuzz.set");
    std::fclose(file);
    return set.styles().tail() ? set.styles().tail()->item : nullptr;
}

void checkIndex(const FileBuffer& b, const std::string& original)
{
    const char* begin = b.data;
    const char* end = b.data + original.size();
    check(b.count >= 1);
    check(b.lines[0].text == begin);
    for (int i = 0; i < b.count; ++i) {
        check(b.lines[i].text >= begin && b.lines[i].text <= end);
        check(i == 0 || b.lines[i].text > b.lines[i - 1].text);
        check(b.lines[i].state >= None && b.lines[i].state <= InDirective);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One screen in memory for the whole run.
    static const bool attached = (Console::attach(std::make_unique<MemoryConsole>(80, 25)), true);
    (void)attached;
    if (size < 2)
        return 0;
    resetSettings();
    resetStatusLine();
    const size_t styleSize = std::min<size_t>(size - 2, size_t(data[0]) << 8 | data[1]);
    StyleSet set;
    Style* style = styleFrom(set, data + 2, styleSize);
    const std::string bytes(reinterpret_cast<const char*>(data + 2 + styleSize), size - 2 - styleSize);

    auto* info = new FileInfo;
    info->name = "<stdin>";
    info->piped = 1;
    info->size = static_cast<std::int64_t>(bytes.size());
    FileBuffer b(info);
    b.style = style;
    b.data = static_cast<char*>(std::malloc(bytes.size() + 1));
    bytes.copy(b.data, bytes.size());
    b.data[bytes.size()] = 0;
    b.index();
    checkIndex(b, bytes);

    for (int i = 0; i < b.count && i < 200; ++i) {
        const std::vector<Cell> cells = buildTextLine(b, i);
        check(cells.size() <= MaxLineCells);
    }

    // The line ends go back exactly as they were, and can be cut again.
    b.restoreLineEnds();
    check(std::memcmp(b.data, bytes.data(), bytes.size()) == 0);
    b.cutLineEnds();
    b.restoreLineEnds();
    check(std::memcmp(b.data, bytes.data(), bytes.size()) == 0);
    return 0;
}
