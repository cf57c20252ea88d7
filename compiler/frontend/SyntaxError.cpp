/*
 * Syntax-error reporting: the parser's and the scanner's short texts, the current token and the
 * pending lexical errors (unclosed blocks) become one numbered compile message with a position,
 * which goes to the compile messages or to the message slot of an editor session.  Only the
 * first error of a parse is reported; a bad literal is reported on its own path (ReportLiteralError).
 */
#include "frontend/ParserContext.h"
#include "frontend/Parser.h"

#include "frontend/CompileMessageCreate.h"
#include "frontend/CompilerProxy.h"
#include "frontend/TokenCodes.h"
#include "frontend/Utf8Units.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

CXCompileContext *CompileContextOf(CXParserContext *pContext)
{
    void *pService = pContext->pCompilerService();
    if (!pService)
        return nullptr;
    /* The service object a context is bound to is always the compiler's own. */
    return static_cast<CXCompilerProxy *>(static_cast<IXCompilerService *>(pService))->Context();
}

STPositionRecord Position(DWORD dwFirstLine, DWORD dwLastLine, DWORD dwFirstColumn, DWORD dwLastColumn)
{
    return STPositionRecord{wClampPosition(dwFirstLine), wClampPosition(dwLastLine), wClampPosition(dwFirstColumn),
                            wClampPosition(dwLastColumn)};
}

STPositionRecord ScannerPosition(const CXParserContext *pContext)
{
    const STSpan &s = pContext->m_stSpan;
    return Position(s.dwFirstLine, s.dwLastLine, s.dwFirstColumn, s.dwLastColumn);
}

/* The token text as a message insert: UTF-16, an embedded "v" construct reduced to what it names,
 * cut at its first line end.  Null when the heap refuses. */
WCHAR *InsertText(const char *pszText, size_t cb)
{
    size_t n = 0;
    WCHAR *psz = pszUtf8ToWide(pszText ? pszText : "", pszText ? cb : 0, &n);
    if (!psz)
        return nullptr;
    size_t nStart = 0;
    if (n >= 2 && psz[0] == 0x0008 && psz[1] == u'v') {
        /* The construct's 18-character head goes; a shorter text has nothing after it. */
        nStart = n < 18 ? n : 18;
        for (size_t i = nStart; i < n; ++i)
            if (psz[i] == 0x0008) {
                n = i;
                break;
            }
    }
    size_t nEnd = nStart;
    while (nEnd < n && psz[nEnd] != u'\r' && psz[nEnd] != u'\n')
        ++nEnd;
    std::memmove(psz, psz + nStart, (nEnd - nStart) * sizeof(WCHAR));
    psz[nEnd - nStart] = 0;
    return psz;
}

/* The scanner's own texts: message and insert. */
struct STScannerText {
    const char *pszText;
    DWORD dwMessage;
    const WCHAR *pszInsert;
};
const STScannerText kScannerTexts[] = {
    {"SIMPLE QUOTE ISOLE", 84, u"'"},        {"DOUBLE QUOTE ISOLE", 85, u"'"},
    {"ID SIMPLE QUOTE SANS FIN", 15, u"'"},  {"ID CHAINE SANS FIN", 15, u"\""},
    {"CHAINE SANS FIN", 3, u"\""},           {"CHAINE MULTI SANS FIN", 3, u"]"},
};

/* The message of a lexical kind (an unclosed block's kind), 0 for the kinds reported by their
 * token instead; form 1 for the kinds whose message names lines only. */
DWORD MessageOfLexicalKind(DWORD dwKind, DWORD *pdwForm)
{
    *pdwForm = MESSAGE_FORM_SPAN;
    switch (dwKind) {
    case 1: return 22;
    case 2: return 25;
    case 4: return 24;
    case 5: return 23;
    case 6: return 29;
    case 7: *pdwForm = MESSAGE_FORM_LINES; return 2;
    case 8: return 26;
    case 9: return 27;
    case 10: return 28;
    case 12: *pdwForm = MESSAGE_FORM_LINES; return 41;
    case 13: case 18: case 19: return 38;
    case 14: return 40;
    case 15: return 39;
    case 17: return 71;
    default: return 0;
    }
}

bool bPendingTaker(int nToken)
{
    return nToken == tok::END || nToken == tok::PP_END || nToken == tok::PP_ELSEIF;
}

