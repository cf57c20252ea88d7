/*
 * MIME parts and their tables (see MimePart.h).
 */
#include "MimePart.h"

#include "MimeCodecs.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// The position is the MIMETYPE_ value, so a new row must keep the enum in step. The multipart rows
// from 21 on end in "boundary=" because WriteContentType puts the quoted boundary straight after
// them.
const char *const kContentTypes[MIMETYPE_COUNT] = {
    "text/plain;", "text/html;", "text/richtext;", "image;", "image/gif;", "image/jpeg;", "image/tiff;",
    "image/x-png;", "image/bmp;", "image/x-emf;", "image/x-wmf;", "audio;", "audio/wav;", "video;",
    "video/avi;", "video/mpeg;", "application;", "application/octet-stream;",
    "application/x-pkcs7-signature;",
    "application/x-pkcs7-mime; name=\"smime.p7m\"; smime-type=signed-data",
    "message;\r\n\tboundary=", "multipart/mixed;\r\n\tboundary=", "multipart/related;\r\n\tboundary=",
    "multipart/alternative;\r\n\tboundary=",
    "multipart/signed; protocol=\"application/x-pkcs7-signature\"; micalg=sha1; boundary=",
};

// These texts bring their own CR LF, so WriteTransferEncoding adds none after them.
const char *const kTransferEncodings[MIMEENC_COUNT] = {
    "7bit\r\n", "8bit\r\n", "binary\r\n", "base64\r\n", "quoted-printable\r\n",
};

struct ExtensionRow {
    // Must be upper case: the search folds the caller's letters, not these.
    const char *pszExtension;
    // An index into kContentTypes: WAV has 12, which reads "audio/wav;".
    DWORD nType;
};
/* Searched in this order. */
const ExtensionRow kExtensions[] = {
    {"TXT", 0}, {"HTM", 1}, {"RTF", 2}, {"WAV", 12}, {"GIF", 4}, {"JPG", 5}, {"TIF", 6},
    {"PNG", 7}, {"BMP", 8}, {"EMF", 9}, {"WMF", 10}, {"AVI", 14}, {"MPG", 15},
};

// The position is the MIMEHDR_ kind that ClassifyMimeHeader returns. Names are upper case, since
// only the name looked up is folded, and slot 0 is null because the search starts at 1.
const char *const kHeaderNames[] = {
    nullptr, "FROM", "REPLY-TO", "RETURN-PATH", "TO", "CC", "BCC", "SUBJECT", "DATE", "X-PRIORITY",
    "X-MSMAIL-PRIORITY", "IMPORTANCE", "RETURN-RECEIPT-TO", "DISPOSITION-NOTIFICATION-TO", "SENSITIVITY",
    "KEYWORDS", "MESSAGE-ID", "REFERENCES", "MIME-VERSION", "CONTENT-TYPE", "CONTENT-TRANSFER-ENCODING",
    "CONTENT-DISPOSITION", "CONTENT-DESCRIPTION", "CONTENT-ID",
};

// Folds ASCII letters only, whatever the C locale is.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

} // namespace

const char *MimeContentTypeText(DWORD nType) { return nType < MIMETYPE_COUNT ? kContentTypes[nType] : nullptr; }

const char *MimeTransferEncodingText(DWORD nEncoding)
{
    return nEncoding < MIMEENC_COUNT ? kTransferEncodings[nEncoding] : nullptr;
}

DWORD ContentTypeFromExtension(const WCHAR *pszExtension)
{
    if (!pszExtension)
        return MIMETYPE_OCTET_STREAM;
    for (const ExtensionRow &row : kExtensions) {
        int i = 0;
        // The test against 128 comes before the cast to char: without it U+0154 would be cut to
        // 0x54 and match a "T". The end of the caller's text also stops the loop, as NUL equals no
        // letter of the row.
        while (row.pszExtension[i] && pszExtension[i] < 128 &&
               Upper(static_cast<char>(pszExtension[i])) == row.pszExtension[i])
            ++i;
        // Both texts must end together: "htm" matches HTM, while "html" still has its "l" left and
        // goes on to the next row.
        if (!row.pszExtension[i] && !pszExtension[i])
            return row.nType;
    }
    return MIMETYPE_OCTET_STREAM;
}

