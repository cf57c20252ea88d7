/*
 * The contacts service's element classes (see ContactElements.h): registries in the service's
 * row order and the class feeds where new entries are posted.
 */
#include "ContactElements.h"

#include "ConnexionSettings.h"
#include "GglDesc.h"

#include <new>
#include <string>
#include <vector>

namespace {

// Defines the contacts service's elements: registry tables tie child names to factories, and the
// factories build, bind and load the matching objects. Kind attributes and memberships compare
// themselves with their XML node on commit and skip the write when it already says the same. A
// contact also keeps a machine array of its group hrefs, built on first use. That array and the
// membership elements are two copies of one list: the array is written back before an insert or
// update, and refilled from the memberships after the answer is parsed.
constexpr DWORD E = XMLKIND_ELEMENT;
constexpr DWORD A = XMLKIND_ATTRIBUTE;

// Declared early because CXKindAttribute returns these factories, while their definitions need the
// finished class.
IXXmlElement *KindRelFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *KindBooleanFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);

/* The kind elements' rel, protocol and primary attributes: what the node holds is left alone
 * when it already stands for the value ("...#WORK" for the work index, "true" for 1).  Without
 * this, reading a loaded contact and saving it unchanged would send an update that only
 * respells those attributes. */
template <class Base, bool Rel>
class CXKindAttribute final : public Base {
public:
    // Returns 0 with the node untouched when it already holds the value. An absent attribute, or
    // one without a node yet, has nothing to compare and goes straight to the base commit.
    int Commit(CXError *pError) override
    {
        if (this->bPresent() && this->Node() && bNodeHoldsValue(pError))
            return 0;
        return Base::Commit(pError);
    }
    PFN_XML_FACTORY Factory() const override { return Rel ? KindRelFactory : KindBooleanFactory; }

private:
    // Compares by meaning rather than spelling. A boolean's node text is turned into a number and
    // matched with m_value; a rel's node text is matched, ignoring case, with the text the current
    // index stands for. If the index has no text, or GetText fails, the answer is false, so the
    // base commit deals with it and reports on the caller's error object instead of the local one.
    bool bNodeHoldsValue(CXError *pError)
    {
        CXSharedString utf8, current;
        this->GetNodeValue(&utf8);
        if (!utf8.pbGet())
            return false;
        XmlUtf16FromUtf8(&current, reinterpret_cast<const char *>(utf8.pbGet()));
        if (!Rel)
            return nXmlNumberRule(current.pszText()) == this->m_value;
        CXSharedString text;
        CXError local(&gstComponentDesc);
        return this->GetText(&text, &local) && *text.pszText() && _wcsicmp(current.pszText(), text.pszText()) == 0;
    }
};

IXXmlElement *MembershipFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);

/* A membership whose node already holds its href is not written again (an unchanged contact
 * then sends nothing). */
class CXContactMembership final : public CXGroupMembershipInfo {
public:
    // Unlike the kind attributes, the href comparison respects case: an href differing only in
    // case is written again. A missing node, a missing href or a failed GetText falls through to
    // the normal commit.
    int Commit(CXError *pError) override
    {
        IXXmlNode *pNode = Node();
        const char *pszHref = pNode && bPresent() ? pNode->GetAttribute("href") : nullptr;
        if (pszHref) {
            CXSharedString current, text;
            CXError local(&gstComponentDesc);
            XmlUtf16FromUtf8(&current, pszHref);
            if (GetText(&text, &local) && wcscmp(current.pszText(), text.pszText()) == 0)
                return 0;
        }
        return CXGroupMembershipInfo::Commit(pError);
    }
    PFN_XML_FACTORY Factory() const override { return MembershipFactory; }
};

// Shared body of the three value factories. The result of Load is not looked at, so a factory
// returns null only when allocation or Init fails; load errors stay in the local error object.
template <class T>
IXXmlElement *MakeValue(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName)
{
    T *pElement = new (std::nothrow) T();
    if (!pElement)
        return nullptr;
    if (!pElement->Init(pNode, nKind, pOwner, pszName)) {
        // The element is reference counted, so a failed Init gives up the creation reference
        // rather than deleting the object.
        pElement->Release();
        return nullptr;
    }
    CXError local(&gstComponentDesc);
    pElement->Load(&local);
    return pElement->AsNode();
}

