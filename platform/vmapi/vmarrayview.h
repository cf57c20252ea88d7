/*
 * The two interfaces of an array view that a component hands the virtual machine for an array
 * property (a child list of an XML element, or a plain array of language objects): the item
 * interface the machine holds and reads through, and the edit interface it changes the array
 * through.  Both sides include this header; slots are called by position.
 *
 * Answers of the edit interface: 0 done, VMARRAY_BAD_INDEX for an index outside the array (or
 * an object the array does not take), VMARRAY_NO_FORM and VMARRAY_NO_FORM2 for the array forms
 * a view does not offer (slots 3, 4, 6 and 7).
 */
#ifndef KP_VMARRAYVIEW_H
#define KP_VMARRAYVIEW_H

#include "vmlangobject.h"

enum : DWORD {
    VMARRAY_OK = 0,
    VMARRAY_BAD_INDEX = 0x80000001u,
    VMARRAY_NO_FORM = 0x80000002u,
    VMARRAY_NO_FORM2 = 0x80000003u,
    VMARRAY_ITEM_KIND = 7, /* what item slot 6 answers: the items are objects */
};

class IXVmArrayEdit;

/* What the machine holds (the view's VM-facing side). */
class IXVmArrayItems {
public:
    virtual LONG AddRef() = 0;                        /* slot 0 */
    virtual LONG Release() = 0;                       /* slot 1: the last one deletes the view */
    virtual INT_PTR ItemSlot2() = 0;                  /* slot 2: 0 */
    virtual INT_PTR ItemSlot3() = 0;                  /* slot 3: 1 */
    virtual INT_PTR ItemSlot4(INT_PTR n) = 0;         /* slot 4: n */
    virtual INT_PTR ItemSlot5(INT_PTR n) = 0;         /* slot 5: n */
    virtual INT_PTR ItemKind() = 0;                   /* slot 6: VMARRAY_ITEM_KIND */
    virtual INT_PTR Count() = 0;                      /* slot 7: 0 for a view without a list */
    /* slot 8: the item's element-object (generic) interface with a reference for the caller;
     * null outside 0 to Count() - 1. */
    virtual IXLangGeneric *GetAt(INT_PTR nIndex) = 0;
    virtual INT_PTR ItemSlot9() = 0;                  /* slot 9: 0 */
    /* slot 10 (ours): the edit interface of the same view, no reference added. */
    virtual IXVmArrayEdit *Edit() = 0;

protected:
    ~IXVmArrayItems() = default;
};

/* How the machine changes the array.  Objects come as the machine holds them (their VM-facing
 * interface); a view takes only objects of its own language type. */
class IXVmArrayEdit {
public:
    virtual void Destroy() = 0;                                           /* slot 0: as item slot 1 */
    virtual INT_PTR EditSlot1() = 0;                                      /* slot 1: 1 */
    virtual DWORD Append(IXLangVmFacing *pObject, INT_PTR *pnIndex) = 0;  /* slot 2 */
    virtual DWORD EditSlot3() = 0;                                        /* slot 3: NO_FORM */
    virtual DWORD EditSlot4() = 0;                                        /* slot 4: NO_FORM2 */
    /* slot 5: before the item at the index (0 to Count() - 1; the end is Append's). */
    virtual DWORD InsertAt(INT_PTR nIndex, IXLangVmFacing *pObject) = 0;
    virtual DWORD EditSlot6() = 0;                                        /* slot 6: NO_FORM */
    virtual DWORD EditSlot7() = 0;                                        /* slot 7: NO_FORM2 */
    virtual DWORD RemoveAt(INT_PTR nIndex) = 0;                           /* slot 8 */
    virtual DWORD Clear() = 0;                                            /* slot 9 */
    virtual DWORD Swap(INT_PTR a, INT_PTR b) = 0;                         /* slot 10 */
    virtual DWORD Move(INT_PTR nFrom, INT_PTR nTo) = 0;                   /* slot 11 */

protected:
    ~IXVmArrayEdit() = default;
};

#endif /* KP_VMARRAYVIEW_H */
