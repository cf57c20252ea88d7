/*
 * The machine's image object (see Image.h).
 *
 * Four kinds of objects, each reference-counted on its own: the image object hands out a loader,
 * the loader decodes pictures and makes painters, a picture keeps the painter attached to it
 * until it goes.  None keeps another alive beyond that, so a caller that releases everything it
 * was given leaves nothing behind, whatever the order; the live count lets tests check it.
 * Pixels are kept top row first as 0x00RRGGBB words and drawn through StretchDIBits, stretched
 * to the destination by nearest pixel and clipped to the clip rectangle.
 */
#include "Image.h"

#include "PictureDecode.h"
#include "VmLog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>
#include <vector>

namespace {

/* A file larger than this is no picture the machine loads. */
constexpr DWORD kcbMaxFile = 256u << 20;

// Each object built on CXImagePart adds one in its constructor and takes one away in its
// destructor. ResetVmImages leaves the count alone, so objects that outlive a reset still show in
// it.
std::atomic<long> gnLive{0};
// While set, NewVmImageObject answers null. Objects already made go on working, and their loaders
// still make pictures and painters.
std::atomic<bool> gbRefuse{false};
// The last serial number given out for each kind. The kind is the index, so a VMIMAGE_ value used
// as a kind must lie between 0 and 4. Numbers start at 1, which leaves 0 free to mean "not one of
// our painters" in the AttachPainter entry.
std::atomic<int> gaSerials[5];

CXVmLog<STVmImageCall> &ImageLog()
{
    static CXVmLog<STVmImageCall> s_log;
    return s_log;
}

// Arguments past the fourth are dropped, and places not given stay 0 because the entry starts
// cleared.
void Log(int nObject, int nSerial, int nSlot, INT_PTR nAnswer, std::initializer_list<INT_PTR> args,
         LPCWSTR pszText = nullptr)
{
    STVmImageCall call{};
    call.nObject = nObject;
    call.nSerial = nSerial;
    call.nSlot = nSlot;
    call.nAnswer = nAnswer;
    int i = 0;
    for (INT_PTR v : args)
        if (i < 4)
            call.a[i++] = v;
    // One unit is held back, so together with the cleared entry even a cut text ends in a
    // terminator. A null text is logged as an empty one.
    const size_t cchMax = sizeof(call.szText) / sizeof(call.szText[0]) - 1;
    for (size_t n = 0; pszText && n < cchMax && pszText[n]; ++n)
        call.szText[n] = pszText[n];
    ImageLog().Add(call);
}

/* What every object of the family shares: its kind, serial number, count and place in the live
 * count. */
class CXImagePart {
public:
    // The reference count starts at 1: whoever makes the object already owns that reference and
    // gives it back with Release.
    explicit CXImagePart(int nKind) : m_nKind(nKind), m_nSerial(++gaSerials[nKind]) { ++gnLive; }
    // Virtual because ReleasePart deletes through this base: a picture's own destructor has to run
    // to let go of its painter.
    virtual ~CXImagePart() { --gnLive; }
    void AddRefPart() { ++m_nRefs; }
    /* Logs the release and deletes the object at 0; the count left. */
    LONG ReleasePart()
    {
        // The new count goes into a local because no member may be read after the delete. The log
        // entry comes first for the same reason, as it needs the kind and the serial number.
        const LONG nLeft = --m_nRefs;
        Log(m_nKind, m_nSerial, 2, nLeft, {});
        if (nLeft == 0)
            delete this;
        return nLeft;
    }
    int Serial() const { return m_nSerial; }
    CXImagePart(const CXImagePart &) = delete;
    CXImagePart &operator=(const CXImagePart &) = delete;

protected:
    const int m_nKind;
    const int m_nSerial;
    std::atomic<LONG> m_nRefs{1};
};

// Keeps no settings: the reduction and smoothing calls are logged and answered but change nothing
// in the drawing. What counts for Draw is that a painter is attached at all.
class CXVmImagePainter final : public IXImagePainter, public CXImagePart {
public:
    CXVmImagePainter() : CXImagePart(VMIMAGE_PAINTER) {}
    void Slot0() override {}
    void Slot1() override {}
    LONG Release() override { return ReleasePart(); }
    BOOL SetReduction(int nHorizontal, int nVertical) override
    {
        // Both factors must be at least 1: (2, 1) is accepted, (2, 0) is logged with answer 0 and
        // refused.
        const bool bOk = nHorizontal > 0 && nVertical > 0;
        Log(m_nKind, m_nSerial, 3, bOk, {nHorizontal, nVertical});
        return bOk;
    }
    BOOL SetSmoothing(int nOn) override
    {
        Log(m_nKind, m_nSerial, 4, 1, {nOn});
        return TRUE;
    }
};

class CXVmImagePicture final : public IXImagePicture, public CXImagePart {
public:
    explicit CXVmImagePicture(STDecodedPicture &&decoded)
        : CXImagePart(VMIMAGE_PICTURE), m_picture(std::move(decoded))
    {
        // Until told otherwise the picture draws at its own size at the origin: 640 x 480 gives
        // {0, 0, 640, 480}. The clip starts equal but does not follow later changes: with the
        // destination set to 1280 x 960 alone, only its top left 640 x 480 shows until SetClip is
        // called.
        m_rcDest = {0, 0, LONG(m_picture.nWidth), LONG(m_picture.nHeight)};
        m_rcClip = m_rcDest;
    }
    ~CXVmImagePicture() override
    {
        // Gives back the reference AttachPainter took. A caller that still holds its own reference
        // keeps the painter.
        if (m_pPainter)
            m_pPainter->Release();
    }
    void Slot0() override {}
    void Slot1() override {}
    LONG Release() override { return ReleasePart(); }
    LONG GetWidth() override
    {
        Log(m_nKind, m_nSerial, 3, m_picture.nWidth, {});
        return LONG(m_picture.nWidth);
    }
    LONG GetHeight() override
    {
        Log(m_nKind, m_nSerial, 4, m_picture.nHeight, {});
        return LONG(m_picture.nHeight);
    }
    BOOL AttachPainter(IXImagePainter *pPainter) override
    {
        // Accepts only painters made by this machine, since AddRefPart and Serial are not part of
        // the interface call used here. A null pointer also ends up as null and is refused,
        // leaving the painter attached before in place.
        auto *pOurs = dynamic_cast<CXVmImagePainter *>(pPainter);
        Log(m_nKind, m_nSerial, 5, pOurs != nullptr, {pOurs ? pOurs->Serial() : 0});
        if (!pOurs)
            return FALSE;
        // The new reference is taken before the old one is dropped. Attaching the same painter
        // again could otherwise bring its count to 0 and delete it just before it is stored.
        pOurs->AddRefPart();
        if (m_pPainter)
            m_pPainter->Release();
        m_pPainter = pOurs;
        return TRUE;
    }
    BOOL SetDestination(const RECT *prc) override { return SetRect(6, prc, &m_rcDest); }
    BOOL SetClip(const RECT *prc) override { return SetRect(7, prc, &m_rcClip); }
    BOOL Draw(HDC hdc) override
    {
        // Without a painter DrawInto is not reached, and the call is logged and answered as
        // failed.
        const BOOL bDone = m_pPainter && DrawInto(hdc);
        Log(m_nKind, m_nSerial, 8, bDone, {reinterpret_cast<INT_PTR>(hdc)});
        return bDone;
    }
    BOOL SetLayout(int nMode, int a, int b, int c) override
    {
        // The values go to the log and are not kept, so they have no effect on Draw.
        Log(m_nKind, m_nSerial, 9, 1, {nMode, a, b, c});
        return TRUE;
    }
    BOOL SelectFrame(int nFrame) override
    {
        // A picture holds a single decoded image, so frame 0 is the one that can be selected.
        Log(m_nKind, m_nSerial, 10, nFrame == 0, {nFrame});
        return nFrame == 0;
    }
    // The empty methods from here on keep the places in the interface's table, so that GetTypeCode
    // stays at slot 35, the number it logs.
    void Slot11() override {}
    void Slot12() override {}
    void Slot13() override {}
    void Slot14() override {}
    void Slot15() override {}
    void Slot16() override {}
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
    void Slot29() override {}
    void Slot30() override {}
    void Slot31() override {}
    void Slot32() override {}
    void Slot33() override {}
    void Slot34() override {}
    DWORD GetTypeCode() override
    {
        // Any format other than PNG and GIF is answered as JPEG, so a further format needs its own
        // case here.
        const DWORD dwType = m_picture.format == PICTURE_PNG   ? IMAGE_TYPE_PNG
                             : m_picture.format == PICTURE_GIF ? IMAGE_TYPE_GIF
                                                               : IMAGE_TYPE_JPEG;
        Log(m_nKind, m_nSerial, 35, dwType, {});
        return dwType;
    }

private:
    // Serves SetDestination and SetClip. The rectangle is copied, and null leaves the earlier one
    // in force. An empty or inverted rectangle is accepted here and dealt with in DrawInto.
    BOOL SetRect(int nSlot, const RECT *prc, RECT *pKept)
    {
        Log(m_nKind, m_nSerial, nSlot, prc != nullptr,
            {prc ? prc->left : 0, prc ? prc->top : 0, prc ? prc->right : 0, prc ? prc->bottom : 0});
        if (!prc)
            return FALSE;
        *pKept = *prc;
        return TRUE;
    }

