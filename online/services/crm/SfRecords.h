/*
 * The records of the CRM partner service: the login result, the user information, errors, the
 * results of every operation, the request objects of merge, lead conversion and approval
 * processes, and the sObject record sfObjet, whose fields are whatever the service sends.
 *
 * Every record is a bound entry whose change queue is switched off: setting a property changes
 * the record and queues nothing, because records reach the service only as arguments of the
 * partner operations.  One class, CXSfRecord, serves the 21 fixed types (each with its own child
 * registry, factory and class slot, chosen by its type number); sfObjet derives from it and keeps
 * every child of an answer as a field.
 *
 * Field names are outside input both ways: a name the program gives becomes an element name of
 * a request, so only an unprefixed XML name (or one of the record's three own prefixed names) is
 * accepted; anything else is refused before a child is made.
 */
#ifndef KP_ONLINE_SFRECORDS_H
#define KP_ONLINE_SFRECORDS_H

#include "GglTypeNames.h"
#include "XmlArrayAdapter.h"
#include "XmlBoundObject.h"
#include "XmlLanguageElement.h"

/* The class slots of the records (one per type number from 80 to 100). */
enum : int { XMLCLASS_SF_FIRST = 110 };

/* Answers of the field operations. */
enum : DWORD { SF_FIELD_OK = 0, SF_FIELD_FAILED = 0x80000001u };

/* The child names the accessors and the operations use. */
#define SF_CHILD(id, text) inline constexpr char id[] = text;
SF_CHILD(kSfMetadataServerUrl, "metadataServerUrl")
SF_CHILD(kSfPasswordExpired, "passwordExpired")
SF_CHILD(kSfSandbox, "sandbox")
SF_CHILD(kSfServerUrl, "serverUrl")
SF_CHILD(kSfSessionId, "sessionId")
SF_CHILD(kSfUserId, "userId")
SF_CHILD(kSfUserInfo, "userInfo")
SF_CHILD(kSfAccessibilityMode, "accessibilityMode")
SF_CHILD(kSfCurrencySymbol, "currencySymbol")
SF_CHILD(kSfOrgDefaultCurrency, "orgDefaultCurrencyIsoCode")
SF_CHILD(kSfOrgHasPersonAccounts, "orgHasPersonAccounts")
SF_CHILD(kSfOrganizationId, "organizationId")
SF_CHILD(kSfOrgMultiCurrency, "organizationMultiCurrency")
SF_CHILD(kSfOrganizationName, "organizationName")
SF_CHILD(kSfProfileId, "profileId")
SF_CHILD(kSfRoleId, "roleId")
SF_CHILD(kSfUserDefaultCurrency, "userDefaultCurrencyIsoCode")
SF_CHILD(kSfUserEmail, "userEmail")
SF_CHILD(kSfUserFullName, "userFullName")
SF_CHILD(kSfUserLanguage, "userLanguage")
SF_CHILD(kSfUserLocale, "userLocale")
SF_CHILD(kSfUserName, "userName")
SF_CHILD(kSfUserTimeZone, "userTimeZone")
SF_CHILD(kSfUserType, "userType")
SF_CHILD(kSfUserUiSkin, "userUiSkin")
SF_CHILD(kSfFields, "fields")
SF_CHILD(kSfMessage, "message")
SF_CHILD(kSfStatusCode, "statusCode")
SF_CHILD(kSfCreated, "created")
SF_CHILD(kSfErrors, "errors")
SF_CHILD(kSfId, "id")
SF_CHILD(kSfSuccess, "success")
SF_CHILD(kSfAccountId, "accountId")
SF_CHILD(kSfContactId, "contactId")
SF_CHILD(kSfLeadId, "leadId")
SF_CHILD(kSfOpportunityId, "opportunityId")
SF_CHILD(kSfMergedRecordIds, "mergedRecordIds")
SF_CHILD(kSfUpdatedRelatedIds, "updatedRelatedIds")
SF_CHILD(kSfActorIds, "actorIds")
SF_CHILD(kSfEntityId, "entityId")
SF_CHILD(kSfInstanceId, "instanceId")
SF_CHILD(kSfInstanceStatus, "instanceStatus")
SF_CHILD(kSfNewWorkitemIds, "newWorkitemIds")
SF_CHILD(kSfDone, "done")
SF_CHILD(kSfRecords, "records")
SF_CHILD(kSfSize, "size")
SF_CHILD(kSfQueryLocator, "queryLocator")
SF_CHILD(kSfSearchRecords, "searchRecords")
SF_CHILD(kSfIds, "ids")
SF_CHILD(kSfLatestDateCovered, "latestDateCovered")
SF_CHILD(kSfDeletedRecords, "deletedRecords")
SF_CHILD(kSfEarliestDateAvailable, "earliestDateAvailable")
SF_CHILD(kSfDeletedDate, "deletedDate")
SF_CHILD(kSfConvertedStatus, "convertedStatus")
SF_CHILD(kSfDoNotCreateOpportunity, "doNotCreateOpportunity")
SF_CHILD(kSfOpportunityName, "opportunityName")
SF_CHILD(kSfOverwriteLeadSource, "overwriteLeadSource")
SF_CHILD(kSfOwnerId, "ownerId")
SF_CHILD(kSfSendNotificationEmail, "sendNotificationEmail")
SF_CHILD(kSfMasterRecord, "masterRecord")
SF_CHILD(kSfRecordToMergeIds, "recordToMergeIds")
SF_CHILD(kSfObjectId, "objectId")
SF_CHILD(kSfComments, "comments")
SF_CHILD(kSfNextApproverIds, "nextApproverIds")
SF_CHILD(kSfAction, "action")
SF_CHILD(kSfWorkitemId, "workitemId")
SF_CHILD(kSfType, "sf:type")
SF_CHILD(kSfFieldsToNull, "sf:fieldsToNull")
SF_CHILD(kSfObjectIdField, "sf:Id")
#undef SF_CHILD