IXXmlElement *KindRelFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName)
{
    return MakeValue<CXKindAttribute<CXXmlRelAttribute, true>>(pNode, nKind, pOwner, pszName);
}

IXXmlElement *MembershipFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName)
{
    return MakeValue<CXContactMembership>(pNode, nKind, pOwner, pszName);
}

IXXmlElement *KindBooleanFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName)
{
    return MakeValue<CXKindAttribute<CXXmlBooleanElement, false>>(pNode, nKind, pOwner, pszName);
}

// Takes the row count from the array's type, so adding a row to a registry needs no separate count
// to be updated.
template <size_t N> constexpr DWORD Rows(const gstChildDef (&)[N]) { return DWORD(N); }

/* The two feeds share every row but the last (their entry class). */
#define CONTACT_FEED_HEAD                                                                                      \
    {"id", XmlStringFactory, E}, {"updated", XmlDateTimeFactory, E}, {"category", XmlCategoryFactory, E},      \
        {"title", XmlTextConstructFactory, E}, {"link", XmlLinkFactory, E}, {"author", XmlAuteurFactory, E},   \
        {"generator", XmlGeneratorFactory, E}, {"openSearch:totalResults", XmlIntegerFactory, E},              \
        {"openSearch:startIndex", XmlIntegerFactory, E}, {"openSearch:itemsPerPage", XmlIntegerFactory, E}

const gstChildDef kContactFeedRows[] = {CONTACT_FEED_HEAD, {"entry", ContactFactory, E}};
const gstChildDef kGroupFeedRows[] = {CONTACT_FEED_HEAD, {"entry", GroupeContactFactory, E}};
#undef CONTACT_FEED_HEAD

// The membership row must name the local MembershipFactory: its class is the one that leaves an
// unchanged href alone. The order of these rows is the service's order and should be kept when a
// row is added.
const gstChildDef kContactRows[] = {
    {"id", XmlStringFactory, E},
    {"updated", XmlDateTimeFactory, E},
    {"category", XmlCategoryFactory, E},
    {"content", XmlContentFactory, E},
    {"link", XmlLinkFactory, E},
    {"title", XmlTextConstructFactory, E},
    {kContactEmail, EmailFactory, E},
    {kContactIm, MessagerieFactory, E},
    {kContactPhone, TelephoneFactory, E},
    {kContactAddress, AdressePostaleFactory, E},
    {kContactOrganization, SocieteFactory, E},
    {kContactMembership, MembershipFactory, E},
};

const gstChildDef kGroupRows[] = {
    {"id", XmlStringFactory, E},      {"updated", XmlDateTimeFactory, E}, {"category", XmlCategoryFactory, E},
    {"content", XmlContentFactory, E}, {"link", XmlLinkFactory, E},       {"title", XmlTextConstructFactory, E},
};

const gstChildDef kEmailRows[] = {
    {"address", XmlStringFactory, A},
    {"label", XmlStringFactory, A},
    {"rel", KindRelFactory, A},
    {"primary", KindBooleanFactory, A},
};

const gstChildDef kImRows[] = {
    {"address", XmlStringFactory, A}, {"label", XmlStringFactory, A},  {"rel", KindRelFactory, A},
    {"protocol", KindRelFactory, A},   {"primary", KindBooleanFactory, A},
};

// Here the name and the title are child elements (E), while label, rel and primary are attributes
// (A) of the organization itself.
const gstChildDef kOrganizationRows[] = {
    {"label", XmlStringFactory, A},     {"rel", KindRelFactory, A},          {"primary", KindBooleanFactory, A},
    {"gd:orgName", XmlStringFactory, E}, {"gd:orgTitle", XmlStringFactory, E},
};

// The number has no row because it is the element's own text, not a child; the postal address
// below works the same way.
const gstChildDef kPhoneRows[] = {
    {"label", XmlStringFactory, A},
    {"rel", KindRelFactory, A},
    {"uri", XmlStringFactory, A},
    {"primary", KindBooleanFactory, A},
};

const gstChildDef kAddressRows[] = {
    {"label", XmlStringFactory, A},
    {"rel", KindRelFactory, A},
    {"primary", KindBooleanFactory, A},
};

