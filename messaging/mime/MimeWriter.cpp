/*
 * The MIME writer: the header lines of the four part kinds, the composition of a message as a
 * tree of parts under its main part (text, multipart/alternative for text with HTML,
 * multipart/related for images the HTML shows by Content-ID, multipart/mixed for the other
 * attachments), the message header block, and the serialisation of the tree.
 *
 * Values that callers give are header text: CR, LF and NUL in them become blanks before they
 * are written, so no value can start a header line (or end the header block) of its own, and
 * '"' and '\' are escaped inside quoted parameters (a file name holding '"' goes as an encoded
 * word, where it is the escape =22).  Folding is only ever written by the writer itself (the
 * encoded words' CR LF TAB, the boundary parameters, and a break before a blank in any line
 * that would pass mail's 998 bytes).
 *
 * What is written reads back whole in other readers as in ours: a text body holding a line
 * that is only "." goes quoted-printable (such a line ends the text for the store's readers),
 * and a body whose Windows-1252 bytes include 0x80-0x9F is labelled windows-1252, not
 * iso-8859-1.
 */
#include "MimeMessage.h"

#include "MessagingDesc.h"
#include "MimeCodecs.h"
#include "Rfc822Date.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Stands as the body of a multipart main part, before the first delimiter, where MIME readers skip
// it. Its users pass sizeof less 1 to leave out the NUL.
const char kPreamble[] = "Ceci est un message au format MIME en plusieurs parties.\r\n";

// The first three are codes that LoadRawMessage reports through CXError; the last is a size limit.
enum : DWORD {
    MESS_ERR_FILE_TOO_LARGE = 520173,
    MESS_ERR_FILE_NO_MEMORY = 520174,
    MESS_ERR_FILE_READ = 520166,
    // One byte more for the closing NUL still fits 32 bits. The limit also turns away 0xFFFFFFFF,
    // which is what GetFileSize returns when it fails.
    MAX_FILE_BYTES = 0xFFFFFFFEu,
};

// Gives ReadFile the shape of PFN_RAW_READ, so that it can be the default of gpfnRawRead.
BOOL ReadWholeFile(HANDLE hFile, void *pBuffer, DWORD cbToRead, DWORD *pcbRead)
{
    return ReadFile(hFile, pBuffer, cbToRead, pcbRead, nullptr);
}

// One pointer for the whole process, not one per message. LoadRawMessage reads through it;
// AddAttachmentFile calls ReadFile itself.
CXMimeMessage::PFN_RAW_READ gpfnRawRead = ReadWholeFile;

std::u16string SafeWide(const WCHAR *psz)
{
    // Works on a copy, so the caller's text stays as it was; null counts as empty.
    std::u16string text(reinterpret_cast<const char16_t *>(psz ? psz : u""));
    MimeSafeHeaderText(text);
    return text;
}

/* 1252 bytes of a header value, made safe. */
void AppendValue1252(CXAnsiBuffer &out, const WCHAR *psz)
{
    std::u16string text = SafeWide(psz);
    out.AppendWide(reinterpret_cast<const WCHAR *>(text.c_str()), 1252);
}

void EncodeSafeQ(const WCHAR *psz, CXAnsiBuffer &out)
{
    std::u16string text = SafeWide(psz);
    EncodeWordQ(reinterpret_cast<const WCHAR *>(text.c_str()), static_cast<int>(text.size()), out);
}

/* A file name for a quoted parameter: as EncodeSafeQ, and always an encoded word when the name
 * holds a double quote, which no reader takes back whole from a backslash escape (inside a
 * word it is the escape =22). */
void EncodeNameQ(const WCHAR *psz, CXAnsiBuffer &out)
{
    std::u16string text = SafeWide(psz);
    // Looked for in the text before encoding, because the choice of encoder depends on it.
    bool bQuote = text.find(u'"') != std::u16string::npos;
    (bQuote ? EncodeWordQAlways : EncodeWordQ)(reinterpret_cast<const WCHAR *>(text.c_str()),
                                               static_cast<int>(text.size()), out);
}

/* Lines of a header text longer than mail's limit of 998 bytes are folded: a line break is put
 * before blanks (each one after a character that is not a blank, past the header's colon and
 * its blank), so that the pieces are at most 78 characters where the words allow.  Unfolding
 * takes out the line breaks and gives the value back unchanged.  Shorter lines stay as they
 * are; a run of more than 998 bytes without a blank cannot be folded and stays too. */
void FoldLongLines(CXAnsiBuffer &header)
{
    constexpr size_t kLimit = 998, kWidth = 78;
    std::string_view text(header.Text() ? header.Text() : "");
    bool bLong = false;
    for (size_t at = 0; at < text.size() && !bLong;) {
        // The length is taken without the CR LF, and a last line without a break ends at the end
        // of the text.
        size_t end = text.find("\r\n", at);
        end = end == std::string_view::npos ? text.size() : end;
        bLong = end - at > kLimit;
        at = end + 2;
    }
    // The usual way out: the header is not rebuilt unless one line is over the limit.
    if (!bLong)
        return;
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        bool bBreak = end != std::string_view::npos;
        end = bBreak ? end : text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 2;
        if (line.size() > kLimit) {
            size_t colon = line.find(':');
            // The first position where a break may go. In "Subject: x" the colon is at 7, so it is
            // 9, and the blank at 8 stays with the name. A line that is itself a continuation, or
            // has no colon, starts at 1, which keeps line[b - 1] inside the line.
            size_t from = colon == std::string_view::npos || line[0] == ' ' || line[0] == '\t' ? 1 : colon + 2;
            /* A break may go before position b when line[b] is a blank and line[b - 1] is not. */
            auto breakable = [&](size_t b) {
                return b >= from && b < line.size() && (line[b] == ' ' || line[b] == '\t') && line[b - 1] != ' ' &&
                       line[b - 1] != '\t';
            };
            size_t start = 0;
            while (line.size() - start > kWidth) {
                // Searches back from the widest piece allowed: with start at 0 it tries 78, 77 and
                // so on, so the piece is as long as the words permit.
                size_t b = start + kWidth;
                while (b > start && !breakable(b))
                    --b;
                // No blank within 78 characters, so the next one further on is taken and this
                // piece becomes longer than the width.
                if (b == start) {
                    b = start + kWidth + 1;
                    while (b < line.size() && !breakable(b))
                        ++b;
                    // No place to break is left; the rest goes out in one piece below.
                    if (b >= line.size())
                        break;
                }
                out.append(line.substr(start, b - start));
                out += "\r\n";
                // The next piece starts with the blank itself. That blank marks it as a
                // continuation line; dropping it would turn the piece into a header line of its
                // own and change the unfolded value.
                start = b;
            }
            line.remove_prefix(start);
        }
        // Either a short line as it was or what is left after the last break.
        out.append(line);
        if (bBreak)
            out += "\r\n";
    }
    // Done last, since text and line are views into the header's own buffer.
    header.AssignN(out.data(), static_cast<int>(out.size()));
}

