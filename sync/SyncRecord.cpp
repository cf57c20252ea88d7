/*
 * Records and values in the stream (see SyncRecord.h).
 */
#include "SyncRecord.h"

#include "DateTime.h"
#include "Decimal38.h"

#include "WideBuffer.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

/* The value of a database call, released whatever happens between. */
struct ScopedValue {
    CXVmValue v;
    ScopedValue() { CXVmValue::Init(&v); }
    ~ScopedValue() { CXVmValue::Clear(&v); }
    ScopedValue(const ScopedValue &) = delete;
    ScopedValue &operator=(const ScopedValue &) = delete;
};

struct ScopedAccessor {
    IXZPItemAccessor *p;
    explicit ScopedAccessor(IXZPItemAccessor *pAccessor) : p(pAccessor) {}
    ~ScopedAccessor()
    {
        if (p)
            p->Release();
    }
    ScopedAccessor(const ScopedAccessor &) = delete;
    ScopedAccessor &operator=(const ScopedAccessor &) = delete;
};

struct ScopedItem {
    IXZPItemDescription *p;
    explicit ScopedItem(IXZPItemDescription *pItem) : p(pItem) {}
    ~ScopedItem()
    {
        if (p)
            p->Release();
    }
    ScopedItem(const ScopedItem &) = delete;
    ScopedItem &operator=(const ScopedItem &) = delete;
};

struct ScopedDescription {
    IXZPFileDescription *p;
    explicit ScopedDescription(IXZPFileDescription *pDescription) : p(pDescription) {}
    ~ScopedDescription()
    {
        if (p)
            p->Release();
    }
    ScopedDescription(const ScopedDescription &) = delete;
    ScopedDescription &operator=(const ScopedDescription &) = delete;
};

/* "<what> Fichier : <file> <n> rubriques\n" to the debug output. */
void Trace(const WCHAR *pszWhat, const WCHAR *pszFile, int nItems)
{
    CXWideBuffer text;
    text.Append(pszWhat);
    text.Append(u" Fichier : ");
    text.Append(pszFile ? pszFile : u"");
    text.AppendChar(u' ');
    text.AppendInt(nItems);
    text.Append(u" rubriques\n");
    OutputDebugStringW(text.Text());
}

constexpr WORD kRecordMarker = 0x8001;
constexpr WORD kRecordHeaderSize = 4;
constexpr DWORD kTimeChars = 9;

const WCHAR kszNoSuchDateOrTime[] = u"A date or time of the record does not exist.";
const WCHAR kszValueRefused[] = u"A value of the record is not one its type can hold.";

/* A time as its 9 characters, one byte each, completed with "0". */
void WriteTimeRecord(CXBinaryBuffer &output, CXVmValue *pValue)
{
    BYTE ab[kTimeChars];
    bool bEnded = false;
    for (DWORD i = 0; i < kTimeChars; ++i) {
        WCHAR c = WCHAR(pValue->abPayload[2 * i] | (pValue->abPayload[2 * i + 1] << 8));
        bEnded = bEnded || c == 0;
        ab[i] = bEnded ? BYTE('0') : BYTE(c);
    }
    output.WriteU16(kRecordMarker)
        .WriteU32(kRecordHeaderSize + kTimeChars)
        .WriteU16(kRecordHeaderSize)
        .WriteU16(pValue->wType)
        .Write(ab, kTimeChars);
}

/* A decimal's record as read at dwStart holds a stored form the decimal itself takes: a
 * precision and a scale of at most 38 and a value that fits its precision.  The machine's
 * number checks only the first two: taken as it stands, a value too large for its precision
 * would reach the file as sent, and a form it refuses would reach it as 0. */
bool bStoredDecimalFits(const CXBinaryBuffer &input, DWORD dwStart)
{
    const BYTE *pb = input.pbData() + dwStart;
    WORD wMarker = 0, wHeader = 0;
    DWORD dwLength = 0;
    std::memcpy(&wMarker, pb, 2);
    if (wMarker != kRecordMarker)
        return true; /* the older form carries no decimal */
    std::memcpy(&dwLength, pb + 2, 4);
    std::memcpy(&wHeader, pb + 6, 2);
    if (dwLength < wHeader || dwLength - wHeader < VMNUMERIC_DATA_SIZE)
        return false;
    CXDecimal38 check;
    return check.ReadStored(pb + 6 + wHeader) == 0;
}

