/*
 * The reader's fields of one message as JSON lines, {"field": name, "value": hex}: texts as
 * the hex of their UTF-8 form, bodies and attachment bytes as the hex of the bytes, in the
 * order the oracle script (mime_oracle.py) prints them.  The message is read as the body
 * reader reads it: end marker "\r\n.\r\n", no conversion object, HTML in the text.
 */
#ifndef KP_MESSAGING_TESTS_MIMEDUMP_H
#define KP_MESSAGING_TESTS_MIMEDUMP_H

#include "MimeMessage.h"

#include <cstring>
#include <string>

namespace kpmime {

inline std::string Utf8Of(const WCHAR *p, int n = -1)
{
    std::string out;
    if (!p)
        return out;
    if (n < 0)
        for (n = 0; p[n]; ++n) {
        }
    for (int i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (p[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

inline std::string Line(const char *pszField, const std::string &bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out = "{\"field\": \"";
    out += pszField;
    out += "\", \"value\": \"";
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out + "\"}\n";
}

inline std::string Text(const CXAnsiBuffer &b) { return b.Text() ? b.Text() : ""; }

/* The dump of one raw message; "file" first when a name is given. */
inline std::string DumpMessage(const std::string &raw, const char *pszName)
{
    std::string out;
    if (pszName)
        out += Line("file", pszName);
    CXMimeMessage m;
    if (!m.SetRawText(static_cast<DWORD>(raw.size())))
        return out;
    if (!raw.empty())
        std::memcpy(m.RawText(), raw.data(), raw.size());
    m.Parse("\r\n.\r\n", nullptr, TRUE, 0);
    out += Line("from", Utf8Of(m.GetFrom().Text()));
    out += Line("reply", Utf8Of(m.GetReplyTo().Text()));
    out += Line("subject", Utf8Of(m.GetSubject().Text()));
    out += Line("date", Text(m.GetDate()));
    out += Line("importance", std::to_string(m.m_nImportance));
    out += Line("receipt", std::to_string(m.m_bReturnReceipt));
    out += Line("notification", std::to_string(m.m_bDispositionNotification));
    out += Line("sensitivity", std::to_string(m.m_nSensitivity));
    out += Line("keywords", Utf8Of(m.m_keywords.Text()));
    out += Line("message_id", Text(m.m_messageId));
    out += Line("references", Text(m.m_references));
    for (int i = 0; i < m.ToCount(); ++i)
        out += Line("to", Utf8Of(m.ToAt(i)));
    for (int i = 0; i < m.CcCount(); ++i)
        out += Line("cc", Utf8Of(m.CcAt(i)));
    out += Line("text", Utf8Of(m.GetTextBody().Text()));
    out += Line("plain8", Text(m.GetPlainBody8()));
    out += Line("html", Text(m.GetHtmlBody()));
    for (int i = 0; i < m.AttachmentNameCount(); ++i) {
        const CXMimePart *pPart = m.PartAt(i);
        out += Line("name", Utf8Of(m.AttachmentNameAt(i)));
        /* Nested messages and delivery reports: Python holds them as messages, not bytes. */
        std::string type = pPart ? MimeUpperCopy(Text(pPart->m_customType)) : "";
        bool bNested = type == "MESSAGE/RFC822" || type == "MESSAGE/DELIVERY-STATUS";
        out += Line("data", bNested || !pPart || !pPart->m_pBody
                                ? std::string(bNested ? "-" : "")
                                : std::string(reinterpret_cast<const char *>(pPart->m_pBody), pPart->m_cbBody));
        out += Line("content_id", m.GetAttachmentContentId(i));
        out += Line("type", m.GetAttachmentContentType(i));
    }
    return out;
}

} // namespace kpmime

#endif /* KP_MESSAGING_TESTS_MIMEDUMP_H */
