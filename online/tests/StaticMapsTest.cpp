/*
 * Static maps and geocoding against the loopback HTTPS server: map objects and calls become
 * exactly the expected query, refused values leave the objects as they were, refused calls send
 * nothing and hand back an empty buffer, answers other than 200 become the component's errors,
 * and geocoding reads the coordinate of an XML answer.  No request carries an authorization.
 */
#include "StaticMaps.h"
#include "GglTypeRegistry.h"
#include "MapArrayView.h"

#include "ConnexionFixture.h"
#include "GglDesc.h"
#include "GglSettingsFixture.h"
#include "HttpFixture.h"
#include "TestPictures.h"
#include "VmFixture.h"
#include "kpvmhttp.h"
#include "kpvmlang.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using ggltest::DeleteSetting;
using ggltest::SetSetting;

using kptest::HttpAnswer;
using kptest::HttpServer;

// One certificate set serves the whole process. It is built at the first call, and both the
// fixture's server and the plain one of the fetch error test are made from it.
kptest::HttpCertificates &Certs()
{
    static kptest::HttpCertificates s_certs;
    return s_certs;
}

// Narrows text for comparison and failure messages. Null gives an empty string, and each unit from
// 0x80 up becomes a question mark, so non-ASCII text cannot be told apart through it.
std::string Narrow(const WCHAR *psz)
{
    std::string out;
    for (; psz && *psz; ++psz)
        out += *psz < 0x80 ? char(*psz) : '?';
    return out;
}

/* Counted objects released at the end of a scope. */
template <typename T>
struct Ref {
    // Takes over the reference the caller already holds and adds none, so give it the result of
    // New() or of a call, not a borrowed pointer. Null is allowed. Copying is deleted because two
    // holders would release the same reference twice.
    T *p;
    explicit Ref(T *pObject) : p(pObject) {}
    ~Ref()
    {
        if (p)
            p->Release();
    }
    T *operator->() const { return p; }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
};

std::string HolderBytes(CXPayloadHolder *pHolder)
{
    if (!pHolder || !pHolder->HasBytes())
        return "<none>";
    return std::string(reinterpret_cast<const char *>(pHolder->GetBytes()), pHolder->SizeField());
}

class StaticMapsTest : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        ASSERT_TRUE(Certs().Ok());
        ASSERT_TRUE(m_http.Bind(LoadLibraryW(HTTP_MODULE_PATH)));
        /* Settings live in the registry file of the device root, which test processes running
         * side by side would otherwise share (and one's clean-up remove under another): a root
         * of this process's own, taken once the "HTTP" module is loaded from the image. */
        kptest::OwnDeviceRoot();
        ASSERT_TRUE(m_lang.Bind(Vm().hVM));
        // The loopback server's certificate comes from the same set, so its CA file has to be in
        // place before the first request.
        m_http.SetCaFile(Certs().CaFile().c_str());
        m_server = std::make_unique<HttpServer>(Certs(), true);
        // Port 0 means there is no server to talk to. Stopping here keeps the addresses below from
        // being built on it.
        ASSERT_NE(m_server->Port(), 0);
        // This base has no trailing slash while the geocoding base has one. The tests expect the
        // paths /maps/api/staticmap and /maps/api/geocode/xml from them, so keep the two forms as
        // they are.
        SetSetting(GGL_SETTING_STATIC_MAP_BASE, m_server->Url(""));
        SetSetting(GGL_SETTING_GEOCODE_BASE, m_server->Url("/"));
        // The default answer, which serves repeatedly: the query test makes ten requests on it.
        // Tests that need another answer call Script again.
        m_server->Script({{"GET /maps/api/staticmap", {{200, {{"Content-Type", "image/png"}}, kImage}}}});
    }
    void TearDown() override
    {
        m_server.reset();
        DeleteSetting(GGL_SETTING_STATIC_MAP_BASE);
        DeleteSetting(GGL_SETTING_GEOCODE_BASE);
        m_http.SetCaFile(nullptr);
        m_lang.ClearLangLog();
        // Counted after the test body's Ref objects have released theirs and before the base class
        // takes the machine down, so an HTTP object left behind by a call shows up here.
        EXPECT_EQ(m_http.LiveObjects(), 0);
        VmFixture::TearDown();
    }

    // Valid once SetUp has bound m_lang to the machine.
    IXVmCall *Call() { return m_lang.CallInterface(); }

    /* The query of the one request the server received since the last look. */
    std::string LastQuery(std::string *pPath = nullptr)
    {
        // The log is copied and then emptied, so each look covers just what came since the
        // previous one. Any count but one comes back as text, for example "<0 requests>", which
        // the refusal test compares against.
        auto requests = m_server->Requests();
        m_server->ClearLog();
        if (requests.size() != 1)
            return "<" + std::to_string(requests.size()) + " requests>";
        bool bAuthorization = false;
        requests[0].Header("Authorization", &bAuthorization);
        EXPECT_FALSE(bAuthorization);
        // The path has to be fetched in the same call as the query, since the log is already empty
        // by now.
        if (pPath)
            *pPath = requests[0].path;
        return requests[0].query;
    }

    static inline const std::string kImage = kptest::PngPicture();
    KpVmHttpControl m_http;
    KpVmLangControl m_lang;
    // Held by pointer so that SetUp can create it after the certificates are checked and TearDown
    // can stop it before the settings go.
    std::unique_ptr<HttpServer> m_server;
};

