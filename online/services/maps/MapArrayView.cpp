/*
 * The map types' array views (see MapArrayView.h): one template over the list's owner, which
 * says how an object is added (a path counts its points) and which language type it takes.
 */
#include "MapArrayView.h"

#include "OwnObjects.h"

#include "GglDesc.h"
#include "GglTypeNames.h"
#include "GglTypeRegistry.h"

#include <atomic>
#include <new>

namespace {

/* A path's points: appended and inserted through the path, which keeps the limit. */
struct STPointPolicy {
    using Owner = gglChemin;
    using Item = gglCoordonnee;
    static constexpr int nType = GGLT_COORDONNEE;
    static CXMapObjectList<Item> &List(Owner *p) { return p->Points(); }
    // The local error object only receives the path's message and ends with the call; what travels
    // back is the answer code, so a full path and a bad index look alike to the machine.
    static DWORD Append(Owner *p, Item *pItem, int *pnIndex)
    {
        CXError local(&gstComponentDesc);
        return p->AppendPoint(pItem, pnIndex, &local);
    }
    static DWORD InsertAt(Owner *p, int n, Item *pItem)
    {
        CXError local(&gstComponentDesc);
        return p->InsertPoint(n, pItem, &local);
    }
};

/* A map's markers: the markers object the map holds. */
struct STMarkerPolicy {
    using Owner = CXMarkerArray;
    using Item = gglMarqueur;
    static constexpr int nType = GGLT_MARQUEUR;
    static CXMapObjectList<Item> &List(Owner *p) { return p->Markers(); }
    // Markers go straight into the list, which refuses a null object but sets no limit on their
    // number, unlike a path.
    static DWORD Append(Owner *p, Item *pItem, int *pnIndex) { return p->Markers().Append(pItem, pnIndex); }
    static DWORD InsertAt(Owner *p, int n, Item *pItem) { return p->Markers().InsertAt(n, pItem); }
};

// Folds every refusal of the list into one machine code: a null object, an index out of range and
// a full path all become VMARRAY_BAD_INDEX.
DWORD Answer(DWORD dwMap) { return dwMap == MAP_ARRAY_OK ? VMARRAY_OK : VMARRAY_BAD_INDEX; }

// One object serves as both the item and the edit interface, under a single reference count.
// Additions go through the policy so that the owner's own checks run; removal, clearing and
// reordering act on the list directly, since they cannot make it longer.
template <class Policy>
class CXMapArrayView final : public IXVmArrayItems, public IXVmArrayEdit {
public:
    using Owner = typename Policy::Owner;
    using Item = typename Policy::Item;

    // The owner must not be null. The reference taken here is given back by the destructor, while
    // m_nRefs already counts the creator's own.
    explicit CXMapArrayView(Owner *pOwner) : m_pOwner(pOwner) { m_pOwner->AddRef(); }
    // A copied view would hold m_pOwner without a reference of its own, and its destructor would
    // then release one too many.
    CXMapArrayView(const CXMapArrayView &) = delete;
    CXMapArrayView &operator=(const CXMapArrayView &) = delete;

    /* ---- Items ---- */
    LONG AddRef() override { return ++m_nRefs; }
    LONG Release() override
    {
        // The decremented value is kept in a local because no member may be read once the object
        // is deleted.
        const LONG n = --m_nRefs;
        if (n == 0)
            delete this;
        return n;
    }
    INT_PTR ItemSlot2() override { return 0; }
    INT_PTR ItemSlot3() override { return 1; }
    INT_PTR ItemSlot4(INT_PTR n) override { return n; }
    INT_PTR ItemSlot5(INT_PTR n) override { return n; }
    INT_PTR ItemKind() override { return VMARRAY_ITEM_KIND; }
    INT_PTR Count() override { return List().Count(); }
    IXLangGeneric *GetAt(INT_PTR nIndex) override
    {
        // The range is tested on the machine's wide index before it is narrowed to int; where
        // INT_PTR has 64 bits, 0x100000000 would otherwise become 0 and name the first item.
        Item *pItem = bInRange(nIndex) ? List().At(int(nIndex)) : nullptr;
        return pItem ? pItem->QueryGeneric() : nullptr;
    }
    INT_PTR ItemSlot9() override { return 0; }
    // No reference is added for the edit interface, so it is usable only while the view itself is
    // held.
    IXVmArrayEdit *Edit() override { return this; }

