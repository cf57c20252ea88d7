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

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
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

/* An item of a fake file's description. */
struct FakeItem {
    std::u16string name;
    int nType = 0;
    int nSize = 0;
    bool bKey = false;
    bool bSkipped = false;
    int nElements = 1;
};

/* A record of a fake file: its position word and its key bytes. */
struct FakeRecord {
    DWORD dwPosition = 0;
    std::vector<BYTE> key;
};

/* A fake data file: its description (when it has one), count and records in key order. */
struct FakeFile {
    bool bDescribed = true;
    BYTE abIdentifier[16] = {};
    std::vector<FakeItem> items;
    LONG nCount = 0;
    std::vector<FakeRecord> records;
    uint64_t qwFirst = 0, qwSecond = 0;
};

struct FakeContextState {
    std::vector<std::string> calls; /* "102 path 0", "126 ? dir", ... */
    std::map<std::string, FakeFile> files; /* by name; a name not here has no description */
    int nThrowAtSlot = -1;                 /* a slot that throws, to test the guards */
    int nPrepareAnswer = 1;                /* slot 222 */
    int nCanOpenAnswer = 1;                /* slot 101 */
    int nLive = 0;
    int nCreated = 0;
    int nOpenAnswer = 1;        /* slot 102 */
    int nDataDirectoryAnswer = 1; /* slot 126 */
    std::u16string message = u"The analysis cannot be opened.";
    std::u16string details;
    bool bHasError = true;
};

class FakeItemDescription final : public IXZPItemDescription {
public:
    explicit FakeItemDescription(const FakeItem &item) : m_item(item) {}
    int Release() override
    {
        delete this;
        return 0;
    }
    const WCHAR *pszName() override { return m_item.name.c_str(); }
    int nElementCount() override { return m_item.nElements; }
    int nSize() override { return m_item.nSize; }
    int nType() override { return m_item.nType; }
    BOOL bIsKey() override { return m_item.bKey; }
    BOOL bIsSkipped() override { return m_item.bSkipped; }

private:
    ~FakeItemDescription() = default;
    FakeItem m_item;
};

class FakeFileDescription final : public IXZPFileDescription {
public:
    FakeFileDescription(const std::string &name, const FakeFile &file) : m_file(file)
    {
        m_name.assign(name.begin(), name.end());
    }
    int Release() override
    {
        delete this;
        return 0;
    }
    const WCHAR *pszFileName() override { return m_name.c_str(); }
    IXZPItemDescription *pGetItem(int i) override
    {
        return i >= 0 && size_t(i) < m_file.items.size() ? new FakeItemDescription(m_file.items[i]) : nullptr;
    }
    IXZPItemDescription *pGetKeyItem(int i) override
    {
        std::vector<const FakeItem *> keys;
        for (const FakeItem &item : m_file.items)
            if (item.bKey)
                keys.push_back(&item);
        return i >= 0 && size_t(i) < keys.size() ? new FakeItemDescription(*keys[i]) : nullptr;
    }
    int nItemCount() override { return int(m_file.items.size()); }
    int nKeyItemCount() override
    {
        int n = 0;
        for (const FakeItem &item : m_file.items)
            n += item.bKey ? 1 : 0;
        return n;
    }
    const BYTE *pbIdentifier() override { return m_file.abIdentifier; }

private:
    ~FakeFileDescription() = default;
    std::u16string m_name;
    FakeFile m_file;
};

