/*
 * The base of the component's language objects (see LanguageObject.h).
 */
#include "LanguageObject.h"

#include "ComponentGlue.h"
#include "OwnObjects.h"

#include <windows.h>

#include <typeinfo>

namespace {

IXVmCompanionFactory *GlueCompanionFactory()
{
    return reinterpret_cast<IXVmCompanionFactory *>(nGlueVmService(VMSERVICE_COMPANION_FACTORY));
}

CXLanguageObject::PFN_COMPANION_FACTORY gpfnFactory = GlueCompanionFactory;

} // namespace

void CXLanguageObject::SetCompanionFactorySource(PFN_COMPANION_FACTORY pfn)
{
    // Passing null restores the default source, so this setter never leaves the pointer null. The
    // source is shared by all language objects of the library.
    gpfnFactory = pfn ? pfn : GlueCompanionFactory;
}

CXLanguageObject::CXLanguageObject() { OwnObjectRegister(this, VmFacing()); }

CXLanguageObject::~CXLanguageObject()
{
    // Unregistering comes first: while the companion is released below, a registry lookup no
    // longer finds this half-destroyed object.
    OwnObjectUnregister(this, VmFacing());
    if (m_pVmObject)
        m_pVmObject->Release();
}

LONG CXLanguageObject::AddRef() { return InterlockedIncrement(&m_nRefs); }

LONG CXLanguageObject::Release()
{
    LONG n = InterlockedDecrement(&m_nRefs);
    // The count starts at 1 for the creator: after one AddRef, the first Release answers 1 and the
    // second answers 0 and deletes. The virtual destructor of the primary base runs the derived
    // class's cleanup, and the answer comes from the local, not the freed member.
    if (n == 0)
        delete static_cast<CXLanguageObjectBase *>(this);
    return n;
}

IXLangGeneric *CXLanguageObject::QueryGeneric()
{
    AddRef();
    return Generic();
}

IXLangVmFacing *CXLanguageObject::QueryVmFacing()
{
    // This reference belongs to the caller, who must release it.
    AddRef();
    return VmFacing();
}

INT_PTR CXLanguageObject::IsSameObject(IXLangGeneric *pOther, INT_PTR)
{
    if (!pOther)
        return 0;
    IXLangVmFacing *pFacing = pOther->QueryVmFacing();
    INT_PTR nSame = pFacing == VmFacing() ? 1 : 0;
    /* The query took a reference for this test only. */
    if (pFacing)
        pFacing->Release();
    return nSame;
}

INT_PTR CXLanguageObject::GetNative(void **ppNative, DWORD dwTypeId, INT_PTR a, INT_PTR b, void *pError)
{
    if (ppNative)
        *ppNative = nullptr;
    // Once a companion exists it alone decides, even for this class's own type identifier.
    if (m_pVmObject)
        return m_pVmObject->GetNative(ppNative, dwTypeId, a, b, pError);
    if (dwTypeId != ClassTypeId())
        return 0;
    // A null output pointer turns the call into a type test that still answers 1.
    if (ppNative)
        *ppNative = NativeObject();
    return 1;
}

void *CXLanguageObject::NativeOfType(DWORD dwTypeId) { return dwTypeId == ClassTypeId() ? NativeObject() : nullptr; }

INT_PTR CXLanguageObject::AllocateVm(INT_PTR a, INT_PTR b, INT_PTR *pOut)
{
    INT_PTR nValue = 0;
    // Unlike CallVmObject, this makes no companion: without one the output is 0.
    if (m_pVmObject)
        nValue = m_pVmObject->Allocate(VmFacing(), ClassTypeId(), AllocationSize(), a, b);
    if (pOut)
        *pOut = nValue;
    return 0;
}

INT_PTR CXLanguageObject::CopyFrom(INT_PTR, INT_PTR, IXLangVmFacing *pOther)
{
    /* Only an object of the same class can be copied.  The other is found among this library's
     * own objects before anything is asked of it: an interface of another kind is never called. */
    CXLanguageObject *pSource = OwnFacingAs<CXLanguageObject>(pOther);
    // The null test must precede typeid, which would throw on a null source. The exact class is
    // compared, so a derived class is refused too.
    if (!pSource || typeid(*pSource) != typeid(*this) || pSource->ClassTypeId() != ClassTypeId())
        return 0;
    // Copying onto itself succeeds without calling CopyNative.
    if (pSource != this)
        CopyNative(pSource);
    return 1;
}

IXVmCompanion *CXLanguageObject::Companion(void *pError, INT_PTR nArgument)
{
    // A failed creation leaves the member null, so the next call tries again.
    if (!m_pVmObject) {
        IXVmCompanionFactory *pFactory = gpfnFactory ? gpfnFactory() : nullptr;
        if (pFactory)
            m_pVmObject = pFactory->Create(VmFacing(), pError, nArgument);
    }
    return m_pVmObject;
}

INT_PTR CXLanguageObject::CallVmObject(INT_PTR nValue, INT_PTR nArgument, void *pError)
{
    IXVmCompanion *pCompanion = Companion(pError, nArgument);
    return pCompanion ? pCompanion->Call(nValue, nArgument, pError) : 0;
}

INT_PTR CXLanguageObject::TouchVmObject()
{
    // Even a touch creates the companion when there is none; 0 also covers a failed creation.
    IXVmCompanion *pCompanion = Companion(nullptr, 0);
    return pCompanion ? pCompanion->Touch() : 0;
}
