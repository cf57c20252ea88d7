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

#include <cstdarg>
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
#define ERROR_WRITE_FAULT 29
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

/* Time.  A SYSTEMTIME is a broken-down date and time; a FILETIME counts 100-nanosecond units
 * from 1 January 1601 UTC in two 32-bit halves. */
typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek; /* 0 Sunday to 6 Saturday */
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

/* A time zone: UTC = local time + Bias (+ StandardBias or DaylightBias), in minutes.  The two
 * dates are transition rules: wMonth, wDayOfWeek and wDay 1-5 (the first to fifth such weekday
 * of the month, 5 the last), at wHour:wMinute; DaylightDate.wMonth 0 means no daylight time. */
typedef struct _TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
} TIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2
#define TIME_ZONE_ID_INVALID ((DWORD)0xFFFFFFFF)

/* Recursive lock with the device's semantics, kept whole in the caller's storage.  The fields
 * are laid out here rather than hidden so that the uncontended enter and leave can run in the
 * caller's own code (see EnterCriticalSection below); only coredll and those inline paths touch
 * them:
 *   nLockWord  - 0 free, 1 taken, 2 taken while threads may sleep on it (a futex word);
 *   nRecursion - the owner's entries, read and written by the owner only;
 *   uOwner     - the owner's thread tag (KpThreadTag), 0 when free.
 * A zero-filled section reads as a free one. */
#include <sys/single_threaded.h>

typedef struct _CRITICAL_SECTION {
    alignas(16) int nLockWord;
    int nRecursion;
    UINT_PTR uOwner;
    unsigned char abReserved[48];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

/* Files.  Access rights, share modes, creation dispositions, attributes and flags of
 * CreateFileW; a file handle answers ReadFile, WriteFile and SetFilePointer, a find handle
 * FindNextFileW.  The stand-in keeps every handle in one table per process. */
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFF)
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)0xFFFFFFFF)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_VM_READ 0x0010
#define INFINITE 0xFFFFFFFFu

/* More Win32 error codes of the file side (winerror.h values). */
#define ERROR_NO_MORE_FILES 18
#define ERROR_NOT_SAME_DEVICE 17
#define ERROR_SHARING_VIOLATION 32
#define ERROR_LOCK_VIOLATION 33
#define ERROR_HANDLE_EOF 38
#define ERROR_NOT_SUPPORTED 50
#define ERROR_FILE_EXISTS 80
#define ERROR_DISK_FULL 112
#define ERROR_NEGATIVE_SEEK 131
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_SIGNAL_PENDING 162
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_DIRECTORY 267
#define ERROR_IO_PENDING 997
#define ERROR_NOACCESS 998

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

/* Asynchronous I/O is not offered: ReadFile and WriteFile take the record and ignore it. */
typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

/* One directory entry as FindFirstFileW and FindNextFileW answer it (the device's layout: an
 * object id where the desktop keeps its short name). */
typedef struct _WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

typedef BOOL (*PFN_DLLMAIN)(HINSTANCE hinst, DWORD dwReason, LPVOID pvReserved);

extern "C" {

/* Last error: per thread. */
KP_COREDLL_API DWORD GetLastError(void);
KP_COREDLL_API void SetLastError(DWORD dwError);

/* Critical sections: recursive mutexes.  The exported entry points keep the device's names.  In
 * C++ source, EnterCriticalSection and LeaveCriticalSection name the inline fast paths below,
 * so coredll's two functions are declared as CoreEnterCriticalSection and
 * CoreLeaveCriticalSection, bound to the device's symbol names by their assembler names: a
 * module that looks them up by name still finds them.  For the inline paths they are the rare
 * case, and are declared cold so that the compiler keeps the uncontended path straight and
 * short around them. */
KP_COREDLL_API void InitializeCriticalSection(LPCRITICAL_SECTION pcs);
KP_COREDLL_API void DeleteCriticalSection(LPCRITICAL_SECTION pcs);
KP_COREDLL_API __attribute__((cold)) void CoreEnterCriticalSection(LPCRITICAL_SECTION pcs)
    __asm__("EnterCriticalSection");
KP_COREDLL_API __attribute__((cold)) void CoreLeaveCriticalSection(LPCRITICAL_SECTION pcs)
    __asm__("LeaveCriticalSection");
KP_COREDLL_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION pcs);

