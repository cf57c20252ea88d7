/*
 * How the scanner and the editor's word services read the reserved-word table that the
 * compiler service object builds (a CXNameTable of the analysis, its entries holding the token
 * code): the code of a word, its key normalised through the text service as the table's keys
 * are (case and accents ignored), 0 for a word the table does not hold.
 */
#ifndef KP_COMPILER_RESERVEDWORDCODE_H
#define KP_COMPILER_RESERVEDWORDCODE_H

#include "windows.h"

/* A PFN_RESERVED_CODE over a CXNameTable. */
int ReservedWordCode(const void *pTable, const WCHAR *pszWord);
/* A PFN_RESERVED_WORD over a CXNameTable: the code and the word as the table stores it. */
int ReservedWordStored(const void *pTable, const WCHAR *pszWord, const WCHAR **ppszStored);

#endif /* KP_COMPILER_RESERVEDWORDCODE_H */
