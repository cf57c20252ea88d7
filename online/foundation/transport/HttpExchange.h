/*
 * The online component's side of the framework "HTTP" object: taking over its failure into the
 * call's error.  The object itself comes from CreateHttpObject (GglComponentProxy.h).
 */
#ifndef KP_ONLINE_HTTPEXCHANGE_H
#define KP_ONLINE_HTTPEXCHANGE_H

#include "Error.h"
#include "vmhttp.h"

/* The object's last failure into the error: its state, its text as the message and its code
 * as the system code. */
void CopyHttpObjectError(IXHttpObject *pObject, CXError *pError);

#endif /* KP_ONLINE_HTTPEXCHANGE_H */
