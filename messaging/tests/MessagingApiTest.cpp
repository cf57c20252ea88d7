/*
 * The messaging interface object driven slot by slot, as the virtual machine drives it: its
 * constants, CEMAPI's start, opening, registering and closing sessions with their identifiers,
 * the three error patterns, the slots waiting for their families, and the life of CEMAPI
 * across two objects.
 */
#include "MessFixture.h"
#include "MessagingApi.h"

#include <set>

namespace {

class MessagingApiTest : public MessFixture {
protected:
    void SetUp() override
    {
        MessFixture::SetUp();
        ASSERT_TRUE(Fixture(kMessStandardFixture));
        m_pApi = CXMessagingApi::Create();
        ASSERT_NE(m_pApi, nullptr);
        Api()->AddRef();
    }
    void TearDown() override
    {
        if (m_pApi)
            Api()->Release();
        MessFixture::TearDown();
    }
    /* The object as the machine sees it: its table of 87 slots. */
    IXMessagingApi *Api() { return m_pApi; }

    CXMessagingApi *m_pApi = nullptr;
    CXError m_caller{&gstComponentDesc};
};

} // namespace

TEST_F(MessagingApiTest, ConstantSlotsAndCemapiStartsOnce)
{
    EXPECT_EQ(Api()->Slot0(), 4u);
    EXPECT_EQ(Api()->Slot1(), 4u);
    EXPECT_EQ(Api()->ComponentNumber(), 52u);
    Api()->Slot3();
    Api()->Slot85();
    EXPECT_EQ(Api()->OwnError()->GetState(), ERROR_STATE_CLEAR);
    EXPECT_EQ(Api()->InitMapi(&m_caller), 1);
    EXPECT_EQ(Api()->InitMapi(&m_caller), 1);
    EXPECT_EQ(Calls("MAPIInitialize").size(), 1u);
}

TEST_F(MessagingApiTest, OpenedSessionIsReachedByItsIdentifierOnly)
{
    INT_PTR nId = Api()->OpenSession(u"", 0, &m_caller);
    ASSERT_NE(nId, 0);
    ASSERT_NE(nId, -1);
    EXPECT_EQ(nId, static_cast<INT_PTR>(static_cast<int>(nId))); /* a 32-bit value */
    EXPECT_EQ(m_pApi->SessionCount(), 1);
    /* Its send slot reaches the session, which refuses a missing record without an error of
     * an unknown session. */
    EXPECT_EQ(Api()->SendMessage(static_cast<int>(nId), nullptr, &m_caller), 0);
    EXPECT_NE(m_caller.GetErrorId(), 520058u);
    m_caller.Reset();
    EXPECT_EQ(Api()->SendMessage(static_cast<int>(nId) + 1, nullptr, &m_caller), 0);
    EXPECT_EQ(m_caller.GetErrorId(), 520058u);
    INT_PTR nOther = Api()->OpenSession(u"Main", 2, &m_caller);
    EXPECT_NE(nOther, 0);
    EXPECT_NE(nOther, nId);
    EXPECT_EQ(std::u16string(Api()->ProfileName(static_cast<int>(nId))), u"Outlook");
}

TEST_F(MessagingApiTest, CallerIdentifiersMayRepeatAndCloseEarliestFirst)
{
    ASSERT_EQ(Api()->OpenSessionAs(5, u"", 0, &m_caller), 1);
    ASSERT_EQ(Api()->OpenSessionAs(5, u"Main", 0, &m_caller), 1);
    ASSERT_EQ(m_pApi->SessionCount(), 2);
    CXMessagingSession *pLater = m_pApi->SessionAt(1);
    EXPECT_EQ(Api()->CloseSession(5, &m_caller), 1);
    ASSERT_EQ(m_pApi->SessionCount(), 1);
    EXPECT_EQ(m_pApi->SessionAt(0), pLater);
    EXPECT_EQ(Api()->CloseSession(5, &m_caller), 1);
    EXPECT_EQ(m_pApi->SessionCount(), 0);
    EXPECT_EQ(Api()->CloseSession(5, &m_caller), 0);
    EXPECT_EQ(m_caller.GetErrorId(), 520058u);
}

