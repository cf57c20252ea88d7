/*
 * This library's build of the value classes: CXVmValue::SetType knows the type codes 1 to 12,
 * 14 to 19, 24 to 30, 50, 65, 81, 83, 108, 110, 111, 128 and 129 (15 stored as 8, as in every
 * build), each with the core build's operations.  Code 13 (a machine object reached through
 * the memory proxy, which this library never binds) and every other code leave the value
 * untyped.  Selected when the library attaches.
 */
#include "GglValueClasses.h"

#include "VmValue.h"

#include <cstring>

namespace {

bool bKnownCode(unsigned n)
{
    if ((n >= 1 && n <= 12) || (n >= 14 && n <= 19) || (n >= 24 && n <= 30))
        return true;
    switch (n) {
    case 50: case 65: case 81: case 83: case 108: case 110: case 111: case 128: case 129:
        return true;
    default:
        return false;
    }
}

const STVmValueOps *GglClass(unsigned nCode)
{
    return bKnownCode(nCode) ? gVmValueClassesCore.pfnClass(nCode) : nullptr;
}

} // namespace

void SelectGglValueBuild()
{
    static STVmValueClassSet s_set = {nullptr, 0, GglClass};
    s_set.pBase = gVmValueClassesCore.pBase;
    s_set.cbBaseTable = gVmValueClassesCore.cbBaseTable;
    gpVmValueClasses = &s_set;
}

int GglToBoolean(CXVmValue *pSource, CXVmValue *pTarget)
{
    CXVmValue::SetType(pTarget, 1, 0);
    DWORD dwTruth = 0;
    std::memcpy(&dwTruth, pSource->abPayload, sizeof(dwTruth));
    int n = pTarget->pOps->SetFromNative(pTarget, &dwTruth);
    /* The null and kept flags follow the source; the others stay the target's. */
    const WORD wCarried = 0x100 | 0x400;
    pTarget->wType = static_cast<WORD>((pTarget->wType & ~wCarried) | (pSource->wType & wCarried));
    return n;
}
