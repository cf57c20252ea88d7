/*
 * Photo albums as a program meets them: kp180ggl.dll loaded by the stand-in machine, a
 * connection made by its type row, functions 73 (an album by title, its photos loaded), 17
 * and 18 (album and photo overloads) called through their overload rows, photos reached
 * through the album's "Photos" array and changed through the property rows, against the
 * loopback HTTPS server (answers from online/tests/fixtures/photos).  Uploads are read by
 * Python's mail parser and updates by its xml.etree (HttpRequestCheck.h).
 */
#include "GglDriverFixture.h"
#include "PayloadHolder.h"
#include "TestPictures.h"
#include "vmarrayview.h"

#include <cmath>
#include <fstream>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using kptest::Answer;
using kptest::AtomExpect;
using kptest::CheckRequest;
using kptest::HttpAnswer;
using kptest::Int;
using kptest::Object;
using kptest::RequestExpect;
using kptest::Text;
using kptest::Wide;

/* Type and member numbers of the declaration tables. */
enum : DWORD {
    kAlbumType = 220, kPhotoType = 237, kAlbumTitle = 0xDF,
    kAlbumPhotos = 0xEB, kPhotoTitle = 0xF0, kPhotoImage = 0xF2, kPhotoExif = 0xF9, kExifExposure = 0x173,
    kExifFstop = 0x176, kExifTime = 0x17B, kPhotoSize = 0xFC,
};

const std::string gJpeg = kptest::JpegPicture();
const std::string gPng = kptest::PngPicture();
const std::string gGif = kptest::GifPicture();

const char kBoundary[] = "vbhsik745z6d_84eo0pmlk__987";

/* The JPEG with a comment segment (FF FE) holding the text, right after its start marker. */
std::string JpegWithComment(const std::string &comment)
{
    const size_t n = comment.size() + 2;
    std::string segment = std::string("\xFF\xFE", 2) + char(n >> 8) + char(n & 0xFF) + comment;
    return gJpeg.substr(0, 2) + segment + gJpeg.substr(2);
}

std::string Fixture(const char *pszName) { return kptest::ReadFixture(PHOTO_FIXTURE_DIR, pszName); }

class PhotoDriverTest : public kptest::GglDriverFixture {
protected:
    PhotoDriverTest() : GglDriverFixture("photo", {u"LoginBaseUrl", u"BaseUrl5"}, true) {}

    /* A new photo (function 17's add row) with that title and, unless the bytes are null, an
     * image read from a file of the device root holding them; the error the add left. */
    DWORD AddPhoto(const WCHAR *pszTitle, const std::string *pImage)
    {
        INT_PTR pPhoto = gLang.CreateObject(kPhotoType);
        EXPECT_NE(0, pPhoto);
        SetText(kPhotoTitle, pPhoto, pszTitle);
        CXPayloadHolder *pHolder = nullptr;
        if (pImage) {
            std::ofstream(m_root / "upload.pic", std::ios::binary).write(pImage->data(), std::streamsize(pImage->size()));
            pHolder = new CXPayloadHolder;
            pHolder->AddRef();
            EXPECT_TRUE(pHolder->SetPath(u"\\upload.pic"));
            STVmLangArg image = {LANGCODE_BUFFER, 0, 0, nullptr, pHolder};
            EXPECT_EQ(1, gLang.SetProperty(kPhotoImage, pPhoto, 1, &image));
            gLang.ClearLangLog();
        }
        const DWORD dwError = Call(17, 10, {Object(pPhoto)});
        reinterpret_cast<IXLangVmFacing *>(pPhoto)->Release();
        if (pHolder)
            pHolder->Release();
        return dwError;
    }
};

/* The photo of the album's "Photos" view at n, as the machine's object (one reference). */
IXLangVmFacing *PhotoAt(IXVmArrayItems *pPhotos, int n)
{
    IXLangGeneric *pGeneric = pPhotos->GetAt(n);
    if (!pGeneric)
        return nullptr;
    IXLangVmFacing *pFacing = pGeneric->QueryVmFacing();
    pGeneric->Release();
    return pFacing;
}

