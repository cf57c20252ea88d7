/*
 * The language-object part of the element classes that are language types (gglAuteur and the
 * service types): a primary table (size), the generic interface, the VM-facing interface and
 * the element-object interface the element base shows instead of the plain one.
 *
 * One count for everything: every interface adds and releases references on the element base's
 * count, so the object lives while any interface holds it and the last release, whichever
 * interface it comes through, deletes it once.
 */
#ifndef KP_ONLINE_XMLLANGUAGEELEMENT_H
#define KP_ONLINE_XMLLANGUAGEELEMENT_H

#include "GglTypeRegistry.h"
#include "LanguageObject.h"
#include "XmlElement.h"

class CXXmlLanguageParts : public CXLanguageObjectBase {
public:
    explicit CXXmlLanguageParts(CXXmlElement *pElement);
    ~CXXmlLanguageParts() override;
    CXXmlLanguageParts(const CXXmlLanguageParts &) = delete;
    CXXmlLanguageParts &operator=(const CXXmlLanguageParts &) = delete;

    IXLangGeneric *Generic() { return &m_generic; }
    IXLangVmFacing *VmFacing() { return &m_vmFacing; }
    IXLangGeneric *ElementObject() { return &m_elementObject; }
    CXXmlElement *Element() const { return m_pElement; }

    /* The class's run-time type identifier (dwGglTypeId of its type number). */
    virtual DWORD ClassTypeId() const = 0;

private:
    /* The generic interface (48 slots). */
    class GenericPart final : public CXXmlElementObject {
    public:
        GenericPart(CXXmlLanguageParts *pParts, CXXmlElement *pElement) : CXXmlElementObject(pElement), m_pParts(pParts) {}
        IXLangGeneric *QueryGeneric() override;
        INT_PTR GenericSlot6() override { return 5; }
        IXLangVmFacing *QueryVmFacing() override;
        INT_PTR IsSameObject(IXLangGeneric *pOther, INT_PTR nValue) override;
        /* The element-object table answers as the generic one but for slot 26. */
        bool m_bSameObjectTest = true;

    private:
        CXXmlLanguageParts *m_pParts;
    };

    class VmFacingPart final : public IXLangVmFacing {
    public:
        explicit VmFacingPart(CXXmlLanguageParts *pParts) : m_pParts(pParts) {}
        LONG AddRef() override;
        LONG Release() override;
        IXLangGeneric *QueryGeneric() override;
        INT_PTR VmSlot3() override { return 1; }
        void VmSlot4() override {}
        void VmSlot5() override {}
        INT_PTR VmSlot6() override { return 10; }
        void *NativeObject() override { return static_cast<CXLanguageObjectBase *>(m_pParts); }
        DWORD TypeId() override { return m_pParts->ClassTypeId(); }
        IXVmCompanion *VmObject() override { return m_pParts->m_pVmObject; }
        void SetVmObject(IXVmCompanion *pObject) override { m_pParts->m_pVmObject = pObject; }
        IXLangVmFacing *Self() override { return this; }
        void VmSlot12() override {}
        INT_PTR GetNative(void **ppNative, DWORD dwTypeId, INT_PTR a, INT_PTR b, void *pError) override;
        void *NativeOfType(DWORD dwTypeId) override;
        INT_PTR IsThis(IXLangVmFacing *pInterface) override { return pInterface == this ? 1 : 0; }
        INT_PTR AllocateVm(INT_PTR, INT_PTR, INT_PTR *pOut) override;
        INT_PTR VmSlot17() override { return 0; }
        INT_PTR VmSlot18() override { return 0; }
        INT_PTR VmSlot19() override { return 0; }
        INT_PTR VmSlot20() override { return 0; }
        DWORD VmSlot21() override { return 0x80000003u; }
        void VmSlot22() override {}
        INT_PTR VmSlot23() override { return 0; }
        INT_PTR VmSlot24() override { return 0; }
        INT_PTR CopyFrom(INT_PTR, INT_PTR, IXLangVmFacing *) override { return 0; }
        INT_PTR CallVmObject(INT_PTR, INT_PTR, void *) override { return 0; }
        INT_PTR TouchVmObject() override { return 0; }

    private:
        CXXmlLanguageParts *m_pParts;
    };

    CXXmlElement *m_pElement;
    GenericPart m_generic;
    GenericPart m_elementObject;
    VmFacingPart m_vmFacing;
    IXVmCompanion *m_pVmObject = nullptr;
};

#endif /* KP_ONLINE_XMLLANGUAGEELEMENT_H */
