/*
 * Fuzz target: a service's answer body as the online component binds it.  The input is decoded
 * from UTF-8, parsed by the component's XmlParseText on the stand-in machine's XML manager
 * (pugixml, built into the target) and loaded into a test feed whose entries know every
 * foundation registry and value class (a rel attribute included); the feed is committed, written
 * into a new document under the namespace declarations, and both documents are turned back into
 * UTF-8 text.  Invariants: every text written parses again, and a run leaves no shared string
 * and no XML object behind.
 */
#include "FuzzFeedTarget.h"
#include "GglAuteur.h"

#include <cstdint>

namespace {

using kpfuzz::CheckReparses;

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

/* The answer bound as the service's classes bind it. */
void Bind(IXXmlNode *pRoot, const uint8_t *, size_t)
{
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return kpfuzz::RunFeedInput(data, size, Bind);
}
