/*
 * The mail folders of a session, addressed by paths: the first component names a store of the
 * session's list (its root is the store's IPM subtree), every further one a subfolder by its
 * display name.  Names compare as the machine compares texts with case and marks ignored.
 *
 * Walks are bounded: the downward listing stops at a nesting no device store reaches, and the
 * upward walk of a folder's path stops at a folder it has already seen, so a store whose
 * parents form a loop answers a failure instead of hanging.
 */
#include "MessagingSession.h"

#include "MapiTable.h"
#include "MessItemHelpers.h"
#include "TextCompare.h"

#include <algorithm>
#include <set>

namespace {

// Turns backslash-separated paths into open folders and folders back into paths, and builds the
// listing, creating, deleting and counting operations on those look-ups. Going down, the first
// component picks a store and each further one is matched in the hierarchy table of the folder
// reached so far. Going up, parent identifiers are followed until the store's subtree root
// appears. The operations call SelectStore before anything else; folders returned by the look-ups
// carry a reference that the caller releases. The current folder is the one held by m_mail's
// container, and failed look-ups leave their error in m_pError.
enum : DWORD {
    MESS_ERR_NO_FOLDER = 520040,  /* a store or folder of a path was not found (its name as insert) */
    MESS_ERR_BAD_FOLDER = 520041, /* a path to delete names no folder below a store (the path) */
    kCompareLoose = 3,
    kMaxFolderDepth = 256,
    kDeleteFolderFlags = DEL_FOLDERS | 1, /* the subtree with its messages */
};

// Copies the identifier into a string that carries its length, so zero bytes inside it survive and
// the copy outlasts the property values it came from.
std::string Bytes(const SBinary &bin) { return std::string(reinterpret_cast<const char *>(bin.lpb), bin.cb); }

std::u16string Hex(const SBinary &bin)
{
    CXWideBuffer text;
    EntryIdToHex(bin.lpb, bin.cb, text);
    return text.Text();
}

/* The path without one trailing backslash. */
std::u16string Trimmed(const WCHAR *pszPath)
{
    std::u16string path = pszPath ? pszPath : u"";
    if (!path.empty() && path.back() == u'\\')
        path.pop_back();
    return path;
}

bool SameName(const WCHAR *a, const WCHAR *b) { return nVmCompareStrings(a, b, kCompareLoose) == 0; }

} // namespace

/* ---- Splits and look-ups ------------------------------------------------------------------- */

void CXMessagingSession::SplitFirstComponent(const WCHAR *pszPath, CXWideBuffer &head, CXWideBuffer &tail)
{
    // The path is copied before either output is assigned. "Store\Inbox\Sub\" gives the head
    // "Store" and the tail "Inbox\Sub". Without a backslash the whole path becomes the head and
    // the tail is empty; a null path leaves both empty.
    std::u16string path = Trimmed(pszPath);
    size_t cut = path.find(u'\\');
    head.Assign(path.substr(0, cut).c_str());
    tail.Assign(cut == std::u16string::npos ? u"" : path.substr(cut + 1).c_str());
}

void CXMessagingSession::SplitLastComponent(const WCHAR *pszPath, CXWideBuffer &parent, CXWideBuffer &leaf)
{
    // "Store\A\B\" gives the parent "Store\A" and the leaf "B". A path of one component has no
    // parent, so all of it becomes the leaf.
    std::u16string path = Trimmed(pszPath);
    size_t cut = path.rfind(u'\\');
    parent.Assign(cut == std::u16string::npos ? u"" : path.substr(0, cut).c_str());
    leaf.Assign(cut == std::u16string::npos ? path.c_str() : path.substr(cut + 1).c_str());
}

int CXMessagingSession::IsMailFolderClass(const WCHAR *pszClass)
{
    // A folder without a container class counts as a mail folder. WalkFolderTree leaves the class
    // unset when the store reports none, so such folders stay in a mail-only listing.
    if (!pszClass || !pszClass[0])
        return 1;
    return nVmCompareStrings(pszClass, u"IPF.Note", 1) == 0;
}

