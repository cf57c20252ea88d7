/*
 * A folder of the device for one test: \Temp\kpt_<test name>_<process id> inside the build's
 * device image, created before the test and removed with everything in it afterwards.  ctest
 * runs every case in a process of its own beside the others, and cases of other suites and
 * programs may bear the same name: the process id keeps one case's clean-up out of another's
 * folder.
 *
 * The device root stays the build's device image (the virtual machine and other modules are
 * loaded from there), so the tests that write files keep to this folder.  Dev() names a device
 * path inside it, Host() the host path that stands for it, for laying out fixtures and
 * checking bytes.
 */
#ifndef KP_SUPPORT_TESTS_FILEFIXTURE_H
#define KP_SUPPORT_TESTS_FILEFIXTURE_H

#include "VmFixture.h"

#include <kpctl.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

class FileFixture : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        const char *pszName = testing::UnitTest::GetInstance()->current_test_info()->name();
        m_folder = u"\\Temp\\kpt_";
        for (const char *p = pszName; *p != 0; ++p)
            m_folder += static_cast<char16_t>(*p);
        for (char c : "_" + std::to_string(getpid()))
            m_folder += static_cast<char16_t>(c);
        CreateDirectoryW(u"\\Temp", nullptr);
        char sz[4096];
        ASSERT_NE(KpCtl_HostPath(m_folder.c_str(), sz, sizeof sz), 0u);
        m_host = sz;
        Remove();
        ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
    }

    void TearDown() override
    {
        Remove();
        VmFixture::TearDown();
    }

    /* The device path of a name inside the test's folder (the folder itself for ""). */
    std::u16string Dev(const char16_t *pszName = u"") const
    {
        return pszName[0] == 0 ? m_folder : m_folder + u"\\" + pszName;
    }

    std::string Host(const char *pszName = "") const { return pszName[0] == 0 ? m_host : m_host + "/" + pszName; }

    void Put(const char *pszName, const std::string &bytes) const
    {
        std::ofstream(Host(pszName), std::ios::binary) << bytes;
    }

    std::string Get(const char *pszName) const
    {
        std::ifstream in(Host(pszName), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    void Remove() const
    {
        std::string cmd = "chmod -R u+w '" + m_host + "' 2>/dev/null; rm -rf '" + m_host + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }

    std::u16string m_folder;
    std::string m_host;
};

#endif /* KP_SUPPORT_TESTS_FILEFIXTURE_H */
