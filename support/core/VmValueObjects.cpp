/*
 * The value classes that hold objects or memory: the machine's numeric object (13), the two
 * 8-byte values (26, 27), the memory reference (29), counted objects (30, 50, 65), the list of
 * values (83) and interface objects (108, 111).
 *
 * Pointers sit in the payload at offset 0 with their native width; a count that goes with one
 * (memory reference, list) follows it.  Every class that holds a reference gives it back in
 * Destroy, and a setter that replaces a held object gives the old one back first, so a value
 * never leaks what it held.
 */
#include "VmValueClasses.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kCountOffset = sizeof(void *); /* the count that follows a pointer */
// This is the sum of the two fields, not the size of a struct, so there is no tail padding: with
// 8-byte pointers it is 8 + 4 = 12, and CopyPair writes exactly that many bytes.
constexpr DWORD kPairSize = sizeof(void *) + sizeof(DWORD);

int PointerSize(CXVmValue *, DWORD *pcb)
{
    *pcb = sizeof(void *);
    return 0;
}

int PairSize(CXVmValue *, DWORD *pcb)
{
    *pcb = kPairSize;
    return 0;
}

int PayloadAddress(CXVmValue *v, void **ppv)
{
    *ppv = v->abPayload;
    return 0;
}

// Hands out the pointer without adding a reference, so the caller only borrows the object.
int CopyPointer(CXVmValue *v, void *p)
{
    if (p)
        std::memcpy(p, v->abPayload, sizeof(void *));
    return 0;
}

int CopyPair(CXVmValue *v, void *p)
{
    if (p)
        std::memcpy(p, v->abPayload, kPairSize);
    return 0;
}

// Destroy and SetFromNative stay at the base behaviour here; each class built on this table sets
// its own, because each gives back and takes over its object differently.
STVmValueOps MakePointerOps()
{
    STVmValueOps t = MakeBaseOps();
    // The target's SetFromNative receives the pointer held in the payload, so in these classes it
    // takes the object's address, not the payload's.
    t.CopyTo = VmCopyByPointer;
    t.GetNativeSize = PointerSize;
    t.GetNativeAddress = PayloadAddress;
    t.GetNative = CopyPointer;
    return t;
}

/* ---- 13: the machine's numeric object ---------------------------------------------------- */

IXVmNumericObject *Numeric(CXVmValue *v)
{
    return static_cast<IXVmNumericObject *>(v->pvPayloadPointer());
}

// The object goes back through the memory proxy rather than through a method of its own, which is
// where this differs from the counted and interface classes.
int NumericDestroy(CXVmValue *v, int)
{
    if (Numeric(v) && gpVmMemoryProxy)
        gpVmMemoryProxy->Release(Numeric(v));
    v->SetPayloadPointer(nullptr);
    v->pOps = pVmBaseOps();
    return 0;
}

int NumericDataSize(CXVmValue *, DWORD *pcb)
{
    *pcb = VMNUMERIC_DATA_SIZE;
    return 0;
}

int NumericGetData(CXVmValue *v, void *p)
{
    if (!Numeric(v) || !p)
        return VMERR_NOT_AVAILABLE;
    return Numeric(v)->GetData(p);
}

// Writes into the object the value already holds and never makes one, so a value with a null
// pointer answers VMERR_NOT_AVAILABLE.
int NumericSetFromData(CXVmValue *v, const void *p, DWORD cb)
{
    if (!Numeric(v))
        return VMERR_NOT_AVAILABLE;
    return Numeric(v)->SetFromData(p, cb);
}

// The payload pointer stays as it is: the source object is handed to the held one, so the two
// values do not come to share an object. A copy therefore needs a target that has its own object
// by then.
int NumericSetFromNative(CXVmValue *v, const void *p)
{
    if (!Numeric(v) || !p)
        return VMERR_NOT_AVAILABLE;
    return Numeric(v)->SetFromNative(static_cast<const IXVmNumericObject *>(p));
}

int NumericIsNonNegative(CXVmValue *v)
{
    // A value without an object counts as non-negative.
    return Numeric(v) ? !Numeric(v)->IsNegative() : 1;
}

