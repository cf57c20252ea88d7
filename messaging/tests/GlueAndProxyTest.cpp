/*
 * The glue pieces that nothing in the messaging component reaches yet, each on its own: the
 * component proxy's slots and error operations, the second proxy class, the slot-13 calls, the
 * on-demand machine services, attaching another module, and the payload holder variant.
 */
#include "ComponentGlue.h"
#include "MessFixture.h"
#include "MessPayloadHolder.h"
#include "MessagingApi.h"
#include "MessagingApiProxy.h"
#include "MessagingProxy.h"
#include "ValueListText.h"
#include "VmServices.h"

#include "ByteString.h"

namespace {

// Drives the component's glue one piece at a time: calls go through the interface pointer, and the
// concrete class is read back to see what they changed. Small fakes take the far side of an
// interface and record or echo what reaches them, so a test can tell which call arrived and with
// what arguments. Some state is global: the value-list tests swap gnVmService15 and put the saved
// value back as their last step, and the machine-services test ends by stopping the component it
// started.
class GlueAndProxyTest : public MessFixture {};

// Records what the slot-13 helpers pass; the empty overrides are there only so that the class can
// be instantiated.
class CountingTarget final : public IXSlot13Target {
public:
    void Slot0() override {}
    void Slot1() override {}
    void Slot2() override {}
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    void Slot6() override {}
    void Slot7() override {}
    void Slot8() override {}
    void Slot9() override {}
    void Slot10() override {}
    void Slot11() override {}
    void Slot12() override {}
    INT_PTR Call(int nCode, int n) override
    {
        // Packs both arguments into one number, so code 13 with argument 2 is logged as 1302; the
        // two stay separable while n is below 100.
        calls.push_back(nCode * 100 + n);
        return n * 10;
    }
    std::vector<int> calls;
};

// Counts its opens and releases. Release does not delete the object, so a stream can live on the
// test's stack and be attached again after a release.
class CountingStream final : public IXMessPayloadStream {
public:
    INT_PTR Open() override { return ++nOpened; }
    void Release() override { ++nReleased; }
    int nOpened = 0;
    int nReleased = 0;
};

} // namespace

TEST_F(GlueAndProxyTest, ComponentProxySlots)
{
    CXMessComponentProxy *pProxy = CXMessComponentProxy::Create();
    ASSERT_NE(pProxy, nullptr);
    IXMessComponentProxy *p = pProxy;
    EXPECT_EQ(p->Slot7(), 0);
    EXPECT_EQ(std::u16string(p->EmptyText()), u"");
    p->SetOption(9);
    EXPECT_EQ(pProxy->Option(), 9u);
    // The first argument decides the answer: 2 is answered with 0, 1 with 1.
    EXPECT_EQ(p->SetOwnerThread(2, 77), 0);
    EXPECT_EQ(p->SetOwnerThread(1, 77), 1);
    EXPECT_EQ(pProxy->OwnerThread(), 77u);

    // The counter is static, so the checks are relative to its value here. Two calls of Slot28 and
    // one of Slot29 leave it one higher, and Forward29 takes that last one off.
    LONG nBefore = CXMessComponentProxy::Counter();
    EXPECT_EQ(p->Slot28(0, 0), 1);
    EXPECT_EQ(p->Slot28(0, 0), 1);
    p->Slot29(0, 0);
    EXPECT_EQ(CXMessComponentProxy::Counter(), nBefore + 1);
    p->Forward29(0, 0);
    EXPECT_EQ(CXMessComponentProxy::Counter(), nBefore);

    // SwapContext hands back the context it replaces: 0 at first, then 5, leaving 6 in place for
    // the check after RunSlot30.
    EXPECT_EQ(p->SwapContext(5), 0u);
    EXPECT_EQ(p->SwapContext(6), 5u);
    EXPECT_EQ(pProxy->CallThread(), GetCurrentThreadId());
    const INT_PTR record[4] = {0, 0, 123, 456};
    EXPECT_EQ(p->RunSlot30(8, record), 0);
    EXPECT_EQ(pProxy->Context(), 6u); /* restored */
    EXPECT_EQ(p->RunSlot31(8, record), 1);
    // With an error set, RunSlot31 answers 0 for the same record it answered 1 for just before.
    p->Error()->SetError(&gstComponentDesc, 520034u, 1u);
    EXPECT_EQ(p->RunSlot31(8, record), 0);

    /* Error copy, assignment and reset. */
    CXError other(&gstComponentDesc);
    // The identifier differs from the 520034 still held by the proxy, so a match after the copy
    // cannot come from the earlier error.
    other.SetError(&gstComponentDesc, 520172u, u"Main");
    pProxy->ResetError();
    EXPECT_EQ(p->Error()->GetState(), ERROR_STATE_CLEAR);
    pProxy->CopyErrorFrom(other);
    EXPECT_EQ(p->Error()->GetErrorId(), 520172u);
    pProxy->ResetError();
    // The reset just before means the message text compared next can only have come from
    // AssignError.
    pProxy->AssignError(other);
    EXPECT_EQ(std::u16string(p->Error()->GetMessageText()), std::u16string(other.GetMessageText()));
    EXPECT_EQ(p->Destroy(), 0);
}

