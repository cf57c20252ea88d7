/*
 * The data set of a test: in-memory rows, the iteration over them and the Jeu elements each row
 * writes.  See TestSet.h.
 */
#include "TestSet.h"

#include "BinaryBuffer.h"
#include "TestFunctions.h"
#include "VmValue.h"
#include "XmlWriter.h"

#include <cstdio>
#include <new>

void AddRowReference(CXDataSetRow *pRow)
{
    if (pRow)
        ++pRow->m_nRefCount;
}

void ReleaseRow(CXDataSetRow *pRow)
{
    if (pRow && --pRow->m_nRefCount == 0)
        delete pRow;
}

void MakeEmptyValue(CXVmValue *pValue, DWORD dwType)
{
    CXVmValue::Init(pValue);
    if (dwType != 0)
        CXVmValue::SetType(pValue, dwType, 0);
}

namespace {

/* A name that stays one component of a path. */
bool IsPlainName(const WCHAR *psz)
{
    if (!psz || !psz[0])
        return false;
    if (psz[0] == u'.' && (psz[1] == 0 || (psz[1] == u'.' && psz[2] == 0)))
        return false;
    for (; *psz; ++psz)
        if (*psz == u'\\' || *psz == u'/' || *psz == u':')
            return false;
    return true;
}

void AppendStep(std::u16string &path, const WCHAR *pszStep)
{
    if (!path.empty() && path.back() != u'\\')
        path += u'\\';
    path += pszStep;
}

} // namespace

BOOL CXTestSet::BuildPath(const WCHAR *pszBase, const WCHAR *pszList, const WCHAR *pszTest, CXWideBuffer &path)
{
    path.Clear();
    if (!IsPlainName(pszList) || !IsPlainName(pszTest))
        return FALSE;
    std::u16string text;
    try {
        text = pszBase ? pszBase : u"";
        AppendStep(text, pszList);
        AppendStep(text, pszTest);
        AppendStep(text, TESTSET_FILE_NAME);
    } catch (const std::bad_alloc &) {
        return FALSE;
    }
    if (text.size() > TESTSET_PATH_MAX)
        return FALSE;
    path.Assign(text.c_str());
    return TRUE;
}

CXTestSet::~CXTestSet()
{
    ReleaseRow(m_pCurrent);
    for (CXDataSetRow *pRow : m_rows)
        ReleaseRow(pRow);
}

CXDataSetRow *CXTestSet::AddRow(size_t nSlots)
{
    auto *pRow = new (std::nothrow) CXDataSetRow();
    if (!pRow)
        return nullptr;
    pRow->m_dwRowId = 0xFFFFFFFFu;
    if (!pRow->m_values.Reset(nSlots)) {
        delete pRow;
        return nullptr;
    }
    try {
        m_rows.push_back(pRow);
    } catch (const std::bad_alloc &) {
        delete pRow;
        return nullptr;
    }
    return pRow;
}

void CXTestSet::First(const CXTestCase &test, CXXmlWriter *pWriter)
{
    EndIteration(pWriter);
    m_nCounter = 0;
    m_bMore = true;
    m_nIndex = 0;
    if (!m_rows.empty()) {
        m_pCurrent = m_rows[0];
        AddRowReference(m_pCurrent);
    }
    if (m_pCurrent)
        Begin(test, pWriter);
}

void CXTestSet::Next(const CXTestCase &test, CXXmlWriter *pWriter)
{
    if (m_pCurrent) {
        ReleaseRow(m_pCurrent);
        m_pCurrent = nullptr;
        if (pWriter)
            pWriter->EndElement(XML_DATA_ROW);
    }
    if (m_nIndex >= 0 && size_t(m_nIndex) + 1 < m_rows.size()) {
        m_pCurrent = m_rows[size_t(m_nIndex) + 1];
        AddRowReference(m_pCurrent);
    }
    ++m_nIndex;
    m_bMore = m_pCurrent != nullptr;
    if (m_pCurrent)
        Begin(test, pWriter);
}

void CXTestSet::EndIteration(CXXmlWriter *pWriter)
{
    if (m_pCurrent) {
        ReleaseRow(m_pCurrent);
        m_pCurrent = nullptr;
        if (pWriter)
            pWriter->EndElement(XML_DATA_ROW);
    }
    m_bMore = false;
}

/* Jeu := Num | Param* */
void CXTestSet::Begin(const CXTestCase &test, CXXmlWriter *pWriter)
{
    ++m_nCounter;
    if (!pWriter)
        return;
    pWriter->BeginElement(XML_DATA_ROW, nullptr);
    WCHAR szNumber[16];
    char sz[16];
    snprintf(sz, sizeof sz, "%d", m_nCounter);
    size_t i = 0;
    for (; sz[i]; ++i)
        szNumber[i] = WCHAR(sz[i]);
    szNumber[i] = 0;
    pWriter->BeginElement(XML_ROW_NUMBER, szNumber);
    const auto &columns = test.m_dataSet.m_columns;
    const size_t nCount = std::min(m_pCurrent->m_values.Count(), columns.size());
    for (size_t n = 0; n < nCount; ++n) {
        CXWideBuffer text;
        CXVmValue *pValue = m_pCurrent->m_values.At(n);
        if (pValue) {
            ValueToResultText(pValue, text);
        } else {
            CXVmValue empty;
            MakeEmptyValue(&empty, columns[n]->m_dwValueType);
            ValueToResultText(&empty, text);
            CXVmValue::Clear(&empty);
        }
        pWriter->BeginElement(XML_PARAM, text.Text());
    }
}

DWORD CXTestSetFile::RowIdentifier(const STVmValue *pValue)
{
    if (!pValue)
        return 0xFFFFFFFFu;
    const BYTE *p = pValue->abPayload;
    switch (pValue->wType & VMTYPE_MASK) {
    case VMTYPE_BOOLEAN:
    case VMTYPE_INT32:
    case VMTYPE_UINT32_NONNEG:
        return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
    case VMTYPE_UINT8:
        return p[0];
    case VMTYPE_UINT16:
        return DWORD(p[0]) | DWORD(p[1]) << 8;
    case VMTYPE_INT8:
        return DWORD(int32_t(int8_t(p[0])));
    case VMTYPE_INT16:
        return DWORD(int32_t(int16_t(uint16_t(p[0] | p[1] << 8))));
    default:
        return 0;
    }
}

CXDataSetRow *CXTestSetFile::ReadRow(const void *pContent, DWORD cbContent, DWORD dwRowId)
{
    auto *pRow = new (std::nothrow) CXDataSetRow();
    if (!pRow)
        return nullptr;
    pRow->m_dwRowId = dwRowId;
    if (!pContent || cbContent == 0)
        return pRow;
    CXBinaryBuffer buffer;
    if (!buffer.Load(pContent, cbContent, FALSE))
        return pRow;
    buffer.Seek(0);
    /* What a refused content held before the damage is not the row its writer meant. */
    if (!pRow->Load(buffer))
        pRow->m_values.Clear();
    return pRow;
}
