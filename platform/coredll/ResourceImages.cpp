/*
 * Bitmaps, icons and menus among a module's resources: LoadBitmapW, LoadIconW, LoadMenuW and
 * LoadImageW.
 *
 * A bitmap resource is a DIB without its file header: a BITMAPINFOHEADER, then the pixels.  Its
 * header comes from the module file, so every field is checked against the resource's size
 * before a pixel is read, and only the kinds the system ships (24 and 32 bits, uncompressed) are
 * turned into bitmaps.  Icons and menus are never drawn or shown here: their handle is the
 * resource's data, which lives as long as the module.
 */
#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

/* The resource's bytes and size, or null with FindResourceW's last error. */
const uint8_t *FindData(HINSTANCE hInstance, LPCWSTR pszName, LPCWSTR pszType, DWORD *pcb)
{
    HRSRC hRes = FindResourceW(hInstance, pszName, pszType);
    if (!hRes)
        return nullptr;
    HGLOBAL hData = LoadResource(hInstance, hRes);
    const auto *pb = static_cast<const uint8_t *>(LockResource(hData));
    *pcb = SizeofResource(hInstance, hRes);
    return pb;
}

uint32_t U32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

extern "C" HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR pszName)
{
    DWORD cb = 0;
    const uint8_t *pb = FindData(hInstance, pszName, RT_BITMAP, &cb);
    if (!pb)
        return nullptr;
    /* The header, read field by field from the resource's little-endian bytes. */
    if (cb < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    BITMAPINFO bmi = {};
    BITMAPINFOHEADER &h = bmi.bmiHeader;
    h.biSize = U32(pb);
    h.biWidth = LONG(U32(pb + 4));
    h.biHeight = LONG(U32(pb + 8));
    h.biPlanes = U16(pb + 12);
    h.biBitCount = U16(pb + 14);
    h.biCompression = U32(pb + 16);
    h.biClrUsed = U32(pb + 32);
    const int64_t nWidth = h.biWidth, nHeight = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > cb || h.biPlanes != 1 || h.biCompression != BI_RGB ||
        (h.biBitCount != 24 && h.biBitCount != 32) || nWidth < 1 || nHeight < 1 || nWidth > 65536 ||
        nHeight > 65536 || h.biClrUsed > 256) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const uint64_t cbStride = (uint64_t(nWidth) * (h.biBitCount / 8) + 3) & ~uint64_t(3);
    const uint64_t cbHeader = uint64_t(h.biSize) + uint64_t(h.biClrUsed) * 4;
    if (cbHeader + cbStride * uint64_t(nHeight) > cb) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    h.biSize = sizeof(BITMAPINFOHEADER);
    BITMAPINFO bmiOut = {};
    bmiOut.bmiHeader = {sizeof(BITMAPINFOHEADER), h.biWidth, h.biHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HBITMAP hbm = CreateDIBSection(nullptr, &bmiOut, DIB_RGB_COLORS, nullptr, nullptr, 0);
    if (!hbm)
        return nullptr;
    HDC hdc = CreateCompatibleDC(nullptr);
    bool bDone = false;
    if (hdc && SelectObject(hdc, hbm)) {
        /* The picture as it will be shown: top row first in the new bitmap's own order. */
        bDone = StretchDIBits(hdc, 0, 0, int(nWidth), int(nHeight), 0, 0, int(nWidth), int(nHeight), pb + cbHeader,
                              &bmi, DIB_RGB_COLORS, SRCCOPY) == int(nHeight);
    }
    if (hdc)
        DeleteDC(hdc);
    if (!bDone) {
        DeleteObject(hbm);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return hbm;
}

extern "C" HICON LoadIconW(HINSTANCE hInstance, LPCWSTR pszName)
{
    DWORD cb = 0;
    return const_cast<uint8_t *>(FindData(hInstance, pszName, RT_GROUP_ICON, &cb));
}

extern "C" HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR pszName)
{
    DWORD cb = 0;
    return const_cast<uint8_t *>(FindData(hInstance, pszName, RT_MENU, &cb));
}

extern "C" HANDLE LoadImageW(HINSTANCE hInstance, LPCWSTR pszName, UINT uType, int, int, UINT)
{
    switch (uType) {
    case IMAGE_BITMAP:
        return LoadBitmapW(hInstance, pszName);
    case IMAGE_ICON:
        return LoadIconW(hInstance, pszName);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}
