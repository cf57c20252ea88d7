/*
 * The painter's pictures, pixel accessors and pixel formats (see PainterPicture.h).
 *
 * A picture owns its decoded pixels (0x00RRGGBB, rows top first) and remembers how the file
 * stored them.  An accessor and a converted picture hold their own copy or reference of what
 * they read, so releasing objects in any order leaves nothing dangling; the live count lets
 * tests check that a library released everything it was given.
 */
#include "PainterPicture.h"

#include "Image.h"
#include "Painter.h"
#include "PictureDecode.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Pictures take bytes from a device file or a counted value, decode them into one shared pixel
// block, and hand that block on to converted pictures and accessors. This set of failure bits is
// consulted at each creating, loading, converting or accessor-making step, so a switch set later
// also affects pictures that already exist.
std::atomic<DWORD> gdwFailing{0};
// Counts formats, accessors, pictures and value data alike, but not the shared pixel blocks behind
// them.
std::atomic<long> gnLive{0};

bool bFailing(DWORD dwWhat) { return (gdwFailing.load() & dwWhat) != 0; }

/* The pixels a picture and its accessors share. */
struct STPixels {
    // Sharing goes through shared_ptr only. A copy would duplicate the whole block and hand a
    // second one back on destruction.
    STPixels() = default;
    STPixels(const STPixels &) = delete;
    STPixels &operator=(const STPixels &) = delete;
    /* The block goes back for the next picture (see GivePixelBlock). */
    ~STPixels() { GivePixelBlock(std::move(colours)); }
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint32_t> colours;
};

// Counting base: construction and destruction are the only places the count moves, and with
// copying deleted no instance can appear uncounted.
class CXLive {
public:
    CXLive() { ++gnLive; }
    ~CXLive() { --gnLive; }
    CXLive(const CXLive &) = delete;
    CXLive &operator=(const CXLive &) = delete;
};

class CXVmPixelFormat final : public IXPaintPixelFormat, private CXLive {
public:
    void Slot0() override {}
    // There is no reference count here: one call ends the object, so the log entry is written
    // before the delete.
    void Release() override
    {
        LogVmPaintCall(VMPAINT_FORMAT, 1, 1, {});
        delete this;
    }
};

class CXVmPixels final : public IXPaintPixels, private CXLive {
public:
    // Needs a non-null block. The members are initialised in declaration order, so the pointer and
    // sizes are read from m_pixels, because the parameter is already empty after the move.
    explicit CXVmPixels(std::shared_ptr<const STPixels> pixels)
        : m_pixels(std::move(pixels)), m_pColours(m_pixels->colours.data()), m_nWidth(m_pixels->nWidth),
          m_nHeight(m_pixels->nHeight)
    {
    }
    void Slot0() override {}
    void Release() override
    {
        LogVmPaintCall(VMPAINT_PIXELS, 1, 1, {});
        delete this;
    }
    void Slot2() override {}
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    void Slot6() override {}
    void Slot7() override {}
    void Slot8() override {}
    void Slot9() override {}
    void Slot10() override {}
    void Slot11() override {}
    void Slot12() override {}
    void Slot13() override {}
    BOOL Ready() override
    {
        const BOOL bReady = m_bOpen ? TRUE : FALSE;
        LogVmPaintCall(VMPAINT_PIXELS, 14, bReady, {});
        return bReady;
    }
    // Closes the accessor for good: Ready then answers FALSE and GetPixel refuses every position.
    // The pixels stay referenced until Release.
    void End() override
    {
        LogVmPaintCall(VMPAINT_PIXELS, 15, 1, {});
        m_bOpen = false;
    }
    // The unsigned casts catch negative positions with the same comparison: x = -1 becomes
    // 4294967295, which is never below the width. On FALSE the output bytes are left untouched.
    BOOL GetPixel(int x, int y, BYTE *pbBlue, BYTE *pbGreen, BYTE *pbRed) override
    {
        /* Called once a pixel: what it reads is kept in the accessor itself. */
        if (!m_bOpen || unsigned(x) >= unsigned(m_nWidth) || unsigned(y) >= unsigned(m_nHeight))
            return FALSE;
        // Rows follow each other without padding: with a width of 10, x = 3 and y = 2 give index
        // 23.
        const uint32_t c = m_pColours[size_t(y) * size_t(m_nWidth) + size_t(x)];
        // For 0x00112233 blue is 0x33, green 0x22 and red 0x11. A caller may pass null for a
        // channel it does not want.
        if (pbBlue)
            *pbBlue = BYTE(c);
        if (pbGreen)
            *pbGreen = BYTE(c >> 8);
        if (pbRed)
            *pbRed = BYTE(c >> 16);
        return TRUE;
    }

private:
    // Keeps the memory behind m_pColours alive after the picture is released or loads something
    // else. It must stay declared before m_pColours, whose initialiser reads it.
    std::shared_ptr<const STPixels> m_pixels;
    const uint32_t *m_pColours;
    int m_nWidth, m_nHeight;
    bool m_bOpen = true;
};