/* A display name about to go as encoded words: a quoted name ("Müller, Hans") loses its quotes
 * and its backslash escapes, which would otherwise be decoded as part of the name (readers
 * showed "\"Müller, Hans\""); the word protects its commas itself.  The quotes stay when the
 * text inside holds a ";", an at sign or a quote, which split or join addresses for readers
 * that decode the words before splitting the list, and for a name that goes as it stands. */
std::u16string EncodableName(const std::u16string &name)
{
    // Quotes are taken off only when the name will travel as encoded words: it needs a code page
    // beyond plain text, or holds "=?", which readers could take for the start of such a word.
    bool bWords = ChooseTextCodePage(reinterpret_cast<const WCHAR *>(name.c_str()), static_cast<int>(name.size())) != 0 ||
                  name.find(u"=?") != std::u16string::npos;
    if (!bWords || name.size() < 2 || name.front() != u'"' || name.back() != u'"')
        return name;
    std::u16string inner;
    // Runs between the outer quotes, from 1 to the last character but one.
    for (size_t i = 1; i + 1 < name.size(); ++i) {
        char16_t c = name[i];
        // The bound keeps an escape from swallowing the closing quote. In "a\,b" with its quotes,
        // 6 characters, the backslash is at 2, 2 + 2 < 6 holds, and the comma is taken in its
        // place.
        if (c == u'\\' && i + 2 < name.size())
            c = name[++i];
        else if (c == u'"')
            return name; /* not one quoted string */
        // Tested after the escape is resolved, so an escaped quote also makes the name keep its
        // quotes and backslashes.
        if (c == u';' || c == u'@' || c == u'"')
            return name;
        inner += c;
    }
    return inner;
}

// For values that are bytes already, such as boundaries, Content-IDs and custom types; null
// appends nothing.
void AppendSafeBytes(CXAnsiBuffer &out, const char *psz)
{
    std::string text(psz ? psz : "");
    MimeSafeHeaderBytes(text);
    out.Append(text.c_str());
}

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Folds ASCII letters only, which is enough for the fixed file names it is given; null text counts
// as empty.
bool EqualsNoCaseW(const CXWideBuffer &a, const char *psz)
{
    const WCHAR *p = a.Text() ? a.Text() : u"";
    for (; *p && *psz; ++p, ++psz) {
        WCHAR c = *p >= u'A' && *p <= u'Z' ? static_cast<WCHAR>(*p + 32) : *p;
        char d = *psz >= 'A' && *psz <= 'Z' ? static_cast<char>(*psz + 32) : *psz;
        // Compares the full wide character, so one past 255 cannot match through its low byte. The
        // cast to BYTE keeps a char above 127 from turning negative.
        if (c != static_cast<BYTE>(d))
            return false;
    }
    return !*p && !*psz;
}

// Nested multiparts need boundaries that differ, so each container asks for a new one.
void NewBoundary(CXAnsiBuffer &boundary)
{
    // The random number fills the low 16 bits and the tick count the high ones: 5 and tick 1 give
    // 65536 + 5 = 65541. The result can be negative, and the "-" it then prints is allowed in a
    // boundary.
    int32_t nValue = static_cast<int32_t>(static_cast<uint32_t>(std::rand() & 0xFFFF) +
                                          (static_cast<uint32_t>(GetTickCount()) << 16));
    boundary.Format("%s_HTML_%d", "XKVBoundary", nValue);
}

} // namespace

void MimeSafeHeaderText(std::u16string &text)
{
    // One blank for one character, so the length stays and a NUL inside the text no longer cuts it
    // short where it is read as a C string.
    for (char16_t &c : text) {
        if (c == u'\r' || c == u'\n' || c == 0)
            c = u' ';
    }
}

void MimeSafeHeaderBytes(std::string &text)
{
    for (char &c : text) {
        if (c == '\r' || c == '\n' || c == 0)
            c = ' ';
    }
}

std::string MimeQuotedParameter(const char *pszText)
{
    std::string out;
    for (const char *p = pszText ? pszText : ""; *p; ++p) {
        // The escape goes before the character: a"b becomes a\"b. Line breaks turn to blanks here
        // too, so callers need no other step first.
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p == '\r' || *p == '\n' ? ' ' : *p;
    }
    return out;
}

/* ---- Part header lines -------------------------------------------------------------------- */

/*
 * content-type := "Content-Type: " (custom | table-text [charset]) [ '"' boundary '"' ] CRLF
 */
void CXMimePart::WriteContentType()
{
    m_headerText.Append("Content-Type: ");
    // Indexes from MIMETYPE_COUNT on have no table text, and MimeContentTypeText would answer null
    // for them.
    if (m_nContentType == MIMETYPE_CUSTOM || m_nContentType >= MIMETYPE_COUNT) {
        AppendSafeBytes(m_headerText, m_customType.Text());
        m_headerText.Append("\r\n");
        return;
    }
    // No line break yet: the charset or the boundary continues this line.
    m_headerText.Append(MimeContentTypeText(m_nContentType));
    /* Windows-1252's own characters at 0x80-0x9F (the euro sign, curly quotes, dashes) are
     * control codes in ISO-8859-1, which readers would show instead. */
    if ((m_uCodePage == 0 && m_nContentType == MIMETYPE_TEXT_PLAIN) || m_uCodePage == 1252)
        m_headerText.Append(HoldsC1Bytes() ? "\r\n\tcharset=windows-1252" : "\r\n\tcharset=iso-8859-1");
    else if (m_uCodePage != 0)
        m_headerText.Append("\r\n\tcharset=utf-8");
    // The table text ends in "boundary=", so nothing may come between. That is why the containers
    // set code page 0 with these types: a charset would land between the "=" and the boundary.
    if (m_nContentType >= MIMETYPE_MULTIPART_MIXED) {
        m_headerText.AppendChar('"');
        AppendSafeBytes(m_headerText, m_ownBoundary.Text());
        m_headerText.AppendChar('"');
    }
    m_headerText.Append("\r\n");
}

void CXMimePart::WriteTransferEncoding()
{
    m_headerText.Append("Content-Transfer-Encoding: ");
    // Table texts end in CR LF already; an index outside the table is written as 7bit.
    const char *psz = MimeTransferEncodingText(m_nTransferEncoding);
    m_headerText.Append(psz ? psz : "7bit\r\n");
}

void CXMimePart::WriteDescription()
{
    if (m_description.IsEmpty())
        return;
    CXAnsiBuffer encoded;
    EncodeSafeQ(m_description.Text(), encoded);
    m_headerText.Append("Content-Description: ");
    m_headerText.Append(encoded.Text());
    m_headerText.Append("\r\n");
}

void CXMimePart::MakeDelimiterLine()
{
    // Assign, not Append: the header text starts afresh, so WriteHeaders can run again after a
    // part has moved under another boundary. The leading CR LF belongs to the delimiter and ends
    // the last line of the body before it.
    m_headerText.Assign("\r\n--");
    AppendSafeBytes(m_headerText, m_enclosingBoundary.Text());
}

