/*
 * Support routines the provider names, as the provider links them: the attributes of a path
 * that is not there (the error says which path and what was read, and the attributes read as
 * -1), and the conversion of code-page bytes into a shared text when there is nothing to
 * convert or nothing converts.
 */
#include "ByteString.h"
#include "Error.h"
#include "FileHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string S(const WCHAR *psz) { return psz ? std::u16string(psz) : std::u16string(); }

} // namespace

TEST(SyncSupportRoutinesTest, AttributesOfAMissingPathAreAnError)
{
    CXError error;
    DWORD dwAttributes = 0;
    EXPECT_FALSE(bGetFileAttributes(&dwAttributes, u"\\Nowhere\\missing.txt", &error));
    EXPECT_EQ(dwAttributes, 0xFFFFFFFFu);
    ASSERT_GE(error.GetMessageIdCount(), 1);
    EXPECT_EQ(error.GetMessageId(0), DWORD(MSG_FILE_ATTRIBUTES));
    UINT_PTR path = 0;
    ASSERT_TRUE(error.GetInfo(EIT_SRCFILE, &path));
    EXPECT_EQ(S(reinterpret_cast<const WCHAR *>(path)), u"\\Nowhere\\missing.txt");
    /* Without an error object the answer is the same and nothing else happens. */
    dwAttributes = 0;
    EXPECT_FALSE(bGetFileAttributes(&dwAttributes, u"\\Nowhere\\missing.txt", nullptr));
    EXPECT_EQ(dwAttributes, 0xFFFFFFFFu);
}

TEST(SyncSupportRoutinesTest, CodePageBytesThatGiveNoTextLeaveNoText)
{
    struct Case {
        const char *pszWhat;
        const char *pBytes;
        int n;
        DWORD dwFlags;
        int nExpected;
    };
    const Case kCases[] = {
        {"no bytes", nullptr, 0, 0, 0},
        {"an empty count", "abc", 0, 0, 0},
        {"a null text of any count", nullptr, 5, 0, 0},
        {"bytes that do not convert", "\xff\xfe", 2, MB_ERR_INVALID_CHARS, 105},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        CXSharedString s;
        EXPECT_EQ(CXByteString::AssignFromCodePage(s, c.pBytes, c.n, 0, CP_UTF8, c.dwFlags), c.nExpected);
        EXPECT_TRUE(s.bIsNull()) << "an empty handle";
    }
}
