/*
 * Building and reading the keyword tables, keyword texts and removed functions (see
 * KeywordTables.h).
 */
#include "frontend/KeywordTables.h"
#include "frontend/WordList.h"

#include "session/NameTable.h"
#include "frontend/CompilerProxy.h"
#include "frontend/ReservedWordCode.h"

#include "TextCore.h"
#include "VmServices.h"

namespace {

// Fills three tables with fixed word rows and answers questions about names from them.
// EnsureKeywordTables drives the build: it makes the tables, has BuildKeywordTable and
// BuildSpecialIdentifiers insert the rows through InsertCoded, then marks the context as done.
// InsertCoded puts two numbers in an entry: the code, which KeywordTable_Lookup answers, and the
// keyword id, which KeywordText uses as a row of the translation array. CheckRemovedFunction
// stands apart and scans an array of its own.
CXNameEntry *InsertCoded(CXNameTable *pTable, const WCHAR *pszName, DWORD dwCode, DWORD dwKeywordId)
{
    CXNameEntry *pEntry = InsertKeyword(pTable, pszName);
    if (!pEntry)
        return nullptr;
    pEntry->uPayload = dwCode;
    pEntry->wKeywordId = static_cast<WORD>(dwKeywordId);
    return pEntry;
}

/* A hit in special-identifier table 1, then table 2. */
CXNameEntry *FindSpecial(CXCompileContext *pContext, CXNameKey *pKey)
{
    CXNameEntry *pEntry = nullptr;
    if (pContext->m_pSpecialIdentifiers1)
        pEntry = pContext->m_pSpecialIdentifiers1->Find(pKey);
    if (!pEntry && pContext->m_pSpecialIdentifiers2)
        pEntry = pContext->m_pSpecialIdentifiers2->Find(pKey);
    return pEntry;
}

const WCHAR *TranslationText(CXCompileContext *pContext, DWORD dwKeywordId, DWORD dwColumn)
{
    // Valid ids run from 0 to 348 and columns from 0 to 2. Both are unsigned, so a negative number
    // passed in arrives as a huge one and is refused here too.
    if (dwKeywordId >= KEYWORD_TRANSLATION_COUNT || dwColumn > 2 || !pContext->m_pKeywordTranslation)
        return nullptr;
    return pContext->m_pKeywordTranslation[dwKeywordId].apszText[dwColumn];
}

/* The text service's comparison without case and accents; without a service bound only equal
 * texts match (the service's own answer would make every name match). */
bool SameNameNoCase(const WCHAR *a, const WCHAR *b)
{
    if (GetTextServices())
        return nCompareNoCase(a, b) == 0;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // True only when both texts ended together: "ab" against "abc" leaves the loop at the end of a
    // with 'c' still in b, so they differ.
    return *a == *b;
}

} // namespace

CXNameEntry *InsertKeyword(CXNameTable *pTable, const WCHAR *pszName)
{
    if (!pTable)
        return nullptr;
    CXIdentifierKey key(pszName);
    return pTable->Insert(&key);
}

CXNameEntry *FindKeyword(CXNameTable *pTable, const WCHAR *pszName)
{
    if (!pTable || !pszName || !pszName[0])
        return nullptr;
    CXIdentifierKey key(pszName);
    return pTable->Find(&key);
}

int BuildKeywordTable(CXCompilerProxy *pProxy)
{
    CXNameTable *pTable = pProxy->Context()->m_pKeywordTable;
    // Counted before the first insertion, because afterwards the table's own rows would hide
    // whether it held other words.
    const DWORD nBefore = pTable ? pTable->GetCount() : 0;
    /* The scanner rules out most words by the shapes of the keys (ReservedWordCode.h). */
    STAsciiKeyShapes shapes = {};
    for (const STKeywordRow &row : gastUnitMarkers) {
        const CXNameEntry *pEntry = InsertCoded(pTable, row.pszWord, row.dwToken, row.dwKeywordId);
        if (!pEntry)
            return 0;
        // The shape comes from the entry's normalised key, not from the row's spelling, since
        // names are compared in that form.
        shapes.AddKey(pEntry->key.m_pszNormalised);
    }
    for (const STKeywordRow &row : gastReservedWords) {
        const CXNameEntry *pEntry = InsertCoded(pTable, row.pszWord, row.dwToken, row.dwKeywordId);
        if (!pEntry)
            return 0;
        shapes.AddKey(pEntry->key.m_pszNormalised);
    }
    /* Only a table that holds nothing else has just these keys. */
    if (nBefore == 0)
        KeepAsciiKeyShapes(pTable, shapes);
    return 1;
}

int BuildSpecialIdentifiers(CXCompilerProxy *pProxy)
{
    CXCompileContext *pContext = pProxy->Context();
    for (const STSpecialIdentifierRow &row : gastSpecialIdentifiers) {
        // Any table number other than 2 selects table 1.
        CXNameTable *pTable = row.dwTable == 2 ? pContext->m_pSpecialIdentifiers2 : pContext->m_pSpecialIdentifiers1;
        if (!InsertCoded(pTable, row.pszWord, row.dwKind, row.dwKeywordId))
            return 0;
    }
    return 1;
}

