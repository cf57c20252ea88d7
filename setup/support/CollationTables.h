/*
 * The collation object's five character tables for Windows-1252 text, and the two read-only
 * table sets that point at them.
 *
 * Every table is indexed by the byte value (0-255) of a Windows-1252 character: upper-case map,
 * lower-case map, accent-fold map (accented letters to their plain letter), character classes
 * (COLLATION_CLASS_...) and sort weights (a permutation of 0-255: controls, apostrophe and
 * hyphens, blanks, punctuation and symbols, digits, then the letters in alphabetical order,
 * each lower-case letter before its capital and the accented forms after the plain letter).
 * The tables are fixed: an 8-bit comparison must order the same on every device, whatever the
 * device's locale data says.
 */
#ifndef KP_SETUP_COLLATIONTABLES_H
#define KP_SETUP_COLLATIONTABLES_H

#include "windows.h"

/* Character-class bits. */
enum : BYTE {
    COLLATION_CLASS_DIGIT = 0x01,
    COLLATION_CLASS_LOWER = 0x02,
    COLLATION_CLASS_DIACRITIC = 0x04,
    COLLATION_CLASS_IGNORABLE = 0x08, /* control, punctuation, symbol (and every blank) */
    COLLATION_CLASS_BLANK = 0x10,     /* always together with COLLATION_CLASS_IGNORABLE */
};

/* A table set: the five tables, then the language identifier. */
struct STCollationTables {
    const BYTE *pabUpper;
    const BYTE *pabLower;
    const BYTE *pabFold;
    const BYTE *pabClass;
    const WORD *pawWeight;
    DWORD dwLanguage;
};

/* The language word of both table sets. */
constexpr DWORD COLLATION_TABLES_LANGUAGE = 0x400;

/* The collation object's own table set. */
const STCollationTables *GetBuiltinCollationTables();

/* The setup library's default table set: the same five tables, a record of its own. */
const STCollationTables *GetDefaultCollationTables();

/* The table set for a locale: 1024, 1036 and 0 give the built-in set, any other locale the
 * default set (or the built-in one should that be missing). */
const STCollationTables *SelectCollationTables(DWORD dwLocale);

#endif /* KP_SETUP_COLLATIONTABLES_H */