/* A record of one of the partner types (type numbers 80, 81 and 83 to 100). */
class CXSfRecord : public CXXmlBoundEntry, public CXXmlLanguageParts {
public:
    /* A record of that type with its registry (an unknown number has none). */
    explicit CXSfRecord(int nTypeNumber);

    int TypeNumber() const { return m_nTypeNumber; }
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_SF_FIRST + (m_nTypeNumber - GGLT_SF_INFO_SESSION); }
    DWORD Size() const override { return sizeof(CXSfRecord); }
    DWORD ClassTypeId() const override { return dwGglTypeId(m_nTypeNumber); }

    /* No queue: a record's changes are sent only as an operation's argument. */
    CXXmlComplexElement *QueueSave() override { return this; }
    CXXmlComplexElement *QueueInsert(IXXmlElement *) override { return this; }
    CXXmlComplexElement *QueueDelete() override { return this; }
    CXXmlComplexElement *QueueInsertAtOwnFeed() override { return this; }
    void OwnFeedUrl(CXSharedString *pUrl) override { pUrl->Release(); }

    /* ---- The property kinds (the first child of the name) ---- */
    /* All children of the name joined with CR LF; empty when there are none. */
    CXSharedString GetListText(const char *pszChild);
    /* Replaces every child of the name by one string element per CR LF line.  An empty text on
     * a record without such children changes nothing. */
    void SetListText(const char *pszChild, const WCHAR *pszText);
    /* The child record of the name, made empty when absent (null when it cannot be made). */
    CXSfRecord *ChildRecord(const char *pszChild);
    /* The boolean child's value; false when absent. */
    bool GetFlag(const char *pszChild);
    void SetFlag(const char *pszChild, bool bValue);

protected:
    int m_nTypeNumber;
};

/* The sObject: its registry's three children, and every other element of an answer as a field
 * named by its local name. */
class sfObjet final : public CXSfRecord {
public:
    sfObjet();
    DWORD Size() const override { return sizeof(sfObjet); }

    /* A name without a registry row makes a string element of that name. */
    IXXmlElement *CreateChild(const char *pszName) override;
    /* The registry's children, then every other element as a field; one "sf:Id" is kept. */
    int Load(CXError *pError) override;

    /* ---- The fields by name (8-bit names) ---- */
    /* The first field's text: SF_FIELD_OK, or SF_FIELD_FAILED with 600046 naming it. */
    DWORD GetField(const char *pszName, CXSharedString *pText, CXError *pError);
    /* Stores the text in the field (made when absent): SF_FIELD_OK, or SF_FIELD_FAILED with
     * 600048 (parameter 1) for a name that cannot be an element name. */
    DWORD SetField(const char *pszName, const WCHAR *pszText, CXError *pError);
    /* Makes the field (empty) when it is absent; refused names as SetField. */
    DWORD SetFieldIfAbsent(const char *pszName, CXError *pError);
    /* 1 when the record holds any child. */
    int HasFields() const { return ListCount() > 0 ? 1 : 0; }
    /* Every child's name and text, in table order, one call per element; complex children are
     * skipped. */
    template <class Visit>
    void Enumerate(Visit visit);
};

/* True for a field name a request may carry: a letter or "_", then letters, digits, "_", "-"
 * or "."; or one of "sf:type", "sf:Id", "sf:fieldsToNull". */
bool bSfFieldNameAllowed(const char *pszName);

/* The registry factory of a type number (null for a number that is not a record type). */
PFN_XML_FACTORY SfRecordFactoryOf(int nTypeNumber);
/* A new empty record of a type (no node, no owner, no name), one reference; null on failure. */
CXSfRecord *SfNewRecord(int nTypeNumber);
/* The record of an element (through its class slot), or null. */
CXSfRecord *SfRecordOf(IXXmlElement *pElement, int nTypeNumber);

IXXmlElement *SfObjetFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);

/* The array views of the records' child lists. */
using CXSfErreurArray = CXXmlArrayAdapter<CXSfRecord, GGLT_SF_ERREUR, kSfErrors>;
using CXSfDeletedArray = CXXmlArrayAdapter<CXSfRecord, GGLT_SF_ENR_SUPPRIME, kSfDeletedRecords>;
using CXSfRecordsArray = CXXmlArrayAdapter<sfObjet, GGLT_SF_OBJET, kSfRecords>;
using CXSfSearchRecordsArray = CXXmlArrayAdapter<sfObjet, GGLT_SF_OBJET, kSfSearchRecords>;

template <class Visit>
void sfObjet::Enumerate(Visit visit)
{
    /* One error object for the walk: a text that cannot be read leaves it set, and it is
     * cleared for the next. */
    CXError local(&gstComponentDesc);
    for (DWORD i = 0; i < ListCount(); ++i) {
        CXXmlElementList *pList = ListAt(i);
        for (DWORD n = 0; n < pList->Count(); ++n) {
            IXXmlElement *pChild = pList->At(n);
            if (pChild->GetOuter())
                continue;
            CXSharedString text;
            if (!pChild->GetText(&text, &local) && local.GetState() != ERROR_STATE_CLEAR) {
                local.Clear();
                continue;
            }
            visit(pList->Name(), text);
        }
    }
}

#endif /* KP_ONLINE_SFRECORDS_H */