// The caller owns the reference returned: AddPoint releases it itself, other callers hand it to a
// Ref.
gglCoordonnee *Point(double dLat, double dLng)
{
    gglCoordonnee *p = gglCoordonnee::New();
    p->SetLatitude(dLat);
    p->SetLongitude(dLng);
    return p;
}

// Appends a marker with its own style to the map's list. A label of 0 means none.
void AddMarker(gglParametreCarte *pParameters, double dLat, double dLng, const WCHAR *pszSize, int nColour,
               int8_t cLabel = 0)
{
    gglMarqueur *pMarker = gglMarqueur::New();
    pMarker->SetLatitude(dLat);
    pMarker->SetLongitude(dLng);
    EXPECT_TRUE(pMarker->SetSize(pszSize, nullptr));
    EXPECT_TRUE(pMarker->SetColour(nColour, nullptr));
    pMarker->SetLabel(cLabel);
    pParameters->Markers()->Markers().Append(pMarker, nullptr);
    // The list holds its own reference after Append, so the creator's is given back and the marker
    // then lives as long as the list keeps it.
    pMarker->Release();
}

void AddPoint(gglChemin *pPath, double dLat, double dLng)
{
    gglCoordonnee *p = Point(dLat, dLng);
    // The path takes a reference of its own, which the array test later sees as a count of 1 once
    // the creator's is released.
    EXPECT_EQ(DWORD(MAP_ARRAY_OK), pPath->AppendPoint(p, nullptr, nullptr));
    p->Release();
}

// Matches the 400, 300 and roadmap arguments the loop passes. It follows the centre and zoom, or
// whatever stands in their place, and precedes the optional parameters.
const char *const kTail = "&size=400x300&maptype=roadmap";

