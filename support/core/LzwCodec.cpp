/*
 * The LZW block codec (see LzwCodec.h for the block format).
 *
 * Compression walks the input once: from each position it follows the dictionary as long as
 * (current code, next byte) is known, writes the code of the longest match and adds that match
 * followed by the next byte as a new string.  Strings are found through a hash table of 131072
 * 16-bit slots probed at most 11 times; when all 11 slots of a new string are taken, the
 * dictionary starts again (code 0), and once the dictionary is full a ratio check restarts it
 * when the saving falls behind the best saving seen.  Both rules decide which codes are written,
 * so they are followed to the letter.
 *
 * Expansion is a small state machine over the code stream.  It is written for hostile input:
 * the header must fit the data, the declared total must be something the codes could produce,
 * every code must be one the dictionary holds (or the one it is about to hold), the output never
 * passes the declared total or the capacity, and the answer is the total only when exactly that
 * many bytes came out.
 *
 * The hash table and the dictionary stay allocated from one block to the next and are freed
 * when the module unloads: a fresh 256 KB table for every block cost more in page faults than
 * the compression of a small block itself.
 */
#include "LzwCodec.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

/* The hash probing of the compressor: first slot, then at most 10 further slots. */
constexpr int kFurtherProbes = 10;

/* The byte written after the last match, which has no next byte (a fixed value of the
 * format: the compressor adds this entry and it can change the width of the end code). */
constexpr BYTE kEndFillByte = 15;

inline DWORD FirstSlot(DWORD dwPrefix, DWORD dwByte) { return (2 * (dwPrefix + 256 * dwByte) + 1) & 0x1FFFF; }
inline DWORD NextSlot(DWORD dwSlot, DWORD k) { return 2 * ((dwSlot + 1019 + k) & 0xFFFF); }

inline DWORD ReadLe32(const BYTE *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (DWORD(p[3]) << 24); }

