/*
 * Keyword word lists and the editor's word services (see WordList.h).
 */
#include "frontend/WordList.h"

#include "frontend/CharClasses.h"
#include "frontend/Utf8Units.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Splits text written without blanks into listed words, and uses that to colour editor lines and
// to register element names. A list maps a first character to a chain of entries, longest first,
// and FindWordAt picks the first entry that fits both the text and the current context. ScanWords
// builds on it, and the context it moves on must be passed to the next call, because it decides
// which words count there. SegmentLine and KeywordLengthAt try the user words before the keywords,
// so a registered name stays whole. AddUserWord tests names against the keyword list, so Build has
// to run before names are registered.
struct STKeywordWord {
    const WCHAR *pszText;
    int nToken;
    DWORD dwRules;
    DWORD dwContexts;
    DWORD dwNextContext;
};

/* The keyword word list in the order it is built: the first word always, the others with the
 * Chinese-keyword flag.  Context bits: 1 at the start of an instruction, 2 after 定义, 4 in a
 * type, 8 after 当发生, 16 after 对于 and its phrases, 32 inside a FOR EACH phrase.  The
 * second 已读 (560) stands behind the first and is never found. */
const STKeywordWord gastKeywordWords[] = {
    {u"外部代码", 395, 0, 0, 0},
    {u"外部定义", 394, 0, 0, 0},
    {u"定义", 523, 0, 1, 2},
    {u"是", 542, 0, 1, 4},
    {u"为", 527, 0, 2, 4},
    {u"一个", 358, 0, 4, 0},
    {u"变量", 398, 0, 4, 0},
    {u"结束", 317, 2, 0, 0},
    {u"定义常量", 366, 0, 0, 0},
    {u"局部", 362, 0, 0, 0},
    {u"全局", 361, 0, 0, 0},
    {u"公有", 363, 0, 0, 0},
    {u"公有只读", 543, 0, 0, 0},
    {u"保护", 365, 0, 0, 0},
    {u"保护只读", 544, 0, 0, 0},
    {u"私有", 364, 0, 0, 0},
    {u"虚拟", 381, 0, 0, 0},
    {u"系统", 492, 0, 0, 0},
    {u"无符号", 320, 0, 0, 0},
    {u"长度是", 525, 0, 0, 0},
    {u"补全空格", 526, 0, 0, 0},
    {u"对象型", 576, 0, 4, 0},
    {u"对象引用型", 583, 0, 4, 0},
    {u"引用型", 582, 0, 4, 0},
    {u"构成变量", 360, 0, 0, 0},
    {u"继承自", 382, 0, 0, 0},
    {u"的", 528, 0, 4, 0},
    {u"ASCIIZ", 341, 0, 4, 0},
    {u"Pascal", 342, 0, 4, 0},
    {u"UNICODE", 463, 0, 4, 0},
    {u"ANSI", 464, 0, 4, 0},
    {u"Automation", 376, 0, 4, 0},
    {u"创建", 313, 0, 0, 0},
    {u"释放", 314, 0, 0, 0},
    {u"过程", 315, 1, 0, 0},
    {u"过程型", 577, 0, 4, 0},
    {u"构造函数", 309, 0, 0, 0},
    {u"析构函数", 310, 0, 0, 0},
    {u"返回", 581, 0, 0, 0},
    {u"发送回", 546, 0, 0, 0},
    {u"如果", 529, 0, 0, 0},
    {u"那么", 323, 0, 0, 0},
    {u"否则", 321, 0, 0, 0},
    {u"根据", 371, 0, 0, 0},
    {u"情况", 530, 0, 0, 0},
    {u"其他情况", 531, 0, 0, 0},
    {u"停止", 374, 0, 0, 0},
    {u"跳到", 329, 0, 0, 0},
    {u"循环", 532, 0, 0, 0},
    {u"直到", 537, 0, 0, 0},
    {u"只要", 533, 0, 0, 0},
    {u"执行", 407, 0, 0, 0},
    {u"对于", 539, 0, 1, 16},
    {u"最优直到", 497, 0, 0, 0},
    {u"间距", 383, 0, 0, 0},
    {u"最优间距", 498, 0, 0, 0},
    {u"每个", 548, 0, 16, 1},
    {u"每行", 547, 0, 16, 1},
    {u"中每一", 549, 0, 16, 32},
    {u"中的每一", 549, 0, 16, 32},
    {u"中每个", 550, 0, 16, 32},
    {u"中的每个", 550, 0, 16, 32},
    {u"行", 552, 0, 32, 1},
    {u"已选择", 553, 0, 32, 32},
    {u"子串", 554, 0, 32, 1},
    {u"位置", 561, 0, 32, 1},
    {u"中子串", 557, 0, 16, 16},
    {u"的每个", 551, 0, 16, 32},
    {u"中被", 555, 0, 16, 16},
    {u"分隔的每个", 556, 0, 16, 32},
    {u"元素", 558, 0, 32, 1},
    {u"已读", 559, 0, 32, 32},
    {u"已读", 560, 0, 32, 32},
    {u"满足", 410, 0, 0, 1},
    {u"从尾部", 562, 0, 32, 1},
    {u"跳出", 327, 0, 0, 0},
    {u"继续", 328, 0, 0, 0},
    {u"当发生", 535, 0, 1, 8},
    {u"异常", 534, 0, 8, 1},
    {u"当异常", 580, 0, 1, 1},
    {u"错误", 480, 0, 8, 1},
    {u"当有", 540, 0, 0, 0},
    {u"不", 354, 0, 0, 0},
    {u"并且", 352, 0, 0, 0},
    {u"最优并且", 455, 0, 0, 0},
    {u"或者", 353, 0, 0, 0},
    {u"最优或者", 456, 0, 0, 0},
    {u"存在于", 406, 0, 0, 0},
    {u"最优存在于", 459, 0, 0, 0},
    {u"等于", 565, 0, 0, 0},
    {u"约等于", 566, 0, 0, 0},
    {u"略等于", 567, 0, 0, 0},
    {u"不等于", 568, 0, 0, 0},
    {u"小于", 569, 0, 0, 0},
    {u"小于等于", 570, 0, 0, 0},
    {u"大于", 571, 0, 0, 0},
    {u"大于等于", 572, 0, 0, 0},
    {u"开始于", 573, 0, 0, 0},
    {u"约开始于", 574, 0, 0, 0},
    {u"略开始于", 575, 0, 0, 0},
    {u"取模", 380, 0, 0, 0},
    {u"左位移", 504, 0, 0, 0},
    {u"右位移", 505, 0, 0, 0},
};

