/*
 * The operations that work on any CXVmValue (see VmValue.h): type changes, assignment, raw
 * payloads, booleans and small integers, and the base table that untyped values carry.
 *
 * The base behaviour is also the starting point of every class table: a class overrides what
 * its type supports, and the rest forwards through the value's own table (SetFromAnsi to
 * SetFromData, SetFromData to SetFromNative, ...) or answers 102 or 105 with the out-argument
 * cleared, so no read of an unsupported form ever leaves garbage behind.
 */
#include "VmValueClasses.h"

#include "SharedString.h"

#include <atomic>
#include <cstring>

/* ---- Payload access ---------------------------------------------------------------------- */

void *CXVmValue::pvPayloadPointer(size_t nOffset) const
{
    void *pv;
    std::memcpy(&pv, abPayload + nOffset, sizeof(pv));
    return pv;
}

void CXVmValue::SetPayloadPointer(const void *pv, size_t nOffset)
{
    std::memcpy(abPayload + nOffset, &pv, sizeof(pv));
}

DWORD CXVmValue::dwPayloadWord(size_t nOffset) const
{
    DWORD dw;
    std::memcpy(&dw, abPayload + nOffset, sizeof(dw));
    return dw;
}

void CXVmValue::SetPayloadWord(DWORD dw, size_t nOffset)
{
    std::memcpy(abPayload + nOffset, &dw, sizeof(dw));
}

/* ---- Base behaviour ---------------------------------------------------------------------- */

namespace {

int BaseDestroy(CXVmValue *v, int)
{
    v->pOps = pVmBaseOps();
    return 0;
}

int BaseCopyTo(CXVmValue *v, CXVmValue *t)
{
    t->wType = wCarryFlags(t->wType, v->wType);
    return 0;
}

int BaseGetSize(CXVmValue *, DWORD *pcb)
{
    *pcb = 0;
    return VMERR_NOT_AVAILABLE;
}

int BaseGetAddress(CXVmValue *, void **ppv)
{
    *ppv = nullptr;
    return VMERR_NOT_AVAILABLE;
}

int BaseGetPointer(CXVmValue *, const void **ppv)
{
    *ppv = nullptr;
    return VMERR_NOT_AVAILABLE;
}

int BaseCopyOut(CXVmValue *, void *)
{
    return VMERR_NOT_AVAILABLE;
}

/* The native form takes a fixed number of bytes from the data: fewer than that is refused, or
 * the class would read past the caller's data (an 8-bit text of 2 bytes given to a 64-bit
 * integer, say). */
int BaseSetFromData(CXVmValue *v, const void *p, DWORD cb)
{
    DWORD cbNative = 0;
    if (p != nullptr && v->pOps->GetNativeSize(v, &cbNative) == 0 && cb < cbNative)
        return VMERR_NOT_CONVERTIBLE;
    return v->pOps->SetFromNative(v, p);
}

int BaseSetFromNative(CXVmValue *, const void *)
{
    return 0;
}

int BaseGetAnsiText(CXVmValue *, const char **ppsz)
{
    *ppsz = nullptr;
    return VMERR_NOT_CONVERTIBLE;
}

int BaseGetWideText(CXVmValue *, const WCHAR **ppsz)
{
    *ppsz = nullptr;
    return VMERR_NOT_CONVERTIBLE;
}

int BaseGetCharCount(CXVmValue *, DWORD *pn)
{
    *pn = 0;
    return VMERR_NOT_CONVERTIBLE;
}

int BaseIsNonNegative(CXVmValue *)
{
    return 1;
}

int BaseGetByteLength(CXVmValue *v, DWORD *pcb)
{
    return v->pOps->GetDataSize(v, pcb);
}

int BaseGetBytes(CXVmValue *v, void *p)
{
    return v->pOps->GetData(v, p);
}

int BaseStep(CXVmValue *)
{
    return VMERR_NOT_CONVERTIBLE;
}

int BaseSetFromAnsi(CXVmValue *v, const char *psz, DWORD cb)
{
    return v->pOps->SetFromData(v, psz, cb);
}

int BaseSetFromAnsiZ(CXVmValue *v, const char *psz)
{
    return v->pOps->SetFromNative(v, psz);
}

int BaseSetFromWide(CXVmValue *v, const WCHAR *psz, DWORD cb)
{
    return v->pOps->SetFromData(v, psz, cb);
}

int BaseSetFromWideZ(CXVmValue *v, const WCHAR *psz)
{
    return v->pOps->SetFromNative(v, psz);
}

int BaseSetFromAnsiCp(CXVmValue *v, UINT, const char *psz, DWORD cb)
{
    return v->pOps->SetFromAnsi(v, psz, cb);
}

int BaseSetFromAnsiZCp(CXVmValue *v, UINT, const char *psz)
{
    return v->pOps->SetFromAnsiZ(v, psz);
}

int BaseSetFromWideCp(CXVmValue *v, UINT, const WCHAR *psz, DWORD cb)
{
    return v->pOps->SetFromWide(v, psz, cb);
}

int BaseSetFromWideZCp(CXVmValue *v, UINT, const WCHAR *psz)
{
    return v->pOps->SetFromWideZ(v, psz);
}

int BaseAssignBuffer(CXVmValue *v, const void *p, DWORD n, DWORD)
{
    return v->pOps->SetFromData(v, p, n);
}

int BaseIsUntyped(CXVmValue *)
{
    return 1;
}

} // namespace

