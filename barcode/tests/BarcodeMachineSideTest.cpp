/*
 * A "CodeBarres" value from the machine's side: the object function 1 hands back, held exactly
 * as the machine holds it (the address in the result, taken as the interface it was declared
 * as), in values of type 111 that the support library copies and destroys, and every slot of
 * both its interfaces called in table order through that address, also once the value was reset
 * and the value the function handed over was let go.  The sanitizer build reports any call
 * through a base the object lacks (its vptr check runs in this caller).
 */
#include "LanguageInterfaceSlots.h"
#include "LanguageTestSupport.h"
#include "VmValue.h"
#include "vmlangobject.h"

#include <gtest/gtest.h>

namespace {

class MachineSideTest : public LanguageFixture {};

TEST(InterfaceSlotTables, EveryLanguageInterfaceSlotHasItsRowInTableOrder) { ExpectLanguageSlotTablesWhole(); }

TEST_F(MachineSideTest, ACodeBarresValueIsCalledThroughWhatTheMachineHolds)
{
    /* Function 1 without arguments hands back a new value: the machine holds the address in
     * its result as the VM-facing interface and keeps it in a value of type 111. */
    const STVmLangResult result = Call(1, 1, {});
    ASSERT_EQ(result.dwCode & 0xFFFF, 111u); /* type 111, of this component */
    void *pHeld = nullptr;
    std::memcpy(&pHeld, result.ab, sizeof pHeld);
    ASSERT_NE(pHeld, nullptr);
    auto *pFacing = static_cast<IXLangVmFacing *>(pHeld);

    CXVmValue held, copy, assigned;
    for (CXVmValue *v : {&held, &copy, &assigned})
        CXVmValue::Init(v);
    CXVmValue::SetType(&held, VMTYPE_INTERFACE111, 0);
    ASSERT_EQ(held.pOps->SetFromNative(&held, pHeld), 0);
    pFacing->Release(); /* the function's reference: the value now holds the object */
    ASSERT_EQ(held.pOps->CopyTo(&held, &copy), 0);
    CXVmValue::Assign(&assigned, &copy);
    EXPECT_EQ(copy.pvPayloadPointer(), pHeld);
    EXPECT_EQ(assigned.pvPayloadPointer(), pHeld);

    /* Its generic interface, held the same way. */
    IXLangGeneric *pGeneric = pFacing->QueryGeneric();
    ASSERT_NE(pGeneric, nullptr);
    CXVmValue generic;
    CXVmValue::Init(&generic);
    CXVmValue::SetType(&generic, VMTYPE_INTERFACE111, 0);
    generic.pOps->SetFromNative(&generic, pGeneric);
    pGeneric->Release();

    const CXSlotTable<IXLangGeneric> genericSlots = GenericSlots();
    const CXSlotTable<IXLangVmFacing> facingSlots = VmFacingSlots(0x7100);
    auto callAll = [&](const char *pszWhen) {
        std::string slot;
        auto before = [&](const char *pszSlot) { slot = pszSlot; };
        SCOPED_TRACE(pszWhen);
        facingSlots.CallAll(copy.pvPayloadPointer(), before);
        genericSlots.CallAll(generic.pvPayloadPointer(), before);
    };
    callAll("a live value");

    /* Reset through the type's row (the machine's destroy of the value's content), then the
     * first holder let go: the object lives while a value holds it, and answers alike. */
    CXBarcodeValue *pValue = CXBarcodeValue::FromFacing(pHeld);
    ASSERT_NE(pValue, nullptr);
    pValue->Reset();
    CXVmValue::Clear(&held);
    callAll("after a reset, with the first holder gone");
    EXPECT_EQ(pValue->RefCount(), 3) << "copy, assigned and the generic interface's value";

    for (CXVmValue *v : {&copy, &assigned, &generic})
        CXVmValue::Clear(v);
    EXPECT_EQ(CXBarcodeValue::FromFacing(pHeld), nullptr) << "the last value let it go";
}

} // namespace