/* The inline paths.  Callers such as the block pool take a section on every call, nearly
 * always uncontended, and a call into coredll for each enter and leave would cost more than
 * the work the section guards.  Inline: taking a free section (one compare-and-swap on the
 * lock word, or a plain store while the process has a single thread, as the C library does
 * for its own locks; only this thread could start another, and the thread start publishes the
 * store) and the owner's last leave when nobody sleeps on the word.  Everything else goes to
 * coredll: a null section, a recursive entry, a section taken by another thread, an inner
 * leave, a leave by a thread that does not own the section, and waking a sleeper.  The owner
 * is recorded with KpThreadTag on both sides, so either side recognises the other's entries. */
extern "C++" {

/* The calling thread's tag: its thread control block, which the thread register points to
 * (and which pthread_self answers), read without a call.  Never 0. */
inline UINT_PTR KpThreadTag()
{
#if defined(__x86_64__)
    UINT_PTR uTag;
    __asm__("movq %%fs:0, %0" : "=r"(uTag));
    return uTag;
#else
    return reinterpret_cast<UINT_PTR>(__builtin_thread_pointer());
#endif
}

/* Takes the section if it is free; false, and nothing changed, if it is taken. */
inline bool KpTakeFreeSection(LPCRITICAL_SECTION pcs)
{
    if (__libc_single_threaded) {
        if (__atomic_load_n(&pcs->nLockWord, __ATOMIC_RELAXED) != 0)
            return false;
        __atomic_store_n(&pcs->nLockWord, 1, __ATOMIC_RELAXED);
        return true;
    }
    int nFree = 0;
    return __atomic_compare_exchange_n(&pcs->nLockWord, &nFree, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

inline void EnterCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (__builtin_expect(pcs != nullptr && KpTakeFreeSection(pcs), 1)) {
        __atomic_store_n(&pcs->uOwner, KpThreadTag(), __ATOMIC_RELAXED);
        pcs->nRecursion = 1;
        return;
    }
    CoreEnterCriticalSection(pcs);
}

inline void LeaveCriticalSection(LPCRITICAL_SECTION pcs)
{
    const UINT_PTR uSelf = KpThreadTag();
    const bool bLastLeave =
        pcs != nullptr && __atomic_load_n(&pcs->uOwner, __ATOMIC_RELAXED) == uSelf && pcs->nRecursion == 1;
    if (__builtin_expect(bLastLeave, 1)) {
        /* The owner is cleared before the word is freed: the next owner may write it at once. */
        pcs->nRecursion = 0;
        __atomic_store_n(&pcs->uOwner, 0, __ATOMIC_RELAXED);
        if (__libc_single_threaded) {
            __atomic_store_n(&pcs->nLockWord, 0, __ATOMIC_RELEASE);
            return;
        }
        int nTaken = 1;
        const bool bFreed =
            __atomic_compare_exchange_n(&pcs->nLockWord, &nTaken, 0, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED);
        if (__builtin_expect(bFreed, 1))
            return;
        /* Threads may sleep on the word (it reads 2): still held, so the ownership is put back
         * and coredll frees the word and wakes one of them. */
        __atomic_store_n(&pcs->uOwner, uSelf, __ATOMIC_RELAXED);
        pcs->nRecursion = 1;
    }
    CoreLeaveCriticalSection(pcs);
}

} /* extern "C++" */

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

/* Local memory: the heap blocks that FormatMessageW hands out with
 * FORMAT_MESSAGE_ALLOCATE_BUFFER.  LocalFree answers null on success, the block on failure. */
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
typedef void *HLOCAL;
KP_COREDLL_API HLOCAL LocalAlloc(UINT uFlags, SIZE_T cb);
KP_COREDLL_API HLOCAL LocalFree(HLOCAL hMem);

/* Message texts: templates with inserts %1..%99, each optionally typed by a printf
 * conversion between exclamation marks (%1!d!, %2!08X!); without one an insert is a text. */
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF
#define ERROR_MR_MID_NOT_FOUND 317
KP_COREDLL_API DWORD FormatMessageW(DWORD dwFlags, LPCVOID pSource, DWORD dwMessageId, DWORD dwLanguageId,
                                    LPWSTR pszBuffer, DWORD nSize, va_list *pArguments);

/* Locale-aware comparison and case mapping over ICU, the engine of the virtual machine's text
 * service.  CompareStringW answers CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN, 0 on
 * failure.  CharUpperW and CharLowerW map a text in place, or one character when the pointer's
 * high part is zero (the character is then passed in the pointer itself). */
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define NORM_IGNORECASE 0x00000001
#define NORM_IGNORENONSPACE 0x00000002
#define NORM_IGNORESYMBOLS 0x00000004
#define NORM_IGNOREKANATYPE 0x00010000
#define NORM_IGNOREWIDTH 0x00020000
#define SORT_STRINGSORT 0x00001000
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
typedef DWORD LCID;
KP_COREDLL_API int CompareStringW(LCID lcid, DWORD dwFlags, LPCWSTR a, int cchA, LPCWSTR b, int cchB);
KP_COREDLL_API LPWSTR CharUpperW(LPWSTR psz);
KP_COREDLL_API LPWSTR CharLowerW(LPWSTR psz);
KP_COREDLL_API DWORD CharUpperBuffW(LPWSTR psz, DWORD cch);
KP_COREDLL_API DWORD CharLowerBuffW(LPWSTR psz, DWORD cch);

/* LCMapStringW on the same engine: LCMAP_LOWERCASE or LCMAP_UPPERCASE (Unicode's simple mapping,
 * unit by unit), NORM_IGNORENONSPACE (non-spacing marks removed after canonical decomposition;
 * a character whose decomposition leaves more than one base character is kept whole) and
 * NORM_IGNORESYMBOLS (punctuation, symbols, separators and controls removed); the result is
 * never longer than the source.  A destination size of 0 asks for the size; -1 counts the NUL;
 * too small a destination answers 0 with ERROR_INSUFFICIENT_BUFFER, unknown flags 0 with
 * ERROR_INVALID_FLAGS. */
#define LCMAP_LOWERCASE 0x00000100
#define LCMAP_UPPERCASE 0x00000200
KP_COREDLL_API int LCMapStringW(LCID lcid, DWORD dwFlags, LPCWSTR pSrc, int cchSrc, LPWSTR pDst, int cchDst);

/* Clock and time zone.  Local time follows the POSIX TZ rules of the process ($TZ: a rule
 * string such as "CET-1CEST,M3.5.0,M10.5.0/3", or a zone name whose rules the zoneinfo file
 * states). */
KP_COREDLL_API void GetSystemTime(LPSYSTEMTIME pst);
KP_COREDLL_API void GetLocalTime(LPSYSTEMTIME pst);
KP_COREDLL_API DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION ptzi);
KP_COREDLL_API BOOL SystemTimeToFileTime(const SYSTEMTIME *pst, LPFILETIME pft);
KP_COREDLL_API BOOL FileTimeToSystemTime(const FILETIME *pft, LPSYSTEMTIME pst);

