/*
 * The scanner's actions (see ScannerActions.h).
 */
#include "frontend/ScannerActions.h"

#include "frontend/IdentifierClass.h"
#include "frontend/TokenCodes.h"
#include "frontend/TokenText.h"
#include "frontend/Utf8Units.h"
#include "frontend/WordList.h"

#include <cstdlib>
#include <cstring>

namespace {

void StepStatementLine(CXParserContext *c)
{
    c->m_dwPreviousStatementLine = c->m_dwCurrentStatementLine;
    c->m_dwCurrentStatementLine++;
}

/* The bytes that the first nUnits UTF-16 units of the UTF-8 text take. */
size_t cbForUnits(const char *p, size_t n, size_t nUnits)
{
    const BYTE *pb = reinterpret_cast<const BYTE *>(p);
    size_t i = 0;
    size_t nDone = 0;
    while (i < n && nDone < nUnits) {
        int nTaken = 1;
        const DWORD dw = pb[i] < 0x80 ? pb[i] : dwUtf8Decode(pb + i, n - i, &nTaken);
        i += size_t(nTaken);
        // A code point from 0x10000 up is a surrogate pair in UTF-16, hence two units. When nUnits
        // ends between the two, the whole character is still taken, so the result never cuts a
        // UTF-8 sequence.
        nDone += dw >= 0x10000 ? 2 : 1;
    }
    return i;
}

bool bIsPoint(WCHAR c)
{
    // The ASCII point, the fullwidth full stop and the ideographic full stop all separate names.
    return c == u'.' || c == 0xFF0E || c == 0x3002;
}

/* The length of the text's run of ASCII characters other than '.' from its start. */
size_t nAsciiBeforePoint(const char *pText, size_t n)
{
    size_t i = 0;
    while (i < n && static_cast<unsigned char>(pText[i]) < 0x80 && pText[i] != '.')
        i++;
    return i;
}

} // namespace

void OpenQuoted(CXParserContext *c)
{
    c->m_bInsideQuotedText = true;
}

void OpenTextBlock(CXParserContext *c, bool bAfterLineEnd)
{
    // Up to two line ends are counted here: this one only when bAfterLineEnd is set, before the
    // span is saved as the block's start, and the one at the end in every case.
    if (bAfterLineEnd) {
        c->CountNewLine();
        StepStatementLine(c);
    }
    c->m_stTextBlockStart = c->m_stSpan;
    c->m_nTextBlockTabs = 0;
    c->m_bCountingTabs = true;
    c->m_bAtTextBlockLineStart = false;
    c->m_bInsideQuotedText = true;
    c->CountNewLine();
    StepStatementLine(c);
}

void TextBlockLine(CXParserContext *c)
{
    c->CountNewLine();
    c->m_bAtTextBlockLineStart = true;
    StepStatementLine(c);
}

void CloseTextBlock(CXParserContext *c)
{
    // Relies on the span OpenTextBlock saved: the closing token is made to begin on the block's
    // first line, so the whole block is covered.
    c->m_stSpan.dwFirstLine = c->m_stTextBlockStart.dwFirstLine;
    c->m_bTextBlockJustEnded = true;
    c->m_bInsideQuotedText = false;
}

void ReadComment(CXParserContext *c, void *pScanner)
{
    char *pBuffer = c->m_achComment;
    size_t n = 0;
    while (n < CXParserContext::COMMENT_CAPACITY) {
        const int ch = ScannerReadChar(pScanner);
        if (ch <= 0)
            break;
        if (ch == '\r' || ch == '\n') {
            // The line end is given back so that the scanner meets it as source; it is no part of
            // the comment.
            ScannerPushBackChar(pScanner, ch);
            break;
        }
        pBuffer[n++] = char(ch);
    }
    if (n == CXParserContext::COMMENT_CAPACITY) {
        /* A longer line is cut at a character boundary; the rest is scanned as source. */
        size_t iLead = n;
        // Steps back over the continuation bytes to find the lead byte of the last character. If
        // the buffer ends in E2 82, iLead stops just after E2, whose three bytes would pass n, so
        // both bytes go back and n drops by 2.
        while (iLead > 0 && n - iLead < 4 && (BYTE(pBuffer[iLead - 1]) & 0xC0) == 0x80)
            iLead--;
        if (iLead > 0) {
            const size_t iStart = iLead - 1;
            const BYTE bLead = BYTE(pBuffer[iStart]);
            if (bLead >= 0xC0 && iStart + size_t(nUtf8LeadLength(bLead)) > n) {
                // Pushed back last byte first, so that they are read again in their order.
                for (size_t i = n; i > iStart; i--)
                    ScannerPushBackChar(pScanner, BYTE(pBuffer[i - 1]));
                n = iStart;
            }
        }
    }
    pBuffer[n] = 0;
    c->m_nLastToken = tok::COMMENT;
    CNod *pNode = c->Store().NewTokenNodeUtf8(c->pTokenTemplate(), pBuffer, 0);
    if (!pNode)
        c->SetFailed();
    c->StoreNode(pNode);
    // The token text points into the context's own buffer, so it holds only until the next comment
    // is read.
    c->m_pszTokenText = pBuffer;
    c->m_nTokenLength = n;
    c->m_bAfterFor = c->m_bAfterForAll = false;
}

