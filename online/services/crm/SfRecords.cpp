/*
 * The partner service's records (see SfRecords.h): the child registries in the service's
 * order, one factory per type, the property kinds the accessors use, and the sObject's loading,
 * child creation and fields by name.
 */
#include "SfRecords.h"

#include "FrameworkXml.h"
#include "GglDesc.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// The one kind used by the rows below; sfObjet::Load hands it on to the row's factory as nKind.
constexpr DWORD E = XMLKIND_ELEMENT;

// Declared ahead because the R rows take the address of RecordFactory<n> before its body, which
// needs BindRecord, can appear.
template <int N>
IXXmlElement *RecordFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);

// Each macro builds one gstChildDef from a name, the factory for that kind of value and E. They
// are undefined right after the tables, so the one-letter names cannot disturb later code.
#define S(name) {name, XmlStringFactory, E}
#define B(name) {name, XmlBooleanFactory, E}
#define I(name) {name, XmlIntegerFactory, E}
#define D(name) {name, XmlDateTimeFactory, E}
#define R(name, n) {name, RecordFactory<n>, E}

const gstChildDef kInfoSessionRows[] = {
    S(kSfMetadataServerUrl), B(kSfPasswordExpired), B(kSfSandbox), S(kSfServerUrl),
    S(kSfSessionId),         S(kSfUserId),          R(kSfUserInfo, GGLT_SF_INFO_UTILISATEUR),
};
const gstChildDef kInfoUserRows[] = {
    B(kSfAccessibilityMode), S(kSfCurrencySymbol),  S(kSfOrgDefaultCurrency),  B(kSfOrgHasPersonAccounts),
    S(kSfOrganizationId),    B(kSfOrgMultiCurrency), S(kSfOrganizationName),   S(kSfProfileId),
    S(kSfRoleId),            S(kSfUserDefaultCurrency), S(kSfUserEmail),       S(kSfUserFullName),
    S(kSfUserId),            S(kSfUserLanguage),    S(kSfUserLocale),          S(kSfUserName),
    S(kSfUserTimeZone),      S(kSfUserType),        S(kSfUserUiSkin),
};
const gstChildDef kErreurRows[] = {S(kSfFields), S(kSfMessage), S(kSfStatusCode)};
// The errors row names another record type, so each error is built as a record with kErreurRows as
// its own children, where the S and B rows make plain values.
const gstChildDef kSauvegardeRows[] = {B(kSfCreated), R(kSfErrors, GGLT_SF_ERREUR), S(kSfId), B(kSfSuccess)};
/* delete, emptyRecycleBin and undelete answer alike. */
const gstChildDef kIdResultRows[] = {R(kSfErrors, GGLT_SF_ERREUR), S(kSfId), B(kSfSuccess)};
const gstChildDef kDeconnecteRows[] = {R(kSfErrors, GGLT_SF_ERREUR), B(kSfSuccess)};
const gstChildDef kConvertitRows[] = {
    S(kSfAccountId), S(kSfContactId), R(kSfErrors, GGLT_SF_ERREUR), S(kSfLeadId), S(kSfOpportunityId), B(kSfSuccess),
};
const gstChildDef kFusionneRows[] = {
    R(kSfErrors, GGLT_SF_ERREUR), S(kSfId), S(kSfMergedRecordIds), B(kSfSuccess), S(kSfUpdatedRelatedIds),
};
const gstChildDef kTraitementRows[] = {
    S(kSfActorIds), S(kSfEntityId), R(kSfErrors, GGLT_SF_ERREUR), S(kSfInstanceId), S(kSfInstanceStatus),
    S(kSfNewWorkitemIds), B(kSfSuccess),
};
// Rows that hold sObjects use SfObjetFactory and not R: a plain CXSfRecord would lack sfObjet's
// handling of fields that no registry lists.
const gstChildDef kRequeteRows[] = {B(kSfDone), {kSfRecords, SfObjetFactory, E}, I(kSfSize), S(kSfQueryLocator)};
const gstChildDef kRechercheRows[] = {{kSfSearchRecords, SfObjetFactory, E}};
const gstChildDef kRechModifieRows[] = {S(kSfIds), D(kSfLatestDateCovered)};
const gstChildDef kRechSupprimeRows[] = {
    R(kSfDeletedRecords, GGLT_SF_ENR_SUPPRIME), D(kSfEarliestDateAvailable), D(kSfLatestDateCovered),
};
const gstChildDef kEnrSupprimeRows[] = {D(kSfDeletedDate), S(kSfId)};
const gstChildDef kConversionRows[] = {
    S(kSfAccountId),  S(kSfContactId),         S(kSfConvertedStatus), B(kSfDoNotCreateOpportunity),
    S(kSfLeadId),     S(kSfOpportunityName),   B(kSfOverwriteLeadSource), S(kSfOwnerId),
    B(kSfSendNotificationEmail),
};
const gstChildDef kReqFusionneRows[] = {{kSfMasterRecord, SfObjetFactory, E}, S(kSfRecordToMergeIds)};
const gstChildDef kSoumissionRows[] = {S(kSfObjectId), S(kSfComments), S(kSfNextApproverIds)};
const gstChildDef kTacheRows[] = {S(kSfAction), S(kSfWorkitemId), S(kSfComments), S(kSfNextApproverIds)};
// Only these three children of an sObject are fixed. Any other name is one of its fields, which
// sfObjet::Load and sfObjet::CreateChild turn into string elements.
const gstChildDef kObjetRows[] = {S(kSfType), S(kSfFieldsToNull), S(kSfObjectIdField)};

