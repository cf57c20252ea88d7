/*
 * Memory kept for reuse, marked off limits to the address sanitizer while it waits.
 *
 * Several allocators keep what was released for their next request instead of giving it back
 * to the heap (tree regions and text blocks, candidate lists and arrays, arena blocks): on this
 * kind of workload the heap's merging of freed blocks and the first touch of fresh pages cost
 * more than the work itself.  A block the heap would have freed is then still addressable, so a
 * stale pointer into it would read old data unnoticed; under the sanitizer the block is poisoned
 * while it is kept and unpoisoned when it is handed out again, so a use after release is still
 * reported.  Outside the sanitizer build both calls do nothing.
 */
#ifndef KP_KEPTMEMORY_H
#define KP_KEPTMEMORY_H

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

inline void KeepPoisoned(const volatile void *pv, size_t cb)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(pv, cb);
#else
    (void)pv;
    (void)cb;
#endif
}

inline void TakeUnpoisoned(const volatile void *pv, size_t cb)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(pv, cb);
#else
    (void)pv;
    (void)cb;
#endif
}

#endif
