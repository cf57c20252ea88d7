/*
 * The MIME message model (see MimeMessage.h).
 */
#include "MimeMessage.h"

#include "MessagingDesc.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::u16string Key(const WCHAR *psz)
{
    return std::u16string(reinterpret_cast<const char16_t *>(psz));
}

std::u16string_view View(const WCHAR *psz)
{
    return psz ? std::u16string_view(reinterpret_cast<const char16_t *>(psz)) : std::u16string_view();
}

/* The lists grow by doubling, not by their fixed step, so that a header of 200,000 addresses
 * costs linear time whatever the heap's reallocation does. */
void MakeRoom(CXStringHandleArray &list)
{
    if (list.GetCount() == list.GetCapacity() && list.GetCapacity() >= 10 && list.GetCapacity() < (1 << 28))
        list.GrowTo(list.GetCapacity() * 2);
}

const WCHAR *TextAt(CXStringHandleArray &list, int i)
{
    if (i < 0 || i >= list.GetCount())
        return u"";
    return list.GetData()[i].pszText();
}

bool Equal(const CXWideBuffer &a, const WCHAR *psz)
{
    const WCHAR *p = a.Text() ? a.Text() : u"";
    const WCHAR *q = psz ? psz : u"";
    while (*p && *p == *q) {
        ++p;
        ++q;
    }
    return *p == *q;
}

} // namespace

/*
 * address := { quoted | comment | char } ( ";" | "," after an at sign | end )
 * group   := display-name ":" [ address { "," address } ] ";"
 * A comment "(...)" (nested, with backslash pairs) is kept as written and separates nothing:
 * "j@x.org (Doe, John)" is one address.  A ":" outside quotes and comments, before any at sign
 * or "<", ends a group's name, which is dropped: the members are the addresses, and the ";"
 * closing the group ends the last of them ("undisclosed-recipients:;" gives one empty address).
 */
BOOL NextAddress(const WCHAR *pszValue, int *pnPos, CXWideBuffer &address)
{
    address.Clear();
    if (!pszValue || !pnPos || *pnPos < 0)
        return FALSE;
    const WCHAR *p = pszValue + *pnPos;
    if (!*p)
        return FALSE;
    std::u16string collected;
    bool bQuoted = false, bAt = false, bAngle = false;
    int nComment = 0;
    try {
        for (; *p; ++p) {
            WCHAR c = *p;
            if (nComment > 0) {
                if (c == u'\\' && p[1]) {
                    collected += c;
                    c = *++p;
                } else if (c == u'(') {
                    ++nComment;
                } else if (c == u')') {
                    --nComment;
                }
                collected += c;
                continue;
            }
            if (c == u'"') {
                bQuoted = !bQuoted;
            } else if (bQuoted) {
                if (c == u'\\' && p[1])
                    c = *++p;
            } else if (c == u'(') {
                nComment = 1;
            } else if (c == u';' || (c == u',' && bAt)) {
                ++p;
                break;
            } else if (c == u',' && collected.find_first_not_of(u" \t") == std::u16string::npos) {
                collected.clear(); /* nothing before it: an empty address ("a@x.org;, b@y.org") */
                ++p;
                break;
            } else if (c == u':' && !bAt && !bAngle) {
                collected.clear(); /* a group's name */
                continue;
            } else if (c == u'<') {
                bAngle = true;
            }
            if (c == u'@')
                bAt = true;
            collected += c;
        }
    } catch (const std::bad_alloc &) {
        return FALSE;
    }
    *pnPos = static_cast<int>(p - pszValue);
    address.AssignN(reinterpret_cast<const WCHAR *>(collected.data()), static_cast<int>(collected.size()));
    return TRUE;
}

CXMimeMessage::CXMimeMessage(const WCHAR *pszName) { m_name.Assign(pszName); }

CXMimeMessage::~CXMimeMessage()
{
    ClearParts();
    std::free(m_pRaw);
}

BOOL CXMimeMessage::SetRawText(DWORD cb)
{
    std::free(m_pRaw);
    m_pRaw = static_cast<BYTE *>(std::malloc(static_cast<size_t>(cb) + 1));
    m_cbRaw = m_pRaw ? cb : 0;
    if (!m_pRaw)
        return FALSE;
    m_pRaw[cb] = 0;
    return TRUE;
}

BOOL CXMimeMessage::ResizeRawText(DWORD cb)
{
    auto *p = static_cast<BYTE *>(std::realloc(m_pRaw, static_cast<size_t>(cb) + 1));
    if (!p)
        return FALSE;
    m_pRaw = p;
    m_cbRaw = cb;
    m_pRaw[cb] = 0;
    return TRUE;
}

