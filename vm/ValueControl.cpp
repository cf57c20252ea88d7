/*
 * Control entry of the machine's value services, for tests: how many conversions the machine
 * was asked for, so a test can prove that a library converted without asking it.
 */
#include "ValueModel.h"

KP_EXPORT long KpVm_ConversionCalls()
{
    return VmConversionCount();
}
