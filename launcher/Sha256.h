/*
 * SHA-256 (FIPS 180-4) for the framework package check, and the reader of the digest text a
 * server publishes beside a package (what sha256sum writes: 64 hexadecimal digits, then
 * anything).  Our own code: the launcher links no cryptographic library.
 */
#ifndef KP_LAUNCHER_SHA256_H
#define KP_LAUNCHER_SHA256_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

class CXSha256 {
public:
    CXSha256() { Reset(); }
    void Reset();
    void Update(const void *pv, size_t cb);
    /* The 32-byte digest; the object must be Reset before it is used again. */
    void Final(uint8_t abDigest[32]);

private:
    void Block(const uint8_t *p);
    uint32_t m_h[8];
    uint8_t m_buffer[64];
    size_t m_cbBuffered;
    uint64_t m_qwBits;
};

/* The digest of a whole file (device path); false when it cannot be read. */
bool bSha256File(const WCHAR *pszPath, uint8_t abDigest[32]);

/* The digest at the start of a text of cb bytes: 64 hexadecimal digits (either case) followed
 * by the end, a blank, a tab or a line break.  False for anything else. */
bool bParseDigestText(const char *p, size_t cb, uint8_t abDigest[32]);

/* The same reader on wide text (a digest pinned in the settings file): exactly 64 digits. */
bool bParseDigestTextW(const WCHAR *psz, uint8_t abDigest[32]);

#endif /* KP_LAUNCHER_SHA256_H */
