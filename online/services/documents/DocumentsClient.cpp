/*
 * The documents list client (see DocumentsClient.h).
 */
#include "DocumentsClient.h"

#include "ConnexionSettings.h"
#include "FileOps.h"
#include "FrameworkXml.h"
#include "GglAuteur.h"
#include "GglArgs.h"
#include "GglDesc.h"
#include "GglOperations.h"
#include "GglPropertyShapes.h"
#include "GglVmRoutines.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpTables.h"
#include "PathSplit.h"
#include "PhotoElements.h"
#include "StreamHolder.h"
#include "XmlComplexElement.h"
#include "XmlElement.h"
#include "XmlVmRoutines.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr DWORD E = XMLKIND_ELEMENT;

// A child's name picks the factory that builds it. An "entry" goes to DocumentFactory, which is
// how parsing a feed yields the gglDocument records DocsListFolder puts in its array.
const gstChildDef kFeedRows[] = {
    {"id", XmlStringFactory, E},      {"updated", XmlDateTimeFactory, E},       {"author", XmlAuteurFactory, E},
    {"title", XmlTextConstructFactory, E}, {"entry", DocumentFactory, E},
};

const gstChildDef kDocumentRows[] = {
    {"id", XmlStringFactory, E},         {"updated", XmlDateTimeFactory, E}, {"content", XmlContentFactory, E},
    {"author", XmlAuteurFactory, E},     {"category", XmlCategoryFactory, E}, {"link", XmlLinkFactory, E},
    {"title", XmlTextConstructFactory, E},
};

// The count comes from the array's type, so a row added to a table is counted without a second
// edit.
template <size_t N> constexpr DWORD Rows(const gstChildDef (&)[N]) { return DWORD(N); }

/* The folder category's scheme, every "/" written "%2F". */
const char16_t kFolderScheme[] = u"http:%2F%2Fschemas.google.com%2Fdocs%2F2007%2Ffolders%2F";
// This is the label of the category child that marks a document as starred; IsStarred and
// SetStarred both compare against it.
const char16_t kStarred[] = u"starred";
const char16_t kVersionLine[] = u"GData-Version: 3.0";

// During a resumable upload, 308 means the piece was taken and more are awaited, and 503 makes
// DocsSendPieces send the same piece again after a pause.
enum : int { STATUS_RESUME_INCOMPLETE = 308, STATUS_UNAVAILABLE = 503 };
/* The pauses before each new send of a piece answered 503, in milliseconds. */
const DWORD kRetryPauses[] = {1000, 2000, 4000};

// An error id of 0 means no error. The send calls are used without a return value here, so their
// failure is read from the error object through this test.
bool bErrorSet(CXError *pError) { return pError->GetErrorId() != 0; }

// The separator is left out when the URL ends in "/", which is the case right after "/-/", so the
// first term of a filter gets none. The URL must not be empty, because back() needs a last
// character.
void AppendSeparated(std::u16string &url, const char16_t *pszSeparator, const char16_t *pszSegment)
{
    if (url.back() != u'/')
        url += pszSeparator;
    url += pszSegment;
}

