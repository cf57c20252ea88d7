/*
 * Identifier keys: a name together with its normalised form (the text service's mapping with
 * flags 3, so that case and accents do not count), made on first use.
 *
 * Every key begins with the same words: its operation table, whose first operation makes the
 * normalised text, the written text (not owned) and the normalised text (null until made).  A
 * plain key (CXNameKey, the one a name-table entry embeds) always has its normalised text.
 * CXIdentifierKey lives on the caller's stack around a word being looked up: a normalised text
 * of fewer than 41 characters goes into its inline buffer, a longer one into a shared string.
 */
#ifndef KP_COMPILER_IDENTIFIERKEY_H
#define KP_COMPILER_IDENTIFIERKEY_H

#include "SharedString.h"

/* The normalised form of a NUL-terminated text, exactly as the text service maps it with flags
 * 3 (locale 1036): the mapped length (without the NUL); as much as fits written to pDst, and a
 * NUL when room remains; 0 when no text service is bound.  Plain ASCII texts are mapped without
 * the service. */
int nNormaliseName(WCHAR *pDst, int cchDst, const WCHAR *pszText);

class CXNameKey {
public:
    CXNameKey() = default;
    explicit CXNameKey(const WCHAR *pszText) : m_pszText(pszText) {}
    virtual ~CXNameKey() = default;
    /* Makes the normalised text when it is missing (a plain key always has it). */
    virtual void MakeNormalised() {}

    const WCHAR *Text() const { return m_pszText; }
    const WCHAR *Normalised()
    {
        if (!m_pszNormalised)
            MakeNormalised();
        return m_pszNormalised;
    }

    const WCHAR *m_pszText = nullptr;
    const WCHAR *m_pszNormalised = nullptr;
};

enum : int {
    IDENTIFIER_KEY_INLINE_LIMIT = 41, /* texts shorter than this are mapped inline */
    IDENTIFIER_KEY_INLINE_UNITS = 42,
};

class CXIdentifierKey : public CXNameKey {
public:
    explicit CXIdentifierKey(const WCHAR *pszText) : CXNameKey(pszText) { m_awInline[0] = 0; }
    CXIdentifierKey(const CXIdentifierKey &) = delete;
    CXIdentifierKey &operator=(const CXIdentifierKey &) = delete;

    /* Maps the text, then points the normalised text at the inline buffer when it holds
     * something, else at the shared string's text, else at the empty text. */
    void MakeNormalised() override;
    /* Maps a text into the key's storage; 0, or the shared string's failure code. */
    int SetText(const WCHAR *pszText);

    bool bInline() const { return m_awInline[0] != 0; }

private:
    bool bSetShortAscii(const WCHAR *pszText);

    WCHAR m_awInline[IDENTIFIER_KEY_INLINE_UNITS];
    CXSharedString m_hShared;
};

/* A key whose normalised text always lives in a shared string (no inline buffer), for keys
 * kept beyond the caller's stack. */
class CXSharedIdentifierKey : public CXNameKey {
public:
    explicit CXSharedIdentifierKey(const WCHAR *pszText) : CXNameKey(pszText) {}
    CXSharedIdentifierKey(const CXSharedIdentifierKey &) = delete;
    CXSharedIdentifierKey &operator=(const CXSharedIdentifierKey &) = delete;

    /* Maps the text into the handle (an empty or null text releases it); the normalised text
     * is the handle's text, else the shared empty text. */
    void MakeNormalised() override;

private:
    DWORD m_dwUnused = 0;
    CXSharedString m_hShared;
};

#endif /* KP_COMPILER_IDENTIFIERKEY_H */