/* Files and directories inside the device root.  Names are looked up without case, one
 * component at a time; ".." stops at the root; a symbolic link is never followed (it is listed
 * and deleted as a file of its own).  Share modes are enforced between the handles of this
 * process (32), and so is the read-only attribute (5), whoever runs the process. */
KP_COREDLL_API HANDLE CreateFileW(LPCWSTR pszName, DWORD dwAccess, DWORD dwShare, LPSECURITY_ATTRIBUTES psa,
                                  DWORD dwCreation, DWORD dwFlags, HANDLE hTemplate);
KP_COREDLL_API BOOL ReadFile(HANDLE hFile, LPVOID pv, DWORD cb, LPDWORD pcbRead, LPOVERLAPPED pov);
KP_COREDLL_API BOOL WriteFile(HANDLE hFile, LPCVOID pv, DWORD cb, LPDWORD pcbWritten, LPOVERLAPPED pov);
KP_COREDLL_API DWORD SetFilePointer(HANDLE hFile, LONG lDistance, LONG *plDistanceHigh, DWORD dwMethod);
KP_COREDLL_API BOOL SetEndOfFile(HANDLE hFile);
KP_COREDLL_API BOOL FlushFileBuffers(HANDLE hFile);
KP_COREDLL_API DWORD GetFileSize(HANDLE hFile, LPDWORD pdwSizeHigh);
KP_COREDLL_API BOOL GetFileTime(HANDLE hFile, LPFILETIME pftCreation, LPFILETIME pftAccess, LPFILETIME pftWrite);
KP_COREDLL_API BOOL SetFileTime(HANDLE hFile, const FILETIME *pftCreation, const FILETIME *pftAccess,
                                const FILETIME *pftWrite);