std::u16string Decimal(int64_t n)
{
    // The digits and a minus sign are ASCII, so widening them one by one gives the right UTF-16
    // text.
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// Encodes UTF-16 as UTF-8 by hand. A surrogate without its other half is not replaced here but
// coded as three bytes, so the text has to be cleaned first; SessionTitle does so by escaping
// before it calls this.
std::string Utf8(const std::u16string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high half is joined only with a low half that directly follows; the test of i + 1
        // keeps the look-ahead inside the text, and ++i then consumes the low half. For example
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which leaves as F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 + 6 bits: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/* The file name as the session document's title text: "&", "<" and ">" as entities, and what
 * XML 1.0 cannot carry (U+FFFE, U+FFFF, a surrogate without its other half) as U+FFFD, as every
 * text the component writes into a request body, so the document stays well-formed. */
std::string SessionTitle(const std::u16string &fileName)
{
    CXWideBuffer title;
    // Escaping comes before the UTF-8 step because it works on UTF-16 units, where a broken
    // surrogate pair can still be recognised.
    XmlAppendEscaped(&title, fileName.c_str());
    return Utf8(std::u16string(title.Text(), size_t(title.Length())));
}

// Finds the characters below 0x20, tab included, and 0x7F. Characters from 0x80 upwards pass, so
// accented file names are accepted.
bool bHasControl(const std::u16string &text)
{
    for (char16_t c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

/* The whole file, read once; false with 600010 (the path) when it cannot be opened or read in
 * full, or its block cannot be had. */
bool bReadWholeFile(const WCHAR *pszPath, std::vector<BYTE> &bytes, CXError *pError)
{
    CXStreamHolder file;
    if (!file.Open(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS)) {
        pError->SetError(&gstComponentDesc, ERR_DOCS_FILE_READ, pszPath);
        return false;
    }
    const INT64 nSize = file.GetSize();
    // A negative size counts as a failure, and the upper bound matters where size_t is narrower
    // than 64 bits: without it the cast below would cut the size and only part of the file would
    // be read.
    bool bOk = nSize >= 0 && uint64_t(nSize) <= SIZE_MAX;
    try {
        if (bOk)
            bytes.resize(size_t(nSize));
    } catch (const std::bad_alloc &) {
        // Lack of memory becomes an ordinary failure, so the file is still closed and the caller
        // gets the same error as for an unreadable file.
        bOk = false;
    }
    /* Read in blocks: a DWORD count cannot say more than 4 GB at once. */
    for (size_t done = 0; bOk && done < bytes.size();) {
        // One block is at most 1 GiB: a file of 2.5 GiB is read as 1, 1 and 0.5 GiB. An empty file
        // never enters the loop and succeeds with no bytes.
        const DWORD cbWant = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD cbRead = 0;
        // A short read is a failure, not an end of file, so a file that shrinks while it is read
        // is refused instead of being uploaded with a tail of zero bytes.
        bOk = file.ReadAt(done, bytes.data() + done, cbWant, &cbRead) && cbRead == cbWant;
        done += cbRead;
    }
    file.Close();
    if (!bOk) {
        // Swapping with a temporary gives the memory back at once; clear() would empty the vector
        // but may keep its block.
        std::vector<BYTE>().swap(bytes);
        pError->SetError(&gstComponentDesc, ERR_DOCS_FILE_READ, pszPath);
    }
    return bOk;
}

/* 600005 for an answer whose status the upload did not expect (message 5870). */
void RaiseStatus(CXError *pError, const CXHttpResponse &response) { SetResponseStatusError(pError, response); }

} // namespace

/* ---- Elements -------------------------------------------------------------------------------- */

CXDocumentFeed::CXDocumentFeed() : CXXmlComplexElement(kFeedRows, Rows(kFeedRows)) {}
PFN_XML_FACTORY CXDocumentFeed::GetFactory() const { return DocumentFeedFactory; }

// The two bases are tied together both ways: the language parts receive this object, and the body
// then hands their element object to the entry. That second step needs the parts base to be
// constructed already.
gglDocument::gglDocument() : CXXmlBoundEntry(kDocumentRows, Rows(kDocumentRows)), CXXmlLanguageParts(this)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
}
PFN_XML_FACTORY gglDocument::GetFactory() const { return DocumentFactory; }

// Returns the address the document's content is fetched from. A missing "content", a missing "src"
// and an unreadable text all give an empty string, and the read error stays in a local object, so
// DocsExport decides which error the caller sees.
std::u16string gglDocument::GetContentSrc()
{
    IXXmlElement *pContent = GetChild("content", 0);
    IXXmlElement *pSrc = pContent ? pContent->GetOuter()->GetChild("src", 0) : nullptr;
    CXSharedString text;
    CXError local(&gstComponentDesc);
    if (!pSrc || !pSrc->GetText(&text, &local))
        return std::u16string();
    return text.pszText();
}

// The star is not a field of its own: a document is starred when one of its "category" children
// has the label "starred".
bool gglDocument::IsStarred()
{
    CXXmlElementList *pList = FindChild("category");
    CXXmlLinkPredicate label("label", kStarred);
    return pList && pList->FindIf(&label);
}

// Setting the star twice adds one category, because an existing one ends the call, and clearing a
// star that is not there changes nothing.
void gglDocument::SetStarred(bool bStarred)
{
    CXXmlLinkPredicate label("label", kStarred);
    CXXmlElementList *pList = FindChild("category");
    if (!bStarred) {
        for (DWORD i = 0; pList && i < pList->Count(); ++i)
            if (label.Matches(pList->At(i))) {
                // The loop ends with the removal, so the index is not used again on a list whose
                // elements have moved up.
                pList->RemoveAt(i);
                return;
            }
        return;
    }
    if (pList && pList->FindIf(&label))
        return;
    // The new category receives its label only. If the child cannot be made, the document stays
    // unstarred and no error is raised.
    IXXmlElement *pCategory = CreateChild("category");
    if (pCategory)
        pCategory->GetOuter()->SetChildText("label", kStarred);
}

IXXmlElement *DocumentFeedFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXDocumentFeed>(n, k, o, psz);
}
IXXmlElement *DocumentFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglDocument>(n, k, o, psz);
}

