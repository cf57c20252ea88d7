/*
 * The contacts client's operations (see ContactsClient.h).
 */
#include "ContactsClient.h"

#include "CalendarClient.h"
#include "ConnexionSettings.h"
#include "FrameworkXml.h"
#include "GglArgs.h"
#include "GglDesc.h"
#include "GglOperations.h"
#include "GglVmRoutines.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpTables.h"
#include "XmlVmRoutines.h"

#include <vector>

namespace {

// The range error carries the position of the refused argument as its text, the group error the
// title that was looked up.
enum : DWORD { ERR_GGL_CONTACTS_RANGE = 600006, ERR_GGL_GROUP_NOT_FOUND = 600032 };

bool bErrorSet(CXError *pError) { return pError->GetErrorId() != 0; }

// Returned after a failed login or lookup, so the program gets a typed array to walk while the
// failure itself stays in pError.
IXVmArray *EmptyContacts(IXVmCall *pCall, CXError *pError)
{
    return VmNewObjectArray(pCall, pError, dwGglTypeId(GGLT_CONTACT));
}

IXVmArray *EmptyGroups(IXVmCall *pCall, CXError *pError)
{
    return VmNewObjectArray(pCall, pError, dwGglTypeId(GGLT_GROUPE_CONTACT));
}

std::u16string ChildText(CXXmlComplexElement *p, const char *pszName)
{
    IXXmlElement *pChild = p->GetChild(pszName, 0);
    CXSharedString text;
    // A read failure goes into this local error object and is dropped. The caller sees an empty
    // text and its own error stays as it was.
    CXError local(&gstComponentDesc);
    if (pChild && !pChild->GetText(&text, &local))
        text.Release();
    return text.pszText();
}

/* Sends a prepared contacts request; the machine's array of the answer's contacts, or null. */
IXVmArray *ContactsFetch(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, CXHttpRequest &request)
{
    CXHttpResponse response;
    // SendGet's outcome is judged by pError alone, so the caller must pass an error object that is
    // still clear. An old error would look like a failed request.
    pConnexion->SendGet(response, request, pCall, pError);
    if (bErrorSet(pError))
        return nullptr;
    IXXmlDocument *pDoc = response.GetFeedDocument(pError);
    if (!pDoc)
        return nullptr;
    IXXmlNode *pRoot = pDoc->GetNode(0);
    IXXmlElement *pFeed = pRoot ? ContactFeedFactory(pRoot, XMLKIND_ELEMENT, nullptr, "feed") : nullptr;
    IXVmArray *pArray = nullptr;
    if (pFeed) {
        // The array is built while the feed is still held, because the entry list belongs to the
        // feed. The feed, the root and the document each give back their reference afterwards, on
        // the path without a feed too.
        pArray = VmNewObjectArrayFrom(pFeed->GetOuter()->FindChild("entry"), dwGglTypeId(GGLT_CONTACT), pCall, pError);
        pFeed->Release();
    }
    if (pRoot)
        pRoot->Release();
    pDoc->Release();
    return pArray;
}

/* Does the group text name the group by its id URL ("http://" in any case)? */
bool bGroupIdUrl(const WCHAR *pszGroup)
{
    // Only the first seven characters are cut out for the comparison. The size test below refuses
    // shorter texts, so a group titled "http" is looked up as a title.
    const std::u16string prefix(pszGroup, std::min<size_t>(std::char_traits<char16_t>::length(pszGroup), 7));
    return prefix.size() == 7 && bXmlSoftEquals(prefix.c_str(), u"http://");
}

/* The first group of the feed whose child of that name softly equals the text, or null. */
gglGroupeContact *FindGroup(CXContactGroupFeed *pFeed, const char *pszChild, const WCHAR *pszText)
{
    // The result is borrowed from the feed: no reference is added, so it must be used, or given an
    // owner, before the feed is released. A null feed or one without entries gives null, and of
    // several matching groups the first in the feed wins.
    CXXmlElementList *pEntries = pFeed ? pFeed->FindChild("entry") : nullptr;
    for (DWORD n = 0; pEntries && n < pEntries->Count(); ++n) {
        auto *pGroup = static_cast<gglGroupeContact *>(pEntries->At(n)->GetOuter());
        if (bXmlSoftEquals(ChildText(pGroup, pszChild).c_str(), pszText))
            return pGroup;
    }
    return nullptr;
}

std::vector<std::u16string> MembershipHrefs(gglContact *pContact)
{
    std::vector<std::u16string> hrefs;
    CXXmlElementList *pList = pContact->FindChild(kContactMembership);
    for (DWORD n = 0; pList && n < pList->Count(); ++n) {
        CXSharedString text;
        CXError local(&gstComponentDesc);
        // An unreadable membership still adds an empty text. Leaving it out would shift the later
        // hrefs, and ContactsListGroups uses their position as the array index.
        if (!pList->At(n)->GetText(&text, &local))
            text.Release();
        hrefs.emplace_back(text.pszText());
    }
    return hrefs;
}

} // namespace

