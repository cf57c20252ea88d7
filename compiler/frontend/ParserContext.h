/*
 * CXParserContext: the object one parse runs in.
 *
 * It is the scanner (Scanner.l, whose generated code reaches this object through flex's extra
 * data), the parser's state and the tree store together, plus the lexer context flags through
 * which the grammar's actions steer the recognition of context words.  The compile driver
 * builds one per compilation; a parser session (ParserSession.h) embeds one for the editor.
 *
 * The scanner keeps its positions in 32 bits and hands the parser 32-bit location records; only
 * the leaves it builds hold 16-bit positions (clamped at 65535); a token on a line past the
 * last one a unit's line records can name fails the parse's source as too large (message 5),
 * rather than letting later statements share one clamped line.  A refused allocation (pool
 * block, text copy, block record, scanner buffer) marks the context failed: the scanner then
 * answers the end of the input and the parse ends as failed, never a crash.
 */
#ifndef KP_COMPILER_PARSERCONTEXT_H
#define KP_COMPILER_PARSERCONTEXT_H

#include "frontend/ReservedWordMemo.h"
#include "frontend/SourceProvider.h"
#include "frontend/TreeStore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class CXWordLists;

/* The generated scanner's entry (Scanner.l): the next token code of the scanner state. */
int ScannerLex(void *pScanner);

/* The parser's location record of a symbol: a timestamp the parser keeps, the span (lines
 * counted from 0, columns in UTF-16 units) and the token text. */
struct STTokenLocation {
    DWORD dwStamp;
    DWORD dwFirstLine;
    DWORD dwFirstColumn;
    DWORD dwLastLine;
    DWORD dwLastColumn;
    const char *pszText;
};

/* One open block of the grammar (FOR, IF, ...): the location of its opening symbol and its
 * kind, linked to the record below. */
struct STBlockRecord {
    STBlockRecord *pBelow;
    STTokenLocation stLocation;
    DWORD dwKind;
};

/* The reserved-word table as the identifier classification reads it: the token code of a word
 * (compared without case and accents), 0 when the word is not reserved. */
typedef int (*PFN_RESERVED_CODE)(const void *pTable, const WCHAR *pszWord);
/* The same table as the syntax-error reporting reads it: the code and the word as the table
 * stores it (null when it stores none); 0 when the word is not reserved. */
typedef int (*PFN_RESERVED_WORD)(const void *pTable, const WCHAR *pszWord, const WCHAR **ppszStored);

/* An error the scanner or the parser found before it could be reported (an unclosed block at
 * its opening word): line, columns and its lexical kind. */
struct STPendingLexicalError {
    DWORD dwLine;
    DWORD dwFirstColumn;
    DWORD dwLastColumn;
    DWORD dwKind;
};

/* The last line (counted from 0) a unit can describe: its line records keep the 1-based line
 * in 16 bits and 65535 marks the routine's end, so source line 65,534 is the last.  A token
 * past it makes the parse report the source as too large (ReportLinePastLastRecord). */
enum : DWORD { LAST_RECORDED_LINE = 65533 };

/* The scanner's 32-bit span of the current token. */
struct STSpan {
    DWORD dwFirstLine;
    DWORD dwLastLine;
    DWORD dwFirstColumn;
    DWORD dwLastColumn;
};

/* What the scanner throws on a fatal error of its own (a refused buffer): Scan catches it and
 * fails the parse.  (A try block costs nothing per token, where a jump buffer set for every
 * token cost about 40 instructions.) */
struct STScannerFatal {};

class CXParserContext {
public:
    enum : DWORD { COMMENT_CAPACITY = 4000, INPUT_BUFFER_SIZE = 16384, READ_CHUNK = 8192 };

    explicit CXParserContext(void *pCompilerService = nullptr);
    virtual ~CXParserContext();
    CXParserContext(const CXParserContext &) = delete;
    CXParserContext &operator=(const CXParserContext &) = delete;

