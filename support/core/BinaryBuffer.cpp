/*
 * The binary serialisation buffer (see BinaryBuffer.h).
 *
 * Storage grows by at least 100 bytes and at least half its size, and shrinks only when a whole
 * step is free, so runs of small writes reallocate a logarithmic number of times.  Numbers are
 * written and read byte by byte in little-endian order, so neither the storage nor the cursor
 * needs any alignment.
 *
 * Encoding is a state: plain -> (EncodeBlock) -> encoded -> (first access beyond the protected
 * header, or DecodeBlock) -> plain.  Decoding refuses what the block's own header cannot
 * account for (an unknown type, a header or block longer than the data, a declared size the
 * codes could never produce) before it grows anything, and leaves the content as it was when
 * it fails.
 */
#include "BinaryBuffer.h"
#include "Currency.h"
#include "LzwCodec.h"
#include "Scrambler.h"
#include "ScramblerSettings.h"
#include "WideBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

const BYTE gabFrameStartMark[4] = {0xFF, 0xCE, 0x88, 0xF1};
const BYTE gabFrameEndMark[4] = {0xFE, 0xED, 0x98, 0xE1};

namespace {

constexpr UINT kCodePageAnsi = 1252;
constexpr uint64_t kMaxSize = 0xFFFFFF00u; /* sizes stay clear of 32-bit wrap-around */

inline DWORD ReadLe32(const BYTE *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (DWORD(p[3]) << 24); }

inline void PutLe(BYTE *p, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = BYTE(v >> (8 * i));
}

inline uint64_t GetLe(const BYTE *p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

CXBinaryBuffer::CXBinaryBuffer() { Reset(); }

CXBinaryBuffer::~CXBinaryBuffer()
{
    FreeStorage();
    DestroyCompressor();
    DestroyScrambler();
}

/* The base destructor finds everything released and has nothing left to do. */
CXDerivedBinaryBuffer::~CXDerivedBinaryBuffer()
{
    FreeStorage();
    DestroyCompressor();
    DestroyScrambler();
}

/* ---- Storage ----------------------------------------------------------------------------- */

BOOL CXBinaryBuffer::Alloc(DWORD n)
{
    /* At least one byte, so that the base is never null and copies of nothing stay defined. */
    m_pbBase = static_cast<BYTE *>(std::malloc(n ? n : 1));
    m_dwCursor = 0;
    if (!m_pbBase) {
        m_dwAllocated = m_dwUsed = 0;
        return FALSE;
    }
    m_dwAllocated = n;
    m_dwUsed = n;
    if (m_dwCompressionMode && !AllocCodecBuffer())
        return FALSE;
    if (m_dwCompressionMode)
        PrepareCompressor();
    return TRUE;
}

BOOL CXBinaryBuffer::Realloc(DWORD n)
{
    BYTE *pb = static_cast<BYTE *>(std::realloc(m_pbBase, n ? n : 1));
    if (!pb)
        return FALSE;
    m_pbBase = pb;
    if (m_dwCompressionMode) {
        const size_t cb = GetGlobalLzwCodec().MaxPackedSize(n);
        BYTE *pbCodec = static_cast<BYTE *>(std::realloc(m_pbCodecBuffer, cb));
        if (!pbCodec)
            return FALSE; /* the old codec buffer stays, sized for the old storage */
        m_pbCodecBuffer = pbCodec;
    }
    m_dwAllocated = n;
    if (m_dwCursor > n)
        m_dwCursor = 0;
    if (m_dwUsed > n)
        m_dwUsed = n;
    return TRUE;
}

void CXBinaryBuffer::FreeStorage()
{
    std::free(m_pbBase);
    m_pbBase = nullptr;
    FreeCodecBuffer();
    m_dwCursor = m_dwAllocated = m_dwUsed = 0;
}

BOOL CXBinaryBuffer::AllocCodecBuffer()
{
    std::free(m_pbCodecBuffer);
    m_pbCodecBuffer = static_cast<BYTE *>(std::malloc(GetGlobalLzwCodec().MaxPackedSize(m_dwAllocated)));
    return m_pbCodecBuffer != nullptr;
}

void CXBinaryBuffer::FreeCodecBuffer()
{
    std::free(m_pbCodecBuffer);
    m_pbCodecBuffer = nullptr;
}

BOOL CXBinaryBuffer::CreateCompressor()
{
    if (!m_pCompressor)
        m_pCompressor = new (std::nothrow) CXBlockCompressor(&GetGlobalLzwCodec(), LZW_BLOCK_PACKED);
    return m_pCompressor != nullptr;
}

void CXBinaryBuffer::DestroyCompressor()
{
    delete m_pCompressor;
    m_pCompressor = nullptr;
}

BOOL CXBinaryBuffer::CreateScrambler()
{
    if (m_dwScrambleMode == 1 && !m_pScrambler)
        m_pScrambler = new (std::nothrow) CXScrambler;
    return m_pScrambler != nullptr;
}

void CXBinaryBuffer::DestroyScrambler()
{
    delete m_pScrambler;
    m_pScrambler = nullptr;
}

/* ---- Sizes and modes --------------------------------------------------------------------- */

void CXBinaryBuffer::Reset()
{
    FreeStorage();
    DestroyCompressor();
    m_dwGrowthStep = BINBUF_GROWTH_STEP;
    m_dwScrambleMode = m_dwCompressionMode = 0;
    m_dwScrambled = m_dwCompressed = m_dwEncoded = 0;
    m_dwHeaderLength = 0;
    m_dwStringMode = 0;
    m_bFailed = false;
    std::memset(m_abKey, 0, sizeof(m_abKey));
    ApplyScrambleMode();
    Alloc(0);
}

void CXBinaryBuffer::Rewind()
{
    if (!m_pbBase || m_pbCodecBuffer || m_pCompressor || m_pScrambler || m_dwEncoded || m_dwCompressionMode ||
        m_dwScrambleMode) {
        Reset();
        return;
    }
    m_dwCursor = m_dwUsed = 0;
    m_dwGrowthStep = BINBUF_GROWTH_STEP;
    m_dwScrambled = m_dwCompressed = 0;
    m_dwHeaderLength = 0;
    m_dwStringMode = 0;
    m_bFailed = false;
    std::memset(m_abKey, 0, sizeof(m_abKey));
}

void CXBinaryBuffer::ApplyScrambleMode()
{
    if (m_dwScrambleMode == 0) {
        DestroyScrambler();
        return;
    }
    if (CreateScrambler())
        m_pScrambler->SetKeyFromText(m_abKey, gszBufferPassPhrase);
}

BOOL CXBinaryBuffer::SetCompressionMode(DWORD dwMode)
{
    if (dwMode > 2)
        return FALSE;
    m_dwCompressionMode = dwMode;
    if (dwMode == 0) {
        DestroyCompressor();
        FreeCodecBuffer();
        return TRUE;
    }
    if (!CreateCompressor() || (!m_pbCodecBuffer && !AllocCodecBuffer())) {
        m_dwCompressionMode = 0;
        DestroyCompressor();
        return FALSE;
    }
    PrepareCompressor();
    return TRUE;
}

BOOL CXBinaryBuffer::SetScrambleMode(DWORD dwMode)
{
    if (dwMode > 1)
        return FALSE;
    m_dwScrambleMode = dwMode;
    ApplyScrambleMode();
    if (dwMode && !m_pScrambler) {
        m_dwScrambleMode = 0;
        return FALSE;
    }
    return TRUE;
}

void CXBinaryBuffer::SetHeaderLength(DWORD n)
{
    m_dwHeaderLength = n;
    if (m_dwCompressionMode)
        PrepareCompressor();
}

BOOL CXBinaryBuffer::SetSize(DWORD n)
{
    if (n == m_dwUsed)
        return TRUE;
    if (n == 0) {
        FreeStorage();
        return Alloc(0);
    }
    return GrowTo(n);
}

BOOL CXBinaryBuffer::GrowTo(DWORD n)
{
    if (n > kMaxSize)
        return FALSE;
    if (m_dwUsed < n && n <= m_dwAllocated) {
        m_dwUsed = n;
    } else if (n > m_dwAllocated) {
        /* At least a growth step, and at least half the storage again: a stream written in
         * small pieces reallocates a logarithmic number of times, never once per step (where
         * realloc copies, building a long answer would take time quadratic in its length). */
        uint64_t nTarget = n - m_dwAllocated >= m_dwGrowthStep ? n : uint64_t(m_dwAllocated) + m_dwGrowthStep;
        const uint64_t nGeometric = uint64_t(m_dwAllocated) + m_dwAllocated / 2;
        if (nTarget < nGeometric)
            nTarget = nGeometric;
        if (nTarget > kMaxSize)
            nTarget = kMaxSize;
        const DWORD dwTarget = static_cast<DWORD>(nTarget);
        if (!Realloc(dwTarget))
            return FALSE;
        m_dwUsed = n;
    } else if (m_dwAllocated - n >= m_dwGrowthStep) {
        if (!Realloc(n))
            return FALSE;
        m_dwUsed = n;
    } else {
        m_dwUsed = n;
        if (m_dwCursor >= n)
            m_dwCursor = 0;
    }
    if (m_dwCompressionMode)
        PrepareCompressor();
    return TRUE;
}

void CXBinaryBuffer::PrepareCompressor()
{
    if (!m_pCompressor || m_dwUsed <= m_dwHeaderLength)
        return;
    m_pCompressor->SetInput(m_pbBase + m_dwHeaderLength, m_dwUsed - m_dwHeaderLength);
    m_pCompressor->SetOutput(m_pbCodecBuffer, GetGlobalLzwCodec().MaxPackedSize(m_dwUsed));
}

BOOL CXBinaryBuffer::Load(const void *pb, DWORD n, BOOL bEncoded)
{
    m_dwEncoded = m_dwCompressed = m_dwScrambled = 0;
    m_bFailed = false;
    m_dwCursor = 0;
    if (!SetSize(n))
        return FALSE;
    if (n)
        std::memcpy(m_pbBase, pb, n);
    m_dwCursor = 0;
    if (bEncoded) {
        m_dwEncoded = 1;
        m_dwCompressed = m_dwCompressionMode != 0;
        m_dwScrambled = m_dwScrambleMode != 0 && n > m_dwHeaderLength;
    }
    return TRUE;
}

/* ---- Cursor and access ------------------------------------------------------------------- */

BOOL CXBinaryBuffer::Seek(DWORD dwOffset)
{
    if (dwOffset > m_dwUsed)
        return FALSE;
    m_dwCursor = dwOffset;
    return TRUE;
}

bool CXBinaryBuffer::Fail()
{
    m_bFailed = true;
    m_dwCursor = m_dwUsed;
    return false;
}

bool CXBinaryBuffer::Access(DWORD n, bool bWrite)
{
    const uint64_t nEnd = uint64_t(m_dwCursor) + n;
    if (m_dwEncoded && nEnd > m_dwHeaderLength && !DecodeBlock())
        return Fail();
    if (bWrite) {
        if (nEnd > kMaxSize)
            return Fail();
        if (nEnd > m_dwUsed && !SetSize(DWORD(nEnd)))
            return Fail();
        return true;
    }
    if (nEnd > m_dwUsed)
        return Fail();
    return true;
}

/* ---- Numbers and bytes ------------------------------------------------------------------- */

CXBinaryBuffer &CXBinaryBuffer::WriteU8(BYTE v) { return Write(&v, 1); }

CXBinaryBuffer &CXBinaryBuffer::WriteU16(WORD v)
{
    BYTE ab[2];
    PutLe(ab, v, 2);
    return Write(ab, 2);
}

CXBinaryBuffer &CXBinaryBuffer::WriteU32(DWORD v)
{
    BYTE ab[4];
    PutLe(ab, v, 4);
    return Write(ab, 4);
}

CXBinaryBuffer &CXBinaryBuffer::WriteU64(uint64_t v)
{
    BYTE ab[8];
    PutLe(ab, v, 8);
    return Write(ab, 8);
}

CXBinaryBuffer &CXBinaryBuffer::WriteU64(DWORD dwLow, DWORD dwHigh) { return WriteU64((uint64_t(dwHigh) << 32) | dwLow); }

CXBinaryBuffer &CXBinaryBuffer::Write(const void *pb, DWORD n)
{
    if (n == 0 || !Access(n, true))
        return *this;
    std::memcpy(m_pbBase + m_dwCursor, pb, n);
    m_dwCursor += n;
    return *this;
}

CXBinaryBuffer &CXBinaryBuffer::Read(void *pb, DWORD n)
{
    if (n == 0)
        return *this;
    if (!Access(n, false)) {
        std::memset(pb, 0, n);
        return *this;
    }
    std::memcpy(pb, m_pbBase + m_dwCursor, n);
    m_dwCursor += n;
    return *this;
}

CXBinaryBuffer &CXBinaryBuffer::ReadU8(BYTE &v) { return Read(&v, 1); }

CXBinaryBuffer &CXBinaryBuffer::ReadU16(WORD &v)
{
    BYTE ab[2];
    Read(ab, 2);
    v = WORD(GetLe(ab, 2));
    return *this;
}

CXBinaryBuffer &CXBinaryBuffer::ReadU32(DWORD &v)
{
    BYTE ab[4];
    Read(ab, 4);
    v = DWORD(GetLe(ab, 4));
    return *this;
}

CXBinaryBuffer &CXBinaryBuffer::ReadU64(uint64_t &v)
{
    BYTE ab[8];
    Read(ab, 8);
    v = GetLe(ab, 8);
    return *this;
}

BOOL CXBinaryBuffer::Read10(BYTE *pbOut)
{
    const uint64_t nEnd = uint64_t(m_dwCursor) + 10;
    if (m_dwEncoded && nEnd > m_dwHeaderLength && !DecodeBlock())
        return Fail();
    if (nEnd > m_dwUsed)
        return FALSE;
    std::memcpy(pbOut, m_pbBase + m_dwCursor, 10);
    m_dwCursor += 10;
    return TRUE;
}

BOOL CXBinaryBuffer::Read10(CXCurrency &value) { return Read10(value.m_ab); }

DWORD CXBinaryBuffer::ReadUpTo4(BYTE *pbOut)
{
    if (m_dwEncoded && uint64_t(m_dwCursor) + 4 > m_dwHeaderLength && !DecodeBlock()) {
        Fail();
        return 0;
    }
    const DWORD n = dwRemaining() < 4 ? dwRemaining() : 4;
    if (n)
        std::memcpy(pbOut, m_pbBase + m_dwCursor, n);
    m_dwCursor += n;
    return n;
}

/* ---- Strings ----------------------------------------------------------------------------- */

CXBinaryBuffer &CXBinaryBuffer::WriteString(const WCHAR *pszText)
{
    if (!pszText || !pszText[0])
        return WriteU8(0);
    const int cb = WideCharToMultiByte(CP_UTF8, 0, pszText, -1, nullptr, 0, nullptr, nullptr);
    char *pszUtf8 = cb > 0 ? static_cast<char *>(std::malloc(size_t(cb))) : nullptr;
    if (!pszUtf8 || WideCharToMultiByte(CP_UTF8, 0, pszText, -1, pszUtf8, cb, nullptr, nullptr) != cb) {
        std::free(pszUtf8);
        Fail();
        return *this;
    }
    const DWORD n = DWORD(cb - 1);
    const DWORD dwTotal = n + BINBUF_FRAME_OVERHEAD;
    if (Access(dwTotal, true)) {
        BYTE *p = m_pbBase + m_dwCursor;
        std::memcpy(p, gabFrameStartMark, 4);
        PutLe(p + 4, dwTotal, 4);
        std::memcpy(p + 8, pszUtf8, n + 1);
        std::memcpy(p + dwTotal - 4, gabFrameEndMark, 4);
        m_dwCursor += dwTotal;
    }
    std::free(pszUtf8);
    return *this;
}

BOOL CXBinaryBuffer::FindFramedString(const BYTE **ppbText, DWORD *pdwTotal, BOOL bEmptyAllowed)
{
    const DWORD dwLeft = dwRemaining();
    if (dwLeft == 0)
        return FALSE;
    const BYTE *p = m_pbBase + m_dwCursor;
    DWORD m = BINBUF_FRAME_OVERHEAD;
    if (p[0] == 0) {
        if (bEmptyAllowed) {
            *ppbText = p;
            *pdwTotal = 1;
            return TRUE;
        }
    } else if (bEmptyAllowed) {
        m = BINBUF_FRAME_OVERHEAD + 1;
    }
    if (dwLeft < m || std::memcmp(p, gabFrameStartMark, 4) != 0)
        return FALSE;
    const DWORD dwTotal = ReadLe32(p + 4);
    if (dwTotal < m || dwTotal > dwLeft || std::memcmp(p + dwTotal - 4, gabFrameEndMark, 4) != 0)
        return FALSE;
    /* The text must end exactly at its NUL: T - 13 bytes, then the NUL at T - 5. */
    const BYTE *pbNul = static_cast<const BYTE *>(std::memchr(p + 8, 0, dwTotal - 8));
    if (pbNul != p + dwTotal - 5)
        return FALSE;
    *ppbText = p + 8;
    *pdwTotal = dwTotal;
    return TRUE;
}

long CXBinaryBuffer::TextLengthAtCursor() const
{
    const BYTE *p = m_pbBase + m_dwCursor;
    const void *pNul = std::memchr(p, 0, dwRemaining());
    return pNul ? long(static_cast<const BYTE *>(pNul) - p) : -1;
}

int CXBinaryBuffer::ConvertText(const BYTE *pbText, UINT uCodePage, WCHAR *pszBuffer, int nCapacity)
{
    int nResult = 1;
    if (pbText[0] == 0) {
        if (nCapacity > 0)
            pszBuffer[0] = 0;
    } else {
        nResult = MultiByteToWideChar(uCodePage, 0, reinterpret_cast<LPCSTR>(pbText), -1,
                                      nCapacity > 0 ? pszBuffer : nullptr, nCapacity > 0 ? nCapacity : 0);
    }
    if (nCapacity > 0)
        pszBuffer[nCapacity - 1] = 0;
    return nResult;
}

int CXBinaryBuffer::ReadAnsiString(WCHAR *pszBuffer, int nCapacity)
{
    if (m_dwEncoded && !DecodeBlock()) {
        Fail();
        return -1;
    }
    const long nLength = TextLengthAtCursor();
    if (nLength < 0) {
        m_bFailed = true;
        if (nCapacity >= 0)
            m_dwCursor = m_dwUsed;
        return -1;
    }
    const int nResult = ConvertText(m_pbBase + m_dwCursor, kCodePageAnsi, pszBuffer, nCapacity);
    if (nCapacity >= 0)
        m_dwCursor += DWORD(nLength) + 1;
    return nResult;
}

int CXBinaryBuffer::ReadString(WCHAR *pszBuffer, int nCapacity, DWORD dwMode)
{
    if (m_dwEncoded && !DecodeBlock()) {
        Fail();
        return -1;
    }
    const BYTE *pbText = nullptr;
    DWORD dwConsumed = 0;
    switch (dwMode) {
    case BINBUF_STRING_UTF8: {
        const long nLength = TextLengthAtCursor();
        if (nLength < 0) {
            m_bFailed = true;
            if (nCapacity >= 0)
                m_dwCursor = m_dwUsed;
            return -1;
        }
        pbText = m_pbBase + m_dwCursor;
        dwConsumed = DWORD(nLength) + 1;
        break;
    }
    case BINBUF_STRING_ANSI:
        return ReadAnsiString(pszBuffer, nCapacity);
    case BINBUF_STRING_FRAME:
    case BINBUF_STRING_FRAME_ONLY:
        if (!FindFramedString(&pbText, &dwConsumed, dwMode == BINBUF_STRING_FRAME))
            return -1;
        break;
    default:
        if (!FindFramedString(&pbText, &dwConsumed, TRUE))
            return ReadAnsiString(pszBuffer, nCapacity);
        break;
    }
    const int nResult = ConvertText(pbText, CP_UTF8, pszBuffer, nCapacity);
    if (nCapacity >= 0)
        m_dwCursor += dwConsumed;
    return nResult;
}

int CXBinaryBuffer::ReadStringToBuffer(CXWideBuffer &buffer)
{
    /* Measure first so that a string that is not there costs neither the text held nor the
     * cursor; the measured length counts the NUL. */
    const int nLength = ReadString(nullptr, -1, m_dwStringMode);
    if (nLength <= 0)
        return -1;
    WCHAR *psz = buffer.Reserve(nLength - 1);
    if (!psz)
        return -1;
    psz[nLength - 1] = 0;
    return ReadString(psz, nLength, m_dwStringMode);
}

int CXBinaryBuffer::SkipString()
{
    if (m_dwEncoded && !DecodeBlock()) {
        Fail();
        return 1;
    }
    const BYTE *pbText = nullptr;
    DWORD dwTotal = 0;
    if (FindFramedString(&pbText, &dwTotal, TRUE)) {
        m_dwCursor += dwTotal;
        return 1;
    }
    const long nLength = TextLengthAtCursor();
    if (nLength < 0)
        Fail();
    else
        m_dwCursor += DWORD(nLength) + 1;
    return 1;
}

/* ---- Block encoding ---------------------------------------------------------------------- */

BOOL CXBinaryBuffer::EncodeBlock()
{
    if (m_dwEncoded)
        return TRUE;
    if (m_dwCompressionMode && m_dwUsed > m_dwHeaderLength) {
        if (!m_pCompressor || !m_pbCodecBuffer)
            return FALSE;
        PrepareCompressor();
        const int nBlock = m_pCompressor->Compress();
        if (nBlock < 0 || !GrowTo(m_dwHeaderLength + DWORD(nBlock)))
            return FALSE;
        std::memcpy(m_pbBase + m_dwHeaderLength, m_pbCodecBuffer, DWORD(nBlock));
    }
    if (m_dwCompressionMode)
        m_dwCompressed = 1;
    if (m_dwScrambleMode && m_dwUsed > m_dwHeaderLength) {
        if (!m_pScrambler)
            return FALSE;
        m_pScrambler->Scramble(m_pbBase + m_dwHeaderLength, m_dwUsed - m_dwHeaderLength, m_abKey);
        m_dwScrambled = 1;
    }
    m_dwEncoded = 1;
    return TRUE;
}

BOOL CXBinaryBuffer::DecodeBlock()
{
    if (!m_dwEncoded)
        return TRUE;
    const bool bUnscramble = m_dwScrambleMode && m_dwScrambled && m_dwUsed > m_dwHeaderLength;
    if (bUnscramble && !m_pScrambler)
        return FALSE;
    if (bUnscramble)
        m_pScrambler->Unscramble(m_pbBase + m_dwHeaderLength, m_dwUsed - m_dwHeaderLength, m_abKey);
    m_dwScrambled = 0;
    if (m_dwCompressionMode && !Decompress()) {
        /* Put the block back as it came, so that the content is left as it was. */
        if (bUnscramble) {
            m_pScrambler->Scramble(m_pbBase + m_dwHeaderLength, m_dwUsed - m_dwHeaderLength, m_abKey);
            m_dwScrambled = 1;
        }
        return FALSE;
    }
    m_dwEncoded = 0;
    return TRUE;
}

BOOL CXBinaryBuffer::Decompress()
{
    if (m_dwUsed <= m_dwHeaderLength) {
        m_dwCompressed = 0;
        return TRUE;
    }
    if (!m_pCompressor || !m_pbCodecBuffer)
        return FALSE;
    const DWORD dwBlock = m_dwUsed - m_dwHeaderLength;
    const BYTE *pbBlock = m_pbBase + m_dwHeaderLength;
    const BYTE bType = pbBlock[0];
    /* Only what the block's header accounts for is grown or copied. */
    if (bType != LZW_BLOCK_STORED && bType != LZW_BLOCK_PACKED)
        return FALSE;
    const DWORD dwHeader = CXLzwCodec::nHeaderSize(bType);
    if (dwBlock < dwHeader)
        return FALSE;
    const uint64_t nBlockSize = uint64_t(ReadLe32(pbBlock + 1)) + dwHeader;
    const uint64_t nUnpacked = bType == LZW_BLOCK_STORED ? ReadLe32(pbBlock + 1) : ReadLe32(pbBlock + 5);
    if (nBlockSize > dwBlock)
        return FALSE;
    if (bType == LZW_BLOCK_PACKED && nUnpacked > CXLzwCodec::MaxExpandedSize(DWORD(nBlockSize - dwHeader)))
        return FALSE;
    /* Grown, never shrunk before the expansion: bytes behind the block stay until it worked. */
    uint64_t nGrown = m_dwHeaderLength + (nBlockSize > nUnpacked ? nBlockSize : nUnpacked);
    if (nGrown < m_dwUsed)
        nGrown = m_dwUsed;
    if (nGrown > kMaxSize)
        return FALSE;

    const DWORD dwOldUsed = m_dwUsed;
    const DWORD dwCursor = m_dwCursor;
    if (!GrowTo(DWORD(nGrown)))
        return FALSE;
    /* The input is the encoded block as it was, never the grown tail behind it. */
    m_pCompressor->SetInput(m_pbBase + m_dwHeaderLength, dwBlock);
    m_pCompressor->SetOutput(m_pbCodecBuffer, DWORD(nUnpacked));
    const int nExpanded = m_pCompressor->Expand();
    if (nExpanded < 0 || uint64_t(nExpanded) != nUnpacked) {
        GrowTo(dwOldUsed);
        m_dwCursor = dwCursor <= m_dwUsed ? dwCursor : m_dwUsed;
        return FALSE;
    }
    if (nExpanded)
        std::memcpy(m_pbBase + m_dwHeaderLength, m_pbCodecBuffer, size_t(nExpanded));
    GrowTo(m_dwHeaderLength + DWORD(nExpanded));
    m_dwCursor = dwCursor <= m_dwUsed ? dwCursor : m_dwUsed;
    m_dwCompressed = 0;
    return TRUE;
}
