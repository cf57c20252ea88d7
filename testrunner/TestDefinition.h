/*
 * The definition of one test list as the machine hands it over: a tree of chunked records
 * (list, groups, tests, each test's data-set description) and the objects the loaders build.
 *
 * Every record is a header chunk followed by a body:
 *
 *   header  := u32 size (>= 12, counting itself) | u32 version | u32 lowest reader version
 *              | size - 12 reserved bytes
 *   body    := u32 length (counting itself) | fields by record version | unknown fields
 *
 *   list    := String name | u64 id | u32 kind | String target | u32 n | n group records
 *              | [version >= 1] value list
 *   group   := String name | u64 id | u32 n | n test records | [>= 1] u32 own-params | value list
 *   test    := String name | u64 id | [>= 1] u32 flag A | [>= 2] u32 flag B
 *              | [>= 3] data-set record | [>= 4] u32 stored | value list
 *   dataset := u32 n | n x (u32 column length | column record)
 *   column  := String name | u32 stored | u32 value type | String second text
 *   values  := u32 n | n x (u32 type code | [code != 0] u16 type word | u32 length | bytes)
 *
 * The writer of these blocks is outside this system, so nothing in them is trusted: every field
 * is read within its record's body and within the data.  A field that would cross either ends
 * that record's load (the object keeps what it read; the reader moves to the body's end, never
 * past its parent's), and a child or entry count that the rest of the body could not hold
 * (16 bytes a child record, 4 a column or value entry) is refused before anything is
 * allocated.  Either, or a header that cannot be read, marks the whole block refused:
 * CXTestList::Load answers 0.  A record that needs a newer reader (header answer -1) is skipped
 * whole, so that a newer record does not derail its siblings.
 *
 * Names are compared through the machine's text service with flags 3 (case and accents
 * ignored); without a service every pair compares equal, so callers bind one first.
 */
#ifndef KP_TESTDEFINITION_H
#define KP_TESTDEFINITION_H

#include "BinaryBuffer.h"
#include "WideBuffer.h"
#include "windows.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CXVmValue;
class CXTestList;
class CXTestGroup;

/* Header answers of CXChunk::ReadHeader. */
enum : int {
    CHUNK_OK = 0,
    CHUNK_SHORT = 1,      /* a header word could not be read whole */
    CHUNK_DAMAGED = 2,    /* size below 12, or the header reaches the end of the data */
    CHUNK_TOO_NEW = -1,   /* the record needs a newer reader */
};

enum : DWORD {
    CHUNK_HEADER_SIZE = 12,
    CHUNK_MIN_CHILD_SIZE = 16, /* a header and a body-length word */
    TESTLIST_READER_VERSION = 1,
    TESTGROUP_READER_VERSION = 1,
    TESTCASE_READER_VERSION = 4,
    DATASET_READER_VERSION = 0,
};

/* Reading state shared by the loaders of one block: the buffer, where the record being read
 * must end, and whether the block has been refused. */
struct STChunkReader {
    CXBinaryBuffer *pBuffer;
    DWORD dwLimit;  /* the end of the enclosing body (the data's end at the top) */
    bool bRefused;

    bool ReadU32(DWORD &dw);
    bool ReadU64(uint64_t &n);
    bool ReadString(CXWideBuffer &text);
    /* Refuses a count of entries that the rest of the body could not hold at cbEach apiece. */
    bool CheckCount(DWORD dwCount, DWORD cbEach);
    bool Cut();
};

/* One record header. */
class CXChunk {
public:
    /* Reads the header at the cursor; CHUNK_... answer. */
    int ReadHeader(CXBinaryBuffer &buffer, DWORD dwReaderVersion);
    /* Reads the body-length word; answers where the body ends (after the bytes present when
     * the word cannot be read whole).  Never past the end of the data. */
    static DWORD BodyEnd(CXBinaryBuffer &buffer);

    DWORD m_dwSize = 0;
    DWORD m_dwVersion = 0;
    DWORD m_dwMinReader = 0;
};

/* An owned array of values (null entries allowed). */
class CXValueArray {
public:
    CXValueArray() = default;
    ~CXValueArray() { Clear(); }
    CXValueArray(const CXValueArray &) = delete;
    CXValueArray &operator=(const CXValueArray &) = delete;

    void Clear();
    /* value list := u32 n | n entries.  The old entries are destroyed first. */
    bool Load(STChunkReader &reader);
    size_t Count() const { return m_values.size(); }
    CXVmValue *At(size_t i) const { return m_values[i]; }
    /* Empties the array and gives it n null entries; false when the heap refuses. */
    bool Reset(size_t n);
    /* Takes the value into entry i (an earlier one there is destroyed). */
    void Set(size_t i, CXVmValue *pValue);

private:
    std::vector<CXVmValue *> m_values;
};

class CXDataSetColumn {
public:
    CXWideBuffer m_name;
    DWORD m_dwStored = 0;
    DWORD m_dwValueType = 0;
    CXWideBuffer m_second;
};

class CXDataSetDef {
public:
    void Load(STChunkReader &reader);
    std::vector<std::unique_ptr<CXDataSetColumn>> m_columns;
};

class CXTestCase {
public:
    virtual ~CXTestCase() = default;
    void Load(STChunkReader &reader);

    CXWideBuffer m_name;
    uint64_t m_nId = 0;
    DWORD m_dwFlagA = 0;
    DWORD m_dwFlagB = 0;
    CXDataSetDef m_dataSet;
    DWORD m_dwStored = 0;
    CXValueArray m_params;
    std::vector<CXWideBuffer> m_references; /* filled by nothing in this component */
    CXTestGroup *m_pGroup = nullptr;
};

class CXTestGroup {
public:
    virtual ~CXTestGroup() = default;
    void Load(STChunkReader &reader);
    /* The last test of that name, or null. */
    CXTestCase *FindTest(const WCHAR *pszName) const;

    CXWideBuffer m_name;
    uint64_t m_nId = 0;
    std::vector<std::unique_ptr<CXTestCase>> m_tests;
    DWORD m_nFlaggedTests = 0;
    CXTestList *m_pList = nullptr;
    DWORD m_dwOwnParams = 0;
    CXValueArray m_params;

protected:
    virtual CXTestCase *CreateTest();
};

class CXTestList {
public:
    virtual ~CXTestList() = default;
    /* Loads the block from its start: 1, or 0 when the block was refused (what was read
     * before the damage stays). */
    int Load(CXBinaryBuffer &buffer);
    CXTestGroup *FindGroup(const WCHAR *pszName) const;
    /* "Group.Test" looks in that group only; a name without a dot in every group, first group
     * first. */
    CXTestCase *FindTestByPath(const WCHAR *pszPath) const;
    void Clear();

    CXWideBuffer m_name;
    uint64_t m_nId = 0;
    DWORD m_dwKind = 0;
    CXWideBuffer m_target;
    std::vector<std::unique_ptr<CXTestGroup>> m_groups;
    CXValueArray m_params;

protected:
    virtual CXTestGroup *CreateGroup();
};

/* A data-set row of a test-set file: reference count, values, row identifier. */
class CXDataSetRow {
public:
    /* Loads one row record at the cursor, within the data: 1, or 0 when it was refused. */
    int Load(CXBinaryBuffer &buffer);

    LONG m_nRefCount = 1;
    CXValueArray m_values;
    DWORD m_dwRowId = 0;
};

/* A readable dump of the loaded tree, one line a node (UTF-8), for tests and the fuzz target.
 * Values show their type code and, for 32- and 64-bit integers, the number. */
std::string DumpTestList(const CXTestList &list);

#endif /* KP_TESTDEFINITION_H */
