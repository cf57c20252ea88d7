/*
 * The stand-in's process-wide state (see MapiState.h): memory blocks, live counts, the call log
 * and the scripted failures, with the control entries that tests use to read and set them.
 *
 * A block from MAPIAllocateBuffer heads a chain: MAPIAllocateMore links further blocks onto
 * it, and freeing the head frees the whole chain, as callers of the device's library expect
 * (they free a row's values or an error record with one call).  Each block, head or linked,
 * counts once in the live count.
 */
#include "MapiState.h"

#include "kpmapictl.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <new>

namespace {

// The mark tells what may be done with a block: only a head can be freed by the caller or have
// more blocks linked to it. A linked block is refused for both, since it goes away with its head.
enum : uint32_t { kHeadMagic = 0x4B504D48u, kMoreMagic = 0x4B504D4Du, kFreedMagic = 0xDEADB10Cu };

/* Sixteen bytes in front of every block keep what follows aligned for any value type. */
struct alignas(16) STBlock {
    uint32_t dwMagic;
    uint32_t dwSpare;
    STBlock *pNext; /* head: first linked block; linked block: the next one */
};

// One planned failure: the call it waits for, how many matching calls remain until it strikes, and
// what that call then reports.
struct STScripted {
    std::string operation;
    int nCountdown;
    STMapiFailure failure;
};

// Guards the log, its switch, the scripted failures and the batch size. The two live counts are
// atomic and are changed without it.
std::mutex gLock;
std::atomic<long> gnLiveBlocks{0};
std::atomic<long> gnLiveObjects{0};
std::string gLog;
/* The call log is for tests: it is kept from a test's first KpMapi_Reset or KpMapi_ClearCallLog
 * on.  A program that never asks for it (every program on the device) keeps none, as a line for
 * every call it makes would grow with its work for as long as it runs. */
bool gbLogging = false;
// Kept in the order in which they were added; TakeDue searches from the oldest.
std::list<STScripted> gScripted;
ULONG gnBatchSize = 0;

// Steps back from the caller's pointer to the header in front of it. It is meaningful only for a
// pointer that NewBlock returned, as the memory before any other pointer is not an STBlock.
STBlock *HeaderOf(void *p) { return static_cast<STBlock *>(p) - 1; }

void *NewBlock(ULONG cb, uint32_t dwMagic)
{
    // A request for 0 bytes still gets 1, so a successful call yields a distinct block. The memory
    // after the header is not cleared.
    STBlock *pBlock = static_cast<STBlock *>(std::malloc(sizeof(STBlock) + (cb ? cb : 1)));
    if (!pBlock)
        return nullptr;
    pBlock->dwMagic = dwMagic;
    pBlock->dwSpare = 0;
    pBlock->pNext = nullptr;
    gnLiveBlocks++;
    return pBlock + 1;
}

// Releases this one block and does not follow pNext, so the caller must read the link beforehand.
void DisposeBlock(STBlock *pBlock)
{
    pBlock->dwMagic = kFreedMagic;
    std::free(pBlock);
    gnLiveBlocks--;
}

// The caller must hold gLock. On a match that falls due, the entry is copied out and removed, so
// each script strikes once.
bool TakeDue(const char *pszName, STMapiFailure *pFailure)
{
    for (auto it = gScripted.begin(); it != gScripted.end(); ++it) {
        if (it->operation != pszName)
            continue;
        // A script for the third call goes 3 to 2, 2 to 1, then 1 to 0 and strikes. Matching
        // entries ahead of the one that strikes are counted down by the same call; those behind it
        // are not, as the search stops there.
        if (--it->nCountdown > 0)
            continue;
        *pFailure = it->failure;
        gScripted.erase(it);
        return true;
    }
    return false;
}

} // namespace

bool MapiEnter(const char *pszOperation, const char *pszAlias, const std::string &args, STMapiFailure *pFailure)
{
    std::lock_guard<std::mutex> guard(gLock);
    // Logged before the scripts are looked at, so a call that is made to fail appears in the log
    // too.
    if (gbLogging) {
        gLog += pszOperation;
        gLog += "(" + args + ")\n";
    }
    STMapiFailure failure;
    // The alias is tried only when the operation's own name has nothing due, so one call uses up
    // at most one script.
    bool bDue = TakeDue(pszOperation, &failure) || (pszAlias && TakeDue(pszAlias, &failure));
    if (bDue && pFailure)
        *pFailure = failure;
    return bDue;
}

void MapiObjectBorn() { gnLiveObjects++; }
void MapiObjectDied() { gnLiveObjects--; }

ULONG MapiBatchSize()
{
    std::lock_guard<std::mutex> guard(gLock);
    return gnBatchSize;
}