int ClassifyMimeHeader(const char *pszName, int n)
{
    if (!pszName)
        return MIMEHDR_OTHER;
    // With n given, the name need not end in NUL and may point into a whole header line, as "To"
    // with n = 2 in "To: x".
    if (n < 0)
        n = static_cast<int>(std::strlen(pszName));
    if (n == 0)
        return MIMEHDR_OTHER;
    for (int nKind = 1; nKind <= MIMEHDR_CONTENT_ID; ++nKind) {
        const char *pszKnown = kHeaderNames[nKind];
        int i = 0;
        while (i < n && pszKnown[i] && Upper(pszName[i]) == pszKnown[i])
            ++i;
        // The name must be used up and the known name too: "CONTENT" uses up its 7 characters, but
        // CONTENT-TYPE goes on with "-", so it is no match.
        if (i == n && !pszKnown[i])
            return nKind == MIMEHDR_NONE ? MIMEHDR_CC : nKind; /* Bcc reads as Cc */
    }
    return MIMEHDR_OTHER;
}

/* ---- CXMimePart -------------------------------------------------------------------------- */

CXMimePart::CXMimePart(DWORD cb)
{
    // The extra byte is the NUL after the body, and it also makes a part of 0 bytes get a real
    // block.
    m_pBody = static_cast<BYTE *>(std::calloc(static_cast<size_t>(cb) + 1, 1));
    m_cbBody = m_pBody ? cb : 0;
}

// Deletes the nested parts with their own children, so a part that was moved elsewhere must have
// left m_children before this runs.
CXMimePart::~CXMimePart() { Clear(); }

void CXMimePart::SetType(DWORD nType, UINT uCodePage)
{
    m_nContentType = nType;
    m_uCodePage = uCodePage;
}

void CXMimePart::SetTypeAndBoundary(DWORD nType, const char *pszEnclosingBoundary)
{
    m_nContentType = nType;
    m_enclosingBoundary.Assign(pszEnclosingBoundary);
}

void CXMimePart::SetCustomType(const char *pszType)
{
    m_nContentType = MIMETYPE_CUSTOM;
    m_customType.Assign(pszType);
}

void CXMimePart::SetDescription(const WCHAR *pszText) { m_description.Assign(pszText); }

void CXMimePart::SetContentId(const char *pszText)
{
    if (!pszText) {
        m_contentId.Clear();
        return;
    }
    // From the first "<" to the last ">": "<img1>" has them at 0 and 5, which keeps the 4
    // characters "img1". WriteIdOrDisposition puts the brackets back, so keeping them here would
    // double them.
    const char *pOpen = std::strchr(pszText, '<');
    const char *pClose = std::strrchr(pszText, '>');
    if (pOpen && pClose && pClose > pOpen)
        m_contentId.AssignN(pOpen + 1, static_cast<int>(pClose - pOpen - 1));
    else
        m_contentId.Assign(pszText);
}

// Takes ownership of pBody, which must come from the C heap because FreeBody uses std::free. A
// null block, the sign of a failed allocation or coding, still drops the old body.
BOOL CXMimePart::TakeBody(BYTE *pBody, DWORD cb)
{
    FreeBody();
    if (!pBody)
        return FALSE;
    m_pBody = pBody;
    m_cbBody = cb;
    return TRUE;
}

BOOL CXMimePart::SetBody(const BYTE *pData, DWORD cb)
{
    m_nTransferEncoding = MIMEENC_8BIT;
    // The copy is made before TakeBody frees the old body, so pData may point into this same part.
    auto *p = static_cast<BYTE *>(std::malloc(static_cast<size_t>(cb) + 1));
    if (p) {
        // An empty body may come with a null pointer, which memcpy must not be given.
        if (cb)
            std::memcpy(p, pData, cb);
        p[cb] = 0;
    }
    return TakeBody(p, cb);
}

BOOL CXMimePart::SetBodyBase64(const BYTE *pData, DWORD cb)
{
    m_nTransferEncoding = MIMEENC_BASE64;
    DWORD cbOut = 0;
    char *p = Base64Encode(pData, cb, TRUE, &cbOut);
    return TakeBody(reinterpret_cast<BYTE *>(p), cbOut);
}

/* In lines of at most 76 characters with soft breaks, as mail transports require. */
BOOL CXMimePart::SetBodyQuotedPrintable(const BYTE *pData, DWORD cb)
{
    m_nTransferEncoding = MIMEENC_QUOTED_PRINTABLE;
    DWORD cbOut = 0;
    char *p = QuotedPrintableEncodeLines(pData, cb, FALSE, &cbOut);
    return TakeBody(reinterpret_cast<BYTE *>(p), cbOut);
}

