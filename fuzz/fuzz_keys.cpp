// Feeds the key decoder arbitrary bytes as the terminal reader does: in
// chunks whose ends the input decides, taking every key after each, with a
// wait that runs out (expire) wherever the input says. Checks that every
// key is one the program knows, that nothing is left once input ends, and
// that the keys do not depend on where the chunks end as long as no wait
// ran out while a sequence was still open. Without Esc, the keys are the
// bytes themselves (or the characters of valid UTF-8).
#include "fuzz_check.h"

#include "keys.h"
#include "terminal/keydecoder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Takes every key the bytes so far make.
void drain(KeyDecoder& decoder, std::vector<int>& keys)
{
    while (const int key = decoder.next())
        keys.push_back(key);
}

// The end of input: what waits is taken as it stands.
void finish(KeyDecoder& decoder, std::vector<int>& keys)
{
    drain(decoder, keys);
    while (const int key = decoder.expire()) {
        keys.push_back(key);
        drain(decoder, keys);
    }
    check(!decoder.waiting());
}

bool known(int key, bool utf8)
{
    if (key == 0x7F || key == Key::Resize || key == Key::Wake)
        return false;
    if (key >= 1 && key <= 0xFF)
        return true;
    if (Key::isCharacter(key)) {
        const char32_t cp = Key::codePoint(key);
        return utf8 && cp >= 0x80 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    // Every key of the extended range that the decoder gives has a name.
    return key >= Key::Extended && key <= 0xFFFF && Key::name(key).rfind("0x", 0) != 0;
}

// The code points of valid UTF-8, or false.
bool decodeStrictly(const std::string& bytes, std::vector<char32_t>& out)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                                   : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto more = static_cast<unsigned char>(bytes[i + k]);
            if ((more & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (more & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(cp);
        i += static_cast<std::size_t>(length);
    }
    return true;
}

// The key a byte or character makes outside any sequence: DEL is
// Backspace, NUL makes none.
void plainKey(char32_t c, std::vector<int>& keys)
{
    if (c == 0)
        return;
    keys.push_back(c == 0x7F ? Key::Backspace : c < 0x80 ? static_cast<int>(c) : Key::character(c));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool utf8 = input.ConsumeBool();
    KeyDecoder split(utf8);
    std::vector<int> keys;
    std::string bytes;
    bool cutInside = false;
    while (input.remaining_bytes() > 0) {
        if (input.ConsumeIntegralInRange(0, 3) == 0) {
            // The short wait for the rest of a sequence runs out.
            cutInside = cutInside || split.waiting();
            if (const int key = split.expire())
                keys.push_back(key);
            drain(split, keys);
            continue;
        }
        const std::string chunk = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(1, 16));
        bytes += chunk;
        split.feed(chunk.data(), chunk.size());
        drain(split, keys);
    }
    finish(split, keys);

    for (const int key : keys)
        check(known(key, utf8));
    // Each key takes one byte at least.
    check(keys.size() <= bytes.size());

    if (!cutInside) {
        KeyDecoder whole(utf8);
        whole.feed(bytes.data(), bytes.size());
        std::vector<int> once;
        finish(whole, once);
        check(once == keys);
    }

    // Without Esc nothing is a sequence: every byte is its own key, or on a
    // UTF-8 terminal every character of valid text (when no wait ran out
    // inside one).
    if (!cutInside && bytes.find('\x1b') == std::string::npos) {
        std::vector<char32_t> characters;
        const bool ascii =
            std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii)
            characters.assign(bytes.begin(), bytes.end());
        if (ascii || (utf8 && decodeStrictly(bytes, characters))) {
            std::vector<int> expected;
            for (const char32_t c : characters)
                plainKey(c, expected);
            check(keys == expected);
        }
    }
    return 0;
}
