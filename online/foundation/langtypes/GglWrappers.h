/*
 * The handlers of the component's functions.  Every handled overload row points to its own
 * instance of one of two templates (connection form, free form); the instance's number selects
 * the row's entry in gastGglHandlerSpecs, and the shared runner does the rest: read the
 * parameters by their codes, add the defaults, call the operations entry, hand the result over.
 */
#ifndef KP_ONLINE_GGLWRAPPERS_H
#define KP_ONLINE_GGLWRAPPERS_H

#include "GglFunctions.h"

INT_PTR nGglRunObjectHandler(const STGglHandlerSpec &handler, void *pObject, void *const *ppArguments,
                             VmCallFrame *pFrame, void *pError);
INT_PTR nGglRunFreeHandler(const STGglHandlerSpec &handler, VmFunctionContext *pContext, void *pService,
                           void *const *ppArguments);

template <int Row>
INT_PTR nGglObjectHandler(void *pObject, void *const *ppArguments, VmCallFrame *pFrame, void *pError)
{
    return nGglRunObjectHandler(gastGglHandlerSpecs[Row], pObject, ppArguments, pFrame, pError);
}

template <int Row>
INT_PTR nGglFreeHandler(VmFunctionContext *pContext, void *pService, void *const *ppArguments)
{
    return nGglRunFreeHandler(gastGglHandlerSpecs[Row], pContext, pService, ppArguments);
}

#endif /* KP_ONLINE_GGLWRAPPERS_H */
