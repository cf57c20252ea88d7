/*
 * CXScrambler: the library's reversible byte scrambler.  It transforms a block in place under a
 * 16-byte key so that the same key restores it, and derives such keys from texts or from
 * arbitrary bytes.  It is the library's own scheme and gives obfuscation, not protection; its
 * fixed values live in ScramblerSettings.cpp.  The binary buffer uses it in scramble mode 1.
 */
#ifndef KP_SCRAMBLER_H
#define KP_SCRAMBLER_H

#include "RefCounted.h"
#include "windows.h"

#include <cstddef>

enum : DWORD { SCRAMBLER_KEY_SIZE = 16 };

class CXScrambler : public CXRefCounted {
public:
    CXScrambler() noexcept;
    ~CXScrambler() override = default;
    CXScrambler(const CXScrambler &) = delete;
    CXScrambler &operator=(const CXScrambler &) = delete;

    /* The own key: 16 given bytes, or min(n, 16) bytes followed by zeros.  Answer 1. */
    virtual int SetKey16(const BYTE *pbKey);
    virtual int SetKey(const BYTE *pbKey, DWORD n);
    /* Derives a key from a text into pbOutKey: the text's Windows-1252 bytes when it converts
     * there and back unchanged, its UTF-16 bytes otherwise; no bytes for a null text.
     * Answers 1, or 0 when memory for the conversion is refused (the key is then unchanged). */
    virtual int SetKeyFromText(BYTE *pbOutKey, const WCHAR *pszText);
    /* The same from an 8-bit text's bytes (without its NUL). */
    virtual int SetKeyFromAnsi(BYTE *pbOutKey, const char *pszText);
    virtual int SetOwnKeyFromText(const WCHAR *pszText);
    virtual int SetOwnKeyFromAnsi(const char *pszText);
    /* Transform n bytes in place; a null key means the own key. */
    virtual void Scramble(BYTE *pbData, size_t n, const BYTE *pbKey = nullptr) const;
    virtual void Unscramble(BYTE *pbData, size_t n, const BYTE *pbKey = nullptr) const;
    /* Fills the 16-byte out key from n input bytes. */
    virtual void DeriveKey(BYTE *pbOutKey, const BYTE *pbInput, size_t n) const;

    const BYTE *pbKey() const { return m_abKey; }

private:
    BYTE m_abKey[SCRAMBLER_KEY_SIZE];
};

#endif /* KP_SCRAMBLER_H */
