/*
 * Complex elements: element objects with named children, chosen by a constant child registry
 * (gstChildDef rows) per class.  Loading walks the bound node's attributes and child elements
 * and makes one child per recognised node; writing and committing walk the children back into
 * nodes.  Also the child lists (CXXmlElementList), the link predicate, the complex element that
 * holds a text as well (CXXmlValuedComplexElement), the Atom elements of the foundation and the
 * namespace declarations of new documents.
 *
 * Ownership: a complex element holds one reference on each child, per child name either
 * directly (a name with one child whose name is one of the element's rows: nearly every child of
 * a loaded feed) or through a list (CXXmlElementList) that holds the references.  The list of a
 * name is made when a second child of the name comes, when the name is not a row's, or when a
 * caller asks for the list (FindChild, ListAt, EnsureChildList): callers may keep a list, so it
 * counts its references and outlives its holder if need be.  Holding lone children in place
 * saves a list object per child name, which was a quarter of a feed's allocations.  A child's
 * owner is the element that made or loaded it; when a holder lets a child go (its destruction,
 * Clear, CopyFrom, a list's RemoveAt or Clear) a child that still names it as owner gets a null
 * owner, so a program that keeps the child can change it without reaching freed memory (its
 * changes then queue nothing).
 *
 * A stored object (a bound object: an event, a contact, a photo...) sends its children's changes
 * with its own.  When one ends while a program still holds one of its children that is not an
 * entry of its own (an event's author or a participant, a contact's e-mail), that child is
 * orphaned, and so is everything it holds in turn: a change of it could reach no commit, so
 * bEditGoesNowhere refuses it, until the child joins another holder.
 */
#ifndef KP_ONLINE_XMLCOMPLEXELEMENT_H
#define KP_ONLINE_XMLCOMPLEXELEMENT_H

#include "GglDesc.h"
#include "XmlElement.h"
#include "XmlPendingChanges.h"

#include <cstring>
#include <new>

/* One possible child of a class: qualified or bare name, factory, 0 element / 1 attribute. */
struct gstChildDef {
    const char *pszName;
    PFN_XML_FACTORY pfnFactory;
    DWORD dwFlag;
};

/* A child name's key (FNV-1a of its bytes).  A complex element keeps the key of each list's name
 * beside the list, so a child is found by comparing keys and the names only where the keys
 * match; a getter whose child name is a constant makes the key at compile time. */
constexpr DWORD XmlChildKey(const char *pszName)
{
    DWORD dwKey = 2166136261u;
    for (; *pszName; ++pszName)
        dwKey = (dwKey ^ DWORD(static_cast<unsigned char>(*pszName))) * 16777619u;
    return dwKey;
}

class CXXmlElementList;
class CXHttpResponse;
class gglConnexion;

/* A predicate over elements (FindIf). */
class IXXmlPredicate {
public:
    virtual int Matches(IXXmlElement *pElement) = 0;

protected:
    ~IXXmlPredicate() = default;
};

/* Matches an element whose child of a name is a string whose text softly equals a value. */
class CXXmlLinkPredicate final : public IXXmlPredicate {
public:
    CXXmlLinkPredicate(const char *pszAttribute, const WCHAR *pszValue) : m_pszAttribute(pszAttribute), m_pszValue(pszValue) {}
    int Matches(IXXmlElement *pElement) override;

private:
    const char *m_pszAttribute;
    const WCHAR *m_pszValue;
};

class CXXmlComplexElement : public virtual CXXmlElement {
public:
    CXXmlComplexElement(const gstChildDef *pRows, DWORD nRows) : m_pRows(pRows), m_nRows(nRows) {}
    ~CXXmlComplexElement() override;

    /* ---- Primary operations (0 to 13) ---- */
    virtual IXXmlElement *GetOrCreateChild(const char *pszName, int nIndex);
    virtual void CopyFrom(CXXmlComplexElement *pOther);
    virtual PFN_XML_FACTORY GetFactory() const = 0;
    virtual CXXmlComplexElement *QueueInsert(IXXmlElement *pChild);
    virtual CXXmlComplexElement *QueueSave();
    virtual CXXmlComplexElement *QueueDelete();
    virtual int BeforeInsert(CXError *) { return 1; }
    virtual int BeforeUpdate(CXError *) { return 1; }
    /* The answers of the requests of Atom writes (bound objects read them back). */
    virtual void ParseCreatedAnswer(const CXHttpResponse *, gglConnexion *) {}
    virtual void ParseOkAnswer(const CXHttpResponse *) {}
    virtual void AfterDelete(const CXHttpResponse *, gglConnexion *) {}
    virtual int IsEntry() { return 0; }
    virtual int AddChild(const char *pszName, IXXmlElement *pChild);
    virtual IXXmlElement *CreateChild(const char *pszName);