TEST_F(GlueAndProxyTest, SecondProxyOwnsItsInterfaceObject)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    CXMessagingApi *pApi = CXMessagingApi::Create();
    ASSERT_NE(pApi, nullptr);
    CXError caller(&gstComponentDesc);
    // An open session gives the interface object something visible to do when it is destroyed.
    ASSERT_EQ(static_cast<IXMessagingApi *>(pApi)->OpenSessionAs(1, u"", 0, &caller), 1);
    CXMessApiProxy *pProxy = CXMessApiProxy::Create(pApi);
    ASSERT_NE(pProxy, nullptr);
    IXMessApiProxy *p = pProxy;
    EXPECT_EQ(p->Api(), pApi);
    EXPECT_EQ(p->Error()->GetState(), ERROR_STATE_CLEAR);
    EXPECT_EQ(p->Slot4(1, 2), 0);
    EXPECT_EQ(p->Slot18(1, 2), 0);
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Release(), 1);
    // Cleared here so that the single Logoff counted below belongs to the final Release.
    m_mapi.ClearCallLog();
    EXPECT_EQ(p->Release(), 0); /* the interface object goes with it: its session logs off */
    EXPECT_EQ(Calls("IMAPISession::Logoff").size(), 1u);
}

TEST_F(GlueAndProxyTest, SlotThirteenCalls)
{
    CountingTarget target;
    // Each helper passes code 13 with its own number, 1 to 3, and returns the target's answer, n *
    // 10. A null target is answered with 0.
    EXPECT_EQ(nProxyCallSlot13First(&target), 10);
    EXPECT_EQ(nProxyCallSlot13Second(&target), 20);
    EXPECT_EQ(nProxyCallSlot13Third(&target), 30);
    EXPECT_EQ(target.calls, std::vector<int>({1301, 1302, 1303}));
    EXPECT_EQ(nProxyCallSlot13First(nullptr), 0);
}

TEST_F(GlueAndProxyTest, MachineServicesOnDemandAndOtherModules)
{
    // Before EXECUTION_START there is no component object, and the on-demand services answer 0 or
    // null.
    EXPECT_EQ(GetComponentObject(), nullptr);
    EXPECT_EQ(nGlueVmService6(), 0);
    EXPECT_EQ(nGlueVmService11(), 0);
    EXPECT_EQ(GetGlueVmModule(), nullptr);
    EXPECT_EQ(nGlueRecordCall(1, 2, 3, 4), 0);

    // Two different values, so that an answer from the wrong service would show.
    Vm().SetService(6, 0x606);
    Vm().SetService(11, 0x1111);
    STExecutionStart start = {18, Vm().hVM, 0, 0, nullptr};
    ASSERT_EQ(nExecutionComponent(EXECUTION_START, reinterpret_cast<INT_PTR>(&start), 0), 1);
    EXPECT_EQ(GetGlueVmModule(), Vm().hVM);
    EXPECT_EQ(nGlueVmService6(), 0x606);
    EXPECT_EQ(nGlueVmService11(), 0x1111);
    EXPECT_NE(GetGlueObjectFactory(), nullptr);
    // Emptied so that the one entry expected below is the call recorded next, not something logged
    // during the start.
    Vm().ClearLogs();
    nGlueRecordCall(1, 2, 3, 4);
    STVmExecutionCall calls[4];
    ASSERT_EQ(Vm().GetExecutionLog(calls, 4), 1);
    EXPECT_EQ(calls[0].nCode, EXECUTION_RECORD_CALL);

    /* Another component module is started and stopped through its own Execution. */
    HMODULE hOther = LoadLibraryW(u"\\Windows\\kp180mess.dll");
    ASSERT_NE(hOther, nullptr);
    EXPECT_EQ(nGlueAttachModule(hOther), 1);
    // Detaching comes before FreeLibrary, while the module's code is still loaded.
    EXPECT_EQ(nGlueDetachModule(hOther), 1);
    FreeLibrary(hOther);
    /* A module without one: 1 to attach, 0 to detach. */
    EXPECT_EQ(nGlueAttachModule(m_mapi.hMapi), 1);
    EXPECT_EQ(nGlueDetachModule(m_mapi.hMapi), 0);
    EXPECT_EQ(nExecutionComponent(EXECUTION_STOP, 0, 0), 1);
    EXPECT_EQ(GetComponentObject(), nullptr);
}

