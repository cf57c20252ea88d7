/*
 * The data set of a test: the records of its "param.fic" and its in-memory rows, the iteration
 * over them and the Jeu elements each row writes.  See TestSet.h.
 */
#include "TestSet.h"

#include "BinaryBuffer.h"
#include "ComponentGlue.h"
#include "Error.h"
#include "ParamBlock.h"
#include "TestFunctions.h"
#include "TestRunnerDesc.h"
#include "VmValue.h"
#include "XmlWriter.h"

#include <cstdio>
#include <new>

// Walks a test through its data rows: First picks the starting row, Next moves on, and both hand a
// row they find to Begin, which numbers it and writes its element. File records come through
// CXTestSetFile, whose ReadFirst or ReadNext fills a store of named values before ReadRow builds
// the row. m_nIndex tells the two sources apart: -1 while records are read, 0 and up for a place
// in m_rows. Rows are counted by reference: an in-memory row being visited has one count for
// m_rows and one for m_pCurrent.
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

// A type code of 0 leaves the value untyped, as Init made it.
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
    // The terminators are tested too, so just "." and ".." are refused here; "..a" is an ordinary
    // name and passes.
    if (psz[0] == u'.' && (psz[1] == 0 || (psz[1] == u'.' && psz[2] == 0)))
        return false;
    for (; *psz; ++psz)
        if (*psz == u'\\' || *psz == u'/' || *psz == u':')
            return false;
    return true;
}

void AppendStep(std::u16string &path, const WCHAR *pszStep)
{
    // The separator is added where it is missing: "C:\t" and "C:\t\" both give "C:\t\L" for the
    // step "L". An empty path gets none, so a null or empty base yields a relative path.
    if (!path.empty() && path.back() != u'\\')
        path += u'\\';
    path += pszStep;
}

} // namespace

