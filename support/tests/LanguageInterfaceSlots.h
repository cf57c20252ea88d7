/*
 * The two interfaces of a language object from the machine's side (vmlangobject.h): a row per
 * slot of the generic interface (48) and of the VM-facing interface (28), in table order, each
 * calling its slot through the address the machine holds and checking the constant answers.
 * References are left as found: a row that adds one gives it back.  The rows that reach the
 * machine's companion (touch, call, allocate) need only that the companion service answers,
 * with a companion or with none.
 */
#ifndef KP_SUPPORT_TESTS_LANGUAGEINTERFACESLOTS_H
#define KP_SUPPORT_TESTS_LANGUAGEINTERFACESLOTS_H

#include "InterfaceSlots.h"
#include "vmlangobject.h"

#include <gtest/gtest.h>

/* Every slot of the generic interface, in table order, as the machine may call them. */
inline CXSlotTable<IXLangGeneric> GenericSlots()
{
    /* Slot returns the table itself, so the rows chain in slot order. The caller must hold a
       reference to the object: the AddRef row then sees at least 2, and the Release row gives that
       extra reference back with at least 1 remaining. These two rows balance only when both run,
       in this order. */
    typedef IXLangGeneric G;
    CXSlotTable<G> t;
    t.Slot(&G::AddRef, "AddRef", [](G *p) { EXPECT_GE(p->AddRef(), 2); })
        .Slot(&G::Release, "Release", [](G *p) { EXPECT_GE(p->Release(), 1); })
        .Slot(&G::QueryGeneric, "QueryGeneric", [](G *p) {
            /* A successful query adds a reference, even when it returns the same address, so it
               must be released. The null test is needed because a failed EXPECT does not leave the
               row. */
            IXLangGeneric *pGot = p->QueryGeneric();
            EXPECT_EQ(pGot, p);
            if (pGot)
                pGot->Release();
        })
        .Slot(&G::GenericSlot3, "3", [](G *p) { EXPECT_EQ(p->GenericSlot3(), 1); })
        .Slot(&G::GenericSlot4, "4", [](G *p) { p->GenericSlot4(); })
        .Slot(&G::GenericSlot5, "5", [](G *p) { p->GenericSlot5(); })
        .Slot(&G::GenericSlot6, "6", [](G *p) { EXPECT_EQ(p->GenericSlot6(), 5); })
        .Slot(&G::GenericSlot7, "7", [](G *p) { EXPECT_EQ(p->GenericSlot7(), 0); })
        .Slot(&G::GenericSlot8, "8", [](G *p) { EXPECT_EQ(p->GenericSlot8(), 0); })
        .Slot(&G::GenericSlot9, "9", [](G *p) { EXPECT_EQ(p->GenericSlot9(), 0); })
        .Slot(&G::GenericSlot10, "10", [](G *p) { EXPECT_EQ(p->GenericSlot10(), 0); })
        .Slot(&G::QueryVmFacing, "QueryVmFacing", [](G *p) {
            /* Two references are taken here: one by QueryVmFacing and one by the QueryGeneric call
               inside the comparison. The second comes back as p, so it is released through p, and
               the first through pGot. A failed ASSERT leaves only this row's lambda; CallAll goes
               on with the next row. */
            IXLangVmFacing *pGot = p->QueryVmFacing();
            ASSERT_NE(pGot, nullptr);
            EXPECT_EQ(pGot->QueryGeneric(), p) << "the other interface leads back";
            p->Release();
            pGot->Release();
        });
/* The number is pasted into the member's name and also turned into the row's label, so the two
   cannot disagree. The expansion begins with a dot, which lets a series of these continue one
   chain from t. */
#define KP_ZERO_SLOT(n) .Slot(&G::GenericSlot##n, #n, [](G *p) { EXPECT_EQ(p->GenericSlot##n(), 0); })
    /* Slots 0 to 11 are filled above, so this run must start at 12; it adds 13 rows, up to 24. */
    t KP_ZERO_SLOT(12) KP_ZERO_SLOT(13) KP_ZERO_SLOT(14) KP_ZERO_SLOT(15) KP_ZERO_SLOT(16) KP_ZERO_SLOT(17)
        KP_ZERO_SLOT(18) KP_ZERO_SLOT(19) KP_ZERO_SLOT(20) KP_ZERO_SLOT(21) KP_ZERO_SLOT(22) KP_ZERO_SLOT(23)
            KP_ZERO_SLOT(24);
    /* Slots 25 and 26 interrupt the run of zero answers: the first answers 15, and the second
       compares objects and must accept null. */
    t.Slot(&G::GenericSlot25, "25", [](G *p) { EXPECT_EQ(p->GenericSlot25(), 15); })
        .Slot(&G::IsSameObject, "IsSameObject", [](G *p) {
            EXPECT_EQ(p->IsSameObject(p, 0), 1);
            EXPECT_EQ(p->IsSameObject(nullptr, 0), 0);
        });
    /* The remaining 21 rows, 27 to 47, bring the table to 48. */
    t KP_ZERO_SLOT(27) KP_ZERO_SLOT(28) KP_ZERO_SLOT(29) KP_ZERO_SLOT(30) KP_ZERO_SLOT(31) KP_ZERO_SLOT(32)
        KP_ZERO_SLOT(33) KP_ZERO_SLOT(34) KP_ZERO_SLOT(35) KP_ZERO_SLOT(36) KP_ZERO_SLOT(37) KP_ZERO_SLOT(38)
            KP_ZERO_SLOT(39) KP_ZERO_SLOT(40) KP_ZERO_SLOT(41) KP_ZERO_SLOT(42) KP_ZERO_SLOT(43) KP_ZERO_SLOT(44)
                KP_ZERO_SLOT(45) KP_ZERO_SLOT(46) KP_ZERO_SLOT(47);
#undef KP_ZERO_SLOT
    return t;
}

