/*
 * An in-process database context and object factory for the provider's unit tests and fuzz
 * target: the context records every slot called (number and text arguments) and answers as the
 * test sets it; the factory creates one context per request and counts them.  Records hold
 * their item values as value records and null marks; a record buffer takes what the writes
 * store (slot 582, property 92) until an add (16) or a modify (97).  A heap string allocator
 * stands in for the machine's, so that texts can cross.  The provider
 * reaches the factory through the machine's "nVREGetLibShop", which FakeVm stands in for by
 * filling the provider's binding record itself.
 */
#ifndef KP_SYNC_TESTS_FAKECONTEXT_H
#define KP_SYNC_TESTS_FAKECONTEXT_H

#include "BinaryBuffer.h"
#include "VmServices.h"
#include "VmValue.h"
#include "VreApi.h"
#include "vmdbcontext.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kpsynctest {

// Plays the database for code that reaches it through the binding record. FakeVm puts its entry
// and string allocator into the globals; the entry hands out FakeLibShop, whose CreateObjectEx
// makes a FakeContext. Contexts work on one shared FakeContextState, where a test puts files and
// answers beforehand and reads the logged calls afterwards. A context keeps its own position, a
// file and an index, and its accessors follow that position through a pointer into it. Objects
// handed out delete themselves on Release, so accessors must be done before their context, and
// contexts before the FakeVm.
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

/* Shared-string content on the heap, as the machine's allocator lays it out. */
class FakeStringAllocator final : public IXStringAllocator {
public:
    int Slot1() override { return 0; }
    // The slot receives the address of the content, just behind the header, not that of the block.
    // The two extra bytes, zeroed by calloc, end a 16-bit text even when all cb bytes are used.
    int nAllocate(void *pSlot, DWORD cb, DWORD) override
    {
        auto *pb = static_cast<unsigned char *>(std::calloc(1, sizeof(STSharedStringHeader) + cb + 2));
        if (!pb)
            return VMERR_OUT_OF_MEMORY;
        STSharedStringHeader h{0, 1, cb, 0};
        std::memcpy(pb, &h, sizeof h);
        unsigned char *pContent = pb + sizeof h;
        std::memcpy(pSlot, &pContent, sizeof pContent);
        ++nLive;
        return 0;
    }
    // Resizes the content a slot already holds; an empty slot is an error, not a new allocation.
    // When realloc fails the old block stays valid and the slot still points to it.
    int nReallocate(void *pSlot, DWORD cb) override
    {
        unsigned char *pContent = nullptr;
        std::memcpy(&pContent, pSlot, sizeof pContent);
        if (!pContent)
            return VMERR_NULL_OPERAND;
        auto *pb = static_cast<unsigned char *>(
            std::realloc(pContent - sizeof(STSharedStringHeader), sizeof(STSharedStringHeader) + cb + 2));
        if (!pb)
            return VMERR_OUT_OF_MEMORY;
        auto *pHeader = reinterpret_cast<STSharedStringHeader *>(pb);
        pHeader->dwCapacity = cb;
        pHeader->dwLength = std::min(pHeader->dwLength, cb);
        pContent = pb + sizeof(STSharedStringHeader);
        // realloc does not clear what it adds, and a shrunken block has text where its end now is.
        // Going from 10 bytes to 6, bytes 6 and 7 become the new terminator.
        pContent[cb] = pContent[cb + 1] = 0;
        std::memcpy(pSlot, &pContent, sizeof pContent);
        return 0;
    }
    // Takes the content address itself, not a slot as the other two do, and steps back over the
    // header to the block.
    int nFree(void *pContent) override
    {
        if (pContent) {
            std::free(static_cast<unsigned char *>(pContent) - sizeof(STSharedStringHeader));
            --nLive;
        }
        return 0;
    }
    // Blocks allocated and not yet freed, so a test can compare it with 0 to find a leaked text.
    int nLive = 0;
};

typedef std::vector<BYTE> ValueBytes; /* one value record */