// Must be called right after WriteContentType, as it continues that header; another line between
// them would take the name for itself.
void CXMimePart::WriteNameLine(const char *pszEncodedName)
{
    // A custom type text is written as the caller gave it and gets no name added.
    if (m_nContentType == MIMETYPE_CUSTOM)
        return;
    /* The name is one more parameter of the Content-Type line above: after a charset (or any
     * type text not ending in ";") it needs its separator. */
    int n = m_headerText.Length();
    const char *psz = m_headerText.Text();
    // Looks at the character before the CR LF: "charset=iso-8859-1\r\n" ends in "1", so the ";" is
    // inserted at n - 2, before the line break. "image/gif;\r\n" has its separator and stays.
    if (psz && n >= 3 && psz[n - 2] == '\r' && psz[n - 1] == '\n' && psz[n - 3] != ';')
        m_headerText.Insert(";", 1, n - 2);
    m_headerText.Append("\tname=\"");
    m_headerText.Append(MimeQuotedParameter(pszEncodedName).c_str());
    m_headerText.Append("\"\r\n");
}

void CXMimePart::WriteIdOrDisposition(const char *pszEncodedName)
{
    // A part is either shown by the HTML, which finds it by its Content-ID, or offered as a file
    // by its name; it never gets both lines here.
    if (m_bInline) {
        m_headerText.Append("Content-ID: <");
        AppendSafeBytes(m_headerText, m_contentId.Text());
        m_headerText.Append(">\r\n");
    } else {
        m_headerText.Append("Content-Disposition: attachment;\r\n\tfilename=\"");
        m_headerText.Append(MimeQuotedParameter(pszEncodedName).c_str());
        m_headerText.Append("\"\r\n");
    }
}

// Appends to whatever the header text holds. The kinds that start with MakeDelimiterLine clear it
// first; the main part's text is built by FinishHeaders instead.
void CXMimePart::WriteHeaders()
{
    WriteContentType();
    WriteTransferEncoding();
    WriteDescription();
}

CXMimeBoundaryPart::CXMimeBoundaryPart(const char *pszEnclosingBoundary)
{
    m_enclosingBoundary.Assign(pszEnclosingBoundary);
}

void CXMimeBoundaryPart::WriteHeaders()
{
    // First, since it discards the old header text.
    MakeDelimiterLine();
    m_headerText.Append("\r\n");
    CXMimePart::WriteHeaders();
    // The blank line that parts the headers from the body.
    m_headerText.Append("\r\n");
    // Last, when the lines are whole; folding looks at complete lines up to their CR LF.
    FoldLongLines(m_headerText);
}

CXMimeClosingPart::CXMimeClosingPart(const char *pszEnclosingBoundary)
{
    m_enclosingBoundary.Assign(pszEnclosingBoundary);
}

void CXMimeClosingPart::WriteHeaders()
{
    MakeDelimiterLine();
    // The two hyphens after the boundary tell readers that no further part follows.
    m_headerText.Append("--\r\n");
}

CXMimeAttachmentPart::CXMimeAttachmentPart(const WCHAR *pszFileName, const char *pszEnclosingBoundary,
                                           const char *pszContentId, BOOL bInline)
{
    // AddAttachment passes a null boundary here, since it does not yet know the container. The
    // right one must be set before WriteHeaders.
    m_fileName.Assign(pszFileName);
    m_enclosingBoundary.Assign(pszEnclosingBoundary);
    m_contentId.Assign(pszContentId);
    m_bInline = bInline;
}

void CXMimeAttachmentPart::WriteHeaders()
{
    MakeDelimiterLine();
    m_headerText.Append("\r\n");
    WriteContentType();
    // Encoded once and used twice, so the name parameter and the filename parameter agree. Without
    // a file name it stays empty.
    CXAnsiBuffer name;
    if (!m_fileName.IsEmpty())
        EncodeNameQ(m_fileName.Text(), name);
    // Directly after the type, whose parameter list it continues.
    WriteNameLine(name.Text());
    WriteTransferEncoding();
    WriteIdOrDisposition(name.Text());
    WriteDescription();
    m_headerText.Append("\r\n");
    FoldLongLines(m_headerText);
}

/* ---- Message header lines ------------------------------------------------------------------ */

void CXMimePart::WritePriority(DWORD nImportance)
{
    // Importance 0 is low and 200 is high; other values, the normal one among them, write no line.
    if (nImportance == 0)
        m_headerText.Append("X-Priority: 5\r\nX-MSMail-Priority: Low\r\nImportance: Low\r\n");
    else if (nImportance == 200)
        m_headerText.Append("X-Priority: 1\r\nX-MSMail-Priority: High\r\nImportance: High\r\n");
}

void CXMimePart::WriteSensitivity(DWORD nSensitivity)
{
    static const char *const kLines[] = {nullptr, "Sensitivity: Personal\r\n", "Sensitivity: Private\r\n",
                                         "Sensitivity: Company-Confidential\r\n"};
    // The range test keeps the null at index 0 and anything past the table from being appended.
    if (nSensitivity >= 1 && nSensitivity <= 3)
        m_headerText.Append(kLines[nSensitivity]);
}

void CXMimePart::WriteKeywords(const WCHAR *pszKeywords)
{
    if (!pszKeywords || !*pszKeywords)
        return;
    std::u16string text = SafeWide(pszKeywords);
    CXAnsiBuffer encoded;
    // Keywords go as B words, unlike the subject and description, which use Q.
    EncodeWordB(reinterpret_cast<const WCHAR *>(text.c_str()), static_cast<int>(text.size()), encoded);
    m_headerText.Append("Keywords: ");
    m_headerText.Append(encoded.Text());
    m_headerText.Append("\r\n");
}

void CXMimePart::WriteReceipts(const WCHAR *pszAddress, BOOL bReturnReceipt, BOOL bDispositionNotification)
{
    // Without an address neither receipt can be asked for, whatever the flags say.
    if (!pszAddress || !*pszAddress)
        return;
    if (bReturnReceipt) {
        m_headerText.Append("Return-Receipt-To: ");
        AppendValue1252(m_headerText, pszAddress);
        m_headerText.Append("\r\n");
    }
    if (bDispositionNotification) {
        m_headerText.Append("Disposition-Notification-To: ");
        AppendValue1252(m_headerText, pszAddress);
        m_headerText.Append("\r\n");
    }
}

void CXMimePart::WriteHeaderLine(const char *pszName, const WCHAR *pszValue, BOOL bEncode)
{
    AppendSafeBytes(m_headerText, pszName);
    m_headerText.AppendChar(':');
    if (bEncode) {
        CXAnsiBuffer encoded;
        EncodeSafeQ(pszValue, encoded);
        m_headerText.Append(encoded.Text());
    } else {
        AppendValue1252(m_headerText, pszValue);
    }
    m_headerText.Append("\r\n");
    // Folds the header text built so far, which is harmless for earlier lines: those within the
    // limit stay as they are.
    FoldLongLines(m_headerText);
}

