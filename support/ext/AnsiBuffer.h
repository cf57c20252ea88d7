/*
 * CXAnsiBuffer: the 8-bit twin of CXWideBuffer, for protocol and file texts (headers, INI
 * lines, MIME parts) and for conversions to and from UTF-16.
 *
 * One heap pointer to a NUL-terminated 8-bit text, or null for the empty text; a change of
 * length reallocates to the text's size, except that appending grows the block by half when it
 * is full, with the text's length kept at the block's end as the wide buffer keeps it
 * (TextRoom.h), so that a text built by appending costs time in proportion to its length.  Its
 * own rules where it differs from the wide
 * buffer: Right(0) gives an allocated empty text (not null), Truncate answers the old length,
 * the case-blind comparisons are _stricmp's (ASCII, not the text service), the case mapping is
 * toupper/tolower of the C locale, and Replace builds its result on the heap.
 */
#ifndef KP_ANSIBUFFER_H
#define KP_ANSIBUFFER_H

#include "windows.h"

#include <cstdarg>

class CXAnsiBuffer {
public:
    CXAnsiBuffer() noexcept : m_psz(nullptr) {}
    explicit CXAnsiBuffer(const char *pszText) : m_psz(nullptr) { Assign(pszText); }
    CXAnsiBuffer(const CXAnsiBuffer &other) : m_psz(nullptr) { Assign(other.m_psz); }
    CXAnsiBuffer(CXAnsiBuffer &&other) noexcept : m_psz(other.m_psz) { other.m_psz = nullptr; }
    ~CXAnsiBuffer() { Free(); }
    CXAnsiBuffer &operator=(const CXAnsiBuffer &other) { return AssignBuffer(other); }
    CXAnsiBuffer &operator=(CXAnsiBuffer &&other) noexcept;
    CXAnsiBuffer &operator=(const char *pszText) { return AssignRef(pszText); }
    CXAnsiBuffer &operator=(char c) { return AssignCharRef(c); }

    void Init() { m_psz = nullptr; }
    void InitText(const char *pszText);
    void InitCopy(const CXAnsiBuffer &other);
    /* The UTF-16 text in code page 1252. */
    void InitWide(const WCHAR *pszText);

    void Free();
    void Clear();
    char *Reserve(int n);
    void Attach(char *pszHeapText);
    char *Detach();
    BOOL IsEmpty() const { return !m_psz || m_psz[0] == 0; }
    const char *Text() const;
    int Length() const;
    char CharAt(int i) const { return m_psz ? m_psz[i] : 0; }
    void SetAt(int i, char c)
    {
        m_psz[i] = c;
        if (c == 0)
            ForgetLength();
    }

    void Assign(const char *pszText);
    void AssignN(const char *pszText, int n);
    void AssignChar(char c);
    /* n = -1: wcslen.  A null text frees. */
    void AssignWide(const WCHAR *pszText, int n, UINT uCodePage);
    void FormatV(const char *pszFormat, va_list args);
    void Format(const char *pszFormat, ...);
    CXAnsiBuffer &AssignRef(const char *pszText);
    CXAnsiBuffer &AssignBuffer(const CXAnsiBuffer &other);
    CXAnsiBuffer &AssignCharRef(char c);

    void AppendN(const char *pszText, int n);
    void Append(const char *pszText);
    void AppendChar(char c);
    void AppendWide(const WCHAR *pszText, UINT uCodePage);
    void PrependChar(char c);
    void Insert(const char *pszText, int n, int nIndex);
    void Delete(int nIndex, int n);
    /* A NUL at n when n is at most the length; answers the length it had. */
    int Truncate(int n);
    void SetLengthFill(int n, char c);
    void ReplaceRange(int nIndex, int n, const char *pszText);
    /* Answers the length. */
    int ReplaceChar(char cOld, char cNew, int nStart);
    void Replace(const char *pszFind, const char *pszWith);
    void TrimRightSpaces();
    void Trim();
    void TrimLeftChar(char c);
    void TrimRightChar(char c);
    void MakeUpper();
    void MakeLower();
    void Map(DWORD dwFlags);

    int FindChar(char c, int nStart) const;
    int ReverseFindChar(char c) const;
    int Find(const char *pszText, int nStart) const;
    int FindNoCase(const char *pszText, int nStart) const;
    int ReverseFind(const char *pszText) const;
    int FindOneOf(const char *pszSet) const;
    int CountOf(const char *pszText) const;
    BOOL Equals(const char *pszText) const;
    BOOL EqualsNoCase(const char *pszText) const;
    BOOL StartsWith(const char *pszText) const;
    BOOL EndsWith(const char *pszText) const;
    BOOL StartsWithNoCase(const char *pszText) const;
    BOOL EndsWithNoCase(const char *pszText) const;
    void Mid(int nStart, int n, CXAnsiBuffer &out) const;
    void Left(int n, CXAnsiBuffer &out) const;
    void Right(int n, CXAnsiBuffer &out) const;
    void RightFrom(int nStart, CXAnsiBuffer &out) const;
    void SpanIncluding(const char *pszSet, CXAnsiBuffer &out) const;
    void Concat(const char *pszText, CXAnsiBuffer &out) const;
    BOOL FindField(int n, const char *pszSeparator, const char **ppStart, int *pnLength) const;
    BOOL GetField(int n, const char *pszSeparator, CXAnsiBuffer &out) const;

private:
    bool Resize(int n);
    void ForgetLength();
    void AssignBytes(const char *p, int n);
    void AppendBytes(const char *p, int n);

    char *m_psz;
};

static_assert(sizeof(CXAnsiBuffer) == sizeof(void *), "an 8-bit buffer is exactly one pointer");

#endif /* KP_ANSIBUFFER_H */
