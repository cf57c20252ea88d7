/*
 * Handle arrays, six-handle records and path splitting of the extensions build (see
 * PathSplit.h).
 */
#include "PathSplit.h"

#include <kpcrt.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Keeps shared-string handles in a heap block that realloc may move, and cuts a path into root,
// directory, name and extension. In the array, slots below the count are in use and those up to
// the capacity are spare; appends and indexed access enlarge the block through the virtual growth
// methods. The path side works left to right: each splitter reports how many characters it took,
// and SplitPathW starts the next one behind them. The two folder functions join the parts again
// from local buffers.
CXStringHandleArray::CXStringHandleArray(int nGrowBy) : m_nGrowBy(nGrowBy > 0 ? nGrowBy : 1) {}

CXStringHandleArray::~CXStringHandleArray()
{
    // The handles go first, because free runs no destructors on the elements.
    ReleaseAll();
    free(m_pItems);
}

BOOL CXStringHandleArray::Reallocate(int nCapacity)
{
    if (nCapacity < 0 || static_cast<size_t>(nCapacity) > SIZE_MAX / sizeof(CXSharedString))
        return FALSE;
    // The extra byte keeps the request above zero, so a capacity of 0 still yields a block and a
    // null result can only mean failure. The old block then stays valid and m_pItems is untouched.
    void *pv = realloc(static_cast<void *>(m_pItems), static_cast<size_t>(nCapacity) * sizeof(CXSharedString) + 1);
    if (pv == nullptr)
        return FALSE;
    m_pItems = static_cast<CXSharedString *>(pv);
    if (nCapacity > m_nCapacity) // null handles: a handle is nothing but its pointer's bytes
        memset(static_cast<void *>(m_pItems + m_nCapacity), 0, (nCapacity - m_nCapacity) * sizeof(CXSharedString));
    m_nCapacity = nCapacity;
    return TRUE;
}

CXSharedString *CXStringHandleArray::Init(int n)
{
    Free();
    if (!Reallocate(n))
        return nullptr;
    m_nCount = 0;
    return m_pItems;
}

BOOL CXStringHandleArray::GrowTo(int index)
{
    // Compared by subtraction so that the sum below cannot overflow. With a growth step of 8,
    // index 20 gives a capacity of 28.
    if (index > INT32_MAX - m_nGrowBy)
        return FALSE;
    return Reallocate(index + m_nGrowBy);
}

BOOL CXStringHandleArray::Grow()
{
    if (m_nCapacity > INT32_MAX - m_nGrowBy)
        return FALSE;
    return Reallocate(m_nCapacity + m_nGrowBy);
}

void CXStringHandleArray::ReleaseAll()
{
    for (int i = 0; i < m_nCount; ++i)
        m_pItems[i].Release();
    m_nCount = 0;
}

void CXStringHandleArray::Free()
{
    ReleaseAll();
    free(m_pItems);
    m_pItems = nullptr;
    m_nCapacity = 0;
}

CXSharedString *CXStringHandleArray::ElementAt(int i)
{
    if (i < 0)
        return nullptr;
    if (i >= m_nCapacity && !GrowTo(i))
        return nullptr;
    // Reaching past the end brings the skipped slots into the count too: index 5 on a count of 2
    // makes it 6. The address returned holds only until the next growth, which may move the block.
    if (m_nCount < i + 1)
        m_nCount = i + 1;
    return &m_pItems[i];
}

int CXStringHandleArray::Append(const CXSharedString &handle)
{
    if (m_nCount == m_nCapacity && !Grow())
        return 0;
    m_pItems[m_nCount++].Assign(handle);
    return 1;
}

int CXStringHandleArray::AppendText(const WCHAR *pszText)
{
    if (m_nCount == m_nCapacity && !Grow())
        return 0;
    return m_pItems[m_nCount++].SetText(pszText) == 0 ? 1 : 0;
}

void STStringRecord6::Init()
{
    // Overwrites the six handles without releasing them, so a record that already holds text needs
    // Release first.
    memset(static_cast<void *>(ahText), 0, sizeof ahText);
}

void STStringRecord6::Release()
{
    for (int i = 5; i >= 0; --i)
        ahText[i].Release();
}

namespace {

bool IsSep(WCHAR c)
{
    return c == u'\\' || c == u'/';
}

int CopyPart(WCHAR *pszOut, const WCHAR *pszFrom, int cch)
{
    if (pszOut != nullptr) {
        memcpy(pszOut, pszFrom, cch * sizeof(WCHAR));
        pszOut[cch] = 0;
    }
    return cch;
}

} // namespace

int SplitDriveOrShareW(const WCHAR *pszPath, int cchPath, WCHAR *pszRoot)
{
    int cch = 0;
    if (cchPath >= 2 && pszPath[1] == u':') {
        cch = 2;
    } else if (cchPath >= 2 && IsSep(pszPath[0]) && pszPath[1] == pszPath[0]) {
        // For "\\srv\share\x" the first scan stops at 5 and the second at 11, so the root is
        // "\\srv\share". Without a separator after the server the root stays empty.
        int i = 2;
        while (i < cchPath && !IsSep(pszPath[i]))
            ++i;
        if (i < cchPath) {
            for (++i; i < cchPath && !IsSep(pszPath[i]); ++i) {
            }
            cch = i;
        }
    }
    return CopyPart(pszRoot, pszPath, cch);
}

