/*
 * Identifier classification, embedded constructs and quoted-name nodes (see IdentifierClass.h).
 */
#include "frontend/IdentifierClass.h"

#include "TextCore.h"
#include "VmServices.h"
#include "VmValue.h"
#include "frontend/TokenCodes.h"
#include "frontend/TokenText.h"
#include "frontend/Utf8Units.h"

#include <cstdlib>
#include <cstring>

namespace {

// Ignores case but not accents; words that may be typed with or without accents go through
// bEqualsAccentBlind instead.
bool bEqualsNoCase(const WCHAR *a, const WCHAR *b)
{
    return _wcsicmp(a, b) == 0;
}

/* A node of the word, kind IDENTIFIER, stored in the semantic value. */
void StoreWordNode(CXParserContext *pContext, const WCHAR *pszWord, int nKind)
{
    pContext->m_nLastToken = nKind;
    CNod *pNode = pContext->Store().NewTokenNode(pContext->pTokenTemplate(), pszWord, 0);
    if (!pNode)
        pContext->SetFailed();
    // The node is stored even when it is null, after the failure has been marked, so callers need
    // no separate path for it.
    pContext->StoreNode(pNode);
}

// Gives the token code of a word that is special only in the current context, or 0 for an ordinary
// word. It also changes state: a word that does not match uses up the one-word flags
// m_bAfterInherits and m_bAfterIf. The groups are tried in order and the first match returns,
// leaving the flags of the later groups untouched.
int nContextWord(CXParserContext *c, const WCHAR *w, bool bTypeWords, bool bCjk)
{
    if (c->m_bTypeContext) {
        if (bEqualsAccentBlind(w, u"système"))
            return tok::SYSTEME;
        if (bEqualsNoCase(w, u"system"))
            return tok::SYSTEM;
        if (bEqualsNoCase(w, u"associatif") || bEqualsNoCase(w, u"associatifs"))
            return tok::ASSOCIATIF;
        if (bEqualsNoCase(w, u"associative"))
            return tok::ASSOCIATIVE;
        // The type words need more than the type context: bTypeWords is true only right after IS,
        // or after an article that carried the permission on. Elsewhere "Combinaison" stays
        // available as a name.
        if (bTypeWords && (bEqualsAccentBlind(w, u"Enumération") || bEqualsNoCase(w, u"Enumeration")))
            return tok::ENUMERATION;
        if (bTypeWords && (bEqualsNoCase(w, u"Combinaison") || bEqualsNoCase(w, u"Combination")))
            return tok::COMBINATION;
        if (bCjk && bEqualsNoCase(w, u"类"))
            return tok::CLASS;
        if (bCjk && bEqualsNoCase(w, u"结构型"))
            return tok::STRUCTURE;
        if (bCjk && bEqualsNoCase(w, u"枚举型"))
            return tok::ENUMERATION;
        if (bCjk && bEqualsNoCase(w, u"组合型"))
            return tok::COMBINATION;
    }
    if (c->m_bTargetContext) {
        if (bEqualsNoCase(w, u"cible") || bEqualsNoCase(w, u"target"))
            return tok::TARGET;
        if (bEqualsNoCase(w, u"configuration"))
            return tok::CONFIGURATION;
    }
    if (c->m_bAfterInherits) {
        if (bEqualsNoCase(w, u"from"))
            return tok::OF;
        // Only the first word that gets this far can be the "from" of an inheritance; anything
        // else ends the wait, so a later "from" is an ordinary word again.
        c->m_bAfterInherits = false;
    }
    if (c->m_bErrorWordContext || c->m_bAfterIf) {
        if (bEqualsNoCase(w, u"erreur") || bEqualsNoCase(w, u"error"))
            return tok::ERROR;
        // Just the IF half of the condition is used up. m_bErrorWordContext is not changed here
        // and keeps applying to the words that follow.
        c->m_bAfterIf = false;
    }
    if (c->m_bForEachContext) {
        static const struct {
            const WCHAR *pszWord;
            int nCode;
            bool bAccentBlind;
        } astWords[] = {
            {u"ELEMENT", tok::ELEMENT, true},         {u"LIGNE", tok::LIGNE, false},
            {u"ROW", tok::ROW, false},                {u"SELECTIONNEE", tok::SELECTIONNE, true},
            {u"SELECTIONNE", tok::SELECTIONNE, true}, {u"SELECTED", tok::SELECTED, false},
            {u"SEPAREE", tok::SEPAREE, true},         {u"SEPARATED", tok::SEPARATED, false},
            {u"POSITION", tok::POSITION, false},      {u"from", tok::OF, false},
        };
        // The flag per entry picks the comparison: "sélectionnée" matches SELECTIONNEE because
        // that entry ignores accents, while LIGNE must match apart from case only. Both
        // SELECTIONNE spellings give the same code.
        for (const auto &entry : astWords)
            if (entry.bAccentBlind ? bEqualsAccentBlind(w, entry.pszWord) : bEqualsNoCase(w, entry.pszWord))
                return entry.nCode;
    }
    if (c->m_bAfterFor || c->m_bAfterForAll) {
        if (bEqualsNoCase(w, u"CHAQUE")) {
            // Opens the for-each words for the words after this one. The table above has already
            // been passed, so CHAQUE or EACH itself is not looked up in it on account of this
            // change.
            c->m_bForEachContext = true;
            return tok::CHAQUE;
        }
        if (bEqualsNoCase(w, u"EACH")) {
            c->m_bForEachContext = true;
            return tok::EACH;
        }
    }
    return 0;
}

} // namespace

