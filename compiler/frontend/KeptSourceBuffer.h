/*
 * Per-thread buffers for a compilation's copy of its source (the scanner's UTF-8 text) and of
 * the code it hands out (the result's bytes, given back through the request's FreeResult), kept
 * from one compilation to the next.
 *
 * A large routine's source and code are megabytes: allocated and freed on every compilation,
 * each copy came from fresh pages (or the top of the heap) and its free made the heap merge
 * every small free block it held, a cost of the same order as copying the bytes.  A buffer
 * given back is kept by its thread instead (one per use, at most KEPT_BUFFER_BYTES each,
 * poisoned for the address sanitizer while kept) and lent again to the next compilation that
 * fits in it.  A buffer taken while the kept one is lent (a nested compilation, a result still
 * held) is a plain heap block, and either kind may be given back on any thread: each is then
 * kept or freed there.
 */
#ifndef KP_COMPILER_KEPTSOURCEBUFFER_H
#define KP_COMPILER_KEPTSOURCEBUFFER_H

#include <cstddef>

enum EKeptSourceBuffer { KEPT_SOURCE_UTF8, KEPT_RESULT_CODE, KEPT_SOURCE_USES };

/* A lent buffer: its bytes (null when the heap refused) and the room it really has. */
struct STKeptBuffer {
    void *pv;
    size_t cbCapacity;
};

enum : size_t { KEPT_BUFFER_BYTES = size_t(32) << 20 };

/* A buffer of at least cb bytes for the use: the thread's kept one when it is free and large
 * enough, else a new heap block. */
STKeptBuffer TakeSourceBuffer(EKeptSourceBuffer eUse, size_t cb);
/* Gives the buffer back: kept for the use when the thread keeps none larger and it is within
 * the bound, else freed.  A null buffer is ignored. */
void GiveBackSourceBuffer(EKeptSourceBuffer eUse, STKeptBuffer buffer);
/* Frees the calling thread's kept buffers (tests); answers how many there were. */
size_t ReleaseKeptSourceBuffers();

#endif /* KP_COMPILER_KEPTSOURCEBUFFER_H */