// Doesn't go through MapiEnter, unlike the exported MAPIAllocateBuffer, so allocations made by the
// library itself neither appear in the log nor use up a script meant for the program.
SCODE MapiAllocate(ULONG cb, void **pp)
{
    if (!pp)
        return MAPI_E_INVALID_PARAMETER;
    *pp = NewBlock(cb, kHeadMagic);
    return *pp ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

SCODE MapiAllocateMore(ULONG cb, void *pParent, void **pp)
{
    // The parent must be a head block. Passing a linked block is refused, which keeps every chain
    // one level deep and lets freeing the head reach all of it.
    if (!pp || !pParent || HeaderOf(pParent)->dwMagic != kHeadMagic)
        return MAPI_E_INVALID_PARAMETER;
    void *p = NewBlock(cb, kMoreMagic);
    if (!p)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    STBlock *pHead = HeaderOf(pParent);
    STBlock *pMore = HeaderOf(p);
    // The new block goes in directly behind the head: head, A becomes head, B, A. Its own link
    // must be set first, or the rest of the chain would be lost.
    pMore->pNext = pHead->pNext;
    pHead->pNext = pMore;
    *pp = p;
    return S_OK;
}

void MapiFree(void *p)
{
    if (!p)
        return;
    STBlock *pHead = HeaderOf(p);
    if (pHead->dwMagic != kHeadMagic)
        return; /* not a head block of ours: refuse rather than corrupt the heap */
    STBlock *pMore = pHead->pNext;
    while (pMore) {
        // The link is read before the block holding it is freed. The head goes last, after its
        // whole chain.
        STBlock *pNext = pMore->pNext;
        DisposeBlock(pMore);
        pMore = pNext;
    }
    DisposeBlock(pHead);
}

// Copies n units and adds the terminator, so psz need not end in one: 3 characters take 8 bytes.
// The copy is linked to pParent, which must be a head block, and is freed with it, not on its own.
LPWSTR MapiCopyText(const char16_t *psz, size_t n, void *pParent)
{
    void *p = nullptr;
    if (MapiAllocateMore(static_cast<ULONG>((n + 1) * sizeof(char16_t)), pParent, &p) != S_OK)
        return nullptr;
    std::memcpy(p, psz, n * sizeof(char16_t));
    static_cast<char16_t *>(p)[n] = 0;
    return static_cast<LPWSTR>(p);
}

/* ---- Log formatting ----------------------------------------------------------------------- */

std::string MapiHex(const void *p, size_t cb)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    const BYTE *pb = static_cast<const BYTE *>(p);
    for (size_t i = 0; pb && i < cb; ++i) {
        // The high half of the byte comes first, so 0x3A becomes "3A". A null pointer gives an
        // empty string whatever cb says.
        s += kDigits[pb[i] >> 4];
        s += kDigits[pb[i] & 15];
    }
    return s;
}

// The address itself is left out, so the logged text doesn't change from run to run.
std::string MapiArgPtr(const void *p) { return p ? "ptr" : "null"; }

std::string MapiArgU(ULONG u)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%X", u);
    return sz;
}

std::string MapiArgTags(const SPropTagArray *pTags)
{
    if (!pTags)
        return "null";
    std::string s = "{";
    for (ULONG i = 0; i < pTags->cValues; ++i) {
        char sz[16];
        // Each tag takes eight hex digits with a space before all but the first, as in {00010002
        // 00030004}.
        std::snprintf(sz, sizeof sz, "%s%08X", i ? " " : "", pTags->aulPropTag[i]);
        s += sz;
    }
    return s + "}";
}

std::string MapiNarrow(const std::u16string &text, UINT uCodePage)
{
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty())
        return std::string();
    // The first call only measures and the second fills the buffer. As the length is given
    // explicitly, no terminator is counted or written. A failed measurement gives an empty string.
    int n = WideCharToMultiByte(uCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(uCodePage, 0, text.data(), static_cast<int>(text.size()), &s[0], n, nullptr, nullptr);
    return s;
}

