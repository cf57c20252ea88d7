/*
 * Line reading of IXStream: ReadLineA and ReadLineW into a caller buffer, leaving the stream
 * exactly behind what they consumed, and ReadTextLine through the stream's 64 KB buffer with a
 * free separator and an overflow buffer for long lines.
 *
 * Where a line ends does not depend on where a read happens to stop: without the strict flag a
 * line ends at the next CR of the data (CR LF counting as one end of two characters), and an LF
 * ends it only when no CR is left in the rest of the data; with the strict flag only CR LF ends
 * a line.  The next CR is looked up as far ahead as needed and remembered, so a file without CR
 * is still read in linear time.
 */
#include "FileStream.h"

#include "WideBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kChunkUnits = 80;     // ReadLineA/W read 80 characters at a time
constexpr DWORD kTextBlock = 65536;   // ReadTextLine's block of data
constexpr DWORD kScanUnits = 4096;    // the look-ahead for the next CR reads this much at a time
constexpr UINT64 kNone = UINT64_MAX;

const WCHAR kszEmpty[] = u"";

} // namespace

BOOL IXStream::FindNextCr(UINT64 nFrom, DWORD cbUnit, UINT64 &nCr)
{
    if (m_bCrKnown && m_cbCrUnit == cbUnit && nFrom >= m_nCrFrom && nFrom <= m_nCrAt &&
        (nFrom - m_nCrFrom) % cbUnit == 0) {
        nCr = m_nCrAt;
        return TRUE;
    }
    UINT64 nKept = m_nPosition;
    BYTE ab[kScanUnits * 2];
    UINT64 o = nFrom;
    nCr = kNone;
    for (;;) {
        DWORD cb = 0;
        if (!ReadAt(o, ab, kScanUnits * cbUnit, &cb))
            return FALSE;
        DWORD cUnits = cb / cbUnit;
        for (DWORD i = 0; i < cUnits && nCr == kNone; ++i) {
            bool bCr = cbUnit == 1 ? ab[i] == '\r' : (ab[2 * i] == '\r' && ab[2 * i + 1] == 0);
            if (bCr)
                nCr = o + static_cast<UINT64>(i) * cbUnit;
        }
        if (nCr != kNone || cUnits < kScanUnits)
            break;
        o += cb;
    }
    if (!Seek(static_cast<INT64>(nKept), FILE_BEGIN))
        return FALSE;
    m_bCrKnown = TRUE;
    m_cbCrUnit = cbUnit;
    m_nCrFrom = nFrom;
    m_nCrAt = nCr;
    return TRUE;
}

