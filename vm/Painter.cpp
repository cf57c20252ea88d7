/*
 * The machine's painter (see Painter.h).
 *
 * The painter holds nothing: each surface finds its bitmap when it is made, through the device
 * context's selected object, and keeps the handle, so drawing after the caller replaced the
 * bitmap still goes to the bitmap the surface was made for.  Colours arrive as 0x00BBGGRR and
 * are stored in the bitmap's memory order (B, G, R).  Fill descriptors and text format
 * records must hold exactly the fixed words the boundary defines: anything else is refused and
 * logged, and nothing is drawn, so a caller's wrong record shows in the tests rather than as a
 * slightly wrong picture.
 */
#include "Painter.h"

#include "PainterPicture.h"
#include "VmLog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct STPainterSettings {
    std::mutex mutex;
    std::u16string faces = u"OCR-B";
    bool bFailPainter = false;
    bool bFailFont = false;
    DWORD dwFontError = 0;
};

STPainterSettings &Settings()
{
    static STPainterSettings s;
    return s;
}

CXVmLog<STVmPaintCall> &PaintLog()
{
    static CXVmLog<STVmPaintCall> s_log;
    return s_log;
}

/* Off only for a benchmark's run (KpVm_SetPaintLogging); KpVm_Reset turns it back on. */
std::atomic<bool> gbPaintLogging{true};

/* Whether calls are recorded: either switch stops the record before anything is gathered for
 * it, since the painter's calls are many and small. */
bool bLogging()
{
    return gbPaintLogging.load(std::memory_order_relaxed) && VmCallLogging().load(std::memory_order_relaxed);
}

void Log(int nObject, int nSlot, INT_PTR nAnswer, std::initializer_list<INT_PTR> args, LPCWSTR pszText = nullptr)
{
    if (!bLogging())
        return;
    PaintLog().AddWith([&](STVmPaintCall &call) {
        call.nObject = nObject;
        call.nSlot = nSlot;
        call.nAnswer = nAnswer;
        int i = 0;
        for (INT_PTR v : args)
            if (i < 6)
                call.a[i++] = v;
        const size_t cchMax = sizeof(call.szText) / sizeof(call.szText[0]) - 1;
        for (size_t n = 0; pszText && n < cchMax && pszText[n]; ++n)
            call.szText[n] = pszText[n];
    });
}

WCHAR Upper(WCHAR c) { return (c >= u'a' && c <= u'z') ? WCHAR(c - 32) : c; }

bool bSameFace(const std::u16string &a, LPCWSTR b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return i == a.size() && !b[i];
}

bool bFaceKnown(LPCWSTR pszFace)
{
    STPainterSettings &s = Settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    size_t start = 0;
    while (start <= s.faces.size()) {
        size_t end = s.faces.find(u';', start);
        if (end == std::u16string::npos)
            end = s.faces.size();
        if (end > start && bSameFace(s.faces.substr(start, end - start), pszFace))
            return true;
        start = end + 1;
    }
    return false;
}

/* k pixels of one value from p, and k more ending at p + n: for k <= n <= 2k, every pixel of
 * the n once or twice, with the same value, in two fixed-size stores whatever n is. */
template <size_t k> void FillEnds(uint32_t *p, size_t n, uint32_t pixel)
{
    uint32_t a[k];
    for (size_t i = 0; i < k; ++i)
        a[i] = pixel;
    std::memcpy(p, a, sizeof(a));
    std::memcpy(p + n - k, a, sizeof(a));
}

/* More than 32 pixels of one value (a background's width): a few written, then copied onto
 * themselves in doubling blocks, which the block copy does many bytes a store. */
[[gnu::noinline]] void FillLong(uint32_t *p, size_t n, uint32_t pixel)
{
    constexpr size_t kSeed = 16;
    FillEnds<kSeed>(p, kSeed, pixel);
    size_t nDone = kSeed;
    while (nDone < n) {
        const size_t nCopy = std::min(nDone, n - nDone);
        std::memcpy(p + nDone, p, nCopy * sizeof(uint32_t));
        nDone += nCopy;
    }
}

/* n pixels of one value.  A bar's few pixels are two overlapping stores of a fixed size, so
 * that bars of different widths cost the same and no loop is entered. */