    /* Stretches the picture to the destination into a scratch picture, then copies the part
     * inside the clip into the context 1:1, so clipping never changes which source pixel a
     * destination pixel shows. */
    bool DrawInto(HDC hdc)
    {
        // The sides are widened to 64 bits first: from -2000000000 to 2000000000 is 4000000000,
        // too much for a LONG. Each side stays below 2^32, so the unsigned product in the limit
        // check cannot wrap.
        const int64_t cx = int64_t(m_rcDest.right) - m_rcDest.left, cy = int64_t(m_rcDest.bottom) - m_rcDest.top;
        if (cx <= 0 || cy <= 0 || uint64_t(cx) * uint64_t(cy) > IMAGE_MAX_PIXELS)
            return false;
        const RECT rcVisible = {std::max(m_rcDest.left, m_rcClip.left), std::max(m_rcDest.top, m_rcClip.top),
                                std::min(m_rcDest.right, m_rcClip.right), std::min(m_rcDest.bottom, m_rcClip.bottom)};
        // Nothing to show counts as a successful draw, unlike an empty destination, which fails
        // above.
        if (rcVisible.right <= rcVisible.left || rcVisible.bottom <= rcVisible.top)
            return true;
        // Holds the whole destination and not just its visible part, at four bytes a pixel: 1000 x
        // 500 takes 2000000 bytes even when the clip shows one pixel.
        std::vector<uint32_t> scaled;
        try {
            scaled.resize(size_t(cx) * size_t(cy));
        } catch (const std::bad_alloc &) {
            return false;
        }
        const int64_t w = m_picture.nWidth, h = m_picture.nHeight;
        for (int64_t y = 0; y < cy; ++y) {
            // Takes the source row under the middle of the destination row. Two rows stretched to
            // four give 0, 0, 1, 1; four shrunk to two give 1 and 3. The result stays below h
            // because 2y + 1 is less than 2cy. The division must come before the multiplication by
            // w, or the offset would not fall on the start of a row.
            const uint32_t *pRow = &m_picture.pixels[size_t((2 * y + 1) * h / (2 * cy) * w)];
            uint32_t *pOut = &scaled[size_t(y * cx)];
            for (int64_t x = 0; x < cx; ++x)
                pOut[x] = pRow[(2 * x + 1) * w / (2 * cx)];
        }
        BITMAPINFO bmi = {};
        // The negative height declares the rows as top row first, the order in which they are
        // stored; a positive one would turn the picture upside down.
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), LONG(cx), LONG(-cy), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        const int cxVisible = rcVisible.right - rcVisible.left, cyVisible = rcVisible.bottom - rcVisible.top;
        // Source and target have the same size, so nothing is scaled again. The source offset is
        // the distance from the destination's corner: a destination starting at 10 with a clip
        // starting at 25 reads from column 15. Success means that all the visible rows were
        // reported as copied.
        return StretchDIBits(hdc, rcVisible.left, rcVisible.top, cxVisible, cyVisible,
                             rcVisible.left - m_rcDest.left, rcVisible.top - m_rcDest.top, cxVisible, cyVisible,
                             scaled.data(), &bmi, DIB_RGB_COLORS, SRCCOPY) == cyVisible;
    }

