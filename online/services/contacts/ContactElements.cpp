/*
 * The contacts service's element classes (see ContactElements.h): registries in the service's
 * row order and the class feeds where new entries are posted.
 */
#include "ContactElements.h"

#include "GglDesc.h"

#include <new>

namespace {

constexpr DWORD E = XMLKIND_ELEMENT;
constexpr DWORD A = XMLKIND_ATTRIBUTE;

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
    {kContactMembership, XmlGroupMembershipFactory, E},
};

const gstChildDef kGroupRows[] = {
    {"id", XmlStringFactory, E},      {"updated", XmlDateTimeFactory, E}, {"category", XmlCategoryFactory, E},
    {"content", XmlContentFactory, E}, {"link", XmlLinkFactory, E},       {"title", XmlTextConstructFactory, E},
};

const gstChildDef kEmailRows[] = {
    {"address", XmlStringFactory, A},
    {"label", XmlStringFactory, A},
    {"rel", XmlRelFactory, A},
    {"primary", XmlBooleanFactory, A},
};

const gstChildDef kImRows[] = {
    {"address", XmlStringFactory, A}, {"label", XmlStringFactory, A},  {"rel", XmlRelFactory, A},
    {"protocol", XmlRelFactory, A},   {"primary", XmlBooleanFactory, A},
};

const gstChildDef kOrganizationRows[] = {
    {"label", XmlStringFactory, A},     {"rel", XmlRelFactory, A},          {"primary", XmlBooleanFactory, A},
    {"gd:orgName", XmlStringFactory, E}, {"gd:orgTitle", XmlStringFactory, E},
};

const gstChildDef kPhoneRows[] = {
    {"label", XmlStringFactory, A},
    {"rel", XmlRelFactory, A},
    {"uri", XmlStringFactory, A},
    {"primary", XmlBooleanFactory, A},
};

const gstChildDef kAddressRows[] = {
    {"label", XmlStringFactory, A},
    {"rel", XmlRelFactory, A},
    {"primary", XmlBooleanFactory, A},
};

/* A kind element's factory: the class with its registry, bound and loaded like every other. */
template <typename T, size_t N>
IXXmlElement *MakeKind(const gstChildDef (&rows)[N], PFN_XML_FACTORY pfnSelf, IXXmlNode *pNode, int nKind,
                       CXXmlComplexElement *pOwner, const char *pszName)
{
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

gglContact::gglContact() : CXXmlBoundEntry(kContactRows, Rows(kContactRows)), CXXmlLanguageParts(this) {}
PFN_XML_FACTORY gglContact::GetFactory() const { return ContactFactory; }
void gglContact::OwnFeedUrl(CXSharedString *pUrl) { pUrl->AssignN(CONTACTS_FEED_PATH, -1); }

bool gglContact::WriteMemberships(const WCHAR *const *ppszHrefs, DWORD nCount)
{
    CXXmlElementList *pList = EnsureChildList(kContactMembership);
    if (!pList)
        return false;
    for (DWORD n = pList->Count(); n-- > 0;) {
        IXXmlNode *pNode = static_cast<CXXmlElement *>(pList->At(n))->Node();
        if (pNode)
            pNode->Detach();
        pList->RemoveAt(n);
    }
    for (DWORD n = 0; n < nCount; ++n) {
        IXXmlElement *pMembership = CreateChild(kContactMembership);
        if (!pMembership)
            return false;
        CXError local(&gstComponentDesc);
        if (!pMembership->SetText(ppszHrefs[n] ? ppszHrefs[n] : u"", &local))
            return false;
    }
    return true;
}

gglGroupeContact::gglGroupeContact() : CXXmlBoundEntry(kGroupRows, Rows(kGroupRows)), CXXmlLanguageParts(this) {}
PFN_XML_FACTORY gglGroupeContact::GetFactory() const { return GroupeContactFactory; }
void gglGroupeContact::OwnFeedUrl(CXSharedString *pUrl) { pUrl->AssignN(CONTACT_GROUPS_FEED_PATH, -1); }

CXContactFeed::CXContactFeed() : CXXmlComplexElement(kContactFeedRows, Rows(kContactFeedRows)) {}
PFN_XML_FACTORY CXContactFeed::GetFactory() const { return ContactFeedFactory; }

CXContactGroupFeed::CXContactGroupFeed() : CXXmlComplexElement(kGroupFeedRows, Rows(kGroupFeedRows)) {}
PFN_XML_FACTORY CXContactGroupFeed::GetFactory() const { return ContactGroupFeedFactory; }