// Folds a letter to its unaccented capital within Latin-1; units outside that range come back
// unchanged. No unit other than the terminator folds to 0, which bEqualsAccentBlind relies on to
// find the end of a string.
WCHAR wcFoldLatin1(WCHAR c)
{
    if (c >= u'a' && c <= u'z')
        return WCHAR(c - 32);
    if (c < 0xC0 || c > 0xFF)
        return c;
    // One character per code from 0xC0 to 0xFF. For é, 0xE9 - 0xC0 is 41, and entry 41 is 'E'. The
    // '*' and '/' stand at the multiplication and division signs, which are not letters and are
    // returned as they came.
    static const char achFold[] = "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYPSAAAAAAACEEEEIIIIDNOOOOO/OUUUUYPY";
    const char ch = achFold[c - 0xC0];
    return ch == '*' || ch == '/' ? c : WCHAR(ch);
}

bool bEqualsAccentBlind(const WCHAR *a, const WCHAR *b)
{
    // The text services decide when they are present; the loop below is the fallback, limited to
    // what wcFoldLatin1 knows.
    if (GetTextServices())
        return nCompareNoCase(a, b) == 0;
    for (;; a++, b++) {
        if (wcFoldLatin1(*a) != wcFoldLatin1(*b))
            return false;
        // The units were just found equal, so a terminator in a means b ends here too. Strings of
        // different length have already failed the comparison above.
        if (!*a)
            return true;
    }
}

