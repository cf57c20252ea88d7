/*
 * Character classes of Zezad source text on UTF-16 characters, and ScanLexeme, which finds
 * the extent of one lexeme outside the scanner (the editor's line segmentation and the word
 * services use them; the scanner has its own byte patterns of the same sets).
 *
 * The identifier classes cover every character below U+FF00 except U+2000-U+209F and
 * U+3000-U+303F (punctuation), a few Latin-1 signs and the ASCII symbols; of the fullwidth
 * block only the forms of the ASCII identifier characters and the halfwidth katakana.  Code
 * units from U+D800 (surrogates, and so every character beyond the basic plane) count as
 * identifier characters here, while the scanner takes those bytes as unknown: the two rules
 * differ there and both are kept.
 */
#ifndef KP_COMPILER_CHARCLASSES_H
#define KP_COMPILER_CHARCLASSES_H

#include "windows.h"

bool IsIdentifierStart(WCHAR c);
bool IsIdentifierChar(WCHAR c);
bool IsHexDigit(WCHAR c);

/* Kinds answered by ScanLexeme. */
enum : int {
    LEXEME_NONE = 0,
    LEXEME_NUMBER = 3,
    LEXEME_WORD = 4,      /* an identifier, or a single-quoted text in mode 1 */
    LEXEME_STRING = 6,    /* a double-quoted text */
};

/* The lexeme at the start of the NUL-terminated text: the position after it and its kind.
 * Mode 1 first tries a quoted text or a number; mode 2 takes an identifier that may start
 * with any identifier character.  Kind 0 and the text's start when nothing matches. */
const WCHAR *ScanLexeme(const WCHAR *pszText, int *pnKind, int nMode);

#endif /* KP_COMPILER_CHARCLASSES_H */