BOOL CXTestSet::BuildPath(const WCHAR *pszBase, const WCHAR *pszList, const WCHAR *pszTest, CXWideBuffer &path)
{
    // Emptied before the checks, so each failing return leaves the caller an empty path.
    path.Clear();
    if (!IsPlainName(pszList) || !IsPlainName(pszTest)) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    std::u16string text;
    try {
        text = pszBase ? pszBase : u"";
        AppendStep(text, pszList);
        AppendStep(text, pszTest);
        AppendStep(text, TESTSET_FILE_NAME);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    /* The buffer holds the terminator too: a path of 260 characters is one the platform
     * never opens, refused as the results file's own place is. */
    if (text.size() >= TESTSET_PATH_MAX) {
        // size() leaves the terminator out: 259 characters plus the terminator fill the 260
        // exactly and pass, 260 do not.
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    path.Assign(text.c_str());
    return TRUE;
}

CXTestSet::~CXTestSet() { Clear(); }

void CXTestSet::Clear()
{
    // The iteration's reference goes first, then the set's own; a row still held elsewhere
    // outlives both.
    ReleaseRow(m_pCurrent);
    m_pCurrent = nullptr;
    for (CXDataSetRow *pRow : m_rows)
        ReleaseRow(pRow);
    m_rows.clear();
    m_nIndex = -1;
    m_bMore = false;
    CloseFile();
}

void CXTestSet::CloseFile()
{
    delete m_pFile;
    m_pFile = nullptr;
    m_path.Clear();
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
        // No one else has seen the row yet, so it is deleted outright instead of going through
        // ReleaseRow.
        delete pRow;
        return nullptr;
    }
    return pRow;
}

CXDataSetRow *CXTestSet::MemoryRow() const
{
    // The test for a negative index comes before the cast: -1 as a size_t would be a huge number.
    // An index past the end is the normal way the iteration finds out that the rows are used up.
    if (m_nIndex < 0 || size_t(m_nIndex) >= m_rows.size())
        return nullptr;
    CXDataSetRow *pRow = m_rows[size_t(m_nIndex)];
    AddRowReference(pRow);
    return pRow;
}

void CXTestSet::First(const CXTestCase &test, CXXmlWriter *pWriter)
{
    // Closes the row element an earlier iteration may have left open, before a new one starts in
    // the same writer.
    EndIteration(pWriter);
    /* Rows begun again (a group run twice): the file opened the first time goes first, or
     * its context would be lost. */
    CloseFile();
    m_nCounter = 0;
    // Stays true even when no row is found below, which is what lets the body run once without
    // data. The following Next then goes to index 1, finds nothing and clears it.
    m_bMore = true;
    const CXTestList *pList = test.m_pGroup ? test.m_pGroup->m_pList : nullptr;
    CXWideBuffer path;
    // The existence test spares a test without a file the cost of creating a database context.
    if (pList && BuildPath(gTestSettings.baseDirectory.Text(), pList->m_name.Text(), test.m_name.Text(), path) &&
        GetFileAttributesW(path.Text()) != INVALID_FILE_ATTRIBUTES)
        OpenFile(path.Text(), GetGlueObjectFactory());
    m_nIndex = -1;
    if (m_pFile && m_pFile->IsOpen() && m_pFile->ReadFirst())
        m_pCurrent = ReadRow();
    // Reached when there is no file, when it did not open, when it has no record, or when its
    // first row could not be allocated. Index 0 also keeps Next from going back to the file.
    if (!m_pCurrent) {
        m_nIndex = 0;
        m_pCurrent = MemoryRow();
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
    // With one file record and two in-memory rows, m_nIndex is -1, then 0, then 1; the next call
    // makes it 2, MemoryRow gives null and the iteration is over. Once the index has left -1 the
    // file is not read again.
    if (m_nIndex == -1 && m_pFile && m_pFile->IsOpen() && m_pFile->ReadNext())
        m_pCurrent = ReadRow();
    if (!m_pCurrent) {
        /* After the file's last record the index goes from -1 to 0: the first in-memory row
         * follows. */
        ++m_nIndex;
        m_pCurrent = MemoryRow();
    }
    m_bMore = m_pCurrent != nullptr;
    if (m_pCurrent)
        Begin(test, pWriter);
}

BOOL CXTestSet::OpenFile(const WCHAR *pszPath, IXLibShop *pFactory)
{
    CloseFile();
    if (!pFactory)
        return FALSE;
    CXError error(&gstComponentDesc);
    auto *pContext = static_cast<IXZPContext *>(
        pFactory->CreateObject(TESTSET_CONTEXT_CLASS, TESTSET_DB_MODULE, ZPCONTEXT_CLASS_NAME, &error));
    auto *pSource = static_cast<IXZPFileDescription *>(
        pFactory->CreateObject(TESTSET_SOURCE_CLASS, TESTSET_DB_MODULE, u"ZPDataSourceDescription", &error));
    IXZPItemDescription *apItems[2];
    for (auto &pItem : apItems)
        pItem = static_cast<IXZPItemDescription *>(
            pFactory->CreateObject(TESTSET_ITEM_CLASS, TESTSET_DB_MODULE, u"ZPItemDescription", &error));
    // The source is described in full, its two items named, typed and added, before it is declared
    // to the context. If one of the four objects is missing, the declaration is skipped.
    if (pContext && pSource && apItems[0] && apItems[1]) {
        pSource->nStart();
        pSource->nSetName(TESTSET_SOURCE_NAME);
        const struct {
            const WCHAR *pszName;
            int nType;
        } kItems[] = {{TESTSET_ID_ITEM, TESTSET_ID_TYPE}, {TESTSET_CONTENT_ITEM, TESTSET_CONTENT_TYPE}};
        for (int i = 0; i < 2; ++i) {
            apItems[i]->nStart();
            apItems[i]->nSetName(kItems[i].pszName);
            apItems[i]->nSetType(kItems[i].nType);
        }
        for (IXZPItemDescription *pItem : apItems)
            pContext->nAddItemToSource(pSource, pItem);
        pContext->nDeclareSource(pSource);
    }
    // The references taken here are given back whether or not the source was declared; the
    // context's is kept for the file object.
    if (pSource)
        pSource->Release();
    for (IXZPItemDescription *pItem : apItems)
        if (pItem)
            pItem->Release();
    if (!pContext)
        return FALSE;
    WCHAR szFiles[TESTSET_LIST_BUFFER];
    pContext->nListFiles(szFiles, u"*", TESTSET_LIST_OPTIONS, TESTSET_LIST_BUFFER);

    m_pFile = new (std::nothrow) CXTestSetFile(pContext);
    if (!m_pFile) {
        // The file object would have taken over this reference; without it, the context has to be
        // released here.
        pContext->Release();
        return FALSE;
    }
    if (pszPath && pszPath[0]) {
        /* <directory>\<name>.<extension>: the file lives in the directory under its name. */
        const std::u16string path(pszPath);
        // For "C:\t\L\T\param.fic" the directory is "C:\t\L\T\", with its last separator, and the
        // name is "param". The extension is looked for in the name alone, so a dot in a directory
        // does not cut the path.
        const size_t nSlash = path.find_last_of(u'\\');
        const std::u16string directory = nSlash == std::u16string::npos ? std::u16string() : path.substr(0, nSlash + 1);
        std::u16string name = nSlash == std::u16string::npos ? path : path.substr(nSlash + 1);
        const size_t nDot = name.find_last_of(u'.');
        if (nDot != std::u16string::npos)
            name.resize(nDot);
        pContext->nSetFileDirectory(m_pFile->FileName(), directory.c_str());
        pContext->nSetPhysicalName(m_pFile->FileName(), name.c_str());
    }
    const BOOL bOpen = m_pFile->OpenWithRecovery();
    m_path.Assign(pszPath);
    return bOpen;
}

// Needs m_pFile and a record already loaded by ReadFirst or ReadNext: the content is read from the
// context's current record, the identifier from the store those calls filled. If the content
// cannot be read, the row still exists, without values, and the body runs for it.
CXDataSetRow *CXTestSet::ReadRow()
{
    const void *pContent = nullptr;
    DWORD cbContent = 0;
    if (!m_pFile->Context()->nReadBinary(m_pFile->FileName(), TESTSET_CONTENT_ITEM, &pContent, &cbContent)) {
        pContent = nullptr;
        cbContent = 0;
    }
    return CXTestSetFile::ReadRow(pContent, cbContent, m_pFile->RowIdentifier());
}

// Leaves m_nIndex, the counter and the file alone; First sets them afresh.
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
    // Counted even without a writer, so Counter() does not depend on results being recorded.
    ++m_nCounter;
    if (!pWriter)
        return;
    pWriter->BeginElement(XML_DATA_ROW, nullptr);
    WCHAR szNumber[16];
    char sz[16];
    // An int takes at most 11 characters with its sign, so 16 are enough; digits and sign are
    // ASCII, so each char widens by a plain cast.
    snprintf(sz, sizeof sz, "%d", m_nCounter);
    size_t i = 0;
    for (; sz[i]; ++i)
        szNumber[i] = WCHAR(sz[i]);
    szNumber[i] = 0;
    pWriter->BeginElement(XML_ROW_NUMBER, szNumber);
    const auto &columns = test.m_dataSet.m_columns;
    // A row of 2 values under 3 columns writes 2 parameters, and values beyond the last column are
    // not written. The bound also keeps columns[n] in range.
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
            // The temporary was set up by hand with Init, so it is cleared by hand once its text
            // is taken.
            CXVmValue::Clear(&empty);
        }
        pWriter->BeginElement(XML_PARAM, text.Text());
    }
}

