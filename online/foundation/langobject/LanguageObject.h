/*
 * The base of a component's language objects that are not bound to an XML element: the
 * object shows itself to the virtual machine through the generic and the VM-facing interfaces
 * of vmlangobject.h.  Each class supplies its run-time type identifier (stored by the machine
 * through the type's store-type-id operation), its size and its copy.
 *
 * The machine's companion of the object is made on first need through VM service 9, which
 * the glue of the library carrying the class provides (SetCompanionFactorySource); the
 * destructor releases it.  References change only by interlocked operations: the machine may
 * hold and release them from any thread.
 */
#ifndef KP_ONLINE_LANGUAGEOBJECT_H
#define KP_ONLINE_LANGUAGEOBJECT_H

#include "vmlangobject.h"

/* The primary table: deleting destructor, size, allocation size, then the class's own. */
class CXLanguageObjectBase {
public:
    virtual ~CXLanguageObjectBase() = default;
    virtual DWORD Size() const = 0;
    virtual DWORD AllocationSize() const { return Size(); }
};

class CXLanguageObject : public CXLanguageObjectBase, public IXLangGeneric, public IXLangVmFacing {
public:
    /* Where the companion factory comes from: by default the library's VM service 9. */
    typedef IXVmCompanionFactory *(*PFN_COMPANION_FACTORY)();
    static void SetCompanionFactorySource(PFN_COMPANION_FACTORY pfn);

    IXLangGeneric *Generic() { return this; }
    IXLangVmFacing *VmFacing() { return this; }
    LONG RefCount() const { return m_nRefs; }

    /* Both interfaces */
    LONG AddRef() override;
    LONG Release() override;
    IXLangGeneric *QueryGeneric() override;

    /* Generic interface */
    INT_PTR GenericSlot3() override { return 1; }
    void GenericSlot4() override {}
    void GenericSlot5() override {}
    INT_PTR GenericSlot6() override { return 5; }
    IXLangVmFacing *QueryVmFacing() override;
    INT_PTR GenericSlot25() override { return 15; }
    INT_PTR IsSameObject(IXLangGeneric *pOther, INT_PTR nValue) override;

    /* VM-facing interface */
    INT_PTR VmSlot3() override { return 1; }
    void VmSlot4() override {}
    void VmSlot5() override {}
    INT_PTR VmSlot6() override { return 10; }
    void *NativeObject() override { return static_cast<CXLanguageObjectBase *>(this); }
    DWORD TypeId() override { return ClassTypeId(); }
    IXVmCompanion *VmObject() override { return m_pVmObject; }
    void SetVmObject(IXVmCompanion *pObject) override { m_pVmObject = pObject; }
    IXLangVmFacing *Self() override { return this; }
    void VmSlot12() override {}
    INT_PTR GetNative(void **ppNative, DWORD dwTypeId, INT_PTR a, INT_PTR b, void *pError) override;
    void *NativeOfType(DWORD dwTypeId) override;
    INT_PTR IsThis(IXLangVmFacing *pInterface) override { return pInterface == VmFacing() ? 1 : 0; }
    INT_PTR AllocateVm(INT_PTR a, INT_PTR b, INT_PTR *pOut) override;
    DWORD VmSlot21() override { return 0x80000003u; }
    void VmSlot22() override {}
    INT_PTR CopyFrom(INT_PTR a, INT_PTR b, IXLangVmFacing *pOther) override;
    INT_PTR CallVmObject(INT_PTR nValue, INT_PTR nArgument, void *pError) override;
    INT_PTR TouchVmObject() override;

    /* Slots that answer 0. */
    INT_PTR GenericSlot7() override { return 0; }
    INT_PTR GenericSlot8() override { return 0; }
    INT_PTR GenericSlot9() override { return 0; }
    INT_PTR GenericSlot10() override { return 0; }
    INT_PTR GenericSlot12() override { return 0; }
    INT_PTR GenericSlot13() override { return 0; }
    INT_PTR GenericSlot14() override { return 0; }
    INT_PTR GenericSlot15() override { return 0; }
    INT_PTR GenericSlot16() override { return 0; }
    INT_PTR GenericSlot17() override { return 0; }
    INT_PTR GenericSlot18() override { return 0; }
    INT_PTR GenericSlot19() override { return 0; }
    INT_PTR GenericSlot20() override { return 0; }
    INT_PTR GenericSlot21() override { return 0; }
    INT_PTR GenericSlot22() override { return 0; }
    INT_PTR GenericSlot23() override { return 0; }
    INT_PTR GenericSlot24() override { return 0; }
    INT_PTR GenericSlot27() override { return 0; }
    INT_PTR GenericSlot28() override { return 0; }
    INT_PTR GenericSlot29() override { return 0; }
    INT_PTR GenericSlot30() override { return 0; }
    INT_PTR GenericSlot31() override { return 0; }
    INT_PTR GenericSlot32() override { return 0; }
    INT_PTR GenericSlot33() override { return 0; }
    INT_PTR GenericSlot34() override { return 0; }
    INT_PTR GenericSlot35() override { return 0; }
    INT_PTR GenericSlot36() override { return 0; }
    INT_PTR GenericSlot37() override { return 0; }
    INT_PTR GenericSlot38() override { return 0; }
    INT_PTR GenericSlot39() override { return 0; }
    INT_PTR GenericSlot40() override { return 0; }
    INT_PTR GenericSlot41() override { return 0; }
    INT_PTR GenericSlot42() override { return 0; }
    INT_PTR GenericSlot43() override { return 0; }
    INT_PTR GenericSlot44() override { return 0; }
    INT_PTR GenericSlot45() override { return 0; }
    INT_PTR GenericSlot46() override { return 0; }
    INT_PTR GenericSlot47() override { return 0; }
    INT_PTR VmSlot17() override { return 0; }
    INT_PTR VmSlot18() override { return 0; }
    INT_PTR VmSlot19() override { return 0; }
    INT_PTR VmSlot20() override { return 0; }
    INT_PTR VmSlot23() override { return 0; }
    INT_PTR VmSlot24() override { return 0; }

protected:
    /* Registered as this library's own from construction to destruction (OwnObjects.h). */
    CXLanguageObject();
    ~CXLanguageObject() override;

    /* The class's run-time type identifier and its copy of another object of the class. */
    virtual DWORD ClassTypeId() const = 0;
    virtual void CopyNative(CXLanguageObject *pOther) = 0;

private:
    IXVmCompanion *Companion(void *pError, INT_PTR nArgument);

    IXVmCompanion *m_pVmObject = nullptr;
    volatile LONG m_nRefs = 1;
};

#endif /* KP_ONLINE_LANGUAGEOBJECT_H */
