/*
 * The stand-in's entry points (initialise, uninitialise, log on) and its session object, plus
 * the stream over one property that OpenProperty hands out.
 *
 * A logon opens the store file; a file that is not a store fails the logon and is not
 * touched.  The session lists the stores, opens a store by entry identifier or the default one
 * (the store marked default, else the first) when given no identifier, opens the profile's
 * global section and any object by entry identifier.  From the first initialisation to the
 * last uninitialisation the store file is held (KpCtl_HoldFile): no program writes over it.
 */
#include "MapiObject.h"
#include "kpctl.h"
#include "kpmapictl.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Counts initialisations not yet matched by an uninitialisation. MAPILogonEx refuses to work at 0,
// and the steps 0 to 1 and 1 to 0 take and release the hold on the store file.
std::atomic<int> gnInitialised{0};

/* The store file is held from the first initialisation to the last uninitialisation, as the
 * device's system holds its store: a program saving a file onto it, or a package placing one,
 * must fail rather than replace the store under the open sessions. */
std::mutex gHoldLock;
std::string gHeldStore; // guarded by gHoldLock; the host path held, empty when none

// Taking the hold is best effort: nothing is returned, so MAPIInitialize succeeds even when the
// path can't be resolved or the file can't be held. In that case gHeldStore stays empty and
// LetGoStore later has nothing to release.
void HoldStore()
{
    std::lock_guard<std::mutex> guard(gHoldLock);
    if (!gHeldStore.empty())
        return;
    char sz[4096];
    size_t n = KpCtl_HostPath(u"\\Windows\\CeMapi.db", sz, sizeof sz);
    // A length of 0 or one that does not fit in sz is treated as no path. The test must come
    // before the string is built, because n is used as the number of characters to read from sz.
    if (n == 0 || n >= sizeof sz)
        return;
    std::string path(sz, n);
    if (KpCtl_HoldFile(path.c_str()))
        gHeldStore = path;
}

void LetGoStore()
{
    std::lock_guard<std::mutex> guard(gHoldLock);
    if (gHeldStore.empty())
        return;
    // The path saved by HoldStore is used here rather than resolved again, so the release names
    // exactly the file that was held.
    KpCtl_LetGoFile(gHeldStore.c_str());
    gHeldStore.clear();
}

// Formats an entry identifier for the call log as its length and its bytes in hex: two bytes 01
// and AB give "2, 01AB", and a null pointer with the same length gives "2, null".
std::string EntryArg(ULONG cb, const void *p) { return std::to_string(cb) + ", " + (p ? MapiHex(p, cb) : "null"); }

// The stream works on its own copy of the property's value. Read, Write, Seek and SetSize touch
// only that copy and the position; nothing reaches the store until Commit, so a stream released
// without Commit loses its changes.
class CMapiStream : public CMapiUnknown<IStream> {
public:
    CMapiStream(MapiDbRef db, LONGLONG nId, const STStoredValue &value)
        : CMapiUnknown<IStream>("IStream"), m_db(std::move(db)), m_nId(nId), m_ulTag(value.ulTag)
    {
        // The property type decides what bytes the caller sees: PT_UNICODE text as raw UTF-16
        // units without a terminator, PT_STRING8 text as UTF-8, and anything else as the stored
        // bytes. Commit has to reverse the same choice, so the two must be changed together.
        if (PROP_TYPE(m_ulTag) == PT_UNICODE)
            m_bytes.assign(reinterpret_cast<const char *>(value.text.data()), value.text.size() * sizeof(char16_t));
        else if (PROP_TYPE(m_ulTag) == PT_STRING8)
            m_bytes = MapiUtf8(value.text);
        else
            m_bytes = value.bytes;
    }

