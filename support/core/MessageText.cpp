/*
 * Message texts (see MessageText.h): the block index and its binary search, the unpacker, the
 * virtual machine's callback and the lookups and formatting built on them.
 *
 * The unpacker is an explicit loop over pairs of payload bytes; every output byte goes through
 * one helper that stores it only while there is room for the terminator and always advances
 * the position, so a cut text reports its full length.  Block walks carry the block's size:
 * a record that claims more bytes than the block holds ends the index there.
 */
#include "MessageText.h"

#include "WideBuffer.h"

#include <cstdlib>
#include <cstring>

const char gszMessageBlockStart[] = "CORVAN RES BLOC UTF16 START \x01";
const char gszMessageBlockStop[] = "CORVAN RES BLOC UTF16 STOP";

/* The packer's alphabets, each in ascending byte order so that a byte's digit can be found by
 * binary search.  0: lower-case letters and the commonest punctuation; 1: capitals and the
 * characters of inserts and diagnostics; 2: digits, line ends and other ASCII punctuation;
 * 3: the UTF-8 bytes of French accented letters, typographic quotes and the euro sign (its
 * last two places are never used: digits 38 and 39 are escapes in this alphabet). */
const BYTE gabMessageAlphabets[4][32] = {
    {0x20, 0x27, 0x2C, 0x2D, 0x2E, 0x3A, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j',
     'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z'},
    {0x21, 0x25, 0x28, 0x29, 0x3C, 0x3E, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
     'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'},
    {0x09, 0x0A, 0x0D, 0x22, 0x23, 0x24, 0x26, 0x2A, 0x2B, 0x2F, '0', '1', '2', '3', '4', '5',
     '6', '7', '8', '9', 0x3B, 0x3D, 0x3F, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C},
    {0x7D, 0x7E, 0x80, 0x82, 0x88, 0x89, 0x93, 0x94, 0x99, 0x9C, 0x9D, 0xA0, 0xA2, 0xA4, 0xA7, 0xA8,
     0xA9, 0xAA, 0xAB, 0xAC, 0xAE, 0xAF, 0xB4, 0xB9, 0xBB, 0xBC, 0xC2, 0xC3, 0xC5, 0xE2, 0xFE, 0xFF},
};