TEST_F(PhotoDriverTest, AnAlbumByTitleItsPhotosRetitledAndCommitted)
{
    const std::string photo = "/data/feed/api/user/e/albumid/5001";
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                      {"GET /data/feed/api/user/e", {Answer(200, Fixture("albums.xml"))}},
                      {"GET " + photo, {Answer(200, Fixture("photos.xml"))}},
                      {"POST /edit/photo/11", {Answer(200, "<entry xmlns='http://www.w3.org/2005/Atom'><id>p</id></entry>")}}});
    /* Function 73, title and flags (the photos). */
    EXPECT_EQ(0u, Call(73, 1, {Text(u"vacances d'ete"), Int(1)}));
    INT_PTR pAlbum = reinterpret_cast<INT_PTR>(Handed<IXLangVmFacing>());
    ASSERT_NE(0, pAlbum);
    auto *pPhotos = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(kAlbumPhotos, pAlbum));
    ASSERT_NE(nullptr, pPhotos);
    ASSERT_EQ(2, pPhotos->Count());
    IXLangVmFacing *pPhoto = PhotoAt(pPhotos, 0);
    pPhotos->Release();
    ASSERT_NE(nullptr, pPhoto);

    /* The EXIF object of the photo: its real and its thirteen-digit time. */
    gLang.ClearLangLog();
    gLang.GetProperty(kPhotoExif, reinterpret_cast<INT_PTR>(pPhoto));
    IXLangVmFacing *pExif = Handed<IXLangVmFacing>();
    ASSERT_NE(nullptr, pExif);
    gLang.GetProperty(kExifFstop, reinterpret_cast<INT_PTR>(pExif));
    gLang.GetProperty(kExifTime, reinterpret_cast<INT_PTR>(pExif));
    auto results = Results();
    ASSERT_EQ(2u, results.size());
    double fstop = 0;
    std::memcpy(&fstop, results[0].ab, sizeof fstop);
    EXPECT_DOUBLE_EQ(2.8, fstop);
    int64_t time = 0;
    std::memcpy(&time, results[1].ab, sizeof time);
    EXPECT_EQ(1243935000123LL, time);
    pExif->Release();

    /* Retitled twice through its row, then the album committed (function 17, album row). */
    SetText(kPhotoTitle, reinterpret_cast<INT_PTR>(pPhoto), u"Plage");
    SetText(kPhotoTitle, reinterpret_cast<INT_PTR>(pPhoto), u"Plage au soir");
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 9, {Object(pAlbum)}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect update;
    update.method = "POST";
    update.path = "/edit/photo/11";
    update.headerOrder = {"Authorization: GoogleLogin auth=T", "X-HTTP-Method-Override: PUT"};
    update.atom = AtomExpect{"entry", {{"title", "Plage au soir"}, {"exif:tags/exif:fstop", "2.8"}}, {}};
    EXPECT_EQ("", CheckRequest(sent[0], update));
    pPhoto->Release();
    reinterpret_cast<IXLangVmFacing *>(pAlbum)->Release();
}

TEST_F(PhotoDriverTest, DeletingANewAlbumOrPhotoRaisesAndSendsNothing)
{
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}}});
    INT_PTR pAlbum = gLang.CreateObject(kAlbumType);
    INT_PTR pPhoto = gLang.CreateObject(kPhotoType);
    ASSERT_NE(0, pAlbum);
    ASSERT_NE(0, pPhoto);
    EXPECT_EQ(600028u, Call(18, 5, {Object(pAlbum)}));
    EXPECT_EQ(600028u, Call(18, 6, {Object(pPhoto)}));
    EXPECT_TRUE(Sent().empty());
    reinterpret_cast<IXLangVmFacing *>(pPhoto)->Release();
    reinterpret_cast<IXLangVmFacing *>(pAlbum)->Release();
}

/* An image or thumbnail the server does not hand over (404, 500, 204, an empty 200) is no loaded
 * image: the load raises the image's own error (600037 and 600038 for an album through function
 * 73, 600040 and 600039 for a photo through function 74) instead of answering success with an
 * empty picture.  Nor is an answer under 200 that is no picture: a page ("quota exceeded"), a
 * picture's type line followed by "text/html", a body of only a PNG signature or of only a JPEG's
 * first three bytes, a PNG signature followed by a page.  A whole picture answered 200 loads
 * without error. */