/* ---- Serialisation ----------------------------------------------------------------------- */

void CXMimePart::SerializeTo(std::string &out, BOOL bWithHeaders)
{
    if (bWithHeaders) {
        // Appends to a base part's existing header text, so asking for headers twice on the same
        // plain part would write them twice.
        WriteHeaders();
        m_headerText.Append("\r\n");
    }
    out.append(m_headerText.Text() ? m_headerText.Text() : "");
    if (m_pBody)
        out.append(reinterpret_cast<const char *>(m_pBody), m_cbBody);
    // Children go out with FALSE because their header text was built when they were put into the
    // tree. A part whose WriteHeaders was not called would go out without its delimiter.
    for (CXMimePart *pChild : m_children)
        pChild->SerializeTo(out, FALSE);
}

BOOL CXMimePart::Serialize(CXSharedString &bytes, BOOL bWithHeaders)
{
    try {
        // Starts with the bytes already there, so the part is added after them and not written
        // over them.
        std::string out(reinterpret_cast<const char *>(bytes.pbGet() ? bytes.pbGet() : reinterpret_cast<const BYTE *>("")),
                        bytes.cbLength());
        SerializeTo(out, bWithHeaders);
        // The length is passed on as an int, so a result near 2 GB is refused before the cast.
        if (out.size() >= 0x7FFFFF00)
            return FALSE;
        return bytes.AssignRaw(out.data(), static_cast<int>(out.size())) == 0;
    } catch (const std::bad_alloc &) {
        return FALSE;
    }
}

/* The extra line goes before the line that starts with "To: ": a "To: " inside another value
 * (a subject "Re: To: you") is not a line start and is passed over. */
void CXMimePart::WriteTo(std::string &out, const WCHAR *pszExtraLine) const
{
    std::string_view header(m_headerText.Text() ? m_headerText.Text() : "");
    size_t at = std::string_view::npos;
    if (pszExtraLine && *pszExtraLine) {
        // The first line has no CR LF before it, so it is tested apart from the search.
        if (header.substr(0, 4) == "To: ")
            at = 0;
        else if ((at = header.find("\r\nTo: ")) != std::string_view::npos)
            at += 2;
    }
    if (at == std::string_view::npos) {
        out.append(header);
    } else {
        out.append(header.substr(0, at));
        std::u16string line(reinterpret_cast<const char16_t *>(pszExtraLine));
        // Line ends at the tail are cut before the text is made safe, which would turn them into
        // trailing blanks. The CR LF added below is then the single one.
        while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r'))
            line.pop_back();
        MimeSafeHeaderText(line);
        CXAnsiBuffer bytes;
        bytes.AppendWide(reinterpret_cast<const WCHAR *>(line.c_str()), 1252);
        out.append(bytes.Text() ? bytes.Text() : "");
        out.append("\r\n");
        out.append(header.substr(at));
    }
    if (m_pBody)
        out.append(reinterpret_cast<const char *>(m_pBody), m_cbBody);
    // Null for the children: the extra line belongs in the message's own header block, not in
    // those of its parts.
    for (const CXMimePart *pChild : m_children)
        pChild->WriteTo(out, nullptr);
}

BOOL CXMimePart::IsSmimeSignature() const
{
    // Index 18 is the "application/x-pkcs7-signature;" row of the content type table.
    if (m_nContentType == 18)
        return TRUE;
    // A custom type has to agree on both counts, the file name and the type text. Find gives a
    // position, so 0, a match at the very start, counts as found.
    return m_nContentType == MIMETYPE_CUSTOM && EqualsNoCaseW(m_fileName, "smime.p7s") &&
           (m_customType.Find("application/x-pkcs7-signature;", 0) >= 0 ||
            m_customType.Find("application/pkcs7-signature;", 0) >= 0);
}

BOOL CXMimePart::IsSmimeEnvelope() const
{
    // Index 19 is the "application/x-pkcs7-mime" row with smime.p7m as its name.
    if (m_nContentType == 19)
        return TRUE;
    return m_nContentType == MIMETYPE_CUSTOM && EqualsNoCaseW(m_fileName, "smime.p7m") &&
           (m_customType.Find("application/x-pkcs7-mime", 0) >= 0 ||
            m_customType.Find("application/pkcs7-mime", 0) >= 0);
}

/* ---- Composing a message ------------------------------------------------------------------- */

BOOL CXMimeMessage::NewMessage()
{
    Reset();
    auto *pMain = new (std::nothrow) CXMimePart;
    if (!AddPart(pMain))
        return FALSE;
    pMain->SetType(MIMETYPE_TEXT_PLAIN, 1252);
    // Set once the part is in the message. The composing methods start from this pointer and do
    // nothing useful without it.
    m_pMain = pMain;
    return TRUE;
}

UINT CXMimeMessage::GetCharset(const char *pszHtml, int cb)
{
    if (!pszHtml || cb < 1)
        return 1252;
    std::string_view html(pszHtml, static_cast<size_t>(cb));
    // Searched in upper case but read from the original: positions in one are used in the other,
    // so the copy must have the same length.
    std::string upper = MimeUpperCopy(html);
    for (size_t meta = upper.find("<META"); meta != std::string::npos; meta = upper.find("<META", meta + 1)) {
        size_t close = upper.find('>', meta);
        if (close == std::string::npos)
            break;
        size_t at = upper.find("CHARSET=", meta);
        // The charset found lies behind this tag's ">", so it belongs to something else; the next
        // META is tried.
        if (at == std::string::npos || at > close)
            continue;
        // Past the 8 characters of "CHARSET=" and then past an opening quote: from charset="utf-8"
        // the loop below reads utf-8 and stops at the closing quote.
        at += 8;
        if (at < html.size() && html[at] == '"')
            ++at;
        size_t end = at;
        while (end < html.size() && (IsAlnum(html[end]) || html[end] == '-'))
            ++end;
        std::string name(html.substr(at, end - at));
        // The first META with a charset decides. Names other than those for UTF-8 count as 1252,
        // so the answer is one of two values.
        return CodePageFromCharsetName(name.c_str(), static_cast<int>(name.size())) == 65001 ? 65001 : 1252;
    }
    return 1252;
}

BOOL CXMimeMessage::IsInlineReference(const char *pszContentId) const
{
    // m_htmlBody is filled by ComposeAlternative. Attachments added before it find no HTML here
    // and go as ordinary files.
    if (!pszContentId || !*pszContentId || m_htmlBody.IsEmpty())
        return FALSE;
    std::string html = MimeUpperCopy(m_htmlBody.Text());
    std::string id = MimeUpperCopy(pszContentId);
    for (size_t at = html.find(id); at != std::string::npos; at = html.find(id, at + 1)) {
        size_t after = at + id.size();
        // The character after the match must not continue the id: "kvcid1" is not taken as found
        // in "cid:kvcid12", where a "2" follows.
        if (after >= html.size() || !IsAlnum(html[after]))
            return TRUE;
    }
    return FALSE;
}

