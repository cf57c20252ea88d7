/*
 * CXMimePart: one part of a MIME message as the messaging component reads and writes it: its
 * content type and transfer encoding (indexes into the tables below), code page, texts, one
 * body (bytes on the C heap, NUL after them, any byte value inside) and its nested parts,
 * which it owns.  The tables give the header texts the writer puts after "Content-Type: " and
 * "Content-Transfer-Encoding: ", the content type of a file extension, and the kind of a
 * header name.
 */
#ifndef KP_MESSAGING_MIMEPART_H
#define KP_MESSAGING_MIMEPART_H

#include "AnsiBuffer.h"
#include "WideBuffer.h"
#include "windows.h"

#include <string>
#include <vector>

class CXSharedString;

enum : DWORD {
    MIMETYPE_TEXT_PLAIN = 0,
    MIMETYPE_TEXT_HTML = 1,
    MIMETYPE_IMAGE_JPEG = 5,
    MIMETYPE_OCTET_STREAM = 17,
    MIMETYPE_MULTIPART_MIXED = 21,
    MIMETYPE_MULTIPART_RELATED = 22,
    MIMETYPE_MULTIPART_ALTERNATIVE = 23,
    MIMETYPE_COUNT = 25,
    MIMETYPE_RAW = 26,    /* the raw message text, no header of its own */
    MIMETYPE_CUSTOM = 27, /* the custom content-type text */
};

enum : DWORD {
    MIMEENC_7BIT = 0,
    MIMEENC_8BIT = 1,
    MIMEENC_BINARY = 2,
    MIMEENC_BASE64 = 3,
    MIMEENC_QUOTED_PRINTABLE = 4,
    MIMEENC_COUNT = 5,
};

/* Header kinds of ClassifyMimeHeader. */
enum : int {
    MIMEHDR_OTHER = 0, MIMEHDR_FROM, MIMEHDR_REPLY_TO, MIMEHDR_RETURN_PATH, MIMEHDR_TO, MIMEHDR_CC,
    MIMEHDR_NONE, MIMEHDR_SUBJECT, MIMEHDR_DATE, MIMEHDR_X_PRIORITY, MIMEHDR_X_MSMAIL_PRIORITY,
    MIMEHDR_IMPORTANCE, MIMEHDR_RETURN_RECEIPT_TO, MIMEHDR_DISPOSITION_NOTIFICATION_TO, MIMEHDR_SENSITIVITY,
    MIMEHDR_KEYWORDS, MIMEHDR_MESSAGE_ID, MIMEHDR_REFERENCES, MIMEHDR_MIME_VERSION, MIMEHDR_CONTENT_TYPE,
    MIMEHDR_CONTENT_TRANSFER_ENCODING, MIMEHDR_CONTENT_DISPOSITION, MIMEHDR_CONTENT_DESCRIPTION, MIMEHDR_CONTENT_ID,
};

/* "text/plain;" ... for the indexes below MIMETYPE_COUNT; null otherwise. */
const char *MimeContentTypeText(DWORD nType);
/* "7bit\r\n" ... for the indexes below MIMEENC_COUNT; null otherwise. */
const char *MimeTransferEncodingText(DWORD nEncoding);
/* The content type of a file extension (without its dot, case-blind); 17 when not listed. */
DWORD ContentTypeFromExtension(const WCHAR *pszExtension);
/* The kind of a header name (case-blind; n = -1 for a NUL-terminated name). */
int ClassifyMimeHeader(const char *pszName, int n);

class CXMimePart {
public:
    CXMimePart() = default;
    /* A body of cb bytes (zeroed, NUL after them); no body when the heap refuses. */
    explicit CXMimePart(DWORD cb);
    virtual ~CXMimePart();
    CXMimePart(const CXMimePart &) = delete;
    CXMimePart &operator=(const CXMimePart &) = delete;

    void SetType(DWORD nType, UINT uCodePage);
    void SetTypeAndBoundary(DWORD nType, const char *pszEnclosingBoundary);
    void SetCustomType(const char *pszType);
    void SetDescription(const WCHAR *pszText);
    /* Keeps what lies between the first "<" and the last ">" when both are there. */
    void SetContentId(const char *pszText);

    /* Each answers 1, or 0 (no body) when the heap refuses. */
    BOOL SetBody(const BYTE *pData, DWORD cb);                 /* 8bit */
    BOOL SetBodyBase64(const BYTE *pData, DWORD cb);           /* base64 in lines; base64 */
    BOOL SetBodyQuotedPrintable(const BYTE *pData, DWORD cb);  /* in lines of 76; quoted-printable */
    BOOL SetBodyFromBase64(const char *pText, DWORD cch);      /* decoded; encoding unchanged */
    BOOL SetBodyFromQuotedPrintable(const char *pText, DWORD cch);
    /* 8bit, unless a line of the bytes is only "." (see MimeHoldsDotLine) or longer than mail's
     * 998 bytes (MimeHoldsLongLine): quoted-printable. */
    BOOL SetBodyText8(const BYTE *pData, DWORD cb);
    /* The text in the code page ChooseTextCodePage gives it (UTF-8, else Windows-1252); 7bit or
     * 8bit, or quoted-printable as SetBodyText8 says. */
    BOOL SetBodyFromText(const WCHAR *pszText, int cch);
    /* Whether the body, decoded from its transfer encoding, holds a byte from 0x80 to 0x9F. */
    BOOL HoldsC1Bytes() const;
    void FreeBody();