KP_COREDLL_API DWORD GetFileAttributesW(LPCWSTR pszName);
KP_COREDLL_API BOOL SetFileAttributesW(LPCWSTR pszName, DWORD dwAttributes);
KP_COREDLL_API BOOL DeleteFileW(LPCWSTR pszName);
KP_COREDLL_API BOOL MoveFileW(LPCWSTR pszExisting, LPCWSTR pszNew);
KP_COREDLL_API BOOL MoveFileExW(LPCWSTR pszExisting, LPCWSTR pszNew, DWORD dwFlags);
KP_COREDLL_API BOOL CopyFileW(LPCWSTR pszExisting, LPCWSTR pszNew, BOOL bFailIfExists);
KP_COREDLL_API BOOL CreateDirectoryW(LPCWSTR pszName, LPSECURITY_ATTRIBUTES psa);
KP_COREDLL_API BOOL RemoveDirectoryW(LPCWSTR pszName);
KP_COREDLL_API HANDLE FindFirstFileW(LPCWSTR pszPattern, LPWIN32_FIND_DATAW pfd);
KP_COREDLL_API BOOL FindNextFileW(HANDLE hFind, LPWIN32_FIND_DATAW pfd);
KP_COREDLL_API BOOL FindClose(HANDLE hFind);
KP_COREDLL_API DWORD GetTempPathW(DWORD cchBuffer, LPWSTR pszBuffer);
KP_COREDLL_API UINT GetTempFileNameW(LPCWSTR pszDir, LPCWSTR pszPrefix, UINT uUnique, LPWSTR pszTempFile);
KP_COREDLL_API BOOL GetDiskFreeSpaceExW(LPCWSTR pszDir, PULARGE_INTEGER pcbFreeToCaller, PULARGE_INTEGER pcbTotal,
                                        PULARGE_INTEGER pcbTotalFree);
KP_COREDLL_API BOOL FileTimeToLocalFileTime(const FILETIME *pftUtc, LPFILETIME pftLocal);
KP_COREDLL_API BOOL LocalFileTimeToFileTime(const FILETIME *pftLocal, LPFILETIME pftUtc);
KP_COREDLL_API LONG CompareFileTime(const FILETIME *pft1, const FILETIME *pft2);

/* Handles of every kind (files, searches, processes) close here. */
KP_COREDLL_API BOOL CloseHandle(HANDLE hObject);

/* Processes, time and memory probes. */
KP_COREDLL_API HANDLE OpenProcess(DWORD dwAccess, BOOL bInherit, DWORD dwProcessId);
KP_COREDLL_API DWORD GetProcessId(HANDLE hProcess);
KP_COREDLL_API DWORD GetCurrentProcessId(void);
KP_COREDLL_API void Sleep(DWORD dwMilliseconds);
KP_COREDLL_API DWORD GetTickCount(void);
KP_COREDLL_API BOOL IsBadReadPtr(const void *pv, UINT_PTR cb);

/* Platform version and system parameters (answers scripted by tests through kpctl.h). */
typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW;
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_PLATFORM_WIN32_CE 3
#define SPI_GETPLATFORMTYPE 257
KP_COREDLL_API BOOL GetVersionExW(LPOSVERSIONINFOW pInfo);
KP_COREDLL_API BOOL SystemParametersInfoW(UINT uAction, UINT uParam, LPVOID pvParam, UINT fWinIni);

} /* extern "C" */

/* Resources.  A module's resources live in one blob found through its exported anchor
 * (platform/coredll/ResourceBlob.h).  An HRSRC designates a directory entry of that blob; the
 * data that LoadResource answers is read-only and lives as long as the module. */
KP_DECLARE_HANDLE(HRSRC);
typedef void *HGLOBAL;
#define MAKEINTRESOURCEW(i) ((LPWSTR)(ULONG_PTR)(WORD)(i))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(p) (((ULONG_PTR)(p) >> 16) == 0)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define ERROR_INVALID_DATA 13
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815

/* The fixed part of a version block, "\" of VerQueryValueW. */
typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature; /* 0xFEEF04BD */
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

/* Headless windows.  Classes and windows live in per-process tables; the top-level windows are
 * also listed in a table shared by the user's processes, so another process can find them.
 * The "long" values of a window are pointer-sized here, so that a window procedure or an object
 * address fits in GWL_WNDPROC and GWL_USERDATA as it does on the device. */