BOOL MimeHoldsDotLine(const BYTE *pData, DWORD cb)
{
    if (!pData || cb == 0)
        return FALSE;
    /* A body always follows a CR LF and may be followed by one: its first and last lines count. */
    std::string_view body(reinterpret_cast<const char *>(pData), cb);
    // The first line has no CR LF before it inside the data, so it needs its own test: "." alone,
    // or ".\r\nHi".
    if (body == "." || body.substr(0, 3) == ".\r\n")
        return TRUE;
    // The last line may lack its CR LF, as in "Hi\r\n.", which the search below would miss.
    if (body.size() >= 3 && body.substr(body.size() - 3) == "\r\n.")
        return TRUE;
    return body.find("\r\n.\r\n") != std::string_view::npos;
}

BOOL MimeHoldsLongLine(const BYTE *pData, DWORD cb)
{
    constexpr DWORD kLimit = 998;
    DWORD nColumn = 0;
    for (DWORD i = 0; pData && i < cb; ++i) {
        // Either byte starts a new line, and neither is counted: 998 bytes before a break pass,
        // the 999th answers TRUE.
        if (pData[i] == '\r' || pData[i] == '\n')
            nColumn = 0;
        else if (++nColumn > kLimit)
            return TRUE;
    }
    return FALSE;
}

BOOL MimeIsMessageType(const char *pszContentType)
{
    const char *p = pszContentType ? pszContentType : "";
    while (*p == ' ' || *p == '\t')
        ++p;
    static const char kMessage[] = "MESSAGE/";
    // A shorter text stops at its NUL, which differs from the letter expected there, so nothing is
    // read past its end.
    for (int i = 0; kMessage[i]; ++i)
        if (Upper(p[i]) != kMessage[i])
            return FALSE;
    return TRUE;
}

BOOL MimeLinesStandAsText(const BYTE *pData, DWORD cb)
{
    if (MimeHoldsDotLine(pData, cb) || MimeHoldsLongLine(pData, cb))
        return FALSE;
    for (DWORD i = 0; pData && i < cb; ++i) {
        if (pData[i] == 0)
            return FALSE;
        // This test and the next one together demand pairs: a CR needs an LF after it, an LF needs
        // a CR before it, also at both ends of the data.
        if (pData[i] == '\r' && (i + 1 == cb || pData[i + 1] != '\n'))
            return FALSE;
        if (pData[i] == '\n' && (i == 0 || pData[i - 1] != '\r'))
            return FALSE;
    }
    return TRUE;
}

BOOL CXMimePart::SetBodyText8(const BYTE *pData, DWORD cb)
{
    if (MimeHoldsDotLine(pData, cb) || MimeHoldsLongLine(pData, cb))
        return SetBodyQuotedPrintable(pData, cb);
    return SetBody(pData, cb);
}

BOOL CXMimePart::HoldsC1Bytes() const
{
    if (!m_pBody || m_cbBody == 0)
        return FALSE;
    BYTE *pDecoded = nullptr;
    DWORD cb = m_cbBody;
    const BYTE *p = m_pBody;
    // The test must see the bytes a reader will see: the byte 0x80 travels in base64 as "gA==",
    // which is plain ASCII.
    if (m_nTransferEncoding == MIMEENC_BASE64)
        p = pDecoded = Base64Decode(reinterpret_cast<const char *>(m_pBody), m_cbBody, &cb);
    else if (m_nTransferEncoding == MIMEENC_QUOTED_PRINTABLE)
        p = pDecoded = QuotedPrintableDecode(reinterpret_cast<const char *>(m_pBody), m_cbBody, &cb);
    BOOL bFound = FALSE;
    // A failed decoding leaves p null, and the answer is then FALSE.
    for (DWORD i = 0; p && i < cb && !bFound; ++i)
        bFound = p[i] >= 0x80 && p[i] <= 0x9F;
    std::free(pDecoded);
    return bFound;
}

BOOL CXMimePart::SetBodyFromBase64(const char *pText, DWORD cch)
{
    // Empty text is a success without a body; TakeBody would report a null block as a failure.
    if (cch == 0) {
        FreeBody();
        return TRUE;
    }
    DWORD cb = 0;
    BYTE *p = Base64Decode(pText, cch, &cb);
    return TakeBody(p, cb);
}

