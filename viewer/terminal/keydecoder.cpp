#include "terminal/keydecoder.h"

#include "console.h"
#include "keys.h"
#include "utf8.h"

#include <langinfo.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// What decode says besides a key.
constexpr int Dropped = 0;
constexpr int NeedMore = -1;

constexpr char Esc = '\x1b';

struct Sequence {
    const char* bytes;
    int key;
};

// The sequences of the keys the viewer knows. Where terminals disagree, each
// spelling has its row. The Linux console and rxvt send F11-F20 for Shift+F1
// to Shift+F10, so xterm's F11 and F12 arrive as Shift+F1 and Shift+F2.
constexpr Sequence sequences[] = {
    {"\x1b[A", Key::Up}, {"\x1bOA", Key::Up}, {"\x1b[B", Key::Down}, {"\x1bOB", Key::Down},
    {"\x1b[C", Key::Right}, {"\x1bOC", Key::Right}, {"\x1b[D", Key::Left}, {"\x1bOD", Key::Left},
    {"\x1b[H", Key::Home}, {"\x1bOH", Key::Home}, {"\x1b[1~", Key::Home}, {"\x1b[7~", Key::Home},
    {"\x1b[F", Key::End}, {"\x1bOF", Key::End}, {"\x1b[4~", Key::End}, {"\x1b[8~", Key::End},
    {"\x1b[2~", Key::Ins}, {"\x1b[3~", Key::Del}, {"\x1b[5~", Key::PgUp}, {"\x1b[6~", Key::PgDn},
    {"\x1b[5;5~", Key::CtrlPgUp}, {"\x1b[6;5~", Key::CtrlPgDn}, {"\x1b[5^", Key::CtrlPgUp},
    {"\x1b[6^", Key::CtrlPgDn},
    {"\x1b[1;5D", Key::CtrlLeft}, {"\x1b[1;5C", Key::CtrlRight}, {"\x1bO5D", Key::CtrlLeft},
    {"\x1bO5C", Key::CtrlRight}, {"\x1b[5D", Key::CtrlLeft}, {"\x1b[5C", Key::CtrlRight},
    {"\x1bOd", Key::CtrlLeft}, {"\x1bOc", Key::CtrlRight},
    {"\x1bOP", Key::F1}, {"\x1bOQ", Key::F2}, {"\x1bOR", Key::F3}, {"\x1bOS", Key::F4},
    {"\x1b[11~", Key::F1}, {"\x1b[12~", Key::F2}, {"\x1b[13~", Key::F3}, {"\x1b[14~", Key::F4},
    {"\x1b[[A", Key::F1}, {"\x1b[[B", Key::F2}, {"\x1b[[C", Key::F3}, {"\x1b[[D", Key::F4},
    {"\x1b[[E", Key::F5}, {"\x1b[15~", Key::F5}, {"\x1b[17~", Key::F6}, {"\x1b[18~", Key::F7},
    {"\x1b[19~", Key::F8}, {"\x1b[20~", Key::F9}, {"\x1b[21~", Key::F10},
    {"\x1b[1;2P", Key::ShiftF1}, {"\x1b[1;2Q", Key::ShiftF1 + 1}, {"\x1b[1;2R", Key::ShiftF1 + 2},
    {"\x1b[1;2S", Key::ShiftF1 + 3}, {"\x1bO2P", Key::ShiftF1}, {"\x1bO2Q", Key::ShiftF1 + 1},
    {"\x1bO2R", Key::ShiftF1 + 2}, {"\x1bO2S", Key::ShiftF1 + 3},
    {"\x1b[15;2~", Key::ShiftF1 + 4}, {"\x1b[17;2~", Key::ShiftF1 + 5},
    {"\x1b[18;2~", Key::ShiftF1 + 6}, {"\x1b[19;2~", Key::ShiftF1 + 7},
    {"\x1b[20;2~", Key::ShiftF1 + 8}, {"\x1b[21;2~", Key::ShiftF1 + 9},
    {"\x1b[23~", Key::ShiftF1}, {"\x1b[24~", Key::ShiftF1 + 1}, {"\x1b[25~", Key::ShiftF1 + 2},
    {"\x1b[26~", Key::ShiftF1 + 3}, {"\x1b[28~", Key::ShiftF1 + 4}, {"\x1b[29~", Key::ShiftF1 + 5},
    {"\x1b[31~", Key::ShiftF1 + 6}, {"\x1b[32~", Key::ShiftF1 + 7}, {"\x1b[33~", Key::ShiftF1 + 8},
    {"\x1b[34~", Key::ShiftF1 + 9},
    {"\x1b[Z", Key::ShiftTab},
    {"\x1b[1;2D", Key::ShiftLeft}, {"\x1b[1;2C", Key::ShiftRight}, {"\x1bO2D", Key::ShiftLeft},
    {"\x1bO2C", Key::ShiftRight}, {"\x1b[d", Key::ShiftLeft}, {"\x1b[c", Key::ShiftRight},
};

// The length of a control sequence that starts at "from" (after Esc [ or
// Esc O): parameter and intermediate bytes, then one final byte. 0 when the
// bytes end before the final one; a byte that belongs to no sequence ends it
// there, unconsumed.
std::size_t controlSequenceEnd(std::string_view bytes, std::size_t from)
{
    std::size_t i = from;
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x3F)
        ++i;
    if (i == bytes.size())
        return 0;
    return bytes[i] >= 0x40 && bytes[i] <= 0x7E ? i + 1 : i;
}

