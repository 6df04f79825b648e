// Indexes arbitrary bytes, with or without a style read from the front of the
// input, then checks the index and builds every line's cells as the text view
// would. The input is a length byte pair, that many bytes of styles file, and
// the data (repeated over several blocks of lines when the first byte's top
// bit is set; the rest of the pair is the length).
#include "fuzz_check.h"

#include "filebuffer.h"
#include "lineindex.h"
#include "memconsole.h"
#include "runstate.h"
#include "settings.h"
#include "style.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// The lines the bytes hold, found the plain way: a line ends at CR, LF,
// CR LF or NUL; any NUL makes the data binary, and then the bytes after the
// last line end are no line; otherwise an unended last line is one, and no
// bytes at all are one empty line.
std::vector<std::string> plainLines(const std::string& bytes)
{
    const bool binary = bytes.find('\0') != std::string::npos;
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n' && c != 0) {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        lines.push_back(line);
        line.clear();
    }
    const bool ended = !bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n');
    if (!binary && (bytes.empty() || !ended))
        lines.push_back(line);
    return lines;
}

// Every line's start and states as one scan of the whole text finds them,
// kept for every line.
std::vector<std::uint64_t> denseEntries(const LineIndex& index, const std::string& bytes)
{
    FoundLines found;
    found.most = SIZE_MAX;
    IndexScanner scanner(found, index, index.block(0));
    scanner.scan(bytes.c_str(), bytes.size(), true);
    return found.entries;
}

// The index made in pieces of the sizes the input gives, as a stream's
// bytes arrive, reads line for line as the index made at once, through
// the blocks scanned again; so do the lines published on the way.
void checkInPieces(const FileBuffer& whole, const std::string& bytes, const Style* style, uint8_t seed)
{
    LineIndex index;
    IndexScanner scanner(index, style && style->hasSyntax() ? style : nullptr);
    const std::vector<std::uint64_t> dense = denseEntries(whole.text.loader->index(), bytes);
    LineLookup lookup;
    // Some sixty pieces of a long text, each a few bytes of a short one.
    const std::size_t scale = std::max<std::size_t>(1, bytes.size() / 384);
    std::size_t available = 0;
    for (std::size_t step = 1 + seed % 7; available < bytes.size(); step = step * 5 % 11 + 1) {
        available = std::min(bytes.size(), available + step * scale);
        check(scanner.scan(bytes.data(), available, false));
        index.publish();
        const std::uint64_t lines = index.published();
        check(lines <= dense.size());
        const LineLookup::Source source{&index, bytes.data(), available, lines, false};
        check(index.publishedLast() == (dense[lines - 1] & LineIndex::OffsetMask));
        check(lookup.offset(source, lines - 1) == (dense[lines - 1] & LineIndex::OffsetMask));
    }
    check(scanner.scan(bytes.data(), bytes.size(), true));
    index.publish();
    check(scanner.binary() == (whole.text.binary != 0));
    check(index.published() == dense.size());
    const LineLookup::Source source{&index, bytes.data(), bytes.size(), index.published(), true};
    for (std::uint64_t i = 0; i < index.published(); ++i) {
        check(lookup.offset(source, i) == (dense[i] & LineIndex::OffsetMask));
        check(lookup.states(source, i) == dense[i] >> LineIndex::OffsetBits);
        check(lookup.lineHolding(source, dense[i] & LineIndex::OffsetMask) <= i);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // Each input starts a run of its own, on a screen in memory.
    resetRun();
    Console::attach(std::make_unique<MemoryConsole>(80, 25));
    const size_t styleSize = std::min<size_t>(size - 2, size_t(data[0] & 0x7F) << 8 | data[1]);
    StyleSet set;
    Style* style = styleFrom(set, data + 2, styleSize);
    std::string bytes(reinterpret_cast<const char*>(data + 2 + styleSize), size - 2 - styleSize);
    // The first byte's top bit repeats the data over several blocks of lines.
    if (data[0] & 0x80 && !bytes.empty()) {
        const std::string once = bytes;
        std::uint64_t lines = 0;
        while (bytes.size() < (300u << 10) && lines < 2 * LineIndex::BlockLines) {
            bytes += once;
            lines += static_cast<std::uint64_t>(std::count(once.begin(), once.end(), '\n'));
        }
    }

    auto* info = new FileInfo;
    info->name = "<stdin>";
    info->piped = 1;
    info->size = static_cast<std::int64_t>(bytes.size());
    FileBuffer b(info);
    b.text.style = style;
    b.loadBytes(bytes.data(), bytes.size());

    const std::vector<std::string> expected = plainLines(bytes);
    check(b.text.count == static_cast<std::int64_t>(expected.size()));
    for (std::int64_t i = 0; i < b.text.count; ++i) {
        check(lineString(b, i) == expected[static_cast<std::size_t>(i)]);
        check(b.text.line(i).state >= None && b.text.line(i).state <= InDirective);
    }
    // The bytes are never written.
    check(std::memcmp(b.text.data, bytes.data(), bytes.size()) == 0);
    checkInPieces(b, bytes, style, data[1]);

    for (std::int64_t i = 0; i < b.text.count && i < 200; ++i) {
        const std::vector<Cell> cells = buildTextLine(b, i);
        check(cells.size() <= MaxLineCells);
    }
    return 0;
}