/* A kind element's factory: the class with its registry, bound and loaded like every other. */
template <typename T, size_t N>
IXXmlElement *MakeKind(const gstChildDef (&rows)[N], PFN_XML_FACTORY pfnSelf, IXXmlNode *pNode, int nKind,
                       CXXmlComplexElement *pOwner, const char *pszName)
{
    // The kind classes receive their registry and their own factory as constructor arguments, so
    // each public factory must pass its own name along with the matching rows.
    T *pElement = new (std::nothrow) T(rows, DWORD(N), pfnSelf);
    if (!pElement)
        return nullptr;
    if (!pElement->Init(pNode, nKind, pOwner, pszName)) {
        pElement->Release();
        return nullptr;
    }
    CXError local(&gstComponentDesc);
    pElement->Load(&local);
    return pElement->AsNode();
}

} // namespace

/* ---- Factories ------------------------------------------------------------------------------- */

IXXmlElement *ContactFeedFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXContactFeed>(n, k, o, psz);
}
IXXmlElement *ContactGroupFeedFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXContactGroupFeed>(n, k, o, psz);
}
IXXmlElement *ContactFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglContact>(n, k, o, psz);
}
IXXmlElement *GroupeContactFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglGroupeContact>(n, k, o, psz);
}
IXXmlElement *EmailFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeKind<gglEmail>(kEmailRows, EmailFactory, n, k, o, psz);
}
IXXmlElement *MessagerieFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeKind<gglMessagerieInstantanee>(kImRows, MessagerieFactory, n, k, o, psz);
}
IXXmlElement *SocieteFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeKind<gglSociete>(kOrganizationRows, SocieteFactory, n, k, o, psz);
}
IXXmlElement *TelephoneFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeKind<gglTelephone>(kPhoneRows, TelephoneFactory, n, k, o, psz);
}
IXXmlElement *AdressePostaleFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeKind<gglAdressePostale>(kAddressRows, AdressePostaleFactory, n, k, o, psz);
}

/* ---- Entries and feeds ----------------------------------------------------------------------- */

void ContactsServiceUrl(const WCHAR *pszPath, CXSharedString *pUrl)
{
    pUrl->AssignN(ServiceUrl(CONTACTS_SERVICE, pszPath).c_str(), -1);
}

namespace {

/* The hrefs of the contact's memberships, in order. */
std::vector<std::u16string> MembershipHrefs(CXXmlComplexElement *pContact)
{
    // A membership whose text cannot be read gives an empty entry instead of being skipped, so
    // position n here is always element n of the list. A contact without a membership list gives
    // an empty vector.
    std::vector<std::u16string> hrefs;
    CXXmlElementList *pList = pContact->FindChild(kContactMembership);
    for (DWORD n = 0; pList && n < pList->Count(); ++n) {
        CXSharedString text;
        CXError local(&gstComponentDesc);
        if (!pList->At(n)->GetText(&text, &local))
            text.Release();
        hrefs.emplace_back(text.pszText());
    }
    return hrefs;
}

/* The array's texts; an element the array cannot give as text reads as the empty text. */
std::vector<std::u16string> ArrayTexts(IXVmArray *pArray, void *pError)
{
    // Each text is copied into a string of its own, so the result stays valid when the array is
    // resized or refilled afterwards.
    std::vector<std::u16string> texts;
    const int nCount = pArray->Count();
    for (int n = 0; n < nCount; ++n) {
        const WCHAR *psz = nullptr;
        texts.emplace_back(pArray->GetTextAt(n, &psz, pError) && psz ? psz : u"");
    }
    return texts;
}

/* Sizes the array to the texts and stores them; false when the machine refuses. */
bool FillArray(IXVmArray *pArray, const std::vector<std::u16string> &texts, IXVmCall *pCall, void *pError)
{
    // The resize comes first so that every index written below exists. If a later SetTextAt is
    // refused, the array already has its new size and the earlier texts.
    if (!pArray->Resize(int(texts.size()), pCall, pError))
        return false;
    for (size_t n = 0; n < texts.size(); ++n)
        if (!pArray->SetTextAt(int(n), texts[n].c_str(), pError))
            return false;
    return true;
}

bool WriteHrefs(gglContact *pContact, const std::vector<std::u16string> &hrefs)
{
    // These pointers reach into the strings of hrefs, which must stay unchanged until
    // WriteMemberships returns.
    std::vector<const WCHAR *> pointers;
    for (const std::u16string &href : hrefs)
        pointers.push_back(href.c_str());
    return pContact->WriteMemberships(pointers.data(), DWORD(pointers.size()));
}

} // namespace