void CXMimeMessage::SetTextBody(const WCHAR *pszText)
{
    m_textBody.Assign(pszText);
    if (pszText && *pszText && m_pMain)
        m_pMain->SetBodyFromText(pszText, -1);
}

void CXMimeMessage::AddAddress(CXStringHandleArray &list, CXAddressIndex &index, const WCHAR *pszAddress)
{
    if (!pszAddress || !*pszAddress)
        return;
    const std::u16string_view text = View(pszAddress);
    const size_t nHash = CXAddressIndex::HashOf(text);
    const auto textAt = [&list](uint32_t nPlace) { return View(TextAt(list, static_cast<int>(nPlace))); };
    if (index.bHolds(text, nHash, textAt) || !index.bReserveOne())
        return;
    MakeRoom(list);
    if (list.AppendText(pszAddress))
        index.Add(nHash, static_cast<uint32_t>(list.GetCount() - 1));
}

void CXMimeMessage::AddTo(const WCHAR *pszAddress)
{
    if (pszAddress && (*pszAddress == u' ' || *pszAddress == u'\t'))
        ++pszAddress;
    AddAddress(m_to, m_toSeen, pszAddress);
}

void CXMimeMessage::AddCc(const WCHAR *pszAddress) { AddAddress(m_cc, m_ccSeen, pszAddress); }
void CXMimeMessage::AddBcc(const WCHAR *pszAddress) { AddAddress(m_bcc, m_bccSeen, pszAddress); }

void CXMimeMessage::AddToList(const WCHAR *pszValue)
{
    CXWideBuffer address;
    for (int nPos = 0; NextAddress(pszValue, &nPos, address);)
        AddTo(address.Text());
}

void CXMimeMessage::AddCcList(const WCHAR *pszValue)
{
    CXWideBuffer address;
    for (int nPos = 0; NextAddress(pszValue, &nPos, address);)
        AddCc(address.Text());
}

void CXMimeMessage::AddBccList(const WCHAR *pszValue)
{
    CXWideBuffer address;
    for (int nPos = 0; NextAddress(pszValue, &nPos, address);)
        AddBcc(address.Text());
}

void CXMimeMessage::ClearTo()
{
    m_to.ReleaseAll();
    m_toSeen.Clear();
}

void CXMimeMessage::ClearCc()
{
    m_cc.ReleaseAll();
    m_ccSeen.Clear();
}

void CXMimeMessage::ClearBcc()
{
    m_bcc.ReleaseAll();
    m_bccSeen.Clear();
}

const WCHAR *CXMimeMessage::ToAt(int i) const { return TextAt(m_to, i); }
const WCHAR *CXMimeMessage::CcAt(int i) const { return TextAt(m_cc, i); }
const WCHAR *CXMimeMessage::BccAt(int i) const { return TextAt(m_bcc, i); }

BOOL CXMimeMessage::AddAttachmentName(const WCHAR *pszName)
{
    MakeRoom(m_attachmentNames);
    return m_attachmentNames.AppendText(pszName);
}
void CXMimeMessage::ClearAttachmentNames() { m_attachmentNames.ReleaseAll(); }
const WCHAR *CXMimeMessage::AttachmentNameAt(int i) const { return TextAt(m_attachmentNames, i); }

void CXMimeMessage::RemoveAttachmentName(const WCHAR *pszName)
{
    int n = m_attachmentNames.GetCount();
    CXSharedString *pItems = m_attachmentNames.GetData();
    int nFound = -1;
    for (int i = 0; i < n && nFound < 0; ++i) {
        if (pItems[i].CompareText(pszName ? pszName : u"") == 0)
            nFound = i;
    }
    if (nFound < 0)
        return;
    /* The others, shared into a second list, come back in their order. */
    CXStringHandleArray kept(10);
    for (int i = 0; i < n; ++i) {
        if (i != nFound && !kept.Append(pItems[i]))
            return;
    }
    m_attachmentNames.ReleaseAll();
    for (int i = 0; i < kept.GetCount(); ++i)
        m_attachmentNames.Append(kept.GetData()[i]);
}

/* Parts are found by file name through an index of the first part of each name, kept up to
 * date as parts are added, so that the attachment getters and SaveAttachment cost one hash of
 * the name whatever order a caller asks in.  (Unique names grow one "_" per duplicate: walking
 * 4,000 attachments named a.bin backwards compared every name with every part, each comparison
 * as long as the names, and took seconds.)  A part renamed after it was indexed is caught when
 * its entry no longer names it, and the index is then built again; nameless parts share the
 * empty key, which keeps the first of them, the one meant. */
