/*
 * The framework XML manager as the component uses it (see FrameworkXml.h).
 *
 * The manager is one global per loaded component, made on the virtual machine's thread and
 * never guarded.  A parse hands the manager a memory stream over the text's UTF-16 bytes (2
 * per character, no terminator).
 */
#include "FrameworkXml.h"

#include "ComponentGlue.h"
#include "GglDesc.h"
#include "GglText.h"
#include "MemStream.h"
#include "PayloadHolder.h"
#include "StreamHolder.h"
#include "vmimage.h"

#include <kpcrt.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

IXXmlManager *g_pXmlManager = nullptr;

/* The parse's input: a memory stream opened for reading on the text's UTF-16 bytes, which the
 * manager reads front to back through its input slots.  The text stays the caller's: the
 * stream is attached to it and never frees or grows it. */
class CXXmlTextInput final : public IXXmlInput {
public:
    CXXmlTextInput(const WCHAR *pszText, size_t cch)
    {
        m_bOpen = m_stream.Attach(const_cast<WCHAR *>(pszText), DWORD(cch * 2)) &&
                  m_stream.Open(u"", GENERIC_READ, 0, OPEN_EXISTING, 0);
    }
    bool IsOpen() const { return m_bOpen; }
    void Slot0() override {}
    INT64 GetSize() override { return m_stream.GetSize(); }
    BOOL Read(void *pv, DWORD cb, DWORD *pcbRead) override
    {
        DWORD n = 0;
        const BOOL b = m_stream.Read(pv, cb, &n);
        if (pcbRead)
            *pcbRead = b ? n : 0;
        return b;
    }

private:
    CXMemStream m_stream;
    bool m_bOpen = false;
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

/* A "MainIMG" object for one use: made through the factory, destroyed (its operation 6) when
 * this goes out of scope. */
class CXImageUse {
public:
    CXImageUse()
    {
        IXLibShop *pFactory = GetGlueObjectFactory();
        if (!pFactory)
            return;
        CXError local(&gstComponentDesc);
        m_pImage = static_cast<IXImageObject *>(pFactory->CreateObjectEx(
            IMAGE_CLASS, IMAGE_MODULE, IMAGE_INTERFACE_VERSION, 1, IMAGE_NAME, GGL_COMPONENT_NUMBER, &local));
    }
    ~CXImageUse()
    {
        if (m_pImage)
            m_pImage->Destroy();
    }
    CXImageUse(const CXImageUse &) = delete;
    CXImageUse &operator=(const CXImageUse &) = delete;

    /* The image type code of what the loader made of the bytes; 0 when there is no image
     * object or the bytes are no picture it decodes. */
    DWORD dwDecodedType(const void *pBytes, DWORD cb)
    {
        if (!m_pImage || !pBytes || cb == 0)
            return 0;
        IXImageLoader *pLoader = m_pImage->GetLoader();
        if (!pLoader)
            return 0;
        DWORD dwType = 0;
        if (IXImagePicture *pPicture = pLoader->LoadFromMemory(u".jpg", pBytes, cb, 0)) {
            dwType = pPicture->GetTypeCode();
            pPicture->Release();
        }
        pLoader->Release();
        return dwType;
    }