// An object that is not a document delivers false instead of failing the property read.
INT_PTR nDocGetStarred(void *pObject, VmCallFrame *pFrame, void *)
{
    auto *pDocument = dynamic_cast<gglDocument *>(pGglBoundElement(pObject));
    int32_t n = pDocument && pDocument->IsStarred() ? 1 : 0;
    return nGglDeliver(pFrame, &n, LANGCODE_BOOLEAN);
}

INT_PTR nDocSetStarred(void *pObject, const void *pValue, VmCallFrame *, void *)
{
    auto *pDocument = dynamic_cast<gglDocument *>(pGglBoundElement(pObject));
    if (!pDocument || !pValue)
        return 0;
    int32_t n;
    // The value arrives as an untyped pointer, so it is copied out and no alignment is assumed.
    // Any number but 0 means starred.
    std::memcpy(&n, pValue, sizeof(n));
    pDocument->SetStarred(n != 0);
    return 1;
}

/* ---- Operations ------------------------------------------------------------------------------ */

std::u16string DocsListUrl(int nFlags, const WCHAR *pszFolder, const WCHAR *pszEmail, IXVmCall *pCall, CXError *pError)
{
    // Builds the feed address plus an optional filter after "/-/". The kinds (1 document, 4
    // presentation, 2 spreadsheet) are joined by "%7C", an encoded "|", and starred (8) is added
    // with "/". So 7 gives "/-/document%7Cpresentation%7Cspreadsheet" and 10 gives
    // "/-/spreadsheet/starred".
    std::u16string url = ServiceUrl(SERVICE_DOCUMENTS, DOCS_FEED_PATH);
    const bool bFolder = pszFolder && *pszFolder;
    // Without flags and folder the plain feed address is returned, with no empty "/-/" behind it.
    if (nFlags == 0 && !bFolder)
        return url;
    url += u"/-/";
    if (nFlags & 1)
        url += u"document";
    if (nFlags & 4)
        AppendSeparated(url, u"%7C", u"presentation");
    if (nFlags & 2)
        AppendSeparated(url, u"%7C", u"spreadsheet");
    if (nFlags & 8)
        AppendSeparated(url, u"/", u"starred");
    if (!bFolder)
        return url;
    // The folder name is user text and is encoded before it enters the path. A failure returns an
    // empty URL, which DocsListFolder takes as the sign to stop before sending.
    CXWideBuffer name;
    if (!UrlEncodeUtf8Text(pCall, pError, pszFolder, name))
        return std::u16string();
    /* The account goes into the path as a segment: a "/", "?" or "#" in it cannot move the
     * request elsewhere. */
    AppendSeparated(url, u"/", u"{");
    // The folder term reads "{scheme + account}name", so a folder Work with no flags ends in
    // "/-/{", the scheme, the account, "}Work".
    url += kFolderScheme + PhotoPathSegment(pszEmail) + u"}" + (name.Text() ? name.Text() : u"");
    return url;
}

