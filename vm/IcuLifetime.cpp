/*
 * Pinning of the ICU libraries (see IcuLifetime.h).  Each library is found through one of its
 * own functions, so the code does not depend on ICU's versioned file names, and re-opened with
 * RTLD_NODELETE, which marks the already loaded object as never to be unloaded.
 */
#include "IcuLifetime.h"

#include <dlfcn.h>
#include <unicode/ucol.h>
#include <unicode/uchar.h>

namespace {

void PinLibraryOf(const void *pFunction)
{
    Dl_info info{};
    if (!dladdr(pFunction, &info) || !info.dli_fname)
        return;
    void *pHandle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (pHandle)
        dlclose(pHandle); /* drops only this reference; the object stays for good */
}

} // namespace

void PinIcuLibraries()
{
    PinLibraryOf(reinterpret_cast<const void *>(&ucol_open));    /* icu-i18n */
    PinLibraryOf(reinterpret_cast<const void *>(&u_charType));   /* icu-uc */
}
