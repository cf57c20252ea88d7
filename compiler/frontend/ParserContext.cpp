/*
 * The parser context: construction and teardown, source, position bookkeeping, the block
 * stack and the error report (see ParserContext.h).
 */
#include "frontend/ParserContext.h"

#include "KeptMemory.h"
#include "frontend/Parser.h"
#include "frontend/ScannerActions.h"
#include "frontend/TokenCodes.h"
#include "frontend/Utf8Units.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

CXParserContext::CXParserContext(void *pCompilerService) : m_pCompilerService(pCompilerService)
{
}

CXParserContext::~CXParserContext()
{
    while (m_pTopBlock)
        PopBlock();
    FreeSpareBlocks();
    ReleaseParserResources();
}

void CXParserContext::ReleaseParserResources()
{
    m_store.Free();
    m_pRoot = nullptr;
    delete m_pProvider;
    m_pProvider = nullptr;
    std::free(m_stTemplate.pszText);
    m_stTemplate.pszText = nullptr;
    m_store.ReleaseBlocks();
    ScannerDestroy(m_pScanner);
    m_pScanner = nullptr;
    std::free(m_pszEndText);
    m_pszEndText = nullptr;
}

/* ---- Source ---------------------------------------------------------------------------------- */

void CXParserContext::SetProvider(IXTextProvider *pProvider)
{
    delete m_pProvider;
    m_pProvider = pProvider;
    /* A new source restarts the input: the scanner is made afresh at the next Scan. */
    ScannerDestroy(m_pScanner);
    m_pScanner = nullptr;
    m_reservedWords.Clear();
    m_bEndOfInput = false;
    m_bMarkerLineOpen = false;
    m_pszTokenText = "";
    m_nTokenLength = 0;
}

int CXParserContext::SetSourceText(const WCHAR *pszText, int n, const WCHAR *pszMarker, bool bAppendLineEnd)
{
    CXMemoryTextProvider *pProvider = new (std::nothrow) CXMemoryTextProvider;
    if (!pProvider || !pProvider->Set(pszText, n, pszMarker, bAppendLineEnd)) {
        delete pProvider;
        SetFailed();
        return 0;
    }
    SetProvider(pProvider);
    return 1;
}

int CXParserContext::ReadInput(char *pBuffer, int nMax)
{
    if (!m_pProvider || nMax <= 0)
        return 0;
    const int n = m_pProvider->Read(pBuffer, nMax);
    if (n <= 0 || n > nMax)
        return 0;
    m_nBytesRead += uint64_t(n);
    return n;
}

int CXParserContext::nScannedWordCode(const WCHAR *pszWord)
{
    if (!m_pfnReservedCode || !m_pKeywordTable)
        return 0;
    const size_t n = std::char_traits<char16_t>::length(pszWord);
    const uint32_t nHash = CXReservedWordMemo::nHash(pszWord, n);
    int nCode = 0;
    if (m_reservedWords.bFind(pszWord, n, nHash, &nCode))
        return nCode;
    nCode = m_pfnReservedCode(m_pKeywordTable, pszWord);
    m_reservedWords.Add(pszWord, n, nHash, nCode);
    return nCode;
}

int CXParserContext::nLookUpAsciiWord(const char *pWord, size_t n)
{
    if (!m_pfnReservedCode || !m_pKeywordTable)
        return 0;
    int nCode = 0;
    enum { LOCAL_UNITS = 64 };
    WCHAR szLocal[LOCAL_UNITS + 1];
    WCHAR *pszWide = n <= LOCAL_UNITS ? szLocal : static_cast<WCHAR *>(std::malloc((n + 1) * sizeof(WCHAR)));
    if (!pszWide) {
        SetFailed();
        return 0;
    }
    for (size_t i = 0; i < n; i++)
        pszWide[i] = WCHAR(static_cast<unsigned char>(pWord[i]));
    pszWide[n] = 0;
    if (n > CXReservedWordMemo::MAX_ASCII_BYTES) {
        /* Too long for the byte table: the memo of texts may still hold it. */
        nCode = nScannedWordCode(pszWide);
    } else {
        nCode = m_pfnReservedCode(m_pKeywordTable, pszWide);
        m_reservedWords.AddAscii(pWord, n, nCode);
    }
    if (pszWide != szLocal)
        std::free(pszWide);
    return nCode;
}

/* ---- Scanner state ---------------------------------------------------------------------------- */

bool CXParserContext::bCreateScanner()
{
    return ScannerCreate(this, &m_pScanner) != 0;
}

int CXParserContext::Scan()
{
    return ScanToken();
}

void CXParserContext::ResetLinePosition()
{
    m_bMarkerLineOpen = false;
    m_dwLineCounter = 1;
    m_stSpan = STSpan{1, 1, 0, 0};
    m_bLineJustStarted = true;
    m_bTextBlockJustEnded = false;
}

void CXParserContext::ResetSourcePosition()
{
    m_dwLineCounter = 1;
    m_stSpan = STSpan{1, 1, 0, 0};
}

