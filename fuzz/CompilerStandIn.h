/*
 * The stand-in machine loaded in-process for whole compilations outside the unit tests (the
 * compile_source fuzz target, the compile benchmark): its string allocator, text service and
 * language become the compiler's services, as the machine's start of a component sets them.
 * The machine stays loaded for the process.
 */
#ifndef KP_FUZZ_COMPILERSTANDIN_H
#define KP_FUZZ_COMPILERSTANDIN_H

#include "VmServices.h"
#include "kpvmctl.h"

namespace kpfuzz {

/* The loaded machine, or null when kp180vm.dll could not be loaded. */
inline KpVmControl *LoadStandIn()
{
    static KpVmControl *pVm = [] {
        auto *p = new KpVmControl;
        if (!p->Load())
            return static_cast<KpVmControl *>(nullptr);
        auto service = [p](int n) { return p->Execution(EXECUTION_GET_SERVICE, n, 0); };
        SetStringAllocator(reinterpret_cast<IXStringAllocator *>(service(VMSERVICE_STRING_ALLOCATOR)));
        SetTextServices(reinterpret_cast<IXTextService *>(service(VMSERVICE_TEXT)));
        gpVmObjectFactory = reinterpret_cast<IXLibShop *>(service(VMSERVICE_OBJECT_FACTORY));
        gnVmLanguage = service(VMSERVICE_LANGUAGE);
        return p;
    }();
    return pVm;
}

} // namespace kpfuzz

#endif /* KP_FUZZ_COMPILERSTANDIN_H */
