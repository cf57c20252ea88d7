/*
 * Source text providers (see SourceProvider.h).
 */
#include "frontend/SourceProvider.h"

#include "FileHelpers.h"
#include "TextCore.h"
#include "frontend/Utf8Units.h"

#include <cstdlib>
#include <cstring>
#include <string>

/* ---- Marker line ------------------------------------------------------------------------------ */

CXMarkerLine::~CXMarkerLine()
{
    std::free(m_pszLine);
}

int CXMarkerLine::Set(const WCHAR *pszMarker)
{
    std::free(m_pszLine);
    m_pszLine = nullptr;
    m_cbLine = m_cbSent = 0;
    if (!pszMarker)
        return 1;
    char *pszAnsi = pszWideToAnsi(pszMarker);
    if (!pszAnsi)
        return 0;
    const size_t cb = std::strlen(pszAnsi);
    m_pszLine = static_cast<char *>(std::malloc(cb + 3));
    if (!m_pszLine) {
        std::free(pszAnsi);
        return 0;
    }
    std::memcpy(m_pszLine, pszAnsi, cb);
    std::memcpy(m_pszLine + cb, "\r\n", 3);
    std::free(pszAnsi);
    m_cbLine = int(cb + 2);
    return 1;
}

int CXMarkerLine::Deliver(char *pBuffer, int nCapacity)
{
    int n = m_cbLine - m_cbSent;
    if (n > nCapacity)
        n = nCapacity;
    if (n <= 0)
        return 0;
    std::memcpy(pBuffer, m_pszLine + m_cbSent, size_t(n));
    m_cbSent += n;
    return n;
}

/* ---- Memory provider ------------------------------------------------------------------------- */

CXMemoryTextProvider::~CXMemoryTextProvider()
{
    GiveBackSourceBuffer(KEPT_SOURCE_UTF8, m_bytes);
}

int CXMemoryTextProvider::Set(const WCHAR *pszText, int n, const WCHAR *pszMarker, bool bAppendLineEnd)
{
    if (!m_marker.Set(pszMarker))
        return 0;
    GiveBackSourceBuffer(KEPT_SOURCE_UTF8, m_bytes);
    m_bytes = STKeptBuffer{nullptr, 0};
    m_pBytes = nullptr;
    m_cbLength = m_cbRead = 0;
    if (n < -1)
        return 1;
    const size_t nUnits = !pszText ? 0 : n == -1 ? std::char_traits<char16_t>::length(pszText) : size_t(n);
    /* The line end is appended here rather than to a copy of the text: the caller's text is
     * converted as it stands, and the whole source is not copied once more first. */
    const size_t nLineEnd = bAppendLineEnd ? 2 : 0;
    if (nUnits + nLineEnd == 0)
        return 1;
    if (nUnits + nLineEnd >= SHARED_STRING_MAX_COUNT)
        return 0;
    /* Converted in one pass of our own (a lone surrogate becomes U+FFFD, as the code page
     * conversion makes it), into the thread's kept buffer: the whole source goes through here
     * on every compilation.  Room for the most bytes the units can take spares a pass that
     * counts them; only a source too large for a kept buffer of that room is counted first. */
    size_t cbRoom = nUnits * UTF8_BYTES_PER_UNIT + nLineEnd + 1;
    if (cbRoom > KEPT_BUFFER_BYTES) {
        const size_t cbCounted = nUtf8Bytes(pszText, nUnits) + nLineEnd;
        if (cbCounted >= SHARED_STRING_MAX_COUNT)
            return 0;
        cbRoom = cbCounted + 1;
    }
    m_bytes = TakeSourceBuffer(KEPT_SOURCE_UTF8, cbRoom);
    m_pBytes = static_cast<char *>(m_bytes.pv);
    if (!m_pBytes)
        return 0;
    size_t cbLength = nUnits ? WideToUtf8Into(pszText, nUnits, m_pBytes) : 0;
    if (bAppendLineEnd) {
        std::memcpy(m_pBytes + cbLength, "\r\n", 3);
        cbLength += 2;
    }
    m_cbLength = DWORD(cbLength);
    return 1;
}

