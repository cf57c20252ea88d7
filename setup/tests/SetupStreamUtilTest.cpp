/*
 * The setup build's stream helpers: the retrying open on the test clock, the directory split
 * of a path and the packed MS-DOS date and time.
 */
#include "DeviceRootFixture.h"
#include "SetupStreamUtil.h"

#include <kpctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the retrying open and the path and date helpers against expected values. Files come from
// the fixture, while waits go to a test clock that records them. Each retry case opens, compares
// the error code, then drains the recorded waits, so no case sees those of the one before.
class StreamRetryTest : public DeviceRootFixture {
protected:
    void TearDown() override
    {
        KpCtl_ReleaseTestClock();
        DeviceRootFixture::TearDown();
    }

    std::vector<DWORD> Sleeps()
    {
        std::vector<DWORD> v(KpCtl_GetSleeps(nullptr, 0));
        KpCtl_GetSleeps(v.data(), v.size());
        KpCtl_ClearSleeps();
        return v;
    }
};

TEST_F(StreamRetryTest, RetriesWhileTheFileIsShared)
{
    Put("locked.txt", "x");
    // Share mode 0 makes each later open of the file fail with a sharing violation until this
    // handle is closed.
    HANDLE h = CreateFileW(u"\\locked.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    KpCtl_SetTestClock(1000, 1350481558);
    const struct {
        const char16_t *pszPath;
        BOOL bCountMode;
        // Number of attempts in count mode, otherwise a time limit in milliseconds. 2500 expects
        // three full waits of 1000: the last one passes the limit and is not cut to 500.
        DWORD n;
        std::vector<DWORD> sleeps; /* one fewer than the attempts */
    } kCases[] = {
        {u"\\locked.txt", TRUE, 1, {}},
        {u"\\locked.txt", TRUE, 3, {0, 0}},
        {u"\\locked.txt", FALSE, 2500, {1000, 1000, 1000}},
        {u"\\missing.txt", FALSE, 2500, {}}, /* error 2 is no reason to wait */
        {u"\\missing.txt", TRUE, 3, {}},
    };
    for (const auto &c : kCases) {
        IXStream s;
        EXPECT_FALSE(OpenWithRetrySetup(&s, c.pszPath, c.bCountMode, c.n, GENERIC_READ, OPEN_EXISTING, 0));
        EXPECT_EQ(s.GetError()->GetSystemCode(),
                  static_cast<DWORD>(c.pszPath[1] == u'l' ? ERROR_SHARING_VIOLATION : ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(Sleeps(), c.sleeps) << c.bCountMode << " " << c.n;
    }
    CloseHandle(h);
    IXStream s;
    EXPECT_TRUE(OpenWithRetrySetup(&s, u"\\locked.txt", FALSE, 2500, GENERIC_READ, OPEN_EXISTING, 0));
    EXPECT_TRUE(Sleeps().empty());
}

TEST(SetupStreamUtilTest, PathDirectoryAndDosDates)
{
    WCHAR szDir[MAX_PATH + 1], szFile[MAX_PATH + 1];
    AppendPathDirectory(u"\\Program Files\\App\\setup.inf", szDir, szFile);
    EXPECT_EQ(std::u16string(szDir), u"\\Program Files\\App\\");
    EXPECT_EQ(std::u16string(szFile), u"setup.inf");
    AppendPathDirectory(u"name", szDir, nullptr);
    EXPECT_EQ(std::u16string(szDir), u"");

    const STDateTimeFields fields = {2012, 10, 17, 13, 45, 58, 0};
    DWORD dw = 0;
    ASSERT_TRUE(DosDateTimeFromFields(&fields, &dw));
    // Date: (2012-1980)<<9 | 10<<5 | 17 = 0x4151. Time: 13<<11 | 45<<5 | 58/2 = 0x6DBD. Seconds
    // are held in units of two, so only an even value survives the trip back.
    EXPECT_EQ(dw, 0x41516DBDu);
    STDateTimeFields back = {};
    ASSERT_TRUE(FieldsFromDosDateTime(dw, &back));
    EXPECT_EQ(memcmp(&back, &fields, sizeof fields), 0);
}

} // namespace
