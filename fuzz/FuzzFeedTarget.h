/*
 * What the online component's answer-body fuzz targets share: the input parsed as a service's
 * answer (UTF-8 text through the component's XmlParseText on the stand-in machine's XML
 * manager), the check that every text the component writes parses again, an entry written into
 * a new document and read back as the body of a 201 answer, and the fuzzer entry that sets the
 * counting string allocator and the XML-only object factory in place and checks that a run
 * leaves no shared string and no XML object behind.  Each target keeps only how it binds the
 * answer (which feeds, which rows it reads and writes).
 */
#ifndef KP_FUZZFEEDTARGET_H
#define KP_FUZZFEEDTARGET_H

#include "FrameworkXml.h"
#include "FuzzCheck.h"
#include "FuzzStringAllocator.h"
#include "FuzzXmlShop.h"
#include "HttpResponse.h"
#include "XmlManager.h"
#include "kpvmxml.h"

#include <cstddef>
#include <cstdint>

extern "C" long KpVm_LiveXmlObjects();

namespace kpfuzz {

/* A written text must parse again. */
inline void CheckReparses(const CXSharedString &utf8)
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

/* Writes the element into a new "entry" document under the namespace declarations, checks the
 * text parses again, and hands the same bytes back to the element as a 201 answer (no
 * connection: no link is reloaded).  bBeforeInsert runs the element's own preparation first,
 * as an insert does. */
inline void WriteAndReadBackAsCreated(CXXmlComplexElement *pElement, bool bBeforeInsert)
{
    CXError error(&gstComponentDesc);
    IXXmlDocument *pNew = XmlParseText(nullptr);
    IXXmlNode *pNewRoot = nullptr;
    if (pNew && pNew->CreateRoot("entry", &pNewRoot) && pNewRoot) {
        XmlWriteNamespaces(pNewRoot);
        if (bBeforeInsert)
            pElement->BeforeInsert(&error);
        pElement->WriteNode(pNewRoot, 0, &error);
        CXSharedString written;
        XmlDocumentToText(pNewRoot, &written, &error);
        CheckReparses(written);
        CXHttpResponse response;
        response.SetHeaderText(u"HTTP/1.1 201 Created\r\n");
        response.SetBodyBytes(written.pbGet(), written.cbLength(), 28);
        pElement->ParseCreatedAnswer(&response, nullptr);
        pNewRoot->Release();
    }
    if (pNew)
        pNew->Release();
}

/* One run of a feed target: the input parsed as an answer and, when it is a document with a
 * root, pfnBind(root, input) binds it; the root and the document are released after. */
using PFN_BIND_ANSWER = void (*)(IXXmlNode *pRoot, const uint8_t *data, size_t size);

inline void BindAnswer(const uint8_t *data, size_t size, PFN_BIND_ANSWER pfnBind)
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
    pfnBind(pRoot, data, size);
    pRoot->Release();
    pDoc->Release();
}

/* The body of LLVMFuzzerTestOneInput for every feed target: inputs over 1 MiB are passed over. */
inline int RunFeedInput(const uint8_t *data, size_t size, PFN_BIND_ANSWER pfnBind)
{
    static HeapAllocator allocator;
    static XmlShop shop;
    if (size > (1u << 20))
        return 0;
    SetStringAllocator(&allocator);
    gpVmObjectFactory = &shop;
    BindAnswer(data, size, pfnBind);
    ShutdownXmlManager();
    KP_FUZZ_CHECK(KpVm_LiveXmlObjects() == 0);
    KP_FUZZ_CHECK(allocator.nLive == 0);
    return 0;
}

} // namespace kpfuzz

#endif /* KP_FUZZFEEDTARGET_H */
