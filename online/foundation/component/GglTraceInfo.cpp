/*
 * __MTraceInfo of the online-services component: the module id, the trace file's path, the
 * trace's group names and their count, as a debugging tool on the device asks for them.
 */
#include "GglInfo.h"
#include "GglTraceInfo.h"

namespace {

const WCHAR *const kapszGroups[] = {GGL_TRACE_GROUP_NAME};

} // namespace

const WCHAR gszGglTraceModuleId[] = u"KVGGL";
const WCHAR gszGglTracePath[] = u"C:\\temp\\TRACEGGL.TXT";

int nGglTraceInfo(const WCHAR **ppszModuleId, const WCHAR **ppszPath, const WCHAR *const **pppszGroups, int *pnGroups)
{
    const int nGroups = static_cast<int>(sizeof(kapszGroups) / sizeof(kapszGroups[0]));
    if (ppszModuleId)
        *ppszModuleId = gszGglTraceModuleId;
    if (ppszPath)
        *ppszPath = gszGglTracePath;
    if (pppszGroups)
        *pppszGroups = kapszGroups;
    if (pnGroups)
        *pnGroups = nGroups;
    return nGroups;
}