    STDecodedPicture m_picture;
    CXVmImagePainter *m_pPainter = nullptr;
    RECT m_rcDest;
    RECT m_rcClip;
};

} // namespace

bool ReadDeviceFile(LPCWSTR pszPath, std::vector<uint8_t> *pOut)
{
    if (!pszPath)
        return false;
    HANDLE h = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool bDone = false;
    const DWORD cb = GetFileSize(h, nullptr);
    if (cb != INVALID_FILE_SIZE && cb <= kcbMaxFile) {
        try {
            // The buffer can be refused by the heap; catching that here lets the code go on to
            // CloseHandle.
            pOut->resize(cb);
            DWORD cbRead = 0;
            // An empty file counts as read, with no ReadFile call. A read that returns fewer bytes
            // than the size is a failure, so a caller does not get a partly filled buffer as
            // success.
            bDone = cb == 0 || (ReadFile(h, pOut->data(), cb, &cbRead, nullptr) && cbRead == cb);
        } catch (const std::bad_alloc &) {
            bDone = false;
        }
    }
    CloseHandle(h);
    return bDone;
}

namespace {

class CXVmImageLoader final : public IXImageLoader, public CXImagePart {
public:
    CXVmImageLoader() : CXImagePart(VMIMAGE_LOADER) {}
    void Slot0() override {}
    void Slot1() override {}
    LONG Release() override { return ReleasePart(); }
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    IXImagePicture *LoadFromMemory(LPCWSTR pszType, const void *pBytes, DWORD cb, INT_PTR nZero) override
    {
        const auto *pb = static_cast<const uint8_t *>(pBytes);
        // pszType plays no part in the decoding: the format comes from the bytes, and the text is
        // only logged. A null buffer gives no picture.
        IXImagePicture *pPicture = pb ? Decode(pb, cb) : nullptr;
        Log(m_nKind, m_nSerial, 6, reinterpret_cast<INT_PTR>(pPicture),
            {INT_PTR(cb), pb ? PictureFormatOf(pb, cb) : 0, nZero}, pszType);
        return pPicture;
    }
    IXImagePicture *LoadFromFile(LPCWSTR pszPath) override
    {
        std::vector<uint8_t> bytes;
        IXImagePicture *pPicture = ReadDeviceFile(pszPath, &bytes) ? Decode(bytes.data(), bytes.size()) : nullptr;
        // The logged size is 0 when the file could not be opened, which tells that case from bytes
        // that were read but not decoded.
        Log(m_nKind, m_nSerial, 7, reinterpret_cast<INT_PTR>(pPicture), {INT_PTR(bytes.size())}, pszPath);
        return pPicture;
    }
    IXImagePainter *CreatePainter() override
    {
        IXImagePainter *pPainter = new (std::nothrow) CXVmImagePainter();
        Log(m_nKind, m_nSerial, 8, reinterpret_cast<INT_PTR>(pPainter), {});
        return pPainter;
    }

private:
    // The picture comes with one reference, owned by the caller. Null stands both for bytes that
    // cannot be decoded and for a refused allocation.
    static IXImagePicture *Decode(const uint8_t *pb, size_t cb)
    {
        STDecodedPicture decoded;
        if (!DecodePicture(pb, cb, &decoded))
            return nullptr;
        return new (std::nothrow) CXVmImagePicture(std::move(decoded));
    }
};

class CXVmImageObject final : public IXImageObject, public CXImagePart {
public:
    CXVmImageObject() : CXImagePart(VMIMAGE_OBJECT) {}
    void Slot0() override {}
    void Slot1() override {}
    LONG Release() override { return ReleasePart(); }
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    // Deletes the object whatever its reference count, so it takes the place of the last Release;
    // calling both would touch a deleted object.
    void Destroy() override
    {
        Log(m_nKind, m_nSerial, 6, 1, {});
        delete this;
    }
    // Each call makes a new loader with its own reference for the caller to release. It holds no
    // link to this object and may outlive it.
    IXImageLoader *GetLoader() override
    {
        IXImageLoader *pLoader = new (std::nothrow) CXVmImageLoader();
        Log(m_nKind, m_nSerial, 7, reinterpret_cast<INT_PTR>(pLoader), {});
        return pLoader;
    }
};

} // namespace

bool bIsImageRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName)
{
    // The null check must stay ahead of the comparison, as a string view cannot be built from a
    // null pointer.
    return dwClass == IMAGE_CLASS && dwModule == IMAGE_MODULE && pszName && std::u16string_view(pszName) == IMAGE_NAME;
}

IXImageObject *NewVmImageObject(DWORD dwVersion)
{
    if (dwVersion != IMAGE_INTERFACE_VERSION || gbRefuse)
        return nullptr;
    return new (std::nothrow) CXVmImageObject();
}

// Serial numbers and the live count run on, so objects made before and after a reset keep
// different serials within their kind.
void ResetVmImages()
{
    gbRefuse = false;
    ImageLog().Clear();
}

void ClearVmImageLog() { ImageLog().Clear(); }

KP_EXPORT int KpVm_GetImageLog(STVmImageCall *pCalls, int nMax) { return ImageLog().nCopy(pCalls, nMax); }

KP_EXPORT long KpVm_LiveImageObjects() { return gnLive; }

KP_EXPORT void KpVm_RefuseImages(BOOL bRefuse) { gbRefuse = bRefuse != FALSE; }
