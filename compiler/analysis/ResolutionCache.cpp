/*
 * The resolution cache (see ResolutionCache.h).
 *
 * The table hashes the whole key text, FNV-1a style over words of units: a plain sum of the
 * units would put every permutation of a name, and every name of one length and similar
 * letters, into few buckets.
 */
#include "analysis/ResolutionCache.h"

#include "analysis/IdentifierKey.h"
#include "codegen/CompileSession.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

/* Whether the value was made by CacheResolution: results live in the session's arena, in
 * blocks of the ordinary size (a result is far smaller than a block). */
bool bArenaResult(const STCompileArena &arena, UINT_PTR uValue)
{
    for (const STArenaBlock *p = arena.pFirst; p; p = p->pNext) {
        const UINT_PTR uStart = reinterpret_cast<UINT_PTR>(p) + ARENA_HEADER_SIZE;
        if (uValue >= uStart && uValue < reinterpret_cast<UINT_PTR>(p) + ARENA_BLOCK_SIZE)
            return true;
    }
    return false;
}

} // namespace

namespace {

/* Keys carry their length in units in the two units before their text (low half first), so
 * that the table compares and hashes them a word at a time: every key begins with the same
 * twelve units of prefix, and a lookup that finds its name (nearly every one) compares the
 * whole key. */
enum : size_t { KEY_HEADER_UNITS = 2 };

DWORD KeyLength(const WCHAR *psz) { return DWORD(psz[-2]) | DWORD(psz[-1]) << 16; }

void SetKeyLength(WCHAR *psz, size_t n)
{
    psz[-2] = WCHAR(n & 0xFFFF);
    psz[-1] = WCHAR(n >> 16);
}

/* Equal (0) when both keys have the same length and units. */
int CompareKeys(const UINT_PTR *pStoredKey, const UINT_PTR *pKey)
{
    const WCHAR *a = reinterpret_cast<const WCHAR *>(*pStoredKey);
    const WCHAR *b = reinterpret_cast<const WCHAR *>(*pKey);
    if (!a || !b)
        return a != b;
    const DWORD n = KeyLength(a);
    if (n != KeyLength(b))
        return 1;
    return std::memcmp(a, b, n * sizeof(WCHAR)) != 0;
}

/* Four units per step in a 64-bit state, the length and the last units folded in, then mixed
 * so that every unit reaches the low bits the table's modulus reads. */
DWORD HashKey(const UINT_PTR *pKey)
{
    const WCHAR *psz = reinterpret_cast<const WCHAR *>(*pKey);
    if (!psz)
        return 0;
    const size_t n = KeyLength(psz);
    unsigned long long h = 14695981039346656037ull ^ n;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        unsigned long long w;
        std::memcpy(&w, psz + i, sizeof(w));
        h = (h ^ w) * 1099511628211ull;
    }
    unsigned long long wTail = 0;
    std::memcpy(&wTail, psz + i, (n - i) * sizeof(WCHAR));
    h = (h ^ wTail) * 1099511628211ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<DWORD>(h);
}

void UseCacheFunctions(CXCompileSession *pSession)
{
    pSession->ResolutionCache.SetFunctions(CompareKeys, HashKey);
}

/* Appends the decimal digits of a signed value (as %d writes them). */
void AppendDecimal(std::u16string &s, long long n)
{
    if (n >= 0 && n < 10) {
        s += char16_t(u'0' + n);
        return;
    }
    char sz[32];
    const int m = std::snprintf(sz, sizeof(sz), "%lld", n);
    s.append(sz, sz + (m > 0 ? m : 0));
}

/* The key in the caller's buffer, after its length: the prefix "%1d%1d%1d%1d%08x" of the
 * data-source words, option b, option a and 0, cut to 12 characters, then the normalised
 * name.  Answers the key's text (the length in the two units before it). */
WCHAR *BuildKey(const CXCompileSession *pSession, CXNameKey *pKey, BOOL bOptionB, BOOL bOptionA,
                std::u16string &buffer)
{
    const WCHAR *pszNorm = pKey ? pKey->Normalised() : nullptr;
    size_t nNorm = 0;
    while (pszNorm && pszNorm[nNorm])
        ++nNorm;
    /* Nearly always both words are single digits: the prefix is then written in place. */
    const int nWord0 = static_cast<int>(pSession->ResolutionKeyWords[0]);
    const int nWord1 = static_cast<int>(pSession->ResolutionKeyWords[1]);
    if (nWord0 >= 0 && nWord0 < 10 && nWord1 >= 0 && nWord1 < 10) {
        buffer.resize(KEY_HEADER_UNITS + RESOLUTION_KEY_PREFIX + nNorm);
        WCHAR *p = &buffer[KEY_HEADER_UNITS];
        p[0] = WCHAR(u'0' + nWord0);
        p[1] = WCHAR(u'0' + nWord1);
        p[2] = bOptionB ? u'1' : u'0';
        p[3] = bOptionA ? u'1' : u'0';
        for (int i = 4; i < RESOLUTION_KEY_PREFIX; ++i)
            p[i] = u'0';
        if (nNorm)
            std::memcpy(p + RESOLUTION_KEY_PREFIX, pszNorm, nNorm * sizeof(WCHAR));
        SetKeyLength(p, RESOLUTION_KEY_PREFIX + nNorm);
        return p;
    }
    buffer.assign(KEY_HEADER_UNITS, u'\0');
    AppendDecimal(buffer, static_cast<long long>(nWord0));
    AppendDecimal(buffer, static_cast<long long>(nWord1));
    buffer += bOptionB ? u'1' : u'0';
    buffer += bOptionA ? u'1' : u'0';
    buffer.append(8, u'0');
    buffer.resize(KEY_HEADER_UNITS + RESOLUTION_KEY_PREFIX);
    if (nNorm)
        buffer.append(pszNorm, nNorm);
    WCHAR *p = &buffer[KEY_HEADER_UNITS];
    SetKeyLength(p, buffer.size() - KEY_HEADER_UNITS);
    return p;
}

