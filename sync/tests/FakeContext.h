/*
 * An in-process database context and object factory for the provider's unit tests and fuzz
 * target: the context records every slot called (number and text arguments) and answers as the
 * test sets it; the factory creates one context per request and counts them.  The provider
 * reaches the factory through the machine's "nVREGetLibShop", which FakeVm stands in for by
 * filling the provider's binding record itself.
 */
#ifndef KP_SYNC_TESTS_FAKECONTEXT_H
#define KP_SYNC_TESTS_FAKECONTEXT_H

#include "VreApi.h"
#include "vmdbcontext.h"

#include <string>
#include <vector>

namespace kpsynctest {

inline std::string Narrow(const WCHAR *psz)
{
    if (!psz)
        return "(null)";
    std::string s;
    for (; *psz; ++psz)
        s += *psz < 0x80 ? static_cast<char>(*psz) : '?';
    return s;
}

struct FakeContextState {
    std::vector<std::string> calls; /* "102 path 0", "126 ? dir", ... */
    int nLive = 0;
    int nCreated = 0;
    int nOpenAnswer = 1;        /* slot 102 */
    int nDataDirectoryAnswer = 1; /* slot 126 */
    std::u16string message = u"The analysis cannot be opened.";
    std::u16string details;
    bool bHasError = true;
};

class FakeContext final : public IXZPContext {
public:
    explicit FakeContext(FakeContextState &state) : m_state(state) { ++m_state.nLive; }