/* ---- 26, 27: two words ------------------------------------------------------------------- */

int EightSize(CXVmValue *, DWORD *pcb)
{
    *pcb = 8;
    return 0;
}

int EightCopyOut(CXVmValue *v, void *p)
{
    if (p)
        std::memcpy(p, v->abPayload, 8);
    return 0;
}

int EightSetFromNative(CXVmValue *v, const void *p)
{
    if (p)
        std::memcpy(v->abPayload, p, 8);
    else
        std::memset(v->abPayload, 0, 8);
    return 0;
}

int EightPointer(CXVmValue *v, const void **ppv)
{
    *ppv = v->abPayload;
    return 0;
}

/* ---- 29: memory reference ---------------------------------------------------------------- */

int MemorySetFromData(CXVmValue *v, const void *p, DWORD cb)
{
    // Only the address and the count are stored, no bytes are copied. The memory must outlive this
    // value and its copies, and Destroy frees nothing.
    v->SetPayloadPointer(p);
    v->SetPayloadWord(cb, kCountOffset);
    return 0;
}

// A bare address brings no length, so the count becomes 0 and MemoryGetData copies nothing until
// SetFromData supplies one.
int MemorySetFromNative(CXVmValue *v, const void *p)
{
    return MemorySetFromData(v, p, 0);
}

int MemoryCount(CXVmValue *v, DWORD *pcb)
{
    *pcb = v->dwPayloadWord(kCountOffset);
    return 0;
}

int MemoryPointer(CXVmValue *v, const void **ppv)
{
    *ppv = v->pvPayloadPointer();
    return 0;
}

int MemoryGetData(CXVmValue *v, void *p)
{
    const void *pSource = v->pvPayloadPointer();
    DWORD cb = v->dwPayloadWord(kCountOffset);
    // The destination needs room for the whole count, as MemoryCount reports it. When there is
    // nothing to copy the answer is still 0.
    if (p && pSource && cb)
        std::memcpy(p, pSource, cb);
    return 0;
}

// Goes through SetFromData to keep the count: VmCopyByPointer would use SetFromNative, and a
// reference to 40 bytes would arrive with a count of 0. Both values then refer to the same memory.
int MemoryCopyTo(CXVmValue *v, CXVmValue *t)
{
    CXVmValue::SetType(t, v->nCode(), 0);
    int n = t->pOps->SetFromData(t, v->pvPayloadPointer(), v->dwPayloadWord(kCountOffset));
    t->wType = wCarryFlags(t->wType, v->wType);
    return n;
}

/* ---- 30, 50, 65: counted objects --------------------------------------------------------- */

IXVmCountedObject *Counted(CXVmValue *v)
{
    return static_cast<IXVmCountedObject *>(v->pvPayloadPointer());
}

int CountedDestroy(CXVmValue *v, int)
{
    if (Counted(v))
        Counted(v)->Release();
    v->SetPayloadPointer(nullptr);
    v->pOps = pVmBaseOps();
    return 0;
}

int CountedSetFromNative(CXVmValue *v, const void *p)
{
    auto *pNew = static_cast<IXVmCountedObject *>(const_cast<void *>(p));
    // The new reference is counted before the old one is released. If p is the object already held
    // with a count of 1, it goes 1, 2, 1 and survives; the other order would take it to 0 first.
    if (pNew)
        ++pNew->m_dwCount;
    IXVmCountedObject *pOld = Counted(v);
    // The payload is switched before the release, so code run by that release no longer finds the
    // old pointer here.
    v->SetPayloadPointer(pNew);
    if (pOld)
        pOld->Release();
    return 0;
}

/* ---- 108, 111: interface objects --------------------------------------------------------- */

IXVmInterfaceObject *Interface(CXVmValue *v)
{
    return static_cast<IXVmInterfaceObject *>(v->pvPayloadPointer());
}

int InterfaceDestroy(CXVmValue *v, int)
{
    if (Interface(v))
        Interface(v)->Release();
    v->SetPayloadPointer(nullptr);
    v->pOps = pVmBaseOps();
    return 0;
}

