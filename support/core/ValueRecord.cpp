/*
 * Value records: how a typed value (CXVmValue) is stored in a binary buffer, and read back.
 *
 *   u16 marker 0x8001 | u32 L (bytes after this field) | u16 H (header size, written 4) |
 *   u16 type word | payload, L - H bytes, in a form chosen by the type code
 *
 * The reader also takes the older raw form (u16 type word, u32 count, bytes) when the first
 * word lacks the marker bits.  A record is read within its own lengths and always leaves the
 * cursor at its end; a record whose lengths do not fit the data, or whose payload is shorter
 * than its type's fixed size, leaves the value untyped and puts the buffer in its error state.
 * A raw value of a pointer-holding type (memory reference, counted and interface objects,
 * lists) is typed but never set from the data: its setter would take a pointer from the bytes.
 */
#include "BinaryBuffer.h"
#include "SharedString.h"
#include "VmValue.h"
#include "VmValueClasses.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr WORD kRecordMarker = 0x8001;
constexpr WORD kRecordHeaderSize = 4;
constexpr WORD kCarriedFlags = VMTYPE_NULL | VMTYPE_FLAG400;

/* Payload bytes of the types stored as a fixed number of payload bytes (0: not such a type). */
DWORD FixedPayloadSize(unsigned nCode)
{
    switch (nCode) {
    case VMTYPE_BOOLEAN:
    case VMTYPE_INT32:
    case VMTYPE_UINT32:
    case VMTYPE_REAL4:
        return 4;
    case VMTYPE_UINT8:
    case VMTYPE_INT8:
    case VMTYPE_CHAR8:
        return 1;
    case VMTYPE_UINT16:
    case VMTYPE_INT16:
        return 2;
    case VMTYPE_UINT64:
    case VMTYPE_INT64:
    case VMTYPE_REAL8:
    case VMTYPE_PAIR26:
    case VMTYPE_PAIR27:
        return 8;
    case VMTYPE_CURRENCY:
        return 10;
    default:
        return 0;
    }
}

CXSharedString *HandleOf(CXVmValue *v) { return reinterpret_cast<CXSharedString *>(v->abPayload); }

WCHAR PayloadChar(const CXVmValue *v, size_t i) { return WCHAR(v->abPayload[2 * i] | (v->abPayload[2 * i + 1] << 8)); }

void SetPayloadChar(CXVmValue *v, size_t i, WCHAR c)
{
    v->abPayload[2 * i] = BYTE(c);
    v->abPayload[2 * i + 1] = BYTE(c >> 8);
}

/* Zero bytes after a copy: more than any native form, so that a setter which reads its
 * type's native size whatever the count never reads past the copy. */
constexpr DWORD kSetterPadding = 32;

/* An aligned, zero-padded copy of unaligned bytes, for the setters of the raw form and for
 * those that read UTF-16. */
struct AlignedCopy {
    WCHAR *p = nullptr;
    AlignedCopy(const BYTE *pb, DWORD cb)
    {
        p = static_cast<WCHAR *>(std::malloc(size_t(cb) + kSetterPadding));
        if (p) {
            if (cb)
                std::memcpy(p, pb, cb);
            std::memset(reinterpret_cast<BYTE *>(p) + cb, 0, kSetterPadding);
        }
    }
    ~AlignedCopy() { std::free(p); }
    AlignedCopy(const AlignedCopy &) = delete;
    AlignedCopy &operator=(const AlignedCopy &) = delete;
};

} // namespace

/* ---- Writing ------------------------------------------------------------------------------ */

CXBinaryBuffer &CXBinaryBuffer::WriteValueRecord(CXVmValue *pValue)
{
    WriteU16(kRecordMarker);
    const DWORD dwPlaceholder = dwTell();
    WriteU32(0).WriteU16(kRecordHeaderSize).WriteU16(pValue->wType);
    WriteValuePayload(pValue);
    if (bFailed())
        return *this;
    const DWORD dwEnd = dwTell();
    Seek(dwPlaceholder);
    WriteU32(dwEnd - dwPlaceholder - 4);
    Seek(dwEnd);
    return *this;
}