/* Message of a reserved word met where the grammar does not take it. */
DWORD MessageOfKeyword(int nCode, bool bAlternative)
{
    switch (nCode) {
    case tok::PP_IF:
        return 9;
    case tok::MODULO: case tok::BIT_LEFT_SHIFT: case tok::BIT_RIGHT_SHIFT:
        return 82;
    case tok::INNER_AND: case tok::INNER_OR: case tok::INNER_IN: case tok::UNICODE: case tok::ANSI:
    case tok::NUMERIC: case tok::PP_END: case tok::PP_LINE: case tok::PP_ELSEIF: case tok::PP_ACTION:
    case tok::INNER_TO: case tok::INNER_STEP:
        return 6;
    default:
        return bAlternative ? 50 : 7;
    }
}

} // namespace

IXCompileMessage *ReportSyntaxError(CXParserContext *pContext, const char *pszText)
{
    CXCompileContext *pCompile = CompileContextOf(pContext);
    /* The last token's text is read only for the parser's own errors, whose token it is: an
     * error the scanner reports inside a token (a text left open) comes after flex may have
     * moved its buffer, or grown it and freed the old one, under that text. */
    WCHAR *pszToken = nullptr;
    const int nLast = pContext->m_nLastToken;
    pContext->m_bQuoteError = false;
    const char *psz = pszText ? pszText : "";

    IXCompileMessage *pMessage = nullptr;
    STPositionRecord pos = ScannerPosition(pContext);
    bool bDone = false;
    for (const STScannerText &t : kScannerTexts)
        if (std::strcmp(psz, t.pszText) == 0) {
            pContext->m_bQuoteError = true;
            pMessage = CreateCompileError(pCompile, t.dwMessage, MESSAGE_FORM_SPAN, &pos, t.pszInsert);
            bDone = true;
            break;
        }
    if (!bDone && (std::strcmp(psz, "parser stack overflow") == 0 || std::strcmp(psz, PARSE_ERROR_OPERATOR_CHAIN) == 0 ||
                   std::strcmp(psz, PARSE_ERROR_TREE_LIMIT) == 0)) {
        pMessage = CreateCompileError(pCompile, 5, MESSAGE_FORM_SPAN, &pos);
        bDone = true;
    }
    if (!bDone && pContext->m_bInOtherCase && (nLast == tok::COLON_NAME || nLast == tok::DOUBLE_COLON_NAME)) {
        /* `AUTRE CAS:x`: the colon read as the start of a name; shown at the colon. */
        const DWORD dwBack = nLast == tok::COLON_NAME ? 1 : 2;
        const DWORD dwColumn = pContext->m_stSpan.dwFirstColumn >= dwBack ? pContext->m_stSpan.dwFirstColumn - dwBack : 0;
        pos = Position(pContext->m_stSpan.dwFirstLine, pContext->m_stSpan.dwFirstLine, dwColumn, dwColumn);
        pMessage = CreateCompileError(pCompile, 4, MESSAGE_FORM_SPAN, &pos);
        bDone = true;
    }
    if (!bDone) {
        DWORD dwKind = 0;
        if (pContext->m_nPending > 0 && (pContext->m_bPendingErrorsApply || bPendingTaker(nLast))) {
            const STPendingLexicalError e = pContext->m_aPending[0];
            std::memmove(&pContext->m_aPending[0], &pContext->m_aPending[1],
                         (pContext->m_nPending - 1) * sizeof(STPendingLexicalError));
            pContext->m_nPending--;
            pos = Position(e.dwLine, e.dwLine, e.dwFirstColumn, e.dwLastColumn);
            dwKind = e.dwKind;
        } else if (nLast == tok::EOL || nLast == tok::EMBEDDED_VALUE || nLast == tok::COMMENT) {
            pos = Position(pContext->m_dwLastLineEndLine, pContext->m_dwLastLineEndLine, 0, 0);
            dwKind = 7;
        }
        DWORD dwForm = MESSAGE_FORM_SPAN;
        const DWORD dwMessage = MessageOfLexicalKind(dwKind, &dwForm);
        if (dwMessage) {
            pMessage = CreateCompileError(pCompile, dwMessage, dwForm, &pos);
        } else {
            pszToken = InsertText(pContext->pszTokenText(), pContext->nTokenLength());
            const WCHAR *pszInsert = pszToken ? pszToken : u"";
            const WCHAR *pszStored = nullptr;
            const int nCode = pszInsert[0] ? pContext->nReservedWord(pszInsert, &pszStored) : 0;
            if (nCode <= 0) {
                if (pContext->m_nOpenConstructs < 1) {
                    pMessage = CreateCompileError(pCompile, 1, MESSAGE_FORM_SPAN, &pos, pszInsert);
                } else {
                    const STSpan &s = pContext->m_stOpenConstruct;
                    STPositionRecord at = Position(s.dwFirstLine, s.dwLastLine, s.dwLastColumn, s.dwLastColumn);
                    pMessage = CreateCompileError(pCompile, 10, MESSAGE_FORM_SPAN, &at, pszInsert);
                }
            } else {
                pMessage = CreateCompileError(pCompile, MessageOfKeyword(nCode, pContext->m_bTargetContext),
                                              MESSAGE_FORM_SPAN, &pos, pszStored ? pszStored : pszInsert);
            }
        }
    }
    std::free(pszToken);
    return pMessage;
}