/* Whether the value record that starts at dwStart ends within the input although it could not
 * be read: its first word carries both bits of 0x8001 and its length does not pass the end.
 * Its end into *pdwEnd.  The older form and a length past the end leave the record's end
 * unknown. */
bool bRecordFramed(const CXBinaryBuffer &input, DWORD dwStart, DWORD *pdwEnd)
{
    const DWORD dwUsed = input.dwUsedSize();
    if (dwStart > dwUsed || dwUsed - dwStart < 6)
        return false;
    const BYTE *pb = input.pbData() + dwStart;
    WORD wMarker = 0;
    DWORD dwLength = 0;
    std::memcpy(&wMarker, pb, 2);
    std::memcpy(&dwLength, pb + 2, 4);
    if ((wMarker & kRecordMarker) != kRecordMarker || dwLength > dwUsed - dwStart - 6)
        return false;
    *pdwEnd = dwStart + 6 + dwLength;
    return true;
}

/* Marks the record being read as refused: nothing more of it is stored, and the write that
 * follows answers the failure. */
void Refuse(bool &bRefused, bool *pbRefused)
{
    bRefused = true;
    if (pbRefused)
        *pbRefused = true;
}

} // namespace

void AdoptContextValue(CXVmValue *pValue)
{
    const WORD wType = pValue->wType;
    unsigned nCode = wType & VMTYPE_MASK;
    if (nCode == VMTYPE_INT32_SYNONYM)
        nCode = VMTYPE_INT32;
    const STVmValueOps *pClass = gpVmValueClasses->pfnClass(nCode);
    if (!pClass || pValue->pOps == pClass)
        return;
    /* The value still has the untyped table it was made with: nothing to release first. */
    pValue->wType = 0;
    CXVmValue::SetType(pValue, wType & VMTYPE_MASK, 1);
    pValue->wType = wCarryFlags(pValue->wType, wType);
}

void WriteSyncValue(CXBinaryBuffer &output, CXVmValue *pValue)
{
    switch (pValue->nCode()) {
    case VMTYPE_TIME:
        WriteTimeRecord(output, pValue);
        return;
    case VMTYPE_MEMORY: {
        /* Bytes held by reference go as a buffer of their own, without the flags. */
        ScopedValue copy;
        DWORD cb = 0;
        CXVmValue::SetType(&copy.v, VMTYPE_BINARY, 0);
        if (pValue->pOps->GetByteLength(pValue, &cb) == 0 && cb) {
            void *pv = std::malloc(cb);
            if (pv && pValue->pOps->GetBytes(pValue, pv) == 0)
                copy.v.pOps->SetFromData(&copy.v, pv, cb);
            std::free(pv);
        }
        output.WriteValueRecord(&copy.v);
        return;
    }
    default:
        output.WriteValueRecord(pValue);
        return;
    }
}

namespace {

/* The characters of a date or time value (8 or 9) up to its first NUL, one byte each whatever
 * the value's width, into a buffer of n + 1; their count. */
DWORD DigitText(const CXVmValue *pValue, DWORD n, bool bWide, char *pszText)
{
    DWORD cch = 0;
    for (; cch < n; ++cch) {
        WCHAR c = bWide ? WCHAR(pValue->abPayload[2 * cch] | (pValue->abPayload[2 * cch + 1] << 8))
                        : WCHAR(pValue->abPayload[cch]);
        if (c == 0)
            break;
        pszText[cch] = c < 0x80 ? char(c) : '?';
    }
    pszText[cch] = 0;
    return cch;
}

/* Whether a date or time value names one that exists, as the support library's date checks
 * take it everywhere else: a date of 8 digits with its month and day (the days dropped in
 * October 1582 refused), or the empty date; a time of 9 digits, hours 0-23, minutes and
 * seconds 0-59.  Other values are not dates or times and pass. */
bool bDateOrTimeExists(const CXVmValue *pValue)
{
    const unsigned nCode = pValue->nCode();
    char szText[kTimeChars + 1];
    if (nCode == VMTYPE_DATE || nCode == VMTYPE_DATE8) {
        DWORD cch = DigitText(pValue, 8, nCode == VMTYPE_DATE, szText);
        if (cch == 0 || std::strcmp(szText, "00000000") == 0)
            return true;
        CXDate date;
        return cch == 8 && date.FromTextCheckedA(szText);
    }
    if (nCode == VMTYPE_TIME || nCode == VMTYPE_TIME8) {
        DWORD cch = DigitText(pValue, kTimeChars, nCode == VMTYPE_TIME, szText);
        CXDateTime time;
        return cch == kTimeChars && time.SetTimeFromTextA(szText);
    }
    return true;
}

} // namespace

