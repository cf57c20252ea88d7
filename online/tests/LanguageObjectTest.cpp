/*
 * The language-object base as the virtual machine calls it: the constant answers of both
 * interfaces, references and the single destruction, the identity test, the native object by
 * type, the copy, and the companion that the machine's service makes once and the object
 * releases at its end.
 */
#include "ComponentGlue.h"
#include "LanguageInterfaceSlots.h"
#include "LanguageObject.h"
#include "VmValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts runs of Sample's destructor. It is global because the object can no longer be asked once
// it is gone; SetUp resets it.
int gnDestroyed = 0;

// The smallest concrete language object. The type number is a constructor argument so that a test
// can make two objects of the same class that the base must treat as different types.
class Sample final : public CXLanguageObject {
public:
    explicit Sample(int nValue, DWORD dwType = 77) : m_nValue(nValue), m_dwType(dwType) {}
    ~Sample() override { ++gnDestroyed; }
    DWORD Size() const override { return sizeof(Sample); }
    int m_nValue;

protected:
    DWORD ClassTypeId() const override { return m_dwType; }
    // The cast is not checked here and relies on the base calling this only for an object of the
    // same type. The copy test below tries that with type 78.
    void CopyNative(CXLanguageObject *pOther) override { m_nValue = static_cast<Sample *>(pOther)->m_nValue; }

private:
    DWORD m_dwType;
};

// The log of calls to the factory and the companion, in order; comparing it whole also catches
// extra or repeated calls.
std::vector<std::string> gCalls;

class Companion final : public IXVmCompanion {
public:
    void Slot0() override {}
    // The companion deletes itself here, so its owner must release it once and not use the pointer
    // afterwards.
    void Release() override
    {
        gCalls.push_back("release");
        delete this;
    }
    INT_PTR Touch() override
    {
        gCalls.push_back("touch");
        return 21;
    }
    INT_PTR Call(INT_PTR nValue, INT_PTR nArgument, void *) override
    {
        gCalls.push_back("call " + std::to_string(nValue) + " " + std::to_string(nArgument));
        return 31;
    }
    void Slot4() override {}
    INT_PTR GetNative(void **ppNative, DWORD dwTypeId, INT_PTR, INT_PTR, void *) override
    {
        gCalls.push_back("native " + std::to_string(dwTypeId));
        *ppNative = this;
        return 51;
    }
    INT_PTR Allocate(IXLangVmFacing *, DWORD dwTypeId, DWORD cbSize, INT_PTR a, INT_PTR b) override
    {
        gCalls.push_back("allocate " + std::to_string(dwTypeId) + " " + std::to_string(cbSize) + " " +
                         std::to_string(a) + " " + std::to_string(b));
        return 61;
    }
};

bool gbFactoryFails = false;

class Factory final : public IXVmCompanionFactory {
public:
    int nAsk(INT_PTR, INT_PTR) override { return 0; }
    // The call is logged before the refusal is decided, so a failed creation leaves its "create"
    // line too.
    IXVmCompanion *Create(IXLangVmFacing *, void *, INT_PTR nArgument) override
    {
        gCalls.push_back("create " + std::to_string(nArgument));
        return gbFactoryFails ? nullptr : new Companion;
    }
};

Factory gFactory;

class LanguageObjectTest : public testing::Test {
protected:
    void SetUp() override
    {
        gnDestroyed = 0;
        gCalls.clear();
        gbFactoryFails = false;
        CXLanguageObject::SetCompanionFactorySource([]() -> IXVmCompanionFactory * { return &gFactory; });
    }
    // Removing the source keeps this factory from serving objects made after the test.
    void TearDown() override { CXLanguageObject::SetCompanionFactorySource(nullptr); }
};

} // namespace

/* The glue this library rides on asks its host for a component object; this test host has none. */
CXComponentObject *NewComponentObject() { return nullptr; }