CXMsgStore *CXMessagingSession::FindStoreByName(const WCHAR *pszName)
{
    // When several stores share a display name, the first in the session's list wins. The callers
    // here do not release the store they get.
    for (int i = 0; i < StoreCount(); ++i)
        if (SameName(StoreAt(i)->DisplayName(), pszName ? pszName : u""))
            return StoreAt(i);
    m_pError->SetError(&gstComponentDesc, MESS_ERR_NO_FOLDER, pszName ? pszName : u"");
    return nullptr;
}

CXMsgStore *CXMessagingSession::FindStoreByEntryId(const SBinary &entry)
{
    for (int i = 0; i < StoreCount(); ++i) {
        CXSharedString id;
        // The lengths are compared first, so the byte comparison never runs past the shorter
        // identifier.
        if (StoreAt(i)->EntryId(STORE_ENTRY_STORE, id) && id.cbLength() == entry.cb &&
            std::memcmp(id.pbGet(), entry.lpb, entry.cb) == 0)
            return StoreAt(i);
    }
    return nullptr;
}

CXMsgStore *CXMessagingSession::FindStoreOfObject(CXMapiProp &object)
{
    if (!object.GetProp(PR_STORE_ENTRYID))
        return nullptr;
    // The look-up has to finish before FreeValues, because the identifier it compares lies in the
    // object's value buffer. A property that could not be read comes back with an error tag and
    // fails the tag test.
    const SPropValue *p = object.Value(0);
    CXMsgStore *pStore = p && p->ulPropTag == PR_STORE_ENTRYID ? FindStoreByEntryId(p->Value.bin) : nullptr;
    object.FreeValues();
    return pStore;
}

IMAPIFolder *CXMessagingSession::OpenStoreRoot(CXMsgStore *pStore, CXSharedString *pEntryId)
{
    CXSharedString root;
    if (!pStore || !pStore->EntryId(STORE_ENTRY_SUBTREE, root))
        return nullptr;
    IUnknown *pObject = nullptr;
    ULONG ulType = 0;
    if (!pStore->OpenEntry(BinaryOf(root), &IID_IMAPIFolder, &ulType, &pObject))
        return nullptr;
    // The identifier is handed out only after the folder has opened, so a caller's string keeps
    // its old content on failure.
    if (pEntryId)
        pEntryId->Assign(root);
    return static_cast<IMAPIFolder *>(pObject);
}

IMAPIFolder *CXMessagingSession::OpenStoreFolder(ULONG ulTag)
{
    CXMsgStore *pStore = DefaultStore();
    if (!pStore || !pStore->GetProp(ulTag))
        return nullptr;
    const SPropValue *p = pStore->Value(0);
    IUnknown *pObject = nullptr;
    ULONG ulType = 0;
    // The tag test rejects an error value returned in place of the identifier. The result then
    // stays null, as it does when the open fails.
    if (p && p->ulPropTag == ulTag) {
        SBinary entry = p->Value.bin;
        std::string copy = Bytes(entry); /* the values are freed by the open's own reads */
        entry.lpb = reinterpret_cast<BYTE *>(&copy[0]);
        pStore->FreeValues();
        if (!pStore->OpenEntry(entry, &IID_IMAPIFolder, &ulType, &pObject))
            pObject = nullptr;
    }
    pStore->FreeValues();
    return static_cast<IMAPIFolder *>(pObject);
}

IMAPIFolder *CXMessagingSession::FindFolderByPath(const WCHAR *pszPath)
{
    CXWideBuffer storeName, rest;
    SplitFirstComponent(pszPath, storeName, rest);
    CXMsgStore *pStore = FindStoreByName(storeName.Text());
    if (!pStore)
        return nullptr;
    IMAPIFolder *pRoot = OpenStoreRoot(pStore, nullptr);
    // One return serves two cases: a root that did not open gives null, and a path naming only the
    // store gives the root itself. CreateFolderPath uses the second to get its starting folder.
    if (!pRoot || rest.IsEmpty())
        return pRoot;
    IMAPIFolder *pFolder = FindSubfolderByPath(pRoot, rest.Text());
    pRoot->Release();
    return pFolder;
}