    HRESULT Read(void *pv, ULONG cb, ULONG *pcbRead) override
    {
        HRESULT hr;
        if (Enter("Read", std::to_string(cb), &hr))
            return hr;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        // The position may lie past the end after a Seek or a shrinking SetSize, so it is compared
        // first; otherwise the unsigned subtraction would wrap round. With 10 bytes and position
        // 8, a read of 5 gives min(5, 2) = 2 bytes, and the next read gives 0 bytes, still with
        // S_OK.
        size_t n = m_nPos < m_bytes.size() ? std::min<size_t>(cb, m_bytes.size() - m_nPos) : 0;
        if (n)
            std::memcpy(pv, m_bytes.data() + m_nPos, n);
        m_nPos += n;
        if (pcbRead)
            *pcbRead = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT Write(const void *pv, ULONG cb, ULONG *pcbWritten) override
    {
        HRESULT hr;
        if (Enter("Write", std::to_string(cb), &hr))
            return hr;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        // A write beyond the end first fills the gap with zero bytes. This also keeps the replace
        // below valid, since std::string throws when the start lies past its size. With 4 bytes
        // and position 6, the content grows to 6 before the new bytes are added.
        if (m_nPos > m_bytes.size())
            m_bytes.resize(m_nPos, '\0');
        // Overwrites what is there and extends the content by the rest. With 10 bytes, position 8
        // and cb 5, the last 2 bytes are replaced by 5 and the size becomes 13.
        m_bytes.replace(m_nPos, std::min<size_t>(cb, m_bytes.size() - m_nPos), static_cast<const char *>(pv), cb);
        m_nPos += cb;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER *plibNew) override
    {
        HRESULT hr;
        if (Enter("Seek", std::to_string(dlibMove.QuadPart) + ", " + std::to_string(dwOrigin), &hr))
            return hr;
        // An unknown origin becomes -1, which the next test turns into an error along with any
        // move to before the start.
        LONGLONG nBase = dwOrigin == STREAM_SEEK_SET ? 0
                         : dwOrigin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(m_nPos)
                         : dwOrigin == STREAM_SEEK_END ? static_cast<LONGLONG>(m_bytes.size())
                                                       : -1;
        // Only the lower bound is checked: a position past the end is allowed, and Read and Write
        // each deal with it. With 10 bytes, a move of -3 from the end gives 7, while -11 fails and
        // leaves the position as it was.
        if (nBase < 0 || nBase + dlibMove.QuadPart < 0)
            return STG_E_INVALIDFUNCTION;
        m_nPos = static_cast<size_t>(nBase + dlibMove.QuadPart);
        if (plibNew)
            plibNew->QuadPart = m_nPos;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER libNewSize) override
    {
        HRESULT hr;
        if (Enter("SetSize", std::to_string(libNewSize.QuadPart), &hr))
            return hr;
        // Caps the size at 1 GiB (1 << 30 bytes) before the value is narrowed to size_t and memory
        // is requested. Exactly 1 GiB is still accepted.
        if (libNewSize.QuadPart > (1u << 30))
            return STG_E_MEDIUMFULL;
        // Growth is filled with zero bytes. The position is not moved, so after shrinking it can
        // lie past the new end.
        m_bytes.resize(static_cast<size_t>(libNewSize.QuadPart), '\0');
        return S_OK;
    }
    HRESULT CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override { return Unsupported("CopyTo"); }
    /* Commit writes the content back to the property. */
    HRESULT Commit(DWORD dwFlags) override
    {
        HRESULT hr;
        if (Enter("Commit", MapiArgU(dwFlags), &hr))
            return hr;
        // The new value is built from scratch under the tag the stream was opened with. m_bytes
        // and the position are left alone, so the caller can go on writing and commit again.
        STStoredValue value;
        value.ulTag = m_ulTag;
        if (PROP_TYPE(m_ulTag) == PT_UNICODE) {
            // Whole UTF-16 units only: the division drops an odd last byte, so 7 bytes give 3
            // units.
            value.text.resize(m_bytes.size() / sizeof(char16_t));
            if (!value.text.empty())
                std::memcpy(&value.text[0], m_bytes.data(), value.text.size() * sizeof(char16_t));
            // Text ends at its first null character, so a terminator written by the caller, and
            // whatever follows it, is not stored.
            value.text.erase(std::find(value.text.begin(), value.text.end(), u'\0'), value.text.end());
            // Half a surrogate pair is not valid text. It is refused before SetProp is reached, so
            // the property keeps its earlier value.
            if (MapiHasLoneSurrogate(value.text.data(), value.text.size()))
                return MAPI_E_INVALID_PARAMETER;
        } else if (PROP_TYPE(m_ulTag) == PT_STRING8) {
            // With no null byte present, find returns npos and substr takes the whole content.
            value.text = MapiUtf16(m_bytes.substr(0, m_bytes.find('\0')));
        } else {
            value.bytes = m_bytes;
        }
        return m_db->SetProp(m_nId, value) ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT Revert() override { return Unsupported("Revert"); }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return Unsupported("LockRegion"); }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return Unsupported("UnlockRegion"); }
    HRESULT Stat(STATSTG *pStat, DWORD dwFlags) override
    {
        HRESULT hr;
        if (Enter("Stat", MapiArgU(dwFlags), &hr))
            return hr;
        if (!pStat)
            return STG_E_INVALIDPOINTER;
        *pStat = STATSTG{};
        pStat->type = STGTY_STREAM;
        // Only the type and the size are filled in. The name pointer stays null from the reset
        // above, so the caller has no name to free.
        pStat->cbSize.QuadPart = m_bytes.size();
        return S_OK;
    }
    HRESULT Clone(IStream **) override { return Unsupported("Clone"); }

protected:
    bool bAnswers(REFIID riid) override { return riid == IID_IUnknown || riid == IID_IStream; }

private:
    // Runs through Enter like the supported methods, so the result Enter asks for takes precedence
    // over STG_E_INVALIDFUNCTION.
    HRESULT Unsupported(const char *pszMethod)
    {
        HRESULT hr;
        return Enter(pszMethod, "", &hr) ? hr : STG_E_INVALIDFUNCTION;
    }

