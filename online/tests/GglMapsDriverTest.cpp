/*
 * Static maps and geocoding as a program meets them: kp180ggl.dll loaded by the stand-in
 * machine, map objects made through the type rows, their properties written through the
 * property rows, and functions 20 and 23 called through their overload rows, against the
 * loopback HTTPS server.
 */
#include "GglDriverFixture.h"
#include "TestPictures.h"
#include "PayloadHolder.h"

#include <string>
#include <vector>

namespace {

using kptest::Int;
using kptest::Object;
using kptest::Wide;

STVmLangArg Real(double d) { return {LANGCODE_REAL, 0, d, nullptr, nullptr}; }

class GglMapsDriverTest : public kptest::GglDriverFixture {
protected:
    GglMapsDriverTest() : GglDriverFixture("maps", {u"BaseUrl4", u"GeocodeBaseUrl"}, false) {}

    void TearDown() override
    {
        gLang.KeepCallService(FALSE);
        GglDriverFixture::TearDown();
    }

    /* Calls a function as a program does; the error the call left in the service object. */
    DWORD CallWithError(DWORD dwFunction, int nRow, std::vector<STVmLangArg> args)
    {
        gLang.KeepCallService(TRUE);
        Results();
        gLang.CallFunction(dwFunction, nRow, 0, args.data(), int(args.size()));
        auto *pService = static_cast<IXGglComponentProxy *>(gLang.CallService());
        return pService && pService->Error() ? pService->Error()->GetErrorId() : DWORD(-1);
    }