bool ReadSyncValue(CXBinaryBuffer &input, CXVmValue *pValue, bool *pbRefused)
{
    const DWORD dwStart = input.dwTell();
    input.ReadValueRecord(pValue);
    if (input.bFailed())
        return false;
    if (pValue->nCode() == VMTYPE_VMOBJECT && !bStoredDecimalFits(input, dwStart)) {
        /* The record itself was whole: the cursor stands after it. */
        CXVmValue::Clear(pValue);
        if (pbRefused)
            *pbRefused = true;
        return false;
    }
    if (pValue->nCode() == VMTYPE_TIME8) {
        /* A short time is completed with "0" to its 9 characters. */
        bool bEnded = false;
        for (DWORD i = 0; i < kTimeChars; ++i) {
            bEnded = bEnded || pValue->abPayload[i] == 0;
            if (bEnded)
                pValue->abPayload[i] = '0';
        }
        pValue->abPayload[kTimeChars] = 0;
    } else if (pValue->nCode() == VMTYPE_TIME) {
        /* The same for a time of UTF-16 characters: the time read back is 9 characters, as the
         * one sent back is, so that what lands in the file is a whole time. */
        bool bEnded = false;
        for (DWORD i = 0; i < kTimeChars; ++i) {
            bEnded = bEnded || (pValue->abPayload[2 * i] == 0 && pValue->abPayload[2 * i + 1] == 0);
            if (bEnded) {
                pValue->abPayload[2 * i] = '0';
                pValue->abPayload[2 * i + 1] = 0;
            }
        }
        pValue->abPayload[2 * kTimeChars] = 0;
        pValue->abPayload[2 * kTimeChars + 1] = 0;
    }
    /* A date or time that does not exist would be stored as sent and read back as a value no
     * program could make; a value of a record is refused (the value keeps its type, so that
     * the refusal can say what it was). */
    if (pbRefused && !bDateOrTimeExists(pValue)) {
        *pbRefused = true;
        return false;
    }
    return true;
}

BOOL IsItemNull(IXZPItemAccessor *pAccessor)
{
    if (!pAccessor)
        return FALSE;
    ScopedValue value;
    if (!pAccessor->nReadProperty(-1, ZPPROP_NULL, &value.v, 0))
        return FALSE;
    AdoptContextValue(&value.v);
    unsigned nCode = value.v.nCode();
    if (nCode != VMTYPE_BOOLEAN && nCode != VMTYPE_UINT32 && nCode != VMTYPE_INT32)
        CXVmValue::ConvertTo(&value.v, VMTYPE_BOOLEAN, 0, 0);
    nCode = value.v.nCode();
    if (nCode != VMTYPE_BOOLEAN && nCode != VMTYPE_UINT32 && nCode != VMTYPE_INT32)
        return FALSE;
    return value.v.dwPayloadWord(0) != 0;
}

BOOL WriteCurrentRecord(IXZPContext *pContext, const WCHAR *pszFile, CXBinaryBuffer &output, bool *pbUnreadable)
{
    /* A position the context cannot read would go out as 0, which marks a record the device
     * made: the record is not sent. */
    DWORD dwPosition = 0;
    if (!pContext->nRecordWord(pszFile, 0, 0, 0, &dwPosition, ZPWORD_READ)) {
        if (pbUnreadable)
            *pbUnreadable = true;
        return FALSE;
    }
    output.WriteU32(dwPosition);
    ScopedDescription description(pContext->pGetFileDescription(pszFile));
    if (!description.p)
        return FALSE;
    const WCHAR *pszDescribed = description.p->pszFileName();
    if (!pszDescribed)
        pszDescribed = u"";
    const int nItems = description.p->nItemCount();
    Trace(u"Serialise", pszDescribed, nItems);
    for (int i = 0; i < nItems; ++i) {
        ScopedItem item(description.p->pGetItem(i));
        if (!item.p || item.p->bIsSkipped())
            continue;
        const WCHAR *pszItem = item.p->pszName();
        if (!pszItem)
            pszItem = u"";
        ScopedAccessor accessor(pContext->pGetItemAccessor(pszDescribed, pszItem));
        if (IsItemNull(accessor.p)) {
            output.WriteU32(SYNC_ITEM_NULL);
            continue;
        }
        output.WriteU32(1);
        const int nElements = item.p->nElementCount();
        for (int e = 0; e < nElements; ++e) {
            ScopedValue value;
            /* A value the context cannot read would go out empty and be stored so by the desktop
             * over what it holds: the record is not sent at all. */
            if (!pContext->nReadElement(pszDescribed, pszItem, &value.v, e)) {
                if (pbUnreadable)
                    *pbUnreadable = true;
                return FALSE;
            }
            AdoptContextValue(&value.v);
            WriteSyncValue(output, &value.v);
        }
    }
    return TRUE;
}

