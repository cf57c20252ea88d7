/*
 * CXStreamHolder (see StreamHolder.h): forwarding, creation on first use, attach and detach.
 */
#include "StreamHolder.h"

#include <new>

// Keeps one counted reference to an inner stream and passes stream calls on to it. Open and
// SetName go through EnsureStream, which makes a stream when none is held; the constructor and
// AttachStream take the caller's stream and add a reference of their own. m_bCreatedHere records
// which of the two happened, and Close uses it to decide whether the stream stays. Reading,
// writing, seeking and locking use m_pStream without a null test, so a successful Open or SetName,
// or an attach, has to come first. IsOpen, GetError and GetAccess can be asked at any time.
CXStreamHolder::CXStreamHolder(IXStream *pStream) : m_pStream(pStream)
{
    if (m_pStream != nullptr)
        m_pStream->AddRef();
}

CXStreamHolder::~CXStreamHolder()
{
    // A virtual call inside a destructor runs this class's version, so an override of DetachStream
    // in a derived class is not reached from here.
    DetachStream();
}

IXStream *CXStreamHolder::CreateStream()
{
    return new (std::nothrow) IXStream();
}

LONG CXStreamHolder::DetachStream()
{
    LONG n = 0;
    if (m_pStream != nullptr)
        n = m_pStream->Release();
    // Clearing the pointer makes a repeated detach harmless: the second call skips Release and
    // returns 0.
    m_pStream = nullptr;
    // With the flag reset, a stream attached later counts as the caller's, and GetAttachedStream
    // will hand it out.
    m_bCreatedHere = FALSE;
    return n;
}

// The result concerns the previous stream, not the new one. Passing null only detaches. The caller
// keeps its own reference, since the holder adds a separate one.
LONG CXStreamHolder::AttachStream(IXStream *pStream)
{
    LONG n = DetachStream();
    if (pStream != nullptr) {
        m_pStream = pStream;
        m_pStream->AddRef();
    }
    return n;
}

BOOL CXStreamHolder::CreateInnerStream()
{
    // The new stream is made before the old one is released, so a failed allocation leaves the
    // holder as it was.
    IXStream *pStream = CreateStream();
    if (pStream == nullptr)
        return FALSE;
    DetachStream();
    m_pStream = pStream;
    // CreateStream delivers a count of 0; this raises it to 1, the reference that DetachStream
    // later gives back.
    m_pStream->AddRef();
    // Must follow DetachStream, which clears the flag.
    m_bCreatedHere = TRUE;
    return TRUE;
}

// An attached stream satisfies this as well, so Open then works on the caller's stream and creates
// nothing.
BOOL CXStreamHolder::EnsureStream()
{
    return m_pStream != nullptr || CreateInnerStream();
}

BOOL CXStreamHolder::Open(const WCHAR *pszPath, DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags,
                          DWORD *pdwCreated)
{
    if (!EnsureStream())
        return FALSE;
    // If this fails, a stream created just above stays in the holder and serves the next attempt.
    return m_pStream->Open(pszPath, dwAccess, dwShare, dwCreation, dwFlags, pdwCreated);
}

BOOL CXStreamHolder::SetName(const WCHAR *pszName)
{
    if (!EnsureStream())
        return FALSE;
    return m_pStream->SetName(pszName);
}

BOOL CXStreamHolder::Close()
{
    if (m_pStream == nullptr)
        return FALSE;
    // The result is saved first because the detach below may drop the last reference to the
    // stream.
    BOOL bOk = m_pStream->Close();
    if (!m_bCreatedHere)
        DetachStream();
    return bOk;
}

BOOL CXStreamHolder::Reopen(DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags)
{
    return m_pStream->Reopen(dwAccess, dwShare, dwCreation, dwFlags);
}

BOOL CXStreamHolder::Write(const void *pv, DWORD n, DWORD *pcbWritten)
{
    return m_pStream->Write(pv, n, pcbWritten);
}

BOOL CXStreamHolder::WriteAt(UINT64 nPosition, const void *pv, DWORD n, DWORD *pcbWritten)
{
    return m_pStream->WriteAt(nPosition, pv, n, pcbWritten);
}

BOOL CXStreamHolder::Read(void *pv, DWORD n, DWORD *pcbRead)
{
    return m_pStream->Read(pv, n, pcbRead);
}

BOOL CXStreamHolder::ReadAt(UINT64 nPosition, void *pv, DWORD n, DWORD *pcbRead)
{
    return m_pStream->ReadAt(nPosition, pv, n, pcbRead);
}

BOOL CXStreamHolder::Seek(INT64 nDistance, DWORD dwOrigin)
{
    return m_pStream->Seek(nDistance, dwOrigin);
}

