/*
 * Parser sessions (see ParserSession.h).
 */
#include "frontend/ParserSession.h"

#include "frontend/ReservedWordCode.h"
#include "frontend/WordList.h"

#include <new>

namespace {

// Indexed by compile mode, so the order of the entries is the mode numbering. Entry 0 also serves
// file sessions through OpenEditorUnit. The size 6 is repeated in the range test of
// pszSessionMarker, and the two must change together.
const WCHAR *const gapszModeMarkers[6] = {
    u"_K_V_C_O_M_P_I_L_A_T_I_O_N_E_D_I_T_E_U_R_", u"_K_V_C_O_M_P_I_L_A_T_I_O_N_W_A_T_C_H_",
    u"_K_V_C_O_M_P_I_L_A_T_I_O_N_L_I_G_N_E_S_I",  u"_K_V_C_O_M_P_I_L_A_T_I_O_N_V_A_L_U_E_",
    u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_E_C_L_A_R_A_T_I_O_N", u"_K_V_C_O_M_P_I_L_A_T_I_O_N_L_I_G_N_E",
};

} // namespace

const WCHAR *pszSessionMarker(int nMode)
{
    return nMode >= 0 && nMode < 6 ? gapszModeMarkers[nMode] : nullptr;
}

// m_access is bound to the tree store inside m_context, so m_context must stay declared before
// m_access: members are initialised in declaration order.
CXParserSession::CXParserSession(EParserSessionKind eKind, IXCompilerService *pCompilerService)
    : m_eKind(eKind), m_pService(pCompilerService), m_context(pCompilerService), m_access(m_context.Store())
{
    // Pairs with the Release in the destructor, under the same null test.
    if (m_pService)
        m_pService->AddRef();
}

CXParserSession::~CXParserSession()
{
    /* Tearing the context down frees its tree and input only; it reads none of the service's
     * tables, so the reference may go first. */
    if (m_pService)
        m_pService->Release();
}

INT_PTR CXParserSession::OpenSource(INT_PTR a, INT_PTR b, INT_PTR c)
{
    // The kind decides how the three integers are read back: a text session narrows b to a mode
    // number and ignores c.
    if (m_eKind == PARSER_SESSION_FILE)
        return OpenEditorUnit(reinterpret_cast<const WCHAR *>(a), reinterpret_cast<const WCHAR *>(b),
                              reinterpret_cast<const WCHAR *>(c));
    return SetSourceWithMode(reinterpret_cast<const WCHAR *>(a), int(b));
}

INT_PTR CXParserSession::Parse(INT_PTR a, INT_PTR)
{
    // Set before the parse so that errors find the slot; each call replaces the slot of the call
    // before.
    m_context.m_pMessageReceiver = reinterpret_cast<void *>(a);
    return m_context.Parse();
}

int CXParserSession::OpenEditorUnit(const WCHAR *pszName, const WCHAR *pszDirectory, const WCHAR *pszSecondDirectory)
{
    CXFileTextProvider *pProvider = new (std::nothrow) CXFileTextProvider;
    // On failure the context has not been touched yet, so it keeps the provider it had.
    if (!pProvider || !pProvider->SetMarker(pszSessionMarker(0))) {
        delete pProvider;
        return 0;
    }
    // From here on this function no longer deletes the provider, even when Open fails.
    m_context.SetProvider(pProvider);
    return pProvider->Open(pszName, pszDirectory, pszSecondDirectory);
}

int CXParserSession::SetSourceWithMode(const WCHAR *pszText, int nMode)
{
    const WCHAR *pszMarker = pszSessionMarker(nMode);
    if (!pszMarker)
        return 0;
    // A null text goes in with length 0, any other with -1 in place of a count.
    return m_context.SetSourceText(pszText, pszText ? -1 : 0, pszMarker);
}

CXParserSession *pNewParserSession(EParserSessionKind eKind, IXCompilerService *pCompilerService, const void *pKeywordTable,
                                   PFN_RESERVED_CODE pfnReservedCode, CXWordLists *pWordLists)
{
    CXParserSession *pSession = new (std::nothrow) CXParserSession(eKind, pCompilerService);
    if (!pSession)
        return nullptr;
    pSession->Context().SetKeywordTable(pKeywordTable, pfnReservedCode);
    /* Over the service's own table, syntax errors name a reserved word as the table stores it. */
    if (pfnReservedCode == ReservedWordCode)
        pSession->Context().SetStoredWordLookup(ReservedWordStored);
    pSession->Context().SetWordLists(pWordLists);
    return pSession;
}
