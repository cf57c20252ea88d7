/*
 * The interfaces through which the virtual machine meets a language object of a component that
 * is not bound to an XML element: the generic interface (48 slots: references, queries, an
 * identity test), the VM-facing interface (28 slots: run-time type, native object, the
 * machine's companion object) and, on the machine's side, the companion and the factory that
 * makes it (service 9, slot 1).  Both sides include this header; slots are called by position.
 */
#ifndef KP_VMLANGOBJECT_H
#define KP_VMLANGOBJECT_H

#include "vmapi.h"
#include "vmvalue.h"

class IXLangGeneric;
class IXLangVmFacing;

/* The machine's companion of a language object.  Slot 1 releases it; slot 2 lets the machine
 * see the object; slot 3 takes a call; slot 5 answers a native object of a type; slot 6 makes
 * a value of the object. */
class IXVmCompanion {
public:
    virtual void Slot0() = 0;
    virtual void Release() = 0;
    virtual INT_PTR Touch() = 0;
    virtual INT_PTR Call(INT_PTR nValue, INT_PTR nArgument, void *pError) = 0;
    virtual void Slot4() = 0;
    virtual INT_PTR GetNative(void **ppNative, DWORD dwTypeId, INT_PTR a, INT_PTR b, void *pError) = 0;
    virtual INT_PTR Allocate(IXLangVmFacing *pObject, DWORD dwTypeId, DWORD cbSize, INT_PTR a, INT_PTR b) = 0;

protected:
    ~IXVmCompanion() = default;
};

/* VM service 9 is one object with two roles: its slot 0 is the ask of vmapi.h (IXAskService,
 * which the component glue keeps), its slot 1 makes a companion for an object or answers
 * null.  Declaring the factory on the ask keeps both sides agreeing on the one table. */
class IXVmCompanionFactory : public IXAskService {
public:
    virtual IXVmCompanion *Create(IXLangVmFacing *pObject, void *pError, INT_PTR nArgument) = 0;

protected:
    ~IXVmCompanionFactory() = default;
};

enum : int { VMSERVICE_COMPANION_FACTORY = VMSERVICE_ASK };

/* Both interfaces begin with the add-reference and release of IXVmInterfaceObject (slots 0 and
 * 1): a value of type 111 holds either one and counts through that base. */
