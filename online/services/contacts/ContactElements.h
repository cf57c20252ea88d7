/*
 * The contacts service's element classes: the contacts feed and the groups feed, the contact
 * entry gglContact, the group entry gglGroupeContact and the five kind elements a contact
 * carries (gd:email, gd:im, gd:organization, gd:phoneNumber, gd:postalAddress).  A group
 * membership is CXGroupMembershipInfo of the element model (its value is the "href" attribute).
 *
 * A change to a kind element is handed to the contact that holds it (the complex element's
 * forwarding), so the contact's next save carries it; the feeds forward the same way, to
 * nothing.  The rel and protocol attributes are indexes into the element model's rel table,
 * one table for both.
 */
#ifndef KP_ONLINE_CONTACTELEMENTS_H
#define KP_ONLINE_CONTACTELEMENTS_H

#include "GglAuteur.h"
#include "GglTypeNames.h"
#include "GglTypeRegistry.h"
#include "XmlArrayAdapter.h"
#include "XmlBoundObject.h"
#include "XmlLanguageElement.h"

/* The contacts classes' service index (their login token). */
enum : int { CONTACTS_SERVICE = 2 };

/* Where new contacts and groups are posted, on the contacts service's host. */
#define CONTACTS_FEED_PATH u"/m8/feeds/contacts/default/full"
#define CONTACT_GROUPS_FEED_PATH u"/m8/feeds/groups/default/full"

/* A path on the contacts service's configured base ("BaseUrl2"); the path alone when the base
 * is not configured (the send then refuses it). */
void ContactsServiceUrl(const WCHAR *pszPath, CXSharedString *pUrl);

inline constexpr char kContactEmail[] = "gd:email";
inline constexpr char kContactIm[] = "gd:im";
inline constexpr char kContactPhone[] = "gd:phoneNumber";
inline constexpr char kContactAddress[] = "gd:postalAddress";
inline constexpr char kContactOrganization[] = "gd:organization";
inline constexpr char kContactMembership[] = "gContact:groupMembershipInfo";

/* The kind elements: language types over complex elements of the element model. */
template <DWORD TypeNumber> class CXContactKind final : public CXXmlComplexElement, public CXXmlLanguageParts {
public:
    CXContactKind(const gstChildDef *pRows, DWORD nRows, PFN_XML_FACTORY pfnFactory)
        : CXXmlComplexElement(pRows, nRows), CXXmlLanguageParts(this), m_pfnFactory(pfnFactory)
    {
        SetElementObject(CXXmlLanguageParts::ElementObject());
    }
    PFN_XML_FACTORY GetFactory() const override { return m_pfnFactory; }
    int GetServiceIndex() override { return CONTACTS_SERVICE; }
    DWORD Size() const override { return sizeof(CXContactKind); }
    DWORD ClassTypeId() const override { return dwGglTypeId(TypeNumber); }

private:
    PFN_XML_FACTORY m_pfnFactory;
};

/* The kind elements with a text of their own (the number, the address). */
template <DWORD TypeNumber> class CXContactValuedKind final : public CXXmlValuedComplexElement, public CXXmlLanguageParts {
public:
    CXContactValuedKind(const gstChildDef *pRows, DWORD nRows, PFN_XML_FACTORY pfnFactory)
        : CXXmlValuedComplexElement(pRows, nRows), CXXmlLanguageParts(this), m_pfnFactory(pfnFactory)
    {
        SetElementObject(CXXmlLanguageParts::ElementObject());
    }
    PFN_XML_FACTORY GetFactory() const override { return m_pfnFactory; }
    int GetServiceIndex() override { return CONTACTS_SERVICE; }
    int ClassSlot() const override { return -1; }
    DWORD Size() const override { return sizeof(CXContactValuedKind); }
    DWORD ClassTypeId() const override { return dwGglTypeId(TypeNumber); }

private:
    PFN_XML_FACTORY m_pfnFactory;
};

/* The French names are the language types'; the code spells them without accents. */
using gglEmail = CXContactKind<GGLT_EMAIL>;
using gglMessagerieInstantanee = CXContactKind<GGLT_MESSAGERIE>;
using gglSociete = CXContactKind<GGLT_SOCIETE>;
using gglTelephone = CXContactValuedKind<GGLT_TELEPHONE>;
using gglAdressePostale = CXContactValuedKind<GGLT_ADRESSE>;

