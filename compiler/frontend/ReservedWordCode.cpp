/*
 * The reserved-word table as the scanner reads it (see ReservedWordCode.h).
 */
#include "frontend/ReservedWordCode.h"

#include "analysis/NameTable.h"
#include "frontend/KeywordTables.h"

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
