/*
 * The LZW block codec (see LzwCodec.h for the block format).
 *
 * Compression walks the input once: from each position it follows the dictionary as long as
 * (current code, next byte) is known, writes the code of the longest match and adds that match
 * followed by the next byte as a new string.  Strings are found through a hash table of 131072
 * slots probed at most 11 times; when all 11 slots of a new string are taken, the dictionary
 * starts again (code 0), and once the dictionary is full a ratio check restarts it when the
 * saving falls behind the best saving seen.  Both rules decide which codes are written, so the
 * slot numbers and the probe order are followed to the letter; only what a slot holds is ours.
 *
 * Expansion is a small state machine over the code stream.  It is written for hostile input:
 * the header must fit the data, the declared total must be something the codes could produce,
 * every code must be one the dictionary holds (or the one it is about to hold), the output never
 * passes the declared total, and the answer is the total only when exactly that many bytes came
 * out.  Every string the dictionary holds has already been written once, so each code is
 * expanded by copying its bytes from that earlier place in the output.
 *
 * Both loops keep the state of the block in locals: the output is written through byte
 * pointers, which the compiler must otherwise assume can change any member of the codec.
 *
 * The hash table and the dictionary stay allocated from one block to the next and are freed
 * when the module unloads: a fresh table for every block cost more in page faults than the
 * compression of a small block itself.
 */
#include "LzwCodec.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

/* The hash probing of the compressor: first slot, then at most 10 further slots. */
constexpr DWORD kFurtherProbes = 10;

/* The byte written after the last match, which has no next byte (a fixed value of the
 * format: the compressor adds this entry and it can change the width of the end code). */
constexpr DWORD kEndFillByte = 15;

/* The slot numbers of a (prefix, byte) pair are fixed by the format, since the probe that
 * finds no free slot decides where the dictionary starts again: the first slot is
 * 2 * ((prefix + 256 * byte) mod 65536) + 1, and the slot after the k-th probe (k from 0) of
 * slot h is 2 * ((h + 1019 + k) mod 65536). */
inline DWORD FirstIndex(DWORD dwPrefix, DWORD dwByte) { return (dwPrefix + 256 * dwByte) & 0xFFFF; }

/* The compressor's hash table is kept as two arrays, by slot parity.  A first probe always
 * lands on an odd slot and a further probe on an even one, and the odd slot number itself
 * spells (prefix + 256 * byte) mod 65536, so an odd slot needs to hold only the byte to tell
 * its pair: 32 bits, 256 KB for all of them, which is where most lookups end.
 *   odd slot 2f + 1  -> pdwFirst[f]:  bits 0..15 code, 16..23 byte, 24..31 generation
 *   even slot 2i     -> pqwLater[i]:  bits 0..15 code, 16..31 prefix, 32..39 byte,
 *                                     40..47 generation
 * A slot of another generation is empty, so a reset (hundreds per 100 MB of text) only starts
 * a new generation; the arrays are cleared when the 255 generations run out. */
constexpr DWORD kLastGeneration = 255;
constexpr uint64_t kCodeMask = 0xFFFF;
constexpr DWORD kNoSlot = ~DWORD(0);

inline DWORD FirstTag(DWORD dwGeneration, DWORD dwByte) { return (dwGeneration << 24) | (dwByte << 16); }

inline uint64_t LaterKey(DWORD dwGeneration, DWORD dwPrefix, DWORD dwByte)
{
    return (uint64_t(dwGeneration) << 40) | (uint64_t(dwByte) << 32) | (uint64_t(dwPrefix) << 16);
}

/* The even-slot index of the first further probe, and of the one after probe k. */
inline DWORD FirstLater(DWORD dwFirst) { return (2 * dwFirst + 1 + 1019) & 0xFFFF; }
inline DWORD NextLater(DWORD dwLater, DWORD k) { return (2 * dwLater + 1019 + k) & 0xFFFF; }

inline DWORD ReadLe32(const BYTE *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (DWORD(p[3]) << 24); }