typedef LRESULT (*WNDPROC)(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
typedef void (*TIMERPROC)(HWND hwnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
typedef WORD ATOM;
typedef void *HMENU;
typedef void *HICON;
typedef void *HBRUSH;
#ifndef KP_HCURSOR_DECLARED
#define KP_HCURSOR_DECLARED
typedef void *HCURSOR;
#endif

typedef struct tagWNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW, *LPWNDCLASSW;

typedef struct tagCREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_USER 0x0400

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CW_USEDEFAULT ((int)0x80000000)

#define GWL_WNDPROC (-4)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_SHOWNA 8
#define SW_RESTORE 9

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
/* SendMessageW to every top-level window. */
#define HWND_BROADCAST ((HWND)0xFFFF)

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define ERROR_INVALID_WINDOW_HANDLE 1400
#define ERROR_CANNOT_FIND_WND_CLASS 1407
#define ERROR_WINDOW_OF_OTHER_THREAD 1408
#define ERROR_CLASS_ALREADY_EXISTS 1410
#define ERROR_CLASS_DOES_NOT_EXIST 1411
#define ERROR_CLASS_HAS_WINDOWS 1412
#define ERROR_CONTROL_ID_NOT_FOUND 1421
#define ERROR_INVALID_INDEX 1413
#define ERROR_TLW_WITH_WSCHILD 1406

extern "C" {

KP_COREDLL_API HRSRC FindResourceW(HMODULE hModule, LPCWSTR pszName, LPCWSTR pszType);
KP_COREDLL_API HRSRC FindResourceExW(HMODULE hModule, LPCWSTR pszType, LPCWSTR pszName, WORD wLanguage);
KP_COREDLL_API HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
KP_COREDLL_API LPVOID LockResource(HGLOBAL hResData);
KP_COREDLL_API DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
KP_COREDLL_API BOOL FreeResource(HGLOBAL hResData);
KP_COREDLL_API int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR pszBuffer, int cchBufferMax);

/* Version blocks read from a module file without loading it. */
KP_COREDLL_API DWORD GetFileVersionInfoSizeW(LPCWSTR pszFileName, LPDWORD pdwHandle);
KP_COREDLL_API BOOL GetFileVersionInfoW(LPCWSTR pszFileName, DWORD dwHandle, DWORD dwLen, LPVOID pData);
KP_COREDLL_API BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR pszSubBlock, LPVOID *ppBuffer, UINT *puLen);

KP_COREDLL_API ATOM RegisterClassW(const WNDCLASSW *pwc);
KP_COREDLL_API BOOL UnregisterClassW(LPCWSTR pszClassName, HINSTANCE hInstance);
KP_COREDLL_API BOOL GetClassInfoW(HINSTANCE hInstance, LPCWSTR pszClassName, LPWNDCLASSW pwc);
KP_COREDLL_API HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR pszClassName, LPCWSTR pszWindowName, DWORD dwStyle,
                                    int x, int y, int nWidth, int nHeight, HWND hwndParent, HMENU hMenu,
                                    HINSTANCE hInstance, LPVOID pParam);
KP_COREDLL_API BOOL DestroyWindow(HWND hwnd);
KP_COREDLL_API LRESULT DefWindowProcW(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
KP_COREDLL_API LRESULT CallWindowProcW(WNDPROC pfnPrev, HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
KP_COREDLL_API LONG_PTR GetWindowLongW(HWND hwnd, int nIndex);
KP_COREDLL_API LONG_PTR SetWindowLongW(HWND hwnd, int nIndex, LONG_PTR lNewLong);
KP_COREDLL_API BOOL IsWindow(HWND hwnd);
KP_COREDLL_API BOOL IsWindowVisible(HWND hwnd);
KP_COREDLL_API HWND GetWindow(HWND hwnd, UINT uCmd);
KP_COREDLL_API HWND GetParent(HWND hwnd);
/* The direct child of that identifier (GWL_ID); none: null and ERROR_CONTROL_ID_NOT_FOUND. */
KP_COREDLL_API HWND GetDlgItem(HWND hDlg, int nIdDlgItem);
KP_COREDLL_API HWND FindWindowW(LPCWSTR pszClassName, LPCWSTR pszWindowName);
KP_COREDLL_API int GetClassNameW(HWND hwnd, LPWSTR pszClassName, int nMaxCount);
KP_COREDLL_API int GetWindowTextW(HWND hwnd, LPWSTR pszString, int nMaxCount);
KP_COREDLL_API int GetWindowTextLengthW(HWND hwnd);
KP_COREDLL_API BOOL SetWindowTextW(HWND hwnd, LPCWSTR pszString);
KP_COREDLL_API DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD pdwProcessId);
KP_COREDLL_API BOOL SetForegroundWindow(HWND hwnd);
KP_COREDLL_API HWND GetForegroundWindow(void);
KP_COREDLL_API BOOL SetWindowPos(HWND hwnd, HWND hwndInsertAfter, int x, int y, int cx, int cy, UINT uFlags);
KP_COREDLL_API BOOL ShowWindow(HWND hwnd, int nCmdShow);
KP_COREDLL_API BOOL UpdateWindow(HWND hwnd);

/* Messages: sent messages call the window procedure (on the window's own thread); posted
 * messages and timers go through the queue of the thread that owns the window. */
KP_COREDLL_API LRESULT SendMessageW(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
KP_COREDLL_API BOOL PostMessageW(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
KP_COREDLL_API BOOL GetMessageW(LPMSG pMsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax);
KP_COREDLL_API BOOL PeekMessageW(LPMSG pMsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax, UINT wRemoveMsg);
KP_COREDLL_API BOOL TranslateMessage(const MSG *pMsg);
KP_COREDLL_API LRESULT DispatchMessageW(const MSG *pMsg);
KP_COREDLL_API void PostQuitMessage(int nExitCode);
KP_COREDLL_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC pfnTimer);
KP_COREDLL_API BOOL KillTimer(HWND hwnd, UINT_PTR uIDEvent);

/* Thread-local slots: 64 per process; a slot allocated again reads as null in every thread. */
#define TLS_OUT_OF_INDEXES ((DWORD)0xFFFFFFFF) /* with ERROR_NO_MORE_ITEMS (259) */
KP_COREDLL_API DWORD TlsAlloc(void);
KP_COREDLL_API BOOL TlsFree(DWORD dwTlsIndex);
KP_COREDLL_API LPVOID TlsGetValue(DWORD dwTlsIndex);
KP_COREDLL_API BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID pvValue);

} /* extern "C" */

