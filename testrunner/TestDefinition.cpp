/*
 * Loaders of the test-definition block (see TestDefinition.h for the grammar and for how a
 * damaged block is refused).  Each loader reads its record's fields within the body that
 * OpenRecord found, and the record's scope always leaves the cursor at that body's end.
 */
#include "TestDefinition.h"

#include "TextCompare.h"
#include "VmValue.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <set>

namespace {

enum : DWORD {
    kNameCompareFlags = 3,     /* case and accents ignored */
    kEntrySize = 4,            /* the least a column or value entry takes */
};

/* A record being read: its version and its body's end.  While the scope lives, the reader's
 * limit is the body's end; closing it moves the cursor there and restores the parent's. */
class RecordScope {
public:
    explicit RecordScope(STChunkReader &reader) : m_reader(reader), m_dwParentLimit(reader.dwLimit) {}
    ~RecordScope()
    {
        if (m_bOpen)
            m_reader.pBuffer->Seek(m_dwEnd);
        m_reader.dwLimit = m_dwParentLimit;
    }
    RecordScope(const RecordScope &) = delete;
    RecordScope &operator=(const RecordScope &) = delete;

    /* header, then the body-length word.  False when the record is not to be read: a header
     * that cannot be read refuses the block; a record for a newer reader is skipped whole. */
    bool Open(DWORD dwReaderVersion)
    {
        CXBinaryBuffer &buffer = *m_reader.pBuffer;
        const DWORD dwLimit = LimitOf(m_reader);
        CXChunk chunk;
        const int nHeader = chunk.ReadHeader(buffer, dwReaderVersion);
        if (nHeader == CHUNK_SHORT || nHeader == CHUNK_DAMAGED || buffer.dwTell() > dwLimit)
            return m_reader.Cut();
        const DWORD dwWord = buffer.dwTell();
        if (dwLimit - dwWord < 4)
            return m_reader.Cut();
        DWORD dwLength = 0;
        buffer.ReadU32(dwLength);
        if (buffer.bFailed() || dwLength < 4)
            return m_reader.Cut();
        uint64_t nEnd = uint64_t(dwWord) + dwLength;
        if (nEnd > dwLimit) {
            /* The body claims more than its parent (or the data) holds: read what is there. */
            m_reader.bRefused = true;
            nEnd = dwLimit;
        }
        m_dwEnd = DWORD(nEnd);
        m_bOpen = true;
        if (nHeader == CHUNK_TOO_NEW)
            return false;
        m_dwVersion = chunk.m_dwVersion;
        m_reader.dwLimit = m_dwEnd;
        return true;
    }

    DWORD Version() const { return m_dwVersion; }

    static DWORD LimitOf(const STChunkReader &reader)
    {
        const DWORD dwUsed = reader.pBuffer->dwUsedSize();
        return reader.dwLimit < dwUsed ? reader.dwLimit : dwUsed;
    }

private:
    STChunkReader &m_reader;
    DWORD m_dwParentLimit;
    DWORD m_dwEnd = 0;
    DWORD m_dwVersion = 0;
    bool m_bOpen = false;
};

bool SameName(const CXWideBuffer &a, const WCHAR *pszB)
{
    return nVmCompareStrings(a.Text(), pszB ? pszB : u"", kNameCompareFlags) == 0;
}

/* Groups in the order of their names, as SameName compares them: a list's load keeps the first
 * group of a name by finding it here in a few comparisons, where a scan of the groups read so
 * far made loading a list of many groups grow with the square of their number. */
struct STGroupNameOrder {
    bool operator()(const CXTestGroup *a, const CXTestGroup *b) const
    {
        return nVmCompareStrings(a->m_name.Text(), b->m_name.Text(), kNameCompareFlags) < 0;
    }
};

void DestroyValue(CXVmValue *pValue)
{
    if (pValue) {
        CXVmValue::Clear(pValue);
        delete pValue;
    }
}

} // namespace

/* ---- Bounded field reads --------------------------------------------------------------------- */

bool STChunkReader::Cut()
{
    bRefused = true;
    pBuffer->ClearError();
    return false;
}

