/*
 * The photo albums client against the loopback HTTPS server, its requests judged by Python
 * (HttpRequestCheck.h): public reads without a login, the query pairs and paths of every
 * listing (ids and the e-mail address percent-encoded as path segments), the argument errors,
 * choosing an album by title or id, the detail loaders' order and their failures, images and
 * thumbnails (a 404 is the thumbnail's error and loads nothing, a URL of another origin never
 * gets the token), and
 * the writes: a lone photo uploaded to the default album with its kind category and image as
 * Python's mail parser reads them, a photo and a tag put into a loaded album (the tag first), a
 * retitled photo's update reaching the server through its album, deletes and their no-op
 * stand-in on the album's queue.  Answers come from online/tests/fixtures/photos.
 */
#include "ConnexionFixture.h"
#include "FrameworkXml.h"
#include "GglOperations.h"
#include "GglTypeRegistry.h"
#include "HttpRequestCheck.h"
#include "PhotoAccessors.h"
#include "PhotoClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using kptest::AtomExpect;
using kptest::ConnexionFixture;
using kptest::HttpAnswer;
using kptest::HttpRequestRecord;
using kptest::PartExpect;
using kptest::RequestExpect;

namespace {

// The server's routes are keyed by method and path without the query. Two listings that differ
// only in "kind" therefore share a route and take its answers in turn, and a wrong query is still
// answered, so it has to be caught by comparing the logged request.
const char kLoginPath[] = "POST /accounts/ClientLogin";
// The "Auth" value is what the client must hand back later. "Auth=T" here becomes the
// "Authorization: GoogleLogin auth=T" that the listing cases expect.
const char kGoodLogin[] = "SID=s\nLSID=l\nAuth=T\n";
const char kUser[] = "/data/feed/api/user/e";

/* A 2 x 2 RGB PNG. */
const unsigned char kPngBytes[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x44, 0x0C, 0x10, 0x0A, 0x00, 0x1F, 0xEE, 0x03, 0xFD,
    0x8B, 0x5F, 0x14, 0xD4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
// The length is passed because the picture holds zero bytes from its ninth byte on. Built from the
// pointer alone, the string would end after the first 8 bytes.
const std::string kPng(reinterpret_cast<const char *>(kPngBytes), sizeof(kPngBytes));

// Binary mode keeps the file's bytes as they are. A file that cannot be opened gives an empty
// string rather than an error, so a wrong name shows up later as a feed without entries.
// Placeholders such as "{{origin}}" are still in the text returned.
std::string Fixture(const char *pszName)
{
    std::ifstream in(std::string(PHOTO_FIXTURE_DIR) + "/" + pszName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts by asking for entry 0, 1, 2 and so on until none comes back. A null feed also counts as
// 0, so a test that wants an empty feed rather than a missing one has to check the pointer as
// well.
int Entries(CXXmlComplexElement *pFeed)
{
    int n = 0;
    while (pFeed && pFeed->GetChild(kPhotoEntry, n))
        ++n;
    return n;
}

// The cast is unchecked, so the caller must name the class that the feed really holds. The entry
// is borrowed from the feed: the tests never release it, and it is good only while the feed or its
// album is held. Null comes back for a null feed or an index past the end.
template <class T>
T *EntryAt(CXXmlComplexElement *pFeed, int n)
{
    IXXmlElement *p = pFeed ? pFeed->GetChild(kPhotoEntry, n) : nullptr;
    return p ? static_cast<T *>(p->GetOuter()) : nullptr;
}

std::string Narrow(const std::u16string &text) { return kptest::Narrow(text.c_str()); }

// A null holder and a holder without bytes both give "", which lets a test compare "not loaded"
// with a plain string. The reference stays the caller's to release.
std::string Bytes(CXPayloadHolder *pImage)
{
    if (!pImage || !pImage->GetBytes())
        return std::string();
    return std::string(reinterpret_cast<const char *>(pImage->GetBytes()), pImage->SizeField());
}

// Each test gets its own connection and error, since the framework builds a new fixture object per
// test. Both are members, so they are destroyed after TearDown has run.
class PhotoClientTest : public ConnexionFixture {
protected:
    void SetUp() override
    {
        ConnexionFixture::SetUp();
        // Each of the nine types gets an id of its own, 7000 plus its index in the type table, so
        // no two are alike. TearDown clears the ids again, so that one test's ids do not reach the
        // next.
        for (int n : {int(GGLT_ALBUM), int(GGLT_PHOTO), int(GGLT_TAG), int(GGLT_COMMENTAIRE), int(GGLT_TAG_EXIF),
                      int(GGLT_GROUPE_MEDIA), int(GGLT_CONTENU_MEDIA), int(GGLT_VIGNETTE), int(GGLT_AUTEUR)})
            pGglTypeDef(n)->pfnStoreId(DWORD(7000 + n));
        Account(m_connexion);
    }
    void TearDown() override
    {
        // The base SetUp ran first, so the base TearDown runs last, after this class has undone
        // its own part.
        ShutdownXmlManager();
        GglClearTypeIds();
        ConnexionFixture::TearDown();
    }

    /* Scripts the login and the routes given. */
    void Script(std::map<std::string, std::vector<HttpAnswer>> routes)
    {
        // The map is taken by value, so the login can be added without changing the caller's
        // routes. It goes in on each call because the client may need to log in at whichever
        // request comes first.
        routes[kLoginPath] = {Answer(200, kGoodLogin)};
        Server().Script(routes);
    }
    /* The requests after the login. */
    std::vector<HttpRequestRecord> Sent() const
    {
        // The records are copies, so a test can go on reading them after the server's log is
        // cleared. Logins are left out so that the counts don't depend on whether the connection
        // already held a token when the step began.
        std::vector<HttpRequestRecord> out;
        for (const HttpRequestRecord &r : m_pServer->Requests())
            if (r.path != "/accounts/ClientLogin")
                out.push_back(r);
        return out;
    }
    std::vector<std::string> SentLines() const
    {
        // One line per request: method, path, "?" and the query if there is one, a blank, then the
        // override header. The blank is written even without that header, which is why the
        // expected texts for plain requests end in one, as in "GET /img/11.jpg ", while an update
        // reads "POST /edit/photo/11 PUT".
        std::vector<std::string> out;
        for (const HttpRequestRecord &r : Sent())
            out.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query) + " " +
                          r.Header("X-HTTP-Method-Override"));
        return out;
    }
    CXError &Error() { return m_error; }
    DWORD ErrorId() { return m_error.GetErrorId(); }
    std::string Message() { return kptest::Narrow(m_error.GetMessageText()); }
    void ClearError() { m_error.Reset(); }

    /* The album "Vacances" (gphoto:id 5001) with its two photos loaded. */
    gglAlbum *LoadedAlbum()
    {
        // These routes serve the loading alone; a test scripts its own afterwards. The empty title
        // passed below selects the first album, whose id 5001 names the second route.
        Script({{"GET /data/feed/api/user/e", {Answer(200, Fixture("albums.xml"))}},
                {"GET /data/feed/api/user/e/albumid/5001", {Answer(200, Fixture("photos.xml"))}}});
        gglAlbum *pAlbum = PicasaGetAlbum(&m_connexion, m_pCall, &m_error, u"", PHOTO_DETAIL_PHOTOS);
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a pointer. A failed load can therefore still hand back null, and
        // callers test for it before going on.
        EXPECT_EQ(ErrorId(), 0u) << Message();
        EXPECT_EQ(Entries(pAlbum ? pAlbum->PhotoFeed() : nullptr), 2);
        // The log is emptied so that a test's own counts start at zero, without the two listings
        // made here. The album returned carries a reference that the caller must release.
        m_pServer->ClearLog();
        return pAlbum;
    }

    gglConnexion m_connexion;
    CXError m_error{&gstComponentDesc};
};

TEST_F(PhotoClientTest, PublicAlbumIsReadWithoutLoginAndAnEmptyUserSendsNothing)
{
    // The reserved characters inside an id must not act as URL syntax: the "/" of "eve@x/y"
    // becomes %2F, or it would start another segment, and the "#" of "50#01" becomes %23, or it
    // would start a fragment. The "@" may stay as it is.
    Script({{"GET /data/feed/api/user/eve@x%2Fy/albumid/50%2301", {Answer(200, Fixture("photos.xml"))}}});
    m_connexion.SetEmail(u"eve@x/y");
    m_connexion.SetPassword(u"");
    CXPhotoFeed *pFeed = PicasaListAlbumPhotos(&m_connexion, m_pCall, &m_error, u"50#01", u"", -1);
    EXPECT_EQ(ErrorId(), 0u) << Message();
    EXPECT_EQ(Entries(pFeed), 2);
    if (pFeed)
        pFeed->Release();
    // The whole log is read here instead of Sent(), which would hide a login. A count of one shows
    // that the empty password led to no login at all.
    auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    RequestExpect e;
    e.method = "GET";
    e.path = "/data/feed/api/user/eve@x%2Fy/albumid/50%2301";
    // The empty query text and the maximum of -1 must add no pair, so the list expected is empty.
    e.query = std::vector<std::pair<std::string, std::string>>{};
    e.absent = {"Authorization"};
    EXPECT_EQ(kptest::CheckRequest(requests[0], e), "");

    Server().ClearLog();
    m_connexion.SetEmail(u"");
    // With no user there is no path to build, so the call fails with 600041 before anything is
    // sent. The feed it returns is still a real object that the caller has to release.
    pFeed = PicasaListAlbumPhotos(&m_connexion, m_pCall, &m_error, u"5001", u"", -1);
    EXPECT_EQ(ErrorId(), 600041u);
    ASSERT_NE(pFeed, nullptr) << "an empty result, not none";
    EXPECT_EQ(Entries(pFeed), 0);
    pFeed->Release();
    EXPECT_TRUE(Server().Requests().empty());
}

// Runs a table of listing calls through one set of checks. Each case gives the path and query
// pairs it must send, or an empty path if its arguments must be refused before any request.
TEST_F(PhotoClientTest, ListingsSendTheirPathsAndQueries)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    using Call = std::function<CXXmlComplexElement *(gglConnexion *, IXVmCall *, CXError *)>;
    struct Case {
        const char *pszName;
        // The listings return different feed types. The wrapper converts them to their common
        // element base, so that one loop can count their entries and release them.
        Call call;
        std::string path; /* "" = no request */
        Pairs query;
        DWORD dwError;
        // A piece of text the error message must contain, here the parameter blamed for the
        // failure. Null means the message is not looked at.
        const char *pszInsert;
    };
    const std::string user = kUser;
    // The pairs are written decoded, so the "&" in "été & co" must have been encoded on the wire
    // or it would have split the value. A maximum of 0 or -1 sends no "max-results", and an empty
    // query text sends no "q". The ids lengthen the path step by step: user, then "/albumid/5001",
    // then "/photoid/11".
    const std::vector<Case> cases = {
        {"user photos, empty query, maximum 0", [](auto c, auto v, auto e) { return PicasaListUserPhotos(c, v, e, u"", 0); },
         user, {{"kind", "photo"}}, 0, nullptr},
        {"user photos, query and maximum",
         [](auto c, auto v, auto e) { return PicasaListUserPhotos(c, v, e, u"été & co", 5); }, user,
         {{"kind", "photo"}, {"q", "été & co"}, {"max-results", "5"}}, 0, nullptr},
        {"album photos never send kind",
         [](auto c, auto v, auto e) { return PicasaListAlbumPhotos(c, v, e, u"5001", u"sea", 3); },
         user + "/albumid/5001", {{"q", "sea"}, {"max-results", "3"}}, 0, nullptr},
        {"album photos, maximum -1", [](auto c, auto v, auto e) { return PicasaListAlbumPhotos(c, v, e, u"5001", u"", -1); },
         user + "/albumid/5001", {}, 0, nullptr},
        {"an empty album id", [](auto c, auto v, auto e) { return PicasaListAlbumPhotos(c, v, e, u"", u"", -1); }, "", {},
         600036, nullptr},
        {"user comments", [](auto c, auto v, auto e) { return PicasaListUserComments(c, v, e, 0); }, user,
         {{"kind", "comment"}}, 0, nullptr},
        {"photo comments with an empty photo id",
         [](auto c, auto v, auto e) { return PicasaListPhotoComments(c, v, e, u"5001", u"", 7); },
         user + "/albumid/5001/photoid/", {{"kind", "comment"}, {"max-results", "7"}}, 0, nullptr},
        {"comments without an album id",
         [](auto c, auto v, auto e) { return PicasaListPhotoComments(c, v, e, u"", u"11", 0); }, "", {}, 600044, "Parameter 2:"},
        {"user tags", [](auto c, auto v, auto e) { return PicasaListUserTags(c, v, e, 0, u"", u""); }, user,
         {{"kind", "tag"}}, 0, nullptr},
        {"album tags", [](auto c, auto v, auto e) { return PicasaListUserTags(c, v, e, 4, u"5001", u""); },
         user + "/albumid/5001", {{"kind", "tag"}, {"max-results", "4"}}, 0, nullptr},
        {"photo tags", [](auto c, auto v, auto e) { return PicasaListUserTags(c, v, e, 0, u"5001", u"11"); },
         user + "/albumid/5001/photoid/11", {{"kind", "tag"}}, 0, nullptr},
        {"tags of a photo without album id",
         [](auto c, auto v, auto e) { return PicasaListUserTags(c, v, e, 0, u"", u"11"); }, "", {}, 600043, "Parameter 3:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        Script({{"GET " + c.path, {Answer(200, "<feed xmlns='http://www.w3.org/2005/Atom'/>")}}});
        // Clearing the log and the error per case keeps one case's requests or failure from being
        // counted in the next.
        Server().ClearLog();
        ClearError();
        CXXmlComplexElement *pFeed = c.call(&m_connexion, m_pCall, &m_error);
        EXPECT_EQ(ErrorId(), c.dwError) << Message();
        if (c.pszInsert) {
            EXPECT_NE(Message().find(c.pszInsert), std::string::npos) << Message();
        }
        // This holds for the refused cases too: they return an empty feed along with the error, so
        // the release below is needed on both paths.
        ASSERT_NE(pFeed, nullptr);
        EXPECT_EQ(Entries(pFeed), 0);
        pFeed->Release();
        auto sent = Sent();
        if (c.path.empty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        RequestExpect e;
        e.method = "GET";
        e.path = c.path;
        e.query = c.query;
        e.headerOrder = {"Authorization: GoogleLogin auth=T"};
        EXPECT_EQ(kptest::CheckRequest(sent[0], e), "");
    }
}

// The first half runs one title after another against a single scripted listing answer, which the
// server repeats. The second half loads details for several albums, where one failure must not
// cost the caller the whole feed.
TEST_F(PhotoClientTest, AlbumsAreChosenByTitleThenIdAndAMissOrABadAnswerIsReported)
{
    Script({{"GET /data/feed/api/user/e", {Answer(200, Fixture("albums.xml"))}}});
    struct Case {
        const WCHAR *pszTitle;
        const char *pszId; /* "" = the empty album */
        // An empty title takes the first album. Outer blanks and letter case do not matter, so the
        // second title still finds 5001. "tag:album-2" is no title but an entry id, and finds
        // 5002.
        DWORD dwError;
    } cases[] = {{u"", "5001", 0}, {u"  vacances D'ETE ", "5001", 0}, {u"tag:album-2", "5002", 0}, {u"Nowhere", "", 600035}};
    for (const Case &c : cases) {
        SCOPED_TRACE(kptest::Narrow(c.pszTitle));
        ClearError();
        gglAlbum *pAlbum = PicasaGetAlbum(&m_connexion, m_pCall, &m_error, c.pszTitle, 0);
        // A title that matches nothing still gives an album object, one without an id, so the
        // failure is told by the error and not by a null pointer. It has to be released like the
        // others.
        ASSERT_NE(pAlbum, nullptr);
        EXPECT_EQ(ErrorId(), c.dwError);
        EXPECT_EQ(Narrow(PhotoChildText(pAlbum, kGphotoId)), c.pszId);
        if (c.dwError) {
            // The message must name the title that was looked for, so the caller can tell which
            // argument missed.
            EXPECT_NE(Message().find("Nowhere"), std::string::npos) << Message();
        }
        pAlbum->Release();
    }
    /* The listing with details: each album's photos are asked for; the second album's answer
     * is not XML, so the listing reports 600003 and still hands back both albums. */
    Script({{"GET /data/feed/api/user/e", {Answer(200, Fixture("albums.xml"))}},
            {"GET /data/feed/api/user/e/albumid/5001", {Answer(200, Fixture("photos.xml"))}},
            {"GET /data/feed/api/user/e/albumid/5002", {Answer(200, "<feed")}}});
    ClearError();
    CXAlbumFeed *pFeed = PicasaListAlbums(&m_connexion, m_pCall, &m_error, PHOTO_DETAIL_PHOTOS);
    EXPECT_EQ(ErrorId(), 600003u);
    // ASSERT is used because the next line dereferences the first entry, which must have kept its
    // two photos although the second album's load failed after it.
    ASSERT_EQ(Entries(pFeed), 2);
    EXPECT_EQ(Entries(EntryAt<gglAlbum>(pFeed, 0)->PhotoFeed()), 2);
    pFeed->Release();
}

// The two detail answers share one path and are handed out in turn, so the loader's order decides
// which document each feed receives. Tags must come first, then the image, then the comments.
TEST_F(PhotoClientTest, PhotoDetailsLoadInOrderAndStopAtTheFirstFailure)
{
    gglAlbum *pAlbum = LoadedAlbum();
    ASSERT_NE(pAlbum, nullptr);
    gglPhoto *pPhoto = EntryAt<gglPhoto>(pAlbum->PhotoFeed(), 0);
    const std::string photoPath = std::string(kUser) + "/albumid/5001/photoid/11";

    /* Before any load the image is empty. */
    CXPayloadHolder *pImage = pPhoto->GetImage();
    // GetImage gives a holder even when nothing is loaded, and it adds a reference that the caller
    // must release. Test HasBytes, not the pointer, to learn whether there is a picture.
    ASSERT_NE(pImage, nullptr);
    EXPECT_FALSE(pImage->HasBytes());
    pImage->Release();

    // The photos flag concerns albums. Given for a single photo it counts as success and sends
    // nothing.
    EXPECT_EQ(PicasaLoadPhotoDetails(&m_connexion, m_pCall, &m_error, pPhoto, PHOTO_DETAIL_PHOTOS), 1);
    EXPECT_TRUE(Sent().empty());

    Script({{"GET " + photoPath, {Answer(200, Fixture("tags.xml")), Answer(200, Fixture("comments.xml"))}},
            {"GET /img/11.jpg", {Answer(200, kPng)}}});
    // The mask 0xE asks for three details, as the three requests below show: tags, image and
    // comments. Thumbnails are not among them and would need the further bit in 0x1E.
    EXPECT_EQ(PicasaLoadPhotoDetails(&m_connexion, m_pCall, &m_error, pPhoto, 0xE), 1) << Message();
    EXPECT_EQ(SentLines(), (std::vector<std::string>{"GET " + photoPath + "?kind=tag ", "GET /img/11.jpg ",
                                                     "GET " + photoPath + "?kind=comment "}));
    EXPECT_EQ(Entries(pPhoto->TagFeed()), 1);
    EXPECT_EQ(Entries(pPhoto->CommentFeed()), 1);
    pImage = pPhoto->GetImage();
    EXPECT_EQ(Bytes(pImage), kPng);
    pImage->Release();

    Server().ClearLog();
    // The image route would still answer 200, so its absence from the log shows that the loader
    // stopped after the failed tags request and did not try the rest.
    Script({{"GET " + photoPath, {Answer(500, "down")}}, {"GET /img/11.jpg", {Answer(200, kPng)}}});
    EXPECT_EQ(PicasaLoadPhotoDetails(&m_connexion, m_pCall, &m_error, pPhoto, 0xE), 0);
    EXPECT_EQ(ErrorId(), 600005u);
    EXPECT_EQ(SentLines(), (std::vector<std::string>{"GET " + photoPath + "?kind=tag "}));
    pAlbum->Release();
}

// Goes through the ways a picture can fail to arrive, each with its own error id: 600040 for a
// photo's image, 600039 for thumbnails and 600037 for an album's image. The error is cleared
// between the steps so that an id left by one cannot satisfy the next.
TEST_F(PhotoClientTest, ImagesAndThumbnails)
{
    gglAlbum *pAlbum = LoadedAlbum();
    ASSERT_NE(pAlbum, nullptr);
    gglPhoto *pPhoto = EntryAt<gglPhoto>(pAlbum->PhotoFeed(), 0);
    gglPhoto *pBare = EntryAt<gglPhoto>(pAlbum->PhotoFeed(), 1);

    /* A content without "url": 600040 for a photo, nothing sent. */
    EXPECT_EQ(PicasaLoadPhotoDetails(&m_connexion, m_pCall, &m_error, pBare, PHOTO_DETAIL_IMAGE), 0);
    EXPECT_EQ(ErrorId(), 600040u);
    ClearError();
    EXPECT_EQ(PicasaLoadPhotoDetails(&m_connexion, m_pCall, &m_error, pBare, PHOTO_DETAIL_THUMBNAILS), 0);
    EXPECT_EQ(ErrorId(), 600039u);
    EXPECT_TRUE(Sent().empty());

    /* The second thumbnail is answered 404: the first is loaded, the second is not, and the
     * load fails with the thumbnails' error. */
    ClearError();
    Script({{"GET /img/11-s72.jpg", {Answer(200, kPng)}}, {"GET /img/11-s144.jpg", {Answer(404, "gone")}}});
    EXPECT_EQ(PicasaLoadPhotoDetails(&m_connexion, m_pCall, &m_error, pPhoto, PHOTO_DETAIL_THUMBNAILS), 0);
    EXPECT_EQ(ErrorId(), 600039u);
    // The group is borrowed from the photo and stays usable until the album is released at the
    // end. The later steps read their thumbnails through it.
    IXXmlElement *pGroup = pPhoto->GetChild(kMediaGroup, 0);
    ASSERT_NE(pGroup, nullptr);
    std::vector<std::string> images;
    for (int i = 0; i < 2; ++i) {
        CXPayloadHolder *p = static_cast<gglVignette *>(pGroup->GetChild(kMediaThumbnail, i)->GetOuter())->GetImage();
        images.push_back(Bytes(p));
        p->Release();
    }
    // The first thumbnail now holds the picture. The next step depends on that, since it checks
    // that a failed reload leaves these bytes in place.
    EXPECT_EQ(images, (std::vector<std::string>{kPng, ""}));

    /* A 200 whose body is content-coded (gzip, never asked for) holds no picture: 600039, and
     * the thumbnail loaded before keeps its bytes. */
    ClearError();
    Script({{"GET /img/11-s72.jpg", {Answer(200, "\x1F\x8B\x08\x00coded", {{"Content-Encoding", "gzip"}})}},
            {"GET /img/11-s144.jpg", {Answer(200, kPng)}}});
    EXPECT_EQ(PicasaLoadPhotoDetails(&m_connexion, m_pCall, &m_error, pPhoto, PHOTO_DETAIL_THUMBNAILS), 0);
    EXPECT_EQ(ErrorId(), 600039u);
    CXPayloadHolder *pKept = static_cast<gglVignette *>(pGroup->GetChild(kMediaThumbnail, 0)->GetOuter())->GetImage();
    EXPECT_EQ(Bytes(pKept), kPng);
    pKept->Release();

    /* An album whose content has no url: 600037. */
    ClearError();
    Script({{"GET /data/feed/api/user/e", {Answer(200, Fixture("albums.xml"))}}});
    gglAlbum *pWork = PicasaGetAlbum(&m_connexion, m_pCall, &m_error, u"Travail", PHOTO_DETAIL_IMAGE);
    EXPECT_EQ(ErrorId(), 600037u);
    // The album is handed back even though its image could not be loaded, so the reference still
    // has to be released.
    pWork->Release();
    pAlbum->Release();
}

TEST_F(PhotoClientTest, AContentUrlOnAnotherOriginNeverGetsTheToken)
{
    SecondServer().Script({{"GET /img/x.jpg", {Answer(200, kPng)}}});
    std::string photos = Fixture("photos.xml");
    // The closing quote and " type" tie the match to the attribute that ends in exactly this URL.
    // If the fixture stops containing this text, find gives npos and replace throws, so the test
    // fails at once instead of running against the first server.
    const std::string from = "{{origin}}/img/11.jpg' type";
    photos.replace(photos.find(from), from.size(), "{{origin2}}/img/x.jpg' type");
    Script({{"GET /data/feed/api/user/e/albumid/5001", {Answer(200, photos)}}});
    CXPhotoFeed *pFeed = PicasaListAlbumPhotos(&m_connexion, m_pCall, &m_error, u"5001", u"", -1);
    ASSERT_EQ(Entries(pFeed), 2);
    EXPECT_EQ(PicasaLoadPhotoDetails(&m_connexion, m_pCall, &m_error, EntryAt<gglPhoto>(pFeed, 0), PHOTO_DETAIL_IMAGE), 1)
        << Message();
    // The second server's whole log is checked, so a login tried there would count as well. The
    // load above returned 1: another origin costs the request its token, not the picture.
    auto seen = SecondServer().Requests();
    ASSERT_EQ(seen.size(), 1u);
    RequestExpect e;
    e.path = "/img/x.jpg";
    e.absent = {"Authorization"};
    EXPECT_EQ(kptest::CheckRequest(seen[0], e), "");
    pFeed->Release();
}

TEST_F(PhotoClientTest, ALonePhotoIsUploadedToTheDefaultAlbumWithItsEntryAndImage)
{
    // The id 77 in this answer matters twice. It must be copied into the photo, and it marks the
    // photo as known to the server, which the second add relies on.
    const std::string created = "<entry xmlns='http://www.w3.org/2005/Atom' xmlns:gphoto='http://schemas.google.com/photos/2007'>"
                                "<id>{{origin}}/new/77</id><gphoto:id>77</gphoto:id>"
                                "<link rel='edit' href='{{origin}}/edit/photo/77'/></entry>";
    Script({{"POST /data/feed/api/user/default/albumid/default", {Answer(201, created)}}});
    gglPhoto *pPhoto = NewPhotoElement<gglPhoto>(PhotoFactory);
    ASSERT_NE(pPhoto, nullptr);
    pPhoto->SetChildText(kPhotoTitle, u"Plage & mer");
    EXPECT_EQ(pPhoto->PendingChanges().Count(), 0u) << "a photo not on the server queues nothing";
    CXPayloadHolder *pImage = new CXPayloadHolder();
    // The test holds its own reference while it fills the holder and passes it on, then drops it.
    // The photo keeps one of its own, otherwise the upload would have no bytes to send.
    pImage->AddRef();
    pImage->SetBytes(kPng.data(), kPng.size());
    pPhoto->SetImage(pImage);
    pImage->Release();
    EXPECT_EQ(pPhoto->PendingChanges().Count(), 0u);

    EXPECT_EQ(PicasaAddPhoto(&m_connexion, m_pCall, &m_error, pPhoto), 1) << Message();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    RequestExpect e;
    e.method = "POST";
    e.path = "/data/feed/api/user/default/albumid/default";
    e.headerOrder = {"Authorization", "MIME-version: 1.0"};
    e.absent = {"Slug"};
    e.multipart = true;
    e.boundary = "vbhsik745z6d_84eo0pmlk__987";
    PartExpect entry;
    entry.contentType = "application/atom+xml; charset=utf-8";
    // The pairs give a child or attribute path with the value the parser must read, so "Plage &
    // mer" only matches if the "&" was escaped in the entry. The last list gives counts: exactly
    // one "category", so the kind is not written twice.
    entry.atom = AtomExpect{"entry",
                            {{"title", "Plage & mer"},
                             {"category/@scheme", "http://schemas.google.com/g/2005#kind"},
                             {"category/@term", "http://schemas.google.com/photos/2007#photo"}},
                            {{"category", 1}}};
    PartExpect image;
    // The test sets the bytes without naming a type, yet the part must be labelled image/png.
    image.contentType = "image/png";
    image.payload = kPng;
    e.parts = {entry, image};
    EXPECT_EQ(kptest::CheckRequest(sent[0], e), "");
    EXPECT_EQ(Narrow(PhotoChildText(pPhoto, kGphotoId)), "77");

    /* Now on the server: adding it again uploads nothing. */
    Server().ClearLog();
    EXPECT_EQ(PicasaAddPhoto(&m_connexion, m_pCall, &m_error, pPhoto), 1);
    EXPECT_TRUE(Sent().empty());
    pPhoto->Release();
}

// The photo is appended before the tag but must go out after it, so the order of sending does not
// follow the order of appending.
TEST_F(PhotoClientTest, APhotoAndATagPutIntoALoadedAlbumGoOutTagFirst)
{
    gglAlbum *pAlbum = LoadedAlbum();
    ASSERT_NE(pAlbum, nullptr);
    const std::string photoEntry = "<entry xmlns='http://www.w3.org/2005/Atom'><id>{{origin}}/p/90</id></entry>";
    const std::string tagEntry = "<entry xmlns='http://www.w3.org/2005/Atom'><id>{{origin}}/t/1</id></entry>";
    // The two inserts go to different users: the photo to "default", the tag to "e". The self link
    // answers with a changed edit link, which lets the test see at the end that the album took
    // over what it read.
    Script({{"POST /data/feed/api/user/default/albumid/5001", {Answer(201, photoEntry)}},
            {"POST /data/feed/api/user/e/albumid/5001", {Answer(201, tagEntry)}},
            {"GET /self/album/5001", {Answer(200, "<entry xmlns='http://www.w3.org/2005/Atom'><id>a</id>"
                                                  "<link rel='edit' href='{{origin}}/edit/album/5001-v2'/>"
                                                  "<link rel='self' href='{{origin}}/self/album/5001'/></entry>")}}});
    gglPhoto *pNew = NewPhotoElement<gglPhoto>(PhotoFactory);
    pNew->SetChildText(kPhotoTitle, u"new.png");
    CXPayloadHolder *pImage = new CXPayloadHolder();
    pImage->AddRef();
    pImage->SetBytes(kPng.data(), kPng.size());
    pNew->SetImage(pImage);
    pImage->Release();
    // The array is a view on the album's feed. Appending through it is what queues the insert on
    // the album, and the view can be released at once, since the feed and the queue stay with the
    // album. A result of 0 means the item was accepted.
    IXVmArrayItems *pPhotos = CXPhotoArray::Create(pAlbum->PhotoFeed());
    ASSERT_EQ(pPhotos->Edit()->Append(pNew->VmFacing(), nullptr), 0u);
    pPhotos->Release();
    gglTag *pTag = NewPhotoElement<gglTag>(TagFactory);
    pTag->SetChildText(kPhotoTitle, u"mer");
    IXVmArrayItems *pTags = CXTagArray::Create(pAlbum->TagFeed());
    ASSERT_EQ(pTags->Edit()->Append(pTag->VmFacing(), nullptr), 0u);
    pTags->Release();

    EXPECT_EQ(PicasaCommitAlbum(&m_connexion, m_pCall, &m_error, pAlbum), 1) << Message();
    // Each insert is followed by a read of the album's self link, which gives four requests for
    // two items. The inserts are therefore found at positions 0 and 2 of the log, as the checks
    // below use them.
    EXPECT_EQ(SentLines(), (std::vector<std::string>{"POST /data/feed/api/user/e/albumid/5001 ",
                                                     "GET /self/album/5001 ",
                                                     "POST /data/feed/api/user/default/albumid/5001 ",
                                                     "GET /self/album/5001 "}));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    RequestExpect tag;
    tag.atom = AtomExpect{"entry", {{"title", "mer"}, {"category/@term", "http://schemas.google.com/photos/2007#tag"}}, {}};
    EXPECT_EQ(kptest::CheckRequest(sent[0], tag), "");
    RequestExpect upload;
    upload.multipart = true;
    PartExpect entry;
    entry.atom = AtomExpect{"entry", {{"title", "new.png"}}, {}};
    PartExpect image;
    image.payload = kPng;
    upload.parts = {entry, image};
    EXPECT_EQ(kptest::CheckRequest(sent[2], upload), "");
    /* The album's links were read again. */
    CXSharedString edit;
    XmlLinkHref(pAlbum, u"edit", &edit);
    // The link comes back with the server's origin in front, so its path is searched for instead
    // of comparing the whole text.
    EXPECT_NE(Narrow(edit.pszText()).find("/edit/album/5001-v2"), std::string::npos);
    EXPECT_EQ(pAlbum->PendingChanges().Count(), 0u);
    pTag->Release();
    pNew->Release();
    pAlbum->Release();
}

// A loaded photo has no queue of its own to commit. Its changes are kept by the album that holds
// it, and committing the album sends them.
TEST_F(PhotoClientTest, ALoadedPhotosUpdateReachesTheServerThroughItsAlbum)
{
    gglAlbum *pAlbum = LoadedAlbum();
    ASSERT_NE(pAlbum, nullptr);
    gglPhoto *pPhoto = EntryAt<gglPhoto>(pAlbum->PhotoFeed(), 0);
    // The setters report into an error of their own, so that m_error tells about the commit alone.
    CXError setterError(&gstComponentDesc);
    for (int i = 0; i < 3; ++i)
        GglSetChildText(pPhoto, kPhotoTitle, u"Renamed", &setterError);
    EXPECT_EQ(pAlbum->PendingChanges().Count(), 1u) << "one update, however often set";
    // A second change, this time to the album itself. It gives an update of its own, sent after
    // the photo's.
    GglSetChildText(pAlbum, kPhotoTitle, u"Album renamed", &setterError);
    Script({{"POST /edit/photo/11", {Answer(200, "<entry xmlns='http://www.w3.org/2005/Atom'><id>p</id></entry>")}},
            {"POST /edit/album/5001", {Answer(200, "<entry xmlns='http://www.w3.org/2005/Atom'><id>a</id></entry>")}}});
    EXPECT_EQ(PicasaCommitAlbum(&m_connexion, m_pCall, &m_error, pAlbum), 1) << Message();
    // Updates travel as POST to the object's edit link with PUT in the override header, which is
    // the last word of each line.
    EXPECT_EQ(SentLines(), (std::vector<std::string>{"POST /edit/photo/11 PUT", "POST /edit/album/5001 PUT"}));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    RequestExpect e;
    // The "gphoto:id" was never set by the test. Finding it here shows that the update carries the
    // photo's existing children along with the new title.
    e.atom = AtomExpect{"entry", {{"title", "Renamed"}, {"gphoto:id", "11"}}, {}};
    EXPECT_EQ(kptest::CheckRequest(sent[0], e), "");
    // The update's answer is a bare entry without photos. Taking it over must not drop the feed
    // loaded before.
    EXPECT_EQ(Entries(pAlbum->PhotoFeed()), 2) << "the album keeps its photos";

    /* A photo that is not on the server queues nothing. */
    gglPhoto *pNew = NewPhotoElement<gglPhoto>(PhotoFactory);
    GglSetChildText(pNew, kPhotoTitle, u"x", &setterError);
    EXPECT_EQ(pNew->PendingChanges().Count(), 0u);
    pNew->Release();
    pAlbum->Release();
}

TEST_F(PhotoClientTest, DeletingAPhotoLeavesNothingForTheAlbumAndANewAlbumCannotBeDeleted)
{
    gglAlbum *pAlbum = LoadedAlbum();
    ASSERT_NE(pAlbum, nullptr);
    gglPhoto *pPhoto = EntryAt<gglPhoto>(pAlbum->PhotoFeed(), 0);
    Script({{"POST /edit/photo/11", {Answer(200, "")}},
            {"GET /self/album/5001", {Answer(200, "<entry xmlns='http://www.w3.org/2005/Atom'><id>a</id>"
                                                  "<link rel='self' href='{{origin}}/self/album/5001'/></entry>")}}});
    // The delete takes a call frame instead of the call itself. The other members stay zero; the
    // call is the one filled in.
    VmCallFrame frame{};
    frame.pCall = m_pCall;
    // The photo pointer is borrowed from the album, and the test does not use it again after the
    // delete, nor release it.
    EXPECT_EQ(PicasaDeleteObject(&m_connexion, &frame, &m_error, pPhoto), 1) << Message();
    EXPECT_EQ(SentLines(), (std::vector<std::string>{"POST /edit/photo/11 DELETE", "GET /self/album/5001 "}));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    RequestExpect e;
    e.after = "Authorization";
    e.linesAfter = {"If-Match: *", "X-HTTP-Method-Override: DELETE"};
    // The delete is a POST, so it has a body, which must be exactly this text. The two header
    // lines are expected right after the authorization.
    e.body = "dummy=0";
    EXPECT_EQ(kptest::CheckRequest(sent[0], e), "");
    Server().ClearLog();
    // The commit succeeds with nothing to send. Had the delete stayed in the album's queue, it
    // would go out a second time here.
    EXPECT_EQ(PicasaCommitAlbum(&m_connexion, m_pCall, &m_error, pAlbum), 1) << Message();
    EXPECT_TRUE(Sent().empty()) << "the album's copy of the delete was done";

    gglAlbum *pNew = NewPhotoElement<gglAlbum>(AlbumFactory);
    // An album that was never sent has nothing to delete on the server. The call returns 0 with
    // 600028 before any request.
    EXPECT_EQ(PicasaDeleteObject(&m_connexion, &frame, &m_error, pNew), 0);
    EXPECT_EQ(ErrorId(), 600028u);
    EXPECT_TRUE(Sent().empty());
    pNew->Release();
    pAlbum->Release();
}

/* Slot 200 as the machine answers it: the value's bytes and the code are kept. */
class RecordingCall : public IXVmCall {
public:
    // Text arrives as a pointer to a shared string. Other codes are kept as eight raw bytes, so
    // the value pointed to must be at least that long, as a pointer, a double or a 64-bit integer
    // is. Each call overwrites the last result, so a test has to read it before it calls the next
    // getter.
    INT_PTR SetResult(VmCallFrame *, const void *pValue, DWORD dwCode) override
    {
        code = dwCode;
        if (dwCode == LANGCODE_TEXT)
            text = kptest::Narrow(static_cast<const CXSharedString *>(pValue)->pszText());
        else
            std::memcpy(ab, pValue, sizeof(ab));
        return 200;
    }
    DWORD code = 0;
    std::string text;
    uint8_t ab[8] = {};
};

// Searches the type's property table from the start for the row with this number. Null means that
// the type has no table entry or no such property, so a caller that is not sure of the number must
// test the result before calling through it.
const STPropertyRow *Row(int nType, DWORD dwId)
{
    const STTypeDefRow *pType = pGglTypeDef(nType);
    for (DWORD i = 0; pType && i < pType->nProperties; ++i)
        if (pType->pProperties[i].dwNumber == dwId)
            return &pType->pProperties[i];
    return nullptr;
}

// Calls the property callbacks directly from the type table, with a recording call in place of the
// machine, so each getter's raw result can be looked at.
TEST_F(PhotoClientTest, PropertyRowsReadAndWriteTheirChildren)
{
    gglAlbum *pAlbum = LoadedAlbum();
    ASSERT_NE(pAlbum, nullptr);
    gglPhoto *pPhoto = EntryAt<gglPhoto>(pAlbum->PhotoFeed(), 0);
    RecordingCall call;
    VmCallFrame frame{};
    frame.pCall = &call;
    // The callbacks take a void pointer. The photo is converted to the language base first,
    // because with several bases its address may differ from the photo's own and a void pointer
    // cannot be adjusted afterwards.
    void *pNative = static_cast<CXLanguageObjectBase *>(pPhoto);

    ASSERT_NE(Row(GGLT_PHOTO, 0xF9), nullptr);
    Row(GGLT_PHOTO, 0xF9)->pfnGetObject(pNative, &frame, &m_error);
    IXLangVmFacing *pExif = nullptr;
    // The getter answered with an object pointer, which lies in the recorded bytes. memcpy takes
    // it out without relying on their alignment. The object carries a reference, released further
    // down.
    std::memcpy(&pExif, call.ab, sizeof(pExif));
    ASSERT_NE(pExif, nullptr);
    void *pExifNative = pExif->NativeObject();

    /* 0x17C set, 0x177 read: the same child. */
    CXSharedString text;
    text.AssignN(u"xyz-9", -1);
    ASSERT_EQ(Row(GGLT_TAG_EXIF, 0x17C)->pfnSet1(pExifNative, &text, &frame, &m_error), 1);
    Row(GGLT_TAG_EXIF, 0x177)->pfnGet(pExifNative, &frame, &m_error);
    EXPECT_EQ(call.text, "xyz-9");
    // The two numbers reach one child but differ in the lowest flag bit: it is set for 0x177,
    // which is read here, and clear for 0x17C, which is written.
    EXPECT_EQ(Row(GGLT_TAG_EXIF, 0x177)->dwFlags & 1u, 1u);
    EXPECT_EQ(Row(GGLT_TAG_EXIF, 0x17C)->dwFlags & 1u, 0u);
    Row(GGLT_TAG_EXIF, 0x176)->pfnGet(pExifNative, &frame, &m_error);
    double fstop = 0;
    std::memcpy(&fstop, call.ab, sizeof(fstop));
    EXPECT_DOUBLE_EQ(fstop, 2.8);
    Row(GGLT_TAG_EXIF, 0x17B)->pfnGet(pExifNative, &frame, &m_error);
    int64_t time = 0;
    std::memcpy(&time, call.ab, sizeof(time));
    // The value does not fit in 32 bits, so a getter that narrowed it on the way would fail here.
    EXPECT_EQ(time, 1243935000123LL);
    pExif->Release();
    // The setter was called on the EXIF object, two levels below the album. The change must climb
    // to the photo and from there be queued on the album, as a change of title is.
    EXPECT_EQ(pAlbum->PendingChanges().Count(), 1u) << "the EXIF change is the photo's update";

    /* The photo image setter gives the image to the media content too. */
    CXPayloadHolder *pImage = new CXPayloadHolder();
    pImage->AddRef();
    pImage->SetBytes(kPng.data(), kPng.size());
    // The setter expects the address of the pointer, not the holder itself.
    ASSERT_EQ(Row(GGLT_PHOTO, 0xF2)->pfnSet1(pNative, &pImage, &frame, &m_error), 1);
    auto *pContent = static_cast<gglContenuMedia *>(
        pPhoto->GetChild(kMediaGroup, 0)->GetChild(kMediaContent, 0)->GetOuter());
    // Image() is compared by address, which shows that the holder is shared and not copied. Unlike
    // GetImage it adds no reference, so there is nothing to release for it.
    EXPECT_EQ(pContent->Image(), pImage);
    pImage->Release();
    pAlbum->Release();
}

} // namespace

namespace {

TEST_F(PhotoClientTest, TheFunctionsReachTheClientThroughTheOperationsEntry)
{
    // The tags and the albums are both read from the user's path, so the answers stand in the
    // order of the calls below: tags first, albums second. Swapping the calls would feed each one
    // the other's document.
    Script({{"GET /data/feed/api/user/e", {Answer(200, Fixture("tags.xml")), Answer(200, Fixture("albums.xml"))}},
            {"GET /data/feed/api/user/e/albumid/5001", {Answer(200, Fixture("photos.xml"))}}});
    VmCallFrame frame{};
    frame.pCall = m_pCall;
    // Builds the record a language function would pass, runs it and returns it, so that a test can
    // read pResult or nResult afterwards. The record is freed by the returned pointer, but an
    // object in pResult is not: the test has to release that itself.
    auto Call = [&](EGglOp eOp, std::vector<STGglArg> args) {
        auto *pCall = new STGglOpCall();
        pCall->eOp = eOp;
        pCall->bConnectionForm = true;
        pCall->pObject = static_cast<CXLanguageObjectBase *>(&m_connexion);
        pCall->pCall = m_pCall;
        pCall->pFrame = &frame;
        pCall->pError = &m_error;
        pCall->nSupplied = pCall->nArgs = int(args.size());
        for (size_t i = 0; i < args.size(); ++i)
            pCall->aArgs[i] = args[i];
        GglRunOperation(pCall);
        return std::unique_ptr<STGglOpCall>(pCall);
    };
    STGglArg none;
    STGglArg maximum;
    maximum.dwCode = LANGCODE_INTEGER;
    maximum.n32 = 2;
    STGglArg empty;
    empty.dwCode = LANGCODE_WIDE;
    empty.pszWide = u"";
    /* Function 19 (tags, maximum 2) answers an array of the tags. */
    auto tags = Call(GGLOP_PicasaListUserTags, {maximum, empty, empty});
    EXPECT_EQ(ErrorId(), 0u) << Message();
    ASSERT_NE(tags->pResult, nullptr);
    // The result is an untyped pointer, so it must be cast to the type the operation stored. An
    // array is released with the machine's call, unlike the elements.
    static_cast<IXVmArray *>(tags->pResult)->Release(m_pCall);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].query, "kind=tag&max-results=2");

    /* Function 73 with the photos flag answers the album with its photos. */
    STGglArg title;
    title.dwCode = LANGCODE_WIDE;
    title.pszWide = u"tag:album-2";
    STGglArg flags;
    flags.dwCode = LANGCODE_LARGE;
    flags.n64 = 0;
    auto album = Call(GGLOP_PicasaGetAlbum, {title, flags});
    EXPECT_EQ(ErrorId(), 0u) << Message();
    ASSERT_NE(album->pResult, nullptr);
    // The pointer goes back through the language base, the type it is read as everywhere in this
    // test, and is then taken step by step to the parts class and the album. A direct cast from
    // void to the album could give a wrong address.
    auto *pAlbum = dynamic_cast<gglAlbum *>(
        static_cast<CXXmlLanguageParts *>(static_cast<CXLanguageObjectBase *>(album->pResult)));
    ASSERT_NE(pAlbum, nullptr);
    EXPECT_EQ(Narrow(PhotoChildText(pAlbum, kGphotoId)), "5002");

    /* Functions 17 and 18 take the album overloads; another object is not theirs. */
    STGglArg object;
    object.dwCode = 0x6F;
    object.p = static_cast<CXLanguageObjectBase *>(pAlbum);
    // Nothing was changed in this album, so the commit has no work and counts as success. The
    // photo passed in the same way below gives 0.
    EXPECT_EQ(Call(GGLOP_PicasaCommitAlbum, {object})->nResult, 1) << Message();
    gglPhoto *pPhoto = NewPhotoElement<gglPhoto>(PhotoFactory);
    STGglArg photo;
    photo.dwCode = 0x6F;
    photo.p = static_cast<CXLanguageObjectBase *>(pPhoto);
    EXPECT_EQ(Call(GGLOP_PicasaCommitAlbum, {photo})->nResult, 0);
    EXPECT_EQ(Call(GGLOP_PicasaDeletePhoto, {photo})->nResult, 0);
    EXPECT_EQ(ErrorId(), 600028u);
    pPhoto->Release();
    pAlbum->Release();
    (void)none;
}

} // namespace