/*
 * alternative := main(multipart/alternative, preamble) { text-part html-part closing }
 */
void CXMimeMessage::ComposeAlternative(const char *pszHtml)
{
    // Cleared before the tests, so that a call without HTML leaves no old text for
    // IsInlineReference to search.
    m_htmlBody.Clear();
    if (!pszHtml || !*pszHtml || !m_pMain)
        return;
    m_htmlBody.Assign(pszHtml);
    int cbHtml = static_cast<int>(std::strlen(pszHtml));
    UINT uHtmlCodePage = GetCharset(pszHtml, cbHtml);
    CXMimePart *pMain = m_pMain;
    // With no text there is nothing to choose between, so the main part becomes the HTML itself
    // and no multipart is made.
    if (m_textBody.IsEmpty()) {
        pMain->SetType(MIMETYPE_TEXT_HTML, uHtmlCodePage);
        pMain->SetBodyQuotedPrintable(reinterpret_cast<const BYTE *>(pszHtml), static_cast<DWORD>(cbHtml));
        return;
    }
    CXAnsiBuffer boundary;
    NewBoundary(boundary);
    auto *pText = new (std::nothrow) CXMimeBoundaryPart(boundary.Text());
    auto *pHtml = new (std::nothrow) CXMimeBoundaryPart(boundary.Text());
    auto *pClosing = new (std::nothrow) CXMimeClosingPart(boundary.Text());
    // The three parts are made before the tree is touched, so when one is refused the message
    // stays the plain text it was.
    if (!pText || !pHtml || !pClosing) {
        delete pText;
        delete pHtml;
        delete pClosing;
        return;
    }
    // Type and body are copied down before the main part is turned into the multipart, which
    // overwrites both.
    pText->SetType(pMain->m_nContentType, pMain->m_uCodePage);
    pText->SetBody(pMain->m_pBody, pMain->m_cbBody);
    if (pMain->m_nTransferEncoding == MIMEENC_QUOTED_PRINTABLE)
        pText->m_nTransferEncoding = MIMEENC_QUOTED_PRINTABLE; /* a text with a "." line */
    // Written now, since the serialisation takes a child's header text as it finds it. Type, body
    // and encoding must be final: the charset depends on the body's bytes.
    pText->WriteHeaders();
    pMain->SetType(MIMETYPE_MULTIPART_ALTERNATIVE, 0);
    // The same boundary the three children carry as their enclosing one; readers match the two.
    pMain->m_ownBoundary.Assign(boundary.Text());
    pMain->SetBody(reinterpret_cast<const BYTE *>(kPreamble), sizeof kPreamble - 1);
    m_pAlternative = pMain;
    pMain->AddChild(pText);

    pHtml->SetType(MIMETYPE_TEXT_HTML, uHtmlCodePage);
    pHtml->SetBodyText8(reinterpret_cast<const BYTE *>(pszHtml), static_cast<DWORD>(cbHtml));
    pHtml->WriteHeaders();
    pMain->AddChild(pHtml);
    pClosing->WriteHeaders();
    // The closing delimiter is the last child. AddAttachment relies on this order in the
    // containers it inserts into.
    pMain->AddChild(pClosing);
}

CXMimePart *CXMimeMessage::MakeRelatedContainer()
{
    CXAnsiBuffer boundary;
    NewBoundary(boundary);
    // No boundary yet: which one encloses this part depends on whether there is a multipart/mixed.
    auto *pRelated = new (std::nothrow) CXMimeBoundaryPart(nullptr);
    auto *pClosing = new (std::nothrow) CXMimeClosingPart(boundary.Text());
    if (!pRelated || !pClosing) {
        delete pRelated;
        delete pClosing;
        return nullptr;
    }
    // Attachments already exist: the message's content is the first child of the multipart/mixed.
    // It is wrapped in the new multipart/related, which takes its place at the front, and the
    // other files stay where they are.
    if (m_pMixed) {
        CXMimePart *pMixed = m_pMixed;
        if (!pMixed->m_children.empty()) {
            pRelated->AddChild(pMixed->m_children.front());
            // Only the pointer leaves the list; the part itself now belongs to pRelated.
            pMixed->m_children.erase(pMixed->m_children.begin());
        }
        try {
            pMixed->m_children.insert(pMixed->m_children.begin(), pRelated);
        } catch (const std::bad_alloc &) {
            delete pRelated;
            delete pClosing;
            return nullptr;
        }
        pRelated->SetType(MIMETYPE_MULTIPART_RELATED, 0);
        pRelated->m_ownBoundary.Assign(boundary.Text());
        pRelated->SetBody(reinterpret_cast<const BYTE *>("\r\n"), 2);
        // Two boundaries meet here: the part is delimited by that of the multipart/mixed and
        // delimits its own children with the new one.
        pRelated->m_enclosingBoundary.Assign(pMixed->m_ownBoundary.Text());
        for (CXMimePart *pChild : pRelated->m_children) {
            // The moved content still carries the delimiter of the multipart/mixed. Its header
            // text is rebuilt with the new boundary, or readers would see it as a part of the
            // outer level.
            pChild->m_enclosingBoundary.Assign(boundary.Text());
            pChild->WriteHeaders();
        }
        pClosing->WriteHeaders();
        // Added after the loop, as its header is already written with the right boundary.
        pRelated->AddChild(pClosing);
        pRelated->WriteHeaders();
        m_pRelated = pRelated;
        return pRelated;
    }
    CXMimePart *pMain = m_pMain;
    // No multipart/mixed: the main part's content moves one level down and the main part itself
    // becomes the multipart/related. The object stays the same because it carries the message's
    // header block.
    pRelated->TakeContent(*pMain);
    // Read from the main part before its type and boundary are replaced below.
    pRelated->SetType(pMain->m_nContentType, pMain->m_uCodePage);
    pRelated->m_ownBoundary.Assign(pMain->m_ownBoundary.Text());
    pMain->SetBody(reinterpret_cast<const BYTE *>(kPreamble), sizeof kPreamble - 1);
    pMain->AddChild(pRelated);
    pMain->SetType(MIMETYPE_MULTIPART_RELATED, 0);
    pMain->m_ownBoundary.Assign(boundary.Text());
    pClosing->WriteHeaders();
    pMain->AddChild(pClosing);
    pRelated->m_enclosingBoundary.Assign(boundary.Text());
    // A multipart that is now nested does not need the preamble it brought along, so a bare line
    // break takes its place. The pointer follows the content to its new part.
    if (pRelated->m_nContentType == MIMETYPE_MULTIPART_ALTERNATIVE) {
        m_pAlternative = pRelated;
        pRelated->SetBody(reinterpret_cast<const BYTE *>("\r\n"), 2);
    }
    // Needs the type, the body and both boundaries, so it comes after the lines that set them.
    pRelated->WriteHeaders();
    m_pRelated = pMain;
    return pMain;
}