template <class T> BOOL IXStream::ReadLineT(T *pszBuffer, int cchCapacity, int *pbTruncated, DWORD dwFlags)
{
    const DWORD cbUnit = sizeof(T);
    const bool bStrict = (dwFlags & 1) != 0;
    if (pbTruncated != nullptr)
        *pbTruncated = 0;
    if (pszBuffer == nullptr || cchCapacity <= 0)
        return FALSE;
    pszBuffer[0] = 0;
    const UINT64 nStart = m_nPosition;
    UINT64 nCr = kNone;
    if (!bStrict && !FindNextCr(nStart, cbUnit, nCr))
        return FALSE;

    // A window of the file: the units at [nChunk, nChunk + cChunk), refilled as the scan moves.
    T aChunk[kChunkUnits + 1];
    UINT64 nChunk = nStart;
    DWORD cChunk = 0;
    bool bLoaded = false;
    auto unitAt = [&](UINT64 o, T &c) -> int { // 1 a unit, 0 the end of the data, -1 a failure
        if (!bLoaded || o < nChunk || o >= nChunk + static_cast<UINT64>(cChunk) * cbUnit) {
            if (bLoaded && o == nChunk + static_cast<UINT64>(cChunk) * cbUnit && cChunk < kChunkUnits)
                return 0;
            DWORD cb = 0;
            if (!ReadAt(o, aChunk, kChunkUnits * cbUnit, &cb))
                return -1;
            nChunk = o;
            cChunk = cb / cbUnit;
            bLoaded = true;
            if (cChunk == 0)
                return 0;
        }
        c = aChunk[(o - nChunk) / cbUnit];
        return 1;
    };

    UINT64 o = nStart;
    int n = 0;
    DWORD cTerminator = 0;
    for (;;) {
        T c = 0;
        int r = unitAt(o, c);
        if (r < 0)
            return FALSE;
        if (r == 0) {
            if (n == 0) {
                pszBuffer[0] = 0;
                return o == nStart ? FALSE : TRUE;
            }
            break;
        }
        if (c == '\r' && (bStrict || o == nCr)) {
            T next = 0;
            int rNext = unitAt(o + cbUnit, next);
            if (rNext < 0)
                return FALSE;
            bool bLf = rNext == 1 && next == '\n';
            if (bLf || !bStrict) {
                cTerminator = bLf ? 2 : 1;
                break;
            }
        } else if (c == '\n' && !bStrict && nCr == kNone) {
            cTerminator = 1;
            break;
        }
        if (n == cchCapacity - 1) {
            if (pbTruncated != nullptr)
                *pbTruncated = 1;
            break;
        }
        pszBuffer[n++] = c;
        o += cbUnit;
    }
    pszBuffer[n] = 0;
    UINT64 nEnd = o + static_cast<UINT64>(cTerminator) * cbUnit;
    if (nEnd != m_nPosition && !Seek(static_cast<INT64>(nEnd), FILE_BEGIN))
        return FALSE;
    return TRUE;
}

BOOL IXStream::ReadLineA(char *pszBuffer, int cchCapacity, int *pbTruncated, DWORD dwFlags)
{
    return ReadLineT(pszBuffer, cchCapacity, pbTruncated, dwFlags);
}

BOOL IXStream::ReadLineW(WCHAR *pszBuffer, int cchCapacity, int *pbTruncated, DWORD dwFlags)
{
    return ReadLineT(pszBuffer, cchCapacity, pbTruncated, dwFlags);
}

BOOL IXStream::LoadTextBlock(int cchCarry, DWORD &cbRead)
{
    WCHAR *pStart = reinterpret_cast<WCHAR *>(m_pTextLine);
    cbRead = 0;
    if (!Read(m_pTextLine + cchCarry * sizeof(WCHAR), kTextBlock - cchCarry * sizeof(WCHAR), &cbRead))
        return FALSE;
    // Only whole characters count; an odd last byte is read again with the next block.
    if (cbRead % 2 != 0) {
        --cbRead;
        Seek(-1, FILE_CURRENT);
    }
    m_pTextCursor = pStart;
    m_pTextEnd = pStart + cchCarry + cbRead / 2;
    *m_pTextEnd = 0;
    m_nTextBlockEnd = m_nPosition;
    return TRUE;
}

