/*
 * The compiler service object and its lookup object (see CompilerProxy.h).
 *
 * The parser sessions and the editor's word services (keyword length, line segmentation, user
 * words) come from the front end (ParserSession.h, WordList.h); a session holds a reference on
 * the service object, whose keyword tables and word lists it reads.
 */
#include "frontend/CompilerProxy.h"

#include "session/NameTable.h"
#include "frontend/CompileMessageDefs.h"
#include "frontend/CompileRequest.h"
#include "frontend/CompilerLibrary.h"
#include "frontend/KeywordTables.h"
#include "frontend/MessageFactory.h"
#include "frontend/ParserSession.h"
#include "frontend/ReservedWordCode.h"
#include "frontend/WordList.h"

#include "Error.h"
#include "RefCounted.h"
#include "VmServices.h"

#include <new>

namespace {

// Holds the compile context that compile calls, parser sessions and lookup objects share, and
// hands out the service objects around it. A compile call or a host binding puts target, function
// table and message factory into the context; the calls that scan text first make sure that the
// keyword tables exist. The service is reference counted and owns its request, its word lists and
// the factory it made itself. QueryCompilerObject is the way in from the machine: one id shares a
// service, one makes a new one, and one gives a lookup object on the newest.
const DWORD kdwLevelExtended = 19;
const int kParserSessionRequest = 5;

CXCompilerProxy *gpSharedProxy = nullptr;  /* id 11 */
CXCompilerProxy *gpLookupTarget = nullptr; /* newest id 15; one reference held */

/* The lookup object of id 100: one reference on its service object until it is deleted. */
class CXCompilerLookup : public IXCompilerLookup {
public:
    explicit CXCompilerLookup(CXCompilerProxy *pProxy) : m_pProxy(pProxy) { m_pProxy->AddRef(); }

    DWORD Op0() override { return 1; }
    DWORD Op1() override { return 1; }
    DWORD ComponentNumber() override { return COMPILER_COMPONENT_NUMBER; }
    void Op3() override {}
    void Op4() override {}
    void Op5() override {}
    void Delete() override { delete this; }
    IXCompileTarget *GetCompileTarget() override { return m_pProxy->Context()->m_pCompileTarget; }
    int LookupReservedWord(const WCHAR *pszName, const WCHAR **ppszStored) override
    {
        // The stored spelling is the text of the table entry itself, not a copy made for the
        // caller. An unknown word answers -1 and sets the stored spelling to null.
        CXNameEntry *pEntry = FindKeyword(m_pProxy->Context()->m_pKeywordTable, pszName);
        if (ppszStored)
            *ppszStored = pEntry ? pEntry->key.Text() : nullptr;
        return pEntry ? static_cast<int>(pEntry->uPayload) : -1;
    }
    int LookupSpecialIdentifier(const WCHAR *pszName, const WCHAR **ppszStored) override
    {
        CXIdentifierKey key(pszName);
        return static_cast<int>(KeywordTable_Lookup(m_pProxy->Context(), &key, ppszStored));
    }
    DWORD GetHostValue() override { return m_pProxy->Context()->m_dwHostValue; }

private:
    virtual ~CXCompilerLookup() { m_pProxy->Release(); }
    CXCompilerProxy *m_pProxy;
};

} // namespace

/* ---- Construction and lifetime ------------------------------------------------------------- */

DWORD CXCompilerProxy::LanguageColumnOf(INT_PTR nLanguage)
{
    if (nLanguage == VMLANG_FRENCH)
        return 0;
    if (nLanguage == VMLANG_CHINESE)
        return 2;
    return 1;
}

CXCompilerProxy *CXCompilerProxy::New()
{
    CXCompilerProxy *pProxy = new (std::nothrow) CXCompilerProxy;
    // The constructor cannot report a failed allocation, so its two results are tested here; the
    // other methods can then count on the word lists being there.
    if (pProxy && (!pProxy->m_Context.m_pNameTable || !pProxy->m_pWordLists)) {
        delete pProxy;
        return nullptr;
    }
    return pProxy;
}

