#pragma once

#include <string>

// Key codes: a key that gives a character is its code (1-255); any other key
// is 0xFF00 plus its PC keyboard scan code. A character typed on a UTF-8
// terminal past ASCII is CharacterBase plus its code point, clear of both.
namespace Key {
constexpr int CtrlC = 3;
constexpr int CtrlD = 4;
constexpr int Backspace = 8;
constexpr int Tab = 9;
constexpr int Enter = 13;
constexpr int Esc = 27;
constexpr int CtrlF = 6;
constexpr int CtrlL = 12;
constexpr int CtrlS = 0x13;
constexpr int CtrlT = 0x14;
constexpr int CtrlU = 0x15;
constexpr int CtrlX = 0x18;
// Taken by the terminal itself: it stops the program for the shell (job control).
constexpr int CtrlZ = 0x1A;
constexpr int CtrlMinus = 0x1F;

constexpr int Extended = 0xFF00;
constexpr int ShiftTab = 0xFF0F;
constexpr int AltQ = 0xFF10;
constexpr int AltE = 0xFF12;
constexpr int AltO = 0xFF18;
constexpr int AltP = 0xFF19;
constexpr int AltA = 0xFF1E;
constexpr int AltS = 0xFF1F;
constexpr int AltF = 0xFF21;
constexpr int AltG = 0xFF22;
constexpr int AltZ = 0xFF2C;
constexpr int AltX = 0xFF2D;
constexpr int AltV = 0xFF2F;
constexpr int AltN = 0xFF31;
constexpr int F1 = 0xFF3B;
constexpr int F2 = 0xFF3C;
constexpr int F3 = 0xFF3D;
constexpr int F4 = 0xFF3E;
constexpr int F5 = 0xFF3F;
constexpr int F6 = 0xFF40;
constexpr int F7 = 0xFF41;
constexpr int F8 = 0xFF42;
constexpr int F9 = 0xFF43;
constexpr int F10 = 0xFF44;
constexpr int Home = 0xFF47;
constexpr int Up = 0xFF48;
constexpr int PgUp = 0xFF49;
constexpr int Left = 0xFF4B;
constexpr int Right = 0xFF4D;
constexpr int End = 0xFF4F;
constexpr int Down = 0xFF50;
constexpr int PgDn = 0xFF51;
constexpr int Ins = 0xFF52;
constexpr int Del = 0xFF53;
constexpr int ShiftF1 = 0xFF54; // through ShiftF10 = 0xFF5D
constexpr int CtrlLeft = 0xFF73;
constexpr int CtrlRight = 0xFF74;
constexpr int CtrlPgDn = 0xFF76;
constexpr int Alt1 = 0xFF78; // Alt+1 .. Alt+9 are 0xFF78 .. 0xFF80
constexpr int Alt0 = 0xFF81;
constexpr int CtrlPgUp = 0xFF84;
constexpr int ShiftF2 = 0xFF55;
constexpr int ShiftF3 = 0xFF56;
constexpr int ShiftF4 = 0xFF57;
constexpr int ShiftF5 = 0xFF58;
constexpr int ShiftF6 = 0xFF59;
constexpr int ShiftF7 = 0xFF5A;
constexpr int ShiftF8 = 0xFF5B;
constexpr int ShiftF9 = 0xFF5C;
constexpr int ShiftF10 = 0xFF5D;
// Keys a PC keyboard gives no scan code of its own: Shift with the arrows
// sideways, and the mouse wheel turned up or down (one notch each).
constexpr int ShiftLeft = 0xFFC1;
constexpr int ShiftRight = 0xFFC2;
constexpr int WheelUp = 0xFFC3;
constexpr int WheelDown = 0xFFC4;
// Not a key: the terminal changed its size. The backend gives it in place of
// a key once the console has the new size.
constexpr int Resize = 0xFFFE;
// Not a key: news from work in the background (Console::wake).
constexpr int Wake = 0xFFFD;

// The scan codes of Alt+letter, indexed by letter - 'a'.
constexpr int altLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};
constexpr int alt(char letter) { return Extended + altLetterScan[letter - 'a']; }

constexpr int CharacterBase = 0x1000000;
constexpr int character(char32_t cp) { return CharacterBase + static_cast<int>(cp); }
constexpr bool isCharacter(int key) { return key >= CharacterBase && key <= CharacterBase + 0x10FFFF; }
constexpr char32_t codePoint(int key) { return static_cast<char32_t>(key - CharacterBase); }

// The left mouse button pressed, moved while held, and let go, on a screen
// row (from 1): one code each, clear of the keys and the characters. Other
// buttons and the column are not told.
enum class MouseAction { Press = 0, Drag = 1, Release = 2 };
constexpr int MouseBase = 0x2000000;
constexpr int mouse(MouseAction action, int row)
{
    return MouseBase + (static_cast<int>(action) << 16) + (row < 1 ? 1 : row > 0xFFFF ? 0xFFFF : row);
}
constexpr bool isMouse(int key) { return key > MouseBase && key < MouseBase + (3 << 16); }
constexpr MouseAction mouseAction(int key) { return static_cast<MouseAction>((key - MouseBase) >> 16); }
constexpr int mouseRow(int key) { return (key - MouseBase) & 0xFFFF; }

// The key's name for help texts, test scripts and debugging: "Alt+X", "PgDn",
// "a", "Ctrl+S", "é" (a UTF-8 character). Unknown codes read as "0xFF99".
std::string name(int key);
// The code of a name as name() writes it; 0 when there is none.
int fromName(const char* name);
} // namespace Key
