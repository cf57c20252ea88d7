/*
 * Control entries of the messaging stand-in (\Windows\CeMapi.dll), for tests only.
 *
 * The device's code never calls these.  They lay a fresh message store from a short fixture
 * text, make the n-th call of a named operation answer a chosen result (with an error text
 * that GetLastError then reports), record every call with its arguments, and count the
 * library's live objects and memory blocks so that a test can prove nothing was left behind.
 * The library is always loaded through LoadLibraryW, so KpMapiControl binds the entries by
 * name, as KpVmControl does for the virtual machine.
 *
 * Fixture text, one object a line ('#' starts a comment):
 *   profile name=<text>
 *   store   [@label] name=<text> [default=1]            a store, current until the next one
 *   folder  [@label] name=<text> [class=<text>] [role=<role>]   a folder of the current store
 *   message [@label] [class=<text>] [subject=<text>]     a message of the current folder
 * and on any object line further properties as 0x<tag>=<value>, the value read by the tag's
 * type: text (UTF-8), decimal integers, 0/1 booleans, hexadecimal bytes for binaries (or
 * file:<device path> for the bytes of a file, read when the fixture is laid), items separated
 * by commas for multi-valued binaries and integers and by '|' for multi-valued texts.  Values
 * with spaces are written in double quotes.  A folder's role (inbox, outbox, sent, wastebasket,
 * drafts, subtree, calendar, contacts, tasks, journal, notes) puts its entry identifier in the
 * store's or the inbox's property of that name, as the device's stores do; the inbox is the
 * store's receive folder.  Messages of a folder of class "IPF.KpIncoming" wait for delivery:
 * the spooler's FlushQueues with FLUSH_DOWNLOAD moves them into their store's receive folder.
 */
#ifndef KP_KPMAPICTL_H
#define KP_KPMAPICTL_H

#include "kpmapi.h"

#include <type_traits>

/* Flags of a scripted failure. */
enum : DWORD {
    KPMAPI_FAIL_NO_OBJECT = 1, /* answer the result but hand back no object (with S_OK too);
                                * without it, a scripted logon result still comes with a session */
};

typedef void (*PFN_KPMAPI_RESET)();
typedef BOOL (*PFN_KPMAPI_LOADFIXTURE)(const char *pszFixture, char *pszReason, size_t cbReason);
typedef void (*PFN_KPMAPI_FAILCALL)(const char *pszOperation, int nCall, HRESULT hr, LPCWSTR pszText,
                                    DWORD dwFlags);
typedef size_t (*PFN_KPMAPI_GETCALLLOG)(char *pszBuffer, size_t cbBuffer);
typedef void (*PFN_KPMAPI_CLEARCALLLOG)();
typedef long (*PFN_KPMAPI_COUNT)();
typedef void (*PFN_KPMAPI_SETBATCHSIZE)(ULONG nRows);
typedef ULONG (*PFN_KPMAPI_ENTRYID)(const char *pszLabel, BYTE *pBuffer, ULONG cbBuffer);

/* Entry names and what each does:
 *   KpMapi_Reset          forgets scripted failures, the call log and the batch size (the store
 *                         file and the live counts stay), and starts keeping the call log
 *   KpMapi_LoadFixture    replaces \Windows\CeMapi.db by a fresh store holding the fixture;
 *                         FALSE with a reason for a line it cannot read
 *   KpMapi_FailCall       the nCall-th call from now (1 = the next) of the named operation
 *                         ("MAPIInitialize", "IMAPISession::OpenMsgStore", "IMsgStore::GetProps",
 *                         or "IMAPIProp::GetProps" for any object's) answers hr; with a text,
 *                         the failing object's GetLastError reports it
 *   KpMapi_GetCallLog     the log, one call a line: "Operation(arg, arg, ...)"; answers its length.
 *                         Calls are logged only from the first Reset or ClearCallLog on, so that
 *                         a program that never asks keeps no log growing with its work
 *   KpMapi_ClearCallLog   forgets the log and starts keeping it
 *   KpMapi_LiveObjects    objects handed out and not yet released to their end
 *   KpMapi_LiveBlocks     blocks from MAPIAllocateBuffer/More not yet freed
 *   KpMapi_SetBatchSize   the most rows one QueryRows answers (0: no limit)
 *   KpMapi_EntryId        the entry identifier of the fixture object with that label; answers its
 *                         size (0 when no such label), copied when the buffer holds it */
struct KpMapiControl {
    HMODULE hMapi = nullptr;
    PFN_KPMAPI_RESET Reset = nullptr;
    PFN_KPMAPI_LOADFIXTURE LoadFixture = nullptr;
    PFN_KPMAPI_FAILCALL FailCall = nullptr;
    PFN_KPMAPI_GETCALLLOG GetCallLog = nullptr;
    PFN_KPMAPI_CLEARCALLLOG ClearCallLog = nullptr;
    PFN_KPMAPI_COUNT LiveObjects = nullptr;
    PFN_KPMAPI_COUNT LiveBlocks = nullptr;
    PFN_KPMAPI_SETBATCHSIZE SetBatchSize = nullptr;
    PFN_KPMAPI_ENTRYID EntryId = nullptr;

    /* Loads the stand-in from \Windows of the current device root and binds every entry. */
    bool Load(LPCWSTR pszPath = u"\\Windows\\CeMapi.dll")
    {
        hMapi = LoadLibraryW(pszPath);
        if (!hMapi)
            return false;
        bool ok = true;
        auto bind = [&](auto &pfn, const char *pszEntry) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(GetProcAddressA(hMapi, pszEntry));
            ok = ok && pfn != nullptr;
        };
        bind(Reset, "KpMapi_Reset");
        bind(LoadFixture, "KpMapi_LoadFixture");
        bind(FailCall, "KpMapi_FailCall");
        bind(GetCallLog, "KpMapi_GetCallLog");
        bind(ClearCallLog, "KpMapi_ClearCallLog");
        bind(LiveObjects, "KpMapi_LiveObjects");
        bind(LiveBlocks, "KpMapi_LiveBlocks");
        bind(SetBatchSize, "KpMapi_SetBatchSize");
        bind(EntryId, "KpMapi_EntryId");
        return ok;
    }

    void Unload()
    {
        if (hMapi)
            FreeLibrary(hMapi);
        hMapi = nullptr;
    }
};

#endif /* KP_KPMAPICTL_H */