namespace {

/* A word to classify: its UTF-16 text, or (pszWide null) its n bytes of ASCII as scanned,
 * NUL-terminated.  The routines below are inlined into each of the two entry points, so that
 * each keeps only its own form's branches. */
struct STScannedWord {
    const WCHAR *pszWide;
    const char *pszAscii;
    size_t n;
};

[[gnu::always_inline]] inline void StoreScannedWordNode(CXParserContext *c, const STScannedWord &word, int nKind)
{
    if (word.pszWide) {
        StoreWordNode(c, word.pszWide, nKind);
        return;
    }
    c->m_nLastToken = nKind;
    CNod *pNode = c->Store().NewAsciiTokenNode(c->pTokenTemplate(), word.pszAscii, word.n);
    if (!pNode)
        c->SetFailed();
    c->StoreNode(pNode);
}

/* Whether any flag asks nContextWord to look at the word: without one it answers 0 and
 * changes nothing, so an ASCII word need not be widened for it.  The eight flags are read at
 * once (CXParserContext::bAnyContextWordFlag). */
[[gnu::always_inline]] inline bool bContextWordsApply(const CXParserContext *c)
{
    return c->bAnyContextWordFlag();
}

int nWidenedContextWord(CXParserContext *c, const STScannedWord &word, bool bTypeWords, bool bCjk);

[[gnu::always_inline]] inline int nScannedContextWord(CXParserContext *c, const STScannedWord &word, bool bTypeWords, bool bCjk)
{
    if (word.pszWide)
        return nContextWord(c, word.pszWide, bTypeWords, bCjk);
    // This test must cover each flag nContextWord reads. A flag added there but not here would
    // work for UTF-16 words and be ignored for ASCII ones.
    if (!bContextWordsApply(c))
        return 0;
    return nWidenedContextWord(c, word, bTypeWords, bCjk);
}

// Widens the word and hands it to nContextWord. Being kept out of line, it leaves its 257-unit
// buffer out of the stack frames of the inlined classifier's callers.
[[gnu::noinline]] int nWidenedContextWord(CXParserContext *c, const STScannedWord &word, bool bTypeWords, bool bCjk)
{
    enum { LOCAL_UNITS = 256 };
    WCHAR szLocal[LOCAL_UNITS + 1];
    // A word of 256 bytes still fits the local buffer, whose extra unit takes the terminator; 257
    // bytes go to the heap. If that allocation fails, the context is marked failed and the 0
    // returned makes the word an identifier.
    WCHAR *pszWide = word.n <= LOCAL_UNITS ? szLocal : static_cast<WCHAR *>(std::malloc((word.n + 1) * sizeof(WCHAR)));
    if (!pszWide) {
        c->SetFailed();
        return 0;
    }
    for (size_t i = 0; i < word.n; i++)
        pszWide[i] = WCHAR(static_cast<unsigned char>(word.pszAscii[i]));
    pszWide[word.n] = 0;
    const int nCode = nContextWord(c, pszWide, bTypeWords, bCjk);
    if (pszWide != szLocal)
        std::free(pszWide);
    return nCode;
}

/* "an" in any case (the comparison of the type context's article). */
[[gnu::always_inline]] inline bool bIsArticleAn(const STScannedWord &word)
{
    if (word.pszWide)
        return bEqualsNoCase(word.pszWide, u"an");
    // Setting bit 0x20 turns 'A' into 'a' and 'N' into 'n'; no other byte values pass these two
    // comparisons.
    return word.n == 2 && (word.pszAscii[0] | 0x20) == 'a' && (word.pszAscii[1] | 0x20) == 'n';
}

// Turns a word into its token: reserved words first, then the article of a type context, then
// context words, and finally an identifier. Only identifiers and IDENTIFIER_ALT get a node. Each
// word also updates the flags through which it influences the reading of the next one.
[[gnu::always_inline]] inline int ClassifyScannedWord(CXParserContext *c, const STScannedWord &word)
{
    /* The reserved code is asked before the two flags are read: the look-up may call out, and
     * flags read after it need not be kept in saved registers across the call. */
    int nReserved = 0;
    if (c->m_bKeywordsOn)
        nReserved = word.pszWide ? c->nScannedWordCode(word.pszWide) : c->nScannedAsciiWordCode(word.pszAscii, word.n);
    const bool bTypeWords = c->m_bTypeWordsAfterType;
    const bool bCjk = c->m_bCjkTypeWordNext;
    // Both permissions last for one word, so they are copied and dropped before the word is
    // judged. The branches below set the first again where it has to reach further.
    c->m_bTypeWordsAfterType = false;
    c->m_bCjkTypeWordNext = false;
    if (c->m_bKeywordsOn) {
        const int nCode = nReserved;
        if (nCode == tok::FOR) {
            // The two flags let the next word be read as CHAQUE or EACH. The other branches clear
            // them, so the permission does not outlive that word.
            c->m_bAfterFor = c->m_bAfterForAll = true;
            return c->Token(tok::FOR);
        }
        if (nCode > 0) {
            if (nCode == tok::INHERITS)
                c->m_bAfterInherits = true;
            /* The type words (Enumération, Combinaison) are read as such right after IS, or
             * after an article that follows it. */
            if (nCode == tok::IS)
                c->m_bTypeWordsAfterType = true;
            // An article passes on the permission it received but does not create one. In "is an
            // Enumeration", IS sets the flag, "an" hands it on, and the last word is read as a
            // type word.
            if (nCode == tok::TO || nCode == tok::A_AN)
                c->m_bTypeWordsAfterType = bTypeWords;
            /* The marker's line end is the marker's own (see the text block rules of
             * Scanner.l). */
            if (bIsUnitMarkerCode(nCode))
                c->m_bMarkerLineOpen = true;
            if (nCode == tok::IDENTIFIER_ALT)
                StoreScannedWordNode(c, word, tok::IDENTIFIER_ALT);
            else
                c->m_bAfterIf = nCode == tok::IF;
            c->m_bAfterFor = c->m_bAfterForAll = false;
            return c->Token(nCode);
        }
        if (c->m_bTypeContext && bIsArticleAn(word)) {
            c->m_bTypeWordsAfterType = bTypeWords;
            c->m_bAfterFor = c->m_bAfterForAll = false;
            return c->Token(tok::A_AN);
        }
    }
    int nCode = nScannedContextWord(c, word, bTypeWords, bCjk);
    // This has to follow the context look-up, which reads both flags to recognise CHAQUE and EACH.
    c->m_bAfterFor = c->m_bAfterForAll = false;
    if (nCode == 0) {
        nCode = tok::IDENTIFIER;
        StoreScannedWordNode(c, word, nCode);
    }
    return c->Token(nCode);
}

} // namespace

