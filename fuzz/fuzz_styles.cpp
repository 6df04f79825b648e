// Reads arbitrary bytes as a styles file, then asks the loaded styles the
// questions the viewer asks them: which style a name gets, and the lexical
// tests of the syntax scan at every place of a text.
#include "fuzz_check.h"

#include "runstate.h"
#include "settings.h"
#include "style.h"

#include <pellix/cstring.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void probe(const Style& style, const std::string& text)
{
    (void)style.hasSyntax();
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char* at = text.c_str() + i;
        (void)style.isStringDelimiter(*at);
        (void)style.isSymbol(*at);
        (void)style.startsLineComment(at);
        (void)style.startsBlockComment(at);
        if (const CString* close = style.closingCommentAt(at))
            check(close->length() > 0);
        if (const CString* prefix = style.numberPrefixAt(at))
            check(prefix->length() > 0);
        (void)style.reservedWordAt(at);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    resetRun();
    StyleSet set;
    std::FILE* file = ::fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (size == 0 || !file)
        file = std::fopen("/dev/null", "r");
    const StyleSet::LoadResult result = set.load(file, "fuzz.set");
    std::fclose(file);
    check(result.ok == (result.error.length() == 0));

    // The names come from the input too, so that extensions it defines match.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string names[] = {"a.c", "README", "x.", ".", "", input.substr(0, 40)};
    for (const std::string& name : names)
        (void)set.find(name.c_str());
    ListIterator<Style> it(set.styles());
    for (Style* style = it.first(); style; style = it.next()) {
        probe(*style, input.substr(0, 200));
        Style copy(style->name);
        copy.copyFrom(*style);
        // The copy holds each distinct word once.
        check(copy.reserved().Size() <= style->reserved().Size());
        check(copy.hasSyntax() == style->hasSyntax());
    }
    return 0;
}