// Each case fills a new parameter object, makes one call and compares the whole query as text, so
// the order of parameters and the six decimals are checked along with the values.
TEST_F(StaticMapsTest, MapObjectsAndCallsBecomeTheExpectedQuery)
{
    struct Case {
        const char *pszName;
        // An empty key leaves the key parameter out altogether. The key "k&y" goes out first as
        // key=k%26y, so its ampersand cannot start a parameter of its own.
        const WCHAR *pszKey;
        int nZoom;
        std::function<void(gglParametreCarte *)> fill;
        std::string query;
    };
    const std::string centre = "center=48.000000,2.000000&zoom=10";
    const Case cases[] = {
        {"default path", u"", 10,
         [](gglParametreCarte *p) {
             // Colour, opacity and weight are left at their defaults: red FF0000 followed by the
             // opacity byte 7F, about half of FF, and a weight of 5.
             AddPoint(p->Path(), 1, 2);
             AddPoint(p->Path(), 3, 4);
         },
         centre + kTail + "&path=color:0xFF00007F|weight:5|1.000000,2.000000|3.000000,4.000000&sensor=false"},
        {"opacity 150 and a blue colour word", u"", 10,
         [](gglParametreCarte *p) {
             // Opacity is a percentage held to 100 at most, so 150 is sent as FF. Colours keep red
             // in the low byte: 0xFF0000 is blue and is written 0000FF in the query.
             p->Path()->SetOpacity(150);
             p->Path()->SetColour(0xFF0000);
             AddPoint(p->Path(), 1, 2);
         },
         centre + kTail + "&path=color:0x0000FFFF|weight:5|1.000000,2.000000&sensor=false"},
        {"opacity 0, and a negative one", u"", 10,
         [](gglParametreCarte *p) {
             // Values below 0 are sent as 0, giving the opacity byte 00 after the default red.
             p->Path()->SetOpacity(-20);
             p->Path()->SetWeight(2);
             AddPoint(p->Path(), 1, 2);
         },
         centre + kTail + "&path=color:0xFF000000|weight:2|1.000000,2.000000&sensor=false"},
        {"options without path or marker", u"", 10,
         [](gglParametreCarte *p) {
             // A path without points and an empty marker list add nothing to the query, so just
             // the three options appear between the map type and sensor.
             EXPECT_TRUE(p->SetFormat(u"png8", nullptr));
             p->SetLanguage(u"fr");
             p->SetMobile(1);
         },
         centre + kTail + "&format=png8&hl=fr&mobile=true&sensor=false"},
        {"markers grouped by style", u"", 10,
         [](gglParametreCarte *p) {
             // Markers of equal style share one parameter even when another style lies between
             // them. The first and third are red (255 is the low byte) and form one group, and
             // groups follow the order in which their style first appears.
             AddMarker(p, 1, 1, u"tiny", 255);
             AddMarker(p, 2, 2, u"tiny", 0xFF0000);
             AddMarker(p, 3, 3, u"tiny", 255);
         },
         centre + kTail +
             "&markers=size:tiny|color:red|1.000000,1.000000|3.000000,3.000000"
             "&markers=size:tiny|color:blue|2.000000,2.000000&sensor=false"},
        {"a label only without size", u"", 10,
         [](gglParametreCarte *p) {
             // The label is sent in upper case, and just for the marker whose size is empty; the
             // one of size mid loses its "b". An empty size still writes "size:".
             AddMarker(p, 1, 1, u"", 0, 'a');
             AddMarker(p, 2, 2, u"mid", 0, 'b');
         },
         centre + kTail +
             "&markers=size:|color:black|label:A|1.000000,1.000000"
             "&markers=size:mid|color:black|2.000000,2.000000&sensor=false"},
        {"zoom -1 with one marker", u"", -1, [](gglParametreCarte *p) { AddMarker(p, 1, 1, u"small", 0xFFFFFF); },
         std::string("center=48.000000,2.000000") + kTail +
             "&markers=size:small|color:white|1.000000,1.000000&sensor=false"},
        {"zoom -1 with an extent", u"", -1,
         [](gglParametreCarte *p) {
             // With zoom -1 a usable extent replaces both center and zoom by the two corners
             // around the centre: 48 - 0.5 and 2 - 0.5, then 48 + 0.5 and 2 + 0.5.
             p->Extent()->SetLatitude(0.5);
             p->Extent()->SetLongitude(0.5);
         },
         std::string("visible=47.500000,1.500000|48.500000,2.500000") + kTail + "&sensor=false"},
        {"a key goes first, encoded; so does the language", u"k&y", 10,
         [](gglParametreCarte *p) { p->SetLanguage(u"fr&key=x"); },
         "key=k%26y&" + centre + kTail + "&hl=fr%26key%3Dx&sensor=false"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        Ref<gglParametreCarte> parameters(gglParametreCarte::New());
        c.fill(parameters.p);
        CXError error(&gstComponentDesc);
        Ref<CXPayloadHolder> image(StaticMapGetImage(Call(), &error, c.pszKey, 48, 2, c.nZoom, 400, 300, u"roadmap",
                                                     parameters.p));
        EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR)) << Narrow(error.GetMessageText());
        std::string path;
        EXPECT_EQ(LastQuery(&path), c.query);
        EXPECT_EQ(path, "/maps/api/staticmap");
        EXPECT_EQ(HolderBytes(image.p), kImage);
    }

    /* The path text keeps the opacity it sent. */
    Ref<gglChemin> path(gglChemin::New());
    path->SetOpacity(150);
    path->PathText();
    EXPECT_EQ(path->Opacity(), 100);

    /* The markers image sends no key and no centre. */
    Ref<gglParametreCarte> parameters(gglParametreCarte::New());
    AddMarker(parameters.p, 1, 1, u"tiny", 255);
    CXError error(&gstComponentDesc);
    // The key is passed so that the query below can show it missing.
    Ref<CXPayloadHolder> image(StaticMapGetImageAuto(Call(), &error, u"secret", 64, 32, u"hybrid", parameters.p));
    EXPECT_EQ(LastQuery(), "size=64x32&maptype=hybrid&markers=size:tiny|color:red|1.000000,1.000000&sensor=false");
}