namespace {

constexpr DWORD kcbRecordHeader = 7;
constexpr int kEscapeOne = 38;
constexpr int kEscapeRun = 39;
constexpr int kEscapeAlphabet = 3;
constexpr int kPairLimit = 64000; /* three base-40 digits */
constexpr DWORD kcchVmFirstTry = 256;

WORD wReadLe16(const BYTE *p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

PFN_MESSAGE_CALLBACK gpfnMessageCallback = nullptr;

} // namespace

/* ---- Heap wide texts ---------------------------------------------------------------------- */

size_t nWideLen(const WCHAR *psz)
{
    size_t n = 0;
    while (psz && psz[n])
        ++n;
    return n;
}

WCHAR *pszWideDupN(const WCHAR *psz, size_t n)
{
    WCHAR *p = static_cast<WCHAR *>(std::malloc((n + 1) * sizeof(WCHAR)));
    if (!p)
        return nullptr;
    if (n)
        std::memcpy(p, psz, n * sizeof(WCHAR));
    p[n] = 0;
    return p;
}

/* ---- Records ------------------------------------------------------------------------------ */

int nCompareMessageId(DWORD dwWanted, DWORD dwRecord)
{
    return static_cast<int>(static_cast<WORD>(dwWanted)) - static_cast<int>(static_cast<WORD>(dwRecord));
}

void BuildMessageIndex(DWORD *pIndex, const BYTE *pBlock, DWORD cbBlock, DWORD nMax, DWORD *pnCount)
{
    DWORD nCount = 0;
    if (pIndex)
        pIndex[0] = 0;
    DWORD dwOffset = 0;
    while (nCount < nMax && dwOffset + 2 <= cbBlock) {
        DWORD cb = wReadLe16(pBlock + dwOffset);
        if (cb == 0)
            break;
        if (cb < kcbRecordHeader || dwOffset + cb > cbBlock)
            break; /* a damaged record ends the usable part of the block */
        DWORD cbPayload = wReadLe16(pBlock + dwOffset + 5);
        if (kcbRecordHeader + cbPayload > cb)
            break;
        dwOffset += cb;
        ++nCount;
        if (pIndex)
            pIndex[nCount] = dwOffset;
    }
    *pnCount = nCount;
}

namespace {

bool bBuildIndex(STMessageLookup *pLookup)
{
    DWORD nCount = 0;
    BuildMessageIndex(nullptr, pLookup->pBlock, pLookup->cbBlock, 0xFFFFFFFFu, &nCount);
    DWORD *pIndex = static_cast<DWORD *>(std::malloc((nCount + 1) * sizeof(DWORD)));
    if (!pIndex)
        return false;
    BuildMessageIndex(pIndex, pLookup->pBlock, pLookup->cbBlock, nCount, &pLookup->nRecords);
    pLookup->pIndex = pIndex;
    pLookup->bIndexBuilt = 1;
    return true;
}

} // namespace

void FreeMessageIndex(STMessageLookup *pLookup)
{
    std::free(pLookup->pIndex);
    pLookup->pIndex = nullptr;
    pLookup->bIndexBuilt = 0;
    pLookup->nRecords = 0;
}

int bFindMessageRecord(STMessageQuery *pQuery, STMessageLookup *pLookup)
{
    if (!pLookup || !pLookup->pBlock)
        return 0;
    if (!pLookup->bIndexBuilt && !bBuildIndex(pLookup))
        return 0;
    PFN_COMPARE_MESSAGE_ID pfnCompare = pLookup->pfnCompare ? pLookup->pfnCompare : nCompareMessageId;
    long lo = 0, hi = static_cast<long>(pLookup->nRecords) - 1;
    while (lo <= hi) {
        long mid = lo + (hi - lo) / 2;
        const BYTE *pRecord = pLookup->pBlock + pLookup->pIndex[mid];
        int c = pfnCompare(pQuery->dwMessageId, wReadLe16(pRecord + 2));
        if (c < 0) {
            hi = mid - 1;
            continue;
        }
        if (c > 0) {
            lo = mid + 1;
            continue;
        }
        BYTE bFlags = pRecord[4];
        pQuery->pText = pRecord + kcbRecordHeader;
        pQuery->cbText = wReadLe16(pRecord + 5);
        pQuery->nType = bFlags & 3;
        pQuery->nWidth = (bFlags & 0x40) ? 2 : 1;
        return 1;
    }
    return 0;
}

/* ---- Unpacking ---------------------------------------------------------------------------- */

namespace {

void PutByte(STUnpackState *pState, BYTE b)
{
    if (pState->nPosition < pState->nCapacity - 1)
        pState->pOutput[pState->nPosition] = b;
    ++pState->nPosition;
}

/* One digit: 0-3 shift for one byte, 4-7 lock, 8-39 a byte of the shifted or locked alphabet. */
void UnpackEmitSymbol(STUnpackState *pState, int nDigit, int *pnShift)
{
    if (nDigit < 4) {
        *pnShift = nDigit;
        return;
    }
    if (nDigit < 8) {
        pState->nLocked = nDigit - 4;
        *pnShift = -1;
        return;
    }
    int nAlphabet = *pnShift >= 0 ? *pnShift : pState->nLocked;
    *pnShift = -1;
    PutByte(pState, gabMessageAlphabets[nAlphabet][nDigit - 8]);
}

} // namespace

int nUnpackMessageCore(STUnpackState *pState, BYTE *pOutput, INT *pnCapacity, const BYTE *pPayload, DWORD cbPayload)
{
    pState->pPayload = pPayload;
    pState->cbPayload = cbPayload;
    pState->nPosition = 0;
    pState->nCapacity = *pnCapacity;
    pState->pOutput = pOutput;
    pState->nLocked = 0;
    if (pState->nCapacity < 1)
        return UNPACK_BUFFER_TOO_SMALL;
    int nShift = -1;
    DWORD p = 0;
    while (cbPayload >= 2 && p < cbPayload - 1) {
        int v = pPayload[p] * 255 + pPayload[p + 1] - 256;
        if (v < 0 || v >= kPairLimit)
            return UNPACK_OVERRUN; /* a zero byte cannot occur in a pair: the payload is damaged */
        const int anDigits[3] = {v / 1600, (v / 40) % 40, v % 40};
        int nEscape = 0;
        for (int d : anDigits) {
            if (pState->nLocked == kEscapeAlphabet && (d == kEscapeOne || d == kEscapeRun)) {
                nEscape = d;
                break;
            }
            UnpackEmitSymbol(pState, d, &nShift);
        }
        if (!nEscape) {
            p += 2;
            continue;
        }
        if (p + 2 >= cbPayload)
            return UNPACK_OVERRUN;
        if (nEscape == kEscapeOne) {
            PutByte(pState, pPayload[p + 2]);
            p += 3;
            continue;
        }
        DWORD n = pPayload[p + 2];
        if (p + 3 + n > cbPayload)
            return UNPACK_OVERRUN;
        for (DWORD k = 0; k < n; ++k)
            PutByte(pState, pPayload[p + 3 + k]);
        p += 3 + n;
    }
    if (p + 1 == cbPayload) {
        int d = (pPayload[p] + 255) % 256;
        if (d >= 40)
            return UNPACK_OVERRUN; /* no digit has that value: the payload is damaged */
        UnpackEmitSymbol(pState, d, &nShift);
    }
    *pnCapacity = pState->nPosition;
    if (pState->nPosition >= pState->nCapacity) {
        pOutput[pState->nCapacity - 1] = 0;
        return UNPACK_BUFFER_TOO_SMALL;
    }
    pOutput[pState->nPosition] = 0;
    return UNPACK_OK;
}

namespace {

/* Bytes of a cut UTF-8 text without a sequence that the cut left incomplete. */
int nWholeUtf8(const BYTE *p, int cb)
{
    int nStart = cb;
    while (nStart > 0 && nStart > cb - 4 && (p[nStart - 1] & 0xC0) == 0x80)
        --nStart;
    if (nStart == 0)
        return cb;
    BYTE lead = p[nStart - 1];
    int nNeed = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return (cb - (nStart - 1)) < nNeed ? nStart - 1 : cb;
}

} // namespace

/* The buffer holds cch wide characters; the unpacked bytes may take cch of its 2 x cch bytes,
 * which leaves room for their UTF-16 form (never more units than bytes) and a terminator. */
int nUnpackMessage(WCHAR *pBuffer, INT *pcch, const STMessageQuery *pQuery)
{
    if (pQuery->nWidth != 1 && pQuery->nWidth != 2)
        return UNPACK_BAD_WIDTH;
    INT cch = *pcch;
    if (cch < 1)
        return UNPACK_BUFFER_TOO_SMALL;
    BYTE *pBytes = reinterpret_cast<BYTE *>(pBuffer);
    INT nLength = pQuery->nWidth == 2 ? cch * 2 - 1 : cch;
    STUnpackState state;
    int nResult = nUnpackMessageCore(&state, pBytes, &nLength, pQuery->pText, pQuery->cbText);
    if (nResult != UNPACK_OK && nResult != UNPACK_BUFFER_TOO_SMALL)
        return nResult;
    int cbWritten = nResult == UNPACK_OK ? nLength : state.nCapacity - 1;
    if (pQuery->nWidth == 2) {
        int nUnits = cbWritten / 2;
        pBuffer[nUnits] = 0;
        *pcch = nResult == UNPACK_OK ? nUnits : nLength / 2;
        return nResult;
    }
    cbWritten = nWholeUtf8(pBytes, cbWritten);
    BYTE *pCopy = static_cast<BYTE *>(std::malloc(static_cast<size_t>(cbWritten) + 1));
    if (!pCopy)
        return UNPACK_OUT_OF_MEMORY;
    std::memcpy(pCopy, pBytes, static_cast<size_t>(cbWritten));
    int nUnits = cbWritten ? MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<LPCSTR>(pCopy), cbWritten, pBuffer, cch - 1) : 0;
    std::free(pCopy);
    if (nUnits < 0)
        nUnits = 0;
    pBuffer[nUnits] = 0;
    *pcch = nUnits;
    return nResult;
}

