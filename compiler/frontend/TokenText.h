/*
 * Text flags: how the token-node makers turn a token's written text into the text a leaf
 * keeps (quotes taken off, doubled quotes collapsed, editor markers removed).
 *
 * Flag 4: skip the opening character, drop the last, collapse doubled straight double quotes.
 * Flag 8: the same for every family of double quotes (a UTF-8 text skips the 3 bytes of a
 *         typographic opening quote).
 * Flag 1 or 2 (without 4 and 8): collapse doubled single quotes, straight ones only (1) or
 *         every family (2).
 * Flag 32 (with 1 or 2, UTF-8 only): remove the byte at index 18 and the last character first.
 * Flag 16: afterwards drop one more last character.
 * After a double-quote collapse, an editor prefix (U+0008 ... U+0008) at the start goes.
 * A text shorter than what is skipped or dropped becomes empty; nothing is read outside it.
 */
#ifndef KP_COMPILER_TOKENTEXT_H
#define KP_COMPILER_TOKENTEXT_H

#include "windows.h"

#include <cstddef>

enum : DWORD {
    TEXTFLAG_SINGLE_STRAIGHT = 1,
    TEXTFLAG_SINGLE_ALL = 2,
    TEXTFLAG_DOUBLE_STRAIGHT = 4,
    TEXTFLAG_DOUBLE_ALL = 8,
    TEXTFLAG_DROP_LAST = 16,
    TEXTFLAG_DROP_INDEX18 = 32,
};

/* A heap copy (malloc) of n UTF-16 units (-1: up to the NUL) through the flags; null only
 * when the heap refuses. */
WCHAR *pszApplyTextFlags(const WCHAR *pszText, int n, DWORD dwFlags);
/* The same from n bytes of UTF-8 (-1: strlen). */
WCHAR *pszApplyTextFlagsUtf8(const char *pText, int n, DWORD dwFlags);

/* The same texts written into pOut, which holds n + 1 units (n UTF-16 units, or n bytes of
 * UTF-8: a text never gets longer); answers the length written before the NUL, or -1 when the
 * heap refuses the scratch copy that flag 32 takes. */
ptrdiff_t nApplyTextFlags(const WCHAR *pszText, size_t n, DWORD dwFlags, WCHAR *pOut);
ptrdiff_t nApplyTextFlagsUtf8(const char *pText, size_t n, DWORD dwFlags, WCHAR *pOut);

/* In place: collapses doubled quotes of the set chosen by the flags; answers the new length. */
size_t nCollapseDoubledQuotes(WCHAR *psz, size_t n, DWORD dwFlags);

#endif /* KP_COMPILER_TOKENTEXT_H */
