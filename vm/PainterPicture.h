/*
 * The painter's pictures (see vmpaint.h): what "MainPnt" slot 20 makes and slot 9's pixel
 * formats, with the picture values (type 30) that tests hand a library, made from a device file
 * or from bytes.  Pictures are decoded by the image object's decoder under its limits, with
 * transparency laid over white; 24- and 32-bit pictures give an accessor in the layout
 * {1, 2, 0, 3} directly, grey and palette ones only after a conversion to 32 bits.
 *
 * Every call is logged in the painter's log (objects VMPAINT_PICTURE, VMPAINT_PIXELS,
 * VMPAINT_FORMAT) and each step can be made to fail (KpVm_FailPicture).
 */
#ifndef KP_VM_PAINTERPICTURE_H
#define KP_VM_PAINTERPICTURE_H

#include "kpvmpaint.h"

/* A new empty picture, or null when its creation was made to fail or the heap refuses. */
IXPaintPicture *NewVmPaintPicture();
/* A 32-bit pixel format, or null when conversions were made to fail or the size is wrong. */
IXPaintPixelFormat *NewVmPixelFormat(const STPaintSize *pSize, INT_PTR nBytesPerPixel);

/* Switches back to none (KpVm_Reset through ResetVmPainter). */
void ResetVmPictures();

#endif /* KP_VM_PAINTERPICTURE_H */