int CXMemoryTextProvider::Read(char *pBuffer, int nCapacity)
{
    if (nCapacity <= 0)
        return 0;
    if (m_marker.bPending())
        return m_marker.Deliver(pBuffer, nCapacity);
    DWORD n = m_cbLength - m_cbRead;
    if (n > DWORD(nCapacity))
        n = DWORD(nCapacity);
    if (n == 0)
        return 0;
    std::memcpy(pBuffer, m_pBytes + m_cbRead, n);
    m_cbRead += n;
    return int(n);
}

/* ---- File provider --------------------------------------------------------------------------- */

namespace {

/* A usable candidate: its attributes can be read and it is no directory. */
bool bIsReadableFile(const WCHAR *pszPath)
{
    DWORD dwAttributes = 0;
    if (!bGetFileAttributes(&dwAttributes, pszPath, nullptr))
        return false;
    return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

/* The directory, a backslash unless it ends with one, the name; false when the joined path
 * is longer than MAX_PATH. */
bool bJoin(WCHAR *pszOut, const WCHAR *pszDirectory, const WCHAR *pszName)
{
    const size_t nDirectory = std::char_traits<char16_t>::length(pszDirectory);
    const size_t nName = std::char_traits<char16_t>::length(pszName);
    const bool bSeparator = nDirectory > 0 && pszDirectory[nDirectory - 1] != u'\\';
    const size_t nTotal = nDirectory + (bSeparator ? 1 : 0) + nName;
    if (nTotal > MAX_PATH)
        return false;
    std::memcpy(pszOut, pszDirectory, nDirectory * sizeof(WCHAR));
    size_t i = nDirectory;
    if (bSeparator)
        pszOut[i++] = u'\\';
    std::memcpy(pszOut + i, pszName, nName * sizeof(WCHAR));
    pszOut[nTotal] = 0;
    return true;
}

} // namespace

CXFileTextProvider::~CXFileTextProvider()
{
    if (m_bOpen)
        m_stream.Close();
}

int CXFileTextProvider::Open(const WCHAR *pszName, const WCHAR *pszFirstDirectory, const WCHAR *pszSecondDirectory)
{
    if (!pszName || !pszName[0])
        return 0;
    WCHAR szPath[MAX_PATH + 1];
    const WCHAR *pszCandidate = nullptr;
    if (bIsReadableFile(pszName)) {
        pszCandidate = pszName;
    } else if (pszFirstDirectory && bJoin(szPath, pszFirstDirectory, pszName) && bIsReadableFile(szPath)) {
        pszCandidate = szPath;
    } else if (pszSecondDirectory && bJoin(szPath, pszSecondDirectory, pszName) && bIsReadableFile(szPath)) {
        pszCandidate = szPath;
    }
    if (!pszCandidate)
        return 0;
    if (!m_stream.Open(pszCandidate, GENERIC_READ, 0, OPEN_EXISTING, 0x08000000))
        return 0;
    m_bOpen = true;
    BYTE abMark[3];
    DWORD cbRead = 0;
    if (!m_stream.Read(abMark, 3, &cbRead))
        return 0;
    /* An empty file is an empty source (an included file may be empty). */
    if (cbRead == 0)
        return 1;
    if (cbRead >= 2 && abMark[0] == 0xFF && abMark[1] == 0xFE) {
        m_bUtf16 = true;
        return m_stream.Seek(2, FILE_BEGIN) ? 1 : 0;
    }
    /* A file that says it is UTF-8 is read as UTF-8, not as code page 1252 (which would make
     * three characters of its mark and two or three of every accented letter). */
    if (cbRead == 3 && abMark[0] == 0xEF && abMark[1] == 0xBB && abMark[2] == 0xBF) {
        m_bUtf8 = true;
        return 1;
    }
    return m_stream.Seek(0, FILE_BEGIN) ? 1 : 0;
}

void CXFileTextProvider::TakeUtf8(const BYTE *pb, size_t cb, bool bLast)
{
    size_t i = 0;
    while (i < cb) {
        const int nLead = nUtf8LeadLength(pb[i]);
        if (!bLast && i + size_t(nLead) > cb) {
            /* The character may end in the next read: its bytes wait in the carry. */
            m_cbCarry = int(cb - i);
            std::memcpy(m_abCarry, pb + i, size_t(m_cbCarry));
            return;
        }
        int nTaken = 1;
        const DWORD dw = dwUtf8Decode(pb + i, cb - i, &nTaken);
        AppendUtf8(dw);
        i += size_t(nTaken);
    }
}

void CXFileTextProvider::AppendUtf8(DWORD c)
{
    m_cbPending += nEncodeUtf8(c, m_achPending + m_cbPending);
}

bool CXFileTextProvider::bFillPending()
{
    m_cbPending = m_cbPendingStart = 0;
    if (m_bStreamDone)
        return false;
    BYTE abChunk[READ_SIZE + 4];
    std::memcpy(abChunk, m_abCarry, size_t(m_cbCarry));
    DWORD cbRead = 0;
    if (!m_bOpen || !m_stream.Read(abChunk + m_cbCarry, READ_SIZE, &cbRead))
        cbRead = 0;
    const bool bLast = cbRead == 0;
    size_t cb = size_t(m_cbCarry) + cbRead;
    m_cbCarry = 0;
    if (m_bUtf8) {
        /* Each byte gives at most the three bytes of U+FFFD: the pending buffer holds them. */
        TakeUtf8(abChunk, cb, bLast);
        if (bLast)
            m_bStreamDone = true;
        return m_cbPending > 0 || !bLast;
    }
    if (!m_bUtf16) {
        /* 1252 widens to at most 3 bytes a byte: 4096 bytes always fit the pending buffer. */
        const int n = cb ? nCp1252ToUtf8(abChunk, int(cb), m_achPending, int(sizeof(m_achPending))) : 0;
        m_cbPending = n;
        if (bLast)
            m_bStreamDone = true;
        return n > 0;
    }
    size_t i = 0;
    while (i + 1 < cb) {
        const DWORD u = DWORD(abChunk[i]) | (DWORD(abChunk[i + 1]) << 8);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 >= cb && !bLast)
                break; /* the pair may end in the next read */
            const DWORD v = i + 3 < cb ? DWORD(abChunk[i + 2]) | (DWORD(abChunk[i + 3]) << 8) : 0;
            if (v >= 0xDC00 && v <= 0xDFFF) {
                AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 4;
                continue;
            }
            AppendUtf8(0xFFFD);
            i += 2;
            continue;
        }
        AppendUtf8(u >= 0xDC00 && u <= 0xDFFF ? 0xFFFD : u);
        i += 2;
    }
    if (bLast) {
        if (i < cb)
            AppendUtf8(0xFFFD); /* a final odd byte is no character */
        m_bStreamDone = true;
    } else {
        m_cbCarry = int(cb - i);
        std::memcpy(m_abCarry, abChunk + i, size_t(m_cbCarry));
    }
    return m_cbPending > 0 || !bLast;
}