inline LONG_PTR GetWindowLongPtrW(HWND hwnd, int nIndex) { return GetWindowLongW(hwnd, nIndex); }
inline LONG_PTR SetWindowLongPtrW(HWND hwnd, int nIndex, LONG_PTR lNewLong) { return SetWindowLongW(hwnd, nIndex, lNewLong); }

/* Registry.  Four predefined roots; opened keys are opaque handles closed with RegCloseKey.
 * The functions answer a Win32 code (ERROR_SUCCESS, 2 for a missing key or value, 234 with the
 * size needed, 259 at the end of an enumeration, 6 for a bad handle, 87 for bad arguments) and
 * leave the last error alone.  The access mask is not checked, as on the device. */
typedef HKEY *PHKEY;
typedef DWORD REGSAM;
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)(LONG_PTR)(LONG)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)(LONG_PTR)(LONG)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)(LONG_PTR)(LONG)0x80000002)
#define HKEY_USERS ((HKEY)(ULONG_PTR)(LONG_PTR)(LONG)0x80000003)
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x00020019
#define KEY_WRITE 0x00020006
#define KEY_ALL_ACCESS 0x000F003F
#define ERROR_BAD_PATHNAME 161
#define ERROR_MORE_DATA 234
#define ERROR_NO_MORE_ITEMS 259
#define ERROR_REGISTRY_IO_FAILED 1016
#define ERROR_KEY_DELETED 1018

/* Named kernel objects (mutexes, file mappings) share one name space per user; a second
 * creation of an existing name answers the existing object with last error 183. */
#define WAIT_OBJECT_0 0x00000000
#define WAIT_ABANDONED 0x00000080
#define WAIT_TIMEOUT 0x00000102
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define SEC_COMMIT 0x08000000
#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F
#define ERROR_NOT_OWNER 288
#define ERROR_INVALID_ADDRESS 487
#define ERROR_MAPPED_ALIGNMENT 1132

/* Processes. */
typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
#define STILL_ACTIVE 259

extern "C" {

/* Threads: a thread handle is waitable and answers its exit code (STILL_ACTIVE while it runs).
 * A thread created suspended that is closed before it was resumed never runs. */
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID pvParameter);
#define CREATE_SUSPENDED 0x00000004
#define ERROR_GEN_FAILURE 31
KP_COREDLL_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES psa, SIZE_T cbStack, LPTHREAD_START_ROUTINE pfnStart,
                                   LPVOID pvParameter, DWORD dwCreationFlags, LPDWORD pdwThreadId);
KP_COREDLL_API DWORD ResumeThread(HANDLE hThread);
KP_COREDLL_API BOOL GetExitCodeThread(HANDLE hThread, LPDWORD pdwExitCode);

/* Random bytes from the system's generator. */
KP_COREDLL_API BOOL CeGenRandom(DWORD cbLength, LPBYTE pbBuffer);