/* The language types answer the machine through their language part (arrays of them too). */
gglContact::gglContact() : CXXmlBoundEntry(kContactRows, Rows(kContactRows)), CXXmlLanguageParts(this)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
}
gglContact::~gglContact() { DropGroups(); }
PFN_XML_FACTORY gglContact::GetFactory() const { return ContactFactory; }
void gglContact::OwnFeedUrl(CXSharedString *pUrl) { ContactsServiceUrl(CONTACTS_FEED_PATH, pUrl); }

// The program can edit the array it got from GetGroups without calling the setter, so those edits
// are brought into the memberships just before the entry is sent. The result is 0 when they could
// not be written.
int gglContact::BeforeInsert(CXError *) { return WriteGroupsBack() ? 1 : 0; }
int gglContact::BeforeUpdate(CXError *) { return WriteGroupsBack() ? 1 : 0; }

void gglContact::ParseCreatedAnswer(const CXHttpResponse *pResponse, gglConnexion *pConnexion)
{
    CXXmlBoundEntry::ParseCreatedAnswer(pResponse, pConnexion);
    // Must follow the base call: the array is refilled from the memberships as they stand once the
    // answer has been parsed.
    RefreshGroups();
}

void gglContact::ParseOkAnswer(const CXHttpResponse *pResponse)
{
    CXXmlBoundEntry::ParseOkAnswer(pResponse);
    RefreshGroups();
}

// Calls the base CopyFrom on purpose. The contact's own version would drop the groups array and
// take the answer's, and the array the program already holds would no longer belong to this
// contact.
void gglContact::ReloadFrom(CXXmlComplexElement *pAnswer) { CXXmlBoundEntry::CopyFrom(pAnswer); }

void gglContact::CopyFrom(CXXmlComplexElement *pOther)
{
    if (!pOther || pOther == this)
        return;
    CXXmlBoundEntry::CopyFrom(pOther);
    auto *pContact = dynamic_cast<gglContact *>(pOther);
    if (!pContact)
        return;
    // The reference is taken before DropGroups because both contacts may already share one array,
    // and dropping first could release its last reference. After the copy both contacts point at
    // the same array, so an edit through one shows in the other.
    if (pContact->m_pGroups)
        pContact->m_pGroups->AddRef();
    DropGroups();
    m_pGroups = pContact->m_pGroups;
    m_pGroupsCall = pContact->m_pGroupsCall;
    m_bGroupsBuilt = pContact->m_bGroupsBuilt;
}

void gglContact::Clear()
{
    CXXmlBoundEntry::Clear();
    DropGroups();
}

void gglContact::DropGroups()
{
    // Release needs a machine call, and the destructor and Clear have none to offer, so the call
    // kept when the array was built is used. Resetting the built flag makes the next access build
    // a fresh array from the memberships.
    if (m_pGroups)
        m_pGroups->Release(m_pGroupsCall);
    m_pGroups = nullptr;
    m_pGroupsCall = nullptr;
    m_bGroupsBuilt = false;
}

// Builds the array once, from the current memberships. A call is needed only for that first build;
// later ones return at once, even with a null pCall.
bool gglContact::BuildGroups(IXVmCall *pCall, void *pError)
{
    if (m_bGroupsBuilt)
        return true;
    if (!pCall)
        return false;
    IXVmArray *pArray = pCall->NewObject(0, VMARRAY_TEXT_ELEMENTS);
    if (!pArray)
        return false;
    if (!pArray->Init(VMARRAY_TEXT_ELEMENTS, 0, 0, pCall, pError) ||
        !FillArray(pArray, MembershipHrefs(this), pCall, pError)) {
        pArray->Release(pCall);
        return false;
    }
    // The members are set only after the array is completely filled, so a failure leaves the
    // contact as it was and the next access tries again. The contact keeps the reference that came
    // with the new object.
    m_pGroups = pArray;
    m_pGroupsCall = pCall;
    m_bGroupsBuilt = true;
    return true;
}

IXVmArray *gglContact::GetGroups(IXVmCall *pCall, void *pError)
{
    if (!BuildGroups(pCall, pError))
        return nullptr;
    // This reference is for the caller, who must release it; the contact holds its own separately.
    m_pGroups->AddRef();
    return m_pGroups;
}

