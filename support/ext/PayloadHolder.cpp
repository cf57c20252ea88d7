/*
 * CXPayloadHolder (see PayloadHolder.h).
 */
#include "PayloadHolder.h"

#include <cstdlib>
#include <cstring>

CXPayloadHolder::~CXPayloadHolder()
{
    for (WCHAR *&p : m_apszTexts) {
        std::free(p);
        p = nullptr;
    }
    for (void *&p : m_apBuffers) {
        std::free(p);
        p = nullptr;
    }
    if (m_pStream) {
        m_pStream->Release();
        m_pStream = nullptr;
    }
    /* The size field holds what the stream or the callback wrote there, a number as far as
     * this class knows: it is cleared, never freed. */
    m_uSize = 0;
}

LONG CXPayloadHolder::Release()
{
    LONG n = --m_nRefCount;
    if (n <= 0)
        delete this;
    return n;
}

bool CXPayloadHolder::SetText(WCHAR **ppField, const WCHAR *psz)
{
    std::free(*ppField);
    *ppField = nullptr;
    if (!psz)
        return true;
    size_t n = 0;
    while (psz[n])
        ++n;
    WCHAR *p = static_cast<WCHAR *>(std::malloc((n + 1) * sizeof(WCHAR)));
    if (!p)
        return false;
    std::memcpy(p, psz, (n + 1) * sizeof(WCHAR));
    *ppField = p;
    return true;
}

UINT_PTR *CXPayloadHolder::GetSize(INT_PTR a, INT_PTR b)
{
    if (m_dwFlags & 1)
        return &m_uSize;
    if (m_pfnSize) {
        m_pfnSize(this, a, b);
        return &m_uSize;
    }
    if (m_pStream && m_pStream->QuerySize(a, b) >= 8)
        m_pStream->WriteSize(&m_uSize);
    return &m_uSize;
}

int CXPayloadHolder::SetBytes(const void *pv, size_t cb)
{
    /* One byte more than asked, so an empty payload still has a buffer to point at. */
    void *p = std::malloc(cb + 1);
    if (!p)
        return 8;
    if (cb)
        std::memcpy(p, pv, cb);
    std::free(m_apBuffers[0]);
    m_apBuffers[0] = p;
    m_uSize = cb;
    m_dwFlags |= PAYLOAD_BYTES_HELD;
    return 0;
}

const BYTE *CXPayloadHolder::GetBytes() const
{
    return HasBytes() ? static_cast<const BYTE *>(m_apBuffers[0]) : nullptr;
}