IMAPIFolder *CXMessagingSession::FindSubfolderByPath(IMAPIFolder *pFolder, const WCHAR *pszPath)
{
    CXWideBuffer level, rest;
    // Each call resolves one level and recurses for the rest: "A\B" finds A here, then looks for
    // "B" inside it. The caller's reference on pFolder is left alone.
    SplitFirstComponent(pszPath, level, rest);
    CXMapiContainer folder(pFolder, m_pError);
    CXMapiTable table(nullptr, 0, m_pError);
    if (!folder.GetHierarchyTable(table, false))
        return nullptr;
    SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_DISPLAY_NAME_W}};
    SPropValue wanted{};
    wanted.ulPropTag = PR_DISPLAY_NAME_W;
    wanted.Value.lpszW = const_cast<WCHAR *>(level.Text());
    if (!table.SetColumns(reinterpret_cast<SPropTagArray *>(&columns)) || !table.AddFilterValue(wanted) ||
        !table.Fetch(0))
        return nullptr;
    // If several rows pass the name filter, the first one fetched is taken. Only an empty result
    // is recorded as a missing folder, with the name of the level that failed; a table that cannot
    // be read returns null earlier.
    const SPropValue *pEntry = table.RowCount() ? table.FindProp(0, PR_ENTRYID) : nullptr;
    if (!pEntry) {
        m_pError->SetError(&gstComponentDesc, MESS_ERR_NO_FOLDER, level.Text());
        return nullptr;
    }
    IUnknown *pObject = nullptr;
    ULONG ulType = 0;
    if (!folder.OpenEntry(pEntry->Value.bin, &IID_IMAPIFolder, &ulType, &pObject))
        return nullptr;
    IMAPIFolder *pFound = static_cast<IMAPIFolder *>(pObject);
    if (rest.IsEmpty())
        return pFound;
    IMAPIFolder *pDeeper = FindSubfolderByPath(pFound, rest.Text());
    // The intermediate folder is released whether or not the deeper search succeeded, so only the
    // final folder reaches the caller with a reference.
    pFound->Release();
    return pDeeper;
}

/* ---- Kinds --------------------------------------------------------------------------------- */

int CXMsgStore::FolderKindFromEntryId(const SBinary &entry) const
{
    struct STKind {
        EStoreEntry eEntry;
        int nKind;
    };
    static const STKind kKinds[] = {
        {STORE_ENTRY_SUBTREE, 1}, {STORE_ENTRY_INBOX, 3}, {STORE_ENTRY_OUTBOX, 4},   {STORE_ENTRY_WASTEBASKET, 5},
        {STORE_ENTRY_DRAFTS, 6},  {STORE_ENTRY_SENT, 10}, {STORE_ENTRY_TASKS, 7},    {STORE_ENTRY_CALENDAR, 8},
        {STORE_ENTRY_CONTACTS, 9},
    };
    // All kinds are tried for an exact match before the looser comparison of endings below, so a
    // full match cannot lose to another kind that merely ends alike.
    for (const STKind &k : kKinds) {
        const CXSharedString &id = m_aIds[k.eEntry];
        // The test for a nonzero length keeps an empty identifier from matching a kind for which
        // the store has none.
        if (id.cbLength() == entry.cb && entry.cb && std::memcmp(id.pbGet(), entry.lpb, entry.cb) == 0)
            return k.nKind;
    }
    /* Stores that rewrite the front of their identifiers keep the last four bytes. */
    if (entry.cb >= 5)
        for (const STKind &k : kKinds) {
            const CXSharedString &id = m_aIds[k.eEntry];
            DWORD cb = id.cbLength();
            // The two length checks keep both four-byte reads inside their buffers. For a stored
            // identifier of 24 bytes and an entry of 30, bytes 20 to 23 are compared with bytes 26
            // to 29.
            if (cb >= 6 && std::memcmp(id.pbGet() + cb - 4, entry.lpb + entry.cb - 4, 4) == 0)
                return k.nKind;
        }
    // Kind 2 stands for a folder that matches none of the store's special folders.
    return 2;
}

/* ---- Paths upward -------------------------------------------------------------------------- */

int CXMessagingSession::GetFolderPath(IMAPIFolder *pFolder, CXWideBuffer &path, std::vector<std::u16string> *pIds)
{
    CXMapiProp folder(pFolder, m_pError);
    CXMsgStore *pStore = FindStoreOfObject(folder);
    if (!pStore)
        return 0;
    // BuildFolderPath puts names in front of whatever the buffer already holds, so it is emptied
    // first.
    path.Assign(u"");
    CXSharedString root;
    pStore->EntryId(STORE_ENTRY_SUBTREE, root);
    return BuildFolderPath(root, pStore->DisplayName(), pFolder, path, pIds);
}

