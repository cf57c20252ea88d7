/*
 * CXWideBuffer: the library's private, heap-owned UTF-16 text.
 *
 * One pointer to a NUL-terminated text on the C heap (malloc, realloc, free), or null for the
 * empty text; null and empty count alike in every query, comparison and concatenation.  Unlike
 * a shared string it is never shared and has no header.  A change of length reallocates to the
 * text's size, except that appending grows the block by half when it is full, and every block
 * ends with a slot that keeps the text's length (TextRoom.h): a text built by appending costs
 * time in proportion to its length.  When the heap refuses memory an operation leaves the
 * buffer as it was.
 *
 * Extractions (Mid, Left, Right, ...) fill a buffer the caller supplies: from an empty buffer
 * or a start past the end they give a null text, and zero characters from a valid start an
 * allocated empty text.
 */
#ifndef KP_WIDEBUFFER_H
#define KP_WIDEBUFFER_H

#include "windows.h"

#include <cstdarg>

class CXSharedString;

class CXWideBuffer {
public:
    CXWideBuffer() noexcept : m_psz(nullptr) {}
    explicit CXWideBuffer(const WCHAR *pszText) : m_psz(nullptr) { Assign(pszText); }
    CXWideBuffer(const CXWideBuffer &other) : m_psz(nullptr) { Assign(other.m_psz); }
    CXWideBuffer(CXWideBuffer &&other) noexcept : m_psz(other.m_psz) { other.m_psz = nullptr; }
    ~CXWideBuffer() { Free(); }
    CXWideBuffer &operator=(const CXWideBuffer &other) { return AssignBuffer(other); }
    CXWideBuffer &operator=(CXWideBuffer &&other) noexcept
    {
        TakeFrom(other);
        return *this;
    }
    CXWideBuffer &operator=(const WCHAR *pszText) { return AssignTextRef(pszText); }
    CXWideBuffer &operator=(WCHAR c) { return AssignCharRef(c); }

    /* ---- Construction on raw storage: start from null, then the matching assignment ------- */
    void InitText(const WCHAR *pszText);
    void InitCopy(const CXWideBuffer &other);
    void InitN(const WCHAR *pszText, int n);
    void InitConcat3(const WCHAR *a, const WCHAR *b, const WCHAR *c);
    void InitAnsi(const char *pszBytes);
    void InitFormat(const WCHAR *pszFormat, ...);
    void InitFormatMessage(const WCHAR *pszFormat, ...);

    /* ---- Lifetime and raw access --------------------------------------------------------- */
    void Free();  /* frees the text; the pointer is left as it is (destructor use) */
    void Clear(); /* frees the text and nulls the pointer */
    /* Room for n characters and a NUL (content up to the old size kept); the new pointer, or
     * null when the heap refuses (the old text is then kept). */
    WCHAR *Reserve(int n);
    void Attach(WCHAR *pszHeapText);
    void TakeFrom(CXWideBuffer &other);
    /* Gives the text away: the caller frees it; the buffer becomes null. */
    WCHAR *Detach();
    const WCHAR *Text() const;
    /* Writing through it must keep the text's length (Reserve is for writing a new text). */
    WCHAR *Pointer() const { return m_psz; }
    int Length() const;
    BOOL IsEmpty() const { return !m_psz || m_psz[0] == 0; }
    WCHAR CharAt(int i) const { return m_psz ? m_psz[i] : 0; }
    void SetAt(int i, WCHAR c)
    {
        m_psz[i] = c;
        if (c == 0)
            ForgetLength();
    }

    /* ---- Assignment (a null source frees; storage fits exactly) --------------------------- */
    void Assign(const WCHAR *pszText);
    void AssignN(const WCHAR *pszText, int n);
    void AssignChars(const WCHAR *pszText, int n);
    void AssignChar(WCHAR c);
    void AssignConcat3(const WCHAR *a, const WCHAR *b, const WCHAR *c);
    void AssignMapped(const WCHAR *pszText);
    /* n = -1: strlen.  The text ends after the converted characters, whatever the code page. */
    void AssignAnsi(const char *pszBytes, int n, UINT uCodePage);
    void AssignSharedString(const CXSharedString &handle);
    void AssignAbbreviated(const WCHAR *pszText, int nMax, int nMode);
    const WCHAR *AssignBeforeChar(const WCHAR *pszText, WCHAR c);
    const WCHAR *AssignAfterChar(const WCHAR *pszText, WCHAR c);
    const WCHAR *AssignBeforeCharOrClear(const WCHAR *pszText, WCHAR c);
    const WCHAR *AssignAfterCharOrClear(const WCHAR *pszText, WCHAR c);
    const WCHAR *AssignBeforeLastChar(const WCHAR *pszText, WCHAR c);
    const WCHAR *AssignAfterLastChar(const WCHAR *pszText, WCHAR c);
    const WCHAR *AssignBeforeLastCharOrClear(const WCHAR *pszText, WCHAR c);
    const WCHAR *AssignAfterLastCharOrClear(const WCHAR *pszText, WCHAR c);
    void AssignInt(int32_t n);
    void AssignInt64(int64_t n);
    void AssignTempFileName(const WCHAR *pszPrefix);
    void FormatV(const WCHAR *pszFormat, va_list args);
    void Format(const WCHAR *pszFormat, ...);
    /* FormatMessageW of the template with the arguments; unchanged when it fails. */
    void FormatMessageText(const WCHAR *pszFormat, ...);
    void FormatMessageTextV(const WCHAR *pszFormat, va_list args);
    CXWideBuffer &AssignBuffer(const CXWideBuffer &other);
    CXWideBuffer &AssignTextRef(const WCHAR *pszText);
    CXWideBuffer &AssignCharRef(WCHAR c);