IXVmArray *ContactsList(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszGroup,
                        int nFirstIndex, int nCount)
{
    if (!pConnexion->EnsureLogin(CONTACTS_SERVICE, pCall, pError))
        return EmptyContacts(pCall, pError);
    // The login comes before this test, so a failed login hides a bad range. The first index
    // counts from 1, and a count of 0 is valid: it asks for everything.
    if (nFirstIndex < 1 || nCount < 0) {
        pError->SetError(&gstComponentDesc, ERR_GGL_CONTACTS_RANGE, nFirstIndex < 1 ? u"3" : u"4");
        return nullptr;
    }
    CXHttpRequest request(CONTACTS_SERVICE, ServiceUrl(CONTACTS_SERVICE, CONTACTS_FEED_PATH).c_str(), MIME_CODE_ATOM);
    // Index 1 is the feed's start, so the parameter is left out. For example, first index 51 and
    // count 25 send start-index=51 and max-results=25.
    if (nFirstIndex > 1)
        request.AddIntParam(u"start-index", nFirstIndex);
    // No count is sent as a very large limit, because leaving max-results out would let the
    // service apply its own page size.
    if (nCount == 0)
        request.AddParam(u"max-results", u"1000000000");
    else
        request.AddIntParam(u"max-results", nCount);
    const WCHAR *pszWanted = pszGroup ? pszGroup : u"";
    if (*pszWanted) {
        std::u16string id = pszWanted;
        // The feed filters by group id only. A title therefore costs one more request, for the
        // groups feed, before the contacts are asked for.
        if (!bGroupIdUrl(pszWanted)) {
            id = ContactsGroupIdByTitle(pConnexion, pCall, pError, pszWanted);
            // An unknown title must stop here: going on with an empty id would not ask for the
            // group the program named.
            if (bErrorSet(pError))
                return EmptyContacts(pCall, pError);
        }
        request.AddParam(u"group", id.c_str());
    }
    return ContactsFetch(pConnexion, pCall, pError, request);
}

IXVmArray *ContactsQuery(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszQuery)
{
    if (!pConnexion->EnsureLogin(CONTACTS_SERVICE, pCall, pError))
        return EmptyContacts(pCall, pError);
    std::u16string url = ServiceUrl(CONTACTS_SERVICE, CONTACTS_FEED_PATH);
    // The program's text becomes the whole query part, so "q=club" gives the feed path followed by
    // "?q=club". No start-index or max-results is added; the program states its own. A null or
    // empty text requests the plain feed.
    if (pszQuery && *pszQuery) {
        CXWideBuffer query;
        CalendarSafeQuery(pszQuery, query);
        url += u'?';
        url += query.Text() ? query.Text() : u"";
    }
    CXHttpRequest request(CONTACTS_SERVICE, url.c_str(), MIME_CODE_ATOM);
    return ContactsFetch(pConnexion, pCall, pError, request);
}

// Does not log in by itself: the operations that call it have run EnsureLogin before. The caller
// owns the one reference returned and must release it.
CXContactGroupFeed *ContactsLoadGroupsFeed(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    const std::u16string url = ServiceUrl(CONTACTS_SERVICE, CONTACT_GROUPS_FEED_PATH);
    CXHttpRequest request(CONTACTS_SERVICE, url.c_str(), MIME_CODE_ATOM);
    // The whole list is asked for at once, since a group beyond the first page would otherwise be
    // reported as not found.
    request.AddParam(u"max-results", u"1000000000");
    CXHttpResponse response;
    pConnexion->SendGet(response, request, pCall, pError);
    if (bErrorSet(pError))
        return nullptr;
    /* Another status than 200 is 600005 as for every other feed: a refused or failed groups
     * request must not pass for an account without groups. */
    IXXmlDocument *pDoc = response.GetFeedDocument(pError);
    if (!pDoc)
        return nullptr;
    IXXmlNode *pRoot = pDoc->GetNode(0);
    IXXmlElement *pFeed = pRoot ? ContactGroupFeedFactory(pRoot, XMLKIND_ELEMENT, nullptr, "feed") : nullptr;
    if (pRoot)
        pRoot->Release();
    pDoc->Release();
    return pFeed ? static_cast<CXContactGroupFeed *>(pFeed->GetOuter()) : nullptr;
}