    /* ---- Element operations ---- */
    int Load(CXError *pError) override;
    CXXmlComplexElement *GetOuter() override { return this; }
    void QueryClass(CXXmlNodeInfo *pInfo) override;
    IXXmlElement *GetChild(const char *pszName, int nIndex) override;
    int SetText(const WCHAR *, CXError *) override { return 0; }
    int GetText(CXSharedString *, CXError *) override { return 0; }
    int Commit(CXError *pError) override;
    int WriteNode(IXXmlNode *pNode, int bAttach, CXError *pError) override;
    IXXmlElement *CloneInto(CXXmlComplexElement *pOwner) override;
    int IsAbsent() override;
    void Clear() override;

    /* The class slot QueryClass fills (-1: none). */
    virtual int ClassSlot() const { return -1; }
    /* The texts of the lone children and of the first few of each list, nDepth levels down. */
    void PrefetchTexts(int nDepth) const override;

    /* ---- Further operations ---- */
    /* The list of the children of a name (made from a lone child held in place; null when
     * there is none, or when memory runs out). */
    CXXmlElementList *FindChild(const char *pszName) const;
    /* The same with the name's key already made (XmlChildKey of the name). */
    CXXmlElementList *FindChild(const char *pszName, DWORD dwKey) const;
    /* GetChild with the name's key already made. */
    inline IXXmlElement *GetChildByKey(const char *pszName, DWORD dwKey, int nIndex) const;
    /* The list of that name, made (empty) when there is none; null when memory runs out. */
    CXXmlElementList *EnsureChildList(const char *pszName);
    const gstChildDef *FindDescriptor(const char *pszPrefix, const char *pszName) const;
    DWORD GetDescriptorFlag(const char *pszName) const;
    int SetChildText(const char *pszName, const WCHAR *pszText);
    int SetChildFromElement(const char *pszName, IXXmlElement *pElement);
    /* The child names, in the order they first appeared; ListAt makes the name's list as
     * FindChild does. */
    DWORD ListCount() const { return m_nLists; }
    CXXmlElementList *ListAt(DWORD n) const;
    CXPendingChangeList &PendingChanges() { return m_pending; }
    /* A child's node was taken out of this element's node: the next Commit reports a change
     * (the node is sent without it) even when no value changed. */
    void NoteChildRemoved() { m_bChildRemoved = true; }
    /* A feed its holder replaced by a reload (a calendar's events, an album's photos and tags):
     * what a program still holds of it belongs to nothing, and views over it change nothing. */
    void MarkLetGo() { m_bLetGo = true; }
    bool IsLetGo() const { return m_bLetGo; }
    /* An entry the server has that no longer belongs to anything that could send its changes
     * (an event held across its calendar's reload): a class whose changes queue on a holder
     * answers true then. */
    virtual bool IsCutOff() { return false; }
    /* True when a change of this element could reach no commit: it, or an element holding it,
     * is cut off, or was orphaned by the end of the stored object that held it. */
    bool bEditGoesNowhere();
    /* A stored object: the server keeps it, and its children's changes go out in its own
     * document. */
    bool IsStored() const { return m_bStored; }

protected:
    /* Drops every list (children whose owner is this element lose it). */
    void ReleaseLists();

    const gstChildDef *m_pRows;
    DWORD m_nRows;
    CXPendingChangeList m_pending;
    /* Set by the stored objects: their children's changes go out only with theirs, so children
     * still held when such an object ends are orphaned. */
    bool m_bStored = false;

private:
    /* One child name: its lone child held in place, or its list. */
    struct STChildSlot {
        const char *pszName;     /* one of the rows' names, or the list's */
        IXXmlElement *pOnly;     /* the lone child (one reference) while there is no list */
        CXXmlElementList *pList; /* the list (one reference), once there is one */
    };

    /* The position of a name's slot, or -1.  A slot's name is a row's own text where the rows
     * name the child: a caller holding that same text is answered without comparing. */
    int FindSlot(const char *pszName, DWORD dwKey) const;
    /* The slot's list, made from its lone child when it has none; null when memory runs out. */
    CXXmlElementList *SlotList(DWORD n);
    /* A new slot at the end (a lone child or a list, whose reference it takes); false when
     * memory runs out (nothing taken). */
    bool AddSlot(const char *pszName, DWORD dwKey, IXXmlElement *pOnly, CXXmlElementList *pList);
    /* Adds a child under a name that is known to be one of the rows' own name pointers (its
     * key made). */
    int AddRowChild(const char *pszRowName, DWORD dwKey, IXXmlElement *pChild);
    bool bIsRowName(const char *pszName) const;
    /* Orphans the children (entries aside) that name this element as owner: it is ending. */
    void OrphanChildren();

