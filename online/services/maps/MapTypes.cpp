/*
 * The map language types (see MapTypes.h): their fields, checks, copies, resets and the pieces
 * of the static-map query they build.
 */
#include "MapTypes.h"

#include "GglDesc.h"
#include "GglTypeRegistry.h"
#include "HttpRequest.h"
#include "TextCore.h"
#include "VmServices.h"

#include <cwctype>
#include <new>
#include <string>

namespace {

/* The marker colours the service names, by colour word (0x00BBGGRR). */
struct STMapColour {
    int nColour;
    const WCHAR *pszName;
};
// This table both decides which colours a marker accepts and supplies the names written into its
// style, so one new row is enough to allow another colour.
const STMapColour gastMapColours[] = {
    {0x000000, u"black"}, {0x0000FF, u"red"},  {0x00FF00, u"green"},  {0x00FFFF, u"yellow"}, {0x40C0FF, u"orange"},
    {0xC0C0C0, u"gray"},  {0xFF0000, u"blue"}, {0xFF40C0, u"purple"}, {0xFFFFFF, u"white"},
};

// The empty text is a valid size, and the only one with which StyleText writes a label.
const WCHAR *const gapszMarkerSizes[] = {u"tiny", u"small", u"mid", u""};
// Unlike the sizes, the formats have no empty entry, so SetFormat cannot be used to clear a
// format.
const WCHAR *const gapszImageFormats[] = {u"gif", u"jpg", u"jpg-baseline", u"png8", u"png32"};

// Exact comparison in which null equals an empty text. The loop stops at the first difference or
// at the end of a, and the last test holds only if both texts ended there: "jpg" against
// "jpg-baseline" compares the terminator with '-' and answers false.
bool bSameText(const WCHAR *a, const WCHAR *b)
{
    a = a ? a : u"";
    b = b ? b : u"";
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// N comes from the array itself, so a list above can grow without a count to maintain.
template <size_t N>
bool bOneOf(const WCHAR *pszText, const WCHAR *const (&apszValues)[N])
{
    for (const WCHAR *pszValue : apszValues)
        if (bSameText(pszText, pszValue))
            return true;
    return false;
}

/* The machine's comparison, case and accents ignored; without its text service, ASCII case
 * folding (the styles are ASCII texts of the component's own making). */
bool bSameStyle(const WCHAR *a, const WCHAR *b)
{
    if (GetTextServices())
        return nCompareNoCase(a, b) == 0;
    for (; *a && *b; ++a, ++b) {
        WCHAR ca = *a >= u'A' && *a <= u'Z' ? WCHAR(*a + 32) : *a;
        WCHAR cb = *b >= u'A' && *b <= u'Z' ? WCHAR(*b + 32) : *b;
        if (ca != cb)
            return false;
    }
    return *a == *b;
}

// Keeps the first error: one that is already set is not overwritten by a later refusal. With a
// null pError the caller learns of the refusal from the result alone.
void RaiseIfClear(CXError *pError, DWORD dwId)
{
    if (pError && pError->GetState() == ERROR_STATE_CLEAR)
        pError->SetError(&gstComponentDesc, dwId);
}

} // namespace

// Each byte becomes one UTF-16 unit. The cast to unsigned char keeps a byte above 0x7F from being
// sign-extended into a different character; a null psz appends an empty text.
void MapAppendAscii(CXWideBuffer &out, const char *psz)
{
    std::u16string text;
    for (; psz && *psz; ++psz)
        text += char16_t(static_cast<unsigned char>(*psz));
    out.Append(text.c_str());
}

// For free values such as the language. The path and marker texts are appended without this
// encoding, so their ':', ',' and '|' stay as written.
void MapAppendQueryValue(CXWideBuffer &out, const WCHAR *pszText)
{
    MapAppendAscii(out, UrlEncodeUtf8Bytes(pszText ? pszText : u"").c_str());
}

// Null means that the colour is not in the table, which SetColour takes as a refusal. The name is
// static text and must not be freed.
const WCHAR *pszMapColourName(int nColour)
{
    for (const STMapColour &colour : gastMapColours)
        if (colour.nColour == nColour)
            return colour.pszName;
    return nullptr;
}

/* ---- CXMapObjectList ------------------------------------------------------------------------ */

template <typename T>
DWORD CXMapObjectList<T>::InsertAt(int nIndex, T *pObject)
{
    // An index equal to Count() is valid and puts the object at the end.
    if (!pObject || nIndex < 0 || nIndex > Count())
        return MAP_ARRAY_REFUSED;
    // Each slot owns one reference, so an object inserted twice is held twice and released once
    // for each slot.
    pObject->AddRef();
    m_items.insert(m_items.begin() + nIndex, pObject);
    return MAP_ARRAY_OK;
}

template <typename T>
DWORD CXMapObjectList<T>::Append(T *pObject, int *pnIndex)
{
    if (!pObject)
        return MAP_ARRAY_REFUSED;
    pObject->AddRef();
    m_items.push_back(pObject);
    if (pnIndex)
        *pnIndex = Count() - 1;
    return MAP_ARRAY_OK;
}

template <typename T>
DWORD CXMapObjectList<T>::RemoveAt(int nIndex)
{
    // The range check rests on At, whose null answer is taken as a bad index.
    T *pObject = At(nIndex);
    if (!pObject)
        return MAP_ARRAY_REFUSED;
    // The slot goes before the reference does: the release may end the object, and the list must
    // not point at it by then.
    m_items.erase(m_items.begin() + nIndex);
    pObject->Release();
    return MAP_ARRAY_OK;
}

template <typename T>
void CXMapObjectList<T>::Clear()
{
    /* Emptied first: a release that ends an object must find the list consistent. */
    std::vector<T *> items;
    items.swap(m_items);
    for (T *pObject : items)
        pObject->Release();
}

// The pointer leaves the vector and returns, so the reference count does not change. nTo is the
// position after the move: in A B C D, Move(0, 2) gives B C A D.
template <typename T>
DWORD CXMapObjectList<T>::Move(int nFrom, int nTo)
{
    if (!At(nFrom) || !At(nTo))
        return MAP_ARRAY_REFUSED;
    T *pObject = m_items[size_t(nFrom)];
    m_items.erase(m_items.begin() + nFrom);
    m_items.insert(m_items.begin() + nTo, pObject);
    return MAP_ARRAY_OK;
}

template <typename T>
DWORD CXMapObjectList<T>::Swap(int i, int j)
{
    if (!At(i) || !At(j))
        return MAP_ARRAY_REFUSED;
    // The indexes are put in order because the two moves below need a before b. With A B C D and
    // Swap(3, 1), a is 1 and b is 3: the first move gives A C D B, and moving index 2 to 1 gives A
    // D C B.
    int a = i < j ? i : j, b = i < j ? j : i;
    if (a == b)
        return MAP_ARRAY_OK;
    /* The item at a goes to b, which brings the old b to b - 1; that one goes to a. */
    Move(a, b);
    return Move(b - 1, a);
}

template <typename T>
void CXMapObjectList<T>::ShareFrom(const CXMapObjectList &other)
{
    // Without this test, Clear would empty the very list that is about to be read.
    if (&other == this)
        return;
    Clear();
    // The objects are shared and not duplicated: a change to one of them shows in both lists,
    // while adding or removing affects one list alone.
    for (T *pObject : other.m_items) {
        pObject->AddRef();
        m_items.push_back(pObject);
    }
}

// The member bodies above are visible in this source file alone, so other files link against these
// two instantiations; a list of another type needs its own line here.
template class CXMapObjectList<gglCoordonnee>;
template class CXMapObjectList<gglMarqueur>;

/* ---- gglCoordonnee -------------------------------------------------------------------------- */

gglCoordonnee *gglCoordonnee::New() { return new (std::nothrow) gglCoordonnee(); }

// Writes the fields directly and leaves m_dwSet alone, unlike the setters.
gglCoordonnee *gglCoordonnee::NewAt(double dLatitude, double dLongitude)
{
    gglCoordonnee *pPoint = New();
    if (pPoint) {
        pPoint->m_dLatitude = dLatitude;
        pPoint->m_dLongitude = dLongitude;
    }
    return pPoint;
}

// One mark covers both coordinates, so IsSet does not prove that the longitude was given too;
// bUsableExtent therefore looks at the values as well.
void gglCoordonnee::SetLatitude(double d)
{
    m_dLatitude = d;
    m_dwSet = 1;
}

void gglCoordonnee::SetLongitude(double d)
{
    m_dLongitude = d;
    m_dwSet = 1;
}

// Latitude comes first. The text lives in the point's own buffer, so the pointer must not be kept
// past the next PointText, Reset or the end of the point.
const WCHAR *gglCoordonnee::PointText()
{
    m_text.Format(u"%f,%f", m_dLatitude, m_dLongitude);
    return m_text.Text();
}

void gglCoordonnee::Reset()
{
    m_dLatitude = 0;
    m_dLongitude = 0;
    m_text.Clear();
    // Without its mark a reset extent no longer counts, and VisibleBox writes no box for it.
    m_dwSet = 0;
}

// The set mark is copied so that a copied extent stays usable; m_text is not, as PointText
// rebuilds it on each call.
void gglCoordonnee::CopyFrom(const gglCoordonnee &other)
{
    if (&other == this)
        return;
    m_dLatitude = other.m_dLatitude;
    m_dLongitude = other.m_dLongitude;
    m_dwSet = other.m_dwSet;
}

DWORD gglCoordonnee::ClassTypeId() const { return dwGglTypeId(GGLT_COORDONNEE); }

// An object of another type, or null, leaves this point unchanged and raises nothing.
void gglCoordonnee::CopyNative(CXLanguageObject *pOther)
{
    if (auto *pPoint = dynamic_cast<gglCoordonnee *>(pOther))
        CopyFrom(*pPoint);
}

/* ---- gglChemin ------------------------------------------------------------------------------ */

gglChemin *gglChemin::New() { return new (std::nothrow) gglChemin(); }

// A path with 99 points still takes one more, and with 100 it refuses. The "100" in the message is
// written separately from MAP_MAX_POINTS, so the two must change together.
bool gglChemin::bRoomForPoint(CXError *pError) const
{
    if (m_points.Count() < MAP_MAX_POINTS)
        return true;
    if (pError)
        pError->SetError(&gstComponentDesc, ERR_GGL_TOO_MANY_POINTS, u"100");
    return false;
}

// Room is checked first, so a full path reports too many points even when the index is bad as
// well; a bad index or null point alone is refused without an error.
DWORD gglChemin::InsertPoint(int nIndex, gglCoordonnee *pPoint, CXError *pError)
{
    if (!bRoomForPoint(pError))
        return MAP_ARRAY_REFUSED;
    return m_points.InsertAt(nIndex, pPoint);
}

DWORD gglChemin::AppendPoint(gglCoordonnee *pPoint, int *pnIndex, CXError *pError)
{
    if (!bRoomForPoint(pError))
        return MAP_ARRAY_REFUSED;
    return m_points.Append(pPoint, pnIndex);
}

const WCHAR *gglChemin::PathText()
{
    // An opacity above 100 is corrected in the path itself, so it reads as 100 afterwards; a
    // negative one is raised to 0 only in the local copy.
    if (m_nOpacity > 100)
        m_nOpacity = 100;
    int nOpacity = m_nOpacity < 0 ? 0 : m_nOpacity;
    // Turns the percentage into a byte, rounding down: 50 gives 12750 / 100 = 127, written as 7F,
    // and 100 gives 255, written as FF.
    int nAlpha = nOpacity * 255 / 100;
    if (nAlpha > 255)
        nAlpha = 255;
    unsigned uColour = static_cast<unsigned>(m_nColour);
    // The colour word has red in its low byte while the query wants it first, so the outer bytes
    // change places: 0x40C0FF becomes 0xFFC040. Bits above the low 24 are dropped.
    unsigned uRgb = ((uColour & 0xFF) << 16) | (uColour & 0xFF00) | ((uColour >> 16) & 0xFF);
    m_text.Format(u"color:0x%06X%02X|weight:%d", uRgb, unsigned(nAlpha), m_nWeight);
    for (int i = 0; i < m_points.Count(); ++i) {
        m_text.AppendChar(u'|');
        m_text.Append(m_points.At(i)->PointText());
    }
    return m_text.Text();
}

void gglChemin::Reset()
{
    m_nColour = MAP_DEFAULT_COLOUR;
    m_nOpacity = MAP_DEFAULT_OPACITY;
    m_nWeight = MAP_DEFAULT_WEIGHT;
    m_text.Clear();
    // Only the path's references are released; a point that is also held elsewhere lives on.
    m_points.Clear();
}

void gglChemin::CopyFrom(const gglChemin &other)
{
    if (&other == this)
        return;
    m_nColour = other.m_nColour;
    m_nOpacity = other.m_nOpacity;
    m_nWeight = other.m_nWeight;
    // Both paths then hold the same point objects, so moving a point through one path moves it in
    // the other.
    m_points.ShareFrom(other.m_points);
}

DWORD gglChemin::ClassTypeId() const { return dwGglTypeId(GGLT_CHEMIN); }

void gglChemin::CopyNative(CXLanguageObject *pOther)
{
    if (auto *pPath = dynamic_cast<gglChemin *>(pOther))
        CopyFrom(*pPath);
}

/* ---- gglMarqueur ---------------------------------------------------------------------------- */

gglMarqueur *gglMarqueur::New() { return new (std::nothrow) gglMarqueur(); }

// The check comes before the assignment, so a refused size leaves the old one in place.
bool gglMarqueur::SetSize(const WCHAR *pszSize, CXError *pError)
{
    if (!bOneOf(pszSize, gapszMarkerSizes)) {
        RaiseIfClear(pError, 600016);
        return false;
    }
    m_size.Assign(pszSize);
    return true;
}

bool gglMarqueur::SetColour(int nColour, CXError *pError)
{
    const WCHAR *pszName = pszMapColourName(nColour);
    if (!pszName) {
        RaiseIfClear(pError, 600015);
        return false;
    }
    // The colour word and its name must change together: Colour reads the first and StyleText
    // writes the second.
    m_nColour = nColour;
    m_colourName.Assign(pszName);
    return true;
}

// The result is also the key by which MarkersText groups markers. With no size, the colour red and
// the label 'b' it is "size:|color:red|label:B".
const WCHAR *gglMarqueur::StyleText()
{
    m_style.Format(u"size:%s|color:%s", m_size.Text(), m_colourName.Text());
    uint8_t b = static_cast<uint8_t>(m_cLabel);
    // Plain byte ranges make the test independent of the locale, and a byte above 0x7F never
    // passes.
    bool bLabelChar = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    if (m_cLabel != 0 && m_size.IsEmpty() && bLabelChar) {
        m_style.Append(u"|label:");
        m_style.AppendChar(WCHAR(b >= 'a' && b <= 'z' ? b - 32 : b));
    }
    return m_style.Text();
}

// Kept apart from the style so that MarkersText can list several positions behind one style.
const WCHAR *gglMarqueur::PositionText()
{
    m_position.Format(u"%f,%f", m_dLatitude, m_dLongitude);
    return m_position.Text();
}

void gglMarqueur::Reset()
{
    m_dLatitude = 0;
    m_dLongitude = 0;
    m_size.Clear();
    m_nColour = MAP_DEFAULT_COLOUR;
    m_cLabel = 0;
    m_colourName.Clear();
    m_style.Clear();
    m_position.Clear();
}

// The style and position texts are left out, because they are rebuilt from the copied fields
// whenever they are asked for.
void gglMarqueur::CopyFrom(const gglMarqueur &other)
{
    if (&other == this)
        return;
    m_dLatitude = other.m_dLatitude;
    m_dLongitude = other.m_dLongitude;
    m_size.Assign(other.m_size.Pointer());
    m_nColour = other.m_nColour;
    m_colourName.Assign(other.m_colourName.Pointer());
    m_cLabel = other.m_cLabel;
}

DWORD gglMarqueur::ClassTypeId() const { return dwGglTypeId(GGLT_MARQUEUR); }

void gglMarqueur::CopyNative(CXLanguageObject *pOther)
{
    if (auto *pMarker = dynamic_cast<gglMarqueur *>(pOther))
        CopyFrom(*pMarker);
}

/* ---- CXMarkerArray -------------------------------------------------------------------------- */

CXMarkerArray *CXMarkerArray::New() { return new (std::nothrow) CXMarkerArray(); }

// Counted with interlocked operations and separately from the map, since array views hold this
// object as well.
LONG CXMarkerArray::AddRef() { return InterlockedIncrement(&m_nRefs); }

LONG CXMarkerArray::Release()
{
    LONG n = InterlockedDecrement(&m_nRefs);
    if (n == 0)
        delete this;
    return n;
}

// Groups the markers by style in order of first appearance. With styles S1, S2, S1 at positions
// P1, P2, P3 the result is "markers=S1|P1|P3&markers=S2|P2".
const WCHAR *CXMarkerArray::MarkersText()
{
    m_text.Clear();
    std::vector<CXWideBuffer> emitted;
    int nPlaced = 0;
    int nCount = m_markers.Count();
    /* Each pass emits one style; a pass that places nothing would repeat forever, so the number
     * of passes is bounded by the markers as well. */
    for (int nPass = 0; nPlaced < nCount && nPass < nCount; ++nPass) {
        CXWideBuffer group, positions;
        for (int i = 0; i < nCount; ++i) {
            gglMarqueur *pMarker = m_markers.At(i);
            const WCHAR *pszStyle = pMarker->StyleText();
            bool bEmitted = false;
            // An exact comparison is enough: sizes and colour names come from fixed lists and
            // labels are upper-cased, so equal styles are spelt alike.
            for (const CXWideBuffer &done : emitted)
                if (bSameText(done.Text(), pszStyle))
                    bEmitted = true;
            if (bEmitted)
                continue;
            // The first marker whose style has not been written yet sets the style of this pass;
            // later markers join it or wait for another pass.
            if (group.IsEmpty())
                group.Assign(pszStyle);
            if (!bSameStyle(pszStyle, group.Text()))
                continue;
            if (!positions.IsEmpty())
                positions.AppendChar(u'|');
            positions.Append(pMarker->PositionText());
            ++nPlaced;
        }
        if (!m_text.IsEmpty())
            m_text.AppendChar(u'&');
        m_text.AppendFormat(u"markers=%s|%s", group.Text(), positions.Text());
        emitted.push_back(group);
    }
    return m_text.Text();
}

/* ---- gglParametreCarte ---------------------------------------------------------------------- */

gglParametreCarte *gglParametreCarte::New()
{
    gglParametreCarte *pParameters = new (std::nothrow) gglParametreCarte();
    if (!pParameters)
        return nullptr;
    pParameters->m_pPath = gglChemin::New();
    pParameters->m_pExtent = gglCoordonnee::New();
    pParameters->m_pMarkers = CXMarkerArray::New();
    // Release runs the destructor, which tests each pointer and so copes with a half-built map.
    // The other methods use the three objects without a test and rely on New handing out complete
    // maps only.
    if (!pParameters->m_pPath || !pParameters->m_pExtent || !pParameters->m_pMarkers) {
        pParameters->Release();
        return nullptr;
    }
    return pParameters;
}

gglParametreCarte::~gglParametreCarte()
{
    /* The machine may still hold the owned objects it was handed: each keeps itself alive. */
    if (m_pPath)
        m_pPath->Release();
    if (m_pExtent)
        m_pExtent->Release();
    if (m_pMarkers)
        m_pMarkers->Release();
}

bool gglParametreCarte::SetFormat(const WCHAR *pszFormat, CXError *pError)
{
    if (!bOneOf(pszFormat, gapszImageFormats)) {
        RaiseIfClear(pError, 600018);
        return false;
    }
    m_format.Assign(pszFormat);
    return true;
}

// Each part except the markers ends with '&', and a trailing one is cut at the end: format png8
// with mobile set gives "format=png8&mobile=true". The extent is not written here; VisibleBox
// supplies it.
const WCHAR *gglParametreCarte::OptionsText()
{
    m_options.Clear();
    if (!m_format.IsEmpty()) {
        m_options.Append(u"format=");
        MapAppendQueryValue(m_options, m_format.Text());
        m_options.AppendChar(u'&');
    }
    if (!m_language.IsEmpty()) {
        m_options.Append(u"hl=");
        MapAppendQueryValue(m_options, m_language.Text());
        m_options.AppendChar(u'&');
    }
    if (m_dwMobile)
        m_options.Append(u"mobile=true&");
    // PathText writes colour and weight even without points, so the count has to be tested here.
    if (m_pPath->Points().Count() > 0) {
        m_options.Append(u"path=");
        m_options.Append(m_pPath->PathText());
        m_options.AppendChar(u'&');
    }
    if (m_pMarkers->Markers().Count() > 0)
        m_options.Append(m_pMarkers->MarkersText());
    int n = m_options.Length();
    // The test on n keeps an empty text from being read at index -1.
    if (n > 0 && m_options.CharAt(n - 1) == u'&')
        m_options.Truncate(n - 1);
    return m_options.Text();
}

// A coordinate of zero or below would give a flat or reversed box, so both must be positive.
bool gglParametreCarte::bUsableExtent() const
{
    return m_pExtent->IsSet() == 1 && m_pExtent->Latitude() > 0 && m_pExtent->Longitude() > 0;
}

// The extent is the distance from the centre to each side: centre 48, 2 with extent 1, 0.5 gives
// the corners 47, 1.5 and 49, 2.5. When the answer is 0, out is left untouched. Results are not
// limited to the valid range of degrees.
int gglParametreCarte::VisibleBox(double dLatitude, double dLongitude, CXWideBuffer &out) const
{
    if (!bUsableExtent())
        return 0;
    double dLat = m_pExtent->Latitude(), dLng = m_pExtent->Longitude();
    out.Format(u"%f,%f|%f,%f", dLatitude - dLat, dLongitude - dLng, dLatitude + dLat, dLongitude + dLng);
    return 1;
}

void gglParametreCarte::Reset()
{
    m_format.Clear();
    m_dwFlag = 0;
    m_language.Clear();
    m_options.Clear();
    // The owned objects are emptied in place and not replaced, because the machine or a view may
    // still hold them.
    m_pExtent->Reset();
    m_pPath->Reset();
    m_dwMobile = 0;
    m_pMarkers->Markers().Clear();
}

void gglParametreCarte::CopyFrom(const gglParametreCarte &other)
{
    if (&other == this)
        return;
    m_format.Assign(other.m_format.Pointer());
    // The path object stays separate, but its points are shared with the source; the markers below
    // are duplicated one by one.
    m_pPath->CopyFrom(*other.m_pPath);
    m_dwFlag = other.m_dwFlag;
    m_language.Assign(other.m_language.Pointer());
    m_pExtent->CopyFrom(*other.m_pExtent);
    m_dwMobile = other.m_dwMobile;
    CXMapObjectList<gglMarqueur> &mine = m_pMarkers->Markers();
    mine.Clear();
    const CXMapObjectList<gglMarqueur> &theirs = other.m_pMarkers->Markers();
    for (int i = 0; i < theirs.Count(); ++i) {
        gglMarqueur *pMarker = gglMarqueur::New();
        // When memory runs out, the copy keeps the markers made so far and reports nothing.
        if (!pMarker)
            break;
        pMarker->CopyFrom(*theirs.At(i));
        mine.Append(pMarker, nullptr);
        pMarker->Release(); /* the list holds it now */
    }
}

DWORD gglParametreCarte::ClassTypeId() const { return dwGglTypeId(GGLT_PARAMETRE_CARTE); }

void gglParametreCarte::CopyNative(CXLanguageObject *pOther)
{
    if (auto *pParameters = dynamic_cast<gglParametreCarte *>(pOther))
        CopyFrom(*pParameters);
}
