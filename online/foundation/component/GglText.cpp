/*
 * The online-services component's own text helpers (see GglText.h).
 */
#include "GglText.h"

#include "FormatEstimate.h"
#include "TextCore.h"
#include "TextUtil.h"
#include "kpcrt.h"

#include <cstring>
#include <string>

namespace {

/* Reserves room for the estimate plus one behind nKeep characters and formats there.  The
 * estimate can fall short (a floating-point number of large precision), so a cut text is
 * measured exactly and formatted again: the text always comes out whole.  A format that
 * cannot be formatted at all (past the engine's ceiling, or %n) leaves the kept characters
 * and answers VMERR_NOT_CONVERTIBLE. */
int FormatAt(CXSharedString *pText, int nKeep, const WCHAR *pszFormat, va_list args)
{
    va_list estimate;
    va_copy(estimate, args);
    int nRoom = static_cast<int>(nEstimateFormatLength(pszFormat, estimate)) + 1;
    va_end(estimate);
    for (int nPass = 0; nPass < 2; ++nPass) {
        int nCode = pText->Reserve(nKeep + nRoom);
        if (nCode)
            return nCode;
        va_list copy;
        va_copy(copy, args);
        int n = _vsnwprintf(pText->pszBuffer() + nKeep, static_cast<size_t>(nRoom), pszFormat, copy);
        va_end(copy);
        if (n >= 0)
            return pText->SetLength(nKeep + n);
        va_copy(copy, args);
        int nWhole = _vscwprintf(pszFormat, copy);
        va_end(copy);
        if (nWhole < 0 || nWhole >= INT32_MAX - nKeep)
            break;
        nRoom = nWhole + 1;
    }
    pText->pszBuffer()[nKeep] = 0;
    pText->SetLength(nKeep);
    return VMERR_NOT_CONVERTIBLE;
}

} // namespace

int GglFormatV(CXSharedString *pText, const WCHAR *pszFormat, va_list args)
{
    pText->Release();
    return FormatAt(pText, 0, pszFormat ? pszFormat : u"", args);
}

int GglFormat(CXSharedString *pText, const WCHAR *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int nCode = GglFormatV(pText, pszFormat, args);
    va_end(args);
    return nCode;
}

int GglFormatAnsiV(CXSharedString *pText, const char *pszFormat, va_list args)
{
    pText->Release();
    if (!pszFormat)
        pszFormat = "";
    va_list estimate;
    va_copy(estimate, args);
    /* One byte more than the estimate's room, for the second zero byte. */
    int nRoom = static_cast<int>(nEstimateFormatLengthA(pszFormat, estimate)) + 1;
    va_end(estimate);
    /* As FormatAt: a text cut at the estimate is measured and formatted again. */
    int n = -1;
    char *pBuffer = nullptr;
    for (int nPass = 0; nPass < 2 && n < 0; ++nPass) {
        int nCode = pText->ReserveBytes(nRoom + 1);
        if (nCode)
            return nCode;
        pBuffer = reinterpret_cast<char *>(pText->pbBuffer());
        va_list copy;
        va_copy(copy, args);
        n = _vsnprintf(pBuffer, static_cast<size_t>(nRoom), pszFormat, copy);
        va_end(copy);
        if (n >= 0)
            break;
        va_copy(copy, args);
        int nWhole = _vscprintf(pszFormat, copy);
        va_end(copy);
        if (nWhole < 0 || nWhole >= INT32_MAX - 1)
            break;
        nRoom = nWhole + 1;
    }
    int nCode = 0;
    if (n < 0) {
        n = 0;
        nCode = VMERR_NOT_CONVERTIBLE;
    }
    pBuffer[n] = 0;
    pBuffer[n + 1] = 0;
    /* The byte length lives in the header in front of the content (vmapi.h). */
    reinterpret_cast<STSharedStringHeader *>(pText->pbBuffer() - sizeof(STSharedStringHeader))->dwLength =
        static_cast<DWORD>(n);
    return nCode;
}

int GglFormatAnsi(CXSharedString *pText, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int nCode = GglFormatAnsiV(pText, pszFormat, args);
    va_end(args);
    return nCode;
}

CXSharedString *GglInitFormat(CXSharedString *pSlot, const WCHAR *pszFormat, ...)
{
    std::memset(pSlot->pvSlot(), 0, sizeof(void *));
    va_list args;
    va_start(args, pszFormat);
    GglFormatV(pSlot, pszFormat, args);
    va_end(args);
    return pSlot;
}

CXSharedString *GglInitFormatAnsi(CXSharedString *pSlot, const char *pszFormat, ...)
{
    std::memset(pSlot->pvSlot(), 0, sizeof(void *));
    va_list args;
    va_start(args, pszFormat);
    GglFormatAnsiV(pSlot, pszFormat, args);
    va_end(args);
    return pSlot;
}

int GglAppendFormatV(CXSharedString *pText, const WCHAR *pszFormat, va_list args)
{
    return FormatAt(pText, static_cast<int>(pText->nLength()), pszFormat ? pszFormat : u"", args);
}

int GglAppendFormat(CXSharedString *pText, const WCHAR *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int nCode = GglAppendFormatV(pText, pszFormat, args);
    va_end(args);
    return nCode;
}

int GglMakeLower(CXSharedString *pText)
{
    int n = static_cast<int>(pText->nLength());
    if (n < 1)
        return 0;
    int nCode = pText->MakeUnique();
    if (nCode)
        return nCode;
    WCHAR *psz = pText->pszBuffer();
    /* LCMAP_LOWERCASE in the machine's current locale; the mapping is done in place. */
    int nMapped = nMapString(TEXT_FLAG_CURRENT_LOCALE | 0x100, psz, n, psz, n);
    if (nMapped > 0 && nMapped != n)
        return pText->SetLength(nMapped);
    return 0;
}

int GglSpacesToUnderscores(CXWideBuffer *pBuffer)
{
    int n = pBuffer->Length();
    for (int i = 0; i < n; ++i)
        if (pBuffer->CharAt(i) == u' ')
            pBuffer->SetAt(i, u'_');
    return n;
}

void GglInitZeroTimeText(const void *, int, char *pszDestination, int)
{
    static const WCHAR kszZeros[] = u"0000";
    int i = 0;
    for (; kszZeros[i]; ++i)
        pszDestination[i] = static_cast<char>(kszZeros[i]);
    for (; i < 9; ++i)
        pszDestination[i] = '0';
    pszDestination[9] = 0;
}

BOOL GglEqualsAnsiNoCase(const char *pszBuffer, const char *pszText)
{
    if (!pszBuffer || !*pszBuffer)
        return !pszText || !*pszText;
    if (!pszText)
        return FALSE;
    for (;; ++pszBuffer, ++pszText) {
        unsigned char a = static_cast<unsigned char>(*pszBuffer), b = static_cast<unsigned char>(*pszText);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b)
            return FALSE;
        if (!a)
            return TRUE;
    }
}

int GglDateMaskCopyChar(const void *, const WCHAR **ppszMask, WCHAR *pszOutput)
{
    if (!ppszMask || !*ppszMask || !pszOutput)
        return 0;
    WCHAR *pszEnd = pszOutput + std::char_traits<char16_t>::length(pszOutput);
    if (nCopyStringW(pszEnd, 2, *ppszMask, 1) <= 0)
        return 0;
    ++*ppszMask;
    return 1;
}

int GglDateMaskSkipTwo(const WCHAR **ppszInput, WCHAR **ppszOutput)
{
    *ppszInput += 2;
    *ppszOutput += 2;
    return 1;
}