    /* ---- Services of the compiler service object --------------------------------------- */
    void SetKeywordTable(const void *pTable, PFN_RESERVED_CODE pfn)
    {
        m_pKeywordTable = pTable;
        m_pfnReservedCode = pfn;
        m_reservedWords.FollowTable(pfn == ReservedWordCode ? pTable : nullptr);
    }
    void SetWordLists(CXWordLists *pLists) { m_pWordLists = pLists; }
    CXWordLists *pWordLists() const { return m_pWordLists; }
    int nReservedCode(const WCHAR *pszWord) const
    {
        return m_pfnReservedCode && m_pKeywordTable ? m_pfnReservedCode(m_pKeywordTable, pszWord) : 0;
    }
    /* The same for the scanner's words, answered from the memo of this parse's words when the
     * word was seen before (ReservedWordMemo.h). */
    int nScannedWordCode(const WCHAR *pszWord);
    /* The same for an ASCII word of n bytes, asked by its bytes (no widening when the memo
     * answers). */
    [[gnu::always_inline]] int nScannedAsciiWordCode(const char *pWord, size_t n)
    {
        int nCode = 0;
        if (n - 1 < CXReservedWordMemo::MAX_ASCII_BYTES && m_reservedWords.bFindAscii(pWord, n, &nCode))
            return nCode;
        return nLookUpAsciiWord(pWord, n);
    }
    /* Forgets the memo (a new source, a new table, a new parse). */
    void ForgetReservedWords() { m_reservedWords.Clear(); }
    void SetStoredWordLookup(PFN_RESERVED_WORD pfn) { m_pfnReservedWord = pfn; }
    /* The code of a reserved word and its stored form (the word itself without a stored-word
     * lookup); 0 for any other word. */
    int nReservedWord(const WCHAR *pszWord, const WCHAR **ppszStored) const
    {
        *ppszStored = nullptr;
        if (m_pfnReservedWord && m_pKeywordTable)
            return m_pfnReservedWord(m_pKeywordTable, pszWord, ppszStored);
        return nReservedCode(pszWord);
    }
    void *pCompilerService() const { return m_pCompilerService; }

    /* ---- Source ------------------------------------------------------------------------ */
    /* A memory provider over n characters of the text behind the marker line (or none), CR LF
     * after them when bAppendLineEnd; restarts the scanner's input.  0 when the heap refuses. */
    int SetSourceText(const WCHAR *pszText, int n, const WCHAR *pszMarker, bool bAppendLineEnd = false);
    /* Takes over a provider (deleting the previous one) and restarts the input. */
    void SetProvider(IXTextProvider *pProvider);
    IXTextProvider *pProvider() const { return m_pProvider; }
    /* The input operation: forwards to the provider; 0 at the end or without one. */
    int ReadInput(char *pBuffer, int nMax);

    /* ---- Scanner (Scanner.l) ------------------------------------------------------------ */
    /* The next token code (0 at the end of the input or when the context failed); virtual so
     * that a test can feed the parser codes no scanner makes. */
    virtual int Scan();
    /* Scan's own work, inline: the parser's loop calls it directly for a context of this very
     * class (no test's override to honour), without the virtual call and a frame of its own. */
    int ScanToken()
    {
        if (bFailed() || !bEnsureScanner())
            return nScanFailed();
        int nCode = 0;
        try {
            nCode = ScannerLex(m_pScanner);
        } catch (const STScannerFatal &) {
            /* A fatal scanner error (its buffer refused): the scanner state is not to be trusted
             * any more; the parse ends as failed. */
            SetFailed();
            return 0;
        }
        return bFailed() ? nScanFailed() : nCode;
    }
    /* The end of a failed parse (0, the context failed): a tree that reached its limit is
     * reported as a statement too complex to analyse, at the token where it did, before the
     * end of input the parser now reads makes an error of its own. */
    int nScanFailed();
    void ResetWordContext() { m_dwWordContext = 1; }
    /* Line counter 1, position (1, 1, 0, 0), a line just started. */
    void ResetLinePosition();
    /* Run when a parse starts. */
    void ResetSourcePosition();
    /* The text of the token just scanned (valid until the next Scan) and its byte length. */
    const char *pszTokenText() const { return m_pszTokenText; }
    size_t nTokenLength() const { return m_nTokenLength; }
    /* The current token record: positions (clamped), kind = the last token code; the
     * template every token node is copied from.  The node's builder reads the four positions
     * at once, right after this: they are written with one store, which the processor forwards
     * to that read, where four narrow stores made it wait for them to reach the cache. */
    const CLeaf *pTokenTemplate()
    {
        static_assert(offsetof(CLeaf, wFirstLine) == 0 && offsetof(CLeaf, wLastLine) == 2 &&
                          offsetof(CLeaf, wFirstColumn) == 4 && offsetof(CLeaf, wLastColumn) == 6 &&
                          __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                      "the positions lie together, in this order, the first in the low bytes");
        const STSpan &span = m_stSpan;
        uint64_t uPositions = 0;
        if ((span.dwFirstLine | span.dwLastLine | span.dwFirstColumn | span.dwLastColumn) <= 0xFFFF) {
            /* No position needs clamping (nearly always): one test instead of four. */
            uPositions = uint64_t(span.dwFirstLine) | uint64_t(span.dwLastLine) << 16 |
                         uint64_t(span.dwFirstColumn) << 32 | uint64_t(span.dwLastColumn) << 48;
        } else {
            uPositions = uint64_t(wClampPosition(span.dwFirstLine)) | uint64_t(wClampPosition(span.dwLastLine)) << 16 |
                         uint64_t(wClampPosition(span.dwFirstColumn)) << 32 |
                         uint64_t(wClampPosition(span.dwLastColumn)) << 48;
        }
        std::memcpy(&m_stTemplate, &uPositions, sizeof uPositions);
        m_stTemplate.dwKind = DWORD(m_nLastToken);
        return &m_stTemplate;
    }