// CharUpperW takes a pointer whose high part is zero as a single character and returns the
// converted character the same way, so no buffer is needed.
WCHAR wcUpper(WCHAR c)
{
    return WCHAR(reinterpret_cast<UINT_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(UINT_PTR(c)))));
}

WCHAR wcLower(WCHAR c)
{
    return WCHAR(reinterpret_cast<UINT_PTR>(CharLowerW(reinterpret_cast<LPWSTR>(UINT_PTR(c)))));
}

// Accepts the ASCII full stop, its full-width form and the ideographic full stop.
bool bIsPoint(WCHAR c)
{
    return c == u'.' || c == 0xFF0E || c == 0x3002;
}

/* The UTF-8 length of one UTF-16 unit as the scan's byte cursor advances (a pair's high half
 * carries the 4 bytes, its low half none). */
int cbUtf8Step(WCHAR c)
{
    // The surrogate tests must come before the final 3: a pair then adds 4 + 0 = 4 bytes, where
    // counting each half as an ordinary unit would give 6.
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c >= 0xD800 && c <= 0xDBFF)
        return 4;
    if (c >= 0xDC00 && c <= 0xDFFF)
        return 0;
    return 3;
}

// Tells where the cursor lies relative to a segment. For start 2 and length 3, cursor 1 gives 4
// (before it), 2 gives 3 (at its start), 3 or 4 gives 2 (inside), 5 gives 1 (at its end) and 6
// gives 0 (past it). The start is tested first, so an empty segment at the cursor answers 3.
int nCursorClass(int nStart, int nLength, int nCursor)
{
    const int nEnd = nStart + nLength;
    if (nStart == nCursor)
        return 3;
    if (nEnd == nCursor)
        return 1;
    if (nEnd < nCursor)
        return 0;
    if (nStart < nCursor)
        return 2;
    return 4;
}

