/*
 * The constant pool: every text of a unit stored once, each entry heading the chain of the
 * code operands that use it (see CodeBufferOps.h for the entry and operand layouts).
 *
 * An equal entry is the first one, in pool order, with the same 24-bit length and the same
 * bytes; kind flags are not compared (a UTF-16 text ends in two zero bytes and an 8-bit text in
 * one, so the two kinds never match each other).  A scan of the whole pool per text is
 * quadratic in the number of texts, so an open-addressing index of entry offsets, keyed by a
 * hash of the length and the bytes, sits beside the pool.  The index is only ever a faster
 * way to the same first match: it is rebuilt from the pool's bytes whenever the pool is not the
 * one it last saw (another buffer, or emptied since), so the bytes out are the scan's.
 */
#include "session/CodeBufferOps.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

DWORD GetU32(const BYTE *pb)
{
    return pb[0] | (DWORD(pb[1]) << 8) | (DWORD(pb[2]) << 16) | (DWORD(pb[3]) << 24);
}

void PutU32(BYTE *pb, DWORD dw)
{
    pb[0] = static_cast<BYTE>(dw);
    pb[1] = static_cast<BYTE>(dw >> 8);
    pb[2] = static_cast<BYTE>(dw >> 16);
    pb[3] = static_cast<BYTE>(dw >> 24);
}

DWORD PaddedLength(DWORD nLength)
{
    return (nLength + 3) & ~3u;
}

/* One more word of a hash: mixed so that the low bits, which pick the slot, depend on every bit
 * taken so far. */
inline uint64_t HashStep(uint64_t h, uint64_t w)
{
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

inline uint64_t LoadU32(const BYTE *pb)
{
    uint32_t w;
    std::memcpy(&w, pb, sizeof(w));
    return w;
}

/* A hash of the length and the bytes, eight at a time, the last one to seven bytes read as one
 * word (two reads that may overlap, or three bytes that cover them): a pool text is nearly
 * always a short name, whose bytes a byte-wise hash walked one by one.  Only the index ever
 * sees it. */
[[gnu::always_inline]] inline uint64_t HashOf(const BYTE *pb, DWORD n)
{
    uint64_t h = 1469598103934665603ull ^ n;
    for (; n >= 8; pb += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, pb, sizeof(w));
        h = HashStep(h, w);
    }
    if (n >= 4)
        return HashStep(h, LoadU32(pb) | LoadU32(pb + n - 4) << 32);
    if (n > 0)
        return HashStep(h, uint64_t(pb[0]) | uint64_t(pb[n >> 1]) << 8 | uint64_t(pb[n - 1]) << 16);
    return h;
}

/* Offsets of the pool's entries (+ 1; 0 is an empty slot), by hash.  Equal entries cannot
 * occur in a pool built here, but a pool is only trusted through its bytes: when two equal
 * entries exist the one first in pool order wins, as in the scan. */
class CXPoolIndex {
public:
    /* The offset of the first equal entry, or -1 (nHash: HashOf the bytes). */
    long Find(const STCodeBuffer *pPool, const BYTE *pData, DWORD nLength, uint64_t nHash)
    {
        Sync(pPool);
        if (m_aSlots.empty())
            return -1;
        const size_t nMask = m_aSlots.size() - 1;
        long nBest = -1;
        for (size_t i = nHash & nMask; m_aSlots[i]; i = (i + 1) & nMask) {
            const DWORD nOffset = m_aSlots[i] - 1;
            const BYTE *pEntry = pPool->pData + nOffset;
            if ((GetU32(pEntry) & POOL_LENGTH_MASK) == nLength && std::memcmp(pEntry + 8, pData, nLength) == 0 &&
                (nBest < 0 || nOffset < DWORD(nBest)))
                nBest = long(nOffset);
        }
        return nBest;
    }

    /* Records the entry just appended at nOffset, whose bytes hash to nHash. */
    bool Add(const STCodeBuffer *pPool, DWORD nOffset, uint64_t nHash)
    {
        if ((m_nCount + 1) * 2 > m_aSlots.size() && !Resize(pPool, m_aSlots.empty() ? 64 : m_aSlots.size() * 2))
            return false;
        PlaceHashed(nOffset, nHash);
        ++m_nCount;
        m_pSeenData = pPool->pData;
        m_nSeenUsed = pPool->nUsed;
        return true;
    }

private:
    void Sync(const STCodeBuffer *pPool)
    {
        if (pPool == m_pPool && pPool->nUsed == m_nSeenUsed && pPool->pData == m_pSeenData)
            return;
        Rebuild(pPool);
    }

