/*
 * The device stand-in's one text renderer (see kpgdi.h): FreeType over the DejaVu faces.
 *
 * FreeType is loaded with dlopen the first time a process measures or draws text, so a process
 * that never does (the launcher's start, most tests) never maps it.  The faces are opened once
 * and kept; FreeType faces are not thread-safe, so one lock serialises every use.
 *
 * Hinting and rasterising a glyph costs far more than placing it, and callers measure and draw
 * the same few characters over and over (a bar code prints its digits on every paint), so each
 * glyph is loaded once per face and pixel size and kept: its advance, its bitmap and where the
 * bitmap sits.  The layout is done unturned, so the escapement plays no part in what is kept.
 * The cache is bounded: when it would pass its budget it is emptied and starts again, and a
 * glyph too big to be worth keeping is rendered for the one call.
 *
 * Drawing lays the text out unturned into an 8-bit coverage buffer (one cell high, the advance
 * width long) and then copies it into the bitmap turned by the escapement, so that the four
 * orientations share one layout and differ only in the final mapping of each pixel.  The last
 * few small layouts are kept, so a text drawn again in the same font is only blended.
 */
#include "GdiObjects.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <dlfcn.h>
#include <immintrin.h>

#include <kpctldraw.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

/* The FreeType entries this renderer calls, bound by name. */
struct STFreeType {
    FT_Error (*Init)(FT_Library *);
    FT_Error (*NewFace)(FT_Library, const char *, FT_Long, FT_Face *);
    FT_Error (*SetPixelSizes)(FT_Face, FT_UInt, FT_UInt);
    FT_UInt (*GetCharIndex)(FT_Face, FT_ULong);
    FT_Error (*LoadGlyph)(FT_Face, FT_UInt, FT_Int32);
};

enum EFace { FACE_SANS, FACE_SANS_BOLD, FACE_MONO, FACE_MONO_BOLD, FACE_COUNT };

const char *const kapszFaceFiles[FACE_COUNT] = {
    "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"};
const char *const kapszFontDirs[] = {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/dejavu/"};

std::mutex gTextLock;
bool gbTried = false;
STFreeType gFt = {};
FT_Library gLibrary = nullptr;
FT_Face gaFaces[FACE_COUNT] = {};
/* The em size in pixels each face was last set to (0: never). */
FT_UInt ganFaceEm[FACE_COUNT] = {};

/* One glyph as loaded at one face and pixel size. */
struct STGlyph {
    bool bLoaded = false;   /* its advance is known */
    FT_Pos nAdvance = 0;    /* 26.6 pixels */
    bool bRendered = false; /* it has an 8-bit coverage bitmap (possibly empty) */
    int nLeft = 0, nTop = 0;
    unsigned nWidth = 0, nRows = 0;
    std::vector<uint8_t> pixels; /* nWidth bytes a row */
};

/* Bytes the cache may hold (bitmaps plus a fixed charge per entry for its node). */
constexpr size_t kcbGlyphCacheBudget = size_t(4) << 20;
/* A glyph whose bitmap is larger than this is not kept. */
constexpr size_t kcbLargestKeptGlyph = size_t(256) << 10;
constexpr size_t kcbGlyphEntry = sizeof(STGlyph) + 48;

std::unordered_map<uint64_t, STGlyph> gGlyphs;
size_t gcbGlyphs = 0;

template <typename T> bool Bind(void *hLib, T &pfn, const char *pszName)
{
    pfn = reinterpret_cast<T>(dlsym(hLib, pszName));
    return pfn != nullptr;
}

/* Loads FreeType once; false when the library cannot be found (then never tried again). */
bool LoadFreeTypeLocked()
{
    if (gbTried)
        return gLibrary != nullptr;
    gbTried = true;
    void *hLib = dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!hLib)
        return false;
    if (!Bind(hLib, gFt.Init, "FT_Init_FreeType") || !Bind(hLib, gFt.NewFace, "FT_New_Face") ||
        !Bind(hLib, gFt.SetPixelSizes, "FT_Set_Pixel_Sizes") || !Bind(hLib, gFt.GetCharIndex, "FT_Get_Char_Index") ||
        !Bind(hLib, gFt.LoadGlyph, "FT_Load_Glyph") || gFt.Init(&gLibrary) != 0) {
        gLibrary = nullptr;
        return false;
    }
    return true;
}