// A null text counts as empty, which lets AddUserWord take a null name.
size_t nLength(const WCHAR *psz)
{
    return psz ? std::char_traits<char16_t>::length(psz) : 0;
}

} // namespace

/* ---- Word list ------------------------------------------------------------------------------- */

CXWordList::CXWordList(bool bOwnsTexts) : m_bOwnsTexts(bOwnsTexts)
{
}

CXWordList::~CXWordList()
{
    Clear();
}

// Each table value points to a separately allocated cell holding the chain's head, so the entries,
// then the cell, are freed while the table can still be walked. Only afterwards is the table
// reset, together with the key bits and counts that must agree with it.
void CXWordList::Clear()
{
    const STHashEntry *pEntries = m_table.GetEntries();
    for (DWORD i = 0; pEntries && i < m_table.GetEntryCapacity(); i++) {
        if (pEntries[i].dwPrev == HASH_ENTRY_FREE)
            continue;
        STWordEntry **ppHead = reinterpret_cast<STWordEntry **>(pEntries[i].value);
        for (STWordEntry *p = *ppHead; p;) {
            STWordEntry *pNext = p->pNext;
            // Null for a list that does not own its texts, which free accepts.
            std::free(p->pszOwned);
            std::free(p);
            p = pNext;
        }
        std::free(ppHead);
    }
    m_table.Reset(7, true);
    std::memset(m_abKeys, 0, sizeof(m_abKeys));
    m_bAsciiKey = false;
    m_nEntries = 0;
    m_nWords = 0;
}

// Stores one copy of the entry under one key. The table holds the address of the head cell, not
// the first entry, so a new entry can go in front without touching the table.
int CXWordList::AddWordUnderKey(WCHAR key, const STWordEntry &entry)
{
    const UINT_PTR uKey = key;
    UINT_PTR uValue = 0;
    STWordEntry **ppHead = nullptr;
    if (m_table.Find(&uKey, &uValue)) {
        ppHead = reinterpret_cast<STWordEntry **>(uValue);
    } else {
        ppHead = static_cast<STWordEntry **>(std::calloc(1, sizeof(STWordEntry *)));
        if (!ppHead)
            return 0;
        uValue = reinterpret_cast<UINT_PTR>(ppHead);
        if (!m_table.Insert(&uKey, &uValue)) {
            std::free(ppHead);
            return 0;
        }
    }
    // A failure from here on can leave an empty chain under the key; a later word with that key
    // reuses it and Clear frees it.
    STWordEntry *pEntry = static_cast<STWordEntry *>(std::malloc(sizeof(STWordEntry)));
    if (!pEntry)
        return 0;
    *pEntry = entry;
    if (m_bOwnsTexts) {
        // One more unit than the length, so the terminator is copied too.
        const size_t cb = (size_t(entry.nLength) + 1) * sizeof(WCHAR);
        pEntry->pszOwned = static_cast<WCHAR *>(std::malloc(cb));
        if (!pEntry->pszOwned) {
            std::free(pEntry);
            return 0;
        }
        std::memcpy(pEntry->pszOwned, entry.pszText, cb);
        pEntry->pszText = pEntry->pszOwned;
    }
    // The high 13 bits of the key choose the byte and the low 3 the bit: 定 (0x5B9A) sets bit 2 of
    // byte 2931. FindWordAt relies on this bit, so a stored entry without it would not be found.
    m_abKeys[key >> 3] = BYTE(m_abKeys[key >> 3] | (1u << (key & 7)));
    if (key < 0x80)
        m_bAsciiKey = true;
    /* In front of the first entry whose text is shorter: behind all of the same length. */
    STWordEntry **pp = ppHead;
    // Longest first makes 小于等于 win over 小于 on the same text. Stepping past equal lengths keeps the
    // order of adding, so of two entries with the same text and contexts the earlier one is found.
    while (*pp && (*pp)->nLength >= entry.nLength)
        pp = &(*pp)->pNext;
    pEntry->pNext = *pp;
    *pp = pEntry;
    m_nEntries++;
    return 1;
}

