/*
 * The device's desktop-synchronisation service as a provider library sees it: the request
 * record that "SyncData" receives, the object-handler interface the service gets from
 * "InitObjType", and the first words of the setup record the service hands that handler.
 *
 * The records stay in memory, so they keep their field order with native width: the request's
 * data field is pointer-sized.  The handler's operations stand in their slot order after the
 * base interface's three; slot 8 is an ordinary operation that deletes the object (no virtual
 * destructor, which would take two slots).
 */
#ifndef KP_KPSYNC_H
#define KP_KPSYNC_H

#include "kpcom.h"

/* The object-type name's room in a request, terminator included. */
enum : int { SYNC_TYPE_NAME_CHARS = 100 };

/* Request codes. */
enum : DWORD {
    SYNC_CODE_DATA = 0,
    SYNC_CODE_CONTROL = 3,
};

/* Control commands (set, SYNC_CODE_CONTROL: a u32) and the status word of the answer. */
enum : DWORD {
    SYNC_CONTROL_OPEN = 1,
    SYNC_CONTROL_CLOSE = 2,
    SYNC_STATUS_OPEN = 1,
    SYNC_STATUS_FAILED = 0xFFFFFFFFu,
};

struct SyncRequest {
    WCHAR szObjType[SYNC_TYPE_NAME_CHARS]; /* UTF-16, terminated within its 100 characters */
    BOOL fSet;       /* non-zero: the desktop sends; zero: the desktop asks */
    DWORD uCode;     /* SYNC_CODE_... */
    void *lpData;    /* the bytes sent, or the buffer to fill (may be null on a get) */
    DWORD cbData;    /* bytes sent; on a get, the buffer's size in and the answer's size out */
};

/* The setup record's first two words; the rest is the service's. */
struct STReplSetup {
    DWORD cbStruct;
    DWORD fRead;     /* non-zero: a read setup */
};

/* The object handler: slots 0-2 the base interface, then 3-8. */
class IReplObjHandler : public IUnknown {
public:
    STDMETHOD(Setup)(STReplSetup *pSetup) PURE;                                   /* 3 */
    STDMETHOD(Reset)(STReplSetup *pSetup) PURE;                                   /* 4 */
    STDMETHOD(GetPacket)(const void **ppData, DWORD *pcbData, DWORD cbRecommended) PURE; /* 5 */
    STDMETHOD(SetPacket)(const void *pData, DWORD cbData) PURE;                   /* 6 */
    STDMETHOD(DeleteObj)(STReplSetup *pSetup) PURE;                               /* 7 */
    virtual void DeleteThis() PURE;                                               /* 8 */
};

/* The provider's entry points, by the names the service looks up. */
typedef BOOL (*PFN_INITOBJTYPE)(const WCHAR *pszObjType, IReplObjHandler **ppHandler, UINT uPartnerBit);
typedef BOOL (*PFN_SYNCDATA)(SyncRequest *pRequest);
typedef BOOL (*PFN_OBJECTNOTIFY)(void *pNotify);
typedef BOOL (*PFN_FINDOBJECTS)(void *pFind);
typedef BOOL (*PFN_GETOBJTYPEINFO)(void *pInfo);
typedef BOOL (*PFN_REPORTSTATUS)(const WCHAR *pszObjType, UINT uCode, UINT uParam);

#endif /* KP_KPSYNC_H */