    /* The child table, one block: the names' keys (scanned by every lookup, so they lie
     * together), then the slots at the same positions. */
    DWORD *m_pdwListKeys = nullptr;
    STChildSlot *m_pSlots = nullptr;
    DWORD m_nLists = 0;
    DWORD m_nListCapacity = 0;
    bool m_bChildRemoved = false;
    bool m_bLetGo = false;
    /* Its holder, or one above it, was a stored object that ended while this element was held:
     * in force while the element has no owner. */
    bool m_bOrphaned = false;
};

/* The children bound under one name, in document order. */
class CXXmlElementList {
public:
    /* A new list of that name held by a complex element, with no reference yet; null when
     * memory runs out. */
    static CXXmlElementList *Create(const char *pszName, CXXmlComplexElement *pHolder);

    LONG AddRef() { return ++m_nRefs; }
    LONG Release();
    void SetOwnerAll(CXXmlComplexElement *pOwner);
    int Commit(IXXmlNode *pParent, CXError *pError);
    int WriteNode(IXXmlNode *pParent, int bAttach, CXError *pError);
    CXXmlElementList *CloneInto(CXXmlComplexElement *pOwner);
    int IsAbsent();
    void RemoveAt(DWORD n);
    void Clear();
    IXXmlElement *FindIf(IXXmlPredicate *pPredicate) const;

    /* Takes over one reference on the element; false (the reference dropped) when memory runs
     * out. */
    bool Append(IXXmlElement *pElement);
    /* The same before the element at n (n up to the count). */
    bool InsertAt(DWORD n, IXXmlElement *pElement);
    /* The element at nFrom goes to nTo, those between shifting by one; false outside the list. */
    bool Move(DWORD nFrom, DWORD nTo);
    DWORD Count() const { return m_nCount; }
    IXXmlElement *At(DWORD n) const { return n < m_nCount ? m_ppElements[n] : nullptr; }
    /* Children are mostly read in order, and each element of a loaded feed is a tree read
     * through a chain of pointers, whose waits on the memory were most of a read of a large
     * feed.  A read of element n asks the memory for the element kPrefetchDistance places
     * ahead and what was loaded under it: a load carves an element and then everything under
     * it in document order, so that lies between it and the next element when both come from
     * one block (else the first kcbPrefetchMost bytes are asked for).  Kept inline: as a
     * function of its own the compiler takes it for one without effects and drops the call. */
    __attribute__((always_inline)) void PrefetchAhead(DWORD n) const
    {
        const char *pAhead = reinterpret_cast<const char *>(At(n + kPrefetchDistance));
        if (!pAhead)
            return;
        const char *pNext = reinterpret_cast<const char *>(At(n + kPrefetchDistance + 1));
        size_t cb = kcbPrefetchMost;
        if (pNext > pAhead && size_t(pNext - pAhead) < cb)
            cb = size_t(pNext - pAhead);
        for (size_t i = 0; i < cb; i += 64)
            __builtin_prefetch(pAhead + i);
    }
    const char *Name() const { return m_pszName; }
    /* The holder lets the list go: its children no longer name it as owner. */
    void Detach();

    /* What a list does to one of its elements, shared with the children a complex element
     * holds in place. */
    static void LetGo(IXXmlElement *pElement, CXXmlComplexElement *pHolder);
    static int WriteElement(IXXmlElement *pElement, const char *pszName, IXXmlNode *pParent, int bAttach,
                            CXError *pError);
    static int CommitElement(IXXmlElement *pElement, const char *pszName, IXXmlNode *pParent, CXError *pError);

private:
    CXXmlElementList() = default;
    ~CXXmlElementList();
    /* Lists made while a load runs are carved from its blocks, beside the elements they hold
     * (XmlElementArena.h). */
    static void *operator new(size_t cb, const std::nothrow_t &) noexcept;
    static void operator delete(void *pv) noexcept;

    bool bGrow();

    /* How far ahead PrefetchAhead asks, and for how much at most (a calendar event and what it
     * holds take about 5 KB). */
    static constexpr DWORD kPrefetchDistance = 3;
    static constexpr size_t kcbPrefetchMost = 8192;

    /* Most lists hold one element under a short name: both live in the list itself until they
     * do not fit, so a new list costs one allocation.  What a read by name touches (the name,
     * the count, the elements) comes first, so that it mostly lies in one cache line. */
    static constexpr size_t kcchInlineName = 24;
    IXXmlElement **m_ppElements = m_apInline;
    char *m_pszName = m_szInlineName;
    IXXmlElement *m_apInline[1] = {};
    DWORD m_nCount = 0;
    std::atomic<LONG> m_nRefs{0};
    char m_szInlineName[kcchInlineName] = {};
    DWORD m_nCapacity = 1;
    CXXmlComplexElement *m_pHolder = nullptr;
};

