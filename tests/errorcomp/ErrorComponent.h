/*
 * The error test component: a library built on the support library as a real component is,
 * with its own error table, a packed message block compiled from ErrorComponentMessages.txt,
 * and a small description of language elements, so that tests can drive CommandeComposante,
 * pQueryProxy(PROXY_COMPONENT) and InfoComposante through the stand-in virtual machine.  This
 * header is shared by the component and its tests.
 */
#ifndef KP_ERRORCOMPONENT_H
#define KP_ERRORCOMPONENT_H

#include "vmcomponent.h"

enum : DWORD {
    ERRCOMP_NUMBER = 91,
    ERRCOMP_ERR_NOT_FOUND = 910001,  /* message 4000 "... %1 ...", kind 3 */
    ERRCOMP_ERR_BUSY = 910002,       /* message 4001, kind 2 */
    ERRCOMP_ERR_UNDEFINED = 910999,  /* no definition row */
    ERRCOMP_FUNCTIONS = 2,
    ERRCOMP_CONSTANTS = 2,
    ERRCOMP_TYPES = 1,
    ERRCOMP_DESCRIPTION_SIZE = 48,
};

/* Test entries: raise an error through a component proxy and read back its state, message and
 * details; forward to the proxy's InfoComposante operation; release the proxy. */
typedef DWORD (*PFN_ERRCOMP_PROXYRAISE)(void *pProxy, DWORD dwErrorId, const WCHAR *pszInsert, WCHAR *pszMessage,
                                        DWORD cchMessage, WCHAR *pszDetails, DWORD cchDetails);
typedef INT_PTR (*PFN_ERRCOMP_PROXYINFO)(void *pProxy, unsigned uSelector, int nIndex);
typedef LONG (*PFN_ERRCOMP_PROXYRELEASE)(void *pProxy);
typedef void (*PFN_DECLAREPROXY)(void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond);

#endif /* KP_ERRORCOMPONENT_H */