#undef S
#undef B
#undef I
#undef D
#undef R

// Ties a type number to its child rows and to the factory that builds it. A new record type needs
// an entry in kRegistries, or RegistryOf finds nothing and no record of it can be made.
struct STSfRegistry {
    int nType;
    const gstChildDef *pRows;
    DWORD nRows;
    PFN_XML_FACTORY pfnFactory;
};

// Takes the length from the array's type, so nRows follows when a row is added to or removed from
// a table.
template <size_t N>
constexpr DWORD Count(const gstChildDef (&)[N])
{
    return DWORD(N);
}

#define ROW(type, rows) {type, rows, Count(rows), RecordFactory<type>}
// The search goes by number, so the order of entries is free. Three result types share
// kIdResultRows, yet each has its own RecordFactory instance and so keeps its own type number.
// GGLT_SF_OBJET is written out by hand because ROW would give it the plain record factory.
const STSfRegistry kRegistries[] = {
    ROW(GGLT_SF_INFO_SESSION, kInfoSessionRows),  ROW(GGLT_SF_INFO_UTILISATEUR, kInfoUserRows),
    {GGLT_SF_OBJET, kObjetRows, Count(kObjetRows), SfObjetFactory},
    ROW(GGLT_SF_ERREUR, kErreurRows),             ROW(GGLT_SF_RES_SUPPRIME, kIdResultRows),
    ROW(GGLT_SF_RES_VIDE, kIdResultRows),         ROW(GGLT_SF_ENR_SUPPRIME, kEnrSupprimeRows),
    ROW(GGLT_SF_RES_RECH_SUPPRIME, kRechSupprimeRows), ROW(GGLT_SF_RES_SAUVEGARDE, kSauvegardeRows),
    ROW(GGLT_SF_RES_RECH_MODIFIE, kRechModifieRows), ROW(GGLT_SF_RES_REQUETE, kRequeteRows),
    ROW(GGLT_SF_RES_DECONNECTE, kDeconnecteRows),  ROW(GGLT_SF_CONVERSION, kConversionRows),
    ROW(GGLT_SF_RES_CONVERTIT, kConvertitRows),    ROW(GGLT_SF_RES_FUSIONNE, kFusionneRows),
    ROW(GGLT_SF_REQ_FUSIONNE, kReqFusionneRows),   ROW(GGLT_SF_RES_TRAITEMENT, kTraitementRows),
    ROW(GGLT_SF_REQ_SOUMISSION, kSoumissionRows),  ROW(GGLT_SF_REQ_TACHE, kTacheRows),
    ROW(GGLT_SF_RES_RECHERCHE, kRechercheRows),    ROW(GGLT_SF_RES_RESTAURE, kIdResultRows),
};
#undef ROW

const STSfRegistry *RegistryOf(int nType)
{
    for (const STSfRegistry &row : kRegistries)
        if (row.nType == nType)
            return &row;
    return nullptr;
}