INT64 CXStreamHolder::GetSize()
{
    return m_pStream->GetSize();
}

INT64 CXStreamHolder::SeekToEnd()
{
    return m_pStream->SeekToEnd();
}

BOOL CXStreamHolder::Flush()
{
    return m_pStream->Flush();
}

BOOL CXStreamHolder::SetEnd(INT64 nPosition, DWORD dwFromEnd)
{
    return m_pStream->SetEnd(nPosition, dwFromEnd);
}

BOOL CXStreamHolder::GrowBy(DWORD n)
{
    return m_pStream->GrowBy(n);
}

BOOL CXStreamHolder::VPrintfW(const WCHAR *pszFormat, va_list args)
{
    return m_pStream->VPrintfW(pszFormat, args);
}

BOOL CXStreamHolder::VPrintfA(const char *pszFormat, va_list args)
{
    return m_pStream->VPrintfA(pszFormat, args);
}

BOOL CXStreamHolder::PrintfW(const WCHAR *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // Goes through the virtual VPrintfW, so a derived class that overrides it also handles this
    // variadic form.
    BOOL bOk = VPrintfW(pszFormat, args);
    va_end(args);
    return bOk;
}

BOOL CXStreamHolder::PrintfA(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    BOOL bOk = VPrintfA(pszFormat, args);
    va_end(args);
    return bOk;
}

BOOL CXStreamHolder::ReadLineW(WCHAR *pszBuffer, int cchCapacity, int *pbTruncated, DWORD dwFlags)
{
    return m_pStream->ReadLineW(pszBuffer, cchCapacity, pbTruncated, dwFlags);
}

BOOL CXStreamHolder::ReadLineA(char *pszBuffer, int cchCapacity, int *pbTruncated, DWORD dwFlags)
{
    return m_pStream->ReadLineA(pszBuffer, cchCapacity, pbTruncated, dwFlags);
}

// Calls the inner stream directly with flags 0, so an override of the holder's ReadLineW is
// bypassed.
BOOL CXStreamHolder::ReadLineWDefault(WCHAR *pszBuffer, int cchCapacity, int *pbTruncated)
{
    return m_pStream->ReadLineW(pszBuffer, cchCapacity, pbTruncated, 0);
}

BOOL CXStreamHolder::CopyTo(CXStreamHolder *pDest, INT64 nCount)
{
    // The inner streams copy between themselves: the holder forwards like every other call.
    if (pDest == nullptr)
        return FALSE;
    return m_pStream->CopyTo(pDest->m_pStream, nCount);
}

BOOL CXStreamHolder::LockRange(UINT64 nOffset, UINT64 nLength)
{
    return m_pStream->LockRange(nOffset, nLength);
}

BOOL CXStreamHolder::UnlockRange(UINT64 nOffset, UINT64 nLength)
{
    return m_pStream->UnlockRange(nOffset, nLength);
}

BOOL CXStreamHolder::RawLock(UINT64 nOffset, UINT64 nLength)
{
    return m_pStream->RawLock(nOffset, nLength);
}

BOOL CXStreamHolder::RawUnlock(UINT64 nOffset, UINT64 nLength)
{
    return m_pStream->RawUnlock(nOffset, nLength);
}

WCHAR *CXStreamHolder::NameBuffer()
{
    return m_pStream != nullptr ? m_pStream->NameBuffer() : nullptr;
}

// Unlike IsOpen or GetAccess, this needs an inner stream to be present.
UINT64 CXStreamHolder::GetPosition()
{
    return m_pStream->GetPosition();
}

BOOL CXStreamHolder::IsOpen()
{
    return m_pStream != nullptr ? m_pStream->IsOpen() : FALSE;
}

CXError *CXStreamHolder::GetError()
{
    return m_pStream != nullptr ? m_pStream->GetError() : nullptr;
}

CXError *CXStreamHolder::GetError2()
{
    return m_pStream != nullptr ? m_pStream->GetError2() : nullptr;
}

DWORD CXStreamHolder::GetAccess()
{
    return m_pStream != nullptr ? m_pStream->GetAccess() : 0;
}

BOOL CXStreamHolder::WriteLineW(const WCHAR *pszText)
{
    // Write counts bytes, not characters: "abc" gives 3 * 2 = 6. A null text gives 0, so only the
    // line end is written.
    DWORD cb = pszText != nullptr ? static_cast<DWORD>(wcslen(pszText) * sizeof(WCHAR)) : 0;
    if (!Write(pszText, cb, nullptr))
        return FALSE;
    // A separate 4-byte write; if it fails, the text is already in the stream although the result
    // is FALSE.
    return Write(u"\r\n", 2 * sizeof(WCHAR), nullptr);
}