std::u16string ContactsGroupIdByTitle(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError,
                                      const WCHAR *pszTitle)
{
    CXContactGroupFeed *pFeed = ContactsLoadGroupsFeed(pConnexion, pCall, pError);
    if (bErrorSet(pError)) {
        if (pFeed)
            pFeed->Release();
        return std::u16string();
    }
    const WCHAR *pszWanted = pszTitle ? pszTitle : u"";
    gglGroupeContact *pGroup = FindGroup(pFeed, "title", pszWanted);
    // The id is copied out before the feed is released below, because pGroup lives inside that
    // feed.
    std::u16string id = pGroup ? ChildText(pGroup, "id") : std::u16string();
    // A null feed with a clear error ends here as well, since FindGroup then finds nothing.
    if (!pGroup)
        pError->SetError(&gstComponentDesc, ERR_GGL_GROUP_NOT_FOUND, pszWanted);
    if (pFeed)
        pFeed->Release();
    return id;
}

IXVmArray *ContactsListAllGroups(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    if (!pConnexion->EnsureLogin(CONTACTS_SERVICE, pCall, pError))
        return EmptyGroups(pCall, pError);
    CXContactGroupFeed *pFeed = ContactsLoadGroupsFeed(pConnexion, pCall, pError);
    if (!pFeed)
        return EmptyGroups(pCall, pError);
    IXVmArray *pArray = VmNewObjectArrayFrom(pFeed->FindChild("entry"), dwGglTypeId(GGLT_GROUPE_CONTACT), pCall, pError);
    pFeed->Release();
    return pArray;
}

IXVmArray *ContactsListGroups(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglContact *pContact)
{
    if (!pConnexion->EnsureLogin(CONTACTS_SERVICE, pCall, pError))
        return EmptyGroups(pCall, pError);
    // The memberships are read before any request for the groups. A null contact, or one in no
    // group, gets an empty array without the groups feed being loaded.
    const std::vector<std::u16string> hrefs = pContact ? MembershipHrefs(pContact) : std::vector<std::u16string>();
    if (hrefs.empty())
        return EmptyGroups(pCall, pError);
    CXContactGroupFeed *pFeed = ContactsLoadGroupsFeed(pConnexion, pCall, pError);
    if (bErrorSet(pError)) {
        if (pFeed)
            pFeed->Release();
        return EmptyGroups(pCall, pError);
    }
    const DWORD dwTypeId = dwGglTypeId(GGLT_GROUPE_CONTACT);
    IXVmArray *pArray = pCall ? pCall->NewObject(1, dwTypeId) : nullptr;
    // The array has one place per membership, not per group found. An array that cannot be
    // initialised is released at once, and the loop below then does nothing.
    if (pArray && !pArray->Init(dwTypeId, 1, int(hrefs.size()), pCall, pError)) {
        pArray->Release(pCall);
        pArray = nullptr;
    }
    for (size_t n = 0; pArray && n < hrefs.size(); ++n) {
        gglGroupeContact *pGroup = FindGroup(pFeed, "id", hrefs[n].c_str());
        // The place stays unset and the index moves on. With three memberships of which the second
        // matches no group, indexes 0 and 2 are filled and 1 holds no object.
        if (!pGroup)
            continue;
        /* The group outlives the feed through the array. */
        pGroup->SetOwner(pGroup);
        if (!pArray->SetAt(pGroup->VmFacing(), int(n), pError))
            break;
    }
    if (pFeed)
        pFeed->Release();
    return pArray;
}

int ContactsSaveContact(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglContact *pContact)
{
    if (!pConnexion->EnsureLogin(CONTACTS_SERVICE, pCall, pError))
        return 0;
    if (!pContact) {
        pError->SetError(&gstComponentDesc, ERR_GGL_NO_ALTERNATE_LINK, u"2");
        return 0;
    }
    // The order matters: BeforeUpdate first writes the program's group array into the memberships,
    // then QueueSave queues the entry, then Execute sends the queue. Queued earlier, the save
    // could miss the group changes.
    pContact->BeforeUpdate(pError);
    pContact->QueueSave();
    pContact->PendingChanges().Execute(pConnexion, pCall, pError);
    return bErrorSet(pError) ? 0 : 1;
}