    /* ---- Parser -------------------------------------------------------------------------- */
    /* Parses the source to its end (Parser.h): 0 accepted, 1 abandoned, 2 stack overflow. */
    virtual int Parse();
    CNod *pRoot() const { return m_pRoot; }
    void SetRoot(CNod *pRoot) { m_pRoot = pRoot; }
    /* Where the scanner stores a token's node and location (the parser's lookahead records;
     * the context's own records until a parser points them elsewhere). */
    void SetValueSlots(CNod **ppValue, STTokenLocation *pLocation)
    {
        m_ppValue = ppValue ? ppValue : &m_pOwnValue;
        m_pLocation = pLocation ? pLocation : &m_stOwnLocation;
    }
    CNod *pTokenValue() const { return *m_ppValue; }
    const STTokenLocation &TokenLocation() const { return *m_pLocation; }

    void PushBlock(const STTokenLocation &location, DWORD dwKind);
    void PopBlock();
    const STBlockRecord *pTopBlock() const { return m_pTopBlock; }
    DWORD nBlockDepth() const { return m_nBlockDepth; }

    CXTreeStore &Store() { return m_store; }
    /* The context's failure lies in its store, beside the store's own (one read for both). */
    bool bFailed() const { return m_store.bStoreOrHolderFailed(); }
    void SetFailed() { m_store.SetHolderFailed(); }