    /* ---- Appending and editing ------------------------------------------------------------ */
    void AppendN(const WCHAR *pszText, int n);
    void Append(const WCHAR *pszText);
    void AppendBuffer(const CXWideBuffer &other);
    void AppendChar(WCHAR c);
    void AppendConcat3(const WCHAR *a, const WCHAR *b, const WCHAR *c);
    void AppendInt(int32_t n);
    void AppendInt64(int64_t n);
    void AppendFormat(const WCHAR *pszFormat, ...);
    void AppendSharedString(const CXSharedString &handle);
    void PrependChar(WCHAR c);
    void Insert(const WCHAR *pszText, int n, int nIndex);
    void Delete(int nIndex, int n);
    void DeleteLeft(int n);
    void Truncate(int n);
    void SetLengthFill(int n, WCHAR c);
    void ReplaceRange(int nIndex, int n, const WCHAR *pszText);
    void ReplaceChar(WCHAR cOld, WCHAR cNew, int nStart);
    void Replace(const WCHAR *pszFind, const WCHAR *pszWith, int nStart);
    void ReplaceNoCase(const WCHAR *pszFind, const WCHAR *pszWith, int nStart);
    void ReplaceBlanksWithNbsp();
    void ReplaceMarker(const WCHAR *pszText);
    void Reverse();
    void MakeUpper();
    void MakeLower();
    void Map(DWORD dwFlags);
    void MapEachChar();
    void Trim();
    void TrimChar(WCHAR c);
    void TrimLeftChar(WCHAR c);
    void TrimRightChar(WCHAR c);
    void TrimRightBlanks();

    /* ---- Search, comparison and extraction ------------------------------------------------ */
    int FindChar(WCHAR c, int nStart) const;
    int Find(const WCHAR *pszText, int nStart) const;
    int FindNoCase(const WCHAR *pszText, int nStart) const;
    int ReverseFindChar(WCHAR c) const;
    int ReverseFind(const WCHAR *pszText) const;
    int FindOneOf(const WCHAR *pszSet) const;
    int CountOf(const WCHAR *pszText) const;
    BOOL EndsWithChar(WCHAR c) const;
    BOOL Equals(const CXWideBuffer &other) const;
    BOOL NotEquals(const CXWideBuffer &other) const { return !Equals(other); }
    BOOL EqualsText(const WCHAR *pszText) const;
    BOOL EqualsNoCase(const WCHAR *pszText) const;
    BOOL EqualsNoCaseBuffer(const CXWideBuffer &other) const { return EqualsNoCase(other.m_psz); }
    BOOL StartsWith(const WCHAR *pszText) const;
    BOOL EndsWith(const WCHAR *pszText) const;
    BOOL StartsWithNoCase(const WCHAR *pszText) const;
    BOOL EndsWithNoCase(const WCHAR *pszText) const;
    void Mid(int nStart, int n, CXWideBuffer &out) const;
    void Left(int n, CXWideBuffer &out) const;
    void Right(int n, CXWideBuffer &out) const;
    void RightFrom(int nStart, CXWideBuffer &out) const;
    void SpanIncluding(const WCHAR *pszSet, CXWideBuffer &out) const;
    void SpanExcluding(const WCHAR *pszSet, CXWideBuffer &out) const;
    void Concat(const WCHAR *pszText, CXWideBuffer &out) const;
    uint64_t ParseInteger(int nRadix, int nStart, int n) const;

    /* ---- Fields: the texts between separators --------------------------------------------- */
    BOOL FindField(int n, const WCHAR *pszSeparator, const WCHAR **ppStart, int *pnLength) const;
    BOOL FindFieldByChar(int n, WCHAR c, const WCHAR **ppStart, int *pnLength) const;
    BOOL GetField(int n, const WCHAR *pszSeparator, CXWideBuffer &out) const;
    BOOL GetFieldByChar(int n, WCHAR c, CXWideBuffer &out) const;
    BOOL FieldIndex(int n, const WCHAR *pszSeparator, int *pnIndex, int *pnLength) const;
    BOOL ReplaceField(int n, const WCHAR *pszSeparator, const WCHAR *pszText);
    BOOL GetToken(int n, const WCHAR *pszDelimiters, CXWideBuffer &out) const;

private:
    /* Reallocates to exactly n characters and a NUL; false when the heap refuses. */
    bool Resize(int n);
    /* A NUL was, or is about to be, written inside the text. */
    void ForgetLength();
    void ReplaceAll(const WCHAR *pszFind, const WCHAR *pszWith, int nStart, bool fNoCase);
    const WCHAR *AssignAround(const WCHAR *pszText, WCHAR c, bool fLast, bool fAfter, bool fClear);

    WCHAR *m_psz;
};

static_assert(sizeof(CXWideBuffer) == sizeof(void *), "a wide buffer is exactly one pointer");

#endif /* KP_WIDEBUFFER_H */