void ContinueLine(CXParserContext *c, void *pScanner)
{
    for (;;) {
        // The rest of the current line is dropped with its line end. At the end of the input there
        // is no line to join, and nothing is counted.
        const int ch = ScannerReadChar(pScanner);
        if (ch <= 0)
            return;
        if (ch == '\n')
            break;
    }
    c->CountNewLine();
    if (c->m_nPlusCountDown > 0)
        c->m_bPlusCountingOn = true;
    /* Lines of blanks, or of blanks and a comment, go too; the first other byte and the
     * blanks before it come back. */
    enum { BLANKS_KEPT = 1024 };
    char achBlanks[BLANKS_KEPT];
    for (;;) {
        size_t nBlanks = 0;
        int ch = ScannerReadChar(pScanner);
        // In a run longer than BLANKS_KEPT, the blank that no longer fits stays in ch and is
        // pushed back below with the kept ones: nothing is lost, but the skipping ends there.
        while ((ch == '\t' || ch == '\r' || ch == ' ') && nBlanks < BLANKS_KEPT) {
            achBlanks[nBlanks++] = char(ch);
            ch = ScannerReadChar(pScanner);
        }
        if (ch <= 0)
            return;
        if (ch == '\n') {
            c->CountNewLine();
            continue;
        }
        if (ch == '/') {
            const int ch2 = ScannerReadChar(pScanner);
            if (ch2 == '/') {
                int chRest = 0;
                do {
                    chRest = ScannerReadChar(pScanner);
                } while (chRest > 0 && chRest != '\n');
                if (chRest <= 0)
                    return;
                c->CountNewLine();
                continue;
            }
            // The byte after a lone '/' goes back before the '/' itself, and the blanks follow:
            // for " /x" the order is x, '/', blank, which reads again as " /x".
            if (ch2 > 0)
                ScannerPushBackChar(pScanner, ch2);
        }
        ScannerPushBackChar(pScanner, ch);
        while (nBlanks > 0)
            ScannerPushBackChar(pScanner, BYTE(achBlanks[--nBlanks]));
        return;
    }
}

void MakeNameNode(CXParserContext *c, const char *pszText, int nKind)
{
    c->m_nLastToken = nKind;
    CNod *pNode = c->Store().NewTokenNodeUtf8(c->pTokenTemplate(), pszText, 0);
    if (!pNode)
        c->SetFailed();
    c->StoreNode(pNode);
}