int InterfaceSetFromNative(CXVmValue *v, const void *p)
{
    auto *pNew = static_cast<IXVmInterfaceObject *>(const_cast<void *>(p));
    // Same order as in CountedSetFromNative, for the same reason: setting the object already held
    // must not drop its last reference.
    if (pNew)
        pNew->AddRef();
    IXVmInterfaceObject *pOld = Interface(v);
    v->SetPayloadPointer(pNew);
    if (pOld)
        pOld->Release();
    return 0;
}

/* The interface classes do not hand their flags on. */
int InterfaceCopyTo(CXVmValue *v, CXVmValue *t)
{
    CXVmValue::SetType(t, v->nCode(), 0);
    int n = t->pOps->SetFromNative(t, v->pvPayloadPointer());
    // The target loses both marks even when the source carries them.
    t->wType = static_cast<WORD>(t->wType & ~(VMTYPE_NULL | VMTYPE_FLAG400));
    return n;
}

/* ---- 83: list of values ------------------------------------------------------------------ */

CXVmValue *ListArray(CXVmValue *v)
{
    return static_cast<CXVmValue *>(v->pvPayloadPointer());
}

int32_t ListCount(CXVmValue *v)
{
    return static_cast<int32_t>(v->dwPayloadWord(kCountOffset));
}

// Clears each element before freeing the array, since elements may hold references or blocks of
// their own. It also resets pointer and count, so it can run again on an emptied list; the payload
// must hold null or an array from malloc.
void FreeList(CXVmValue *v)
{
    CXVmValue *pArray = ListArray(v);
    for (int32_t i = 0; pArray && i < ListCount(v); ++i)
        CXVmValue::Clear(&pArray[i]);
    std::free(pArray);
    v->SetPayloadPointer(nullptr);
    v->SetPayloadWord(0, kCountOffset);
}

int ListDestroy(CXVmValue *v, int)
{
    FreeList(v);
    v->pOps = pVmBaseOps();
    return 0;
}

// Here n counts values, not bytes. The old list goes first, so a failed allocation leaves the list
// empty instead of keeping its former content.
int ListSetFromData(CXVmValue *v, const void *p, DWORD n)
{
    FreeList(v);
    auto *pSource = static_cast<CXVmValue *>(const_cast<void *>(p));
    // These cases leave an empty list and answer 0. The upper limit keeps the stored count from
    // turning negative when ListCount reads it as signed.
    if (!pSource || n == 0 || n > 0x7FFFFFFFu)
        return 0;
    auto *pArray = static_cast<CXVmValue *>(std::malloc(static_cast<size_t>(n) * sizeof(CXVmValue)));
    if (!pArray)
        return VMERR_OUT_OF_MEMORY;
    for (DWORD i = 0; i < n; ++i) {
        // The block from malloc is raw memory, so each element is made a valid value before Assign
        // works on it.
        pArray[i].dwVm = 0;
        CXVmValue::Init(&pArray[i]);
        CXVmValue::Assign(&pArray[i], &pSource[i]);
    }
    // Pointer and count are stored only once all elements are filled.
    v->SetPayloadPointer(pArray);
    v->SetPayloadWord(n, kCountOffset);
    return 0;
}

// The native input is a single value, which becomes a list of one; null empties the list.
// GetNative is no mirror of this, as it gives out the pointer and the count.
int ListSetFromNative(CXVmValue *v, const void *p)
{
    return ListSetFromData(v, p, p ? 1 : 0);
}

// The data size of a list is its number of values: three elements answer 3, whatever their size in
// bytes.
int ListCountOut(CXVmValue *v, DWORD *pn)
{
    *pn = static_cast<DWORD>(ListCount(v));
    return 0;
}

int ListPointer(CXVmValue *v, const void **ppv)
{
    *ppv = ListArray(v);
    return 0;
}

// Copies every element into a new array through SetFromData. VmCopyByPointer would call
// ListSetFromNative and carry over the first value only.
int ListCopyTo(CXVmValue *v, CXVmValue *t)
{
    CXVmValue::SetType(t, v->nCode(), 0);
    int n = t->pOps->SetFromData(t, ListArray(v), static_cast<DWORD>(ListCount(v)));
    t->wType = wCarryFlags(t->wType, v->wType);
    return n;
}

} // namespace