TEST_F(LanguageObjectTest, ConstantAnswers)
{
    Sample *p = new Sample(1);
    IXLangGeneric *g = p->Generic();
    IXLangVmFacing *v = p->VmFacing();
    // The answers are collected while the test holds its one reference. 77 is Sample's default
    // type number, and IsThis accepts the object's own interface and refuses null.
    const std::pair<INT_PTR, INT_PTR> answers[] = {
        {g->GenericSlot3(), 1}, {g->GenericSlot6(), 5}, {g->GenericSlot25(), 15}, {g->GenericSlot7(), 0},
        {g->GenericSlot24(), 0}, {g->GenericSlot47(), 0}, {v->VmSlot3(), 1},     {v->VmSlot6(), 10},
        {v->VmSlot21(), 0x80000003u}, {v->VmSlot17(), 0},  {v->VmSlot24(), 0},    {v->TypeId(), 77},
        {v->IsThis(v), 1},       {v->IsThis(nullptr), 0},
    };
    for (size_t i = 0; i < sizeof(answers) / sizeof(answers[0]); ++i)
        EXPECT_EQ(answers[i].first, answers[i].second) << i;
    EXPECT_EQ(v->Self(), v);
    EXPECT_EQ(v->NativeObject(), static_cast<CXLanguageObjectBase *>(p));
    // Generic, VmFacing, Self and NativeObject hand out pointers without adding a reference, so
    // the count is still the maker's 1.
    EXPECT_EQ(p->RefCount(), 1);
    EXPECT_EQ(g->Release(), 0);
}

TEST_F(LanguageObjectTest, ReferencesAndIdentity)
{
    Sample *p = new Sample(1);
    Sample *q = new Sample(2);
    IXLangGeneric *g = p->Generic();
    // Unlike the plain accessors, each Query call adds a reference for the caller: 1 from the
    // maker and 2 from these lines make 3.
    EXPECT_EQ(p->VmFacing()->QueryGeneric(), g);
    EXPECT_EQ(g->QueryVmFacing(), p->VmFacing());
    EXPECT_EQ(p->RefCount(), 3);

    EXPECT_EQ(g->IsSameObject(g, 0), 1);
    EXPECT_EQ(g->IsSameObject(q->Generic(), 0), 0);
    EXPECT_EQ(g->IsSameObject(nullptr, 0), 0);
    EXPECT_EQ(p->RefCount(), 3); /* the test gives back what it took */
    EXPECT_EQ(q->RefCount(), 1);

    // Both interfaces share one count, and Release returns what is left: 2, 1, then 0. Only the
    // last one destroys the object, whichever interface it comes through.
    EXPECT_EQ(p->VmFacing()->Release(), 2);
    EXPECT_EQ(g->Release(), 1);
    EXPECT_EQ(gnDestroyed, 0);
    EXPECT_EQ(g->Release(), 0);
    EXPECT_EQ(gnDestroyed, 1);
    q->Release();
    EXPECT_EQ(gnDestroyed, 2);
}

TEST_F(LanguageObjectTest, NativeObjectByTypeAndCopy)
{
    Sample *p = new Sample(1);
    Sample *other = new Sample(9);
    Sample *stranger = new Sample(5, 78);
    IXLangVmFacing *v = p->VmFacing();
    EXPECT_EQ(v->NativeOfType(77), static_cast<CXLanguageObjectBase *>(p));
    EXPECT_EQ(v->NativeOfType(78), nullptr);
    // The pointer starts with a non-null value, its own address, so that the null expected after
    // the refused type can only come from the call.
    void *pNative = &pNative;
    EXPECT_EQ(v->GetNative(&pNative, 77, 0, 0, nullptr), 1);
    // The result is the address of the CXLanguageObjectBase part. A void pointer is not adjusted
    // between base classes, so the comparison has to convert p to that type first.
    EXPECT_EQ(pNative, static_cast<CXLanguageObjectBase *>(p));
    pNative = &pNative;
    EXPECT_EQ(v->GetNative(&pNative, 78, 0, 0, nullptr), 0);
    EXPECT_EQ(pNative, nullptr);

    EXPECT_EQ(v->CopyFrom(0, 0, other->VmFacing()), 1);
    EXPECT_EQ(p->m_nValue, 9);
    // The stranger has type 78, so the copy is refused with 0 before any value moves, and the 9
    // from the copy above stays.
    EXPECT_EQ(v->CopyFrom(0, 0, stranger->VmFacing()), 0);
    EXPECT_EQ(p->m_nValue, 9);
    EXPECT_EQ(v->CopyFrom(0, 0, nullptr), 0);
    p->Release();
    other->Release();
    stranger->Release();
    EXPECT_TRUE(gCalls.empty()); /* nothing asked the machine */
}

