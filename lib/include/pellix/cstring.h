#pragma once

#include <pellix/export.h>

class RegExp;

// An owned, NUL-terminated byte string with a stored length, indexed from 1.
// Every copy is deep: no two strings ever share a buffer, except that all empty
// strings built without a length point at one static, read-only empty text.
class PELLIX_API CString {
public:
    CString();
    CString(const char* s);
    CString(const CString& other);
    CString(CString&& other) noexcept;
    CString(const char c, const int n);
    CString(const int n);
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* s);

    int length() const;
    operator const char*() const;
    // No bound check: i runs from 1 to length, and length + 1 reads the NUL.
    char& operator[](const int i);
    char operator[](const int i) const;

    // Searches return a 1-based position, or 0 when nothing is found.
    int pos(const char c) const;
    int posr(const char c) const;
    int pos(const char* s) const;
    // These compare exactly, like pos and posr; callers rely on it.
    int posi(const char c) const;
    int posir(const char c) const;
    int posi(const char* s) const;

    // Comparisons in strcmp byte order; 1 for true, 0 for false.
    int operator==(const CString& r) const;
    int operator!=(const CString& r) const;
    int operator<(const CString& r) const;
    int operator>(const CString& r) const;
    int operator<=(const CString& r) const;
    int operator>=(const CString& r) const;
    int operator==(const char* r) const;
    int operator!=(const char* r) const;
    int operator<(const char* r) const;
    int operator>(const char* r) const;
    int operator<=(const char* r) const;
    int operator>=(const char* r) const;
    // 1 when the expression matches somewhere in this string.
    int operator==(RegExp& re) const;

    CString operator+(const CString& r) const;
    CString operator+(const char* r) const;
    CString operator+(const char& c) const;

private:
    CString(const char* left, int leftLength, const char* right, int rightLength);
    void adopt(const char* s, int n);
    void release();

    int m_length;
    char* m_text;
};

PELLIX_API CString operator+(const char* l, const CString& r);

// A selection of count characters of a string from position start. It keeps a
// copy of what it selected, and assigning to it writes over that range of the
// source string, never changing the source's length.
class PELLIX_API SubCString {
public:
    SubCString();
    SubCString(CString& src, int start, int count);

    operator const CString&() const;
    CString& operator=(const CString& r);

private:
    CString m_extracted;
    CString* m_source;
    int m_start;
    int m_count;
};

// Case-insensitive searches in NUL-terminated texts (letters a to z fold to A to Z).
PELLIX_API const char* strstri(const char* text, const char* sub);
PELLIX_API const char* strchri(const char* text, int c);
PELLIX_API const char* strrchri(const char* text, int c);

PELLIX_API CString upperCase(const CString& s);
// The text before the last blank; the whole text when it has none.
PELLIX_API CString leftTrim(const CString& s);
// The text without its leading blanks.
PELLIX_API CString rightTrim(const CString& s);
PELLIX_API CString sformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
PELLIX_API CString copyOf(const CString& s);

// "$Revision: 1.5 $" gives "1.05". The text lives in a static buffer that the
// next call overwrites.
PELLIX_API const char* getRCSVersion(const char* keyword);
