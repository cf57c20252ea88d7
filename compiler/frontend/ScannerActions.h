/*
 * The scanner's actions beyond one line of flex: the position and count-down bookkeeping of
 * text blocks, quoted texts and line continuations, comments, and the identifier action.
 *
 * They live in ordinary C++ so that the flex file stays a list of rules; the few that read or
 * push back input bytes outside the DFA go through ScannerReadChar and ScannerPushBackChar,
 * which the generated file defines over flex's input and unput.
 */
#ifndef KP_COMPILER_SCANNERACTIONS_H
#define KP_COMPILER_SCANNERACTIONS_H

#include "frontend/ParserContext.h"

/* Start conditions: the scanner declares them in this order, flex numbers them alike. */
enum : int {
    SCOND_INITIAL = 0,
    SCOND_COLON_SQ = 1,
    SCOND_COLON_TSQ = 2,
    SCOND_COLON_CSQ = 3,
    SCOND_COLON_DQ = 4,
    SCOND_COLON_TDQ = 5,
    SCOND_COLON_CDQ = 6,
    SCOND_SQ = 7,
    SCOND_TSQ = 8,
    SCOND_CSQ = 9,
    SCOND_DQ = 10,
    SCOND_TDQ = 11,
    SCOND_CDQ = 12,
    SCOND_TEXT_BLOCK = 13,
    SCOND_EMBEDDED = 14,
};

/* ---- Defined by the generated scanner --------------------------------------------------------- */
int ScannerReadChar(void *pScanner); /* -1 at the end of the input */
void ScannerPushBackChar(void *pScanner, int c);
int ScannerCreate(CXParserContext *pContext, void **ppScanner);
void ScannerDestroy(void *pScanner);
int ScannerLex(void *pScanner);

/* ---- Actions ---------------------------------------------------------------------------------- */
/* Inline, as the two below: the scanner's fast path takes blanks and plus signs, and a call
 * anywhere on it made it save registers for every token. */
inline void GiveBackCountDowns(CXParserContext *c)
{
    /* Blanks do not count for the plus and string count-downs: the step UserAction took goes
     * back; the real count-down keeps it. */
    if (c->m_bPlusStepTaken)
        c->m_nPlusCountDown++;
    if (c->m_bStringStepTaken)
        c->m_nStringCountDown++;
}
inline void CountPlus(CXParserContext *c)
{
    if (c->m_bPlusCountingOn)
        c->m_nPlusCounter++;
    else
        c->m_nPlusCountDown = 2;
}
void OpenQuoted(CXParserContext *pContext);
void OpenTextBlock(CXParserContext *pContext, bool bAfterLineEnd);
void TextBlockLine(CXParserContext *pContext);
void CloseTextBlock(CXParserContext *pContext);
void ReadComment(CXParserContext *pContext, void *pScanner);
void ContinueLine(CXParserContext *pContext, void *pScanner);
void MakeNameNode(CXParserContext *pContext, const char *pszText, int nKind);
/* The token code of a word (n bytes); *pcbKept receives the bytes it keeps (the rest goes back
 * to the input). */
int IdentifierAction(CXParserContext *pContext, const char *pText, size_t n, size_t *pcbKept);
/* Most words are ASCII and no keyword list entry starts with an ASCII character: then the
 * words lists cannot cut the word, which ends at its first point.  The bytes such a word keeps
 * (the rest goes back to the input), or 0 when it is not one (IdentifierAction decides). */
size_t cbPlainAsciiWord(CXParserContext *pContext, const char *pText, size_t n);
/* IdentifierAction for such a word, once cut to its n bytes and NUL-terminated there. */
int AsciiIdentifierAction(CXParserContext *pContext, const char *pszText, size_t n);
/* The closing quote of condition 1 to 12: the token code. */
int CloseQuoted(CXParserContext *pContext, int nCondition, const char *pText, size_t n);
void QuoteError(CXParserContext *pContext, const char *pszText);
/* A byte no rule takes: "CARACTERE INCONNU", whose message names the character (its UTF-8
 * sequence: the byte matched, flex's held byte after it and the bytes after that) and not the
 * last token, whose bytes a refill since may have moved or overwritten. */
void UnknownCharacter(CXParserContext *pContext, char chMatched, char chHeld, const char *pAfterHeld);
/* A line end (or the end of the input) inside condition 1 to 12: the error, and the string
 * token of conditions 10 to 12 (0 for the others). */
int QuotedEndOfLine(CXParserContext *pContext, int nCondition, const char *pText, size_t n);

#endif /* KP_COMPILER_SCANNERACTIONS_H */
