/*
 * Object types: the list behind InitObjType and SyncData, the registry settings, opening and
 * closing the database through the machine's factory (a fake one here), the control and status
 * requests, and the object handler the service receives.
 */
#include "FakeContext.h"
#include "ReplObjHandler.h"
#include "SyncSession.h"
#include "SyncTypeList.h"

#include <gtest/gtest.h>

using namespace kpsynctest;

namespace {

// Drives the list of object types through bSyncInitObjType and bSyncData, with a fake machine
// behind the context factory. A test that needs settings writes them to the registry first, then
// creates the type, and a Session sends control, data and status requests under the type's name.
// The list is global state in gpSyncTypeList, so it is released after each test. The later tests
// use an object handler without any type, and the binding functions on modules that are no
// machine.
class SyncObjectTypeTest : public testing::Test {
protected:
    void SetUp() override
    {
        UsePrivateDeviceRoot();
        KpCtl_ResetRegistry();
    }
    // Two null pointers release the whole list. TearDown runs before the fixture's members are
    // destroyed, so m_vm still answers the calls that close an open database.
    void TearDown() override { bSyncInitObjType(nullptr, nullptr, 0); }

    FakeVm m_vm; /* outlives the list, whose release closes open contexts */

    // Values go under the SYNC_ZP key of the type's own branch. A null pszValue makes the key and
    // leaves it without a value.
    static void SetValue(const char16_t *pszType, const char16_t *pszValue, const char16_t *pszText)
    {
        std::u16string key = std::u16string(u"Windows CE Services\\Synchronization\\Objects\\") + pszType + u"\\SYNC_ZP";
        HKEY h = nullptr;
        DWORD dwDisposition = 0;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, 0, nullptr, &h, &dwDisposition),
                  ERROR_SUCCESS);
        if (pszValue) {
            // The registry counts bytes including the terminator: "\Data" has 5 characters, so (5
            // + 1) * 2 = 12.
            DWORD cb = static_cast<DWORD>((std::char_traits<char16_t>::length(pszText) + 1) * 2);
            ASSERT_EQ(RegSetValueExW(h, pszValue, 0, REG_SZ, reinterpret_cast<const BYTE *>(pszText), cb),
                      ERROR_SUCCESS);
        }
        RegCloseKey(h);
    }

    // Makes the type, or finds it if the name is already listed. The handler is released at once
    // because the list, not the handler, keeps the type; the pointer returned belongs to the list
    // and ends with it.
    static CXSyncObjectType *Type(const char16_t *pszName)
    {
        IReplObjHandler *pHandler = nullptr;
        if (!bSyncInitObjType(pszName, &pHandler, 0))
            return nullptr;
        pHandler->Release();
        return gpSyncTypeList->Find(pszName);
    }

    // Joins the context's log into one string, each call followed by a semicolon, so that a single
    // comparison checks the calls, their order and their number.
    static std::string Calls(const FakeContextState &state)
    {
        std::string s;
        for (const std::string &c : state.calls)
            s += c + ";";
        return s;
    }
};

std::u16string StatusText(const Bytes &b)
{
    // The text starts after the 4-byte result and is read as little-endian 16-bit units: 4E 00
    // gives 'N'. The terminator is kept, which is why the expected strings end in u'\0'.
    std::u16string s;
    for (size_t i = 4; i + 1 < b.size(); i += 2)
        s += static_cast<char16_t>(b[i] | (b[i + 1] << 8));
    return s;
}

} // namespace