// An empty or null text answers 0, just as a heap failure does. If the second case form fails, the
// entry under the first stays in the list but the word is not counted.
int CXWordList::AddWord(const WCHAR *pszText, int nToken, DWORD dwRules, DWORD dwContexts, DWORD dwNextContext)
{
    if (!pszText || !pszText[0])
        return 0;
    STWordEntry entry = {};
    entry.pszText = pszText;
    entry.nLength = int(nLength(pszText));
    entry.cbUtf8 = int(nUtf8Bytes(pszText, size_t(entry.nLength)));
    entry.nToken = nToken;
    entry.dwRules = dwRules;
    entry.dwContexts = dwContexts;
    entry.dwNextContext = dwNextContext;
    // Lookup uses the character exactly as typed, so ASCIIZ has to be stored under both A and a.
    // Chinese characters have no case and are stored once.
    const WCHAR upper = wcUpper(pszText[0]);
    const WCHAR lower = wcLower(pszText[0]);
    if (!AddWordUnderKey(upper, entry))
        return 0;
    if (lower != upper && !AddWordUnderKey(lower, entry))
        return 0;
    m_nWords++;
    return 1;
}

const STWordEntry *CXWordList::FindWordAt(const WCHAR *pszText, int n, int nPosition, DWORD dwContext) const
{
    // The bit test spares the hash lookup for characters that start no listed word.
    if (nPosition >= n || !bMayStartWord(pszText[nPosition]))
        return nullptr;
    const UINT_PTR uKey = pszText[nPosition];
    UINT_PTR uValue = 0;
    if (!m_table.Find(&uKey, &uValue))
        return nullptr;
    for (const STWordEntry *p = *reinterpret_cast<STWordEntry **>(uValue); p; p = p->pNext) {
        // An entry longer than the remaining text cannot match, and skipping it keeps the
        // comparison inside the n characters.
        if (p->nLength > n - nPosition)
            continue;
        if (_wcsnicmp(p->pszText, pszText + nPosition, size_t(p->nLength)) != 0)
            continue;
        // A refused entry does not end the search, so a shorter one may still fit. At 的每个 in
        // context 4, the entry 的每个 (16) is passed over and 的 (4) is returned; in context 16 的每个
        // itself is.
        if (p->dwContexts == 0 || (p->dwContexts & dwContext) == dwContext)
            return p;
    }
    return nullptr;
}

// In context 1, 定义x answers 523 with length 2 and moves the context to 2, while x定义 answers 0 with
// length 1 and leaves the context alone. A point at the very start gives 0 with length 0, so
// callers must be ready for no progress.
int ScanWords(const CXWordList &list, int nMode, const WCHAR *pszText, int n, int *pnLength, DWORD *pdwContext,
              int *pcbUtf8)
{
    int i = 0;
    for (; i < n; i++) {
        const WCHAR c = pszText[i];
        if (!(nMode & SCANWORDS_THROUGH_POINTS) && bIsPoint(c))
            break;
        if (!list.bMayStartWord(c))
            continue;
        const STWordEntry *p = list.FindWordAt(pszText, n, i, *pdwContext);
        bool bAcceptable = p && (!(p->dwRules & WORDRULE_AT_START) || i == 0);
        // 结束 carries this rule: it counts when it is the entire text, but in a longer text it is
        // passed over like ordinary characters.
        if (bAcceptable && (p->dwRules & WORDRULE_WHOLE_TEXT))
            bAcceptable = n <= p->nLength;
        if (bAcceptable && i == 0) {
            *pnLength = p->nLength;
            if (pcbUtf8)
                *pcbUtf8 = p->cbUtf8;
            // A next context of 0 means the word leaves the context as it was.
            if (p->dwNextContext)
                *pdwContext = p->dwNextContext;
            return p->nToken;
        }
        // A listed word further on ends the plain text before it; the word itself is left for the
        // next call.
        if (bAcceptable)
            break;
    }
    *pnLength = i;
    if (pcbUtf8) {
        int cb = 0;
        for (int k = 0; k < i; k++)
            cb += cbUtf8Step(pszText[k]);
        *pcbUtf8 = cb;
    }
    return 0;
}

