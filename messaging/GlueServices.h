/*
 * The component glue's service operations beyond those the support library binds at start:
 * services 6 and 11 asked of the machine on demand, the machine's module handle, the object
 * factory, attaching and detaching another component module, and the call that hands the
 * machine a record of four words.  Nothing in the messaging component uses them yet; the setup
 * library carries the same operations for its own use.
 */
#ifndef KP_MESSAGING_GLUESERVICES_H
#define KP_MESSAGING_GLUESERVICES_H

#include "vmapi.h"

enum : int { EXECUTION_RECORD_CALL = 3184 };

/* Execution(3053, n) through the machine's bound entry; 0 before binding. */
INT_PTR nGlueVmService(int nService);
INT_PTR nGlueVmService6();
INT_PTR nGlueVmService11();
/* The machine's module handle; null before binding. */
HMODULE GetGlueVmModule();
/* The factory: the one bound at start, else service 7 asked once and kept; null unbound. */
IXLibShop *GetGlueObjectFactory();
/* Starts another component module with a 20-byte start record {20, 0, 4, 0, 0}: its answer,
 * or 1 when it has no Execution. */
INT_PTR nGlueAttachModule(HMODULE hModule);
/* Stops it: its answer to 4875 with a null record, or 0 when it has no Execution. */
INT_PTR nGlueDetachModule(HMODULE hModule);
/* Execution(3184, record) of four caller words through the machine's entry; 0 unbound. */
INT_PTR nGlueRecordCall(DWORD dw1, DWORD dw2, DWORD dw3, DWORD dw4);

#endif /* KP_MESSAGING_GLUESERVICES_H */