std::u16string DocsRangeLine(int64_t nOffset, int64_t nLength, int64_t nSize)
{
    /* A piece of no byte has no first and last byte to name: an empty file's range is "*" of
     * its size (RFC 7233 section 4.2), not "0--1". */
    if (nLength <= 0)
        return u"Content-Range: bytes */" + Decimal(nSize);
    // The last position is inclusive, hence the - 1: offset 0, length 10 and size 25 give "bytes
    // 0-9/25", and the next piece starts at 10.
    return u"Content-Range: bytes " + Decimal(nOffset) + u"-" + Decimal(nOffset + nLength - 1) + u"/" + Decimal(nSize);
}

IXVmArray *DocsListFolder(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, int nFlags, const WCHAR *pszFolder,
                          const WCHAR *pszQuery)
{
    const DWORD dwTypeId = dwGglTypeId(GGLT_DOCUMENT);
    // A failed login returns an empty array, while the failures further down return null; callers
    // have to expect both.
    if (!pConnexion->EnsureLogin(SERVICE_DOCUMENTS, pCall, pError))
        return VmNewObjectArray(pCall, pError, dwTypeId);
    const std::u16string url = DocsListUrl(nFlags, pszFolder, pConnexion->Email(), pCall, pError);
    if (url.empty() || bErrorSet(pError))
        return nullptr;
    CXHttpRequest request(SERVICE_DOCUMENTS, url.c_str(), MIME_CODE_ATOM);
    if (pszQuery && *pszQuery)
        request.AddParam(u"q", pszQuery);
    CXHttpResponse response;
    pConnexion->SendGet(response, request, pCall, pError);
    if (bErrorSet(pError))
        return nullptr;
    IXXmlDocument *pDoc = response.GetFeedDocument(pError);
    if (!pDoc)
        return nullptr;
    IXXmlNode *pRoot = pDoc->GetNode(0);
    IXXmlElement *pFeed = pRoot ? DocumentFeedFactory(pRoot, XMLKIND_ELEMENT, nullptr, "feed") : nullptr;
    // The root and the document are released before the feed is tested, so the failing and the
    // successful path both give their references back.
    if (pRoot)
        pRoot->Release();
    pDoc->Release();
    if (!pFeed) {
        // Reached both when the answer has no root node and when no feed could be made from it.
        pError->SetError(&gstComponentDesc, ERR_GGL_XML_ANSWER);
        return nullptr;
    }
    CXXmlComplexElement *pOuter = pFeed->GetOuter();
    // The entry list belongs to the feed, so the array has to be built before the feed is
    // released.
    IXVmArray *pArray = VmNewObjectArrayFrom(pOuter->FindChild("entry"), dwTypeId, pCall, pError);
    pOuter->Release();
    return pArray;
}

