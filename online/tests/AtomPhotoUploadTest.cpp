/*
 * The photo upload's multipart request, sent to the loopback HTTPS server through a small bound
 * test class that gives the image (a file of the device root) the way the photo class does:
 * POST to the default album path, the multipart/related content type naming the boundary, the
 * "MIME-version: 1.0" line, and a body of 31 + 53 + N + 35 + 28 + M + 35 bytes for an entry of N
 * bytes and a JPEG of M bytes, which Python's mail parser splits into the Atom entry (followed by
 * the CR LF the fourth piece begins with) and the image byte for byte.  A 201 answer gives the
 * photo its id, after which the change sends nothing; a missing image file raises 600008 with
 * its path and sends nothing.
 */
#include "AtomWriteRequests.h"
#include "ConnexionFixture.h"
#include "FrameworkXml.h"
#include "HttpRequestCheck.h"
#include "PayloadHolder.h"
#include "XmlBoundObject.h"
#include "XmlElement.h"
#include "XmlPendingChanges.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using kptest::ConnexionFixture;
using kptest::HttpRequestRecord;

namespace {

const gstChildDef kTestPhotoRows[] = {
    {"id", XmlStringFactory, XMLKIND_ELEMENT},
    {"title", XmlStringFactory, XMLKIND_ELEMENT},
};

IXXmlElement *TestPhotoFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz);

/* A photo as the upload meets it: a bound object with an id and a title, and an image payload
 * (a device path) that the image source hands out. */
class TestPhoto final : public CXXmlBoundObject {
public:
    TestPhoto() : CXXmlBoundObject(kTestPhotoRows, 2)
    {
        m_pImage = new CXPayloadHolder;
        m_pImage->AddRef();
    }
    ~TestPhoto() override { m_pImage->Release(); }
    PFN_XML_FACTORY GetFactory() const override { return TestPhotoFactory; }
    CXPayloadHolder *Image() { return m_pImage; }

    static CXPayloadHolder *ImageOf(CXXmlComplexElement *pPhoto)
    {
        auto *p = dynamic_cast<TestPhoto *>(pPhoto);
        if (!p)
            return nullptr;
        p->m_pImage->AddRef();
        return p->m_pImage;
    }

private:
    CXPayloadHolder *m_pImage;
};

IXXmlElement *TestPhotoFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<TestPhoto>(n, k, o, psz);
}

/* An 8 x 8 grey baseline JPEG. */
const unsigned char kJpeg[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x10, 0x0B, 0x0C, 0x0E, 0x0C, 0x0A, 0x10, 0x0E, 0x0D, 0x0E, 0x12, 0x11, 0x10,
    0x13, 0x18, 0x28, 0x1A, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23, 0x25, 0x1D, 0x28, 0x3A, 0x33, 0x3D, 0x3C, 0x39, 0x33,
    0x38, 0x37, 0x40, 0x48, 0x5C, 0x4E, 0x40, 0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6D, 0x51, 0x57, 0x5F, 0x62, 0x67,
    0x68, 0x67, 0x3E, 0x4D, 0x71, 0x79, 0x70, 0x64, 0x78, 0x5C, 0x65, 0x67, 0x63, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00,
    0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xFF, 0xC4, 0x00, 0x16, 0x10, 0x00, 0x03, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x43, 0xFF, 0xDA, 0x00, 0x08,
    0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x3A, 0x54, 0xCF, 0xFF, 0xD9,
};

const char kLoginPath[] = "POST /accounts/ClientLogin";
const char kUploadPath[] = "/data/feed/api/user/default/albumid/default";

