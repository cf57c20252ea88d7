/*
 * A distribution list's members expanded to their display names: short entries skipped, an
 * entry that does not open leaves the session's error in state 2, nested lists expand in place,
 * and lists that hold themselves, directly or through another list, end.
 */
#include "MessFixture.h"
#include "MessagingSession.h"
#include "NamedProps.h"

#include "PathSplit.h"

namespace {

/* A message's identifier in the stand-in's layout, and a member entry for it. */
std::string IdHex(int nRow)
{
    char sz[40];
    std::snprintf(sz, sizeof sz, "000000004B504D05%016X", nRow);
    return sz;
}
std::string Member(int nRow) { return std::string(42, '0') + IdHex(nRow); }

std::string ListsFixture()
{
    /* Rows: store 1, inbox 2, contacts 3, then the messages in order from 4. */
    return "profile name=P\nstore name=S default=1\nnamed set=Address id=0x8055\n"
           "folder name=Inbox role=inbox\nfolder @contacts name=Contacts class=IPF.Contact role=contacts\n"
           "message @c1 class=IPM.Contact name=Ann\n"
           "message @c2 class=IPM.Contact name=Bob\n"
           "message @c3 class=IPM.Contact name=Cy\n"
           "message @l2 class=IPM.DistList name=Inner 0x80001102=" + Member(5) + "," + Member(6) + "\n" +
           "message @l1 class=IPM.DistList name=Outer 0x80001102=" + std::string(42, '0') + "," +
           std::string(42, '0') + "07," + Member(4) + "," + Member(7) + "," + Member(8) + "\n" +
           "message @l3 class=IPM.DistList name=Ring1 0x80001102=" + Member(4) + "," + Member(10) + "\n" +
           "message @l4 class=IPM.DistList name=Ring2 0x80001102=" + Member(5) + "," + Member(9) + "\n";
}

class ListMembersTest : public MessFixture {};

} // namespace

TEST_F(ListMembersTest, MembersExpandToNamesOnce)
{
    ASSERT_TRUE(Fixture(ListsFixture().c_str()));
    ASSERT_EQ(EntryIdOf("c1").size(), 16u);
    CXMessagingSession *p = new CXMessagingSession(0, &m_error);
    p->AddRef();
    ASSERT_EQ(p->Logon(), 1);
    ASSERT_EQ(p->SelectStore(), 1);
    ASSERT_EQ(p->ListView().EnsureFolder(), 1);

    struct Case {
        const char *pszList;
        std::vector<std::u16string> names;
        DWORD dwState; /* of the session's error afterwards */
    };
    const Case cases[] = {
        {"l2", {u"Bob", u"Cy"}, ERROR_STATE_CLEAR},
        {"l1", {u"Ann", u"Bob", u"Cy"}, 2}, /* 21 bytes skipped; a one-byte id does not open */
        {"l3", {u"Ann", u"Bob"}, ERROR_STATE_CLEAR},
        {"l4", {u"Bob", u"Ann"}, ERROR_STATE_CLEAR},
    };
    for (const Case &c : cases) {
        m_error.Reset();
        std::string id = EntryIdOf(c.pszList);
        IUnknown *pObject = nullptr;
        ASSERT_EQ(p->CurrentStore().OpenEntry(Binary(id), &IID_IMessage, nullptr, &pObject), 1);
        CXMapiProp list(static_cast<IMessage *>(pObject), &m_error);
        pObject->Release();
        ULONG ulMembers = ResolveNamedProperty(list, 0);
        ASSERT_EQ(ulMembers, 0x80000000u);
        ASSERT_EQ(list.GetProp(ulMembers | PT_MV_BINARY), 1);
        CXStringHandleArray names;
        names.AppendText(u"kept");
        int nCount = 0;
        SBinary self = Binary(id);
        p->ExpandListMembers(*list.Value(0), names, &nCount, &self);
        ASSERT_EQ(names.GetCount(), static_cast<int>(c.names.size()) + 1) << c.pszList;
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(std::u16string(names.ElementAt(static_cast<int>(i) + 1)->pszGet()), c.names[i]) << c.pszList;
        EXPECT_EQ(nCount, static_cast<int>(c.names.size())) << c.pszList;
        EXPECT_EQ(m_error.GetState(), c.dwState) << c.pszList;
        list.FreeValues();
    }

    /* Another type, or an error value, does nothing. */
    SPropValue error{};
    error.ulPropTag = PROP_TAG(PT_ERROR, 0x8000);
    CXStringHandleArray names;
    int nCount = 0;
    p->ExpandListMembers(error, names, &nCount);
    EXPECT_EQ(names.GetCount(), 0);
    p->Close();
    p->Release();
}
