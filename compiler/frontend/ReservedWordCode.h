/*
 * How the scanner and the editor's word services read the reserved-word table that the
 * compiler service object builds (a CXNameTable of the analysis, its entries holding the token
 * code): the code of a word, its key normalised through the text service as the table's keys
 * are (case and accents ignored), 0 for a word the table does not hold.
 *
 * The scanner also asks which ASCII words the table cannot hold at all (STAsciiKeyShapes): an
 * ASCII word's key is the word in upper case, so it can only be the key of an entry whose key is
 * ASCII, of the same length, with the same first and last letters.  Most identifiers of a
 * source (x12, Calcule, proc17) share that shape with no reserved word, and are then answered
 * without a lookup.
 */
#ifndef KP_COMPILER_RESERVEDWORDCODE_H
#define KP_COMPILER_RESERVEDWORDCODE_H

#include "windows.h"

#include <cstddef>
#include <cstdint>

/* A PFN_RESERVED_CODE over a CXNameTable. */
int ReservedWordCode(const void *pTable, const WCHAR *pszWord);
/* A PFN_RESERVED_WORD over a CXNameTable: the code and the word as the table stores it. */
int ReservedWordStored(const void *pTable, const WCHAR *pszWord, const WCHAR **ppszStored);

/* The shapes of a reserved-word table's ASCII keys of 1 to MAX_BYTES units: for each length and
 * first character, the set of last characters, each character taken by its five low bits, in
 * which a letter's two cases agree (other characters may share a bit with a letter: the shapes
 * then only rule out less). */
struct STAsciiKeyShapes {
    enum : size_t { MAX_BYTES = 24 };
    uint32_t adwLastByFirst[MAX_BYTES + 1][32];

    /* Adds the shape of an entry's normalised key: nothing for one that is not ASCII or is
     * longer than MAX_BYTES (no ASCII word the shapes answer for can have that key). */
    void AddKey(const WCHAR *pszKey);
    /* Whether an ASCII word of n bytes (1 to MAX_BYTES) may be the key of an entry; false means
     * ReservedWordCode answers 0 for it. */
    bool bMayHold(const char *pWord, size_t n) const
    {
        const auto *pb = reinterpret_cast<const unsigned char *>(pWord);
        return (adwLastByFirst[n][pb[0] & 31] >> (pb[n - 1] & 31)) & 1;
    }
};

/* Keeps the shapes of the keys of a table just filled, as the table now is (its change stamp):
 * BuildKeywordTable. */
void KeepAsciiKeyShapes(const void *pTable, const STAsciiKeyShapes &shapes);
/* The shapes kept for the table when it still is as it was kept and a text service is bound
 * (without one an ASCII word's key is not its upper case): 1 with the shapes; 0 otherwise, and
 * every word must then be looked up. */
int ReadAsciiKeyShapes(const void *pTable, STAsciiKeyShapes *pShapes);

#endif /* KP_COMPILER_RESERVEDWORDCODE_H */
