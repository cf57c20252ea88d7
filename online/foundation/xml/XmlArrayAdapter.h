/*
 * CXXmlArrayAdapter: what the virtual machine sees of an array property over the children of
 * one name of an element (the participants of an event, the events of a calendar's feed...).
 * The view copies nothing: reading goes to the owner's child list, changing the array changes
 * that list and tells the owner, so the change goes out with the owner's next save (an entry
 * appended is inserted, one removed deleted, anything else updates the owner).
 *
 * The view holds a reference on the owner (through its element-object interface) and on the
 * child list once there is one; a view over a name without children is an empty array whose
 * first Append makes the list.  Append and InsertAt take only objects of the view's language
 * type that no other element holds (and, for an entry, only a new one); anything else is
 * refused with VMARRAY_BAD_INDEX and changes nothing.  A view over a feed that a reload
 * replaced refuses every change the same way: nothing would send it.
 *
 * A child taken out of the array that is not an entry of its own (a participant, a place)
 * leaves the owner's document too, so the owner's update no longer carries it; an entry keeps
 * its node, because its removal is a delete request of its own.
 *
 * Swap and Move change the order only where the new order can reach the server: among children
 * not yet written (a new child is written after those the document holds, in the array's
 * order), or in an array whose owner sends nothing (a CRM result's records).  A feed's entries
 * come in the server's own order, which no request sets, and the framework's documents offer no
 * way to move a node that is there: those changes are refused with VMARRAY_BAD_INDEX and leave
 * the order as it was, rather than showing an order that the next read takes back.
 *
 * One template over (element class, language type number, child name); the work is done once
 * in CXXmlArrayView.  A view whose child name is given at construction (Salesforce records)
 * passes a null name to the template.
 */
#ifndef KP_ONLINE_XMLARRAYADAPTER_H
#define KP_ONLINE_XMLARRAYADAPTER_H

#include "GglTypeRegistry.h"
#include "OwnObjects.h"
#include "XmlComplexElement.h"
#include "XmlLanguageElement.h"
#include "vmarrayview.h"

#include <atomic>
#include <new>

class CXXmlArrayView {
public:
    CXXmlArrayView(const CXXmlArrayView &) = delete;
    CXXmlArrayView &operator=(const CXXmlArrayView &) = delete;

    LONG AddRef() { return ++m_nRefs; }
    /* The last reference deletes the view. */
    LONG Release();

    IXVmArrayItems *Items() { return &m_items; }
    IXVmArrayEdit *Edit() { return &m_edit; }
    CXXmlComplexElement *Owner() const { return m_pOwner; }
    const char *ChildName() const { return m_pszName; }
    /* Null while the owner has no child of the name. */
    CXXmlElementList *List() const { return m_pList; }

    /* ---- The operations, as the two interfaces answer them ---- */
    INT_PTR Count() const;
    IXLangGeneric *GetAt(INT_PTR nIndex) const;
    DWORD Append(IXLangVmFacing *pObject, INT_PTR *pnIndex);
    DWORD InsertAt(INT_PTR nIndex, IXLangVmFacing *pObject);
    DWORD RemoveAt(INT_PTR nIndex);
    DWORD Clear();
    DWORD Swap(INT_PTR a, INT_PTR b);
    DWORD Move(INT_PTR nFrom, INT_PTR nTo);

protected:
    /* False when the name cannot be copied (the view is then not usable: see bUsable).  A name
     * of static storage (bStaticName: the adapter's own constant) is used in place: most views
     * live for one property read, and the copy was half their cost. */
    CXXmlArrayView(CXXmlComplexElement *pOwner, const char *pszName, bool bStaticName = false);
    virtual ~CXXmlArrayView();
    bool bUsable() const { return m_pOwner && m_pszName; }
    /* The element of an object of the view's language type, or null for anything else. */
    virtual IXXmlElement *ElementOf(IXLangVmFacing *pObject) const = 0;

private:
    class ItemPart final : public IXVmArrayItems {
    public:
        explicit ItemPart(CXXmlArrayView *pView) : m_pView(pView) {}
        LONG AddRef() override { return m_pView->AddRef(); }
        LONG Release() override { return m_pView->Release(); }
        INT_PTR ItemSlot2() override { return 0; }
        INT_PTR ItemSlot3() override { return 1; }
        INT_PTR ItemSlot4(INT_PTR n) override { return n; }
        INT_PTR ItemSlot5(INT_PTR n) override { return n; }
        INT_PTR ItemKind() override { return VMARRAY_ITEM_KIND; }
        INT_PTR Count() override { return m_pView->Count(); }
        IXLangGeneric *GetAt(INT_PTR nIndex) override { return m_pView->GetAt(nIndex); }
        INT_PTR ItemSlot9() override { return 0; }
        IXVmArrayEdit *Edit() override { return m_pView->Edit(); }

