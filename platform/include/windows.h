/*
 * The device's Win32/CE programming interface as this system sees it: the fixed-width and
 * pointer-width types, the constants and the prototypes of the functions that the stand-in
 * COREDLL (platform/coredll) implements over POSIX.
 *
 * DWORD, LONG and UINT are 32 bits as on the device; the *_PTR types, WPARAM, LPARAM and
 * LRESULT are pointer-sized, as on 64-bit Windows, so that a handle or an object address
 * always fits.  Wide text is UTF-16 (char16_t).  Functions are added here as the system
 * starts to call them; each one does the real work on Linux or answers a documented failure.
 */
#ifndef KP_WINDOWS_H
#define KP_WINDOWS_H

#include <cstddef>
#include <cstdint>

#ifdef KP_BUILDING_COREDLL
#define KP_COREDLL_API __attribute__((visibility("default")))
#else
#define KP_COREDLL_API
#endif

/* Entry points that a deliverable exports by name: C linkage, visible, everything else hidden. */
#define KP_EXPORT extern "C" __attribute__((visibility("default")))

#define WINAPI
#define CALLBACK
#define APIENTRY
#define CONST const
#define VOID void

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint8_t BOOLEAN;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int64_t __int64;

typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef ULONG_PTR SIZE_T;

typedef char CHAR;
typedef char16_t WCHAR;
typedef WCHAR TCHAR;
typedef CHAR *LPSTR;
typedef const CHAR *LPCSTR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef WCHAR *LPTSTR;
typedef const WCHAR *LPCTSTR;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef BYTE *LPBYTE;
typedef DWORD *LPDWORD;
typedef BOOL *LPBOOL;
typedef LONG *LPLONG;

typedef void *HANDLE;
#define KP_DECLARE_HANDLE(name) struct name##__; typedef struct name##__ *name
KP_DECLARE_HANDLE(HINSTANCE);
KP_DECLARE_HANDLE(HWND);
KP_DECLARE_HANDLE(HKEY);
typedef HINSTANCE HMODULE;

/* A procedure found by name; callers cast it to the entry's real type.  Declared without a
 * result so that the compiler accepts the cast to any entry type without a warning. */
typedef void (*FARPROC)();

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define MAX_PATH 260

/* DllMain reasons. */
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

/* Win32 error codes the stand-in reports (winerror.h values). */
#define ERROR_SUCCESS 0
#define NO_ERROR 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_BAD_FORMAT 11
#define ERROR_OUTOFMEMORY 14
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_INVALID_NAME 123
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_BAD_EXE_FORMAT 193
#define ERROR_ALREADY_EXISTS 183
#define ERROR_NO_UNICODE_TRANSLATION 1113
#define ERROR_DLL_INIT_FAILED 1114
#define ERROR_INVALID_FLAGS 1004

/* Code pages. */
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

/* MultiByteToWideChar / WideCharToMultiByte flags. */
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_COMPOSITECHECK 0x00000200
#define WC_DEFAULTCHAR 0x00000040
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

/* Recursive lock with the device's semantics; the storage is opaque to callers. */
typedef struct _CRITICAL_SECTION {
    alignas(16) unsigned char opaque[64];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

typedef BOOL (*PFN_DLLMAIN)(HINSTANCE hinst, DWORD dwReason, LPVOID pvReserved);

extern "C" {

/* Last error: per thread. */
KP_COREDLL_API DWORD GetLastError(void);
KP_COREDLL_API void SetLastError(DWORD dwError);

/* Critical sections: recursive mutexes. */
KP_COREDLL_API void InitializeCriticalSection(LPCRITICAL_SECTION pcs);
KP_COREDLL_API void DeleteCriticalSection(LPCRITICAL_SECTION pcs);
KP_COREDLL_API void EnterCriticalSection(LPCRITICAL_SECTION pcs);
KP_COREDLL_API void LeaveCriticalSection(LPCRITICAL_SECTION pcs);
KP_COREDLL_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION pcs);

/* Modules.  An HMODULE is the loader's handle; GetProcAddress answers only what the module
 * itself defines, never a symbol that one of its dependencies brings. */
KP_COREDLL_API HMODULE LoadLibraryW(LPCWSTR pszName);
KP_COREDLL_API BOOL FreeLibrary(HMODULE hModule);
KP_COREDLL_API FARPROC GetProcAddressW(HMODULE hModule, LPCWSTR pszName);
KP_COREDLL_API FARPROC GetProcAddressA(HMODULE hModule, LPCSTR pszName);
KP_COREDLL_API DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR pszBuffer, DWORD nSize);
KP_COREDLL_API HMODULE GetModuleHandleW(LPCWSTR pszName);

/* Code-page conversion with the Windows conventions. */
KP_COREDLL_API int MultiByteToWideChar(UINT uCodePage, DWORD dwFlags, LPCSTR pszSrc, int cbSrc,
                                       LPWSTR pszDst, int cchDst);
KP_COREDLL_API int WideCharToMultiByte(UINT uCodePage, DWORD dwFlags, LPCWSTR pszSrc, int cchSrc,
                                       LPSTR pszDst, int cbDst, LPCSTR pszDefaultChar,
                                       LPBOOL pbUsedDefaultChar);
KP_COREDLL_API UINT GetACP(void);
KP_COREDLL_API UINT GetOEMCP(void);

} /* extern "C" */

/* On the device GetProcAddress takes a wide name; the 8-bit form is GetProcAddressA. */
inline FARPROC GetProcAddress(HMODULE hModule, LPCWSTR pszName) { return GetProcAddressW(hModule, pszName); }
inline FARPROC GetProcAddress(HMODULE hModule, LPCSTR pszName) { return GetProcAddressA(hModule, pszName); }

/* Interlocked operations: sequentially consistent atomics, as the device's are full barriers. */
inline LONG InterlockedIncrement(LONG volatile *p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile *p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile *p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(LONG volatile *p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(LONG volatile *p, LONG vNew, LONG vComparand)
{
    __atomic_compare_exchange_n(p, &vComparand, vNew, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return vComparand;
}
inline void *InterlockedExchangePointer(void *volatile *p, void *v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }

#include "kpcrt.h"

#endif /* KP_WINDOWS_H */