int IdentifierAction(CXParserContext *c, const char *pText, size_t n, size_t *pcbKept)
{
    enum { LOCAL_UNITS = 256 };
    WCHAR szLocal[LOCAL_UNITS + 1];
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so n units and a terminator are
    // enough for any text of n bytes.
    WCHAR *pszWord = n <= LOCAL_UNITS ? szLocal : static_cast<WCHAR *>(std::malloc((n + 1) * sizeof(WCHAR)));
    if (!pszWord) {
        c->SetFailed();
        *pcbKept = n;
        return 0;
    }
    const size_t nUnits = nUtf8ToUtf16(pText, n, pszWord);
    int nKept = 0;
    int nCode = 0;
    bool bAsciiKept = false; /* the kept units are ASCII: as many bytes */
    if (CXWordLists *pLists = c->pWordLists()) {
        const CXWordList &userWords = pLists->UserWords();
        // User words are tried first and only at the start of the word. A match sets the length
        // but leaves nCode 0, so the text is classified as an identifier and no keyword is looked
        // for.
        const STWordEntry *p =
            nUnits && userWords.bMayStartWord(pszWord[0]) ? userWords.FindWordAt(pszWord, int(nUnits), 0, c->m_dwWordContext) : nullptr;
        const CXWordList &keywords = pLists->Keywords();
        const bool bAsciiScan = !p && !keywords.bMayStartAsciiWord();
        const size_t nAsciiEnd = bAsciiScan ? nAsciiBeforePoint(pText, n) : 0;
        if (p) {
            nKept = p->nLength;
        } else if (bAsciiScan && (nAsciiEnd == n || pText[nAsciiEnd] == '.')) {
            /* ASCII up to the end or a point, and no keyword starts with an ASCII character:
             * the scan would find none and stop at that point. */
            nKept = int(nAsciiEnd);
            // A text that starts with a point keeps 0 units here and then falls back to its whole
            // length below. That length may include characters that are not ASCII, so its bytes
            // must be counted by cbForUnits.
            bAsciiKept = nKept > 0;
        } else {
            nCode = ScanWords(keywords, SCANWORDS_STOP_AT_POINT, pszWord, int(nUnits), &nKept, &c->m_dwWordContext, nullptr);
        }
    } else {
        while (size_t(nKept) < nUnits && !bIsPoint(pszWord[nKept]))
            nKept++;
    }
    // A length of 0 or one past the text means that nothing usable was found: the whole text is
    // taken, so the scanner always moves on.
    if (nKept <= 0 || size_t(nKept) > nUnits)
        nKept = int(nUnits);
    *pcbKept = bAsciiKept ? size_t(nKept) : cbForUnits(pText, n, size_t(nKept));
    // Columns count UTF-16 units, not bytes, and the last one is inclusive: 3 units from column 5
    // end at column 7.
    c->m_stSpan.dwLastColumn = c->m_stSpan.dwFirstColumn + DWORD(nKept) - 1;
    if (nCode > 0) {
        if (nCode == tok::AS_CJK || nCode == tok::IS_CJK)
            c->m_bCjkTypeWordNext = true;
        c->m_bAfterFor = c->m_bAfterForAll = false;
        nCode = c->Token(nCode);
    } else {
        // Cuts the word in place before it is classified; nKept is at most nUnits, so the
        // terminator stays inside the buffer.
        pszWord[nKept] = 0;
        nCode = ClassifyIdentifierToken(c, pszWord);
    }
    if (pszWord != szLocal)
        std::free(pszWord);
    return nCode;
}

// Answers how many bytes form the word when the ASCII shortcut of IdentifierAction would apply,
// and 0 when the full action is needed. The tests must stay in step with that shortcut, or the two
// paths would split names differently.
size_t cbPlainAsciiWord(CXParserContext *c, const char *pText, size_t n)
{
    const CXWordLists *pLists = c->pWordLists();
    if (!pLists || n == 0 || static_cast<unsigned char>(pText[0]) >= 0x80)
        return 0;
    if (pLists->Keywords().bMayStartAsciiWord() || pLists->UserWords().bMayStartWord(WCHAR(pText[0])))
        return 0;
    const size_t nAsciiEnd = nAsciiBeforePoint(pText, n);
    // "abc.def" gives 3. "abcé" gives 0, as the run stops at a byte that is neither the end nor a
    // point, and so does ".x", whose run is empty.
    return nAsciiEnd == n || pText[nAsciiEnd] == '.' ? nAsciiEnd : 0;
}

int AsciiIdentifierAction(CXParserContext *c, const char *pszText, size_t n)
{
    // Expects ASCII text, where bytes and units are the same number, so the column needs no
    // conversion.
    c->m_stSpan.dwLastColumn = c->m_stSpan.dwFirstColumn + DWORD(n) - 1;
    return ClassifyAsciiIdentifierToken(c, pszText, n);
}