[[gnu::always_inline]] inline void FillPixels(uint32_t *p, size_t n, uint32_t pixel)
{
    if (n >= 16) {
        if (n <= 32)
            FillEnds<16>(p, n, pixel);
        else
            FillLong(p, n, pixel);
    } else if (n >= 4) {
        if (n >= 8)
            FillEnds<8>(p, n, pixel);
        else
            FillEnds<4>(p, n, pixel);
    } else if (n >= 2) {
        FillEnds<2>(p, n, pixel);
    } else if (n == 1) {
        p[0] = pixel;
    }
}

COLORREF ToMemoryOrder(COLORREF bgr) { return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF); }

bool bValidFill(const STPaintFill *p)
{
    return p && p->cbSize == sizeof(STPaintFill) && p->dwZero == 0 && p->dwKind == 6 && p->bAlpha == 255 &&
           (p->colour & 0xFF000000u) == 0;
}

bool bValidFormat(const STPaintTextFormat *p)
{
    if (!p)
        return false;
    STPaintTextFormat expected;
    InitPaintTextFormat(&expected, p->dwVAlign, p->dwHAlign, p->colour);
    const bool bAlign = (p->dwVAlign == 0 || p->dwVAlign == 2) && (p->dwHAlign == 0 || p->dwHAlign == 2);
    return bAlign && (p->colour & 0xFF000000u) == 0 && std::memcmp(p, &expected, sizeof(expected)) == 0;
}

class CXVmFont final : public IXPaintFont {
public:
    void Slot0() override {}
    void Release() override
    {
        Log(VMPAINT_FONT, 1, 1, {});
        delete this;
    }
    BOOL SetLogFont(const LOGFONTW *plf) override
    {
        if (!plf) {
            Log(VMPAINT_FONT, 2, 0, {});
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        WCHAR szFace[LF_FACESIZE + 1] = {};
        for (int i = 0; i < LF_FACESIZE && plf->lfFaceName[i]; ++i)
            szFace[i] = plf->lfFaceName[i];
        DWORD dwError = 0;
        {
            STPainterSettings &s = Settings();
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.bFailFont)
                dwError = s.dwFontError;
        }
        const BOOL bOk = dwError == 0 ? TRUE : FALSE;
        Log(VMPAINT_FONT, 2, bOk, {plf->lfHeight, plf->lfWidth, plf->lfEscapement, plf->lfOrientation, plf->lfWeight},
            szFace);
        if (!bOk) {
            SetLastError(dwError);
            return FALSE;
        }
        m_lf = *plf;
        m_bSet = true;
        return TRUE;
    }

    LOGFONTW m_lf = {};
    bool m_bSet = false;
};

class CXVmSurface final : public IXPaintSurface {
public:
    CXVmSurface(HBITMAP hbm, LONG nWidth, LONG nHeight, uint8_t *pBits, bool bTopDown)
        : m_hbm(hbm), m_nWidth(nWidth), m_nHeight(nHeight), m_pBits(pBits), m_bTopDown(bTopDown)
    {
    }

    void Slot0() override {}
    ~CXVmSurface() { Flush(); }