inline void WriteLe32(BYTE *p, DWORD v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

inline uint64_t ReadLe64(const BYTE *p)
{
    uint64_t q;
    std::memcpy(&q, p, sizeof q);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    q = __builtin_bswap64(q);
#endif
    return q;
}

/* Codes leave least-significant bit first.  The 64-bit buffer stores four whole bytes at a
 * time; nBytes() counts the whole bytes so far, which is what a byte-at-a-time writer would
 * have written (the ratio check and the give-up test use that count). */
struct CodeSink {
    BYTE *pb;
    DWORD dwPos;
    uint64_t qwBits;
    DWORD dwCount;

    void Put(DWORD dwCode, DWORD dwWidth)
    {
        qwBits |= uint64_t(dwCode) << dwCount;
        dwCount += dwWidth;
        if (dwCount >= 32) {
            WriteLe32(pb + dwPos, DWORD(qwBits));
            dwPos += 4;
            qwBits >>= 32;
            dwCount -= 32;
        }
    }
    DWORD nBytes() const { return dwPos + (dwCount >> 3); }
    /* The whole bytes, then the last partial byte. */
    void Flush()
    {
        for (; dwCount >= 8; dwCount -= 8, qwBits >>= 8)
            pb[dwPos++] = BYTE(qwBits);
        if (dwCount)
            pb[dwPos++] = BYTE(qwBits);
        qwBits = 0;
        dwCount = 0;
    }
};

/* Codes arrive least-significant bit first; the buffer is topped up eight bytes at a time
 * while eight remain, byte by byte near the end.  Past the last byte a buffer of zeros reads
 * as the end code; a code cut off by the end of the data is a truncated stream. */
struct CodeSource {
    const BYTE *pb;
    DWORD dwPos;
    DWORD dwEnd;
    uint64_t qwBits;
    DWORD dwCount;

    void Refill()
    {
        if (dwEnd - dwPos >= 8) {
            qwBits |= ReadLe64(pb + dwPos) << dwCount;
            dwPos += (63 - dwCount) >> 3;
            dwCount |= 56;
            return;
        }
        for (; dwCount <= 56 && dwPos < dwEnd; dwCount += 8)
            qwBits |= uint64_t(pb[dwPos++]) << dwCount;
    }
    /* False for a truncated stream. */
    bool Get(DWORD dwWidth, DWORD *pdwCode)
    {
        if (dwCount < LZW_MAX_WIDTH)
            Refill();
        if (qwBits == 0 && dwPos >= dwEnd) {
            *pdwCode = LZW_CODE_END;
            return true;
        }
        if (dwCount < dwWidth)
            return false;
        *pdwCode = DWORD(qwBits) & ((1u << dwWidth) - 1);
        qwBits >>= dwWidth;
        dwCount -= dwWidth;
        return true;
    }
};

/* Copies a string the output already holds (it ends at or before pbDst) to pbDst, with
 * dwRoom bytes left behind pbDst.  With 16 bytes to spare it copies whole 16-byte pieces,
 * each read before it is written: the bytes it writes past the string lie within the room
 * and are rewritten by the strings that follow, and the source bytes it needs all lie before
 * pbDst, where this copy writes nothing. */
inline void CopyString(BYTE *pbDst, const BYTE *pbSrc, DWORD dwLength, DWORD dwRoom)
{
    if (dwRoom - dwLength < 16) {
        std::memcpy(pbDst, pbSrc, dwLength);
        return;
    }
    const BYTE *const pbEnd = pbDst + dwLength;
    do {
        uint64_t qwLow, qwHigh;
        std::memcpy(&qwLow, pbSrc, 8);
        std::memcpy(&qwHigh, pbSrc + 8, 8);
        std::memcpy(pbDst, &qwLow, 8);
        std::memcpy(pbDst + 8, &qwHigh, 8);
        pbDst += 16;
        pbSrc += 16;
    } while (pbDst < pbEnd);
}

} // namespace

CXLzwCodec::CXLzwCodec() { InitializeCriticalSection(&m_cs); }

CXLzwCodec::~CXLzwCodec()
{
    FreeArrays();
    DeleteCriticalSection(&m_cs);
}

DWORD CXLzwCodec::nHeaderSize(BYTE bType)
{
    switch (bType) {
    case LZW_BLOCK_STORED:
        return LZW_STORED_HEADER_SIZE;
    case LZW_BLOCK_PACKED_OLD:
    case LZW_BLOCK_PACKED:
        return LZW_PACKED_HEADER_SIZE;
    default:
        return 0;
    }
}

int CXLzwCodec::BlockSize(const BYTE *pbBlock) const
{
    switch (pbBlock[0]) {
    case LZW_BLOCK_STORED:
        return int(ReadLe32(pbBlock + 1) + LZW_STORED_HEADER_SIZE);
    case LZW_BLOCK_PACKED_OLD:
    case LZW_BLOCK_PACKED:
        return int(ReadLe32(pbBlock + 1) + LZW_PACKED_HEADER_SIZE);
    default:
        return -1;
    }
}