CXCompilerProxy::CXCompilerProxy()
{
    m_Context.m_pMessageDefs = gstCompileMessageDef;
    m_Context.m_pKeywordTranslation = gstKeywordTranslation;
    m_dwLanguageColumn = LanguageColumnOf(gnVmLanguage);
    m_Context.m_dwLanguageColumn = m_dwLanguageColumn;
    m_pWordLists = new (std::nothrow) CXWordLists;
}

CXCompilerProxy::~CXCompilerProxy()
{
    // The shared pointer holds no reference, so it is cleared here; the next query for id 11 then
    // makes a new service instead of using a destroyed one.
    if (gpSharedProxy == this)
        gpSharedProxy = nullptr;
    CXCompileRequest::Delete(m_pRequest);
    m_pRequest = nullptr;
    delete m_pWordLists;
    m_pWordLists = nullptr;
    CXNameTable::Delete(m_Context.m_pSpecialIdentifiers1);
    CXNameTable::Delete(m_Context.m_pSpecialIdentifiers2);
    m_Context.m_pSpecialIdentifiers1 = m_Context.m_pSpecialIdentifiers2 = nullptr;
    m_Context.ReleaseSymbols();
    m_Context.ReleaseHostBindings();
    if (m_pDeclaredAction)
        m_pDeclaredAction->Release();
    m_pDeclaredAction = nullptr;
    /* The current factory goes too: nothing else ever frees the last one. */
    CXMessageFactory::Delete(m_pFactory);
    m_pFactory = nullptr;
}

int CXCompilerProxy::AddRef()
{
    ++m_nRefCount;
    return 0;
}

int CXCompilerProxy::Release()
{
    // The answer is 0 whether or not the object is gone, so a caller cannot read the count from
    // it.
    if (--m_nRefCount == 0)
        delete this;
    return 0;
}

/* ---- Host binding ---------------------------------------------------------------------------- */

int CXCompilerProxy::BindHost(IXCompileHost *pHost)
{
    // The first interface the host does not supply ends the binding with 0; what was stored in the
    // context before it stays there.
    if (!pHost)
        return 0;
    m_Context.m_pHost = pHost;
    void *pValues = pHost->GetSubInterface(HOST_SUB_VALUES);
    if (!pValues)
        return 0;
    m_Context.m_pHostValues = pValues;
    IXMessageFactory *pFactory = static_cast<IXMessageFactory *>(pHost->GetSubInterface(HOST_SUB_MESSAGE_FACTORY));
    if (!pFactory)
        return 0;
    // The host's factory goes into the context only, never into m_pFactory, because the service
    // deletes what m_pFactory points to.
    m_Context.m_pMessageFactory = pFactory;
    IXCompileTarget *pTarget = static_cast<IXCompileTarget *>(pHost->GetSubInterface(HOST_SUB_COMPILE_TARGET));
    if (!pTarget)
        return 0;
    m_Context.m_pCompileTarget = pTarget;
    IXHostFunctionTable *pTable =
        static_cast<IXHostFunctionTable *>(pHost->GetSubInterface(HOST_SUB_FUNCTION_TABLE));
    if (!pTable)
        return 0;
    m_Context.m_pFunctionTable = pTable;
    m_Context.m_dwHostValue = pHost->GetHostValue();

    CXError *pError = new (std::nothrow) CXError(&gstComponentDesc);
    // This reference keeps the error object alive across DeclareFunction, whatever that call does
    // with its own references. Without memory the call gets a null error pointer.
    if (pError)
        pError->AddRef();
    IXHostObject *pDeclared = pTable->DeclareFunction(19, 53, 1, 1, u"EditeAction", COMPILER_COMPONENT_NUMBER, pError);
    if (pError)
        pError->Release();
    // The new object is fetched before the old one is released. A null answer replaces the old
    // object too and does not make the binding fail.
    if (m_pDeclaredAction)
        m_pDeclaredAction->Release();
    m_pDeclaredAction = pDeclared;
    return 1;
}

int CXCompilerProxy::RefreshLevel()
{
    if (!EnsureKeywordTables(this))
        return 0;
    // Without a host the level stays as the last compile call or binding left it.
    if (m_Context.m_pHost)
        m_Context.m_dwExtendedLevel = m_Context.m_pHost->GetExtendedLevel();
    return 1;
}

