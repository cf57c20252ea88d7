/*
 * The session's resolution cache: finished results of plain names, kept for one unit so that
 * a name met again is not looked up again.  A key is a 12-character prefix made of the
 * data-source context words of the session and the result's options b and a, then the name's
 * normalised text; so the same name under other options or in another data-source context is
 * another entry.  Cached results and their keys come from the session's compile arena; a
 * cached result holds its own copies of the candidate lists (never shared with a caller) and
 * is marked valid by its cycle flag.  The session's table holds only results the cache made.
 * A flush clears every cached result, counts itself, shrinks a table that held entries and
 * frees the arena.
 */
#ifndef KP_COMPILER_RESOLUTIONCACHE_H
#define KP_COMPILER_RESOLUTIONCACHE_H

#include "analysis/ResolutionResult.h"

#include <string>

class CXCompileSession;
class CXIdentifierKey;
class CXNameKey;
struct STNameIndexSlot;
struct STResolutionIndex;

enum : int { RESOLUTION_KEY_PREFIX = 12 };

/* The cache key of a name under the session's data-source words and the options. */
std::u16string ResolutionCacheKey(const CXCompileSession *pSession, CXNameKey *pKey, BOOL bOptionB, BOOL bOptionA);
/* The cached result, or null. */
CXResolutionResult *FindCachedResolution(CXCompileSession *pSession, CXNameKey *pKey, BOOL bOptionB, BOOL bOptionA);
/* The same answer for a name as written (its normalised text made from it), found first by
 * the written name. */
CXResolutionResult *FindCachedResolution(CXCompileSession *pSession, CXIdentifierKey *pKey, BOOL bOptionB,
                                         BOOL bOptionA);
/* The same for a written name given as its text: a key is made only when the index cannot
 * answer (a name met for the first time, a long one, one missing since the table grew). */
CXResolutionResult *FindCachedResolution(CXCompileSession *pSession, const WCHAR *pszText, BOOL bOptionB,
                                         BOOL bOptionA);
/* The same for a caller that resolves the name itself when nothing is found (its lookup enters
 * the name in the index): a short name the index has never entered is answered null at once,
 * without the key and the table's lookup that the resolution's own lookup makes again. */
CXResolutionResult *FindIndexedResolution(CXCompileSession *pSession, const WCHAR *pszText, BOOL bOptionB,
                                          BOOL bOptionA);
/* What the lookup of a name met for the first time under its options learnt on the table's way:
 * the name's missing mark it entered in the index, and the key it built.  Handed to the caching
 * of the name's result, which then neither finds the mark nor builds the key again, once it has
 * checked that both still stand (same written text and options, the index's slots and the
 * table's count as they were, the key's buffer not rebuilt since); otherwise, and when the
 * lookup learnt nothing, the caching goes its own way. */
struct STNameProbe {
    const WCHAR *pszText = nullptr; /* the written name looked up; null: nothing learnt */
    WORD wPrefix = 0;
    const STNameIndexSlot *pSlots = nullptr;
    STNameIndexSlot *pMissing = nullptr;
    const WCHAR *pszKey = nullptr;
    unsigned nKeyBuild = 0;
};
/* The same, and whether a name without a cached result is known to be left to the machine
 * (NoteLateBound) under the name table as it is now; a probe, when given, receives what a
 * lookup that answers null learnt for the caching. */
CXResolutionResult *FindCachedResolution(CXCompileSession *pSession, CXIdentifierKey *pKey, BOOL bOptionB,
                                         BOOL bOptionA, bool *pbLateBound, STNameProbe *pProbe = nullptr);
/* The same for a written name given as its text (a key made only as above). */
CXResolutionResult *FindCachedResolution(CXCompileSession *pSession, const WCHAR *pszText, BOOL bOptionB,
                                         BOOL bOptionA, bool *pbLateBound);
/* Remembers that resolution just left the written name, which FindCachedResolution found
 * missing, to the machine under the options: the special identifiers, the host, the name table
 * (which holds no entry of the name) and the running program's classes gave it no meaning.
 * Nothing is remembered for a name the index cannot keep. */
void NoteLateBound(CXCompileSession *pSession, CXIdentifierKey *pKey, BOOL bOptionB, BOOL bOptionA);
/* Stores a copy of the result under the key and the result's options; the copy, or null when
 * the arena or the table refused (nothing is stored then).  The written name, when the index
 * holds it as missing, is found at the copy from then on. */
CXResolutionResult *CacheResolution(CXCompileSession *pSession, const CXResolutionResult *pResult,
                                    CXIdentifierKey *pKey, const STNameProbe *pProbe = nullptr);
