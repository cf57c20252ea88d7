/*
 * Photo albums as a program meets them: kp180ggl.dll loaded by the stand-in machine, a
 * connection made by its type row, functions 73 (an album by title, its photos loaded), 17
 * and 18 (album and photo overloads) called through their overload rows, photos reached
 * through the album's "Photos" array and changed through the property rows, against the
 * loopback HTTPS server (answers from online/tests/fixtures/photos).
 */
#include "GglDriverFixture.h"
#include "vmarrayview.h"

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
    kAlbumType = 220, kPhotoType = 237,
    kAlbumPhotos = 0xEB, kPhotoTitle = 0xF0, kPhotoExif = 0xF9, kExifFstop = 0x176, kExifTime = 0x17B,
};

std::string Fixture(const char *pszName) { return kptest::ReadFixture(PHOTO_FIXTURE_DIR, pszName); }

class PhotoDriverTest : public kptest::GglDriverFixture {
protected:
    PhotoDriverTest() : GglDriverFixture("photo", {u"LoginBaseUrl", u"BaseUrl5"}, true) {}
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
    update.atom = AtomExpect{"entry", {{"title", "Plage au soir"}, {"exif:tags/exif:fstop", "2.800000"}}, {}};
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
 * empty picture; a picture answered 200 still loads without error. */
TEST_F(PhotoDriverTest, AnImageTheServerDoesNotHandOverIsAnError)
{
    const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
    struct Case {
        const char *pszLabel;
        bool bPhoto;
        int nFlags;
        std::vector<std::pair<std::string, int>> answers; /* path, status */
        DWORD dwError;
    } const cases[] = {
        {"album image 200", false, 0x8, {{"/img/album5001.jpg", 200}}, 0},
        {"album image 404", false, 0x8, {{"/img/album5001.jpg", 404}}, 600037},
        {"album image 204", false, 0x8, {{"/img/album5001.jpg", 204}}, 600037},
        {"album image 200 without a byte", false, 0x8, {{"/img/album5001.jpg", -200}}, 600037},
        {"album thumbnail 500", false, 0x10, {{"/img/album5001-t.jpg", 500}}, 600038},
        {"photo image 200", true, 0x8, {{"/img/11.jpg", 200}}, 0},
        {"photo image 404", true, 0x8, {{"/img/11.jpg", 404}}, 600040},
        {"photo second thumbnail 404", true, 0x10, {{"/img/11-s72.jpg", 200}, {"/img/11-s144.jpg", 404}}, 600039},
    };
    const std::string photo = "/data/feed/api/user/e/albumid/5001";
    for (const Case &c : cases) {
        std::map<std::string, std::vector<HttpAnswer>> script = {{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                                 {"GET /data/feed/api/user/e", {Answer(200, Fixture("albums.xml"))}},
                                 {"GET " + photo, {Answer(200, Fixture("photos.xml"))}}};
        for (const auto &answer : c.answers)
            /* -200: a 200 whose body is empty. */
            script["GET " + answer.first] = {Answer(answer.second < 0 ? 200 : answer.second,
                                                    answer.second == 200 ? kPicture : "")};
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

} // namespace
