/*
 * Path components and candidate lists.  Every identifier, dotted path, call, index or property
 * access of the source is analysed into a list of steps, one STPathComponent per step, held by
 * a CXPathComponentList.  While a path is analysed several meanings may be open at once (a
 * name that is a local variable and a host element, a routine with several prototypes): each
 * meaning is one candidate list, and a CXResolutionResult (ResolutionResult.h) holds the
 * candidates of one path.
 *
 * A list is reference counted: the result's arrays, a cache entry, the caller of the path
 * analysis and a tree node the list is attached to each hold one.  The list of a lone local
 * is one per cached meaning, shared by every occurrence of the name (SharedLocalList in
 * ResolutionCache.h): its readers write nothing of it but its current step, 0 already.  The list is itself the
 * node's element (NodeCandidates.h): the tree store's release of the element is the node's
 * Release of the list, so that keeping a path's analysis on its node takes no holder object of
 * its own.  It holds both texts (shared with the steps copied from it, never
 * written in place: see ReplaceStepText), and owns the pair list and the attributes of each step,
 * and one reference of the constant object of a kind-2 step; every other target and operand
 * is borrowed (tree nodes, symbols and descriptors that outlive the compilation).  A list never
 * reports anything: a failure travels as its one pending message.
 *
 * A text copy that the heap refuses leaves a null text, which every reader takes as empty.
 */
#ifndef KP_COMPILER_PATHCOMPONENT_H
#define KP_COMPILER_PATHCOMPONENT_H

#include "session/AttributeHolder.h"
#include "session/TypeDesc.h"

#include "ItemArray.h"
#include "vmtree.h"
#include "windows.h"

class IXCompileMessage;

/* Component kinds this part of the analysis names (the emitters decide their code by kind). */
enum : int {
    PC_CONSTANT = 2,
    PC_LOCAL = 8,
    PC_HOST_FUNCTION = 13,
    PC_HOST_CALL = 14,
    PC_PROPERTY = 39,          /* pTarget: the host property's descriptor */
    PC_LATE_PROPERTY = 40,     /* pTarget: the host property (its value table) */
    PC_QUALIFIED_MEMBER = 49,
    PC_QUALIFIED_SINGLE = 50,
    PC_CURRENT_OBJECT = 57,
    PC_OBJECT_KEYWORD = 68,
    PC_EXTRACTION = 69,
    PC_EMPTY_VALUE = 70,
    PC_HOST_CLASS = 71,
    PC_LATE_BOUND = 77,
    PC_LATE_BOUND_CALL = 79,
    PC_ITEM_HEAD = 84,
    PC_ITEM = 85,
    PC_ITEM_CALLED = 88,
    PC_HOST_ELEMENT = 91,
    PC_ELEMENT_NAMESPACE = 92,
    PC_NOT_A_VALUE = 110,
    PC_DEFERRED_A = 112,
    PC_DEFERRED_B = 113,
    PC_OBJECT_WATCH = 115,
    PC_FUNCTION_NAMESPACE = 169,
    PC_CONSTANT_NAMESPACE = 170,
};

/* One {pointer, value} pair attached to a step. */
struct STComponentPair {
    void *p;
    DWORD dwValue;
};

struct STPathComponent {
    int nKind;
    CXTypeDesc stType;
    WCHAR *pszName;        /* owned; null reads as empty */
    WCHAR *pszAltName;     /* owned */
    int nValue;
    DWORD nFlags;
    UINT_PTR nMark;        /* the host record behind a host meaning, ... */
    void *pTarget;
    void *pOperand;
    WORD stPosition[4];    /* first line, last line, first column, last column */
    CXItemArray *pPairs;   /* STComponentPair, made on first use */
    DWORD nOffsetBase;
    CXAttributeHolder stAttributes;
};

/* List flags. */
enum : DWORD {
    LIST_FLAG_WRITE = 0x1,      /* option a: analysed for writing */
    LIST_FLAG_STATEMENT = 0x2,  /* option b: a path standing as a statement */
    LIST_FLAG_CHANGED = 0x8,    /* changed in this cycle */
    LIST_FLAG_THIRD = 0x10,
};

/* A new untyped constant object (the record leaves carry) holding one reference, or null when
 * the heap refuses; its references go through AddValueRef and ReleaseValue (TreeStore.h). */
CAny *NewConstantObject();

class CXPathComponentList final : public IXNodeElement {
public:
    /* An empty list holding one reference: flags 1, 2 and 16 from the three arguments. */
    static CXPathComponentList *New(BOOL bFlag0, BOOL bFlag1, BOOL bFlag4);

    void AddRef() { ++nRefCount; }
    /* Drops one reference; the last one destroys the list with its steps and pending message
     * (the emptied list may be kept for a later New of this thread, its step storage with it). */
    void Release() override;

