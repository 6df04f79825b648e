/*
 * Implements CString, a length-counted text in a heap buffer followed by a NUL.
 * Default-constructed, null-assigned and moved-from strings share one static empty buffer that
 * release never frees. Also implements SubCString, a 1-based slice that copies its part out and
 * can write a text back over the same span, plus free helpers for formatting, concatenation,
 * copying and version strings. Every change of m_text goes through adopt or a direct pointer swap,
 * so m_text is either the shared empty buffer or an owned array of m_length + 1 chars. Positions
 * and indexing are 1-based throughout, and 0 means not found.
 */
#include <pellix/cstring.h>
#include <pellix/regexp.h>

#include "fold.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The one empty text that default-constructed strings point at. It is never
// written, so every thread may share it.
const char emptyText[1] = "";

// The const is cast away only so the pointer fits m_text; release compares against emptyText, so
// this buffer is never deleted.
char* sharedEmpty() { return const_cast<char*>(emptyText); }

// Copies exactly n bytes, embedded NULs included, then appends a terminator; the caller owns the
// new array.
char* allocateCopy(const char* s, int n)
{
    char* text = new char[n + 1];
    std::memcpy(text, s, n);
    text[n] = '\0';
    return text;
}

} // namespace

CString::CString() : m_length(0), m_text(sharedEmpty()) {}

CString::CString(const char* s) : m_length(0), m_text(sharedEmpty())
{
    if (s)
        adopt(s, static_cast<int>(std::strlen(s)));
}

// Starting from the shared empty buffer gives adopt's release nothing to free.
CString::CString(const CString& other) : m_length(0), m_text(sharedEmpty())
{
    adopt(other.m_text, other.m_length);
}

// Takes over the buffer and leaves other as a valid empty string on the shared buffer, so its
// destructor frees nothing.
CString::CString(CString&& other) noexcept : m_length(other.m_length), m_text(other.m_text)
{
    other.m_length = 0;
    other.m_text = sharedEmpty();
}

// A negative n gives the empty string, but a one-byte buffer is still allocated for it.
CString::CString(const char c, const int n) : m_length(n < 0 ? 0 : n), m_text(new char[m_length + 1])
{
    std::memset(m_text, c, m_length);
    m_text[m_length] = '\0';
}

CString::CString(const int n) : CString(' ', n) {}

// Both lengths are given, so either part may hold NULs; every operator+ builds its result here.
CString::CString(const char* left, int leftLength, const char* right, int rightLength)
    : m_length(leftLength + rightLength), m_text(new char[leftLength + rightLength + 1])
{
    std::memcpy(m_text, left, leftLength);
    std::memcpy(m_text + leftLength, right, rightLength);
    m_text[m_length] = '\0';
}

CString::~CString() { release(); }

void CString::release()
{
    if (m_text != emptyText)
        delete[] m_text;
}

// Takes the new text before the old one is freed, so that s may point into
// this string's own text.
void CString::adopt(const char* s, int n)
{
    char* text = allocateCopy(s, n);
    release();
    m_text = text;
    m_length = n;
}

CString& CString::operator=(const CString& other)
{
    if (this != &other)
        adopt(other.m_text, other.m_length);
    return *this;
}

CString& CString::operator=(CString&& other) noexcept
{
    if (this != &other) {
        release();
        m_text = other.m_text;
        m_length = other.m_length;
        other.m_text = sharedEmpty();
        other.m_length = 0;
    }
    return *this;
}

CString& CString::operator=(const char* s)
{
    if (!s) {
        release();
        m_text = sharedEmpty();
        m_length = 0;
    } else {
        adopt(s, static_cast<int>(std::strlen(s)));
    }
    return *this;
}

int CString::length() const { return m_length; }
CString::operator const char*() const { return m_text; }
// Indexing is 1-based: s[1] is the first character, so valid indices run from 1 to length().
char& CString::operator[](const int i) { return m_text[i - 1]; }
char CString::operator[](const int i) const { return m_text[i - 1]; }

// Positions are 1-based and 0 means not found: in "abcab", pos('b') is 2 and posr('b') is 5.
// strchr stops at the first NUL, not at m_length.
int CString::pos(const char c) const
{
    if (m_length == 0)
        return 0;
    const char* p = std::strchr(m_text, c);
    return p ? static_cast<int>(p - m_text) + 1 : 0;
}

int CString::posr(const char c) const
{
    if (m_length == 0)
        return 0;
    const char* p = std::strrchr(m_text, c);
    return p ? static_cast<int>(p - m_text) + 1 : 0;
}

// strstr also stops at the first NUL; pos("ca") on "abcab" is 3.
int CString::pos(const char* s) const
{
    if (m_length == 0)
        return 0;
    const char* p = std::strstr(m_text, s);
    return p ? static_cast<int>(p - m_text) + 1 : 0;
}

int CString::posi(const char c) const { return pos(c); }
int CString::posir(const char c) const { return posr(c); }
int CString::posi(const char* s) const { return pos(s); }

// Every comparison uses strcmp, so it stops at the first NUL and ignores any stored characters
// beyond it.
int CString::operator==(const CString& r) const { return std::strcmp(m_text, r.m_text) == 0; }
int CString::operator!=(const CString& r) const { return std::strcmp(m_text, r.m_text) != 0; }
int CString::operator<(const CString& r) const { return std::strcmp(m_text, r.m_text) < 0; }
int CString::operator>(const CString& r) const { return std::strcmp(m_text, r.m_text) > 0; }
int CString::operator<=(const CString& r) const { return std::strcmp(m_text, r.m_text) <= 0; }
int CString::operator>=(const CString& r) const { return std::strcmp(m_text, r.m_text) >= 0; }
int CString::operator==(const char* r) const { return std::strcmp(m_text, r) == 0; }
int CString::operator!=(const char* r) const { return std::strcmp(m_text, r) != 0; }
int CString::operator<(const char* r) const { return std::strcmp(m_text, r) < 0; }
int CString::operator>(const char* r) const { return std::strcmp(m_text, r) > 0; }
int CString::operator<=(const char* r) const { return std::strcmp(m_text, r) <= 0; }
int CString::operator>=(const char* r) const { return std::strcmp(m_text, r) >= 0; }

