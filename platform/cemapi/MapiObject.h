/*
 * The stand-in's objects: a common base for reference counting, the call log, scripted
 * failures and GetLastError; a property base that serves the property interface of stores,
 * folders, messages and profile sections from the store file; and the concrete classes.
 *
 * Each object counts in the live-object count from its creation to its last Release.  The
 * interfaces have no virtual destructor, so each class adds its own after the interface's
 * slots; callers never see it.
 */
#ifndef KP_CEMAPI_MAPIOBJECT_H
#define KP_CEMAPI_MAPIOBJECT_H

#include "MapiState.h"
#include "MapiStore.h"

#include <new>
#include <string>
#include <vector>

/* The reference-counting and error-reporting half of every object. */
template <class I>
class CMapiUnknown : public I {
public:
    CMapiUnknown(const char *pszInterface) : m_pszInterface(pszInterface) { MapiObjectBorn(); }
    virtual ~CMapiUnknown() { MapiObjectDied(); }

    HRESULT QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!bAnswers(riid))
            return E_NOINTERFACE;
        *ppv = static_cast<I *>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_cRef; }
    ULONG Release() override
    {
        ULONG n = --m_cRef;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    /* Which interfaces QueryInterface answers besides the base. */
    virtual bool bAnswers(REFIID riid) { return riid == IID_IUnknown; }

    /* Logs the call; true with the result to answer when a scripted failure fell due, whose
     * text then stays for GetLastError. */
    bool Enter(const char *pszMethod, const std::string &args, HRESULT *phr, DWORD *pdwFlags = nullptr)
    {
        CMapiDb::ClearFailure();
        std::string name = std::string(m_pszInterface) + "::" + pszMethod;
        std::string alias = std::string("IMAPIProp::") + pszMethod;
        STMapiFailure failure;
        if (!MapiEnter(name.c_str(), alias.c_str(), args, &failure))
            return false;
        *phr = failure.hr;
        if (pdwFlags)
            *pdwFlags = failure.dwFlags;
        m_bHasErrorText = failure.bHasText;
        m_errorText = failure.text;
        return true;
    }

    /* A failure's own text, for GetLastError. */
    void SetErrorText(const std::u16string &text)
    {
        m_bHasErrorText = true;
        m_errorText = text;
    }

    /* GetLastError: the text of the last scripted failure, or no record at all. */
    HRESULT LastError(HRESULT, ULONG, LPMAPIERROR *lppError)
    {
        HRESULT hr;
        if (Enter("GetLastError", "", &hr))
            return hr;
        if (!lppError)
            return MAPI_E_INVALID_PARAMETER;
        *lppError = nullptr;
        if (!m_bHasErrorText)
            return S_OK;
        void *p = nullptr;
        if (MapiAllocate(sizeof(MAPIERROR), &p) != S_OK)
            return MAPI_E_NOT_ENOUGH_MEMORY;
        MAPIERROR *pError = static_cast<MAPIERROR *>(p);
        *pError = MAPIERROR{};
        pError->lpszError = MapiCopyText(m_errorText.c_str(), m_errorText.size(), p);
        pError->lpszComponent = MapiCopyText(u"CeMapi", 6, p);
        *lppError = pError;
        return S_OK;
    }

    const char *m_pszInterface;
    ULONG m_cRef = 1;
    bool m_bHasErrorText = false;
    std::u16string m_errorText;
};

/* The property interface over one object of the store file. */
template <class I>
class CMapiPropObject : public CMapiUnknown<I> {
public:
    CMapiPropObject(const char *pszInterface, MapiDbRef db, LONGLONG nId)
        : CMapiUnknown<I>(pszInterface), m_db(std::move(db)), m_nId(nId)
    {
    }

    HRESULT GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR *lpp) override
    {
        return this->LastError(hResult, ulFlags, lpp);
    }
    HRESULT SaveChanges(ULONG ulFlags) override;
    HRESULT GetProps(LPSPropTagArray lpTags, ULONG ulFlags, ULONG *lpc, LPSPropValue *lppValues) override;
    HRESULT GetPropList(ULONG ulFlags, LPSPropTagArray *lppTags) override;
    HRESULT OpenProperty(ULONG ulPropTag, const IID *lpiid, ULONG ulOptions, ULONG ulFlags, IUnknown **lppUnk) override;
    HRESULT SetProps(ULONG cValues, LPSPropValue lpValues, LPSPropProblemArray *lppProblems) override;
    HRESULT DeleteProps(LPSPropTagArray lpTags, LPSPropProblemArray *lppProblems) override;
    HRESULT CopyTo(ULONG, const IID *, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, const IID *, void *, ULONG,
                   LPSPropProblemArray *) override;
    HRESULT CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, const IID *, void *, ULONG,
                      LPSPropProblemArray *) override;
    HRESULT GetNamesFromIDs(LPSPropTagArray *, LPGUID, ULONG, ULONG *, LPMAPINAMEID **) override;
    HRESULT GetIDsFromNames(ULONG, LPMAPINAMEID *, ULONG, LPSPropTagArray *) override;

protected:
    /* One property of the object; false when it has none. */
    virtual bool Lookup(ULONG ulTag, STStoredValue *pValue) { return m_db->GetProp(m_nId, ulTag, pValue); }
    virtual bool bWritable() const { return true; }
    HRESULT NoSupport(const char *pszMethod)
    {
        HRESULT hr;
        return this->Enter(pszMethod, "", &hr) ? hr : MAPI_E_NO_SUPPORT;
    }

    MapiDbRef m_db;
    LONGLONG m_nId;
};

/* Shared helpers of the concrete objects. */
/* Fills one property value, its texts and bytes chained onto pParent: S_OK, or
 * MAPI_E_NOT_ENOUGH_MEMORY, or MAPI_E_CORRUPT_DATA for a stored value whose own layout is
 * broken (item lengths past its end, a partial integer), as another writer may leave it. */
HRESULT MapiFillValue(const STStoredValue &stored, SPropValue *pValue, void *pParent);
/* The text GetLastError gives for a damaged value: the property and the item's entry
 * identifier, so that the program learns which item to mend. */
std::u16string MapiDamagedText(ULONG ulTag, const MapiDbRef &db, LONGLONG nId);
/* A stored value from a caller's property value; false for a type the store does not keep. */
bool MapiStoredFrom(const SPropValue &value, STStoredValue *pStored);
/* Opens the store-file object an entry identifier names, as a folder, message or store. */
HRESULT MapiOpenEntry(const MapiDbRef &db, ULONG cbEntryID, LPENTRYID lpEntryID, const IID *lpInterface,
                      ULONG *lpulObjType, IUnknown **lppUnk);
/* A new contents or stores table over the given rows, or null. */
IMAPITable *MapiNewTable(const MapiDbRef &db, std::vector<LONGLONG> rows, const std::vector<ULONG> &columns);
/* A new hierarchy table: folder rows with the depth each answers for PR_DEPTH. */
IMAPITable *MapiNewHierarchyTable(const MapiDbRef &db, const std::vector<std::pair<LONGLONG, LONG>> &rows,
                                  const std::vector<ULONG> &columns);
/* A new stream over one property. */
IStream *MapiNewStream(const MapiDbRef &db, LONGLONG nId, const STStoredValue &value);
/* A new store object for a store row. */
IMsgStore *MapiNewStore(const MapiDbRef &db, LONGLONG nId);
/* A new profile section. */
IProfSect *MapiNewProfileSection(const MapiDbRef &db);

#endif /* KP_CEMAPI_MAPIOBJECT_H */