namespace {

TEST_F(PhotoClientTest, APhotoCopySharesItsImagesAndClonesItsTagsAndComments)
{
    gglAlbum *pAlbum = LoadedAlbum();
    ASSERT_NE(pAlbum, nullptr);
    gglPhoto *pPhoto = EntryAt<gglPhoto>(pAlbum->PhotoFeed(), 0);
    const std::string photoPath = std::string(kUser) + "/albumid/5001/photoid/11";
    Script({{"GET " + photoPath, {Answer(200, Fixture("tags.xml")), Answer(200, Fixture("comments.xml"))}},
            {"GET /img/11.jpg", {Answer(200, kPng)}},
            {"GET /img/11-s72.jpg", {Answer(200, kPng)}},
            {"GET /img/11-s144.jpg", {Answer(200, kPng)}}});
    // The mask 0x1E adds the thumbnails to the three details of 0xE. The load must succeed
    // completely, because the copy is judged against what it brought in.
    ASSERT_EQ(PicasaLoadPhotoDetails(&m_connexion, m_pCall, &m_error, pPhoto, 0x1E), 1) << Message();

    gglPhoto *pCopy = NewPhotoElement<gglPhoto>(PhotoFactory);
    // A copy is part shared, part cloned. Picture holders are the same objects in both photos,
    // while the elements, tags and comments are new ones, so that editing the copy cannot change
    // the original.
    pCopy->CopyFrom(pPhoto);
    CXPayloadHolder *pOriginalImage = pPhoto->GetImage();
    CXPayloadHolder *pCopiedImage = pCopy->GetImage();
    EXPECT_EQ(pOriginalImage, pCopiedImage) << "the image is shared, not copied";
    pOriginalImage->Release();
    pCopiedImage->Release();
    IXXmlElement *pFrom = pPhoto->GetChild(kMediaGroup, 0)->GetChild(kMediaThumbnail, 1);
    IXXmlElement *pTo = pCopy->GetChild(kMediaGroup, 0)->GetChild(kMediaThumbnail, 1);
    ASSERT_TRUE(pFrom && pTo);
    EXPECT_NE(pFrom, pTo);
    // The two thumbnail elements differ, as checked above, yet both point to one holder.
    EXPECT_EQ(static_cast<gglVignette *>(pFrom->GetOuter())->Image(), static_cast<gglVignette *>(pTo->GetOuter())->Image());
    EXPECT_EQ(Entries(pCopy->TagFeed()), 1);
    EXPECT_EQ(Entries(pCopy->CommentFeed()), 1);
    EXPECT_NE(pCopy->TagFeed()->GetChild(kPhotoEntry, 0), pPhoto->TagFeed()->GetChild(kPhotoEntry, 0));
    // The owner must be the copy. A cloned feed still owned by the original would lead its changes
    // to the wrong photo.
    EXPECT_EQ(pCopy->TagFeed()->Owner(), pCopy);
    EXPECT_EQ(Narrow(PhotoChildText(EntryAt<gglCommentaire>(pCopy->CommentFeed(), 0), kPhotoContent)),
              "Tr?s belle plage");

    /* A photo whose tags and comments nobody asked for: the feeds are made when first asked
     * for, each photo its own (the copy's too), held and owned by it. */
    gglPhoto *pSecond = EntryAt<gglPhoto>(pAlbum->PhotoFeed(), 1);
    ASSERT_NE(pSecond, nullptr);
    gglPhoto *pSecondCopy = NewPhotoElement<gglPhoto>(PhotoFactory);
    pSecondCopy->CopyFrom(pSecond);
    ASSERT_NE(pSecondCopy->TagFeed(), nullptr);
    // Asking twice must give the same feed: it is made at the first request and then kept. A new
    // one each time would lose what was put into the earlier one.
    EXPECT_EQ(pSecondCopy->TagFeed(), pSecondCopy->TagFeed());
    EXPECT_EQ(pSecondCopy->TagFeed()->Owner(), pSecondCopy);
    ASSERT_NE(pSecond->CommentFeed(), nullptr);
    EXPECT_NE(pSecondCopy->CommentFeed(), pSecond->CommentFeed());
    EXPECT_EQ(pSecond->CommentFeed()->Owner(), pSecond);
    EXPECT_EQ(Entries(pSecondCopy->CommentFeed()), 0);
    pSecondCopy->Release();

    /* An album copy holds clones of the other's photos. */
    gglAlbum *pAlbumCopy = NewPhotoElement<gglAlbum>(AlbumFactory);
    pAlbumCopy->CopyFrom(pAlbum);
    EXPECT_EQ(Entries(pAlbumCopy->PhotoFeed()), 2);
    EXPECT_NE(EntryAt<gglPhoto>(pAlbumCopy->PhotoFeed(), 0), pPhoto);
    // The cloned photos must point to the album copy, since a photo's changes are queued through
    // the album it belongs to.
    EXPECT_EQ(EntryAt<gglPhoto>(pAlbumCopy->PhotoFeed(), 0)->Album(), pAlbumCopy);
    pAlbumCopy->Release();
    pCopy->Release();
    pAlbum->Release();
}

} // namespace

