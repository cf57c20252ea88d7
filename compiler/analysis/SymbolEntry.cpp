/*
 * Symbols and their scoped lookup (see SymbolEntry.h).
 */
#include "session/SymbolEntry.h"

#include "session/CompiledUnit.h"
#include "frontend/CompileContext.h"

#include "TextCore.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Registers symbols under their names and looks them up by line, platform mask and lookup mode.
// AddSymbolEntry appends a symbol to the context's array, links it into the name table and stamps
// the new entry with the last line at which it or an older entry of that name can be visible.
// FindNameInScope walks a key's entries and relies on that stamp to stop early. Compiled units are
// found apart from this, by a linear search that fills in their normalised names on demand.
bool bSameText(const WCHAR *a, const WCHAR *b)
{
    if (!a || !b)
        return false;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

bool bCounterKind(DWORD dwKind)
{
    return dwKind == SYMBOL_KIND_COUNTER || (dwKind >= SYMBOL_KIND_COUNTER_FIRST && dwKind <= SYMBOL_KIND_COUNTER_LAST);
}

bool bInScope(const CXSymbol *pSymbol, DWORD dwContextMask, int nLine)
{
    // Without a line range the symbol counts as in scope everywhere, and its platform mask is not
    // consulted.
    if (!pSymbol || !pSymbol->bHasLineRange())
        return true;
    if (nLine < pSymbol->nFirstLine || nLine > pSymbol->nLastLine)
        return false;
    // The symbol's mask must contain every context bit: mask 1 fails for context 3, mask 3 passes
    // for context 1, and mask 0 fits all.
    return pSymbol->dwPlatformMask == 0 || (pSymbol->dwPlatformMask & dwContextMask) == dwContextMask;
}

/* Whether the lookup of the mode returns this entry. */
bool bReturned(const CXNameEntry *pEntry, DWORD dwContextMask, int nLine, int nMode)
{
    const DWORD dwKind = pEntry->dwKind;
    if (dwKind == SYMBOL_KIND_LABEL || dwKind == SYMBOL_KIND_NEVER_FOUND)
        return false;
    if (dwKind == SYMBOL_KIND_MODE2_ONLY)
        return nMode == SCOPE_MODE_KIND_113;
    if (bCounterKind(dwKind) && nMode == SCOPE_MODE_KIND_113)
        return false;
    if (dwKind == SYMBOL_KIND_VARIABLE || bCounterKind(dwKind)) {
        const bool bVisible = bInScope(reinterpret_cast<const CXSymbol *>(pEntry->uPayload), dwContextMask, nLine);
        return bVisible ? nMode == SCOPE_MODE_VISIBLE : nMode == SCOPE_MODE_OUT_OF_SCOPE;
    }
    return nMode == SCOPE_MODE_VISIBLE;
}

/* The last line at which the lookup of mode 0 can return the entry: never for the kinds it
 * skips, the end of the line range for a ranged variable or counter, else any line. */
int VisibleUntil(const CXNameEntry *pEntry)
{
    const DWORD dwKind = pEntry->dwKind;
    if (dwKind == SYMBOL_KIND_LABEL || dwKind == SYMBOL_KIND_NEVER_FOUND || dwKind == SYMBOL_KIND_MODE2_ONLY)
        return INT_MIN;
    if (dwKind != SYMBOL_KIND_VARIABLE && !bCounterKind(dwKind))
        return INT_MAX;
    const CXSymbol *pSymbol = reinterpret_cast<const CXSymbol *>(pEntry->uPayload);
    // The platform mask is left out, so this is an upper bound: the entry may be hidden earlier,
    // but is not visible later.
    return pSymbol && pSymbol->bHasLineRange() ? pSymbol->nLastLine : INT_MAX;
}

/* The new entry (at the head of its chain) learns the last visible line of its name's entries
 * from the next older one: a routine with thousands of closed loops on one counter name then
 * finds the name unknown at once instead of visiting every closed loop's entry. */
void SetVisibleUntil(CXNameEntry *pEntry)
{
    int nUntil = VisibleUntil(pEntry);
    for (const CXNameEntry *pOlder = pEntry->pNext; pOlder; pOlder = pOlder->pNext) {
        if (!bSameText(pOlder->key.m_pszNormalised, pEntry->key.m_pszNormalised))
            continue;
        if (pOlder->nVisibleUntil > nUntil)
            nUntil = pOlder->nVisibleUntil;
        // One older entry of the name is enough, since its stamp already covers those before it:
        // 20 here and 40 there give 40.
        break;
    }
    pEntry->nVisibleUntil = nUntil;
}

} // namespace

CXSymbol::CXSymbol(const WCHAR *pszNameIn, DWORD dwKindIn) : dwKind(dwKindIn)
{
    const WCHAR *psz = pszNameIn ? pszNameIn : u"";
    size_t n = 0;
    while (n < SYMBOL_INLINE_NAME_UNITS && psz[n])
        ++n;
    // No terminator was met within the inline limit, so the name goes to the heap; a failed
    // duplicate leaves pszName null, which the New functions check.
    if (n == SYMBOL_INLINE_NAME_UNITS) {
        pszName = pszDuplicate(psz);
        return;
    }
    std::memcpy(m_awName, psz, (n + 1) * sizeof(WCHAR));
    pszName = m_awName;
}

CXSymbol::~CXSymbol() { FreeName(); }