    void Release() override
    {
        Log(VMPAINT_SURFACE, 1, 1, {});
        delete this;
    }
    void Slot2() override {}
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}

    BOOL Fill(const STPaintFill *pFill, INT_PTR, const STPaintRect *pRect) override
    {
        const bool bOk = bValidFill(pFill) && pRect;
        if (bLogging())
            LogFill(pFill, pRect, bOk);
        if (!bOk)
            return FALSE;
        /* Clip in 64 bits: a caller's extreme rectangle must not wrap. */
        const int64_t x0 = std::max<int64_t>(pRect->x, 0), y0 = std::max<int64_t>(pRect->y, 0);
        const int64_t x1 = std::min<int64_t>(int64_t(pRect->x) + pRect->cx, m_nWidth);
        const int64_t y1 = std::min<int64_t>(int64_t(pRect->y) + pRect->cy, m_nHeight);
        if (x1 <= x0 || y1 <= y0)
            return TRUE;
        const STPendingFill fill = {LONG(x0), LONG(y0), LONG(x1), LONG(y1), ToMemoryOrder(pFill->colour)};
        /* A symbol is hundreds of fills: this is the common way, the rest is out of line. */
        if (m_pending.size() < m_pending.capacity() && m_pending.size() < kMaxPending)
            m_pending.push_back(fill);
        else
            Queue(fill);
        return TRUE;
    }

    void Slot7() override {}
    void Slot8() override {}
    void Slot9() override {}
    void Slot10() override {}
    void Slot11() override {}
    void Slot12() override {}
    void Slot13() override {}
    void Slot14() override {}
    void Slot15() override {}
    void Slot16() override {}
    void Slot17() override {}
    void Slot18() override {}

    BOOL DrawText(IXPaintFont *pFont, const STPaintTextFormat *pFormat, LPCWSTR pszText, const POINT *pt,
                  INT_PTR) override
    {
        /* The font comes back from a library: only one this painter made is drawn with. */
        CXVmFont *pf = dynamic_cast<CXVmFont *>(pFont);
        const bool bValid = pf && pf->m_bSet && bValidFormat(pFormat) && pszText && pt;
        BOOL bOk = FALSE;
        if (bValid) {
            LONG x = pt->x, y = pt->y;
            SIZE size = {};
            if (KpMeasureText(&pf->m_lf, pszText, -1, &size)) {
                /* Right or bottom alignment: the point is the far corner of the unturned cell. */
                x -= pFormat->dwHAlign == 2 ? size.cx : 0;
                y -= pFormat->dwVAlign == 2 ? size.cy : 0;
                /* The text lies over what was filled before it, but only the rows its turned
                 * cell covers need to be drawn now: the rest of the fills stay pending, so a
                 * symbol's background and bars are still drawn together. */
                const int64_t cx = size.cx, cy = size.cy;
                switch (pf->m_lf.lfEscapement) {
                case 900: FlushRows(int64_t(y) - cx, y); break;
                case 1800: FlushRows(int64_t(y) - cy, y); break;
                case 2700: FlushRows(y, int64_t(y) + cx); break;
                default: FlushRows(y, int64_t(y) + cy); break;
                }
            } else {
                Flush();
            }
            bOk = KpDrawText(m_hbm, &pf->m_lf, pszText, -1, x, y, pFormat->colour, nullptr);
        }
        Log(VMPAINT_SURFACE, 19, bOk, {pt ? pt->x : 0, pt ? pt->y : 0, pFormat ? INT_PTR(pFormat->colour) : 0,
                                       pFormat ? INT_PTR(pFormat->dwVAlign) : 0, pFormat ? INT_PTR(pFormat->dwHAlign) : 0},
            pszText);
        return bOk;
    }

    void Slot20() override {}
    void Slot21() override {}
    void Slot22() override {}
    void Slot23() override {}

    BOOL MeasureText(IXPaintFont *pFont, LPCWSTR pszText, SIZE *pSize) override
    {
        CXVmFont *pf = dynamic_cast<CXVmFont *>(pFont);
        SIZE size = {};
        const BOOL bOk = pf && pf->m_bSet && pszText && pSize && KpMeasureText(&pf->m_lf, pszText, -1, &size);
        if (bOk)
            *pSize = size;
        Log(VMPAINT_SURFACE, 24, bOk, {size.cx, size.cy}, pszText);
        return bOk;
    }

    void Slot25() override {}

    IXPaintFont *CreateFont() override
    {
        CXVmFont *pf = new (std::nothrow) CXVmFont;
        if (!pf)
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        Log(VMPAINT_SURFACE, 26, pf != nullptr, {});
        return pf;
    }

    void Slot27() override {}
    void Slot28() override {}
    void Slot29() override {}
    void Slot30() override {}
    void Slot31() override {}
    void Slot32() override {}
    void Slot33() override {}
    void Slot34() override {}
    void Slot35() override {}
    void Slot36() override {}
    void Slot37() override {}
    void Slot38() override {}
    void Slot39() override {}
    void Slot40() override {}
    void Slot41() override {}
    void Slot42() override {}

    int FontAvailable(LPCWSTR pszFace) override
    {
        const int nAnswer = pszFace && bFaceKnown(pszFace) ? 1 : 0;
        Log(VMPAINT_SURFACE, 43, nAnswer, {}, pszFace);
        return nAnswer;
    }