/* Every slot of the VM-facing interface, in table order. */
inline CXSlotTable<IXLangVmFacing> VmFacingSlots(DWORD dwTypeId)
{
    /* The rows that need dwTypeId capture it by value, so the returned table can be used after
       this call ends. It must be the type id of the object the table is run on, or the TypeId and
       NativeOfType rows fail. */
    typedef IXLangVmFacing F;
    CXSlotTable<F> t;
    t.Slot(&F::AddRef, "AddRef", [](F *p) { EXPECT_GE(p->AddRef(), 2); })
        .Slot(&F::Release, "Release", [](F *p) { EXPECT_GE(p->Release(), 1); })
        .Slot(&F::QueryGeneric, "QueryGeneric", [](F *p) {
            /* The query's reference is given back at once. Only a non-null answer is asked for
               here; the generic table's QueryVmFacing row checks that the address matches. */
            IXLangGeneric *pGot = p->QueryGeneric();
            ASSERT_NE(pGot, nullptr);
            pGot->Release();
        })
        .Slot(&F::VmSlot3, "3", [](F *p) { EXPECT_EQ(p->VmSlot3(), 1); })
        .Slot(&F::VmSlot4, "4", [](F *p) { p->VmSlot4(); })
        .Slot(&F::VmSlot5, "5", [](F *p) { p->VmSlot5(); })
        .Slot(&F::VmSlot6, "6", [](F *p) { EXPECT_EQ(p->VmSlot6(), 10); })
        .Slot(&F::NativeObject, "NativeObject", [](F *p) { EXPECT_NE(p->NativeObject(), nullptr); })
        .Slot(&F::TypeId, "TypeId", [dwTypeId](F *p) { EXPECT_EQ(p->TypeId(), dwTypeId); })
        .Slot(&F::VmObject, "VmObject", [](F *p) { (void)p->VmObject(); })
        .Slot(&F::SetVmObject, "SetVmObject", [](F *p) { p->SetVmObject(p->VmObject()); })
        .Slot(&F::Self, "Self", [](F *p) { EXPECT_EQ(p->Self(), p); })
        .Slot(&F::VmSlot12, "12", [](F *p) { p->VmSlot12(); })
        .Slot(&F::GetNative, "GetNative", [dwTypeId](F *p) {
            /* The pointer starts as a non-null marker that must not be dereferenced. The type
               asked for is deliberately not the object's own, and the row makes no check on what
               the call leaves in the pointer. */
            void *pNative = reinterpret_cast<void *>(1);
            p->GetNative(&pNative, dwTypeId + 1, 0, 0, nullptr);
        })
        .Slot(&F::NativeOfType, "NativeOfType", [dwTypeId](F *p) {
            /* The object's own type id must yield the same pointer as NativeObject, and a
               different one null: for an id of 7, asking for 7 succeeds and asking for 8 does not.
               Should the unsigned addition wrap to 0, the two ids still differ. */
            EXPECT_EQ(p->NativeOfType(dwTypeId), p->NativeObject());
            EXPECT_EQ(p->NativeOfType(dwTypeId + 1), nullptr);
        })
        .Slot(&F::IsThis, "IsThis", [](F *p) {
            /* Identity is by interface address, and null must be answered with 0 like any other
               pointer that is not this one. */
            EXPECT_EQ(p->IsThis(p), 1);
            EXPECT_EQ(p->IsThis(nullptr), 0);
        })
        .Slot(&F::AllocateVm, "AllocateVm", [](F *p) {
            /* The local gives the call a valid place for its output; neither that nor the return
               value is checked, since they may depend on the companion. */
            INT_PTR nOut = 0;
            p->AllocateVm(0, 0, &nOut);
        })
        .Slot(&F::VmSlot17, "17", [](F *p) { EXPECT_EQ(p->VmSlot17(), 0); })
        .Slot(&F::VmSlot18, "18", [](F *p) { EXPECT_EQ(p->VmSlot18(), 0); })
        .Slot(&F::VmSlot19, "19", [](F *p) { EXPECT_EQ(p->VmSlot19(), 0); })
        .Slot(&F::VmSlot20, "20", [](F *p) { EXPECT_EQ(p->VmSlot20(), 0); })
        .Slot(&F::VmSlot21, "21", [](F *p) { EXPECT_EQ(p->VmSlot21(), 0x80000003u); })
        .Slot(&F::VmSlot22, "22", [](F *p) { p->VmSlot22(); })
        .Slot(&F::VmSlot23, "23", [](F *p) { EXPECT_EQ(p->VmSlot23(), 0); })
        .Slot(&F::VmSlot24, "24", [](F *p) { EXPECT_EQ(p->VmSlot24(), 0); })
        .Slot(&F::CopyFrom, "CopyFrom", [](F *p) { p->CopyFrom(0, 0, p); })
        .Slot(&F::CallVmObject, "CallVmObject", [](F *p) { p->CallVmObject(0, 0, nullptr); })
        .Slot(&F::TouchVmObject, "TouchVmObject", [](F *p) { p->TouchVmObject(); });
    return t;
}

/* Both tables hold every slot, in order. */
inline void ExpectLanguageSlotTablesWhole()
{
    /* The literal counts catch a change in an interface even if its table was changed to match.
       Gaps only compares slot numbers and calls no row, so no object is needed and the type id of
       0 has no effect. */
    EXPECT_EQ(nSlotCount<IXLangGeneric>(), 48);
    EXPECT_EQ(nSlotCount<IXLangVmFacing>(), 28);
    EXPECT_EQ(GenericSlots().Gaps(), "");
    EXPECT_EQ(VmFacingSlots(0).Gaps(), "");
}

#endif /* KP_SUPPORT_TESTS_LANGUAGEINTERFACESLOTS_H */