int ClassifyIdentifierToken(CXParserContext *c, const WCHAR *w)
{
    return ClassifyScannedWord(c, STScannedWord{w, nullptr, 0});
}

int ClassifyAsciiIdentifierToken(CXParserContext *c, const char *pszWord, size_t n)
{
    return ClassifyScannedWord(c, STScannedWord{nullptr, pszWord, n});
}

int AsciiWordTokenAction(CXParserContext *c, const char *pszWord, size_t n)
{
    // The last column is inclusive: a word of 3 bytes starting at column 5 ends at column 7. Bytes
    // can be counted as columns because the word is ASCII.
    c->m_stSpan.dwLastColumn = c->m_stSpan.dwFirstColumn + DWORD(n) - 1;
    const int nCode = ClassifyScannedWord(c, STScannedWord{nullptr, pszWord, n});
    c->m_pszTokenText = pszWord;
    c->m_nTokenLength = n;
    return nCode;
}

// Makes an identifier node from quoted UTF-8 text. nSkip counts UTF-16 units after conversion, not
// bytes, and TEXTFLAG_DROP_LAST is added to whatever mode the caller gives.
void MakeQuotedNameNode(CXParserContext *pContext, const char *pText, size_t nLength, int nSkip, DWORD dwMode)
{
    size_t nUnits = 0;
    WCHAR *psz = pszUtf8ToWide(pText, nLength, &nUnits);
    if (!psz) {
        pContext->SetFailed();
        pContext->StoreNode(nullptr);
        return;
    }
    // The skip is held to the length of the text: with 3 units and a skip of 5 the name starts at
    // the terminator and is empty, instead of being read past the end.
    const size_t nFrom = size_t(nSkip) < nUnits ? size_t(nSkip) : nUnits;
    pContext->m_nLastToken = tok::IDENTIFIER;
    CNod *pNode = pContext->Store().NewTokenNode(pContext->pTokenTemplate(), psz + nFrom, dwMode | TEXTFLAG_DROP_LAST);
    std::free(psz);
    if (!pNode)
        pContext->SetFailed();
    pContext->StoreNode(pNode);
}

namespace {

/* A node with a leaf of the kind holding a text-handle value of the text. */
CNod *pTextValueNode(CXParserContext *pContext, DWORD dwKind, const WCHAR *pszText)
{
    CXTreeStore &store = pContext->Store();
    CAny *pValue = store.NewEmptyValue();
    CLeaf *pLeaf = store.NewLeafCopy(pContext->pTokenTemplate(), pValue);
    if (!pValue || !pLeaf)
        return nullptr;
    pLeaf->dwKind = dwKind;
    CXVmValue *pv = static_cast<CXVmValue *>(&pValue->stValue);
    CXVmValue::SetType(pv, VMTYPE_TEXT, 0);
    // A text that cannot be set marks the store as failed but still yields a node, whereas a
    // missing value or leaf yields null and leaves the marking to the caller.
    if (pv->pOps->SetFromWideZ(pv, pszText) != 0)
        store.SetFailed();
    pv->wType &= WORD(~(VMTYPE_NULL | VMTYPE_FLAG400));
    return store.NewLeafNode(pLeaf);
}

/* Whether the §-separated fields from the marker on have a seventh that does not start with
 * 0. */
bool bHasLiveSeventhField(const WCHAR *psz)
{
    // Counting starts at 1 because the text before the first § is a field too. At the sixth § the
    // count reaches 7, and the loop's own step then leaves psz on the first unit of the seventh
    // field. An empty seventh field also answers true; fewer than seven fields answer false.
    int nField = 1;
    for (; *psz && nField < 7; psz++)
        if (*psz == 0x00A7)
            nField++;
    return nField == 7 && *psz != u'0';
}

} // namespace

