/*
 * The parser context: construction and teardown, source, position bookkeeping, the block
 * stack and the error report (see ParserContext.h).
 */
#include "frontend/ParserContext.h"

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
    m_pszTokenText = "";
    m_nTokenLength = 0;
}

int CXParserContext::SetSourceText(const WCHAR *pszText, int n, const WCHAR *pszMarker)
{
    CXMemoryTextProvider *pProvider = new (std::nothrow) CXMemoryTextProvider;
    if (!pProvider || !pProvider->Set(pszText, n, pszMarker)) {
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
    return n > 0 && n <= nMax ? n : 0;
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

/* ---- Scanner state ---------------------------------------------------------------------------- */

bool CXParserContext::bEnsureScanner()
{
    if (m_pScanner)
        return true;
    return ScannerCreate(this, &m_pScanner) != 0;
}

int CXParserContext::Scan()
{
    if (bFailed() || !bEnsureScanner()) {
        m_bFailed = true;
        return 0;
    }
    int nCode = 0;
    try {
        nCode = ScannerLex(m_pScanner);
    } catch (const STScannerFatal &) {
        /* A fatal scanner error (its buffer refused): the scanner state is not to be trusted
         * any more; the parse ends as failed. */
        m_bFailed = true;
        return 0;
    }
    return bFailed() ? 0 : nCode;
}

void CXParserContext::ResetLinePosition()
{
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

const CLeaf *CXParserContext::pTokenTemplate()
{
    m_stTemplate.wFirstLine = wClampPosition(m_stSpan.dwFirstLine);
    m_stTemplate.wLastLine = wClampPosition(m_stSpan.dwLastLine);
    m_stTemplate.wFirstColumn = wClampPosition(m_stSpan.dwFirstColumn);
    m_stTemplate.wLastColumn = wClampPosition(m_stSpan.dwLastColumn);
    m_stTemplate.dwKind = DWORD(m_nLastToken);
    return &m_stTemplate;
}

void CXParserContext::UserAction(const char *pText, size_t nLength)
{
    if (m_nRealCountDown > 0)
        m_nRealCountDown--;
    m_bStringStepTaken = m_nStringCountDown > 0;
    if (m_bStringStepTaken)
        m_nStringCountDown--;
    m_bPlusStepTaken = m_nPlusCountDown > 0;
    if (m_bPlusStepTaken)
        m_nPlusCountDown--;
    m_achTextStart[0] = nLength > 0 ? pText[0] : 0;
    m_achTextStart[1] = nLength > 1 ? pText[1] : 0;
    /* Columns count UTF-16 units: a byte each while the text is ASCII, as it mostly is. */
    size_t nAscii = 0;
    while (nAscii < nLength && static_cast<unsigned char>(pText[nAscii]) < 0x80)
        nAscii++;
    const DWORD nUnits = DWORD(nAscii == nLength ? nLength : nUtf16Units(pText, nLength));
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

void CXParserContext::CountNewLine()
{
    m_dwLastLineEndLine = m_dwLineCounter > 0 ? m_dwLineCounter - 1 : 0;
    m_dwLineCounter++;
    m_stSpan = STSpan{m_dwLineCounter, m_dwLineCounter, 0, 0};
    m_bLineJustStarted = true;
    m_dwWordContext = 1;
}

void CXParserContext::ReportError(const char *pszText)
{
    ParserErrorCallback(this, pszText);
}

int CXParserContext::Token(int nCode)
{
    m_nLastToken = nCode;
    /* The scanner's line once the token is read: a line end already stands on the next line
     * (which may be the empty one the driver adds), and a comment swallows the blank lines
     * after it, so neither counts; any other token there would get a line no record holds. */
    if (m_dwLineCounter > LAST_RECORDED_LINE + 1 && !m_bErrorReported && nCode != tok::EOL &&
        nCode != tok::COMMENT)
        ReportLinePastLastRecord(this);
    m_pLocation->dwFirstLine = m_stSpan.dwFirstLine;
    m_pLocation->dwFirstColumn = m_stSpan.dwFirstColumn;
    m_pLocation->dwLastLine = m_stSpan.dwLastLine;
    m_pLocation->dwLastColumn = m_stSpan.dwLastColumn;
    m_pLocation->pszText = m_pszTokenText;
    return nCode;
}

/* ---- Parser ----------------------------------------------------------------------------------- */

int CXParserContext::Parse()
{
    return ParseZezad(this);
}

void CXParserContext::PushBlock(const STTokenLocation &location, DWORD dwKind)
{
    STBlockRecord *pRecord = static_cast<STBlockRecord *>(std::malloc(sizeof(STBlockRecord)));
    if (!pRecord) {
        SetFailed();
        return;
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
    std::free(pRecord);
    m_nBlockDepth--;
}

