/*
 * The language types of static maps: a point (gglCoordonnee), a path of at most 100 points
 * (gglChemin), a marker (gglMarqueur), the markers of a map (CXMarkerArray) and the parameters
 * of a map image (gglParametreCarte).  None of them is bound to XML: each keeps its values in
 * fields and builds from them the pieces of the static-map query (point, path, marker style and
 * position, markers grouped by style, options, visible box).
 *
 * The setters that take a program's value check it against the service's accepted values and
 * raise the component's error with the value left as it was, so a query never carries a value
 * the service would refuse.  Object lists hold one reference on each object; a path and a copy
 * of it share their points, while a copied parameter object gets markers of its own.
 */
#ifndef KP_ONLINE_MAPTYPES_H
#define KP_ONLINE_MAPTYPES_H

#include "Error.h"
#include "LanguageObject.h"
#include "WideBuffer.h"

#include <cstdint>
#include <vector>

enum : DWORD {
    MAP_ARRAY_OK = 0,
    MAP_ARRAY_REFUSED = 0x80000001u, /* the answer of an array operation that changed nothing */
};

enum : int {
    MAP_MAX_POINTS = 100,
    MAP_DEFAULT_COLOUR = 255, /* red: the colour word is 0x00BBGGRR */
    MAP_DEFAULT_OPACITY = 50,
    MAP_DEFAULT_WEIGHT = 5,
};

/* ---- gglCoordonnee: a point ----------------------------------------------------------------- */

class gglCoordonnee : public CXLanguageObject {
public:
    static gglCoordonnee *New();
    /* The constructor with values that geocoding uses: the set flag stays 0. */
    static gglCoordonnee *NewAt(double dLatitude, double dLongitude);

    double Latitude() const { return m_dLatitude; }
    double Longitude() const { return m_dLongitude; }
    DWORD IsSet() const { return m_dwSet; }
    /* The property setters: each marks the point as set by the program. */
    void SetLatitude(double d);
    void SetLongitude(double d);
    /* "%f,%f" of latitude and longitude. */
    const WCHAR *PointText();
    void Reset();
    void CopyFrom(const gglCoordonnee &other);

    DWORD Size() const override { return sizeof(gglCoordonnee); }

protected:
    DWORD ClassTypeId() const override;
    void CopyNative(CXLanguageObject *pOther) override;

private:
    gglCoordonnee() = default;

    double m_dLatitude = 0;
    double m_dLongitude = 0;
    CXWideBuffer m_text;
    DWORD m_dwSet = 0;
};

/* ---- The object lists of paths and marker arrays -------------------------------------------- */

/* An ordered list of counted objects: one reference held per entry.  The operations check their
 * indexes (an index outside the list changes nothing and answers MAP_ARRAY_REFUSED). */
template <typename T>
class CXMapObjectList {
public:
    CXMapObjectList() { m_items.reserve(30); }
    ~CXMapObjectList() { Clear(); }
    CXMapObjectList(const CXMapObjectList &) = delete;
    CXMapObjectList &operator=(const CXMapObjectList &) = delete;

    int Count() const { return static_cast<int>(m_items.size()); }
    T *At(int i) const { return i >= 0 && i < Count() ? m_items[size_t(i)] : nullptr; }

    DWORD InsertAt(int nIndex, T *pObject);
    DWORD Append(T *pObject, int *pnIndex);
    DWORD RemoveAt(int nIndex);
    void Clear();
    DWORD Swap(int i, int j);
    DWORD Move(int nFrom, int nTo);
    /* Takes the other list's objects, one reference each, after releasing its own. */
    void ShareFrom(const CXMapObjectList &other);

private:
    std::vector<T *> m_items;
};

/* ---- gglChemin: a path ---------------------------------------------------------------------- */

class gglChemin : public CXLanguageObject {
public:
    static gglChemin *New();

    int Colour() const { return m_nColour; }
    int Opacity() const { return m_nOpacity; }
    int Weight() const { return m_nWeight; }
    void SetColour(int n) { m_nColour = n; }
    void SetOpacity(int n) { m_nOpacity = n; }
    void SetWeight(int n) { m_nWeight = n; }

    CXMapObjectList<gglCoordonnee> &Points() { return m_points; }
    /* The limit of 100 points: beyond it error 600014 and MAP_ARRAY_REFUSED. */
    DWORD InsertPoint(int nIndex, gglCoordonnee *pPoint, CXError *pError);
    DWORD AppendPoint(gglCoordonnee *pPoint, int *pnIndex, CXError *pError);

    /* "color:0xRRGGBBAA|weight:n" then "|lat,lng" per point.  An opacity above 100 becomes 100
     * in the path itself; a negative one counts as 0. */
    const WCHAR *PathText();
    void Reset();
    void CopyFrom(const gglChemin &other);

    DWORD Size() const override { return sizeof(gglChemin); }

protected:
    DWORD ClassTypeId() const override;
    void CopyNative(CXLanguageObject *pOther) override;

private:
    gglChemin() = default;
    bool bRoomForPoint(CXError *pError) const;

    int m_nColour = MAP_DEFAULT_COLOUR;
    int m_nOpacity = MAP_DEFAULT_OPACITY;
    int m_nWeight = MAP_DEFAULT_WEIGHT;
    CXMapObjectList<gglCoordonnee> m_points;
    CXWideBuffer m_text;
};

