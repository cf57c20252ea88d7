/*
 * Fuzz target: a SOAP answer as the partner client reads it.  The input is the answer's UTF-8
 * text.  The answer element of "login" and of "query" is looked up under the SOAP body; when one
 * is found, its "result" children are walked with node operation 36, reading each one's name,
 * value and first children.  The text is also masked as the trace masks it.  Invariants: a node
 * comes back only with the error clear, and the only error is 600003; a body that holds a fault
 * gives no node and no error (the caller raises the fault); a well-formed answer stays
 * well-formed once masked, and pugixml then finds no password or session id element holding
 * anything but the mask; a run leaves no shared string and no XML object behind.
 *
 * The partner records: the answer's own operation (the first element of the body named
 * "<operation>Response") picks the result type; every element from its first "result" on is
 * loaded through that type's factory, as the client loads an array answer.  Each record's list
 * texts are read; an sObject's fields are enumerated (one pair per element of its lists) and it
 * is written back as "sObjects", which the XML manager must read again.
 */
#include "FuzzCheck.h"
#include "FrameworkXml.h"
#include "FuzzStringAllocator.h"
#include "FuzzXmlShop.h"
#include "GglDesc.h"
#include "SfRecords.h"
#include "SoapChannel.h"
#include "kpvmxml.h"

#include <pugixml.hpp>

#include <cstdint>
#include <cstring>
#include <string>

extern "C" long KpVm_LiveXmlObjects();