namespace {

/* Writes the bytes to a new file in the destination's folder, which then takes the
 * destination's place: a write that fails part-way (a full store) leaves the file that was
 * there, not the start of the export in its stead. */
bool bWriteBeside(const WCHAR *pszPath, const WCHAR *pszFolder, const CXSharedString &body)
{
    WCHAR szTemp[MAX_PATH + 1] = {};
    // With 0 as the number, Windows picks an unused name and creates the file itself, so from here
    // on a failure has to delete it.
    if (GetTempFileNameW(pszFolder[0] ? pszFolder : u"\\", u"gdx", 0, szTemp) == 0)
        return false;
    bool bOk = false;
    {
        CXStreamHolder file;
        bOk = file.Open(szTemp, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS,
                        FILE_FLAG_RANDOM_ACCESS);
        // An answer without bytes leaves an empty file and counts as a success. Otherwise a write
        // shorter than the body is a failure, even if the call itself reports none.
        if (bOk && body.pbGet()) {
            DWORD cbWritten = 0;
            bOk = file.Write(body.pbGet(), body.cbLength(), &cbWritten) && cbWritten == body.cbLength();
        }
        // Close() stands first in the expression so that it runs even after a failed write, and
        // its own failure counts too. The file must be closed before it is moved over the
        // destination.
        bOk = file.Close() && bOk;
    }
    bOk = bOk && bMoveFileReplace(pszPath, szTemp, nullptr);
    if (!bOk)
        DeleteFileW(szTemp);
    return bOk;
}

/* Is the answer the format the export asked for?  A format the extension table knows must come
 * under its own type or as plain bytes ("application/octet-stream"); any other format under any
 * type but a page ("text/html"), which a format other than HTML never is.  An answer that names
 * no type passes on its status.  A sign-in or error page answered under 200 is then refused,
 * not written over the user's file. */
bool bExportOfFormat(const CXHttpResponse &response, const WCHAR *pszExtension)
{
    // The caller passes the extension in lower case without its dot, and the table is asked with
    // the dot put back.
    std::u16string dotted = u".";
    dotted += pszExtension;
    const int nCode = nMimeCodeFromExtension(dotted.c_str());
    const WCHAR *pszType = nCode != MIME_CODE_NONE ? pszMimeTypeByCode(nCode) : nullptr;
    if (pszType) {
        const WCHAR *apszAccepted[] = {pszType, u"application/octet-stream"};
        return response.bTypedAs(apszAccepted, 2, TRUE) != 0;
    }
    for (const std::u16string &type : response.GetMediaTypes())
        if (type == u"text/html")
            return false;
    return true;
}

/* The answer's media types as the error text names them. */
std::u16string JoinedTypes(const CXHttpResponse &response)
{
    // The comma goes in front of every type but the first, for instance "text/html, text/plain".
    std::u16string joined;
    for (const std::u16string &type : response.GetMediaTypes())
        joined += (joined.empty() ? u"" : u", ") + type;
    return joined;
}

} // namespace

// The destination's extension decides which format is asked for. The answer is checked in full
// before the disk is touched, so a refused answer leaves an existing file as it was.
int DocsExport(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglDocument *pDocument,
               const WCHAR *pszDestination)
{
    if (!pDocument || !pConnexion->EnsureLogin(SERVICE_DOCUMENTS, pCall, pError))
        return 0;
    const std::u16string src = pDocument->GetContentSrc();
    if (src.empty()) {
        // An error that is already set is kept, as it tells more than the missing content.
        if (!bErrorSet(pError))
            pError->SetError(&gstComponentDesc, ERR_DOCS_NO_CONTENT);
        return 0;
    }
    const WCHAR *pszPath = pszDestination ? pszDestination : u"";
    CXHttpRequest request(SERVICE_DOCUMENTS, src.c_str(), 3);
    WCHAR szFolder[MAX_PATH + 1] = {}, szExt[MAX_PATH + 1] = {};
    GetPathFolder(pszPath, szFolder, nullptr, szExt);
    // The extension is brought to the form the request needs: "Report.PDF" ends as "pdf". Only A
    // to Z are lowered, so the result does not depend on the locale.
    std::u16string ext = szExt[0] == u'.' ? szExt + 1 : szExt;
    for (char16_t &c : ext)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    if (!ext.empty()) {
        // The format is called "jpeg" in the request, and the same spelling is later used to check
        // the answer's type.
        if (ext == u"jpg")
            ext = u"jpeg";
        // The format is sent under both parameter names; a destination without an extension sends
        // neither and so asks for no particular format.
        request.AddParam(u"exportFormat", ext.c_str());
        request.AddParam(u"format", ext.c_str());
    }
    CXHttpResponse response;
    pConnexion->SendGet(response, request, pCall, pError);
    CXSharedString body;
    /* A content-coded body (gzip and the like, never asked for) is not the document: written
     * as it came, the file would hold the compressed bytes and the export would pass. */
    CXWideBuffer coding;
    const bool bCoded = response.GetContentCoding(coding);
    const bool bOfFormat = bExportOfFormat(response, ext.c_str());
    // The body is fetched last, so it is taken only from an answer that passed the status, coding
    // and format tests.
    if (response.GetStatusCode() != 200 || bCoded || !bOfFormat || !response.GetBodyBuffer(body)) {
        CXWideBuffer text;
        // The error text names the first reason that applies: a content coding, then a wrong type,
        // and only then the body's own text. A wrong type is therefore reported even when the
        // status is wrong as well.
        if (bCoded)
            text.Format(u"Content-Encoding: %s", coding.Text());
        else if (!bOfFormat)
            text.Assign((u"Content-Type: " + JoinedTypes(response)).c_str());
        else
            response.GetBodyText(text);
        pError->SetError(&gstComponentDesc, ERR_DOCS_EXPORT, HttpStatusName(response.GetStatusCode()),
                         text.Text() ? text.Text() : u"");
        return 0;
    }
    // A folder that cannot be created raises nothing here; the write then fails and reports the
    // destination path.
    CXError ignored(&gstComponentDesc);
    if (szFolder[0])
        bCreateDirectoryTree(szFolder, &ignored);
    if (!bWriteBeside(pszPath, szFolder, body)) {
        pError->SetError(&gstComponentDesc, ERR_DOCS_WRITE, pszPath);
        return 0;
    }
    return 1;
}