    /* Function 23 (address) answered with that body: the error, and the coordinate read back
     * through properties 0x102 and 0x103. */
    DWORD Geocode(const std::string &body, double *pdLat, double *pdLng)
    {
        m_server->Script({{"GET /maps/api/geocode/xml", {{200, {}, body}}}});
        const DWORD dwError = CallWithError(23, 0, {Wide(u"Paris")});
        auto results = Results();
        EXPECT_EQ(1u, results.size());
        auto *pPoint = results.empty() ? nullptr : ValueOf<IXLangVmFacing *>(results[0]);
        if (!pPoint)
            return DWORD(-2);
        EXPECT_EQ(1, gLang.GetProperty(0x102, reinterpret_cast<INT_PTR>(pPoint)));
        EXPECT_EQ(1, gLang.GetProperty(0x103, reinterpret_cast<INT_PTR>(pPoint)));
        results = Results();
        EXPECT_EQ(2u, results.size());
        if (results.size() == 2) {
            *pdLat = ValueOf<double>(results[0]);
            *pdLng = ValueOf<double>(results[1]);
        }
        EXPECT_EQ(0, pPoint->Release());
        return dwError;
    }
};

std::string GeocodeBody(const std::string &lat, const std::string &lng)
{
    return "<GeocodeResponse><result><geometry><location><lat>" + lat + "</lat><lng>" + lng +
           "</lng></location></geometry></result></GeocodeResponse>";
}

TEST_F(GglMapsDriverTest, AnExtentSetThroughItsPropertiesShowsTheVisibleBox)
{
    m_server->Script({{"GET /maps/api/staticmap", {{200, {}, kptest::GifPicture()}}}});
    INT_PTR pParameters = gLang.CreateObject(0x10A);
    ASSERT_NE(0, pParameters);
    STVmLangArg format = Wide(u"png8"), badFormat = Wide(u"PNG8"), language = Wide(u"fr");
    EXPECT_EQ(1, gLang.SetProperty(0x10B, pParameters, 1, &format));
    EXPECT_EQ(0, gLang.SetProperty(0x10B, pParameters, 1, &badFormat));
    EXPECT_EQ(1, gLang.SetProperty(0x10E, pParameters, 1, &language));

    /* The extent is the parameters' own object, handed out with a reference. */
    Results();
    EXPECT_EQ(1, gLang.GetProperty(0x10F, pParameters));
    auto results = Results();
    ASSERT_EQ(1u, results.size());
    auto *pExtent = ValueOf<IXLangVmFacing *>(results[0]);
    ASSERT_NE(nullptr, pExtent);
    EXPECT_EQ(gLang.TypeIdOf(0x101), pExtent->TypeId());
    STVmLangArg half = Real(0.5);
    EXPECT_EQ(1, gLang.SetProperty(0x102, reinterpret_cast<INT_PTR>(pExtent), 1, &half));
    EXPECT_EQ(1, gLang.SetProperty(0x103, reinterpret_cast<INT_PTR>(pExtent), 1, &half));
    EXPECT_EQ(1, gLang.GetProperty(0x10F, pParameters));
    results = Results();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(pExtent, ValueOf<IXLangVmFacing *>(results[0]));
    ValueOf<IXLangVmFacing *>(results[0])->Release();

    /* Function 20, the overload (latitude, longitude, zoom, width, height, map type, parameters). */
    STVmLangArg args[] = {Real(48), Real(2), Int(-1), Int(320), Int(240), Wide(u"terrain"), Object(pParameters)};
    EXPECT_EQ(0, gLang.CallFunction(20, 2, 0, args, 7));
    results = Results();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(DWORD(LANGCODE_BUFFER), results[0].dwCode & 0xFFFF);
    /* The buffer is the component's payload holder, handed over with one reference. */
    auto *pImage = ValueOf<CXPayloadHolder *>(results[0]);
    ASSERT_NE(nullptr, pImage);
    ASSERT_TRUE(pImage->HasBytes());
    EXPECT_EQ(kptest::GifPicture().substr(0, 8), std::string(reinterpret_cast<const char *>(pImage->GetBytes()), 8));
    EXPECT_EQ(0, pImage->Release());

    auto requests = m_server->Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/maps/api/staticmap", requests[0].path);
    EXPECT_EQ("visible=47.500000,1.500000|48.500000,2.500000&size=320x240&maptype=terrain&format=png8&hl=fr"
              "&sensor=false",
              requests[0].query);

    /* Destroying the parameters through the type row resets the extent the program holds. */
    EXPECT_EQ(1, gLang.DestroyObject(0x10A, pParameters));
    EXPECT_EQ(1, gLang.GetProperty(0x102, reinterpret_cast<INT_PTR>(pExtent)));
    results = Results();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(0.0, ValueOf<double>(results[0]));
    EXPECT_EQ(0, reinterpret_cast<IXLangVmFacing *>(pParameters)->Release());
    EXPECT_EQ(0, pExtent->Release());
}

TEST_F(GglMapsDriverTest, FunctionTwentyThreeWithTwoTextsGeocodesTheSecond)
{
    m_server->Script({{"GET /maps/api/geocode/xml",
                       {{200, {}, "<GeocodeResponse><result><geometry><location><lat>-33.5</lat><lng>151.25</lng>"
                                  "</location></geometry></result></GeocodeResponse>"}}}});
    STVmLangArg args[] = {Wide(u"the key"), Wide(u"Sydney")};
    EXPECT_EQ(0, gLang.CallFunction(23, 1, 0, args, 2));
    auto results = Results();
    ASSERT_EQ(1u, results.size());
    auto *pPoint = ValueOf<IXLangVmFacing *>(results[0]);
    ASSERT_NE(nullptr, pPoint);
    EXPECT_EQ(1, gLang.GetProperty(0x102, reinterpret_cast<INT_PTR>(pPoint)));
    EXPECT_EQ(1, gLang.GetProperty(0x103, reinterpret_cast<INT_PTR>(pPoint)));
    results = Results();
    ASSERT_EQ(2u, results.size());
    EXPECT_EQ(-33.5, ValueOf<double>(results[0]));
    EXPECT_EQ(151.25, ValueOf<double>(results[1]));
    EXPECT_EQ(0, pPoint->Release());

    auto requests = m_server->Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("address=Sydney&sensor=false", requests[0].query);
    EXPECT_EQ(std::string::npos, requests[0].headers.find("the key"));
}

/* A coordinate is found only when each text is one finite decimal number in range; anything
 * else is 600034 and the empty coordinate, as a missing text is. */
TEST_F(GglMapsDriverTest, AGeocodeAnswerIsACoordinateOnlyWhenBothTextsAreNumbersInRange)
{
    const std::string longDigits(100000, '9');
    struct Case {
        std::string lat, lng;
        DWORD dwError;
        double dLat, dLng;
    } const cases[] = {
        {"48.8566", "2.3522", 0, 48.8566, 2.3522},
        {" -90 ", "\n180\t", 0, -90, 180},
        {"+4.5e1", "-1.8E+2", 0, 45, -180},
        {".5", "7.", 0, 0.5, 7},
        /* a comment inside a text does not cut it short */
        {"48<!-- c -->.5", "2<?pi x?>.25", 0, 48.5, 2.25},
        {"abc", "2", 600034, 0, 0},
        {"NaN", "2", 600034, 0, 0},
        {"48", "inf", 600034, 0, 0},
        {"0x1p3", "2", 600034, 0, 0},
        {"&lat;", "2", 600034, 0, 0},
        {"1e400", "2", 600034, 0, 0},
        {"48,85", "2", 600034, 0, 0},
        {"48.5abc", "2", 600034, 0, 0},
        {"48 5", "2", 600034, 0, 0},
        {"-", "2", 600034, 0, 0},
        {"1e", "2", 600034, 0, 0},
        {longDigits, "2", 600034, 0, 0},
        {"1." + longDigits, "2", 600034, 0, 0},
        {"91", "2", 600034, 0, 0},
        {"-90.0001", "2", 600034, 0, 0},
        {"48", "540", 600034, 0, 0},
        {"48", "-180.5", 600034, 0, 0},
        {"", "2", 600034, 0, 0},
    };
    for (const Case &c : cases) {
        const std::string label = c.lat.substr(0, 20) + " / " + c.lng.substr(0, 20);
        double dLat = -1, dLng = -1;
        EXPECT_EQ(c.dwError, Geocode(GeocodeBody(c.lat, c.lng), &dLat, &dLng)) << label;
        EXPECT_EQ(c.dLat, dLat) << label;
        EXPECT_EQ(c.dLng, dLng) << label;
    }
}

/* An answer whose status says it found nothing is not the place asked for, whatever location it
 * carries: "ZERO_RESULTS" with 0/0 is 600034 and the empty coordinate; "OK" (or no status at
 * all) with a location is that place. */
TEST_F(GglMapsDriverTest, AGeocodeAnswerThatFoundNothingIsNotFound)
{
    auto body = [](const std::string &status) {
        return "<GeocodeResponse>" + status +
               "<result><geometry><location><lat>0</lat><lng>0</lng></location></geometry></result></GeocodeResponse>";
    };
    const struct {
        std::string status;
        DWORD dwError;
    } cases[] = {
        {"<status>ZERO_RESULTS</status>", 600034},
        {"<status>OVER_QUERY_LIMIT</status>", 600034},
        {"<status></status>", 600034},
        {"<status>OK</status>", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        double dLat = -1, dLng = -1;
        EXPECT_EQ(c.dwError, Geocode(body(c.status), &dLat, &dLng)) << c.status;
        EXPECT_EQ(0.0, dLat) << c.status;
        EXPECT_EQ(0.0, dLng) << c.status;
    }
}

/* A 200 answer is a map only when its body is a whole picture of the type every type line
 * names: empty bodies, pages, pictures declared as something else (on either of two type lines),
 * a bare signature and a signature followed by a page fail with 600049 and an empty buffer. */
TEST_F(GglMapsDriverTest, AMapAnswerIsAPictureOrAFailure)
{
    const std::string png = kptest::PngPicture();
    const std::string gif = kptest::GifPicture();
    const std::string jpeg = kptest::JpegPicture();
    const std::string page = "<html><body>Sign in</body></html>";
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char *pszLabel;
        Headers headers;
        std::string body;
        DWORD dwError;
    } const cases[] = {
        {"png", {{"Content-Type", "image/png"}}, png, 0},
        {"gif without a type", {}, gif, 0},
        {"jpeg with parameters", {{"Content-Type", "IMAGE/JPEG; q=1"}}, jpeg, 0},
        {"html page", {{"Content-Type", "text/html"}}, "<html><body>Sign in</body></html>", 600049},
        {"html page without a type", {}, "<html><body>Sign in</body></html>", 600049},
        {"empty body", {{"Content-Type", "image/png"}}, "", 600049},
        {"empty body without a type", {}, "", 600049},
        {"png bytes declared as a page", {{"Content-Type", "text/html"}}, png, 600049},
        {"png cut in its signature", {{"Content-Type", "image/png"}}, png.substr(0, 5), 600049},
        {"json", {{"Content-Type", "application/json"}}, "{\"error\":1}", 600049},
        {"png, then a page's type line", {{"Content-Type", "image/png"}, {"Content-Type", "text/html"}}, png, 600049},
        {"png declared as a gif", {{"Content-Type", "image/gif"}}, png, 600049},
        {"only a png signature", {{"Content-Type", "image/png"}}, png.substr(0, 8), 600049},
        {"only FF D8 FF", {}, jpeg.substr(0, 3), 600049},
        {"gif header then a page", {}, gif.substr(0, 6) + page, 600049},
        {"png signature then a page", {{"Content-Type", "image/png"}}, png.substr(0, 8) + page, 600049},
    };
    for (const Case &c : cases) {
        kptest::HttpAnswer answer;
        answer.headers = c.headers;
        answer.body = c.body;
        m_server->Script({{"GET /maps/api/staticmap", {answer}}});
        const DWORD dwError = CallWithError(20, 0, {Real(48), Real(2), Int(10), Int(64), Int(64)});
        EXPECT_EQ(c.dwError, dwError) << c.pszLabel;
        auto results = Results();
        ASSERT_EQ(1u, results.size()) << c.pszLabel;
        auto *pImage = ValueOf<CXPayloadHolder *>(results[0]);
        ASSERT_NE(nullptr, pImage) << c.pszLabel;
        if (c.dwError == 0) {
            ASSERT_TRUE(pImage->HasBytes()) << c.pszLabel;
            EXPECT_EQ(c.body, std::string(reinterpret_cast<const char *>(pImage->GetBytes()), c.body.size()))
                << c.pszLabel;
        } else {
            EXPECT_FALSE(pImage->HasBytes()) << c.pszLabel;
        }
        EXPECT_EQ(0, pImage->Release()) << c.pszLabel;
    }
}

} // namespace