int CXMessagingSession::BuildFolderPath(const CXSharedString &root, const WCHAR *pszStoreName, IMAPIFolder *pFolder,
                                        CXWideBuffer &path, std::vector<std::u16string> *pIds)
{
    std::u16string text = path.Text();
    std::set<std::string> seen;
    // The extra reference lets the loop treat the starting folder like the parents it opens: each
    // is released when the walk moves on or ends, and the caller's own reference is untouched.
    pFolder->AddRef();
    IMAPIFolder *pCurrent = pFolder;
    int nResult = 0;
    for (;;) {
        CXMapiObject current(pCurrent, m_pError);
        SizedSPropTagArray(3, tags) = {3, {PR_ENTRYID, PR_DISPLAY_NAME_W, PR_PARENT_ENTRYID}};
        ULONG cValues = 0;
        SPropValue *pValues = nullptr;
        HRESULT hr = pCurrent->GetProps(reinterpret_cast<SPropTagArray *>(&tags), MAPI_UNICODE, &cValues, &pValues);
        // MAPI answers with a warning rather than S_OK when a requested property is missing.
        // Requiring S_OK and three values therefore means the identifier, name and parent can be
        // used below without checking each tag.
        if (hr != S_OK || cValues != 3) {
            MapiFreeBuffer(pValues);
            MapiCheck(m_pError, pCurrent, hr == S_OK ? MAPI_E_CALL_FAILED : hr);
            break;
        }
        std::string id = Bytes(pValues[0].Value.bin);
        std::u16string hex = Hex(pValues[0].Value.bin);
        if (id.size() == root.cbLength() && std::memcmp(id.data(), root.pbGet(), id.size()) == 0) {
            // The walk runs from the leaf upward, so text grows at its front: "Sub", then
            // "Inbox\Sub", then "Store\Inbox\Sub". If the starting folder is the root itself, text
            // is still empty and the store name stands without a backslash.
            text.insert(0, text.empty() ? std::u16string(pszStoreName) : std::u16string(pszStoreName) + u"\\");
            if (pIds)
                pIds->insert(pIds->begin(), hex);
            MapiFreeBuffer(pValues);
            nResult = 1;
            break;
        }
        /* The top of the store, or a folder met before: the root is not above this folder. */
        if (!seen.insert(id).second || Bytes(pValues[2].Value.bin) == id) {
            MapiFreeBuffer(pValues);
            break;
        }
        std::u16string name = pValues[1].Value.lpszW ? pValues[1].Value.lpszW : u"";
        text.insert(0, text.empty() ? name : name + u"\\");
        // Identifiers also go in at the front, so the finished list runs from the root down to the
        // starting folder, as IsInWastebasket needs.
        if (pIds)
            pIds->insert(pIds->begin(), hex);
        IUnknown *pParent = nullptr;
        ULONG ulType = 0;
        // The parent is opened before the values are freed, because its identifier points into
        // them.
        int bOpened = current.OpenEntry(pValues[2].Value.bin, &IID_IMAPIFolder, &ulType, &pParent);
        MapiFreeBuffer(pValues);
        if (!bOpened)
            break;
        pCurrent->Release();
        // The reference from OpenEntry passes to pCurrent, which the next round or the final
        // release gives back.
        pCurrent = static_cast<IMAPIFolder *>(pParent);
    }
    pCurrent->Release();
    // The path is written only when the root was reached. After a failure pIds may still hold the
    // levels collected so far, so it must not be used then.
    if (nResult)
        path.Assign(text.c_str());
    return nResult;
}

int CXMessagingSession::IsInWastebasket(IMAPIFolder *pFolder)
{
    CXMapiProp folder(pFolder, m_pError);
    CXMsgStore *pStore = FindStoreOfObject(folder);
    if (!pStore)
        return 0;
    CXWideBuffer path;
    std::vector<std::u16string> ids;
    if (!GetFolderPath(pFolder, path, &ids))
        return 0;
    CXWideBuffer own;
    CXSharedString waste;
    if (!ObjectEntryIdHex(folder, own) || !pStore->EntryId(STORE_ENTRY_WASTEBASKET, waste))
        return 0;
    std::u16string wasteHex = Hex(BinaryOf(waste));
    bool bBelow = false;
    // The identifiers run from the root down, so bBelow turns true at the wastebasket and stays
    // true for what lies under it. Root, wastebasket, X answers 1 for X; root, Inbox, X answers 0.
    // The wastebasket itself counts as inside, since both tests run in the same round. A failed
    // look-up also answers 0, and DeleteFolderPath then does not take the permanent deletion.
    for (const std::u16string &id : ids) {
        if (nVmCompareStrings(id.c_str(), wasteHex.c_str(), 1) == 0)
            bBelow = true;
        if (bBelow && id == own.Text())
            return 1;
    }
    return 0;
}