// Sends the file piece by piece. On entry last is the answer to the session request, and it is
// replaced by the answer to each piece, so the next address is always read from the latest one.
// The result says only that the final answer came on the piece that ends the file; DocsUpload
// judges the status left in last.
bool DocsSendPieces(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const std::vector<BYTE> &bytes, int nCode,
                    CXHttpResponse &last)
{
    const int64_t nSize = int64_t(bytes.size());
    int64_t nOffset = 0;
    int nRetries = 0;
    for (;;) {
        CXWideBuffer location;
        // Without a Location there is nowhere to send the next piece. False is returned with no
        // error set, and DocsUpload then raises one from the status in last.
        if (!last.GetLocation(location) || !location.Text() || !*location.Text())
            return false;
        /* Every byte went and the server still asks for more: the upload cannot finish. */
        if (nOffset >= nSize && nSize > 0)
            return false;
        // Full pieces go out while they fit, then the rest: a file of two pieces and 5 bytes is
        // sent at offsets 0, DOCS_PIECE and 2 * DOCS_PIECE, the last with a length of 5.
        const int64_t n = nOffset + DOCS_PIECE <= nSize ? DOCS_PIECE : nSize - nOffset;
        CXHttpRequest piece(SERVICE_DOCUMENTS, location.Text(), nCode);
        piece.AddHeader(kVersionLine);
        piece.AddHeader((u"Content-Length: " + Decimal(n)).c_str());
        piece.AddHeader((std::u16string(u"Content-Type: ") + pszMimeTypeByCode(nCode)).c_str());
        piece.AddHeader(DocsRangeLine(nOffset, n, nSize).c_str());
        if (n > 0)
            piece.AddBodyPart(bytes.data() + nOffset, DWORD(n));
        CXHttpResponse answer;
        pConnexion->SendPut(answer, piece, pCall, pError);
        if (bErrorSet(pError))
            return false;
        const int nStatus = answer.GetStatusCode();
        // Offset and last are untouched on this path, so the same bytes go to the same address
        // again. After the pauses of 1, 2 and 4 seconds a fourth 503 is no longer retried and
        // falls through as the final answer, which DocsUpload rejects because it is not 201.
        if (nStatus == STATUS_UNAVAILABLE && nRetries < int(sizeof kRetryPauses / sizeof kRetryPauses[0])) {
            Sleep(kRetryPauses[nRetries++]);
            continue;
        }
        last = answer;
        // Any status but 308 ends the upload. Before the last byte was sent this gives false even
        // for a 201, since the file cannot be complete.
        if (nStatus != STATUS_RESUME_INCOMPLETE)
            return nOffset + n == nSize;
        // The count is per piece, so every new piece has its three retries again.
        nRetries = 0;
        nOffset += DOCS_PIECE;
    }
}

