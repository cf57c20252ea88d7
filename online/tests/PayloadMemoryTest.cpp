/*
 * An upload's image payload read from a file whose block the system refuses: a sparse file just
 * under the largest byte string, read under a ceiling on the address space, raises 600045 with
 * its path and leaves no bytes and no image object behind.  The sanitizer's builds cannot be
 * refused memory without stopping, so this program carries the label "nosan" and runs in the
 * normal build.
 */
#include "AddressSpaceLimit.h"
#include "GglDesc.h"
#include "PayloadHolder.h"
#include "XmlTestFixture.h"

#include <kpctl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class PayloadMemoryTest : public XmlFixture {
protected:
    void SetUp() override
    {
        XmlFixture::SetUp();
        char szOld[4096];
        KpCtl_GetDeviceRoot(szOld, sizeof(szOld));
        m_oldRoot = szOld;
        m_root = fs::temp_directory_path() / ("ggl-payload-memory-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
    }
    void TearDown() override
    {
        KpCtl_SetDeviceRoot(m_oldRoot.c_str());
        fs::remove_all(m_root);
        XmlFixture::TearDown();
    }

    fs::path m_root;
    std::string m_oldRoot;
};

TEST_F(PayloadMemoryTest, AFileWhoseBlockIsRefusedRaisesItsErrorWithThePath)
{
    if (kptest::bSanitizedBuild())
        GTEST_SKIP() << "a run that cannot be refused memory";
    /* One byte string can hold the file, the address space cannot. */
    {
        std::ofstream((m_root / "large.jpg").c_str());
    }
    std::error_code ec;
    fs::resize_file(m_root / "large.jpg", uintmax_t(SHARED_STRING_MAX_COUNT) - 1, ec);
    if (ec)
        GTEST_SKIP() << "no sparse file of 2 GB here: " << ec.message();
    CXPayloadHolder *pHolder = new CXPayloadHolder;
    pHolder->AddRef();
    ASSERT_TRUE(pHolder->SetPath(u"\\large.jpg"));
    CXError error(&gstComponentDesc);
    CXSharedString bytes, mime;
    int nLoaded = -1;
    {
        kptest::CXAddressSpaceLimit ceiling(size_t(512) << 20);
        ASSERT_TRUE(ceiling.bSet());
        nLoaded = LoadImagePayload(pHolder, &bytes, &error, &mime);
    }
    EXPECT_EQ(nLoaded, 0);
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_FILE_SIZE));
    const WCHAR *pszMessage = error.GetMessageText();
    EXPECT_NE(std::u16string(pszMessage ? pszMessage : u"").find(u"\\large.jpg"), std::u16string::npos);
    EXPECT_TRUE(bytes.bIsNull());
    EXPECT_TRUE(mime.bIsNull());
    pHolder->Release();
}

} // namespace