    private:
        CXXmlArrayView *m_pView;
    };

    class EditPart final : public IXVmArrayEdit {
    public:
        explicit EditPart(CXXmlArrayView *pView) : m_pView(pView) {}
        void Destroy() override { m_pView->Release(); }
        INT_PTR EditSlot1() override { return 1; }
        DWORD Append(IXLangVmFacing *pObject, INT_PTR *pnIndex) override { return m_pView->Append(pObject, pnIndex); }
        DWORD EditSlot3() override { return VMARRAY_NO_FORM; }
        DWORD EditSlot4() override { return VMARRAY_NO_FORM2; }
        DWORD InsertAt(INT_PTR nIndex, IXLangVmFacing *pObject) override { return m_pView->InsertAt(nIndex, pObject); }
        DWORD EditSlot6() override { return VMARRAY_NO_FORM; }
        DWORD EditSlot7() override { return VMARRAY_NO_FORM2; }
        DWORD RemoveAt(INT_PTR nIndex) override { return m_pView->RemoveAt(nIndex); }
        DWORD Clear() override { return m_pView->Clear(); }
        DWORD Swap(INT_PTR a, INT_PTR b) override { return m_pView->Swap(a, b); }
        DWORD Move(INT_PTR nFrom, INT_PTR nTo) override { return m_pView->Move(nFrom, nTo); }

    private:
        CXXmlArrayView *m_pView;
    };

    bool bInRange(INT_PTR n) const { return m_pList && n >= 0 && n < INT_PTR(m_pList->Count()); }
    /* A view over a feed that a reload replaced: what it shows belongs to nothing any more, so
     * a change made through it would be sent by no commit.  It is refused instead. */
    bool bLetGo() const { return m_pOwner->IsLetGo(); }
    /* The list, made in the owner when there is none yet (with the view's reference). */
    CXXmlElementList *EnsureList();
    /* Takes one element out: its removal queued on it (or its owner's save), and its node
     * detached when it is not an entry of its own. */
    void LetGoAt(DWORD n);
    /* True when the elements nLow to nHigh cannot change places in anything sent: one is a
     * stored entry, or one is in its document already while the owner's document is sent. */
    bool bOrderStaysOnServer(DWORD nLow, DWORD nHigh) const;

    std::atomic<LONG> m_nRefs{0};
    ItemPart m_items{this};
    EditPart m_edit{this};
    CXXmlElementList *m_pList = nullptr;
    CXXmlComplexElement *m_pOwner = nullptr;
    const char *m_pszName = nullptr;
    bool m_bOwnsName = false;
};

/* The view of Element children (language type TypeNumber) named Name; with a null Name the
 * name is given at construction. */
template <class Element, DWORD TypeNumber, const char *Name = nullptr>
class CXXmlArrayAdapter final : public CXXmlArrayView {
public:
    /* A new view with one reference for the caller, its item interface; null when memory runs
     * out or without an owner. */
    static IXVmArrayItems *Create(CXXmlComplexElement *pOwner, const char *pszName = Name)
    {
        CXXmlArrayAdapter *pView = new (std::nothrow) CXXmlArrayAdapter(pOwner, pszName);
        if (!pView)
            return nullptr;
        pView->AddRef();
        if (!pView->bUsable()) {
            pView->Release();
            return nullptr;
        }
        return pView->Items();
    }

protected:
    IXXmlElement *ElementOf(IXLangVmFacing *pObject) const override
    {
        /* Without an identifier the machine never declared the type: no object is of it.  The
         * interface is looked up among this component's objects before anything is asked of
         * it: another component's object or one of the machine's is not called. */
        const DWORD dwTypeId = dwGglTypeId(int(TypeNumber));
        if (!pObject || dwTypeId == 0)
            return nullptr;
        /* Of the view's type: the record types share one class. */
        CXXmlLanguageParts *pParts = OwnFacingAs<CXXmlLanguageParts>(pObject);
        Element *pElement = pParts && pParts->ClassTypeId() == dwTypeId ? dynamic_cast<Element *>(pParts) : nullptr;
        return pElement ? static_cast<IXXmlElement *>(pElement) : nullptr;
    }

private:
    CXXmlArrayAdapter(CXXmlComplexElement *pOwner, const char *pszName)
        : CXXmlArrayView(pOwner, pszName, Name != nullptr && pszName == Name)
    {
    }
};

/* The child names the calendar's views show. */
inline constexpr char kXmlChildWho[] = "gd:who";
inline constexpr char kXmlChildWhere[] = "gd:where";
inline constexpr char kXmlChildEntry[] = "entry";

#endif /* KP_ONLINE_XMLARRAYADAPTER_H */