TEST_F(PhotoDriverTest, AnImageTheServerDoesNotHandOverIsAnError)
{
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const Headers png = {{"Content-Type", "image/png"}};
    const std::string page = "<html>quota exceeded</html>";
    struct Fetch {
        std::string path;
        int nStatus;
        std::string body;
        Headers headers;
    };
    struct Case {
        const char *pszLabel;
        bool bPhoto;
        int nFlags;
        std::vector<Fetch> answers;
        DWORD dwError;
    } const cases[] = {
        {"album image 200", false, 0x8, {{"/img/album5001.jpg", 200, gPng, png}}, 0},
        {"album image GIF", false, 0x8, {{"/img/album5001.jpg", 200, gGif, {}}}, 0},
        {"album image JPEG", false, 0x8, {{"/img/album5001.jpg", 200, gJpeg, {{"Content-Type", "image/jpeg"}}}}, 0},
        {"album image 404", false, 0x8, {{"/img/album5001.jpg", 404, "", {}}}, 600037},
        {"album image 204", false, 0x8, {{"/img/album5001.jpg", 204, "", {}}}, 600037},
        {"album image 200 without a byte", false, 0x8, {{"/img/album5001.jpg", 200, "", {}}}, 600037},
        {"album image 200 page", false, 0x9, {{"/img/album5001.jpg", 200, page, {{"Content-Type", "text/html"}}}}, 600037},
        {"album image, a page's type second", false, 0x8,
         {{"/img/album5001.jpg", 200, gPng, {{"Content-Type", "image/png"}, {"Content-Type", "text/html"}}}}, 600037},
        {"album image only a PNG signature", false, 0x8, {{"/img/album5001.jpg", 200, gPng.substr(0, 8), png}}, 600037},
        {"album image only FF D8 FF", false, 0x8, {{"/img/album5001.jpg", 200, gJpeg.substr(0, 3), {}}}, 600037},
        {"album image PNG signature then a page", false, 0x8,
         {{"/img/album5001.jpg", 200, gPng.substr(0, 8) + page, png}}, 600037},
        {"album thumbnail 500", false, 0x10, {{"/img/album5001-t.jpg", 500, "", {}}}, 600038},
        {"photo image 200", true, 0x8, {{"/img/11.jpg", 200, gPng, png}}, 0},
        {"photo image 404", true, 0x8, {{"/img/11.jpg", 404, "", {}}}, 600040},
        {"photo image 200 page", true, 0x8, {{"/img/11.jpg", 200, page, {{"Content-Type", "text/html"}}}}, 600040},
        {"photo second thumbnail 404", true, 0x10, {{"/img/11-s72.jpg", 200, gPng, png}, {"/img/11-s144.jpg", 404, "", {}}},
         600039},
        {"photo second thumbnail a page", true, 0x10,
         {{"/img/11-s72.jpg", 200, gPng, png}, {"/img/11-s144.jpg", 200, page, {}}}, 600039},
    };
    const std::string photo = "/data/feed/api/user/e/albumid/5001";
    for (const Case &c : cases) {
        std::map<std::string, std::vector<HttpAnswer>> script = {{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                                 {"GET /data/feed/api/user/e", {Answer(200, Fixture("albums.xml"))}},
                                 {"GET " + photo, {Answer(200, Fixture("photos.xml"))}}};
        for (const Fetch &fetch : c.answers) {
            HttpAnswer answer = Answer(fetch.nStatus, fetch.body);
            answer.headers = fetch.headers;
            script["GET " + fetch.path] = {answer};
        }
        m_server->Script(script);
        /* The album by title: with the image flags when the album is the case, else its photos. */
        const DWORD dwAlbumError = Call(73, 1, {Text(u"vacances d'ete"), Int(c.bPhoto ? 1 : c.nFlags)});
        INT_PTR pAlbum = reinterpret_cast<INT_PTR>(Handed<IXLangVmFacing>());
        ASSERT_NE(0, pAlbum) << c.pszLabel;
        if (!c.bPhoto) {
            EXPECT_EQ(c.dwError, dwAlbumError) << c.pszLabel;
        } else {
            EXPECT_EQ(0u, dwAlbumError) << c.pszLabel;
            auto *pPhotos = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(kAlbumPhotos, pAlbum));
            ASSERT_NE(nullptr, pPhotos) << c.pszLabel;
            IXLangVmFacing *pPhoto = PhotoAt(pPhotos, 0);
            pPhotos->Release();
            ASSERT_NE(nullptr, pPhoto) << c.pszLabel;
            EXPECT_EQ(c.dwError, Call(74, 0, {Object(reinterpret_cast<INT_PTR>(pPhoto)), Int(c.nFlags)})) << c.pszLabel;
            auto results = Results();
            ASSERT_EQ(1u, results.size()) << c.pszLabel;
            EXPECT_EQ(c.dwError ? 0 : 1, results[0].ab[0]) << c.pszLabel;
            pPhoto->Release();
        }
        reinterpret_cast<IXLangVmFacing *>(pAlbum)->Release();
        std::vector<std::string> fetched;
        for (const auto &request : Sent())
            if (request.path.rfind("/img/", 0) == 0)
                fetched.push_back(request.path);
        EXPECT_EQ(c.answers.size(), fetched.size()) << c.pszLabel;
        m_server->ClearLog();
    }
}

