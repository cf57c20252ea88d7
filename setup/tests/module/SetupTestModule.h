/*
 * The setup test module: a device library built on the setup library's support units as
 * KP180MSI.dll is (its DllMain runs the setup library's process events, its Execution is the
 * component glue), with a few entries that run the support library's text routines from inside
 * the module, so that a test sees which text service answers them there.  Shared by the module
 * and its tests.
 */
#ifndef KP_SETUP_TESTMODULE_H
#define KP_SETUP_TESTMODULE_H

#include "windows.h"

/* nMapString of the module's support library; answers its result. */
typedef int (*PFN_SETUPTEST_MAPSTRING)(DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc);
/* nCompareNoCase (flags 3 through the service) of two texts. */
typedef int (*PFN_SETUPTEST_COMPARENOCASE)(const WCHAR *a, const WCHAR *b);
/* nVmCompareStringsEx of two 8-bit texts. */
typedef int (*PFN_SETUPTEST_COMPAREEX)(const char *a, const char *b, DWORD dwFlags);
/* The text service the module's support library holds, and the module's collation object. */
typedef void *(*PFN_SETUPTEST_GETSERVICE)();

/* Shared texts kept by the module in a few numbered places: KpSetupTest_HoldText sets place i to
 * a text (null releases it), KpSetupTest_AppendText appends to it; both answer the shared-string
 * code.  KpSetupTest_OwnTextBlocks answers the blocks the library's own allocator holds. */
typedef int (*PFN_SETUPTEST_HOLDTEXT)(int i, const WCHAR *pszText);
typedef long (*PFN_SETUPTEST_OWNBLOCKS)();

#endif /* KP_SETUP_TESTMODULE_H */
