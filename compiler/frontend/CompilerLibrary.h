/*
 * The compiler library's start and end, its component description and its message lookup.
 *
 * The exported entries of kp180cpl (CompilerExports.cpp) are one-line forwards to the routines
 * declared here, so that the unit tests, which link the compiler without the library, start and
 * end it exactly as the machine does.  Start binds the protocol, then makes the code buffers
 * and the block pool; a failed allocation leaves its global null and every user checks (a
 * compile then answers 0).  A second start changes nothing; an end without a start does
 * nothing, so the machine may call both the exported entries and the DLL entry.
 */
#ifndef KP_COMPILER_COMPILERLIBRARY_H
#define KP_COMPILER_COMPILERLIBRARY_H

#include "ComponentDesc.h"

extern const STComponentDesc gstComponentDesc;

BOOL bInitCompilerLibrary(HMODULE hModule);
void TermCompilerLibrary();
bool bCompilerLibraryStarted();

/* pQueryProxy of the compiler: the service object (11, 15), the lookup object (100). */
void *pQueryCompilerProxy(int nId);

#endif /* KP_COMPILER_COMPILERLIBRARY_H */