private:
    /* A clipped, non-empty rectangle waiting to be drawn, its colour in memory order. */
    struct STPendingFill {
        LONG x0, y0, x1, y1;
        uint32_t pixel;
    };
    /* Pending fills next to each other over the same rows: their columns xMin..xMax, and the
     * fill that reaches all of them with none after it reaching out of it (null when none
     * does), which tells a band whether it has a background without looking at every fill. */
    struct STGroup {
        LONG y0, y1;
        LONG xMin, xMax;
        const STPendingFill *pFirst;
        size_t nFills;
        const STPendingFill *pSpan;
    };

    /* A stretch of one fill. */
    static STGroup OneFill(const STPendingFill &f) { return {f.y0, f.y1, f.x0, f.x1, &f, 1, &f}; }

    /* Takes in the next fill of a stretch, or the next stretch of a band (x0..x1 its columns,
     * pSpan its spanning fill): that becomes the spanning fill when it reaches all before it,
     * and a spanning fill that a later one reaches out of is none. */
    static void Widen(LONG x0, LONG x1, const STPendingFill *pSpan, LONG *pxMin, LONG *pxMax,
                      const STPendingFill **ppSpan)
    {
        if (pSpan && pSpan->x0 <= *pxMin && pSpan->x1 >= *pxMax)
            *ppSpan = pSpan;
        else if (*ppSpan && (x0 < (*ppSpan)->x0 || x1 > (*ppSpan)->x1))
            *ppSpan = nullptr;
        *pxMin = std::min(*pxMin, x0);
        *pxMax = std::max(*pxMax, x1);
    }
    static constexpr size_t kMaxPending = 1024;

    [[gnu::noinline]] static void LogFill(const STPaintFill *pFill, const STPaintRect *pRect, bool bOk)
    {
        Log(VMPAINT_SURFACE, 6, bOk, {pRect ? pRect->x : 0, pRect ? pRect->y : 0, pRect ? pRect->cx : 0,
                                      pRect ? pRect->cy : 0, pFill ? INT_PTR(pFill->colour) : 0});
    }

    /* A fill that finds no room waiting: the first of a surface, or one after as many as wait. */
    [[gnu::noinline]] void Queue(const STPendingFill &fill)
    {
        if (m_pending.size() >= kMaxPending)
            Flush();
        try {
            /* Room for as many as wait at once, rather than doubling up to it on every surface. */
            if (m_pending.capacity() < kMaxPending)
                m_pending.reserve(kMaxPending);
            m_pending.push_back(fill);
        } catch (const std::bad_alloc &) {
            /* No room to defer: draw this one at once, after those before it. */
            Flush();
            const STGroup one = OneFill(fill);
            DrawBand(&one, 1, fill.y0, fill.y1);
        }
    }

    uint32_t *Row(LONG y) const
    {
        const LONG nRow = m_bTopDown ? y : m_nHeight - 1 - y;
        return reinterpret_cast<uint32_t *>(m_pBits + size_t(nRow) * size_t(m_nWidth) * 4);
    }

    /* From a row to the one under it, in pixels: rows are stored top first or bottom first. */
    ptrdiff_t RowStep() const { return m_bTopDown ? ptrdiff_t(m_nWidth) : -ptrdiff_t(m_nWidth); }

    /* n pixels from pFrom into nRows rows, the first at pTo and each under the one before. */
    void CopyDown(uint32_t *pTo, const uint32_t *pFrom, size_t n, LONG nRows) const
    {
        if (nRows <= 0)
            return;
        const ptrdiff_t step = RowStep();
        const size_t cb = n * sizeof(uint32_t);
        for (LONG i = 1;; ++i) {
            std::memcpy(pTo, pFrom, cb);
            if (i == nRows)
                return;
            pTo += step;
        }
    }

    /* Fills are opaque, so the bitmap only needs the last colour each pixel receives.  A symbol
     * is one background rectangle and many narrow bars of the same height: filling each bar
     * row by row writes the bitmap column-wise, one cache line per pixel row and bar.  Instead
     * the fills wait until something looks at the bitmap (text drawn over them, the surface
     * released); then the rows are cut into bands where the same fills apply, each band's
     * row is composed once and copied into every row of the band. */
    void Flush()
    {
        if (m_pending.empty())
            return;
        try {
            DrawBands();
        } catch (const std::bad_alloc &) {
            /* No room to group the fills by band: each fill on its own, in order. */
            for (const STPendingFill &f : m_pending) {
                const STGroup one = OneFill(f);
                DrawBand(&one, 1, f.y0, f.y1);
            }
        }
        m_pending.clear();
    }

    /* Hands each band only the fills that cover it, in their order.  A symbol's fills come in
     * stretches over the same rows (a linear symbol's bars all of one height, a stacked or
     * matrix symbol's bars row of modules after row of modules), so the pending fills are cut
     * into such stretches first and the bands are found for the stretches, not for every fill:
     * a matrix symbol is hundreds of small fills over tens of bands, and looking at every fill
     * for every band cost more than drawing them.  The fills are already clipped to the
     * bitmap, so a band is found from a row by a table as high as the rows the fills span (no
     * sorting, no search), and the stretches are grouped by band once (counted, then placed):
     * the work is the number of fills plus the bands each stretch spans plus the rows.  Fills
     * that never share rows with their neighbours are stretches of one, the same work per fill. */
    void DrawBands()
    {
        std::vector<STGroup> &groups = m_groups;
        groups.clear();
        STGroup current = OneFill(m_pending.front());
        LONG yLo = current.y0, yHi = current.y1;
        for (size_t i = 1; i < m_pending.size(); ++i) {
            const STPendingFill &f = m_pending[i];
            if (f.y0 == current.y0 && f.y1 == current.y1) {
                ++current.nFills;
                Widen(f.x0, f.x1, &f, &current.xMin, &current.xMax, &current.pSpan);
                continue;
            }
            groups.push_back(current);
            current = OneFill(f);
            yLo = std::min(yLo, f.y0);
            yHi = std::max(yHi, f.y1);
        }
        /* One stretch is one band (a linear symbol's background and bars, once text is drawn). */
        if (groups.empty())
            return DrawBand(&current, 1, yLo, yHi);
        groups.push_back(current);
        const size_t nRows = size_t(yHi - yLo);
        /* Mark each row where some stretch starts or ends; a band runs from one mark to the next. */
        std::vector<uint32_t> &band = m_bandOfRow;
        band.assign(nRows + 1, 0);
        for (const STGroup &g : groups) {
            band[size_t(g.y0 - yLo)] = 1;
            band[size_t(g.y1 - yLo)] = 1;
        }
        std::vector<LONG> &edges = m_edges;
        edges.clear();
        for (size_t r = 0; r <= nRows; ++r) {
            if (band[r])
                edges.push_back(LONG(r) + yLo);
            band[r] = uint32_t(edges.size() - 1); /* the band that starts at or before this row */
        }
        const size_t nBands = edges.size() - 1;
        std::vector<size_t> &start = m_bandStart;
        start.assign(nBands + 1, 0);
        for (const STGroup &g : groups)
            for (size_t b = band[size_t(g.y0 - yLo)], e = band[size_t(g.y1 - yLo)]; b < e; ++b)
                ++start[b + 1];
        for (size_t b = 0; b < nBands; ++b)
            start[b + 1] += start[b];
        std::vector<STGroup> &grouped = m_grouped;
        grouped.resize(start[nBands]);
        std::vector<size_t> &next = m_bandNext;
        next.assign(start.begin(), start.end() - 1);
        for (const STGroup &g : groups)
            for (size_t b = band[size_t(g.y0 - yLo)], e = band[size_t(g.y1 - yLo)]; b < e; ++b)
                grouped[next[b]++] = g;
        for (size_t b = 0; b < nBands; ++b)
            if (start[b + 1] > start[b])
                DrawBand(grouped.data() + start[b], start[b + 1] - start[b], edges[b], edges[b + 1]);
    }

    /* Draws the pending fills' parts in rows yLo..yHi (exclusive) and keeps their other parts
     * pending, in the same order: parts in different rows never share a pixel. */
    void FlushRows(int64_t yLo, int64_t yHi)
    {
        yLo = std::max<int64_t>(yLo, 0);
        yHi = std::min<int64_t>(yHi, m_nHeight);
        if (m_pending.empty() || yHi <= yLo)
            return;
        const LONG lo = LONG(yLo), hi = LONG(yHi);
        /* Text after text in the same rows finds them drawn already: nothing to split. */
        if (std::none_of(m_pending.begin(), m_pending.end(),
                         [&](const STPendingFill &f) { return f.y0 < hi && f.y1 > lo; }))
            return;
        try {
            /* Kept between calls: a bar code's digits are drawn one by one, each flushing its rows. */
            std::vector<STPendingFill> &inside = m_inside, &outside = m_outside;
            inside.clear();
            outside.clear();
            inside.reserve(m_pending.size());
            outside.reserve(m_pending.size() + 2);
            for (const STPendingFill &f : m_pending) {
                if (f.y1 <= lo || f.y0 >= hi) {
                    outside.push_back(f);
                    continue;
                }
                inside.push_back({f.x0, std::max(f.y0, lo), f.x1, std::min(f.y1, hi), f.pixel});
                if (f.y0 < lo)
                    outside.push_back({f.x0, f.y0, f.x1, lo, f.pixel});
                if (f.y1 > hi)
                    outside.push_back({f.x0, hi, f.x1, f.y1, f.pixel});
            }
            m_pending.swap(inside);
            Flush();
            m_pending.swap(outside);
        } catch (const std::bad_alloc &) {
            Flush();
        }
    }

    /* Rows y0..y1 (exclusive), which every fill of the stretches covers whole. */
    void DrawBand(const STGroup *pGroups, size_t nGroups, LONG y0, LONG y1)
    {
        /* The band's columns and a fill as wide as all the others together, from the stretches'. */
        LONG xMin = m_nWidth, xMax = 0;
        size_t nCovering = 0;
        const STPendingFill *pSpan = nullptr;
        for (size_t g = 0; g < nGroups; ++g) {
            const STGroup &group = pGroups[g];
            Widen(group.xMin, group.xMax, group.pSpan, &xMin, &xMax, &pSpan);
            nCovering += group.nFills;
        }
        if (nCovering == 0)
            return;
        if (nCovering == 1) {
            /* One row filled, the others copied from it: a block copy beats a store per pixel. */
            const STPendingFill &f = *pSpan;
            uint32_t *pFirst = Row(y0) + f.x0;
            FillPixels(pFirst, size_t(f.x1 - f.x0), f.pixel);
            if (y1 - y0 > 1)
                CopyDown(Row(y0 + 1) + f.x0, pFirst, size_t(f.x1 - f.x0), y1 - y0 - 1);
            return;
        }
        const size_t nWidth = size_t(xMax - xMin);
        if (pSpan && bEnsureLine(nWidth)) {
            /* One fill reaches every pixel of the band's width (a symbol's background): the
             * fills are composed into a row of our own, which stays in the cache, and it is
             * copied into every row of the band, so the bitmap is written only by block copies. */
            uint32_t *pLine = m_line.data();
            ForEachFill(pGroups, nGroups, [&](const STPendingFill &f) {
                FillPixels(pLine + (f.x0 - xMin), size_t(f.x1 - f.x0), f.pixel);
            });
            CopyDown(Row(y0) + xMin, pLine, nWidth, y1 - y0);
            return;
        }
        if (pSpan) {
            /* The same without a row of our own: composed in the band's first row. */
            uint32_t *pFirst = Row(y0);
            ForEachFill(pGroups, nGroups,
                        [&](const STPendingFill &f) { FillPixels(pFirst + f.x0, size_t(f.x1 - f.x0), f.pixel); });
            if (y1 - y0 > 1)
                CopyDown(Row(y0 + 1) + xMin, pFirst + xMin, nWidth, y1 - y0 - 1);
            return;
        }
        /* Compose the band's row, then mark which pixels a fill reached: pixels between fills
         * keep what each row already holds. */
        if (!bEnsureLine(nWidth) || !bEnsureMark(nWidth))
            return DrawEachFill(pGroups, nGroups, y0, y1);
        uint32_t *pLine = m_line.data();
        uint8_t *pMark = m_mark.data();
        std::fill_n(pMark, nWidth, uint8_t(0));
        ForEachFill(pGroups, nGroups, [&](const STPendingFill &f) {
            std::fill(pLine + (f.x0 - xMin), pLine + (f.x1 - xMin), f.pixel);
            std::fill(pMark + (f.x0 - xMin), pMark + (f.x1 - xMin), uint8_t(1));
        });
        /* The reached stretches, found once, then copied row after row (the bitmap is written
         * in memory order; a bar is a few pixels, too short to be worth a call each). */
        m_runs.clear();
        for (LONG x = xMin; x < xMax;) {
            if (!pMark[x - xMin]) {
                ++x;
                continue;
            }
            LONG xEnd = x;
            while (xEnd < xMax && pMark[xEnd - xMin])
                ++xEnd;
            if (!bAddRun(x, xEnd))
                return DrawEachFill(pGroups, nGroups, y0, y1);
            x = xEnd;
        }
        for (LONG y = y0; y < y1; ++y) {
            uint32_t *pRow = Row(y);
            for (const STRunSpan &run : m_runs) {
                const uint32_t *pFrom = pLine + (run.x0 - xMin);
                uint32_t *pTo = pRow + run.x0;
                const LONG n = run.x1 - run.x0;
                if (n > 16) {
                    std::memcpy(pTo, pFrom, size_t(n) * sizeof(uint32_t));
                } else {
                    for (LONG i = 0; i < n; ++i)
                        pTo[i] = pFrom[i];
                }
            }
        }
    }

    struct STRunSpan {
        LONG x0, x1;
    };

    template <typename Fn> static void ForEachFill(const STGroup *pGroups, size_t nGroups, Fn fn)
    {
        for (size_t g = 0; g < nGroups; ++g)
            for (size_t i = 0; i < pGroups[g].nFills; ++i)
                fn(pGroups[g].pFirst[i]);
    }

    bool bAddRun(LONG x0, LONG x1)
    {
        try {
            m_runs.push_back({x0, x1});
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    }

    /* The plain way, for a heap that refused the band's row. */
    void DrawEachFill(const STGroup *pGroups, size_t nGroups, LONG y0, LONG y1)
    {
        ForEachFill(pGroups, nGroups, [&](const STPendingFill &f) {
            for (LONG y = y0; y < y1; ++y)
                std::fill(Row(y) + f.x0, Row(y) + f.x1, f.pixel);
        });
    }

    bool bEnsureLine(size_t n)
    {
        try {
            if (m_line.size() < n)
                m_line.resize(n);
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    }

    /* The marks only a band without a background needs. */
    bool bEnsureMark(size_t n)
    {
        try {
            if (m_mark.size() < n)
                m_mark.resize(n);
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    }

    HBITMAP m_hbm;
    LONG m_nWidth;
    LONG m_nHeight;
    uint8_t *m_pBits;
    bool m_bTopDown;
    std::vector<STPendingFill> m_pending;
    std::vector<uint32_t> m_line;
    std::vector<uint8_t> m_mark;
    std::vector<STRunSpan> m_runs;
    /* Flush's scratch, kept between flushes. */
    std::vector<uint32_t> m_bandOfRow;
    std::vector<LONG> m_edges;
    std::vector<size_t> m_bandStart;
    std::vector<size_t> m_bandNext;
    std::vector<STGroup> m_groups;
    std::vector<STGroup> m_grouped;
    /* FlushRows' scratch. */
    std::vector<STPendingFill> m_inside;
    std::vector<STPendingFill> m_outside;
};

class CXVmPainter final : public IXPainter {
public:
    void Slot0() override {}
    void Slot1() override {}
    void Slot2() override {}
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    void Release() override
    {
        Log(VMPAINT_PAINTER, 6, 1, {});
        delete this;
    }

    IXPaintSurface *GetSurface(HDC hdc, INT_PTR) override
    {
        IXPaintSurface *pSurface = MakeSurface(hdc);
        Log(VMPAINT_PAINTER, 7, pSurface != nullptr, {INT_PTR(hdc)});
        return pSurface;
    }

    void Slot8() override {}
    IXPaintPixelFormat *GetPixelFormat(const STPaintSize *pSize, INT_PTR nFour, INT_PTR) override
    {
        IXPaintPixelFormat *pFormat = NewVmPixelFormat(pSize, nFour);
        Log(VMPAINT_PAINTER, 9, pFormat != nullptr, {pSize ? pSize->cx : 0, pSize ? pSize->cy : 0, nFour});
        return pFormat;
    }
    void Slot10() override {}
    void Slot11() override {}
    void Slot12() override {}
    void Slot13() override {}
    void Slot14() override {}
    void Slot15() override {}
    void Slot16() override {}
    void Slot17() override {}
    void Slot18() override {}
    void Slot19() override {}
    IXPaintPicture *CreatePicture(INT_PTR, INT_PTR, void *) override
    {
        IXPaintPicture *pPicture = NewVmPaintPicture();
        Log(VMPAINT_PAINTER, 20, pPicture != nullptr, {});
        return pPicture;
    }

private:
    /* Only a 32-bit DIB section selected into the context makes a surface. */
    static IXPaintSurface *MakeSurface(HDC hdc)
    {
        HGDIOBJ hbm = GetCurrentObject(hdc, OBJ_BITMAP);
        DIBSECTION ds = {};
        if (!hbm || GetObjectW(hbm, sizeof(ds), &ds) != int(sizeof(ds)) || ds.dsBm.bmBitsPixel != 32 ||
            !ds.dsBm.bmBits)
            return nullptr;
        return new (std::nothrow) CXVmSurface(static_cast<HBITMAP>(hbm), ds.dsBm.bmWidth, ds.dsBm.bmHeight,
                                              static_cast<uint8_t *>(ds.dsBm.bmBits), ds.dsBmih.biHeight < 0);
    }
};

} // namespace

IXPainter *NewVmPainter()
{
    {
        STPainterSettings &s = Settings();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.bFailPainter)
            return nullptr;
    }
    return new (std::nothrow) CXVmPainter;
}

