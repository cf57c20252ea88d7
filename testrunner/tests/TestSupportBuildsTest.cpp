/*
 * The support routines this library builds its own way, each against what makes it differ
 * from its namesake: errors keep their number without a row and append the row's message,
 * directory creation makes the first component after the root too, and the function table
 * answers 9 while no machine is bound.
 */
#include "FileFixture.h"
#include "FileHelpers.h"
#include "TestRunnerDesc.h"
#include "TestSupportBuilds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TestSupportBuildsTest : public FileFixture {};

void RaiseKeeping(CXError *pError, DWORD dwErrorId, ...)
{
    va_list args;
    va_start(args, dwErrorId);
    TestSetErrorV(pError, dwErrorId, args);
    va_end(args);
}

std::u16string Text(const WCHAR *psz) { return psz ? std::u16string(psz) : std::u16string(); }

TEST_F(TestSupportBuildsTest, ErrorsFollowTheComponentsTable)
{
    struct Case {
        DWORD dwError;
        DWORD dwState;
        int nMessageIds;
        DWORD dwMessage;
    } cases[] = {
        {540000, ERROR_STATE_SYSTEM, 1, 4983},
        {540001, ERROR_STATE_SYSTEM, 1, 5015},
        {540007, ERROR_STATE_ERROR, 1, 5610},
        {540008, ERROR_STATE_SYSTEM, 1, 5934},
        {540009, ERROR_STATE_SYSTEM, 1, 5935}, /* a run asked for while one is in progress */
        {549999, ERROR_STATE_SYSTEM, 0, 0},
        {520034, ERROR_STATE_SYSTEM, 0, 0}, /* another component's number */
    };
    for (const Case &c : cases) {
        CXError error(&gstComponentDesc);
        TestSetError(&error, c.dwError);
        EXPECT_EQ(error.GetState(), c.dwState) << c.dwError;
        EXPECT_EQ(error.GetErrorId(), c.dwError) << c.dwError; /* kept even without a row */
        EXPECT_EQ(error.GetComponentNumber(), 54u);
        ASSERT_EQ(error.GetMessageIdCount(), c.nMessageIds) << c.dwError;
        if (c.nMessageIds) {
            EXPECT_EQ(error.GetMessageId(0), c.dwMessage);
            EXPECT_FALSE(Text(error.GetMessageText()).empty());
        } else {
            const std::string id = std::to_string(c.dwError);
            EXPECT_NE(Text(error.GetDetailsText())
                          .find(u"##(CXError)-Pas de definition d'erreur dans gstErrorDef pour l'identifiant <" +
                                std::u16string(id.begin(), id.end()) + u">##"),
                      std::u16string::npos)
                << c.dwError;
        }
    }
}

TEST_F(TestSupportBuildsTest, ARowsMessageIsAppendedAfterWhatTheErrorHolds)
{
    CXError error(&gstComponentDesc);
    error.AppendMessage(u"earlier");
    RaiseKeeping(&error, 540002);
    const std::u16string text = Text(error.GetMessageText());
    ASSERT_NE(text.find(u"earlier"), std::u16string::npos);
    EXPECT_LT(text.find(u"earlier"), text.find(u"group")) << std::string(text.begin(), text.end());
}

TEST_F(TestSupportBuildsTest, DirectoryCreationMakesEveryMissingComponent)
{
    const std::u16string path = Dev(u"Results\\L\\deep");
    CXError error(&gstComponentDesc);
    ASSERT_TRUE(bTestCreateDirectories(path.c_str(), &error));
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(bTestCreateDirectories(path.c_str(), &error)); /* existing: counted as made */
    EXPECT_TRUE(bTestCreateDirectories((path + u"\\").c_str(), &error));

    /* Under an empty root: the first component after the root is made too. */
    const std::u16string top = u"\\kpt_i43_top";
    RemoveDirectoryW((top + u"\\Results\\L").c_str());
    RemoveDirectoryW((top + u"\\Results").c_str());
    RemoveDirectoryW(top.c_str());
    ASSERT_TRUE(bTestCreateDirectories((top + u"\\Results\\L").c_str(), &error));
    EXPECT_NE(GetFileAttributesW((top + u"\\Results\\L").c_str()), INVALID_FILE_ATTRIBUTES);
    RemoveDirectoryW((top + u"\\Results\\L").c_str());
    RemoveDirectoryW((top + u"\\Results").c_str());
    RemoveDirectoryW(top.c_str());
}

/* The attributes message takes the attributes first and the path second: its text names the
 * path, and formatting it reads the attributes as a number, never as a text. */
TEST_F(TestSupportBuildsTest, MissingAttributesNameThePath)
{
    const std::u16string path = Dev(u"missing.txt");
    CXError error(&gstComponentDesc);
    DWORD dwAttributes = 0;
    EXPECT_FALSE(bGetFileAttributes(&dwAttributes, path.c_str(), &error));
    EXPECT_EQ(dwAttributes, 0xFFFFFFFFu);
    ASSERT_GE(error.GetMessageIdCount(), 1);
    EXPECT_EQ(error.GetMessageId(0), DWORD(MSG_FILE_ATTRIBUTES));
    const std::u16string text = Text(error.GetMessageText());
    EXPECT_NE(text.find(path), std::u16string::npos) << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(u"FFFFFFFF"), std::u16string::npos);
}

TEST_F(TestSupportBuildsTest, DirectoryCreationUnderAFileFailsWith28126)
{
    Put("file", "x");
    const std::u16string path = Dev(u"file\\Results\\L");
    CXError error(&gstComponentDesc);
    EXPECT_FALSE(bTestCreateDirectories(path.c_str(), &error));
    ASSERT_GE(error.GetMessageIdCount(), 1);
    EXPECT_EQ(error.GetMessageId(0), DWORD(MSG_DIRECTORY_NOT_CREATED));
    EXPECT_NE(Text(error.GetMessageText()).find(path), std::u16string::npos);
    const WCHAR *pszInfo = nullptr;
    ASSERT_TRUE(error.GetInfo(EIT_SRCFILE, &pszInfo));
    EXPECT_EQ(Text(pszInfo), path);
    EXPECT_NE(error.GetState(), DWORD(ERROR_STATE_CLEAR));
}

TEST_F(TestSupportBuildsTest, TheFunctionTableAnswersNineWhileUnbound)
{
    STVmValue value{};
    EXPECT_EQ(GetVmFunctionTable(), nullptr);
    EXPECT_EQ(nVmPushValue(&value), 9);
    EXPECT_EQ(nVmCallFunction(1, 29, 1, 1), 9);
}

} // namespace