BOOL CXMimePart::SetBodyFromQuotedPrintable(const char *pText, DWORD cch)
{
    DWORD cb = 0;
    BYTE *p = QuotedPrintableDecode(pText, cch, &cb);
    return TakeBody(p, cb);
}

BOOL CXMimePart::SetBodyFromText(const WCHAR *pszText, int cch)
{
    if (!pszText)
        cch = 0;
    else if (cch < 0)
        for (cch = 0; pszText[cch]; ++cch) {
        }
    // WriteContentType picks the charset from this value, so it is kept as answered, while the
    // conversion below knows just two cases: 65001 or 1252.
    m_uCodePage = ChooseTextCodePage(pszText, cch);
    UINT uConvert = m_uCodePage == 65001 ? 65001 : 1252;
    // The first call measures, the second one below converts into a block of that size. A text of
    // no characters skips both and gives an empty body.
    int cb = cch > 0 ? WideCharToMultiByte(uConvert, 0, pszText, cch, nullptr, 0, nullptr, nullptr) : 0;
    if (cb < 0)
        cb = 0;
    auto *p = static_cast<BYTE *>(std::malloc(static_cast<size_t>(cb) + 1));
    if (p) {
        if (cb > 0)
            cb = WideCharToMultiByte(uConvert, 0, pszText, cch, reinterpret_cast<char *>(p), cb, nullptr, nullptr);
        p[cb > 0 ? cb : 0] = 0;
    }
    DWORD cbText = cb > 0 ? static_cast<DWORD>(cb) : 0;
    // Tested on the converted bytes, since line lengths in UTF-8 differ from those of the wide
    // text. The encoder makes its own block, so p is freed here, whereas TakeBody keeps it below.
    if (p && (MimeHoldsDotLine(p, cbText) || MimeHoldsLongLine(p, cbText))) {
        BOOL bOk = SetBodyQuotedPrintable(p, cbText);
        std::free(p);
        return bOk;
    }
    /* Bytes above 127 cannot travel as 7bit: such a text is declared 8bit. */
    m_nTransferEncoding = MIMEENC_7BIT;
    for (int i = 0; p && i < cb; ++i) {
        if (p[i] > 127)
            m_nTransferEncoding = MIMEENC_8BIT;
    }
    return TakeBody(p, cbText);
}

void CXMimePart::FreeBody()
{
    std::free(m_pBody);
    m_pBody = nullptr;
    m_cbBody = 0;
}

BOOL CXMimePart::AddChild(CXMimePart *pChild)
{
    if (!pChild)
        return FALSE;
    try {
        m_children.push_back(pChild);
    } catch (const std::bad_alloc &) {
        // The caller has given the part away in either case and must not delete it after a 0.
        delete pChild;
        return FALSE;
    }
    return TRUE;
}

// Moves body, encoding and children, but not type, code page or boundaries: the container methods
// of CXMimeMessage copy those themselves.
void CXMimePart::TakeContent(CXMimePart &other)
{
    if (&other == this)
        return;
    if (other.m_pBody)
        SetBody(other.m_pBody, other.m_cbBody);
    else
        FreeBody();
    // Must follow SetBody, which has just set 8bit.
    m_nTransferEncoding = other.m_nTransferEncoding;
    for (CXMimePart *pChild : other.m_children)
        AddChild(pChild);
    // The children now belong to this part; left in the other's list they would be deleted twice.
    other.m_children.clear();
    other.FreeBody();
}

DWORD CXMimePart::TotalSize() const
{
    // Counts the header text as it stands, so headers not yet written add nothing.
    DWORD n = static_cast<DWORD>(m_headerText.Length()) + m_cbBody;
    for (const CXMimePart *pChild : m_children)
        n += pChild->TotalSize();
    return n;
}

void CXMimePart::Clear()
{
    FreeBody();
    for (CXMimePart *pChild : m_children)
        delete pChild;
    m_children.clear();
    m_customType.Clear();
    m_description.Clear();
    m_headerText.Clear();
    m_ownBoundary.Clear();
    m_enclosingBoundary.Clear();
    m_fileName.Clear();
    m_contentId.Clear();
    m_nContentType = MIMETYPE_TEXT_PLAIN;
    m_nTransferEncoding = MIMEENC_7BIT;
}
