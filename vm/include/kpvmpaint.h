/*
 * Controls of the stand-in machine's painter ("MainPnt", vm/Painter.cpp), for tests.
 *
 * Every painter, surface and font call is logged with its arguments and answer, so a test can
 * check what a library drew as well as the pixels.  The face list decides what the font query
 * answers; the painter's creation and a font's can be made to fail.  Everything here is reset
 * by KpVm_Reset, and the log by KpVm_ClearLogs too.  Bind the entries with
 * KpVmPaintControl::BindPaint on a loaded machine.
 */
#ifndef KP_KPVMPAINT_H
#define KP_KPVMPAINT_H

#include "vmpaint.h"

#include <type_traits>

/* The object a logged call went to. */
enum : int {
    VMPAINT_PAINTER = 1,
    VMPAINT_SURFACE = 2,
    VMPAINT_FONT = 3,
    VMPAINT_PICTURE = 4,
    VMPAINT_PIXELS = 5,
    VMPAINT_FORMAT = 6,
};

/* What KpVm_FailPicture can make fail, as bits. */
enum : DWORD {
    VMPICTURE_FAIL_CREATE = 1,   /* painter slot 20 answers null */
    VMPICTURE_FAIL_LOAD = 2,     /* picture slots 6 and 13 answer FALSE */
    VMPICTURE_FAIL_PIXELS = 4,   /* picture slot 30 answers null */
    VMPICTURE_FAIL_CONVERT = 8,  /* painter slot 9 and picture slot 29 answer null */
};

/* One logged call: object, slot (0 first), answer (0 = refused), up to six numbers and a text:
 *   painter 6 release; painter 7 get surface: a[0] the device context (as a number)
 *   surface 1 release; 6 fill: x, y, cx, cy, colour; 19 draw text: x, y, colour, vertical and
 *   horizontal alignment, text; 24 measure: cx, cy answered, text; 26 create font;
 *   43 font available: face
 *   font 1 release; 2 set: height, width, escapement, orientation, weight, face
 *   painter 9 pixel format: cx, cy, bytes a pixel; painter 20 create picture
 *   picture 1 release; 6 load file: width, height, path; 13 load value: width, height;
 *   15 width; 16 height; 29 convert; 30 accessor: the layout's four words
 *   pixels 1 release; 14 ready; 15 end (reads are not logged: a picture has many pixels)
 *   format 1 release */
struct STVmPaintCall {
    int nObject;
    int nSlot;
    INT_PTR nAnswer;
    INT_PTR a[6];
    WCHAR szText[64];
};

typedef void (*PFN_KPVM_SETPAINTFACES)(LPCWSTR pszFaces);
typedef void (*PFN_KPVM_FAILPAINTER)(BOOL bFail);
typedef void (*PFN_KPVM_FAILFONT)(BOOL bFail, DWORD dwLastError);
typedef int (*PFN_KPVM_GETPAINTLOG)(STVmPaintCall *pCalls, int nMax);
typedef BOOL (*PFN_KPVM_WRITEPNG)(HANDLE hdcOrBitmap, const char *pszHostPath);
typedef void (*PFN_KPVM_SETPAINTLOGGING)(BOOL bOn);
typedef void (*PFN_KPVM_FAILPICTURE)(DWORD dwWhat);
typedef BOOL (*PFN_KPVM_NEWPICTUREVALUE)(const void *pBytes, DWORD cb, STVmValue *pValue);
typedef BOOL (*PFN_KPVM_NEWPICTUREVALUEFROMFILE)(LPCWSTR pszDevicePath, STVmValue *pValue);
typedef void (*PFN_KPVM_FREEPICTUREVALUE)(STVmValue *pValue);
typedef long (*PFN_KPVM_LIVEPICTURES)();

/* Entry names and what each does:
 *   KpVm_SetPaintFaces   the faces the font query knows, separated by ';' (null: "OCR-B")
 *   KpVm_FailPainter     every "MainPnt" creation answers null from now (FALSE: again made)
 *   KpVm_FailFont        every font set answers FALSE with that last error from now
 *   KpVm_GetPaintLog     the calls, oldest first (without a buffer: how many); answers the count
 *   KpVm_WritePng        a device context's selected bitmap, or a bitmap, as PNG at a host path
 *   KpVm_SetPaintLogging the calls are logged (TRUE, the default) or not, for a benchmark's run;
 *                        bound apart (GetProcAddressA), KpVm_Reset turns logging back on
 *   KpVm_FailPicture     the VMPICTURE_FAIL_* steps fail from now (0: none)
 *   KpVm_NewPictureValue a picture value (type 30) holding a copy of the bytes; FALSE when
 *                        the heap refuses
 *   KpVm_NewPictureValueFromFile  the same with a device file's bytes; FALSE when unreadable
 *   KpVm_FreePictureValue gives the value's reference back
 *   KpVm_LivePictures    pictures, accessors, formats and picture data not yet released */
struct KpVmPaintControl {
    PFN_KPVM_SETPAINTFACES SetPaintFaces = nullptr;
    PFN_KPVM_FAILPAINTER FailPainter = nullptr;
    PFN_KPVM_FAILFONT FailFont = nullptr;
    PFN_KPVM_GETPAINTLOG GetPaintLog = nullptr;
    PFN_KPVM_WRITEPNG WritePng = nullptr;
    PFN_KPVM_FAILPICTURE FailPicture = nullptr;
    PFN_KPVM_NEWPICTUREVALUE NewPictureValue = nullptr;
    PFN_KPVM_NEWPICTUREVALUEFROMFILE NewPictureValueFromFile = nullptr;
    PFN_KPVM_FREEPICTUREVALUE FreePictureValue = nullptr;
    PFN_KPVM_LIVEPICTURES LivePictures = nullptr;

    bool BindPaint(HMODULE hVM)
    {
        if (!hVM)
            return false;
        bool ok = true;
        auto bind = [&](auto &pfn, const char *pszEntry) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(GetProcAddressA(hVM, pszEntry));
            ok = ok && pfn != nullptr;
        };
        bind(SetPaintFaces, "KpVm_SetPaintFaces");
        bind(FailPainter, "KpVm_FailPainter");
        bind(FailFont, "KpVm_FailFont");
        bind(GetPaintLog, "KpVm_GetPaintLog");
        bind(WritePng, "KpVm_WritePng");
        bind(FailPicture, "KpVm_FailPicture");
        bind(NewPictureValue, "KpVm_NewPictureValue");
        bind(NewPictureValueFromFile, "KpVm_NewPictureValueFromFile");
        bind(FreePictureValue, "KpVm_FreePictureValue");
        bind(LivePictures, "KpVm_LivePictures");
        return ok;
    }
};

#endif /* KP_KPVMPAINT_H */