/* The upload's boundary occurs in neither part (RFC 2046 section 5.1.1), as Python's mail parser
 * judges: a picture whose comment holds the closing delimiter, or a middle delimiter followed by
 * a part header of its own, and a title holding the delimiter, each arrive as exactly two parts,
 * the entry with its title and the picture byte for byte.  A picture and a title that hold no
 * delimiter keep the usual boundary. */
TEST_F(PhotoDriverTest, TheUploadsBoundaryOccursInNeitherPart)
{
    const std::string delimiter = std::string("--") + kBoundary;
    struct Case {
        const char *pszLabel;
        std::u16string title;
        std::string image;
        bool bUsualBoundary;
    } const cases[] = {
        {"plain", u"Plage", gJpeg, true},
        {"closing delimiter in the picture", u"Plage", JpegWithComment("\r\n" + delimiter + "--\r\n"), false},
        {"a part of its own in the picture", u"Plage",
         JpegWithComment("\r\n" + delimiter + "\r\nContent-Type: text/plain\r\n\r\ninjected"), false},
        {"delimiter in the title", u"a\u00e9 --vbhsik745z6d_84eo0pmlk__987-- b", gJpeg, false},
    };
    for (const Case &c : cases) {
        m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                          {"POST /data/feed/api/user/default/albumid/default",
                           {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'><id>p1</id></entry>")}}});
        EXPECT_EQ(0u, AddPhoto(c.title.c_str(), &c.image)) << c.pszLabel;
        auto sent = Sent();
        ASSERT_EQ(1u, sent.size()) << c.pszLabel;
        kptest::RequestExpect expect;
        expect.method = "POST";
        expect.multipart = true;
        expect.boundary = c.bUsualBoundary ? kBoundary : "";
        kptest::PartExpect atom;
        atom.contentType = "application/atom+xml; charset=utf-8";
        std::string title;
        for (char16_t ch : c.title)
            title += ch < 0x80 ? std::string(1, char(ch)) : std::string("\xC3\xA9");
        atom.atom = kptest::AtomExpect{"entry", {{"title", title}}, {}};
        kptest::PartExpect image;
        image.contentType = "image/jpeg";
        image.payload = c.image;
        expect.parts = {atom, image};
        EXPECT_EQ("", kptest::CheckRequest(sent[0], expect)) << c.pszLabel;
        m_server->ClearLog();
    }
}

/* The image part's type comes from the picture's first bytes, whatever the machine can draw: a
 * GIF, a BMP, a JPEG cut after 100 bytes and a PNG go with their types; bytes of no picture type
 * (WebP, text), an empty file and a photo without a picture are refused before anything is
 * sent. */
TEST_F(PhotoDriverTest, TheUploadsImagePartTakesItsTypeFromThePicturesFirstBytes)
{
    std::string bmp = "BM" + std::string(12, '\0') + std::string("\x28\0\0\0", 4) + std::string(40, '\x01');
    struct Case {
        const char *pszLabel;
        bool bPicture;
        std::string image;
        const char *pszType; /* "" = refused */
        DWORD dwError;
    } const cases[] = {
        {"GIF", true, gGif, "image/gif", 0},
        {"BMP", true, bmp, "image/bmp", 0},
        {"PNG", true, gPng, "image/png", 0},
        {"JPEG cut after 100 bytes", true, gJpeg.substr(0, 100), "image/jpeg", 0},
        {"WebP", true, "RIFF\x24\0\0\0WEBPVP8 " + std::string(24, '\0'), "", 600009},
        {"text", true, "<html>not a picture</html>", "", 600009},
        {"empty file", true, "", "", 600011},
        {"no picture", false, "", "", 600011},
    };
    for (const Case &c : cases) {
        m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                          {"POST /data/feed/api/user/default/albumid/default",
                           {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'><id>p1</id></entry>")}}});
        EXPECT_EQ(c.dwError, AddPhoto(u"Plage", c.bPicture ? &c.image : nullptr)) << c.pszLabel;
        auto sent = Sent();
        if (!*c.pszType) {
            EXPECT_TRUE(sent.empty()) << c.pszLabel;
        } else {
            ASSERT_EQ(1u, sent.size()) << c.pszLabel;
            kptest::RequestExpect expect;
            expect.multipart = true;
            kptest::PartExpect atom, image;
            image.contentType = c.pszType;
            image.payload = c.image;
            expect.parts = {atom, image};
            EXPECT_EQ("", kptest::CheckRequest(sent[0], expect)) << c.pszLabel;
        }
        m_server->ClearLog();
    }
}

/* An edit of one field sends every other value back as the server wrote it: reals, 64-bit and
 * 32-bit values that their element cannot hold or would write otherwise ("f/2.8", "1e3", twenty
 * nines, "12px", 3000000000, 1e-7...) go back unchanged, as Python's xml.etree reads the update;
 * a real the program sets goes in the shortest form that reads back as it (0.0001875, not
 * 0.000188).  A text that is no number reads as no value (0), never as NaN, infinity or the
 * digits before a comma. */
TEST_F(PhotoDriverTest, AnEditSendsBackTheValuesItDidNotSetAsTheServerWroteThem)
{
    const std::pair<const char *, const char *> values[] = {
        {"exif:tags/exif:distance", "0.0000625"},
        {"exif:tags/exif:focallength", "1e-7"},  {"exif:tags/exif:fstop", "f/2.8"},
        {"exif:tags/exif:iso", "1e3"},           {"exif:tags/exif:time", "99999999999999999999"},
        {"gphoto:size", "3000000000"},            {"gphoto:width", "12px"},
        {"gphoto:position", "123456789.123456789"},
    };
    std::string feed = Fixture("photos.xml");
    auto replace = [&feed](const std::string &from, const std::string &to) {
        const size_t at = feed.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        feed.replace(at, from.size(), to);
    };
    replace("<exif:fstop>2.8</exif:fstop>", "<exif:fstop>f/2.8</exif:fstop><exif:exposure>0.0003125</exif:exposure>"
                                            "<exif:distance>0.0000625</exif:distance>"
                                            "<exif:focallength>1e-7</exif:focallength>");
    replace("<exif:iso>200</exif:iso>", "<exif:iso>1e3</exif:iso>");
    replace("<exif:time>1243935000123</exif:time>", "<exif:time>99999999999999999999</exif:time>");
    replace("<gphoto:size>345678</gphoto:size>", "<gphoto:size>3000000000</gphoto:size>");
    replace("<gphoto:width>1600</gphoto:width>", "<gphoto:width>12px</gphoto:width>");
    replace("<gphoto:position>1.5</gphoto:position>", "<gphoto:position>123456789.123456789</gphoto:position>");
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                      {"GET /data/feed/api/user/e", {Answer(200, Fixture("albums.xml"))}},
                      {"GET /data/feed/api/user/e/albumid/5001", {Answer(200, feed)}},
                      {"POST /edit/photo/11", {Answer(200, "<entry xmlns='http://www.w3.org/2005/Atom'><id>p</id></entry>")}}});
    ASSERT_EQ(0u, Call(73, 1, {Text(u"vacances d'ete"), Int(1)}));
    INT_PTR pAlbum = reinterpret_cast<INT_PTR>(Handed<IXLangVmFacing>());
    ASSERT_NE(0, pAlbum);
    auto *pPhotos = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(kAlbumPhotos, pAlbum));
    ASSERT_NE(nullptr, pPhotos);
    IXLangVmFacing *pPhoto = PhotoAt(pPhotos, 0);
    pPhotos->Release();
    ASSERT_NE(nullptr, pPhoto);

    /* "f/2.8" is no number: it reads as no value. */
    gLang.GetProperty(kPhotoExif, reinterpret_cast<INT_PTR>(pPhoto));
    IXLangVmFacing *pExif = Handed<IXLangVmFacing>();
    ASSERT_NE(nullptr, pExif);
    gLang.GetProperty(kExifFstop, reinterpret_cast<INT_PTR>(pExif));
    auto results = Results();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(0.0, ValueOf<double>(results[0]));

    /* The title set, and a real set through its property: it goes in the shortest text that
     * reads back as it. */
    SetText(kPhotoTitle, reinterpret_cast<INT_PTR>(pPhoto), u"Plage");
    STVmLangArg exposure = {LANGCODE_REAL, 0, 0.0001875, nullptr, nullptr};
    EXPECT_EQ(1, gLang.SetProperty(kExifExposure, reinterpret_cast<INT_PTR>(pExif), 1, &exposure));
    gLang.ClearLangLog();
    m_server->ClearLog();
    ASSERT_EQ(0u, Call(17, 9, {Object(pAlbum)}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    kptest::RequestExpect update;
    update.path = "/edit/photo/11";
    update.atom = kptest::AtomExpect{"entry", {{"title", "Plage"}, {"exif:tags/exif:exposure", "0.0001875"}}, {}};
    for (const auto &value : values)
        update.atom->texts.emplace_back(value.first, value.second);
    EXPECT_EQ("", kptest::CheckRequest(sent[0], update));
    pExif->Release();
    pPhoto->Release();
    reinterpret_cast<IXLangVmFacing *>(pAlbum)->Release();
}

/* A real that is no number ("abc", "NaN", "1e400", "2,8") reads as no value through the EXIF
 * property: 0, never NaN, infinity or the digits before the comma. */
TEST_F(PhotoDriverTest, AnExifTextThatIsNoNumberReadsAsNoValue)
{
    for (const char *pszText : {"abc", "NaN", "1e400", "2,8", "2.8"}) {
        std::string feed = Fixture("photos.xml");
        const std::string from = "<exif:fstop>2.8</exif:fstop>";
        feed.replace(feed.find(from), from.size(), std::string("<exif:fstop>") + pszText + "</exif:fstop>");
        m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                          {"GET /data/feed/api/user/e", {Answer(200, Fixture("albums.xml"))}},
                          {"GET /data/feed/api/user/e/albumid/5001", {Answer(200, feed)}}});
        ASSERT_EQ(0u, Call(73, 1, {Text(u"vacances d'ete"), Int(1)})) << pszText;
        INT_PTR pAlbum = reinterpret_cast<INT_PTR>(Handed<IXLangVmFacing>());
        ASSERT_NE(0, pAlbum);
        auto *pPhotos = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(kAlbumPhotos, pAlbum));
        ASSERT_NE(nullptr, pPhotos);
        IXLangVmFacing *pPhoto = PhotoAt(pPhotos, 0);
        pPhotos->Release();
        ASSERT_NE(nullptr, pPhoto);
        gLang.GetProperty(kPhotoExif, reinterpret_cast<INT_PTR>(pPhoto));
        IXLangVmFacing *pExif = Handed<IXLangVmFacing>();
        ASSERT_NE(nullptr, pExif);
        gLang.GetProperty(kExifFstop, reinterpret_cast<INT_PTR>(pExif));
        auto results = Results();
        ASSERT_EQ(1u, results.size());
        const double d = ValueOf<double>(results[0]);
        EXPECT_EQ(std::string(pszText) == "2.8" ? 2.8 : 0.0, d) << pszText;
        pExif->Release();
        pPhoto->Release();
        reinterpret_cast<IXLangVmFacing *>(pAlbum)->Release();
        m_server->ClearLog();
    }
}