TEST_F(GlueAndProxyTest, PayloadHolderVariant)
{
    CXMessPayloadHolder *pHolder = CXMessPayloadHolder::Create();
    ASSERT_NE(pHolder, nullptr);
    IXMessPayloadHolder *p = pHolder;
    // The setters count from 1 and the readers from 0, so SetText5 is read as Text(4). A second
    // text replaces the first, and null clears the slot.
    p->SetText1(u"one");
    p->SetText5(u"five");
    p->SetText1(u"uno");
    p->SetText3(u"three");
    p->SetText3(nullptr);
    EXPECT_EQ(std::u16string(pHolder->Text(0)), u"uno");
    EXPECT_EQ(pHolder->Text(2), nullptr);
    EXPECT_EQ(std::u16string(pHolder->Text(4)), u"five");
    p->SetWord2(7);
    p->SetWordPair(1, 2);
    EXPECT_EQ(pHolder->Word(1), 7u);
    EXPECT_EQ(pHolder->PairWord(1), 2u);

    CXSharedString content;
    ASSERT_EQ(CXByteString::InitRaw(content, "abc", 3), 0);
    p->SetContent(content);
    EXPECT_EQ(pHolder->Flags() & MESS_PAYLOAD_HAS_CONTENT, MESS_PAYLOAD_HAS_CONTENT);
    EXPECT_EQ(pHolder->Content().cbLength(), 3u);

    struct Case {
        int nMode;
        DWORD dwModeBit;
        DWORD dwStream;
    };
    // The cases run in order on one holder: mode 1 sets the mode bit and each mode after it must
    // clear it again. Mode 3 leaves the stream flag set, which attaching null later clears.
    const Case cases[] = {{1, 0x8000, 0}, {0, 0, 0}, {1, 0x8000, 0}, {2, 0, 0}, {1, 0x8000, 0}, {3, 0, 0x10}};
    for (const Case &c : cases) {
        pHolder->SetMode(c.nMode);
        EXPECT_EQ(pHolder->Flags() & MESS_PAYLOAD_MODE_BIT, c.dwModeBit) << c.nMode;
        EXPECT_EQ(pHolder->Flags() & MESS_PAYLOAD_HAS_STREAM, c.dwStream) << c.nMode;
    }

    // Without a callback the answer is 0; with the one set next, 5 gives 10.
    EXPECT_EQ(pHolder->CallSecond(5), 0);
    p->SetSecondCallback([](CXMessPayloadHolder *, INT_PTR n) -> INT_PTR { return n * 2; });
    EXPECT_EQ(pHolder->CallSecond(5), 10);

    CountingStream first, second;
    pHolder->AttachStream(&first);
    EXPECT_EQ(first.nOpened, 1);
    // Attaching opens the new stream and releases the one held before; attaching null only
    // releases.
    pHolder->AttachStream(&second);
    EXPECT_EQ(first.nReleased, 1);
    EXPECT_EQ(second.nOpened, 1);
    pHolder->AttachStream(nullptr);
    EXPECT_EQ(second.nReleased, 1);
    EXPECT_EQ(pHolder->Flags() & MESS_PAYLOAD_HAS_STREAM, 0u);
    pHolder->AttachStream(&first);
    EXPECT_EQ(p->Release(), 0); /* the holder releases its stream as it goes */
    EXPECT_EQ(first.nReleased, 2);
    content.Release();
}