    /* ---- Scanner internals the generated code and the helpers use -------------------------- */
    /* The steps of a match through flex: its text is the nKept bytes that earlier matches kept
     * (yymore) followed by its own.  The span's columns count the whole text's UTF-16 units;
     * those of a kept text are carried from the match that kept it (MeasuredUnits), so that a
     * quoted text grown a byte at a time costs time linear in its length. */
    void UserAction(const char *pText, size_t nLength, size_t nKept = 0);
    /* UserAction's parts, for the matches the scanner's fast path takes without flex (a blank,
     * a plain ASCII word): the count-down steps every match takes, and the span moved over a
     * text of n UTF-16 units (the last token code cleared). */
    void TakeCountDownSteps()
    {
        if ((m_nRealCountDown | m_nStringCountDown | m_nPlusCountDown) == 0) {
            /* Nothing counts down (nearly always): no step to take. */
            m_bStringStepTaken = m_bPlusStepTaken = false;
            return;
        }
        if (m_nRealCountDown > 0)
            m_nRealCountDown--;
        m_bStringStepTaken = m_nStringCountDown > 0;
        if (m_bStringStepTaken)
            m_nStringCountDown--;
        m_bPlusStepTaken = m_nPlusCountDown > 0;
        if (m_bPlusStepTaken)
            m_nPlusCountDown--;
    }
    /* Whether the next match's steps are the plain ones: no count-down running, not at a line's
     * start or just after a text block, not inside a quoted text.  The span then moves on by
     * the match's units on the current line and the steps taken are none. */
    bool bPlainStep() const
    {
        return !(m_bTextBlockJustEnded | m_bLineJustStarted | m_bInsideQuotedText) &&
               (m_nRealCountDown | m_nStringCountDown | m_nPlusCountDown) == 0;
    }
    /* The steps of a match of n units when bPlainStep() holds (TakeCountDownSteps and
     * AdvanceSpan reduced to what they then do). */
    void TakePlainStep(DWORD nUnits)
    {
        m_bStringStepTaken = m_bPlusStepTaken = false;
        m_stSpan.dwFirstLine = m_stSpan.dwLastLine = m_dwLineCounter - 1;
        m_stSpan.dwFirstColumn = m_stSpan.dwLastColumn + 1;
        m_stSpan.dwLastColumn += nUnits;
        m_nLastToken = 0;
    }
    void AdvanceSpan(DWORD nUnits)
    {
        if (m_bTextBlockJustEnded) {
            m_stSpan.dwFirstLine = m_stSpan.dwLastLine;
            m_stSpan.dwFirstColumn = 0;
            m_stSpan.dwLastColumn = 1;
            m_bTextBlockJustEnded = false;
        } else if (m_bLineJustStarted) {
            m_stSpan.dwFirstLine = m_stSpan.dwLastLine = m_dwLineCounter - 1;
            m_stSpan.dwFirstColumn = 0;
            m_stSpan.dwLastColumn = nUnits - 1;
            m_bLineJustStarted = false;
        } else {
            m_stSpan.dwFirstLine = m_stSpan.dwLastLine = m_dwLineCounter - 1;
            if (!m_bInsideQuotedText) {
                m_stSpan.dwFirstColumn = m_stSpan.dwLastColumn + 1;
                m_stSpan.dwLastColumn += nUnits;
            } else {
                m_stSpan.dwLastColumn = m_stSpan.dwFirstColumn + nUnits - 1;
            }
        }
        m_nLastToken = 0;
    }
    /* A copy of the n bytes of kept text that the scanner's buffer holds when the input ends,
     * its first two bytes taken from the current text (see EndOfInputText in Scanner.l); null
     * when the heap refuses. */
    const char *KeepEndText(const char *pBuffer, size_t n);
    /* Inline: the scanner's fast path takes most line ends, and a call there would make it
     * save registers for every token. */
    void CountNewLine()
    {
        m_dwLastLineEndLine = m_dwLineCounter > 0 ? m_dwLineCounter - 1 : 0;
        m_dwLineCounter++;
        m_stSpan = STSpan{m_dwLineCounter, m_dwLineCounter, 0, 0};
        m_bLineJustStarted = true;
        m_dwWordContext = 1;
    }
    void ReportError(const char *pszText);
    /* Records a returned token: the location record, the last token code. */
    int Token(int nCode)
    {
        m_nLastToken = nCode;
        /* The scanner's line once the token is read: a line end already stands on the next
         * line (which may be the empty one the driver adds), and a comment swallows the blank
         * lines after it, so neither counts; any other token there would get a line no record
         * holds. */
        if (m_dwLineCounter > LAST_RECORDED_LINE + 1)
            NoteTokenPastLastRecord(nCode);
        WriteTokenLocation(m_pLocation);
        return nCode;
    }
    /* The span and the text into the record, the stamp kept.  The parser's shift copies the
     * record at once, in two 16-byte halves: written field by field, the halves' loads span
     * several stores still in flight, which cannot be forwarded to them, and each shift waited
     * for the stores to reach the cache.  Each half is therefore built in a register and stored
     * whole. */
    void WriteTokenLocation(STTokenLocation *pLocation) const
    {
#if defined(__SSE2__)
        static_assert(offsetof(STTokenLocation, dwStamp) == 0 && offsetof(STTokenLocation, dwLastLine) == 12 &&
                          offsetof(STTokenLocation, dwLastColumn) == 16 && offsetof(STTokenLocation, pszText) == 24 &&
                          sizeof(STTokenLocation) == 32,
                      "the record is written as two halves of 16 bytes");
        const __m128i first = _mm_set_epi32(int(m_stSpan.dwLastLine), int(m_stSpan.dwFirstColumn),
                                            int(m_stSpan.dwFirstLine), int(pLocation->dwStamp));
        const __m128i last = _mm_set_epi64x(int64_t(reinterpret_cast<uintptr_t>(m_pszTokenText)),
                                            int64_t(m_stSpan.dwLastColumn));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pLocation), first);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pLocation) + 1, last);
