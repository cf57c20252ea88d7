/*
 * The compiler's stream context (see TypeStreamContext.h).
 */
#include "analysis/TypeStreamContext.h"

#include "session/TypeInfo.h"
#include "session/CompiledUnit.h"
#include "session/HostClassPayload.h"

#include "BinaryBuffer.h"

#include <new>

// Resolves the type references met while descriptors are written to or read from a stream. Names
// are looked up among the registered units first and then through the host's stream context, when
// there is one, while known objects travel as an index into a table. Payloads cross the interface
// as untyped pointers, which must be CXTypePayload pointers on both sides. Registered units and
// the last host class answer are kept by reference until the context is destroyed.
CXHostTypePayload *CXHostTypePayload::New(const WCHAR *pszName)
{
    CXHostTypePayload *p = new (std::nothrow) CXHostTypePayload;
    if (p)
        p->m_name = pszName ? pszName : u"";
    return p;
}

DWORD CXHostTypePayload::LayoutSize(DWORD nLayout, BOOL)
{
    // An unknown layout answers 0 and does not read past the table.
    return nLayout < TYPE_LAYOUT_COUNT ? gLayoutPointerSize[nLayout] : 0;
}

void CXHostTypePayload::DeleteThis(int nFree)
{
    if (nFree)
        delete this;
}