/* One key buffer reused by the lookups of this thread (a lookup builds its key and is done
 * with it before the next). */
thread_local std::u16string tKeyBuffer;

} // namespace

DWORD ResolutionKeyHash(const UINT_PTR *pKey)
{
    /* Two units per step, in a 64-bit state folded at the end (for a plain text; the table
     * itself hashes keys that carry their length). */
    const WCHAR *psz = reinterpret_cast<const WCHAR *>(*pKey);
    unsigned long long h = 14695981039346656037ull;
    while (psz && psz[0]) {
        const WCHAR wSecond = psz[1];
        h = (h ^ (static_cast<unsigned long long>(psz[0]) | static_cast<unsigned long long>(wSecond) << 16)) *
            1099511628211ull;
        if (!wSecond)
            break;
        psz += 2;
    }
    return static_cast<DWORD>(h ^ (h >> 32));
}

std::u16string ResolutionCacheKey(const CXCompileSession *pSession, CXNameKey *pKey, BOOL bOptionB, BOOL bOptionA)
{
    std::u16string buffer;
    const WCHAR *psz = BuildKey(pSession, pKey, bOptionB, bOptionA, buffer);
    return std::u16string(psz, KeyLength(psz));
}

CXResolutionResult *FindCachedResolution(CXCompileSession *pSession, CXNameKey *pKey, BOOL bOptionB, BOOL bOptionA)
{
    if (pSession->ResolutionCache.GetCount() == 0)
        return nullptr;
    UseCacheFunctions(pSession);
    const UINT_PTR uKey = reinterpret_cast<UINT_PTR>(BuildKey(pSession, pKey, bOptionB, bOptionA, tKeyBuffer));
    UINT_PTR uValue = 0;
    if (!pSession->ResolutionCache.Find(&uKey, &uValue))
        return nullptr;
    return reinterpret_cast<CXResolutionResult *>(uValue);
}

CXResolutionResult *CacheResolution(CXCompileSession *pSession, const CXResolutionResult *pResult, CXNameKey *pKey)
{
    const WCHAR *pszBuilt = BuildKey(pSession, pKey, pResult->bOptionB, pResult->bOptionA, tKeyBuffer);
    const size_t cUnits = KEY_HEADER_UNITS + KeyLength(pszBuilt) + 1;
    void *pMemory = pSession->ArenaAlloc(sizeof(CXResolutionResult));
    WCHAR *pszKey = static_cast<WCHAR *>(pSession->ArenaAlloc(cUnits * sizeof(WCHAR)));
    if (!pMemory || !pszKey)
        return nullptr;
    std::memcpy(pszKey, pszBuilt - KEY_HEADER_UNITS, cUnits * sizeof(WCHAR));
    pszKey += KEY_HEADER_UNITS;
    CXResolutionResult *pCopy = new (pMemory) CXResolutionResult;
    pCopy->bOptionA = pCopy->bOptionB = TRUE;
    if (!pCopy->CopyFrom(pResult, nullptr)) {
        pCopy->~CXResolutionResult();
        return nullptr;
    }
    pCopy->bCycleOpen = TRUE;
    UseCacheFunctions(pSession);
    const UINT_PTR uKey = reinterpret_cast<UINT_PTR>(pszKey);
    const UINT_PTR uValue = reinterpret_cast<UINT_PTR>(pCopy);
    if (!pSession->ResolutionCache.Insert(&uKey, &uValue)) {
        pCopy->~CXResolutionResult();
        return nullptr;
    }
    return pCopy;
}

void FlushResolutionCacheOf(CXCompileSession *pSession)
{
    CXHashTableCore &table = pSession->ResolutionCache;
    const STHashEntry *pEntries = table.GetEntries();
    if (table.GetCount() && pEntries) {
        for (DWORD i = 0; i < table.GetEntryCapacity(); ++i) {
            if (pEntries[i].dwPrev == HASH_ENTRY_FREE)
                continue;
            if (bArenaResult(pSession->Arena, pEntries[i].value))
                reinterpret_cast<CXResolutionResult *>(pEntries[i].value)->~CXResolutionResult();
        }
    }
    ++pSession->nCacheFlushes;
    if (table.GetCount() != 0)
        table.Reset(gadwHashPrimes[RESOLUTION_CACHE_PRIME_INDEX] / 2, true);
    ArenaFree(&pSession->Arena);
}
