/*
 * A component's own resources and message texts: the module its resources are found under (set
 * when the library attaches), the loaders of bitmaps, icons, images, menus and raw data from it,
 * and the formatting of the component's own packed message texts, which may hold several
 * variants of one message (one per language) separated by line feed, '§', line feed.
 *
 * Also here: the date and time digit copies the value conversions use, null-safe lengths, and
 * the code page for 8-bit texts.
 *
 * "Own" texts come from the component's packed block only, never from the virtual machine's
 * message callback: a component formats what it ships.
 */
#ifndef KP_MODULERESOURCES_H
#define KP_MODULERESOURCES_H

#include "ComponentDesc.h"

#include <windows.h>

#include <cstdarg>

class CXWideBuffer;

/* The separator between the variants of one message text. */
extern const WCHAR kszOwnMessageVariantSeparator[]; /* "\n§\n" */

/* Stores the module handle and sets the ready flag; 1.  Called at library attach. */
BOOL InitResourceModule(HINSTANCE hInstance);
/* Clears the ready flag (library detach). */
void TermResourceModule();
/* 1 between InitResourceModule and TermResourceModule. */
BOOL bResourceModuleReady();
/* 1 when the second module-handle word is set; nothing in a library sets it. */
BOOL bSecondModuleHandleSet();
HINSTANCE GetResourceModule();

/* Loaders on the resource module: a name, or a numeric id (MAKEINTRESOURCEW, low 16 bits). */
HBITMAP LoadModuleBitmap(LPCWSTR pszNameOrId);
HICON LoadModuleIcon(LPCWSTR pszNameOrId);
HANDLE LoadModuleImage(LPCWSTR pszNameOrId, UINT uType, int cx, int cy, UINT fuLoad);
HMENU LoadModuleMenu(UINT uId);
BOOL DeleteGdiObject(HGDIOBJ hObject);

/* The bytes of resource (id, type) of a module, and their count into *pcb when given; null when
 * the resource is absent (*pcb untouched). */
const void *LoadResourceData(HMODULE hModule, UINT uId, LPCWSTR pszType, DWORD *pcb);

/* FormatMessageW of a text with inserts from the argument list; the allocated result (free it
 * with LocalFree) goes to *ppszResult.  The characters produced, 0 on failure. */
DWORD nFormatMessageString(const WCHAR *pszFormat, WCHAR **ppszResult, va_list *pArgs);

/* The component's own text of a message, into the buffer; 0 when no record has that id. */
BOOL bGetOwnMessageText(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText);
/* Variant n (0 first) of the text; 0 past the last variant or for an unknown id. */
BOOL bGetOwnMessageField(const STComponentDesc *pDesc, int nField, DWORD dwMessageId, CXWideBuffer *pText);
/* The own text formatted with its inserts, allocated into *ppszResult (LocalFree); the
 * characters produced, 0 for an unknown id or a failure. */
DWORD nFormatOwnMessage(const STComponentDesc *pDesc, DWORD dwMessageId, WCHAR **ppszResult, ...);
DWORD nFormatOwnMessageV(const STComponentDesc *pDesc, DWORD dwMessageId, WCHAR **ppszResult, va_list args);
/* The own text formatted into a buffer; 1, or 0 (buffer untouched) for an unknown id. */
BOOL bFormatOwnMessageToBuffer(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText, ...);
BOOL bFormatOwnMessageByIdV(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText, va_list args);
/* Variant n of the own text, formatted into a buffer. */
BOOL bFormatOwnMessageField(const STComponentDesc *pDesc, int nField, DWORD dwMessageId, CXWideBuffer *pText, ...);
BOOL bFormatOwnMessageFieldV(const STComponentDesc *pDesc, int nField, DWORD dwMessageId, CXWideBuffer *pText,
                             va_list args);

/* 0 for null or empty texts, else their length. */
int nStrLenSafe(const char *psz);
int nWcsLenSafe(const WCHAR *psz);

/* The stored code page when one is given, else the virtual machine's text service's answer to
 * its code-page query with the two arguments (1252 without a machine). */
int nGetTextCodePage(const int *pnStored, const char *pszQuery, int cbQuery);

/* Digits of a date (8 characters: year, month, day) or a time (9: hours, minutes, seconds,
 * milliseconds) field: the wanted length is clipped to 8 or 9, a source length of -1 means the
 * source's own length; the first min(wanted, length) characters are copied, padded with '0' to
 * the wanted length when bPad is set, and terminated.  The destination holds the wanted length
 * plus the terminator.  The 8-bit forms store each character's low byte. */
void CopyDateDigits(const WCHAR *pszSource, int cchSource, WCHAR *pszDest, int cchWanted, BOOL bPad);
void CopyDateDigitsA(const WCHAR *pszSource, int cchSource, char *pszDest, int cchWanted, BOOL bPad);
void CopyTimeDigits(const WCHAR *pszSource, int cchSource, WCHAR *pszDest, int cchWanted, BOOL bPad);
void CopyTimeDigitsA(const WCHAR *pszSource, int cchSource, char *pszDest, int cchWanted, BOOL bPad);

#endif /* KP_MODULERESOURCES_H */
