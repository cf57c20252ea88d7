/*
 * A component's own resources and message texts (see ModuleResources.h).
 */
#include "ModuleResources.h"

#include "MessageText.h"
#include "TextUtil.h"
#include "VmServices.h"
#include "WideBuffer.h"

#include <cstdlib>

const WCHAR kszOwnMessageVariantSeparator[] = u"\n\u00A7\n";

namespace {

HINSTANCE ghResourceModule = nullptr;
BOOL gbResourceModuleReady = FALSE;
HINSTANCE ghSecondModule = nullptr; /* beside the resource module; nothing sets it */

constexpr int kcchDateDigits = 8;
constexpr int kcchTimeDigits = 9;

/* The digit copy shared by the four forms. */
template <typename T> void CopyDigits(const WCHAR *pszSource, int cchSource, T *pDest, int cchWanted, BOOL bPad, int cchLimit)
{
    if (!pDest)
        return;
    if (cchWanted > cchLimit)
        cchWanted = cchLimit;
    if (cchWanted < 0)
        cchWanted = 0;
    if (cchSource < 0)
        cchSource = nWcsLenSafe(pszSource);
    if (!pszSource)
        cchSource = 0;
    const int cchCopied = cchSource < cchWanted ? cchSource : cchWanted;
    int i = 0;
    for (; i < cchCopied; ++i)
        pDest[i] = static_cast<T>(pszSource[i]);
    for (; bPad && i < cchWanted; ++i)
        pDest[i] = static_cast<T>('0');
    pDest[i] = 0;
}

} // namespace

BOOL InitResourceModule(HINSTANCE hInstance)
{
    ghResourceModule = hInstance;
    gbResourceModuleReady = TRUE;
    return TRUE;
}

void TermResourceModule() { gbResourceModuleReady = FALSE; }

BOOL bResourceModuleReady() { return gbResourceModuleReady; }

BOOL bSecondModuleHandleSet() { return ghSecondModule != nullptr; }

HINSTANCE GetResourceModule() { return ghResourceModule; }

HBITMAP LoadModuleBitmap(LPCWSTR pszNameOrId) { return LoadBitmapW(ghResourceModule, pszNameOrId); }

HICON LoadModuleIcon(LPCWSTR pszNameOrId) { return LoadIconW(ghResourceModule, pszNameOrId); }

HANDLE LoadModuleImage(LPCWSTR pszNameOrId, UINT uType, int cx, int cy, UINT fuLoad)
{
    return LoadImageW(ghResourceModule, pszNameOrId, uType, cx, cy, fuLoad);
}

HMENU LoadModuleMenu(UINT uId) { return LoadMenuW(ghResourceModule, MAKEINTRESOURCEW(uId)); }

BOOL DeleteGdiObject(HGDIOBJ hObject) { return DeleteObject(hObject); }

const void *LoadResourceData(HMODULE hModule, UINT uId, LPCWSTR pszType, DWORD *pcb)
{
    HRSRC hRes = FindResourceW(hModule, MAKEINTRESOURCEW(uId & 0xFFFF), pszType);
    if (!hRes)
        return nullptr;
    const void *pv = LockResource(LoadResource(hModule, hRes));
    if (pv && pcb)
        *pcb = SizeofResource(hModule, hRes);
    return pv;
}

DWORD nFormatMessageString(const WCHAR *pszFormat, WCHAR **ppszResult, va_list *pArgs)
{
    if (!ppszResult)
        return 0;
    *ppszResult = nullptr;
    return FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, pszFormat ? pszFormat : u"", 0,
                          0, reinterpret_cast<LPWSTR>(ppszResult), 0, pArgs);
}

BOOL bGetOwnMessageText(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText)
{
    if (!pDesc || !pDesc->pfnFindMessage || !pText)
        return FALSE;
    STMessageQuery query = {dwMessageId, 0, nullptr, 0, 0, -1};
    if (!pDesc->pfnFindMessage(&query))
        return FALSE;
    WCHAR *psz = pszUnpackMessage(&query);
    if (!psz)
        return FALSE;
    pText->Assign(psz);
    std::free(psz);
    return TRUE;
}