    int Release() override
    {
        Log("6");
        --m_state.nLive;
        delete this;
        return 0;
    }
    int nAddRecord(const WCHAR *f, DWORD o) override { return Log("16 " + Narrow(f) + " " + std::to_string(o)); }
    int nAfterKeySearch(const WCHAR *f, const WCHAR *k) override { return Log("20 " + Narrow(f) + " " + Narrow(k)); }
    int nSetFileDirectory(const WCHAR *f, const WCHAR *d) override { return Log("27 " + Narrow(f) + " " + Narrow(d)); }
    int nCloseFile(const WCHAR *f) override { return Log("57 " + Narrow(f)); }
    int nCloseDatabase(DWORD dw) override { return Log("58 " + std::to_string(dw)); }
    int nReadFirst(const WCHAR *f, const WCHAR *k, DWORD) override { return Log("92 " + Narrow(f) + " " + Narrow(k)); }
    int nSeekKey(const WCHAR *f, const WCHAR *k, const void *, DWORD, DWORD) override
    {
        return Log("94 " + Narrow(f) + " " + Narrow(k));
    }
    int nReadNext(const WCHAR *f, const WCHAR *k, DWORD) override { return Log("95 " + Narrow(f) + " " + Narrow(k)); }
    int nModifyRecord(const WCHAR *f, DWORD, DWORD, DWORD) override { return Log("97 " + Narrow(f)); }
    int nRecordTotal(uint64_t *p, const WCHAR *f, DWORD) override
    {
        if (p)
            *p = 0;
        return Log("98 " + Narrow(f));
    }
    int nCanOpenFile(const WCHAR *f, const WCHAR *s, DWORD) override { return Log("101 " + Narrow(f) + " " + Narrow(s)); }
    int nOpenAnalysis(const WCHAR *p, DWORD dw) override
    {
        Log("102 " + Narrow(p) + " " + std::to_string(dw));
        return m_state.nOpenAnswer;
    }
    int nClearRecordBuffer(const WCHAR *f, const WCHAR *i) override { return Log("110 " + Narrow(f) + " " + Narrow(i)); }
    int nRestorePosition(LONG n, DWORD) override { return Log("118 " + std::to_string(n)); }
    int nSavePosition(LONG *pn, const WCHAR *f, DWORD) override
    {
        if (pn)
            *pn = 1;
        return Log("119 " + Narrow(f));
    }
    int nSetDataDirectory(const WCHAR *w, const WCHAR *d) override
    {
        Log("126 " + Narrow(w) + " " + Narrow(d));
        return m_state.nDataDirectoryAnswer;
    }
    int nDeleteRecord(const WCHAR *f, DWORD, DWORD) override { return Log("128 " + Narrow(f)); }
    int nFileCount(LONG *pn, const WCHAR *f) override
    {
        if (pn)
            *pn = 0;
        return Log("132 " + Narrow(f));
    }
    int nPrepareFile(const WCHAR *f, const WCHAR *s, DWORD) override { return Log("222 " + Narrow(f) + " " + Narrow(s)); }
    IXZPItemAccessor *pGetItemAccessor(const WCHAR *f, const WCHAR *i) override
    {
        Log("260 " + Narrow(f) + " " + Narrow(i));
        return nullptr;
    }
    IXZPFileDescription *pGetFileDescription(const WCHAR *f) override
    {
        Log("261 " + Narrow(f));
        return nullptr;
    }
    const STVmErrorRecord *pGetError() override
    {
        Log("265");
        m_error.pszMessage = m_state.message.c_str();
        m_error.pszDetails = m_state.details.c_str();
        return m_state.bHasError ? &m_error : nullptr;
    }
    int nSetFilePositions(const WCHAR *f, uint64_t, uint64_t) override { return Log("380 " + Narrow(f)); }
    int nGetFilePositions(const WCHAR *f, uint64_t *a, uint64_t *b) override
    {
        if (a)
            *a = 0;
        if (b)
            *b = 0;
        return Log("381 " + Narrow(f));
    }
    int nRecordWord(const WCHAR *f, DWORD, DWORD, DWORD, DWORD *p, DWORD m) override
    {
        if (p && m == ZPWORD_READ)
            *p = 0;
        return Log("403 " + Narrow(f) + " " + std::to_string(m));
    }
    int nWriteElement(const WCHAR *f, const WCHAR *i, const STVmValue *, int n) override
    {
        return Log("582 " + Narrow(f) + " " + Narrow(i) + " " + std::to_string(n));
    }
    int nReadElement(const WCHAR *f, const WCHAR *i, STVmValue *, int n) override
    {
        return Log("583 " + Narrow(f) + " " + Narrow(i) + " " + std::to_string(n));
    }

private:
    ~FakeContext() = default;
    int Log(const std::string &s)
    {
        m_state.calls.push_back(s);
        return 1;
    }
    FakeContextState &m_state;
    STVmErrorRecord m_error = {};
};

class FakeLibShop final : public IXLibShop {
public:
    explicit FakeLibShop(FakeContextState &state) : m_state(state) {}
    void Slot1() override {}
    void Slot2() override {}
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    void Slot6() override {}
    void Slot7() override {}
    void *CreateObject(DWORD, DWORD, const WCHAR *, void *) override { return nullptr; }
    void Slot9() override {}
    void Slot10() override {}
    void Slot11() override {}
    HMODULE GetModule(DWORD, void *) override { return nullptr; }
    void Slot13() override {}
    void *CreateObjectEx(DWORD dwClass, DWORD dwModule, DWORD dwVersion, DWORD dwOne, const WCHAR *pszName,
                         DWORD dwCaller, void *) override
    {
        m_state.calls.push_back("create " + std::to_string(dwClass) + " " + std::to_string(dwModule) + " " +
                                std::to_string(dwVersion) + " " + std::to_string(dwOne) + " " + Narrow(pszName) + " " +
                                std::to_string(dwCaller));
        ++m_state.nCreated;
        return static_cast<IXZPContext *>(new FakeContext(m_state));
    }

private:
    FakeContextState &m_state;
};

/* Stands in for the bound machine: the binding record's module is a dummy and its
 * "nVREGetLibShop" entry hands out the fake factory (or none). */
class FakeVm {
public:
    FakeVm() : m_shop(state)
    {
        s_pShop = &m_shop;
        gstVreApi.hModule = reinterpret_cast<HMODULE>(&s_pShop);
        gstVreApi.apfnEntries[VREAPI_ENTRY_LIBSHOP] = reinterpret_cast<void *>(&GetLibShop);
    }
    ~FakeVm()
    {
        gstVreApi.hModule = nullptr;
        gstVreApi.apfnEntries[VREAPI_ENTRY_LIBSHOP] = nullptr;
        s_pShop = nullptr;
    }
    void SetNoFactory() { s_pShop = nullptr; }

    FakeContextState state;

private:
    static int GetLibShop(VreApiRecord *, IXLibShop **pp)
    {
        *pp = s_pShop;
        return s_pShop ? 0 : 9;
    }
    FakeLibShop m_shop;
    static inline IXLibShop *s_pShop = nullptr;
};

} // namespace kpsynctest

#endif /* KP_SYNC_TESTS_FAKECONTEXT_H */
