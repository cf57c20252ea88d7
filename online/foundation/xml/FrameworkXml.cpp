/*
 * The framework XML manager as the component uses it (see FrameworkXml.h).
 *
 * The manager is one global per loaded component, made on the virtual machine's thread and
 * never guarded.  A parse hands the manager an input over the text's UTF-16 bytes (2 per
 * character, no terminator).
 */
#include "FrameworkXml.h"

#include "ComponentGlue.h"
#include "GglDesc.h"
#include "GglText.h"
#include "vmimage.h"

#include <kpcrt.h>

#include <cstring>

namespace {

IXXmlManager *g_pXmlManager = nullptr;

/* The parse's input: the bytes of a UTF-16 text read front to back. */
class CXXmlTextInput final : public IXXmlInput {
public:
    CXXmlTextInput(const WCHAR *pszText, size_t cch) : m_pb(reinterpret_cast<const BYTE *>(pszText)), m_cb(cch * 2) {}
    void Slot0() override {}
    INT64 GetSize() override { return INT64(m_cb); }
    BOOL Read(void *pv, DWORD cb, DWORD *pcbRead) override
    {
        const size_t n = cb < m_cb - m_nPos ? cb : m_cb - m_nPos;
        std::memcpy(pv, m_pb + m_nPos, n);
        m_nPos += n;
        if (pcbRead)
            *pcbRead = DWORD(n);
        return TRUE;
    }

private:
    const BYTE *m_pb;
    size_t m_cb;
    size_t m_nPos = 0;
};

/* The save's sink: what is written replaces the caller's 8-bit text. */
class CXXmlTextSink final : public IXXmlTextSink {
public:
    explicit CXXmlTextSink(CXSharedString *pText) : m_pText(pText) {}
    int Begin() override { return 1; }
    int Write(const void *pBytes, DWORD cb) override
    {
        m_pText->Release();
        if (cb == 0)
            return 1;
        return m_pText->AssignRaw(pBytes, int(cb)) == 0 ? 1 : 0;
    }

private:
    CXSharedString *m_pText;
};

bool bAllowedInXml(uint32_t ch)
{
    if (ch < 0x20)
        return ch == 0x09 || ch == 0x0A || ch == 0x0D;
    return ch != 0xFFFE && ch != 0xFFFF;
}

} // namespace

IXXmlManager *GetXmlManagerObject()
{
    if (g_pXmlManager)
        return g_pXmlManager;
    IXLibShop *pFactory = GetGlueObjectFactory();
    if (!pFactory)
        return nullptr;
    CXError local(&gstComponentDesc);
    g_pXmlManager = static_cast<IXXmlManager *>(pFactory->CreateObjectEx(
        XML_MANAGER_CLASS, XML_MANAGER_MODULE, XML_MANAGER_VERSION, 1, XML_MANAGER_NAME, GGL_COMPONENT_NUMBER, &local));
    return g_pXmlManager;
}

IXXmlDocument *GetXmlManager(const WCHAR *pszText)
{
    IXXmlManager *pManager = GetXmlManagerObject();
    if (!pManager)
        return nullptr;
    if (!pszText || !*pszText)
        return pManager->NewDocument();
    CXXmlTextInput input(pszText, wcslen(pszText));
    return pManager->Parse(&input, 1, nullptr, 0, nullptr);
}

IXXmlDocument *XmlParseText(const WCHAR *pszText) { return GetXmlManager(pszText); }

void ShutdownXmlManager()
{
    IXXmlManager *pManager = g_pXmlManager;
    g_pXmlManager = nullptr;
    if (pManager)
        pManager->Shutdown();
}

int XmlDocumentToText(IXXmlNode *pNode, CXSharedString *pText, CXError *pError)
{
    pText->Release();
    if (!pNode)
        return 0;
    IXXmlDocument *pDoc = GetXmlManager(nullptr);
    if (!pDoc)
        return 0;
    int nResult = 0;
    pDoc->SetEncoding("UTF-8");
    if (pDoc->ImportNode(pNode, 0)) {
        CXXmlTextSink sink(pText);
        nResult = pDoc->Save(&sink, XML_SAVE_RAW, pError);
        if (!nResult)
            pText->Release();
    }
    pDoc->Release();
    return nResult;
}

int XmlSerializeBoundElement(CXXmlTextOutput *pOutput, const char *pszRootName, IXXmlElement *pElement)
{
    if (!pOutput || !pElement)
        return 0;
    IXXmlDocument *pDoc = GetXmlManager(nullptr);
    if (!pDoc)
        return 0;
    int nResult = 0;
    pDoc->SetEncoding("UTF-8");
    IXXmlNode *pRoot = nullptr;
    if (pDoc->CreateRoot(pszRootName, &pRoot) && pRoot) {
        CXError local(&gstComponentDesc);
        if (pElement->WriteNode(pRoot, 0, &local)) {
            CXSharedString utf8;
            if (XmlDocumentToText(pRoot, &utf8, &local) && utf8.cbLength() > 0) {
                CXWideBuffer wide;
                wide.AssignAnsi(reinterpret_cast<const char *>(utf8.pbGet()), int(utf8.cbLength()), 65001);
                pOutput->text.Append(wide.Text());
                nResult = 1;
            }
        }
    }
    if (pRoot)
        pRoot->Release();
    pDoc->Release();
    return nResult;
}