/* ---- gglMarqueur: a marker ------------------------------------------------------------------ */

class gglMarqueur : public CXLanguageObject {
public:
    static gglMarqueur *New();

    double Latitude() const { return m_dLatitude; }
    double Longitude() const { return m_dLongitude; }
    void SetLatitude(double d) { m_dLatitude = d; }
    void SetLongitude(double d) { m_dLongitude = d; }
    const WCHAR *SizeText() const { return m_size.Text(); }
    int Colour() const { return m_nColour; }
    int8_t Label() const { return m_cLabel; }
    void SetLabel(int8_t c) { m_cLabel = c; }
    /* "tiny", "small", "mid" or ""; else error 600016, size unchanged. */
    bool SetSize(const WCHAR *pszSize, CXError *pError);
    /* A colour word of the colour table; else error 600015, colour unchanged. */
    bool SetColour(int nColour, CXError *pError);

    /* "size:%s|color:%s", and "|label:X" for a letter or digit on a marker without size. */
    const WCHAR *StyleText();
    /* "%f,%f" of latitude and longitude. */
    const WCHAR *PositionText();
    void Reset();
    void CopyFrom(const gglMarqueur &other);

    DWORD Size() const override { return sizeof(gglMarqueur); }

protected:
    DWORD ClassTypeId() const override;
    void CopyNative(CXLanguageObject *pOther) override;

private:
    gglMarqueur() = default;

    double m_dLatitude = 0;
    double m_dLongitude = 0;
    CXWideBuffer m_size;
    int m_nColour = MAP_DEFAULT_COLOUR;
    int8_t m_cLabel = 0;
    CXWideBuffer m_colourName;
    CXWideBuffer m_style;
    CXWideBuffer m_position;
};

/* The name of a colour word of the colour table, or null. */
const WCHAR *pszMapColourName(int nColour);

/* ---- CXMarkerArray: the markers of a map ---------------------------------------------------- */

class CXMarkerArray {
public:
    static CXMarkerArray *New();
    LONG AddRef();
    LONG Release();

    CXMapObjectList<gglMarqueur> &Markers() { return m_markers; }
    const CXMapObjectList<gglMarqueur> &Markers() const { return m_markers; }
    /* "markers=style|pos|pos" per style, "&" between, styles in the order of their first
     * marker. */
    const WCHAR *MarkersText();

private:
    CXMarkerArray() = default;
    ~CXMarkerArray() = default;

    volatile LONG m_nRefs = 1;
    CXMapObjectList<gglMarqueur> m_markers;
    CXWideBuffer m_text;
};

/* ---- gglParametreCarte: the parameters of a map image --------------------------------------- */

class gglParametreCarte : public CXLanguageObject {
public:
    /* Null when its path or marker array could not be made. */
    static gglParametreCarte *New();

    const WCHAR *Format() const { return m_format.Text(); }
    /* "gif", "jpg", "jpg-baseline", "png8" or "png32"; else error 600018, format unchanged. */
    bool SetFormat(const WCHAR *pszFormat, CXError *pError);
    const WCHAR *Language() const { return m_language.Text(); }
    void SetLanguage(const WCHAR *psz) { m_language.Assign(psz); }
    DWORD Flag() const { return m_dwFlag; }
    void SetFlag(DWORD dw) { m_dwFlag = dw; }
    DWORD Mobile() const { return m_dwMobile; }
    void SetMobile(DWORD dw) { m_dwMobile = dw; }
    gglChemin *Path() const { return m_pPath; }
    gglCoordonnee *Extent() const { return m_pExtent; }
    CXMarkerArray *Markers() const { return m_pMarkers; }

    /* format=, hl=, mobile=true, path=, markers=..., joined by "&".  The format and the
     * language are percent-encoded as query values. */
    const WCHAR *OptionsText();
    /* The visible box around a centre: 1 and the text when the extent was set with both
     * distances above 0, else 0. */
    int VisibleBox(double dLatitude, double dLongitude, CXWideBuffer &out) const;
    bool bUsableExtent() const;

    void Reset();
    void CopyFrom(const gglParametreCarte &other);

    DWORD Size() const override { return sizeof(gglParametreCarte); }

protected:
    DWORD ClassTypeId() const override;
    void CopyNative(CXLanguageObject *pOther) override;

private:
    gglParametreCarte() = default;
    ~gglParametreCarte() override;

    CXWideBuffer m_format;
    gglChemin *m_pPath = nullptr;
    DWORD m_dwFlag = 0;
    CXWideBuffer m_language;
    gglCoordonnee *m_pExtent = nullptr;
    CXWideBuffer m_options;
    DWORD m_dwMobile = 0;
    CXMarkerArray *m_pMarkers = nullptr;
};

/* Appends a text percent-encoded as a query value (UTF-8, unreserved ASCII kept). */
void MapAppendQueryValue(CXWideBuffer &out, const WCHAR *pszText);
/* Appends ASCII text. */
void MapAppendAscii(CXWideBuffer &out, const char *psz);

#endif /* KP_ONLINE_MAPTYPES_H */