void CXCompilerProxy::ReleaseRequestFactory()
{
    // Clearing the table matters for the next compile call, which takes its own table only when
    // the context has none. The request survives, but Run answers 0 until a factory is in force
    // again.
    m_Context.m_pFunctionTable = nullptr;
    m_Context.m_pCompileTarget = nullptr;
    CXMessageFactory::Delete(m_pFactory);
    m_pFactory = nullptr;
    m_Context.m_pMessageFactory = nullptr;
    m_Context.m_pHost = nullptr;
    m_Context.m_pHostValues = nullptr;
}

/* ---- Compile calls ------------------------------------------------------------------------- */

int CXCompilerProxy::CompileMode6(IXHostFunctionTable *pTable, IXCompileTarget *pTarget)
{
    return Compile(pTable, pTarget, 6);
}

int CXCompilerProxy::Compile(IXHostFunctionTable *pTable, IXCompileTarget *pTarget, DWORD dwMode)
{
    // A compile call during a run would delete the factory and renew the request that the driver
    // is using, so it is refused.
    if (m_bRunning || !EnsureKeywordTables(this))
        return 0;
    return CreateCompileRequest(pTable, pTarget, dwMode);
}

int CXCompilerProxy::CreateCompileRequest(IXHostFunctionTable *pTable, IXCompileTarget *pTarget, DWORD dwMode)
{
    if (!pTarget)
        return 0;
    // Mode 6 gives code 3, mode 30 code 4, and mode 20 keeps code 1 but sets option bit 1. Other
    // modes give code 1 without options.
    DWORD dwModeCode = REQUEST_MODE_CODE_DEFAULT, dwOptions = 0;
    if (dwMode == 6)
        dwModeCode = REQUEST_MODE_CODE_6;
    else if (dwMode == 20)
        dwOptions = REQUEST_OPTION_MODE20;
    else if (dwMode == 30)
        dwModeCode = REQUEST_MODE_CODE_30;

    /* Both objects first: when either cannot be made the earlier ones stay in force.  The
     * machine may hold the request an earlier call handed it (id 5 of CreateParserSession)
     * and run it after this call: the object made once is renewed in place, never freed
     * while the service lives, and the held pointer is the current request. */
    CXCompileRequest *pRequest = m_pRequest ? m_pRequest : CXCompileRequest::New(this, dwModeCode, dwOptions);
    CXMessageFactory *pFactory = pRequest ? CXMessageFactory::New() : nullptr;
    if (!pFactory) {
        // Only a request made by this very call is deleted; the one in force is kept. If New
        // failed, both pointers are null and nothing happens.
        if (pRequest != m_pRequest)
            CXCompileRequest::Delete(pRequest);
        return 0;
    }
    m_Context.m_pCompileTarget = pTarget;
    // A table already in the context, from a host binding or an earlier compile call, stays in
    // force and pTable is then ignored.
    if (!m_Context.m_pFunctionTable)
        m_Context.m_pFunctionTable = pTable;
    // This drops the function table and type receiver set on the request, so callers set them
    // after the compile call and before Run.
    pRequest->Renew(dwModeCode, dwOptions);
    CXMessageFactory::Delete(m_pFactory);
    m_pRequest = pRequest;
    m_pFactory = pFactory;
    m_Context.m_pMessageFactory = pFactory;
    // The limit is inclusive: 18 gives level 0, 19 gives 1.
    m_Context.m_dwExtendedLevel = gdwVmMaxSize >= kdwLevelExtended ? 1 : 0;
    m_Context.m_dwHostValue = pTarget->GetHostValue();
    return 1;
}

/* ---- Keywords and editor services ------------------------------------------------------------ */

int CXCompilerProxy::IsReservedWord(const WCHAR *pszName) { return ::IsReservedWord(&m_Context, pszName); }

void CXCompilerProxy::GetKeywordTables(STKeywordTables *pTables)
{
    if (!pTables)
        return;
    // Nothing is built or copied here: the caller gets the tables as the context holds them now,
    // and they remain the service's property.
    pTables->dwHostValue = m_Context.m_dwHostValue;
    pTables->pMessageDefs = gstCompileMessageDef;
    pTables->pTranslation = gstKeywordTranslation;
    pTables->pReservedWords = m_Context.m_pKeywordTable;
    pTables->pSpecialIdentifiers1 = m_Context.m_pSpecialIdentifiers1;
    pTables->pSpecialIdentifiers2 = m_Context.m_pSpecialIdentifiers2;
}