bool bIsMonoName(const LOGFONTW *plf)
{
    std::u16string name;
    for (int i = 0; i < LF_FACESIZE && plf->lfFaceName[i]; ++i) {
        WCHAR c = plf->lfFaceName[i];
        name += (c >= u'a' && c <= u'z') ? WCHAR(c - 32) : c;
    }
    return name.find(u"OCR") != std::u16string::npos || name.find(u"MONO") != std::u16string::npos ||
           name.find(u"COURIER") != std::u16string::npos;
}

FT_Face FaceLocked(const LOGFONTW *plf, int *pnFace)
{
    if (!LoadFreeTypeLocked())
        return nullptr;
    const int nFace = (bIsMonoName(plf) ? FACE_MONO : FACE_SANS) + (plf->lfWeight >= 600 ? 1 : 0);
    *pnFace = nFace;
    if (gaFaces[nFace])
        return gaFaces[nFace];
    for (const char *pszDir : kapszFontDirs) {
        std::string path = std::string(pszDir) + kapszFaceFiles[nFace];
        FT_Face face = nullptr;
        if (gFt.NewFace(gLibrary, path.c_str(), 0, &face) == 0) {
            gaFaces[nFace] = face;
            return face;
        }
    }
    return nullptr;
}

/* A face and the pixel size the LOGFONTW asks for, with the cell's height and baseline in
 * pixels.  The face itself is set to that size only when a glyph has to be loaded. */
struct STSizedFace {
    FT_Face face;
    int nFace;
    FT_UInt nEm;
    int nCell;
    int nBaseline;
};

/* The last font sized and what it came to: a caller draws a text piece by piece (a bar code
 * prints each digit on its own) with one font, so its face and size are worked out once. */
struct STLastSized {
    bool bValid = false;
    LONG lHeight = 0;
    bool bBold = false;
    WCHAR szFace[LF_FACESIZE] = {};
    STSizedFace sized = {};
};
STLastSized gLastSized;

bool SizeFaceUncachedLocked(const LOGFONTW *plf, STSizedFace *pOut);

bool SizeFaceLocked(const LOGFONTW *plf, STSizedFace *pOut)
{
    STLastSized &last = gLastSized;
    const bool bBold = plf->lfWeight >= 600;
    if (last.bValid && last.lHeight == plf->lfHeight && last.bBold == bBold &&
        std::memcmp(last.szFace, plf->lfFaceName, sizeof(last.szFace)) == 0) {
        *pOut = last.sized;
        return true;
    }
    if (!SizeFaceUncachedLocked(plf, pOut))
        return false;
    last.bValid = true;
    last.lHeight = plf->lfHeight;
    last.bBold = bBold;
    std::memcpy(last.szFace, plf->lfFaceName, sizeof(last.szFace));
    last.sized = *pOut;
    return true;
}