inline int CXXmlComplexElement::FindSlot(const char *pszName, DWORD dwKey) const
{
    for (DWORD i = 0; pszName && i < m_nLists; ++i)
        if (m_pdwListKeys[i] == dwKey &&
            (m_pSlots[i].pszName == pszName || std::strcmp(m_pSlots[i].pszName, pszName) == 0))
            return int(i);
    return -1;
}

inline IXXmlElement *CXXmlComplexElement::GetChildByKey(const char *pszName, DWORD dwKey, int nIndex) const
{
    const int n = FindSlot(pszName, dwKey);
    if (n < 0 || nIndex < 0)
        return nullptr;
    const STChildSlot &slot = m_pSlots[n];
    if (slot.pList)
        return slot.pList->At(DWORD(nIndex));
    return nIndex == 0 ? slot.pOnly : nullptr;
}

/* A complex element with a text of its own (one element base for both parts). */
class CXXmlValuedComplexElement : public CXXmlComplexElement, public CXXmlStringElement {
public:
    CXXmlValuedComplexElement(const gstChildDef *pRows, DWORD nRows) : CXXmlComplexElement(pRows, nRows) {}

    int Load(CXError *pError) override;
    CXXmlComplexElement *GetOuter() override { return this; }
    void QueryClass(CXXmlNodeInfo *pInfo) override;
    IXXmlElement *GetChild(const char *pszName, int nIndex) override
    {
        return CXXmlComplexElement::GetChild(pszName, nIndex);
    }
    int SetText(const WCHAR *pszText, CXError *pError) override { return CXXmlStringElement::SetText(pszText, pError); }
    int GetText(CXSharedString *pText, CXError *pError) override { return CXXmlStringElement::GetText(pText, pError); }
    int Commit(CXError *pError) override;
    int WriteNode(IXXmlNode *pNode, int bAttach, CXError *pError) override;
    IXXmlElement *CloneInto(CXXmlComplexElement *pOwner) override { return CXXmlComplexElement::CloneInto(pOwner); }
    int IsAbsent() override;
    void Clear() override;
    void CopyFrom(CXXmlComplexElement *pOther) override;
    int ClassSlot() const override = 0;
    PFN_XML_FACTORY Factory() const override { return GetFactory(); }
    void PrefetchTexts(int nDepth) const override
    {
        CXXmlStringElement::PrefetchTexts(nDepth);
        CXXmlComplexElement::PrefetchTexts(nDepth);
    }
};

/* ---- The Atom elements of the foundation ---- */

class CXXmlLinkElement final : public CXXmlComplexElement {
public:
    CXXmlLinkElement();
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_LINK; }
};

class CXXmlCategoryElement final : public CXXmlComplexElement {
public:
    CXXmlCategoryElement();
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_CATEGORY; }
};

class CXXmlTextConstruct final : public CXXmlValuedComplexElement {
public:
    CXXmlTextConstruct();
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_TEXT_CONSTRUCT; }
};

class CXXmlGeneratorElement final : public CXXmlValuedComplexElement {
public:
    CXXmlGeneratorElement();
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_GENERATOR; }
};

class CXXmlContentElement final : public CXXmlValuedComplexElement {
public:
    CXXmlContentElement();
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_CONTENT; }
};

IXXmlElement *XmlLinkFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *XmlCategoryFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *XmlTextConstructFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *XmlGeneratorFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *XmlContentFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);

/* The registries of the foundation classes, in row order. */
extern const gstChildDef gastLinkRows[3];
extern const gstChildDef gastCategoryRows[3];
extern const gstChildDef gastAuteurRows[2];
extern const gstChildDef gastTextConstructRows[1];
extern const gstChildDef gastGeneratorRows[2];
extern const gstChildDef gastContentRows[2];

/* Makes a complex element of class T (constructed with no arguments), binds and loads it the
 * way every factory does; null when memory runs out. */
template <typename T>
IXXmlElement *XmlMakeComplex(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName)
{
    T *pElement = new (std::nothrow) T();
    if (!pElement)
        return nullptr;
    if (!pElement->Init(pNode, nKind, pOwner, pszName)) {
        pElement->Release();
        return nullptr;
    }
    /* A load reports nothing to anyone: no error object is made for it (every Load takes null). */
    pElement->Load(nullptr);
    return pElement->AsNode();
}

/* Declares on a new document's root the namespaces of the component's documents. */
int XmlWriteNamespaces(IXXmlNode *pRoot);

#endif /* KP_ONLINE_XMLCOMPLEXELEMENT_H */
