/*
 * The loader against an independent Python model of the block (tools/chunk_model.py): random
 * trees with versions 0 to 6, longer headers, fields of later versions, records for a newer
 * reader; the loader's dump of each block must be the model's.
 */
#include "TestDefinition.h"
#include "VmFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class TestDefinitionModelOracleTest : public VmFixture {};

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(TestDefinitionModelOracleTest, TheLoadersDumpIsTheModels)
{
    const int kCount = 300;
    const std::string dir = std::string(KP_TESTRUNNER_WORK_DIR) + "/model." + std::to_string(getpid());
    const std::string cmd = "/usr/bin/python3 '" KP_TESTRUNNER_TOOLS_DIR "/chunk_model.py' '" + dir + "' " +
                            std::to_string(kCount) + " 43";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (int i = 0; i < kCount; ++i) {
        char szName[16];
        snprintf(szName, sizeof szName, "/%03d", i);
        const std::string block = ReadFile(dir + szName + ".bin");
        const std::string expected = ReadFile(dir + szName + ".dump");
        ASSERT_FALSE(block.empty()) << szName;
        CXBinaryBuffer buffer;
        buffer.Load(block.data(), DWORD(block.size()), FALSE);
        CXTestList list;
        EXPECT_EQ(list.Load(buffer), 1) << szName;
        EXPECT_EQ(DumpTestList(list), expected) << szName;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
