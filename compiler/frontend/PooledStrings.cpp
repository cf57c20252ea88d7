/*
 * Pooled strings (see PooledStrings.h).
 */
#include "frontend/PooledStrings.h"

#include "BlockPool.h"

#include <cstring>

namespace {

size_t Length(const WCHAR *psz)
{
    size_t n = 0;
    while (psz && psz[n])
        ++n;
    return n;
}

} // namespace

WCHAR *PoolStrNDup(size_t n, const WCHAR *pszText)
{
    if (n == 0 || !gpBlockPool)
        return nullptr;
    WCHAR *p = static_cast<WCHAR *>(PoolAlloc(gpBlockPool, n * sizeof(WCHAR) + sizeof(WCHAR)));
    if (!p)
        return nullptr;
    size_t nCopy = 0;
    while (nCopy < n && pszText && pszText[nCopy])
        ++nCopy;
    if (nCopy)
        std::memcpy(p, pszText, nCopy * sizeof(WCHAR));
    // Runs to n inclusive, so one loop writes both the padding and the terminator; for a text of n
    // units or more it writes p[n] alone.
    for (size_t i = nCopy; i <= n; ++i)
        p[i] = 0;
    return p;
}

WCHAR *PoolStrDup(const WCHAR *pszText)
{
    size_t n = Length(pszText);
    return n ? PoolStrNDup(n, pszText) : nullptr;
}

WCHAR *PoolStrJoin(const WCHAR *pszFirst, const WCHAR *pszSecond)
{
    size_t nFirst = Length(pszFirst), nSecond = Length(pszSecond);
    // The 1 is for the point; PoolStrNDup adds room for the terminator: "ab" and "cde" ask for 6
    // units and get 7. The size is never 0, so two empty texts still give ".".
    WCHAR *p = PoolStrNDup(nFirst + nSecond + 1, pszFirst);
    if (!p)
        return nullptr;
    p[nFirst] = u'.';
    if (nSecond)
        std::memcpy(p + nFirst + 1, pszSecond, nSecond * sizeof(WCHAR));
    p[nFirst + 1 + nSecond] = 0;
    return p;
}

void PoolStrFree(WCHAR *psz)
{
    if (psz && gpBlockPool)
        PoolFree(gpBlockPool, psz);
}
