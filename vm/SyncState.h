/*
 * What the machine's external-language side remembers: the scripted answers of "nVREInitEx",
 * "nVREGetLibShop" and the init entries, what they were given, and the log and live count of
 * the database contexts.  One instance per loaded machine, guarded by one lock: the
 * synchronisation service may call from several threads.
 */
#ifndef KP_VM_SYNCSTATE_H
#define KP_VM_SYNCSTATE_H

#include "kpvmsync.h"

#include <mutex>
#include <string>
#include <vector>

class CXVmSyncState {
public:
    static CXVmSyncState &Instance();

    void Reset();
    /* One line of the context log (UTF-8, without its newline).  The log keeps the newest lines
     * within CONTEXT_LOG_BYTES, as the machine's other logs keep their newest entries: a
     * process that syncs all day would otherwise grow by every database call it made. */
    enum : size_t { CONTEXT_LOG_BYTES = size_t(4) << 20 };
    void LogContextCall(const std::string &line);
    size_t nCopyContextLog(char *pszBuffer, size_t cbBuffer);

    std::mutex m_mutex;
    int m_nVreInitAnswer = 0;
    STVmVreInitCall m_initCall = {};
    int m_nTermCount = 0;
    bool m_bLibShopRefused = false;
    BOOL m_bInitDllAnswer = TRUE;
    std::vector<STVmInitDllCall> m_initDllCalls;
    std::string m_contextLog;
    int m_nLiveContexts = 0;       /* contexts, descriptions and accessors alive */
    DWORD m_dwNextOpenError = 0;   /* the next open fails with this code (0: opens) */
    int m_nRecoveryAnswer = 0;     /* what a file repair answers */
};

#endif /* KP_VM_SYNCSTATE_H */