bool STChunkReader::ReadU32(DWORD &dw)
{
    dw = 0;
    const DWORD dwLimit = RecordScope::LimitOf(*this);
    if (pBuffer->dwTell() > dwLimit || dwLimit - pBuffer->dwTell() < 4)
        return Cut();
    pBuffer->ReadU32(dw);
    return pBuffer->bFailed() ? Cut() : true;
}

/* u64 := u32 low | u32 high */
bool STChunkReader::ReadU64(uint64_t &n)
{
    DWORD dwLow = 0, dwHigh = 0;
    n = 0;
    if (!ReadU32(dwLow) || !ReadU32(dwHigh))
        return false;
    n = (uint64_t(dwHigh) << 32) | dwLow;
    return true;
}

/* String := FramedString | 1252 text with its NUL.  A text that ends beyond the body is not
 * kept. */
bool STChunkReader::ReadString(CXWideBuffer &text)
{
    const DWORD dwLimit = RecordScope::LimitOf(*this);
    if (pBuffer->dwTell() >= dwLimit)
        return Cut();
    CXWideBuffer read;
    if (pBuffer->ReadStringToBuffer(read) < 0 || pBuffer->bFailed() || pBuffer->dwTell() > dwLimit)
        return Cut();
    text.TakeFrom(read);
    return true;
}

bool STChunkReader::CheckCount(DWORD dwCount, DWORD cbEach)
{
    const DWORD dwLimit = RecordScope::LimitOf(*this);
    const DWORD dwLeft = pBuffer->dwTell() < dwLimit ? dwLimit - pBuffer->dwTell() : 0;
    return uint64_t(dwCount) * cbEach > dwLeft ? Cut() : true;
}

/* ---- Headers --------------------------------------------------------------------------------- */

/* header := u32 size | u32 version | u32 lowest reader version | size - 12 reserved bytes */
int CXChunk::ReadHeader(CXBinaryBuffer &buffer, DWORD dwReaderVersion)
{
    DWORD dwSize = 0, dwVersion = 0, dwMinReader = 0;
    if (buffer.ReadU32(dwSize).bFailed() || buffer.ReadU32(dwVersion).bFailed() ||
        buffer.ReadU32(dwMinReader).bFailed())
        return CHUNK_SHORT;
    if (dwSize < CHUNK_HEADER_SIZE)
        return CHUNK_DAMAGED;
    if (dwSize > CHUNK_HEADER_SIZE) {
        const DWORD dwSkip = dwSize - CHUNK_HEADER_SIZE;
        if (dwSkip >= buffer.dwRemaining()) {
            buffer.Seek(buffer.dwUsedSize());
            return CHUNK_DAMAGED;
        }
        buffer.Seek(buffer.dwTell() + dwSkip);
    }
    m_dwSize = dwSize;
    m_dwVersion = dwVersion;
    m_dwMinReader = dwMinReader;
    return dwMinReader > dwReaderVersion ? CHUNK_TOO_NEW : CHUNK_OK;
}

DWORD CXChunk::BodyEnd(CXBinaryBuffer &buffer)
{
    const DWORD dwWord = buffer.dwTell();
    if (buffer.dwRemaining() < 4) {
        buffer.Seek(buffer.dwUsedSize());
        return buffer.dwUsedSize();
    }
    DWORD dwLength = 0;
    buffer.ReadU32(dwLength);
    const uint64_t nEnd = uint64_t(dwWord) + dwLength;
    return nEnd > buffer.dwUsedSize() ? buffer.dwUsedSize() : DWORD(nEnd);
}

/* ---- Value lists ----------------------------------------------------------------------------- */

void CXValueArray::Clear()
{
    for (CXVmValue *pValue : m_values)
        DestroyValue(pValue);
    m_values.clear();
}

