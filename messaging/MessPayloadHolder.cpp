/*
 * The messaging payload holder (see MessPayloadHolder.h).
 */
#include "MessPayloadHolder.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Makes and tears down a reference-counted holder that owns copies of its texts and the stream
// attached to it. The texts and the stream are replaced by giving up the old one first, and the
// last Release goes through Delete to the destructor, which frees both.
CXMessPayloadHolder *CXMessPayloadHolder::Create() { return new (std::nothrow) CXMessPayloadHolder; }

CXMessPayloadHolder::~CXMessPayloadHolder()
{
    for (WCHAR *&psz : m_apszTexts) {
        std::free(psz);
        psz = nullptr;
    }
    // Attaching null releases the stream by the same path as a replacement.
    AttachStream(nullptr);
}

void *CXMessPayloadHolder::Delete(DWORD dwFlags)
{
    if (dwFlags & 1)
        delete this;
    else
        this->~CXMessPayloadHolder();
    return this;
}

LONG CXMessPayloadHolder::Release()
{
    // The count is kept in a local because Delete(1) frees the object that holds m_nRefCount.
    LONG n = --m_nRefCount;
    if (n == 0)
        Delete(1);
    return n;
}

void CXMessPayloadHolder::SetText(int i, const WCHAR *psz)
{
    std::free(m_apszTexts[i]);
    m_apszTexts[i] = nullptr;
    if (!psz)
        return;
    size_t n = 0;
    while (psz[n])
        ++n;
    // One unit more for the terminator: "abc" takes 4.
    WCHAR *pCopy = static_cast<WCHAR *>(std::malloc((n + 1) * sizeof(WCHAR)));
    if (!pCopy)
        return; /* out of memory: the field stays empty */
    std::memcpy(pCopy, psz, (n + 1) * sizeof(WCHAR));
    m_apszTexts[i] = pCopy;
}

void CXMessPayloadHolder::SetContent(const CXSharedString &content)
{
    m_content = content;
    m_dwFlags |= MESS_PAYLOAD_HAS_CONTENT;
}

void CXMessPayloadHolder::SetMode(int nMode)
{
    switch (nMode) {
    case 0:
    case 2:
        m_dwFlags &= ~MESS_PAYLOAD_MODE_BIT;
        break;
    case 1:
        m_dwFlags |= MESS_PAYLOAD_MODE_BIT;
        break;
    case 3:
        // From 0x8001 this gives 0x0011: the mode bit goes, the content bit stays.
        m_dwFlags = (m_dwFlags & ~MESS_PAYLOAD_MODE_BIT) | MESS_PAYLOAD_HAS_STREAM;
        break;
    default:
        break;
    }
}

INT_PTR CXMessPayloadHolder::CallSecond(INT_PTR nArgument) { return m_pfnSecond ? m_pfnSecond(this, nArgument) : 0; }

void CXMessPayloadHolder::AttachStream(IXMessPayloadStream *pStream)
{
    if (m_pStream)
        m_pStream->Release();
    // No reference is added here, so the caller's passes to the holder.
    m_pStream = pStream;
    if (pStream) {
        pStream->Open();
        m_dwFlags |= MESS_PAYLOAD_HAS_STREAM;
    } else {
        m_dwFlags &= ~MESS_PAYLOAD_HAS_STREAM;
    }
}