TEST_F(StaticMapsTest, RefusedCallsSendNothingAndGiveAnEmptyBuffer)
{
    Ref<gglParametreCarte> withExtentZero(gglParametreCarte::New());
    // One coordinate at 0 is enough to make the extent unusable, even though the latitude is set.
    withExtentZero->Extent()->SetLatitude(0.5);
    withExtentZero->Extent()->SetLongitude(0);
    Ref<gglParametreCarte> withExtentNeverSet(gglParametreCarte::New());
    // Has no markers, which gives 600029 with a good map type. With the type "map" the answer is
    // 600019 instead, so the type is checked before the markers.
    Ref<gglParametreCarte> empty(gglParametreCarte::New());
    struct Case {
        const char *pszName;
        bool bAuto;
        int nZoom;
        const WCHAR *pszType;
        gglParametreCarte *pParameters;
        DWORD dwError;
        // Searched for within the message; an empty string is found in any text, so those cases
        // check the error number alone.
        const char *pszMessage;
    } cases[] = {
        {"zoom 20", false, 20, u"roadmap", nullptr, 600021, "Parameter 4: the value 20"},
        {"zoom -2", false, -2, u"roadmap", nullptr, 600021, "Parameter 4: the value -2"},
        {"map type in another case", false, 3, u"Roadmap", nullptr, 600019, "Parameter 7"},
        {"empty map type", false, 3, u"", nullptr, 600019, "Parameter 7"},
        {"zoom -1 without parameters", false, -1, u"roadmap", nullptr, 600030, ""},
        {"zoom -1 with an extent holding a 0", false, -1, u"roadmap", withExtentZero.p, 600030, ""},
        {"zoom -1 with an extent never set", false, -1, u"roadmap", withExtentNeverSet.p, 600030, ""},
        {"markers image without markers", true, 0, u"roadmap", empty.p, 600029, ""},
        {"markers image without parameters", true, 0, u"terrain", nullptr, 600029, ""},
        {"markers image of a bad type", true, 0, u"map", empty.p, 600019, "Parameter 7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        CXError error(&gstComponentDesc);
        // The markers image takes no zoom, so the 0 in its cases is unused.
        Ref<CXPayloadHolder> image(c.bAuto ? StaticMapGetImageAuto(Call(), &error, u"", 10, 10, c.pszType, c.pParameters)
                                           : StaticMapGetImage(Call(), &error, u"", 1, 2, c.nZoom, 10, 10, c.pszType,
                                                               c.pParameters));
        EXPECT_EQ(error.GetErrorId(), c.dwError);
        EXPECT_NE(Narrow(error.GetMessageText()).find(c.pszMessage), std::string::npos)
            << Narrow(error.GetMessageText());
        ASSERT_NE(image.p, nullptr);
        EXPECT_EQ(HolderBytes(image.p), "<none>");
        EXPECT_EQ(LastQuery(), "<0 requests>");
    }
}

TEST_F(StaticMapsTest, AnswersOtherThanOkBecomeTheFetchError)
{
    // Takes the place of the image answer scripted by SetUp.
    m_server->Script({{"GET /maps/api/staticmap", {{404, {}, "no such map"}}}});
    CXError error(&gstComponentDesc);
    Ref<CXPayloadHolder> image(StaticMapGetImage(Call(), &error, u"", 1, 2, 5, 10, 10, u"satellite", nullptr));
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_MAP_FETCH));
    // The message carries the name of the status and the body of the answer.
    EXPECT_EQ(Narrow(error.GetMessageText()), "The map could not be fetched (HTTPNotFound): no such map");
    EXPECT_EQ(HolderBytes(image.p), "<none>");
    EXPECT_EQ(LastQuery(), "center=1.000000,2.000000&zoom=5&size=10x10&maptype=satellite&sensor=false");

    /* An endpoint that is not https sends nothing, and a key never leaves in the clear. */
    HttpServer plain(Certs(), false);
    // TearDown deletes this setting, so the changed address does not reach the next test.
    SetSetting(GGL_SETTING_STATIC_MAP_BASE, plain.Url("", false));
    // A second error object, because the first still holds the 404.
    CXError refused(&gstComponentDesc);
    Ref<CXPayloadHolder> none(StaticMapGetImage(Call(), &refused, u"key", 1, 2, 5, 10, 10, u"satellite", nullptr));
    EXPECT_EQ(refused.GetErrorId(), DWORD(ERR_GGL_NO_HTTP_OBJECT));
    EXPECT_NE(Narrow(refused.GetMessageText()).find("BaseUrl4"), std::string::npos);
    // LastQuery looks at the fixture's server, so the plain one has to be asked directly.
    EXPECT_TRUE(plain.Requests().empty());
    EXPECT_EQ(HolderBytes(none.p), "<none>");
}