/* Windows enabled for input; a window brought to the top is recorded (kpctl.h). */
KP_COREDLL_API BOOL EnableWindow(HWND hwnd, BOOL bEnable);
KP_COREDLL_API BOOL IsWindowEnabled(HWND hwnd);
KP_COREDLL_API BOOL BringWindowToTop(HWND hwnd);

/* Common controls: InitCommonControls registers the progress bar class (and the system's
 * "BUTTON" class when it is not there yet). */
#define PROGRESS_CLASSW u"msctls_progress32"
#define PBS_SMOOTH 0x01
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_GETPOS (WM_USER + 8)
KP_COREDLL_API void InitCommonControls(void);

/* The system's list box class "LISTBOX", registered in every process: an unsorted list of
 * texts with one selected line at most.  Adding answers the new line's index, or LB_ERRSPACE
 * when there is no memory; an index outside the list answers LB_ERR. */
#define WS_VSCROLL 0x00200000L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_OKAY 0
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)

/* The common save dialog.  Headless: the file the "user" chooses comes from a script
 * (kpctl.h), and every dialog is logged with the fields it was opened with.  Confirmed: TRUE
 * and the path in lpstrFile (its name in lpstrFileTitle when given); cancelled: FALSE with
 * CommDlgExtendedError 0; a path longer than nMaxFile: FALSE with FNERR_BUFFERTOOSMALL. */
typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef struct tagOFNW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
} OPENFILENAMEW, *LPOPENFILENAMEW;
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_PATHMUSTEXIST 0x00000800
#define CDERR_STRUCTSIZE 0x0001
#define FNERR_BUFFERTOOSMALL 0x3003
KP_COREDLL_API BOOL GetSaveFileNameW(LPOPENFILENAMEW pofn);
KP_COREDLL_API DWORD CommDlgExtendedError(void);

/* The shell: "open" on an existing ".cab" file starts the package installer
 * (\Windows\pkginstall.exe install "<file>"); any other file fails with 1155, a missing one
 * with 2. */
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define ERROR_NO_ASSOCIATION 1155
typedef struct _SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    LPVOID lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;
KP_COREDLL_API BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW pInfo);

} /* extern "C" */

/* Message boxes: headless, answered from the script set through kpctl.h. */
#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_ABORTRETRYIGNORE 0x00000002
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_RETRYCANCEL 0x00000005
#define MB_ICONHAND 0x00000010
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020
#define MB_ICONEXCLAMATION 0x00000030
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000
#define MB_DEFBUTTON2 0x00000100
#define MB_DEFBUTTON3 0x00000200
#define MB_APPLMODAL 0x00000000
#define MB_SETFOREGROUND 0x00010000
#define MB_TOPMOST 0x00040000
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

/* Special folders of the device (shlobj.h values). */
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_FAVORITES 0x0006
#define CSIDL_STARTUP 0x0007
#define CSIDL_RECENT 0x0008
#define CSIDL_STARTMENU 0x000B
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_FONTS 0x0014
#define CSIDL_APPDATA 0x001A
#define CSIDL_WINDOWS 0x0024
#define CSIDL_PROGRAM_FILES 0x0026

/* Cursors: the current cursor is recorded state; the system cursors are fixed handles. */
#ifndef KP_HCURSOR_DECLARED
#define KP_HCURSOR_DECLARED
typedef void *HCURSOR;
#endif
#define IDC_ARROW ((LPCWSTR)(ULONG_PTR)32512)
#define IDC_WAIT ((LPCWSTR)(ULONG_PTR)32514)

extern "C" {

KP_COREDLL_API LONG RegOpenKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
KP_COREDLL_API LONG RegCreateKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD dwReserved, LPWSTR pszClass, DWORD dwOptions,
                                    REGSAM samDesired, LPSECURITY_ATTRIBUTES psa, PHKEY phkResult,
                                    LPDWORD pdwDisposition);
KP_COREDLL_API LONG RegCloseKey(HKEY hKey);
KP_COREDLL_API LONG RegQueryValueExW(HKEY hKey, LPCWSTR pszValueName, LPDWORD pdwReserved, LPDWORD pdwType,
                                     LPBYTE pbData, LPDWORD pcbData);
KP_COREDLL_API LONG RegSetValueExW(HKEY hKey, LPCWSTR pszValueName, DWORD dwReserved, DWORD dwType,
                                   const BYTE *pbData, DWORD cbData);