    /* ---- Edit ---- */
    void Destroy() override { Release(); }
    INT_PTR EditSlot1() override { return 1; }
    DWORD Append(IXLangVmFacing *pObject, INT_PTR *pnIndex) override
    {
        Item *pItem = ItemOf(pObject);
        if (!pItem)
            return VMARRAY_BAD_INDEX;
        int n = 0;
        const DWORD dw = Answer(Policy::Append(m_pOwner, pItem, &n));
        // The caller's index is written only on success and keeps its old value after a refusal.
        if (dw == VMARRAY_OK && pnIndex)
            *pnIndex = n;
        return dw;
    }
    DWORD EditSlot3() override { return VMARRAY_NO_FORM; }
    DWORD EditSlot4() override { return VMARRAY_NO_FORM2; }
    DWORD InsertAt(INT_PTR nIndex, IXLangVmFacing *pObject) override
    {
        Item *pItem = ItemOf(pObject);
        // An index equal to Count() is accepted and puts the object at the end; the other edit
        // methods need the index of an existing item.
        if (!pItem || nIndex < 0 || nIndex > Count())
            return VMARRAY_BAD_INDEX;
        return Answer(Policy::InsertAt(m_pOwner, int(nIndex), pItem));
    }
    DWORD EditSlot6() override { return VMARRAY_NO_FORM; }
    DWORD EditSlot7() override { return VMARRAY_NO_FORM2; }
    DWORD RemoveAt(INT_PTR nIndex) override
    {
        return bInRange(nIndex) ? Answer(List().RemoveAt(int(nIndex))) : VMARRAY_BAD_INDEX;
    }
    DWORD Clear() override
    {
        List().Clear();
        return VMARRAY_OK;
    }
    DWORD Swap(INT_PTR a, INT_PTR b) override
    {
        return bInRange(a) && bInRange(b) ? Answer(List().Swap(int(a), int(b))) : VMARRAY_BAD_INDEX;
    }
    DWORD Move(INT_PTR nFrom, INT_PTR nTo) override
    {
        return bInRange(nFrom) && bInRange(nTo) ? Answer(List().Move(int(nFrom), int(nTo))) : VMARRAY_BAD_INDEX;
    }

private:
    // Private, so that a view can end only through Release.
    ~CXMapArrayView() { m_pOwner->Release(); }
    CXMapObjectList<Item> &List() { return Policy::List(m_pOwner); }
    bool bInRange(INT_PTR n) { return n >= 0 && n < INT_PTR(List().Count()); }
    /* The object of the list's type behind what the machine holds, or null: the interface is
     * looked up among this component's objects before anything is asked of it. */
    static Item *ItemOf(IXLangVmFacing *pObject) { return OwnFacingAs<Item>(pObject); }

    std::atomic<LONG> m_nRefs{1};
    Owner *m_pOwner;
};

// Null when the pointer is not one of this component's objects of the wanted type; the functions
// below then answer null too.
template <class Native>
Native *NativeOf(void *pObject)
{
    return OwnNativeAs<Native>(pObject);
}

} // namespace

IXVmArrayItems *NewPointArrayView(gglChemin *pPath)
{
    return pPath ? new (std::nothrow) CXMapArrayView<STPointPolicy>(pPath) : nullptr;
}

// The view is tied to the markers object and not to the map, so it stays usable when the map is
// released first.
IXVmArrayItems *NewMarkerArrayView(gglParametreCarte *pMap)
{
    CXMarkerArray *pMarkers = pMap ? pMap->Markers() : nullptr;
    return pMarkers ? new (std::nothrow) CXMapArrayView<STMarkerPolicy>(pMarkers) : nullptr;
}

// The interface pointer is itself the return value and nothing goes through the call frame; its
// one reference passes to the caller, and 0 means that there is no view.
INT_PTR nMapPointsAccessor(void *pObject, VmCallFrame *, void *)
{
    return reinterpret_cast<INT_PTR>(NewPointArrayView(NativeOf<gglChemin>(pObject)));
}

INT_PTR nMapMarkersAccessor(void *pObject, VmCallFrame *, void *)
{
    return reinterpret_cast<INT_PTR>(NewMarkerArrayView(NativeOf<gglParametreCarte>(pObject)));
}
