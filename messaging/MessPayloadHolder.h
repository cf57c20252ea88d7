/*
 * The messaging library's variant of the payload holder (beside CXPayloadHolder of the support
 * extensions): one piece of content to send, described by five texts, three words and a word
 * pair, carrying a shared byte string or a stream, with a size callback and a second callback.
 * Its operation table has 14 slots, the deleting destructor first; nothing in the messaging
 * component creates one yet.
 */
#ifndef KP_MESSAGING_MESSPAYLOADHOLDER_H
#define KP_MESSAGING_MESSPAYLOADHOLDER_H

#include "SharedString.h"

/* The stream a holder may carry: slot 0 opens it, slot 1 releases it. */
class IXMessPayloadStream {
public:
    virtual INT_PTR Open() = 0;
    virtual void Release() = 0;

protected:
    ~IXMessPayloadStream() = default;
};

class CXMessPayloadHolder;
typedef INT_PTR (*PFN_MESS_PAYLOAD_SIZE)(CXMessPayloadHolder *pHolder);
typedef INT_PTR (*PFN_MESS_PAYLOAD_SECOND)(CXMessPayloadHolder *pHolder, INT_PTR nArgument);

/* The 14 slots, in their order. */
class IXMessPayloadHolder {
public:
    virtual void *Delete(DWORD dwFlags) = 0; /* bit 0: free the memory */
    virtual LONG Release() = 0;
    virtual void SetText1(const WCHAR *psz) = 0;
    virtual void SetText2(const WCHAR *psz) = 0;
    virtual void SetText3(const WCHAR *psz) = 0;
    virtual void SetWord1(DWORD dw) = 0;
    virtual void SetWord2(DWORD dw) = 0;
    virtual void SetWord3(DWORD dw) = 0;
    virtual void SetWordPair(DWORD dwLow, DWORD dwHigh) = 0;
    virtual void SetText4(const WCHAR *psz) = 0;
    virtual void SetText5(const WCHAR *psz) = 0;
    virtual void SetContent(const CXSharedString &content) = 0;
    virtual void SetSizeCallback(PFN_MESS_PAYLOAD_SIZE pfn) = 0;
    virtual void SetSecondCallback(PFN_MESS_PAYLOAD_SECOND pfn) = 0;

protected:
    ~IXMessPayloadHolder() = default;
};

enum : DWORD {
    MESS_PAYLOAD_HAS_CONTENT = 0x1,
    MESS_PAYLOAD_HAS_STREAM = 0x10,
    MESS_PAYLOAD_MODE_BIT = 0x8000,
};

class CXMessPayloadHolder final : public IXMessPayloadHolder {
public:
    /* A new holder with one reference, or null. */
    static CXMessPayloadHolder *Create();

    void *Delete(DWORD dwFlags) override;
    LONG Release() override;
    void SetText1(const WCHAR *psz) override { SetText(0, psz); }
    void SetText2(const WCHAR *psz) override { SetText(1, psz); }
    void SetText3(const WCHAR *psz) override { SetText(2, psz); }
    void SetWord1(DWORD dw) override { m_adwWords[0] = dw; }
    void SetWord2(DWORD dw) override { m_adwWords[1] = dw; }
    void SetWord3(DWORD dw) override { m_adwWords[2] = dw; }
    void SetWordPair(DWORD dwLow, DWORD dwHigh) override
    {
        m_adwPair[0] = dwLow;
        m_adwPair[1] = dwHigh;
    }
    void SetText4(const WCHAR *psz) override { SetText(3, psz); }
    void SetText5(const WCHAR *psz) override { SetText(4, psz); }
    void SetContent(const CXSharedString &content) override;
    void SetSizeCallback(PFN_MESS_PAYLOAD_SIZE pfn) override { m_pfnSize = pfn; }
    void SetSecondCallback(PFN_MESS_PAYLOAD_SECOND pfn) override { m_pfnSecond = pfn; }

    /* 0 and 2 clear the mode bit, 1 sets it, 3 clears it and marks a stream. */
    void SetMode(int nMode);
    /* The second callback with one argument; 0 without one. */
    INT_PTR CallSecond(INT_PTR nArgument);
    /* Replaces the stream: the old one is released, a new one opened. */
    void AttachStream(IXMessPayloadStream *pStream);

    LONG AddRef() { return ++m_nRefCount; }
    const WCHAR *Text(int i) const { return m_apszTexts[i]; }
    DWORD Word(int i) const { return m_adwWords[i]; }
    DWORD PairWord(int i) const { return m_adwPair[i]; }
    DWORD Flags() const { return m_dwFlags; }
    const CXSharedString &Content() const { return m_content; }
    IXMessPayloadStream *Stream() const { return m_pStream; }

private:
    CXMessPayloadHolder() = default;
    ~CXMessPayloadHolder();
    void SetText(int i, const WCHAR *psz);

    LONG m_nRefCount = 1;
    WCHAR *m_apszTexts[5] = {};
    DWORD m_adwWords[3] = {};
    DWORD m_adwPair[2] = {};
    CXSharedString m_content;
    DWORD m_dwFlags = 0;
    PFN_MESS_PAYLOAD_SIZE m_pfnSize = nullptr;
    PFN_MESS_PAYLOAD_SECOND m_pfnSecond = nullptr;
    IXMessPayloadStream *m_pStream = nullptr;
};

#endif /* KP_MESSAGING_MESSPAYLOADHOLDER_H */