/* ---- The file ------------------------------------------------------------------------------- */

CXTestSetFile::CXTestSetFile(IXZPContext *pContext) : m_pContext(pContext)
{
    static const WCHAR kName[] = TESTSET_SOURCE_NAME;
    static_assert(sizeof kName <= sizeof m_szFileName, "the file name fits its buffer");
    // The count includes the terminator: "JeuDeTest" takes 10 of the 16 places.
    for (size_t i = 0; i < sizeof kName / sizeof kName[0]; ++i)
        m_szFileName[i] = kName[i];
}

CXTestSetFile::~CXTestSetFile()
{
    // The record goes first, and the context is released last because closing the file still needs
    // it.
    ClearRecord();
    m_pContext->nCloseFile(m_szFileName);
    m_pContext->Release();
}

BOOL CXTestSetFile::OpenWithRecovery()
{
    m_bOpen = m_pContext->nPrepareFile(m_szFileName, nullptr, TESTSET_OPEN_MODE) != 0;
    if (m_bOpen)
        return TRUE;
    WCHAR szMessage[TESTSET_ERROR_BUFFER];
    // These codes lead on to the repair; with another code the method gives up at once and m_bOpen
    // stays FALSE.
    switch (m_pContext->dwLastErrorCode(szMessage, TESTSET_ERROR_BUFFER)) {
    case 70012:
    case 70021:
    case 70046:
    case 70052:
    case 70109:
    case 70302:
        break;
    default:
        return FALSE;
    }
    if (!m_pContext->nRecoverFile(m_szFileName, 0, 0, TESTSET_RECOVERY_MODE, 0))
        return FALSE;
    m_bOpen = m_pContext->nCanOpenFile(m_szFileName, nullptr, TESTSET_REOPEN_MODE) != 0;
    return m_bOpen;
}

BOOL CXTestSetFile::ReadFirst()
{
    // When there is no record, the store is left as it was: ReadRecord, which empties it, is not
    // reached. The same holds for ReadNext.
    if (!m_pContext->nReadFirst(m_szFileName, TESTSET_ID_ITEM, ZPOPT_KEY_ORDER))
        return FALSE;
    ReadRecord();
    return TRUE;
}

