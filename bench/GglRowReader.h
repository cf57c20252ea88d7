/*
 * What the online component's read benchmarks share: the stand-in machine bound as a driver
 * binds it, the component's property and array rows found by member number as the machine's
 * property entry finds them, views' items as machine objects, and a python3 peer run on the
 * same input text.
 */
#ifndef KP_BENCH_GGLROWREADER_H
#define KP_BENCH_GGLROWREADER_H

#include "GglTypeNames.h"
#include "GglTypeRegistry.h"
#include "VmServices.h"
#include "kpvmctl.h"
#include "kpvmlang.h"
#include "vmarrayview.h"
#include "vmcall.h"
#include "vmcomponent.h"
#include "vmlangobject.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace gglbench {

inline std::u16string Widen(const std::string &ascii)
{
    std::u16string text(ascii.size(), u'\0');
    for (size_t i = 0; i < ascii.size(); ++i)
        text[i] = char16_t(static_cast<unsigned char>(ascii[i]));
    return text;
}

/* The component's types, gathered once as the machine gathers them when it reads the
 * declarations; the property and array rows are then found by member number per read, as the
 * machine's property entry finds them. */
inline std::vector<const STTypeDefRow *> gTypes;

inline void GatherTypes()
{
    for (int n = 0; n < 128; ++n)
        if (const STTypeDefRow *pType = pGglTypeDef(n))
            gTypes.push_back(pType);
}

inline const STPropertyRow *PropertyRow(DWORD dwMember)
{
    for (const STTypeDefRow *pType : gTypes)
        for (DWORD i = 0; i < pType->nProperties; ++i)
            if (pType->pProperties[i].dwNumber == dwMember)
                return &pType->pProperties[i];
    return nullptr;
}

inline const STArrayPropertyRow *ArrayRow(DWORD dwMember)
{
    for (const STTypeDefRow *pType : gTypes)
        for (DWORD i = 0; i < pType->nArrays; ++i)
            if (pType->pArrays[i].dwNumber == dwMember)
                return &pType->pArrays[i];
    return nullptr;
}

struct STReader {
    VmCallFrame frame{};
    CXError error{&gstComponentDesc};

    INT_PTR Get(DWORD dwMember, void *pNative)
    {
        const STPropertyRow *pRow = PropertyRow(dwMember);
        return pRow && pRow->pfnGet ? pRow->pfnGet(pNative, &frame, &error) : 0;
    }
    IXVmArrayItems *View(DWORD dwMember, void *pNative)
    {
        const STArrayPropertyRow *pRow = ArrayRow(dwMember);
        return pRow && pRow->pfnAccessor
                   ? reinterpret_cast<IXVmArrayItems *>(pRow->pfnAccessor(pNative, &frame, &error))
                   : nullptr;
    }
};

/* Item n of a view as the machine's object: its native object, or null (the reference the
 * view handed out goes into *ppHeld, released by the caller). */
inline void *NativeAt(IXVmArrayItems *pView, int n, IXLangVmFacing **ppHeld)
{
    *ppHeld = nullptr;
    IXLangGeneric *pGeneric = pView->GetAt(n);
    if (!pGeneric)
        return nullptr;
    *ppHeld = pGeneric->QueryVmFacing();
    pGeneric->Release();
    return *ppHeld ? (*ppHeld)->NativeObject() : nullptr;
}

/* The machine loaded and its services given to the component's support, as the machine gives
 * them to a component it loads; false (with a message) when the machine did not load. */
inline bool bBindMachine(KpVmControl &vm, KpVmLangControl &lang)
{
    if (!vm.Load() || !lang.Bind(vm.hVM)) {
        std::fprintf(stderr, "kp180vm.dll did not load\n");
        return false;
    }
    SetStringAllocator(reinterpret_cast<IXStringAllocator *>(vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_STRING_ALLOCATOR, 0)));
    SetTextServices(reinterpret_cast<IXTextService *>(vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_TEXT, 0)));
    gpVmObjectFactory = reinterpret_cast<IXLibShop *>(vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
    gnVmLanguage = vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_LANGUAGE, 0);
    GatherTypes();
    return true;
}

/* Runs a python3 script on the input written to a file of its own (its path the script's one
 * argument) and answers the script's output, empty when it could not run. */
inline std::string RunPythonPeer(const char *pszScript, const std::string &input)
{
    char szPath[] = "/tmp/kpgglbenchXXXXXX";
    const int fd = mkstemp(szPath);
    if (fd < 0)
        return "";
    close(fd);
    std::ofstream(szPath, std::ios::binary) << input;
    setenv("KP_PEER", pszScript, 1);
    const std::string command = std::string("/usr/bin/python3 -c \"$KP_PEER\" ") + szPath;
    std::string output;
    if (FILE *pPipe = popen(command.c_str(), "r")) {
        char ach[256];
        size_t n;
        while ((n = std::fread(ach, 1, sizeof(ach), pPipe)) > 0)
            output.append(ach, n);
        pclose(pPipe);
    }
    std::remove(szPath);
    return output;
}

} // namespace gglbench

#endif /* KP_BENCH_GGLROWREADER_H */