TEST_F(StaticMapsTest, RefusedValuesLeaveTheObjectsAsTheyWere)
{
    Ref<gglChemin> path(gglChemin::New());
    // Fills the path to its limit of 100, so the next append or insert is one too many.
    for (int i = 0; i < MAP_MAX_POINTS; ++i)
        AddPoint(path.p, i, i);
    Ref<gglCoordonnee> extra(Point(5, 5));
    CXError error(&gstComponentDesc);
    EXPECT_EQ(DWORD(MAP_ARRAY_REFUSED), path->AppendPoint(extra.p, nullptr, &error));
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_TOO_MANY_POINTS));
    EXPECT_EQ(Narrow(error.GetMessageText()), "Too many points: 100 at most.");
    // Inserting is bound by the same limit as appending, and a null error pointer is accepted.
    EXPECT_EQ(DWORD(MAP_ARRAY_REFUSED), path->InsertPoint(0, extra.p, nullptr));
    EXPECT_EQ(path->Points().Count(), 100);
    // Just the Ref's own reference is left: neither refusal kept one.
    EXPECT_EQ(extra->RefCount(), 1);

    Ref<gglMarqueur> marker(gglMarqueur::New());
    struct {
        std::function<bool(CXError *)> set;
        DWORD dwError;
    } refusals[] = {
        {[&](CXError *e) { return marker->SetColour(0x123456, e); }, 600015},
        {[&](CXError *e) { return marker->SetSize(u"Tiny", e); }, 600016},
    };
    // Set before the refusals, so that "mid" afterwards shows that the refused "Tiny" changed
    // nothing. Sizes are matched by exact case.
    EXPECT_TRUE(marker->SetSize(u"mid", nullptr));
    for (auto &r : refusals) {
        CXError e(&gstComponentDesc);
        EXPECT_FALSE(r.set(&e));
        EXPECT_EQ(e.GetErrorId(), r.dwError);
    }
    // A marker whose colour was not set reads 255, the value of red, yet its style text names no
    // colour. The refused 0x123456 changes neither.
    EXPECT_EQ(marker->Colour(), 255);
    EXPECT_EQ(Narrow(marker->SizeText()), "mid");
    EXPECT_EQ(Narrow(marker->StyleText()), "size:mid|color:"); /* never set: no colour name */
    // An empty size is a valid value, not a refusal.
    EXPECT_TRUE(marker->SetSize(u"", nullptr));

    Ref<gglParametreCarte> parameters(gglParametreCarte::New());
    EXPECT_TRUE(parameters->SetFormat(u"gif", nullptr));
    CXError e(&gstComponentDesc);
    // Formats are matched by exact case: "png8" is accepted in the query test, "PNG8" is refused
    // and "gif" stays.
    EXPECT_FALSE(parameters->SetFormat(u"PNG8", &e));
    EXPECT_EQ(e.GetErrorId(), 600018u);
    EXPECT_EQ(Narrow(parameters->Format()), "gif");
}