namespace {

enum : int { MAX_RESULTS = 10000 };

void WalkResults(IXXmlNode *pAnswer)
{
    IXXmlNode *pResult = pAnswer->FindChildElement("result", 0);
    int n = 0;
    while (pResult && n < MAX_RESULTS) {
        ++n;
        KP_FUZZ_CHECK(pResult->GetLocalName() != nullptr);
        KP_FUZZ_CHECK(pResult->GetValue() != nullptr);
        for (int i = 0; i < 4; ++i) {
            IXXmlNode *pChild = pResult->GetChild(i);
            if (!pChild)
                break;
            KP_FUZZ_CHECK(pChild->GetLocalName() != nullptr);
            pChild->GetValue();
            pChild->Release();
        }
        if (!pResult->MoveToNextElement(1, 0))
            break;
    }
    if (pResult)
        pResult->Release();
}

/* The result type of an operation's answer (sObjects for retrieve and anything unknown). */
int ResultType(const std::string &operation)
{
    static const struct {
        const char *pszOperation;
        int nType;
    } kTypes[] = {
        {"login", GGLT_SF_INFO_SESSION},          {"query", GGLT_SF_RES_REQUETE},
        {"queryAll", GGLT_SF_RES_REQUETE},        {"queryMore", GGLT_SF_RES_REQUETE},
        {"search", GGLT_SF_RES_RECHERCHE},        {"getUpdated", GGLT_SF_RES_RECH_MODIFIE},
        {"getDeleted", GGLT_SF_RES_RECH_SUPPRIME}, {"create", GGLT_SF_RES_SAUVEGARDE},
        {"update", GGLT_SF_RES_SAUVEGARDE},       {"upsert", GGLT_SF_RES_SAUVEGARDE},
        {"delete", GGLT_SF_RES_SUPPRIME},         {"undelete", GGLT_SF_RES_RESTAURE},
        {"emptyRecycleBin", GGLT_SF_RES_VIDE},    {"merge", GGLT_SF_RES_FUSIONNE},
        {"convertLead", GGLT_SF_RES_CONVERTIT},   {"process", GGLT_SF_RES_TRAITEMENT},
        {"invalidateSessions", GGLT_SF_RES_DECONNECTE},
    };
    for (const auto &row : kTypes)
        if (operation == row.pszOperation)
            return row.nType;
    return GGLT_SF_OBJET;
}

/* The operation whose response the body holds first ("" when there is none). */
std::string AnsweredOperation(const CXWideBuffer &text)
{
    IXXmlDocument *pDocument = text.Text() && text.Text()[0] ? XmlParseText(text.Text()) : nullptr;
    if (!pDocument)
        return std::string();
    std::string operation;
    IXXmlNode *pRoot = pDocument->GetNode(0);
    IXXmlNode *pBody = pRoot ? pRoot->FindChildElement("Body", 0) : nullptr;
    for (int i = 0; pBody && operation.empty(); ++i) {
        IXXmlNode *pChild = pBody->GetChild(i);
        if (!pChild)
            break;
        const std::string name = pChild->GetType() == XMLNODE_ELEMENT ? pChild->GetLocalName() : "";
        if (name.size() > 8 && name.compare(name.size() - 8, 8, "Response") == 0)
            operation = name.substr(0, name.size() - 8);
        pChild->Release();
    }
    for (IXXmlNode *p : {pBody, pRoot})
        if (p)
            p->Release();
    pDocument->Release();
    return operation;
}

void CheckRecord(CXSfRecord *pRecord, int nType)
{
    KP_FUZZ_CHECK(pRecord->TypeNumber() == nType);
    for (const char *pszList : {kSfIds, kSfFields, kSfMergedRecordIds, kSfFieldsToNull})
        pRecord->GetListText(pszList);
    if (nType != GGLT_SF_OBJET)
        return;
    auto *pObject = static_cast<sfObjet *>(pRecord);
    DWORD nElements = 0;
    for (DWORD i = 0; i < pObject->ListCount(); ++i)
        nElements += pObject->ListAt(i)->Count();
    KP_FUZZ_CHECK(pObject->HasFields() == (pObject->ListCount() > 0 ? 1 : 0));
    DWORD nPairs = 0;
    pObject->Enumerate([&](const char *pszName, const CXSharedString &) {
        KP_FUZZ_CHECK(pszName && *pszName);
        ++nPairs;
    });
    /* Every field of an answer is a string element: one pair each. */
    KP_FUZZ_CHECK(nPairs == nElements);
    if (CXXmlElementList *pIds = pObject->FindChild(kSfObjectIdField))
        KP_FUZZ_CHECK(pIds->Count() <= 1);
    CXXmlTextOutput out;
    if (XmlSerializeBoundElement(&out, "sObjects", pObject)) {
        IXXmlDocument *pAgain = XmlParseText(out.text.Text());
        KP_FUZZ_CHECK(pAgain != nullptr);
        if (pAgain)
            pAgain->Release();
    }
}

/* The answer's results loaded as the client loads them. */
void LoadRecords(const CXWideBuffer &text)
{
    const std::string operation = AnsweredOperation(text);
    if (operation.empty())
        return;
    CXError error(&gstComponentDesc);
    IXXmlNode *pResponse = SoapParseResponse(text.Text(), operation.c_str(), &error);
    if (!pResponse)
        return;
    const int nType = ResultType(operation);
    bool bStarted = false;
    for (int i = 0, n = 0; n < MAX_RESULTS; ++i) {
        IXXmlNode *pChild = pResponse->GetChild(i);
        if (!pChild)
            break;
        if (pChild->GetType() == XMLNODE_ELEMENT) {
            const char *pszLocal = pChild->GetLocalName();
            bStarted = bStarted || std::strcmp(pszLocal, "result") == 0;
            if (bStarted) {
                ++n;
                IXXmlElement *pElement = SfRecordFactoryOf(nType)(pChild, XMLKIND_ELEMENT, nullptr, pszLocal);
                CXSfRecord *pRecord = SfRecordOf(pElement, nType);
                KP_FUZZ_CHECK(pRecord != nullptr);
                if (pRecord)
                    CheckRecord(pRecord, nType);
                if (pElement)
                    pElement->Release();
            }
        }
        pChild->Release();
    }
    pResponse->Release();
}

bool bSecretName(const char *pszName)
{
    const char *pszColon = std::strrchr(pszName, ':');
    const char *pszLocal = pszColon ? pszColon + 1 : pszName;
    return std::strcmp(pszLocal, "password") == 0 || std::strcmp(pszLocal, "sessionId") == 0;
}

/* Read by an XML parser of its own: when the answer is a well-formed document (no "<" in an
 * attribute value, which pugixml would let through) without a document type declaration (SOAP allows none, and the masking reads one only as far as it
 * must to mask more, never less), the masked text is one too, and every password or session
 * id element in it holds nothing or the mask alone. */
void CheckMasked(const std::u16string &text, const std::u16string &masked)
{
    if (text.find(u"<!DOCTYPE") != std::u16string::npos)
        return;
    const unsigned nOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;
    pugi::xml_document original, after;
    if (!original.load_buffer(text.data(), text.size() * sizeof(char16_t), nOptions, pugi::encoding_utf16_le))
        return;
    /* pugixml takes a "<" inside an attribute value, which XML forbids; the masking reads it as
     * the start of a tag (and may mask more): such an answer is not the well-formed one. */
    struct LtInValue : pugi::xml_tree_walker {
        bool bFound = false;
        bool for_each(pugi::xml_node &node) override
        {
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
                bFound = bFound || std::strchr(a.value(), '<') != nullptr;
            return !bFound;
        }
    } lt;
    original.traverse(lt);
    if (lt.bFound)
        return;
    KP_FUZZ_CHECK(after.load_buffer(masked.data(), masked.size() * sizeof(char16_t), nOptions,
                                    pugi::encoding_utf16_le));
    struct Walker : pugi::xml_tree_walker {
        bool for_each(pugi::xml_node &node) override
        {
            if (node.type() != pugi::node_element || !bSecretName(node.name()))
                return true;
            pugi::xml_node child = node.first_child();
            KP_FUZZ_CHECK(!child || (child.type() == pugi::node_pcdata && !child.next_sibling() &&
                                     std::strcmp(child.value(), "********") == 0));
            return true;
        }
    } walker;
    after.traverse(walker);
}

/* What raises 600003: a text the XML manager does not take. */
bool bNotXml(const CXWideBuffer &text)
{
    if (!text.Text() || !text.Text()[0])
        return true;
    IXXmlDocument *pDocument = XmlParseText(text.Text());
    if (!pDocument)
        return true;
    pDocument->Release();
    return false;
}

void Run(const uint8_t *data, size_t size)
{
    CXWideBuffer text;
    if (size)
        text.AssignAnsi(reinterpret_cast<const char *>(data), int(size), CP_UTF8);
    for (const char *pszOperation : {"login", "query"}) {
        CXError error(&gstComponentDesc);
        bool bFault = false;
        IXXmlNode *pAnswer = SoapParseResponse(text.Text() ? text.Text() : u"", pszOperation, &error, &bFault);
        /* A body holding a fault answers no element and leaves the raising to the caller. */
        if (bFault)
            KP_FUZZ_CHECK(!pAnswer && error.GetState() == ERROR_STATE_CLEAR);
        if (pAnswer) {
            KP_FUZZ_CHECK(error.GetState() == ERROR_STATE_CLEAR);
            WalkResults(pAnswer);
            pAnswer->Release();
        } else {
            KP_FUZZ_CHECK(error.GetState() == ERROR_STATE_CLEAR || bNotXml(text));
        }
    }
    LoadRecords(text);
    CXWideBuffer masked(text.Text() ? text.Text() : u"");
    MaskSoapSecrets(masked);
    CheckMasked(text.Text() ? text.Text() : u"", masked.Text() ? masked.Text() : u"");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static kpfuzz::HeapAllocator allocator;
    static kpfuzz::XmlShop shop;
    if (size > (1u << 18))
        return 0;
    SetStringAllocator(&allocator);
    gpVmObjectFactory = &shop;
    Run(data, size);
    ShutdownXmlManager();
    KP_FUZZ_CHECK(KpVm_LiveXmlObjects() == 0);
    KP_FUZZ_CHECK(allocator.nLive == 0);
    return 0;
}