    void Rebuild(const STCodeBuffer *pPool)
    {
        m_pPool = pPool;
        m_nCount = 0;
        std::fill(m_aSlots.begin(), m_aSlots.end(), 0u);
        DWORD nOffset = 0;
        while (pPool->nUsed - nOffset >= 8) {
            const DWORD nLength = GetU32(pPool->pData + nOffset) & POOL_LENGTH_MASK;
            if (PaddedLength(nLength) > pPool->nUsed - nOffset - 8)
                break; /* a damaged tail is never matched */
            if (!Insert(pPool, nOffset))
                break;
            nOffset += 8 + PaddedLength(nLength);
        }
        m_nSeenUsed = pPool->nUsed;
        m_pSeenData = pPool->pData;
    }

    bool Insert(const STCodeBuffer *pPool, DWORD nOffset)
    {
        if ((m_nCount + 1) * 2 > m_aSlots.size() && !Resize(pPool, m_aSlots.empty() ? 64 : m_aSlots.size() * 2))
            return false;
        Place(pPool, nOffset);
        ++m_nCount;
        m_pSeenData = pPool->pData;
        return true;
    }

    void Place(const STCodeBuffer *pPool, DWORD nOffset)
    {
        const BYTE *pEntry = pPool->pData + nOffset;
        PlaceHashed(nOffset, HashOf(pEntry + 8, GetU32(pEntry) & POOL_LENGTH_MASK));
    }

    void PlaceHashed(DWORD nOffset, uint64_t nHash)
    {
        const size_t nMask = m_aSlots.size() - 1;
        size_t i = nHash & nMask;
        while (m_aSlots[i])
            i = (i + 1) & nMask;
        m_aSlots[i] = nOffset + 1;
    }

    bool Resize(const STCodeBuffer *pPool, size_t nSlots)
    {
        std::vector<DWORD> aOld;
        aOld.swap(m_aSlots);
        try {
            m_aSlots.assign(nSlots, 0u);
        } catch (...) {
            m_aSlots.swap(aOld);
            return false;
        }
        for (DWORD nSlot : aOld)
            if (nSlot)
                Place(pPool, nSlot - 1);
        return true;
    }

    const STCodeBuffer *m_pPool = nullptr;
    const BYTE *m_pSeenData = nullptr;
    DWORD m_nSeenUsed = 0;
    size_t m_nCount = 0;
    std::vector<DWORD> m_aSlots;
};

CXPoolIndex gPoolIndex;

} // namespace

DWORD AddPoolConstant(CXCompileSession *, const void *pData, DWORD dwKindFlags, DWORD nLength, DWORD nReference)
{
    STCodeBuffer *pPool = gpConstantPool;
    if (!pPool || pPool->bFailed)
        return 0;
    if (nLength > POOL_LENGTH_MASK) {
        CodeBuffer_SetFailed(pPool, "pool constant longer than its 24-bit length");
        return 0;
    }
    const BYTE *pBytes = static_cast<const BYTE *>(pData);
    const uint64_t nHash = HashOf(pBytes, nLength);
    const long nMatch = gPoolIndex.Find(pPool, pBytes, nLength, nHash);
    if (nMatch >= 0) {
        BYTE *pHead = pPool->pData + nMatch + 4;
        const DWORD dwPrevious = GetU32(pHead);
        PutU32(pHead, nReference);
        return dwPrevious;
    }
    const DWORD nOffset = pPool->nUsed;
    const DWORD dwHeader = (nLength & POOL_LENGTH_MASK) | (dwKindFlags & ~POOL_LENGTH_MASK);
    const DWORD nPadded = PaddedLength(nLength);
    if (BYTE *pb = pCodeBufferRoom(pPool, 8 + nPadded)) {
        /* The entry in one piece where the pool has room: the three appends' bytes. */
        PutU32(pb, dwHeader);
        PutU32(pb + 4, nReference);
        std::memcpy(pb + 8, pBytes, nLength);
        std::memset(pb + 8 + nLength, 0, nPadded - nLength);
    } else {
        const BYTE abZero[3] = {0, 0, 0};
        if (!CodeBuffer_EmitU32Pair(pPool, dwHeader, nReference) || !CodeBuffer_EmitBytes(pPool, pBytes, nLength) ||
            !CodeBuffer_EmitBytes(pPool, abZero, nPadded - nLength))
            return 0;
    }
    if (!gPoolIndex.Add(pPool, nOffset, nHash))
        CodeBuffer_SetFailed(pPool, "no memory for the pool index");
    return 0;
}