KP_COREDLL_API LONG RegDeleteValueW(HKEY hKey, LPCWSTR pszValueName);
KP_COREDLL_API LONG RegDeleteKeyW(HKEY hKey, LPCWSTR pszSubKey);
KP_COREDLL_API LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR pszName, LPDWORD pcchName, LPDWORD pdwReserved,
                                  LPWSTR pszClass, LPDWORD pcchClass, LPFILETIME pftLastWriteTime);
KP_COREDLL_API LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR pszValueName, LPDWORD pcchValueName,
                                  LPDWORD pdwReserved, LPDWORD pdwType, LPBYTE pbData, LPDWORD pcbData);
KP_COREDLL_API LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR pszClass, LPDWORD pcchClass, LPDWORD pdwReserved,
                                     LPDWORD pcSubKeys, LPDWORD pcchMaxSubKeyLen, LPDWORD pcchMaxClassLen,
                                     LPDWORD pcValues, LPDWORD pcchMaxValueNameLen, LPDWORD pcbMaxValueLen,
                                     LPDWORD pcbSecurityDescriptor, LPFILETIME pftLastWriteTime);
KP_COREDLL_API LONG RegFlushKey(HKEY hKey);

/* Named mutexes and paging-file mappings; WaitForSingleObject also waits for a process that
 * CreateProcessW started. */
KP_COREDLL_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES psa, BOOL bInitialOwner, LPCWSTR pszName);
KP_COREDLL_API BOOL ReleaseMutex(HANDLE hMutex);
KP_COREDLL_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
KP_COREDLL_API HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES psa, DWORD flProtect,
                                         DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR pszName);
KP_COREDLL_API LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                                    DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
KP_COREDLL_API BOOL UnmapViewOfFile(LPCVOID pBaseAddress);
/* What VirtualQuery tells of a region.  The stand-in knows the views MapViewOfFile gave: an
 * address inside one answers the view's base and size (MEM_COMMIT, MEM_MAPPED); any other
 * address answers 0 with ERROR_INVALID_PARAMETER. */
typedef struct _MEMORY_BASIC_INFORMATION {
    LPVOID BaseAddress;
    LPVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;
#define MEM_COMMIT 0x00001000
#define MEM_MAPPED 0x00040000
KP_COREDLL_API SIZE_T VirtualQuery(LPCVOID pAddress, PMEMORY_BASIC_INFORMATION pInfo, SIZE_T cbLength);

/* Processes.  As on the device, the command line holds the parameters only, not the program;
 * with a null program the first word of the command line names it. */
KP_COREDLL_API BOOL CreateProcessW(LPCWSTR pszApplicationName, LPWSTR pszCommandLine,
                                   LPSECURITY_ATTRIBUTES psaProcess, LPSECURITY_ATTRIBUTES psaThread,
                                   BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID pvEnvironment,
                                   LPCWSTR pszCurrentDirectory, LPSTARTUPINFOW psi, LPPROCESS_INFORMATION ppi);
KP_COREDLL_API BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD pdwExitCode);
KP_COREDLL_API LPWSTR GetCommandLineW(void);
KP_COREDLL_API DWORD GetCurrentThreadId(void);
KP_COREDLL_API void ExitProcess(UINT uExitCode);

KP_COREDLL_API int MessageBoxW(HWND hwnd, LPCWSTR pszText, LPCWSTR pszCaption, UINT uType);
KP_COREDLL_API void OutputDebugStringW(LPCWSTR pszText);

KP_COREDLL_API BOOL SHGetSpecialFolderPath(HWND hwndOwner, LPWSTR pszPath, int nFolder, BOOL fCreate);

/* Programs started by a platform event.  Event 0 removes every registration of the program;
 * any other event adds one (registering it again changes nothing).  A null or empty program
 * answers FALSE with ERROR_INVALID_PARAMETER. */
#define NOTIFICATION_EVENT_NONE 0
#define NOTIFICATION_EVENT_SYNC_END 2
#define NOTIFICATION_EVENT_RS232_DETECTED 9
#define NOTIFICATION_EVENT_WAKEUP 11
KP_COREDLL_API BOOL CeRunAppAtEvent(LPCWSTR pwszAppName, LONG lWhichEvent);

KP_COREDLL_API HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR pszCursorName);
KP_COREDLL_API HCURSOR SetCursor(HCURSOR hCursor);
KP_COREDLL_API HCURSOR GetCursor(void);

} /* extern "C" */

inline BOOL SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR pszPath, int nFolder, BOOL fCreate)
{
    return SHGetSpecialFolderPath(hwndOwner, pszPath, nFolder, fCreate);
}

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

#include "kpgdi.h"
#include "kpcrt.h"

#endif /* KP_WINDOWS_H */