int EnsureKeywordTables(CXCompilerProxy *pProxy)
{
    CXCompileContext *pContext = pProxy->Context();
    if (pContext->m_dwOptions & CONTEXT_KEYWORDS_BUILT)
        return 1;
    // With the bit still clear, a table found here may be left from an attempt that failed
    // partway; starting from a new one keeps its rows from being inserted twice.
    CXNameTable::Delete(pContext->m_pKeywordTable);
    pContext->m_pKeywordTable = CXNameTable::New(KEYWORD_TABLE_BUCKETS);
    // The new table must already be in the context, where BuildKeywordTable fetches it. The word
    // list is filled only once that build has succeeded.
    if (!pContext->m_pKeywordTable || !BuildKeywordTable(pProxy) || !pProxy->FillKeywordWordList())
        return 0;
    CXNameTable::Delete(pContext->m_pSpecialIdentifiers1);
    CXNameTable::Delete(pContext->m_pSpecialIdentifiers2);
    pContext->m_pSpecialIdentifiers1 = CXNameTable::New(KEYWORD_TABLE_BUCKETS);
    pContext->m_pSpecialIdentifiers2 = CXNameTable::New(KEYWORD_TABLE_BUCKETS);
    if (!pContext->m_pSpecialIdentifiers1 || !pContext->m_pSpecialIdentifiers2 || !BuildSpecialIdentifiers(pProxy))
        return 0;
    // Set last, so that a failure at any earlier step leaves the bit clear and the next call
    // builds everything again.
    pContext->m_dwOptions |= CONTEXT_KEYWORDS_BUILT;
    return 1;
}

DWORD KeywordTable_Lookup(CXCompileContext *pContext, CXNameKey *pKey, const WCHAR **ppszStored)
{
    CXNameEntry *pEntry = pContext ? FindSpecial(pContext, pKey) : nullptr;
    if (ppszStored)
        *ppszStored = pEntry ? pEntry->key.Text() : nullptr;
    return pEntry ? static_cast<DWORD>(pEntry->uPayload) : 0;
}

const WCHAR *KeywordText(CXCompileContext *pContext, CXNameKey *pKey, DWORD dwColumn)
{
    if (!pContext || !pKey)
        return nullptr;
    if (pKey->Text() && pKey->Text()[0] && pContext->m_pKeywordTable) {
        CXNameEntry *pEntry = pContext->m_pKeywordTable->Find(pKey);
        // A hit here settles the answer: when the reserved word has no text in the column, the
        // result is null and the special identifiers are not asked.
        if (pEntry)
            return TranslationText(pContext, pEntry->wKeywordId, dwColumn);
    }
    CXNameEntry *pEntry = FindSpecial(pContext, pKey);
    return pEntry ? TranslationText(pContext, pEntry->wKeywordId, dwColumn) : nullptr;
}

const WCHAR *TokenKeywordText(CXCompileContext *pContext, DWORD dwToken)
{
    if (!pContext)
        return nullptr;
    // Unit markers are not searched. A matching row whose translation is null also answers null,
    // without falling through to the Chinese words.
    for (const STKeywordRow &row : gastReservedWords)
        if (row.dwToken == dwToken)
            return TranslationText(pContext, row.dwKeywordId, pContext->m_dwLanguageColumn);
    return pszChineseKeywordWord(int(dwToken));
}

int IsReservedWord(CXCompileContext *pContext, const WCHAR *pszName)
{
    if (!pszName)
        return 1;
    CXIdentifierKey key(pszName);
    if (KeywordTable_Lookup(pContext, &key, nullptr))
        return 1;
    return pszName[0] && pContext->m_pKeywordTable && pContext->m_pKeywordTable->Find(&key) ? 1 : 0;
}

IXCompileMessage *CheckRemovedFunction(CXCompileContext *pContext, const WCHAR *pszName,
                                       const STPositionRecord *pPosition)
{
    // A null name becomes an empty text, so the comparisons and the final message have a string to
    // read.
    const WCHAR *pszText = pszName ? pszName : u"";
    for (const STRemovedFunction &row : gstRemovedFunction) {
        if (!SameNameNoCase(pszText, row.pszName))
            continue;
        // The replacement follows the global language, not the context's language column; every
        // language but French gets the English name.
        const WCHAR *pszReplacement = gnVmLanguage == VMLANG_FRENCH ? row.pszFrench : row.pszEnglish;
        // The message shows the table's spelling of the name, which may differ from the caller's
        // in case or accents.
        return CreateCompileError(pContext, row.dwMessage, MESSAGE_FORM_SPAN, pPosition, row.pszName, pszReplacement);
    }
    return CreateCompileErrorV(pContext, 301, pszText, MESSAGE_FORM_SPAN, pPosition, pszText);
}
