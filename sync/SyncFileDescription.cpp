/*
 * File descriptions (see SyncFileDescription.h).
 */
#include "SyncFileDescription.h"

#include <cstdlib>
#include <new>

// Converts file descriptions between the sync stream and memory. Reading empties the target
// description, then creates each entry with one reference and hands it over through the append, so
// clearing or destroying the description releases it. Writing bypasses these classes and goes
// straight from the context's description to the output.
LONG CXSyncItemEntry::Release()
{
    LONG n = --m_nRefCount;
    if (n == 0)
        delete this;
    return n;
}

CXSyncFileDescription::~CXSyncFileDescription()
{
    Clear();
    std::free(m_ppEntries);
}

LONG CXSyncFileDescription::Release()
{
    LONG n = --m_nRefCount;
    if (n == 0)
        delete this;
    return n;
}

// Keeps the pointer array and its capacity for the next fill; an entry with a further reference
// outlives this.
void CXSyncFileDescription::Clear()
{
    for (int i = 0; i < m_nEntries; ++i)
        m_ppEntries[i]->Release();
    m_nEntries = 0;
    m_fileName.Clear();
}

bool CXSyncFileDescription::bAppend(CXSyncItemEntry *pEntry)
{
    if (m_nEntries == m_nCapacity) {
        // Capacity runs 8, 16, 32: the ninth entry grows it from 8 to 16.
        int nNew = m_nCapacity ? m_nCapacity * 2 : 8;
        void *pv = std::realloc(m_ppEntries, size_t(nNew) * sizeof *m_ppEntries);
        if (!pv)
            return false;
        // Stored only after success, since a failed realloc leaves the old block valid and still
        // owned here.
        m_ppEntries = static_cast<CXSyncItemEntry **>(pv);
        m_nCapacity = nNew;
    }
    m_ppEntries[m_nEntries++] = pEntry;
    return true;
}

/* description := u32 count, string file, count x {string item, u32 type, u32 elements} */
long ReadFileDescription(CXSyncFileDescription &description, CXBinaryBuffer &input)
{
    enum : DWORD { MIN_ENTRY = 9 };
    description.Clear();
    DWORD dwStart = input.dwTell();
    DWORD dwCount = 0;
    input.ReadU32(dwCount);
    // Dividing avoids the overflow that multiplying a large count could cause: with 26 bytes left,
    // 26 / 9 = 2, so a count of 3 is refused.
    if (input.bFailed() || dwCount > input.dwRemaining() / MIN_ENTRY)
        return -1;
    if (input.ReadStringToBuffer(description.m_fileName) < 0)
        return -1;
    for (DWORD i = 0; i < dwCount; ++i) {
        CXSyncItemEntry *pEntry = new (std::nothrow) CXSyncItemEntry;
        if (!pEntry)
            return -1;
        if (input.ReadStringToBuffer(pEntry->m_name) < 0 ||
            input.ReadU32(pEntry->m_dwType).ReadU32(pEntry->m_dwElements).bFailed() ||
            !description.bAppend(pEntry)) {
            // The append takes the reference only on success, so on each of these failures it is
            // still held here.
            pEntry->Release();
            return -1;
        }
    }
    return long(input.dwTell() - dwStart);
}

BOOL WriteFileDescription(IXZPContext *pContext, const WCHAR *pszFile, CXBinaryBuffer &output)
{
    IXZPFileDescription *pDescription = pContext ? pContext->pGetFileDescription(pszFile) : nullptr;
    if (!pDescription)
        return FALSE;
    DWORD dwCountAt = output.dwTell();
    output.WriteU32(0).WriteString(pszFile ? pszFile : u"");
    DWORD dwWritten = 0;
    int n = pDescription->nItemCount();
    for (int i = 0; i < n; ++i) {
        IXZPItemDescription *pItem = pDescription->pGetItem(i);
        if (!pItem)
            continue;
        if (!pItem->bIsSkipped()) {
            const WCHAR *pszName = pItem->pszName();
            output.WriteString(pszName ? pszName : u"")
                .WriteU32(DWORD(pItem->nType()))
                .WriteU32(DWORD(pItem->nElementCount()));
            ++dwWritten;
        }
        // Outside the test because skipped items hold a reference too.
        pItem->Release();
    }
    DWORD dwEnd = output.dwTell();
    output.Seek(dwCountAt);
    output.WriteU32(dwWritten);
    // Without the return to the end, later output would overwrite the file name.
    output.Seek(dwEnd);
    pDescription->Release();
    return TRUE;
}