void AttachSyntaxMessage(CXParserContext *pContext, IXCompileMessage *pMessage)
{
    if (!pMessage)
        return;
    pMessage->SetConditionalTag(pContext->m_dwTargetValue);
    CXCompileContext *pCompile = CompileContextOf(pContext);
    IXMessageFactory *pFactory = pCompile ? pCompile->m_pMessageFactory : nullptr;
    auto **ppSlot = static_cast<IXCompileMessage **>(pContext->m_pMessageReceiver);
    if (!ppSlot) {
        pMessage->SetOriginTag(pCompile ? pCompile->m_dwOriginTag : 0);
        if (pFactory)
            pFactory->AddMessage(pMessage, 1);
        pMessage->Release(); /* the factory holds its own reference */
    } else if (!*ppSlot) {
        *ppSlot = pMessage; /* the slot's owner takes the creator's reference */
    } else if (pFactory) {
        pFactory->DeleteObject(pMessage);
    } else {
        pMessage->Release();
    }
}

void ParserErrorCallback(CXParserContext *pContext, const char *pszText)
{
    if (pContext->m_bErrorReported)
        return;
    /* A block still open where the input ends, or where a closing word fails, is what the
     * writer forgot: it is reported at its opening word. */
    const STBlockRecord *pTop = pContext->pTopBlock();
    const int nLast = pContext->m_nLastToken;
    if (pTop && (pContext->m_bEndOfInput || bPendingTaker(nLast))) {
        const STTokenLocation &at = pTop->stLocation;
        pContext->AddPendingError(at.dwFirstLine, at.dwFirstColumn, at.dwLastColumn, pTop->dwKind);
        if (pContext->m_bEndOfInput)
            pContext->m_bPendingErrorsApply = true;
        pContext->PopBlock();
    }
    std::snprintf(pContext->m_szFirstError, sizeof(pContext->m_szFirstError), "%s", pszText ? pszText : "");
    AttachSyntaxMessage(pContext, ReportSyntaxError(pContext, pszText));
    pContext->m_bErrorReported = true;
}

void ReportLiteralError(CXParserContext *pContext)
{
    CXCompileContext *pCompile = CompileContextOf(pContext);
    WCHAR *pszLiteral = InsertText(pContext->pszTokenText(), pContext->nTokenLength());
    if (!pszLiteral)
        return;
    STPositionRecord pos = ScannerPosition(pContext);
    AttachSyntaxMessage(pContext, CreateCompileError(pCompile, 1, MESSAGE_FORM_SPAN, &pos, pszLiteral));
    std::free(pszLiteral);
}

void ReportLinePastLastRecord(CXParserContext *pContext)
{
    if (pContext->m_bErrorReported)
        return;
    /* The parse goes on (its tree is never compiled); this stays its only message. */
    STPositionRecord pos = ScannerPosition(pContext);
    AttachSyntaxMessage(pContext, CreateCompileError(CompileContextOf(pContext), 5, MESSAGE_FORM_SPAN, &pos));
    std::snprintf(pContext->m_szFirstError, sizeof(pContext->m_szFirstError), "%s", "line past the last record");
    pContext->m_bErrorReported = true;
}