/* A carriage return in a text goes as "&#13;", so the server reads the text the program wrote
 * ("a\r\nb", not "a\nb"), in an update as in an upload's entry. */
TEST_F(PhotoDriverTest, ACarriageReturnInATextReachesTheServer)
{
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                      {"GET /data/feed/api/user/e", {Answer(200, Fixture("albums.xml"))}},
                      {"GET /data/feed/api/user/e/albumid/5001", {Answer(200, Fixture("photos.xml"))}},
                      {"POST /edit/photo/11", {Answer(200, "<entry xmlns='http://www.w3.org/2005/Atom'><id>p</id></entry>")}},
                      {"POST /data/feed/api/user/default/albumid/default",
                       {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'><id>p1</id></entry>")}}});
    ASSERT_EQ(0u, Call(73, 1, {Text(u"vacances d'ete"), Int(1)}));
    INT_PTR pAlbum = reinterpret_cast<INT_PTR>(Handed<IXLangVmFacing>());
    ASSERT_NE(0, pAlbum);
    auto *pPhotos = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(kAlbumPhotos, pAlbum));
    ASSERT_NE(nullptr, pPhotos);
    IXLangVmFacing *pPhoto = PhotoAt(pPhotos, 0);
    pPhotos->Release();
    ASSERT_NE(nullptr, pPhoto);
    SetText(kPhotoTitle, reinterpret_cast<INT_PTR>(pPhoto), u"a\r\nb\rc");
    m_server->ClearLog();
    ASSERT_EQ(0u, Call(17, 9, {Object(pAlbum)}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    kptest::RequestExpect update;
    update.atom = kptest::AtomExpect{"entry", {{"title", "a\r\nb\rc"}}, {}};
    EXPECT_EQ("", kptest::CheckRequest(sent[0], update));
    pPhoto->Release();
    reinterpret_cast<IXLangVmFacing *>(pAlbum)->Release();

    m_server->ClearLog();
    EXPECT_EQ(0u, AddPhoto(u"x\r\ny", &gJpeg));
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    kptest::RequestExpect upload;
    upload.multipart = true;
    kptest::PartExpect atom, image;
    atom.atom = kptest::AtomExpect{"entry", {{"title", "x\r\ny"}}, {}};
    upload.parts = {atom, image};
    EXPECT_EQ("", kptest::CheckRequest(sent[0], upload));
}

/* A new album answered 201 with a body that is no XML: error 600003, and the insert leaves the
 * queue, since the server made the album: committing again sends nothing, where sending the
 * insert again would make a second album. */
TEST_F(PhotoDriverTest, AnInsertAnsweredCreatedButUnreadableIsNotSentTwice)
{
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                      {"POST /data/feed/api/user/default", {Answer(201, "Created."), Answer(201, "Created again.")}}});
    INT_PTR pAlbum = gLang.CreateObject(kAlbumType);
    ASSERT_NE(0, pAlbum);
    SetText(kAlbumTitle, pAlbum, u"Nouveau");
    EXPECT_EQ(600003u, Call(17, 9, {Object(pAlbum)}));
    ASSERT_EQ(1u, Sent().size());
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 9, {Object(pAlbum)}));
    EXPECT_TRUE(Sent().empty());
    reinterpret_cast<IXLangVmFacing *>(pAlbum)->Release();
}

