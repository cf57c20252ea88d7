/*
 * CXWideBuffer::AssignTempFileName on the device's file side: the name lies in the temporary
 * directory, carries the prefix, and the file exists once the name is given.
 */
#include "FileFixture.h"
#include "WideBuffer.h"

#include <string>

namespace {

class TempFileNameTest : public FileFixture {};

TEST_F(TempFileNameTest, NamesAndCreatesAFileInTheTemporaryDirectory)
{
    CXWideBuffer first, second;
    first.AssignTempFileName(u"kpzed");
    second.AssignTempFileName(u"kpzed");
    std::u16string a = first.Text(), b = second.Text();
    EXPECT_EQ(a.rfind(u"\\Temp\\kpz", 0), 0u) << "the prefix is cut to three characters";
    EXPECT_EQ(a.substr(a.size() - 4), u".tmp");
    EXPECT_NE(a, b);
    for (const std::u16string &name : {a, b}) {
        EXPECT_NE(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(DeleteFileW(name.c_str()));
    }
}

} // namespace