int CString::operator==(RegExp& re) const { return re.match(m_text); }

CString CString::operator+(const CString& r) const
{
    return CString(m_text, m_length, r.m_text, r.m_length);
}

CString CString::operator+(const char* r) const
{
    return CString(m_text, m_length, r, static_cast<int>(std::strlen(r)));
}

// Appending NUL gives a string one longer than its text: callers count on the
// stored length, not on strlen.
CString CString::operator+(const char& c) const
{
    return CString(m_text, m_length, &c, 1);
}

CString operator+(const char* l, const CString& r)
{
    return CString(l) + r;
}

SubCString::SubCString() : m_source(nullptr), m_start(0), m_count(0) {}

// start is 1-based, and a count running past the end is cut to what remains: "hello" with start 4
// and count 10 extracts "lo". A start outside 1 to length, or a count that is not positive, leaves
// the extracted text empty. m_count keeps the count as given.
SubCString::SubCString(CString& src, int start, int count)
    : m_source(&src), m_start(start), m_count(count)
{
    const int length = src.length();
    if (start + count > length + 1)
        count = length - start + 1;
    if (count > 0 && start >= 1 && start <= length) {
        CString part('\0', count);
        // With 1-based indexing, &part[1] is the start of part's buffer.
        std::memcpy(&part[1], static_cast<const char*>(src) + start - 1, count);
        m_extracted = static_cast<CString&&>(part);
    }
}

SubCString::operator const CString&() const { return m_extracted; }

// Overwrites in place and never changes the source's length. With source "hello", start 2, count 3
// and r "XYZW", n is 3 and the source becomes "hXYZo". Without a source, nothing changes and the
// extracted text is returned.
CString& SubCString::operator=(const CString& r)
{
    if (!m_source)
        return m_extracted;
    CString copy(*m_source);
    const int length = copy.length();
    if (m_start >= 1 && m_start <= length) {
        int n = m_count;
        if (r.length() < n)
            n = r.length();
        if (length - m_start + 1 < n)
            n = length - m_start + 1;
        if (n > 0)
            std::memcpy(&copy[m_start], static_cast<const char*>(r), n);
    }
    *m_source = copy;
    return *m_source;
}

CString upperCase(const CString& s)
{
    CString result(s);
    for (int i = 1; i <= result.length(); ++i)
        result[i] = foldCase(result[i]);
    return result;
}

CString leftTrim(const CString& s)
{
    const int last = s.posr(' ');
    if (!last)
        return s;
    CString head(s);
    head[last] = '\0';
    return copyOf(head);
}

CString rightTrim(const CString& s)
{
    const char* p = s;
    while (*p == ' ')
        ++p;
    return CString(p);
}

// Formats into a buffer as large as the text needs: no length limit.
CString sformat(const char* fmt, ...)
{
    char small[256];
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf consumes args; the copy lets the second pass read the same arguments
    // again.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    // A negative count reports an output error, and the result is then empty.
    if (n < 0) {
        va_end(again);
        return CString();
    }
    // vsnprintf returns the length the whole text needs. A 300-character result gives n = 300, too
    // long for small, so the text is formatted again into a 301-byte vector.
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(again);
        return CString(small);
    }
    std::vector<char> large(static_cast<size_t>(n) + 1);
    std::vsnprintf(large.data(), large.size(), fmt, again);
    va_end(again);
    return CString(large.data());
}

// Copies only up to the first NUL, dropping any stored characters after it.
CString copyOf(const CString& s)
{
    return CString(static_cast<const char*>(s));
}

namespace {
char rcsVersion[128];
}

// Returns a pointer into one static buffer, which every call overwrites. "$Revision: 1.5 $" gives
// "1.05": the text after ": " is cut at the blank, sscanf reads two numbers, and the second is
// padded to two digits. Three or four numbers give four fields, with a missing fourth printed as
// 00. A keyword with no colon or no leading number gives "x.xx", and one not starting with '$'
// gives the empty string.
const char* getRCSVersion(const char* keyword)
{
    rcsVersion[0] = '\0';
    if (!keyword || keyword[0] != '$')
        return rcsVersion;
    const char* colon = std::strchr(keyword, ':');
    if (!colon) {
        std::strcpy(rcsVersion, "x.xx");
        return rcsVersion;
    }
    // The number stands after the colon and its blank; a keyword that ends at
    // the colon has none.
    const char* from = colon[1] ? colon + 2 : colon + 1;
    std::snprintf(rcsVersion, sizeof rcsVersion, "%s", from);
    if (char* cut = std::strchr(rcsVersion, ' '))
        *cut = '\0';
    else if (char* dollar = std::strchr(rcsVersion, '$'))
        *dollar = '\0';
    int part[4] = {0, 0, 0, 0};
    const int read = std::sscanf(rcsVersion, "%d.%d.%d.%d", &part[0], &part[1], &part[2], &part[3]);
    if (read <= 0)
        std::strcpy(rcsVersion, "x.xx");
    else if (read <= 2)
        std::snprintf(rcsVersion, sizeof rcsVersion, "%i.%02i", part[0], part[1]);
    else
        std::snprintf(rcsVersion, sizeof rcsVersion, "%i.%02i.%02i.%02i", part[0], part[1], part[2], part[3]);
    return rcsVersion;
}
