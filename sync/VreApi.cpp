/*
 * Binding of the machine's external-language interface (see VreApi.h).
 */
#include "VreApi.h"

#include "WideBuffer.h"

#include <cstring>

// Holds the process's one binding to the machine and the calls made through it. Binding lets the
// machine's initialiser accept the caller, then fills the entry table and last stores the module
// handle. That handle marks the record as bound: the later calls test it, and termination clears
// it.
VreApiRecord gstVreApi = {};

namespace {

// A name the module lacks gives a null T, so callers test the result before calling through it.
template <typename T>
T Entry(HMODULE h, const char *pszName)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressA(h, pszName)));
}

/* The path up to, not including, its last backslash; false (and nothing kept) without one. */
bool CutAtLastBackslash(const WCHAR *pszPath, CXWideBuffer &dir)
{
    if (!pszPath)
        return false;
    const WCHAR *pLast = nullptr;
    for (const WCHAR *p = pszPath; *p; ++p)
        if (*p == u'\\')
            pLast = p;
    if (!pLast)
        return false;
    // "C:\VM\vm.dll" gives "C:\VM".
    dir.InitN(pszPath, static_cast<int>(pLast - pszPath));
    return dir.Pointer() != nullptr;
}

bool CutAtLastBackslashA(const char *pszPath, char *pszDir, size_t cchDir)
{
    if (!pszPath)
        return false;
    const char *pLast = std::strrchr(pszPath, '\\');
    // The equal case is refused too, to leave room for the terminator: 261 bytes hold a directory
    // of at most 260.
    if (!pLast || static_cast<size_t>(pLast - pszPath) >= cchDir)
        return false;
    std::memcpy(pszDir, pszPath, pLast - pszPath);
    pszDir[pLast - pszPath] = 0;
    return true;
}

} // namespace

int BindVreApi(HMODULE hModule, int nCallerValue, const char *pszPathA, const WCHAR *pszPathW,
               DWORD dwCallerValue2)
{
    if (!hModule)
        return 2;
    auto pfnInit = Entry<PFN_VREINITEX>(hModule, "nVREInitEx");
    if (!pfnInit)
        return 1;

    // The block points into dirW and szDirA, which end with this function, so its directory
    // pointers are good for the duration of the call. A path without a backslash leaves its
    // pointer null.
    STVreInitBlock block;
    std::memset(&block, 0, sizeof block);
    block.dwVersion = VREAPI_VERSION;
    block.cbSize = sizeof block;
    block.nCallerValue = nCallerValue;
    block.dwCallerValue2 = dwCallerValue2;
    CXWideBuffer dirW;
    if (CutAtLastBackslash(pszPathW, dirW))
        block.pszDirectory = dirW.Text();
    char szDirA[MAX_PATH + 1];
    if (CutAtLastBackslashA(pszPathA, szDirA, sizeof szDirA))
        block.pszDirectoryA = szDirA;

    int nResult = pfnInit(&gstVreApi, &block);
    if (nResult != 0)
        return nResult;
    for (int i = 0; i < VREAPI_ENTRY_COUNT; ++i)
        gstVreApi.apfnEntries[i] = Entry<void *>(hModule, kaszVreEntryNames[i]);
    gstVreApi.dwVersion = VREAPI_VERSION;
    gstVreApi.hModule = hModule;
    return 0;
}

int BindVreApiOnce(HMODULE hModule, const WCHAR *pszPathW, int nCallerValue)
{
    if (gstVreApi.hModule)
        return 0;
    // The caller supplied this module, so TermVreApi must not free it.
    gstVreApi.bLoadedByBinder = FALSE;
    return BindVreApi(hModule, nCallerValue, nullptr, pszPathW, 0);
}

void TermVreApi()
{
    if (!gstVreApi.hModule)
        return;
    // The machine's own termination runs before FreeLibrary, because its code lives in that
    // library.
    auto pfnTerm = reinterpret_cast<PFN_VRETERM>(gstVreApi.apfnEntries[VREAPI_ENTRY_TERM]);
    if (pfnTerm)
        pfnTerm(&gstVreApi);
    if (gstVreApi.bLoadedByBinder)
        FreeLibrary(gstVreApi.hModule);
    gstVreApi.hModule = nullptr;
}

int GetVreLibShop(IXLibShop **ppFactory)
{
    auto pfn = reinterpret_cast<PFN_VREGETLIBSHOP>(gstVreApi.apfnEntries[VREAPI_ENTRY_LIBSHOP]);
    // Both tests are needed: TermVreApi clears the handle but leaves the entries filled.
    if (!gstVreApi.hModule || !pfn)
        return 9;
    return pfn(&gstVreApi, ppFactory);
}

BOOL CallVmInitDll(HMODULE hVM, HMODULE hOwn, int nKind)
{
    if (auto pfnEx = Entry<PFN_VMINITDLLEX>(hVM, "InitDLLEx"))
        return pfnEx(hOwn, nKind, 0);
    if (auto pfn = Entry<PFN_VMINITDLL>(hVM, "InitDLL"))
        return pfn(hOwn);
    return 0;
}
