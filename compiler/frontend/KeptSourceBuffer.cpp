/*
 * The per-thread source buffers (see KeptSourceBuffer.h).  Ownership moves with the buffer: a
 * lent buffer is no longer the thread's, so a buffer given back on another thread, or never,
 * leaves nothing dangling behind.
 */
#include "frontend/KeptSourceBuffer.h"

#include "KeptMemory.h"

#include <cstdlib>

namespace {

struct STKeptBuffers {
    STKeptBuffer aKept[KEPT_SOURCE_USES] = {};
    bool bEnded = false; /* the thread is ending: buffers given back from now on are freed */
};
thread_local STKeptBuffers tstKept;

/* Frees the kept buffers when the thread ends (made on the first buffer kept). */
struct STKeptBuffersGuard {
    ~STKeptBuffersGuard()
    {
        tstKept.bEnded = true;
        ReleaseKeptSourceBuffers();
    }
};
thread_local STKeptBuffersGuard tstKeptGuard;

/* Room for cb bytes with some to spare, so that a source growing by a few lines between two
 * compilations still fits the kept buffer. */
size_t cbRoomFor(size_t cb)
{
    const size_t cbSpare = cb / 8;
    return cb + (cbSpare < 4096 ? 4096 : cbSpare);
}

} // namespace

STKeptBuffer TakeSourceBuffer(EKeptSourceBuffer eUse, size_t cb)
{
    STKeptBuffer &kept = tstKept.aKept[eUse];
    if (kept.pv && kept.cbCapacity >= cb) {
        STKeptBuffer lent = kept;
        kept = STKeptBuffer{nullptr, 0};
        TakeUnpoisoned(lent.pv, lent.cbCapacity);
        return lent;
    }
    const size_t cbRoom = cbRoomFor(cb);
    void *pv = std::malloc(cbRoom);
    return pv ? STKeptBuffer{pv, cbRoom} : STKeptBuffer{nullptr, 0};
}

void GiveBackSourceBuffer(EKeptSourceBuffer eUse, STKeptBuffer buffer)
{
    if (!buffer.pv)
        return;
    STKeptBuffer &kept = tstKept.aKept[eUse];
    if (tstKept.bEnded || buffer.cbCapacity > KEPT_BUFFER_BYTES || kept.cbCapacity >= buffer.cbCapacity) {
        std::free(buffer.pv);
        return;
    }
    (void)&tstKeptGuard; /* made on its first use in the thread */
    if (kept.pv) {
        TakeUnpoisoned(kept.pv, kept.cbCapacity);
        std::free(kept.pv);
    }
    kept = buffer;
    KeepPoisoned(kept.pv, kept.cbCapacity);
}

size_t ReleaseKeptSourceBuffers()
{
    size_t n = 0;
    for (STKeptBuffer &kept : tstKept.aKept) {
        if (!kept.pv)
            continue;
        TakeUnpoisoned(kept.pv, kept.cbCapacity);
        std::free(kept.pv);
        kept = STKeptBuffer{nullptr, 0};
        n++;
    }
    return n;
}
