/*
 * The CEMAPI holders against the stand-in: what a non-strict read leaves out of its request,
 * the one error path with the failing object's own text, streams on properties, and the
 * container operations nothing in the component calls yet.
 */
#include "MapiTable.h"
#include "MessFixture.h"

namespace {

// Each test starts from the standard fixture with a raw session of its own, and the holders it
// builds report into m_error.
class MapiAccessTest : public MessFixture {
protected:
    void SetUp() override
    {
        MessFixture::SetUp();
        ASSERT_TRUE(Fixture(kMessStandardFixture));
        m_pSession = RawLogon();
        ASSERT_NE(m_pSession, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after an assertion in SetUp has stopped it, when there may be no
        // session yet. The session goes before the base class takes down what it was opened on.
        if (m_pSession)
            m_pSession->Release();
        MessFixture::TearDown();
    }
    IMAPISession *m_pSession = nullptr;
};

} // namespace

TEST_F(MapiAccessTest, UnresolvedNamedTagLeavesOnlyANonStrictRequest)
{
    IUnknown *pObject = OpenLabel(m_pSession, "m1");
    ASSERT_NE(pObject, nullptr);
    // The test's own reference is dropped straight after the holder is built, so everything below
    // relies on the holder keeping the message alive by itself.
    CXMapiProp holder(static_cast<IMessage *>(pObject), &m_error);
    pObject->Release();

    // The unresolved tag stands in the middle on purpose: once it is left out, the body moves from
    // position 2 of the request to position 1 of the answer, and a caller must count by the
    // shortened list.
    SizedSPropTagArray(3, tags) = {3, {PR_SUBJECT_W, MAPI_UNRESOLVED_TAG, PR_BODY_W}};
    ASSERT_EQ(holder.GetProps(reinterpret_cast<SPropTagArray *>(&tags), FALSE), 1); /* the body is missing */
    EXPECT_EQ(Calls("IMessage::GetProps").back(), "IMessage::GetProps({0037001F 1000001F}, 0x80000000)");
    ASSERT_EQ(holder.Count(), 2u);
    EXPECT_EQ(std::u16string(holder.Text(0)), u"First");
    EXPECT_EQ(holder.Text(1), nullptr);
    // A missing property still takes up an entry, whose tag has the type PT_ERROR. Text(1) is
    // therefore null while Value(1) is not, and only Value(2) lies past the end.
    EXPECT_EQ(PROP_TYPE(holder.Value(1)->ulPropTag), PT_ERROR);
    EXPECT_EQ(holder.Value(2), nullptr);
    CXSharedString s;
    EXPECT_EQ(holder.Binary(1, s), 0);
    EXPECT_EQ(m_error.GetState(), ERROR_STATE_CLEAR);

    SizedSPropTagArray(2, strict) = {2, {PR_SUBJECT_W, MAPI_UNRESOLVED_TAG}};
    EXPECT_EQ(holder.GetProps(reinterpret_cast<SPropTagArray *>(&strict), TRUE), 0); /* warnings fail it */
    // A strict request goes out unshortened, so the unresolved tag makes the object answer with a
    // warning. The holder treats that as a failure and keeps none of the values, not even the
    // subject that was found.
    EXPECT_EQ(Calls("IMessage::GetProps").back(), "IMessage::GetProps({0037001F FFFF0000}, 0x80000000)");
    EXPECT_EQ(holder.Count(), 0u);
    EXPECT_EQ(m_error.GetErrorId(), 520034u);
    EXPECT_EQ(m_error.GetSystemCode(), static_cast<DWORD>(MAPI_W_ERRORS_RETURNED));
}

TEST_F(MapiAccessTest, FailingSetPropsCarriesTheObjectsOwnText)
{
    IUnknown *pObject = OpenLabel(m_pSession, "m1");
    ASSERT_NE(pObject, nullptr);
    CXMapiProp holder(static_cast<IMessage *>(pObject), &m_error);
    pObject->Release();
    SPropValue value{};
    value.ulPropTag = PR_SUBJECT_W;
    value.Value.lpszW = const_cast<WCHAR *>(u"Changed");

    // The failure is scripted for the next SetProps only, with a text for the object to report.
    // The component's message carries the result code, and the object's text ends up apart from it
    // as the system text.
    m_mapi.FailCall("IMessage::SetProps", 1, MAPI_E_NO_ACCESS, u"The message is read-only.", 0);
    EXPECT_EQ(holder.SetProps(1, &value, nullptr), 0);
    EXPECT_EQ(m_error.GetErrorId(), 520034u);
    EXPECT_EQ(std::u16string(m_error.GetMessageText()), u"A messaging call failed (result 0x80070005).");
    EXPECT_EQ(std::u16string(m_error.GetSystemText()), u"The message is read-only.");
    EXPECT_EQ(m_error.GetSystemCode(), static_cast<DWORD>(MAPI_E_NO_ACCESS));

    /* Without a text of its own, the result's system text stands. */
    m_error.Reset();
    m_mapi.FailCall("IMessage::SetProps", 1, E_ACCESSDENIED, nullptr, 0);
    EXPECT_EQ(holder.SetProps(1, &value, nullptr), 0);
    EXPECT_EQ(m_error.GetSystemCode(), static_cast<DWORD>(E_ACCESSDENIED));
    EXPECT_NE(std::u16string(m_error.GetSystemText()), u"The message is read-only.");

    m_error.Reset();
    // With no failure scripted the same value is accepted, which shows that the two refusals left
    // the holder usable.
    ASSERT_EQ(holder.SetProps(1, &value, nullptr), 1);
    // KEEP_OPEN_READWRITE lets the message be read again after the save.
    ASSERT_EQ(holder.Save(KEEP_OPEN_READWRITE), 1);
    ASSERT_EQ(holder.GetProp(PR_SUBJECT_W), 1);
    EXPECT_EQ(std::u16string(holder.Text(0)), u"Changed");
}

TEST_F(MapiAccessTest, OpenPropertyGivesAStreamOnText)
{
    IUnknown *pObject = OpenLabel(m_pSession, "m2");
    ASSERT_NE(pObject, nullptr);
    CXMapiProp holder(static_cast<IMessage *>(pObject), &m_error);
    pObject->Release();
    IUnknown *pStream = nullptr;
    ASSERT_EQ(holder.OpenProperty(PR_SUBJECT_W, IID_IStream, 0, &pStream), 1);
    char16_t buffer[16] = {};
    ULONG cbRead = 0;
    ASSERT_EQ(static_cast<IStream *>(pStream)->Read(buffer, sizeof buffer, &cbRead), S_OK);
    // Read counts bytes: the six UTF-16 units of "Second" make 12, without a terminator. The
    // zeroed buffer supplies the one the comparison needs.
    EXPECT_EQ(cbRead, 12u);
    EXPECT_EQ(std::u16string(buffer), u"Second");
    pStream->Release();

    EXPECT_EQ(holder.OpenProperty(PR_BODY_W, IID_IStream, 0, &pStream), 0);
    // pStream still held the address of the released stream before this call, so the check proves
    // that a failing call clears the output.
    EXPECT_EQ(pStream, nullptr);
    EXPECT_EQ(m_error.GetSystemCode(), static_cast<DWORD>(MAPI_E_NOT_FOUND));
}

TEST_F(MapiAccessTest, ContainersOpenAndDeleteMessages)
{
    IUnknown *pObject = OpenLabel(m_pSession, "inbox");
    ASSERT_NE(pObject, nullptr);
    CXMapiContainer folder(static_cast<IMAPIFolder *>(pObject), &m_error);
    pObject->Release();
    IMAPIFolder *pFolder = folder.Folder();
    ASSERT_NE(pFolder, nullptr);
    // Folder() hands out a reference that the caller has to release.
    pFolder->Release();

    std::string m1 = EntryIdOf("m1"), m2 = EntryIdOf("m2");
    IMessage *pMessage = folder.OpenMessage(Binary(m1));
    ASSERT_NE(pMessage, nullptr);
    pMessage->Release();
    // 0x10 is MAPI_BEST_ACCESS.
    EXPECT_EQ(Calls("IMAPIFolder::OpenEntry").back().find("ptr, 0x10)") != std::string::npos, true);

    ASSERT_EQ(folder.DeleteMessages(Binary(m1), 0), 1);
    EXPECT_EQ(folder.OpenMessage(Binary(m1)), nullptr);
    EXPECT_EQ(m_error.GetErrorId(), 520034u);
    m_error.Reset();
    /* Already gone: the store skips it and warns; this call deleted nothing, which is a
     * failure of the call. */
    EXPECT_EQ(folder.DeleteMessages(Binary(m1), 0), 0);
    EXPECT_EQ(m_error.GetErrorId(), 520034u);
    m_error.Reset();
    ASSERT_EQ(folder.DeleteMessage(Binary(m2)), 1);     /* the route nothing calls yet */
    // Two calls for m1 and one for m2: the refused deletion reached the folder too.
    EXPECT_EQ(Calls("IMAPIFolder::DeleteMessages").size(), 3u);

    // A holder without an object answers null or 0.
    CXMapiContainer empty(&m_error);
    EXPECT_EQ(empty.Folder(), nullptr);
    EXPECT_EQ(empty.DeleteMessages(Binary(m2), 0), 0);
}

TEST_F(MapiAccessTest, FailingContentsTableRaisesThroughTheErrorPath)
{
    IUnknown *pObject = OpenLabel(m_pSession, "inbox");
    ASSERT_NE(pObject, nullptr);
    CXMapiObject folder(static_cast<IMAPIFolder *>(pObject), &m_error);
    pObject->Release();
    CXMapiTable table(nullptr, 0, &m_error);
    m_mapi.FailCall("IMAPIFolder::GetContentsTable", 1, MAPI_E_NOT_ENOUGH_MEMORY, u"Out of table space", 0);
    EXPECT_EQ(folder.GetContentsTable(table), 0);
    EXPECT_EQ(table.Table(), nullptr);
    EXPECT_EQ(std::u16string(m_error.GetSystemText()), u"Out of table space");
    // The script covered the first call only, so the same empty table holder can now be filled.
    ASSERT_EQ(folder.GetContentsTable(table), 1);
    EXPECT_EQ(table.Flags() & 1, 1u);
}