CXMimePart *CXMimeMessage::MakeMixedContainer()
{
    CXAnsiBuffer boundary;
    NewBoundary(boundary);
    auto *pContent = new (std::nothrow) CXMimeBoundaryPart(boundary.Text());
    auto *pClosing = new (std::nothrow) CXMimeClosingPart(boundary.Text());
    if (!pContent || !pClosing) {
        delete pContent;
        delete pClosing;
        return nullptr;
    }
    CXMimePart *pMain = m_pMain;
    // As in MakeRelatedContainer, the content goes down one level and the main part stays on top,
    // now as multipart/mixed.
    pContent->TakeContent(*pMain);
    pContent->SetType(pMain->m_nContentType, pMain->m_uCodePage);
    // The children that moved along still carry this boundary in their delimiters, so the part
    // keeps it as its own.
    pContent->m_ownBoundary.Assign(pMain->m_ownBoundary.Text());
    pMain->SetBody(reinterpret_cast<const BYTE *>(kPreamble), sizeof kPreamble - 1);
    pMain->AddChild(pContent);
    pMain->SetType(MIMETYPE_MULTIPART_MIXED, 0);
    pMain->m_ownBoundary.Assign(boundary.Text());
    pClosing->WriteHeaders();
    pMain->AddChild(pClosing);
    if (pContent->m_nContentType == MIMETYPE_MULTIPART_RELATED) {
        // Until now the main part was the multipart/related. Without this change later inline
        // images would be put into the multipart/mixed.
        m_pRelated = pContent;
        pContent->SetBody(reinterpret_cast<const BYTE *>("\r\n"), 2);
    } else if (pContent->m_nContentType == MIMETYPE_MULTIPART_ALTERNATIVE) {
        // The same for text with HTML and no inline images: the multipart/alternative has moved
        // into the new part.
        m_pAlternative = pContent;
        pContent->SetBody(reinterpret_cast<const BYTE *>("\r\n"), 2);
    }
    pContent->WriteHeaders();
    m_pMixed = pMain;
    return pMain;
}

BOOL CXMimeMessage::AddAttachment(const BYTE *pData, DWORD cb, const WCHAR *pszPath, const char *pszContentType,
                                  const WCHAR *pszDescription, const char *pszContentId)
{
    if (!m_pMain)
        return FALSE;
    CXWideBuffer name;
    const WCHAR *pszName = pszPath ? pszPath : u"";
    // Two passes leave the last piece of the path for both kinds of separators: "a\b/c.txt"
    // becomes "b/c.txt" and then "c.txt".
    for (const WCHAR *p = pszName; *p; ++p) {
        if (*p == u'\\')
            pszName = p + 1;
    }
    for (const WCHAR *p = pszName; *p; ++p) {
        if (*p == u'/')
            pszName = p + 1;
    }
    name.Assign(pszName);
    // Repeated until no part has the name: a third "a.txt" goes from "_a.txt" to "__a.txt".
    while (FindPart(name.Text() ? name.Text() : u""))
        name.PrependChar(u'_');

    CXAnsiBuffer contentId;
    if (pszContentId && *pszContentId)
        contentId.Assign(pszContentId);
    else
        contentId.Format("kvcid%d", static_cast<int>(m_nInlineCounter + 1));
    BOOL bInline = IsInlineReference(contentId.Text());
    ++m_nInlineCounter;

    auto *pPart = new (std::nothrow) CXMimeAttachmentPart(name.Text(), nullptr, contentId.Text(), bInline);
    if (!pPart)
        return FALSE;
    /* An attached message goes as its own lines (7bit, or 8bit with bytes past ASCII), which
     * is the only way readers take a message part; one whose bytes cannot stand as mail lines
     * goes base64 under a type that allows it, so that nothing reads its base64 lines as the
     * nested message's headers. */
    const bool bMessage = MimeIsMessageType(pszContentType);
    const bool bAsLines = bMessage && MimeLinesStandAsText(pData, cb);
    // A failure counts only when there were bytes to store: an empty attachment goes on even if no
    // body came back.
    if (!(bAsLines ? pPart->SetBody(pData, cb) : pPart->SetBodyBase64(pData, cb)) && cb > 0) {
        delete pPart;
        return FALSE;
    }
    // SetBody has set 8bit; a message of pure ASCII is lowered to 7bit.
    if (bAsLines) {
        bool bAscii = true;
        for (DWORD i = 0; i < cb && bAscii; ++i)
            bAscii = pData[i] < 0x80;
        pPart->m_nTransferEncoding = bAscii ? MIMEENC_7BIT : MIMEENC_8BIT;
    }
    if (bMessage && !bAsLines) {
        pPart->SetType(MIMETYPE_OCTET_STREAM, 0);
    } else if (pszContentType && *pszContentType) {
        pPart->SetCustomType(pszContentType);
    } else {
        const WCHAR *pDot = nullptr;
        // Keeps the last dot: "a.tar.gif" is looked up as "gif".
        for (const WCHAR *p = name.Text() ? name.Text() : u""; *p; ++p) {
            if (*p == u'.')
                pDot = p;
        }
        if (!pDot) {
            pPart->SetType(MIMETYPE_OCTET_STREAM, 0);
        } else {
            // Text and HTML get a code page, and so a charset; the rest get 0, which writes none.
            // The size is capped for GetCharset, which takes an int.
            DWORD nType = ContentTypeFromExtension(pDot + 1);
            UINT uCodePage = nType == MIMETYPE_TEXT_PLAIN ? 1252
                             : nType == MIMETYPE_TEXT_HTML
                                 ? GetCharset(reinterpret_cast<const char *>(pData), static_cast<int>(cb > 0x7FFFFFFF ? 0x7FFFFFFF : cb))
                                 : 0;
            pPart->SetType(nType, uCodePage);
        }
    }
    pPart->SetDescription(pszDescription);

    CXMimePart *pMain = m_pMain;
    // A main part of custom type is taken over by the attachment: its content and descriptive
    // fields are copied up, and no container is made.
    if (pMain->m_nContentType == MIMETYPE_CUSTOM) {
        /* The message is this one attachment. */
        pMain->TakeContent(*pPart);
        pMain->m_customType.Assign(pPart->m_customType.Text());
        pMain->SetType(pPart->m_nContentType, pPart->m_uCodePage);
        pMain->m_description.Assign(pPart->m_description.Text());
        pMain->m_fileName.Assign(pPart->m_fileName.Text());
        ForgetPartIndex(); /* the main part may be indexed under its old name */
        pMain->m_contentId.Assign(pPart->m_contentId.Text());
        pMain->m_bInline = pPart->m_bInline;
        // Its body was copied and its children moved, so nothing in the main part points into it.
        delete pPart;
        return TRUE;
    }
    // Containers are made on first need. Inline images go beside the HTML in the
    // multipart/related, other files into the multipart/mixed.
    CXMimePart *pContainer = bInline ? (m_pRelated ? m_pRelated : MakeRelatedContainer())
                                     : (m_pMixed ? m_pMixed : MakeMixedContainer());
    if (!pContainer) {
        delete pPart;
        return FALSE;
    }
    // The container is known only now, so the headers, which begin with its delimiter, could not
    // be written earlier.
    pPart->m_enclosingBoundary.Assign(pContainer->m_ownBoundary.Text());
    pPart->WriteHeaders();
    try {
        auto &children = pContainer->m_children;
        // Before the last child, which is the closing delimiter; a part placed after it would be
        // ignored by readers.
        children.insert(children.empty() ? children.end() : children.end() - 1, pPart);
    } catch (const std::bad_alloc &) {
        delete pPart;
        return FALSE;
    }
    return TRUE;
}

