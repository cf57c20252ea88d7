/*
 * The compile session as the extended attributes' reporter (see SessionAttributeReporter.h).
 */
#include "analysis/SessionAttributeReporter.h"

#include "analysis/TypeDescText.h"
#include "session/CompileSession.h"
#include "session/CompiledUnit.h"
#include "session/HostClassPayload.h"

#include "WideBuffer.h"

void CXSessionAttributeReporter::Report(DWORD nNumber, const void *pPosition, const WCHAR *pszName,
                                        const CXTypeDesc *pType)
{
    if (!m_pSession)
        return;
    const WCHAR *pszShown = pszName ? pszName : u"";
    if (!pType) {
        m_pSession->ReportError(nNumber, POSITION_FORM_FULL, pPosition, pszShown);
        return;
    }
    CXWideBuffer typeText;
    GetTypeDescText(&typeText, pType);
    m_pSession->ReportError(nNumber, POSITION_FORM_FULL, pPosition, pszShown,
                            typeText.Text() ? typeText.Text() : u"");
}

bool CXSessionAttributeReporter::ClassIdentity(const CXTypeDesc *pType, DWORD *pdwId1, DWORD *pdwId2)
{
    /* The identity words are those of the class's compiled unit: the payload itself, or the
     * unit by which the host describes a class of the running program. */
    if (!pType || !CXTypeDesc::bCountedKind(pType->wKind & TYPEKIND_MASK))
        return false;
    CXTypePayload *pPayload = pType->pPayload();
    auto *pUnit = dynamic_cast<CXCompiledUnit *>(pPayload);
    if (auto *pHostClass = dynamic_cast<CXHostClassPayload *>(pPayload))
        pUnit = pHostClass->HostClass() ? CXCompiledUnit::FromInterface(pHostClass->HostClass()->GetUnit()) : nullptr;
    if (!pUnit)
        return false;
    *pdwId1 = pUnit->nId1;
    *pdwId2 = pUnit->nId2;
    return true;
}
