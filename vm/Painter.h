/*
 * The machine's painter "MainPnt" (see vmpaint.h for the interfaces and kpvmpaint.h for the
 * controls): created by the object factory for class 47, module 61; it draws into the 32-bit
 * DIB section selected into a device context, through coredll's text renderer.
 */
#ifndef KP_VM_PAINTER_H
#define KP_VM_PAINTER_H

#include "kpvmpaint.h"

#include <initializer_list>

/* A new painter, or null when the tests made creation fail or the heap refuses. */
IXPainter *NewVmPainter();

/* Face list, injected failures and the log back to their defaults (KpVm_Reset). */
void ResetVmPainter();
/* The painter's log alone (KpVm_ClearLogs). */
void ClearVmPaintLog();
/* One call into the painter's log (kpvmpaint.h says what each object and slot records). */
void LogVmPaintCall(int nObject, int nSlot, INT_PTR nAnswer, std::initializer_list<INT_PTR> args,
                    LPCWSTR pszText = nullptr);

#endif /* KP_VM_PAINTER_H */
