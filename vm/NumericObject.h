/*
 * The machine's numeric object (type 13): an exact decimal of up to 38 digits that the memory
 * proxy hands out as "a new empty object" (vmvalue.h gives its interface and data form).
 *
 * The object is built in a calloc block, so the proxy's Release frees it like any other
 * block: it holds nothing but its 18 data bytes, the decimal's stored form (precision, scale,
 * 16-byte value), so that a number travels unchanged to and from the providers' decimals.
 */
#ifndef KP_VM_NUMERICOBJECT_H
#define KP_VM_NUMERICOBJECT_H

#include "vmvalue.h"

#include <cstring>

class CXVmNumeric final : public IXVmNumericObject {
public:
    CXVmNumeric();
    int GetData(void *pData) override;
    int SetFromData(const void *pData, DWORD cb) override;
    int SetFromNative(const IXVmNumericObject *pOther) override;
    int IsNegative() override;

    /* The value (two's complement, the number times 10 to the scale) and the scale.  Set gives
     * precision 38. */
    __int128 nUnits() const;
    int nScale() const { return m_abData[1]; }
    void Set(__int128 nUnits, int nScale);

private:
    BYTE m_abData[VMNUMERIC_DATA_SIZE] = {0};
};

/* A new numeric object, the default decimal (precision 38, scale 0, value 0), in a block that std::free releases; null when the heap
 * refuses. */
void *pNewNumericObject();

#endif /* KP_VM_NUMERICOBJECT_H */
