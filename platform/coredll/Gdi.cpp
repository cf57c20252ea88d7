/*
 * Memory device contexts and 32-bit DIB sections, headless (see kpgdi.h).
 *
 * Handles are the addresses of objects kept in two tables; every entry point checks its handle
 * against them first, so a stale or foreign handle answers error 6 instead of touching freed
 * memory.  Only what the system draws with exists: 32-bit uncompressed DIB sections, fonts,
 * solid brushes, and contexts that hold one selected bitmap and one font.  A fresh context holds
 * a 1 x 1 stock bitmap and the system font, as on the device, so that SelectObject always has
 * something to hand back.  Window contexts (GetDC, BeginPaint) are memory contexts bound to the
 * window's client bitmap.
 */
#include "GdiObjects.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

namespace {

/* A solid brush. */
struct STGdiBrush {
    COLORREF colour;
};

/* The largest picture accepted: 2^28 bytes of pixels keeps every offset well inside size_t and
 * every row count inside LONG. */
constexpr uint64_t kcbMaxPixels = uint64_t(1) << 28;

// Guards the four tables, the objects in them and the selection counts. It is recursive because
// CreateWindowContext holds it while NewContext takes it again; a plain mutex would deadlock
// there.
std::recursive_mutex gGdiLock;
// The sets own their objects: each create function inserts one, and the matching delete erases and
// frees it. The stock objects are static and never inserted, so the Find functions for bitmaps,
// fonts and brushes test for them separately.
std::set<STGdiContext *> gContexts;
std::set<STGdiBitmap *> gBitmaps;
std::set<STGdiFont *> gFonts;
std::set<STGdiBrush *> gBrushes;
// Its pixel pointer stays null until NewContext sets it. Its selection count is never touched, so
// any number of contexts can hold it at once.
STGdiBitmap gStockBitmap = {1, 1, 4, true, nullptr, 0};
uint32_t gStockPixel = 0;
/* The system font: DejaVu Sans at 8 points on a 96-dpi screen. */
STGdiFont gStockFont = {{-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"System"}};
/* The stock brushes, in the order of their numbers (WHITE_BRUSH .. NULL_BRUSH). */
STGdiBrush gaStockBrushes[6] = {{RGB(255, 255, 255)}, {RGB(192, 192, 192)}, {RGB(128, 128, 128)},
                                {RGB(64, 64, 64)},    {RGB(0, 0, 0)},       {0}};
/* The system colours, COLOR_SCROLLBAR .. COLOR_COUNT - 1: a plain light scheme. */
const COLORREF kaSysColours[COLOR_COUNT] = {
    RGB(200, 200, 200), RGB(0, 0, 128),     RGB(0, 0, 128),     RGB(128, 128, 128), RGB(255, 255, 255),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(224, 224, 224), RGB(0, 0, 0),       RGB(255, 255, 225)};

// Looks the handle up by address alone and never reads through it, so garbage or null simply
// misses. The caller must hold gGdiLock, and the result stays valid only while it does.
STGdiContext *FindContext(HDC hdc)
{
    auto it = gContexts.find(reinterpret_cast<STGdiContext *>(hdc));
    return it == gContexts.end() ? nullptr : *it;
}

// The stock bitmap counts as found. Callers that need a real DIB section, such as LockBitmap and
// DeleteWindowBitmap, have to exclude it themselves.
STGdiBitmap *FindBitmap(HGDIOBJ h)
{
    if (h == &gStockBitmap)
        return &gStockBitmap;
    auto it = gBitmaps.find(static_cast<STGdiBitmap *>(h));
    return it == gBitmaps.end() ? nullptr : *it;
}

STGdiFont *FindFont(HGDIOBJ h)
{
    if (h == &gStockFont)
        return &gStockFont;
    auto it = gFonts.find(static_cast<STGdiFont *>(h));
    return it == gFonts.end() ? nullptr : *it;
}

bool IsStockBrush(HGDIOBJ h)
{
    const auto *p = static_cast<const STGdiBrush *>(h);
    return p >= gaStockBrushes && p < gaStockBrushes + 6;
}

STGdiBrush *FindBrush(HGDIOBJ h)
{
    if (IsStockBrush(h))
        return static_cast<STGdiBrush *>(h);
    auto it = gBrushes.find(static_cast<STGdiBrush *>(h));
    return it == gBrushes.end() ? nullptr : *it;
}

// A null pbm, or the stock bitmap, leaves the context on the stock bitmap. Any other pbm becomes
// selected at once and must be kept alive by the caller's hold on gGdiLock, as CreateWindowContext
// does.
HDC NewContext(STGdiBitmap *pbm, HWND hwnd)
{
    STGdiContext *pdc = new (std::nothrow)
        STGdiContext{&gStockBitmap, &gStockFont, RGB(0, 0, 0), RGB(255, 255, 255), OPAQUE, hwnd};
    if (!pdc) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The static initialiser left this null. One 32-bit pixel matches the stock bitmap's 1 x 1
    // size and stride of 4, so a context with nothing else selected still has memory behind it.
    gStockBitmap.pBits = reinterpret_cast<uint8_t *>(&gStockPixel);
    std::lock_guard<std::recursive_mutex> lock(gGdiLock);
    // The set's insertion can throw when memory runs out, and that must not escape through the C
    // entry points. The bitmap is counted only afterwards, so a failure here leaves its count
    // unchanged.
    try {
        gContexts.insert(pdc);
    } catch (...) {
        delete pdc;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Unlike SelectObject, this does not refuse a bitmap that is already selected, so several
    // contexts can share one window's client bitmap. With two of them the count is 2, and
    // SelectObject refuses that bitmap to a third.
    if (pbm && pbm != &gStockBitmap) {
        pdc->pSelected = pbm;
        ++pbm->nSelected;
    }
    return reinterpret_cast<HDC>(pdc);
}

} // namespace

// On success this returns with gGdiLock still held, and the caller must call UnlockContext when
// done with the pointer. On null the lock is already released, so unlocking again would be wrong.
STGdiContext *LockContext(HDC hdc)
{
    gGdiLock.lock();
    STGdiContext *pdc = FindContext(hdc);
    if (!pdc) {
        gGdiLock.unlock();
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return pdc;
}

void UnlockContext() { gGdiLock.unlock(); }

// Takes no lock itself: the caller must already hold it, for example through LockContext, and keep
// it while using the font.
STGdiFont *FindFontLocked(HGDIOBJ h) { return FindFont(h); }

STGdiFont *StockFont() { return &gStockFont; }

// Needs the lock held by the caller. There are three outcomes: true with a colour, false with
// *pbNull set for the null brush (paint nothing), and false with *pbNull clear for an unknown
// handle. *pColour is written only on true.
bool BrushColourLocked(HGDIOBJ hbr, COLORREF *pColour, bool *pbNull)
{
    *pbNull = false;
    // Small values are not addresses but the handles GetSysColorBrush makes, a colour index plus
    // one. Handle 6, for instance, reads entry 5 of the table, white. They must be decoded before
    // FindBrush, which does not know them.
    const uintptr_t v = reinterpret_cast<uintptr_t>(hbr);
    if (v >= 1 && v <= COLOR_COUNT) {
        *pColour = kaSysColours[v - 1];
        return true;
    }
    STGdiBrush *pBrush = FindBrush(hbr);
    if (!pBrush)
        return false;
    if (pBrush == &gaStockBrushes[NULL_BRUSH]) {
        *pbNull = true;
        return false;
    }
    *pColour = pBrush->colour;
    return true;
}

HDC CreateWindowContext(HWND hwnd, HBITMAP hbmClient)
{
    std::lock_guard<std::recursive_mutex> lock(gGdiLock);
    return NewContext(hbmClient ? FindBitmap(hbmClient) : nullptr, hwnd);
}

// Deletes a bitmap even while it is selected, where DeleteObject would refuse. An unknown handle
// or the stock bitmap is ignored without setting an error.
void DeleteWindowBitmap(HBITMAP hbm)
{
    std::lock_guard<std::recursive_mutex> lock(gGdiLock);
    STGdiBitmap *pbm = FindBitmap(hbm);
    if (!pbm || pbm == &gStockBitmap)
        return;
    // Every context must let go before the memory is freed, or a later SelectObject or DeleteDC
    // would decrement the count inside a deleted object. The count itself needs no update, as it
    // goes with the bitmap.
    for (STGdiContext *pdc : gContexts) {
        if (pdc->pSelected == pbm)
            pdc->pSelected = &gStockBitmap;
    }
    gBitmaps.erase(pbm);
    std::free(pbm->pBits);
    delete pbm;
}

// Follows the same contract as LockContext: the lock is held only when the result is not null.
// Holding it keeps the bitmap and its pixels from being deleted by another thread.
STGdiBitmap *LockBitmap(HBITMAP hbm)
{
    gGdiLock.lock();
    STGdiBitmap *pbm = FindBitmap(hbm);
    if (!pbm || pbm == &gStockBitmap) {
        gGdiLock.unlock();
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return pbm;
}

// Releases the same mutex as UnlockContext. A thread that locked both a context and a bitmap must
// make both calls.
void UnlockBitmap() { gGdiLock.unlock(); }

extern "C" HDC CreateCompatibleDC(HDC)
{
    return NewContext(nullptr, nullptr);
}

extern "C" HBITMAP CreateDIBSection(HDC, const BITMAPINFO *pbmi, UINT uUsage, void **ppvBits, HANDLE hSection,
                                    DWORD)
{
    if (ppvBits)
        *ppvBits = nullptr;
    if (!pbmi || uUsage != DIB_RGB_COLORS || hSection || pbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
        pbmi->bmiHeader.biBitCount != 32 || pbmi->bmiHeader.biCompression != BI_RGB ||
        pbmi->bmiHeader.biPlanes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int64_t nWidth = pbmi->bmiHeader.biWidth;
    const int64_t nHeightSigned = pbmi->bmiHeader.biHeight;
    // The height is negated in 64 bits because the lowest LONG has no positive counterpart in 32.
    // The product below cannot wrap either: at most (2^31 - 1) * 2^31 * 4, just under 2^64. A
    // picture of 8192 x 8192 gives exactly 2^28 bytes and is accepted; one more row is refused.
    const int64_t nHeight = nHeightSigned < 0 ? -nHeightSigned : nHeightSigned;
    if (nWidth < 1 || nHeight < 1 || uint64_t(nWidth) * uint64_t(nHeight) * 4 > kcbMaxPixels) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t cb = size_t(nWidth) * size_t(nHeight) * 4;
    // The pixels start zeroed and belong to the bitmap. The pointer handed out through ppvBits
    // dies with it, so the caller must not free it.
    uint8_t *pBits = static_cast<uint8_t *>(std::calloc(cb, 1));
    STGdiBitmap *pbm = pBits ? new (std::nothrow) STGdiBitmap : nullptr;
    if (!pbm) {
        std::free(pBits);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    *pbm = {LONG(nWidth), LONG(nHeight), LONG(nWidth * 4), nHeightSigned < 0, pBits, 0};
    std::lock_guard<std::recursive_mutex> lock(gGdiLock);
    try {
        gBitmaps.insert(pbm);
    } catch (...) {
        std::free(pBits);
        delete pbm;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (ppvBits)
        *ppvBits = pBits;
    return reinterpret_cast<HBITMAP>(pbm);
}

extern "C" HGDIOBJ SelectObject(HDC hdc, HGDIOBJ hObject)
{
    std::lock_guard<std::recursive_mutex> lock(gGdiLock);
    STGdiContext *pdc = FindContext(hdc);
    if (pdc) {
        // Fonts are tried first and have no count, so one font may be selected into many contexts.
        // With a bad context the code falls through to the error below.
        if (STGdiFont *pFont = FindFont(hObject)) {
            STGdiFont *pOldFont = pdc->pFont;
            pdc->pFont = pFont;
            return pOldFont;
        }
    }
    STGdiBitmap *pbm = FindBitmap(hObject);
    if (!pdc || !pbm) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    STGdiBitmap *pOld = pdc->pSelected;
    /* A DIB section can be selected into one context at a time, as on the device. */
    if (pbm != &gStockBitmap && pbm != pOld && pbm->nSelected > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // All checks are done by now, so a refused call changes nothing. Selecting the bitmap already
    // held takes its count from 1 to 0 and back to 1.
    if (pOld != &gStockBitmap)
        --pOld->nSelected;
    if (pbm != &gStockBitmap)
        ++pbm->nSelected;
    pdc->pSelected = pbm;
    return pOld;
}

extern "C" HGDIOBJ GetCurrentObject(HDC hdc, UINT uType)
{
    std::lock_guard<std::recursive_mutex> lock(gGdiLock);
    STGdiContext *pdc = FindContext(hdc);
    if (!pdc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (uType == OBJ_FONT)
        return pdc->pFont;
    if (uType != OBJ_BITMAP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return pdc->pSelected;
}

// With a null pv it returns the size needed. For a DIB section the buffer size picks the
// structure: room for a DIBSECTION gets all of it, anything smaller that still holds a BITMAP gets
// just that part.
extern "C" int GetObjectW(HGDIOBJ hObject, int cb, LPVOID pv)
{
    std::lock_guard<std::recursive_mutex> lock(gGdiLock);
    if (STGdiFont *pFont = FindFont(hObject)) {
        if (!pv)
            return sizeof(LOGFONTW);
        if (cb < int(sizeof(LOGFONTW))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        std::memcpy(pv, &pFont->lf, sizeof(LOGFONTW));
        return sizeof(LOGFONTW);
    }
    STGdiBitmap *pbm = FindBitmap(hObject);
    if (!pbm) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    /* The stock bitmap is the device's 1 x 1 monochrome one: no pixels to hand out. */
    if (pbm == &gStockBitmap) {
        const BITMAP bm = {0, 1, 1, 2, 1, 1, nullptr};
        if (pv && cb < int(sizeof(BITMAP))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (pv)
            std::memcpy(pv, &bm, sizeof(BITMAP));
        return sizeof(BITMAP);
    }
    DIBSECTION ds = {};
    // The stored height is always positive, with the direction kept in bTopDown. A section created
    // as 320 by -240 reports bmHeight 240, biHeight -240, a stride of 1280 and an image size of
    // 307200.
    ds.dsBm = {0, pbm->nWidth, pbm->nHeight, pbm->cbStride, 1, 32, pbm->pBits};
    ds.dsBmih = {sizeof(BITMAPINFOHEADER), pbm->nWidth, pbm->bTopDown ? -pbm->nHeight : pbm->nHeight, 1, 32,
                 BI_RGB, DWORD(pbm->cbStride) * DWORD(pbm->nHeight), 0, 0, 0, 0};
    if (!pv)
        return sizeof(DIBSECTION);
    if (cb >= int(sizeof(DIBSECTION))) {
        std::memcpy(pv, &ds, sizeof(DIBSECTION));
        return sizeof(DIBSECTION);
    }
    if (cb >= int(sizeof(BITMAP))) {
        std::memcpy(pv, &ds.dsBm, sizeof(BITMAP));
        return sizeof(BITMAP);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

extern "C" BOOL DeleteDC(HDC hdc)
{
    std::lock_guard<std::recursive_mutex> lock(gGdiLock);
    STGdiContext *pdc = FindContext(hdc);
    if (!pdc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Gives the selection back; otherwise the bitmap would count as in use for good, and
    // DeleteObject would keep refusing it. The bitmap and font themselves survive the context.
    if (pdc->pSelected != &gStockBitmap)
        --pdc->pSelected->nSelected;
    gContexts.erase(pdc);
    delete pdc;
    return TRUE;
}

// Tries fonts, brushes, then bitmaps. Stock objects report success and stay. A context handle is
// in none of these tables and fails, as it belongs to DeleteDC.
extern "C" BOOL DeleteObject(HGDIOBJ hObject)
{
    std::lock_guard<std::recursive_mutex> lock(gGdiLock);
    if (STGdiFont *pFont = FindFont(hObject)) {
        if (pFont == &gStockFont)
            return TRUE;
        /* A font still selected goes anyway; its contexts fall back to the system font. */
        for (STGdiContext *pdc : gContexts) {
            if (pdc->pFont == pFont)
                pdc->pFont = &gStockFont;
        }
        gFonts.erase(pFont);
        delete pFont;
        return TRUE;
    }
    if (STGdiBrush *pBrush = FindBrush(hObject)) {
        if (!IsStockBrush(pBrush)) {
            gBrushes.erase(pBrush);
            delete pBrush;
        }
        return TRUE;
    }
    STGdiBitmap *pbm = FindBitmap(hObject);
    if (!pbm) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (pbm == &gStockBitmap)
        return TRUE;
    // The pixels may still be drawn to through the context, so the caller must first select
    // another bitmap there or delete the context.
    if (pbm->nSelected > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    gBitmaps.erase(pbm);
    std::free(pbm->pBits);
    delete pbm;
    return TRUE;
}

extern "C" HFONT CreateFontIndirectW(const LOGFONTW *plf)
{
    if (!plf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    STGdiFont *pFont = new (std::nothrow) STGdiFont{*plf};
    if (!pFont) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The caller may have filled the whole array without a terminator; this guarantees one for
    // whoever reads the name later, GetObjectW's callers included.
    pFont->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    std::lock_guard<std::recursive_mutex> lock(gGdiLock);
    try {
        gFonts.insert(pFont);
    } catch (...) {
        delete pFont;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return reinterpret_cast<HFONT>(pFont);
}

extern "C" HBRUSH CreateSolidBrush(COLORREF colour)
{
    // Keeps the three colour bytes and drops the top one: 0xFF0000FF is stored as 0x000000FF,
    // plain red.
    STGdiBrush *pBrush = new (std::nothrow) STGdiBrush{colour & 0x00FFFFFF};
    if (!pBrush) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(gGdiLock);
    try {
        gBrushes.insert(pBrush);
    } catch (...) {
        delete pBrush;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return pBrush;
}

extern "C" HGDIOBJ GetStockObject(int nObject)
{
    // The brush number is used directly as the index into the six-entry table, so the table's
    // order must match the constants.
    if (nObject >= WHITE_BRUSH && nObject <= NULL_BRUSH)
        return &gaStockBrushes[nObject];
    if (nObject == SYSTEM_FONT)
        return &gStockFont;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

extern "C" DWORD GetSysColor(int nIndex)
{
    // An index out of range answers 0, which is also black, and sets no error.
    return nIndex >= 0 && nIndex < COLOR_COUNT ? kaSysColours[nIndex] : 0;
}

extern "C" HBRUSH GetSysColorBrush(int nIndex)
{
    if (nIndex < 0 || nIndex >= COLOR_COUNT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Nothing is allocated. Adding one keeps index 0 distinct from a null handle, and
    // BrushColourLocked subtracts it again.
    return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(nIndex + 1));
}