const CXMimePart *CXMimeMessage::FindPart(const WCHAR *pszName) const
{
    try {
        const std::u16string key = pszName ? Key(pszName) : std::u16string();
        for (int nPass = 0; nPass < 2; ++nPass) {
            if (nPass == 1 || m_nIndexed > m_parts.size()) {
                m_partIndex.clear();
                m_nIndexed = 0;
            }
            for (; m_nIndexed < m_parts.size(); ++m_nIndexed)
                m_partIndex.emplace(Key(m_parts[m_nIndexed]->m_fileName.Text() ? m_parts[m_nIndexed]->m_fileName.Text()
                                                                              : u""),
                                    m_nIndexed);
            auto it = m_partIndex.find(key);
            if (it == m_partIndex.end())
                return nullptr;
            const CXMimePart *pPart = m_parts[it->second];
            if (Equal(pPart->m_fileName, key.c_str()))
                return pPart;
        }
    } catch (const std::bad_alloc &) {
        m_partIndex.clear();
        m_nIndexed = 0;
        /* No room for the index: the parts are walked instead. */
        for (const CXMimePart *pPart : m_parts)
            if (Equal(pPart->m_fileName, pszName))
                return pPart;
    }
    return nullptr;
}

void CXMimeMessage::ForgetPartIndex() const
{
    m_partIndex.clear();
    m_nIndexed = 0;
}

const CXMimePart *CXMimeMessage::PartOfAttachment(int i) const
{
    if (i < 0 || i >= m_attachmentNames.GetCount())
        return nullptr;
    return FindPart(AttachmentNameAt(i));
}

const char *CXMimeMessage::GetAttachmentContentId(int i) const
{
    const CXMimePart *pPart = PartOfAttachment(i);
    return pPart ? pPart->m_contentId.Text() : "";
}

const WCHAR *CXMimeMessage::GetAttachmentDescription(int i) const
{
    const CXMimePart *pPart = PartOfAttachment(i);
    return pPart ? pPart->m_description.Text() : u"";
}

const char *CXMimeMessage::GetAttachmentContentType(int i) const
{
    const CXMimePart *pPart = PartOfAttachment(i);
    return pPart ? pPart->m_customType.Text() : "";
}

DWORD CXMimeMessage::SaveAttachment(const WCHAR *pszName, const WCHAR *pszPath) const
{
    const CXMimePart *pPart = FindPart(pszName);
    if (!pPart || !pszPath)
        return MESS_ERR_ATTACHMENT;
    HANDLE h = CreateFileW(pszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return MESS_ERR_ATTACHMENT;
    DWORD cbDone = 0;
    BOOL bOk = TRUE;
    while (bOk && cbDone < pPart->m_cbBody) {
        DWORD cbWritten = 0;
        bOk = WriteFile(h, pPart->m_pBody + cbDone, pPart->m_cbBody - cbDone, &cbWritten, nullptr) && cbWritten > 0;
        cbDone += cbWritten;
    }
    CloseHandle(h);
    return bOk ? DWORD(0) : DWORD(MESS_ERR_ATTACHMENT);
}

DWORD CXMimeMessage::GetAttachmentData(const WCHAR *pszName, CXSharedString &bytes) const
{
    const CXMimePart *pPart = FindPart(pszName);
    if (!pPart)
        return MESS_ERR_ATTACHMENT;
    bytes.Release();
    if (pPart->m_cbBody == 0)
        return 0;
    if (pPart->m_cbBody >= SHARED_STRING_MAX_COUNT)
        return MESS_ERR_ATTACHMENT;
    return bytes.AssignRaw(pPart->m_pBody, static_cast<int>(pPart->m_cbBody)) == 0 ? DWORD(0) : DWORD(MESS_ERR_ATTACHMENT);
}

BOOL CXMimeMessage::AddPart(CXMimePart *pPart)
{
    if (!pPart)
        return FALSE;
    try {
        m_parts.push_back(pPart);
    } catch (const std::bad_alloc &) {
        delete pPart;
        return FALSE;
    }
    return TRUE;
}

CXMimePart *CXMimeMessage::PartAt(int i) const
{
    return i >= 0 && i < PartCount() ? m_parts[static_cast<size_t>(i)] : nullptr;
}

void CXMimeMessage::ClearParts()
{
    for (CXMimePart *pPart : m_parts)
        delete pPart;
    m_parts.clear();
    ForgetPartIndex();
    m_pAlternative = m_pRelated = m_pMixed = m_pMain = nullptr;
}

void CXMimeMessage::Reset()
{
    std::free(m_pRaw);
    m_pRaw = nullptr;
    m_cbRaw = 0;
    ClearTo();
    ClearCc();
    ClearBcc();
    ClearAttachmentNames();
    ClearParts();
    m_from.Clear();
    m_replyTo.Clear();
    m_subject.Clear();
    m_textBody.Clear();
    m_htmlBody.Clear();
    m_plainBody8.Clear();
    m_date.Clear();
    m_messageId.Clear();
    m_references.Clear();
    m_nInlineCounter = 0;
}