int CXFileTextProvider::Read(char *pBuffer, int nCapacity)
{
    if (nCapacity <= 0)
        return 0;
    if (m_marker.bPending()) {
        m_bEndOfFile = false;
        return m_marker.Deliver(pBuffer, nCapacity);
    }
    /* Without an open file every read fails: the scanner reads nothing. */
    if (m_bEndOfFile || !m_bOpen)
        return 0;
    int nDelivered = 0;
    for (;;) {
        if (m_cbPendingStart >= m_cbPending && !bFillPending()) {
            if (m_cbPendingStart < m_cbPending)
                continue;
            /* The end of the file: CR LF once, when it fits (else in the next call). */
            if (nCapacity - nDelivered < 2)
                return nDelivered;
            pBuffer[nDelivered++] = '\r';
            pBuffer[nDelivered++] = '\n';
            m_bEndOfFile = true;
            return nDelivered;
        }
        /* Whole characters only: one that does not fit waits for the next call. */
        while (m_cbPendingStart < m_cbPending) {
            const int nChar = nUtf8LeadLength(BYTE(m_achPending[m_cbPendingStart]));
            if (nChar > nCapacity - nDelivered)
                return nDelivered;
            std::memcpy(pBuffer + nDelivered, m_achPending + m_cbPendingStart, size_t(nChar));
            nDelivered += nChar;
            m_cbPendingStart += nChar;
        }
    }
}