TEST_F(StaticMapsTest, ArraysMoveSwapAndCopy)
{
    Ref<gglParametreCarte> source(gglParametreCarte::New());
    AddPoint(source->Path(), 1, 1);
    for (int i = 0; i < 4; ++i)
        AddMarker(source.p, i, i, u"tiny", 255);
    CXMapObjectList<gglMarqueur> &markers = source->Markers()->Markers();
    // Each marker's latitude is its starting index, so the digits spell the current order, at
    // first "0123".
    auto order = [&]() {
        std::string out;
        for (int i = 0; i < markers.Count(); ++i)
            out += char('0' + int(markers.At(i)->Latitude()));
        return out;
    };
    EXPECT_EQ(DWORD(MAP_ARRAY_OK), markers.Swap(3, 1));
    EXPECT_EQ(order(), "0321");
    // The target index counts after the item is taken out: "0321" without its 0 is "321", and
    // putting 0 back at index 2 gives "3201".
    EXPECT_EQ(DWORD(MAP_ARRAY_OK), markers.Move(0, 2));
    EXPECT_EQ(order(), "3201");
    // With four markers the last valid target is 3, so moving to the count is refused rather than
    // treated as an append.
    EXPECT_EQ(DWORD(MAP_ARRAY_REFUSED), markers.Move(0, 4));
    EXPECT_EQ(DWORD(MAP_ARRAY_REFUSED), markers.RemoveAt(-1));
    EXPECT_EQ(order(), "3201");

    Ref<gglParametreCarte> copy(gglParametreCarte::New());
    copy->CopyFrom(*source.p);
    CXMapObjectList<gglMarqueur> &copied = copy->Markers()->Markers();
    ASSERT_EQ(copied.Count(), 4);
    // Copying clones the markers, so changing one in the copy leaves the source at 3. The points
    // are shared instead: both paths hold the same object, whose count rises to 2.
    EXPECT_NE(copied.At(0), markers.At(0));
    EXPECT_EQ(copied.At(0)->Latitude(), 3);
    copied.At(0)->SetLatitude(9);
    EXPECT_EQ(markers.At(0)->Latitude(), 3);
    EXPECT_EQ(copy->Path()->Points().At(0), source->Path()->Points().At(0));
    EXPECT_EQ(source->Path()->Points().At(0)->RefCount(), 2);

    copy->Reset();
    // The reference taken before Reset still reads the copy's list, which is emptied in place.
    // Reset also gives back the shared point, whose count drops to 1, and restores the default
    // opacity.
    EXPECT_EQ(copied.Count(), 0);
    EXPECT_EQ(source->Path()->Points().At(0)->RefCount(), 1);
    EXPECT_EQ(copy->Path()->Opacity(), MAP_DEFAULT_OPACITY);
}

/* The points and markers as the machine sees them: the views of rows 0xDB and 0x111 read and
 * change the objects' own lists, take only their own type and keep the 100-point limit. */
