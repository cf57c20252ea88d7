/*
 * Service 15, the value-list texts (see ValueListService.h).
 */
#include "ValueListService.h"

#include "ValueModel.h"

#include <cstring>

KP_EXPORT int nConversionDepassementExt(const void *pSource, int nSourceType, void *pDestination,
                                        int nDestinationType, int nFlags, int nOption);

namespace {

int WriteTextOf(const STVmValue *pValue, void *pSlot, int nStringType)
{
    if (!pValue || !pSlot)
        return VMERR_NOT_CONVERTIBLE;
    BYTE abMade[VMVALUE_PAYLOAD_SIZE] = {0};
    if ((pValue->wType & VMTYPE_NULL) == 0) {
        int nResult = nConversionDepassementExt(pValue->abPayload, pValue->wType & VMTYPE_MASK, abMade,
                                                nStringType, 0, 0);
        if (nResult != 0)
            return nResult;
    }
    /* The slot is a handle slot of pointer size; only its handle moves. */
    ReleasePayload(pSlot, nStringType);
    std::memcpy(pSlot, abMade, sizeof(void *));
    return 0;
}

} // namespace

CXVmValueListService &CXVmValueListService::Instance()
{
    static CXVmValueListService service;
    return service;
}

int CXVmValueListService::TextOfValue(const STVmValue *pValue, void *pStringSlot)
{
    return WriteTextOf(pValue, pStringSlot, VMTYPE_TEXT);
}

int CXVmValueListService::TextOfValue2(const STVmValue *pValue, void *pStringSlot)
{
    return WriteTextOf(pValue, pStringSlot, VMTYPE_TEXT8);
}

int CXVmValueListService::TextOfValue4(const STVmValue *pValue, void *pStringSlot)
{
    /* The machine converts no number to bytes: a number's bytes are those of its UTF-16 text,
     * which a shared string holds in the same form. */
    if (pValue && KindOf(pValue->wType & VMTYPE_MASK) == VmKind::Number)
        return WriteTextOf(pValue, pStringSlot, VMTYPE_TEXT);
    return WriteTextOf(pValue, pStringSlot, VMTYPE_BINARY);
}