int DocsUpload(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszFile,
               const WCHAR *pszSourceLanguage, const WCHAR *pszTargetLanguage)
{
    if (!pConnexion->EnsureLogin(SERVICE_DOCUMENTS, pCall, pError))
        return 0;
    const WCHAR *pszPath = pszFile ? pszFile : u"";
    // ERR_GGL_FILE_OPEN with the path is what the caller gets here, whatever error the test itself
    // may have set.
    if (!bPathExists(pszPath, pError)) {
        pError->SetError(&gstComponentDesc, ERR_GGL_FILE_OPEN, pszPath);
        return 0;
    }
    WCHAR szName[MAX_PATH + 1] = {}, szExt[MAX_PATH + 1] = {};
    GetPathFolder(pszPath, nullptr, szName, szExt);
    // The media type comes from the extension alone; the file's contents are not looked at, and an
    // unknown extension is refused before anything is read or sent.
    const int nCode = nMimeCodeFromExtension(szExt);
    const std::u16string fileName = std::u16string(szName) + szExt;
    /* A control character in the name would end the Slug line and start another. */
    if (nCode == MIME_CODE_NONE || bHasControl(fileName)) {
        pError->SetError(&gstComponentDesc, ERR_GGL_FILE_TYPE, pszPath);
        return 0;
    }
    std::vector<BYTE> bytes;
    if (!bReadWholeFile(pszPath, bytes, pError))
        return 0;
    CXHttpRequest request(SERVICE_DOCUMENTS, ServiceUrl(SERVICE_DOCUMENTS, DOCS_FEED_PATH).c_str(), nCode);
    // The target language alone selects the resumable way. A source language given without a
    // target is ignored and the file goes up in one plain request.
    const bool bResumable = pszTargetLanguage && *pszTargetLanguage;
    if (!bResumable) {
        request.AddHeader((u"Slug: " + fileName).c_str());
        if (!bytes.empty())
            request.AddBodyPart(bytes.data(), DWORD(bytes.size()));
        std::vector<BYTE>().swap(bytes);
    } else {
        if (pszSourceLanguage && *pszSourceLanguage)
            request.AddParam(u"sourceLanguage", pszSourceLanguage);
        request.AddParam(u"targetLanguage", pszTargetLanguage);
        request.AddHeader(kVersionLine);
        // The session request carries only this small Atom entry with the title; the file's own
        // bytes follow in DocsSendPieces.
        const std::string session = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                    "<entry xmlns=\"http://www.w3.org/2005/Atom\" "
                                    "xmlns:docs=\"http://schemas.google.com/docs/2007\"><title>" +
                                    SessionTitle(fileName) + "</title></entry>";
        request.AddBodyPart(session.data(), DWORD(session.size()));
        request.SetContentTypeAtom();
        request.AddHeader(u"Content-Type: application/atom+xml");
        // The length is that of the UTF-8 text, counted after encoding. It describes the session
        // document, while the two X-Upload lines announce the type and size of the file to come.
        request.AddHeader((u"Content-Length: " + Decimal(int64_t(session.size()))).c_str());
        request.AddHeader((std::u16string(u"X-Upload-Content-Type: ") + pszMimeTypeByCode(nCode)).c_str());
        request.AddHeader((u"X-Upload-Content-Length: " + Decimal(int64_t(bytes.size()))).c_str());
        request.SetUrl(ServiceUrl(SERVICE_DOCUMENTS, DOCS_SESSION_PATH).c_str());
    }
    CXHttpResponse answer;
    pConnexion->SendPost(answer, request, pCall, pError);
    /* A resumable upload is done only when the answer to its last piece says so: a 201 to the
     * session request, or to a piece with bytes still to come, created nothing of the file. */
    bool bWhole = !bResumable;
    // Pieces are sent only after a 200. The call overwrites answer with the reply to the last
    // piece, so the test for 201 below looks at that reply here, and at the reply to the POST in a
    // plain upload.
    if (bResumable && !bErrorSet(pError) && answer.GetStatusCode() == 200)
        bWhole = DocsSendPieces(pConnexion, pCall, pError, bytes, nCode, answer);
    if (bWhole && answer.GetStatusCode() == 201 && !bErrorSet(pError))
        return 1;
    // A connection error keeps its own text; the status error is raised only when nothing was
    // reported yet.
    if (!bErrorSet(pError))
        RaiseStatus(pError, answer);
    return 0;
}

int DocsUploadFile(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszFile)
{
    return DocsUpload(pConnexion, pCall, pError, pszFile, nullptr, nullptr);
}