STVmValueOps MakeBaseOps()
{
    STVmValueOps t;
    t.Destroy = BaseDestroy;
    t.CopyTo = BaseCopyTo;
    t.GetNativeSize = BaseGetSize;
    t.GetNativeAddress = BaseGetAddress;
    t.GetNative = BaseCopyOut;
    t.GetDataSize = BaseGetSize;
    t.GetDataPointer = BaseGetPointer;
    t.GetData = BaseCopyOut;
    t.SetFromData = BaseSetFromData;
    t.SetFromNative = BaseSetFromNative;
    t.GetAnsiText = BaseGetAnsiText;
    t.GetWideText = BaseGetWideText;
    t.GetCharCount = BaseGetCharCount;
    t.IsNonNegative = BaseIsNonNegative;
    t.GetByteLength = BaseGetByteLength;
    t.GetBytes = BaseGetBytes;
    t.Increment = BaseStep;
    t.Decrement = BaseStep;
    t.SetFromAnsi = BaseSetFromAnsi;
    t.SetFromAnsiZ = BaseSetFromAnsiZ;
    t.SetFromWide = BaseSetFromWide;
    t.SetFromWideZ = BaseSetFromWideZ;
    t.SetFromAnsiCp = BaseSetFromAnsiCp;
    t.SetFromAnsiZCp = BaseSetFromAnsiZCp;
    t.SetFromWideCp = BaseSetFromWideCp;
    t.SetFromWideZCp = BaseSetFromWideZCp;
    t.AssignBuffer = BaseAssignBuffer;
    return t;
}

namespace {

const STVmValueBaseOps kCoreBase = {MakeBaseOps(), BaseIsUntyped};

const STVmValueOps *CoreClass(unsigned nCode)
{
    if (const STVmValueOps *p = pVmNumericClass(nCode))
        return p;
    if (const STVmValueOps *p = pVmTextClass(nCode))
        return p;
    return pVmObjectClass(nCode);
}

} // namespace

const STVmValueClassSet gVmValueClassesCore = {&kCoreBase.ops, sizeof(kCoreBase), CoreClass};
const STVmValueClassSet *gpVmValueClasses = &gVmValueClassesCore;

namespace {

/* The core set's class of each type code, once found: the family lookups pass a guarded table
 * apiece before they answer, and a value is typed at every fold and literal.  The tables live
 * as long as the process, so whichever thread stores a class stores the one every thread
 * would find; the store releases and the load acquires, so that a thread taking another's
 * pointer also sees the table that thread's first lookup built.  Another set (the extended
 * build's, a test's) is asked each time. */
std::atomic<const STVmValueOps *> gapCoreClassOfCode[VMTYPE_MASK + 1];

const STVmValueOps *ClassOfCode(unsigned nLow)
{
    if (gpVmValueClasses != &gVmValueClassesCore)
        return gpVmValueClasses->pfnClass(nLow);
    std::atomic<const STVmValueOps *> &slot = gapCoreClassOfCode[nLow & VMTYPE_MASK];
    const STVmValueOps *pClass = slot.load(std::memory_order_acquire);
    if (!pClass) {
        pClass = CoreClass(nLow);
        if (pClass)
            slot.store(pClass, std::memory_order_release);
    }
    return pClass;
}

} // namespace

int VmDestroyPlain(CXVmValue *v, int)
{
    v->pOps = pVmBaseOps();
    return 0;
}

int VmCopyByPayload(CXVmValue *v, CXVmValue *t)
{
    CXVmValue::SetType(t, v->nCode(), 0);
    int n = t->pOps->SetFromNative(t, v->abPayload);
    t->wType = wCarryFlags(t->wType, v->wType);
    return n;
}

int VmCopyByPointer(CXVmValue *v, CXVmValue *t)
{
    CXVmValue::SetType(t, v->nCode(), 0);
    int n = t->pOps->SetFromNative(t, v->pvPayloadPointer());
    t->wType = wCarryFlags(t->wType, v->wType);
    return n;
}

