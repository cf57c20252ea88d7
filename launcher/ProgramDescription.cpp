/*
 * Reading the launcher's own records: the bounded texts of the description copy and the data
 * appended after the program image (see ProgramDescription.h).
 *
 * Offsets and sizes of the appended data come from the description, which the desktop tools
 * wrote and anyone may have damaged: a range is checked against the file's size before any
 * memory is taken for it, and a short read is a failure.
 */
#include "ProgramDescription.h"

#include "FileStream.h"
#include "LauncherApp.h"

#include <new>

int nGetDescText(const BYTE *pb, DWORD off, int cchSlot, WCHAR *pszOut)
{
    int cch = 0;
    for (; cch < cchSlot; ++cch) {
        WCHAR ch = static_cast<WCHAR>(pb[off + 2 * cch] | pb[off + 2 * cch + 1] << 8);
        if (ch == 0)
            break;
        pszOut[cch] = ch;
    }
    pszOut[cch] = 0;
    return cch;
}

void SetDescText(BYTE *pb, DWORD off, int cchSlot, const WCHAR *pszText)
{
    int i = 0;
    for (; pszText && pszText[i] != 0 && i < cchSlot - 1; ++i) {
        pb[off + 2 * i] = static_cast<BYTE>(pszText[i]);
        pb[off + 2 * i + 1] = static_cast<BYTE>(pszText[i] >> 8);
    }
    for (; i < cchSlot; ++i) {
        pb[off + 2 * i] = 0;
        pb[off + 2 * i + 1] = 0;
    }
}

namespace {

/* The launcher file opened for reading as the desktop tools leave it shared. */
IXStream *OpenLauncherFile(const WCHAR *pszPath)
{
    if (!pszPath || !pszPath[0])
        return nullptr;
    IXStream *pStream = new (std::nothrow) IXStream;
    if (!pStream)
        return nullptr;
    pStream->AddRef();
    if (!pStream->Open(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                       FILE_FLAG_RANDOM_ACCESS)) {
        pStream->Release();
        return nullptr;
    }
    return pStream;
}

bool bRangeInFile(IXStream *pStream, ULONGLONG qwOffset, DWORD cb)
{
    INT64 nSize = pStream->GetSize();
    if (nSize < 0)
        return false;
    ULONGLONG qwSize = static_cast<ULONGLONG>(nSize);
    return qwOffset <= qwSize && cb <= qwSize - qwOffset;
}

} // namespace

BOOL CXLauncherApp::ReadExeBlob(ULONGLONG qwOffset, DWORD cb, BYTE *pDest) const
{
    IXStream *pStream = OpenLauncherFile(m_pszLauncherPath);
    if (!pStream)
        return FALSE;
    DWORD cbRead = 0;
    BOOL bOk = bRangeInFile(pStream, qwOffset, cb) && pStream->Seek(static_cast<INT64>(qwOffset), FILE_BEGIN) &&
               (cb == 0 || (pStream->Read(pDest, cb, &cbRead) && cbRead == cb));
    pStream->Close();
    pStream->Release();
    return bOk;
}

BOOL CXLauncherApp::ReadExeBlock(ULONGLONG qwOffset, DWORD cb, CXByteBlock *pBlock) const
{
    IXStream *pStream = OpenLauncherFile(m_pszLauncherPath);
    if (!pStream)
        return FALSE;
    bool bInFile = bRangeInFile(pStream, qwOffset, cb);
    pStream->Close();
    pStream->Release();
    if (!bInFile || !pBlock->Resize(cb))
        return FALSE;
    return ReadExeBlob(qwOffset, cb, pBlock->GetBytes());
}