/* Binds and loads a new record the way every factory does; its interface, or null. */
IXXmlElement *BindRecord(CXSfRecord *pRecord, IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner,
                         const char *pszName)
{
    if (!pRecord)
        return nullptr;
    // A record that cannot be initialised is given up here by its only reference, so the caller
    // gets null and has nothing to release.
    if (!pRecord->Init(pNode, nKind, pOwner, pszName)) {
        pRecord->Release();
        return nullptr;
    }
    // Load reports into a local error object and its result is not looked at: the record is
    // returned whatever Load says. With a null node, as from SfNewRecord, an sfObjet simply stays
    // empty.
    CXError local(&gstComponentDesc);
    pRecord->Load(&local);
    return pRecord->AsNode();
}

// The factory signature has no room for a type number, so it is fixed at compile time, giving one
// function per type.
template <int N>
IXXmlElement *RecordFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName)
{
    return BindRecord(new (std::nothrow) CXSfRecord(N), pNode, nKind, pOwner, pszName);
}

// Plain ASCII ranges, independent of locale. Digits, '-' and '.' may follow but not begin a name.
bool bNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool bNameChar(char c) { return bNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

} // namespace

/* ---- CXSfRecord ------------------------------------------------------------------------------ */

CXSfRecord::CXSfRecord(int nTypeNumber)
    : CXXmlBoundEntry(RegistryOf(nTypeNumber) ? RegistryOf(nTypeNumber)->pRows : nullptr,
                      RegistryOf(nTypeNumber) ? RegistryOf(nTypeNumber)->nRows : 0),
      CXXmlLanguageParts(this), m_nTypeNumber(nTypeNumber)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
    /* Nothing stores a record through it: its changes go only as an operation's argument, and
     * a result's records stay the program's to change and order when the result ends. */
    m_bStored = false;
}

// Goes through the registry, so an sObject answers with SfObjetFactory and a record made from it
// is an sfObjet again.
PFN_XML_FACTORY CXSfRecord::GetFactory() const { return SfRecordFactoryOf(m_nTypeNumber); }

// Looks the list up without creating it: reading a missing list gives an empty text and leaves the
// record unchanged.
CXSharedString CXSfRecord::GetListText(const char *pszChild)
{
    CXSharedString text;
    CXXmlElementList *pList = FindChild(pszChild);
    if (pList)
        JoinTexts(pList, &text);
    return text;
}

// Replaces the whole list. Null and empty text both mean an empty list.
void CXSfRecord::SetListText(const char *pszChild, const WCHAR *pszText)
{
    const bool bEmpty = !pszText || !*pszText;
    CXXmlElementList *pList = FindChild(pszChild);
    // Emptying what is already missing or empty stops here, before EnsureChildList could add a
    // list and before a save is queued.
    if (bEmpty && (!pList || pList->Count() == 0))
        return;
    if (!pList)
        pList = EnsureChildList(pszChild);
    if (!pList)
        return;
    // The old elements go first; without this the new lines would be appended to them.
    pList->Clear();
    /* The lines are written under the list's name. */
    AddLinesAsElements(pszText, pList);
    QueueSave();
}

// Creates the child when it is missing, so asking for it can change the record. The dynamic_cast
// gives null for a child that is a plain value and not a record.
CXSfRecord *CXSfRecord::ChildRecord(const char *pszChild)
{
    IXXmlElement *pChild = GetOrCreateChild(pszChild, 0);
    if (!pChild)
        return nullptr;
    return dynamic_cast<CXSfRecord *>(static_cast<CXXmlElement *>(pChild));
}

// Never creates the child. A missing child, one of another class, an absent value and zero all
// read as false, so the caller cannot tell them apart.
bool CXSfRecord::GetFlag(const char *pszChild)
{
    IXXmlElement *pChild = GetChild(pszChild, 0);
    auto *pValue = pChild ? dynamic_cast<CXXmlIntegerElement *>(static_cast<CXXmlElement *>(pChild)) : nullptr;
    return pValue && !pValue->IsAbsent() && pValue->m_value != 0;
}

