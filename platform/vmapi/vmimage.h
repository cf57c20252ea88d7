/*
 * The framework image object at the virtual-machine boundary: the object the factory makes for
 * "MainIMG", its picture loader, the pictures the loader decodes and the painter a picture draws
 * with.  The stand-in machine (vm/Image.cpp) implements them; the launcher's splash window and
 * the online component's image payloads call them.
 *
 * As in vmapi.h, operations stand in their slot order (slot 0 first) and slots that nothing
 * calls keep neutral names so that later slots stay put.  The slots named by the framework are
 * release 2 on every object, the image object's destroy 6 and loader 7, the loader's decoders
 * 6 and 7 and the picture's type code 35; the others were chosen here for what the splash
 * window needs, and are documented with their interface.
 */
#ifndef KP_VMIMAGE_H
#define KP_VMIMAGE_H

#include "windows.h"

/* The factory's arguments for an image object (IXLibShop::CreateObjectEx). */
enum : DWORD {
    IMAGE_CLASS = 1,
    IMAGE_MODULE = 25,
    IMAGE_INTERFACE_VERSION = 2,
};
#define IMAGE_NAME u"MainIMG"

/* Picture type codes (the MIME table of the HTTP requests knows 1, 2, 3 and 8). */
enum : DWORD {
    IMAGE_TYPE_BMP = 1,
    IMAGE_TYPE_JPEG = 2,
    IMAGE_TYPE_GIF = 3,
    IMAGE_TYPE_PNG = 8,
};

/* Limits of a picture: a side above 16384 pixels or more than 2^26 pixels is refused before
 * any pixel memory is taken. */
enum : DWORD {
    IMAGE_MAX_SIDE = 16384,
    IMAGE_MAX_PIXELS = 1u << 26,
};

/* Draws a picture: made by the loader, attached to a picture.  Its two settings only shape how
 * a picture is scaled on the device; here they are recorded. */
class IXImagePainter {
public:
    virtual void Slot0() = 0;
    virtual void Slot1() = 0;
    virtual LONG Release() = 0;                                  /* slot 2: count left */
    /* slot 3: the reduction the painter may apply, horizontal and vertical (the splash: 10, 8). */
    virtual BOOL SetReduction(int nHorizontal, int nVertical) = 0;
    /* slot 4: smoothing on (1) or off (0). */
    virtual BOOL SetSmoothing(int nOn) = 0;
protected:
    ~IXImagePainter() = default;
};

/* A decoded picture. */
class IXImagePicture {
public:
    virtual void Slot0() = 0;
    virtual void Slot1() = 0;
    virtual LONG Release() = 0;                                  /* slot 2: count left */
    virtual LONG GetWidth() = 0;                                 /* slot 3: pixels */
    virtual LONG GetHeight() = 0;                                /* slot 4: pixels */
    /* slot 5: the painter drawing uses (the picture keeps a reference until it goes). */
    virtual BOOL AttachPainter(IXImagePainter *pPainter) = 0;
    /* slot 6: where Draw puts the whole picture, stretched (nearest pixel) to the rectangle. */
    virtual BOOL SetDestination(const RECT *prc) = 0;
    /* slot 7: the part of the destination that Draw may change. */
    virtual BOOL SetClip(const RECT *prc) = 0;
    /* slot 8: draws into the context's bitmap (through StretchDIBits); needs a painter. */
    virtual BOOL Draw(HDC hdc) = 0;
    /* slot 9: the layout: mode and three parameters (the splash: 25, 0, 0, 0 = fit to the
     * destination); recorded. */
    virtual BOOL SetLayout(int nMode, int a, int b, int c) = 0;
    /* slot 10: the frame drawn, 0 for the first (every picture here has one). */
    virtual BOOL SelectFrame(int nFrame) = 0;
    virtual void Slot11() = 0;
    virtual void Slot12() = 0;
    virtual void Slot13() = 0;
    virtual void Slot14() = 0;
    virtual void Slot15() = 0;
    virtual void Slot16() = 0;
    virtual void Slot17() = 0;
    virtual void Slot18() = 0;
    virtual void Slot19() = 0;
    virtual void Slot20() = 0;
    virtual void Slot21() = 0;
    virtual void Slot22() = 0;
    virtual void Slot23() = 0;
    virtual void Slot24() = 0;
    virtual void Slot25() = 0;
    virtual void Slot26() = 0;
    virtual void Slot27() = 0;
    virtual void Slot28() = 0;
    virtual void Slot29() = 0;
    virtual void Slot30() = 0;
    virtual void Slot31() = 0;
    virtual void Slot32() = 0;
    virtual void Slot33() = 0;
    virtual void Slot34() = 0;
    virtual DWORD GetTypeCode() = 0;                             /* slot 35: IMAGE_TYPE_... */
protected:
    ~IXImagePicture() = default;
};

/* Decodes pictures.  The format comes from the bytes' signature (PNG, JPEG); the type text a
 * caller passes is only a hint and is never trusted.  Damaged, cut-short or oversized pictures
 * answer null. */
class IXImageLoader {
public:
    virtual void Slot0() = 0;
    virtual void Slot1() = 0;
    virtual LONG Release() = 0;                                  /* slot 2: count left */
    virtual void Slot3() = 0;
    virtual void Slot4() = 0;
    virtual void Slot5() = 0;
    /* slot 6: a picture from memory: type text (or "" / null), bytes, count, 0. */
    virtual IXImagePicture *LoadFromMemory(LPCWSTR pszType, const void *pBytes, DWORD cb, INT_PTR nZero) = 0;
    /* slot 7: a picture from a file (device path). */
    virtual IXImagePicture *LoadFromFile(LPCWSTR pszPath) = 0;
    /* slot 8: a new painter. */
    virtual IXImagePainter *CreatePainter() = 0;
protected:
    ~IXImageLoader() = default;
};

/* What the factory answers for "MainIMG". */
class IXImageObject {
public:
    virtual void Slot0() = 0;
    virtual void Slot1() = 0;
    virtual LONG Release() = 0;                                  /* slot 2: count left */
    virtual void Slot3() = 0;
    virtual void Slot4() = 0;
    virtual void Slot5() = 0;
    virtual void Destroy() = 0;                                  /* slot 6: goes at once */
    /* slot 7: the loader (a new reference, released with its slot 2). */
    virtual IXImageLoader *GetLoader() = 0;
protected:
    ~IXImageObject() = default;
};

#endif /* KP_VMIMAGE_H */