    /* The part becomes the parent's; null is ignored.  0 when the heap refuses (the part is then
     * deleted, so it never leaks). */
    BOOL AddChild(CXMimePart *pChild);
    /* The other's body and transfer encoding, and its children moved to the end of this one's. */
    void TakeContent(CXMimePart &other);
    DWORD TotalSize() const;
    void Clear();

    /* ---- Writing ------------------------------------------------------------------------ */

    /* Builds the part's header text (the kinds below differ only here). */
    virtual void WriteHeaders();
    /* The Content-Type, Content-Transfer-Encoding and Content-Description lines, appended. */
    void WriteContentType();
    void WriteTransferEncoding();
    void WriteDescription();
    /* The header text becomes "\r\n--" and the enclosing boundary. */
    void MakeDelimiterLine();
    /* The "\tname=" line and the Content-ID or Content-Disposition line of an attachment. */
    void WriteNameLine(const char *pszEncodedName);
    void WriteIdOrDisposition(const char *pszEncodedName);
    /* Header lines of the message's header block (nothing for the values that write none). */
    void WritePriority(DWORD nImportance);
    void WriteSensitivity(DWORD nSensitivity);
    void WriteKeywords(const WCHAR *pszKeywords);
    void WriteReceipts(const WCHAR *pszAddress, BOOL bReturnReceipt, BOOL bDispositionNotification);
    /* name ":" value CR LF, the value as encoded words when asked, else in Windows-1252. */
    void WriteHeaderLine(const char *pszName, const WCHAR *pszValue, BOOL bEncode);

    /* With headers: WriteHeaders, then CR LF after them.  Then header text, whole body and
     * children, appended. */
    void SerializeTo(std::string &out, BOOL bWithHeaders);
    BOOL Serialize(CXSharedString &bytes, BOOL bWithHeaders);
    /* Header text (the extra line, when given, put before the line that starts with "To: "),
     * the whole body, then the children. */
    void WriteTo(std::string &out, const WCHAR *pszExtraLine) const;

    BOOL IsSmimeSignature() const;
    BOOL IsSmimeEnvelope() const;

    DWORD m_nTransferEncoding = MIMEENC_7BIT;
    DWORD m_nContentType = MIMETYPE_TEXT_PLAIN;
    UINT m_uCodePage = 1252;
    CXAnsiBuffer m_customType;
    CXWideBuffer m_description;
    CXAnsiBuffer m_headerText;
    DWORD m_cbBody = 0;
    BYTE *m_pBody = nullptr;
    CXAnsiBuffer m_ownBoundary;
    CXAnsiBuffer m_enclosingBoundary;
    CXWideBuffer m_fileName;
    CXAnsiBuffer m_contentId;
    DWORD m_bInline = 0;
    std::vector<CXMimePart *> m_children;

private:
    BOOL TakeBody(BYTE *pBody, DWORD cb);
};

/* A part of a multipart: its delimiter line, then the lines of CXMimePart and a blank line. */
class CXMimeBoundaryPart : public CXMimePart {
public:
    explicit CXMimeBoundaryPart(const char *pszEnclosingBoundary);
    void WriteHeaders() override;
};

/* The closing delimiter of a multipart: "\r\n--" boundary "--\r\n". */
class CXMimeClosingPart : public CXMimePart {
public:
    explicit CXMimeClosingPart(const char *pszEnclosingBoundary);
    void WriteHeaders() override;
};

/* An attached file: its delimiter, type with the file name, encoding, then the Content-ID line
 * when the HTML shows it inline, else a Content-Disposition with the name. */
class CXMimeAttachmentPart : public CXMimePart {
public:
    CXMimeAttachmentPart(const WCHAR *pszFileName, const char *pszEnclosingBoundary, const char *pszContentId,
                         BOOL bInline);
    void WriteHeaders() override;
};

/* Header values from callers: CR, LF and NUL become blanks, so that a value never starts a
 * line of its own; a quoted parameter also escapes '"' and '\'. */
void MimeSafeHeaderText(std::u16string &text);
void MimeSafeHeaderBytes(std::string &text);
std::string MimeQuotedParameter(const char *pszText);

/* Whether bytes written as a body would put a line that is only "." into the message: the
 * store's readers take CR LF "." CR LF as the end of the text, so such a body is written
 * quoted-printable, where "." is an escape, and reads the same everywhere. */
BOOL MimeHoldsDotLine(const BYTE *pData, DWORD cb);

/* Whether the bytes hold a line (between CR or LF) longer than the 998 bytes mail allows: an
 * 8-bit or 7-bit body with such a line is cut or refused by mail transports, so it is written
 * quoted-printable, whose soft breaks keep every line within 76 characters. */
BOOL MimeHoldsLongLine(const BYTE *pData, DWORD cb);

/* Whether a content type text names a message ("message/rfc822", any "message/..."), whose part
 * may only be written 7bit, 8bit or binary (RFC 2046, 5.2.1): readers read the part's lines as
 * the attached message's own, so base64 there reads as the nested message's headers. */
BOOL MimeIsMessageType(const char *pszContentType);

/* Whether bytes can stand in a message as they are, 7bit or 8bit: no NUL, every line ended by
 * CR LF (no lone CR or LF), none longer than 998 bytes, none that is only ".". */
BOOL MimeLinesStandAsText(const BYTE *pData, DWORD cb);

#endif /* KP_MESSAGING_MIMEPART_H */
