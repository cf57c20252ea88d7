/*
 * The resolution cache (see ResolutionCache.h).
 *
 * The table hashes the whole key text, FNV-1a style over words of units: a plain sum of the
 * units would put every permutation of a name, and every name of one length and similar
 * letters, into few buckets.
 *
 * Beside the table the cache keeps an index of its own (STResolutionIndex, in the arena, found
 * through the session): the name as written, with the options and single-digit data-source
 * words (the prefix every key nearly always has), to the cached result.  Nearly every name the
 * analysis meets is found in the cache, and the table's way, normalising the name, building the
 * whole key and hashing it, was about as costly as copying the result out.  The index answers
 * exactly what the table answers: a written name is entered once the table has answered for its
 * key (normalising is a function of the written text), found or missing while the table keeps
 * its count, and both are emptied together.  A name the index does not know goes to the table.  The index also chains the results the cache made,
 * so that a flush destroys them without asking, for every entry, whether the arena holds it.
 */
#include "analysis/ResolutionCache.h"

#include "session/IdentifierKey.h"
#include "session/NameTable.h"
#include "session/CompileSession.h"

#include <cstdio>
#include <cstring>
#include <new>

/* Keeps the step's words when the result is one list of one step without a message. */
void STCachedRecord::TakeStep()
{
    bOneStep = false;
    pLoneList = nullptr;
    if (aCurrent.GetCount() != 1)
        return;
    TakeStepOf(CandidateAt(aCurrent, 0));
}

void STCachedRecord::TakeStepOf(const CXPathComponentList *pList)
{
    bOneStep = false;
    pLoneList = nullptr;
    pLoneSymbol = nullptr;
    if (!pList || pList->Count() != 1 || pList->pPendingError)
        return;
    const STPathComponent *pStep = pList->At(0);
    std::memcpy(abStep, pStep, sizeof(abStep));
    nStepCurrent = pList->nCurrent;
    bOneStep = true;
    /* The list given is the one SharedLocalList hands out: the record's own (a lone local
     * cached as it was made), else its one candidate. */
    if (pStep->nKind == PC_LOCAL && nStepCurrent == 0) {
        pLoneList = const_cast<CXPathComponentList *>(pList);
        pLoneSymbol = pStep->pTarget;
    }
}

/* One written name under one prefix (see STResolutionIndex).  A name of up to eight units (nearly
 * every one) is kept in the slot itself, padded with zeros, so that a lookup reads one slot and
 * compares three words: the tag (hash, prefix and length together) and the two words of units; a
 * longer one is a copy in the arena. */
enum : DWORD { INDEX_INLINE_UNITS = 8 };

struct STNameIndexSlot {
    CXResolutionResult *pResult; /* null: free slot */
    unsigned long long qwTag;    /* IndexTag */
    union {
        unsigned long long aqwShort[2]; /* the units, zero-padded, as they lie in memory */
        const WCHAR *pszLong;
    };
};

/* The index of written names (open addressing, linear probing, at most half full), and the
 * chain of cached records; all of it in the session's arena, dropped with it. */
struct STResolutionIndex {
    STNameIndexSlot *pSlots = nullptr;
    DWORD nMask = 0;
    DWORD nUsed = 0;
    STCachedRecord *pRecords = nullptr;
};

