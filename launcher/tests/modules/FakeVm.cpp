/*
 * A scripted virtual machine for the launcher's in-process tests: it exports the launcher's
 * VR_ entries (or, by build variant, only some of them), records every argument it is handed in
 * a text log, answers what the test told it to, and calls the end-of-initialisation callback
 * at once.  The test loads the same file before the launcher does, so the log outlives the
 * launcher's FreeLibrary and can be read afterwards through FakeVm_GetLog.
 *
 * Variants (compile definitions): KPT_VM_NO_EXECUTION leaves out Execution, KPT_VM_NO_RUN both
 * run entries, KPT_VM_PARTIAL everything but Execution, VR_Run_Res_W, VR_ListeDLL_W,
 * VR_ListeKVL_W and VR_DonneKVL_W.
 */
#include "vmlauncher.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::u16string gLog;
BOOL gbListeDll = TRUE;
BOOL gbListeKvl = TRUE;
BOOL gbDonneKvl = TRUE;
BOOL gbRun = TRUE;
INT gnExitCode = 3;

void Log(const std::u16string &line) { gLog += line + u"\n"; }

std::u16string Text(const WCHAR *psz) { return psz ? u"\"" + std::u16string(psz) + u"\"" : u"null"; }

/* The object factory: it makes nothing, so a launcher that asks it for an object (the splash
 * window's image object) gets null and goes on without. */
class CXFakeFactory final : public IXLibShop {
public:
    void Slot1() override {}
    void Slot2() override {}
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    void Slot6() override {}
    void Slot7() override {}
    void *CreateObject(DWORD, DWORD, const WCHAR *, void *) override { return nullptr; }
    void Slot9() override {}
    void Slot10() override {}
    void Slot11() override {}
    HMODULE GetModule(DWORD, void *) override { return nullptr; }
    void Slot13() override {}
    void *CreateObjectEx(DWORD, DWORD, DWORD, DWORD, const WCHAR *pszName, DWORD, void *) override
    {
        Log(u"Factory CreateObjectEx " + Text(pszName));
        return nullptr;
    }
};
CXFakeFactory gFactory;

std::u16string Number(long long n)
{
    char sz[32];
    snprintf(sz, sizeof sz, "%lld", n);
    return std::u16string(sz, sz + strlen(sz));
}

/* A block as "null", or its size and its bytes in hexadecimal (at most the first 32). */
std::u16string Block(const STVmByteBlock *p)
{
    if (!p)
        return u"null";
    std::u16string s = Number(p->cbBytes) + u":";
    for (DWORD i = 0; i < p->cbBytes && i < 32; ++i) {
        char sz[4];
        snprintf(sz, sizeof sz, "%02x", p->pBytes[i]);
        s += std::u16string(sz, sz + 2);
    }
    return s;
}

} // namespace

KP_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

/* ---- Test control ------------------------------------------------------------------------------ */

KP_EXPORT void FakeVm_SetAnswers(BOOL bListeDll, BOOL bListeKvl, BOOL bDonneKvl, BOOL bRun, INT nExitCode)
{
    gbListeDll = bListeDll;
    gbListeKvl = bListeKvl;
    gbDonneKvl = bDonneKvl;
    gbRun = bRun;
    gnExitCode = nExitCode;
}

/* The log copied (terminated, cut to the buffer); answers its full length. */
KP_EXPORT size_t FakeVm_GetLog(WCHAR *pBuffer, size_t cch)
{
    size_t n = gLog.size() < cch ? gLog.size() : cch - 1;
    gLog.copy(pBuffer, n);
    pBuffer[n] = 0;
    return gLog.size();
}

KP_EXPORT void *FakeVm_Factory() { return &gFactory; }

/* ---- The machine ------------------------------------------------------------------------------- */

#ifndef KPT_VM_NO_EXECUTION
KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q)
{
    Log(u"Execution " + Number(nCode));
    return 0;
}
#endif

#ifndef KPT_VM_NO_RUN
KP_EXPORT BOOL VR_Run_Res_W(DWORD dwMode, LPCWSTR pszProject, LPCWSTR pszCommandLine, INT *pnExitCode)
{
    Log(u"RunRes mode=" + Number(dwMode) + u" project=" + Text(pszProject) + u" cmd=" + Text(pszCommandLine));
    *pnExitCode = gnExitCode;
    return gbRun;
}
#endif

KP_EXPORT BOOL VR_ListeDLL_W(const STVmByteBlock *pList, LPCWSTR pszDir)
{
    Log(u"ListeDLL list=" + Block(pList) + u" dir=" + Text(pszDir));
    return gbListeDll;
}

KP_EXPORT BOOL VR_ListeKVL_W(const STVmByteBlock *pBlob, LPCWSTR pszDir)
{
    Log(u"ListeKVL blob=" + Block(pBlob) + u" dir=" + Text(pszDir));
    return gbListeKvl;
}

KP_EXPORT BOOL VR_DonneKVL_W(LPCWSTR pszPath, ULONGLONG qwOffset)
{
    Log(u"DonneKVL path=" + Text(pszPath) + u" offset=" + Number(static_cast<long long>(qwOffset)));
    return gbDonneKvl;
}

#ifndef KPT_VM_PARTIAL
#ifndef KPT_VM_NO_RUN
KP_EXPORT BOOL VR_Run_Res_Cmd_W(DWORD dwMode, LPCWSTR pszProject, const STVmRunCommand *pRun, INT *pnExitCode)
{
    Log(u"RunResCmd mode=" + Number(dwMode) + u" project=" + Text(pszProject) + u" cmd=" + Text(pRun->pszCommandLine) +
        u" " + Number(pRun->nMinusOne) + u" " + Number(pRun->dwZero));
    *pnExitCode = gnExitCode;
    return gbRun;
}
#endif

KP_EXPORT INT_PTR VR_DonneREP_W(LPCWSTR pszPaths)
{
    Log(u"DonneREP " + Text(pszPaths));
    return 1;
}

KP_EXPORT void VR_DonneFinInit(PFN_VM_INIT_DONE pfnCallback, void *pApplication)
{
    Log(u"DonneFinInit");
    pfnCallback(pApplication, 0);
}

KP_EXPORT INT_PTR VR_SetParam(DWORD dwCode, DWORD dwValue)
{
    Log(u"SetParam " + Number(dwCode) + u" " + Number(dwValue));
    return dwCode == VMPARAM_OBJECT_FACTORY ? reinterpret_cast<INT_PTR>(static_cast<IXLibShop *>(&gFactory)) : 0;
}

#define KPT_UNCALLED(name)                                                                                             \
    KP_EXPORT INT_PTR name()                                                                                           \
    {                                                                                                                  \
        Log(u"" #name);                                                                                                \
        return 0;                                                                                                      \
    }
KPT_UNCALLED(VR_Run_Service_W)
KPT_UNCALLED(VR_Run_Service_Cmd_W)
KPT_UNCALLED(VR_Term_Service)
KPT_UNCALLED(VR_TestEx_W)
KPT_UNCALLED(VR_CheminDLL_W)
KPT_UNCALLED(VR_DonneQRM_W)
KPT_UNCALLED(VR_InitGoRequete)
#endif