void CXBinaryBuffer::WriteValuePayload(CXVmValue *v)
{
    const unsigned nCode = v->nCode();
    if (const DWORD cb = FixedPayloadSize(nCode)) {
        Write(v->abPayload, cb);
        return;
    }
    switch (nCode) {
    case VMTYPE_UINT32_NONNEG:
        WriteU64(uint64_t(int64_t(int32_t(v->dwPayloadWord(0)))));
        return;
    case VMTYPE_VMOBJECT: {
        DWORD cb = 0;
        BYTE abData[VMNUMERIC_DATA_SIZE] = {};
        if (v->pOps->GetDataSize(v, &cb) == 0 && cb == VMNUMERIC_DATA_SIZE && v->pOps->GetData(v, abData) == 0)
            Write(abData, VMNUMERIC_DATA_SIZE);
        return;
    }
    case VMTYPE_TEXT: {
        const CXSharedString *ps = HandleOf(v);
        const WCHAR *psz = ps->pszGet();
        for (DWORD i = 0, n = ps->nLength(); psz && i < n; ++i)
            WriteU16(psz[i]);
        WriteU16(0);
        return;
    }
    case VMTYPE_OWNED_TEXT8: {
        const char *psz = static_cast<const char *>(v->pvPayloadPointer());
        if (psz)
            Write(psz, DWORD(std::strlen(psz)));
        WriteU8(0);
        return;
    }
    case VMTYPE_TEXT8: {
        const CXSharedString *ps = HandleOf(v);
        if (ps->pbGet())
            Write(ps->pbGet(), ps->cbLength());
        WriteU8(0);
        return;
    }
    case VMTYPE_BINARY: {
        const CXSharedString *ps = HandleOf(v);
        if (ps->pbGet())
            Write(ps->pbGet(), ps->cbLength());
        return;
    }
    case VMTYPE_DATE:
    case VMTYPE_TIME:
        /* Date and time texts are digits: one byte a character is enough. */
        for (size_t i = 0, n = nCode == VMTYPE_DATE ? 8 : 9; i < n; ++i)
            WriteU8(BYTE(PayloadChar(v, i)));
        return;
    case VMTYPE_CHAR16:
        Write(v->abPayload, 2);
        return;
    case VMTYPE_OWNED_TEXT: {
        const WCHAR *psz = static_cast<const WCHAR *>(v->pvPayloadPointer());
        for (size_t i = 0; psz && psz[i]; ++i)
            WriteU16(psz[i]);
        WriteU16(0);
        return;
    }
    case VMTYPE_DATE8:
        Write(v->abPayload, 8);
        return;
    case VMTYPE_TIME8:
        Write(v->abPayload, 9);
        return;
    default:
        return; /* the types without a stored payload */
    }
}

/* ---- Reading ------------------------------------------------------------------------------ */

bool CXBinaryBuffer::FailValue(CXVmValue *pValue)
{
    CXVmValue::Clear(pValue);
    return Fail();
}

CXBinaryBuffer &CXBinaryBuffer::ReadValueRecord(CXVmValue *pValue)
{
    const DWORD dwStart = dwTell();
    WORD wMarker = 0;
    ReadU16(wMarker);
    if (bFailed()) {
        FailValue(pValue);
        return *this;
    }
    if ((wMarker & kRecordMarker) != kRecordMarker) {
        Seek(dwStart);
        return ReadRawValue(pValue);
    }
    DWORD dwLength = 0;
    ReadU32(dwLength);
    const DWORD dwP = dwTell();
    WORD wHeader = 0, wTypeWord = 0;
    ReadU16(wHeader).ReadU16(wTypeWord);
    /* The record must hold its header, and the data must hold the record. */
    if (bFailed() || wHeader < kRecordHeaderSize || wHeader > dwLength || dwLength > m_dwUsed - dwP) {
        FailValue(pValue);
        return *this;
    }
    CXVmValue::SetType(pValue, wTypeWord & VMTYPE_MASK, 0);
    if (!ReadValuePayload(pValue, m_pbBase + dwP + wHeader, dwLength - wHeader)) {
        FailValue(pValue);
        return *this;
    }
    pValue->wType = WORD(pValue->wType | (wTypeWord & kCarriedFlags));
    m_dwCursor = dwP + dwLength;
    return *this;
}

