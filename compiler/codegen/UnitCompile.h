/*
 * The compile driver's unit step: a compile-request session on the request's interfaces, the
 * unit compiler of the mode, and the session's end.  A unit that failed (see CodeBufferOps.h)
 * leaves its state for the driver, which then hands nothing out; when nothing reported explains
 * the failure, the session gives it its one message first (ReportUnitFailure).
 */
#ifndef KP_COMPILER_UNITCOMPILE_H
#define KP_COMPILER_UNITCOMPILE_H

#include "frontend/CompileDriver.h"

void CompileUnitTree(const STUnitCompile *pUnit);

#endif /* KP_COMPILER_UNITCOMPILE_H */
