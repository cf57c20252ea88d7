/*
 * Object types, their registry settings and their database (see SyncTypeList.h).
 *
 * A type that is destroyed with its database still open closes it as the close command would
 * (close, then release), so that what the context has not written is not lost when the
 * service releases the list without a close.
 */
#include "SyncTypeList.h"

#include "Error.h"
#include "SyncComponent.h"
#include "TextCompare.h"
#include "VmServices.h"
#include "VreApi.h"

#include <cstdlib>
#include <new>

// Keeps one object per distinct type name in a growing array and drives that type's database
// context. A lookup walks the array with the name comparison; a miss creates the object, reads its
// registry paths and appends it. Opening a database gets the factory first, then the context, then
// hands it the two paths read earlier. Releasing the list releases its types, whose destructors
// close what is still open.
CXSyncTypeList *gpSyncTypeList = nullptr;

// CompareStringW answers 1, 2 or 3 for less, equal and greater, and 0 when it fails. A failure
// therefore comes out as 1, and the two names count as different.
int nCompareTypeNames(const WCHAR *a, const WCHAR *b)
{
    if (GetTextServices())
        return nVmCompareStrings(a, b, NORM_IGNORECASE | NORM_IGNORENONSPACE);
    int n = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE | NORM_IGNORENONSPACE, a, -1, b, -1);
    return n == CSTR_EQUAL ? 0 : (n == CSTR_LESS_THAN ? -1 : 1);
}

/* ---- The object type ---------------------------------------------------------------------- */

CXSyncObjectType::CXSyncObjectType(CXSyncTypeList *pList, const WCHAR *pszName)
    : m_name(pszName), m_handler(this), m_pList(pList)
{
}

CXSyncObjectType::~CXSyncObjectType()
{
    CloseDatabase(0);
}

LONG CXSyncObjectType::Release()
{
    // The count starts at 1 for the creator. It is copied to a local because the member is gone
    // after the delete.
    LONG n = --m_nRefCount;
    if (n <= 0)
        delete this;
    return n;
}

namespace {

/* A string value of at most SYNC_REGISTRY_VALUE_CHARS characters; anything else (another type,
 * a longer text, a failed read) counts as absent rather than being cut. */
bool ReadStringValue(HKEY hKey, const WCHAR *pszValue, CXWideBuffer &out)
{
    // Registry strings may be stored without a terminator, so one is written after the bytes read.
    // At most 261 characters are read, so index 261 is the highest written and the array needs
    // 262. "C:\A" stored with its terminator gives cb 10 and writes index 5.
    WCHAR szText[SYNC_REGISTRY_VALUE_CHARS + 2] = {};
    DWORD dwType = 0;
    DWORD cb = (SYNC_REGISTRY_VALUE_CHARS + 1) * sizeof(WCHAR);
    LONG nResult = RegQueryValueExW(hKey, pszValue, nullptr, &dwType, reinterpret_cast<BYTE *>(szText), &cb);
    if (nResult != ERROR_SUCCESS || dwType != REG_SZ)
        return false;
    szText[cb / sizeof(WCHAR)] = 0;
    out = szText;
    return true;
}

bool bHasBackslash(const WCHAR *psz)
{
    for (; psz && *psz; ++psz)
        if (*psz == u'\\')
            return true;
    return false;
}

void CopyContextError(IXZPContext *pContext, CXError &error)
{
    const STVmErrorRecord *pRecord = pContext->pGetError();
    if (!pRecord)
        return;
    error.AppendMessageIfAny(pRecord->pszMessage);
    error.AppendDetail(pRecord->pszDetails);
}

} // namespace

BOOL CXSyncObjectType::ReadRegistry()
{
    /* A key name cannot hold a backslash: such a type name would name another key. */
    if (m_name.IsEmpty() || bHasBackslash(m_name.Text()))
        return FALSE;
    CXWideBuffer key;
    key.InitFormat(SYNC_REGISTRY_KEY_FORMAT, m_name.Text());
    HKEY hKey = nullptr;
    // An empty subkey would open HKEY_LOCAL_MACHINE itself, so an empty key text is refused before
    // the call.
    if (key.IsEmpty() || RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.Text(), 0, 0, &hKey) != ERROR_SUCCESS)
        return FALSE;
    if (ReadStringValue(hKey, SYNC_VALUE_DATA_DIRECTORY, m_dataDirectory) && !m_dataDirectory.IsEmpty()) {
        int n = m_dataDirectory.Length();
        if (m_dataDirectory.CharAt(n - 1) != u'\\')
            m_dataDirectory.AppendChar(u'\\');
    }
    // The second value is read when the first is absent or unusable. An empty string in the first
    // counts as read and stops the fallback.
    if (!ReadStringValue(hKey, SYNC_VALUE_ANALYSIS_POCKET, m_analysisPath))
        ReadStringValue(hKey, SYNC_VALUE_ANALYSIS, m_analysisPath);
    RegCloseKey(hKey);
    return TRUE;
}