void XmlAppendEscaped(CXWideBuffer *pBuffer, const WCHAR *pszText)
{
    if (!pszText)
        return;
    const WCHAR *pRun = pszText;
    auto flush = [&](const WCHAR *p) {
        if (p > pRun)
            pBuffer->AppendN(pRun, int(p - pRun));
    };
    const WCHAR *p = pszText;
    for (; *p; ++p) {
        const WCHAR c = *p;
        const WCHAR *pszEntity = c == u'&' ? u"&amp;" : c == u'<' ? u"&lt;" : c == u'>' ? u"&gt;" : nullptr;
        bool bReplace = !pszEntity && !bAllowedInXml(c);
        /* A surrogate counts only as half of a pair. */
        if (c >= 0xD800 && c <= 0xDBFF)
            bReplace = !(p[1] >= 0xDC00 && p[1] <= 0xDFFF);
        else if (c >= 0xDC00 && c <= 0xDFFF)
            bReplace = !(p > pszText && p[-1] >= 0xD800 && p[-1] <= 0xDBFF);
        if (!pszEntity && !bReplace)
            continue;
        flush(p);
        pBuffer->Append(pszEntity ? pszEntity : u"\xFFFD");
        pRun = p + 1;
    }
    flush(p);
}

void XmlWriteTextElement(CXXmlTextOutput *pOutput, const WCHAR *pszName, const WCHAR *pszText)
{
    if (!pOutput)
        return;
    pOutput->text.AppendConcat3(u"<", pszName ? pszName : u"", u">");
    XmlAppendEscaped(&pOutput->text, pszText);
    pOutput->text.AppendConcat3(u"</", pszName ? pszName : u"", u">");
}

void XmlWriteSharedTextElement(CXXmlTextOutput *pOutput, const WCHAR *pszName, const CXSharedString *pText)
{
    XmlWriteTextElement(pOutput, pszName, pText ? pText->pszText() : u"");
}

void XmlWriteDateTimeElement(CXXmlTextOutput *pOutput, const WCHAR *pszName, const STXmlDateTime &v)
{
    if (!pOutput)
        return;
    const uint32_t ms = v.dwMilliseconds;
    pOutput->text.AppendFormat(u"<%s>%04d-%02d-%02dT%02d:%02d:%02d</%s>", pszName ? pszName : u"", int(v.nYear),
                               int(v.nMonth), int(v.nDay), int(ms / 3600000), int(ms % 3600000 / 60000),
                               int(ms % 60000 / 1000), pszName ? pszName : u"");
}

void AddLinesAsElements(const WCHAR *pszText, CXXmlElementList *pList)
{
    if (!pszText || !*pszText || !pList)
        return;
    const WCHAR *pStart = pszText;
    for (;;) {
        const WCHAR *pEnd = pStart;
        while (*pEnd && !(pEnd[0] == u'\r' && pEnd[1] == u'\n'))
            ++pEnd;
        CXWideBuffer piece;
        piece.AssignN(pStart, int(pEnd - pStart));
        IXXmlElement *pElement = XmlStringFactory(nullptr, XMLKIND_ELEMENT, nullptr, nullptr);
        if (pElement) {
            CXError local(&gstComponentDesc);
            pElement->SetText(piece.Text(), &local);
            pList->Append(pElement);
        }
        if (!*pEnd)
            break;
        pStart = pEnd + 2;
    }
}

int JoinTexts(CXXmlElementList *pList, CXSharedString *pText)
{
    pText->Release();
    if (!pList)
        return 0;
    CXWideBuffer joined;
    for (DWORD i = 0; i < pList->Count(); ++i) {
        CXSharedString text;
        CXError local(&gstComponentDesc);
        if (!pList->At(i)->GetText(&text, &local))
            continue;
        if (i > 0)
            joined.Append(u"\r\n");
        joined.Append(text.pszText());
    }
    return joined.IsEmpty() ? 0 : pText->AssignN(joined.Text(), -1);
}

int pszImageMimeType(DWORD dwType, CXSharedString *pText)
{
    const char *psz = dwType == IMAGE_TYPE_BMP    ? "image/bmp"
                      : dwType == IMAGE_TYPE_JPEG ? "image/jpeg"
                      : dwType == IMAGE_TYPE_GIF  ? "image/gif"
                      : dwType == IMAGE_TYPE_PNG  ? "image/png"
                                                  : "";
    pText->Release();
    return *psz ? pText->AssignAnsiN(psz, -1) : 0;
}
