/*
 * Static maps and geocoding as a program meets them: kp180ggl.dll loaded by the stand-in
 * machine, map objects made through the type rows, their properties written through the
 * property rows, and functions 20 and 23 called through their overload rows, against the
 * loopback HTTPS server.
 */
#include "GglDriverFixture.h"
#include "PayloadHolder.h"

#include <string>
#include <vector>

namespace {

using kptest::Int;
using kptest::Object;
using kptest::Wide;

class GglMapsDriverTest : public kptest::GglDriverFixture {
protected:
    GglMapsDriverTest() : GglDriverFixture("maps", {u"BaseUrl4", u"GeocodeBaseUrl"}, false) {}
};

STVmLangArg Real(double d) { return {LANGCODE_REAL, 0, d, nullptr, nullptr}; }

TEST_F(GglMapsDriverTest, AnExtentSetThroughItsPropertiesShowsTheVisibleBox)
{
    m_server->Script({{"GET /maps/api/staticmap", {{200, {}, std::string("GIF89a\0\x01", 8)}}}});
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
    EXPECT_EQ(std::string("GIF89a\0\x01", 8), std::string(reinterpret_cast<const char *>(pImage->GetBytes()), 8));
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

} // namespace