/* A whole number past the 32-bit range (a size of 3 GB) reads as no value through its integer
 * property, as a real that is no number does, instead of what is left of it after wrapping
 * (3000000000 read as -1294967296); the edges of the range read as themselves. */
TEST_F(PhotoDriverTest, AWholeNumberPastThirtyTwoBitsReadsAsNoValue)
{
    const std::pair<const char *, int32_t> cases[] = {
        {"3000000000", 0}, {"4294967297", 0}, {"99999999999999999999", 0}, {"-2147483649", 0},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"0002147483647", 2147483647},
    };
    for (const auto &c : cases) {
        std::string feed = Fixture("photos.xml");
        const std::string from = "<gphoto:size>345678</gphoto:size>";
        feed.replace(feed.find(from), from.size(), std::string("<gphoto:size>") + c.first + "</gphoto:size>");
        m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                          {"GET /data/feed/api/user/e", {Answer(200, Fixture("albums.xml"))}},
                          {"GET /data/feed/api/user/e/albumid/5001", {Answer(200, feed)}}});
        ASSERT_EQ(0u, Call(73, 1, {Text(u"vacances d'ete"), Int(1)})) << c.first;
        INT_PTR pAlbum = reinterpret_cast<INT_PTR>(Handed<IXLangVmFacing>());
        ASSERT_NE(0, pAlbum);
        auto *pPhotos = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(kAlbumPhotos, pAlbum));
        ASSERT_NE(nullptr, pPhotos);
        IXLangVmFacing *pPhoto = PhotoAt(pPhotos, 0);
        pPhotos->Release();
        ASSERT_NE(nullptr, pPhoto);
        gLang.ClearLangLog();
        gLang.GetProperty(kPhotoSize, reinterpret_cast<INT_PTR>(pPhoto));
        auto results = Results();
        ASSERT_EQ(1u, results.size()) << c.first;
        EXPECT_EQ(c.second, ValueOf<int32_t>(results[0])) << c.first;
        pPhoto->Release();
        reinterpret_cast<IXLangVmFacing *>(pAlbum)->Release();
        m_server->ClearLog();
    }
}

} // namespace