int altKey(char c)
{
    if (c >= 'a' && c <= 'z')
        return Key::alt(c);
    if (c >= 'A' && c <= 'Z')
        return Key::alt(static_cast<char>(c - 'A' + 'a'));
    if (c >= '1' && c <= '9')
        return Key::Alt1 + (c - '1');
    if (c == '0')
        return Key::Alt0;
    return 0;
}

std::size_t utf8Length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// A mouse report in SGR form, ESC [ < button ; column ; row, then M for a
// press or a move, m for a release: the wheel's notches as keys (whatever
// Shift, Alt or Ctrl were held), and the left button's press, drag and
// release on their row; every other report dropped.
int mouseKey(std::string_view report)
{
    if (report.size() < 4 || (report.back() != 'M' && report.back() != 'm'))
        return Dropped;
    int numbers[3] = {0, 0, 0};
    int n = 0;
    for (std::size_t i = 3; i + 1 < report.size() && n < 3; ++i) {
        if (report[i] == ';')
            ++n;
        else if (report[i] >= '0' && report[i] <= '9')
            numbers[n] = std::min(numbers[n] * 10 + (report[i] - '0'), 100000);
        else
            return Dropped;
    }
    if (n != 2)
        return Dropped;
    // The modifiers are bits 4, 8 and 16, a move 32; the wheel is 64 up and
    // 65 down.
    const int button = numbers[0] & ~(4 | 8 | 16);
    const int row = numbers[2];
    if (report.back() == 'm')
        return button == 0 ? Key::mouse(Key::MouseAction::Release, row) : Dropped;
    switch (button) {
    case 64: return Key::WheelUp;
    case 65: return Key::WheelDown;
    case 0: return Key::mouse(Key::MouseAction::Press, row);
    case 32: return Key::mouse(Key::MouseAction::Drag, row);
    default: return Dropped;
    }
}

// The code page 437 byte whose glyph is c, 0 when none is.
int cp437Byte(char32_t c)
{
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        if (cp437(static_cast<unsigned char>(byte)) == c)
            return byte;
    return 0;
}

} // namespace

bool KeyDecoder::localeIsUtf8()
{
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

void KeyDecoder::feed(const char* bytes, std::size_t count) { m_bytes.append(bytes, count); }

int KeyDecoder::next()
{
    while (!m_bytes.empty()) {
        const int key = decode(false);
        if (key != Dropped)
            return key == NeedMore ? 0 : key;
    }
    return 0;
}

int KeyDecoder::expire()
{
    while (!m_bytes.empty())
        if (const int key = decode(true); key > 0)
            return key;
    return 0;
}

int KeyDecoder::take(std::size_t count, int key)
{
    m_bytes.erase(0, count);
    return key;
}

int KeyDecoder::decode(bool final)
{
    return m_bytes[0] == Esc ? decodeEscape(final) : decodeCharacter(final);
}

int KeyDecoder::decodeEscape(bool final)
{
    const std::string_view bytes = m_bytes;
    bool prefix = false;
    for (const Sequence& s : sequences) {
        const std::string_view known = s.bytes;
        if (bytes.starts_with(known))
            return take(known.size(), s.key);
        prefix = prefix || known.starts_with(bytes);
    }
    if (prefix && !final)
        return NeedMore;
    if (bytes.size() == 1)
        return take(1, Key::Esc);
    const char second = bytes[1];
    // Esc O alone is Alt+Shift+O; once more bytes follow, it opens a sequence.
    if (second == 'O' && bytes.size() == 2)
        return take(2, Key::alt('o'));
    if (second == '[' || second == 'O') {
        const std::size_t start = second == '[' && bytes.size() > 2 && bytes[2] == '[' ? 3 : 2;
        const std::size_t end = controlSequenceEnd(bytes, start);
        if (end == 0 && !final)
            return NeedMore;
        if (end != 0 && start == 2 && second == '[' && bytes.size() > 2 && bytes[2] == '<')
            return take(end, mouseKey(bytes.substr(0, end)));
        return take(end == 0 ? bytes.size() : end, Dropped);
    }
    if (second == Esc)
        return take(1, Key::Esc);
    return take(2, altKey(second));
}

int KeyDecoder::decodeCharacter(bool final)
{
    const auto lead = static_cast<unsigned char>(m_bytes[0]);
    if (lead == 0x7F)
        return take(1, Key::Backspace);
    if (lead < 0x80)
        return take(1, lead);
    if (m_utf8)
        return decodeUtf8Character(final);
    const std::size_t length = utf8Length(lead);
    if (length == 0)
        return take(1, Dropped);
    if (m_bytes.size() < length)
        return final ? take(m_bytes.size(), Dropped) : NeedMore;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto more = static_cast<unsigned char>(m_bytes[i]);
        if ((more & 0xC0) != 0x80)
            return take(i, Dropped);
        c = (c << 6) | (more & 0x3F);
    }
    return take(length, cp437Byte(c));
}

// A sequence cut short by the end of the bytes so far may still be completed
// by the next read; once no more come, its bytes are invalid ones.
int KeyDecoder::decodeUtf8Character(bool final)
{
    const char* begin = m_bytes.data();
    const char* end = begin + m_bytes.size();
    const Utf8Char c = decodeUtf8(begin, end);
    if (c.valid)
        return take(static_cast<std::size_t>(c.length), Key::character(c.cp));
    const std::size_t length = utf8Length(static_cast<unsigned char>(m_bytes[0]));
    if (!final && length > m_bytes.size()) {
        bool continues = true;
        for (std::size_t i = 1; i < m_bytes.size(); ++i)
            continues = continues && (static_cast<unsigned char>(m_bytes[i]) & 0xC0) == 0x80;
        if (continues)
            return NeedMore;
    }
    return take(1, static_cast<int>(c.cp));
}