class IXLangGeneric : public IXVmInterfaceObject {
public:
    virtual IXLangGeneric *QueryGeneric() = 0;
    virtual INT_PTR GenericSlot3() = 0; /* 1 */
    virtual void GenericSlot4() = 0;
    virtual void GenericSlot5() = 0;
    virtual INT_PTR GenericSlot6() = 0; /* 5 */
    virtual INT_PTR GenericSlot7() = 0; /* 0 */
    virtual INT_PTR GenericSlot8() = 0; /* 0 */
    virtual INT_PTR GenericSlot9() = 0; /* 0 */
    virtual INT_PTR GenericSlot10() = 0; /* 0 */
    virtual IXLangVmFacing *QueryVmFacing() = 0;
    virtual INT_PTR GenericSlot12() = 0; /* 0 */
    virtual INT_PTR GenericSlot13() = 0; /* 0 */
    virtual INT_PTR GenericSlot14() = 0; /* 0 */
    virtual INT_PTR GenericSlot15() = 0; /* 0 */
    virtual INT_PTR GenericSlot16() = 0; /* 0 */
    virtual INT_PTR GenericSlot17() = 0; /* 0 */
    virtual INT_PTR GenericSlot18() = 0; /* 0 */
    virtual INT_PTR GenericSlot19() = 0; /* 0 */
    virtual INT_PTR GenericSlot20() = 0; /* 0 */
    virtual INT_PTR GenericSlot21() = 0; /* 0 */
    virtual INT_PTR GenericSlot22() = 0; /* 0 */
    virtual INT_PTR GenericSlot23() = 0; /* 0 */
    virtual INT_PTR GenericSlot24() = 0; /* 0 */
    virtual INT_PTR GenericSlot25() = 0; /* 15 */
    virtual INT_PTR IsSameObject(IXLangGeneric *pOther, INT_PTR nValue) = 0;
    virtual INT_PTR GenericSlot27() = 0; /* 0 */
    virtual INT_PTR GenericSlot28() = 0; /* 0 */
    virtual INT_PTR GenericSlot29() = 0; /* 0 */
    virtual INT_PTR GenericSlot30() = 0; /* 0 */
    virtual INT_PTR GenericSlot31() = 0; /* 0 */
    virtual INT_PTR GenericSlot32() = 0; /* 0 */
    virtual INT_PTR GenericSlot33() = 0; /* 0 */
    virtual INT_PTR GenericSlot34() = 0; /* 0 */
    virtual INT_PTR GenericSlot35() = 0; /* 0 */
    virtual INT_PTR GenericSlot36() = 0; /* 0 */
    virtual INT_PTR GenericSlot37() = 0; /* 0 */
    virtual INT_PTR GenericSlot38() = 0; /* 0 */
    virtual INT_PTR GenericSlot39() = 0; /* 0 */
    virtual INT_PTR GenericSlot40() = 0; /* 0 */
    virtual INT_PTR GenericSlot41() = 0; /* 0 */
    virtual INT_PTR GenericSlot42() = 0; /* 0 */
    virtual INT_PTR GenericSlot43() = 0; /* 0 */
    virtual INT_PTR GenericSlot44() = 0; /* 0 */
    virtual INT_PTR GenericSlot45() = 0; /* 0 */
    virtual INT_PTR GenericSlot46() = 0; /* 0 */
    virtual INT_PTR GenericSlot47() = 0; /* 0 */

protected:
    ~IXLangGeneric() = default;
};

class IXLangVmFacing : public IXVmInterfaceObject {
public:
    virtual IXLangGeneric *QueryGeneric() = 0;
    virtual INT_PTR VmSlot3() = 0; /* 1 */
    virtual void VmSlot4() = 0;
    virtual void VmSlot5() = 0;
    virtual INT_PTR VmSlot6() = 0; /* 10 */
    virtual void *NativeObject() = 0;
    virtual DWORD TypeId() = 0;
    virtual IXVmCompanion *VmObject() = 0;
    virtual void SetVmObject(IXVmCompanion *pObject) = 0;
    virtual IXLangVmFacing *Self() = 0;
    virtual void VmSlot12() = 0;
    virtual INT_PTR GetNative(void **ppNative, DWORD dwTypeId, INT_PTR a, INT_PTR b, void *pError) = 0;
    virtual void *NativeOfType(DWORD dwTypeId) = 0;
    virtual INT_PTR IsThis(IXLangVmFacing *pInterface) = 0;
    virtual INT_PTR AllocateVm(INT_PTR a, INT_PTR b, INT_PTR *pOut) = 0;
    virtual INT_PTR VmSlot17() = 0; /* 0 */
    virtual INT_PTR VmSlot18() = 0; /* 0 */
    virtual INT_PTR VmSlot19() = 0; /* 0 */
    virtual INT_PTR VmSlot20() = 0; /* 0 */
    virtual DWORD VmSlot21() = 0; /* 0x80000003 */
    virtual void VmSlot22() = 0;
    virtual INT_PTR VmSlot23() = 0; /* 0 */
    virtual INT_PTR VmSlot24() = 0; /* 0 */
    virtual INT_PTR CopyFrom(INT_PTR a, INT_PTR b, IXLangVmFacing *pOther) = 0;
    virtual INT_PTR CallVmObject(INT_PTR nValue, INT_PTR nArgument, void *pError) = 0;
    virtual INT_PTR TouchVmObject() = 0;

protected:
    ~IXLangVmFacing() = default;
};

#endif /* KP_VMLANGOBJECT_H */