TEST_F(MessagingApiTest, FailedOpeningsReportToTheCaller)
{
    m_mapi.FailCall("MAPILogonEx", 1, MAPI_E_LOGON_FAILED, nullptr, 0);
    EXPECT_EQ(Api()->OpenSession(u"", 0, &m_caller), 0);
    EXPECT_EQ(m_caller.GetErrorId(), 520045u);
    EXPECT_EQ(m_pApi->SessionCount(), 0);
    m_caller.Reset();
    EXPECT_EQ(Api()->OpenSessionAs(3, u"Nobody", 0, &m_caller), 0);
    EXPECT_EQ(m_caller.GetErrorId(), 520172u);
    EXPECT_EQ(m_pApi->SessionCount(), 0);
}

TEST_F(MessagingApiTest, UnknownIdentifiersByPattern)
{
    DWORD dwOut = 0;
    /* S: 0, own error reset and left clear. */
    Api()->OwnError()->SetError(&gstComponentDesc, 520034u, 1u);
    EXPECT_EQ(Api()->ContactFirst(77, &dwOut), 0);
    EXPECT_EQ(Api()->ContactLast(77, &dwOut), 0);
    EXPECT_EQ(Api()->ContactNext(77, &dwOut), 0);
    EXPECT_EQ(Api()->ContactPrevious(77, &dwOut), 0);
    EXPECT_EQ(Api()->OwnError()->GetState(), ERROR_STATE_CLEAR);
    /* A: null and 520058 in the own error. */
    EXPECT_EQ(Api()->AccountName(77), nullptr);
    EXPECT_EQ(Api()->OwnError()->GetErrorId(), 520058u);
    Api()->OwnError()->Reset();
    EXPECT_EQ(Api()->ProfileName(77), nullptr);
    EXPECT_EQ(Api()->OwnError()->GetErrorId(), 520058u);
    /* Known without an account name: an empty text. */
    ASSERT_NE(Api()->RegisterSession(9, nullptr), 0);
    ASSERT_NE(Api()->AccountName(9), nullptr);
    EXPECT_EQ(std::u16string(Api()->AccountName(9)), u"");
}

TEST_F(MessagingApiTest, RegisteredSessionLogsOnAtItsFirstLogonSlot)
{
    ASSERT_NE(Api()->RegisterSession(11, u"Main"), 0);
    EXPECT_TRUE(Calls("MAPILogonEx").empty());
    EXPECT_EQ(m_pApi->FindSession(11)->Mode(), 1u);
    EXPECT_EQ(Api()->LogonContacts(11, 0), 0);
    EXPECT_EQ(Calls("MAPILogonEx").size(), 1u);
    EXPECT_NE(m_pApi->FindSession(11)->MapiSession(), nullptr);
    EXPECT_EQ(Api()->LogonTasks(11, 0), 0); /* already logged on */
    EXPECT_EQ(Api()->LogonLists(11, 0), 0);
    EXPECT_EQ(Api()->LogonAppointments(11, 0), 0);
    EXPECT_EQ(Calls("MAPILogonEx").size(), 1u);
    EXPECT_EQ(std::u16string(Api()->AccountName(11)), u"Main");
}

