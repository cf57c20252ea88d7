/*
 * The 8-bit forms of the built-in types (see BuiltinTypeRemap.h).
 */
#include "analysis/BuiltinTypeRemap.h"

WORD RemapBuiltinTypeCode(WORD wCode)
{
    switch (wCode) {
    case 20:
        return 134;
    case 24:
        return 128;
    case 25:
        return 129;
    case 81:
        return 17;
    default:
        return wCode;
    }
}