std::u16string MapiWiden(const std::string &bytes, UINT uCodePage)
{
    if (bytes.empty())
        return std::u16string();
    int n = MultiByteToWideChar(uCodePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string s(n > 0 ? n : 0, u'\0');
    if (n > 0)
        MultiByteToWideChar(uCodePage, 0, bytes.data(), static_cast<int>(bytes.size()), &s[0], n);
    return s;
}

std::string MapiUtf8(const std::u16string &text) { return MapiNarrow(text, CP_UTF8); }

std::u16string MapiUtf16(const std::string &utf8) { return MapiWiden(utf8, CP_UTF8); }

bool MapiHasLoneSurrogate(const char16_t *psz, size_t n)
{
    for (size_t i = 0; psz && i < n; ++i) {
        char16_t c = psz[i];
        // A high half directly followed by a low half is a valid pair, and both are skipped. D83D
        // DE00 passes, while D83D 0041, or a low half on its own, falls to the next test and is
        // reported.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && psz[i + 1] >= 0xDC00 && psz[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return true;
    }
    return false;
}

bool MapiValueHasLoneSurrogate(const SPropValue &value)
{
    // Measures up to the terminator; a null string has length 0 and so counts as having no lone
    // surrogate.
    auto lone = [](const char16_t *psz) {
        size_t n = 0;
        while (psz && psz[n])
            ++n;
        return MapiHasLoneSurrogate(psz, n);
    };
    switch (PROP_TYPE(value.ulPropTag)) {
    case PT_UNICODE:
        return lone(value.Value.lpszW);
    case PT_MV_UNICODE:
        for (ULONG i = 0; value.Value.MVszW.lppszW && i < value.Value.MVszW.cValues; ++i)
            if (lone(value.Value.MVszW.lppszW[i]))
                return true;
        return false;
    default:
        return false;
    }
}

std::string MapiArgUtf8(const char16_t *psz)
{
    if (!psz)
        return "null";
    // The quotes keep a text that reads null apart from a null pointer in the log.
    return "\"" + MapiUtf8(psz) + "\"";
}

/* ---- Exported memory entries -------------------------------------------------------------- */

KP_EXPORT SCODE MAPIAllocateBuffer(ULONG cbSize, LPVOID *lppBuffer)
{
    STMapiFailure failure;
    if (MapiEnter("MAPIAllocateBuffer", nullptr, std::to_string(cbSize), &failure)) {
        // A scripted failure skips MapiAllocate, so the out pointer is cleared here.
        if (lppBuffer)
            *lppBuffer = nullptr;
        return failure.hr;
    }
    return MapiAllocate(cbSize, lppBuffer);
}

KP_EXPORT SCODE MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID *lppBuffer)
{
    STMapiFailure failure;
    if (MapiEnter("MAPIAllocateMore", nullptr, std::to_string(cbSize), &failure)) {
        if (lppBuffer)
            *lppBuffer = nullptr;
        return failure.hr;
    }
    return MapiAllocateMore(cbSize, lpObject, lppBuffer);
}

KP_EXPORT ULONG MAPIFreeBuffer(LPVOID lpBuffer)
{
    // Freeing is not logged and cannot be scripted to fail. The result is 0 even when MapiFree
    // refuses the pointer.
    MapiFree(lpBuffer);
    return 0;
}

void MapiFreeRows(LPSRowSet pRows)
{
    if (!pRows)
        return;
    // Each row's values are a head block of their own, not linked to the row set, so they are
    // freed one by one, and before the set that holds their pointers. A row with null lpProps is
    // harmless, but cRows must not count rows that were not filled in.
    for (ULONG i = 0; i < pRows->cRows; ++i)
        MapiFree(pRows->aRow[i].lpProps);
    MapiFree(pRows);
}

KP_EXPORT void FreeProws(LPSRowSet lpRows) { MapiFreeRows(lpRows); }

/* ---- Control entries ---------------------------------------------------------------------- */

KP_EXPORT void KpMapi_Reset()
{
    // The live counts are not reset, so a test looking for leaks has to compare them with what it
    // read earlier.
    std::lock_guard<std::mutex> guard(gLock);
    gScripted.clear();
    gLog.clear();
    gbLogging = true;
    gnBatchSize = 0;
}

KP_EXPORT void KpMapi_FailCall(const char *pszOperation, int nCall, HRESULT hr, LPCWSTR pszText, DWORD dwFlags)
{
    // Calls are counted from 1; a missing name or a lower count adds no script and gives no sign
    // of it.
    if (!pszOperation || nCall < 1)
        return;
    std::lock_guard<std::mutex> guard(gLock);
    STScripted scripted;
    scripted.operation = pszOperation;
    scripted.nCountdown = nCall;
    scripted.failure.hr = hr;
    scripted.failure.dwFlags = dwFlags;
    // Kept separately from the text, so that an empty text can be told from none at all.
    scripted.failure.bHasText = pszText != nullptr;
    if (pszText)
        scripted.failure.text = pszText;
    gScripted.push_back(scripted);
}

KP_EXPORT size_t KpMapi_GetCallLog(char *pszBuffer, size_t cbBuffer)
{
    std::lock_guard<std::mutex> guard(gLock);
    // Copies all or nothing: a log of 100 characters needs a buffer of 101 for the terminator. The
    // length returned excludes the terminator and is given in either case, so a caller can ask
    // with a null buffer first.
    if (pszBuffer && cbBuffer > gLog.size())
        std::memcpy(pszBuffer, gLog.c_str(), gLog.size() + 1);
    return gLog.size();
}

KP_EXPORT void KpMapi_ClearCallLog()
{
    std::lock_guard<std::mutex> guard(gLock);
    // Unlike KpMapi_Reset, this leaves the scripted failures and the batch size in place, so a
    // test can drop the log of its set-up and keep its scripts.
    gLog.clear();
    gbLogging = true;
}

KP_EXPORT long KpMapi_LiveObjects() { return gnLiveObjects; }
KP_EXPORT long KpMapi_LiveBlocks() { return gnLiveBlocks; }

KP_EXPORT void KpMapi_SetBatchSize(ULONG nRows)
{
    std::lock_guard<std::mutex> guard(gLock);
    gnBatchSize = nRows;
}

KP_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