int CloseQuoted(CXParserContext *c, int nCondition, const char *pText, size_t n)
{
    c->m_bInsideQuotedText = false;
    switch (nCondition) {
    case SCOND_COLON_SQ:
        MakeQuotedNameNode(c, pText, n, 0, TEXTFLAG_SINGLE_STRAIGHT);
        return tok::COLON_NAME;
    case SCOND_COLON_TSQ:
    case SCOND_COLON_CSQ:
        MakeQuotedNameNode(c, pText, n, 0, TEXTFLAG_SINGLE_ALL);
        return tok::COLON_NAME;
    case SCOND_COLON_DQ:
    case SCOND_COLON_TDQ:
    case SCOND_COLON_CDQ: {
        /* The kept text starts after the opening quote: the name is that text without its
         * closing quote, doubled quotes collapsed. */
        size_t nUnits = 0;
        WCHAR *psz = pszUtf8ToWide(pText, n, &nUnits);
        CNod *pNode = nullptr;
        if (psz) {
            // The closing quote must go before doubled quotes are collapsed, or it could pair with
            // one before it: a""b" is cut to a""b and then becomes a"b.
            if (nUnits > 0)
                psz[--nUnits] = 0;
            nCollapseDoubledQuotes(psz, nUnits,
                                   nCondition == SCOND_COLON_DQ ? TEXTFLAG_DOUBLE_STRAIGHT : TEXTFLAG_DOUBLE_ALL);
            c->m_nLastToken = tok::IDENTIFIER;
            pNode = c->Store().NewTokenNode(c->pTokenTemplate(), psz, 0);
            std::free(psz);
        }
        if (!pNode)
            c->SetFailed();
        c->StoreNode(pNode);
        return tok::COLON_NAME;
    }
    case SCOND_SQ:
        MakeQuotedNameNode(c, pText, n, 1, TEXTFLAG_SINGLE_STRAIGHT);
        return tok::QUOTED_TEXT;
    case SCOND_TSQ:
    case SCOND_CSQ:
        MakeQuotedNameNode(c, pText, n, 1, TEXTFLAG_SINGLE_ALL);
        return tok::QUOTED_TEXT;
    default:
        // A string gets no node here; its span is kept as the start and the countdown is set to 2.
        // Every condition not listed above ends here too.
        c->m_nStringCountDown = 2;
        c->m_stStringStart = c->m_stSpan;
        return nCondition == SCOND_DQ ? tok::STRING : tok::TYPOGRAPHIC_STRING;
    }
}

void QuoteError(CXParserContext *c, const char *pszText)
{
    c->ReportError(pszText);
    c->m_bInsideQuotedText = false;
}

void UnknownCharacter(CXParserContext *c, char chMatched, char chHeld, const char *pAfterHeld)
{
    if (c->m_bErrorReported)
        return; /* only the first error of a parse is reported */
    // Room for a character of four bytes and the terminator.
    char sz[5] = {chMatched, 0, 0, 0, 0};
    const int nLead = nUtf8LeadLength(static_cast<BYTE>(chMatched));
    int n = 1;
    /* A continuation byte stops at the first byte that is none (a NUL ends flex's buffer). */
    for (int i = 1; i < nLead; ++i) {
        // While an action runs, flex has a NUL in place of the byte after the match, so that byte
        // comes separately as chHeld; the third byte of the character is then pAfterHeld[0].
        const char ch = i == 1 ? chHeld : pAfterHeld[i - 2];
        if ((static_cast<BYTE>(ch) & 0xC0) != 0x80)
            break;
        sz[n++] = ch;
    }
    // An incomplete sequence is reported by its first byte alone: E2 82 followed by 'x' gives just
    // E2.
    if (n != nLead) {
        n = 1;
        sz[1] = 0;
    }
    // The error is reported with the character as the token text. sz is local, so the former
    // pointer and length must be back before returning.
    const char *pszSaved = c->m_pszTokenText;
    const size_t nSaved = c->m_nTokenLength;
    c->m_pszTokenText = sz;
    c->m_nTokenLength = size_t(n);
    c->ReportError("CARACTERE INCONNU");
    c->m_pszTokenText = pszSaved;
    c->m_nTokenLength = nSaved;
}

int QuotedEndOfLine(CXParserContext *c, int nCondition, const char *pText, size_t n)
{
    c->m_bInsideQuotedText = false;
    // The range tests rest on the order of the SCOND_ values. An unended string is reported and
    // still closed as a token, while an unended name gives 0 and stores no node.
    if (nCondition >= SCOND_DQ) {
        c->ReportError("CHAINE SANS FIN");
        return CloseQuoted(c, nCondition, pText, n);
    }
    const bool bDouble = nCondition >= SCOND_COLON_DQ && nCondition <= SCOND_COLON_CDQ;
    c->ReportError(bDouble ? "ID CHAINE SANS FIN" : "ID SIMPLE QUOTE SANS FIN");
    return 0;
}