bool CXValueArray::Reset(size_t n)
{
    Clear();
    try {
        m_values.assign(n, nullptr);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void CXValueArray::Set(size_t i, CXVmValue *pValue)
{
    if (i >= m_values.size()) {
        DestroyValue(pValue);
        return;
    }
    DestroyValue(m_values[i]);
    m_values[i] = pValue;
}

/* values := u32 n | n x (u32 type code | [code != 0] u16 type word | u32 length | bytes) */
bool CXValueArray::Load(STChunkReader &reader)
{
    Clear();
    DWORD dwCount = 0;
    if (!reader.ReadU32(dwCount) || !reader.CheckCount(dwCount, kEntrySize))
        return false;
    m_values.reserve(dwCount);
    CXBinaryBuffer &buffer = *reader.pBuffer;
    for (DWORD i = 0; i < dwCount; ++i) {
        DWORD dwCode = 0;
        if (!reader.ReadU32(dwCode))
            return false;
        if (dwCode == 0) {
            m_values.push_back(nullptr);
            continue;
        }
        /* The raw value must lie whole within the body before it is read. */
        const DWORD dwStart = buffer.dwTell();
        WORD wTypeWord = 0;
        DWORD dwBytes = 0;
        const DWORD dwLimit = RecordScope::LimitOf(reader);
        if (dwLimit - dwStart < 2)
            return reader.Cut();
        buffer.ReadU16(wTypeWord);
        if ((wTypeWord & VMTYPE_MASK) != 0) {
            if (!reader.ReadU32(dwBytes) || dwBytes > dwLimit - buffer.dwTell())
                return reader.Cut();
        }
        buffer.Seek(dwStart);
        auto *pValue = new (std::nothrow) CXVmValue();
        if (!pValue)
            return reader.Cut();
        CXVmValue::Init(pValue);
        CXVmValue::SetType(pValue, dwCode, 0);
        m_values.push_back(pValue);
        buffer.ReadRawValue(pValue);
        if (buffer.bFailed())
            return reader.Cut();
    }
    return true;
}

/* ---- Records --------------------------------------------------------------------------------- */

/* column := String name | u32 stored | u32 value type | String second text */
static void LoadColumn(STChunkReader &reader, CXDataSetColumn &column)
{
    RecordScope record(reader);
    if (!record.Open(DATASET_READER_VERSION))
        return;
    (void)(reader.ReadString(column.m_name) && reader.ReadU32(column.m_dwStored) &&
           reader.ReadU32(column.m_dwValueType) && reader.ReadString(column.m_second));
}

/* dataset := u32 n | n x (u32 column length | column record) */
void CXDataSetDef::Load(STChunkReader &reader)
{
    m_columns.clear();
    RecordScope record(reader);
    if (!record.Open(DATASET_READER_VERSION))
        return;
    DWORD dwCount = 0;
    if (!reader.ReadU32(dwCount) || !reader.CheckCount(dwCount, kEntrySize))
        return;
    m_columns.reserve(dwCount);
    CXBinaryBuffer &buffer = *reader.pBuffer;
    for (DWORD i = 0; i < dwCount; ++i) {
        const DWORD dwStart = buffer.dwTell();
        DWORD dwLength = 0;
        if (!reader.ReadU32(dwLength))
            return;
        const DWORD dwLimit = RecordScope::LimitOf(reader);
        if (dwLength < 4 || dwLength > dwLimit - dwStart) {
            reader.Cut();
            return;
        }
        auto *pColumn = new (std::nothrow) CXDataSetColumn();
        if (!pColumn) {
            reader.Cut();
            return;
        }
        m_columns.emplace_back(pColumn);
        const DWORD dwSaved = reader.dwLimit;
        reader.dwLimit = dwStart + dwLength;
        LoadColumn(reader, *pColumn);
        reader.dwLimit = dwSaved;
        buffer.Seek(dwStart + dwLength);
    }
}

/* test := String name | u64 id | [>= 1] u32 flag A | [>= 2] u32 flag B
 *         | [>= 3] data-set record | [>= 4] u32 stored | value list */
void CXTestCase::Load(STChunkReader &reader)
{
    RecordScope record(reader);
    if (!record.Open(TESTCASE_READER_VERSION))
        return;
    const DWORD dwVersion = record.Version();
    if (!reader.ReadString(m_name) || !reader.ReadU64(m_nId))
        return;
    if (dwVersion >= 1 && !reader.ReadU32(m_dwFlagA))
        return;
    if (dwVersion >= 2) {
        if (!reader.ReadU32(m_dwFlagB))
            return;
        if (m_dwFlagB > 1)
            m_dwFlagB = 0;
    }
    if (dwVersion >= 3)
        m_dataSet.Load(reader);
    if (dwVersion >= 4) {
        if (!reader.ReadU32(m_dwStored))
            return;
        m_params.Load(reader);
    }
}

CXTestCase *CXTestGroup::CreateTest() { return new (std::nothrow) CXTestCase(); }

/* group := String name | u64 id | u32 n | n test records | [>= 1] u32 own-params | value list */
void CXTestGroup::Load(STChunkReader &reader)
{
    RecordScope record(reader);
    if (!record.Open(TESTGROUP_READER_VERSION))
        return;
    DWORD dwCount = 0;
    if (!reader.ReadString(m_name) || !reader.ReadU64(m_nId) || !reader.ReadU32(dwCount) ||
        !reader.CheckCount(dwCount, CHUNK_MIN_CHILD_SIZE))
        return;
    m_tests.reserve(m_tests.size() + dwCount);
    for (DWORD i = 0; i < dwCount; ++i) {
        CXTestCase *pTest = CreateTest();
        if (!pTest) {
            reader.Cut();
            return;
        }
        pTest->m_pGroup = this;
        m_tests.emplace_back(pTest);
        pTest->Load(reader);
        if (pTest->m_dwFlagA != 0)
            ++m_nFlaggedTests;
    }
    if (record.Version() >= 1 && reader.ReadU32(m_dwOwnParams))
        m_params.Load(reader);
}

CXTestCase *CXTestGroup::FindTest(const WCHAR *pszName) const
{
    for (size_t i = m_tests.size(); i-- > 0;)
        if (SameName(m_tests[i]->m_name, pszName))
            return m_tests[i].get();
    return nullptr;
}

CXTestGroup *CXTestList::CreateGroup() { return new (std::nothrow) CXTestGroup(); }

void CXTestList::Clear()
{
    m_name.Clear();
    m_nId = 0;
    m_dwKind = 0;
    m_target.Clear();
    m_groups.clear();
    m_params.Clear();
}

/* list := String name | u64 id | u32 kind | String target | u32 n | n group records
 *         | [>= 1] value list */
int CXTestList::Load(CXBinaryBuffer &buffer)
{
    buffer.Seek(0);
    buffer.SetHeaderLength(CHUNK_HEADER_SIZE);
    if (!buffer.DecodeBlock())
        return 0;
    buffer.ClearError();
    STChunkReader reader{&buffer, 0xFFFFFFFFu, false};
    try {
        RecordScope record(reader);
        if (!record.Open(TESTLIST_READER_VERSION))
            return reader.bRefused ? 0 : 1;
        DWORD dwCount = 0;
        if (!reader.ReadString(m_name) || !reader.ReadU64(m_nId) || !reader.ReadU32(m_dwKind) ||
            !reader.ReadString(m_target) || !reader.ReadU32(dwCount) ||
            !reader.CheckCount(dwCount, CHUNK_MIN_CHILD_SIZE))
            return 0;
        m_groups.reserve(m_groups.size() + dwCount);
        std::set<const CXTestGroup *, STGroupNameOrder> names;
        for (const auto &group : m_groups)
            names.insert(group.get());
        for (DWORD i = 0; i < dwCount; ++i) {
            std::unique_ptr<CXTestGroup> group(CreateGroup());
            if (!group)
                return 0;
            group->m_pList = this;
            group->Load(reader);
            if (!names.insert(group.get()).second)
                continue; /* the first of a name stays */
            m_groups.push_back(std::move(group));
        }
        if (record.Version() >= 1)
            m_params.Load(reader);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return reader.bRefused ? 0 : 1;
}

CXTestGroup *CXTestList::FindGroup(const WCHAR *pszName) const
{
    for (size_t i = m_groups.size(); i-- > 0;)
        if (SameName(m_groups[i]->m_name, pszName))
            return m_groups[i].get();
    return nullptr;
}

CXTestCase *CXTestList::FindTestByPath(const WCHAR *pszPath) const
{
    if (!pszPath)
        return nullptr;
    const WCHAR *pszDot = pszPath;
    while (*pszDot && *pszDot != u'.')
        ++pszDot;
    if (*pszDot == u'.') {
        CXWideBuffer group;
        group.AssignChars(pszPath, int(pszDot - pszPath));
        const CXTestGroup *pGroup = FindGroup(group.Text());
        return pGroup ? pGroup->FindTest(pszDot + 1) : nullptr;
    }
    for (const auto &pGroup : m_groups)
        if (CXTestCase *pTest = pGroup->FindTest(pszPath))
            return pTest;
    return nullptr;
}

/* row := value list */
int CXDataSetRow::Load(CXBinaryBuffer &buffer)
{
    STChunkReader reader{&buffer, 0xFFFFFFFFu, false};
    try {
        RecordScope record(reader);
        if (record.Open(DATASET_READER_VERSION))
            m_values.Load(reader);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return reader.bRefused ? 0 : 1;
}

/* ---- Dump ------------------------------------------------------------------------------------ */

namespace {

void AppendUtf8(std::string &out, const CXWideBuffer &text)
{
    const WCHAR *p = text.Text();
    for (; *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

void AppendFormat(std::string &out, const char *pszFormat, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string &out, const char *pszFormat, ...)
{
    char sz[64];
    va_list args;
    va_start(args, pszFormat);
    vsnprintf(sz, sizeof sz, pszFormat, args);
    va_end(args);
    out += sz;
}

void AppendValues(std::string &out, const CXValueArray &values)
{
    out += " params=[";
    for (size_t i = 0; i < values.Count(); ++i) {
        if (i)
            out += ',';
        const CXVmValue *pValue = values.At(i);
        if (!pValue) {
            out += "null";
            continue;
        }
        AppendFormat(out, "c%u", pValue->nCode());
        if (pValue->nCode() == VMTYPE_INT32)
            AppendFormat(out, ":%d", int32_t(pValue->dwPayloadWord(0)));
        else if (pValue->nCode() == VMTYPE_INT64)
            AppendFormat(out, ":%" PRId64,
                         int64_t(uint64_t(pValue->dwPayloadWord(4)) << 32 | pValue->dwPayloadWord(0)));
    }
    out += "]";
}

} // namespace

std::string DumpTestList(const CXTestList &list)
{
    std::string out = "list name=";
    AppendUtf8(out, list.m_name);
    AppendFormat(out, " id=%016" PRIx64 " kind=%u target=", list.m_nId, list.m_dwKind);
    AppendUtf8(out, list.m_target);
    AppendValues(out, list.m_params);
    out += '\n';
    for (const auto &pGroup : list.m_groups) {
        out += " group name=";
        AppendUtf8(out, pGroup->m_name);
        AppendFormat(out, " id=%016" PRIx64 " own=%u flagged=%u", pGroup->m_nId, pGroup->m_dwOwnParams,
                     pGroup->m_nFlaggedTests);
        AppendValues(out, pGroup->m_params);
        out += '\n';
        for (const auto &pTest : pGroup->m_tests) {
            out += "  test name=";
            AppendUtf8(out, pTest->m_name);
            AppendFormat(out, " id=%016" PRIx64 " a=%u b=%u stored=%u", pTest->m_nId, pTest->m_dwFlagA,
                         pTest->m_dwFlagB, pTest->m_dwStored);
            AppendValues(out, pTest->m_params);
            out += '\n';
            for (const auto &pColumn : pTest->m_dataSet.m_columns) {
                out += "   column name=";
                AppendUtf8(out, pColumn->m_name);
                AppendFormat(out, " stored=%u type=%u second=", pColumn->m_dwStored, pColumn->m_dwValueType);
                AppendUtf8(out, pColumn->m_second);
                out += '\n';
            }
        }
    }
    return out;
}
