/*
 * Fuzz target: the MIME reader.  The input is a raw message, read as the body reader reads it
 * (end marker, HTML in the text) and once more without the marker and without HTML, then its
 * header block alone.  The raw text must be unchanged after each read, every attachment name
 * non-empty and unique, the part list parallel to the names and within its bound, every
 * getter answerable, and no shared string left alive once the messages are gone.
 */
#include "FuzzCheck.h"
#include "FuzzStringAllocator.h"
#include "MimeMessage.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

struct AlwaysKeep : IXMimeConversion {
    BOOL KeepAsWindows1252() override { return TRUE; }
};

void CheckMessage(const CXMimeMessage &m, const std::string &raw)
{
    KP_FUZZ_CHECK(m.RawLength() == raw.size());
    KP_FUZZ_CHECK(std::memcmp(m.RawText(), raw.data(), raw.size()) == 0);
    KP_FUZZ_CHECK(m.RawText()[raw.size()] == 0);
    std::set<std::u16string> names;
    KP_FUZZ_CHECK(m.AttachmentNameCount() == m.PartCount());
    KP_FUZZ_CHECK(m.PartCount() <= 4096);
    for (int i = 0; i < m.AttachmentNameCount(); ++i) {
        std::u16string name(reinterpret_cast<const char16_t *>(m.AttachmentNameAt(i)));
        KP_FUZZ_CHECK(!name.empty());
        KP_FUZZ_CHECK(names.insert(name).second);
        const CXMimePart *pPart = m.PartAt(i);
        KP_FUZZ_CHECK(pPart != nullptr);
        KP_FUZZ_CHECK(pPart->m_pBody == nullptr || pPart->m_pBody[pPart->m_cbBody] == 0);
        (void)m.GetAttachmentContentId(i);
        (void)m.GetAttachmentDescription(i);
        (void)m.GetAttachmentContentType(i);
    }
    for (int i = 0; i < m.ToCount(); ++i)
        KP_FUZZ_CHECK(m.ToAt(i)[0] != 0);
    for (int i = 0; i < m.CcCount(); ++i)
        KP_FUZZ_CHECK(m.CcAt(i)[0] != 0);
    KP_FUZZ_CHECK(m.m_nImportance == 0 || m.m_nImportance == 100 || m.m_nImportance == 200);
    KP_FUZZ_CHECK(m.m_nSensitivity <= 3);
    (void)m.GetFrom().Length();
    (void)m.GetReplyTo().Length();
    (void)m.GetSubject().Length();
    (void)m.GetDate().Length();
    (void)m.GetTextBody().Length();
    (void)m.GetPlainBody8().Length();
    (void)m.GetHtmlBody().Length();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static kpfuzz::HeapAllocator allocator;
    if (size > (1u << 20))
        return 0;
    SetStringAllocator(&allocator);
    const std::string raw(reinterpret_cast<const char *>(data), size);
    {
        CXMimeMessage m;
        KP_FUZZ_CHECK(m.SetRawText(static_cast<DWORD>(size)));
        std::memcpy(m.RawText(), data, size);
        m.Parse("\r\n.\r\n", nullptr, TRUE, 0);
        CheckMessage(m, raw);
        AlwaysKeep keep;
        m.Parse(nullptr, &keep, FALSE, 0); /* a second read appends under new names */
        CheckMessage(m, raw);
        KP_FUZZ_CHECK(m.ParseHeadersOnly() == TRUE);
        KP_FUZZ_CHECK(m.GetTextBody().IsEmpty() && m.GetHtmlBody().IsEmpty() && m.GetPlainBody8().IsEmpty());
        CheckMessage(m, raw);
    }
    KP_FUZZ_CHECK(allocator.nLive == 0);
    return 0;
}
