/*
 * Fuzz target: a SOAP answer as the partner client reads it.  The input is the answer's UTF-8
 * text.  The answer element of "login" and of "query" is looked up under the SOAP body; when one
 * is found, its "result" children are walked with node operation 36, reading each one's name,
 * value and first children.  The text is also masked as the trace masks it.  Invariants: a node
 * comes back only with the error clear, and the only error is 600003; after masking, no password
 * or session id element shows a text other than the mask; a run leaves no shared string and no
 * XML object behind.
 */
#include "FuzzCheck.h"
#include "FrameworkXml.h"
#include "FuzzStringAllocator.h"
#include "FuzzXmlShop.h"
#include "GglDesc.h"
#include "SoapChannel.h"
#include "kpvmxml.h"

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

/* The text after each opening password or session id tag is empty or the mask. */
void CheckMasked(const std::u16string &masked)
{
    for (const char16_t *pszTag : {u"password", u"sessionId"}) {
        std::u16string tag(pszTag);
        for (size_t at = masked.find(tag); at != std::u16string::npos; at = masked.find(tag, at + 1)) {
            size_t open = masked.rfind(u'<', at);
            if (open == std::u16string::npos || masked.find(u'>', open) < at)
                continue;
            size_t gt = masked.find(u'>', at);
            /* A "<" before the ">" starts another tag: this one never closed. */
            if (gt == std::u16string::npos || masked.find(u'<', at) < gt)
                continue;
            /* Only a tag whose name ends right at the tag's name, not a closing or empty tag. */
            size_t nameEnd = at + tag.size();
            bool bName = masked.find_first_of(u" \t/>", open) == nameEnd &&
                         (at == open + 1 || masked[at - 1] == u':');
            if (!bName || masked[open + 1] == u'/' || masked[gt - 1] == u'/' || masked[open + 1] == u'!' ||
                masked[open + 1] == u'?')
                continue;
            size_t next = masked.find(u'<', gt + 1);
            std::u16string shown = masked.substr(gt + 1, next == std::u16string::npos ? next : next - gt - 1);
            KP_FUZZ_CHECK(shown.empty() || shown == u"********");
        }
    }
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
        IXXmlNode *pAnswer = SoapParseResponse(text.Text() ? text.Text() : u"", pszOperation, &error);
        if (pAnswer) {
            KP_FUZZ_CHECK(error.GetState() == ERROR_STATE_CLEAR);
            WalkResults(pAnswer);
            pAnswer->Release();
        } else {
            KP_FUZZ_CHECK(error.GetState() == ERROR_STATE_CLEAR || bNotXml(text));
        }
    }
    CXWideBuffer masked(text.Text() ? text.Text() : u"");
    MaskSoapSecrets(masked);
    CheckMasked(masked.Text() ? masked.Text() : u"");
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
