/*
 * Local memory: LocalAlloc and LocalFree over the C heap.
 *
 * The system meets local memory only as the buffer that FormatMessageW hands out with
 * FORMAT_MESSAGE_ALLOCATE_BUFFER and that the caller gives back with LocalFree, so blocks are
 * always fixed (the handle is the address) and the only flag honoured is LMEM_ZEROINIT.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>

extern "C" HLOCAL LocalAlloc(UINT uFlags, SIZE_T cb)
{
    /* A zero-byte request still gets a distinct block, as the device's heap gives one. */
    void *pv = malloc(cb == 0 ? 1 : cb);
    if (!pv) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (uFlags & LMEM_ZEROINIT)
        memset(pv, 0, cb == 0 ? 1 : cb);
    return pv;
}

extern "C" HLOCAL LocalFree(HLOCAL hMem)
{
    free(hMem);
    return nullptr;
}