void ResetVmPainter()
{
    STPainterSettings &s = Settings();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.faces = u"OCR-B";
        s.bFailPainter = false;
        s.bFailFont = false;
        s.dwFontError = 0;
    }
    gbPaintLogging = true;
    ResetVmPictures();
    PaintLog().Clear();
}

void ClearVmPaintLog() { PaintLog().Clear(); }

void LogVmPaintCall(int nObject, int nSlot, INT_PTR nAnswer, std::initializer_list<INT_PTR> args, LPCWSTR pszText)
{
    Log(nObject, nSlot, nAnswer, args, pszText);
}

KP_EXPORT void KpVm_SetPaintFaces(LPCWSTR pszFaces)
{
    STPainterSettings &s = Settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.faces = pszFaces ? std::u16string(pszFaces) : std::u16string(u"OCR-B");
}

KP_EXPORT void KpVm_FailPainter(BOOL bFail)
{
    STPainterSettings &s = Settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.bFailPainter = bFail != FALSE;
}

KP_EXPORT void KpVm_FailFont(BOOL bFail, DWORD dwLastError)
{
    STPainterSettings &s = Settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.bFailFont = bFail != FALSE;
    s.dwFontError = dwLastError ? dwLastError : ERROR_INVALID_PARAMETER;
}

KP_EXPORT int KpVm_GetPaintLog(STVmPaintCall *pCalls, int nMax) { return PaintLog().nCopy(pCalls, nMax); }

KP_EXPORT void KpVm_SetPaintLogging(BOOL bOn) { gbPaintLogging = bOn != FALSE; }

KP_EXPORT BOOL KpVm_WritePng(HANDLE hdcOrBitmap, const char *pszHostPath)
{
    HGDIOBJ hbm = GetCurrentObject(static_cast<HDC>(hdcOrBitmap), OBJ_BITMAP);
    return KpWriteBitmapPng(static_cast<HBITMAP>(hbm ? hbm : hdcOrBitmap), pszHostPath);
}
