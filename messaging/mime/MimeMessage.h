/*
 * CXMimeMessage: one MIME message in memory: its raw text, the header fields and bodies the
 * reader extracts, the address lists, and the parts (the attachments as read, or the tree the
 * writer builds) with the attachment names beside them.  The message owns its parts and its
 * raw text; the container pointers only point into the part tree.
 *
 * The address lists keep each text once: a set of the texts beside each list answers the
 * duplicate test in constant time, with the same result as comparing with every element.
 */
#ifndef KP_MESSAGING_MIMEMESSAGE_H
#define KP_MESSAGING_MIMEMESSAGE_H

#include "AddressIndex.h"
#include "MimePart.h"
#include "PathSplit.h"
#include "Error.h"
#include "SharedString.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/* The next address of a header value from *pnPos: characters up to a ";" outside quotes and
 * comments, or such a "," once an at sign was collected (so "Doe, John" stays whole); quotes
 * and comments kept, a backslash inside quotes taken as the character after it; a group's name
 * ("team:") dropped, so a group gives its members.  *pnPos moves past what was read and the
 * separator.  0 at the end of the value, else 1 (the address may be empty). */
BOOL NextAddress(const WCHAR *pszValue, int *pnPos, CXWideBuffer &address);

/* The one question the reader asks its caller: whether the bytes of text parts written in a
 * charset other than Windows-1252 are to be kept as Windows-1252 bytes (the 8-bit and HTML
 * bodies then hold 1252 text whatever the part's charset). */
class IXMimeConversion {
public:
    virtual BOOL KeepAsWindows1252() = 0;

protected:
    ~IXMimeConversion() = default;
};

/* Header lookups of the reader.  The text is a header block and the upper-case text its copy
 * of the same length; the name is given in upper case with its colon ("FROM: ").  The value is
 * the first such header's, continuation lines included, without its leading blanks; empty when
 * the header is missing or its line has no end. */
std::string_view GetHeaderValue(std::string_view text, std::string_view upper, const char *pszName);
void GetDecodedHeaderValue(std::string_view text, std::string_view upper, const char *pszName, CXWideBuffer &value);
/* The position after the CR LF of the first "\r\nCONTENT-TYPE:", else of the first
 * "CONTENT-TYPE:"; npos when there is none. */
size_t FindContentType(std::string_view upper);
/* Whether the Content-Type of the upper-case header text is text/html. */
BOOL IsHtmlPart(std::string_view upper);
/* An upper-case copy (ASCII letters), byte for byte. */
std::string MimeUpperCopy(std::string_view text);

class CXMimeMessage {
public:
    /* The name text is kept and read by nothing. */
    explicit CXMimeMessage(const WCHAR *pszName = nullptr);
    virtual ~CXMimeMessage();
    CXMimeMessage(const CXMimeMessage &) = delete;
    CXMimeMessage &operator=(const CXMimeMessage &) = delete;

    /* Room for cb bytes and a NUL (the caller copies the message in); 0 when the heap refuses,
     * with no raw text left. */
    BOOL SetRawText(DWORD cb);
    /* The raw text re-sized to cb bytes and a NUL, its bytes kept; 0 (unchanged) when refused. */
    BOOL ResizeRawText(DWORD cb);
    BYTE *RawText() const { return m_pRaw; }
    DWORD RawLength() const { return m_cbRaw; }

    const CXWideBuffer &GetFrom() const { return m_from; }
    void SetFrom(const WCHAR *psz) { m_from.Assign(psz); }
    const CXWideBuffer &GetReplyTo() const { return m_replyTo; }
    void SetReplyTo(const WCHAR *psz) { m_replyTo.Assign(psz); }
    const CXWideBuffer &GetSubject() const { return m_subject; }
    void SetSubject(const WCHAR *psz) { m_subject.Assign(psz); }
    const CXAnsiBuffer &GetDate() const { return m_date; }
    void SetDate(const char *psz) { m_date.Assign(psz); }
    const CXWideBuffer &GetTextBody() const { return m_textBody; }
    const CXAnsiBuffer &GetPlainBody8() const { return m_plainBody8; }
    const CXAnsiBuffer &GetHtmlBody() const { return m_htmlBody; }
    /* Also the main part's body, when the text is not empty and there is a main part. */
    void SetTextBody(const WCHAR *pszText);