/* ---- Operations ---------------------------------------------------------------------------- */

int CXMessagingSession::SelectFolder(const WCHAR *pszPath)
{
    if (!SelectStore())
        return 0;
    IMAPIFolder *pFolder = FindFolderByPath(pszPath);
    if (!pFolder)
        return 0;
    // The container takes its own reference, so the local one can go. This folder is what
    // CurrentFolderPath and CountMessages later work on; a path that is not found leaves the
    // earlier choice in place.
    m_mail.Container().Attach(pFolder);
    pFolder->Release();
    return 1;
}

int CXMessagingSession::WalkFolderTree(CXMsgStore *pStore, const std::u16string &parentPath, IMAPIFolder *pFolder,
                                       std::vector<STFolderEntry> &entries, int nDepth)
{
    // The store's root is walked at depth 0, so depths up to 256 are read. A folder at depth 257
    // that has to be opened fails the whole listing instead of being cut off silently.
    if (nDepth > static_cast<int>(kMaxFolderDepth))
        return 0;
    CXMapiContainer folder(pFolder, m_pError);
    CXMapiTable table(nullptr, 0, m_pError);
    SizedSPropTagArray(6, columns) = {6, {PR_ENTRYID, PR_DEPTH, PR_DISPLAY_NAME_W, PR_DISPLAY_TYPE, PR_SUBFOLDERS,
                                          PR_CONTAINER_CLASS_W}};
    if (!folder.GetHierarchyTable(table, false) || !table.SetColumns(reinterpret_cast<SPropTagArray *>(&columns)) ||
        !table.Fetch(0))
        return 0;
    for (ULONG i = 0; i < table.RowCount(); ++i) {
        const SRow *pRow = table.Row(i);
        if (pRow->cValues < 6)
            continue;
        const SPropValue &entry = pRow->lpProps[0], &name = pRow->lpProps[2], &sub = pRow->lpProps[4],
                         &cls = pRow->lpProps[5];
        // A missing container class arrives as an error value and is accepted, while a row without
        // a name or an identifier is skipped.
        if (name.ulPropTag != PR_DISPLAY_NAME_W ||
            (cls.ulPropTag != PR_CONTAINER_CLASS_W && PROP_TYPE(cls.ulPropTag) != PT_ERROR) ||
            entry.ulPropTag != PR_ENTRYID)
            continue;
        /* A name that cannot stand as one component of a line of the listing is left out with
         * the folders below it: with a backslash or empty, its path would select another folder;
         * with a line break or a tab, it would read as further lines or as another kind.  Such
         * names come from other programs; paths here never make them. */
        const WCHAR *pszName = name.Value.lpszW ? name.Value.lpszW : u"";
        if (!pszName[0] || std::u16string(pszName).find_first_of(u"\\\r\n\t") != std::u16string::npos)
            continue;
        STFolderEntry item;
        item.path = parentPath + u"\\" + pszName;
        item.entryId = Bytes(entry.Value.bin);
        item.nKind = pStore->FolderKindFromEntryId(entry.Value.bin);
        if (cls.ulPropTag == PR_CONTAINER_CLASS_W && cls.Value.lpszW)
            item.containerClass = cls.Value.lpszW;
        // The folder is added before its children are walked, so an unsorted listing shows each
        // parent ahead of its subfolders. Its class is not judged here, so mail folders below a
        // folder of another class are still found.
        entries.push_back(item);
        if (sub.ulPropTag != PR_SUBFOLDERS || !sub.Value.b)
            continue;
        IUnknown *pChild = nullptr;
        ULONG ulType = 0;
        // A subfolder that cannot be opened ends the walk with 0. Entries gathered up to then stay
        // in the vector, and ListFolders discards them.
        if (!pStore->OpenEntry(entry.Value.bin, &IID_IMAPIFolder, &ulType, &pChild))
            return 0;
        int ok = WalkFolderTree(pStore, item.path, static_cast<IMAPIFolder *>(pChild), entries, nDepth + 1);
        pChild->Release();
        if (!ok)
            return 0;
    }
    return 1;
}