int DocsDeleteDocument(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError, gglDocument *pDocument)
{
    if (!pDocument)
        return 0;
    IXVmCall *pCall = pFrame ? pFrame->pCall : nullptr;
    if (!pConnexion->EnsureLogin(SERVICE_DOCUMENTS, pCall, pError))
        return 0;
    DeleteBoundObject(pConnexion, pFrame, pError, pDocument);
    // The deletion's outcome is read from the error object alone, so an error left from before the
    // call would count as a failure.
    return bErrorSet(pError) ? 0 : 1;
}

/* ---- The language functions ------------------------------------------------------------------ */

namespace {

/* A file argument: a text handle, 8-bit (each byte one character) or wide. */
std::u16string FileArg(const STGglArg &arg)
{
    // Only a text handle needs the work below; other argument kinds are read by TextArg.
    if (arg.dwCode != LANGCODE_TEXT_OR_BUFFER)
        return TextArg(arg);
    if (!arg.record.pHandle)
        return std::u16string();
    CXSharedString alias;
    // The handle's pointer is placed in the string's slot without taking a reference, just to use
    // its accessors. The slot must be zeroed again before the string goes out of scope, or its
    // destructor would release a reference that belongs to the caller.
    std::memcpy(alias.pvSlot(), &arg.record.pHandle, sizeof(void *));
    std::u16string out;
    if (arg.record.wType == LANGCODE_TEXT8) {
        // Each byte becomes the character of the same number, so 0xE9 turns into U+00E9; no code
        // page is consulted.
        for (DWORD i = 0; i < alias.cbLength(); ++i)
            out += char16_t(alias.pbGet()[i]);
    } else {
        out.assign(alias.pszGet(), alias.nLength());
    }
    /* The alias never held a reference of its own. */
    std::memset(alias.pvSlot(), 0, sizeof(void *));
    return out;
}

} // namespace

// The return value tells whether the operation was taken on, not whether it succeeded: success is
// found in nResult or pResult, and in the error object. A call without a connection is still taken
// on for listing and uploading, but not for export and deletion.
bool bRunDocumentsOperation(STGglOpCall *pCall)
{
    if (!pCall)
        return false;
    CXError *pError = static_cast<CXError *>(pCall->pError);
    gglConnexion *pConnexion = ConnexionArg(pCall->pObject);
    const STGglArg *a = pCall->aArgs;
    switch (pCall->eOp) {
    case GGLOP_DocsListFolder:
        // All three arguments of the listing are optional: a missing flag counts as 0, and a
        // missing folder or query as null, which means no filter.
        if (pConnexion)
            pCall->pResult = DocsListFolder(pConnexion, pCall->pCall, pError, pCall->nArgs > 0 ? a[0].n32 : 0,
                                            pCall->nArgs > 1 ? TextArg(a[1]) : nullptr,
                                            pCall->nArgs > 2 ? TextArg(a[2]) : nullptr);
        return true;
    case GGLOP_DocsUploadFile:
        // The temporary string of FileArg lives until the whole statement ends, so its c_str()
        // stays valid during the upload.
        if (pConnexion)
            pCall->nResult = DocsUploadFile(pConnexion, pCall->pCall, pError, FileArg(a[0]).c_str());
        return true;
    case GGLOP_DocsUpload:
        if (pConnexion)
            pCall->nResult = DocsUpload(pConnexion, pCall->pCall, pError, FileArg(a[0]).c_str(), TextArg(a[1]),
                                        TextArg(a[2]));
        return true;
    case GGLOP_DocsExport:
        // An export whose first argument is not a document is not taken on.
        if (pConnexion && ObjectArg<gglDocument>(a[0])) {
            pCall->nResult = DocsExport(pConnexion, pCall->pCall, pError, ObjectArg<gglDocument>(a[0]), TextArg(a[1]));
            return true;
        }
        return false;
    case GGLOP_DocsDeleteDocument:
        if (pConnexion) {
            // Unlike the export, a missing document is passed on, and DocsDeleteDocument answers
            // it with 0.
            pCall->nResult = DocsDeleteDocument(pConnexion, pCall->pFrame, pError, ObjectArg<gglDocument>(a[0]));
            return true;
        }
        return false;
    default:
        return false;
    }
}
