/*
 * Turns key codes into readable names and back. name tries, in order, the table of named keys, a
 * character code (written as UTF-8), the Shift+F and Alt+digit ranges, the Alt+letter codes,
 * Ctrl+letter, printable ASCII and, last, a hex form. fromName works by search: it decodes a
 * multi-byte UTF-8 text directly and matches any other text against name() of each code it scans.
 */
#include "keys.h"

#include "utf8.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace Key {
namespace {

struct Named {
    int code;
    const char* name;
};

// Keys with names of their own; letters, digits and Alt+letter are made up.
constexpr Named names[] = {
    {Backspace, "Backspace"}, {Tab, "Tab"}, {Enter, "Enter"}, {Esc, "Esc"}, {' ', "Space"},
    {ShiftTab, "Shift+Tab"}, {F1, "F1"}, {F2, "F2"}, {F3, "F3"}, {F4, "F4"}, {F5, "F5"},
    {F6, "F6"}, {F7, "F7"}, {F8, "F8"}, {F9, "F9"}, {F10, "F10"}, {Home, "Home"}, {Up, "Up"},
    {PgUp, "PgUp"}, {Left, "Left"}, {Right, "Right"}, {End, "End"}, {Down, "Down"},
    {PgDn, "PgDn"}, {Ins, "Ins"}, {Del, "Del"}, {CtrlLeft, "Ctrl+Left"},
    {CtrlRight, "Ctrl+Right"}, {CtrlPgDn, "Ctrl+PgDn"}, {CtrlPgUp, "Ctrl+PgUp"},
    {CtrlMinus, "Ctrl+-"}, {Alt0, "Alt+0"}, {ShiftLeft, "Shift+Left"}, {ShiftRight, "Shift+Right"},
    {WheelUp, "WheelUp"}, {WheelDown, "WheelDown"},
};

} // namespace

std::string name(int key)
{
    for (const auto& n : names)
        if (n.code == key)
            return n.name;
    if (isCharacter(key)) {
        char bytes[4];
        if (const int length = encodeUtf8(codePoint(key), bytes); length > 0)
            return std::string(bytes, static_cast<std::size_t>(length));
    }
    // Example: 0xFF55 is ShiftF1 + 1, so it reads "Shift+F2".
    if (key >= ShiftF1 && key <= ShiftF1 + 9)
        return "Shift+F" + std::to_string(key - ShiftF1 + 1);
    // Example: 0xFF7A is Alt1 + 2, so it reads "Alt+3".
    if (key >= Alt1 && key < Alt0)
        return "Alt+" + std::to_string(key - Alt1 + 1);
    for (int i = 0; i < 26; ++i)
        if (key == alt(static_cast<char>('a' + i)))
            return std::string("Alt+") + static_cast<char>('A' + i);
    if (key >= 1 && key <= 26)
        return std::string("Ctrl+") + static_cast<char>('A' + key - 1);
    if (key > 32 && key < 127)
        return std::string(1, static_cast<char>(key));
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(key));
    return text;
}

int fromName(const char* text)
{
    const std::size_t size = std::strlen(text);
    if (size > 1 && static_cast<unsigned char>(text[0]) >= 0x80) {
        const Utf8Char c = decodeUtf8(text, text + size);
        return c.valid && static_cast<std::size_t>(c.length) == size ? character(c.cp) : 0;
    }
    // The scan runs 1..0xFF, then jumps to 0xFF00..0xFFFF. Codes past 0xFFFF (mouse, characters)
    // come only from the UTF-8 branch above. Because name falls back to hex, a hex name such as
    // "0xFFFE" is found as well.
    for (int key = 1; key <= 0xFFFF; key = key == 0xFF ? Extended : key + 1)
        if (name(key) == text)
            return key;
    return 0;
}

} // namespace Key