int CXMessagingSession::ListFolders(CXSharedString &text, DWORD dwFlags)
{
    if (!SelectStore())
        return 0;
    text.SetText(u"");
    std::vector<STFolderEntry> entries;
    for (int i = 0; i < StoreCount(); ++i) {
        CXMsgStore *pStore = StoreAt(i);
        CXSharedString rootId;
        // A store whose root cannot be opened is left out and the listing goes on; a failure
        // inside a tree that did open fails the whole call.
        IMAPIFolder *pRoot = OpenStoreRoot(pStore, &rootId);
        if (!pRoot)
            continue;
        entries.push_back({pStore->DisplayName(), std::string(reinterpret_cast<const char *>(rootId.pbGet()),
                                                              rootId.cbLength()),
                           1, u""});
        int ok = WalkFolderTree(pStore, pStore->DisplayName(), pRoot, entries, 0);
        pRoot->Release();
        if (!ok)
            return 0;
    }
    // Bit 1 sorts by full path. The sort is stable, so paths that the loose comparison treats as
    // equal keep the order of the walk.
    if (dwFlags & 1)
        std::stable_sort(entries.begin(), entries.end(), [](const STFolderEntry &a, const STFolderEntry &b) {
            return nVmCompareStrings(a.path.c_str(), b.path.c_str(), kCompareLoose) < 0;
        });
    std::u16string out;
    bool bFirst = true;
    for (const STFolderEntry &entry : entries) {
        // Without bit 2 only mail folders are printed. The test comes before the separator, so a
        // skipped folder leaves no blank line.
        if (!(dwFlags & 2) && !IsMailFolderClass(entry.containerClass.c_str()))
            continue;
        if (!bFirst)
            out += u"\r\n";
        bFirst = false;
        out += entry.path;
        // Bit 4 adds a tab and the kind number: an inbox reads "Store\Inbox", a tab, then 3.
        if (dwFlags & 4) {
            std::string kind = std::to_string(entry.nKind);
            out += u"\t";
            out += std::u16string(kind.begin(), kind.end());
        }
    }
    // SetText answers 0 on success, which is turned into this method's 1.
    return text.SetText(out.c_str()) == 0 ? 1 : 0;
}

int CXMessagingSession::CreateFolderPath(const WCHAR *pszPath)
{
    if (!SelectStore())
        return 0;
    CXWideBuffer storeName, rest;
    SplitFirstComponent(pszPath, storeName, rest);
    /* A folder name holding a line break or a tab could never be listed (a listing is lines of
     * names, a tab before the kind): such a name is refused as the store refuses half a
     * surrogate pair, before any level is made. */
    for (const WCHAR *p = rest.Text(); *p; ++p) {
        if (*p == u'\r' || *p == u'\n' || *p == u'\t') {
            MapiCheckRaise(m_pError, MAPI_E_INVALID_PARAMETER, 0, nullptr, nullptr);
            return 0;
        }
    }
    // The store has to exist already; only the levels below it are created.
    IMAPIFolder *pReached = FindFolderByPath(storeName.Text());
    if (!pReached)
        return 0;
    std::u16string remaining = rest.Text();
    while (!remaining.empty()) {
        CXWideBuffer level, after;
        SplitFirstComponent(remaining.c_str(), level, after);
        remaining = after.Text();
        // Doubled backslashes give empty levels, which are skipped: "A\\B" yields "A", then an
        // empty level, then "B".
        if (level.IsEmpty())
            continue;
        IMAPIFolder *pNext = FindSubfolderByPath(pReached, level.Text());
        if (!pNext) {
            CXMapiContainer reached(pReached, m_pError);
            bool bMade = reached.CreateFolder(level.Text(), &pNext);
            /* Another program made the level between the look-up and the creation: the
             * path exists, which is what was asked, so the walk goes on in its folder. */
            if (!bMade && m_pError->GetSystemCode() == static_cast<DWORD>(MAPI_E_COLLISION))
                pNext = FindSubfolderByPath(pReached, level.Text());
            // Levels made earlier in the loop stay in the store when a later one fails; nothing is
            // rolled back.
            if (!pNext) {
                pReached->Release();
                return 0;
            }
        }
        // The parent is released only after its child has been found or made, and the child's
        // reference moves to pReached for the next round.
        pReached->Release();
        pReached = pNext;
    }
    pReached->Release();
    /* The probe of a missing level left its "not found" behind; the call succeeded. */
    m_pError->Reset();
    return 1;
}