class gglContact final : public CXXmlBoundEntry, public CXXmlLanguageParts {
public:
    gglContact();
    ~gglContact() override;
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return CONTACTS_SERVICE; }
    DWORD Size() const override { return sizeof(gglContact); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_CONTACT); }
    int IsNew() override { return GetChild("id", 0) ? 0 : 1; }
    void OwnFeedUrl(CXSharedString *pUrl) override;

    /* Before an insert or an update goes out, the group array the program left is written into
     * the membership children. */
    int BeforeInsert(CXError *pError) override;
    int BeforeUpdate(CXError *pError) override;
    /* The answers reload the entry, then the group array follows the reloaded memberships. */
    void ParseCreatedAnswer(const CXHttpResponse *pResponse, gglConnexion *pConnexion) override;
    void ParseOkAnswer(const CXHttpResponse *pResponse) override;
    /* An answer's entry replaces the children only: the program keeps its group array. */
    void ReloadFrom(CXXmlComplexElement *pAnswer) override;
    /* Copies the entry and shares the other contact's group array. */
    void CopyFrom(CXXmlComplexElement *pOther) override;
    /* Drops the children and the group array (the next use builds it again). */
    void Clear() override;

    /* The group memberships as the machine's array of texts (hrefs, in document order): one
     * array per contact, built on first use; a reference for the caller.  Null when the
     * machine gives no array. */
    IXVmArray *GetGroups(IXVmCall *pCall, void *pError);
    /* Replaces the memberships by the texts of the array and keeps a copy of them as the
     * contact's array.  Queues nothing: the next save sends them.  A null array changes nothing. */
    int SetGroups(IXVmArray *pArray, IXVmCall *pCall, void *pError);

    /* Replaces the group memberships by these hrefs, in order.  The old membership nodes leave
     * the bound entry too: otherwise a loaded contact's next update would send them again next
     * to the new ones.  Queues nothing by itself.  False when memory runs out (the memberships
     * made so far stay). */
    bool WriteMemberships(const WCHAR *const *ppszHrefs, DWORD nCount);

private:
    bool BuildGroups(IXVmCall *pCall, void *pError);
    /* The array's texts written into the memberships, unless they are the memberships already
     * (an unchanged contact then sends nothing). */
    bool WriteGroupsBack();
    /* The array refilled from the memberships (after an answer reloaded them). */
    void RefreshGroups();
    void DropGroups();

    IXVmArray *m_pGroups = nullptr;
    IXVmCall *m_pGroupsCall = nullptr; /* the interface the array came from, for its release */
    bool m_bGroupsBuilt = false;
};

class gglGroupeContact final : public CXXmlBoundEntry, public CXXmlLanguageParts {
public:
    gglGroupeContact();
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return CONTACTS_SERVICE; }
    DWORD Size() const override { return sizeof(gglGroupeContact); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_GROUPE_CONTACT); }
    int IsNew() override { return GetChild("id", 0) ? 0 : 1; }
    void OwnFeedUrl(CXSharedString *pUrl) override;
};

class CXContactFeed final : public CXXmlComplexElement {
public:
    CXContactFeed();
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return CONTACTS_SERVICE; }
};

class CXContactGroupFeed final : public CXXmlComplexElement {
public:
    CXContactGroupFeed();
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return CONTACTS_SERVICE; }
};

IXXmlElement *ContactFeedFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *ContactGroupFeedFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *ContactFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *GroupeContactFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *EmailFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *MessagerieFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *SocieteFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *TelephoneFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *AdressePostaleFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);

/* The contact's views over its kind elements (the phones' view serves both of its properties). */
using CXMessagerieArray = CXXmlArrayAdapter<gglMessagerieInstantanee, GGLT_MESSAGERIE, kContactIm>;
using CXTelephoneArray = CXXmlArrayAdapter<gglTelephone, GGLT_TELEPHONE, kContactPhone>;
using CXAdressePostaleArray = CXXmlArrayAdapter<gglAdressePostale, GGLT_ADRESSE, kContactAddress>;
using CXEmailArray = CXXmlArrayAdapter<gglEmail, GGLT_EMAIL, kContactEmail>;
using CXSocieteArray = CXXmlArrayAdapter<gglSociete, GGLT_SOCIETE, kContactOrganization>;

#endif /* KP_ONLINE_CONTACTELEMENTS_H */