int CXCompilerProxy::FillKeywordWordList()
{
    if (!m_pWordLists)
        return 0;
    // Table and code function are handed over at each fill, so the lists follow the keyword table
    // the context holds at that moment.
    m_pWordLists->SetKeywordTable(m_Context.m_pKeywordTable, ReservedWordCode);
    return m_pWordLists->Build(m_dwChineseKeywords != 0);
}

int CXCompilerProxy::KeywordLengthAt(const WCHAR *pszText, int *pnToken)
{
    if (!EnsureKeywordTables(this))
        return 0;
    return m_pWordLists->KeywordLengthAt(pszText, pnToken);
}

INT_PTR CXCompilerProxy::RegisterWordService(IXWordServiceHost *pHost)
{
    if (!pHost)
        return 0;
    // The host is given the service's own word lists, which are deleted with the service.
    return pHost->RegisterWordService(m_pWordLists, 2);
}

int CXCompilerProxy::SegmentLine(STSegmentRequest *pRequest)
{
    if (!EnsureKeywordTables(this))
        return 0;
    return m_pWordLists->SegmentLine(pRequest);
}

void *CXCompilerProxy::CreateParserSession(int nId)
{
    // Id 5 gives the current request and no session, and null before the first successful compile
    // call. The cast to the interface comes before the turn into void *, since the receiver casts
    // back to that interface.
    if (nId == kParserSessionRequest)
        return static_cast<IXCompileRequest *>(m_pRequest);
    if (nId == PARSER_SESSION_FILE || nId == PARSER_SESSION_TEXT)
        return NewSession(nId);
    return nullptr;
}

IXParserSession *CXCompilerProxy::NewSession(int nKind)
{
    /* A session scans with the keyword tables and word lists: they are built first. */
    if (!EnsureKeywordTables(this))
        return nullptr;
    return pNewParserSession(EParserSessionKind(nKind), this, m_Context.m_pKeywordTable, ReservedWordCode,
                             m_pWordLists);
}

IXParserSession *CXCompilerProxy::NewFileSession() { return NewSession(PARSER_SESSION_FILE); }

IXParserSession *CXCompilerProxy::NewTextSession() { return NewSession(PARSER_SESSION_TEXT); }

/* ---- pQueryProxy ------------------------------------------------------------------------------ */

void *QueryCompilerObject(int nId)
{
    if (nId == PROXY_COMPILER) {
        if (gpSharedProxy) {
            gpSharedProxy->AddRef();
            return static_cast<IXCompilerService *>(gpSharedProxy);
        }
        // The first caller gets the new object without AddRef, later callers get one reference
        // each. If New fails the pointer stays null, so the next query tries again.
        gpSharedProxy = CXCompilerProxy::New();
        return static_cast<IXCompilerService *>(gpSharedProxy);
    }
    if (nId == PROXY_COMPILER_NEW) {
        CXCompilerProxy *pProxy = CXCompilerProxy::New();
        if (!pProxy)
            return nullptr;
        pProxy->AddRef(); /* the lookup target's reference */
        // The former target is released only once the new one exists, so a failed query leaves it
        // in place. Lookup objects made on it hold their own reference and keep working with it.
        if (gpLookupTarget)
            gpLookupTarget->Release();
        gpLookupTarget = pProxy;
        return static_cast<IXCompilerService *>(pProxy);
    }
    if (nId == PROXY_COMPILER_LOOKUP) {
        // A lookup object needs an earlier query for id 15 and stays with the target of that
        // moment. The caller ends it with Delete.
        if (!gpLookupTarget)
            return nullptr;
        return static_cast<IXCompilerLookup *>(new (std::nothrow) CXCompilerLookup(gpLookupTarget));
    }
    return nullptr;
}

void ForgetCompilerObjects()
{
    // Only the lookup reference is given back; a service that others still hold lives on, and the
    // shared one of id 11 is left to its callers.
    if (gpLookupTarget)
        gpLookupTarget->Release();
    gpLookupTarget = nullptr;
}

// The pointer comes without a reference of its own; a caller that keeps it must call AddRef.
CXCompilerProxy *GetLookupTarget() { return gpLookupTarget; }