void CXSymbol::FreeName()
{
    // The inline buffer is not heap memory and must not reach free. Nulling the pointer afterwards
    // makes a second call harmless.
    if (pszName != m_awName)
        std::free(pszName);
    pszName = nullptr;
}

CXSymbolEntry *CXSymbolEntry::New(const WCHAR *pszName, const CXTypeDesc *pType, const WCHAR *pszSecondText,
                                  DWORD dwKind)
{
    CXSymbolEntry *p = new (std::nothrow) CXSymbolEntry(pszName, dwKind);
    if (!p)
        return nullptr;
    if (!p->pszName || (pszSecondText && !(p->pszSecondText = pszDuplicate(pszSecondText)))) {
        delete p;
        return nullptr;
    }
    if (pType)
        CXTypeDesc::Copy(&p->Type, pType);
    return p;
}

CXSymbolEntry::~CXSymbolEntry()
{
    std::free(pszSecondText);
    CXTypeDesc::Release(&Type);
}

CXLabelSymbol *CXLabelSymbol::New(const WCHAR *pszName)
{
    CXLabelSymbol *p = new (std::nothrow) CXLabelSymbol(pszName);
    if (p && !p->pszName) {
        delete p;
        return nullptr;
    }
    return p;
}

CXLabelSymbol::~CXLabelSymbol() { LabelSymbol_Destroy(this); }

// Clears each pointer it frees, because the base destructor calls FreeName again after the label's
// destructor has run this.
void LabelSymbol_Destroy(CXLabelSymbol *pLabel)
{
    delete pLabel->pJumps;
    pLabel->pJumps = nullptr;
    std::free(pLabel->pPath);
    pLabel->pPath = nullptr;
    pLabel->FreeName();
}

bool AddSymbolEntry(CXCompileContext *pContext, CXSymbol *pSymbol, DWORD dwKind, CXNameKey *pKey)
{
    if (!pSymbol)
        return false;
    if (!pContext || !pContext->m_aSymbols.AppendPtr(pSymbol)) {
        pSymbol->AddRef();
        pSymbol->Release();
        return false;
    }
    // A false return from here on leaves the symbol in the context's array, only without a name
    // entry.
    CXNameTable *pTable = pContext->m_pNameTable;
    if (!pTable)
        return false;
    CXNameEntry *pEntry = pTable->Insert(pKey);
    if (!pEntry)
        return false;
    pEntry->dwKind = dwKind;
    // The entry stores the bare pointer and adds no reference, so it is usable only while the
    // symbol lives.
    pEntry->uPayload = reinterpret_cast<UINT_PTR>(pSymbol);
    SetVisibleUntil(pEntry);
    return true;
}

CXNameEntry *FindNameInScope(CXNameTable *pTable, DWORD dwContextMask, CXNameKey *pKey, int nLine, int nMode)
{
    if (!pTable)
        return nullptr;
    CXNameEntry **ppLink = nullptr;
    for (CXNameEntry *pEntry = pTable->Find(pKey, &ppLink); pEntry; pEntry = pTable->Next(&ppLink)) {
        if (nMode == SCOPE_MODE_VISIBLE && pEntry->nVisibleUntil < nLine)
            return nullptr;
        if (bReturned(pEntry, dwContextMask, nLine, nMode))
            return pEntry;
    }
    return nullptr;
}

CXCompiledUnit *FindUnitByName(const CXItemArray *pUnits, CXNameKey *pKey)
{
    if (!pUnits || !pKey)
        return nullptr;
    const WCHAR *pszKey = pKey->Normalised();
    for (int i = 0; i < pUnits->GetCount(); ++i) {
        CXCompiledUnit *pUnit = static_cast<CXCompiledUnit *>(pUnits->GetPtr(i));
        if (!pUnit)
            continue;
        // The normalised name is made on the first search and kept in the unit; if allocation
        // fails the unit is skipped this time and tried again next time.
        if (!pUnit->pszNormName && pUnit->pszName) {
            int n = nMapString(3, nullptr, 0, pUnit->pszName, -1);
            if (n < 0)
                n = 0;
            WCHAR *psz = static_cast<WCHAR *>(std::malloc((size_t(n) + 1) * sizeof(WCHAR)));
            if (!psz)
                continue;
            const int m = nMapString(3, psz, n + 1, pUnit->pszName, -1);
            // A mapping that fails or reports more than n units leaves an empty name, keeping the
            // terminator inside the n + 1 units allocated.
            psz[m > 0 && m <= n ? m : 0] = 0;
            pUnit->pszNormName = psz;
        }
        if (bSameText(pUnit->pszNormName, pszKey))
            return pUnit;
    }
    return nullptr;
}

void UnitList_Release(CXItemArray *pUnits)
{
    if (!pUnits)
        return;
    for (int i = 0; i < pUnits->GetCount(); ++i)
        if (CXCompiledUnit *pUnit = static_cast<CXCompiledUnit *>(pUnits->GetPtr(i)))
            pUnit->ReleaseRef();
    pUnits->Free();
}

void UnitList_Destroy(CXItemArray *pUnits, int nFlags)
{
    UnitList_Release(pUnits);
    // Bit 0 asks for the array object itself to be deleted, so it must then come from new;
    // otherwise only its contents go.
    if (pUnits && (nFlags & 1))
        delete pUnits;
}