int CXLzwCodec::UnpackedSize(const BYTE *pbBlock) const
{
    switch (pbBlock[0]) {
    case LZW_BLOCK_STORED:
        return int(ReadLe32(pbBlock + 1));
    case LZW_BLOCK_PACKED_OLD:
    case LZW_BLOCK_PACKED:
        return int(ReadLe32(pbBlock + 5));
    default:
        return -1;
    }
}

uint64_t CXLzwCodec::MaxExpandedSize(DWORD dwPackedLength)
{
    /* Every code takes at least 9 bits; the i-th code after a reset spells at most i bytes and
     * no string is longer than 65536 - 256 bytes. */
    const uint64_t nCodes = uint64_t(dwPackedLength) * 8 / LZW_MIN_WIDTH;
    const uint64_t nLongest = LZW_MAX_CODES - 256;
    if (nCodes <= nLongest)
        return nCodes * (nCodes + 1) / 2;
    return nLongest * (nLongest + 1) / 2 + (nCodes - nLongest) * nLongest;
}

void CXLzwCodec::Bind(const BYTE *pbInput, DWORD dwInputLength, BYTE *pbOutput, DWORD dwOutputCapacity)
{
    m_pbInput = pbInput;
    m_dwInputLength = dwInputLength;
    m_pbOutput = pbOutput;
    m_dwOutputCapacity = dwOutputCapacity;
}

void CXLzwCodec::WriteHeader(BYTE bType, DWORD dwPackedLength)
{
    m_pbOutput[0] = bType;
    if (bType == LZW_BLOCK_STORED) {
        WriteLe32(m_pbOutput + 1, m_dwInputLength);
        return;
    }
    WriteLe32(m_pbOutput + 1, dwPackedLength);
    WriteLe32(m_pbOutput + 5, m_dwInputLength);
    m_pbOutput[9] = 0;
    m_pbOutput[10] = 0;
}

/* ---- Dictionary ---------------------------------------------------------------------------- */

/* Empties the compressor's dictionary by starting a new generation of slots; the arrays are
 * cleared only when the generations run out. */
bool CXLzwCodec::ResetHash()
{
    if (!m_pdwFirst) {
        /* One block: the odd slots, then the even ones. */
        void *pv = std::calloc(1, (LZW_HASH_SLOTS / 2) * (sizeof(DWORD) + sizeof(uint64_t)));
        if (!pv)
            return false;
        m_pqwLater = static_cast<uint64_t *>(pv);
        m_pdwFirst = reinterpret_cast<DWORD *>(m_pqwLater + LZW_HASH_SLOTS / 2);
        m_dwGeneration = 0;
    }
    if (m_dwGeneration == kLastGeneration) {
        std::memset(m_pqwLater, 0, (LZW_HASH_SLOTS / 2) * (sizeof(DWORD) + sizeof(uint64_t)));
        m_dwGeneration = 0;
    }
    ++m_dwGeneration;
    return true;
}

/* The expanding side's dictionary holds every code at once (512 KB); the single bytes need no
 * span, so only codes from LZW_FIRST_FREE_CODE on are ever read. */
bool CXLzwCodec::AllocSpans()
{
    if (!m_pSpans)
        m_pSpans = static_cast<Span *>(std::malloc(LZW_MAX_CODES * sizeof(Span)));
    return m_pSpans != nullptr;
}

void CXLzwCodec::FreeArrays()
{
    std::free(m_pqwLater);
    std::free(m_pSpans);
    m_pqwLater = nullptr;
    m_pdwFirst = nullptr;
    m_pSpans = nullptr;
    m_dwGeneration = 0;
}

/* ---- Compression --------------------------------------------------------------------------- */

int CXLzwCodec::Compress()
{
    /* Short inputs are stored without touching the dictionary; a table that cannot be had
     * leaves the block stored too: correct, only larger. */
    if (m_dwInputLength < LZW_STORED_BELOW || !ResetHash())
        return FinishStored();
    return CompressPacked();
}

int CXLzwCodec::FinishStored()
{
    WriteHeader(LZW_BLOCK_STORED, 0);
    if (m_dwInputLength)
        std::memmove(m_pbOutput + LZW_STORED_HEADER_SIZE, m_pbInput, m_dwInputLength);
    return int(m_dwInputLength + LZW_STORED_HEADER_SIZE);
}