class CXVmPicture final : public IXPaintPicture, private CXLive {
public:
    CXVmPicture() = default;
    CXVmPicture(std::shared_ptr<const STPixels> pixels, EPictureSource source)
        : m_pixels(std::move(pixels)), m_source(source)
    {
    }

    void Slot0() override {}
    void Release() override
    {
        LogVmPaintCall(VMPAINT_PICTURE, 1, 1, {});
        delete this;
    }
    void Slot2() override {}
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    // The steps stop at the first failure, and a failed load keeps the earlier pixels. The logged
    // size is therefore that of the picture held afterwards, 0 by 0 if there has never been one.
    BOOL LoadFile(LPCWSTR pszDevicePath, void *) override
    {
        std::vector<uint8_t> bytes;
        const BOOL bOk = !bFailing(VMPICTURE_FAIL_LOAD) && ReadDeviceFile(pszDevicePath, &bytes) &&
                         bDecode(bytes.data(), bytes.size());
        LogVmPaintCall(VMPAINT_PICTURE, 6, bOk, {Width(false), Height(false)}, pszDevicePath);
        return bOk;
    }
    void Slot7() override {}
    void Slot8() override {}
    void Slot9() override {}
    void Slot10() override {}
    void Slot11() override {}
    void Slot12() override {}
    // Decodes from the value's bytes without taking or giving back a reference, so the value still
    // belongs to the caller.
    BOOL LoadValue(const STVmValue *pValue, void *) override
    {
        IXVmPictureData *pData = DataOf(pValue);
        const BOOL bOk = !bFailing(VMPICTURE_FAIL_LOAD) && pData && bDecode(pData->Bytes(), pData->Size());
        LogVmPaintCall(VMPAINT_PICTURE, 13, bOk, {Width(false), Height(false)});
        return bOk;
    }
    void Slot14() override {}
    // The interface call is logged; the overload with false lets the loaders read the size without
    // adding an entry of their own.
    int Width() override { return Width(true); }
    int Height() override { return Height(true); }
    void Slot17() override {}
    void Slot18() override {}
    void Slot19() override {}
    void Slot20() override {}
    void Slot21() override {}
    void Slot22() override {}
    void Slot23() override {}
    void Slot24() override {}
    void Slot25() override {}
    void Slot26() override {}
    void Slot27() override {}
    void Slot28() override {}
    // The format is only tested for null and remains the caller's to release. The result is a
    // separate picture with its own Release, and an empty picture gives null.
    IXPaintPicture *Convert(IXPaintPixelFormat *pFormat) override
    {
        IXPaintPicture *pNew = nullptr;
        if (!bFailing(VMPICTURE_FAIL_CONVERT) && pFormat && m_pixels)
            pNew = ConvertedCopy();
        LogVmPaintCall(VMPAINT_PICTURE, 29, pNew != nullptr, {});
        return pNew;
    }
    IXPaintPixels *Pixels(const STPixelLayout *pLayout) override
    {
        static const STPixelLayout kLayout = {{1, 2, 0, 3}};
        IXPaintPixels *pPixels = nullptr;
        // All four entries must match exactly; a null layout is refused here and logged as four
        // times -1.
        const bool bLayout = pLayout && std::memcmp(pLayout, &kLayout, sizeof(kLayout)) == 0;
        // A grey or palette picture fails the source test until it goes through Convert, whose
        // result is marked as colour.
        if (!bFailing(VMPICTURE_FAIL_PIXELS) && bLayout && m_pixels && m_source == PICTURE_SOURCE_COLOUR)
            pPixels = new (std::nothrow) CXVmPixels(m_pixels);
        LogVmPaintCall(VMPAINT_PICTURE, 30, pPixels != nullptr,
                       {pLayout ? INT_PTR(pLayout->adw[0]) : -1, pLayout ? INT_PTR(pLayout->adw[1]) : -1,
                        pLayout ? INT_PTR(pLayout->adw[2]) : -1, pLayout ? INT_PTR(pLayout->adw[3]) : -1});
        return pPixels;
    }

private:
    // Answers null for a null value, another type, an empty payload or a counted object that is
    // not picture data. The pointer is copied out bytewise because the payload is a plain byte
    // array.
    static IXVmPictureData *DataOf(const STVmValue *pValue)
    {
        if (!pValue || (pValue->wType & VMTYPE_MASK) != VMTYPE_COUNTED30)
            return nullptr;
        IXVmCountedObject *pObject = nullptr;
        std::memcpy(&pObject, pValue->abPayload, sizeof(pObject));
        return dynamic_cast<IXVmPictureData *>(pObject);
    }

