/*
 * The device's Internet library as this system uses it: FTP sessions, connections, listings
 * and file transfers.  The stand-in \Windows\wininet.dll (platform/wininet) does the work over
 * libcurl; the launcher links it as the device's programs link the real one.
 *
 * Handles are opaque values of three kinds (session, connection, file or listing); every
 * one of them is closed with InternetCloseHandle, and a value once closed is never valid again.
 * Closing a handle from another thread is how a caller stops a call that waits on the server:
 * the waiting call ends at once with ERROR_INTERNET_OPERATION_CANCELLED, and closing a
 * connection stops its open file's transfer too.  Failures answer FALSE or a null handle and
 * leave the reason in the thread's last error (GetLastError): the ERROR_INTERNET_ and
 * ERROR_FTP_ codes below, or ERROR_INVALID_PARAMETER for an argument that can never work.
 */
#ifndef KP_WININET_H
#define KP_WININET_H

#include "windows.h"

#ifdef KP_BUILDING_WININET
#define KP_WININET_API extern "C" __attribute__((visibility("default")))
#else
#define KP_WININET_API extern "C"
#endif

typedef void *HINTERNET;
typedef WORD INTERNET_PORT;

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3

#define INTERNET_DEFAULT_FTP_PORT 21
#define INTERNET_SERVICE_FTP 1
#define INTERNET_SERVICE_GOPHER 2
#define INTERNET_SERVICE_HTTP 3

#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_PASSIVE 0x08000000u

#define FTP_TRANSFER_TYPE_UNKNOWN 0x00000000u
#define FTP_TRANSFER_TYPE_ASCII 0x00000001u
#define FTP_TRANSFER_TYPE_BINARY 0x00000002u

/* InternetSetOptionW: time-outs in milliseconds, a DWORD each. */
#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_SEND_TIMEOUT 5
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6

#define INTERNET_MAX_HOST_NAME_LENGTH 256

#define ERROR_INTERNET_TIMEOUT 12002
#define ERROR_INTERNET_EXTENDED_ERROR 12003
#define ERROR_INTERNET_INTERNAL_ERROR 12004
#define ERROR_INTERNET_INVALID_URL 12005
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007
#define ERROR_INTERNET_INVALID_OPTION 12009
#define ERROR_INTERNET_INCORRECT_USER_NAME 12013
#define ERROR_INTERNET_INCORRECT_PASSWORD 12014
#define ERROR_INTERNET_LOGIN_FAILURE 12015
/* The handle was closed (from another thread) while the call waited on the server. */
#define ERROR_INTERNET_OPERATION_CANCELLED 12017
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018
#define ERROR_INTERNET_CANNOT_CONNECT 12029
#define ERROR_INTERNET_CONNECTION_ABORTED 12030
#define ERROR_FTP_TRANSFER_IN_PROGRESS 12110
#define ERROR_NO_MORE_FILES 18

KP_WININET_API HINTERNET InternetOpenW(LPCWSTR pszAgent, DWORD dwAccessType, LPCWSTR pszProxy,
                                       LPCWSTR pszProxyBypass, DWORD dwFlags);
KP_WININET_API HINTERNET InternetConnectW(HINTERNET hSession, LPCWSTR pszServerName, INTERNET_PORT nServerPort,
                                          LPCWSTR pszUserName, LPCWSTR pszPassword, DWORD dwService,
                                          DWORD dwFlags, DWORD_PTR dwContext);
KP_WININET_API BOOL InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID pBuffer, DWORD dwBufferLength);
KP_WININET_API BOOL InternetCloseHandle(HINTERNET hInternet);
/* The server's last reply on this thread: its text (without the final line break) and 0 as
 * the error.  The size is in characters; a short buffer fails with 122 and gets the size. */
KP_WININET_API BOOL InternetGetLastResponseInfoW(LPDWORD pdwError, LPWSTR pszBuffer, LPDWORD pcchBuffer);

KP_WININET_API HINTERNET FtpFindFirstFileW(HINTERNET hConnect, LPCWSTR pszSearchFile,
                                           LPWIN32_FIND_DATAW pFindData, DWORD dwFlags, DWORD_PTR dwContext);
KP_WININET_API BOOL InternetFindNextFileW(HINTERNET hFind, LPVOID pFindData);
KP_WININET_API BOOL FtpSetCurrentDirectoryW(HINTERNET hConnect, LPCWSTR pszDirectory);
KP_WININET_API BOOL FtpGetCurrentDirectoryW(HINTERNET hConnect, LPWSTR pszDirectory, LPDWORD pcchDirectory);
KP_WININET_API BOOL FtpCreateDirectoryW(HINTERNET hConnect, LPCWSTR pszDirectory);
KP_WININET_API BOOL FtpRemoveDirectoryW(HINTERNET hConnect, LPCWSTR pszDirectory);
KP_WININET_API HINTERNET FtpOpenFileW(HINTERNET hConnect, LPCWSTR pszFileName, DWORD dwAccess, DWORD dwFlags,
                                      DWORD_PTR dwContext);
KP_WININET_API BOOL InternetReadFile(HINTERNET hFile, LPVOID pBuffer, DWORD cbToRead, LPDWORD pcbRead);
KP_WININET_API BOOL InternetWriteFile(HINTERNET hFile, LPCVOID pBuffer, DWORD cbToWrite, LPDWORD pcbWritten);
KP_WININET_API BOOL FtpDeleteFileW(HINTERNET hConnect, LPCWSTR pszFileName);
KP_WININET_API BOOL FtpRenameFileW(HINTERNET hConnect, LPCWSTR pszExisting, LPCWSTR pszNew);

#endif /* KP_WININET_H */