    /* Reading.  Parse fills the fields from the raw text: the end marker (may be null or empty)
     * ends the text, the conversion object (may be null) is asked about other charsets, and
     * with the HTML-in-text flag the HTML parts' text joins the text body.  The raw text is
     * read, never written; nothing is reported.  Multipart nesting is followed 100 levels deep
     * (deeper entities are skipped) and at most 4,096 attachments are kept. */
    void Parse(const char *pszEndMarker, IXMimeConversion *pConversion, BOOL bHtmlInText, DWORD dwSpare);
    /* The header fields from a header block; always 1. */
    BOOL ParseHeaders(const char *pText, DWORD cch);
    /* The three bodies emptied and the raw text's header block read; always 1. */
    BOOL ParseHeadersOnly();
    /* Transfer encoding of a header block: 1 base64, 2 quoted-printable, 4 any other. */
    static int GetTransferEncoding(std::string_view upper);
    /* "--" and the boundary of a multipart Content-Type; 0 when there is none. */
    static BOOL GetBoundary(std::string_view text, std::string_view upper, std::string &boundary);
    void SetBoundaryFromHeaders(std::string_view text, std::string_view upper);
    /* The file name a header block gives its part; empty when none. */
    static void GetAttachmentName(std::string_view text, std::string_view upper, CXWideBuffer &name);

    /* ---- Writing -------------------------------------------------------------------------- */

    /* Reset, then a plain text part becomes the main part; 0 when the heap refuses. */
    BOOL NewMessage();
    /* The HTML body, and the parts arranged for it (text/html alone, or multipart/alternative
     * with the text body). */
    void ComposeAlternative(const char *pszHtml);
    /* One attachment: data, the path or name it is known by, a content type text (may be empty),
     * a description and a Content-ID (may be empty: one is made).  0 when the heap refuses. */
    BOOL AddAttachment(const BYTE *pData, DWORD cb, const WCHAR *pszPath, const char *pszContentType,
                       const WCHAR *pszDescription, const char *pszContentId);
    /* The file read whole: 0, 5 (no memory) or 520047. */
    DWORD AddAttachmentFile(const WCHAR *pszPath, const char *pszContentType, const WCHAR *pszDescription,
                            const char *pszContentId);
    /* Once per path or name: 0 when it is already attached. */
    DWORD AttachFile(const WCHAR *pszPath, const char *pszContentType, const WCHAR *pszDescription,
                     const char *pszContentId);
    DWORD AttachData(const WCHAR *pszName, const CXSharedString &bytes, const char *pszContentType,
                     const WCHAR *pszDescription, const char *pszContentId);
    /* Reset, then the file's bytes as one raw part: 1, or 0 with the error (520047 with the
     * path for a missing path or a directory, 520173 with the path for a file too large,
     * 520174 without memory, 520166 for a failed or short read). */
    BOOL LoadRawMessage(const WCHAR *pszPath, CXError &error);
    /* The read LoadRawMessage makes of its file, ReadFile unless a test puts in its own (a file
     * that gives fewer bytes than its size said cannot be made on demand); answers the one it
     * replaces, and null puts ReadFile back. */
    typedef BOOL (*PFN_RAW_READ)(HANDLE hFile, void *pBuffer, DWORD cbToRead, DWORD *pcbRead);
    static PFN_RAW_READ SetRawMessageReader(PFN_RAW_READ pfnRead);
    /* The message header block into the main part; with the encode flag, texts outside ASCII
     * as encoded words.  Always 1. */
    BOOL FinishHeaders(BOOL bEncode);
    DWORD TotalSize() const;
    /* The message text appended; the extra header line (may be null) goes into the header
     * block, before the To line. */
    void WriteTo(std::string &out, const WCHAR *pszExtraLine) const;
    BOOL WriteTo(CXSharedString &bytes, const WCHAR *pszExtraLine) const;
    /* 65001 when a META of the HTML names UTF-8 as charset, else 1252. */
    static UINT GetCharset(const char *pszHtml, int cb);
    /* Whether the HTML body names the Content-ID (not followed by a letter or digit). */
    BOOL IsInlineReference(const char *pszContentId) const;