int CXMessagingSession::DeleteFolderPath(const WCHAR *pszPath)
{
    if (!SelectStore())
        return 0;
    CXWideBuffer storeName, rest;
    SplitFirstComponent(pszPath, storeName, rest);
    // A path naming only a store is refused, so a store's root can never be the folder deleted.
    if (storeName.IsEmpty() || rest.IsEmpty()) {
        m_pError->SetError(&gstComponentDesc, MESS_ERR_BAD_FOLDER, pszPath ? pszPath : u"");
        return 0;
    }
    CXWideBuffer parentPath, leafName;
    // The parent path still begins with the store name, so FindFolderByPath can resolve it:
    // "Store\A" gives "Store" and "A".
    SplitLastComponent(pszPath, parentPath, leafName);
    IMAPIFolder *pParent = FindFolderByPath(parentPath.Text());
    if (!pParent)
        return 0;
    IMAPIFolder *pLeaf = FindSubfolderByPath(pParent, leafName.Text());
    if (!pLeaf) {
        pParent->Release();
        return 0;
    }
    CXMapiContainer parent(pParent, m_pError);
    CXMapiProp leaf(pLeaf, m_pError);
    // The wrapper made above holds its own reference on the parent, which is still needed for the
    // delete or copy below.
    pParent->Release();
    int nResult = 0;
    CXSharedString leafId;
    IMAPIFolder *pWaste = nullptr;
    // The wastebasket is opened before the choice is made, so if it cannot be found nothing is
    // deleted and the answer is 0.
    if (leaf.GetProp(PR_ENTRYID) && leaf.Binary(0, leafId) && (pWaste = OpenStoreFolder(PR_IPM_WASTEBASKET_ENTRYID))) {
        // Deletion has two stages: a folder already under the wastebasket is deleted with its
        // subtree, while one from elsewhere is passed to CopyFolder with the wastebasket as its
        // destination.
        if (IsInWastebasket(pLeaf))
            nResult = parent.DeleteFolder(BinaryOf(leafId), kDeleteFolderFlags);
        else
            nResult = parent.CopyFolder(BinaryOf(leafId), pWaste, true, true);
        pWaste->Release();
    }
    leaf.FreeValues();
    pLeaf->Release();
    return nResult;
}

int CXMessagingSession::CurrentFolderPath(CXSharedString &text)
{
    if (!SelectStore())
        return 0;
    if (!m_mail.EnsureFolder())
        return 0;
    // Folder returns a counted reference, so it is released once the path has been built. The
    // caller's text changes only on success.
    IMAPIFolder *pFolder = m_mail.Container().Folder();
    if (!pFolder)
        return 0;
    CXWideBuffer path;
    int ok = GetFolderPath(pFolder, path, nullptr);
    pFolder->Release();
    if (ok)
        text.SetText(path.Text());
    return ok;
}

int CXMessagingSession::CountMessages(DWORD *pdwCount)
{
    if (!SelectStore())
        return 0;
    if (!m_mail.EnsureFolder())
        return 0;
    IMAPIFolder *pFolder = m_mail.Container().Folder();
    if (!pFolder)
        return 0;
    // A separate view does the counting, so the rows and search of m_mail stay as they are. It
    // needs this session as owner because Open refuses to run without one, and the attached folder
    // keeps EnsureFolder from opening the default one.
    CXMailView view(m_pError);
    view.SetOwner(this);
    view.Container().Attach(pFolder);
    pFolder->Release();
    int ok = view.Open(u"IPM.Note", nullptr);
    /* The view keeps the notes only: its rows are the count the walk will see. */
    if (ok && pdwCount)
        *pdwCount = view.Table().RowCount();
    view.Close();
    return ok;
}