    bool bDecode(const uint8_t *pb, size_t cb)
    {
        STDecodedPicture decoded;
        // The last argument asks for transparency to be laid over white.
        if (!DecodePicture(pb, cb, &decoded, true))
            return false;
        try {
            auto pixels = std::make_shared<STPixels>();
            pixels->nWidth = int(decoded.nWidth);
            pixels->nHeight = int(decoded.nHeight);
            pixels->colours = std::move(decoded.pixels);
            // Replaced only once everything that can fail is done. Accessors and converted
            // pictures made earlier keep the old block, since a load swaps the pointer and never
            // writes into shared pixels.
            m_pixels = std::move(pixels);
            m_source = decoded.source;
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    /* The converted picture reads the same pixels (they never change once decoded), now as
     * colours: nothing is copied. */
    IXPaintPicture *ConvertedCopy() const { return new (std::nothrow) CXVmPicture(m_pixels, PICTURE_SOURCE_COLOUR); }

    int Width(bool bLog)
    {
        const int n = m_pixels ? m_pixels->nWidth : 0;
        if (bLog)
            LogVmPaintCall(VMPAINT_PICTURE, 15, n, {});
        return n;
    }
    int Height(bool bLog)
    {
        const int n = m_pixels ? m_pixels->nHeight : 0;
        if (bLog)
            LogVmPaintCall(VMPAINT_PICTURE, 16, n, {});
        return n;
    }

    std::shared_ptr<const STPixels> m_pixels;
    EPictureSource m_source = PICTURE_SOURCE_COLOUR; /* how the file stored them */
};

/* The bytes a picture value holds, counted: the value's holder gives its reference back. */
class CXVmPictureData final : public IXVmPictureData, private CXLive {
public:
    // Starts with the one reference that the value will hold. The count is an inherited member, so
    // it is set in the body.
    explicit CXVmPictureData(std::vector<uint8_t> &&bytes) : m_bytes(std::move(bytes)) { m_dwCount = 1; }
    void Release() override
    {
        if (--m_dwCount == 0)
            delete this;
    }
    const BYTE *Bytes() override { return m_bytes.data(); }
    DWORD Size() override { return DWORD(m_bytes.size()); }

private:
    // Private, so that the object can end only through Release.
    ~CXVmPictureData() = default;
    std::vector<uint8_t> m_bytes;
};

// On failure the value is left as it was. On success its old contents are overwritten without
// being released, so a value still holding an object must be freed first.
BOOL bMakeValue(std::vector<uint8_t> &&bytes, STVmValue *pValue)
{
    if (!pValue)
        return FALSE;
    auto *pData = new (std::nothrow) CXVmPictureData(std::move(bytes));
    if (!pData)
        return FALSE;
    std::memset(pValue, 0, sizeof(*pValue));
    pValue->wType = VMTYPE_COUNTED30;
    // Converted to the base pointer before its bytes are stored, because the readers copy them
    // back into a pointer of exactly this type.
    IXVmCountedObject *pObject = pData;
    std::memcpy(pValue->abPayload, &pObject, sizeof(pObject));
    return TRUE;
}

} // namespace

IXPaintPicture *NewVmPaintPicture()
{
    if (bFailing(VMPICTURE_FAIL_CREATE))
        return nullptr;
    return new (std::nothrow) CXVmPicture;
}

// The size is checked but not kept, and only 4 bytes per pixel are accepted. It shares its failure
// switch with Convert.
IXPaintPixelFormat *NewVmPixelFormat(const STPaintSize *pSize, INT_PTR nBytesPerPixel)
{
    if (bFailing(VMPICTURE_FAIL_CONVERT) || !pSize || pSize->cx < 1 || pSize->cy < 1 || nBytesPerPixel != 4)
        return nullptr;
    return new (std::nothrow) CXVmPixelFormat;
}

void ResetVmPictures() { gdwFailing = 0; }

// Replaces the whole set of switches rather than adding to it; 0 turns them all off.
KP_EXPORT void KpVm_FailPicture(DWORD dwWhat) { gdwFailing = dwWhat; }

KP_EXPORT BOOL KpVm_NewPictureValue(const void *pBytes, DWORD cb, STVmValue *pValue)
{
    try {
        const uint8_t *pb = static_cast<const uint8_t *>(pBytes);
        // Copies the bytes, so the caller's buffer may go afterwards. A null pointer gives an
        // empty value whatever cb says; making it succeeds, but loading it fails because no format
        // matches.
        std::vector<uint8_t> bytes(pb, pb + (pb ? cb : 0));
        return bMakeValue(std::move(bytes), pValue);
    } catch (const std::bad_alloc &) {
        return FALSE;
    }
}

// The contents are not examined here: a file that is no picture still makes a value, and LoadValue
// refuses it later.
KP_EXPORT BOOL KpVm_NewPictureValueFromFile(LPCWSTR pszDevicePath, STVmValue *pValue)
{
    std::vector<uint8_t> bytes;
    if (!ReadDeviceFile(pszDevicePath, &bytes))
        return FALSE;
    return bMakeValue(std::move(bytes), pValue);
}

// Gives back the value's one reference. The payload and type are then cleared, so a second call
// finds nothing to release.
KP_EXPORT void KpVm_FreePictureValue(STVmValue *pValue)
{
    if (!pValue || (pValue->wType & VMTYPE_MASK) != VMTYPE_COUNTED30)
        return;
    IXVmCountedObject *pObject = nullptr;
    std::memcpy(&pObject, pValue->abPayload, sizeof(pObject));
    if (pObject)
        pObject->Release();
    std::memset(pValue->abPayload, 0, sizeof(pValue->abPayload));
    pValue->wType = 0;
}

KP_EXPORT long KpVm_LivePictures() { return gnLive.load(); }
