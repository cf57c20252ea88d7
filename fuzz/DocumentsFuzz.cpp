/*
 * Fuzz target: the documents list client's two readers of outside input.  The input is a
 * documents feed, optionally followed by a line "--" and an upload script: the file size, then
 * one answer a line ("<status> [<location>]").  The feed is parsed by the stand-in machine's XML
 * manager (pugixml, built into the target) and bound as a documents feed; every document's
 * properties are read, its starred flag set and cleared, its content src taken.  The script
 * drives the resumable upload's piece loop through a connection whose sends answer from it, on
 * the pinned test clock.  Invariants: each piece lies inside the file, the loop ends, and a run
 * leaves no shared string and no XML object behind.
 */
#include "DocumentsClient.h"
#include "FrameworkXml.h"
#include "FuzzCheck.h"
#include "FuzzStringAllocator.h"
#include "FuzzXmlShop.h"
#include "GglPropertyShapes.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "XmlManager.h"
#include "kpctl.h"
#include "kpvmxml.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" long KpVm_LiveXmlObjects();

namespace {

class FuzzCall final : public IXVmCall {
public:
    INT_PTR SetResult(VmCallFrame *, const void *, DWORD) override { return 1; }
};

/* A connection whose PUTs answer from the script and check the piece they carry. */
class ScriptedConnexion final : public gglConnexion {
public:
    ScriptedConnexion(std::vector<std::string> answers, int64_t nSize) : m_answers(std::move(answers)), m_nSize(nSize) {}
    void SendPut(CXHttpResponse &response, CXHttpRequest &request, IXVmCall *, CXError *) override
    {
        std::string body;
        request.BuildBody(body);
        /* A piece never reaches past the file: its body is at most one piece long. */
        KP_FUZZ_CHECK(int64_t(body.size()) <= DOCS_PIECE && int64_t(body.size()) <= std::max<int64_t>(m_nSize, 1));
        KP_FUZZ_CHECK(++m_nSends <= int(m_answers.size()) + 1);
        Answer(response);
    }
    void Answer(CXHttpResponse &response)
    {
        std::u16string head;
        if (m_nNext < m_answers.size()) {
            const std::string &line = m_answers[m_nNext++];
            const size_t blank = line.find(' ');
            head = u"HTTP/1.1 " + std::u16string(line.begin(), line.begin() + std::min(blank, line.size())) + u" X\r\n";
            if (blank != std::string::npos)
                head += u"Location: " + std::u16string(line.begin() + blank + 1, line.end()) + u"\r\n";
        }
        response.SetHeaderText(head.c_str());
        response.SetBodyBytes("b", 1, 28);
    }

private:
    std::vector<std::string> m_answers;
    int64_t m_nSize;
    size_t m_nNext = 0;
    int m_nSends = 0;
};

void ReadFeed(const std::string &text, VmCallFrame *pFrame)
{
    CXSharedString wide;
    if (!text.empty() && wide.AssignFromCodePage(text.data(), int(text.size()), 65001) != 0)
        return;
    IXXmlDocument *pDoc = XmlParseText(wide.pszText());
    if (!pDoc || !wide.pszText()[0]) {
        if (pDoc)
            pDoc->Release();
        return;
    }
    IXXmlNode *pRoot = pDoc->GetNode(0);
    KP_FUZZ_CHECK(pRoot != nullptr);
    if (IXXmlElement *pFeed = DocumentFeedFactory(pRoot, XMLKIND_ELEMENT, nullptr, "feed")) {
        for (int i = 0;; ++i) {
            IXXmlElement *pEntry = pFeed->GetChild("entry", i);
            if (!pEntry)
                break;
            auto *pDocument = static_cast<gglDocument *>(pEntry->GetOuter());
            void *pNative = static_cast<CXLanguageObjectBase *>(pDocument);
            nGglChildGetter<LANGCODE_TEXT, kDocTitle>(pNative, pFrame, nullptr);
            nGglChildGetter<LANGCODE_TEXT, kDocId>(pNative, pFrame, nullptr);
            nGglChildGetter<LANGCODE_DATETIME, kDocUpdated>(pNative, pFrame, nullptr);
            nDocGetStarred(pNative, pFrame, nullptr);
            pDocument->GetContentSrc();
            const bool bStarred = pDocument->IsStarred();
            pDocument->SetStarred(!bStarred);
            KP_FUZZ_CHECK(pDocument->IsStarred() == !bStarred);
            pDocument->SetStarred(bStarred);
            KP_FUZZ_CHECK(pDocument->IsStarred() == bStarred);
            KP_FUZZ_CHECK(pDocument->PendingChanges().Count() == 0);
        }
        pFeed->Release();
    }
    pRoot->Release();
    pDoc->Release();
}

void RunScript(const std::string &script, IXVmCall *pCall)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < script.size();) {
        size_t end = script.find('\n', at);
        if (end == std::string::npos)
            end = script.size();
        lines.push_back(script.substr(at, end - at));
        at = end + 1;
    }
    if (lines.empty())
        return;
    /* Up to 1,200,000 bytes: three pieces, the last a short one. */
    const int64_t nSize = std::min<int64_t>(std::strtoll(lines[0].c_str(), nullptr, 10) & 0x1FFFFF, 1200000);
    lines.erase(lines.begin());
    std::vector<BYTE> bytes(size_t(nSize), 0x5A);
    ScriptedConnexion connexion(lines, nSize);
    CXHttpResponse session;
    connexion.Answer(session);
    CXError error(&gstComponentDesc);
    DocsSendPieces(&connexion, pCall, &error, bytes, 3, session);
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
    KpCtl_SetTestClock(1000, 1230000000);
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find("\n--\n");
    FuzzCall call;
    VmCallFrame frame{};
    frame.pCall = &call;
    ReadFeed(input.substr(0, split), &frame);
    if (split != std::string::npos)
        RunScript(input.substr(split + 4), &call);
    ShutdownXmlManager();
    KP_FUZZ_CHECK(KpVm_LiveXmlObjects() == 0);
    KP_FUZZ_CHECK(allocator.nLive == 0);
    return 0;
}