TEST_F(MessagingApiTest, SlotsFindTheirSessionByTheirPattern)
{
    INT_PTR nId = Api()->OpenSession(u"", 0, &m_caller);
    ASSERT_NE(nId, 0);
    const int n = static_cast<int>(nId);
    m_mapi.ClearCallLog();
    struct Case {
        const char *pszSlot;
        int (*pfn)(IXMessagingApi *, int, CXError *);
        char cPattern; /* E, S or A */
    };
    const Case cases[] = {
        {"13", [](IXMessagingApi *a, int id, CXError *e) { return a->SendMessage(id, nullptr, e); }, 'E'},
        {"14", [](IXMessagingApi *a, int id, CXError *e) { return a->DeleteCurrentMessage(id, e); }, 'E'},
        {"15", [](IXMessagingApi *a, int, CXError *e) { return a->SaveAttachmentToFile(nullptr, u"a", u"b", 0, e); }, 'E'},
        {"16", [](IXMessagingApi *a, int id, CXError *) { DWORD d; return a->ContactFirst(id, &d); }, 'S'},
        {"21", [](IXMessagingApi *a, int id, CXError *) { return a->ContactSearch(id, u"x", 1, u"y", 2, 0, nullptr); }, 'S'},
        {"22", [](IXMessagingApi *a, int id, CXError *) { return a->ContactDelete(id, 0); }, 'S'},
        {"24", [](IXMessagingApi *a, int id, CXError *) { return a->ContactWrite(id, nullptr); }, 'S'},
        {"25", [](IXMessagingApi *a, int id, CXError *) { return a->ListFirst(id, nullptr); }, 'S'},
        {"30", [](IXMessagingApi *a, int id, CXError *) { return a->ListWrite(id, nullptr); }, 'S'},
        {"31", [](IXMessagingApi *a, int id, CXError *) { return a->ListDelete(id, 0); }, 'S'},
        {"32", [](IXMessagingApi *a, int id, CXError *) { return a->AppointmentFirst(id, nullptr); }, 'S'},
        {"36", [](IXMessagingApi *a, int id, CXError *) { return a->AppointmentDelete(id, 0); }, 'S'},
        {"38", [](IXMessagingApi *a, int id, CXError *) { return a->AppointmentWrite(id, nullptr); }, 'S'},
        {"39", [](IXMessagingApi *a, int id, CXError *) { return a->TaskFirst(id, nullptr); }, 'S'},
        {"43", [](IXMessagingApi *a, int id, CXError *) { return a->TaskDelete(id, 0); }, 'S'},
        {"45", [](IXMessagingApi *a, int id, CXError *) { return a->TaskWrite(id, nullptr); }, 'S'},
        {"46", [](IXMessagingApi *a, int id, CXError *) { return a->SelectFolder(id, u"\\Inbox"); }, 'A'},
        {"47", [](IXMessagingApi *a, int id, CXError *) { return a->ListFolders(id, nullptr, 0); }, 'A'},
        {"48", [](IXMessagingApi *a, int id, CXError *) { return a->CreateFolderPath(id, u"\\X"); }, 'A'},
        {"49", [](IXMessagingApi *a, int id, CXError *) { return a->DeleteFolder(id, u"\\X", 0); }, 'A'},
        {"50", [](IXMessagingApi *a, int id, CXError *) { return a->CurrentFolderPath(id, nullptr); }, 'A'},
        {"51", [](IXMessagingApi *a, int id, CXError *) { DWORD d; return a->CountMessages(id, &d); }, 'A'},
        {"52", [](IXMessagingApi *a, int id, CXError *) { return a->DeleteMessageById(id, u"00", 0); }, 'A'},
        {"53", [](IXMessagingApi *a, int id, CXError *) { return a->SendReceive(id); }, 'A'},
        {"55", [](IXMessagingApi *a, int id, CXError *) { return a->ContactById(id, u"00", nullptr); }, 'A'},
        {"56", [](IXMessagingApi *a, int id, CXError *) { return a->ListById(id, u"00", nullptr); }, 'A'},
        {"57", [](IXMessagingApi *a, int id, CXError *) { return a->AppointmentById(id, u"00", nullptr); }, 'A'},
        {"58", [](IXMessagingApi *a, int id, CXError *) { return a->TaskById(id, u"00", nullptr); }, 'A'},
        {"59", [](IXMessagingApi *a, int, CXError *e) { return a->SaveAttachmentToBuffer(nullptr, u"a", nullptr, 0, e); }, 'E'},
        {"60", [](IXMessagingApi *a, int id, CXError *) { return a->MessageIds(id, nullptr, 0); }, 'A'},
        {"61", [](IXMessagingApi *a, int id, CXError *) { return a->SetReadState(id, u"00", 1); }, 'A'},
        {"63", [](IXMessagingApi *a, int id, CXError *e) { return a->FirstMessageFull(id, 0, nullptr, 0, e); }, 'E'},
        {"64", [](IXMessagingApi *a, int id, CXError *e) { return a->NextMessageFull(id, 0, nullptr, 0, e); }, 'E'},
        {"65", [](IXMessagingApi *a, int id, CXError *) { return a->LastMessageHeaders(id, 0, nullptr, 0); }, 'A'},
        {"66", [](IXMessagingApi *a, int id, CXError *) { return a->PreviousMessageHeaders(id, 0, nullptr, 0); }, 'A'},
        {"67", [](IXMessagingApi *a, int id, CXError *) { return a->FirstMessageHeaders(id, 0, nullptr, 0); }, 'A'},
        {"68", [](IXMessagingApi *a, int id, CXError *) { return a->NextMessageHeaders(id, 0, nullptr, 0); }, 'A'},
        {"69", [](IXMessagingApi *a, int id, CXError *) { return a->PreviousMessageFull(id, 0, nullptr, 0); }, 'A'},
        {"70", [](IXMessagingApi *a, int id, CXError *) { return a->LastMessageFull(id, 0, nullptr, 0); }, 'A'},
        {"71", [](IXMessagingApi *a, int id, CXError *) { return a->MessageByIdHeaders(id, u"00", nullptr, 0); }, 'A'},
        {"72", [](IXMessagingApi *a, int id, CXError *) { return a->MessageByIdFull(id, u"00", nullptr, 0); }, 'A'},
        {"73", [](IXMessagingApi *a, int id, CXError *) { return a->SearchFirstMessage(id, 1, u"abc", 0, nullptr, 0); }, 'A'},
    };
    for (const Case &c : cases) {
        CXError *pWhere = c.cPattern == 'E' ? &m_caller : Api()->OwnError();
        /* An unknown session: E and A say 520058, S says nothing. */
        m_caller.Reset();
        Api()->OwnError()->Reset();
        if (std::string(c.pszSlot) == "15" || std::string(c.pszSlot) == "59")
            continue; /* their session comes from the message record */
        EXPECT_EQ(c.pfn(Api(), n + 1, &m_caller), 0) << c.pszSlot;
        if (c.cPattern == 'S') {
            EXPECT_EQ(Api()->OwnError()->GetState(), ERROR_STATE_CLEAR) << c.pszSlot;
        } else {
            EXPECT_EQ(pWhere->GetErrorId(), 520058u) << c.pszSlot;
        }
    }
    /* No CEMAPI call was made. */
    EXPECT_EQ(Log(), "");
}

