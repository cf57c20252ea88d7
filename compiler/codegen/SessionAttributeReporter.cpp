/*
 * The compile session as the extended attributes' reporter (see SessionAttributeReporter.h).
 */
#include "codegen/SessionAttributeReporter.h"

#include "analysis/TypeDescText.h"
#include "codegen/CompileSession.h"
#include "codegen/CompiledUnit.h"

#include "WideBuffer.h"

// Gives nothing without a session. A null name is shown as empty text, so the message's first
// insert is never a null pointer. The type's text is passed as a second insert only when there is
// a type.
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
    /* Only a class whose compiled unit the type holds carries identity words here. */
    if (!pType || !CXTypeDesc::bCountedKind(pType->wKind & TYPEKIND_MASK))
        return false;
    // The cast gives null for a null payload and for one of another class. The caller's two
    // identity words are then left as they were, so they may be read only after true.
    auto *pUnit = dynamic_cast<CXCompiledUnit *>(pType->pPayload());
    if (!pUnit)
        return false;
    *pdwId1 = pUnit->nId1;
    *pdwId2 = pUnit->nId2;
    return true;
}