bool SizeFaceUncachedLocked(const LOGFONTW *plf, STSizedFace *pOut)
{
    int nFace = 0;
    FT_Face face = FaceLocked(plf, &nFace);
    if (!face) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    const double dUnits = face->units_per_EM;
    const double dAscent = face->ascender;
    const double dCellUnits = double(face->ascender) - double(face->descender);
    const int64_t nHeight = plf->lfHeight == 0 ? 12 : plf->lfHeight;
    /* A positive height is the cell, a negative one the em square. */
    double dEm = nHeight > 0 ? double(nHeight) * dUnits / dCellUnits : double(-nHeight);
    if (!(dEm >= 1.0) || dEm > 4096.0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const FT_UInt nEm = FT_UInt(std::lround(dEm));
    pOut->face = face;
    pOut->nFace = nFace;
    pOut->nEm = nEm;
    pOut->nCell = nHeight > 0 ? int(nHeight) : int(std::lround(dCellUnits * nEm / dUnits));
    pOut->nBaseline = int(std::lround(dAscent * pOut->nCell / dCellUnits));
    return true;
}

/* UTF-16 to code points; an unpaired surrogate becomes U+FFFD. */
void CodePoints(LPCWSTR psz, int cch, std::vector<FT_ULong> *pOut)
{
    std::vector<FT_ULong> &out = *pOut;
    out.clear();
    for (int i = 0; i < cch; ++i) {
        FT_ULong c = psz[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < cch && psz[i + 1] >= 0xDC00 && psz[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (psz[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out.push_back(c);
    }
}

/* Scratch kept between calls under the text lock (text is short and drawn often, so its code
 * points need no allocation per call). */
std::vector<FT_ULong> gCodePoints;

/* A text laid out unturned at one sized face: its 8-bit coverage (one cell high, the advance
 * width long), per cell row the columns some glyph wrote from and up to (the blending looks at
 * those only), and the cell rows some glyph reached (digits leave the rows below the baseline
 * empty). */
struct STLayout {
    int nFace = -1;
    FT_UInt nEm = 0;
    std::vector<FT_ULong> text;
    int64_t nWidth = 0, nCell = 0;
    int64_t vInked = 0, vInkedEnd = 0;
    std::vector<uint8_t> cover;
    std::vector<int64_t> rowStart, rowEnd;
};

/* Callers draw the same few short texts again and again (a bar code prints its digits one by
 * one on every paint), so the last few layouts are kept and a text met again is only blended.
 * A layout bigger than kcbKeptLayout is made in a slot of its own that is never looked up, so
 * what is kept stays small. */
constexpr size_t kKeptLayouts = 16;
constexpr size_t kcbKeptLayout = 16 * 1024;
STLayout gaLayouts[kKeptLayouts];
size_t gnNextLayout = 0;
STLayout gBigLayout;

/* A text's edge pixels take the same few coverage values over the same background (mostly one
 * colour over one other) call after call: each blend is remembered by coverage, with the pixel
 * it was made over and the text's colour. */
struct STBlendMemo {
    bool bValid;
    uint32_t nOver, nColour, nResult;
};
STBlendMemo gaBlendMemo[256];

uint32_t BlendPixel(uint32_t d, uint32_t nSolid, unsigned a);

/* A pixel d under colour nSolid at coverage a (1 to 254), through the memo. */
uint32_t BlendMemoLocked(uint32_t d, uint32_t nSolid, unsigned a)
{
    STBlendMemo &memo = gaBlendMemo[a];
    if (!memo.bValid || memo.nOver != d || memo.nColour != nSolid)
        memo = {true, d, nSolid, BlendPixel(d, nSolid, a)};
    return memo.nResult;
}

/* Text is mostly drawn in one colour over one background: every blend of that pair, by
 * coverage, made once.  Other pixels go through the memo above. */
struct STBlendTable {
    bool bValid = false;
    uint32_t nColour = 0;
    uint32_t nOver = 0;
    uint32_t aResult[256] = {};
};
STBlendTable gBlendTable;

uint8_t Blend(uint32_t dst, uint32_t src, unsigned a);

uint32_t BlendPixel(uint32_t d, uint32_t nSolid, unsigned a)
{
    const uint32_t r = (nSolid >> 16) & 0xFF, g = (nSolid >> 8) & 0xFF, b = nSolid & 0xFF;
    return (d & 0xFF000000u) | (uint32_t(Blend((d >> 16) & 0xFF, r, a)) << 16) |
           (uint32_t(Blend((d >> 8) & 0xFF, g, a)) << 8) | Blend(d & 0xFF, b, a);
}

/* The table for a colour, made over nOver when there is none for that colour yet.  An entry
 * with no coverage is the background itself, so a blank pixel may be written unchanged. */
const STBlendTable &BlendTableLocked(uint32_t nSolid, uint32_t nOver)
{
    STBlendTable &t = gBlendTable;
    if (t.bValid && t.nColour == nSolid)
        return t;
    t.bValid = true;
    t.nColour = nSolid;
    t.nOver = nOver;
    t.aResult[0] = nOver;
    for (unsigned a = 1; a < 255; ++a)
        t.aResult[a] = BlendPixel(nOver, nSolid, a);
    t.aResult[255] = (nOver & 0xFF000000u) | nSolid;
    return t;
}

/* Loads one character at the sized face: its advance and, when FreeType can render it, its
 * 8-bit coverage bitmap.  A character the face cannot load answers an entry with neither. */
void LoadGlyphLocked(const STSizedFace &sized, FT_ULong c, STGlyph *pGlyph)
{
    const FT_UInt nIndex = gFt.GetCharIndex(sized.face, c);
    if (gFt.LoadGlyph(sized.face, nIndex, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot g = sized.face->glyph;
        const FT_Bitmap &b = g->bitmap;
        pGlyph->bLoaded = true;
        pGlyph->nAdvance = g->advance.x;
        if (b.pixel_mode != FT_PIXEL_MODE_GRAY)
            return;
        pGlyph->bRendered = true;
        pGlyph->nLeft = g->bitmap_left;
        pGlyph->nTop = g->bitmap_top;
        pGlyph->nWidth = b.width;
        pGlyph->nRows = b.rows;
        pGlyph->pixels.resize(size_t(b.width) * b.rows);
        for (unsigned r = 0; r < b.rows; ++r) {
            const unsigned char *pRow = b.buffer + ptrdiff_t(r) * b.pitch;
            std::copy(pRow, pRow + b.width, pGlyph->pixels.begin() + ptrdiff_t(size_t(r) * b.width));
        }
    } else if (gFt.LoadGlyph(sized.face, nIndex, FT_LOAD_DEFAULT) == 0) {
        pGlyph->bLoaded = true;
        pGlyph->nAdvance = sized.face->glyph->advance.x;
    }
}

/* The character at the sized face, from the cache or loaded now (then kept when it fits; a
 * glyph too large to keep is loaded into *pScratch instead, valid until the next call). */
const STGlyph &GlyphLocked(const STSizedFace &sized, FT_ULong c, STGlyph *pScratch)
{
    /* 2 bits of face, 13 of em size (at most 4096), 21 of code point. */
    const uint64_t nKey = (uint64_t(sized.nFace) << 34) | (uint64_t(sized.nEm) << 21) | (c & 0x1FFFFF);
    auto it = gGlyphs.find(nKey);
    if (it != gGlyphs.end())
        return it->second;
    *pScratch = STGlyph();
    if (ganFaceEm[sized.nFace] != sized.nEm) {
        if (gFt.SetPixelSizes(sized.face, 0, sized.nEm) != 0) {
            ganFaceEm[sized.nFace] = 0;
            return *pScratch; /* nothing loaded, nothing kept */
        }
        ganFaceEm[sized.nFace] = sized.nEm;
    }
    LoadGlyphLocked(sized, c, pScratch);
    const size_t cb = kcbGlyphEntry + pScratch->pixels.size();
    if (pScratch->pixels.size() > kcbLargestKeptGlyph)
        return *pScratch;
    if (gcbGlyphs + cb > kcbGlyphCacheBudget) {
        gGlyphs.clear();
        gcbGlyphs = 0;
    }
    gcbGlyphs += cb;
    return gGlyphs.emplace(nKey, std::move(*pScratch)).first->second;
}

bool CheckArgs(const LOGFONTW *plf, LPCWSTR pszText, int *pcch)
{
    if (!plf || (!pszText && *pcch != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (*pcch < 0) {
        int n = 0;
        while (pszText[n])
            ++n;
        *pcch = n;
    }
    return true;
}

/* Advance width of the text in pixels (26.6 advances summed, then rounded). */
int64_t MeasureLocked(const STSizedFace &sized, const std::vector<FT_ULong> &text)
{
    int64_t nAdvance = 0;
    STGlyph scratch;
    for (FT_ULong c : text) {
        const STGlyph &glyph = GlyphLocked(sized, c, &scratch);
        if (glyph.bLoaded)
            nAdvance += glyph.nAdvance;
    }
    return (nAdvance + 32) >> 6;
}

int EscapementQuarter(LONG lEscapement)
{
    switch (lEscapement) {
    case 900: return 1;
    case 1800: return 2;
    case 2700: return 3;
    default: return 0;
    }
}

/* Where the unturned pixel (u, v) of a cell whose top-left is at (x, y) lands. */
void TurnPoint(int nQuarter, int64_t x, int64_t y, int64_t u, int64_t v, int64_t *px, int64_t *py)
{
    switch (nQuarter) {
    case 1: *px = x + v; *py = y - 1 - u; break;
    case 2: *px = x - 1 - u; *py = y - 1 - v; break;
    case 3: *px = x - 1 - v; *py = y + u; break;
    default: *px = x + u; *py = y + v; break;
    }
}

/* Lays text out at a sized face nWidth wide (its measure, at least 1) into *pLayout. */
void MakeLayoutLocked(const STSizedFace &sized, const std::vector<FT_ULong> &text, int64_t nWidth, STLayout *pLayout)
{
    STLayout &l = *pLayout;
    const int64_t nCell = sized.nCell;
    l.nFace = sized.nFace;
    l.nEm = sized.nEm;
    l.text = text;
    l.nWidth = nWidth;
    l.nCell = nCell;
    l.cover.assign(size_t(nWidth * nCell), 0);
    /* A glyph row that starts past its row's end lands on blank coverage and is copied rather
     * than merged. */
    l.rowEnd.assign(size_t(nCell), 0);
    l.rowStart.assign(size_t(nCell), nWidth);
    l.vInked = nCell;
    l.vInkedEnd = 0;
    int64_t nPen = 0;
    STGlyph scratch;
    for (FT_ULong c : text) {
        const STGlyph &glyph = GlyphLocked(sized, c, &scratch);
        if (!glyph.bLoaded)
            continue;
        const int64_t x0 = ((nPen + 32) >> 6) + glyph.nLeft;
        const int64_t y0 = int64_t(sized.nBaseline) - glyph.nTop;
        nPen += glyph.nAdvance;
        /* The part of the glyph's bitmap that falls inside the cell. */
        const int64_t cFirst = std::max<int64_t>(0, -x0), cEnd = std::min<int64_t>(glyph.nWidth, nWidth - x0);
        const int64_t rFirst = std::max<int64_t>(0, -y0), rEnd = std::min<int64_t>(glyph.nRows, nCell - y0);
        if (!glyph.bRendered || rFirst >= rEnd || cFirst >= cEnd)
            continue;
        l.vInked = std::min(l.vInked, y0 + rFirst);
        l.vInkedEnd = std::max(l.vInkedEnd, y0 + rEnd);
        for (int64_t r = rFirst; r < rEnd; ++r) {
            const uint8_t *__restrict pRow = glyph.pixels.data() + size_t(r) * glyph.nWidth;
            uint8_t *__restrict pDst = l.cover.data() + size_t((y0 + r) * nWidth) + x0;
            int64_t &nEnd = l.rowEnd[size_t(y0 + r)];
            if (x0 + cFirst >= nEnd)
                std::memcpy(pDst + cFirst, pRow + cFirst, size_t(cEnd - cFirst));
            else
                for (int64_t col = cFirst; col < cEnd; ++col)
                    pDst[col] = std::max(pDst[col], pRow[col]);
            nEnd = std::max(nEnd, x0 + cEnd);
            l.rowStart[size_t(y0 + r)] = std::min(l.rowStart[size_t(y0 + r)], x0 + cFirst);
        }
    }
}

/* The layout of text at a sized face: a kept one, or one made now.  Null when the text has no
 * width or its cell would pass the size any drawing may take (*pbTooBig then). */
const STLayout *LayoutLocked(const STSizedFace &sized, const std::vector<FT_ULong> &text, bool *pbTooBig)
{
    *pbTooBig = false;
    for (const STLayout &l : gaLayouts)
        if (l.nFace == sized.nFace && l.nEm == sized.nEm && l.text == text)
            return &l;
    const int64_t nWidth = MeasureLocked(sized, text);
    const int64_t nCell = sized.nCell;
    if (nWidth <= 0 || nCell <= 0)
        return nullptr;
    if (nWidth * nCell > (int64_t(1) << 26)) {
        *pbTooBig = true;
        return nullptr;
    }
    STLayout *pLayout = &gBigLayout;
    if (size_t(nWidth * nCell) <= kcbKeptLayout) {
        pLayout = &gaLayouts[gnNextLayout];
        gnNextLayout = (gnNextLayout + 1) % kKeptLayouts;
    }
    MakeLayoutLocked(sized, text, nWidth, pLayout);
    return pLayout;
}

uint8_t Blend(uint32_t dst, uint32_t src, unsigned a) { return uint8_t((dst * (255 - a) + src * a + 127) / 255); }

/* Eight channels of two pixels under the text's colour, by the rule of Blend: each sum
 * dst * (255 - a) + src * a + 127 stays below 2^16, and (x + 1 + (x >> 8)) >> 8 is x / 255 for
 * every such x, so 16-bit lanes give Blend's bytes exactly. */
inline __m128i BlendLanes(__m128i d, __m128i a, __m128i src)
{
    const __m128i k255 = _mm_set1_epi16(255), k127 = _mm_set1_epi16(127), k1 = _mm_set1_epi16(1);
    const __m128i x = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(k255, a)), _mm_mullo_epi16(src, a)), k127);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, k1), _mm_srli_epi16(x, 8)), 8);
}

/* Four pixels of coverage (one byte each) as the lanes of those pixels' channels: blue, green
 * and red take the pixel's coverage, alpha none, so each pixel keeps its top byte. */
inline __m128i CoverageLanes(uint32_t nFour)
{
    __m128i a = _mm_cvtsi32_si128(int(nFour));
    a = _mm_unpacklo_epi8(a, a);
    return _mm_and_si128(_mm_unpacklo_epi16(a, a), _mm_set1_epi32(0x00FFFFFF));
}

/* Four pixels at p under the text's colour (src: two pixels' channels in 16-bit lanes). */
inline void BlendFour(uint32_t *p, uint32_t nFour, __m128i src)
{
    const __m128i zero = _mm_setzero_si128(), a = CoverageLanes(nFour);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i lo = BlendLanes(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(a, zero), src);
    const __m128i hi = BlendLanes(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(a, zero), src);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(lo, hi));
}

/* BlendLanes on sixteen channels (four pixels). */
__attribute__((target("avx2"), always_inline)) inline __m256i BlendLanesAvx2(__m256i d, __m256i a, __m256i src)
{
    const __m256i k255 = _mm256_set1_epi16(255), k127 = _mm256_set1_epi16(127), k1 = _mm256_set1_epi16(1);
    const __m256i x = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(k255, a)), _mm256_mullo_epi16(src, a)), k127);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, k1), _mm256_srli_epi16(x, 8)), 8);
}

