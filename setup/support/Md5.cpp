/*
 * MD5 (RFC 1321) over a 64-byte block buffer: Update gathers bytes and compresses each full
 * block, Final pads (0x80, zeros, the 64-bit bit count little-endian) and writes the four
 * state words little-endian.  Message words are assembled byte by byte, so the data may lie at
 * any address.
 */
#include "Md5.h"

#include <cstring>
#include <new>

namespace {

// Turns a message that arrives in pieces into a 16-byte digest, and feeds any digest object from a
// stream or a file. The bit count is the only record of progress: Update and Final both work out
// from it how many bytes wait in the block buffer. Transform folds one block at a time into the
// four state words. bHashFile opens the stream and leaves the reading to bHashStream, which resets
// the digest, updates it after each read and finishes it at the end of the data. Nothing here
// locks, so one object serves one message at a time.
const DWORD kInitialState[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

/* RFC 1321, section 3.4: the sine table T[1..64]. */
const DWORD kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// n must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the steps below
// pass 4 to 23.
inline DWORD Rotl(DWORD x, int n) { return (x << n) | (x >> (32 - n)); }

inline DWORD ReadLe32(const BYTE *p)
{
    // Each byte is widened before its shift: left as a BYTE it would become a signed int, and p[3]
    // << 24 could reach the sign bit. Bytes 01 02 03 04 give 0x04030201.
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

inline void WriteLe32(BYTE *p, DWORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

enum : DWORD { HASH_READ_BLOCK = 1024 };

} // namespace

CXMd5::CXMd5() { Reset(); }

LONG CXMd5::Release()
{
    LONG n = --m_nRefCount;
    // The count starts at 0, so a Release without an AddRef gives -1 and deletes too. The answer
    // comes from n because the member is gone after the delete.
    if (n <= 0)
        delete this;
    return n;
}

void CXMd5::Reset()
{
    m_dwReserved = 0;
    memcpy(m_aState, kInitialState, sizeof m_aState);
    // A zero count also marks the block buffer as empty, so its old bytes need no clearing: they
    // are overwritten before they are compressed.
    m_aBitCount[0] = 0;
    m_aBitCount[1] = 0;
}

/* One step of round r: a = b + ((a + F(b, c, d) + x[k] + T[i]) <<< s). */
#define MD5_STEP(F, a, b, c, d, k, i, s) (a) = (b) + Rotl((a) + F((b), (c), (d)) + x[(k)] + kSine[(i)], (s))
#define MD5_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define MD5_G(b, c, d) ((c) ^ ((d) & ((b) ^ (c))))
#define MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

void CXMd5::Transform(const BYTE *pbBlock)
{
    DWORD x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = ReadLe32(pbBlock + 4 * i);
    DWORD a = m_aState[0], b = m_aState[1], c = m_aState[2], d = m_aState[3];
    /* Round 1: word k = i, shifts 7 12 17 22. */
    for (int i = 0; i < 16; i += 4) {
        // The four variables change roles at each step instead of being moved, and after four
        // steps they are back in their places for the next pass.
        MD5_STEP(MD5_F, a, b, c, d, i, i, 7);
        MD5_STEP(MD5_F, d, a, b, c, i + 1, i + 1, 12);
        MD5_STEP(MD5_F, c, d, a, b, i + 2, i + 2, 17);
        MD5_STEP(MD5_F, b, c, d, a, i + 3, i + 3, 22);
    }
    /* Round 2: k = 5i + 1, shifts 5 9 14 20. */
    for (int i = 16; i < 32; i += 4) {
        // The mask takes the word number modulo 16: for i = 16 the four steps use 81, 86, 91 and
        // 96, which give words 1, 6, 11 and 0.
        MD5_STEP(MD5_G, a, b, c, d, (5 * i + 1) & 15, i, 5);
        MD5_STEP(MD5_G, d, a, b, c, (5 * i + 6) & 15, i + 1, 9);
        MD5_STEP(MD5_G, c, d, a, b, (5 * i + 11) & 15, i + 2, 14);
        MD5_STEP(MD5_G, b, c, d, a, (5 * i + 16) & 15, i + 3, 20);
    }
    /* Round 3: k = 3i + 5, shifts 4 11 16 23. */
    for (int i = 32; i < 48; i += 4) {
        MD5_STEP(MD5_H, a, b, c, d, (3 * i + 5) & 15, i, 4);
        MD5_STEP(MD5_H, d, a, b, c, (3 * i + 8) & 15, i + 1, 11);
        MD5_STEP(MD5_H, c, d, a, b, (3 * i + 11) & 15, i + 2, 16);
        MD5_STEP(MD5_H, b, c, d, a, (3 * i + 14) & 15, i + 3, 23);
    }
    /* Round 4: k = 7i, shifts 6 10 15 21. */
    for (int i = 48; i < 64; i += 4) {
        MD5_STEP(MD5_I, a, b, c, d, (7 * i) & 15, i, 6);
        MD5_STEP(MD5_I, d, a, b, c, (7 * i + 7) & 15, i + 1, 10);
        MD5_STEP(MD5_I, c, d, a, b, (7 * i + 14) & 15, i + 2, 15);
        MD5_STEP(MD5_I, b, c, d, a, (7 * i + 21) & 15, i + 3, 21);
    }
    // The result is added to the old state, not stored over it, so the digest depends on every
    // block before this one.
    m_aState[0] += a;
    m_aState[1] += b;
    m_aState[2] += c;
    m_aState[3] += d;
}

void CXMd5::Update(const void *pv, size_t n)
{
    /* An empty piece changes nothing, and may come without data. */
    if (n == 0)
        return;
    const BYTE *pb = static_cast<const BYTE *>(pv);
    // This must be read before the count advances. After 70 bytes the count is 560 bits, and 70 &
    // 63 leaves 6 bytes waiting. The low word is enough, since its wrap at 2^32 bits falls on a
    // block boundary.
    size_t index = (m_aBitCount[0] >> 3) & 63;
    /* The bit count is 64 bits kept as two words; n may pass 2^29 bytes. */
    const UINT64 nBits = (static_cast<UINT64>(m_aBitCount[1]) << 32 | m_aBitCount[0]) + (static_cast<UINT64>(n) << 3);
    m_aBitCount[0] = static_cast<DWORD>(nBits);
    m_aBitCount[1] = static_cast<DWORD>(nBits >> 32);
    // With 60 bytes waiting and 100 arriving, 4 complete the buffered block, 64 are compressed
    // straight from the caller's data and 32 are kept.
    if (index != 0) {
        const size_t room = MD5_BLOCK_SIZE - index;
        if (n < room) {
            memcpy(m_abBuffer + index, pb, n);
            return;
        }
        memcpy(m_abBuffer + index, pb, room);
        Transform(m_abBuffer);
        pb += room;
        n -= room;
    }
    for (; n >= MD5_BLOCK_SIZE; pb += MD5_BLOCK_SIZE, n -= MD5_BLOCK_SIZE)
        Transform(pb);
    // The buffer is empty at this point, so the rest, at most 63 bytes, goes to its start.
    if (n != 0)
        memcpy(m_abBuffer, pb, n);
}

void CXMd5::Final(BYTE *pbOut)
{
    size_t index = (m_aBitCount[0] >> 3) & 63;
    // Update never leaves a full block waiting, so index is at most 63 and the marker byte has
    // room.
    m_abBuffer[index++] = 0x80;
    // The bit count needs bytes 56 to 63. With 55 bytes waiting, index is now 56 and one block is
    // enough; with 56 it is 57, and the count moves to a second block.
    if (index > 56) {
        memset(m_abBuffer + index, 0, MD5_BLOCK_SIZE - index);
        Transform(m_abBuffer);
        index = 0;
    }
    memset(m_abBuffer + index, 0, 56 - index);
    // The padding went straight into the buffer and not through Update, so the count still covers
    // the message alone.
    WriteLe32(m_abBuffer + 56, m_aBitCount[0]);
    WriteLe32(m_abBuffer + 60, m_aBitCount[1]);
    Transform(m_abBuffer);
    for (int i = 0; i < 4; ++i)
        WriteLe32(pbOut + 4 * i, m_aState[i]);
    Reset();
}

BOOL bHashStream(IXDigest *pDigest, IXStream *pStream, BYTE *pbOut)
{
    if (pDigest == nullptr || pStream == nullptr || pbOut == nullptr)
        return FALSE;
    pDigest->Reset();
    BYTE abBlock[HASH_READ_BLOCK];
    for (;;) {
        DWORD cbRead = 0;
        if (!pStream->Read(abBlock, HASH_READ_BLOCK, &cbRead)) {
            pDigest->Reset();
            return FALSE;
        }
        // Only a successful read of 0 bytes ends the data; a short read is simply added.
        if (cbRead == 0)
            break;
        pDigest->Update(abBlock, cbRead);
    }
    pDigest->Final(pbOut);
    return TRUE;
}

BOOL bHashFile(IXDigest *pDigest, const WCHAR *pszPath, BYTE *pbOut, CXError *pError)
{
    if (pDigest == nullptr || pszPath == nullptr || pbOut == nullptr)
        return FALSE;
    IXStream *pStream = new (std::nothrow) IXStream;
    if (pStream == nullptr)
        return FALSE;
    pStream->AddRef();
    BOOL bOk = pStream->Open(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                             FILE_FLAG_RANDOM_ACCESS);
    if (bOk) {
        bOk = bHashStream(pDigest, pStream, pbOut);
        pStream->Close();
    }
    // The error belongs to the stream, so it is copied before the Release below. The early returns
    // above leave pError untouched.
    if (!bOk && pError != nullptr && pStream->GetError() != nullptr) {
        pError->CopyFrom(*pStream->GetError());
        pError->SetState(ERROR_STATE_ERROR);
    }
    pStream->Release();
    return bOk;
}