WCHAR *pszUnpackMessage(const STMessageQuery *pQuery)
{
    INT cch = static_cast<INT>(pQuery->cbText * 3 / 2 + 2);
    WCHAR *pBuffer = static_cast<WCHAR *>(std::malloc(static_cast<size_t>(cch) * sizeof(WCHAR)));
    if (!pBuffer)
        return nullptr;
    if (nUnpackMessage(pBuffer, &cch, pQuery) != UNPACK_OK) {
        std::free(pBuffer);
        return nullptr;
    }
    return pBuffer;
}

int nLockDigitOfAlphabet(int nAlphabet) { return nAlphabet >= 0 && nAlphabet <= 3 ? nAlphabet + 4 : 8; }

int nAlphabetOfDigit(int nDigit) { return nDigit >= 0 && nDigit <= 7 ? nDigit % 4 : -1; }

int nDigitOfByte(int nAlphabet, BYTE b)
{
    if (nAlphabet < 0 || nAlphabet > 3)
        return -1;
    int lo = 0, hi = nAlphabet == kEscapeAlphabet ? 29 : 31;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        BYTE c = gabMessageAlphabets[nAlphabet][mid];
        if (c == b)
            return 8 + mid;
        if (c < b)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

/* ---- Texts by id -------------------------------------------------------------------------- */

void SetMessageCallback(PFN_MESSAGE_CALLBACK pfn) { gpfnMessageCallback = pfn; }
PFN_MESSAGE_CALLBACK GetMessageCallback() { return gpfnMessageCallback; }

namespace {

/* Replaces the output by n characters of the text; false when the heap refuses.  The output is
 * cleared first, so that a failed assignment never leaves an older text behind. */
bool AssignWhole(CXWideBuffer *pText, const WCHAR *psz, int n)
{
    pText->Clear();
    pText->AssignN(psz, n);
    return pText->Pointer() != nullptr;
}

} // namespace

int bGetMessageTextFromVm(DWORD dwMessageId, CXWideBuffer *pText)
{
    PFN_MESSAGE_CALLBACK pfn = gpfnMessageCallback;
    if (!pfn || !pText)
        return 0;
    WCHAR szFirst[kcchVmFirstTry + 1] = {};
    int n = pfn(dwMessageId, szFirst, kcchVmFirstTry);
    if (n <= 0)
        return 0;
    if (static_cast<DWORD>(n) <= kcchVmFirstTry)
        return AssignWhole(pText, szFirst, n) ? 1 : 0;
    /* Longer than the first try: asked again with room for the answered length. */
    DWORD cch = static_cast<DWORD>(n) + 1;
    WCHAR *pLong = static_cast<WCHAR *>(std::calloc(cch, sizeof(WCHAR)));
    if (!pLong)
        return 0;
    int m = pfn(dwMessageId, pLong, cch);
    bool bOk = m > 0 && AssignWhole(pText, pLong, static_cast<DWORD>(m) < cch ? m : static_cast<int>(cch) - 1);
    std::free(pLong);
    return bOk ? 1 : 0;
}

int bGetMessageText(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText)
{
    if (!pText)
        return 0;
    if (gpfnMessageCallback && bGetMessageTextFromVm(dwMessageId, pText))
        return 1;
    if (!pDesc || !pDesc->pfnFindMessage)
        return 0;
    STMessageQuery query = {dwMessageId, 0, nullptr, 0, 0, -1};
    if (!pDesc->pfnFindMessage(&query))
        return 0;
    WCHAR *p = pszUnpackMessage(&query);
    if (!p)
        return 0;
    bool bOk = AssignWhole(pText, p, -1);
    std::free(p);
    return bOk ? 1 : 0;
}

int nCopyMessageText(const STComponentDesc *pDesc, DWORD dwMessageId, WCHAR *pBuffer, DWORD cchBuffer)
{
    if (gpfnMessageCallback) {
        int n = gpfnMessageCallback(dwMessageId, pBuffer, cchBuffer);
        if (n > 0)
            return n;
    }
    if (!pDesc || !pDesc->pfnFindMessage || !pBuffer || cchBuffer == 0)
        return 0;
    STMessageQuery query = {dwMessageId, 0, nullptr, 0, 0, -1};
    if (!pDesc->pfnFindMessage(&query))
        return 0;
    INT cch = static_cast<INT>(cchBuffer);
    int nResult = nUnpackMessage(pBuffer, &cch, &query);
    if (nResult == UNPACK_BUFFER_TOO_SMALL)
        return static_cast<int>(cchBuffer) - 1;
    return nResult == UNPACK_OK ? cch : 0;
}

int nGetMessageType(const STComponentDesc *pDesc, DWORD dwMessageId)
{
    if (!pDesc || !pDesc->pfnFindMessage)
        return -1;
    STMessageQuery query = {dwMessageId, 0, nullptr, 0, 0, -1};
    if (!pDesc->pfnFindMessage(&query))
        return -1;
    return query.nType;
}

DWORD bFormatMessageText(const WCHAR *pszTemplate, CXWideBuffer *pText, va_list args)
{
    if (!pText)
        return 0;
    va_list copy;
    va_copy(copy, args);
    WCHAR *pszSystem = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, pszTemplate ? pszTemplate : u"",
                             0, 0, reinterpret_cast<LPWSTR>(&pszSystem), 0, &copy);
    va_end(copy);
    bool bOk = n != 0 && pszSystem && AssignWhole(pText, pszSystem, static_cast<int>(n));
    if (pszSystem)
        LocalFree(pszSystem);
    return bOk ? n : 0;
}

int bFormatMessageByIdV(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText, va_list args)
{
    CXWideBuffer templ;
    int bFound = bGetMessageText(pDesc, dwMessageId, &templ);
    DWORD n = bFormatMessageText(templ.Text(), pText, args);
    return bFound && n != 0 ? 1 : 0;
}

int bFormatMessageById(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText, ...)
{
    va_list args;
    va_start(args, pText);
    int n = bFormatMessageByIdV(pDesc, dwMessageId, pText, args);
    va_end(args);
    return n;
}

const STErrorDef *FindErrorDef(const STComponentDesc *pDesc, DWORD dwErrorId)
{
    if (!pDesc || !pDesc->pErrorDefs)
        return nullptr;
    for (DWORD i = 0; i < pDesc->nErrorDefs; ++i)
        if (pDesc->pErrorDefs[i].dwErrorId == dwErrorId)
            return &pDesc->pErrorDefs[i];
    return nullptr;
}