// Keeps a value as bytes, so what is stored does not depend on how long the value lives. The casts
// require that the value really is a CXVmValue.
inline ValueBytes StoreValue(const STVmValue *pValue)
{
    CXBinaryBuffer b;
    b.WriteValueRecord(const_cast<CXVmValue *>(static_cast<const CXVmValue *>(pValue)));
    return ValueBytes(b.pbData(), b.pbData() + b.dwUsedSize());
}

inline void LoadValue(const ValueBytes &bytes, STVmValue *pValue)
{
    CXBinaryBuffer b;
    b.Write(bytes.data(), DWORD(bytes.size()));
    // Writing left the position at the end; reading has to start at the front.
    b.Seek(0);
    b.ReadValueRecord(static_cast<CXVmValue *>(pValue));
}

/* Item values of a record: elements by item name, and the items marked null. */
struct FakeValues {
    std::map<std::u16string, std::map<int, ValueBytes>> elements;
    // Kept apart from the elements: marking an item null leaves its stored value in place.
    std::set<std::u16string> nulls;
};

/* A record of a fake file: its position word, its key bytes and its values. */
struct FakeRecord {
    DWORD dwPosition = 0;
    std::vector<BYTE> key;
    FakeValues values;
};

/* A fake data file: its description (when it has one), count and records in key order. */
struct FakeFile {
    bool bDescribed = true;
    BYTE abIdentifier[16] = {};
    std::vector<FakeItem> items;
    // Set by the test and not derived from the records: slot 132 answers this number, slot 98 the
    // size of the vector.
    LONG nCount = 0;
    std::vector<FakeRecord> records;
    uint64_t qwFirst = 0, qwSecond = 0;
};

// Lives in FakeVm and is shared by its contexts, so files, answers and even the record buffer
// carry over from one context to the next.
struct FakeContextState {
    std::vector<std::string> calls; /* "102 path 0", "126 ? dir", ... */
    std::vector<std::u16string> directories; /* every directory slot 27 was given, as given */
    std::map<std::string, FakeFile> files; /* by name; a name not here has no description */
    // Works for slots that pass their number to Log. Slots 6, 58, 102, 110, 126 and 265 pass none
    // and cannot be made to throw.
    int nThrowAtSlot = -1;                 /* a slot that throws, to test the guards */
    int nWriteAnswer = 1;                  /* slots 16 and 97 */
    FakeValues buffer;                     /* the record buffer */
    int nPrepareAnswer = 1;                /* slot 222 */
    int nCanOpenAnswer = 1;                /* slot 101 */
    int nLive = 0;
    int nCreated = 0;
    int nOpenAnswer = 1;        /* slot 102 */
    int nDataDirectoryAnswer = 1; /* slot 126 */
    std::u16string message = u"The analysis cannot be opened.";
    std::u16string details;
    bool bHasError = true;
    /* A key search that finds nothing answers it as the database's failure (a busy file), not
     * as a record that is not there. */
    bool bSeekFails = false;
};

// Holds a copy of the item, so it stays valid when the file changes. The private destructor leaves
// Release as the way to end it; the caller must call it once and not use the object afterwards.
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
    // Here i counts key items alone: with items A, B and C of which B and C are keys, 1 gives C.
    // An index out of range gives null.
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

/* Reads the key bytes and the values of the context's current record; writes null marks into
 * the record buffer. */