DWORD CXMimeMessage::AddAttachmentFile(const WCHAR *pszPath, const char *pszContentType,
                                       const WCHAR *pszDescription, const char *pszContentId)
{
    if (!pszPath)
        return MESS_ERR_ATTACHMENT;
    DWORD dwAttributes = GetFileAttributesW(pszPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return MESS_ERR_ATTACHMENT;
    HANDLE h = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return MESS_ERR_ATTACHMENT;
    DWORD dwHigh = 0;
    DWORD cb = GetFileSize(h, &dwHigh);
    // A high word other than 0 means 4 GB or more, which the 32-bit size cannot hold.
    if (dwHigh != 0 || cb > MAX_FILE_BYTES) {
        CloseHandle(h);
        return MESS_ERR_ATTACHMENT;
    }
    auto *pData = static_cast<BYTE *>(std::malloc(static_cast<size_t>(cb) + 1));
    if (!pData) {
        CloseHandle(h);
        return 5;
    }
    DWORD cbRead = 0;
    // Fewer bytes than the size reported count as a failure, so a file that shrinks while it is
    // read is not sent cut short.
    BOOL bOk = cb == 0 || (ReadFile(h, pData, cb, &cbRead, nullptr) && cbRead == cb);
    CloseHandle(h);
    DWORD dwResult = MESS_ERR_ATTACHMENT;
    if (bOk)
        dwResult = AddAttachment(pData, cb, pszPath, pszContentType, pszDescription, pszContentId) ? 0 : 5;
    // AddAttachment stores a copy or an encoded form, so the buffer stays this method's to free.
    std::free(pData);
    return dwResult;
}

DWORD CXMimeMessage::AttachFile(const WCHAR *pszPath, const char *pszContentType, const WCHAR *pszDescription,
                                const char *pszContentId)
{
    // Compares the path as the caller gave it, not just the file name: the same path again is
    // answered 0 without a second part, while equal names from two folders both go in.
    for (int i = 0; i < AttachmentNameCount(); ++i) {
        if (m_attachmentNames.GetData()[i].CompareText(pszPath ? pszPath : u"") == 0)
            return 0;
    }
    AddAttachmentName(pszPath);
    return AddAttachmentFile(pszPath, pszContentType, pszDescription, pszContentId);
}

DWORD CXMimeMessage::AttachData(const WCHAR *pszName, const CXSharedString &bytes, const char *pszContentType,
                                const WCHAR *pszDescription, const char *pszContentId)
{
    for (int i = 0; i < AttachmentNameCount(); ++i) {
        if (m_attachmentNames.GetData()[i].CompareText(pszName ? pszName : u"") == 0)
            return 0;
    }
    AddAttachmentName(pszName);
    AddAttachment(bytes.pbGet(), bytes.cbLength(), pszName, pszContentType, pszDescription, pszContentId);
    return 0;
}

CXMimeMessage::PFN_RAW_READ CXMimeMessage::SetRawMessageReader(PFN_RAW_READ pfnRead)
{
    // Returns the reader replaced, so that a caller can put it back; null brings back
    // ReadWholeFile.
    PFN_RAW_READ pfnOld = gpfnRawRead;
    gpfnRawRead = pfnRead ? pfnRead : ReadWholeFile;
    return pfnOld;
}

BOOL CXMimeMessage::LoadRawMessage(const WCHAR *pszPath, CXError &error)
{
    // Comes first, so a call that fails leaves an empty message and not the earlier one.
    Reset();
    DWORD dwAttributes = pszPath ? GetFileAttributesW(pszPath) : INVALID_FILE_ATTRIBUTES;
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error.SetError(&gstComponentDesc, MESS_ERR_ATTACHMENT, pszPath ? pszPath : u"");
        return FALSE;
    }
    HANDLE h = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error.SetError(&gstComponentDesc, MESS_ERR_FILE_READ);
        return FALSE;
    }
    DWORD dwHigh = 0;
    DWORD cb = GetFileSize(h, &dwHigh);
    // Also catches a failed GetFileSize, whose 0xFFFFFFFF is above the limit.
    if (dwHigh != 0 || cb > MAX_FILE_BYTES) {
        CloseHandle(h);
        error.SetError(&gstComponentDesc, MESS_ERR_FILE_TOO_LARGE, pszPath);
        return FALSE;
    }
    auto *pPart = new (std::nothrow) CXMimePart(cb);
    // The constructor cannot report a refused body, so the null pointer is checked here; for an
    // empty file it does not matter.
    if (!pPart || (cb > 0 && !pPart->m_pBody)) {
        delete pPart;
        CloseHandle(h);
        error.SetError(&gstComponentDesc, MESS_ERR_FILE_NO_MEMORY);
        return FALSE;
    }
    DWORD cbRead = 0;
    // An empty file does not reach the reader; otherwise it must deliver exactly the size asked
    // for.
    BOOL bOk = cb == 0 || (gpfnRawRead(h, pPart->m_pBody, cb, &cbRead) && cbRead == cb);
    CloseHandle(h);
    if (!bOk) {
        delete pPart;
        error.SetError(&gstComponentDesc, MESS_ERR_FILE_READ);
        return FALSE;
    }
    pPart->m_nTransferEncoding = MIMEENC_8BIT;
    // The body holds the whole message with its own headers, so the type is the one without header
    // text; the code page stays at its default.
    pPart->SetType(MIMETYPE_RAW, pPart->m_uCodePage);
    if (!AddPart(pPart)) {
        error.SetError(&gstComponentDesc, MESS_ERR_FILE_NO_MEMORY);
        return FALSE;
    }
    return TRUE;
}

/*
 * address := [ display-name ] "<" mailbox ">" | text
 */
