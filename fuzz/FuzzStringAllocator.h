/*
 * Shared strings on the C heap for the fuzz targets that hold text values: the header in front
 * of the content, as the machine lays it out, so that a target needs no virtual machine.  It
 * counts the live blocks, so that a target can check that a run left none behind.
 */
#ifndef KP_FUZZSTRINGALLOCATOR_H
#define KP_FUZZSTRINGALLOCATOR_H

#include "SharedString.h"
#include "VmServices.h"

#include <cstdlib>
#include <cstring>

namespace kpfuzz {

class HeapAllocator : public IXStringAllocator {
public:
    int Slot1() override { return 0; }
    int nAllocate(void *pHandleSlot, DWORD cb, DWORD dwLimit) override
    {
        if (cb > dwLimit)
            return VMERR_TEXT_TOO_LONG;
        BYTE *pNull = nullptr;
        std::memcpy(pHandleSlot, &pNull, sizeof(pNull));
        return Resize(pHandleSlot, cb);
    }
    int nReallocate(void *pHandleSlot, DWORD cb) override { return Resize(pHandleSlot, cb); }
    int nFree(void *pContent) override
    {
        if (pContent) {
            std::free(static_cast<BYTE *>(pContent) - sizeof(STSharedStringHeader));
            nLive--;
        }
        return 0;
    }
    long nLive = 0;

private:
    int Resize(void *pHandleSlot, DWORD cb)
    {
        if (cb >= 0x7FFFFF00)
            return VMERR_TEXT_TOO_LONG;
        BYTE *pOld = nullptr;
        std::memcpy(&pOld, pHandleSlot, sizeof(pOld));
        BYTE *pBlock = static_cast<BYTE *>(std::realloc(pOld ? pOld - sizeof(STSharedStringHeader) : nullptr,
                                                        sizeof(STSharedStringHeader) + size_t(cb) + 2));
        if (!pBlock)
            return VMERR_OUT_OF_MEMORY;
        STSharedStringHeader *h = reinterpret_cast<STSharedStringHeader *>(pBlock);
        if (!pOld) {
            std::memset(h, 0, sizeof(*h));
            h->nRefCount = 1;
            nLive++;
        }
        h->dwCapacity = cb;
        if (h->dwLength > cb)
            h->dwLength = cb;
        BYTE *pContent = pBlock + sizeof(STSharedStringHeader);
        pContent[h->dwLength] = pContent[h->dwLength + 1] = 0;
        std::memcpy(pHandleSlot, &pContent, sizeof(pContent));
        return 0;
    }
};


} // namespace kpfuzz

#endif /* KP_FUZZSTRINGALLOCATOR_H */