void ContextErrorText(IXZPContext *pContext, CXWideBuffer &text)
{
    text.Clear();
    const STVmErrorRecord *pError = pContext ? pContext->pGetError() : nullptr;
    if (!pError)
        return;
    text = pError->pszMessage ? pError->pszMessage : u"";
    if (pError->pszDetails && pError->pszDetails[0]) {
        text.Append(u"\r\n");
        text.Append(pError->pszDetails);
    }
}

BOOL ReadCurrentRecord(IXZPContext *pContext, const CXSyncFileDescription &description, CXBinaryBuffer &input,
                       bool *pbRefused, bool *pbUnreadable, CXWideBuffer *pRefusalText)
{
    bool bRefused = false;
    /* The first refusal's reason: the database's own text for a value it will not hold, the
     * provider's for a value it refuses before the database sees it. */
    auto refuse = [&](const WCHAR *pszProvider) {
        if (!bRefused && pRefusalText) {
            if (pszProvider)
                *pRefusalText = pszProvider;
            else
                ContextErrorText(pContext, *pRefusalText);
        }
        Refuse(bRefused, pbRefused);
    };
    enum : DWORD { MIN_ELEMENT = 2 }; /* the older form's empty value: its type word alone */
    const WCHAR *pszFile = description.m_fileName.Text();
    const int nEntries = description.nCount();
    Trace(u"Deserialise", pszFile, nEntries);
    for (int i = 0; i < nEntries; ++i) {
        const CXSyncItemEntry *pEntry = description.Entry(i);
        DWORD dwMark = 0;
        input.ReadU32(dwMark);
        if (input.bFailed())
            return FALSE;
        const WCHAR *pszItem = pEntry->m_name.Text();
        ScopedAccessor accessor(pContext ? pContext->pGetItemAccessor(pszFile, pszItem) : nullptr);
        if (dwMark == SYNC_ITEM_NULL) {
            if (accessor.p) {
                ScopedValue truth;
                CXVmValue::SetBoolean(&truth.v, 1);
                if (!accessor.p->nWriteProperty(-1, ZPPROP_NULL, &truth.v, 0))
                    refuse(nullptr);
            }
            continue;
        }
        if (pEntry->m_dwElements > input.dwRemaining() / MIN_ELEMENT)
            return FALSE;
        for (DWORD e = 0; e < pEntry->m_dwElements; ++e) {
            ScopedValue value;
            bool bValueRefused = false;
            const DWORD dwStart = input.dwTell();
            DWORD dwEnd = 0;
            if (!ReadSyncValue(input, &value.v, pbRefused ? &bValueRefused : nullptr)) {
                if (!bValueRefused && pbUnreadable && bRecordFramed(input, dwStart, &dwEnd)) {
                    /* Unreadable, but its end is known: the stream stays in step past it. */
                    input.ClearError();
                    input.Seek(dwEnd);
                    *pbUnreadable = true;
                    bValueRefused = true;
                }
                if (!bValueRefused)
                    return FALSE;
                /* A value the provider refuses: the record is read to its end, so that the
                 * stream stays in step, and none of it is written. */
                const unsigned nCode = value.v.nCode();
                const bool bDateOrTime = nCode == VMTYPE_DATE || nCode == VMTYPE_DATE8 || nCode == VMTYPE_TIME ||
                                         nCode == VMTYPE_TIME8;
                refuse(bDateOrTime ? kszNoSuchDateOrTime : kszValueRefused);
                continue;
            }
            /* A value the database will not hold for its item (of another kind, or an element
             * the item lacks) would leave the record written without it, or with what the
             * buffer held before: the record is refused as a whole instead. */
            if (accessor.p && !bRefused && !pContext->nWriteElement(pszFile, pszItem, &value.v, int(e)))
                refuse(nullptr);
        }
    }
    return TRUE;
}