TEST_F(MessagingApiTest, DestroyingTheObjectClosesEverySessionFrontToBack)
{
    ASSERT_EQ(Api()->OpenSessionAs(1, u"", 0, &m_caller), 1);
    ASSERT_NE(Api()->RegisterSession(2, u""), 0); /* never logged on */
    ASSERT_EQ(Api()->OpenSessionAs(3, u"Main", 0, &m_caller), 1);
    m_mapi.ClearCallLog();
    Api()->Release();
    m_pApi = nullptr;
    EXPECT_EQ(Calls("IMAPISession::Logoff").size(), 2u);
    EXPECT_EQ(Calls("MAPIUninitialize").size(), 0u); /* the fixture still counts itself in */
}

TEST_F(MessagingApiTest, CemapiOutlivesTheFirstOfTwoObjects)
{
    CXMessagingApi *pSecond = CXMessagingApi::Create();
    ASSERT_NE(pSecond, nullptr);
    IXMessagingApi *pOther = pSecond;
    pOther->AddRef();
    INT_PTR nId = pOther->OpenSession(u"", 0, &m_caller);
    ASSERT_NE(nId, 0);
    Api()->Release(); /* the first object goes */
    m_pApi = nullptr;
    EXPECT_TRUE(bMapiReady());
    /* The survivor's session still works. */
    CXMessagingSession *pSession = pSecond->FindSession(static_cast<int>(nId));
    ASSERT_NE(pSession, nullptr);
    IMAPIFolder *pFolder = pSession->OpenDefaultFolder(u"IPF.Task");
    ASSERT_NE(pFolder, nullptr);
    pFolder->Release();
    EXPECT_EQ(Calls("MAPIUninitialize").size(), 0u);
    pOther->Release();
    /* The fixture's own count is the last; its TearDown finds the counts at zero. */
}

TEST_F(MessagingApiTest, DeleteSlotDestroysTheObjectAndItsSessions)
{
    IXMessagingApi *pApi = Api();
    ASSERT_EQ(Api()->OpenSessionAs(4, u"", 0, &m_caller), 1);
    EXPECT_EQ(pApi->Delete(1), pApi); /* the last reference was the fixture's: gone now */
    m_pApi = nullptr;
    EXPECT_EQ(Calls("IMAPISession::Logoff").size(), 1u);
}
