/*
 * "nConversionDepassementExt" and "FinConversion": the machine's conversion of one value
 * payload into another type, and the release of what a conversion produced.
 *
 * The matrix, by the source's and the destination's family (ValueModel.h):
 *   number -> number   exact where both are exact, through double where one is real; out of
 *                      range answers 105 when the flags ask for a range check (VMCONV_CHECK_RANGE),
 *                      integers wrap otherwise; currency and the reals always check.
 *   number -> text     the number's shortest text (dates and times: 104).
 *   text   -> text     the characters, through code page 1252 for 8-bit forms; date and time
 *                      texts must be valid (110, 111).
 *   text   -> number   the text read as a number (105 when it is none).
 *   binary <-> text    the bytes as they are (UTF-16 forms carry their two bytes per unit).
 *   same 8-byte type   the two words.
 * Everything else answers 104.  A failed conversion leaves nothing to release.
 */
#include "ValueModel.h"

#include "Cp1252.h"

#include <cstring>
#include <new>

namespace {

int Convert(const void *pSource, int nSource, void *pDest, int nDest, int nFlags)
{
    VmKind source = KindOf(nSource), dest = KindOf(nDest);
    bool bCheck = (nFlags & VMCONV_CHECK_RANGE) != 0;
    if (dest == VmKind::Binary) {
        if (source == VmKind::Binary) {
            std::string bytes;
            ReadBinary(pSource, &bytes);
            return WriteBinary(bytes, pDest);
        }
        std::u16string text;
        if (!ReadText(pSource, nSource, &text))
            return VMERR_NO_CONVERSION;
        if (IsWideText(nSource))
            return WriteText(text, VMTYPE_BINARY, pDest);
        return WriteBinary(strCp1252Encode(text), pDest);
    }
    if ((nSource == VMTYPE_PAIR26 || nSource == VMTYPE_PAIR27) && nSource == nDest) {
        std::memcpy(pDest, pSource, 8);
        return 0;
    }
    if (dest == VmKind::Other)
        return VMERR_NO_CONVERSION;
    if (source == VmKind::Number) {
        VmNumber number;
        ReadNumber(pSource, nSource, &number);
        if (dest == VmKind::Number)
            return WriteNumber(number, nDest, pDest, bCheck);
        switch (nDest) {
        case VMTYPE_DATE: case VMTYPE_TIME: case VMTYPE_DATE8: case VMTYPE_TIME8:
            return VMERR_NO_CONVERSION;
        default:
            return WriteText(FormatNumber(number), nDest, pDest);
        }
    }
    if (source == VmKind::Text) {
        std::u16string text;
        ReadText(pSource, nSource, &text);
        return WriteText(text, nDest, pDest);
    }
    if (source == VmKind::Binary && dest == VmKind::Text) {
        std::string bytes;
        ReadBinary(pSource, &bytes);
        return WriteText(strCp1252Decode(bytes.data(), static_cast<int>(bytes.size())), nDest, pDest);
    }
    return VMERR_NO_CONVERSION;
}

int Normalise(int nType)
{
    int nCode = nType & VMTYPE_MASK;
    return nCode == VMTYPE_INT32_SYNONYM ? VMTYPE_INT32 : nCode;
}

} // namespace

KP_EXPORT int nConversionDepassementExt(const void *pSource, int nSourceType, void *pDestination,
                                        int nDestinationType, int nFlags, int nOption)
{
    (void)nOption;
    VmCountConversion();
    if (!pSource || !pDestination)
        return VMERR_NOT_CONVERTIBLE;
    std::memset(pDestination, 0, VMVALUE_PAYLOAD_SIZE);
    try {
        return Convert(pSource, Normalise(nSourceType), pDestination, Normalise(nDestinationType), nFlags);
    } catch (const std::bad_alloc &) {
        return VMERR_OUT_OF_MEMORY;
    }
}

KP_EXPORT int FinConversion(void *pDestination, int nType)
{
    if (pDestination)
        ReleasePayload(pDestination, Normalise(nType));
    return 0;
}
