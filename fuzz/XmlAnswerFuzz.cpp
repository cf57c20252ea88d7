/*
 * Fuzz target: a service's answer body as the online component binds it.  The input is decoded
 * from UTF-8, parsed by the component's XmlParseText on the stand-in machine's XML manager
 * (pugixml, built into the target) and loaded into a test feed whose entries know every
 * foundation registry and value class (a rel attribute included); the feed is committed, written
 * into a new document under the namespace declarations, and both documents are turned back into
 * UTF-8 text.  Invariants: every text written parses again, and a run leaves no shared string
 * and no XML object behind.
 */
#include "FrameworkXml.h"
#include "FuzzCheck.h"
#include "FuzzStringAllocator.h"
#include "FuzzXmlShop.h"
#include "GglAuteur.h"
#include "XmlManager.h"
#include "kpvmxml.h"

#include <cstdint>

extern "C" long KpVm_LiveXmlObjects();

namespace {

class FuzzEntry final : public CXXmlComplexElement {
public:
    FuzzEntry();
    PFN_XML_FACTORY GetFactory() const override;
};

const gstChildDef kEntryRows[] = {
    {"id", XmlStringFactory, 0},
    {"updated", XmlDateTimeFactory, 0},
    {"title", XmlTextConstructFactory, 0},
    {"link", XmlLinkFactory, 0},
    {"category", XmlCategoryFactory, 0},
    {"author", XmlAuteurFactory, 0},
    {"generator", XmlGeneratorFactory, 0},
    {"content", XmlContentFactory, 0},
    {"rel", XmlRelFactory, 1},
    {"count", XmlIntegerFactory, 0},
    {"flag", XmlBooleanFactory, 0},
    {"real", XmlRealFactory, 0},
    {"big", XmlInt64Factory, 0},
    {"gd:value", XmlStringValueAttributeFactory, 0},
    {"gCal:timesCleaned", XmlIntegerValueAttributeFactory, 0},
    {"gCal:hidden", XmlBooleanValueAttributeFactory, 0},
    {"gContact:groupMembershipInfo", XmlGroupMembershipFactory, 0},
};

IXXmlElement *FuzzEntryFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<FuzzEntry>(n, k, o, psz);
}

const gstChildDef kFeedRows[] = {
    {"id", XmlStringFactory, 0},         {"title", XmlTextConstructFactory, 0}, {"link", XmlLinkFactory, 0},
    {"author", XmlAuteurFactory, 0},     {"openSearch:startIndex", XmlIntegerFactory, 0},
    {"entry", FuzzEntryFactory, 0},
};

FuzzEntry::FuzzEntry() : CXXmlComplexElement(kEntryRows, sizeof(kEntryRows) / sizeof(kEntryRows[0])) {}
PFN_XML_FACTORY FuzzEntry::GetFactory() const { return FuzzEntryFactory; }

class FuzzFeed final : public CXXmlComplexElement {
public:
    FuzzFeed() : CXXmlComplexElement(kFeedRows, sizeof(kFeedRows) / sizeof(kFeedRows[0])) {}
    PFN_XML_FACTORY GetFactory() const override;
};
IXXmlElement *FuzzFeedFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<FuzzFeed>(n, k, o, psz);
}
PFN_XML_FACTORY FuzzFeed::GetFactory() const { return FuzzFeedFactory; }

/* A written text must parse again. */
void CheckReparses(const CXSharedString &utf8)
{
    if (utf8.cbLength() == 0)
        return;
    CXSharedString wide;
    KP_FUZZ_CHECK(wide.AssignFromCodePage(reinterpret_cast<const char *>(utf8.pbGet()), int(utf8.cbLength()), 65001) ==
                  0);
    IXXmlDocument *pDoc = XmlParseText(wide.pszText());
    KP_FUZZ_CHECK(pDoc != nullptr);
    pDoc->Release();
}

void Run(const uint8_t *data, size_t size)
{
    CXSharedString text;
    if (size > 0 && text.AssignFromCodePage(reinterpret_cast<const char *>(data), int(size), 65001) != 0)
        return;
    IXXmlDocument *pDoc = XmlParseText(text.pszText());
    if (!pDoc || !text.pszText()[0]) {
        if (pDoc)
            pDoc->Release();
        return;
    }
    IXXmlNode *pRoot = pDoc->GetNode(0);
    KP_FUZZ_CHECK(pRoot != nullptr);
    IXXmlElement *pFeed = FuzzFeedFactory(pRoot, XMLKIND_ELEMENT, nullptr, "feed");
    CXError error(&gstComponentDesc);
    if (pFeed) {
        pFeed->Commit(&error);
        CXSharedString original;
        XmlDocumentToText(pRoot, &original, &error);
        CheckReparses(original);

        IXXmlDocument *pNew = XmlParseText(nullptr);
        KP_FUZZ_CHECK(pNew != nullptr);
        IXXmlNode *pNewRoot = nullptr;
        if (pNew->CreateRoot("feed", &pNewRoot) && pNewRoot) {
            XmlWriteNamespaces(pNewRoot);
            CXError writeError(&gstComponentDesc);
            pFeed->WriteNode(pNewRoot, 1, &writeError);
            CXSharedString written;
            XmlDocumentToText(pNewRoot, &written, &writeError);
            CheckReparses(written);
            pNewRoot->Release();
        }
        pNew->Release();
        pFeed->Release();
    }
    pRoot->Release();
    pDoc->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static kpfuzz::HeapAllocator allocator;
    static kpfuzz::XmlShop shop;
    if (size > (1u << 20))
        return 0;
    SetStringAllocator(&allocator);
    gpVmObjectFactory = &shop;
    Run(data, size);
    ShutdownXmlManager();
    KP_FUZZ_CHECK(KpVm_LiveXmlObjects() == 0);
    KP_FUZZ_CHECK(allocator.nLive == 0);
    return 0;
}
