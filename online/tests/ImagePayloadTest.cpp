/*
 * An upload's image payload: bytes held in memory or a file read whole, with the MIME type the
 * "MainIMG" object finds in them; a file that cannot be opened (a missing one, a pipe), a file
 * whose size the system does not give and a sparse file too large for a byte string raise their
 * errors with the path and allocate nothing.
 */
#include "GglDesc.h"
#include "PayloadHolder.h"
#include "XmlTestFixture.h"
#include "kpvmimage.h"

#include <kpctl.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

/* A 2 x 2 RGB PNG and an 8 x 8 grey baseline JPEG. */
const std::vector<BYTE> kPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x44, 0x0C, 0x10, 0x0A, 0x00, 0x1F, 0xEE, 0x03, 0xFD,
    0x8B, 0x5F, 0x14, 0xD4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
const std::vector<BYTE> kJpeg = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x10, 0x0B, 0x0C, 0x0E, 0x0C, 0x0A, 0x10,
    0x0E, 0x0D, 0x0E, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1A, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23,
    0x25, 0x1D, 0x28, 0x3A, 0x33, 0x3D, 0x3C, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5C, 0x4E, 0x40,
    0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6D, 0x51, 0x57, 0x5F, 0x62, 0x67, 0x68, 0x67, 0x3E, 0x4D,
    0x71, 0x79, 0x70, 0x64, 0x78, 0x5C, 0x65, 0x67, 0x63, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08,
    0x00, 0x08, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xFF, 0xC4, 0x00, 0x16,
    0x10, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x06, 0x43, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x3A, 0x54,
    0xCF, 0xFF, 0xD9, 
};