int CXLzwCodec::CompressPacked()
{
    const BYTE *const pbIn = m_pbInput;
    const DWORD n = m_dwInputLength;
    const uint64_t nGiveUp = uint64_t(n) + 3; /* packing no longer pays: store instead */
    DWORD *const pdwFirst = m_pdwFirst;
    uint64_t *const pqwLater = m_pqwLater;
    DWORD dwGeneration = m_dwGeneration;
    CodeSink sink{m_pbOutput, LZW_PACKED_HEADER_SIZE, 0, 0};
    DWORD dwNext = LZW_FIRST_FREE_CODE, dwLimit = LZW_FIRST_LIMIT, dwWidth = LZW_MIN_WIDTH;
    double dBestSaving = 0;

    /* Writes the reset code and empties the dictionary. */
    auto startOver = [&] {
        sink.Put(LZW_CODE_RESET, dwWidth);
        ResetHash();
        dwGeneration = m_dwGeneration;
        dwNext = LZW_FIRST_FREE_CODE;
        dwLimit = LZW_FIRST_LIMIT;
        dwWidth = LZW_MIN_WIDTH;
        dBestSaving = 0;
    };

    /* Looks (prefix, byte) up: its code, or 0 with the empty slot where it would go (kNoSlot
     * when all 11 are taken).  The slot is an odd slot number 2f + 1 or an even one 2i. */
    auto lookUp = [&](DWORD dwPrefix, DWORD dwByte, DWORD *pdwFree) -> DWORD {
        const DWORD dwFirst = FirstIndex(dwPrefix, dwByte);
        /* A quarter of the lookups go on to the even slots: start that load alongside. */
        __builtin_prefetch(pqwLater + FirstLater(dwFirst));
        const DWORD dwFirstSlot = pdwFirst[dwFirst];
        if ((dwFirstSlot & 0xFFFF0000u) == FirstTag(dwGeneration, dwByte))
            return dwFirstSlot & 0xFFFF;
        if ((dwFirstSlot >> 24) != dwGeneration) {
            *pdwFree = 2 * dwFirst + 1;
            return 0;
        }
        const uint64_t qwKey = LaterKey(dwGeneration, dwPrefix, dwByte);
        DWORD dwLater = FirstLater(dwFirst);
        for (DWORD k = 1;; ++k) {
            const uint64_t qwSlot = pqwLater[dwLater];
            if ((qwSlot & ~kCodeMask) == qwKey)
                return DWORD(qwSlot & kCodeMask);
            if ((qwSlot >> 40) != dwGeneration) {
                *pdwFree = 2 * dwLater;
                return 0;
            }
            if (k == kFurtherProbes) {
                *pdwFree = kNoSlot;
                return 0;
            }
            dwLater = NextLater(dwLater, k);
        }
    };

    /* Where a new pair goes when it is not looked up first (the fill byte at the end, which
     * may repeat a pair the dictionary holds): the first slot of its 11 that is empty. */
    auto findEmpty = [&](DWORD dwPrefix, DWORD dwByte) -> DWORD {
        const DWORD dwFirst = FirstIndex(dwPrefix, dwByte);
        if ((pdwFirst[dwFirst] >> 24) != dwGeneration)
            return 2 * dwFirst + 1;
        DWORD dwLater = FirstLater(dwFirst);
        for (DWORD k = 1;; ++k) {
            if ((pqwLater[dwLater] >> 40) != dwGeneration)
                return 2 * dwLater;
            if (k == kFurtherProbes)
                return kNoSlot;
            dwLater = NextLater(dwLater, k);
        }
    };

    DWORD dwPos = 0;
    while (dwPos < n) {
        if (sink.nBytes() >= nGiveUp)
            return FinishStored();

        /* The longest match: follow the dictionary while (current, next byte) is known.  The
         * lookup that fails is the new string's, so it also finds where that string goes. */
        DWORD dwCurrent = pbIn[dwPos] + 1u;
        DWORD dwByte = kEndFillByte;
        DWORD dwFree = kNoSlot;
        for (;;) {
            if (++dwPos == n) {
                dwByte = kEndFillByte;
                dwFree = kNoSlot;
                break;
            }
            dwByte = pbIn[dwPos];
            const DWORD dwFound = lookUp(dwCurrent, dwByte, &dwFree);
            if (!dwFound)
                break;
            dwCurrent = dwFound;
        }
        sink.Put(dwCurrent, dwWidth);

        /* The new string: the match followed by the next byte (the fill byte at the end). */
        if (dwNext == LZW_MAX_CODES) {
            /* A full dictionary stays in use while it keeps up with the best saving seen; a
             * saving above 80 per cent may slip by 0.2 points before it starts again.  Every
             * byte consumed advanced the input position, every byte produced is a whole byte
             * of codes after the header. */
            const double dConsumed = double(dwPos);
            const double dProduced = double(sink.nBytes() - LZW_PACKED_HEADER_SIZE);
            const double dSaving = 100.0 * (1.0 - dProduced / dConsumed);
            if (dSaving > dBestSaving)
                dBestSaving = dSaving;
            const double dMargin = (100.0 - dBestSaving) * 0.01 < 0.2 ? 0.2 : 0.0;
            if (dBestSaving > dSaving + dMargin)
                startOver();
            continue;
        }
        if (dwPos == n)
            dwFree = findEmpty(dwCurrent, dwByte);
        if (dwFree == kNoSlot) {
            /* A crowded table: start a fresh dictionary.  The expanding side has already
             * widened when the next code reached the limit, so the reset code follows it. */
            if (dwWidth < LZW_MAX_WIDTH && dwNext == dwLimit)
                ++dwWidth;
            startOver();
            continue;
        }
        if (dwFree & 1)
            pdwFirst[dwFree >> 1] = FirstTag(dwGeneration, dwByte) | dwNext;
        else
            pqwLater[dwFree >> 1] = LaterKey(dwGeneration, dwCurrent, dwByte) | dwNext;
        ++dwNext;
        if (dwWidth < LZW_MAX_WIDTH && dwNext > dwLimit) {
            dwLimit *= 2;
            ++dwWidth;
        }
    }

    if (sink.nBytes() >= nGiveUp)
        return FinishStored();
    sink.Put(LZW_CODE_END, dwWidth);
    sink.Flush();
    WriteHeader(LZW_BLOCK_PACKED, sink.dwPos - LZW_PACKED_HEADER_SIZE);
    return int(sink.dwPos);
}

