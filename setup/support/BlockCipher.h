/*
 * CXBlockCipher: a second scrambler of the same interface as CXScrambler, built on RC5-32
 * with 12 rounds in cipher-block chaining over 8-byte blocks, a 4-bit form of the same rounds
 * for the bytes behind the last full block, and keys derived from texts through the SHA-0
 * compression function.
 *
 * This is obfuscation, not protection: the chaining starts from zero (equal texts give equal
 * blocks), nothing detects tampering, the tail bytes go through a 4-bit cipher, and keys come
 * from unsalted, unstretched SHA-0.  The format is fixed, so these stay; nothing may use the
 * class to keep a secret.  No flow of the setup library creates one.  It holds no key of its
 * own: keys come from the caller (0xB7E15163 and 0x9E3779B9 are RC5's constants).
 *
 * Until a key is set the object has no round keys and leaves data unchanged.  Because the
 * interface's Scramble and Unscramble do not change the object, a key passed to them keys that
 * one call only; the object's own key stays.
 */
#ifndef KP_SETUP_BLOCKCIPHER_H
#define KP_SETUP_BLOCKCIPHER_H

#include "Scrambler.h"

#include <cstddef>

enum : int { BLOCK_CIPHER_ROUNDS = 12, BLOCK_CIPHER_ROUND_KEYS = 2 * (BLOCK_CIPHER_ROUNDS + 1) };

/* The round keys of one key. */
struct STCipherSchedule {
    DWORD aS[BLOCK_CIPHER_ROUND_KEYS];
};

class CXBlockCipher : public CXScrambler {
public:
    CXBlockCipher() noexcept = default;

    int SetKey16(const BYTE *pbKey) override;
    int SetKey(const BYTE *pbKey, DWORD n) override;
    int SetOwnKeyFromText(const WCHAR *pszText) override;
    int SetOwnKeyFromAnsi(const char *pszText) override;
    void Scramble(BYTE *pbData, size_t n, const BYTE *pbKey = nullptr) const override;
    void Unscramble(BYTE *pbData, size_t n, const BYTE *pbKey = nullptr) const override;
    /* SHA-0 over the bytes, a 1 byte and their count (little-endian words throughout); the
     * first 16 bytes of the state. */
    void DeriveKey(BYTE *pbOutKey, const BYTE *pbInput, size_t n) const override;

    BOOL bHasRoundKeys() const { return m_bKeyed; }

private:
    STCipherSchedule m_schedule{};
    BOOL m_bKeyed = FALSE;
};

/* RC5 key expansion of a 16-byte key. */
void BuildCipherSchedule(const BYTE *pbKey, STCipherSchedule *pSchedule);
/* One 8-byte block in place: the block's two little-endian words enter RC5 as (B, A) and
 * leave in the same order. */
void EncryptCipherBlock(const STCipherSchedule &s, BYTE *pbBlock);
void DecryptCipherBlock(const STCipherSchedule &s, BYTE *pbBlock);
/* The 4-bit rounds on one byte (high nibble A, low nibble B). */
BYTE EncryptCipherByte(const STCipherSchedule &s, BYTE b);
BYTE DecryptCipherByte(const STCipherSchedule &s, BYTE b);
/* The SHA-0 compression of one 64-byte block into the five state words, the block's words
 * read little-endian (the key derivation's order) or big-endian (the published one). */
void Sha0Compress(DWORD *pState, const BYTE *pbBlock, BOOL bBigEndian);

#endif /* KP_SETUP_BLOCKCIPHER_H */
