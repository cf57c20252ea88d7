/*
 * TextRoom: the kept length and the spare room of the owned text buffers (CXWideBuffer,
 * CXAnsiBuffer).
 *
 * A buffer is one pointer to a NUL-terminated text at the start of a heap block, with no header,
 * so that a text given away by Detach is freed with free() and a block from malloc can be
 * attached.  Measured and resized to the exact size at every change, a text built by appending
 * costs the square of its length or worse: a mail header of 10,000 addresses, a joined list, a
 * generated file.  So each block the buffers allocate ends with an eight-byte slot beyond the
 * text's NUL: the text's length and a check word made from the length and the block's address.
 * The slot sits where the heap says the block ends (malloc_usable_size), so it is found without
 * knowing the length.  Appending reads the end of the text from it and grows the block by half
 * when it is full: appends cost amortised constant time, and Length is constant time on a text
 * built so.
 *
 * A slot is believed only when its check word matches the block, the length leaves room for the
 * NUL before the slot and the character there is the NUL.  The length is written only where it
 * is known exactly (after an append or a measurement); every other change of length writes a
 * blank slot (a resize) or forgets it (a NUL written in place, room reserved for the caller's
 * own writing), and an attached block is measured once.  A block with no room for the slot
 * never passes the checks: every character before its slot is text, none of them the NUL.
 * Whoever writes through a buffer's raw pointer keeps the text's length, or goes through
 * Reserve, which forgets it.
 */
#ifndef KP_TEXTROOM_H
#define KP_TEXTROOM_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace textroom {

constexpr size_t kcbSlot = 8;
constexpr uint32_t kuBlank = 0xFFFFFFFFu; /* a length no text has: a slot that says nothing */

inline size_t cbUsable(const void *p) { return malloc_usable_size(const_cast<void *>(p)); }

inline uint32_t uCheckWord(const void *p, uint32_t n)
{
    uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) ^ (static_cast<uint64_t>(n) << 29) ^ 0x9E3779B97F4A7C15ull;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
}

/* The bytes a text of cch characters needs with its NUL and its slot. */
template <class C> size_t cbFor(size_t cch) { return (cch + 1) * sizeof(C) + kcbSlot; }

/* The length the slot of the block gives, or -1 when it gives none that can be believed. */
template <class C> int nKeptLength(const C *p)
{
    const size_t cb = cbUsable(p);
    if (cb < cbFor<C>(0))
        return -1;
    uint32_t aWords[2];
    memcpy(aWords, reinterpret_cast<const char *>(p) + cb - kcbSlot, sizeof aWords);
    const uint32_t n = aWords[0];
    if (n > static_cast<uint32_t>(INT_MAX) - 1 || cbFor<C>(n) > cb || aWords[1] != uCheckWord(p, n) || p[n] != 0)
        return -1;
    return static_cast<int>(n);
}

/* Writes the slot when the block has room for it beyond a text of n characters. */
template <class C> void WriteSlot(C *p, size_t n, uint32_t uLength)
{
    const size_t cb = cbUsable(p);
    if (cbFor<C>(n) > cb)
        return;
    const uint32_t aWords[2] = {uLength, uLength == kuBlank ? 0u : uCheckWord(p, uLength)};
    memcpy(reinterpret_cast<char *>(p) + cb - kcbSlot, aWords, sizeof aWords);
}

/* The text is exactly n characters long. */
template <class C> void KeepLength(C *p, int n)
{
    if (p && n >= 0)
        WriteSlot(p, static_cast<size_t>(n), static_cast<uint32_t>(n));
}

/* The block holds at most n characters and a NUL, of a length not known. */
template <class C> void BlankSlot(C *p, int n)
{
    if (p && n >= 0)
        WriteSlot(p, static_cast<size_t>(n), kuBlank);
}

/* A NUL may have been written inside the text: a believed slot lies beyond the old text, so it
 * can be blanked where it stands. */
template <class C> void ForgetLength(C *p)
{
    if (!p)
        return;
    const int n = nKeptLength(p);
    if (n >= 0)
        WriteSlot(p, static_cast<size_t>(n), kuBlank);
}

/* Room for cchNew characters, a NUL and the slot, growing by half at least so that a text built
 * by appending is copied a bounded number of times; the new block, or null (the old one kept)
 * when the heap refuses. */
template <class C> C *pGrow(C *p, int cchNew)
{
    const size_t cbNeed = cbFor<C>(static_cast<size_t>(cchNew));
    const size_t cbHave = p ? cbUsable(p) : 0;
    if (cbNeed <= cbHave)
        return p;
    const size_t cbWanted = cbHave + cbHave / 2 > cbNeed ? cbHave + cbHave / 2 : cbNeed;
    void *pNew = realloc(p, cbWanted);
    if (!pNew && cbWanted > cbNeed)
        pNew = realloc(p, cbNeed);
    return static_cast<C *>(pNew);
}

} // namespace textroom

#endif /* KP_TEXTROOM_H */