/* The two 8-byte classes: one implementation, two tables in the core build. */
const STVmValueOps &VmPairOps()
{
    static const STVmValueOps s = [] {
        STVmValueOps t = MakeBaseOps();
        t.Destroy = VmDestroyPlain;
        t.CopyTo = VmCopyByPayload;
        t.GetNativeSize = EightSize;
        t.GetNativeAddress = PayloadAddress;
        t.GetNative = EightCopyOut;
        t.GetDataSize = EightSize;
        t.GetDataPointer = EightPointer;
        t.GetData = EightCopyOut;
        t.GetByteLength = EightSize;
        t.GetBytes = EightCopyOut;
        t.SetFromNative = EightSetFromNative;
        return t;
    }();
    return s;
}

const STVmValueOps *pVmObjectClass(unsigned nCode)
{
    static const STVmValueOps sNumeric = [] {
        STVmValueOps t = MakePointerOps();
        t.Destroy = NumericDestroy;
        t.GetDataSize = NumericDataSize;
        t.GetData = NumericGetData;
        t.SetFromData = NumericSetFromData;
        t.SetFromNative = NumericSetFromNative;
        t.IsNonNegative = NumericIsNonNegative;
        return t;
    }();
    // Being copies, the two tables have different addresses, so pOps differs between types 26 and
    // 27.
    static const STVmValueOps sPair26 = VmPairOps();
    static const STVmValueOps sPair27 = VmPairOps();
    static const STVmValueOps sMemory = [] {
        STVmValueOps t = MakeBaseOps();
        t.Destroy = VmDestroyPlain;
        t.CopyTo = MemoryCopyTo;
        t.GetNativeSize = PairSize;
        t.GetNativeAddress = PayloadAddress;
        t.GetNative = CopyPair;
        t.SetFromData = MemorySetFromData;
        t.SetFromNative = MemorySetFromNative;
        t.GetDataSize = MemoryCount;
        t.GetByteLength = MemoryCount;
        t.GetDataPointer = MemoryPointer;
        t.GetData = MemoryGetData;
        t.GetBytes = MemoryGetData;
        return t;
    }();
    // Types 30, 50 and 65 share this table, so only the type code tells them apart, not pOps.
    static const STVmValueOps sCounted = [] {
        STVmValueOps t = MakePointerOps();
        t.Destroy = CountedDestroy;
        t.SetFromNative = CountedSetFromNative;
        return t;
    }();
    static const STVmValueOps sList = [] {
        STVmValueOps t = MakeBaseOps();
        t.Destroy = ListDestroy;
        t.CopyTo = ListCopyTo;
        t.GetNativeSize = PairSize;
        t.GetNativeAddress = PayloadAddress;
        t.GetNative = CopyPair;
        t.SetFromData = ListSetFromData;
        t.SetFromNative = ListSetFromNative;
        t.GetDataSize = ListCountOut;
        t.GetDataPointer = ListPointer;
        return t;
    }();
    static const STVmValueOps sInterface = [] {
        STVmValueOps t = MakePointerOps();
        t.Destroy = InterfaceDestroy;
        // Replaces the VmCopyByPointer set by MakePointerOps.
        t.CopyTo = InterfaceCopyTo;
        t.SetFromNative = InterfaceSetFromNative;
        return t;
    }();

    switch (nCode) {
    case VMTYPE_VMOBJECT: return &sNumeric;
    case VMTYPE_PAIR26: return &sPair26;
    case VMTYPE_PAIR27: return &sPair27;
    case VMTYPE_MEMORY: return &sMemory;
    case VMTYPE_COUNTED30:
    case VMTYPE_COUNTED50:
    case VMTYPE_COUNTED65: return &sCounted;
    case VMTYPE_LIST: return &sList;
    case VMTYPE_INTERFACE108:
    case VMTYPE_INTERFACE111: return &sInterface;
    // Null means the code belongs to another family. The tables are static, so a returned pointer
    // stays good while the program runs.
    default: return nullptr;
    }
}