class AtomPhotoUploadTest : public ConnexionFixture {
protected:
    void SetUp() override
    {
        ConnexionFixture::SetUp();
        Account(m_connexion);
        m_jpeg = kptest::OwnDeviceRoot() / "upload.jpg";
        std::ofstream(m_jpeg, std::ios::binary).write(reinterpret_cast<const char *>(kJpeg), sizeof kJpeg);
        m_pPhoto = static_cast<TestPhoto *>(TestPhotoFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
        m_pPhoto->SetChildText("title", u"Pont & quai");
        /* The photo class installs its own source when one of its objects is made. */
        SetAtomPhotoImageSource(TestPhoto::ImageOf);
    }
    void TearDown() override
    {
        if (m_pPhoto)
            m_pPhoto->Release();
        std::filesystem::remove(m_jpeg);
        ShutdownXmlManager();
        ConnexionFixture::TearDown();
    }

    DWORD Upload()
    {
        CXError error(&gstComponentDesc);
        m_connexion.EnsureLogin(PENDING_PHOTO_SERVICE, m_pCall, &error);
        auto *pChange = new CXPhotoUploadChange(m_pPhoto, m_pPhoto);
        pChange->Run(&m_connexion, m_pCall, &error);
        pChange->Release();
        m_message = kptest::Narrow(error.GetMessageText());
        return error.GetErrorId();
    }
    std::vector<HttpRequestRecord> Sent() const
    {
        std::vector<HttpRequestRecord> out;
        for (const HttpRequestRecord &r : m_pServer->Requests())
            if (r.path != "/accounts/ClientLogin")
                out.push_back(r);
        return out;
    }

    gglConnexion m_connexion;
    TestPhoto *m_pPhoto = nullptr;
    std::filesystem::path m_jpeg;
    std::string m_message;
};

TEST_F(AtomPhotoUploadTest, TheMultipartBodyAsAMailReaderSplitsIt)
{
    Server().Script({{kLoginPath, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                     {std::string("POST ") + kUploadPath,
                      {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'><id>photo-1</id><title>Pont</title></entry>")}}});
    ASSERT_TRUE(m_pPhoto->Image()->SetPath(u"\\upload.jpg"));
    EXPECT_EQ(0u, Upload()) << m_message;
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    const std::string &body = sent[0].body;
    const size_t M = sizeof kJpeg;
    ASSERT_GT(body.size(), 31 + 53 + 35 + 28 + M + 35);
    const size_t N = body.size() - (31 + 53 + 35 + 28 + M + 35);
    const std::string entry = body.substr(31 + 53, N);
    EXPECT_EQ(0u, entry.find("<entry")) << entry;
    EXPECT_EQ(N - 8, entry.rfind("</entry>")) << entry;
    EXPECT_EQ(0u, body.compare(31 + 53 + N + 35, 28, "Content-Type: image/jpeg\r\n\r\n"));

    kptest::RequestExpect expect;
    expect.method = "POST";
    expect.path = kUploadPath;
    expect.headerOrder = {"Authorization", "MIME-version: 1.0",
                          "Content-Type: multipart/related; boundary=\"vbhsik745z6d_84eo0pmlk__987\""};
    expect.absent = {"Slug", "X-HTTP-Method-Override"};
    expect.multipart = true;
    expect.boundary = "vbhsik745z6d_84eo0pmlk__987";
    kptest::PartExpect atom;
    atom.contentType = "application/atom+xml; charset=utf-8";
    atom.payload = entry + "\r\n";
    atom.atom = kptest::AtomExpect{"entry", {{"title", "Pont & quai"}}, {{"id", 0}}};
    kptest::PartExpect image;
    image.contentType = "image/jpeg";
    image.payloadFile = m_jpeg.string();
    expect.parts = {atom, image};
    EXPECT_EQ("", kptest::CheckRequest(sent[0], expect));

    /* The 201 answer gave the photo its id: the same change now sends nothing. */
    ASSERT_NE(nullptr, m_pPhoto->GetChild("id", 0));
    Server().ClearLog();
    EXPECT_EQ(0u, Upload()) << m_message;
    EXPECT_TRUE(Sent().empty());
}

TEST_F(AtomPhotoUploadTest, AMissingImageFileRaisesWithItsPathAndSendsNothing)
{
    Server().Script({{kLoginPath, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}}});
    ASSERT_TRUE(m_pPhoto->Image()->SetPath(u"\\missing.jpg"));
    EXPECT_EQ(600008u, Upload());
    EXPECT_NE(std::string::npos, m_message.find("missing.jpg")) << m_message;
    EXPECT_TRUE(Sent().empty());
}

} // namespace
