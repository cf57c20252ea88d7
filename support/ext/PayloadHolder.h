/*
 * CXPayloadHolder: one piece of content that a component sends somewhere (an upload): up to
 * three owned texts that describe it, two owned buffers, an optional stream or size callback
 * that tells its size, and the size field.  Reference counted; the last release destroys it.
 * The components that fill a holder decide what its texts, buffers and words mean; this class
 * fixes its layout, lifetime and size query, and the two uses every uploader shares: the
 * first text is the payload's file path, and bytes held in memory sit in the first buffer,
 * their count in the size field, flag bit 0 saying they are there.
 */
#ifndef KP_PAYLOADHOLDER_H
#define KP_PAYLOADHOLDER_H

#include "windows.h"

class CXPayloadHolder;

/* The stream a holder may carry: the first operation answers whether the size is available
 * (8 or more: yes), the second writes it; Release drops the holder's reference. */
class IXPayloadStream {
public:
    virtual int QuerySize(INT_PTR a, INT_PTR b) = 0;
    virtual void WriteSize(UINT_PTR *pSize) = 0;
    virtual void Release() = 0;

protected:
    ~IXPayloadStream() = default;
};

/* A size callback: writes the size into the holder's size field. */
typedef void (*PFN_PAYLOAD_SIZE)(CXPayloadHolder *pHolder, INT_PTR a, INT_PTR b);

enum : DWORD {
    PAYLOAD_BYTES_HELD = 0x0001, /* flag bit 0: the bytes are in the first buffer */
};

class CXPayloadHolder {
public:
    CXPayloadHolder() = default;
    virtual ~CXPayloadHolder();
    /* Drops one reference; the last one destroys the holder.  Answers the count left. */
    virtual LONG Release();
    virtual bool SetText1(const WCHAR *psz) { return SetText(&m_apszTexts[0], psz); }
    virtual bool SetText2(const WCHAR *psz) { return SetText(&m_apszTexts[1], psz); }
    virtual bool SetText3(const WCHAR *psz) { return SetText(&m_apszTexts[2], psz); }
    virtual void SetValue(DWORD dw) { m_dwValue = dw; }

    LONG AddRef() { return ++m_nRefCount; }
    /* The size field after the query (see the class comment). */
    UINT_PTR *GetSize(INT_PTR a, INT_PTR b);

    const WCHAR *GetText(int i) const { return m_apszTexts[i]; }
    DWORD GetValue() const { return m_dwValue; }
    void SetBuffers(void *p1, void *p2)
    {
        m_apBuffers[0] = p1;
        m_apBuffers[1] = p2;
    }
    void SetFlags(DWORD dw) { m_dwFlags = dw; }

    /* The payload's file path (the first text); null when none. */
    bool SetPath(const WCHAR *psz) { return SetText(&m_apszTexts[0], psz); }
    const WCHAR *GetPath() const { return m_apszTexts[0]; }
    /* Keeps a copy of cb bytes as the payload held in memory: the first buffer, the size field
     * the count, flag bit 0 set.  0, or 8 when the heap refuses (nothing changes then). */
    int SetBytes(const void *pv, size_t cb);
    /* The bytes held in memory (their count is the size field), or null when flag bit 0 is
     * clear. */
    const BYTE *GetBytes() const;
    bool HasBytes() const { return (m_dwFlags & PAYLOAD_BYTES_HELD) != 0; }
    void SetSizeCallback(PFN_PAYLOAD_SIZE pfn) { m_pfnSize = pfn; }
    void SetStream(IXPayloadStream *pStream) { m_pStream = pStream; }
    UINT_PTR &SizeField() { return m_uSize; }
    INT_PTR GetWord(int i) const { return m_anWords[i]; }

    CXPayloadHolder(const CXPayloadHolder &) = delete;
    CXPayloadHolder &operator=(const CXPayloadHolder &) = delete;

private:
    static bool SetText(WCHAR **ppField, const WCHAR *psz);

    LONG m_nRefCount = 0;
    WCHAR *m_apszTexts[3] = {};
    DWORD m_dwValue = 0;
    INT_PTR m_anWords[4] = {0, 0, -1, -1};
    void *m_apBuffers[2] = {};
    DWORD m_dwFlags = 0;
    UINT_PTR m_uSize = 0;
    PFN_PAYLOAD_SIZE m_pfnSize = nullptr;
    DWORD m_dwWord16 = 0;
    IXPayloadStream *m_pStream = nullptr;
    DWORD m_dwWord18 = 0;
};

#endif /* KP_PAYLOADHOLDER_H */
