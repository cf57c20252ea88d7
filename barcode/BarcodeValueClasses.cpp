/*
 * This library's build of the value classes: CXVmValue::SetType knows the type codes 1 to 12,
 * 14 to 19, 24 to 30, 50, 65, 81, 83, 108, 110, 111, 128 and 129 (15 stored as 8, as in every
 * build), each with the core build's operations; every other code, 13 among them, leaves the
 * value untyped.  Selected when the library starts.
 */
#include "BarcodeGlue.h"

#include "VmValue.h"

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

const STVmValueOps *BarcodeClass(unsigned nCode)
{
    return bKnownCode(nCode) ? gVmValueClassesCore.pfnClass(nCode) : nullptr;
}

const STVmValueClassSet kBarcodeClasses = {nullptr, 0, BarcodeClass};

} // namespace

void SelectBarcodeValueBuild()
{
    static STVmValueClassSet s_set = kBarcodeClasses;
    s_set.pBase = gVmValueClassesCore.pBase;
    s_set.cbBaseTable = gVmValueClassesCore.cbBaseTable;
    gpVmValueClasses = &s_set;
}