/* The same rule eight pixels at a time, for processors that have the wider lanes.  Unpacking and
 * packing work within each 128-bit half, the same way for pixels and coverage, so the pixels
 * come back in their order. */
__attribute__((target("avx2"))) int64_t BlendEightsAvx2(uint32_t *pPixels, const uint8_t *pCover, int64_t n,
                                                        uint32_t nSolid)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i src = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(nSolid & 0xFFFFFFu)), zero);
    /* Each pixel's coverage byte into its blue, green and red bytes; alpha zeroed. */
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0, 0, 0, -1, 4, 4, 4,
                                            -1, 8, 8, 8, -1, 12, 12, 12, -1);
    int64_t u = 0;
    for (; u + 8 <= n; u += 8) {
        uint64_t nEight;
        std::memcpy(&nEight, pCover + u, 8);
        if (nEight == 0)
            continue;
        const __m256i a = _mm256_shuffle_epi8(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(nEight))), spread);
        __m256i *p = reinterpret_cast<__m256i *>(pPixels + u);
        const __m256i d = _mm256_loadu_si256(p);
        const __m256i lo = BlendLanesAvx2(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(a, zero), src);
        const __m256i hi = BlendLanesAvx2(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(a, zero), src);
        _mm256_storeu_si256(p, _mm256_packus_epi16(lo, hi));
    }
    return u;
}

