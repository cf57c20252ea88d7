/*
 * The memory stream (see MemStream.h).
 */
#include "MemStream.h"

#include <cstdlib>
#include <cstring>

namespace {

// Serves reads, writes and seeks from one memory block: either the caller's, given to Attach and
// then opened with OPEN_EXISTING, or the stream's own, started empty by CREATE_ALWAYS and grown
// through Resize. m_nState decides whether reads and writes are allowed, while m_nMode holds the
// access bits and the ownership mark that FreeOwnStorage consults. The position never passes the
// size, and Read and Write rely on that when they subtract the two.
const UINT64 kMaxSize = 0xFFFFFFFFu; // 4 GB - 1
WCHAR gszEmptyName[1] = {0};

} // namespace

CXMemStream::CXMemStream() { CopyName(u""); }

CXMemStream::~CXMemStream()
{
    FreeOwnStorage();
    free(m_pszName);
    m_pszName = nullptr;
}

// The old name is freed first, so the argument must not point into it. Null just clears the name
// and succeeds.
BOOL CXMemStream::CopyName(const WCHAR *pszName)
{
    free(m_pszName);
    m_pszName = nullptr;
    if (pszName == nullptr)
        return TRUE;
    size_t n = 0;
    while (pszName[n] != 0)
        ++n;
    m_pszName = static_cast<WCHAR *>(malloc((n + 1) * sizeof(WCHAR)));
    if (m_pszName == nullptr)
        return FALSE;
    memcpy(m_pszName, pszName, (n + 1) * sizeof(WCHAR));
    return TRUE;
}

WCHAR *CXMemStream::NameBuffer()
{
    if (m_pszName != nullptr)
        return m_pszName;
    gszEmptyName[0] = 0;
    return gszEmptyName;
}

void CXMemStream::FreeOwnStorage()
{
    // The mark stays set afterwards; the null base makes a second call do nothing.
    if ((m_nMode & MEMSTREAM_OWNS) != 0 && m_pBase != nullptr) {
        free(m_pBase);
        m_pBase = nullptr;
        m_nPosition = 0;
        m_nSize = 0;
    }
}

BOOL CXMemStream::Attach(void *pBuffer, DWORD cbSize)
{
    if (m_nState != MEMSTREAM_CLOSED)
        return FALSE;
    // Must come before the mode is cleared, since the ownership mark in it is what lets the old
    // block be freed.
    FreeOwnStorage();
    /* The buffer is the caller's: no mark of own storage may survive to free it later. */
    m_nMode = 0;
    m_pBase = static_cast<BYTE *>(pBuffer);
    m_nPosition = 0;
    m_nSize = pBuffer != nullptr ? cbSize : 0;
    m_nState = MEMSTREAM_ATTACHED;
    return TRUE;
}

BOOL CXMemStream::Open(const WCHAR *pszName, DWORD dwAccess, DWORD, DWORD dwCreation, DWORD, DWORD *pdwCreated)
{
    CopyName(pszName);
    if (dwCreation == CREATE_ALWAYS) {
        FreeOwnStorage();
        if ((m_nMode & MEMSTREAM_OWNS) == 0) { // an attached buffer is not ours to grow
            m_pBase = nullptr;
            m_nSize = 0;
        }
    }
    /* The mode starts again, but storage the stream owns stays marked as its own: a refused
     * open must not turn it into a leak. */
    m_nMode = m_pBase != nullptr ? static_cast<BYTE>(m_nMode & MEMSTREAM_OWNS) : 0;
    m_nPosition = 0;
    if (dwAccess != GENERIC_READ && dwAccess != GENERIC_WRITE && dwAccess != (GENERIC_READ | GENERIC_WRITE))
        return FALSE;
    const BYTE bAccess = static_cast<BYTE>(((dwAccess & GENERIC_READ) ? MEMSTREAM_READ : 0) |
                                           ((dwAccess & GENERIC_WRITE) ? MEMSTREAM_WRITE : 0));
    if (dwCreation == CREATE_ALWAYS) {
        if (pdwCreated != nullptr)
            *pdwCreated = 1;
        m_nState = MEMSTREAM_CREATED;
        // The base is still null here; the ownership mark lets the first Write allocate through
        // Resize.
        m_nMode = static_cast<BYTE>(bAccess | MEMSTREAM_OWNS);
        return TRUE;
    }
    if (dwCreation == OPEN_EXISTING) {
        // Opening moves the state on and Close resets it, so each open of a buffer needs its own
        // Attach.
        if (m_nState != MEMSTREAM_ATTACHED)
            return FALSE;
        if (pdwCreated != nullptr)
            *pdwCreated = 0;
        m_nState = MEMSTREAM_OPEN_ATTACHED;
        m_nMode = static_cast<BYTE>(bAccess | MEMSTREAM_ON_ATTACHED);
        return TRUE;
    }
    return FALSE;
}

// The mode stays too, so an owned block is still freed by a later Attach, create or destructor.
BOOL CXMemStream::Close()
{
    m_nState = MEMSTREAM_CLOSED;
    return TRUE;
}

BOOL CXMemStream::Resize(INT64 n, int nRelative)
{
    INT64 nNew;
    if (nRelative == 1)
        nNew = static_cast<INT64>(m_nSize) + n;
    else if (nRelative == 0)
        nNew = n;
    else
        return FALSE;
    if (nNew < 0 || static_cast<UINT64>(nNew) > kMaxSize)
        return FALSE;
    // Handled apart because realloc to size 0 may return null, which the other branch would take
    // for a failure.
    if (nNew == 0) {
        free(m_pBase);
        m_pBase = nullptr;
    } else {
        BYTE *p = static_cast<BYTE *>(realloc(m_pBase, static_cast<size_t>(nNew)));
        if (p == nullptr)
            return FALSE; // the old storage and size stay
        m_pBase = p;
    }
    m_nSize = static_cast<DWORD>(nNew);
    if (m_nPosition > m_nSize)
        m_nPosition = m_nSize;
    return TRUE;
}