/* Reads the key bytes of the context's current record. */
class FakeAccessor final : public IXZPItemAccessor {
public:
    explicit FakeAccessor(const FakeRecord *const *ppCurrent) : m_ppCurrent(ppCurrent) {}
    int nReadValue(STVmValue *, int, int) override { return 0; }
    int nReadRaw(void *pBuffer, DWORD *pcb, int, int) override
    {
        const FakeRecord *p = *m_ppCurrent;
        if (!p || !pcb)
            return 0;
        DWORD cb = std::min<DWORD>(*pcb, DWORD(p->key.size()));
        std::memcpy(pBuffer, p->key.data(), cb);
        *pcb = cb;
        return 1;
    }
    int Release() override
    {
        delete this;
        return 0;
    }
    int nWriteProperty(int, int, const STVmValue *, int) override { return 0; }
    int nReadProperty(int, int, STVmValue *, int) override { return 0; }

private:
    ~FakeAccessor() = default;
    const FakeRecord *const *m_ppCurrent;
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
    int nAfterKeySearch(const WCHAR *f, const WCHAR *k) override { return Log("20 " + Narrow(f) + " " + Narrow(k), 20); }
    int nSetFileDirectory(const WCHAR *f, const WCHAR *d) override { return Log("27 " + Narrow(f) + " " + Narrow(d), 27); }
    int nCloseFile(const WCHAR *f) override { return Log("57 " + Narrow(f), 57); }
    int nCloseDatabase(DWORD dw) override { return Log("58 " + std::to_string(dw)); }
    int nReadFirst(const WCHAR *f, const WCHAR *k, DWORD) override
    {
        Log("92 " + Narrow(f) + " " + Narrow(k), 92);
        m_pFile = File(f);
        m_nIndex = 0;
        return Current() ? 1 : 0;
    }
    int nSeekKey(const WCHAR *f, const WCHAR *k, const void *pKey, DWORD cb, DWORD) override
    {
        Log("94 " + Narrow(f) + " " + Narrow(k) + " " + std::to_string(cb), 94);
        m_pFile = File(f);
        m_nIndex = -1;
        if (m_pFile)
            for (size_t i = 0; i < m_pFile->records.size(); ++i)
                if (m_pFile->records[i].key.size() == cb && std::memcmp(m_pFile->records[i].key.data(), pKey, cb) == 0)
                    m_nIndex = int(i);
        return Current() ? 1 : 0;
    }
    int nReadNext(const WCHAR *f, const WCHAR *k, DWORD) override
    {
        Log("95 " + Narrow(f) + " " + Narrow(k), 95);
        ++m_nIndex;
        return Current() ? 1 : 0;
    }
    int nModifyRecord(const WCHAR *f, DWORD, DWORD, DWORD) override { return Log("97 " + Narrow(f)); }
    int nRecordTotal(uint64_t *p, const WCHAR *f, DWORD) override
    {
        Log("98 " + Narrow(f), 98);
        if (p)
            *p = File(f) ? File(f)->records.size() : 0;
        return 1;
    }
    int nCanOpenFile(const WCHAR *f, const WCHAR *s, DWORD) override
    {
        Log("101 " + Narrow(f) + " " + Narrow(s), 101);
        return m_state.nCanOpenAnswer;
    }
    int nOpenAnalysis(const WCHAR *p, DWORD dw) override
    {
        Log("102 " + Narrow(p) + " " + std::to_string(dw));
        return m_state.nOpenAnswer;
    }
    int nClearRecordBuffer(const WCHAR *f, const WCHAR *i) override { return Log("110 " + Narrow(f) + " " + Narrow(i)); }
    int nRestorePosition(LONG n, DWORD) override { return Log("118 " + std::to_string(n), 118); }
    int nSavePosition(LONG *pn, const WCHAR *f, DWORD) override
    {
        if (pn)
            *pn = 1;
        return Log("119 " + Narrow(f), 119);
    }
    int nSetDataDirectory(const WCHAR *w, const WCHAR *d) override
    {
        Log("126 " + Narrow(w) + " " + Narrow(d));
        return m_state.nDataDirectoryAnswer;
    }
    int nDeleteRecord(const WCHAR *f, DWORD, DWORD) override
    {
        Log("128 " + Narrow(f), 128);
        FakeFile *p = File(f);
        if (!p || p != m_pFile || !Current())
            return 0;
        p->records.erase(p->records.begin() + m_nIndex);
        m_nIndex = -1;
        return 1;
    }
    int nFileCount(LONG *pn, const WCHAR *f) override
    {
        Log("132 " + Narrow(f), 132);
        if (pn)
            *pn = File(f) ? File(f)->nCount : 0;
        return 1;
    }
    int nPrepareFile(const WCHAR *f, const WCHAR *s, DWORD) override
    {
        Log("222 " + Narrow(f) + " " + Narrow(s), 222);
        return m_state.nPrepareAnswer;
    }
    IXZPItemAccessor *pGetItemAccessor(const WCHAR *f, const WCHAR *i) override
    {
        Log("260 " + Narrow(f) + " " + Narrow(i), 260);
        return File(f) ? new FakeAccessor(&m_pCurrentRecord) : nullptr;
    }
    IXZPFileDescription *pGetFileDescription(const WCHAR *f) override
    {
        Log("261 " + Narrow(f), 261);
        FakeFile *p = File(f);
        return p && p->bDescribed ? new FakeFileDescription(Narrow(f), *p) : nullptr;
    }
    const STVmErrorRecord *pGetError() override
    {
        Log("265");
        m_error.pszMessage = m_state.message.c_str();
        m_error.pszDetails = m_state.details.c_str();
        return m_state.bHasError ? &m_error : nullptr;
    }
    int nSetFilePositions(const WCHAR *f, uint64_t a, uint64_t b) override
    {
        Log("380 " + Narrow(f) + " " + std::to_string(a) + " " + std::to_string(b), 380);
        if (FakeFile *p = File(f)) {
            p->qwFirst = a;
            p->qwSecond = b;
        }
        return 1;
    }
    int nGetFilePositions(const WCHAR *f, uint64_t *a, uint64_t *b) override
    {
        Log("381 " + Narrow(f), 381);
        FakeFile *p = File(f);
        if (a)
            *a = p ? p->qwFirst : 0;
        if (b)
            *b = p ? p->qwSecond : 0;
        return 1;
    }
    int nRecordWord(const WCHAR *f, DWORD, DWORD, DWORD, DWORD *p, DWORD m) override
    {
        Log("403 " + Narrow(f) + " " + std::to_string(m), 403);
        const FakeRecord *pRecord = Current();
        if (!p || !pRecord)
            return 0;
        if (m == ZPWORD_READ)
            *p = pRecord->dwPosition;
        else
            const_cast<FakeRecord *>(pRecord)->dwPosition = *p;
        return 1;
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
    int Log(const std::string &s, int nSlot = -1)
    {
        m_state.calls.push_back(s);
        if (nSlot >= 0 && nSlot == m_state.nThrowAtSlot)
            throw std::runtime_error("the context fails");
        return 1;
    }
    FakeFile *File(const WCHAR *f)
    {
        if (!f)
            return m_pFile;
        auto it = m_state.files.find(Narrow(f));
        return it == m_state.files.end() ? nullptr : &it->second;
    }
    const FakeRecord *Current()
    {
        m_pCurrentRecord = m_pFile && m_nIndex >= 0 && size_t(m_nIndex) < m_pFile->records.size()
                               ? &m_pFile->records[m_nIndex]
                               : nullptr;
        return m_pCurrentRecord;
    }
    FakeContextState &m_state;
    STVmErrorRecord m_error = {};
    FakeFile *m_pFile = nullptr; /* the file of the last search */
    int m_nIndex = -1;
    const FakeRecord *m_pCurrentRecord = nullptr;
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