/* Whether the eight-pixel lanes are used: where the processor has them, unless a test asks
 * for the four-pixel ones (KpCtl_SetWideTextBlend) to check that path too. */
std::atomic<bool> gbAvx2{__builtin_cpu_supports("avx2") != 0};

/* One unturned row of coverage into its pixels.  Every pixel goes through the rule, so no
 * table or memo is needed and no branch depends on the background; a pixel with no coverage
 * comes out as it was.  A run of blank pixels (most of a digit's cell) is passed without a
 * write. */
void BlendRow(uint32_t *pPixels, const uint8_t *pCover, int64_t n, uint32_t nSolid)
{
    int64_t u = gbAvx2.load(std::memory_order_relaxed) ? BlendEightsAvx2(pPixels, pCover, n, nSolid) : 0;
    const __m128i src = _mm_unpacklo_epi8(_mm_set1_epi32(int(nSolid & 0xFFFFFFu)), _mm_setzero_si128());
    for (; u + 4 <= n; u += 4) {
        uint32_t nFour;
        std::memcpy(&nFour, pCover + u, 4);
        if (nFour != 0)
            BlendFour(pPixels + u, nFour, src);
    }
    for (; u < n; ++u)
        if (pCover[u] != 0)
            pPixels[u] = BlendPixel(pPixels[u], nSolid, pCover[u]);
}

} // namespace