    MapiDbRef m_db;
    LONGLONG m_nId;
    // Fixed when the stream is made; it selects the encoding in both the constructor and Commit.
    ULONG m_ulTag;
    std::string m_bytes;
    // Byte offset into m_bytes, also for UTF-16 text. It may be larger than the size.
    size_t m_nPos = 0;
};

/* The columns the stores table starts with. */
const std::vector<ULONG> kStoreColumns = {PR_ENTRYID, PR_DISPLAY_NAME_W, PR_DEFAULT_STORE};
// The columns the status table starts with.
const std::vector<ULONG> kStatusColumns = {PR_ENTRYID, PR_RESOURCE_TYPE, PR_DISPLAY_NAME_W};

// Holds the database reference and passes it to each table, store, profile section or entry it
// opens. The opening methods share one order: Enter first, which may end the call with a result of
// its own, then the check of the out pointer, then setting it to null, then the work, so later
// failures leave null behind.
class CMapiSession : public CMapiUnknown<IMAPISession> {
public:
    explicit CMapiSession(MapiDbRef db) : CMapiUnknown<IMAPISession>("IMAPISession"), m_db(std::move(db)) {}

    HRESULT GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR *lpp) override { return LastError(hResult, ulFlags, lpp); }
    HRESULT GetMsgStoresTable(ULONG ulFlags, IMAPITable **lppTable) override
    {
        HRESULT hr;
        if (Enter("GetMsgStoresTable", MapiArgU(ulFlags), &hr))
            return hr;
        if (!lppTable)
            return MAPI_E_INVALID_PARAMETER;
        *lppTable = nullptr;
        std::vector<LONGLONG> rows = m_db->Objects(MAPI_STORE, -1);
        // Asked straight after the query, so that a failed read is reported as MAPI_E_BUSY and not
        // shown to the caller as an empty table.
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        *lppTable = MapiNewTable(m_db, std::move(rows), kStoreColumns);
        return *lppTable ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    }
    HRESULT OpenMsgStore(ULONG_PTR ulUIParam, ULONG cb, LPENTRYID lpEntryID, const IID *lpInterface, ULONG ulFlags,
                         IMsgStore **lppMDB) override
    {
        HRESULT hr;
        DWORD dwFlags = 0;
        if (Enter("OpenMsgStore",
                  MapiArgU(static_cast<ULONG>(ulUIParam)) + ", " + EntryArg(cb, lpEntryID) + ", " +
                      MapiArgPtr(lpInterface) + ", " + MapiArgU(ulFlags),
                  &hr, &dwFlags)) {
            // Enter can end the call before the normal reset of the out pointer below, so it is
            // cleared here as well. The pointer itself may still be null at this point.
            if (lppMDB)
                *lppMDB = nullptr;
            return hr;
        }
        if (!lppMDB)
            return MAPI_E_INVALID_PARAMETER;
        *lppMDB = nullptr;
        // A length of 0 selects the default store, whatever lpEntryID holds. Both ways give 0 when
        // there is nothing to open.
        LONGLONG nStore = cb ? CMapiDb::DecodeEntryId(lpEntryID, cb) : DefaultStore();
        // An identifier that decodes is not enough: the object must also be a store, so a folder's
        // identifier is refused. A zero nStore skips the lookup.
        bool bStore = nStore && m_db->Kind(nStore) == MAPI_STORE;
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        // The error depends on what was asked: a bad identifier is the caller's mistake, while no
        // identifier and no store means there was nothing to find.
        if (!bStore)
            return cb ? MAPI_E_INVALID_ENTRYID : MAPI_E_NOT_FOUND;
        *lppMDB = MapiNewStore(m_db, nStore);
        return *lppMDB ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    }
    HRESULT OpenAddressBook(ULONG_PTR, const IID *, ULONG, IAddrBook **) override { return NoSupport("OpenAddressBook"); }
    HRESULT OpenProfileSection(LPMAPIUID lpUID, const IID *lpInterface, ULONG ulFlags, IProfSect **lppSect) override
    {
        HRESULT hr;
        if (Enter("OpenProfileSection",
                  (lpUID ? MapiHex(lpUID->ab, 16) : std::string("null")) + ", " + MapiArgPtr(lpInterface) + ", " +
                      MapiArgU(ulFlags),
                  &hr))
            return hr;
        if (!lppSect)
            return MAPI_E_INVALID_PARAMETER;
        *lppSect = nullptr;
        // Only the global section exists here; a null identifier or any other 16 bytes give
        // MAPI_E_NOT_FOUND.
        if (!lpUID || std::memcmp(lpUID->ab, kMapiGlobalProfileSection.ab, 16) != 0)
            return MAPI_E_NOT_FOUND;
        *lppSect = MapiNewProfileSection(m_db);
        return *lppSect ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    }
    HRESULT GetStatusTable(ULONG ulFlags, IMAPITable **lppTable) override
    {
        HRESULT hr;
        if (Enter("GetStatusTable", MapiArgU(ulFlags), &hr))
            return hr;
        if (!lppTable)
            return MAPI_E_INVALID_PARAMETER;
        *lppTable = nullptr;
        std::vector<LONGLONG> rows = m_db->Objects(MAPI_STATUS, -1);
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        *lppTable = MapiNewTable(m_db, std::move(rows), kStatusColumns);
        return *lppTable ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    }
    HRESULT OpenEntry(ULONG cb, LPENTRYID lpEntryID, const IID *lpInterface, ULONG ulFlags, ULONG *lpulObjType,
                      IUnknown **lppUnk) override
    {
        HRESULT hr;
        if (Enter("OpenEntry", EntryArg(cb, lpEntryID) + ", " + MapiArgPtr(lpInterface) + ", " + MapiArgU(ulFlags),
                  &hr))
            return hr;
        // The out pointers are passed on unchecked, so checking and clearing them is left to
        // MapiOpenEntry. ulFlags goes into the log arguments and is not passed on.
        return MapiOpenEntry(m_db, cb, lpEntryID, lpInterface, lpulObjType, lppUnk);
    }
    HRESULT CompareEntryIDs(ULONG cb1, LPENTRYID p1, ULONG cb2, LPENTRYID p2, ULONG, ULONG *pResult) override
    {
        HRESULT hr;
        if (Enter("CompareEntryIDs", EntryArg(cb1, p1) + ", " + EntryArg(cb2, p2), &hr))
            return hr;
        if (!pResult)
            return MAPI_E_INVALID_PARAMETER;
        // Compares the decoded object numbers, not the raw bytes. A decoded 0 marks an identifier
        // that names nothing, so two such identifiers give an error and not "equal", and *pResult
        // is left unset.
        LONGLONG n1 = CMapiDb::DecodeEntryId(p1, cb1), n2 = CMapiDb::DecodeEntryId(p2, cb2);
        if (!n1 || !n2)
            return MAPI_E_UNKNOWN_ENTRYID;
        *pResult = n1 == n2;
        return S_OK;
    }
    HRESULT Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG_PTR *) override { return NoSupport("Advise"); }
    HRESULT Unadvise(ULONG_PTR) override { return NoSupport("Unadvise"); }
    HRESULT MessageOptions(ULONG_PTR, ULONG, LPWSTR, IMessage *) override { return NoSupport("MessageOptions"); }
    HRESULT QueryDefaultMessageOpt(LPWSTR, ULONG, ULONG *, LPSPropValue *) override
    {
        return NoSupport("QueryDefaultMessageOpt");
    }
    HRESULT EnumAdrTypes(ULONG, ULONG *, LPWSTR **) override { return NoSupport("EnumAdrTypes"); }
    HRESULT QueryIdentity(ULONG *, LPENTRYID *) override { return NoSupport("QueryIdentity"); }
    HRESULT Logoff(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG ulReserved) override
    {
        HRESULT hr;
        if (Enter("Logoff", MapiArgU(static_cast<ULONG>(ulUIParam)) + ", " + MapiArgU(ulFlags) + ", " +
                                MapiArgU(ulReserved),
                  &hr))
            return hr;
        // Logging off changes no state: the session keeps its database reference and the
        // initialisation count stays the same.
        return S_OK;
    }
    HRESULT SetDefaultStore(ULONG, ULONG, LPENTRYID) override { return NoSupport("SetDefaultStore"); }
    HRESULT AdminServices(ULONG, IMsgServiceAdmin **) override { return NoSupport("AdminServices"); }
    HRESULT ShowForm(ULONG_PTR, IMsgStore *, IMAPIFolder *, const IID *, ULONG, IMessage *, ULONG, ULONG, ULONG, ULONG,
                     LPSTR) override
    {
        return NoSupport("ShowForm");
    }
    HRESULT PrepareForm(const IID *, IMessage *, ULONG *) override { return NoSupport("PrepareForm"); }