TEST_F(SyncObjectTypeTest, InitObjTypeKeepsOneTypePerName)
{
    /* No list yet: SyncData refuses, releasing nothing succeeds. */
    Session contacts(u"Contacts");
    EXPECT_FALSE(contacts.SetData(Stream().ExecuteEnd().bytes()));
    EXPECT_TRUE(bSyncInitObjType(nullptr, nullptr, 0));

    IReplObjHandler *pFirst = nullptr, *pSecond = nullptr;
    ASSERT_TRUE(bSyncInitObjType(u"Contacts", &pFirst, 0));
    // Another case and another third argument still lead to the same type; each call nevertheless
    // hands out a handler of its own, to be released separately.
    ASSERT_TRUE(bSyncInitObjType(u"CONTACTS", &pSecond, 1));
    EXPECT_NE(pFirst, pSecond);
    EXPECT_EQ(static_cast<CXReplObjHandler *>(pFirst)->m_pType, static_cast<CXReplObjHandler *>(pSecond)->m_pType);
    EXPECT_EQ(gpSyncTypeList->nCount(), 1);
    pFirst->Release();
    pSecond->Release();

    /* Marks are ignored as well as case: "taches" is the second type, not the first. */
    ASSERT_NE(Type(u"T\u00e2ches"), nullptr);
    EXPECT_EQ(gpSyncTypeList->nCount(), 2);
    EXPECT_EQ(gpSyncTypeList->Find(u"taches"), gpSyncTypeList->Find(u"T\u00e2ches"));
    EXPECT_NE(gpSyncTypeList->Find(u"taches"), gpSyncTypeList->Find(u"Contacts"));

    EXPECT_TRUE(Session(u"taches").SetData(Stream().ExecuteEnd().bytes()));
    EXPECT_FALSE(Session(u"Agenda").SetData(Stream().ExecuteEnd().bytes()));
    /* A name without its terminator within 100 characters names no type. */
    SyncRequest r = contacts.Request(TRUE, SYNC_CODE_DATA, nullptr, 0);
    for (WCHAR &c : r.szObjType)
        c = u'C';
    EXPECT_FALSE(bSyncData(&r));
    // A name without a place for the handler is refused, unlike the call with both pointers null,
    // which releases the list.
    EXPECT_FALSE(bSyncInitObjType(u"Contacts", nullptr, 0));
}

TEST_F(SyncObjectTypeTest, RegistryGivesThePaths)
{
    SetValue(u"Contacts", u"Analyse", u"\\Data\\Old.wdd");
    SetValue(u"Contacts", u"RepFicPocket", u"\\Data");
    SetValue(u"Agenda", u"Analyse", u"\\Data\\Old.wdd");
    SetValue(u"Agenda", u"AnalysePocket", u"\\Data\\Pocket.wdd");
    SetValue(u"Agenda", u"RepFicPocket", u"\\Data\\");
    // These 261 characters are refused and Analyse gives the path instead, while the 260
    // characters of RepFicPocket below are accepted and still get their backslash.
    std::u16string tooLong(261, u'x');
    SetValue(u"Long", u"AnalysePocket", tooLong.c_str());
    SetValue(u"Long", u"Analyse", u"\\Data\\Short.wdd");
    SetValue(u"Long", u"RepFicPocket", std::u16string(260, u'd').c_str());
    {
        HKEY h = nullptr;
        DWORD dw = 0;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                  u"Windows CE Services\\Synchronization\\Objects\\Binary\\SYNC_ZP", 0, nullptr, 0, 0,
                                  nullptr, &h, &dw),
                  ERROR_SUCCESS);
        // A number stored where text is expected must leave the path empty, not be read as
        // characters.
        DWORD dwValue = 7;
        ASSERT_EQ(RegSetValueExW(h, u"AnalysePocket", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dwValue), 4),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }
    struct {
        const char16_t *pszType;
        std::u16string analysis;
        std::u16string data;
    } kaCases[] = {
        {u"Contacts", u"\\Data\\Old.wdd", u"\\Data\\"},
        {u"Agenda", u"\\Data\\Pocket.wdd", u"\\Data\\"},
        {u"Long", u"\\Data\\Short.wdd", std::u16string(260, u'd') + u"\\"},
        {u"Binary", u"", u""},
        {u"Nothing", u"", u""},
        {u"Bad\\Name", u"", u""},
    };
    // AnalysePocket wins over Analyse, and the data directory ends in exactly one backslash
    // whether or not the setting had one. A type without usable settings is still created, with
    // empty paths.
    for (const auto &c : kaCases) {
        CXSyncObjectType *pType = Type(c.pszType);
        ASSERT_NE(pType, nullptr);
        EXPECT_EQ(std::u16string(pType->m_analysisPath.Text()), c.analysis) << Narrow(c.pszType);
        EXPECT_EQ(std::u16string(pType->m_dataDirectory.Text()), c.data) << Narrow(c.pszType);
    }
}

TEST_F(SyncObjectTypeTest, OpenAndCloseGoThroughTheContext)
{
    SetValue(u"Contacts", u"AnalysePocket", u"\\Data\\Contacts.txt");
    SetValue(u"Contacts", u"RepFicPocket", u"\\Data");
    ASSERT_NE(Type(u"Contacts"), nullptr);
    Session s(u"Contacts");
    EXPECT_TRUE(s.Control(SYNC_CONTROL_OPEN));
    EXPECT_EQ(Hex(s.Status()), "01 00 00 00");
    // A second open keeps the context: one creation in all, and just calls 102 and 126 are made
    // again with the same paths.
    EXPECT_TRUE(s.Control(SYNC_CONTROL_OPEN));
    EXPECT_EQ(m_vm.state.nCreated, 1);
    EXPECT_EQ(Calls(m_vm.state),
              "create 72 7 7667806 1 ZPContextExtended 427;102 \\Data\\Contacts.txt 0;126 ? \\Data\\;"
              "102 \\Data\\Contacts.txt 0;126 ? \\Data\\;");
    m_vm.state.calls.clear();
    EXPECT_TRUE(s.Control(SYNC_CONTROL_CLOSE));
    EXPECT_EQ(Calls(m_vm.state), "58 0;6;");
    EXPECT_EQ(m_vm.state.nLive, 0);
    EXPECT_EQ(gpSyncTypeList->Find(u"Contacts")->m_pFactory, nullptr);
    /* The close reset the handler: the status is a failure without text. */
    EXPECT_EQ(Hex(s.Status()), "FF FF FF FF");
}