int AddKeywordWords(CXWordList &list, bool bChinese)
{
    // Without the flag just the first row is added, so 外部代码 must stay at the top of the table.
    const size_t nWords = bChinese ? sizeof(gastKeywordWords) / sizeof(gastKeywordWords[0]) : 1;
    for (size_t i = 0; i < nWords; i++) {
        const STKeywordWord &w = gastKeywordWords[i];
        if (!list.AddWord(w.pszText, w.nToken, w.dwRules, w.dwContexts, w.dwNextContext))
            return 0;
    }
    return 1;
}

// Where several rows share a token the earlier one answers: 549 gives 中每一, not 中的每一.
const WCHAR *pszChineseKeywordWord(int nToken)
{
    for (const STKeywordWord &w : gastKeywordWords)
        if (w.nToken == nToken)
            return w.pszText;
    return nullptr;
}

/* ---- Word services --------------------------------------------------------------------------- */

CXWordLists::CXWordLists() : m_keywords(false), m_userWords(true)
{
}

CXWordLists::~CXWordLists() = default;

int CXWordLists::Build(bool bChinese)
{
    // Clearing first keeps a rebuild from storing the words twice; the user words are not touched.
    m_keywords.Clear();
    return AddKeywordWords(m_keywords, bChinese);
}

// Looks up a slice of a line, which has no terminator of its own, by copying it into a local
// buffer. The limit of 255 leaves room for the terminator; longer words, empty ones or an unset
// table answer 0.
int CXWordLists::nReservedCode(const WCHAR *pszWord, int n) const
{
    if (!m_pfnReservedCode || !m_pKeywordTable || n <= 0 || n > 255)
        return 0;
    WCHAR szWord[256];
    std::memcpy(szWord, pszWord, size_t(n) * sizeof(WCHAR));
    szWord[n] = 0;
    return m_pfnReservedCode(m_pKeywordTable, szWord);
}

int CXWordLists::KeywordLengthAt(const WCHAR *pszText, int *pnToken) const
{
    if (pnToken)
        *pnToken = 0;
    if (!pszText || !IsIdentifierStart(pszText[0]))
        return 0;
    const int n = int(nLength(pszText));
    int nRun = 1;
    while (nRun < n && IsIdentifierChar(pszText[nRun]))
        nRun++;
    int nWord = 0;
    int nToken = 0;
    // A user word takes precedence and leaves the token at 0, so the caller sees a name even if it
    // begins with a keyword.
    if (const STWordEntry *p = m_userWords.FindWordAt(pszText, n, 0, 1)) {
        nWord = p->nLength;
    } else {
        DWORD dwContext = 1;
        nToken = ScanWords(m_keywords, SCANWORDS_STOP_AT_POINT, pszText, n, &nWord, &dwContext, nullptr);
    }
    if (pnToken)
        *pnToken = nToken;
    // The scan can run on past the identifier when no keyword stops it: with an identifier run of
    // 3 and a scan of 7, the answer is 3.
    return nRun < nWord ? nRun : nWord;
}

int CXWordLists::AddUserWord(const WCHAR *pszName)
{
    const int n = int(nLength(pszName));
    if (n == 0)
        return 0;
    int nScanned = 0;
    DWORD dwContext = 1;
    ScanWords(m_keywords, SCANWORDS_THROUGH_POINTS, pszName, n, &nScanned, &dwContext, nullptr);
    // A name is stored when the scan stops short of its end. 表定义 stops at 1 of 3 and 定义表 at 2 of
    // 3, so both are stored; 定义 alone scans to its full length and remains a keyword. The length
    // is answered in either case.
    if (nScanned < n)
        m_userWords.AddWord(pszName, 0, 0, 0, 0);
    return n;
}