void CXParserContext::UserAction(const char *pText, size_t nLength, size_t nKept)
{
    TakeCountDownSteps();
    m_achTextStart[0] = nLength > 0 ? pText[0] : 0;
    m_achTextStart[1] = nLength > 1 ? pText[1] : 0;
    AdvanceSpan(DWORD(MeasuredUnits(pText, nLength, nKept)));
}

/* A quoted text is matched a byte or a doubled quote at a time, each match's text the whole text
 * so far: measured afresh at every match, a text of n bytes cost n * n / 2.  The kept bytes are
 * the previous match's whole text (unless an action gave some back, which the lengths show:
 * then the text is measured whole), so only the new bytes are measured, from the last point up
 * to which the count cannot change.  The UTF-8 decoder steps onto every byte that can begin a
 * sequence and reads nothing before its step, so units counted up to such a byte and from it on
 * add up to the units of the whole: the point is the text's end, or the lead byte of an
 * unfinished sequence there. */
size_t CXParserContext::MeasuredUnits(const char *pText, size_t n, size_t nKept)
{
    size_t nFrom = 0;
    size_t nUnits = 0;
    if (nKept != 0 && nKept == m_nMeasuredBytes && nKept <= n && m_nMeasuredSafe <= nKept) {
        nFrom = m_nMeasuredSafe;
        nUnits = m_nMeasuredSafeUnits;
    }
    size_t nSafe = n;
    for (size_t k = 1; k <= 3 && k <= n - nFrom; ++k) {
        const BYTE b = static_cast<BYTE>(pText[n - k]);
        if (b < 0x80)
            break;
        if (b >= 0xC0) {
            if (size_t(nUtf8LeadLength(b)) > k)
                nSafe = n - k;
            break;
        }
    }
    nUnits += nUtf16Units(pText + nFrom, nSafe - nFrom);
    m_nMeasuredBytes = n;
    m_nMeasuredSafe = nSafe;
    m_nMeasuredSafeUnits = nUnits;
    return nSafe == n ? nUnits : nUnits + nUtf16Units(pText + nSafe, n - nSafe);
}

const char *CXParserContext::KeepEndText(const char *pBuffer, size_t n)
{
    std::free(m_pszEndText);
    m_pszEndText = static_cast<char *>(std::malloc(n + 1));
    if (!m_pszEndText) {
        SetFailed();
        return nullptr;
    }
    std::memcpy(m_pszEndText, m_achTextStart, n < 2 ? n : 2);
    if (n > 2)
        std::memcpy(m_pszEndText + 2, pBuffer + 2, n - 2);
    m_pszEndText[n] = 0;
    return m_pszEndText;
}

void CXParserContext::ReportError(const char *pszText)
{
    ParserErrorCallback(this, pszText);
}

int CXParserContext::nScanFailed()
{
    if (m_store.bPastTreeLimit())
        ReportError(PARSE_ERROR_TREE_LIMIT);
    SetFailed();
    return 0;
}

void CXParserContext::NoteTokenPastLastRecord(int nCode)
{
    if (!m_bErrorReported && nCode != tok::EOL && nCode != tok::COMMENT)
        ReportLinePastLastRecord(this);
}

/* ---- Parser ----------------------------------------------------------------------------------- */

int CXParserContext::Parse()
{
    return ParseZezad(this);
}

/* A block is opened and closed for every compound statement: a record popped is kept for the
 * next push (a parse then allocates as many as its deepest nesting), poisoned while kept. */
void CXParserContext::PushBlock(const STTokenLocation &location, DWORD dwKind)
{
    STBlockRecord *pRecord = m_pSpareBlocks;
    if (pRecord) {
        TakeUnpoisoned(pRecord, sizeof(STBlockRecord));
        m_pSpareBlocks = pRecord->pBelow;
    } else {
        pRecord = static_cast<STBlockRecord *>(std::malloc(sizeof(STBlockRecord)));
        if (!pRecord) {
            SetFailed();
            return;
        }
    }
    pRecord->pBelow = m_pTopBlock;
    pRecord->stLocation = location;
    pRecord->dwKind = dwKind;
    m_pTopBlock = pRecord;
    m_nBlockDepth++;
}

void CXParserContext::PopBlock()
{
    if (!m_pTopBlock)
        return;
    STBlockRecord *pRecord = m_pTopBlock;
    m_pTopBlock = pRecord->pBelow;
    pRecord->pBelow = m_pSpareBlocks;
    m_pSpareBlocks = pRecord;
    KeepPoisoned(pRecord, sizeof(STBlockRecord));
    m_nBlockDepth--;
}

void CXParserContext::FreeSpareBlocks()
{
    while (STBlockRecord *pRecord = m_pSpareBlocks) {
        TakeUnpoisoned(pRecord, sizeof(STBlockRecord));
        m_pSpareBlocks = pRecord->pBelow;
        std::free(pRecord);
    }
}

