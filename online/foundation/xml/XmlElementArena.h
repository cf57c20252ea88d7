/*
 * The storage of the element objects a load makes.  Loading a feed makes tens of thousands of
 * small elements in document order and releasing it frees them all again; from the heap that
 * is a malloc and a free each, and the heap sorts and merges the freed blocks on the way (a
 * third of a photo feed's load and release went there).  While a load runs on a thread
 * (CXXmlArenaScope, taken by every complex element's Load: the outermost one counts), the
 * elements it makes are carved in turn from blocks of that load; outside a load, an element
 * comes from the heap as before.
 *
 * Lifetimes stay the elements' own: a program may keep any element past its feed.  A block
 * counts the elements carved from it that are still alive, plus one while its load still
 * carves from it, and goes back to the heap when that count falls to zero: an element kept
 * alone keeps its block (at most 64 KB; a load's first blocks are smaller), nothing else.
 * The space of a released element is not reused before its whole block goes; under the address
 * sanitizer it is poisoned at once, so a use after release is still reported.
 */
#ifndef KP_ONLINE_XMLELEMENTARENA_H
#define KP_ONLINE_XMLELEMENTARENA_H

#include <cstddef>

/* Marks the running thread as loading for its lifetime (nested scopes do nothing more). */
class CXXmlArenaScope {
public:
    CXXmlArenaScope();
    ~CXXmlArenaScope();
    CXXmlArenaScope(const CXXmlArenaScope &) = delete;
    CXXmlArenaScope &operator=(const CXXmlArenaScope &) = delete;
};

/* Storage for one element of cb bytes (16-byte aligned), from the running load's block or
 * the heap; null when memory runs out. */
void *XmlElementAllocate(size_t cb) noexcept;
/* Gives back what XmlElementAllocate gave (null does nothing). */
void XmlElementFree(void *pv) noexcept;
/* The count of load blocks not yet given back (all threads): for tests. */
size_t XmlArenaBlocksHeld() noexcept;

#endif /* KP_ONLINE_XMLELEMENTARENA_H */