#else
        pLocation->dwFirstLine = m_stSpan.dwFirstLine;
        pLocation->dwFirstColumn = m_stSpan.dwFirstColumn;
        pLocation->dwLastLine = m_stSpan.dwLastLine;
        pLocation->dwLastColumn = m_stSpan.dwLastColumn;
        pLocation->pszText = m_pszTokenText;
#endif
    }
    void NoteTokenPastLastRecord(int nCode);
    /* Stores a token node of the given text in the semantic value. */
    void StoreNode(CNod *pNode) { *m_ppValue = pNode; }

    /* ---- State (fields the grammar's actions, the scanner and the reporting share) ------ */
    DWORD m_dwLineCounter = 1;
    /* Bytes of source text the scanner has read (an included source's share of its
     * compilation's budget, IncludedSource.cpp). */
    uint64_t m_nBytesRead = 0;
    STSpan m_stSpan = {1, 1, 0, 0};
    int m_nLastToken = 0;
    bool m_bLineJustStarted = false;
    bool m_bTextBlockJustEnded = false;
    STSpan m_stTextBlockStart = {0, 0, 0, 0};
    char m_achComment[COMMENT_CAPACITY + 1] = {};
    DWORD m_dwWordContext = 1;
    bool m_bInsideQuotedText = false;
    bool m_bAtTextBlockLineStart = false;
    DWORD m_dwPreviousStatementLine = 0;
    DWORD m_dwCurrentStatementLine = 1;
    bool m_bColonNamesAllowed = true;
    /* A unit marker has been read and the grammar has not yet taken the line end after it
     * (ResetLinePosition clears it). */
    bool m_bMarkerLineOpen = false;
    DWORD m_dwTargetValue = 0;
    bool m_bEndOfInput = false;
    bool m_bStringsSpanLines = false;
    bool m_bInOtherCase = false;
    bool m_bKeywordsOn = true;
    bool m_bTypeWordsAfterType = false;
    bool m_bCjkTypeWordNext = false;
    /* The eight flags under which a word may be a context word (IdentifierClass.cpp), side by
     * side and in this order, so that an ASCII word asks whether any is set with one read of
     * the eight bytes (bAnyContextWordFlag); a test pins the layout. */
    bool m_bTypeContext = false;
    bool m_bTargetContext = false;
    bool m_bErrorWordContext = false;
    bool m_bAfterIf = false;
    bool m_bAfterInherits = false;
    bool m_bAfterFor = false;
    bool m_bAfterForAll = false;
    bool m_bForEachContext = false;
    bool bAnyContextWordFlag() const
    {
        uint64_t u = 0;
        std::memcpy(&u, &m_bTypeContext, sizeof u);
        return u != 0;
    }
    int m_nRealCountDown = 0;
    bool m_bErrorReported = false;
    void *m_pMessageReceiver = nullptr;
    bool m_bQuoteError = false;
    DWORD m_nTextBlockTabs = 0;
    bool m_bCountingTabs = false;
    int m_nStringCountDown = 0;
    STSpan m_stStringStart = {0, 0, 0, 0};
    int m_nPlusCountDown = 0;
    bool m_bPlusCountingOn = false;
    int m_nPlusCounter = 0;
    int m_nLastWord = -1;
    /* Whether the last parse's tree may hold an expression of more than SHALLOW_EXPRESSION_NODES
     * nodes (Parser.h): set until a parse by the context's own scanner finds every expression
     * within it, so that a tree made any other way keeps the compile's walk for the nesting
     * limit.  The store's node count at the parse's last statement-level reduction. */
    bool m_bMayHoldTallExpression = true;
    DWORD m_nNodesAtStatement = 0;
    /* The text of the first error reported in a parse (kept beside its message). */
    char m_szFirstError[64] = {};
    /* Pending lexical errors (taken first when an error is reported at the end of the input or
     * at a closing word) and their reporting state. */
    enum : DWORD { PENDING_CAPACITY = 8 };
    STPendingLexicalError m_aPending[PENDING_CAPACITY] = {};
    DWORD m_nPending = 0;
    bool m_bPendingErrorsApply = false;
    DWORD m_nOpenConstructs = 0;
    STSpan m_stOpenConstruct = {0, 0, 0, 0};
    DWORD m_dwLastLineEndLine = 0; /* the line the last line end closed */
    void AddPendingError(DWORD dwLine, DWORD dwFirstColumn, DWORD dwLastColumn, DWORD dwKind)
    {
        if (m_nPending < PENDING_CAPACITY)
            m_aPending[m_nPending++] = STPendingLexicalError{dwLine, dwFirstColumn, dwLastColumn, dwKind};
    }

    /* The generated scanner's state (yyscan_t) and its input bookkeeping. */
    void *m_pScanner = nullptr;
    const char *m_pszTokenText = "";
    size_t m_nTokenLength = 0;
    bool m_bPlusStepTaken = false;   /* UserAction lowered the plus count-down */
    bool m_bStringStepTaken = false; /* ... and the string count-down */
    char m_achTextStart[2] = {};     /* the first bytes of the current (kept) text */
    /* What the last flex match measured of its text (MeasuredUnits): its length in bytes, and
     * the units of its first m_nMeasuredSafe bytes, a prefix that ends before any unfinished
     * UTF-8 sequence at the text's end (whose units the bytes after it may change). */
    size_t m_nMeasuredBytes = 0;
    size_t m_nMeasuredSafe = 0;
    size_t m_nMeasuredSafeUnits = 0;
    /* Every match through flex, none through the scanner's fast path (Scanner.l): the tests
     * compare the two ways. */
    bool m_bFastPathOff = false;
    char *m_pszEndText = nullptr;

