/*
 * Keyword word lists and the editor's word services.
 *
 * Chinese Zezad is written without blanks between words, so keywords cannot be found by
 * cutting the text at separators.  Two word lists split such text: the keyword word list (the
 * Chinese forms of keywords and phrases with their token codes, and the contexts in which they
 * count) and the user word list (element names that contain a keyword and must stay whole).
 * Each list is a hash table keyed by one UTF-16 character whose value is a chain of entries,
 * longest text first; a word is stored under the upper- and lower-case form of its first
 * character.  The user list owns a copy of each name (the host may free its text); the keyword
 * list points at its static texts.
 *
 * CXWordLists holds both lists and offers the services of the compiler service object on top
 * of them: the keyword length at the start of a text, the segmentation of an editor line for
 * colouring, and the registration of element names (the word-service object).
 */
#ifndef KP_COMPILER_WORDLIST_H
#define KP_COMPILER_WORDLIST_H

#include "HashTable.h"
#include "vmcompiler.h"

#include "frontend/ParserContext.h"

/* Position rules of an entry. */
enum : DWORD {
    WORDRULE_AT_START = 1,   /* counts only at the start of the scanned text */
    WORDRULE_WHOLE_TEXT = 2, /* only when the scanned text is not longer than the word */
};

/* ScanWords modes. */
enum : int {
    SCANWORDS_STOP_AT_POINT = 1,
    SCANWORDS_THROUGH_POINTS = 2,
};

struct STWordEntry {
    const WCHAR *pszText;
    int nLength;
    int cbUtf8;
    int nToken;
    DWORD dwRules;
    DWORD dwContexts;
    DWORD dwNextContext;
    STWordEntry *pNext;
    WCHAR *pszOwned; /* the entry's own copy, or null */
};

class CXWordList {
public:
    explicit CXWordList(bool bOwnsTexts);
    ~CXWordList();
    CXWordList(const CXWordList &) = delete;
    CXWordList &operator=(const CXWordList &) = delete;

    /* Stores the word under both case forms of its first character; 0 when the heap
     * refuses. */
    int AddWord(const WCHAR *pszText, int nToken, DWORD dwRules, DWORD dwContexts, DWORD dwNextContext);
    /* The first entry whose text is the text at the position (ignoring case; n characters in
     * all) and whose contexts are 0 or hold every bit of the context. */
    const STWordEntry *FindWordAt(const WCHAR *pszText, int n, int nPosition, DWORD dwContext) const;
    /* Whether some entry's text starts with the character (else FindWordAt finds nothing). */
    bool bMayStartWord(WCHAR c) const { return (m_abKeys[c >> 3] >> (c & 7)) & 1; }
    /* Whether some entry's text starts with an ASCII character (else an ASCII text holds no
     * entry anywhere: the scanner's identifiers mostly are ASCII). */
    bool bMayStartAsciiWord() const { return m_bAsciiKey; }
    /* Frees every chain and entry. */
    void Clear();
    DWORD nEntries() const { return m_nEntries; }
    /* Words added (a word stored under two case forms counts once). */
    DWORD nWords() const { return m_nWords; }

private:
    int AddWordUnderKey(WCHAR key, const STWordEntry &entry);

    CXHashTableCore m_table;
    /* One bit per UTF-16 unit under which an entry is stored: the scanner asks about every
     * character of every word, and almost none of them starts a listed word. */
    BYTE m_abKeys[65536 / 8] = {};
    bool m_bAsciiKey = false;
    bool m_bOwnsTexts;
    DWORD m_nEntries = 0;
    DWORD m_nWords = 0;
};

/* Scans the n characters of the text over the keyword word list (SCANWORDS_*): the token of a
 * word at the start (its length and UTF-8 length out, the context moved on as the entry says),
 * else 0 with the characters (and UTF-8 bytes) before the first point or listed word. */
int ScanWords(const CXWordList &list, int nMode, const WCHAR *pszText, int n, int *pnLength, DWORD *pdwContext,
              int *pcbUtf8);

/* Fills the keyword word list: 外部代码 always, the other 102 words with the Chinese-keyword
 * flag.  0 when the heap refuses. */
int AddKeywordWords(CXWordList &list, bool bChinese);
/* The first Chinese keyword word that the scanner turns into the token, or null. */
const WCHAR *pszChineseKeywordWord(int nToken);

class CXWordLists : public IXWordService {
public:
    CXWordLists();
    virtual ~CXWordLists();

    CXWordList &Keywords() { return m_keywords; }
    CXWordList &UserWords() { return m_userWords; }
    const CXWordList &Keywords() const { return m_keywords; }
    const CXWordList &UserWords() const { return m_userWords; }
    /* The reserved-word table that SegmentLine consults for words the lists do not hold. */
    void SetKeywordTable(const void *pTable, PFN_RESERVED_CODE pfn)
    {
        m_pKeywordTable = pTable;
        m_pfnReservedCode = pfn;
    }
    /* (Re)builds the keyword word list; 0 when the heap refuses. */
    int Build(bool bChinese);

    /* Service operation 21: the length of the keyword or name at the start of the text. */
    int KeywordLengthAt(const WCHAR *pszText, int *pnToken) const;
    /* Service operation 23: reports the segments of one editor line; 1, or 0 when the
     * callback stopped the walk. */
    int SegmentLine(const STSegmentRequest *pRequest) const;
    /* Registers a name that holds a keyword (at its start or inside) as a user word; a name
     * without one is not stored.  Answers the name's length. */
    int AddUserWord(const WCHAR *pszName);

    /* ---- The word-service object (IXWordService) ----------------------------------------- */
    int Probe(void *pObject) override;
    int AddNameAtWord13(void *pObject) override;
    int AddNameAtWord12(void *pObject) override;
    int AddNameAtWord12Again(void *pObject) override;
    int AddNameFromOperation12(void *pObject) override;
    int AddNamesAtWords80And83(void *pObject) override;
    int AddNameFromTable96(void *pObject) override;
    int AddNameFromTable99(void *pObject) override;

private:
    int nReservedCode(const WCHAR *pszWord, int n) const;

    CXWordList m_keywords;
    CXWordList m_userWords;
    const void *m_pKeywordTable = nullptr;
    PFN_RESERVED_CODE m_pfnReservedCode = nullptr;
};

#endif /* KP_COMPILER_WORDLIST_H */