// Each test gets its own folder as the device root, so a path such as "\photo.png" names a file
// the test wrote there. The end of each test checks that no image object is left alive.
class ImagePayloadTest : public XmlFixture {
public:
    // The statics are set up on the first call only, so the image control is bound once per
    // process and then shared by all tests. Any setting a test changes on it must be put back.
    static KpVmImageControl &Image()
    {
        static KpVmImageControl s_image;
        static bool s_bound = s_image.BindImage(Vm().hVM);
        (void)s_bound;
        return s_image;
    }

protected:
    void SetUp() override
    {
        XmlFixture::SetUp();
        // LiveImageObjects is itself a pointer that is called later. A null here means the binding
        // did not work, and the test stops before calling through it.
        ASSERT_NE(Image().LiveImageObjects, nullptr);
        char szOld[4096];
        // The root is a setting outside this object, so the old one is kept and put back in
        // TearDown.
        KpCtl_GetDeviceRoot(szOld, sizeof(szOld));
        m_oldRoot = szOld;
        // The process number keeps test programs running at the same time apart. Removing the
        // folder first clears what an interrupted run with the same number may have left.
        m_root = fs::temp_directory_path() / ("ggl-payload-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
    }
    void TearDown() override
    {
        EXPECT_EQ(Image().LiveImageObjects(), 0);
        // The old root comes back before the folder is deleted, so the device root does not point
        // at a folder that is gone.
        KpCtl_SetDeviceRoot(m_oldRoot.c_str());
        fs::remove_all(m_root);
        XmlFixture::TearDown();
    }

    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // out before the test loads the file.
    void WriteFile(const char *pszName, const std::vector<BYTE> &bytes)
    {
        std::ofstream(m_root / pszName, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                                std::streamsize(bytes.size()));
    }
    // No buffer is passed, only the returned number matters: zero means that no image object was
    // called on since the logs were last cleared.
    static int ImageCalls()
    {
        return Image().GetImageLog(nullptr, 0);
    }

    fs::path m_root;
    std::string m_oldRoot;
};

// A null string gives an empty vector, so comparisons made through this function do not tell null
// from empty.
std::vector<BYTE> Held(const CXSharedString &text)
{
    const BYTE *p = text.pbGet();
    return p ? std::vector<BYTE>(p, p + text.cbLength()) : std::vector<BYTE>();
}

TEST_F(ImagePayloadTest, BytesAndFilesWithTheirMimeTypes)
{
    WriteFile("photo.png", kPng);
    WriteFile("photo.jpg", kJpeg);
    WriteFile("empty.jpg", {});
    struct Case {
        const char *pszName;
        const std::vector<BYTE> *pHeld; /* bytes held in memory, or null */
        const WCHAR *pszPath;           /* the file, or null */
        bool bMime;
        const char *pszMime;
        const std::vector<BYTE> *pExpected;
        // Whether an image object must have been used. It is needed only when a MIME type is asked
        // for and a payload was found, even an empty file; with neither bytes nor a usable path it
        // is not touched.
        bool bImageObject;
    } const cases[] = {
        {"held, no MIME asked", &kJpeg, nullptr, false, "", &kJpeg, false},
        {"held JPEG", &kJpeg, nullptr, true, "image/jpeg", &kJpeg, true},
        {"held PNG (the extension is only a hint)", &kPng, nullptr, true, "image/png", &kPng, true},
        {"held bytes win over a path", &kPng, u"\\photo.jpg", true, "image/png", &kPng, true},
        {"PNG file", nullptr, u"\\photo.png", true, "image/png", &kPng, true},
        {"JPEG file, no MIME asked", nullptr, u"\\photo.jpg", false, "", &kJpeg, false},
        {"empty file", nullptr, u"\\empty.jpg", true, "", nullptr, true},
        {"neither bytes nor path", nullptr, nullptr, true, "", nullptr, false},
        {"an empty path", nullptr, u"", true, "", nullptr, false},
    };
    for (const Case &c : cases) {
        // Clearing the logs for each row makes ImageCalls count this row alone.
        Vm().ClearLogs();
        CXPayloadHolder *pHolder = new CXPayloadHolder;
        // The holder is counted by reference: this reference is the test's own, given back by the
        // Release at the end of the row.
        pHolder->AddRef();
        if (c.pHeld) {
            // The calls report success in different ways: SetBytes gives 0, SetPath gives true and
            // LoadImagePayload gives 1.
            ASSERT_EQ(pHolder->SetBytes(c.pHeld->data(), c.pHeld->size()), 0);
        }
        ASSERT_TRUE(pHolder->SetPath(c.pszPath));
        CXError error(&gstComponentDesc);
        CXSharedString bytes, mime;
        // The old text shows two rules. When the MIME type is asked for but none is found, it must
        // be replaced by empty text; when it is not asked for, the string is not passed and stays
        // "stale".
        mime.AssignAnsiN("stale", -1);
        EXPECT_EQ(LoadImagePayload(pHolder, &bytes, &error, c.bMime ? &mime : nullptr), 1) << c.pszName;
        EXPECT_EQ(error.GetErrorId(), 0u) << c.pszName;
        EXPECT_EQ(Held(bytes), c.pExpected ? *c.pExpected : std::vector<BYTE>()) << c.pszName;
        EXPECT_EQ(Bytes(mime), c.bMime ? c.pszMime : "stale") << c.pszName;
        EXPECT_EQ(ImageCalls() > 0, c.bImageObject) << c.pszName;
        // The image object used to find the type must be gone when the load returns, not only at
        // the end of the test.
        EXPECT_EQ(Image().LiveImageObjects(), 0) << c.pszName;
        pHolder->Release();
    }
}

TEST_F(ImagePayloadTest, FilesThatCannotBeReadRaiseTheirErrorsWithThePath)
{
    /* Only files open: a pipe is refused (its writing end is held open here so that opening it
     * could not wait). */
    ASSERT_EQ(mkfifo((m_root / "pipe").c_str(), 0600), 0);
    // Opened for reading and writing, because on Linux that does not wait for another process to
    // open the other end, as a write-only open would.
    const int fdPipe = open((m_root / "pipe").c_str(), O_RDWR);
    ASSERT_GE(fdPipe, 0);
    /* 2 GiB that take no disk: a byte string cannot hold them, so nothing is allocated. */
    {
        // The file is made empty first, since resize_file changes an existing file and does not
        // create one.
        std::ofstream((m_root / "huge.jpg").c_str());
    }
    // The size is 2147483648, one more than a signed 32-bit integer can hold. The UINT64 makes the
    // shift happen in 64 bits, where the result fits.
    fs::resize_file(m_root / "huge.jpg", (UINT64(1) << 31));

    struct Case {
        const WCHAR *pszPath;
        DWORD dwError;
    } const cases[] = {
        {u"\\missing.jpg", ERR_GGL_FILE_OPEN},
        {u"\\no folder\\missing.jpg", ERR_GGL_FILE_OPEN},
        {u"\\pipe", ERR_GGL_FILE_OPEN},
        {u"\\huge.jpg", ERR_GGL_FILE_SIZE},
    };
    for (const Case &c : cases) {
        const std::string name = Narrow(c.pszPath);
        Vm().ClearLogs();
        CXPayloadHolder *pHolder = new CXPayloadHolder;
        pHolder->AddRef();
        ASSERT_TRUE(pHolder->SetPath(c.pszPath));
        CXError error(&gstComponentDesc);
        CXSharedString bytes, mime;
        EXPECT_EQ(LoadImagePayload(pHolder, &bytes, &error, &mime), 0) << name;
        EXPECT_EQ(error.GetErrorId(), c.dwError) << name;
        // The message must contain the path as the caller gave it, backslashes included, and not
        // the translated path on the host.
        EXPECT_NE(Narrow(error.GetMessageText()).find(name), std::string::npos) << Narrow(error.GetMessageText());
        EXPECT_TRUE(bytes.bIsNull()) << name;
        // The MIME type was asked for, yet no image object may be used when the file could not be
        // loaded.
        EXPECT_EQ(ImageCalls(), 0) << name;
        pHolder->Release();
    }
    EXPECT_FALSE(fs::exists(m_root / "missing.jpg")) << "a missing image is not created";
    // Closed only after the loop, since the pipe must stay open while its row runs.
    close(fdPipe);

    CXSharedString bytes;
    // A null holder is refused with 0, and this must work without an error object to report to.
    EXPECT_EQ(LoadImagePayload(nullptr, &bytes, nullptr, nullptr), 0);
}

TEST_F(ImagePayloadTest, AFileWithoutASizeRaisesItsErrorWithThePath)
{
    /* A process's status file is a regular file whose end cannot be sought: the system gives no
     * size for it (-1).  The device root is the process's own folder under /proc for that. */
    const std::string procRoot = "/proc/" + std::to_string(getpid());
    // With this root, "\status" names the status file of the test process itself.
    ASSERT_TRUE(KpCtl_SetDeviceRoot(procRoot.c_str()));
    CXPayloadHolder *pHolder = new CXPayloadHolder;
    pHolder->AddRef();
    ASSERT_TRUE(pHolder->SetPath(u"\\status"));
    CXError error(&gstComponentDesc);
    CXSharedString bytes, mime;
    Vm().ClearLogs();
    // The result is kept in a variable so that the root can go back to the test's folder before
    // any check runs.
    const int nLoaded = LoadImagePayload(pHolder, &bytes, &error, &mime);
    ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
    EXPECT_EQ(nLoaded, 0);
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_FILE_SIZE));
    EXPECT_NE(Narrow(error.GetMessageText()).find("\\status"), std::string::npos) << Narrow(error.GetMessageText());
    EXPECT_TRUE(bytes.bIsNull());
    EXPECT_EQ(ImageCalls(), 0);
    pHolder->Release();
}

// The MIME type is an extra: if no image object can be had, the load still succeeds with all the
// bytes, no error number is required, and the type is empty.
TEST_F(ImagePayloadTest, WithoutAnImageObjectTheBytesStillLoad)
{
    Image().RefuseImages(TRUE);
    CXPayloadHolder *pHolder = new CXPayloadHolder;
    pHolder->AddRef();
    ASSERT_EQ(pHolder->SetBytes(kPng.data(), kPng.size()), 0);
    CXError error(&gstComponentDesc);
    CXSharedString bytes, mime;
    EXPECT_EQ(LoadImagePayload(pHolder, &bytes, &error, &mime), 1);
    EXPECT_EQ(Held(bytes), kPng);
    EXPECT_EQ(Bytes(mime), "");
    // The image control outlives this test, so the refusal must be lifted or later tests would
    // find no MIME types.
    Image().RefuseImages(FALSE);
    pHolder->Release();
}

} // namespace
