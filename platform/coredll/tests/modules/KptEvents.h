/*
 * Test modules report what happened to them (DllMain calls) in the environment variable
 * KPT_EVENTS, which outlives the module: the tests read it after FreeLibrary has unloaded it.
 */
#ifndef KPT_EVENTS_H
#define KPT_EVENTS_H

#include <windows.h>

#include <cstdlib>
#include <string>

inline void KptRecord(const char *pszEvent)
{
    const char *pszOld = getenv("KPT_EVENTS");
    std::string events = pszOld != nullptr ? pszOld : "";
    events += pszEvent;
    events += ";";
    setenv("KPT_EVENTS", events.c_str(), 1);
}

inline void KptRecordReason(const char *pszModule, DWORD dwReason)
{
    std::string event = dwReason == DLL_PROCESS_ATTACH ? "attach:" : dwReason == DLL_PROCESS_DETACH ? "detach:" : "other:";
    KptRecord((event + pszModule).c_str());
}

#endif
