/*
 * CXReplObjHandler: the object handler that InitObjType hands the synchronisation service.
 *
 * The provider exchanges its data through SyncData, so this handler only checks its arguments,
 * keeps the setup records it is given (a record whose read word is set as the read setup,
 * any other as the write setup) and refuses to produce packets.  The reference count changes
 * atomically: the service may hold the object on several threads.
 */
#ifndef KP_SYNC_REPLOBJHANDLER_H
#define KP_SYNC_REPLOBJHANDLER_H

#include "kpsync.h"

class CXSyncObjectType;

class CXReplObjHandler final : public IReplObjHandler {
public:
    explicit CXReplObjHandler(CXSyncObjectType *pType) : m_pType(pType) {}

    STDMETHOD(QueryInterface)(REFIID riid, void **ppvObject) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(Setup)(STReplSetup *pSetup) override;
    STDMETHOD(Reset)(STReplSetup *pSetup) override;
    STDMETHOD(GetPacket)(const void **ppData, DWORD *pcbData, DWORD cbRecommended) override;
    STDMETHOD(SetPacket)(const void *pData, DWORD cbData) override;
    STDMETHOD(DeleteObj)(STReplSetup *pSetup) override;
    void DeleteThis() override;

    LONG m_nRefCount = 1;
    CXSyncObjectType *m_pType;
    STReplSetup *m_pWriteSetup = nullptr;
    STReplSetup *m_pReadSetup = nullptr;
    DWORD m_adwSpare[2] = {0, 0};

private:
    ~CXReplObjHandler() = default;
};

#endif /* KP_SYNC_REPLOBJHANDLER_H */