// Creates the child when needed and sets it through its text form, true or false, where GetFlag
// reads the parsed number.
void CXSfRecord::SetFlag(const char *pszChild, bool bValue)
{
    IXXmlElement *pChild = GetOrCreateChild(pszChild, 0);
    if (!pChild)
        return;
    CXError local(&gstComponentDesc);
    pChild->SetText(bValue ? u"true" : u"false", &local);
    QueueSave();
}

/* ---- sfObjet --------------------------------------------------------------------------------- */

sfObjet::sfObjet() : CXSfRecord(GGLT_SF_OBJET) {}

// Lets an sObject hold names outside its registry. Registered names go to the base class, which
// picks the factory from the row; any other name becomes a string element with no node behind it.
IXXmlElement *sfObjet::CreateChild(const char *pszName)
{
    if (!pszName || !*pszName)
        return nullptr;
    if (FindDescriptor(nullptr, pszName))
        return CXSfRecord::CreateChild(pszName);
    IXXmlElement *pChild = XmlStringFactory(nullptr, XMLKIND_ELEMENT, this, pszName);
    if (!pChild || !AddChild(pszName, pChild))
        return nullptr;
    return pChild;
}

// Returns 1 in every case, also without a node. For children X, kSfType, kSfObjectIdField,
// kSfObjectIdField, Y, the three registered ones are added during the walk, then X and Y, and last
// the second id is removed.
int sfObjet::Load(CXError *)
{
    if (!m_pNode)
        return 1;
    /* One walk of the node: the registry's children are added as they come, the fields after
     * them (in document order), as a registry load followed by a walk for the rest would add
     * them, without reading every child twice. */
    struct STField {
        IXXmlNode *pNode;
        const char *pszName;
    };
    // Each entry keeps the reference that GetChild handed out until the second loop releases it.
    std::vector<STField> fields;
    for (int i = 0;; ++i) {
        IXXmlNode *pChild = m_pNode->GetChild(i);
        if (!pChild)
            break;
        // Nodes that are not elements, and elements without a name, are released and skipped.
        const char *pszLocal = pChild->GetType() == XMLNODE_ELEMENT ? pChild->GetLocalName() : nullptr;
        if (!pszLocal || !*pszLocal) {
            pChild->Release();
            continue;
        }
        IXXmlNamespace *pNs = pChild->GetNamespace();
        // The row found belongs to the static tables, so the namespace can be released before the
        // row is used.
        const gstChildDef *pRow = FindDescriptor(pNs ? pNs->GetPrefix() : nullptr, pszLocal);
        if (pNs)
            pNs->Release();
        if (pRow) {
            // The child is stored under the registry's own name, not the node's text, so that name
            // outlives the node.
            AddChild(pRow->pszName, pRow->pfnFactory(pChild, int(pRow->dwFlag), this, pRow->pszName));
            pChild->Release();
        } else {
            fields.push_back({pChild, pszLocal});
        }
    }
    for (const STField &field : fields) {
        AddChild(field.pszName, XmlStringFactory(field.pNode, XMLKIND_ELEMENT, this, field.pszName));
        // The name came from the node, so the node is released only after the factory and AddChild
        // have used both.
        field.pNode->Release();
    }
    /* The service sends the id twice: one is the record's. */
    if (CXXmlElementList *pIds = FindChild(kSfObjectIdField))
        while (pIds->Count() > 1)
            pIds->RemoveAt(pIds->Count() - 1);
    return 1;
}

// Reads the first child of that name and never creates one. A null or unknown name raises
// ERR_GGL_SF_NO_SUCH_FIELD when an error object is given, and fails either way.
DWORD sfObjet::GetField(const char *pszName, CXSharedString *pText, CXError *pError)
{
    IXXmlElement *pChild = pszName ? GetChild(pszName, 0) : nullptr;
    if (!pChild) {
        CXWideBuffer name;
        // The error takes wide text while field names are narrow, hence the conversion from code
        // page 1252. A null name is reported as an empty one.
        name.AssignAnsi(pszName ? pszName : "", -1, 1252);
        if (pError)
            pError->SetError(&gstComponentDesc, ERR_GGL_SF_NO_SUCH_FIELD, name.Text());
        return SF_FIELD_FAILED;
    }
    CXError local(&gstComponentDesc);
    pChild->GetText(pText, &local);
    return SF_FIELD_OK;
}

