/*
 * The machine's value-list text service (service 15): the text of one value of a list, written
 * into a library's shared-string slot.  Each of the three forms converts the value as the
 * machine's own conversion entry does and differs only in the string it leaves:
 *   slot 1  a UTF-16 text;
 *   slot 2  an 8-bit text (code page 1252);
 *   slot 4  the value's bytes (a binary string; UTF-16 texts keep their two bytes per unit,
 *           numbers give the bytes of their UTF-16 text).
 * A NULL value writes the empty string.  The slot's former string is released only once the new
 * one is made, so a failed conversion answers its code and leaves the slot as it was.
 */
#ifndef KP_VM_VALUELISTSERVICE_H
#define KP_VM_VALUELISTSERVICE_H

#include "vmmessaging.h"

class CXVmValueListService final : public IXValueListService {
public:
    static CXVmValueListService &Instance();

    void Slot0() override {}
    int TextOfValue(const STVmValue *pValue, void *pStringSlot) override;
    int TextOfValue2(const STVmValue *pValue, void *pStringSlot) override;
    void Slot3() override {}
    int TextOfValue4(const STVmValue *pValue, void *pStringSlot) override;

private:
    CXVmValueListService() = default;
};

#endif /* KP_VM_VALUELISTSERVICE_H */