TEST_F(LanguageObjectTest, CompanionIsMadeOnceAndReleasedAtTheEnd)
{
    Sample *p = new Sample(1);
    IXLangVmFacing *v = p->VmFacing();
    // Starts at -1 so that the 0 expected next is seen to be written by the call.
    INT_PTR nOut = -1;
    EXPECT_EQ(v->AllocateVm(1, 2, &nOut), 0);
    EXPECT_EQ(nOut, 0); /* no companion yet: nothing to ask */
    // This first call creates the companion, and the calls after it use the same one, which is why
    // the log holds a single "create".
    EXPECT_EQ(v->CallVmObject(4, 5, nullptr), 31);
    EXPECT_EQ(v->TouchVmObject(), 21);
    ASSERT_NE(v->VmObject(), nullptr);
    void *pNative = nullptr;
    // The answer 51 is the companion's. Without a companion the object answers this call itself
    // with 1, as the test before this one shows.
    EXPECT_EQ(v->GetNative(&pNative, 77, 0, 0, nullptr), 51); /* forwarded */
    // AllocateVm returns 0 with or without a companion; the companion's answer arrives through
    // nOut. It is also given the object's type number and Size(), as the expected log shows.
    EXPECT_EQ(v->AllocateVm(1, 2, &nOut), 0);
    EXPECT_EQ(nOut, 61);
    // The last reference goes, and the object releases its companion; "release" must therefore be
    // the final entry of the log.
    p->Release();
    const std::vector<std::string> expected = {"create 5", "call 4 5", "touch", "native 77",
                                               "allocate 77 " + std::to_string(sizeof(Sample)) + " 1 2", "release"};
    EXPECT_EQ(gCalls, expected);
}

TEST_F(LanguageObjectTest, NoCompanionWhenTheMachineRefuses)
{
    // The factory now gives null. The calls must answer 0 instead of going through a null
    // companion, and the object must still be destroyed normally.
    gbFactoryFails = true;
    Sample *p = new Sample(1);
    EXPECT_EQ(p->VmFacing()->CallVmObject(1, 2, nullptr), 0);
    EXPECT_EQ(p->VmFacing()->TouchVmObject(), 0);
    EXPECT_EQ(p->VmFacing()->VmObject(), nullptr);
    p->Release();
    EXPECT_EQ(gnDestroyed, 1);
    CXLanguageObject::SetCompanionFactorySource(nullptr); /* the library's own service: none bound here */
    Sample *q = new Sample(1);
    EXPECT_EQ(q->VmFacing()->TouchVmObject(), 0);
    q->Release();
}

TEST_F(LanguageObjectTest, ValuesOfType111CountThroughTheCommonBaseAndEverySlotAnswersThroughWhatTheyHold)
{
    /* The machine keeps either interface in a value of type 111; the support library's value
     * operations add and release references through the one base both interfaces begin with. */
    Sample *p = new Sample(5);
    CXVmValue facing, generic, copy;
    // Each value is initialised before it is given a type or used as the target of a copy.
    for (CXVmValue *v : {&facing, &generic, &copy})
        CXVmValue::Init(v);
    CXVmValue::SetType(&facing, VMTYPE_INTERFACE111, 0);
    CXVmValue::SetType(&generic, VMTYPE_INTERFACE111, 0);
    // Storing an interface adds a reference to the object, and so does copying the value. With the
    // maker's own that makes 1 + 2 + 1 = 4.
    facing.pOps->SetFromNative(&facing, p->VmFacing());
    generic.pOps->SetFromNative(&generic, p->Generic());
    ASSERT_EQ(facing.pOps->CopyTo(&facing, &copy), 0);
    EXPECT_EQ(p->RefCount(), 4);
    p->Release(); /* the maker's reference: the values hold it now */

    std::string slot;
    auto before = [&slot](const char *pszSlot) { slot = pszSlot; };
    // The copy was made from the value holding the VM-facing interface, so its slots are called as
    // that interface; 77 is the type number Sample reports.
    VmFacingSlots(77).CallAll(copy.pvPayloadPointer(), before);
    GenericSlots().CallAll(generic.pvPayloadPointer(), before);
    EXPECT_EQ(p->RefCount(), 3) << "every row gave back what it took";

    // Clearing two of the three values takes the count from 3 to 1, so the object must still be
    // alive and usable through the copy.
    for (CXVmValue *v : {&facing, &generic})
        CXVmValue::Clear(v);
    EXPECT_EQ(gnDestroyed, 0);
    VmFacingSlots(77).CallAll(copy.pvPayloadPointer(), before); /* the last holder left */
    CXVmValue::Clear(&copy);
    EXPECT_EQ(gnDestroyed, 1) << "destroyed once, by the last value's release";
}