// Answers 1 when the text became a token, with its code in pnCode, and 0 with code 0 when it did
// not. The byte at index 1 selects the construct. A 0 can also mean that the conversion failed, in
// which case the context is marked failed.
int ScanEmbeddedConstruct(CXParserContext *pContext, const char *pText, size_t nLength, int *pnCode)
{
    *pnCode = 0;
    if (nLength < 2)
        return 0;
    const char chMarker = pText[1];
    if (chMarker == 'v') {
        /* 'v' constructs quote a name between the byte at index 18 and the closing one. */
        const bool bQuoted = nLength > 19 && pText[18] == '\'' && pText[nLength - 2] == '\'';
        pContext->m_nLastToken = tok::IDENTIFIER;
        // The scanned text comes with a length, while the node maker takes only a pointer, so it
        // is given a terminated copy, freed as soon as the node is made.
        char *pszCopy = static_cast<char *>(std::malloc(nLength + 1));
        CNod *pNode = nullptr;
        if (pszCopy) {
            std::memcpy(pszCopy, pText, nLength);
            pszCopy[nLength] = 0;
            pNode = pContext->Store().NewTokenNodeUtf8(pContext->pTokenTemplate(), pszCopy, bQuoted ? 0x32 : 0x10);
            std::free(pszCopy);
        }
        if (!pNode)
            pContext->SetFailed();
        pContext->StoreNode(pNode);
        *pnCode = pContext->Token(tok::IDENTIFIER);
        return 1;
    }
    if (chMarker != '$' && chMarker != '?' && chMarker != '@' && chMarker != 'X')
        return 0;
    /* The text from the marker on, without the closing U+0008. */
    size_t nEnd = nLength;
    // The closing byte is optional. For five bytes whose last is U+0008, nEnd becomes 4 and the
    // three bytes from the marker on are converted.
    if (pText[nEnd - 1] == 0x08)
        nEnd--;
    WCHAR *psz = pszUtf8ToWide(pText + 1, nEnd - 1);
    if (!psz) {
        pContext->SetFailed();
        return 0;
    }
    CNod *pNode = nullptr;
    if (chMarker == 'X') {
        // Such a construct is declined before a node is made, so nothing is stored and the caller
        // sees it as not handled.
        if (bHasLiveSeventhField(psz)) {
            std::free(psz);
            return 0;
        }
        pNode = pContext->Store().NewKindNode(tok::EMBEDDED_X);
        if (pNode) {
            const CLeaf *pTemplate = pContext->pTokenTemplate();
            // NewKindNode is not given the token template, unlike the other node makers here, so
            // the source position is copied by hand. The construct's text is not kept in the node.
            pNode->pLeaf->wFirstLine = pTemplate->wFirstLine;
            pNode->pLeaf->wLastLine = pTemplate->wLastLine;
            pNode->pLeaf->wFirstColumn = pTemplate->wFirstColumn;
            pNode->pLeaf->wLastColumn = pTemplate->wLastColumn;
        }
    } else {
        // The earlier marker test leaves only '@' for the last case. The parser receives the same
        // EMBEDDED_VALUE token for all these markers and can tell them apart by the kind in the
        // leaf.
        const DWORD dwKind = chMarker == '$' ? tok::EMBEDDED_DOLLAR
                             : chMarker == '?' ? tok::EMBEDDED_QUESTION
                                               : tok::EMBEDDED_AT;
        pNode = pTextValueNode(pContext, dwKind, psz);
    }
    std::free(psz);
    if (!pNode)
        pContext->SetFailed();
    pContext->StoreNode(pNode);
    *pnCode = pContext->Token(tok::EMBEDDED_VALUE);
    return 1;
}
