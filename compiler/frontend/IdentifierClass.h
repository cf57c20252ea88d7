/*
 * The scanner's decisions about words: whether an identifier-shaped word is a reserved word, a
 * context word (reserved only where the grammar expects it, steered by the lexer context flags
 * of the parser context) or an identifier; the editor's U+0008-delimited embedded constructs;
 * the token nodes of quoted names and texts.
 *
 * Each answers a token code and, for the codes that carry text, stores the token node in the
 * parser's semantic value; the location record and the last token code are set too.
 */
#ifndef KP_COMPILER_IDENTIFIERCLASS_H
#define KP_COMPILER_IDENTIFIERCLASS_H

#include "frontend/ParserContext.h"

/* The code of a NUL-terminated word. */
int ClassifyIdentifierToken(CXParserContext *pContext, const WCHAR *pszWord);
/* The same for a word of n ASCII bytes as scanned, NUL-terminated after them (no widening
 * unless a context word may apply); the same code, node and state as its UTF-16 form. */
int ClassifyAsciiIdentifierToken(CXParserContext *pContext, const char *pszWord, size_t n);
/* The whole action of the scanner's fast path for such a word (its span's end, its code, then
 * the token text, which the word's location does not take): the fast path ends in a jump to it,
 * so that the scanner keeps no value across a call and saves no register for one. */
int AsciiWordTokenAction(CXParserContext *pContext, const char *pszWord, size_t n);

/* The construct U+0008, marker, content, U+0008 (nLength bytes of UTF-8): 1 with its token
 * code, or 0 when it yields no token. */
int ScanEmbeddedConstruct(CXParserContext *pContext, const char *pText, size_t nLength, int *pnCode);

/* A token node of the quoted text (nLength bytes of UTF-8) after nSkip characters, through the
 * text flags nMode | 16 (the closing quote dropped); its kind is IDENTIFIER. */
void MakeQuotedNameNode(CXParserContext *pContext, const char *pText, size_t nLength, int nSkip, DWORD dwMode);

/* A Latin-1 character in upper case without its accent (other characters unchanged): the
 * folding of the fallback comparison below. */
WCHAR wcFoldLatin1(WCHAR c);

/* Compares two words ignoring case and accents: the text service's comparison when one is
 * bound, else a Latin-1 folding of our own. */
bool bEqualsAccentBlind(const WCHAR *a, const WCHAR *b);

#endif /* KP_COMPILER_IDENTIFIERCLASS_H */