BOOL CXSyncObjectType::OpenDatabase(CXError &error)
{
    IXLibShop *pFactory = nullptr;
    if (GetVreLibShop(&pFactory) != 0 || !pFactory)
        return FALSE;
    m_pFactory = pFactory;
    if (!m_pContext) {
        m_pContext = static_cast<IXZPContext *>(pFactory->CreateObjectEx(
            ZPCONTEXT_CLASS, ZPCONTEXT_MODULE, ZPCONTEXT_VERSION, 1, ZPCONTEXT_CLASS_NAME,
            gstSyncComponentDesc.dwComponentNumber, &error));
        if (!m_pContext)
            return FALSE;
    }
    // A context whose opening fails here is kept, and the next OpenDatabase reuses it;
    // CloseDatabase is what releases it.
    if (!m_pContext->nOpenAnalysis(m_analysisPath.Text(), 0)) {
        CopyContextError(m_pContext, error);
        return FALSE;
    }
    if (!m_pContext->nSetDataDirectory(u"?", m_dataDirectory.Text())) {
        CopyContextError(m_pContext, error);
        return FALSE;
    }
    return TRUE;
}

BOOL CXSyncObjectType::CloseDatabase(DWORD dwFlag)
{
    if (m_pContext) {
        m_pContext->nCloseDatabase(dwFlag);
        m_pContext->Release();
        // The null makes a second close do nothing, which the destructor relies on after an
        // explicit close.
        m_pContext = nullptr;
    }
    m_pFactory = nullptr;
    return TRUE;
}

/* ---- The list ----------------------------------------------------------------------------- */

CXSyncTypeList::~CXSyncTypeList()
{
    // Gives up the reference each type was created with; the array itself holds plain pointers and
    // is freed separately.
    for (int i = 0; i < m_nTypes; ++i)
        m_ppTypes[i]->Release();
    std::free(m_ppTypes);
}

LONG CXSyncTypeList::Release()
{
    LONG n = --m_nRefCount;
    if (n <= 0)
        delete this;
    return n;
}

CXSyncObjectType *CXSyncTypeList::Find(const WCHAR *pszName) const
{
    if (!pszName)
        return nullptr;
    for (int i = 0; i < m_nTypes; ++i)
        if (nCompareTypeNames(m_ppTypes[i]->m_name.Text(), pszName) == 0)
            return m_ppTypes[i];
    return nullptr;
}

CXSyncObjectType *CXSyncTypeList::FindOrCreate(const WCHAR *pszName)
{
    if (CXSyncObjectType *pFound = Find(pszName))
        return pFound;
    if (!pszName)
        return nullptr;
    // Room is made before the type exists, so a failure leaves nothing to undo. Capacity goes 4,
    // 8, 16; the old array stays valid when realloc fails.
    if (m_nTypes == m_nCapacity) {
        int nNew = m_nCapacity ? m_nCapacity * 2 : 4;
        auto pp = static_cast<CXSyncObjectType **>(std::realloc(m_ppTypes, nNew * sizeof(CXSyncObjectType *)));
        if (!pp)
            return nullptr;
        m_ppTypes = pp;
        m_nCapacity = nNew;
    }
    auto pType = new (std::nothrow) CXSyncObjectType(this, pszName);
    if (!pType)
        return nullptr;
    // An empty name from a non-empty text means the copy failed. An empty text is itself accepted.
    if (pType->m_name.IsEmpty() && pszName[0]) {
        delete pType;
        return nullptr;
    }
    // The result is ignored: a type without a registry key still joins the list, with empty paths.
    pType->ReadRegistry();
    m_ppTypes[m_nTypes++] = pType;
    return pType;
}