TEST_F(SyncObjectTypeTest, StatusCarriesTheOpenFailure)
{
    ASSERT_NE(Type(u"Contacts"), nullptr);
    Session s(u"Contacts");
    // A failed open still answers TRUE to the control request; the failure shows in the status
    // that follows.
    m_vm.state.nOpenAnswer = 0;
    m_vm.state.message = u"No analysis";
    m_vm.state.details = u"line 3";
    EXPECT_TRUE(s.Control(SYNC_CONTROL_OPEN));
    Bytes status = s.Status();
    // 11 characters, the line break and 6 more make 19, with the terminator 20, so the status is 4
    // + 20 * 2 = 44 bytes.
    ASSERT_EQ(status.size(), 4u + (std::u16string(u"No analysis\r\nline 3").size() + 1) * 2);
    EXPECT_EQ(Hex(Bytes(status.begin(), status.begin() + 4)), "FF FF FF FF");
    EXPECT_EQ(StatusText(status), std::u16string(u"No analysis\r\nline 3") + u'\0');
    /* Without details: the message alone. */
    m_vm.state.details.clear();
    EXPECT_TRUE(s.Control(SYNC_CONTROL_OPEN));
    EXPECT_EQ(StatusText(s.Status()), std::u16string(u"No analysis") + u'\0');
    /* A buffer too small for the answer: FALSE, nothing written, the size needed. */
    BOOL bResult = TRUE;
    DWORD cbAnswer = 0;
    EXPECT_TRUE(s.Status(10, &bResult, &cbAnswer).empty());
    EXPECT_FALSE(bResult);
    // The size needed is 4 bytes of result and 12 units for "No analysis" with its terminator: 28,
    // more than the 10 offered.
    EXPECT_EQ(cbAnswer, 4u + 12u * 2);
    /* A refused data-directory setting reports the same way. */
    m_vm.state.nOpenAnswer = 1;
    m_vm.state.nDataDirectoryAnswer = 0;
    m_vm.state.message = u"No directory";
    EXPECT_TRUE(s.Control(SYNC_CONTROL_OPEN));
    EXPECT_EQ(StatusText(s.Status()), std::u16string(u"No directory") + u'\0');
    /* Without a factory: the failure alone. */
    m_vm.SetNoFactory();
    // The close comes first because it drops the factory the type holds; the next open then has to
    // ask for one and gets none.
    EXPECT_TRUE(s.Control(SYNC_CONTROL_CLOSE));
    EXPECT_TRUE(s.Control(SYNC_CONTROL_OPEN));
    EXPECT_EQ(Hex(s.Status()), "FF FF FF FF");
}

TEST_F(SyncObjectTypeTest, ControlRequestsAreChecked)
{
    ASSERT_NE(Type(u"Contacts"), nullptr);
    Session s(u"Contacts");
    ASSERT_TRUE(s.Control(SYNC_CONTROL_OPEN));
    ASSERT_TRUE(s.SetData(Stream().Select(7, 1).ExecuteEnd().bytes()));
    /* Short or null requests change nothing: still open, the stream still there. */
    uint8_t ab[4] = {1, 0, 0, 0};
    // A command takes 4 bytes. One request is a byte short, the next has the right length but no
    // data.
    SyncRequest r = s.Request(TRUE, SYNC_CODE_CONTROL, ab, 3);
    EXPECT_FALSE(bSyncData(&r));
    r = s.Request(TRUE, SYNC_CODE_CONTROL, nullptr, 4);
    EXPECT_FALSE(bSyncData(&r));
    EXPECT_EQ(Hex(s.Status()), "01 00 00 00");
    /* Other codes are accepted and ignored. */
    r = s.Request(TRUE, 7, ab, 4);
    EXPECT_TRUE(bSyncData(&r));
    r = s.Request(FALSE, 7, ab, 4);
    EXPECT_TRUE(bSyncData(&r));
    // The stream set before the refused requests still runs here: first word 0, then its parameter
    // 1.
    EXPECT_EQ(Hex(s.Packet()), "00 00 01 00 00 00");
    /* An unknown command resets, then answers FALSE. */
    ASSERT_TRUE(s.SetData(Stream().Select(7, 1).ExecuteEnd().bytes()));
    EXPECT_FALSE(s.Control(9));
    EXPECT_EQ(Hex(s.Status()), "FF FF FF FF");
    // The bare first word shows that the reset also threw away the stream set just before.
    EXPECT_EQ(Hex(s.Packet()), "00 00");
}