protected:
    bool bAnswers(REFIID riid) override { return riid == IID_IUnknown || riid == IID_IMAPISession; }

private:
    // Shared by the methods that are not offered. They still pass through Enter under their own
    // name, so a test can see the call or script another result for it.
    HRESULT NoSupport(const char *pszMethod)
    {
        HRESULT hr;
        return Enter(pszMethod, "", &hr) ? hr : MAPI_E_NO_SUPPORT;
    }

    LONGLONG DefaultStore()
    {
        std::vector<LONGLONG> stores = m_db->Objects(MAPI_STORE, -1);
        for (LONGLONG nId : stores) {
            STStoredValue value;
            // A store counts as the default only if the property is present and not zero; the
            // first such store in list order wins when several are marked.
            if (m_db->GetProp(nId, PR_DEFAULT_STORE, &value) && value.nInt)
                return nId;
        }
        // An empty list must be tested before front is used. The 0 returned then makes
        // OpenMsgStore answer MAPI_E_NOT_FOUND.
        return stores.empty() ? 0 : stores.front();
    }

    MapiDbRef m_db;
};

} // namespace

IStream *MapiNewStream(const MapiDbRef &db, LONGLONG nId, const STStoredValue &value)
{
    return new (std::nothrow) CMapiStream(db, nId, value);
}