namespace {

TEST_F(PhotoClientTest, WriteUrlsTakeIdsAsPathSegmentsOnTheHttpsBase)
{
    const std::string base = m_pServer->Url("");
    gglAlbum *pAlbum = NewPhotoElement<gglAlbum>(AlbumFactory);
    gglPhoto *pPhoto = NewPhotoElement<gglPhoto>(PhotoFactory);
    CXSharedString url;
    // The first argument says where the upload goes. An album without an id gives no URL, while
    // the photo itself, standing for no album, gives the default album.
    PhotoUploadUrl(pAlbum, pPhoto, &url);
    EXPECT_EQ(Narrow(url.pszText()), "") << "an album never sent has no upload URL";
    PhotoUploadUrl(pPhoto, pPhoto, &url);
    EXPECT_EQ(Narrow(url.pszText()), base + "/data/feed/api/user/default/albumid/default");
    pAlbum->SetChildText(kGphotoId, u"a/b?c#d é");
    PhotoUploadUrl(pAlbum, pPhoto, &url);
    // Each reserved character is encoded: "/" as %2F, "?" as %3F, "#" as %23 and the blank as %20.
    // The "é" is encoded from its two UTF-8 bytes, C3 and A9. The id thus stays one segment.
    EXPECT_EQ(Narrow(url.pszText()), base + "/data/feed/api/user/default/albumid/a%2Fb%3Fc%23d%20%C3%A9");
    pPhoto->SetChildText(kGphotoAlbumId, u"5001");
    pPhoto->SetChildText(kGphotoId, u"../11");
    PhotoInsertUrl(pPhoto, &url);
    // Encoding the slash is enough here, because "..%2F11" is an ordinary segment name.
    EXPECT_EQ(Narrow(url.pszText()), base + "/data/feed/api/user/default/albumid/5001/photoid/..%2F11");
    pPhoto->SetChildText(kGphotoId, u"..");
    PhotoInsertUrl(pPhoto, &url);
    // An id of just ".." contains no slash to encode, but as a segment by itself it would mean the
    // parent path. Its dots are therefore written as %2E.
    EXPECT_EQ(Narrow(url.pszText()), base + "/data/feed/api/user/default/albumid/5001/photoid/%2E%2E");
    pAlbum->OwnFeedUrl(&url);
    EXPECT_EQ(Narrow(url.pszText()), base + "/data/feed/api/user/default");
    pPhoto->Release();
    pAlbum->Release();
}

} // namespace