namespace {

/* Service 15 as a test gives it: each form writes "<form>:<value's first payload byte>". */
class FakeValueListService final : public IXValueListService {
public:
    void Slot0() override {}
    int TextOfValue(const STVmValue *p, void *pSlot) override { return Write(u'1', p, pSlot); }
    int TextOfValue2(const STVmValue *p, void *pSlot) override { return Write(u'2', p, pSlot); }
    void Slot3() override {}
    int TextOfValue4(const STVmValue *p, void *pSlot) override { return Write(u'4', p, pSlot); }

private:
    static int Write(char16_t cForm, const STVmValue *p, void *pSlot)
    {
        // Three UTF-16 units without a terminator, passed with their size in bytes, 6. Form 2 with
        // payload byte 1 gives "2:b".
        const char16_t text[3] = {cForm, u':', static_cast<char16_t>(u'a' + p->abPayload[0])};
        return reinterpret_cast<CXSharedString *>(pSlot)->AssignRaw(text, sizeof text);
    }
};

} // namespace

TEST_F(GlueAndProxyTest, ValueListTextsThroughServiceFifteen)
{
    FakeValueListService service;
    INT_PTR nSaved = gnVmService15;
    gnVmService15 = reinterpret_cast<INT_PTR>(static_cast<IXValueListService *>(&service));
    STVmValue items[3] = {};
    // Each payload byte is the item's own index, so the letter in the text tells which item
    // reached the service.
    for (int i = 0; i < 3; ++i)
        items[i].abPayload[0] = static_cast<BYTE>(i);
    struct Case {
        int (*pfn)(const STVmValue *, int, int, CXSharedString &);
        int i;
        int nResult;
        std::u16string text;
    };
    // With three items, indexes 3 and -1 are out of range: the answer is 0 and the string is
    // emptied rather than keeping "old".
    const Case cases[] = {
        {bValueListText1, 0, 1, u"1:a"}, {bValueListText2, 1, 1, u"2:b"}, {bValueListText4, 2, 1, u"4:c"},
        {bValueListText1, 3, 0, u""},    {bValueListText4, -1, 0, u""},
    };
    for (const Case &c : cases) {
        CXSharedString s;
        ASSERT_EQ(s.AssignRaw(u"old", 6), 0);
        EXPECT_EQ(c.pfn(items, 3, c.i, s), c.nResult) << c.i;
        EXPECT_EQ(std::u16string(s.pszText(), s.nLength()), c.text) << c.i;
    }
    gnVmService15 = nSaved;
}

TEST_F(GlueAndProxyTest, ValueListTextsFromTheMachinesOwnService)
{
    INT_PTR nSaved = gnVmService15;
    gnVmService15 = Service(VMSERVICE_VALUE_LIST);
    ASSERT_NE(gnVmService15, 0);
    STVmValue items[2] = {};
    const int32_t nNumber = 1234;
    items[0].wType = VMTYPE_INT32;
    std::memcpy(items[0].abPayload, &nNumber, sizeof nNumber);
    const char16_t *pszText = u"\u00e9t\u00e9";
    items[1].wType = VMTYPE_OWNED_TEXT;
    // The payload receives the pointer itself, not the characters, so the text must outlive the
    // items; a literal does.
    std::memcpy(items[1].abPayload, &pszText, sizeof pszText);

    CXSharedString s;
    ASSERT_EQ(s.AssignRaw(u"old", 6), 0);
    EXPECT_EQ(bValueListText1(items, 2, 0, s), 1);
    EXPECT_EQ(std::u16string(s.pszText(), s.nLength()), u"1234");
    EXPECT_EQ(bValueListText1(items, 2, 1, s), 1);
    EXPECT_EQ(std::u16string(s.pszText(), s.nLength()), u"\u00e9t\u00e9");
    EXPECT_EQ(bValueListText2(items, 2, 1, s), 1);
    // The second form gives one byte a character, with é as 0xE9, so the text is three bytes long.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.pbGet()), s.cbLength()), "\xe9t\xe9");
    EXPECT_EQ(bValueListText4(items, 2, 0, s), 1);
    // The fourth form gives the UTF-16 bytes, low byte first: eight for "1234". The explicit
    // length keeps the zero bytes, and the split literals stop "\0" and the next digit from being
    // read as one octal escape.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.pbGet()), s.cbLength()), std::string("1\0" "2\0" "3\0" "4\0", 8));
    EXPECT_EQ(bValueListText1(items, 2, 2, s), 0);
    EXPECT_EQ(s.nLength(), 0);
    gnVmService15 = nSaved;
}