BOOL CXTestSetFile::ReadNext()
{
    if (!m_pContext->nReadNext(m_szFileName, TESTSET_ID_ITEM, ZPOPT_KEY_ORDER))
        return FALSE;
    ReadRecord();
    return TRUE;
}

void CXTestSetFile::ClearRecord()
{
    // The three lists run in parallel, entry i of each describing the same value, so they are
    // emptied together.
    m_names.clear();
    m_values.Clear();
    m_indexes.clear();
}

/* The context's value becomes one of this library's values: its type's operations installed
 * over the payload it holds. */
static void AdoptValue(CXVmValue *pValue)
{
    const WORD wType = pValue->wType;
    unsigned nCode = wType & VMTYPE_MASK;
    if (nCode == VMTYPE_INT32_SYNONYM)
        nCode = VMTYPE_INT32;
    // The type word was saved above because it is zeroed here, so that SetType starts from an
    // untyped value. The flags beside the type code are then carried over from the saved word.
    pValue->wType = 0;
    CXVmValue::SetType(pValue, nCode, 1);
    pValue->wType = wCarryFlags(pValue->wType, wType);
}

void CXTestSetFile::StoreValue(const WCHAR *pszName, IXZPItemAccessor *pAccessor, int nIndex)
{
    const size_t n = m_names.size();
    try {
        m_names.emplace_back(pszName);
        m_indexes.push_back(nIndex);
    } catch (const std::bad_alloc &) {
        // If the name went in and the index did not, cutting both back to n restores equal
        // lengths. The value is dropped and the rest of the record is still read.
        m_names.resize(n);
        m_indexes.resize(n);
        return;
    }
    if (!m_values.GrowTo(n + 1)) {
        m_names.resize(n);
        m_indexes.resize(n);
        return;
    }
    CXVmValue *pValue = m_values.Value(n);
    if (pAccessor->nReadValue(pValue, nIndex, 0)) {
        AdoptValue(pValue);
        m_values.SetWord(n, 1);
    } else {
        // A failed read keeps its name and index, but its word stays 0, so RowIdentifier passes
        // over it.
        CXVmValue::Init(pValue);
    }
}

/* record := (item accessor | element count | one value per element)* */
void CXTestSetFile::ReadRecord()
{
    ClearRecord();
    IXZPFileDescription *pDescription = m_pContext->pGetFileDescription(m_szFileName);
    // The store is then empty, yet ReadFirst and ReadNext still report a record; its identifier
    // becomes 0xFFFFFFFF.
    if (!pDescription)
        return;
    const int nItems = pDescription->nItemCount();
    for (int i = 0; i < nItems; ++i) {
        IXZPItemDescription *pItem = pDescription->pGetItem(i);
        if (!pItem)
            continue;
        const WCHAR *pszName = pItem->pszName();
        /* Items of the engine's own and nameless ones are not the test's. */
        if (!pItem->bIsSkipped() && !pItem->bIsHidden() && pszName && pszName[0]) {
            if (IXZPItemAccessor *pAccessor = m_pContext->pGetItemAccessor(m_szFileName, pszName)) {
                const int nCount = pAccessor->nElementCount();
                // A count of 0 or 1 stores one value with index -1; an item of 3 elements stores
                // three under the same name, with indexes 0, 1 and 2.
                if (nCount < 2)
                    StoreValue(pszName, pAccessor, -1);
                for (int e = 0; nCount >= 2 && e < nCount; ++e)
                    StoreValue(pszName, pAccessor, e);
                pAccessor->Release();
            }
        }
        // The name was obtained from the item, so the item is released after the last use of it.
        pItem->Release();
    }
    pDescription->Release();
}

DWORD CXTestSetFile::RowIdentifier() const
{
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_values.Word(i) && wcscmp(m_names[i].Text(), TESTSET_ID_ITEM) == 0)
            return RowIdentifier(m_values.Value(i));
    return RowIdentifier(nullptr);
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
        // The payload is read low byte first: 01 02 00 00 gives 0x0201, or 513.
        return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
    case VMTYPE_UINT8:
        return p[0];
    case VMTYPE_UINT16:
        return DWORD(p[0]) | DWORD(p[1]) << 8;
    case VMTYPE_INT8:
        // The sign is extended before the cast, so the byte FF gives 0xFFFFFFFF, the same result
        // as a missing value.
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
    // Set before the content is looked at, so the early returns below also hand back a row with
    // its identifier.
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
