/*
 * Keyword tables: the reserved-word table that turns words into token codes, the two
 * special-identifier tables (MaFenêtre, MyWindow, ...), the translation of every keyword id into
 * its French, English and Chinese text, and the functions removed from the language.
 *
 * The tables are built once per service object, on its first compile call or level refresh
 * (EnsureKeywordTables), so that the Chinese-keyword flag set before then still counts.  Until
 * then every lookup finds nothing.  Names are compared in their normalised form (case and
 * accents do not count); a name inserted twice is found by its later entry.
 */
#ifndef KP_COMPILER_KEYWORDTABLES_H
#define KP_COMPILER_KEYWORDTABLES_H

#include "session/NameTable.h"
#include "frontend/CompileMessageCreate.h"

class CXCompilerProxy;
class CXNameTable;

enum : DWORD {
    KEYWORD_TABLE_BUCKETS = 109,
    UNIT_MARKER_COUNT = 8,
    RESERVED_WORD_COUNT = 200,
    SPECIAL_IDENTIFIER_COUNT = 46,
    KEYWORD_TRANSLATION_COUNT = 349,
    REMOVED_FUNCTION_COUNT = 60,
    CONTEXT_KEYWORDS_BUILT = 1, /* context option bit 0 */
};

struct STKeywordRow {
    const WCHAR *pszWord;
    DWORD dwToken;
    DWORD dwKeywordId;
};

struct STSpecialIdentifierRow {
    const WCHAR *pszWord;
    DWORD dwKind;
    DWORD dwKeywordId;
    DWORD dwTable; /* 1 or 2 */
};

struct STRemovedFunction {
    const WCHAR *pszName;
    DWORD dwMessage;
    const WCHAR *pszFrench;
    const WCHAR *pszEnglish;
};

extern const STKeywordRow gastUnitMarkers[UNIT_MARKER_COUNT];
extern const STKeywordRow gastReservedWords[RESERVED_WORD_COUNT];
extern const STSpecialIdentifierRow gastSpecialIdentifiers[SPECIAL_IDENTIFIER_COUNT];
extern const STKeywordTranslation gstKeywordTranslation[KEYWORD_TRANSLATION_COUNT];
extern const STRemovedFunction gstRemovedFunction[REMOVED_FUNCTION_COUNT];

/* The unit markers the compile driver puts in front of a source. */
extern const WCHAR gszMarkerDynamic[];
extern const WCHAR gszMarkerEditor[];
extern const WCHAR gszMarkerWatch[];
extern const WCHAR gszMarkerExternal[];

/* A new entry for the name at the head of its bucket (no test for an existing one). */
CXNameEntry *InsertKeyword(CXNameTable *pTable, const WCHAR *pszName);

/* Fills the reserved-word table (markers, then the 200 words) and the special-identifier
 * tables; each answers 1, 0 when an entry cannot be made. */
int BuildKeywordTable(CXCompilerProxy *pProxy);
int BuildSpecialIdentifiers(CXCompilerProxy *pProxy);
/* Builds the three tables once (context option bit 0); 0 when a table cannot be made. */
int EnsureKeywordTables(CXCompilerProxy *pProxy);

/* The entry of a name in a table, or null (also for a null table, text or empty text). */
CXNameEntry *FindKeyword(CXNameTable *pTable, const WCHAR *pszName);

/* The code of a special identifier (table 1, then table 2) and its stored name; 0 when neither
 * holds it. */
DWORD KeywordTable_Lookup(CXCompileContext *pContext, CXNameKey *pKey, const WCHAR **ppszStored);
/* The keyword's text in a column (0 French, 1 English, 2 Chinese), or null. */
const WCHAR *KeywordText(CXCompileContext *pContext, CXNameKey *pKey, DWORD dwColumn);
/* The text of the reserved word that the scanner turns into the token, in the compilation's
 * language (its first row when several words give the token), else the Chinese keyword word
 * that gives it, or null. */
const WCHAR *TokenKeywordText(CXCompileContext *pContext, DWORD dwToken);
/* 1 for a null name, a special identifier or a reserved word; else 0. */
int IsReservedWord(CXCompileContext *pContext, const WCHAR *pszName);
/* The pending error for a call of a removed function (or message 301 for any other name). */
IXCompileMessage *CheckRemovedFunction(CXCompileContext *pContext, const WCHAR *pszName,
                                       const STPositionRecord *pPosition);

#endif /* KP_COMPILER_KEYWORDTABLES_H */