KP_EXPORT HRESULT MAPIInitialize(LPVOID lpMapiInit)
{
    STMapiFailure failure;
    // A scripted failure returns before the count is raised, so a failed initialisation must not
    // be matched by an uninitialisation.
    if (MapiEnter("MAPIInitialize", nullptr, MapiArgPtr(lpMapiInit), &failure))
        return failure.hr;
    // Only the step from 0 to 1 takes the hold. After two initialisations the first
    // uninitialisation goes from 2 to 1 and keeps the file held; the second reaches 0 and releases
    // it.
    if (gnInitialised++ == 0)
        HoldStore();
    return S_OK;
}

KP_EXPORT void MAPIUninitialize()
{
    // The function returns nothing, so no failure record is requested. The call is still logged,
    // and a script due for it is used up without any effect.
    MapiEnter("MAPIUninitialize", nullptr, "", nullptr);
    // A surplus call finds the count at 0 and is ignored, which keeps the next initialisation
    // starting from 0.
    if (gnInitialised > 0 && --gnInitialised == 0)
        LetGoStore();
}

KP_EXPORT HRESULT MAPILogonEx(ULONG_PTR ulUIParam, LPWSTR lpszProfileName, LPWSTR lpszPassword, ULONG flFlags,
                              LPMAPISESSION *lppSession)
{
    STMapiFailure failure;
    std::string args = MapiArgU(static_cast<ULONG>(ulUIParam)) + ", " + MapiArgUtf8(lpszProfileName) + ", " +
                       MapiArgUtf8(lpszPassword) + ", " + MapiArgU(flFlags);
    bool bScripted = MapiEnter("MAPILogonEx", nullptr, args, &failure);
    // Checked only after MapiEnter, so even a call with a null out pointer is logged and counts
    // towards a scripted failure.
    if (!lppSession)
        return MAPI_E_INVALID_PARAMETER;
    *lppSession = nullptr;
    /* A scripted result comes with a session unless the script says otherwise, so that a
     * caller who fails the logon must still release what it was given. */
    if (bScripted && (failure.dwFlags & KPMAPI_FAIL_NO_OBJECT))
        return failure.hr;
    if (gnInitialised <= 0)
        return MAPI_E_NOT_INITIALIZED;
    HRESULT hr;
    MapiDbRef db = CMapiDb::Open(&hr);
    if (!db)
        return hr;
    CMapiSession *pSession = new (std::nothrow) CMapiSession(db);
    if (!pSession)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    *lppSession = pSession;
    // The failures above take precedence over the script: a scripted result is returned here only
    // when a real session was opened.
    return bScripted ? failure.hr : S_OK;
}