inline void WriteLe32(BYTE *p, DWORD v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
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

/* Entries 1..256 become the single bytes; the hash table (compression only) is emptied.  The
 * entry array starts with room for 512 entries and doubles when a code needs more (GrowEntries),
 * so small blocks stay cheap. */
bool CXLzwCodec::ResetDictionary(bool bWithHash)
{
    m_dwNextCode = 1;
    m_dwEntriesInUse = 0;
    if (bWithHash) {
        if (!m_pwHash)
            m_pwHash = static_cast<uint16_t *>(std::malloc(LZW_HASH_SLOTS * sizeof(uint16_t)));
        if (!m_pwHash)
            return false;
        std::memset(m_pwHash, 0, LZW_HASH_SLOTS * sizeof(uint16_t));
    }
    if (m_dwEntryCapacity < 257) {
        Entry *p = static_cast<Entry *>(std::realloc(m_pEntries, LZW_FIRST_LIMIT * sizeof(Entry)));
        if (!p)
            return false;
        m_pEntries = p;
        m_dwEntryCapacity = LZW_FIRST_LIMIT;
    }
    m_pEntries[0] = Entry{0, 0, 0, 0};
    for (DWORD b = 0; b < 256; ++b)
        m_pEntries[b + 1] = Entry{0, BYTE(b), BYTE(b), 1};
    m_dwEntriesInUse = 257;
    return true;
}

/* What every reset is followed by. */
void CXLzwCodec::StartOver()
{
    m_dwNextCode = LZW_FIRST_FREE_CODE;
    m_dwLimit = LZW_FIRST_LIMIT;
    m_dwWidth = LZW_MIN_WIDTH;
    m_dBestSaving = 0;
}

void CXLzwCodec::FreeArrays()
{
    std::free(m_pwHash);
    std::free(m_pEntries);
    m_pwHash = nullptr;
    m_pEntries = nullptr;
    m_dwEntriesInUse = 0;
    m_dwEntryCapacity = 0;
}

bool CXLzwCodec::GrowEntries()
{
    if (m_dwNextCode < m_dwEntryCapacity)
        return true;
    const DWORD dwCapacity = m_dwEntryCapacity * 2 < LZW_MAX_CODES ? m_dwEntryCapacity * 2 : DWORD(LZW_MAX_CODES);
    Entry *p = static_cast<Entry *>(std::realloc(m_pEntries, dwCapacity * sizeof(Entry)));
    if (!p)
        return false;
    m_pEntries = p;
    m_dwEntryCapacity = dwCapacity;
    return true;
}

/* ---- Compression --------------------------------------------------------------------------- */

inline void CXLzwCodec::WriteCode(DWORD dwCode)
{
    m_dwBitBuffer |= dwCode << m_wBitCount;
    m_wBitCount = WORD(m_wBitCount + m_dwWidth);
    while (m_wBitCount >= 8) {
        m_pbOutput[m_dwOutPos++] = BYTE(m_dwBitBuffer);
        m_dwBitBuffer >>= 8;
        m_wBitCount = WORD(m_wBitCount - 8);
    }
}

void CXLzwCodec::FlushCode()
{
    if (m_wBitCount != 0)
        m_pbOutput[m_dwOutPos++] = BYTE(m_dwBitBuffer);
    m_dwBitBuffer = 0;
    m_wBitCount = 0;
}

int CXLzwCodec::Compress()
{
    const DWORD n = m_dwInputLength;
    m_dConsumed = m_dProduced = m_dBestSaving = 0;
    m_dwBitBuffer = 0;
    m_wBitCount = 0;
    m_dwInPos = 0;
    m_dwOutPos = LZW_PACKED_HEADER_SIZE;
    /* Short inputs are stored without touching the dictionary. */
    if (n < LZW_STORED_BELOW || !ResetDictionary(true))
        return FinishStored();
    StartOver();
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
    const BYTE *pbIn = m_pbInput;
    const DWORD n = m_dwInputLength;
    const uint64_t nGiveUp = uint64_t(n) + 3; /* packing no longer pays: store instead */
    bool bStored = false;
    m_bOutOfMemory = false;

    while (m_dwInPos < n && !m_bOutOfMemory) {
        DWORD dwCurrent = pbIn[m_dwInPos] + 1u;
        if (m_dwOutPos >= nGiveUp) {
            bStored = true;
            break;
        }
        /* The longest match: follow the dictionary while (current, next byte) is known. */
        DWORD dwPos = m_dwInPos;
        const uint16_t *pwHash = m_pwHash;
        const Entry *pEntries = m_pEntries;
        for (;;) {
            ++dwPos;
            if (dwPos == n)
                break;
            const DWORD dwByte = pbIn[dwPos];
            DWORD dwSlot = FirstSlot(dwCurrent, dwByte);
            DWORD dwFound = 0;
            for (int k = 0;; ++k) {
                const DWORD dwCode = pwHash[dwSlot];
                if (dwCode == 0)
                    break;
                if (pEntries[dwCode].wPrefix == dwCurrent && pEntries[dwCode].bByte == dwByte) {
                    dwFound = dwCode;
                    break;
                }
                /* An entry only ever lands within its first 11 slots. */
                if (k == kFurtherProbes)
                    break;
                dwSlot = NextSlot(dwSlot, DWORD(k));
            }
            if (!dwFound)
                break;
            dwCurrent = dwFound;
        }
        m_dwInPos = dwPos;
        WriteCode(dwCurrent);
        AddCompressEntry(dwCurrent, m_dwInPos < n ? pbIn[m_dwInPos] : kEndFillByte);
    }

    /* A dictionary that could not grow leaves the block stored: correct, only larger. */
    if (bStored || m_bOutOfMemory || m_dwOutPos >= nGiveUp)
        return FinishStored();
    WriteCode(LZW_CODE_END);
    FlushCode();
    WriteHeader(LZW_BLOCK_PACKED, m_dwOutPos - LZW_PACKED_HEADER_SIZE);
    return int(m_dwOutPos);
}

void CXLzwCodec::AddCompressEntry(DWORD dwPrefix, BYTE bByte)
{
    if (m_dwNextCode == LZW_MAX_CODES) {
        RatioCheck();
        return;
    }
    DWORD dwSlot = FirstSlot(dwPrefix, bByte);
    for (int k = 0; m_pwHash[dwSlot] != 0; ++k) {
        if (k == kFurtherProbes) {
            /* A crowded table: start a fresh dictionary.  The expanding side has already
             * widened when the next code reached the limit, so the reset code follows it. */
            if (m_dwWidth < LZW_MAX_WIDTH && m_dwNextCode == m_dwLimit)
                ++m_dwWidth;
            WriteCode(LZW_CODE_RESET);
            ResetDictionary(true);
            StartOver();
            return;
        }
        dwSlot = NextSlot(dwSlot, DWORD(k));
    }
    if (!GrowEntries()) {
        m_bOutOfMemory = true;
        return;
    }
    m_pwHash[dwSlot] = uint16_t(m_dwNextCode);
    m_pEntries[m_dwNextCode] = Entry{uint16_t(dwPrefix), bByte, 0, 0};
    ++m_dwNextCode;
    if (m_dwWidth < LZW_MAX_WIDTH && m_dwNextCode > m_dwLimit) {
        m_dwLimit *= 2;
        ++m_dwWidth;
    }
}

/* A full dictionary stays in use while it keeps up with the best saving seen; a saving above
 * 80 per cent is allowed to slip by 0.2 points before the dictionary starts again. */
void CXLzwCodec::RatioCheck()
{
    /* Every byte consumed advanced the input position by one, and every byte produced so far
     * was a whole byte of codes after the header. */
    m_dConsumed = double(m_dwInPos);
    m_dProduced = double(m_dwOutPos - LZW_PACKED_HEADER_SIZE);
    const double dSaving = 100.0 * (1.0 - m_dProduced / m_dConsumed);
    if (dSaving > m_dBestSaving)
        m_dBestSaving = dSaving;
    const double dMargin = (100.0 - m_dBestSaving) * 0.01 < 0.2 ? 0.2 : 0.0;
    if (m_dBestSaving > dSaving + dMargin) {
        WriteCode(LZW_CODE_RESET);
        ResetDictionary(true);
        StartOver();
    }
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
    m_dwInputEnd = LZW_PACKED_HEADER_SIZE + dwPacked;
    m_dwOutputEnd = dwTotal;
    return ExpandPacked();
}

/* Reads one code.  Past the last byte a bit buffer of zeros reads as the end code; a code cut
 * off by the end of the data is a truncated stream (-1). */
inline int CXLzwCodec::ReadCode(DWORD *pdwCode)
{
    if (m_dwOutPos >= m_dwInputEnd && m_dwBitBuffer == 0) {
        *pdwCode = LZW_CODE_END;
        return 0;
    }
    while (m_wBitCount < 24 && m_dwOutPos < m_dwInputEnd) {
        m_dwBitBuffer |= DWORD(m_pbInput[m_dwOutPos++]) << m_wBitCount;
        m_wBitCount = WORD(m_wBitCount + 8);
    }
    if (m_wBitCount < m_dwWidth)
        return -1;
    *pdwCode = m_dwBitBuffer & ((1u << m_dwWidth) - 1);
    m_dwBitBuffer >>= m_dwWidth;
    m_wBitCount = WORD(m_wBitCount - m_dwWidth);
    return 0;
}

/* Writes the string of a code the dictionary holds; false when it would pass the end. */
inline bool CXLzwCodec::WriteString(DWORD dwCode)
{
    const DWORD dwLength = m_pEntries[dwCode].wLength;
    if (dwLength > m_dwOutputEnd - m_dwInPos)
        return false;
    BYTE *p = m_pbOutput + m_dwInPos + dwLength;
    for (DWORD c = dwCode; c != 0; c = m_pEntries[c].wPrefix)
        *--p = m_pEntries[c].bByte;
    m_dwInPos += dwLength;
    return true;
}

inline bool CXLzwCodec::AddExpandEntry(DWORD dwPrefix, BYTE bByte)
{
    if (m_dwNextCode >= LZW_MAX_CODES)
        return true;
    if (!GrowEntries())
        return false;
    const Entry &prefix = m_pEntries[dwPrefix];
    m_pEntries[m_dwNextCode] = Entry{uint16_t(dwPrefix), bByte, prefix.bFirst, uint16_t(prefix.wLength + 1)};
    ++m_dwNextCode;
    if (m_dwWidth < LZW_MAX_WIDTH && m_dwNextCode >= m_dwLimit) {
        m_dwLimit *= 2;
        ++m_dwWidth;
    }
    return true;
}

int CXLzwCodec::ExpandPacked()
{
    int nResult = -1;
    DWORD dwCode = 0;
    DWORD dwPrevious = 0;
    m_dwBitBuffer = 0;
    m_wBitCount = 0;
    m_dwOutPos = LZW_PACKED_HEADER_SIZE; /* input position */
    m_dwInPos = 0;                       /* output position */
    if (!ResetDictionary(false))
        goto done;
    StartOver();

    /* The first code must be a single byte. */
    if (ReadCode(&dwCode) < 0 || dwCode == LZW_CODE_RESET || dwCode >= LZW_CODE_END || !WriteString(dwCode))
        goto done;
    dwPrevious = dwCode;

    while (m_dwInPos < m_dwOutputEnd) {
        if (ReadCode(&dwCode) < 0)
            goto done;
        if (dwCode == LZW_CODE_END)
            break;
        if (dwCode == LZW_CODE_RESET) {
            ResetDictionary(false);
            StartOver();
            do {
                if (ReadCode(&dwCode) < 0)
                    goto done;
            } while (dwCode == LZW_CODE_RESET);
            if (dwCode == LZW_CODE_END)
                break;
            if (dwCode >= m_dwEntriesInUse || !WriteString(dwCode))
                goto done;
            dwPrevious = dwCode;
            continue;
        }
        if (dwCode < m_dwNextCode) {
            if (!WriteString(dwCode) || !AddExpandEntry(dwPrevious, m_pEntries[dwCode].bFirst))
                goto done;
        } else if (dwCode == m_dwNextCode) {
            /* The string being defined by this very code: the previous string and its own
             * first byte. */
            const BYTE bFirst = m_pEntries[dwPrevious].bFirst;
            if (!WriteString(dwPrevious) || m_dwInPos >= m_dwOutputEnd)
                goto done;
            m_pbOutput[m_dwInPos++] = bFirst;
            if (!AddExpandEntry(dwPrevious, bFirst))
                goto done;
        } else {
            goto done;
        }
        dwPrevious = dwCode;
    }
    if (m_dwInPos == m_dwOutputEnd)
        nResult = int(m_dwOutputEnd);

done:
    m_dwBitBuffer = 0;
    m_wBitCount = 0;
    return nResult;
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