TEST_F(StaticMapsTest, PointAndMarkerArraysThroughTheMachinesViews)
{
    // The views tell objects apart by type identifier, so each type gets a distinct one first. The
    // registry is shared by the process, which is why the test clears it at the end.
    for (int n : {int(GGLT_CHEMIN), int(GGLT_COORDONNEE), int(GGLT_MARQUEUR), int(GGLT_PARAMETRE_CARTE)})
        pGglTypeDef(n)->pfnStoreId(DWORD(8000 + n));
    auto accessor = [](int nType, DWORD dwId) {
        const STTypeDefRow *pType = pGglTypeDef(nType);
        for (DWORD i = 0; i < pType->nArrays; ++i)
            if (pType->pArrays[i].dwNumber == dwId)
                return pType->pArrays[i].pfnAccessor;
        // The cast gives both returns of the lambda the same type, as its deduced return type
        // requires. An unknown number yields null, which the callers below would call straight
        // away.
        return PFN_VM_ARRAY_ACCESSOR(nullptr);
    };
    Ref<gglParametreCarte> map(gglParametreCarte::New());
    gglChemin *pPath = map->Path();
    VmCallFrame frame{};
    auto *pPoints = reinterpret_cast<IXVmArrayItems *>(
        accessor(GGLT_CHEMIN, 0xDB)(static_cast<CXLanguageObjectBase *>(pPath), &frame, nullptr));
    auto *pMarkers = reinterpret_cast<IXVmArrayItems *>(
        accessor(GGLT_PARAMETRE_CARTE, 0x111)(static_cast<CXLanguageObjectBase *>(map.p), &frame, nullptr));
    ASSERT_TRUE(pPoints && pMarkers);
    EXPECT_EQ(pPoints->Count(), 0);

    Ref<gglCoordonnee> a(gglCoordonnee::NewAt(1, 2)), b(gglCoordonnee::NewAt(3, 4));
    Ref<gglMarqueur> m(gglMarqueur::New());
    INT_PTR nIndex = -1;
    // Appending b and then inserting a at 0 leaves a before b, which the path text below confirms.
    EXPECT_EQ(pPoints->Edit()->Append(b->VmFacing(), &nIndex), DWORD(VMARRAY_OK));
    EXPECT_EQ(nIndex, 0);
    EXPECT_EQ(pPoints->Edit()->InsertAt(0, a->VmFacing()), DWORD(VMARRAY_OK));
    /* A marker is not a point, and an index past the end is refused. */
    EXPECT_EQ(pPoints->Edit()->Append(m->VmFacing(), &nIndex), DWORD(VMARRAY_BAD_INDEX));
    EXPECT_EQ(pPoints->Edit()->InsertAt(5, a->VmFacing()), DWORD(VMARRAY_BAD_INDEX));
    EXPECT_EQ(Narrow(pPath->PathText()), "color:0xFF00007F|weight:5|1.000000,2.000000|3.000000,4.000000");
    IXLangGeneric *pFirst = pPoints->GetAt(0);
    EXPECT_EQ(pFirst, a->Generic());
    // GetAt hands out a reference, given back here through a because both pointers lead to the
    // same object. The check avoids releasing a reference that was not handed out.
    if (pFirst)
        a->Release();
    EXPECT_EQ(pPoints->GetAt(2), nullptr);
    EXPECT_EQ(pPoints->Edit()->Swap(0, 1), DWORD(VMARRAY_OK));
    EXPECT_EQ(pPath->Points().At(0), b.p);
    EXPECT_EQ(pPoints->Edit()->Move(0, 5), DWORD(VMARRAY_BAD_INDEX));
    EXPECT_EQ(pPoints->Edit()->RemoveAt(1), DWORD(VMARRAY_OK));
    // The swap put a at index 1, where it was just removed. A count of 1 shows that the list and
    // GetAt have both let go of it.
    EXPECT_EQ(a->RefCount(), 1);

    /* The limit: 100 points, the 101st refused and the list unchanged. */
    for (int i = pPath->Points().Count(); i < 100; ++i)
        ASSERT_EQ(pPoints->Edit()->Append(a->VmFacing(), &nIndex), DWORD(VMARRAY_OK));
    // The list was filled up with the same point a, so duplicates are allowed and count towards
    // the limit.
    EXPECT_EQ(pPoints->Edit()->Append(a->VmFacing(), &nIndex), DWORD(VMARRAY_BAD_INDEX));
    EXPECT_EQ(pPoints->Count(), 100);
    EXPECT_EQ(pPoints->Edit()->Clear(), DWORD(VMARRAY_OK));
    EXPECT_EQ(pPath->Points().Count(), 0);

    /* Markers: appended through the view, in the map's own markers. */
    EXPECT_EQ(pMarkers->Edit()->Append(m->VmFacing(), &nIndex), DWORD(VMARRAY_OK));
    EXPECT_EQ(pMarkers->Edit()->Append(a->VmFacing(), &nIndex), DWORD(VMARRAY_BAD_INDEX));
    EXPECT_EQ(map->Markers()->Markers().Count(), 1);
    EXPECT_EQ(map->Markers()->Markers().At(0), m.p);

    /* Each view lets its owner go with its last reference. */
    pMarkers->Edit()->Destroy();
    pPoints->Release();
    GglClearTypeIds();
}