// The name is checked before anything is created, so a refused name leaves the record as it was.
// Null text is written as empty text.
DWORD sfObjet::SetField(const char *pszName, const WCHAR *pszText, CXError *pError)
{
    if (!bSfFieldNameAllowed(pszName)) {
        if (pError)
            pError->SetError(&gstComponentDesc, ERR_GGL_BAD_PARAMETER, u"1");
        return SF_FIELD_FAILED;
    }
    IXXmlElement *pChild = GetOrCreateChild(pszName, 0);
    if (!pChild)
        return SF_FIELD_FAILED;
    CXError local(&gstComponentDesc);
    // When the text is refused, a child just created above stays in the record, but no save is
    // queued.
    if (!pChild->SetText(pszText ? pszText : u"", pError ? pError : &local))
        return SF_FIELD_FAILED;
    QueueSave();
    return SF_FIELD_OK;
}

// Ensures the field exists without touching its text: one already there keeps its value, and a new
// one is left as created.
DWORD sfObjet::SetFieldIfAbsent(const char *pszName, CXError *pError)
{
    if (!bSfFieldNameAllowed(pszName)) {
        if (pError)
            pError->SetError(&gstComponentDesc, ERR_GGL_BAD_PARAMETER, u"1");
        return SF_FIELD_FAILED;
    }
    return GetOrCreateChild(pszName, 0) ? SF_FIELD_OK : SF_FIELD_FAILED;
}

// Guards the names that become XML elements. Amount__c passes; 1st fails on its first character,
// and a:b on the colon, so a name cannot carry a prefix.
bool bSfFieldNameAllowed(const char *pszName)
{
    if (!pszName || !*pszName)
        return false;
    // The registered names are accepted as they stand, in exact case, before the character rules
    // apply.
    if (std::strcmp(pszName, kSfType) == 0 || std::strcmp(pszName, kSfObjectIdField) == 0 ||
        std::strcmp(pszName, kSfFieldsToNull) == 0)
        return true;
    if (!bNameStart(pszName[0]))
        return false;
    for (const char *p = pszName + 1; *p; ++p)
        if (!bNameChar(*p))
            return false;
    return true;
}

/* ---- Factories ------------------------------------------------------------------------------- */

PFN_XML_FACTORY SfRecordFactoryOf(int nTypeNumber)
{
    const STSfRegistry *pRow = RegistryOf(nTypeNumber);
    return pRow ? pRow->pfnFactory : nullptr;
}

// Uses the same factory path as loaded records, with no node, owner or name. An unknown type
// number gives null.
CXSfRecord *SfNewRecord(int nTypeNumber)
{
    PFN_XML_FACTORY pfn = SfRecordFactoryOf(nTypeNumber);
    IXXmlElement *pElement = pfn ? pfn(nullptr, XMLKIND_ELEMENT, nullptr, nullptr) : nullptr;
    return pElement ? SfRecordOf(pElement, nTypeNumber) : nullptr;
}

CXSfRecord *SfRecordOf(IXXmlElement *pElement, int nTypeNumber)
{
    // Only registered type numbers get past this test, which keeps the slot index below within the
    // record types.
    if (!pElement || !RegistryOf(nTypeNumber))
        return nullptr;
    // Zeroed first, so a slot that QueryClass does not fill reads as null, and an element of
    // another class gives null.
    CXXmlNodeInfo info{};
    pElement->QueryClass(&info);
    // Type number GGLT_SF_INFO_SESSION + 3 reads slot XMLCLASS_SF_FIRST + 3, so both numberings
    // must run in the same order. The slot is taken as CXXmlComplexElement first and then cast
    // down, because a class with several bases may have a different address for each.
    return static_cast<CXSfRecord *>(
        static_cast<CXXmlComplexElement *>(info.apSlots[XMLCLASS_SF_FIRST + (nTypeNumber - GGLT_SF_INFO_SESSION)]));
}

// Builds the subclass, so that BindRecord's Load call runs sfObjet::Load and picks up the free
// fields. A failed allocation reaches BindRecord as null and comes back as null.
IXXmlElement *SfObjetFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName)
{
    return BindRecord(new (std::nothrow) sfObjet(), pNode, nKind, pOwner, pszName);
}