int FindLastSeparatorW(const WCHAR *pszText, int cch)
{
    for (int i = cch - 1; i >= 0; --i) {
        if (IsSep(pszText[i]))
            return i;
    }
    return -1;
}

int SplitDirectoryW(const WCHAR *pszRest, int cchRest, WCHAR *pszDir)
{
    // A missing separator gives -1 + 1 = 0, an empty directory; otherwise the last separator stays
    // with the directory.
    return CopyPart(pszDir, pszRest, FindLastSeparatorW(pszRest, cchRest) + 1);
}

int SplitFileTitleW(const WCHAR *pszRest, int cchRest, WCHAR *pszName)
{
    // The last dot decides: "a.tar.gz" gives "a.tar", while ".cfg" gives an empty name and leaves
    // the whole text as extension.
    int iDot = cchRest - 1;
    while (iDot >= 0 && pszRest[iDot] != u'.')
        --iDot;
    return CopyPart(pszName, pszRest, iDot < 0 ? cchRest : iDot);
}

void SplitPathW(const WCHAR *pszPath, WCHAR *pszRoot, WCHAR *pszDir, WCHAR *pszName, WCHAR *pszExt)
{
    int cch = pszPath == nullptr ? 0 : static_cast<int>(wcslen(pszPath));
    if (cch > MAX_PATH) {
        for (WCHAR *psz : {pszRoot, pszDir, pszName, pszExt}) {
            if (psz != nullptr)
                psz[0] = 0;
        }
        return;
    }
    if (pszRoot == nullptr && pszDir == nullptr && pszName == nullptr && pszExt == nullptr)
        return;
    // A null path becomes empty text here, so the splitters still run and terminate the requested
    // outputs.
    const WCHAR *p = cch == 0 ? u"" : pszPath;
    int cchRoot = SplitDriveOrShareW(p, cch, pszRoot);
    if (pszDir == nullptr && pszName == nullptr && pszExt == nullptr)
        return;
    // "C:\dir\a.txt" has 12 characters: 2 for the root and 5 for "\dir\" leave 5, which split into
    // "a" and ".txt".
    int cchDir = SplitDirectoryW(p + cchRoot, cch - cchRoot, pszDir);
    if (pszName == nullptr && pszExt == nullptr)
        return;
    const WCHAR *pszRest = p + cchRoot + cchDir;
    int cchRest = cch - cchRoot - cchDir;
    int cchName = SplitFileTitleW(pszRest, cchRest, pszName);
    if (pszExt != nullptr)
        CopyPart(pszExt, pszRest + cchName, cchRest - cchName);
}

void GetPathFolder(const WCHAR *pszPath, WCHAR *pszFolder, WCHAR *pszName, WCHAR *pszExt)
{
    if (pszPath == nullptr)
        return;
    WCHAR szDir[266];
    WCHAR szRoot[MAX_PATH + 1];
    SplitPathW(pszPath, szRoot, szDir, pszName, pszExt);
    if (pszFolder == nullptr)
        return;
    // Both parts come from one path of at most MAX_PATH characters, so together they fit MAX_PATH
    // + 1. They sit in locals, which lets pszFolder be the buffer of pszPath itself; the
    // terminator comes with the directory.
    size_t cchRoot = wcslen(szRoot);
    memcpy(pszFolder, szRoot, cchRoot * sizeof(WCHAR));
    memcpy(pszFolder + cchRoot, szDir, (wcslen(szDir) + 1) * sizeof(WCHAR));
}

void SplitPathDirName(const WCHAR *pszPath, WCHAR *pszFolder, WCHAR *pszFileName)
{
    WCHAR szRoot[MAX_PATH + 1], szDir[MAX_PATH + 1], szName[MAX_PATH + 1], szExt[MAX_PATH + 1];
    SplitPathW(pszPath, szRoot, szDir, szName, szExt);
    if (pszFolder) {
        pszFolder[0] = 0;
        nCopyWideBounded(pszFolder, MAX_PATH + 1, szRoot, -1);
        int cch = static_cast<int>(wcslen(pszFolder));
        nCopyWideBounded(pszFolder + cch, MAX_PATH + 1 - cch, szDir, -1);
    }
    if (pszFileName) {
        pszFileName[0] = 0;
        nCopyWideBounded(pszFileName, MAX_PATH + 1, szName, -1);
        int cch = static_cast<int>(wcslen(pszFileName));
        nCopyWideBounded(pszFileName + cch, MAX_PATH + 1 - cch, szExt, -1);
    }
}

int nCopyWideBounded(WCHAR *pszDest, int cchCapacity, const WCHAR *pszSource, int cchCount)
{
    if (!pszDest || cchCapacity < 1)
        return 0;
    int n = 0;
    if (pszSource) {
        if (cchCount < 0) {
            n = static_cast<int>(wcslen(pszSource));
        } else {
            // Testing the count first means a source without a terminator is not read beyond
            // cchCount characters.
            while (n < cchCount && pszSource[n] != 0)
                ++n;
        }
    }
    // One place is kept for the terminator: capacity 4 and a source of 6 characters give min(7, 4)
    // - 1 = 3.
    int cchCopy = (n + 1 < cchCapacity ? n + 1 : cchCapacity) - 1;
    if (cchCopy > 0)
        memcpy(pszDest, pszSource, static_cast<size_t>(cchCopy) * sizeof(WCHAR));
    pszDest[cchCopy] = 0;
    return cchCopy;
}