TEST_F(SyncObjectTypeTest, ReleasingTheListClosesAnOpenDatabase)
{
    ASSERT_NE(Type(u"Contacts"), nullptr);
    // The Session is gone after this statement, yet the database stays open, since the type in the
    // list holds the context.
    ASSERT_TRUE(Session(u"Contacts").Control(SYNC_CONTROL_OPEN));
    m_vm.state.calls.clear();
    EXPECT_TRUE(bSyncInitObjType(nullptr, nullptr, 0));
    EXPECT_EQ(gpSyncTypeList, nullptr);
    EXPECT_EQ(Calls(m_vm.state), "58 0;6;");
    EXPECT_EQ(m_vm.state.nLive, 0);
}

TEST_F(SyncObjectTypeTest, ObjectHandlerChecksArgumentsAndMakesNoPackets)
{
    CXReplObjHandler *p = new CXReplObjHandler(nullptr);
    // Starts as a non-null value, so the null found afterwards proves that a refused query clears
    // it.
    void *pOut = &pOut;
    EXPECT_EQ(p->QueryInterface(IID_IUnknown, &pOut), E_NOINTERFACE);
    EXPECT_EQ(pOut, nullptr);
    EXPECT_EQ(p->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);

    // The second member picks the place: 0 is kept as the write setup, 1 as the read setup. The
    // handler stores the addresses and makes no copy, so both structures must outlive its use of
    // them.
    STReplSetup write = {sizeof(STReplSetup), 0}, read = {sizeof(STReplSetup), 1};
    EXPECT_EQ(p->Setup(&write), S_OK);
    EXPECT_EQ(p->Setup(&read), S_OK);
    EXPECT_EQ(p->m_pWriteSetup, &write);
    EXPECT_EQ(p->m_pReadSetup, &read);
    EXPECT_EQ(p->Setup(nullptr), E_INVALIDARG);
    EXPECT_EQ(p->Reset(&write), S_OK);
    EXPECT_EQ(p->Reset(nullptr), E_INVALIDARG);
    EXPECT_EQ(p->DeleteObj(&write), S_OK);
    EXPECT_EQ(p->DeleteObj(nullptr), E_INVALIDARG);
    EXPECT_EQ(p->SetPacket("x", 1), S_OK);
    EXPECT_EQ(p->SetPacket(nullptr, 1), E_INVALIDARG);

    // Both outputs start with other values to show that GetPacket clears them even though it
    // fails.
    const void *pData = "x";
    DWORD cb = 5;
    EXPECT_EQ(p->GetPacket(&pData, &cb, 100), E_UNEXPECTED);
    EXPECT_EQ(pData, nullptr);
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(p->GetPacket(nullptr, &cb, 100), E_INVALIDARG);
    EXPECT_EQ(p->GetPacket(&pData, nullptr, 100), E_INVALIDARG);

    EXPECT_EQ(p->AddRef(), 2u);
    EXPECT_EQ(p->Release(), 1u);
    EXPECT_EQ(p->Release(), 0u); /* destroyed: the sanitizer build sees a leak or a double free */
}

TEST(SyncBindingTest, BindRefusesWhatIsNotAMachine)
{
    EXPECT_EQ(BindVreApi(nullptr, 0, nullptr, u"\\Windows\\kp180vm.dll", 0), 2);
    // The running program is a real module but no machine, so it gets answer 1 where a null module
    // gets 2. The version still at 0 shows that nothing was bound.
    HMODULE hSelf = GetModuleHandleW(nullptr);
    ASSERT_NE(hSelf, nullptr);
    EXPECT_EQ(BindVreApi(hSelf, 0, nullptr, u"\\Windows\\kp180vm.dll", 0), 1);
    EXPECT_EQ(gstVreApi.dwVersion, 0u);
    IXLibShop *pShop = reinterpret_cast<IXLibShop *>(1);
    EXPECT_EQ(GetVreLibShop(&pShop), 9);
    EXPECT_EQ(CallVmInitDll(hSelf, hSelf, 4), FALSE);
}
