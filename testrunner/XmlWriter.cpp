/*
 * The results writer (see XmlWriter.h).  Each element is built in one scratch text and handed
 * to the stream in one write, as UTF-16LE bytes laid out one code unit at a time.
 */
#include "XmlWriter.h"

#include "FileStream.h"
#include "PathHelpers.h"
#include "TestRunnerDesc.h"
#include "WideBuffer.h"

#include <cstdio>
#include <new>

namespace {

struct STElementDef {
    DWORD dwNumber;
    const WCHAR *pszTag;
    bool bContainer;
    bool bTimed;
};

/* The element table, searched in this order. */
const STElementDef kaElements[] = {
    {XML_INFO, u"Info", true, false},
    {XML_ERROR, u"Erreur", true, false},
    {XML_LIST, u"Liste", true, true},
    {XML_GROUP, u"Groupe", true, true},
    {XML_TEST, u"Test", true, true},
    {XML_NAME, u"Nom", false, false},
    {XML_TIC, u"Tic", false, false},
    {XML_TAC, u"Tac", false, false},
    {XML_MACHINE, u"Machine", false, false},
    {XML_OS, u"OS", false, false},
    {XML_LABEL, u"Libelle", false, false},
    {XML_BLOCK_ID, u"IdTrt", false, false},
    {XML_OBJECT_ID, u"IdObjet", false, false},
    {XML_OBJECT_NAME, u"NomObjet", false, false},
    {XML_FILE_ID, u"IdFichier", false, false},
    {XML_LINE, u"Ligne", false, false},
    {XML_POSITION, u"Position", true, false},
    {XML_GROUP_NAME, u"NomGroupe", false, false},
    {XML_LIST_NAME, u"NomListe", false, false},
    {XML_DATA_ROW, u"Jeu", true, false},
    {XML_PARAM, u"Param", false, false},
    {XML_ROW_NUMBER, u"Num", false, false},
};

const WCHAR kszHeader[] = u"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\r\n<DOC>";
const WCHAR kszDocumentEnd[] = u"\r\n</DOC>";

/* Opening of the results file: read and write, others may read, always created. */
enum : DWORD {
    kResultAccess = 0xC0000000u,
    kResultShare = 1,
    kResultCreation = 2,
    kResultFlags = 0x08000000u, /* the stream treats it as no flags */
    kXmlManagerFourth = 1,
};

const STElementDef *FindElement(DWORD dwElement)
{
    for (const STElementDef &def : kaElements)
        if (def.dwNumber == dwElement)
            return &def;
    return nullptr;
}

bool IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(WCHAR c) { return c >= 0xDC00 && c < 0xE000; }

/* XML 1.0 Char: #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | paired surrogates. */
void ReplaceForbidden(CXWideBuffer &text)
{
    const int cch = text.Length();
    for (int i = 0; i < cch; ++i) {
        const WCHAR c = text.CharAt(i);
        if (IsHighSurrogate(c) && i + 1 < cch && IsLowSurrogate(text.CharAt(i + 1))) {
            ++i;
            continue;
        }
        const bool bControl = c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D;
        if (bControl || IsHighSurrogate(c) || IsLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            text.SetAt(i, 0xFFFD);
    }
}

} // namespace

void XmlEscapeText(const WCHAR *pszText, CXWideBuffer &out)
{
    out.Assign(pszText ? pszText : u"");
    ReplaceForbidden(out);
    /* The ampersand first, so that no entity is escaped twice. */
    out.Replace(u"&", u"&amp;", 0);
    out.Replace(u"<", u"&lt;", 0);
    out.Replace(u">", u"&gt;", 0);
    out.Replace(u"'", u"&apos;", 0);
    out.Replace(u"\"", u"&quot;", 0);
    /* A reader turns a raw CR LF or CR into LF: a carriage return of a name travels as a
     * reference, so that it reads back as it was. */
    out.Replace(u"\r", u"&#13;", 0);
}

CXXmlWriter::CXXmlWriter(IXLibShop *pFactory) : m_writeFailure(&gstComponentDesc)
{
    if (!pFactory)
        return;
    CXError *pError = new (std::nothrow) CXError(&gstComponentDesc);
    m_pXmlManager = static_cast<IXFrameworkObject *>(pFactory->CreateObjectEx(
        XMLMANAGER_CLASS, XMLMANAGER_MODULE, XMLMANAGER_VERSION, kXmlManagerFourth, XMLMANAGER_NAME,
        TEST_COMPONENT_NUMBER, pError));
    if (pError)
        pError->Release();
}

CXXmlWriter::~CXXmlWriter() { Close(); }

namespace {

/* The name of the claim a writer holds on a results file: the file as the device resolves it,
 * hashed into the length a kernel object's name may have.  Every spelling of one file must give
 * one name, or the writer of another process is not seen ("C:\R\..\x" and "\x", "\\x" and
 * "\x", '/' and '\' all reach the same file), and names the device keeps apart must give two
 * (its names ignore the case of ASCII and Latin-1 letters only: "s" and "ſ" are two files).
 * So the key is the absolute form folded from the root as the device folds it, its components
 * joined by one '\' and folded as the device folds names. */
bool ResultsClaimName(const WCHAR *pszPath, WCHAR (&szName)[40])
{
    WCHAR szKey[MAX_PATH + 2];
    const int cch = nMakeAbsolutePath(pszPath, MAX_PATH, szKey + 1);
    if (cch <= 0 || cch > MAX_PATH)
        return false;
    /* A drive the device keeps as a folder of the root, which a ".." after it takes away: the
     * absolute form leaves such a path as written, so it is folded from the root here. */
    szKey[0] = u'\\';
    int cchKey = nFoldPathSegments(szKey, cch + 1);
    int i = 0;
    while (i < cchKey && szKey[i] == u'\\')
        ++i; // a share's doubled separator names no other file to the device
    while (cchKey > i && szKey[cchKey - 1] == u'\\')
        --cchKey;
    uint64_t nHash = 14695981039346656037ull; // FNV-1a
    for (; i < cchKey; ++i) {
        const WCHAR c = wcDeviceNameFold(szKey[i]);
        nHash = (nHash ^ (c & 0xFF)) * 1099511628211ull;
        nHash = (nHash ^ (c >> 8)) * 1099511628211ull;
    }
    static const char kHex[] = "0123456789ABCDEF";
    const WCHAR szPrefix[] = u"kp180test.kxres.";
    int n = 0;
    for (; szPrefix[n]; ++n)
        szName[n] = szPrefix[n];
    for (int shift = 60; shift >= 0; shift -= 4)
        szName[n++] = WCHAR(kHex[(nHash >> shift) & 0xF]);
    szName[n] = 0;
    return true;
}

/* The error a second writer of a file gets from the stream's own open, for the writer of
 * another process, whose handle the file layer cannot see. */
void ReportResultsFileHeld(const WCHAR *pszPath, CXError *pError)
{
    SetLastError(ERROR_SHARING_VIOLATION);
    if (!pError)
        return;
    pError->SetState(ERROR_STATE_SYSTEM);
    pError->SetOrigin(GetLibraryComponentDesc(), TRUE);
    pError->SetSystemErrorNoArgs(ERROR_SHARING_VIOLATION);
    pError->PushMessageById(GetLibraryComponentDesc(), MSG_STREAM_CREATE_ALWAYS, pszPath);
    pError->SetInfo(EIT_SRCFILE, pszPath);
}

} // namespace

/* A results file has one writer at a time, in any process: the file's sharing keeps a second
 * writer of this process out, and a named claim, which every process sees, keeps out the
 * writer of another (opening the file would first empty the results it holds).  The claim is
 * taken before the file is touched and lives as long as the writer has the file. */
bool CXXmlWriter::ClaimResultsFile(const WCHAR *pszPath, CXError *pError)
{
    WCHAR szName[40];
    if (!ResultsClaimName(pszPath, szName))
        return true; // a path the stream refuses: its own error says why
    HANDLE hClaim = CreateMutexW(nullptr, FALSE, szName);
    if (!hClaim) {
        if (pError)
            pError->SetNotEnoughMemory(&gstComponentDesc);
        return false;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(hClaim);
        ReportResultsFileHeld(pszPath, pError);
        return false;
    }
    m_hClaim = hClaim;
    return true;
}

void CXXmlWriter::ReleaseClaim()
{
    if (!m_hClaim)
        return;
    CloseHandle(m_hClaim);
    m_hClaim = nullptr;
}

BOOL CXXmlWriter::OpenResultFile(const WCHAR *pszPath, CXError *pError)
{
    EndDocument();
    auto *pStream = new (std::nothrow) IXStream();
    if (!pStream) {
        if (pError)
            pError->SetNotEnoughMemory(&gstComponentDesc);
        return FALSE;
    }
    if (!ClaimResultsFile(pszPath, pError)) {
        pStream->Release();
        return FALSE;
    }
    if (!pStream->Open(pszPath, kResultAccess, kResultShare, kResultCreation, kResultFlags)) {
        if (pError && pStream->GetError())
            pError->CopyFrom(*pStream->GetError());
        pStream->Release();
        ReleaseClaim();
        return FALSE;
    }
    m_pStream = pStream;
    m_path = pszPath;
    CXWideBuffer header(kszHeader);
    WriteText(header);
    return TRUE;
}

/* After a failed write the document stays cut where that write left it: writing on would
 * leave a hole in the middle of the results rather than a shortened end. */
void CXXmlWriter::WriteText(const CXWideBuffer &text)
{
    if (!m_pStream || m_bWriteFailed)
        return;
    const int cch = text.Length();
    std::vector<BYTE> bytes;
    try {
        bytes.resize(size_t(cch) * 2);
    } catch (const std::bad_alloc &) {
        NoteWriteFailure(nullptr);
        return;
    }
    for (int i = 0; i < cch; ++i) {
        bytes[2 * size_t(i)] = BYTE(text.CharAt(i) & 0xFF);
        bytes[2 * size_t(i) + 1] = BYTE(text.CharAt(i) >> 8);
    }
    if (!m_pStream->Write(bytes.data(), DWORD(bytes.size())))
        NoteWriteFailure(m_pStream->GetError());
}

/* The first failure is the one kept: later ones follow from it. */
void CXXmlWriter::NoteWriteFailure(const CXError *pStreamError)
{
    if (m_bWriteFailed)
        return;
    m_bWriteFailed = true;
    if (pStreamError)
        m_writeFailure.CopyFrom(*pStreamError);
    else
        m_writeFailure.SetNotEnoughMemory(&gstComponentDesc);
}

BOOL CXXmlWriter::WriteFailed(CXError *pError) const
{
    if (!m_bWriteFailed)
        return FALSE;
    if (pError)
        pError->CopyFrom(m_writeFailure);
    return TRUE;
}

void CXXmlWriter::WriteTick(DWORD dwElement)
{
    char sz[16];
    snprintf(sz, sizeof sz, "%d", int32_t(GetTickCount()));
    WCHAR szTicks[16];
    int i = 0;
    for (; sz[i]; ++i)
        szTicks[i] = WCHAR(sz[i]);
    szTicks[i] = 0;
    BeginElement(dwElement, szTicks);
}

void CXXmlWriter::BeginElement(DWORD dwElement, const WCHAR *pszText)
{
    const STElementDef *pDef = FindElement(dwElement);
    if (!pDef || !m_pStream)
        return;
    if (pDef->bContainer) {
        try {
            m_open.push_back(dwElement);
        } catch (const std::bad_alloc &) {
            return; /* an element that could not be tracked is not opened */
        }
    }
    CXWideBuffer escaped;
    XmlEscapeText(pszText, escaped);
    CXWideBuffer element;
    element.Format(u"\r\n<%s>%s", pDef->pszTag, escaped.Text());
    if (!pDef->bContainer)
        element.AppendConcat3(u"</", pDef->pszTag, u">");
    WriteText(element);
    if (pDef->bTimed)
        WriteTick(XML_TIC);
}

void CXXmlWriter::EndOpenElement(DWORD dwElement)
{
    const STElementDef *pDef = FindElement(dwElement);
    if (pDef->bTimed)
        WriteTick(XML_TAC);
    CXWideBuffer element;
    element.Format(u"\r\n</%s>", pDef->pszTag);
    WriteText(element);
}

void CXXmlWriter::EndElement(DWORD dwElement)
{
    const STElementDef *pDef = FindElement(dwElement);
    if (!pDef || !pDef->bContainer || !m_pStream)
        return;
    size_t nAt = m_open.size();
    while (nAt > 0 && m_open[nAt - 1] != dwElement)
        --nAt;
    if (nAt == 0)
        return; /* not open: nothing to end */
    while (m_open.size() >= nAt) {
        const DWORD dwInner = m_open.back();
        m_open.pop_back();
        EndOpenElement(dwInner);
    }
}

void CXXmlWriter::WritePosition(IXZezadContext *pContext, BOOL bAlternate, int nLine)
{
    if (!m_pStream || !pContext)
        return;
    const int nKind = bAlternate ? ZPOS_KIND_ALTERNATE : ZPOS_KIND_CURRENT;
    STPositionValues values;
    values.pszLabel = reinterpret_cast<const WCHAR *>(pContext->QueryPosition(nKind, ZPOS_ITEM_LABEL));
    values.pszObjectName = reinterpret_cast<const WCHAR *>(pContext->QueryPosition(nKind, ZPOS_ITEM_OBJECT_NAME));
    values.dwLine = nLine == -1 ? DWORD(pContext->QueryPosition(nKind, ZPOS_ITEM_LINE)) : DWORD(nLine);
    if (values.dwLine == 0xFFFF)
        values.dwLine = 1;
    values.dwFile = DWORD(pContext->QueryPosition(nKind, ZPOS_ITEM_FILE_ID));
    values.dwBlock = DWORD(pContext->QueryPosition(nKind, ZPOS_ITEM_BLOCK_ID));
    if (auto *pnId = reinterpret_cast<const uint64_t *>(pContext->QueryPosition(nKind, ZPOS_ITEM_OBJECT_ID)))
        values.nObjectId = *pnId;
    WritePositionValues(values);
}

void CXXmlWriter::WritePositionValues(const STPositionValues &values)
{
    if (!m_pStream)
        return;
    BeginElement(XML_POSITION, nullptr);
    if (values.pszLabel)
        BeginElement(XML_LABEL, values.pszLabel);
    if (values.pszObjectName)
        BeginElement(XML_OBJECT_NAME, values.pszObjectName);
    CXWideBuffer text;
    if (values.dwLine != 0) {
        text.Format(u"%d", int(values.dwLine));
        BeginElement(XML_LINE, text.Text());
    }
    if (values.dwFile != 0) {
        text.Format(u"%08x", values.dwFile);
        BeginElement(XML_FILE_ID, text.Text());
    }
    if (values.dwBlock != 0xFFFFFFFFu) {
        text.Format(u"%08x", values.dwBlock);
        BeginElement(XML_BLOCK_ID, text.Text());
    }
    const DWORD dwHigh = DWORD(values.nObjectId >> 32), dwLow = DWORD(values.nObjectId);
    if (dwHigh != 0xFFFFFFFFu || dwLow != 0xFFFFFFFFu) {
        text.Format(u"%08x%08x", dwHigh, dwLow);
        BeginElement(XML_OBJECT_ID, text.Text());
    }
    EndElement(XML_POSITION);
}

void CXXmlWriter::EndDocument()
{
    if (!m_pStream)
        return;
    while (!m_open.empty()) {
        const DWORD dwInner = m_open.back();
        m_open.pop_back();
        EndOpenElement(dwInner);
    }
    CXWideBuffer end(kszDocumentEnd);
    WriteText(end);
    FinishFile();
    m_pStream->Release();
    m_pStream = nullptr;
    ReleaseClaim();
}

void CXXmlWriter::Flush()
{
    if (m_pStream && !m_bWriteFailed && !m_pStream->Flush())
        NoteWriteFailure(m_pStream->GetError());
}

/* The document's bytes reach the disk before the run answers: a flush or a close the file
 * system refuses (a full disk, an I/O error on the last blocks) is a failed write of the
 * results, whatever the writes before it answered. */
void CXXmlWriter::FinishFile()
{
    if (!m_bWriteFailed && !m_pStream->Flush())
        NoteWriteFailure(m_pStream->GetError());
    if (m_pStream->Close() || m_bWriteFailed)
        return;
    const DWORD dwCode = GetLastError();
    CXError failure(GetLibraryComponentDesc());
    failure.SetState(ERROR_STATE_SYSTEM);
    failure.SetOrigin(GetLibraryComponentDesc(), TRUE);
    failure.SetSystemErrorNoArgs(dwCode);
    failure.PushMessageById(GetLibraryComponentDesc(), MSG_STREAM_WRITE, m_path.Text() ? m_path.Text() : u"");
    NoteWriteFailure(&failure);
}

void CXXmlWriter::Close()
{
    EndDocument();
    if (m_pXmlManager) {
        m_pXmlManager->Release();
        m_pXmlManager = nullptr;
    }
}