/* ---- Expansion ----------------------------------------------------------------------------- */

int CXLzwCodec::Expand()
{
    const BYTE *pbIn = m_pbInput;
    const DWORD cbIn = m_dwInputLength;
    if (!pbIn || cbIn == 0 || (!m_pbOutput && m_dwOutputCapacity))
        return -1;
    const BYTE bType = pbIn[0];
    if (bType != LZW_BLOCK_STORED && bType != LZW_BLOCK_PACKED)
        return 0;
    if (cbIn < nHeaderSize(bType))
        return -1;

    if (bType == LZW_BLOCK_STORED) {
        const DWORD dwLength = ReadLe32(pbIn + 1);
        if (dwLength > cbIn - LZW_STORED_HEADER_SIZE || dwLength > 0x7FFFFFFF)
            return -1;
        if (dwLength > m_dwOutputCapacity)
            return 0;
        if (dwLength)
            std::memmove(m_pbOutput, pbIn + LZW_STORED_HEADER_SIZE, dwLength);
        return int(dwLength);
    }

    const DWORD dwPacked = ReadLe32(pbIn + 1);
    const DWORD dwTotal = ReadLe32(pbIn + 5);
    if (dwPacked > cbIn - LZW_PACKED_HEADER_SIZE)
        return -1;
    if (dwTotal > MaxExpandedSize(dwPacked) || dwTotal > 0x7FFFFFFF)
        return -1;
    if (dwTotal > m_dwOutputCapacity)
        return 0;
    return ExpandPacked(LZW_PACKED_HEADER_SIZE + dwPacked, dwTotal);
}

/* The codes of a packed block, from the first code after the header to the end code or the
 * declared total.  A code is one of: a reset (0), a single byte (1..256), the end (257), a
 * string the dictionary holds (below the next free code), or the string being defined by this
 * very code (the next free code: the previous string and its own first byte).  Anything else,
 * a first code that is not a single byte, a string that would pass the total and a stream that
 * stops short of the total are damage: -1. */
