/*
 * What the online-services component tells a debugging tool about its trace: the module id
 * "KVGGL", the trace file's path, the group names and their count (also the answer).
 */
#ifndef KP_ONLINE_GGLTRACEINFO_H
#define KP_ONLINE_GGLTRACEINFO_H

#include "vmapi.h"

extern const WCHAR gszGglTraceModuleId[];
extern const WCHAR gszGglTracePath[];

int nGglTraceInfo(const WCHAR **ppszModuleId, const WCHAR **ppszPath, const WCHAR *const **pppszGroups, int *pnGroups);

#endif /* KP_ONLINE_GGLTRACEINFO_H */