class FakeAccessor final : public IXZPItemAccessor {
public:
    // ppCurrent points to the context's own pointer to its record, so an accessor made before a
    // search reads the record found by it. For the same reason it must not outlive the context.
    FakeAccessor(const FakeRecord *const *ppCurrent, std::u16string item, FakeValues *pBuffer)
        : m_ppCurrent(ppCurrent), m_item(std::move(item)), m_pBuffer(pBuffer)
    {
    }
    int nReadValue(STVmValue *pValue, int, int) override
    {
        const FakeRecord *p = *m_ppCurrent;
        if (!p)
            return 0;
        auto it = p->values.elements.find(m_item);
        if (it == p->values.elements.end() || !it->second.count(0))
            return 0;
        LoadValue(it->second.at(0), pValue);
        return 1;
    }
    // On entry *pcb is the room in the buffer, on return the bytes copied. A longer key is cut
    // without a sign of it: 8 bytes into room for 4 gives 4 and still answers 1. The item's name
    // plays no part.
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
    int nWriteProperty(int, int nProperty, const STVmValue *pValue, int) override
    {
        if (nProperty != ZPPROP_NULL || !pValue)
            return 0;
        if (pValue->abPayload[0])
            m_pBuffer->nulls.insert(m_item);
        else
            m_pBuffer->nulls.erase(m_item);
        return 1;
    }
    // Reads the mark of the current record, while nWriteProperty changes the buffer. A mark just
    // written therefore shows here only after the buffer was added or written to the record.
    int nReadProperty(int, int nProperty, STVmValue *pValue, int) override
    {
        const FakeRecord *p = *m_ppCurrent;
        if (nProperty != ZPPROP_NULL || !p || !pValue)
            return 0;
        CXVmValue::SetBoolean(static_cast<CXVmValue *>(pValue), p->values.nulls.count(m_item) ? 1 : 0);
        return 1;
    }

private:
    ~FakeAccessor() = default;
    const FakeRecord *const *m_ppCurrent;
    std::u16string m_item;
    FakeValues *m_pBuffer;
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
    // Turns the whole buffer into a record at the end of the file and makes it current. The key is
    // taken from the first key item with an element 0 in the buffer, loaded back into a value to
    // get its plain bytes; later key items are not joined to it.
    int nAddRecord(const WCHAR *f, DWORD o) override
    {
        Log("16 " + Narrow(f) + " " + std::to_string(o), 16);
        FakeFile *p = File(f);
        if (!p || !m_state.nWriteAnswer)
            return 0;
        /* The new record's key: the buffer's value of the first key item, else the next number. */
        FakeRecord r;
        r.values = m_state.buffer;
        for (const FakeItem &item : p->items) {
            auto it = r.values.elements.find(item.name);
            if (!item.bKey || it == r.values.elements.end() || !it->second.count(0))
                continue;
            CXVmValue v;
            CXVmValue::Init(&v);
            LoadValue(it->second.at(0), &v);
            DWORD cb = 0;
            if (v.pOps->GetByteLength(&v, &cb) == 0) {
                r.key.resize(cb);
                v.pOps->GetBytes(&v, r.key.data());
            }
            CXVmValue::Clear(&v);
            break;
        }
        if (r.key.empty()) {
            // A file of 3 records gives 1003, or 3EB in hex, stored in 8 bytes lowest first: EB 03
            // and six zeros.
            uint64_t n = p->records.size() + 1000;
            for (int i = 0; i < 8; ++i)
                r.key.push_back(BYTE(n >> (8 * i)));
        }
        p->records.push_back(r);
        m_pFile = p;
        m_nIndex = int(p->records.size()) - 1;
        // Appending may move the vector's records, so the pointer that accessors read through has
        // to be taken anew.
        Current();
        return 1;
    }
    int nAfterKeySearch(const WCHAR *f, const WCHAR *k) override { return Log("20 " + Narrow(f) + " " + Narrow(k), 20); }
    int nSetFileDirectory(const WCHAR *f, const WCHAR *d) override
    {
        m_state.directories.push_back(d ? d : u"");
        return Log("27 " + Narrow(f) + " " + Narrow(d), 27);
    }
    int nCloseFile(const WCHAR *f) override { return Log("57 " + Narrow(f), 57); }
    int nCloseDatabase(DWORD dw) override { return Log("58 " + std::to_string(dw)); }
    int nReadFirst(const WCHAR *f, const WCHAR *k, DWORD) override
    {
        Log("92 " + Narrow(f) + " " + Narrow(k), 92);
        m_pFile = File(f);
        m_nIndex = 0;
        /* The end of a walk is no failure. */
        m_bCleanMiss = !Current();
        return Current() ? 1 : 0;
    }
    int nSeekKey(const WCHAR *f, const WCHAR *k, const void *pKey, DWORD cb, DWORD) override
    {
        Log("94 " + Narrow(f) + " " + Narrow(k) + " " + std::to_string(cb), 94);
        m_pFile = File(f);
        m_nIndex = -1;
        // A key matches with its full length and the same bytes; a prefix finds nothing. The loop
        // does not stop at a match, so among equal keys the last record is taken. With cb 0, pKey
        // is not read.
        if (m_pFile)
            for (size_t i = 0; i < m_pFile->records.size(); ++i)
                if (m_pFile->records[i].key.size() == cb && (cb == 0 || std::memcmp(m_pFile->records[i].key.data(), pKey, cb) == 0))
                    m_nIndex = int(i);
        /* The record found is what the buffer holds until it is written. */
        if (Current())
            m_state.buffer = Current()->values;
        // Must come after Log, which resets the mark. With it set pGetError answers null; with
        // bSeekFails the same miss leaves an error to be read.
        m_bCleanMiss = !Current() && !m_state.bSeekFails;
        return Current() ? 1 : 0;
    }
    // Goes on from the context's own position; the file and key names are only logged. After a
    // failed search the index is -1, so this gives record 0.
    int nReadNext(const WCHAR *f, const WCHAR *k, DWORD) override
    {
        Log("95 " + Narrow(f) + " " + Narrow(k), 95);
        ++m_nIndex;
        m_bCleanMiss = !Current();
        return Current() ? 1 : 0;
    }
    // Replaces all values of the current record by the buffer's, so items missing from the buffer
    // are lost. The record's key and position word stay as they were.
    int nModifyRecord(const WCHAR *f, DWORD, DWORD, DWORD) override
    {
        Log("97 " + Narrow(f), 97);
        const FakeRecord *p = Current();
        if (!p || !m_state.nWriteAnswer)
            return 0;
        const_cast<FakeRecord *>(p)->values = m_state.buffer;
        return 1;
    }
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
    int nClearRecordBuffer(const WCHAR *f, const WCHAR *i) override
    {
        // Empties the one buffer there is, whatever file or item is named.
        m_state.buffer = FakeValues();
        return Log("110 " + Narrow(f) + " " + Narrow(i));
    }
    // Logged only: the position does not move back, just as slot 119 hands out 1 without saving
    // anything.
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
        // The named file must be the one last searched, or the index would mean a record of
        // another file.
        if (!p || p != m_pFile || !Current())
            return 0;
        p->records.erase(p->records.begin() + m_nIndex);
        // With no index, a modify or second delete answers 0 until a record is current again.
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
    // An unknown item gives null, but a file without items accepts any name, so a test can leave
    // its items out. The accessor shares this context's record pointer and the common buffer.
    IXZPItemAccessor *pGetItemAccessor(const WCHAR *f, const WCHAR *i) override
    {
        Log("260 " + Narrow(f) + " " + Narrow(i), 260);
        FakeFile *p = File(f);
        if (!p)
            return nullptr;
        std::u16string item = i ? std::u16string(i) : std::u16string();
        bool bKnown = false;
        for (const FakeItem &x : p->items)
            bKnown = bKnown || x.name == item;
        /* The key accessor of operation 2 reads the current record whatever its name. */
        return bKnown || item.empty() || p->items.empty() ? new FakeAccessor(&m_pCurrentRecord, item, &m_state.buffer)
                                                         : nullptr;
    }
    IXZPFileDescription *pGetFileDescription(const WCHAR *f) override
    {
        Log("261 " + Narrow(f), 261);
        FakeFile *p = File(f);
        return p && p->bDescribed ? new FakeFileDescription(Narrow(f), *p) : nullptr;
    }
    // Unless a search just missed or bHasError is off, an error is answered even after a call that
    // succeeded. The texts are pointed to, not copied, so they hold until the test changes the
    // state's strings.
    const STVmErrorRecord *pGetError() override
    {
        Log("265");
        m_error.pszMessage = m_state.message.c_str();
        m_error.pszDetails = m_state.details.c_str();
        /* The error describes the last operation: after a search that simply found nothing
         * there is none. */
        return m_state.bHasError && !m_bCleanMiss ? &m_error : nullptr;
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
        // Any mode other than ZPWORD_READ writes the word, straight into the record and not
        // through the buffer.
        if (m == ZPWORD_READ)
            *p = pRecord->dwPosition;
        else
            const_cast<FakeRecord *>(pRecord)->dwPosition = *p;
        return 1;
    }
    int nWriteElement(const WCHAR *f, const WCHAR *i, const STVmValue *pValue, int n) override
    {
        Log("582 " + Narrow(f) + " " + Narrow(i) + " " + std::to_string(n), 582);
        if (!i || !pValue)
            return 0;
        // Other elements of the item stay as they are. Storing a value also takes back a null mark
        // set earlier, so of a mark and a write the later one decides.
        m_state.buffer.elements[i][n] = StoreValue(pValue);
        m_state.buffer.nulls.erase(i);
        return 1;
    }
    int nReadElement(const WCHAR *f, const WCHAR *i, STVmValue *pValue, int n) override
    {
        Log("583 " + Narrow(f) + " " + Narrow(i) + " " + std::to_string(n), 583);
        const FakeRecord *p = Current();
        if (!p || !i || !pValue)
            return 0;
        auto it = p->values.elements.find(i);
        if (it == p->values.elements.end() || !it->second.count(n))
            return 0;
        LoadValue(it->second.at(n), pValue);
        return 1;
    }

private:
    ~FakeContext() = default;
    // Records the call before it may throw, so a failing call is in the list too. It also clears
    // the mark of a plain miss, except for slots 265 and 20, which may follow a search without
    // changing its outcome. The searches set the mark after calling this. The 1 serves many slots
    // as their answer.
    int Log(const std::string &s, int nSlot = -1)
    {
        m_state.calls.push_back(s);
        if (s != "265" && nSlot != 20)
            m_bCleanMiss = false;
        if (nSlot >= 0 && nSlot == m_state.nThrowAtSlot)
            throw std::runtime_error("the context fails");
        return 1;
    }
    // A null name means the file of the last search. The pointer may be kept in m_pFile because a
    // std::map does not move its entries when others are added.
    FakeFile *File(const WCHAR *f)
    {
        if (!f)
            return m_pFile;
        /* The database's file names ignore case. */
        std::string name = Narrow(f);
        for (auto &entry : m_state.files)
            if (entry.first.size() == name.size() &&
                std::equal(name.begin(), name.end(), entry.first.begin(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return &entry.second;
        return nullptr;
    }
    // Works out the record from file and index and stores it for the accessors, which see a move
    // only once this has run. An index of -1 or past the end gives null, which is how a walk ends.
    const FakeRecord *Current()
    {
        m_pCurrentRecord = m_pFile && m_nIndex >= 0 && size_t(m_nIndex) < m_pFile->records.size()
                               ? &m_pFile->records[m_nIndex]
                               : nullptr;
        return m_pCurrentRecord;
    }
    FakeContextState &m_state;
    STVmErrorRecord m_error = {};
    bool m_bCleanMiss = false;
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
        // The cast comes before the pointer loses its type as void *, so the receiver gets the
        // address of the interface it will cast back to.
        return static_cast<IXZPContext *>(new FakeContext(m_state));
    }

private:
    FakeContextState &m_state;
};

/* Stands in for the bound machine: the binding record's module is a dummy and its
 * "nVREGetLibShop" entry hands out the fake factory (or none). */
class FakeVm {
public:
    // The dummy module only has to be non-null, as there is no library behind it. The binding
    // record, the allocator and s_pShop are global, so two FakeVm objects must not live at once.
    FakeVm() : m_shop(state)
    {
        s_pShop = &m_shop;
        gstVreApi.hModule = reinterpret_cast<HMODULE>(&s_pShop);
        gstVreApi.apfnEntries[VREAPI_ENTRY_LIBSHOP] = reinterpret_cast<void *>(&GetLibShop);
        SetStringAllocator(&strings);
    }
    // Clears the globals, which would otherwise point into a destroyed object and reach the next
    // test. Contexts still alive here would keep a reference to a state that is gone.
    ~FakeVm()
    {
        SetStringAllocator(nullptr);
        gstVreApi.hModule = nullptr;
        gstVreApi.apfnEntries[VREAPI_ENTRY_LIBSHOP] = nullptr;
        s_pShop = nullptr;
    }
    // The entry stays bound but then answers 9 and a null factory, which differs from an entry
    // that is missing.
    void SetNoFactory() { s_pShop = nullptr; }

    FakeStringAllocator strings;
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