    /* Address lists: To drops one leading blank or tab; empty texts and texts already listed
     * are not added.  An index outside a list reads as an empty text. */
    void AddTo(const WCHAR *pszAddress);
    void AddCc(const WCHAR *pszAddress);
    void AddBcc(const WCHAR *pszAddress);
    /* A header value split by NextAddress, each non-empty address added as above. */
    void AddToList(const WCHAR *pszValue);
    void AddCcList(const WCHAR *pszValue);
    void AddBccList(const WCHAR *pszValue);
    void ClearTo();
    void ClearCc();
    void ClearBcc();
    int ToCount() const { return m_to.GetCount(); }
    int CcCount() const { return m_cc.GetCount(); }
    int BccCount() const { return m_bcc.GetCount(); }
    const WCHAR *ToAt(int i) const;
    const WCHAR *CcAt(int i) const;
    const WCHAR *BccAt(int i) const;

    /* Attachment names, parallel to the part list. */
    BOOL AddAttachmentName(const WCHAR *pszName);
    void ClearAttachmentNames();
    int AttachmentNameCount() const { return m_attachmentNames.GetCount(); }
    const WCHAR *AttachmentNameAt(int i) const;
    void RemoveAttachmentName(const WCHAR *pszName);
    /* Of the first part whose file name equals the i-th attachment name; empty when none. */
    const char *GetAttachmentContentId(int i) const;
    const WCHAR *GetAttachmentDescription(int i) const;
    const char *GetAttachmentContentType(int i) const;

    /* The body of the part with that file name written to a new file at the path, or copied into
     * a byte string: 0, or 520047 when no part has the name or the file cannot be written. */
    DWORD SaveAttachment(const WCHAR *pszName, const WCHAR *pszPath) const;
    DWORD GetAttachmentData(const WCHAR *pszName, CXSharedString &bytes) const;

    /* The part becomes the message's (null and a refused heap: 0, the part deleted). */
    BOOL AddPart(CXMimePart *pPart);
    int PartCount() const { return static_cast<int>(m_parts.size()); }
    CXMimePart *PartAt(int i) const;
    void ClearParts();
    /* Empties the message; importance, receipts, sensitivity, keywords and boundary stay. */
    void Reset();

    CXMimePart *m_pAlternative = nullptr;
    CXMimePart *m_pRelated = nullptr;
    CXMimePart *m_pMixed = nullptr;
    CXMimePart *m_pMain = nullptr;
    DWORD m_nInlineCounter = 0;
    DWORD m_nImportance = 100;
    DWORD m_bReturnReceipt = 0;
    DWORD m_bDispositionNotification = 0;
    DWORD m_nSensitivity = 0;
    CXWideBuffer m_keywords;
    CXAnsiBuffer m_boundary;
    CXAnsiBuffer m_messageId;
    CXAnsiBuffer m_references;

private:
    CXMimePart *MakeRelatedContainer();
    CXMimePart *MakeMixedContainer();
    void FormatAddress(const WCHAR *pszValue, BOOL bEncode, CXAnsiBuffer &out) const;
    struct ParseRun;
    void ParseParts(ParseRun &run, std::string_view text, const std::string &boundary, int nLevel);
    void ParseMultipart(ParseRun &run, std::string_view text, const std::string &boundary, int nLevel);
    void ExtractParts(ParseRun &run, std::string_view text, int nLevel, BOOL *pbAttachment);
    void AddAddress(CXStringHandleArray &list, CXAddressIndex &index, const WCHAR *pszAddress);
    const CXMimePart *FindPart(const WCHAR *pszName) const;
    void ForgetPartIndex() const;
    const CXMimePart *PartOfAttachment(int i) const;

    CXWideBuffer m_name;
    std::vector<CXMimePart *> m_parts;
    /* The first part of each file name, for the parts before m_nIndexed: see FindPart. */
    mutable std::unordered_map<std::u16string, size_t> m_partIndex;
    mutable size_t m_nIndexed = 0;
    DWORD m_cbRaw = 0;
    BYTE *m_pRaw = nullptr;
    CXWideBuffer m_from;
    CXWideBuffer m_replyTo;
    mutable CXStringHandleArray m_to{10};
    mutable CXStringHandleArray m_cc{10};
    mutable CXStringHandleArray m_bcc{10};
    mutable CXStringHandleArray m_attachmentNames{10};
    CXAddressIndex m_toSeen, m_ccSeen, m_bccSeen;
    CXWideBuffer m_subject;
    CXWideBuffer m_textBody;
    CXAnsiBuffer m_htmlBody;
    CXAnsiBuffer m_date;
    CXAnsiBuffer m_plainBody8;
};

#endif /* KP_MESSAGING_MIMEMESSAGE_H */
