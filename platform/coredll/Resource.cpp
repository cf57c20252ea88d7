/*
 * Resources of a loaded module: FindResourceW, FindResourceExW, LoadResource, LockResource,
 * SizeofResource, FreeResource and LoadStringW.
 *
 * A module's resources are the blob behind its exported anchor symbol (ResourceBlob.h).  The
 * anchor is looked up as GetProcAddress does, so a module never answers with the resources of
 * a library it depends on, and the symbol's size bounds every read: a damaged blob is refused
 * as a whole rather than read past its end.  An HRSRC is the address of a directory entry; it
 * is checked against the module's directory before it is used.
 */
#include "ResourceBlob.h"

#include <windows.h>

#include <dlfcn.h>
#include <link.h>

namespace {

struct ModuleBlob {
    const uint8_t *pBlob;
    uint32_t cbBlob;
};

/* The module's blob, or false with the last error set: 6 for a handle that is no module, 1812
 * for a module without resources, 13 for a blob that does not hold together. */
bool FindModuleBlob(HMODULE hModule, ModuleBlob &blob)
{
    DWORD dwSaved = GetLastError();
    FARPROC pfn = GetProcAddressA(hModule, KP_RESOURCE_ANCHOR);
    if (pfn == nullptr) {
        SetLastError(GetLastError() == ERROR_MOD_NOT_FOUND ? ERROR_INVALID_HANDLE : ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    SetLastError(dwSaved);
    const void *pAnchor = reinterpret_cast<const void *>(pfn);
    Dl_info info;
    void *pvSym = nullptr;
    if (dladdr1(pAnchor, &info, &pvSym, RTLD_DL_SYMENT) == 0 || pvSym == nullptr) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    blob.pBlob = static_cast<const uint8_t *>(pAnchor);
    blob.cbBlob = kp::res::Validate(blob.pBlob, static_cast<const ElfW(Sym) *>(pvSym)->st_size);
    if (blob.cbBlob == 0) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

/* Does a type or name field designate what the caller asked for?  The caller's value is an id
 * (MAKEINTRESOURCE), "#123", or a name compared without case. */
bool RefMatches(const ModuleBlob &blob, uint32_t ref, LPCWSTR pszWanted)
{
    if (IS_INTRESOURCE(pszWanted)) {
        return ref == static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(pszWanted));
    }
    if (pszWanted[0] == u'#') {
        uint32_t id = 0;
        const WCHAR *p = pszWanted + 1;
        for (; *p >= u'0' && *p <= u'9' && id < kp::res::kIdLimit; ++p)
            id = id * 10 + (*p - u'0');
        if (*p == 0 && p != pszWanted + 1)
            return ref == id;
    }
    if (ref < kp::res::kIdLimit)
        return false;
    const uint8_t *pName = blob.pBlob + (ref & ~kp::res::kNamed);
    uint16_t cch = kp::res::ReadU16(pName);
    for (uint16_t i = 0; i < cch; ++i) {
        if (pszWanted[i] == 0 || towupper(pszWanted[i]) != kp::res::ReadU16(pName + 2 + 2 * i))
            return false;
    }
    return pszWanted[cch] == 0;
}

bool IsValidRequest(LPCWSTR psz)
{
    return psz != nullptr;
}

/* The first entry of that type and name, in the wanted language when one is given (-1: any).
 * The last error tells which of type, name or language was missing. */
HRSRC FindEntry(HMODULE hModule, LPCWSTR pszType, LPCWSTR pszName, long lLanguage)
{
    if (!IsValidRequest(pszType) || !IsValidRequest(pszName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ModuleBlob blob;
    if (!FindModuleBlob(hModule, blob))
        return nullptr;
    DWORD dwError = ERROR_RESOURCE_TYPE_NOT_FOUND;
    uint32_t cEntries = kp::res::EntryCount(blob.pBlob);
    for (uint32_t i = 0; i < cEntries; ++i) {
        kp::res::Entry e = kp::res::ReadEntry(blob.pBlob, i);
        if (!RefMatches(blob, e.type, pszType))
            continue;
        if (dwError == ERROR_RESOURCE_TYPE_NOT_FOUND)
            dwError = ERROR_RESOURCE_NAME_NOT_FOUND;
        if (!RefMatches(blob, e.name, pszName))
            continue;
        dwError = ERROR_RESOURCE_LANG_NOT_FOUND;
        if (lLanguage >= 0 && e.language != static_cast<uint32_t>(lLanguage))
            continue;
        const uint8_t *pEntry = blob.pBlob + kp::res::kHeaderSize + static_cast<size_t>(i) * kp::res::kEntrySize;
        return reinterpret_cast<HRSRC>(const_cast<uint8_t *>(pEntry));
    }
    SetLastError(dwError);
    return nullptr;
}

/* The entry an HRSRC designates, when it is one of this module's directory entries. */
bool EntryOf(HMODULE hModule, HRSRC hResInfo, ModuleBlob &blob, kp::res::Entry &entry)
{
    if (hResInfo == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!FindModuleBlob(hModule, blob))
        return false;
    const uint8_t *pEntry = reinterpret_cast<const uint8_t *>(hResInfo);
    const uint8_t *pDirectory = blob.pBlob + kp::res::kHeaderSize;
    uintptr_t delta = reinterpret_cast<uintptr_t>(pEntry) - reinterpret_cast<uintptr_t>(pDirectory);
    if (pEntry < pDirectory || delta % kp::res::kEntrySize != 0 ||
        delta / kp::res::kEntrySize >= kp::res::EntryCount(blob.pBlob)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    entry = kp::res::ReadEntry(blob.pBlob, static_cast<uint32_t>(delta / kp::res::kEntrySize));
    return true;
}

} // namespace

extern "C" HRSRC FindResourceW(HMODULE hModule, LPCWSTR pszName, LPCWSTR pszType)
{
    return FindEntry(hModule, pszType, pszName, -1);
}

extern "C" HRSRC FindResourceExW(HMODULE hModule, LPCWSTR pszType, LPCWSTR pszName, WORD wLanguage)
{
    return FindEntry(hModule, pszType, pszName, wLanguage);
}

extern "C" HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo)
{
    ModuleBlob blob;
    kp::res::Entry entry;
    if (!EntryOf(hModule, hResInfo, blob, entry))
        return nullptr;
    return const_cast<uint8_t *>(blob.pBlob + entry.offset);
}

extern "C" LPVOID LockResource(HGLOBAL hResData)
{
    return hResData;
}

extern "C" DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo)
{
    ModuleBlob blob;
    kp::res::Entry entry;
    if (!EntryOf(hModule, hResInfo, blob, entry))
        return 0;
    return entry.size;
}

/* Resource data belongs to the module image: there is nothing to free.  FALSE means success. */
extern "C" BOOL FreeResource(HGLOBAL)
{
    return FALSE;
}

/* A string table block holds strings id & ~15 to id | 15, each a u16 length and its units.
 * With a buffer size of 0 the caller receives a read-only pointer to the text (which is not
 * terminated) in the buffer; otherwise the text is copied, truncated to the buffer and
 * terminated, and its copied length is answered. */
extern "C" int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR pszBuffer, int cchBufferMax)
{
    if (pszBuffer == nullptr || cchBufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HRSRC hRes = FindResourceW(hInstance, MAKEINTRESOURCEW((uID >> 4) + 1), RT_STRING);
    if (hRes == nullptr) {
        DWORD dwError = GetLastError();
        if (dwError == ERROR_RESOURCE_TYPE_NOT_FOUND || dwError == ERROR_RESOURCE_DATA_NOT_FOUND)
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND); // no table, or no such string: the same to the caller
        if (cchBufferMax > 0)
            pszBuffer[0] = 0;
        return 0;
    }
    const uint8_t *p = static_cast<const uint8_t *>(LoadResource(hInstance, hRes));
    DWORD cb = SizeofResource(hInstance, hRes);
    size_t off = 0;
    for (UINT i = 0; i < (uID & 15); ++i) {
        if (off + 2 > cb)
            break;
        off += 2 + 2u * kp::res::ReadU16(p + off);
    }
    if (p == nullptr || off + 2 > cb || off + 2 + 2u * kp::res::ReadU16(p + off) > cb) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        if (cchBufferMax > 0)
            pszBuffer[0] = 0;
        return 0;
    }
    int cch = kp::res::ReadU16(p + off);
    const uint8_t *pText = p + off + 2;
    if (cchBufferMax == 0) {
        const WCHAR *pszText = reinterpret_cast<const WCHAR *>(pText);
        memcpy(pszBuffer, &pszText, sizeof pszText); // the buffer need not be aligned for a pointer
        return cch;
    }
    if (cch > cchBufferMax - 1)
        cch = cchBufferMax - 1;
    for (int i = 0; i < cch; ++i)
        pszBuffer[i] = kp::res::ReadU16(pText + 2 * i);
    pszBuffer[cch] = 0;
    return cch;
}