namespace {

enum : DWORD {
    INDEX_FIRST_SLOTS = 64,            /* 2 KB: within one ordinary arena block */
    INDEX_LONGEST_NAME = 0xFFFF,
    INDEX_PREFIX_VALID = 0x8000,
};

/* The index of the session, made on first use; null when the arena refuses. */
STResolutionIndex *IndexOf(CXCompileSession *pSession)
{
    if (pSession->pResolutionIndex)
        return pSession->pResolutionIndex;
    void *pMemory = pSession->ArenaAlloc(sizeof(STResolutionIndex));
    auto *pSlots = static_cast<STNameIndexSlot *>(pSession->ArenaAlloc(INDEX_FIRST_SLOTS * sizeof(STNameIndexSlot)));
    if (!pMemory || !pSlots)
        return nullptr;
    std::memset(pSlots, 0, INDEX_FIRST_SLOTS * sizeof(STNameIndexSlot));
    auto *pIndex = new (pMemory) STResolutionIndex;
    pIndex->pSlots = pSlots;
    pIndex->nMask = INDEX_FIRST_SLOTS - 1;
    pSession->pResolutionIndex = pIndex;
    return pIndex;
}

/* The prefix of the key as one word (the options and both data-source words), or 0 when the
 * words are not single digits (the key's prefix is then spelt otherwise: the table's alone). */
WORD IndexPrefix(const CXCompileSession *pSession, BOOL bOptionB, BOOL bOptionA)
{
    /* As the key reads them: each word's low half as a signed number, here 0 to 9. */
    const unsigned nWord0 = static_cast<unsigned>(pSession->ResolutionKeyWords[0]);
    const unsigned nWord1 = static_cast<unsigned>(pSession->ResolutionKeyWords[1]);
    if (nWord0 > 9 || nWord1 > 9)
        return 0;
    return WORD(INDEX_PREFIX_VALID | nWord0 | nWord1 << 4 | (bOptionB ? 1u : 0u) << 8 | (bOptionA ? 1u : 0u) << 9);
}

/* A written name being looked up: its length (up to INDEX_LONGEST_NAME + 1), its tag and, for a
 * short one, its units padded as a slot keeps them. */
struct STWrittenName {
    const WCHAR *psz;
    DWORD nLength;
    unsigned long long qwTag;
    unsigned long long aqwShort[2];
};

/* A slot's tag: the hash in the low half (the probe starts there), then the prefix and the
 * length, so that one comparison answers for all three. */
unsigned long long IndexTag(DWORD nHash, WORD wPrefix, DWORD nLength)
{
    return nHash | static_cast<unsigned long long>(wPrefix) << 32 | static_cast<unsigned long long>(nLength) << 48;
}

DWORD TagHash(unsigned long long qwTag) { return static_cast<DWORD>(qwTag); }

/* Copies the name's first units into the two words, as they would lie in memory (zeros after
 * the end): the number copied, which is INDEX_INLINE_UNITS + 1 when a ninth unit follows.  The
 * loop is unrolled, so that each unit is shifted into its word by a constant, in registers
 * (copying into a zeroed buffer cost a store and two reloads besides). */
[[gnu::always_inline]] inline DWORD ReadShortUnits(const WCHAR *psz, unsigned long long aqw[2])
{
    unsigned long long aw[2] = {0, 0};
    DWORD n = 0;
#pragma GCC unroll 8
    for (; n < INDEX_INLINE_UNITS; ++n) {
        const WCHAR c = psz[n];
        if (!c)
            break;
        aw[n / 4] |= static_cast<unsigned long long>(c) << (16 * (n % 4));
    }
    aqw[0] = aw[0];
    aqw[1] = aw[1];
    return n == INDEX_INLINE_UNITS && psz[n] ? n + 1 : n;
}

/* The hash of a short name from its two words (nearly every name: a lookup costs no more than
 * reading the name once).  The prefix is hashed with the name: a name is looked up under several
 * prefixes (as a target and as a value), and its entries would otherwise all start their probes
 * at one slot.  The hash is the index's own, only ever compared with hashes made here. */
DWORD ShortNameHash(const unsigned long long aqw[2], DWORD nLength, WORD wPrefix)
{
    const unsigned long long wLength = nLength ^ static_cast<unsigned long long>(wPrefix) << 48;
    unsigned long long h = (aqw[0] * 0x9E3779B97F4A7C15ull) ^ ((aqw[1] ^ wLength) * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<DWORD>(h);
}

/* A short name read and hashed in registers (nearly every lookup); false, with nothing written,
 * for an empty name or one longer than the index's inline units, which take the whole way. */
[[gnu::always_inline]] inline bool bReadShortName(const WCHAR *psz, WORD wPrefix, STWrittenName *pName)
{
    const DWORD n = ReadShortUnits(psz, pName->aqwShort);
    if (n == 0 || n > INDEX_INLINE_UNITS)
        return false;
    pName->psz = psz;
    pName->nLength = n;
    pName->qwTag = IndexTag(ShortNameHash(pName->aqwShort, n, wPrefix), wPrefix, n);
    return true;
}

/* A longer name is hashed unit by unit (its length is then counted here). */
[[gnu::always_inline]] inline void ReadWrittenName(const WCHAR *psz, WORD wPrefix, STWrittenName *pName)
{
    DWORD n = ReadShortUnits(psz, pName->aqwShort);
    DWORD nHash;
    if (n <= INDEX_INLINE_UNITS) {
        nHash = ShortNameHash(pName->aqwShort, n, wPrefix);
    } else {
        unsigned long long h = 14695981039346656037ull ^ wPrefix;
        for (n = 0; psz[n] && n <= INDEX_LONGEST_NAME; ++n)
            h = (h ^ psz[n]) * 1099511628211ull;
        h ^= h >> 32;
        nHash = static_cast<DWORD>(h);
    }
    pName->psz = psz;
    pName->nLength = n;
    pName->qwTag = IndexTag(nHash, wPrefix, n);
}

bool bSameName(const STNameIndexSlot &slot, const STWrittenName &name)
{
    if (name.nLength <= INDEX_INLINE_UNITS)
        return slot.aqwShort[0] == name.aqwShort[0] && slot.aqwShort[1] == name.aqwShort[1];
    return std::memcmp(slot.pszLong, name.psz, name.nLength * sizeof(WCHAR)) == 0;
}

[[gnu::always_inline]] inline STNameIndexSlot *FindSlot(const STResolutionIndex *pIndex, const STWrittenName &name)
{
    for (DWORD i = TagHash(name.qwTag) & pIndex->nMask;; i = (i + 1) & pIndex->nMask) {
        STNameIndexSlot &slot = pIndex->pSlots[i];
        if (!slot.pResult)
            return nullptr;
        if (slot.qwTag == name.qwTag && bSameName(slot, name))
            return &slot;
    }
}

STNameIndexSlot *PlaceSlot(STNameIndexSlot *pSlots, DWORD nMask, const STNameIndexSlot &entry)
{
    DWORD i = TagHash(entry.qwTag) & nMask;
    while (pSlots[i].pResult)
        i = (i + 1) & nMask;
    pSlots[i] = entry;
    return &pSlots[i];
}

/* A name the table was found not to hold is entered too, its result word marked (results are
 * aligned, so their low bits are clear) and carrying the table's count then.  The table only
 * grows until a flush, which drops the index with it: while the count is the same the name is
 * still missing, and a name missing again and again is not looked up in the table each time.
 *
 * A missing name that resolution found left to the machine (NoteLateBound) carries besides the
 * name table's change stamp then, in the word's high half.  Nothing else that resolution asks
 * changes within the index's life (the host's names, the running program's classes and the
 * special identifiers are the cache's premise as well), so while the stamp is the same the name
 * is left to the machine again, without asking them. */
enum : UINT_PTR {
    MARK_MISSING = 1,
    MARK_LATE_BOUND = 3,
    MARK_BITS = 3,
    MARK_COUNT_MASK = 0x3FFFFFFF, /* the table's count as the mark keeps it */
};

CXResolutionResult *MissingMark(DWORD nTableCount)
{
    return reinterpret_cast<CXResolutionResult *>((UINT_PTR(nTableCount) & MARK_COUNT_MASK) << 2 | MARK_MISSING);
}

CXResolutionResult *LateBoundMark(DWORD nTableCount, DWORD nNameStamp)
{
    return reinterpret_cast<CXResolutionResult *>(UINT_PTR(nNameStamp) << 32 |
                                                  (UINT_PTR(nTableCount) & MARK_COUNT_MASK) << 2 | MARK_LATE_BOUND);
}

bool bMissingMark(const CXResolutionResult *pResult)
{
    return (reinterpret_cast<UINT_PTR>(pResult) & MARK_MISSING) != 0;
}

/* Whether a mark still stands for a table of the count (a late-bound mark too). */
bool bStillMissing(const CXResolutionResult *pMark, DWORD nTableCount)
{
    const UINT_PTR u = reinterpret_cast<UINT_PTR>(pMark);
    return (u & MARK_MISSING) && ((u >> 2) & MARK_COUNT_MASK) == (UINT_PTR(nTableCount) & MARK_COUNT_MASK);
}

/* The name table's stamp that a late-bound mark must carry to stand (0: none can). */
DWORD NameStamp(const CXCompileSession *pSession)
{
    const auto *pTable = static_cast<const CXNameTable *>(pSession->pNameTable);
    return pTable ? pTable->GetChangeStamp() : 0;
}

/* Whether a mark that still stands is a late-bound one made under the name table as it is. */
bool bLateBoundNow(const CXCompileSession *pSession, const CXResolutionResult *pMark)
{
    const UINT_PTR u = reinterpret_cast<UINT_PTR>(pMark);
    return (u & MARK_BITS) == MARK_LATE_BOUND && DWORD(u >> 32) != 0 && DWORD(u >> 32) == NameStamp(pSession);
}

/* Enters the written name (found in the table, or its missing mark) into the index: its slot, or
 * null when the arena refuses (the table still answers for it). */
STNameIndexSlot *IndexName(CXCompileSession *pSession, const STWrittenName &name, CXResolutionResult *pResult)
{
    STResolutionIndex *pIndex = IndexOf(pSession);
    if (!pIndex)
        return nullptr;
    if ((pIndex->nUsed + 1) * 2 > pIndex->nMask + 1) {
        const DWORD nSlots = (pIndex->nMask + 1) * 2;
        auto *pSlots = static_cast<STNameIndexSlot *>(pSession->ArenaAlloc(size_t(nSlots) * sizeof(STNameIndexSlot)));
        if (!pSlots)
            return nullptr;
        std::memset(pSlots, 0, size_t(nSlots) * sizeof(STNameIndexSlot));
        for (DWORD i = 0; i <= pIndex->nMask; ++i)
            if (pIndex->pSlots[i].pResult)
                PlaceSlot(pSlots, nSlots - 1, pIndex->pSlots[i]);
        pIndex->pSlots = pSlots; /* the old slots stay in the arena until it is freed */
        pIndex->nMask = nSlots - 1;
    }
    STNameIndexSlot entry{};
    entry.pResult = pResult;
    entry.qwTag = name.qwTag;
    if (name.nLength <= INDEX_INLINE_UNITS) {
        entry.aqwShort[0] = name.aqwShort[0];
        entry.aqwShort[1] = name.aqwShort[1];
    } else {
        auto *pszCopy = static_cast<WCHAR *>(pSession->ArenaAlloc(size_t(name.nLength) * sizeof(WCHAR)));
        if (!pszCopy)
            return nullptr;
        std::memcpy(pszCopy, name.psz, size_t(name.nLength) * sizeof(WCHAR));
        entry.pszLong = pszCopy;
    }
    ++pIndex->nUsed;
    return PlaceSlot(pIndex->pSlots, pIndex->nMask, entry);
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
 * with it before the next), and the count of keys built in it, by which a probe's key is known
 * to be still there. */
thread_local std::u16string tKeyBuffer;
thread_local unsigned tnKeyBuilds = 0;

const WCHAR *BuildSharedKey(const CXCompileSession *pSession, CXNameKey *pKey, BOOL bOptionB, BOOL bOptionA)
{
    ++tnKeyBuilds;
    return BuildKey(pSession, pKey, bOptionB, bOptionA, tKeyBuffer);
}

/* The table's answer for the key (the table not empty), and the key built for it. */
CXResolutionResult *FindInTable(CXCompileSession *pSession, CXNameKey *pKey, BOOL bOptionB, BOOL bOptionA,
                                const WCHAR **ppszKey)
{
    UseCacheFunctions(pSession);
    const WCHAR *pszKey = BuildSharedKey(pSession, pKey, bOptionB, bOptionA);
    *ppszKey = pszKey;
    const UINT_PTR uKey = reinterpret_cast<UINT_PTR>(pszKey);
    UINT_PTR uValue = 0;
    if (!pSession->ResolutionCache.Find(&uKey, &uValue))
        return nullptr;
    return reinterpret_cast<CXResolutionResult *>(uValue);
}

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
    const WCHAR *pszKey = nullptr;
    return FindInTable(pSession, pKey, bOptionB, bOptionA, &pszKey);
}

namespace {

/* The index's answer for a written name it was asked (wPrefix, name) whose slot is found or
 * not (pSlot), when that is not a result: a standing mark's answer, or the name entered or
 * refreshed from the table's answer (a name first met, one missing since the table grew).  A
 * name found missing leaves the probe, when given, its slot and its key. */
[[gnu::noinline]] CXResolutionResult *AnswerThroughTable(CXCompileSession *pSession, CXIdentifierKey *pKey,
                                                         BOOL bOptionB, BOOL bOptionA, WORD wPrefix,
                                                         const STWrittenName &name, STNameIndexSlot *pSlot,
                                                         bool *pbLateBound, STNameProbe *pProbe)
{
    const DWORD nCount = DWORD(pSession->ResolutionCache.GetCount());
    if (pSlot && bStillMissing(pSlot->pResult, nCount)) {
        if (pbLateBound)
            *pbLateBound = bLateBoundNow(pSession, pSlot->pResult);
        return nullptr;
    }
    CXResolutionResult *const pMissing = MissingMark(nCount);
    const WCHAR *pszKey = nullptr;
    CXResolutionResult *pFound = FindInTable(pSession, pKey, bOptionB, bOptionA, &pszKey);
    if (pSlot)
        pSlot->pResult = pFound ? pFound : pMissing; /* the table grew since the name was missing */
    else
        pSlot = IndexName(pSession, name, pFound ? pFound : pMissing);
    if (!pFound && pSlot && pProbe)
        *pProbe = {pKey->Text(), wPrefix, pSession->pResolutionIndex->pSlots, pSlot, pszKey, tnKeyBuilds};
    return pFound;
}

/* The index's answer when it is not a short name found with its result (a name first met, a
 * long one, one missing since the table grew).  Out of line, so that the lookup that finds its
 * name keeps no frame of its own. */
[[gnu::noinline]] CXResolutionResult *FindThroughTable(CXCompileSession *pSession, CXIdentifierKey *pKey,
                                                       BOOL bOptionB, BOOL bOptionA, bool *pbLateBound)
{
    const WCHAR *pszText = pKey->Text();
    const WORD wPrefix = pszText ? IndexPrefix(pSession, bOptionB, bOptionA) : 0;
    if (!wPrefix)
        return FindCachedResolution(pSession, static_cast<CXNameKey *>(pKey), bOptionB, bOptionA);
    STWrittenName name;
    ReadWrittenName(pszText, wPrefix, &name);
    if (name.nLength == 0 || name.nLength > INDEX_LONGEST_NAME)
        return FindCachedResolution(pSession, static_cast<CXNameKey *>(pKey), bOptionB, bOptionA);
    const STResolutionIndex *pIndex = pSession->pResolutionIndex;
    STNameIndexSlot *pSlot = pIndex ? FindSlot(pIndex, name) : nullptr;
    if (pSlot && !bMissingMark(pSlot->pResult))
        return pSlot->pResult;
    return AnswerThroughTable(pSession, pKey, bOptionB, bOptionA, wPrefix, name, pSlot, pbLateBound, nullptr);
}

} // namespace

namespace {

/* The slot of a short written name the index holds (nearly every lookup), read, hashed and
 * compared in registers; null for anything else, which goes the whole way. */
[[gnu::always_inline]] inline const STNameIndexSlot *FindShortSlot(const CXCompileSession *pSession,
                                                                   const WCHAR *pszText, BOOL bOptionB,
                                                                   BOOL bOptionA)
{
    const STResolutionIndex *pIndex = pSession->pResolutionIndex;
    const WORD wPrefix = pszText && pIndex ? IndexPrefix(pSession, bOptionB, bOptionA) : 0;
    if (!wPrefix)
        return nullptr;
    STWrittenName name;
    if (!bReadShortName(pszText, wPrefix, &name))
        return nullptr;
    return FindSlot(pIndex, name);
}

} // namespace

namespace {

/* FindCachedResolution past a short name found with its result: the slot found (null: none),
 * whose mark may still answer. */
[[gnu::noinline]] CXResolutionResult *FindMarkedOrThroughTable(CXCompileSession *pSession, CXIdentifierKey *pKey,
                                                               BOOL bOptionB, BOOL bOptionA,
                                                               const STNameIndexSlot *pSlot)
{
    if (pSlot && bStillMissing(pSlot->pResult, DWORD(pSession->ResolutionCache.GetCount())))
        return nullptr;
    return FindThroughTable(pSession, pKey, bOptionB, bOptionA, nullptr);
}

/* The same for a name given as its text, with the key the table's way needs made here. */
[[gnu::noinline]] CXResolutionResult *FindMarkedOrThroughTable(CXCompileSession *pSession, const WCHAR *pszText,
                                                               BOOL bOptionB, BOOL bOptionA,
                                                               const STNameIndexSlot *pSlot)
{
    CXIdentifierKey key(pszText);
    return FindMarkedOrThroughTable(pSession, &key, bOptionB, bOptionA, pSlot);
}

} // namespace

CXResolutionResult *FindCachedResolution(CXCompileSession *pSession, const WCHAR *pszText, BOOL bOptionB,
                                         BOOL bOptionA)
{
    if (pSession->ResolutionCache.GetCount() == 0)
        return nullptr;
    const STNameIndexSlot *pSlot = FindShortSlot(pSession, pszText, bOptionB, bOptionA);
    if (pSlot && !bMissingMark(pSlot->pResult))
        return pSlot->pResult;
    return FindMarkedOrThroughTable(pSession, pszText, bOptionB, bOptionA, pSlot);
}

CXResolutionResult *FindIndexedResolution(CXCompileSession *pSession, const WCHAR *pszText, BOOL bOptionB,
                                          BOOL bOptionA)
{
    if (pSession->ResolutionCache.GetCount() == 0)
        return nullptr;
    const STResolutionIndex *pIndex = pSession->pResolutionIndex;
    const WORD wPrefix = pszText && pIndex ? IndexPrefix(pSession, bOptionB, bOptionA) : 0;
    if (!wPrefix)
        return FindMarkedOrThroughTable(pSession, pszText, bOptionB, bOptionA, nullptr);
    STWrittenName name;
    if (!bReadShortName(pszText, wPrefix, &name))
        return FindMarkedOrThroughTable(pSession, pszText, bOptionB, bOptionA, nullptr);
    const STNameIndexSlot *pSlot = FindSlot(pIndex, name);
    /* A short name the index has not entered was never looked up under these words (a lookup
     * enters it, found or missing, and so does the caching of the table's first entry), unless
     * it was cached under another spelling or the arena refused its entry: in every case the
     * caller's resolution asks the table, answers as it does and enters the name. */
    if (!pSlot)
        return nullptr;
    if (!bMissingMark(pSlot->pResult))
        return pSlot->pResult;
    return FindMarkedOrThroughTable(pSession, pszText, bOptionB, bOptionA, pSlot);
}

CXResolutionResult *FindCachedResolution(CXCompileSession *pSession, CXIdentifierKey *pKey, BOOL bOptionB, BOOL bOptionA)
{
    if (pSession->ResolutionCache.GetCount() == 0)
        return nullptr;
    const STNameIndexSlot *pSlot = FindShortSlot(pSession, pKey->Text(), bOptionB, bOptionA);
    if (pSlot && !bMissingMark(pSlot->pResult))
        return pSlot->pResult;
    return FindMarkedOrThroughTable(pSession, pKey, bOptionB, bOptionA, pSlot);
}

CXResolutionResult *FindCachedResolution(CXCompileSession *pSession, CXIdentifierKey *pKey, BOOL bOptionB, BOOL bOptionA,
                                         bool *pbLateBound, STNameProbe *pProbe)
{
    *pbLateBound = false;
    if (pSession->ResolutionCache.GetCount() == 0)
        return nullptr;
    /* A short name is read and probed once, whatever the index answers. */
    const WCHAR *pszText = pKey->Text();
    const STResolutionIndex *pIndex = pSession->pResolutionIndex;
    const WORD wPrefix = pszText && pIndex ? IndexPrefix(pSession, bOptionB, bOptionA) : 0;
    if (!wPrefix)
        return FindThroughTable(pSession, pKey, bOptionB, bOptionA, pbLateBound);
    STWrittenName name;
    if (!bReadShortName(pszText, wPrefix, &name))
        return FindThroughTable(pSession, pKey, bOptionB, bOptionA, pbLateBound);
    STNameIndexSlot *pSlot = FindSlot(pIndex, name);
    if (pSlot && !bMissingMark(pSlot->pResult))
        return pSlot->pResult;
    return AnswerThroughTable(pSession, pKey, bOptionB, bOptionA, wPrefix, name, pSlot, pbLateBound, pProbe);
}

namespace {

/* The table's way for a name given as its text, reporting the late-bound mark it meets. */
[[gnu::noinline]] CXResolutionResult *FindThroughTable(CXCompileSession *pSession, const WCHAR *pszText,
                                                       BOOL bOptionB, BOOL bOptionA, bool *pbLateBound)
{
    CXIdentifierKey key(pszText);
    return FindThroughTable(pSession, &key, bOptionB, bOptionA, pbLateBound);
}

} // namespace

CXResolutionResult *FindCachedResolution(CXCompileSession *pSession, const WCHAR *pszText, BOOL bOptionB,
                                         BOOL bOptionA, bool *pbLateBound)
{
    *pbLateBound = false;
    if (pSession->ResolutionCache.GetCount() == 0)
        return nullptr;
    if (const STNameIndexSlot *pSlot = FindShortSlot(pSession, pszText, bOptionB, bOptionA)) {
        if (!bMissingMark(pSlot->pResult))
            return pSlot->pResult;
        if (bStillMissing(pSlot->pResult, DWORD(pSession->ResolutionCache.GetCount()))) {
            *pbLateBound = bLateBoundNow(pSession, pSlot->pResult);
            return nullptr;
        }
    }
    return FindThroughTable(pSession, pszText, bOptionB, bOptionA, pbLateBound);
}

void NoteLateBound(CXCompileSession *pSession, CXIdentifierKey *pKey, BOOL bOptionB, BOOL bOptionA)
{
    const STResolutionIndex *pIndex = pSession->pResolutionIndex;
    const WCHAR *pszText = pKey->Text();
    const DWORD nStamp = NameStamp(pSession);
    const WORD wPrefix = pszText && pIndex && nStamp ? IndexPrefix(pSession, bOptionB, bOptionA) : 0;
    if (!wPrefix)
        return;
    STWrittenName name;
    ReadWrittenName(pszText, wPrefix, &name);
    if (name.nLength == 0 || name.nLength > INDEX_LONGEST_NAME)
        return;
    /* The lookup that found the name missing has just entered or refreshed its mark. */
    STNameIndexSlot *pSlot = FindSlot(pIndex, name);
    const DWORD nCount = DWORD(pSession->ResolutionCache.GetCount());
    if (pSlot && pSlot->pResult == MissingMark(nCount))
        pSlot->pResult = LateBoundMark(nCount, nStamp);
}

namespace {

/* The slot of the written name under the options when its missing mark still stands, that is
 * when the table holds no entry of the name's key; null otherwise. */
STNameIndexSlot *StandingMissingSlot(CXCompileSession *pSession, const STResolutionIndex *pIndex,
                                     const WCHAR *pszText, BOOL bOptionB, BOOL bOptionA)
{
    const WORD wPrefix = pszText ? IndexPrefix(pSession, bOptionB, bOptionA) : 0;
    if (!wPrefix)
        return nullptr;
    STWrittenName name;
    ReadWrittenName(pszText, wPrefix, &name);
    if (name.nLength == 0 || name.nLength > INDEX_LONGEST_NAME)
        return nullptr;
    STNameIndexSlot *pSlot = FindSlot(pIndex, name);
    if (!pSlot || !bStillMissing(pSlot->pResult, DWORD(pSession->ResolutionCache.GetCount())))
        return nullptr;
    return pSlot;
}

/* After a record is cached as the table's first entry: its written name under the options is
 * entered in the index, found at the record.  The name's own lookup found the table empty and
 * did not ask the index, so that the index holds nothing of it (a flush empties both), and the
 * record is the table's one answer for its key: what the name's next lookup would enter. */
void IndexFirstRecord(CXCompileSession *pSession, const WCHAR *pszText, CXResolutionResult *pRecord)
{
    const WORD wPrefix = pszText ? IndexPrefix(pSession, pRecord->bOptionB, pRecord->bOptionA) : 0;
    if (!wPrefix)
        return;
    STWrittenName name;
    ReadWrittenName(pszText, wPrefix, &name);
    if (name.nLength == 0 || name.nLength > INDEX_LONGEST_NAME || FindSlot(pSession->pResolutionIndex, name))
        return;
    IndexName(pSession, name, pRecord);
}

} // namespace

namespace {

/* Enters a record under its key; false when the table refused.  The session's first table is the
 * smallest there is, and a unit of a few thousand names grew it eight times, each time hashing
 * every key again: it is made the size a flush leaves a table that held entries (what every
 * later unit of the session starts with) when it takes its first entry. */
bool bEnterRecord(CXCompileSession *pSession, const WCHAR *pszKey, CXResolutionResult *pRecord)
{
    CXHashTableCore &table = pSession->ResolutionCache;
    if (table.GetCount() == 0 && table.GetPrimeIndex() < RESOLUTION_CACHE_PRIME_INDEX)
        table.Reset(gadwHashPrimes[RESOLUTION_CACHE_PRIME_INDEX] / 2, true);
    UseCacheFunctions(pSession);
    const UINT_PTR uKey = reinterpret_cast<UINT_PTR>(pszKey);
    const UINT_PTR uValue = reinterpret_cast<UINT_PTR>(pRecord);
    return table.Insert(&uKey, &uValue) != 0;
}

/* Whether the probe's lookup was of the key's written name under the result's options, and its
 * slot and key still stand: then the slot is what StandingMissingSlot would find (the slots have
 * not moved, and no other name can take a name's slot) with its mark standing, and the key is
 * what BuildKey would build again. */
bool bProbeStands(const CXCompileSession *pSession, const STResolutionIndex *pIndex, const CXResolutionResult *pResult,
                  CXIdentifierKey *pKey, const STNameProbe *pProbe)
{
    if (!pProbe || !pProbe->pszText || pProbe->pszText != pKey->Text() || pProbe->pSlots != pIndex->pSlots ||
        pProbe->nKeyBuild != tnKeyBuilds)
        return false;
    return pProbe->wPrefix == IndexPrefix(pSession, pResult->bOptionB, pResult->bOptionA) &&
           bStillMissing(pProbe->pMissing->pResult, DWORD(pSession->ResolutionCache.GetCount()));
}

/* A record's making, the same for both forms of caching: the slot of the name's missing mark
 * while it stands (read before the table changes), the key built under the result's options and
 * copied into the arena, and the record with those options.  Null when the arena refuses.
 * Inline in both: out of line, its two answers through memory cost a first-met name more. */
[[gnu::always_inline]] inline STCachedRecord *NewRecord(CXCompileSession *pSession, const STResolutionIndex *pIndex, const CXResolutionResult *pResult,
                          CXIdentifierKey *pKey, const STNameProbe *pProbe, const WCHAR **ppszKey, STNameIndexSlot **ppMissing)
{
    const WCHAR *pszBuilt;
    if (bProbeStands(pSession, pIndex, pResult, pKey, pProbe)) {
        *ppMissing = pProbe->pMissing;
        pszBuilt = pProbe->pszKey;
    } else {
        *ppMissing = StandingMissingSlot(pSession, pIndex, pKey->Text(), pResult->bOptionB, pResult->bOptionA);
        pszBuilt = BuildSharedKey(pSession, pKey, pResult->bOptionB, pResult->bOptionA);
    }
    const size_t cUnits = KEY_HEADER_UNITS + KeyLength(pszBuilt) + 1;
    void *pMemory = pSession->ArenaAlloc(sizeof(STCachedRecord));
    WCHAR *pszKey = static_cast<WCHAR *>(pSession->ArenaAlloc(cUnits * sizeof(WCHAR)));
    if (!pMemory || !pszKey)
        return nullptr;
    std::memcpy(pszKey, pszBuilt - KEY_HEADER_UNITS, cUnits * sizeof(WCHAR));
    *ppszKey = pszKey + KEY_HEADER_UNITS;
    auto *pRecord = new (pMemory) STCachedRecord;
    pRecord->bOptionA = pResult->bOptionA;
    pRecord->bOptionB = pResult->bOptionB;
    return pRecord;
}

/* Enters a made record under its key, then links it: first of the index's records, and named
 * by the name's missing mark or, as the table's first entry, entered in the index.  False, with
 * nothing linked, when the table refused. */
[[gnu::always_inline]] inline bool bPlaceRecord(CXCompileSession *pSession, STResolutionIndex *pIndex,
                                                STCachedRecord *pRecord, const WCHAR *pszKey,
                                                STNameIndexSlot *pMissing, const WCHAR *pszText)
{
    const bool bFirst = pSession->ResolutionCache.GetCount() == 0;
    if (!bEnterRecord(pSession, pszKey, pRecord))
        return false;
    pRecord->pNext = pIndex->pRecords;
    pIndex->pRecords = pRecord;
    if (pMissing)
        pMissing->pResult = pRecord;
    else if (bFirst)
        IndexFirstRecord(pSession, pszText, pRecord);
    return true;
}

} // namespace

CXResolutionResult *CacheResolution(CXCompileSession *pSession, const CXResolutionResult *pResult,
                                    CXIdentifierKey *pKey, const STNameProbe *pProbe)
{
    STResolutionIndex *pIndex = IndexOf(pSession);
    if (!pIndex)
        return nullptr;
    /* A name met for the first time was just entered as missing.  Its entry would go stale with
     * this insertion (the table's count changes), and the name's next occurrence would then build
     * its key and ask the table again, only to find the record made here: it is pointed at the
     * record at once instead.  The mark standing means the table holds no entry of the key, so
     * the record is the one entry the table will answer for it. */
    const WCHAR *pszKey = nullptr;
    STNameIndexSlot *pMissing = nullptr;
    STCachedRecord *pRecord = NewRecord(pSession, pIndex, pResult, pKey, pProbe, &pszKey, &pMissing);
    if (!pRecord)
        return nullptr;
    /* The copies are made under the key's options, placed nowhere: a lone local's list is then
     * the one its occurrences share (SharedLocalList), and every other reader of a cached
     * result copies its steps out (CopyCachedResolution), flags and positions its own. */
    if (!pRecord->CopyFrom(pResult, nullptr)) {
        pRecord->~STCachedRecord();
        return nullptr;
    }
    pRecord->bCycleOpen = TRUE;
    pRecord->TakeStep();
    if (!bPlaceRecord(pSession, pIndex, pRecord, pszKey, pMissing, pKey->Text())) {
        pRecord->~STCachedRecord();
        return nullptr;
    }
    return pRecord;
}

CXResolutionResult *CacheResolutionSharingList(CXCompileSession *pSession, const CXResolutionResult *pResult,
                                               CXIdentifierKey *pKey, const STNameProbe *pProbe)
{
    STResolutionIndex *pIndex = IndexOf(pSession);
    if (!pIndex)
        return nullptr;
    const WCHAR *pszKey = nullptr;
    STNameIndexSlot *pMissing = nullptr;
    STCachedRecord *pRecord = NewRecord(pSession, pIndex, pResult, pKey, pProbe, &pszKey, &pMissing);
    if (!pRecord)
        return nullptr;
    CXPathComponentList *pList = CandidateAt(pResult->aCurrent, 0);
    pList->AddRef();
    pRecord->pOwnList = pList;
    if (!bPlaceRecord(pSession, pIndex, pRecord, pszKey, pMissing, pKey->Text())) {
        pRecord->~STCachedRecord(); /* gives the list's reference back: the list is as it was */
        return nullptr;
    }
    /* Made what CopyFrom would have made of the list: flags of the options alone, the step placed
     * nowhere. */
    pList->nListFlags &= ~DWORD(LIST_FLAG_CHANGED);
    std::memset(pList->At(0)->stPosition, 0, sizeof(pList->At(0)->stPosition));
    pRecord->bCycleOpen = TRUE;
    pRecord->TakeStepOf(pList);
    return pRecord;
}

bool CopyCachedResolution(CXResolutionResult *pResult, const CXResolutionResult *pCached, const void *pPosition)
{
    const auto *pRecord = static_cast<const STCachedRecord *>(pCached);
    if (!pRecord->bOneStep)
        return pResult->CopyFrom(pCached, pPosition);
    return pResult->CopyOneStep(reinterpret_cast<const STPathComponent *>(pRecord->abStep), pRecord->nStepCurrent,
                                pPosition);
}

CXPathComponentList *SharedLocalList(const CXResolutionResult *pCached)
{
    const auto *pRecord = static_cast<const STCachedRecord *>(pCached);
    CXPathComponentList *pList = pRecord->pOwnList ? pRecord->pOwnList : CandidateAt(pCached->aCurrent, 0);
    pList->AddRef();
    return pList;
}

void RecacheResolution(CXResolutionResult *pCached, const CXResolutionResult *pResult)
{
    auto *pRecord = static_cast<STCachedRecord *>(pCached);
    pRecord->bOneStep = false; /* the step's list goes now (a list handed out lives on) */
    if (pRecord->pOwnList) {
        pRecord->pOwnList->Release();
        pRecord->pOwnList = nullptr;
    }
    pCached->CopyFrom(pResult, nullptr);
    pCached->bCycleOpen = TRUE;
    pRecord->TakeStep();
}

void FlushResolutionCacheOf(CXCompileSession *pSession)
{
    CXHashTableCore &table = pSession->ResolutionCache;
    /* Every result the cache made is on the index's chain (values put into the table by others
     * are not the cache's to destroy). */
    if (STResolutionIndex *pIndex = pSession->pResolutionIndex) {
        for (STCachedRecord *p = pIndex->pRecords; p;) {
            STCachedRecord *pNext = p->pNext;
            p->~STCachedRecord();
            p = pNext;
        }
        pSession->pResolutionIndex = nullptr;
    }
    ++pSession->nCacheFlushes;
    if (table.GetCount() != 0)
        table.Reset(gadwHashPrimes[RESOLUTION_CACHE_PRIME_INDEX] / 2, true);
    ArenaFree(&pSession->Arena);
}