    /* A heap copy of the text (null for null, or when the heap refuses). */
    static WCHAR *DuplicateText(const WCHAR *pszText);
    /* The owned text replaced by a copy of another: the same pointer comes back untouched;
     * null (the old block freed) when the heap refuses. */
    static WCHAR *ReallocText(WCHAR *pszOwned, const WCHAR *pszText);

    /* A step's text (pszName, pszAltName) replaced by a new shared text of the other (null for
     * null); the same pointer, or an owned text of the same units, comes back untouched, and
     * otherwise the old text's reference is dropped
     * even when the heap refuses the new one (null then).  Step texts are made and dropped only
     * through the list and this call: they are no plain heap blocks. */
    static WCHAR *ReplaceStepText(WCHAR *pszOwned, const WCHAR *pszText);

    /* A new list (as New) holding a copy of one step (as AppendStepCopy) made current and
     * placed at the position (8 bytes; null: zeros): what a name's cached meaning is handed out
     * as.  Null when the heap refused the list, the step or one of its pairs or attributes. */
    static CXPathComponentList *NewOneStepCopy(const STPathComponent *pFrom, const void *pPosition, BOOL bFlag0,
                                               BOOL bFlag1);
    /* A new list (as New) of one step, current, placed at the position (8 bytes; null: zeros):
     * what AppendComponent(nKind, pszName, pTarget) on a new list makes, the step written in
     * place.  Null when the heap refused. */
    static CXPathComponentList *NewOneStep(int nKind, const WCHAR *pszName, void *pTarget, const void *pPosition,
                                           BOOL bFlag0, BOOL bFlag1);
    /* NewOneStep of a name left to the machine (kind PC_LATE_BOUND or PC_LATE_BOUND_CALL). */
    static CXPathComponentList *NewLateBoundStep(int nKind, const WCHAR *pszName, const void *pPosition, BOOL bFlag0,
                                                 BOOL bFlag1)
    {
        return NewOneStep(nKind, pszName, nullptr, pPosition, bFlag0, bFlag1);
    }

    /* Appends copies of every step of the source (see the .cpp); false when the heap refused
     * (the steps copied so far kept). */
    bool CopyFrom(const CXPathComponentList *pSource);
    /* Appends a copy of one step (the current step moves only when the step has pairs): 1, 0
     * when a pair or an attribute was refused (the step kept), -1 when the step was. */
    int AppendStepCopy(const STPathComponent *pFrom);
    /* Appends {pointer, value} to the current step's pairs; false when the heap refuses. */
    bool AddPair(DWORD dwValue, void *p);

    /* ---- Building (each sets LIST_FLAG_CHANGED; appending makes the new step current) ---- */
    /* The new step, or null when the heap refuses. */
    STPathComponent *AppendComponent(int nKind, const WCHAR *pszName, void *pTarget);
    STPathComponent *AppendComponentEx(int nKind, int nValue, void *pNode);
    /* Inserts before the current step, which stays current; the inserted index, or -1. */
    int InsertComponentBefore(int nKind, const WCHAR *pszName, void *pTarget);
    /* Rewrites the current step's kind, name and target; its type becomes undetermined. */
    void ResetCurrent(int nKind, const WCHAR *pszName, void *pTarget);

    int Count() const { return aComponents.GetCount(); }
    STPathComponent *At(int i) const { return static_cast<STPathComponent *>(aComponents.PtrAt(i)); }
    /* The current step, or null for an empty list. */
    STPathComponent *Current() const { return nCurrent >= 0 && nCurrent < Count() ? At(nCurrent) : nullptr; }
    int CurrentKind() const
    {
        const STPathComponent *p = Current();
        return p ? p->nKind : 0;
    }

    DWORD nListFlags = 0;
    CXItemArray aComponents;
    int nCurrent = -1;
    int nRefCount = 1;
    IXCompileMessage *pPendingError = nullptr;

private:
    friend struct STPathListPool;
    CXPathComponentList();
    ~CXPathComponentList();
    /* Releases the pending message and every step, keeping the step storage. */
    void DestroySteps();
    CXPathComponentList(const CXPathComponentList &) = delete;
    CXPathComponentList &operator=(const CXPathComponentList &) = delete;
    STPathComponent *NewStep(int nKind, const WCHAR *pszName, void *pTarget, int nAt);
};

/* Keeps the message as the list's pending one when it has none (one reference taken); a list
 * that already has one keeps its first.  Null does nothing. */
void AddPendingItem(CXPathComponentList *pList, IXCompileMessage *pMessage);

#endif /* KP_COMPILER_PATHCOMPONENT_H */
