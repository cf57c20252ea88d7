/*
 * CeRunAppAtEvent: registrations kept in the device's table file, added once per program and
 * event, removed together by event 0 whatever the case of the path, and refused for a missing
 * program with the exact last error.
 */
#include "helpers/ChildProcess.h"

#include <kpctl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Every test gets an empty temporary directory as its device root, so the table starts empty and
// whatever the previous root holds stays out of it. The old root is kept in the fixture for
// TearDown to put back.
class RunAtEventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The returned length must be strictly below the buffer size, or the saved path would be
        // cut short and TearDown would restore the wrong root.
        ASSERT_LT(KpCtl_GetDeviceRoot(m_szOldRoot, sizeof m_szOldRoot), sizeof m_szOldRoot);
        m_root = kpt::MakeTempDir("kpt_runat");
        ASSERT_FALSE(m_root.empty());
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
    }
    void TearDown() override
    {
        // The old root comes back first, so the device root never points at a directory already
        // removed.
        KpCtl_SetDeviceRoot(m_szOldRoot);
        kpt::RemoveTree(m_root);
    }

    static std::u16string Table()
    {
        // The sizing call counts the terminator and the filling call does not: for "11\t\\A.exe\n"
        // they give 11 and 10. An empty table gives 1 and 0, so &text[0] is valid even then.
        std::u16string text(KpCtl_GetRunAtEvents(nullptr, 0), u'\0');
        EXPECT_EQ(KpCtl_GetRunAtEvents(&text[0], text.size()), text.size() - 1);
        text.resize(text.size() - 1);
        return text;
    }

    // Reads raw bytes, since the file holds UTF-8 (é is C3 A9) while Table() returns UTF-16. A
    // file that can't be opened reads as an empty string.
    std::string File() const
    {
        std::ifstream in(m_root + "/Windows/runatevent.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    char m_szOldRoot[4096] = {};
    std::string m_root;
};

TEST_F(RunAtEventTest, KeepsOneRegistrationPerProgramAndEvent)
{
    struct Row {
        const char16_t *pszProgram;
        LONG lEvent;
        const char16_t *pszTable; /* the whole table after the call */
    };
    // The rows build on each other, so their order matters. Row four gives a known program a
    // second event and gets its own line, spelled as passed; row five then drops both the 11 and
    // the 9 line. Removing an unregistered program still succeeds.
    const Row rows[] = {
        {u"\\Apps\\A.exe", NOTIFICATION_EVENT_WAKEUP, u"11\t\\Apps\\A.exe\n"},
        {u"\\Apps\\A.exe", NOTIFICATION_EVENT_WAKEUP, u"11\t\\Apps\\A.exe\n"},
        {u"\\Apps\\B.exe", NOTIFICATION_EVENT_SYNC_END, u"11\t\\Apps\\A.exe\n2\t\\Apps\\B.exe\n"},
        {u"\\APPS\\a.EXE", NOTIFICATION_EVENT_RS232_DETECTED,
         u"11\t\\Apps\\A.exe\n2\t\\Apps\\B.exe\n9\t\\APPS\\a.EXE\n"},
        {u"\\apps\\a.exe", NOTIFICATION_EVENT_NONE, u"2\t\\Apps\\B.exe\n"},
        {u"\\Apps\\Gone.exe", NOTIFICATION_EVENT_NONE, u"2\t\\Apps\\B.exe\n"},
        {u"\\Données\\C.exe", NOTIFICATION_EVENT_WAKEUP, u"2\t\\Apps\\B.exe\n11\t\\Données\\C.exe\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(row.pszProgram)) + " " + std::to_string(row.lEvent));
        SetLastError(0xdeadbeef);
        EXPECT_TRUE(CeRunAppAtEvent(row.pszProgram, row.lEvent));
        EXPECT_EQ(Table(), row.pszTable);
    }
    // The table is a file of the device: what another process would read.
    EXPECT_EQ(File(), "2\t\\Apps\\B.exe\n11\t\\Donn\xc3\xa9" "es\\C.exe\n");
    KpCtl_ClearRunAtEvents();
    EXPECT_EQ(Table(), u"");
}

TEST_F(RunAtEventTest, RefusesAMissingProgram)
{
    // One registration is in place beforehand, so a refused event 0 that wiped the table would
    // show up in the last check.
    ASSERT_TRUE(CeRunAppAtEvent(u"\\A.exe", NOTIFICATION_EVENT_WAKEUP));
    // The cast gives both list elements the same type, without which the braced list would not
    // compile.
    for (const char16_t *pszProgram : {static_cast<const char16_t *>(nullptr), u""}) {
        for (LONG lEvent : {NOTIFICATION_EVENT_NONE, NOTIFICATION_EVENT_WAKEUP}) {
            // A marker value, so the check below can't pass on an error left by the previous
            // round.
            SetLastError(0xdeadbeef);
            EXPECT_FALSE(CeRunAppAtEvent(pszProgram, lEvent));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
    }
    EXPECT_EQ(Table(), u"11\t\\A.exe\n") << "a refused call changes nothing";
}

} // namespace