TEST_F(StaticMapsTest, GeocodingReadsTheLocationOfTheAnswer)
{
    const std::string found = "<GeocodeResponse><status>OK</status><result><geometry><location>"
                              "<lat>48.8583701</lat><lng>2.2944813</lng></location></geometry></result>"
                              "</GeocodeResponse>";
    struct Case {
        const char *pszName;
        HttpAnswer answer;
        // Both are 0 in each failing case: with an empty lat the valid lng of 1 is dropped as
        // well, so no half-read coordinate comes back.
        double dLat, dLng;
        DWORD dwError;
        const char *pszMessage;
    } cases[] = {
        {"found", {200, {}, found}, 48.8583701, 2.2944813, 0, ""},
        {"no result", {200, {}, "<GeocodeResponse><status>ZERO_RESULTS</status></GeocodeResponse>"}, 0, 0, 600034,
         "The address could not be geocoded (HTTPOK): <GeocodeResponse>"},
        {"empty lat", {200, {}, "<r><result><geometry><location><lat/><lng>1</lng></location></geometry></result></r>"},
         0, 0, 600034, "(HTTPOK)"},
        {"not XML", {200, {}, "<r><result>"}, 0, 0, 600034, "(HTTPOK)"},
        {"status 500", {500, {}, found}, 0, 0, 600034, "(HTTPInternalServerError)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        // Scripted anew for each case. The status 500 case carries the good XML, which shows that
        // the status decides before the body is read.
        m_server->Script({{"GET /maps/api/geocode/xml", {c.answer}}});
        CXError error(&gstComponentDesc);
        Ref<gglCoordonnee> point(Geocode(Call(), &error, u"secret", u"Tour Eiffel & Champ-de-Mars"));
        // A point is returned even on failure, at 0,0, so the error is what tells a failure from a
        // real coordinate.
        ASSERT_NE(point.p, nullptr);
        EXPECT_DOUBLE_EQ(point->Latitude(), c.dLat);
        EXPECT_DOUBLE_EQ(point->Longitude(), c.dLng);
        // This stays 0 even when the address was found, so it cannot serve as a sign of success.
        EXPECT_EQ(point->IsSet(), 0u);
        EXPECT_EQ(error.GetErrorId(), c.dwError);
        EXPECT_NE(Narrow(error.GetMessageText()).find(c.pszMessage), std::string::npos)
            << Narrow(error.GetMessageText());
        std::string path;
        // The key passed in does not appear in the query. Spaces become %20 and the ampersand %26,
        // while hyphens stay as they are.
        EXPECT_EQ(LastQuery(&path), "address=Tour%20Eiffel%20%26%20Champ-de-Mars&sensor=false");
        EXPECT_EQ(path, "/maps/api/geocode/xml");
    }
}

} // namespace