void CXMimeMessage::FormatAddress(const WCHAR *pszValue, BOOL bEncode, CXAnsiBuffer &out) const
{
    std::u16string value = SafeWide(pszValue);
    // The last "<" opens the mailbox, so one inside the display name stays in the name.
    size_t lt = value.rfind(u'<');
    // Encoding needs a name before the "<" and a ">" at the very end. Other values are written as
    // they stand in Windows-1252, as they are when bEncode is 0.
    if (bEncode && !value.empty() && value.back() == u'>' && lt != std::u16string::npos && lt >= 1 &&
        value.find(u'<', 1) != std::u16string::npos) {
        /* The name's own trailing blanks stay outside its encoded word, and one blank parts
         * the word from the "<": readers put a blank there anyway, so a blank kept inside the
         * word would come back doubled. */
        size_t cchName = lt;
        // In "Ann  <box>" the "<" is at 5 and the name ends at 3, so the line reads "Ann", one
        // blank, "<box>".
        while (cchName > 0 && (value[cchName - 1] == u' ' || value[cchName - 1] == u'\t'))
            --cchName;
        std::u16string name = EncodableName(value.substr(0, cchName));
        CXAnsiBuffer encoded;
        EncodeWordQ(reinterpret_cast<const WCHAR *>(name.c_str()), static_cast<int>(name.size()), encoded);
        out.Append(encoded.Text());
        if (cchName > 0)
            out.AppendChar(' ');
        // The mailbox is kept out of the encoded word: readers must find it as plain text.
        std::u16string rest = value.substr(lt);
        out.AppendWide(reinterpret_cast<const WCHAR *>(rest.c_str()), 1252);
        return;
    }
    out.AppendWide(reinterpret_cast<const WCHAR *>(value.c_str()), 1252);
}

/*
 * header-block := [Return-Path] From Subject To [Cc] [Reply-To] Mime-Version content-lines
 *                 [priority] [sensitivity] [keywords] [receipts] [Message-ID] [References] Date CRLF
 */
BOOL CXMimeMessage::FinishHeaders(BOOL bEncode)
{
    CXMimePart *pMain = m_pMain;
    if (!pMain)
        return TRUE;
    // The same buffer that the pMain->Write... calls below append to, so the order of the
    // statements is the order of the lines.
    CXAnsiBuffer &h = pMain->m_headerText;
    // Starts afresh, so the block can be built again after a field has changed.
    h.Clear();
    if (!m_replyTo.IsEmpty()) {
        h.Append("Return-Path: ");
        FormatAddress(m_replyTo.Text(), bEncode, h);
        h.Append("\r\n");
    }
    h.Append("From: ");
    FormatAddress(m_from.Text(), bEncode, h);
    h.Append("\r\nSubject: ");
    if (bEncode) {
        CXAnsiBuffer encoded;
        EncodeSafeQ(m_subject.Text(), encoded);
        h.Append(encoded.Text());
    } else {
        AppendValue1252(h, m_subject.Text());
    }
    h.Append("\r\nTo: ");
    // The "To: " line is written even with no recipient. CXMimePart::WriteTo looks for it when it
    // has an extra line to place.
    for (int i = 0; i < ToCount(); ++i) {
        if (i)
            h.Append(", ");
        FormatAddress(ToAt(i), bEncode, h);
    }
    h.Append("\r\n");
    if (CcCount() > 0) {
        h.Append("Cc: ");
        for (int i = 0; i < CcCount(); ++i) {
            if (i)
                h.Append(", ");
            FormatAddress(CcAt(i), bEncode, h);
        }
        h.Append("\r\n");
    }
    if (!m_replyTo.IsEmpty()) {
        h.Append("Reply-To: ");
        FormatAddress(m_replyTo.Text(), bEncode, h);
        h.Append("\r\n");
    }
    h.Append("Mime-Version: 1.0\r\n");
    pMain->WriteContentType();
    // The main part has a file name when the message is a single attachment; its name line must
    // then follow the type directly.
    if (pMain->m_fileName.IsEmpty()) {
        pMain->WriteTransferEncoding();
        pMain->WriteDescription();
    } else {
        CXAnsiBuffer name;
        EncodeNameQ(pMain->m_fileName.Text(), name);
        pMain->WriteNameLine(name.Text());
        pMain->WriteTransferEncoding();
        pMain->WriteDescription();
        pMain->WriteIdOrDisposition(name.Text());
    }
    pMain->WritePriority(m_nImportance);
    pMain->WriteSensitivity(m_nSensitivity);
    pMain->WriteKeywords(m_keywords.Text());
    {
        CXAnsiBuffer address;
        // Receipts go to the Reply-To address, or to the sender when there is none. It is
        // formatted once for both lines.
        FormatAddress(m_replyTo.IsEmpty() ? m_from.Text() : m_replyTo.Text(), bEncode, address);
        if (!address.IsEmpty()) {
            if (m_bReturnReceipt) {
                h.Append("Return-Receipt-To: ");
                h.Append(address.Text());
                h.Append("\r\n");
            }
            if (m_bDispositionNotification) {
                h.Append("Disposition-Notification-To: ");
                h.Append(address.Text());
                h.Append("\r\n");
            }
        }
    }
    if (!m_messageId.IsEmpty()) {
        // Completes the stored id itself, so a second call finds both brackets and adds none.
        if (!m_messageId.EndsWith(">"))
            m_messageId.AppendChar('>');
        if (!m_messageId.StartsWith("<"))
            m_messageId.PrependChar('<');
        h.Append("Message-ID: ");
        AppendSafeBytes(h, m_messageId.Text());
        h.Append("\r\n");
    }
    if (!m_references.IsEmpty()) {
        h.Append("References: ");
        AppendSafeBytes(h, m_references.Text());
        h.Append("\r\n");
    }
    CXAnsiBuffer date;
    FormatRfc822Date(nullptr, date, TRUE);
    h.Append("Date: ");
    h.Append(date.Text());
    // The second CR LF is the blank line that ends the header block, so no header may be appended
    // after it.
    h.Append("\r\n\r\n");
    // Runs over the finished block, since long recipient lists and references are what pass the
    // limit.
    FoldLongLines(h);
    return TRUE;
}

DWORD CXMimeMessage::TotalSize() const
{
    DWORD n = 0;
    // Meaningful once the headers are built, as each part counts its current header text.
    for (const CXMimePart *pPart : m_parts)
        n += pPart->TotalSize();
    return n;
}

void CXMimeMessage::WriteTo(std::string &out, const WCHAR *pszExtraLine) const
{
    // The extra line is offered to the first part alone, so it cannot appear twice in the output.
    for (size_t i = 0; i < m_parts.size(); ++i)
        m_parts[i]->WriteTo(out, i == 0 ? pszExtraLine : nullptr);
}

BOOL CXMimeMessage::WriteTo(CXSharedString &bytes, const WCHAR *pszExtraLine) const
{
    try {
        // As in CXMimePart::Serialize, the message is added after the bytes already held, and the
        // same size limit guards the cast to int.
        std::string out(reinterpret_cast<const char *>(bytes.pbGet() ? bytes.pbGet() : reinterpret_cast<const BYTE *>("")),
                        bytes.cbLength());
        WriteTo(out, pszExtraLine);
        if (out.size() >= 0x7FFFFF00)
            return FALSE;
        return bytes.AssignRaw(out.data(), static_cast<int>(out.size())) == 0;
    } catch (const std::bad_alloc &) {
        return FALSE;
    }
}
