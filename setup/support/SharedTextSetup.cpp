/*
 * The setup build's own shared-string and buffer routines (see SharedTextSetup.h).
 */
#include "SharedTextSetup.h"

#include "CharacterText.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kpsetup {

namespace {

// Compares and shortens wide buffers, changes shared strings, and reads the text of typed values.
// The prefix and suffix tests cut a piece of the buffer and leave the comparison to
// EqualsFoldedText. The value readers check the type with bIsTextType before they touch the
// handle, because in other types that field is no handle. The Init routines take their slot as raw
// storage, so a live handle passed to them would lose its reference.
constexpr DWORD kCompareIgnoreMarks = 2;

// Two zero bytes end an 8-bit text and a UTF-16 text alike.
const BYTE kabEmpty[2] = {0, 0};

bool bIsTextType(WORD wType) { return wType == VMTYPE_TEXT || wType == VMTYPE_TEXT8 || wType == VMTYPE_BINARY; }

} // namespace

CXSharedString *InitEmpty(CXSharedString *pSlot, BOOL bKeep)
{
    if (pSlot && !bKeep)
        std::memset(pSlot->pvSlot(), 0, sizeof(void *));
    return pSlot;
}

BOOL EqualsFoldedText(const CXWideBuffer &buffer, const WCHAR *pszText)
{
    const WCHAR *pszOwn = buffer.Pointer();
    const bool bOwnEmpty = !pszOwn || !*pszOwn;
    const bool bTextEmpty = !pszText || !*pszText;
    // Null and "" count as the same empty text, and the comparison below never sees a null
    // pointer.
    if (bOwnEmpty || bTextEmpty)
        return bOwnEmpty && bTextEmpty;
    return nCompareNoCaseW(pszOwn, pszText, kCompareIgnoreMarks) == 0;
}

BOOL StartsWithFolded(const CXWideBuffer &buffer, const WCHAR *pszText)
{
    CXWideBuffer head;
    buffer.Left(static_cast<int>(pszText ? wcslen(pszText) : 0), head);
    return EqualsFoldedText(head, pszText);
}

BOOL EndsWithFolded(const CXWideBuffer &buffer, const WCHAR *pszText)
{
    CXWideBuffer tail;
    buffer.Right(static_cast<int>(pszText ? wcslen(pszText) : 0), tail);
    return EqualsFoldedText(tail, pszText);
}

void AssignShortened(CXWideBuffer &buffer, const WCHAR *pszText, int nMax, int nMode)
{
    if (!pszText || !*pszText || nMax < 0) {
        buffer.Clear();
        return;
    }
    std::vector<WCHAR> out;
    try {
        // nMax of 10 gives 11 zeroed characters, the last for the terminator.
        out.assign(static_cast<size_t>(nMax) + 1, 0);
    } catch (...) {
        return; /* the buffer keeps what it held, as on any refused allocation */
    }
    ShortenWithEllipsis(out.data(), pszText, nMax, nMode);
    buffer.Assign(out.data());
}

int SetFlags(CXSharedString &s, DWORD dwFlags)
{
    if (s.bIsNull())
        return 0;
    // Bits outside dwFlags are cleared first, then those inside are set: 0x05 over 0x03 goes
    // through 0x01 to 0x05. If clearing fails, setting is not tried.
    int nResult = s.SetFlagBits(~dwFlags, FALSE);
    return nResult != 0 ? nResult : s.SetFlagBits(dwFlags, TRUE);
}

int InitText(CXSharedString &s, const WCHAR *pszText) { return SharedString_FromText(s, pszText); }

int ReplaceChar(CXSharedString &s, WCHAR cOld, WCHAR cNew, int nStart)
{
    const int cch = static_cast<int>(s.nLength());
    if (cOld == cNew || nStart >= cch)
        return 0;
    if (nStart < 0)
        nStart = 0;
    /* Counted first: a text with nothing to replace is left shared. */
    int nFound = 0;
    for (int i = nStart; i < cch; ++i)
        nFound += s.pszGet()[i] == cOld;
    if (nFound == 0 || s.MakeUnique() != 0)
        return 0;
    // The pointer is fetched only after MakeUnique, which may have moved the text to a block of
    // its own.
    WCHAR *p = s.pszBuffer();
    for (int i = nStart; i < cch; ++i) {
        if (p[i] == cOld)
            p[i] = cNew;
    }
    return nFound;
}

int InitAnsiFromUtf8N(CXSharedString &s, const char *pText, int n, int nCodePage)
{
    if (nCodePage != CP_UTF8)
        return CXByteString::InitCodePageFromUtf8TextN(s, pText, nCodePage, n);
    CXSharedString made;
    int nResult = pText ? made.AssignAnsiN(pText, n) : 0;
    // The slot holds raw bytes, so it is nulled before the move assignment could take them for a
    // handle to release. After a failure it stays null.
    std::memset(s.pvSlot(), 0, sizeof(void *));
    if (nResult == 0)
        s = std::move(made);
    return nResult;
}

const BYTE *pszValueText(const STTextValue &value, int *pcb)
{
    const WORD wType = value.wType();
    int cb = 0;
    // Two UTF-16 characters have 4 bytes and answer 6, two 8-bit ones answer 3, and binary data
    // adds no terminator.
    if (bIsTextType(wType))
        cb = static_cast<int>(value.hText.cbLength()) + (wType == VMTYPE_TEXT ? 2 : wType == VMTYPE_TEXT8 ? 1 : 0);
    if (pcb)
        *pcb = cb;
    return bIsTextType(wType) ? CXByteString::GetBytesOrEmpty(value.hText) : kabEmpty;
}

const BYTE *pszValueTextBytes(const STTextValue &value, int *pcb)
{
    const WORD wType = value.wType();
    if (pcb)
        *pcb = bIsTextType(wType) ? static_cast<int>(value.hText.cbLength()) : 0;
    return bIsTextType(wType) ? CXByteString::GetBytesOrEmpty(value.hText) : kabEmpty;
}

int nValueTextLength(const STTextValue &value)
{
    return bIsTextType(value.wType()) ? static_cast<int>(value.hText.cbLength()) : 0;
}

} // namespace kpsetup