bool CXBinaryBuffer::ReadValuePayload(CXVmValue *v, const BYTE *pb, DWORD cb)
{
    const unsigned nCode = v->nCode();
    if (const DWORD cbFixed = FixedPayloadSize(nCode)) {
        if (cb < cbFixed)
            return false;
        std::memcpy(v->abPayload, pb, cbFixed);
        return true;
    }
    switch (nCode) {
    case VMTYPE_UINT32_NONNEG:
        if (cb < 8)
            return false;
        std::memcpy(v->abPayload, pb, 8);
        return true;
    case VMTYPE_TEXT: {
        const long n = long(cb / 2) - 1;
        CXSharedString *ps = HandleOf(v);
        if (n > 0 && ps->Reserve(int(n)) == 0) {
            WCHAR *psz = ps->pszBuffer();
            for (long i = 0; i < n; ++i)
                psz[i] = WCHAR(pb[2 * i] | (pb[2 * i + 1] << 8));
            ps->SetLength(int(n));
        }
        return true;
    }
    case VMTYPE_TEXT8:
        if (cb > 1)
            HandleOf(v)->AssignAnsiN(reinterpret_cast<const char *>(pb), int(cb - 1));
        return true;
    case VMTYPE_BINARY:
        if (cb > 0)
            HandleOf(v)->AssignRaw(pb, int(cb));
        return true;
    case VMTYPE_OWNED_TEXT8:
    case VMTYPE_OWNED_TEXT: {
        const STVmOwnedTextOps *pOwned = pVmOwnedTextOps(v);
        if (!pOwned)
            return true;
        if (nCode == VMTYPE_OWNED_TEXT8) {
            pOwned->FreeBuffer(v);
            if (cb > 1)
                pOwned->CopyBuffer(v, pb, cb - 1);
            return true;
        }
        if (cb / 2 > 1) {
            AlignedCopy copy(pb, cb);
            if (copy.p)
                pOwned->CopyBuffer(v, copy.p, cb / 2 - 1);
        }
        return true;
    }
    case VMTYPE_VMOBJECT:
        v->pOps->SetFromData(v, pb, cb);
        return true;
    case VMTYPE_DATE:
    case VMTYPE_TIME: {
        const DWORD n = nCode == VMTYPE_DATE ? 8 : 9;
        for (DWORD i = 0; i < n; ++i)
            SetPayloadChar(v, i, i < cb ? WCHAR(pb[i]) : WCHAR(0));
        SetPayloadChar(v, n, 0);
        return true;
    }
    case VMTYPE_CHAR16:
        if (cb >= 2)
            std::memcpy(v->abPayload, pb, 2);
        return true;
    case VMTYPE_DATE8:
    case VMTYPE_TIME8: {
        const DWORD n = nCode == VMTYPE_DATE8 ? 8 : 9;
        std::memset(v->abPayload, 0, n + 1);
        std::memcpy(v->abPayload, pb, cb < n ? cb : n);
        return true;
    }
    default:
        return true; /* nothing stored: skipped by the record's length */
    }
}

CXBinaryBuffer &CXBinaryBuffer::ReadRawValue(CXVmValue *pValue)
{
    WORD wTypeWord = 0;
    ReadU16(wTypeWord);
    if (bFailed()) {
        FailValue(pValue);
        return *this;
    }
    if ((wTypeWord & VMTYPE_MASK) == 0) {
        CXVmValue::Clear(pValue);
        return *this;
    }
    DWORD dwCount = 0;
    ReadU32(dwCount);
    if (bFailed()) {
        FailValue(pValue);
        return *this;
    }
    if (dwCount > dwRemaining())
        dwCount = dwRemaining();
    VmValueSetFromRaw(m_pbBase + m_dwCursor, dwCount, wTypeWord, pValue);
    m_dwCursor += dwCount;
    return *this;
}

int VmValueSetFromRaw(const BYTE *pbData, DWORD cb, WORD wTypeWord, CXVmValue *v)
{
    const unsigned nCode = wTypeWord & VMTYPE_MASK;
    int nResult = 0;
    CXVmValue::SetType(v, nCode, 0);
    /* The setters see a padded copy: some read their type's native size whatever the count. */
    AlignedCopy copy(pbData, cb);
    if (!copy.p)
        return VMERR_OUT_OF_MEMORY;
    const BYTE *pbCopy = reinterpret_cast<const BYTE *>(copy.p);
    switch (nCode) {
    case VMTYPE_VMOBJECT:
        nResult = v->pOps->SetFromData(v, pbCopy, cb);
        break;
    case VMTYPE_TEXT:
    case VMTYPE_OWNED_TEXT: {
        /* The stored terminator is dropped (one byte of it when the count is odd). */
        const DWORD cbText = nCode == VMTYPE_TEXT && (cb & 1) ? cb - 1 : (cb >= 2 ? cb - 2 : 0);
        std::memset(reinterpret_cast<BYTE *>(copy.p) + cbText, 0, cb - cbText);
        nResult = v->pOps->SetFromData(v, copy.p, cbText);
        break;
    }
    case VMTYPE_MEMORY:
    case VMTYPE_COUNTED30:
    case VMTYPE_COUNTED50:
    case VMTYPE_COUNTED65:
    case VMTYPE_LIST:
    case VMTYPE_INTERFACE108:
    case VMTYPE_INTERFACE111:
        /* These classes hold pointers: their setters would take one from the data. */
        nResult = VMERR_NOT_CONVERTIBLE;
        break;
    default:
        if (cb)
            nResult = v->pOps->SetFromAnsi(v, reinterpret_cast<const char *>(pbCopy), nCode == VMTYPE_TEXT8 ? cb - 1 : cb);
        break;
    }
    v->wType = WORD((v->wType & ~kCarriedFlags) | (wTypeWord & kCarriedFlags));
    return nResult;
}