namespace {

// The conversion to the base happens in the parameter. A unit has several bases, so its own
// address may differ from that of its payload part, and callers cast the result back to
// CXTypePayload.
void *AsPayload(CXTypePayload *p)
{
    return p;
}

bool SameText(const WCHAR *a, const WCHAR *b)
{
    // Exact, case-sensitive comparison. For "ab" and "abc" the loop stops at the end of the first,
    // and NUL against "c" gives false.
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

} // namespace

CXTypeStreamContext::CXTypeStreamContext(IXTypeStreamContext *pHost, IXTypeReceiver *pHostTypes)
    : m_pHost(pHost), m_pHostTypes(pHostTypes)
{
}

CXTypeStreamContext::~CXTypeStreamContext()
{
    // The release goes through a plain kind 111 because only a class answer leaves a payload in
    // m_hostDesc.
    CXTypeDesc desc = {111, m_hostDesc.payload};
    CXTypeDesc::Release(&desc);
    for (CXCompiledUnit *pUnit : m_units)
        pUnit->ReleaseRef();
}

IXTypeStreamContext *CXTypeStreamContext::HostStreamOf(void *pHostContext)
{
    return pHostContext ? static_cast<IXHostFunctionTable *>(pHostContext)->GetTypeStreamContext() : nullptr;
}

void CXTypeStreamContext::RegisterUnit(CXCompiledUnit *pUnit)
{
    // Each registration takes its own reference, matched by one release in the destructor.
    pUnit->AddRef();
    m_units.push_back(pUnit);
}

DWORD CXTypeStreamContext::GetObjectIndex(void *pPayload)
{
    for (size_t i = 0; i < m_objects.size(); ++i)
        if (m_objects[i] == pPayload)
            return DWORD(i);
    // An object that is not in the table is written as this value, and GetObjectByIndex turns it
    // back into null on reading.
    return 0xFFFFFFFFu;
}

void *CXTypeStreamContext::GetObjectByIndex(DWORD dwIndex)
{
    return dwIndex < m_objects.size() ? m_objects[dwIndex] : nullptr;
}

void CXTypeStreamContext::WriteObject(void *pPayload, CXBinaryBuffer *pBuffer)
{
    pBuffer->WriteU32(GetObjectIndex(pPayload));
}

void *CXTypeStreamContext::ReadObject(CXBinaryBuffer *pBuffer)
{
    DWORD dw = 0;
    pBuffer->ReadU32(dw);
    return pBuffer->bFailed() ? nullptr : GetObjectByIndex(dw);
}

void *CXTypeStreamContext::FindClass(const WCHAR *pszName)
{
    // Registered units win over a host class of the same name, the earliest registered first.
    for (CXCompiledUnit *pUnit : m_units)
        if (SameText(pUnit->GetName(), pszName))
            return AsPayload(pUnit);
    if (!m_pHost)
        return nullptr;
    /* The host answers a unit's table; only a unit of ours can be held as a payload. */
    return AsPayload(CXCompiledUnit::FromInterface(static_cast<IXCompiledUnit *>(m_pHost->FindClass(pszName))));
}

const WCHAR *CXTypeStreamContext::GetClassName(void *pPayload)
{
    CXTypePayload *p = static_cast<CXTypePayload *>(pPayload);
    if (CXCompiledUnit *pUnit = dynamic_cast<CXCompiledUnit *>(p)) {
        /* The host's name for a unit it knows, else the unit's own. */
        const WCHAR *psz = m_pHost ? m_pHost->GetClassName(static_cast<IXCompiledUnit *>(pUnit)) : nullptr;
        // An empty host name counts as no name.
        return psz && *psz ? psz : pUnit->GetName();
    }
    if (CXHostClassPayload *pClass = dynamic_cast<CXHostClassPayload *>(p)) {
        const WCHAR *psz = pClass->HostClass() ? pClass->HostClass()->GetName() : nullptr;
        return psz ? psz : u"";
    }
    return u"";
}

DWORD CXTypeStreamContext::GetLayoutIndex()
{
    return m_pHost ? m_pHost->GetLayoutIndex() : m_nLayout;
}

const WCHAR *CXTypeStreamContext::GetElementName(void *pPayload)
{
    const WCHAR *psz = m_pHost ? m_pHost->GetElementName(pPayload) : nullptr;
    return psz ? psz : u"";
}

void *CXTypeStreamContext::FindElement(const WCHAR *pszName)
{
    return m_pHost ? m_pHost->FindElement(pszName) : nullptr;
}

void *CXTypeStreamContext::CreateArrayInfo(int)
{
    return AsPayload(new (std::nothrow) CXArrayTypeInfo);
}

void *CXTypeStreamContext::CreateAssociativeInfo()
{
    return AsPayload(new (std::nothrow) CXAssociativeTypeInfo);
}

void *CXTypeStreamContext::GetStructure(CXBinaryBuffer *)
{
    return AsPayload(new (std::nothrow) CXCompiledUnit(nullptr));
}

/* reference := u32 1 | name */
void *CXTypeStreamContext::TakeStructure(WORD, CXBinaryBuffer *pBuffer, DWORD)
{
    DWORD dwOne = 0;
    pBuffer->ReadU32(dwOne);
    std::u16string name;
    // The number is read to reach the name behind it, and the failure flag is tested before the
    // name is tried.
    if (pBuffer->bFailed() || !Stream_ReadText(pBuffer, name))
        return nullptr;
    return FindClass(name.c_str());
}

void *CXTypeStreamContext::ReadStructureEnvelope(WORD, CXBinaryBuffer *pBuffer, DWORD dwFlags, DWORD)
{
    CXCompiledUnit *pUnit = new (std::nothrow) CXCompiledUnit(nullptr);
    if (!pUnit)
        return nullptr;
    // Holds the unit during loading, so that references taken and dropped meanwhile cannot destroy
    // it.
    pUnit->AddRef();
    if (!pUnit->Load(pBuffer, dwFlags, this)) {
        pUnit->ReleaseRef();
        return nullptr;
    }
    // Lowered directly because ReleaseRef would destroy the unit when the count reaches zero.
    --pUnit->m_nRefCount; /* the descriptor takes the first reference */
    return AsPayload(pUnit);
}

const STHostTypeDesc *CXTypeStreamContext::FindHostClass(const WCHAR *pszName)
{
    // The answer lives in m_hostDesc, so a returned pointer is good only until the next call. The
    // old payload is released and cleared first, so that the early returns leave nothing to
    // release twice.
    CXTypeDesc old = {111, m_hostDesc.payload};
    CXTypeDesc::Release(&old);
    m_hostDesc = {0, 0};
    const STHostTypeDesc *pFound = m_pHostTypes ? m_pHostTypes->FindTypeName(pszName, nullptr) : nullptr;
    if (!pFound)
        return nullptr;
    m_hostDesc.wKind = pFound->wKind;
    // Kinds other than class are answered with payload 0; the host's payload word is not carried
    // over. The mask lets 367 (111 with bit 0x100) count as a class.
    if ((pFound->wKind & TYPEKIND_MASK) != 111)
        return &m_hostDesc;
    /* A class the host describes by one of our units is that unit; any other is kept by its
     * name (the host's payload word is no object of ours). */
    CXTypePayload *p = CXCompiledUnit::FromInterface(reinterpret_cast<IXCompiledUnit *>(pFound->payload));
    if (!p)
        p = CXHostTypePayload::New(pszName);
    if (!p)
        return nullptr;
    // Assign takes the reference, which then passes to m_hostDesc with the payload word.
    CXTypeDesc held = {111, 0};
    CXTypeDesc::Assign(&held, p);
    m_hostDesc.payload = held.payload;
    return &m_hostDesc;
}

int CXTypeStreamContext::OnUnresolved(WORD wKind, const WCHAR *pszName)
{
    // The counter adds up over calls, while the kind and name describe only the latest one. The
    // flag tells a null name from an empty one, as both are stored as empty text.
    ++nUnresolved;
    wLastUnresolvedKind = wKind;
    bLastUnresolvedNamed = pszName != nullptr;
    lastUnresolvedName = pszName ? pszName : u"";
    return m_nUnresolvedAnswer;
}
