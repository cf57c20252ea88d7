/*
 * The error test component (see ErrorComponent.h).  Its five protocol entries are the one-line
 * forms every component of the system has: each hands the component's own descriptor or
 * element tables to the support library.
 */
#include "ErrorComponent.h"

#include "ComponentGlue.h"
#include "ComponentProxy.h"
#include "MessageText.h"

#include <cstdint>
#include <cstring>
#include <new>

// Supplies the tables of a small component and the entry points that pass them to the support
// library. The descriptor gstComponentDesc ties the error rows, the message finder and the entry
// points together, and pQueryProxy and CommandeComposante work from it; InfoComposante answers
// from the description that Info builds on first use. Message searches share gLookup, which
// TermLibrary frees. The ErrComp_ entries act on a proxy that the caller got from pQueryProxy, and
// hand its error back as plain buffers and numbers.
extern const uint8_t gabErrCompMessages[];
extern const uint32_t gabErrCompMessages_size;

namespace {

// The second column is the message number and the last is the kind, which comes back as the
// proxy's state when the error is raised. ERRCOMP_ERR_UNDEFINED has no row on purpose, so that a
// test can raise an unknown error.
const STErrorDef kaErrorDefs[] = {
    {ERRCOMP_ERR_NOT_FOUND, 4000, 0, 3},
    {ERRCOMP_ERR_BUSY, 4001, ERRCOMP_ERR_BUSY, 2},
};

STMessageLookup gLookup = {gabErrCompMessages, 0, nCompareMessageId, nullptr, 0, 0};

int bFindOwnMessageRecord(STMessageQuery *pQuery)
{
    // The size is defined in another source file and is no constant here, so it is stored before
    // each search; until then it is 0.
    gLookup.cbBlock = gabErrCompMessages_size;
    return bFindMessageRecord(pQuery, &gLookup);
}

/* Element tables: functions 1-2, constants 3-4, type 5; type codes of the prototypes. */
const DWORD kaProtoText[] = {16, 16, 0};
// Each list holds one code more than the record's parameter count, then a closing 0: here three
// codes for two parameters, as 0x82 & 0x7F is 2.
const DWORD kaProtoInt[] = {8, 16, 8, 0};
const STPrototypeRecord kaPrototypes[] = {
    {{0, 0, 0, 0}, kaProtoText, 1},
    {{0, 0, 0, 0}, kaProtoInt, 0x82},
};
// The seventh value packs the prototype count, the component number and the row's index: the
// second row gives 0x015B0001, since 91 is 0x5B. The last value is a placeholder that Info
// replaces with the prototype's address.
const STElementRow kaFunctions[ERRCOMP_FUNCTIONS] = {
    {1, 0, 0, 0, 0xC3228600u, 1, (1u << 24) | (ERRCOMP_NUMBER << 16) | 0, {0}},
    {2, 0, 0, 0, 0xC3628601u, 1, (1u << 24) | (ERRCOMP_NUMBER << 16) | 1, {0}},
};
// Numbering goes on from the functions and the type follows with 5; a row added to one table
// shifts the numbers of those after it.
const STElementRow kaConstants[ERRCOMP_CONSTANTS] = {
    {3, 10, 0, 0, 0x03200610u, 0, 0, {ERRCOMP_NUMBER + 0x800}},
    {4, 20, 0, 0, 0x03200410u, 0, 0, {ERRCOMP_NUMBER + 0x800}},
};
const STElementRow kaTypes[ERRCOMP_TYPES] = {
    {5, 0, 0, 0, 0x03200210u, 0, (0x79u << 24) | (ERRCOMP_NUMBER << 16) | 1, {0}},
};
const DWORD kdwEmptyExtension = 0;
const void *const kapExtension[COMPONENT_EXTENSION_ENTRIES] = {
    &kdwEmptyExtension, &kdwEmptyExtension, &kdwEmptyExtension,
    &kdwEmptyExtension, &kdwEmptyExtension, &kdwEmptyExtension,
};
/* The packed description block is opaque to the library: any bytes of the announced size. */
const BYTE kabDescription[ERRCOMP_DESCRIPTION_SIZE] = {'E', 'R', 'R', 'C', 'O', 'M', 'P', 0};

// Writable copy of kaFunctions, needed because the prototype pointers are set at run time. It is
// static because the description keeps its address.
STElementRow gaFunctions[ERRCOMP_FUNCTIONS];

const STComponentInfo &Info()
{
    static STComponentInfo info;
    static bool bReady = false;
    if (!bReady) {
        /* The function rows point at their prototypes, which only the linker can place. */
        std::memcpy(gaFunctions, kaFunctions, sizeof(gaFunctions));
        // Must follow the copy, which overwrites whole rows and would wipe these pointers.
        gaFunctions[0].pPrototypes = &kaPrototypes[0];
        gaFunctions[1].pPrototypes = &kaPrototypes[1];
        info = {ERRCOMP_NUMBER, 5, 1, kaConstants, ERRCOMP_CONSTANTS, kaTypes, ERRCOMP_TYPES, nullptr, 0, nullptr, 0,
                gaFunctions, ERRCOMP_FUNCTIONS, kapExtension, kabDescription, ERRCOMP_DESCRIPTION_SIZE};
        bReady = true;
    }
    return info;
}

} // namespace

