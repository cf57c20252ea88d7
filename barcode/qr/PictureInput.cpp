/*
 * The QR reader's picture input through the framework painter (see PictureInput.h).
 *
 * The steps, each of which may fail and each of which releases what it made:
 *   painter  := factory (class 47, module 61, "MainPnt")
 *   picture  := painter slot 20; load by slot 13 (a picture value) or slot 6 (a file name)
 *   pixels   := picture slot 30 in the layout {1, 2, 0, 3}
 *             | painter slot 9 (the picture's size, 4 bytes a pixel) -> format,
 *               picture slot 29 (format) -> converted picture, its slot 30
 *   luminance:= for each row, each pixel's blue, green, red (slot 16) after slot 14 said ready;
 *               slot 15 ends the reading
 */
#include "qr/PictureInput.h"

#include "Error.h"
#include "SharedString.h"
#include "VmServices.h"
#include "VmValue.h"
#include "qr/ImageHolder.h"
#include "vmpaint.h"

#include <cstring>
#include <new>

namespace {

template <typename T>
struct STReleased {
    T *p = nullptr;
    ~STReleased()
    {
        if (p)
            p->Release();
    }
};

bool bLoad(IXPaintPicture *pPicture, const void *pArgument, CXError *pError)
{
    const auto *pValue = static_cast<const CXVmValue *>(pArgument);
    if (!pValue)
        return false;
    if (pValue->nCode() == VMTYPE_COUNTED30)
        return pPicture->LoadValue(pValue, pError) != FALSE;
    /* A text names a device file. */
    const WCHAR *pszName = nullptr;
    CXVmValue *pText = const_cast<CXVmValue *>(pValue);
    if (pText->Ops() && pText->Ops()->GetWideText && pText->Ops()->GetWideText(pText, &pszName) == 0 && pszName)
        return pPicture->LoadFile(pszName, pError) != FALSE;
    return false;
}

/* Each pixel's colours become its luminance straight in the holder: no picture-sized block of
 * colours is made and dropped on the way. */
bool bReadPixels(IXPaintPixels *pPixels, int nWidth, int nHeight, CXImageHolder *pHolder)
{
    if (!pPixels->Ready())
        return false;
    uint8_t *pLuminance = pHolder->Resize(nWidth, nHeight);
    bool bOk = pLuminance != nullptr;
    for (int y = 0; bOk && y < nHeight; ++y)
        for (int x = 0; bOk && x < nWidth; ++x) {
            BYTE b = 0, g = 0, r = 0;
            bOk = pPixels->GetPixel(x, y, &b, &g, &r) != FALSE;
            *pLuminance++ = CXImageHolder::Luminance(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
        }
    pPixels->End();
    if (!bOk)
        pHolder->Resize(0, 0);
    return bOk;
}

} // namespace

bool bLoadPictureLuminance(const void *pPicture, CXImageHolder *pHolder, CXError *pError)
{
    if (!pHolder || !gpVmObjectFactory)
        return false;
    STReleased<IXPainter> painter;
    painter.p = static_cast<IXPainter *>(
        gpVmObjectFactory->CreateObject(PAINTER_CLASS, PAINTER_MODULE, PAINTER_NAME, pError));
    if (!painter.p)
        return false;
    STReleased<IXPaintPicture> picture;
    picture.p = painter.p->CreatePicture(0, 1, pError);
    if (!picture.p || !bLoad(picture.p, pPicture, pError))
        return false;
    const int nWidth = picture.p->Width(), nHeight = picture.p->Height();
    /* The size is checked before any pixel is read: the holder takes no more than it allows. */
    if (!CXImageHolder::SizeAllowed(nWidth, nHeight))
        return false;
    static const STPixelLayout kLayout = {{1, 2, 0, 3}};
    /* Declared so that an accessor goes before the picture it reads. */
    STReleased<IXPaintPixelFormat> format;
    STReleased<IXPaintPicture> converted;
    STReleased<IXPaintPixels> pixels;
    pixels.p = picture.p->Pixels(&kLayout);
    if (!pixels.p) {
        const STPaintSize size = {nWidth, nHeight};
        format.p = painter.p->GetPixelFormat(&size, 4, 0);
        converted.p = format.p ? picture.p->Convert(format.p) : nullptr;
        pixels.p = converted.p ? converted.p->Pixels(&kLayout) : nullptr;
    }
    return pixels.p && bReadPixels(pixels.p, nWidth, nHeight, pHolder);
}