    /* The MIME type of what the loader made of the bytes (pBytes) or of the file (pszPath):
     * empty when there is no image object, no picture or an unknown type. */
    void StoreMimeType(const void *pBytes, DWORD cb, const WCHAR *pszPath, CXSharedString *pMime)
    {
        pMime->Release();
        if (!m_pImage)
            return;
        IXImageLoader *pLoader = m_pImage->GetLoader();
        if (!pLoader)
            return;
        IXImagePicture *pPicture = pszPath ? pLoader->LoadFromFile(pszPath) : pLoader->LoadFromMemory(u".jpg", pBytes, cb, 0);
        if (pPicture) {
            pszImageMimeType(pPicture->GetTypeCode(), pMime);
            pPicture->Release();
        }
        pLoader->Release();
    }

private:
    IXImageObject *m_pImage = nullptr;
};

/* The holder's file read whole into pBytes (see LoadImagePayload). */
int LoadPayloadFile(const WCHAR *pszPath, CXSharedString *pBytes, CXError *pError)
{
    CXStreamHolder file;
    /* Opened only when it exists: creating a missing image would upload an empty one. */
    if (!file.Open(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS)) {
        pError->SetError(&gstComponentDesc, ERR_GGL_FILE_OPEN, pszPath);
        return 0;
    }
    const INT64 nSize = file.GetSize();
    if (nSize < 0 || nSize >= INT64(SHARED_STRING_MAX_COUNT)) {
        file.Close();
        pError->SetError(&gstComponentDesc, ERR_GGL_FILE_SIZE, pszPath);
        return 0;
    }
    int nResult = 1;
    if (nSize > 0) {
        std::vector<BYTE> data;
        DWORD cbRead = 0;
        bool bRead = false;
        try {
            data.resize(size_t(nSize));
            bRead = file.Read(data.data(), DWORD(nSize), &cbRead) && cbRead == DWORD(nSize);
        } catch (const std::bad_alloc &) {
        }
        if (!bRead || pBytes->AssignRaw(data.data(), int(nSize)) != 0) {
            pBytes->Release();
            pError->SetError(&gstComponentDesc, ERR_GGL_FILE_SIZE, pszPath);
            nResult = 0;
        }
    }
    file.Close();
    return nResult;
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
    const size_t cch = wcslen(pszText);
    if (cch > 0x7FFFFFFF)
        return nullptr;
    CXXmlTextInput input(pszText, cch);
    if (!input.IsOpen())
        return nullptr;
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

namespace {

/* The saved text with every carriage return of an element's text written as "&#13;": a reader
 * turns a CR that stands as it is (or CR LF) into LF, so a text holding "a\r\nb" would reach
 * the server as "a\nb".  Inside a CDATA section the section is closed around the reference;
 * comments and processing instructions keep theirs (nothing reads them as text).  Attribute
 * values come escaped already. */
std::string EscapeCarriageReturns(const char *pb, size_t cb)
{
    std::string out;
    out.reserve(cb);
    enum { TEXT, CDATA, COMMENT, PI } state = TEXT;
    for (size_t i = 0; i < cb; ++i) {
        const char *p = pb + i;
        const size_t cbLeft = cb - i;
        auto starts = [&](const char *psz, size_t n) { return cbLeft >= n && std::memcmp(p, psz, n) == 0; };
        if (state == TEXT) {
            if (starts("<![CDATA[", 9))
                state = CDATA;
            else if (starts("<!--", 4))
                state = COMMENT;
            else if (starts("<?", 2))
                state = PI;
        } else if ((state == CDATA && starts("]]>", 3)) || (state == COMMENT && starts("-->", 3)) ||
                   (state == PI && starts("?>", 2))) {
            const size_t n = state == PI ? 2 : 3;
            out.append(p, n);
            i += n - 1;
            state = TEXT;
            continue;
        }
        if (*p != '\r' || state == COMMENT || state == PI)
            out += *p;
        else
            out += state == CDATA ? "]]>&#13;<![CDATA[" : "&#13;";
    }
    return out;
}

} // namespace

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
        const char *pb = reinterpret_cast<const char *>(pText->pbGet());
        if (nResult && pb && std::memchr(pb, '\r', pText->cbLength())) {
            const std::string escaped = EscapeCarriageReturns(pb, pText->cbLength());
            nResult = escaped.size() < SHARED_STRING_MAX_COUNT &&
                      pText->AssignRaw(escaped.data(), int(escaped.size())) == 0;
        }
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
        /* A carriage return as it stands would reach the reader as a line feed (CR LF as one
         * LF): a password or query holding one must arrive as written, as saved entries do. */
        const WCHAR *pszEntity = c == u'&'    ? u"&amp;"
                                 : c == u'<'  ? u"&lt;"
                                 : c == u'>'  ? u"&gt;"
                                 : c == u'\r' ? u"&#13;"
                                              : nullptr;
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

DWORD dwDecodedImageType(const void *pBytes, size_t cb)
{
    if (cb > 0xFFFFFFFFu)
        return 0;
    return CXImageUse().dwDecodedType(pBytes, DWORD(cb));
}

int LoadImagePayload(CXPayloadHolder *pHolder, CXSharedString *pBytes, CXError *pError, CXSharedString *pMime)
{
    if (!pHolder)
        return 0;
    CXError local(&gstComponentDesc);
    if (!pError)
        pError = &local;
    pBytes->Release();
    if (pMime)
        pMime->Release();
    if (pHolder->HasBytes()) {
        const UINT_PTR cb = *pHolder->GetSize(0, 0);
        if (cb >= SHARED_STRING_MAX_COUNT || (cb && pBytes->AssignRaw(pHolder->GetBytes(), int(cb)) != 0)) {
            pError->SetError(&gstComponentDesc, ERR_GGL_FILE_SIZE, u"");
            return 0;
        }
        if (pMime)
            CXImageUse().StoreMimeType(pBytes->pbGet(), pBytes->cbLength(), nullptr, pMime);
        return 1;
    }
    const WCHAR *pszPath = pHolder->GetPath();
    if (!pszPath || !*pszPath)
        return 1;
    if (!LoadPayloadFile(pszPath, pBytes, pError))
        return 0;
    if (pMime && pError->GetErrorId() == 0)
        CXImageUse().StoreMimeType(nullptr, 0, pszPath, pMime);
    return 1;
}
