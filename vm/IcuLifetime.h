/*
 * Keeps the ICU libraries in the process once the machine has used them.
 *
 * ICU builds process-wide caches (collation data, normalisers, locale data) on first use and
 * frees them only in u_cleanup, which must not run while anyone else in the process uses ICU
 * (COREDLL does).  When the machine is freed, the host loader would unmap an ICU library that
 * nothing else holds, cache and all, which leaks the cache and breaks the next load.  Pinning
 * the libraries for the life of the process keeps the caches valid and reachable.
 */
#ifndef KP_VM_ICULIFETIME_H
#define KP_VM_ICULIFETIME_H

void PinIcuLibraries();

#endif /* KP_VM_ICULIFETIME_H */
