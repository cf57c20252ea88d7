/*
 * The compile context's construction, end and host bindings (see CompileContext.h).
 */
#include "frontend/CompileContext.h"

#include "session/NameTable.h"
#include "session/SymbolEntry.h"
#include "frontend/CompileMessageDefs.h"

#include "RefCounted.h"

// Sets up and tears down the state one compilation service shares across units. Construction makes
// only the name table; the other pointers start null and are set from outside. ReleaseHostBindings
// and ReleaseSymbols drop part of that state while the object lives on. The destructor releases
// each owned object before freeing the array that holds the pointers.
CXCompileContext::CXCompileContext()
    : m_aSymbols(sizeof(void *), 20, 0), m_aOwned(sizeof(void *), 20, 0), m_aUnits(sizeof(void *), 2, 0)
{
    m_pNameTable = CXNameTable::New(53);
}

CXCompileContext::~CXCompileContext()
{
    for (int i = 0; i < m_aOwned.GetCount(); ++i) {
        IXHostObject *pObject = static_cast<IXHostObject *>(m_aOwned.GetPtr(i));
        if (pObject)
            pObject->Release();
    }
    m_aOwned.Free();
    UnitList_Release(&m_aUnits);
    m_aSymbols.Free();
    CXNameTable::Delete(m_pKeywordTable);
    m_pKeywordTable = nullptr;
    CXNameTable::Delete(m_pNameTable);
    m_pNameTable = nullptr;
}

void CXCompileContext::ReleaseHostBindings()
{
    if (m_pCompileTarget)
        m_pCompileTarget->Release();
    // Cleared after the release, so a second call finds null and releases nothing twice.
    m_pCompileTarget = nullptr;
    m_pHost = nullptr;
    m_dwHostValue = 0;
    m_pMessageFactory = nullptr;
    m_pHostValues = nullptr;
}

void CXCompileContext::ReleaseSymbols()
{
    for (int i = 0; i < m_aSymbols.GetCount(); ++i) {
        CXRefCounted *pSymbol = static_cast<CXRefCounted *>(m_aSymbols.GetPtr(i));
        if (pSymbol)
            pSymbol->Release();
    }
    // Emptying forgets the released pointers, so the next call cannot release them again.
    m_aSymbols.Empty();
}

const STCompileMessageDef *CXCompileContext::FindMessageDef(DWORD dwNumber)
{
    return ::FindMessageDef(m_pMessageDefs, dwNumber);
}