int gglContact::SetGroups(IXVmArray *pArray, IXVmCall *pCall, void *pError)
{
    if (!BuildGroups(pCall, pError))
        return 0;
    // A null array changes nothing and counts as success. The contact's own array, handed back
    // after edits in place, only needs writing back to the memberships.
    if (!pArray || pArray == m_pGroups)
        return pArray ? (WriteGroupsBack() ? 1 : 0) : 1;
    // A foreign array is copied, not adopted: its texts replace the memberships, then refill the
    // contact's own array, so a program holding that one sees the new groups. With groups "a" and
    // "b", setting an array holding just "b" leaves one membership and shrinks the held array to
    // one text.
    const std::vector<std::u16string> texts = ArrayTexts(pArray, pError);
    if (!WriteHrefs(this, texts))
        return 0;
    return FillArray(m_pGroups, texts, pCall, pError) ? 1 : 0;
}

// An array that was never built cannot have been edited, so there is nothing to write and the
// result is true.
bool gglContact::WriteGroupsBack()
{
    if (!m_bGroupsBuilt || !m_pGroups)
        return true;
    const std::vector<std::u16string> texts = ArrayTexts(m_pGroups, nullptr);
    // Equal lists leave the membership elements and their nodes alone. Order counts: "a", "b"
    // against "b", "a" is a difference and rewrites them all.
    if (texts == MembershipHrefs(this))
        return true;
    return WriteHrefs(this, texts);
}

void gglContact::RefreshGroups()
{
    // Refills the same array object rather than building another, so references the program holds
    // stay current. The outcome is not reported, since the callers return nothing.
    if (m_bGroupsBuilt && m_pGroups)
        FillArray(m_pGroups, MembershipHrefs(this), m_pGroupsCall, nullptr);
}

// Replaces the whole membership list instead of patching it. The old elements go first, so a
// failure while creating the new ones leaves only those made so far.
bool gglContact::WriteMemberships(const WCHAR *const *ppszHrefs, DWORD nCount)
{
    CXXmlElementList *pList = EnsureChildList(kContactMembership);
    if (!pList)
        return false;
    // Runs from the last index down because each removal shortens the list. With three memberships
    // n takes 2, 1, 0; the test happens before the decrement, so the unsigned counter never enters
    // the body wrapped around.
    for (DWORD n = pList->Count(); n-- > 0;) {
        IXXmlNode *pNode = static_cast<CXXmlElement *>(pList->At(n))->Node();
        // The node is detached while the element is still in the list, as it is reached through
        // that element; removing the element alone is not relied on to take its XML away.
        if (pNode)
            pNode->Detach();
        pList->RemoveAt(n);
    }
    for (DWORD n = 0; n < nCount; ++n) {
        IXXmlElement *pMembership = CreateChild(kContactMembership);
        if (!pMembership)
            return false;
        CXError local(&gstComponentDesc);
        // A null href is stored as an empty text, so the number of memberships still equals
        // nCount.
        if (!pMembership->SetText(ppszHrefs[n] ? ppszHrefs[n] : u"", &local))
            return false;
    }
    return true;
}

gglGroupeContact::gglGroupeContact() : CXXmlBoundEntry(kGroupRows, Rows(kGroupRows)), CXXmlLanguageParts(this)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
}
PFN_XML_FACTORY gglGroupeContact::GetFactory() const { return GroupeContactFactory; }
void gglGroupeContact::OwnFeedUrl(CXSharedString *pUrl) { ContactsServiceUrl(CONTACT_GROUPS_FEED_PATH, pUrl); }

// Both feeds call their entries "entry"; the registry passed here decides the class, gglContact
// for this feed and gglGroupeContact for the group feed.
CXContactFeed::CXContactFeed() : CXXmlComplexElement(kContactFeedRows, Rows(kContactFeedRows)) {}
PFN_XML_FACTORY CXContactFeed::GetFactory() const { return ContactFeedFactory; }

CXContactGroupFeed::CXContactGroupFeed() : CXXmlComplexElement(kGroupFeedRows, Rows(kGroupFeedRows)) {}
PFN_XML_FACTORY CXContactGroupFeed::GetFactory() const { return ContactGroupFeedFactory; }