int ContactsCommitGroup(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglGroupeContact *pGroup)
{
    if (!pConnexion->EnsureLogin(CONTACTS_SERVICE, pCall, pError))
        return 0;
    if (!pGroup) {
        pError->SetError(&gstComponentDesc, ERR_GGL_NO_ALTERNATE_LINK, u"2");
        return 0;
    }
    // Nothing is queued here, unlike for a contact: only changes the group has already collected
    // are sent. A group without pending changes has nothing to send.
    pGroup->PendingChanges().Execute(pConnexion, pCall, pError);
    return bErrorSet(pError) ? 0 : 1;
}

int ContactsDeleteContact(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError, gglContact *pContact)
{
    if (!pConnexion->EnsureLogin(CONTACTS_SERVICE, pFrame ? pFrame->pCall : nullptr, pError))
        return 0;
    // A null contact returns 0 without raising an error, whereas the save functions raise one. The
    // delete counts as done only if the call succeeded and the error is clear too.
    if (!pContact || !DeleteBoundObject(pConnexion, pFrame, pError, pContact))
        return 0;
    return bErrorSet(pError) ? 0 : 1;
}

int ContactsDeleteGroup(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError, gglGroupeContact *pGroup)
{
    if (!pConnexion->EnsureLogin(CONTACTS_SERVICE, pFrame ? pFrame->pCall : nullptr, pError))
        return 0;
    if (!pGroup || !DeleteBoundObject(pConnexion, pFrame, pError, pGroup))
        return 0;
    return bErrorSet(pError) ? 0 : 1;
}

/* ---- The language functions ------------------------------------------------------------------ */

namespace {

// With code 0x09 the number is read from the 64-bit member and narrowed to int; other codes use
// the 32-bit member.
int IntArg(const STGglArg &arg) { return arg.dwCode == 0x09 ? int(arg.n64) : arg.n32; }

} // namespace

bool bRunContactsOperation(STGglOpCall *pCall)
{
    // True means the operation belongs to this client, not that it succeeded. Without a connection
    // the operation is still claimed but its result is left untouched. Lists are returned in
    // pResult, saves and deletes in nResult.
    if (!pCall)
        return false;
    CXError *pError = static_cast<CXError *>(pCall->pError);
    gglConnexion *pConnexion = ConnexionArg(pCall->pObject);
    const STGglArg *a = pCall->aArgs;
    switch (pCall->eOp) {
    // Both forms share one call, with defaults for the arguments not given: no group, first index
    // 1 and count 0, which lists all contacts.
    case GGLOP_ContactsListNoGroup:
    case GGLOP_ContactsList:
        if (pConnexion)
            pCall->pResult = ContactsList(pConnexion, pCall->pCall, pError, pCall->nArgs > 0 ? TextArg(a[0]) : u"",
                                          pCall->nArgs > 1 ? IntArg(a[1]) : 1, pCall->nArgs > 2 ? IntArg(a[2]) : 0);
        return true;
    case GGLOP_ContactsQuery:
        if (pConnexion)
            pCall->pResult = ContactsQuery(pConnexion, pCall->pCall, pError, TextArg(a[0]));
        return true;
    case GGLOP_ContactsListAllGroups:
        if (pConnexion)
            pCall->pResult = ContactsListAllGroups(pConnexion, pCall->pCall, pError);
        return true;
    case GGLOP_ContactsListGroups:
        if (pConnexion)
            pCall->pResult = ContactsListGroups(pConnexion, pCall->pCall, pError, ObjectArg<gglContact>(a[0]));
        return true;
    case GGLOP_ContactsSaveContact:
        if (pConnexion)
            pCall->nResult = ContactsSaveContact(pConnexion, pCall->pCall, pError, ObjectArg<gglContact>(a[0]));
        return true;
    case GGLOP_ContactsCommitGroup:
        if (pConnexion)
            pCall->nResult = ContactsCommitGroup(pConnexion, pCall->pCall, pError, ObjectArg<gglGroupeContact>(a[0]));
        return true;
    case GGLOP_ContactsDeleteContact:
        if (pConnexion)
            pCall->nResult = ContactsDeleteContact(pConnexion, pCall->pFrame, pError, ObjectArg<gglContact>(a[0]));
        return true;
    case GGLOP_ContactsDeleteGroup:
        if (pConnexion)
            pCall->nResult = ContactsDeleteGroup(pConnexion, pCall->pFrame, pError, ObjectArg<gglGroupeContact>(a[0]));
        return true;
    default:
        return false;
    }
}