// Each pass reports one segment and advances by at least one character, so the segments cover the
// line from left to right without gaps unless the callback stops it.
int CXWordLists::SegmentLine(const STSegmentRequest *pRequest) const
{
    if (!pRequest || !pRequest->pszText || !pRequest->pCallback)
        return 0;
    const WCHAR *pszText = pRequest->pszText;
    const int n = int(nLength(pszText));
    const int nCursor = int(pRequest->nCursor);
    IXSegmentCallback *pCallback = pRequest->pCallback;
    // A positive token or reserved code overrides the lexeme's kind with 5. The result is false
    // when the callback answers 0, which ends the walk.
    auto report = [&](int nStart, int nLen, int nKind, int nValue) {
        return pCallback->OnSegment(nStart, nLen, nCursorClass(nStart, nLen, nCursor), nValue > 0 ? 5 : nKind,
                                    nValue) != 0;
    };
    DWORD dwContext = 1;
    int nStringEnd = 0; /* the end of the last double-quoted text seen */
    int i = 0;
    while (i < n) {
        const WCHAR c = pszText[i];
        if (iswctype(c, _SPACE)) {
            if (!report(i, 1, 1, 0))
                return 0;
            i++;
            continue;
        }
        int nKind = 0;
        // Inside a string that was not reported whole, the scanner is called with mode 2 instead
        // of 1 until the string's end is passed.
        const int nEnd = int(ScanLexeme(pszText + i, &nKind, i < nStringEnd ? 2 : 1) - pszText);
        int nLen = nEnd - i;
        int nValue = 0;
        bool bWhole = nLen > 0;
        if (nKind == LEXEME_WORD) {
            // Passing nEnd as the text length keeps a user word from matching beyond the current
            // lexeme.
            if (const STWordEntry *p = m_userWords.FindWordAt(pszText, nEnd, i, dwContext)) {
                nLen = p->nLength;
            } else {
                int nWord = 0;
                // The text starts at the lexeme here, so rules about the start of the text refer
                // to the lexeme and not the line. Without a keyword at its start, the segment
                // shrinks to the characters before the next point or keyword, and the next pass
                // resumes there. The context carries over from word to word.
                nValue = ScanWords(m_keywords, SCANWORDS_STOP_AT_POINT, pszText + i, nLen, &nWord, &dwContext, nullptr);
                nLen = nWord;
            }
            if (nValue == 0)
                nValue = nReservedCode(pszText + i, nLen);
            // A word that begins with a point has length 0 and falls through to the
            // single-character path, which guarantees progress.
            bWhole = nLen > 0;
        } else if (nKind == LEXEME_STRING) {
            nStringEnd = nEnd;
            // With the cursor inside the string or right at its end, only the opening character is
            // reported here and the rest is scanned piece by piece. A cursor in front of the
            // opening quote leaves the string whole.
            if (nCursor > i && nCursor <= nEnd)
                bWhole = false;
        }
        if (bWhole) {
            if (!report(i, nLen, nKind, nValue))
                return 0;
            i += nLen;
            continue;
        }
        if (c == u'=' || c == 0xFF1D)
            dwContext = 1;
        const bool bSlash = c == u'/' || c == 0xFF0F;
        const bool bNextSlash = i + 1 < n && (pszText[i + 1] == u'/' || pszText[i + 1] == 0xFF0F);
        // With flag 1 set, two slashes in either width turn the rest of the line into one segment
        // of kind 7 and finish the walk.
        if ((pRequest->dwFlags & 1) && bSlash && bNextSlash)
            return report(i, n - i, 7, 0) ? 1 : 0;
        if (!report(i, 1, 2, 0))
            return 0;
        // A comma ends a type and the next declaration starts afresh: 定义 moves the context from 1
        // to 2, 为 from 2 to 4, and the comma back to 1. In other contexts it changes nothing.
        if ((c == u',' || c == 0x3001 || c == 0xFF0C) && dwContext == 4)
            dwContext = 1;
        i++;
    }
    return 1;
}

/* ---- The word-service object ----------------------------------------------------------------
 * Each operation reads names out of a host object of the machine, by pointer-sized word, and
 * registers them; a null object or name registers nothing. */