BOOL bGetOwnMessageField(const STComponentDesc *pDesc, int nField, DWORD dwMessageId, CXWideBuffer *pText)
{
    CXWideBuffer whole;
    if (!pText || !bGetOwnMessageText(pDesc, dwMessageId, &whole))
        return FALSE;
    return whole.GetField(nField, kszOwnMessageVariantSeparator, *pText);
}

DWORD nFormatOwnMessageV(const STComponentDesc *pDesc, DWORD dwMessageId, WCHAR **ppszResult, va_list args)
{
    if (ppszResult)
        *ppszResult = nullptr;
    CXWideBuffer text;
    if (!bGetOwnMessageText(pDesc, dwMessageId, &text))
        return 0;
    va_list copy;
    va_copy(copy, args);
    const DWORD n = nFormatMessageString(text.Text(), ppszResult, &copy);
    va_end(copy);
    return n;
}

DWORD nFormatOwnMessage(const STComponentDesc *pDesc, DWORD dwMessageId, WCHAR **ppszResult, ...)
{
    va_list args;
    va_start(args, ppszResult);
    const DWORD n = nFormatOwnMessageV(pDesc, dwMessageId, ppszResult, args);
    va_end(args);
    return n;
}

BOOL bFormatOwnMessageByIdV(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText, va_list args)
{
    CXWideBuffer text;
    if (!bGetOwnMessageText(pDesc, dwMessageId, &text))
        return FALSE;
    return bFormatMessageText(text.Text(), pText, args) != 0;
}

BOOL bFormatOwnMessageToBuffer(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText, ...)
{
    va_list args;
    va_start(args, pText);
    const BOOL b = bFormatOwnMessageByIdV(pDesc, dwMessageId, pText, args);
    va_end(args);
    return b;
}

BOOL bFormatOwnMessageFieldV(const STComponentDesc *pDesc, int nField, DWORD dwMessageId, CXWideBuffer *pText,
                             va_list args)
{
    CXWideBuffer variant;
    if (!bGetOwnMessageField(pDesc, nField, dwMessageId, &variant))
        return FALSE;
    return bFormatMessageText(variant.Text(), pText, args) != 0;
}

BOOL bFormatOwnMessageField(const STComponentDesc *pDesc, int nField, DWORD dwMessageId, CXWideBuffer *pText, ...)
{
    va_list args;
    va_start(args, pText);
    const BOOL b = bFormatOwnMessageFieldV(pDesc, nField, dwMessageId, pText, args);
    va_end(args);
    return b;
}

int nStrLenSafe(const char *psz) { return nStrLenSafeA(psz); }

int nWcsLenSafe(const WCHAR *psz) { return nStrLenSafeW(psz); }

int nGetTextCodePage(const int *pnStored, const char *pszQuery, int cbQuery)
{
    if (pnStored)
        return *pnStored;
    IXTextService *pService = GetTextServices();
    return pService ? pService->nGetCodePageA(pszQuery, cbQuery) : 1252;
}

void CopyDateDigits(const WCHAR *pszSource, int cchSource, WCHAR *pszDest, int cchWanted, BOOL bPad)
{
    CopyDigits(pszSource, cchSource, pszDest, cchWanted, bPad, kcchDateDigits);
}

void CopyDateDigitsA(const WCHAR *pszSource, int cchSource, char *pszDest, int cchWanted, BOOL bPad)
{
    CopyDigits(pszSource, cchSource, pszDest, cchWanted, bPad, kcchDateDigits);
}

void CopyTimeDigits(const WCHAR *pszSource, int cchSource, WCHAR *pszDest, int cchWanted, BOOL bPad)
{
    CopyDigits(pszSource, cchSource, pszDest, cchWanted, bPad, kcchTimeDigits);
}

void CopyTimeDigitsA(const WCHAR *pszSource, int cchSource, char *pszDest, int cchWanted, BOOL bPad)
{
    CopyDigits(pszSource, cchSource, pszDest, cchWanted, bPad, kcchTimeDigits);
}