const WCHAR *IXStream::ReadTextLine(WCHAR *pszBuffer, int cchCapacity, CXWideBuffer *pOverflow,
                                    const WCHAR *pszSeparator)
{
    if (pszBuffer != nullptr && cchCapacity > 0)
        pszBuffer[0] = 0;
    if (m_pTextLine == nullptr) {
        m_pTextLine = static_cast<BYTE *>(malloc(kTextBlock + 2 * sizeof(WCHAR)));
        if (m_pTextLine == nullptr)
            return nullptr;
        DWORD cb = 0;
        if (!LoadTextBlock(0, cb) || cb == 0)
            return nullptr;
    }
    WCHAR *pStart = reinterpret_cast<WCHAR *>(m_pTextLine);
    if (m_pTextEnd == pStart) {
        // The data ends when less than a whole character is left: an odd last byte is no
        // character and is never delivered (LoadTextBlock leaves it unread each time, so
        // without this the same empty line would come back forever).
        INT64 nSize = GetSize();
        if (nSize < 0 || m_nPosition + sizeof(WCHAR) > static_cast<UINT64>(nSize))
            return nullptr;
    }
    const int cchSeparator = pszSeparator != nullptr ? static_cast<int>(wcslen(pszSeparator)) : 0;
    int cchLine = 0;
    bool bOverflow = false;
    auto deliver = [&](const WCHAR *p, int cch) -> bool {
        if (cch <= 0)
            return true;
        if (!bOverflow && pszBuffer != nullptr && cchLine + cch < cchCapacity) {
            memcpy(pszBuffer + cchLine, p, cch * sizeof(WCHAR));
            cchLine += cch;
            pszBuffer[cchLine] = 0;
            return true;
        }
        if (pOverflow == nullptr)
            return false;
        if (!bOverflow) {
            pOverflow->Assign(pszBuffer != nullptr && cchCapacity > 0 ? pszBuffer : kszEmpty);
            bOverflow = true;
        }
        pOverflow->AppendN(p, cch);
        return true;
    };
    auto result = [&]() -> const WCHAR * {
        if (!bOverflow)
            return pszBuffer;
        return pOverflow->Pointer() != nullptr ? pOverflow->Pointer() : kszEmpty;
    };

    for (;;) {
        // Where this line ends inside the loaded block, if it does.
        WCHAR *pEnd = nullptr;
        int cchEnd = 0;
        if (cchSeparator > 0) {
            for (WCHAR *p = m_pTextCursor; p + cchSeparator <= m_pTextEnd && pEnd == nullptr; ++p) {
                if (memcmp(p, pszSeparator, cchSeparator * sizeof(WCHAR)) == 0) {
                    pEnd = p;
                    cchEnd = cchSeparator;
                }
            }
        } else {
            for (WCHAR *p = m_pTextCursor; p < m_pTextEnd && pEnd == nullptr; ++p) {
                if (*p == u'\r')
                    pEnd = p;
            }
            UINT64 nCr = 0;
            if (pEnd == nullptr && !FindNextCr(m_nTextBlockEnd, sizeof(WCHAR), nCr))
                return nullptr;
            if (pEnd == nullptr && nCr == kNone) { // no CR left anywhere: an LF ends the line
                for (WCHAR *p = m_pTextCursor; p < m_pTextEnd && pEnd == nullptr; ++p) {
                    if (*p == u'\n')
                        pEnd = p;
                }
            }
            if (pEnd != nullptr && *pEnd == u'\r' && pEnd + 1 == m_pTextEnd &&
                m_pTextEnd - pStart == static_cast<ptrdiff_t>(kTextBlock / sizeof(WCHAR)))
                pEnd = nullptr; // a CR closing a full block: its LF may open the next one
            if (pEnd != nullptr)
                cchEnd = (*pEnd == u'\r' && pEnd + 1 < m_pTextEnd && pEnd[1] == u'\n') ? 2 : 1;
        }
        if (pEnd != nullptr) {
            if (!deliver(m_pTextCursor, static_cast<int>(pEnd - m_pTextCursor)))
                return nullptr;
            m_pTextCursor = pEnd + cchEnd;
            return result();
        }
        // No end here: deliver what is loaded, keeping back what a split line end may need.
        bool bFull = m_pTextEnd - pStart == static_cast<ptrdiff_t>(kTextBlock / sizeof(WCHAR));
        int cchCarry = 0;
        if (bFull)
            cchCarry = cchSeparator > 1 ? cchSeparator - 1 : 1;
        if (cchCarry > m_pTextEnd - m_pTextCursor)
            cchCarry = static_cast<int>(m_pTextEnd - m_pTextCursor);
        if (!deliver(m_pTextCursor, static_cast<int>(m_pTextEnd - m_pTextCursor) - cchCarry))
            return nullptr;
        memmove(pStart, m_pTextEnd - cchCarry, cchCarry * sizeof(WCHAR));
        DWORD cb = 0;
        if (!LoadTextBlock(cchCarry, cb))
            return nullptr;
        if (cb == 0) {
            if (!deliver(pStart, cchCarry))
                return nullptr;
            m_pTextEnd = pStart;
            m_pTextCursor = pStart;
            *pStart = 0;
            return result();
        }
    }
}