namespace {

// Words are counted in pointer sizes, so word 13 lies at byte 104 where pointers have 8 bytes. The
// object must be large enough to hold that word. Null in gives null out, so reads can be chained
// without a test at each step.
const WCHAR *pszWordAt(const void *pObject, size_t nWord)
{
    if (!pObject)
        return nullptr;
    const WCHAR *psz = nullptr;
    std::memcpy(&psz, static_cast<const BYTE *>(pObject) + nWord * sizeof(void *), sizeof(psz));
    return psz;
}

const void *pvWordAt(const void *pObject, size_t nWord)
{
    return pszWordAt(pObject, nWord);
}

/* The host object of operation 4: its operation 12 answers a name for an argument. */
class IXNamedHostObject {
public:
    // These twelve operations exist to put NameFor at slot 12 of the table; adding, removing or
    // moving one would make the call reach a different operation.
    virtual void Op0() = 0;
    virtual void Op1() = 0;
    virtual void Op2() = 0;
    virtual void Op3() = 0;
    virtual void Op4() = 0;
    virtual void Op5() = 0;
    virtual void Op6() = 0;
    virtual void Op7() = 0;
    virtual void Op8() = 0;
    virtual void Op9() = 0;
    virtual void Op10() = 0;
    virtual void Op11() = 0;
    virtual const WCHAR *NameFor(int nArgument) = 0; /* 12 */
protected:
    // Not virtual, so it takes no table slot, and protected, so the host's object cannot be
    // deleted through this interface.
    ~IXNamedHostObject() = default;
};

/* The name at word 3 of the entry, indexed by the object's word nIndexWord, of the table at
 * word nTableWord of the object that the object's word 1 points to. */
const WCHAR *pszTableName(const void *pObject, size_t nTableWord, size_t nIndexWord)
{
    // Follows object, owner, table, entry and name in turn; a null at any pointer on the way ends
    // in an empty text, which AddUserWord ignores.
    const void *pOwner = pvWordAt(pObject, 1);
    const void *pTable = pvWordAt(pOwner, nTableWord);
    if (!pTable)
        return u"";
    // This word is a number stored in a pointer-sized slot, not an address. It must lie within the
    // table, whose size is not known here.
    const size_t nIndex = reinterpret_cast<UINT_PTR>(pvWordAt(pObject, nIndexWord));
    const void *pEntry = pvWordAt(pTable, nIndex);
    const WCHAR *psz = pszWordAt(pEntry, 3);
    return psz ? psz : u"";
}

} // namespace

int CXWordLists::Probe(void *)
{
    return 1;
}

// The answer is 0 whether or not a name was registered, as with the other registering operations
// below.
int CXWordLists::AddNameAtWord13(void *pObject)
{
    AddUserWord(pszWordAt(pObject, 13));
    return 0;
}

int CXWordLists::AddNameAtWord12(void *pObject)
{
    AddUserWord(pszWordAt(pObject, 12));
    return 0;
}

int CXWordLists::AddNameAtWord12Again(void *pObject)
{
    AddUserWord(pszWordAt(pObject, 12));
    return 0;
}

int CXWordLists::AddNameFromOperation12(void *pObject)
{
    // The null test is needed because this is a virtual call on the object, unlike the plain
    // reads, which cope with null themselves.
    if (pObject)
        AddUserWord(static_cast<IXNamedHostObject *>(pObject)->NameFor(2));
    return 0;
}

// The two names are independent: a null or empty one does not keep the other from being
// registered.
int CXWordLists::AddNamesAtWords80And83(void *pObject)
{
    AddUserWord(pszWordAt(pObject, 80));
    AddUserWord(pszWordAt(pObject, 83));
    return 0;
}

int CXWordLists::AddNameFromTable96(void *pObject)
{
    // Word 96 belongs to the owner and holds the table; word 12 belongs to the object itself and
    // holds the index.
    if (pObject)
        AddUserWord(pszTableName(pObject, 96, 12));
    return 0;
}

int CXWordLists::AddNameFromTable99(void *pObject)
{
    // Same path as for table 96, but with the owner's word 99 as the table and the object's word
    // 14 as the index.
    if (pObject)
        AddUserWord(pszTableName(pObject, 99, 14));
    return 0;
}