void VmSetEmptyPayload(CXVmValue *v, unsigned nCode)
{
    std::memset(v->abPayload, 0, sizeof(v->abPayload));
    switch (nCode) {
    case VMTYPE_VMOBJECT:
        v->SetPayloadPointer(gpVmMemoryProxy ? gpVmMemoryProxy->pAllocate(0) : nullptr);
        break;
    case VMTYPE_TIME:
        std::memcpy(v->abPayload, u"000000000", 10 * sizeof(WCHAR));
        break;
    case VMTYPE_TIME8:
        std::memset(v->abPayload, '0', 9);
        break;
    default:
        break;
    }
}

/* ---- Operations on any value ------------------------------------------------------------- */

void CXVmValue::Init(CXVmValue *v)
{
    v->pOps = pVmBaseOps();
    v->wType = 0;
    v->wUnused = 0;
    std::memset(v->abPayload, 0, sizeof(v->abPayload));
}

void CXVmValue::Clear(CXVmValue *v)
{
    v->pOps->Destroy(v, 1);
    v->pOps = pVmBaseOps();
    v->wType = 0;
}

void CXVmValue::SetType(CXVmValue *v, unsigned nCode, int bKeepPayload)
{
    if (v->wType == nCode)
        return;
    v->pOps->Destroy(v, 1);
    unsigned nLow = nCode & VMTYPE_MASK;
    if (nLow == VMTYPE_INT32_SYNONYM)
        nLow = VMTYPE_INT32;
    const STVmValueOps *pClass = ClassOfCode(nLow);
    if (!pClass) {
        v->wType = 0;
        v->pOps = pVmBaseOps();
        return;
    }
    v->wType = static_cast<WORD>(nLow);
    v->pOps = pClass;
    if (!bKeepPayload)
        VmSetEmptyPayload(v, nLow);
}

CXVmValue *CXVmValue::Assign(CXVmValue *t, CXVmValue *s)
{
    if (t == s)
        return t;
    Clear(t);
    SetType(t, s->nCode(), 0);
    s->pOps->CopyTo(s, t);
    return t;
}

void CXVmValue::SetPayload(CXVmValue *v, unsigned nCode, const void *pPayload)
{
    /* Release what the payload owns, chosen by the whole word: a flagged word is released by
     * SetType's Destroy instead. */
    switch (v->wType) {
    case VMTYPE_VMOBJECT:
        if (gpVmMemoryProxy)
            gpVmMemoryProxy->Release(v->pvPayloadPointer());
        v->SetPayloadPointer(nullptr);
        break;
    case VMTYPE_TEXT:
    case VMTYPE_TEXT8:
    case VMTYPE_BINARY:
        reinterpret_cast<CXSharedString *>(v->abPayload)->Release();
        break;
    case VMTYPE_OWNED_TEXT8:
    case VMTYPE_OWNED_TEXT:
        if (const STVmOwnedTextOps *pOwned = pVmOwnedTextOps(v))
            pOwned->FreeBuffer(v);
        break;
    default:
        break;
    }
    SetType(v, nCode, 1);
    std::memcpy(v->abPayload, pPayload, VMVALUE_PAYLOAD_SIZE);
}

void CXVmValue::SetBoolean(CXVmValue *v, int bTruth)
{
    SetType(v, VMTYPE_BOOLEAN, 0);
    DWORD dw = static_cast<DWORD>(bTruth);
    v->pOps->SetFromNative(v, &dw);
    v->wType = static_cast<WORD>(v->wType & ~(VMTYPE_NULL | VMTYPE_FLAG400));
}

int CXVmValue::GetInt32(CXVmValue *v, DWORD *pdwOut)
{
    *pdwOut = 0;
    switch (v->wType) {
    case VMTYPE_BOOLEAN:
    case VMTYPE_INT32:
    case VMTYPE_UINT32_NONNEG:
        *pdwOut = v->dwPayloadWord(0);
        return 0;
    case VMTYPE_UINT8:
        *pdwOut = v->abPayload[0];
        return 0;
    case VMTYPE_UINT16:
        *pdwOut = static_cast<DWORD>(v->abPayload[0] | (v->abPayload[1] << 8));
        return 0;
    case VMTYPE_INT8:
        *pdwOut = static_cast<DWORD>(static_cast<int32_t>(static_cast<int8_t>(v->abPayload[0])));
        return 0;
    case VMTYPE_INT16:
        *pdwOut = static_cast<DWORD>(static_cast<int32_t>(static_cast<int16_t>(v->abPayload[0] | (v->abPayload[1] << 8))));
        return 0;
    default:
        return VMERR_NOT_CONVERTIBLE;
    }
}
