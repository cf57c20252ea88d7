/*
 * Controls of the stand-in machine's image object ("MainIMG", vm/Image.cpp), for tests.
 *
 * Every call on an image object, loader, picture or painter is logged with its arguments and
 * answer; the live count says how many of those objects exist, so a test can see that a caller
 * released everything; the factory can be made to refuse "MainIMG".  KpVm_Reset puts the refusal
 * back and empties the log (KpVm_ClearLogs empties it too); it never frees live objects.  Bind
 * the entries with KpVmImageControl::BindImage on a loaded machine.
 */
#ifndef KP_KPVMIMAGE_H
#define KP_KPVMIMAGE_H

#include "vmimage.h"

#include <type_traits>

/* The object a logged call went to. */
enum : int {
    VMIMAGE_OBJECT = 1,
    VMIMAGE_LOADER = 2,
    VMIMAGE_PICTURE = 3,
    VMIMAGE_PAINTER = 4,
};

/* One logged call: object, its serial number (1 first, per kind), slot (0 first), answer (a
 * pointer answer as a number, 0 = refused or null), up to four numbers and a text:
 *   object 2 release; 6 destroy; 7 get loader
 *   loader 2 release; 6 from memory: byte count, then a[1] the format found (0 none), text: the
 *     type text as given; 7 from file: text: the path; 8 create painter
 *   picture 2 release; 3 width; 4 height; 5 attach: a[0] the painter's serial; 6 destination and
 *     7 clip: left, top, right, bottom; 8 draw: a[0] the context; 9 layout: the four numbers;
 *     10 frame: the number; 35 type code
 *   painter 2 release; 3 reduction: the two numbers; 4 smoothing: the number */
struct STVmImageCall {
    int nObject;
    int nSerial;
    int nSlot;
    INT_PTR nAnswer;
    INT_PTR a[4];
    WCHAR szText[64];
};

typedef int (*PFN_KPVM_GETIMAGELOG)(STVmImageCall *pCalls, int nMax);
typedef long (*PFN_KPVM_LIVEIMAGEOBJECTS)(void);
typedef void (*PFN_KPVM_REFUSEIMAGES)(BOOL bRefuse);

/* Entry names and what each does:
 *   KpVm_GetImageLog         the calls, oldest first (without a buffer: how many); answers the count
 *   KpVm_LiveImageObjects    image objects, loaders, pictures and painters that exist
 *   KpVm_RefuseImages        the factory answers null for "MainIMG" from now (FALSE: makes them again) */
struct KpVmImageControl {
    PFN_KPVM_GETIMAGELOG GetImageLog = nullptr;
    PFN_KPVM_LIVEIMAGEOBJECTS LiveImageObjects = nullptr;
    PFN_KPVM_REFUSEIMAGES RefuseImages = nullptr;

    bool BindImage(HMODULE hVM)
    {
        if (!hVM)
            return false;
        bool ok = true;
        auto bind = [&](auto &pfn, const char *pszEntry) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(GetProcAddressA(hVM, pszEntry));
            ok = ok && pfn != nullptr;
        };
        bind(GetImageLog, "KpVm_GetImageLog");
        bind(LiveImageObjects, "KpVm_LiveImageObjects");
        bind(RefuseImages, "KpVm_RefuseImages");
        return ok;
    }
};

#endif /* KP_KPVMIMAGE_H */
