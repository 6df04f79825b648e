#include <pellix/utf8.h>

#include <locale.h>
#include <wctype.h>

namespace {

// Above this no character has a case mapping.
constexpr char32_t LastCasedCodePoint = 0x1FFFF;

// Case mappings of a UTF-8 locale, made once, whatever locale is set.
locale_t utf8Locale()
{
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(0));
        return l;
    }();
    return locale;
}

} // namespace

char32_t foldUtf8(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    if (c > LastCasedCodePoint)
        return c;
    const locale_t locale = utf8Locale();
    if (!locale)
        return c;
    return static_cast<char32_t>(towlower_l(towupper_l(static_cast<wint_t>(c), locale), locale));
}
