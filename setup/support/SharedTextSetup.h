/*
 * The setup build's names for the shared-string and buffer operations its flows and units
 * call, on the support library's CXSharedString, CXByteString, CXWideBuffer and CXAnsiBuffer.
 *
 * Where the support library has the operation with the same rule, the name here simply calls
 * it; where the rule differs (folded comparisons with accent folding only, the 65001 copy of a
 * UTF-8 text taken to a code page, value texts that never read a handle of a non-text value,
 * the replacement of one character in a shared text) the routine is this unit's own.
 *
 * Handles are CXSharedString objects: exactly a handle's bytes, at any alignment, so a handle
 * slot inside a record is used as one.  Operations answer 0 or the shared string's error code
 * (105 a conversion gave nothing, 108 too long, 102 no allocator) unless they say otherwise.
 * Before any host has attached, the texts come from the library's own allocator
 * (SetupStringAllocator.h).
 */
#ifndef KP_SETUP_SHAREDTEXTSETUP_H
#define KP_SETUP_SHAREDTEXTSETUP_H

#include "AnsiBuffer.h"
#include "ByteString.h"
#include "NumbersAndText.h"
#include "SharedString.h"
#include "WideBuffer.h"

#include <cstring>

namespace kpsetup {

/* ---- Accessors the flows use -------------------------------------------------------------- */

/* The text a handle holds, null when empty. */
inline const WCHAR *GetText(const CXSharedString &s) { return s.pszGet(); }
/* The byte length word in front of the text; 0 for a null handle or no handle at all. */
inline DWORD GetByteLength(const CXSharedString *p) { return p ? p->cbLength() : 0; }
inline DWORD GetLength(const CXSharedString &s) { return s.nLength(); }
/* A slot taken as raw storage: nulled unless bKeep; what it held is not released. */
CXSharedString *InitEmpty(CXSharedString *pSlot, BOOL bKeep);
inline void *GetSlot(CXSharedString &s) { return s.pvSlot(); }
inline void AssignAnsiAll(CXWideBuffer &buffer, const char *pszText, UINT uCodePage)
{
    buffer.AssignAnsi(pszText, -1, uCodePage);
}

/* ---- CXWideBuffer --------------------------------------------------------------------------- */

/* A buffer's storage taken as raw: its pointer nulled (what it held is not freed). */
inline CXWideBuffer *InitWideBuffer(CXWideBuffer *pBuffer)
{
    std::memset(static_cast<void *>(pBuffer), 0, sizeof(*pBuffer));
    return pBuffer;
}
inline void AssignWideAll(CXAnsiBuffer &buffer, const WCHAR *pszText, UINT uCodePage)
{
    buffer.AssignWide(pszText, -1, uCodePage);
}

/* The text upper-cased with its marks removed (mapping flags 3); null clears. */
inline void AssignFolded(CXWideBuffer &buffer, const WCHAR *pszText) { buffer.AssignMapped(pszText); }
/* Equal once accents are ignored (comparison flag 2: the folded text is already upper case);
 * an empty buffer equals only an empty text. */
BOOL EqualsFoldedText(const CXWideBuffer &buffer, const WCHAR *pszText);
inline BOOL EqualsFolded(const CXWideBuffer &buffer, const CXWideBuffer &other)
{
    return EqualsFoldedText(buffer, other.Pointer());
}
BOOL StartsWithFolded(const CXWideBuffer &buffer, const WCHAR *pszText);
BOOL EndsWithFolded(const CXWideBuffer &buffer, const WCHAR *pszText);
inline void AppendShared(CXWideBuffer &buffer, const CXSharedString &s) { buffer.AppendSharedString(s); }
/* The text shortened to nMax characters with "..." (mode 0 end, 1 middle, 2 start); an empty
 * text clears, and a text that cannot be shortened (nMax below 3, unknown mode) clears too. */
void AssignShortened(CXWideBuffer &buffer, const WCHAR *pszText, int nMax, int nMode);

/* ---- CXSharedString as text --------------------------------------------------------------- */

inline void AddRef(const CXSharedString &s) { CXByteString::AddRef(s.pvHandle()); }
inline WCHAR CharAt(const CXSharedString &s, int i) { return s.pszGet()[i]; }
inline const WCHAR *GetTextOrEmpty(const CXSharedString &s) { return CXByteString::GetTextOrEmpty(s); }
/* Stores the flags word (nothing for a null handle). */
int SetFlags(CXSharedString &s, DWORD dwFlags);
/* A handle holding a copy of a wide text (null or empty gives the null handle); the slot is
 * raw storage. */
int InitText(CXSharedString &s, const WCHAR *pszText);
inline BOOL IsEmptyText(const CXSharedString &s) { return s.cbLength() == 0; }
inline void InitNull(CXSharedString &s) { InitEmpty(&s, FALSE); }
/* Every cOld from character nStart on becomes cNew, in a text made unique first; the count of
 * replaced characters, 0 when both are equal, the start lies past the end or the text could
 * not be made unique (it is then unchanged). */
int ReplaceChar(CXSharedString &s, WCHAR cOld, WCHAR cNew, int nStart);
inline int nByteLengthPlusTwo(const CXSharedString &s) { return static_cast<int>(s.cbLength()) + 2; }
inline int nCompareNaturalLocale(const WCHAR *a, const WCHAR *b) { return nCompareNaturalText(a, b, 0x20000000); }

/* ---- CXSharedString as bytes ---------------------------------------------------------------- */

inline int AppendRawString(CXSharedString &s, const CXSharedString &other)
{
    CXSharedString keep(other);
    return CXByteString::AppendRaw(s, keep.pbGet(), static_cast<int>(keep.cbLength()));
}
inline int AppendRawBytes(CXSharedString &s, const void *pBytes, int n) { return CXByteString::AppendRaw(s, pBytes, n); }
inline int AppendAnsiMarker(CXSharedString &s) { return CXByteString::AppendAnsiMarker(s); }
inline int AppendWideMarker(CXSharedString &s) { return CXByteString::AppendWideMarker(s); }
inline int InitRaw(CXSharedString &s, const void *pBytes, int n) { return CXByteString::InitRaw(s, pBytes, n); }
inline int InitRawCopy(CXSharedString &s, const CXSharedString &other) { return CXByteString::InitShared(s, other); }
inline int AssignLeftRaw(CXSharedString &s, const CXSharedString &other, int n)
{
    return CXByteString::AssignLeftRaw(s, other, n);
}
inline int AppendWithSeparatorRaw(CXSharedString &s, const CXSharedString &separator, const CXSharedString *pText,
                                  BOOL bSkipWhenEmpty)
{
    return CXByteString::AppendWithSeparatorRaw(s, separator, pText, bSkipWhenEmpty);
}
/* The other byte string n times. */
inline int RepeatRaw(CXSharedString &s, const CXSharedString &other, int n)
{
    return CXByteString::AssignRepeatedRaw(s, other, n);
}
/* memcmp of n bytes; past the shorter length the common part decides, then the shorter is
 * smaller.  -1, 0 or 1. */
inline int nCompareRawN(const CXSharedString &a, const CXSharedString &b, int n)
{
    return CXByteString::CompareRawN(a, b, n);
}
inline BOOL bStartsWithRaw(const CXSharedString &a, const CXSharedString &b) { return CXByteString::StartsWithRaw(a, b); }
/* 8-bit texts without their blanks at either end, character by character ignoring case and
 * accents; in prefix mode a is cut to b's length. */
inline int nCompareTrimmedNoCaseRaw(const CXSharedString &a, const CXSharedString &b, BOOL bPrefix)
{
    return CXByteString::CompareAnsiTrimmed(a, b, bPrefix);
}
/* UTF-16 texts folded with flags 7 (upper case, marks and symbols removed), then compared;
 * prefix mode compares over b's folded length. */
inline int nCompareFolded(const CXSharedString &a, const CXSharedString &b, BOOL bPrefix)
{
    return CXByteString::CompareMapped(a, b, bPrefix);
}
/* n bytes from nStart (-1: to the end), clipped; empty when the start passes the length or n
 * is 0.  out is a live handle: what it held is released. */
inline int MidRaw(const CXSharedString &source, CXSharedString &out, int nStart, int n)
{
    return CXByteString::MidRawInto(out, source, nStart, n);
}
inline BOOL bMidRaw(const CXSharedString &source, CXSharedString &out, int nStart, int n)
{
    return MidRaw(source, out, nStart, n) == 0;
}
/* The first offset at or after nStart where the n bytes occur; -1 for none, n of 0 or an
 * empty haystack. */
inline int nFindRaw(const CXSharedString &haystack, const void *pNeedle, int n, int nStart)
{
    return CXByteString::FindRaw(haystack, pNeedle, n, nStart);
}
inline int SetByteLengthRaw(CXSharedString &s, int n) { return CXByteString::SetByteLength(s, n); }

/* ---- Code pages and UTF-8 ------------------------------------------------------------------- */

/* A UTF-16 handle in a code page.  A marked text's final U+FFFF is not converted: the byte
 * 0xFF is put behind the rest, and the result is marked (not for 65001, where U+FFFF is a
 * character like any other). */
inline int AssignToCodePageMarked(CXSharedString &target, const CXSharedString &source, int nCodePage, DWORD dwFlags,
                                  const char *pszDefault, BOOL *pbUsedDefault)
{
    return CXByteString::AssignHandleToCodePageEx(target, source, nCodePage, dwFlags, pszDefault, pbUsedDefault);
}
/* n characters (-1: the whole text) in a code page with conversion flags 0; *pbUsedDefault tells
 * whether the default character stood in for one. */
inline int AssignToCodePageDefault(CXSharedString &s, const WCHAR *pszText, int n, int nCodePage,
                                   const char *pszDefault, BOOL *pbUsedDefault)
{
    if (pbUsedDefault)
        *pbUsedDefault = FALSE;
    return CXByteString::AssignRawFromWide(s, pszText, n, nCodePage, 0, pszDefault, pbUsedDefault, 0);
}
inline int GetByteLengthPlusOne(const CXSharedString &s) { return static_cast<int>(s.cbLength()) + 1; }
inline int AssignFromCodePageDefault(CXSharedString &s, const char *pBytes, int n, int nCodePage)
{
    return CXByteString::AssignFromCodePage(s, pBytes, n, 0, nCodePage, 0);
}

/* Constructors: the slot is raw storage, the result is built apart and then placed.  n of -1
 * is the whole NUL-terminated text. */
inline int InitUtf8FromAnsi(CXSharedString &s, const char *pszText, int nCodePage)
{
    return CXByteString::InitUtf8FromCodePageText(s, pszText, nCodePage);
}
inline int InitUtf8FromAnsiN(CXSharedString &s, const char *pText, int n, int nCodePage)
{
    return CXByteString::InitUtf8FromCodePageTextN(s, pText, nCodePage, n);
}
inline int InitUtf8FromAnsiHandle(CXSharedString &s, const CXSharedString &source, int nCodePage)
{
    return CXByteString::InitUtf8FromCodePageHandle(s, source, nCodePage);
}
inline int InitUtf8FromWide(CXSharedString &s, const WCHAR *pszText) { return CXByteString::InitUtf8FromWide(s, pszText); }
inline int InitUtf8FromWideN(CXSharedString &s, const WCHAR *pszText, int n)
{
    return CXByteString::InitUtf8FromWideN(s, pszText, n);
}
inline int InitUtf8FromWideHandle(CXSharedString &s, const CXSharedString &source)
{
    return CXByteString::InitUtf8FromWideHandle(s, source);
}
/* UTF-8 to a code page; for 65001 the bytes are copied as they are. */
int InitAnsiFromUtf8N(CXSharedString &s, const char *pText, int n, int nCodePage);
inline int InitAnsiFromUtf8(CXSharedString &s, const char *pszText, int nCodePage)
{
    return InitAnsiFromUtf8N(s, pszText, -1, nCodePage);
}
inline int InitWideFromUtf8(CXSharedString &s, const char *pszText) { return CXByteString::InitWideFromUtf8Text(s, pszText); }
inline int InitWideFromUtf8N(CXSharedString &s, const char *pText, int n)
{
    return CXByteString::InitWideFromUtf8TextN(s, pText, n);
}
inline int AssignUtf8FromWide(CXSharedString &s, const WCHAR *pszText, int n) { return CXByteString::AssignToUtf8(s, pszText, n); }
inline int AssignWideFromUtf8(CXSharedString &s, const char *pText, int n) { return CXByteString::AssignFromUtf8(s, pText, n); }

/* ---- Typed values and numbers ------------------------------------------------------------- */

/* A {text handle, u16 type} record: types 16 (UTF-16), 19 (8-bit) and 28 (bytes) hold text.
 * pszValueText answers the bytes with the size a copy needs (byte length + 2, + 1, + 0),
 * pszValueTextBytes with the byte length; any other type answers an empty text and 0 and never
 * reads its first field as a handle. */
const BYTE *pszValueText(const STTextValue &value, int *pcb);
const BYTE *pszValueTextBytes(const STTextValue &value, int *pcb);
int nValueTextLength(const STTextValue &value);

/* _gcvt with the digits, widened through code page 1252; the buffer is returned. */
inline WCHAR *pszRealToTextW(double d, int nDigits, WCHAR *pszBuffer) { return pszDoubleToTextW(d, nDigits, pszBuffer); }

} // namespace kpsetup

#endif /* KP_SETUP_SHAREDTEXTSETUP_H */
