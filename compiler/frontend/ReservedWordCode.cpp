/*
 * The reserved-word table as the scanner reads it (see ReservedWordCode.h).
 */
#include "frontend/ReservedWordCode.h"

#include "session/NameTable.h"
#include "frontend/KeywordTables.h"

#include "VmServices.h"

#include <mutex>

int ReservedWordCode(const void *pTable, const WCHAR *pszWord)
{
    /* Find only reads the table; it takes a non-const table for its "found last" entry. */
    const CXNameEntry *pEntry = FindKeyword(const_cast<CXNameTable *>(static_cast<const CXNameTable *>(pTable)), pszWord);
    if (!pEntry || pEntry->uPayload > 0x7FFFFFFF)
        return 0;
    return int(pEntry->uPayload);
}

int ReservedWordStored(const void *pTable, const WCHAR *pszWord, const WCHAR **ppszStored)
{
    const CXNameEntry *pEntry = FindKeyword(const_cast<CXNameTable *>(static_cast<const CXNameTable *>(pTable)), pszWord);
    if (!pEntry || pEntry->uPayload > 0x7FFFFFFF) {
        *ppszStored = nullptr;
        return 0;
    }
    *ppszStored = pEntry->key.Text();
    return int(pEntry->uPayload);
}

void STAsciiKeyShapes::AddKey(const WCHAR *pszKey)
{
    if (!pszKey) {
        /* A key of no known text: no word is ruled out. */
        for (auto &adwByFirst : adwLastByFirst)
            for (uint32_t &dw : adwByFirst)
                dw = ~uint32_t(0);
        return;
    }
    size_t n = 0;
    for (; pszKey[n]; n++) {
        if (pszKey[n] >= 0x80 || n == MAX_BYTES)
            return;
    }
    if (n > 0)
        adwLastByFirst[n][pszKey[0] & 31] |= uint32_t(1) << (pszKey[n - 1] & 31);
}

namespace {

/* The shapes of the last tables built, by table and stamp: a service object builds its table
 * once, and every parse after reads its shapes here. */
struct STKeptShapes {
    const void *pTable;
    DWORD dwStamp;
    STAsciiKeyShapes shapes;
};
enum : size_t { KEPT_TABLES = 4 };
std::mutex gKeptShapesLock;
STKeptShapes gaKeptShapes[KEPT_TABLES];
size_t gnNextKept = 0;

DWORD dwStampOf(const void *pTable)
{
    return static_cast<const CXNameTable *>(pTable)->GetChangeStamp();
}

} // namespace

void KeepAsciiKeyShapes(const void *pTable, const STAsciiKeyShapes &shapes)
{
    if (!pTable)
        return;
    std::lock_guard<std::mutex> lock(gKeptShapesLock);
    gaKeptShapes[gnNextKept] = STKeptShapes{pTable, dwStampOf(pTable), shapes};
    gnNextKept = (gnNextKept + 1) % KEPT_TABLES;
}

int ReadAsciiKeyShapes(const void *pTable, STAsciiKeyShapes *pShapes)
{
    if (!pTable || !GetTextServices())
        return 0;
    /* A table changed since (an entry added, or another table made at its address) has another
     * stamp: its shapes are not known. */
    const DWORD dwStamp = dwStampOf(pTable);
    std::lock_guard<std::mutex> lock(gKeptShapesLock);
    for (const STKeptShapes &kept : gaKeptShapes) {
        if (kept.pTable == pTable && kept.dwStamp == dwStamp) {
            *pShapes = kept.shapes;
            return 1;
        }
    }
    return 0;
}
