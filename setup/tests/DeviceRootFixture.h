/*
 * A fresh, empty device root for one test: a host directory made under /tmp, set as the
 * device root before the test and removed with everything in it afterwards (the previous root
 * comes back).  Tests that create directories at the top of the device (\Temp) work here
 * without touching the build's device image.
 */
#ifndef KP_SETUP_TESTS_DEVICEROOTFIXTURE_H
#define KP_SETUP_TESTS_DEVICEROOTFIXTURE_H

#include <kpctl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

class DeviceRootFixture : public testing::Test {
protected:
    void SetUp() override
    {
        char szOld[4096];
        const size_t n = KpCtl_GetDeviceRoot(szOld, sizeof szOld);
        ASSERT_TRUE(n > 0 && n < sizeof szOld);
        m_oldRoot = szOld;
        char szTemplate[] = "/tmp/kpt_setup_rootXXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_root = szTemplate;
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
    }

    void TearDown() override
    {
        KpCtl_SetDeviceRoot(m_oldRoot.c_str());
        if (!m_root.empty())
            std::system(("rm -rf '" + m_root + "'").c_str());
    }

    /* The host path of a device path written with '/' ("Temp/a.txt"). */
    std::string Host(const std::string &rel) const { return m_root + "/" + rel; }

    void Put(const std::string &rel, const std::string &bytes) const
    {
        std::ofstream(Host(rel), std::ios::binary) << bytes;
    }

    std::string Get(const std::string &rel) const
    {
        std::ifstream in(Host(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_root;
    std::string m_oldRoot;
};

#endif /* KP_SETUP_TESTS_DEVICEROOTFIXTURE_H */