namespace {

// Unlike a new photo, which queues nothing until it is added, a new album queues its own insert as
// soon as something is set on it.
TEST_F(PhotoClientTest, ANewAlbumIsInsertedAtTheUsersFeedAndACommentUnderItsPhoto)
{
    const std::string created = "<entry xmlns='http://www.w3.org/2005/Atom' xmlns:gphoto='http://schemas.google.com/photos/2007'>"
                                "<id>{{origin}}/album/9</id><title>Neige</title><gphoto:id>9</gphoto:id></entry>";
    Script({{"POST /data/feed/api/user/default", {Answer(201, created)}}});
    gglAlbum *pAlbum = NewPhotoElement<gglAlbum>(AlbumFactory);
    CXError setterError(&gstComponentDesc);
    GglSetChildText(pAlbum, kPhotoTitle, u"Neige", &setterError);
    GglSetChildText(pAlbum, kGphotoLocation, u"Alpes", &setterError);
    // Two children were set, but the album has to be created once, with both in the same entry.
    EXPECT_EQ(pAlbum->PendingChanges().Count(), 1u);
    EXPECT_EQ(PicasaCommitAlbum(&m_connexion, m_pCall, &m_error, pAlbum), 1) << Message();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    RequestExpect insert;
    insert.method = "POST";
    insert.path = "/data/feed/api/user/default";
    insert.atom = AtomExpect{"entry",
                             {{"title", "Neige"},
                              {"gphoto:location", "Alpes"},
                              {"category/@term", "http://schemas.google.com/photos/2007#album"}},
                             {{"category", 1}}};
    EXPECT_EQ(kptest::CheckRequest(sent[0], insert), "");
    // The id comes from the server's answer, so the album now counts as stored.
    EXPECT_EQ(Narrow(PhotoChildText(pAlbum, kGphotoId)), "9");
    pAlbum->Release();

    /* A comment put into a loaded photo goes to the photo's own URL when the photo is added. */
    gglAlbum *pLoaded = LoadedAlbum();
    ASSERT_NE(pLoaded, nullptr);
    gglPhoto *pPhoto = EntryAt<gglPhoto>(pLoaded->PhotoFeed(), 0);
    // LoadedAlbum has scripted its own routes and emptied the log, so the comment's routes are set
    // after it and the log below starts with the comment's request.
    Script({{"POST /data/feed/api/user/default/albumid/5001/photoid/11",
             {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'><id>{{origin}}/c/1</id></entry>")}},
            {"GET /self/photo/11", {Answer(200, "<entry xmlns='http://www.w3.org/2005/Atom'><id>p</id>"
                                                "<link rel='self' href='{{origin}}/self/photo/11'/></entry>")}}});
    gglCommentaire *pComment = NewPhotoElement<gglCommentaire>(CommentaireFactory);
    pComment->SetChildText(kPhotoContent, u"Superbe");
    IXVmArrayItems *pComments = CXCommentaireArray::Create(pPhoto->CommentFeed());
    ASSERT_EQ(pComments->Edit()->Append(pComment->VmFacing(), nullptr), 0u);
    pComments->Release();
    // The photo is already on the server, so adding it uploads no picture and sends what its queue
    // holds, here the comment. Afterwards the photo's self link is read again, as the album's is
    // after an insert of its own.
    EXPECT_EQ(PicasaAddPhoto(&m_connexion, m_pCall, &m_error, pPhoto), 1) << Message();
    EXPECT_EQ(SentLines(), (std::vector<std::string>{"POST /data/feed/api/user/default/albumid/5001/photoid/11 ",
                                                     "GET /self/photo/11 "}));
    sent = Sent();
    ASSERT_FALSE(sent.empty());
    RequestExpect comment;
    comment.atom = AtomExpect{"entry",
                              {{"content", "Superbe"}, {"category/@term", "http://schemas.google.com/photos/2007#comment"}},
                              {}};
    EXPECT_EQ(kptest::CheckRequest(sent[0], comment), "");
    pComment->Release();
    pLoaded->Release();
}

} // namespace