private:
    /* The UTF-16 units of a match's text of n bytes whose first nKept bytes are kept text. */
    size_t MeasuredUnits(const char *pText, size_t n, size_t nKept);
    void ReleaseParserResources();
    void FreeSpareBlocks();
    /* nScannedAsciiWordCode when the memo does not answer. */
    int nLookUpAsciiWord(const char *pWord, size_t n);
    bool bEnsureScanner()
    {
        return m_pScanner || bCreateScanner();
    }
    bool bCreateScanner();

    void *m_pCompilerService;
    const void *m_pKeywordTable = nullptr;
    PFN_RESERVED_CODE m_pfnReservedCode = nullptr;
    PFN_RESERVED_WORD m_pfnReservedWord = nullptr;
    CXReservedWordMemo m_reservedWords;
    CXWordLists *m_pWordLists = nullptr;
    IXTextProvider *m_pProvider = nullptr;
    CXTreeStore m_store;
    CLeaf m_stTemplate = {};
    CNod *m_pRoot = nullptr;
    CNod *m_pOwnValue = nullptr;
    STTokenLocation m_stOwnLocation = {};
    CNod **m_ppValue = &m_pOwnValue;
    STTokenLocation *m_pLocation = &m_stOwnLocation;
    STBlockRecord *m_pTopBlock = nullptr;
    DWORD m_nBlockDepth = 0;
    STBlockRecord *m_pSpareBlocks = nullptr; /* popped, kept for the next push (PushBlock) */
};

class IXCompileMessage;

/* The parser's and the scanner's error report (SyntaxError.cpp): the first call of a parse makes
 * its message (an unclosed block first taken off the block stack when the error lies at the end
 * of the input or at a closing word), attaches it and sets bErrorReported; later calls do nothing. */
void ParserErrorCallback(CXParserContext *pContext, const char *pszText);
/* The message of an error text at the current token, or null (none made: no service object,
 * no message factory, or the heap refused). */
IXCompileMessage *ReportSyntaxError(CXParserContext *pContext, const char *pszText);
/* Hands a message to the context's message slot when it has one (an occupied slot makes the
 * factory delete the message), else to the compile messages.  Nothing for null. */
void AttachSyntaxMessage(CXParserContext *pContext, IXCompileMessage *pMessage);
/* Message 1 with the current token's text at its position: a literal that makes no constant. */
void ReportLiteralError(CXParserContext *pContext);
/* Message 5 (the source is too large to be analysed) at the current token, unless the parse has
 * reported an error already: a token lies past LAST_RECORDED_LINE. */
void ReportLinePastLastRecord(CXParserContext *pContext);

#endif /* KP_COMPILER_PARSERCONTEXT_H */