/* What CacheResolution stores for a result of one list of one plain step, without a message,
 * whose flags are those of the options alone once the changed mark is cleared (a lone local
 * just resolved), with the result's list itself in place of a copy made of it: the record takes
 * one more reference of the list (STCachedRecord::pOwnList, its candidate array left empty),
 * which is then placed nowhere and unmarked, as its copy would be (SharedLocalList hands it out
 * from then on, and CachedOneStep reads its step).  Null, the list untouched, when the arena or
 * the table refused. */
CXResolutionResult *CacheResolutionSharingList(CXCompileSession *pSession, const CXResolutionResult *pResult,
                                               CXIdentifierKey *pKey, const STNameProbe *pProbe = nullptr);
/* pResult->CopyFrom(pCached, pPosition) for a result the cache answered (every result the
 * cache holds is one it made), faster for a result of one list of one step. */
bool CopyCachedResolution(CXResolutionResult *pResult, const CXResolutionResult *pCached, const void *pPosition);
/* A cached result, with the link by which a flush finds every result the cache made.  A result
 * of one list of one step (most names: a local, a host routine) also keeps that step's words
 * here, borrowed from its list (which lives as long as the record): a name found again is then
 * copied from the record itself, instead of from the list and its steps, each a block of its
 * own last touched when the name was last met.  Declared here so that the step is read inline
 * by every cached name's copy. */
struct STCachedRecord : CXResolutionResult {
    /* What a lone occurrence of a local met again within its lines reads, first after the result
     * beside its validity flag: the list the occurrences share (SharedLocalList) and its step's
     * symbol, for a record of one local step, current; null for any other record (set with the
     * step, TakeStepOf).  Nearly every name of a routine is such a local met again: it is then
     * answered by two words, not by the step's kind, current number and symbol and the list's
     * pointer, which lie apart further on. */
    CXPathComponentList *pLoneList = nullptr;
    const void *pLoneSymbol = nullptr;
    STCachedRecord *pNext = nullptr;
    bool bOneStep = false;
    int nStepCurrent = -1;
    alignas(STPathComponent) unsigned char abStep[sizeof(STPathComponent)];
    /* A lone local cached as the list its lookup made (CacheResolutionSharingList) is held here,
     * one reference, with no candidate array: the record needs no block of its own (the array's
     * storage, taken at every first-met name and given back at the flush, was a heap block each). */
    CXPathComponentList *pOwnList = nullptr;

    STCachedRecord() = default;
    ~STCachedRecord()
    {
        if (pOwnList)
            pOwnList->Release();
    }
    STCachedRecord(const STCachedRecord &) = delete;
    STCachedRecord &operator=(const STCachedRecord &) = delete;

    /* Keeps the step's words when the result is one list of one step without a message. */
    void TakeStep();
    /* The same for the list given. */
    void TakeStepOf(const CXPathComponentList *pList);
};

/* The step of a cached result of one list of one step without message (the list's current step
 * number beside it), as CopyCachedResolution copies it; null for any other cached result. */
inline const STPathComponent *CachedOneStep(const CXResolutionResult *pCached, int *pnCurrent)
{
    const auto *pRecord = static_cast<const STCachedRecord *>(pCached);
    if (!pRecord->bOneStep)
        return nullptr;
    *pnCurrent = pRecord->nStepCurrent;
    return reinterpret_cast<const STPathComponent *>(pRecord->abStep);
}
/* The list a lone occurrence of the cached local (one step, current, of kind PC_LOCAL) is handed
 * out as (SharedLocalList gives it with a reference), and the step's symbol; null for any other
 * cached result. */
inline CXPathComponentList *CachedLoneList(const CXResolutionResult *pCached, const void **ppSymbol)
{
    const auto *pRecord = static_cast<const STCachedRecord *>(pCached);
    *ppSymbol = pRecord->pLoneSymbol;
    return pRecord->pLoneList;
}
/* The one list a cached local of one step (CachedOneStep, current step 0) is handed out as to
 * every lone occurrence of its name under the options, one more reference of it for the caller:
 * the cached result's own list, which is made under the key's options and placed nowhere.  It
 * is written by no one: the readers of a lone local's step ask its kind, symbol, type and name,
 * never its position (the messages about a local operand take the operand node's), and the only
 * field the emitters set on it is the current step, 0 already. */
CXPathComponentList *SharedLocalList(const CXResolutionResult *pCached);
/* Replaces a cached result's candidates by copies of the result's (CopyFrom, marked valid). */
void RecacheResolution(CXResolutionResult *pCached, const CXResolutionResult *pResult);
/* A hash of a plain key text (the cache itself hashes its keys with their length). */
DWORD ResolutionKeyHash(const UINT_PTR *pKey);
/* Clears every cached result, counts the flush, shrinks a table that held entries, frees the
 * arena. */
void FlushResolutionCacheOf(CXCompileSession *pSession);

#endif /* KP_COMPILER_RESOLUTIONCACHE_H */