int CXLzwCodec::ExpandPacked(DWORD dwInputEnd, DWORD dwTotal)
{
    if (!AllocSpans())
        return -1;
    Span *const pSpans = m_pSpans;
    BYTE *const pbOut = m_pbOutput;
    CodeSource source{m_pbInput, LZW_PACKED_HEADER_SIZE, dwInputEnd, 0, 0};
    DWORD dwNext = LZW_FIRST_FREE_CODE, dwLimit = LZW_FIRST_LIMIT, dwWidth = LZW_MIN_WIDTH;
    DWORD dwCode = 0;

    if (!source.Get(dwWidth, &dwCode) || dwCode == LZW_CODE_RESET || dwCode >= LZW_CODE_END || dwTotal == 0)
        return -1;
    pbOut[0] = BYTE(dwCode - 1);
    DWORD dwOut = 1;
    Span previous{0, 1}; /* where the last code's string was written */

    while (dwOut < dwTotal) {
        if (!source.Get(dwWidth, &dwCode))
            return -1;
        if (dwCode == LZW_CODE_END)
            break;
        if (dwCode == LZW_CODE_RESET) {
            dwNext = LZW_FIRST_FREE_CODE;
            dwLimit = LZW_FIRST_LIMIT;
            dwWidth = LZW_MIN_WIDTH;
            do {
                if (!source.Get(dwWidth, &dwCode))
                    return -1;
            } while (dwCode == LZW_CODE_RESET);
            if (dwCode == LZW_CODE_END)
                break;
            if (dwCode > 256) /* a fresh dictionary holds the single bytes only */
                return -1;
            pbOut[dwOut] = BYTE(dwCode - 1);
            previous = Span{dwOut, 1};
            ++dwOut;
            continue;
        }

        const DWORD dwRoom = dwTotal - dwOut;
        DWORD dwLength = 1;
        if (dwCode <= 256) {
            pbOut[dwOut] = BYTE(dwCode - 1);
        } else if (dwCode < dwNext) {
            const Span span = pSpans[dwCode];
            dwLength = span.dwLength;
            if (dwLength > dwRoom)
                return -1;
            CopyString(pbOut + dwOut, pbOut + span.dwOffset, dwLength, dwRoom);
        } else if (dwCode == dwNext) {
            dwLength = previous.dwLength + 1;
            if (dwLength > dwRoom)
                return -1;
            CopyString(pbOut + dwOut, pbOut + previous.dwOffset, previous.dwLength, dwRoom);
            pbOut[dwOut + previous.dwLength] = pbOut[previous.dwOffset];
        } else {
            return -1;
        }

        /* The new string: the previous one and the first byte of this one, which follow each
         * other in the output. */
        if (dwNext < LZW_MAX_CODES) {
            pSpans[dwNext] = Span{previous.dwOffset, previous.dwLength + 1};
            ++dwNext;
            if (dwWidth < LZW_MAX_WIDTH && dwNext >= dwLimit) {
                dwLimit *= 2;
                ++dwWidth;
            }
        }
        previous = Span{dwOut, dwLength};
        dwOut += dwLength;
    }
    return dwOut == dwTotal ? int(dwTotal) : -1;
}

/* ---- The module's codec and its adapter ---------------------------------------------------- */

CXLzwCodec *InitGlobalLzwCodec()
{
    static CXLzwCodec codec;
    return &codec;
}

CXLzwCodec &GetGlobalLzwCodec() { return *InitGlobalLzwCodec(); }

namespace {
/* Builds the codec while the module loads, before any thread can race for it. */
CXLzwCodec *const gpLoadedLzwCodec = InitGlobalLzwCodec();
} // namespace

int CXBlockCompressor::Expand()
{
    CXLzwCodec *pCodec = m_pCodec ? m_pCodec : &GetGlobalLzwCodec();
    if (m_pbInput && m_dwInputLength)
        m_bBlockType = m_pbInput[0] == LZW_BLOCK_STORED ? LZW_BLOCK_STORED : LZW_BLOCK_PACKED;
    pCodec->Lock();
    pCodec->Bind(m_pbInput, m_dwInputLength, m_pbOutput, m_dwOutputCapacity);
    const int nResult = pCodec->Expand();
    pCodec->ClearInput();
    pCodec->Unlock();
    return nResult;
}

int CXBlockCompressor::Compress()
{
    CXLzwCodec *pCodec = m_pCodec ? m_pCodec : &GetGlobalLzwCodec();
    if (!m_pbOutput || m_dwOutputCapacity < pCodec->MaxPackedSize(m_dwInputLength))
        return -1;
    pCodec->Lock();
    pCodec->Bind(m_pbInput, m_dwInputLength, m_pbOutput, m_dwOutputCapacity);
    const int nResult = pCodec->Compress();
    pCodec->ClearInput();
    pCodec->Unlock();
    return nResult;
}