// The flag lasts until the next Open or Attach, which both rebuild the mode.
BOOL CXMemStream::SetGrowOnSeek(BOOL bGrow)
{
    if (m_nState == MEMSTREAM_CLOSED || (m_nMode & MEMSTREAM_OWNS) == 0)
        return FALSE;
    if (bGrow)
        m_nMode |= MEMSTREAM_GROW_ON_SEEK;
    else
        m_nMode &= static_cast<BYTE>(~MEMSTREAM_GROW_ON_SEEK);
    return TRUE;
}

BOOL CXMemStream::Write(const void *pv, DWORD n, DWORD *pcbWritten)
{
    if (!IsOpen() || (m_nMode & MEMSTREAM_WRITE) == 0)
        return FALSE;
    // Summed in 64 bits, since in 32 bits position 4294967295 plus 2 would wrap to 1 and seem to
    // fit. At position 8 of 10, writing 5 bytes grows own storage by 3; an attached buffer takes
    // 2, reports 2 and still succeeds.
    if (static_cast<UINT64>(m_nPosition) + n > m_nSize) {
        if ((m_nMode & MEMSTREAM_OWNS) != 0) {
            if (!Resize(static_cast<INT64>(m_nPosition) + n - m_nSize, 1))
                return FALSE;
        } else {
            if (pcbWritten == nullptr)
                return FALSE;
            n = m_nSize - m_nPosition;
        }
    }
    if (n != 0)
        memcpy(m_pBase + m_nPosition, pv, n);
    m_nPosition += n;
    if (pcbWritten != nullptr)
        *pcbWritten = n;
    return TRUE;
}

BOOL CXMemStream::Read(void *pv, DWORD n, DWORD *pcbRead)
{
    if (!IsOpen() || (m_nMode & MEMSTREAM_READ) == 0)
        return FALSE;
    // At the end of the data a caller with a count pointer gets success and a count of 0.
    if (static_cast<UINT64>(m_nPosition) + n > m_nSize) {
        if (pcbRead == nullptr)
            return FALSE;
        n = m_nSize - m_nPosition;
    }
    if (n != 0)
        memcpy(pv, m_pBase + m_nPosition, n);
    m_nPosition += n;
    if (pcbRead != nullptr)
        *pcbRead = n;
    return TRUE;
}

// Leaves the position behind the bytes written; it is not put back afterwards.
BOOL CXMemStream::WriteAt(UINT64 nPosition, const void *pv, DWORD n, DWORD *pcbWritten)
{
    if (nPosition != GetPosition() && (nPosition > kMaxSize || !Seek(static_cast<INT64>(nPosition), FILE_BEGIN)))
        return FALSE;
    return Write(pv, n, pcbWritten);
}

BOOL CXMemStream::ReadAt(UINT64 nPosition, void *pv, DWORD n, DWORD *pcbRead)
{
    if (nPosition != GetPosition() && (nPosition > kMaxSize || !Seek(static_cast<INT64>(nPosition), FILE_BEGIN)))
        return FALSE;
    return Read(pv, n, pcbRead);
}

BOOL CXMemStream::Seek(INT64 nDistance, DWORD dwOrigin)
{
    /* In 64 bits from the signed offset: a target below 0 or past 4 GB - 1 is refused, never
     * wrapped into range. */
    if (nDistance < -static_cast<INT64>(kMaxSize) || nDistance > static_cast<INT64>(kMaxSize))
        return FALSE;
    INT64 nTarget;
    switch (dwOrigin) {
    case FILE_BEGIN: nTarget = nDistance; break;
    case FILE_CURRENT: nTarget = static_cast<INT64>(m_nPosition) + nDistance; break;
    // Either sign steps back: with size 10, both 4 and -4 lead to 6. The range check above keeps
    // the negation from overflowing.
    case FILE_END: nTarget = static_cast<INT64>(m_nSize) - (nDistance < 0 ? -nDistance : nDistance); break;
    default: return FALSE;
    }
    if (nTarget < 0 || static_cast<UINT64>(nTarget) > kMaxSize)
        return FALSE;
    if (nTarget > static_cast<INT64>(m_nSize)) {
        // Growth comes before the position is set, so a refused seek moves nothing. The flag can
        // be set only on owned storage, so an attached buffer never reaches Resize here.
        if ((m_nMode & MEMSTREAM_GROW_ON_SEEK) == 0 || !Resize(nTarget, 0))
            return FALSE;
    }
    m_nPosition = static_cast<DWORD>(nTarget);
    return TRUE;
}

INT64 CXMemStream::SeekToEnd()
{
    m_nPosition = m_nSize;
    return m_nSize;
}

// Rebuilt from the mode bits, which Close keeps; after Attach the answer is 0 until the buffer is
// opened.
DWORD CXMemStream::GetAccess()
{
    const BYTE b = m_nMode & (MEMSTREAM_READ | MEMSTREAM_WRITE);
    if (b == (MEMSTREAM_READ | MEMSTREAM_WRITE))
        return GENERIC_READ | GENERIC_WRITE;
    if (b == MEMSTREAM_READ)
        return GENERIC_READ;
    if (b == MEMSTREAM_WRITE)
        return GENERIC_WRITE;
    return 0;
}