KP_EXPORT INT_PTR InfoComposante(unsigned uSelector, int nIndex) { return nInfoComposante(&Info(), uSelector, nIndex); }
KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q) { return nExecutionComponent(nCode, p, q); }
// Declared ahead because gstComponentDesc takes its address before the definition.
KP_EXPORT void *pQueryProxy(int nId);

extern "C" BOOL bInitLibrary(HMODULE hModule) { return bInitLibraryCommon(hModule); }
extern "C" void TermLibrary()
{
    TermLibraryCommon();
    FreeMessageIndex(&gLookup);
}

const STComponentDesc gstComponentDesc = {
    kaErrorDefs, sizeof(kaErrorDefs) / sizeof(kaErrorDefs[0]), ERRCOMP_NUMBER, u"kperrcomp.dll", u"18.0.145.0",
    bFindOwnMessageRecord, bInitLibrary, TermLibrary, 0, pQueryProxy, nullptr, InfoComposante, Execution,
};

CXComponentObject *NewComponentObject() { return new (std::nothrow) CXComponentObject; }

KP_EXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pvReserved)
{
    return DllMainLibrary(hModule, dwReason, pvReserved);
}

KP_EXPORT void *pQueryProxy(int nId) { return pQueryComponentProxy(&gstComponentDesc, nId); }

KP_EXPORT void DeclareProxy(void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond)
{
    DeclareProxyTables(nullptr, nullptr, ppFirst, pnFirst, ppSecond, pnSecond);
}

KP_EXPORT INT_PTR CommandeComposante(int nCommand, INT_PTR p) { return nCommandeComposante(&gstComponentDesc, nCommand, p); }

/* ---- Test entries ------------------------------------------------------------------------- */

namespace {

// Leaves a missing or zero-length buffer alone and otherwise always ends the text with 0. A null
// text becomes an empty one, and a long one is cut: "Client" with cch 4 is stored as "Cli".
void CopyOut(const WCHAR *psz, WCHAR *pBuffer, DWORD cch)
{
    if (!pBuffer || cch == 0)
        return;
    DWORD i = 0;
    for (; psz && psz[i] && i + 1 < cch; ++i)
        pBuffer[i] = psz[i];
    pBuffer[i] = 0;
}

} // namespace

// Raises the error and then reads message, details and state from the same proxy. A null proxy
// returns 0 and leaves both buffers unwritten.
KP_EXPORT DWORD ErrComp_ProxyRaise(void *pProxy, DWORD dwErrorId, const WCHAR *pszInsert, WCHAR *pszMessage,
                                   DWORD cchMessage, WCHAR *pszDetails, DWORD cchDetails)
{
    CXComponentProxy *p = static_cast<CXComponentProxy *>(pProxy);
    if (!p)
        return 0;
    p->SetError(dwErrorId, pszInsert);
    CopyOut(p->GetError()->GetMessageText(), pszMessage, cchMessage);
    CopyOut(p->GetError()->GetDetailsText(), pszDetails, cchDetails);
    return p->GetError()->GetState();
}

KP_EXPORT INT_PTR ErrComp_ProxyInfo(void *pProxy, unsigned uSelector, int nIndex)
{
    return pProxy ? static_cast<CXComponentProxy *>(pProxy)->Info(uSelector, nIndex) : 0;
}

// Returns -1 for a null proxy, which a caller can tell from the 0 that a last release gives.
KP_EXPORT LONG ErrComp_ProxyRelease(void *pProxy)
{
    return pProxy ? static_cast<CXComponentProxy *>(pProxy)->Release() : -1;
}