extern "C" BOOL KpMeasureText(const LOGFONTW *plf, LPCWSTR pszText, int cch, SIZE *pSize)
{
    if (!pSize || !CheckArgs(plf, pszText, &cch)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(gTextLock);
    STSizedFace sized;
    if (!SizeFaceLocked(plf, &sized))
        return FALSE;
    CodePoints(pszText, cch, &gCodePoints);
    const int64_t nWidth = MeasureLocked(sized, gCodePoints);
    pSize->cx = LONG(nWidth > INT32_MAX ? INT32_MAX : nWidth);
    pSize->cy = sized.nCell;
    return TRUE;
}

extern "C" BOOL KpDrawText(HBITMAP hbm, const LOGFONTW *plf, LPCWSTR pszText, int cch, int x, int y,
                           COLORREF colour, const RECT *pClip)
{
    if (!CheckArgs(plf, pszText, &cch))
        return FALSE;
    std::lock_guard<std::mutex> lock(gTextLock);
    STSizedFace sized;
    if (!SizeFaceLocked(plf, &sized))
        return FALSE;
    CodePoints(pszText, cch, &gCodePoints);
    bool bTooBig = false;
    const STLayout *pLayout = LayoutLocked(sized, gCodePoints, &bTooBig);
    if (!pLayout) {
        if (!bTooBig)
            return TRUE;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t nWidth = pLayout->nWidth, nCell = pLayout->nCell;
    const std::vector<uint8_t> &cover = pLayout->cover;
    const std::vector<int64_t> &rowStart = pLayout->rowStart, &rowEnd = pLayout->rowEnd;
    /* Turn it into the bitmap. */
    STGdiBitmap *pbm = LockBitmap(hbm);
    if (!pbm)
        return FALSE;
    RECT clip = {0, 0, pbm->nWidth, pbm->nHeight};
    if (pClip) {
        clip.left = pClip->left > 0 ? pClip->left : 0;
        clip.top = pClip->top > 0 ? pClip->top : 0;
        clip.right = pClip->right < pbm->nWidth ? pClip->right : pbm->nWidth;
        clip.bottom = pClip->bottom < pbm->nHeight ? pClip->bottom : pbm->nHeight;
    }
    const int nQuarter = EscapementQuarter(plf->lfEscapement);
    const uint32_t r = GetRValue(colour), gr = GetGValue(colour), bl = GetBValue(colour);
    const uint32_t nSolid = (r << 16) | (gr << 8) | bl;
    /* The cell pixels that land inside the clip: each turn maps u to one axis and v to the
     * other, so the clip cuts a rectangle of (u, v). */
    int64_t uMin = 0, uMax = nWidth, vMin = 0, vMax = nCell;
    auto Limit = [](int64_t *pMin, int64_t *pMax, int64_t lo, int64_t hi) {
        *pMin = std::max(*pMin, lo);
        *pMax = std::min(*pMax, hi);
    };
    switch (nQuarter) {
    case 1: /* px = x + v, py = y - 1 - u */
        Limit(&vMin, &vMax, clip.left - int64_t(x), clip.right - int64_t(x));
        Limit(&uMin, &uMax, int64_t(y) - clip.bottom, int64_t(y) - clip.top);
        break;
    case 2: /* px = x - 1 - u, py = y - 1 - v */
        Limit(&uMin, &uMax, int64_t(x) - clip.right, int64_t(x) - clip.left);
        Limit(&vMin, &vMax, int64_t(y) - clip.bottom, int64_t(y) - clip.top);
        break;
    case 3: /* px = x - 1 - v, py = y + u */
        Limit(&vMin, &vMax, int64_t(x) - clip.right, int64_t(x) - clip.left);
        Limit(&uMin, &uMax, clip.top - int64_t(y), clip.bottom - int64_t(y));
        break;
    default: /* px = x + u, py = y + v */
        Limit(&uMin, &uMax, clip.left - int64_t(x), clip.right - int64_t(x));
        Limit(&vMin, &vMax, clip.top - int64_t(y), clip.bottom - int64_t(y));
        break;
    }
    Limit(&vMin, &vMax, pLayout->vInked, pLayout->vInkedEnd);
    const STBlendTable *pTable = nullptr; /* made over the first inked pixel's background if need be */
    for (int64_t v = vMin; v < vMax; ++v) {
        const uint8_t *pCover = cover.data() + size_t(v * nWidth);
        /* Only the columns some glyph wrote in this row can be inked. */
        const int64_t uFirst = std::max(uMin, rowStart[size_t(v)]), uEnd = std::min(uMax, rowEnd[size_t(v)]);
        if (uFirst >= uEnd)
            continue;
        /* Unturned, a cell row is a bitmap row: its pixels follow each other. */
        if (nQuarter == 0) {
            /* Rounded up to whole groups of eight where the clip and the cell allow: the cell's
             * coverage past uEnd is blank, and a blank pixel is written back as it was. */
            const int64_t uLast = std::min(uMax, uFirst + ((uEnd - uFirst + 7) & ~int64_t(7)));
            BlendRow(GdiPixel(*pbm, 0, LONG(y + v)) + x + uFirst, pCover + uFirst, uLast - uFirst, nSolid);
            continue;
        }
        for (int64_t u = uFirst; u < uEnd; ++u) {
            /* Most of a text's cell is blank: eight blank pixels are passed at once. */
            uint64_t nEight;
            if (u + 8 <= uEnd && (std::memcpy(&nEight, pCover + u, 8), nEight == 0)) {
                u += 7;
                continue;
            }
            const unsigned a = pCover[u];
            if (a == 0)
                continue;
            int64_t px, py;
            TurnPoint(nQuarter, x, y, u, v, &px, &py);
            uint32_t *p = GdiPixel(*pbm, LONG(px), LONG(py));
            const uint32_t d = *p;
            if (!pTable)
                pTable = &BlendTableLocked(nSolid, d);
            if (d == pTable->nOver) {
                *p = pTable->aResult[a];
                continue;
            }
            if (a == 255) {
                *p = (d & 0xFF000000u) | nSolid;
                continue;
            }
            *p = BlendMemoLocked(d, nSolid, a);
        }
    }
    UnlockBitmap();
    return TRUE;
}

extern "C" BOOL KpCtl_SetWideTextBlend(BOOL bAllow)
{
    const bool bWide = bAllow && __builtin_cpu_supports("avx2");
    gbAvx2.store(bWide);
    return bWide;
}

extern "C" size_t KpCtl_GetGlyphCacheBytes(void)
{
    std::lock_guard<std::mutex> lock(gTextLock);
    return gcbGlyphs;
}
