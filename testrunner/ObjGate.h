/*
 * The "ObjGate" gate of the framework (class 18 of module 1): it says whether an element of the
 * program is open, and hears of the targets the runner opens.  It is made at its first use and
 * kept while uses are counted; each user binds it (one use more) and lets it go (one less), and
 * the last one releases it.
 *
 * At creation the factory is asked for module 1 (kept for its path), the gate is told this
 * component's file and version, and a gate that accepts and is at least 17.0.1.0 is bound to the
 * factory.  A gate older than that gives error 28567, one that refuses the component 28117 (state
 * 3, with the component's file, "kv180obj.dll", the two versions, both modules' paths and the
 * gate's answer); no gate at all is no error.  A gate that cannot be bound is released at once:
 * the steps that need it are skipped.
 */
#ifndef KP_TESTRUNNER_OBJGATE_H
#define KP_TESTRUNNER_OBJGATE_H

#include "vmtestfunctions.h"

class CXError;

enum : DWORD {
    ERR_GATE_REFUSED = 28117,
    ERR_GATE_TOO_OLD = 28567,
};
#define GATE_COMPONENT_FILE u"kp180test.dll"
#define GATE_COMPONENT_VERSION u"18.0.10.0"
#define GATE_MINIMUM_VERSION u"17.0.1.0"
#define GATE_MODULE_FILE u"kv180obj.dll"

/* One use more: the bound gate, or null (the error set when the gate answered). */
IXObjGate *BindObjGate(CXError *pError);
/* One use less; the last releases the gate. */
void ReleaseObjGate();
/* Uses counted now (tests). */
long ObjGateUses();

#endif /* KP_TESTRUNNER_OBJGATE_H */
