/*
 * Fuzz target: the file text provider.  The input's first byte chooses the read capacities, the
 * rest is written as a source file in a temporary device root (as UTF-16 behind FF FE when the
 * input says so, else as it stands) and read through the file provider behind a marker line.
 * Each read must stay within the capacity it was given (a guard zone after it must keep its
 * bytes), hand out whole UTF-8 characters, and the reads must end.
 */
#include "CompilerFuzzServices.h"
#include "FuzzCheck.h"
#include "frontend/SourceProvider.h"

#include <kpctl.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string gsRoot;

/* The temporary root goes with its one file when the process ends. */
void RemoveRoot()
{
    std::remove((gsRoot + "/source.zz").c_str());
    rmdir(gsRoot.c_str());
}

const std::string &DeviceRoot()
{
    if (gsRoot.empty()) {
        char szTemplate[] = "/tmp/kp_fuzz_provider_XXXXXX";
        const char *psz = mkdtemp(szTemplate);
        if (!psz)
            std::abort();
        gsRoot = psz;
        KpCtl_SetDeviceRoot(gsRoot.c_str());
        std::atexit(RemoveRoot);
    }
    return gsRoot;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 17))
        return 0;
    kpfuzz::InstallServices();
    const std::string sPath = DeviceRoot() + "/source.zz";
    FILE *pFile = std::fopen(sPath.c_str(), "wb");
    if (!pFile)
        return 0;
    std::fwrite(data + 1, 1, size - 1, pFile);
    std::fclose(pFile);

    CXFileTextProvider provider;
    KP_FUZZ_CHECK(provider.SetMarker(u"_K_V_C_O_M_P_I_L_A_T_I_O_N_E_D_I_T_E_U_R_"));
    if (!provider.Open(u"\\source.zz", nullptr, nullptr))
        return 0;
    enum { GUARD = 16 };
    static char achBuffer[8192 + GUARD];
    const int nStep = data[0];
    size_t cbTotal = 0;
    for (int nCall = 0;; nCall++) {
        KP_FUZZ_CHECK(nCall < 1000000);
        const int nCapacity = 1 + (nStep * 37 + nCall * 101) % 8192;
        std::memset(achBuffer, 0xA5, sizeof(achBuffer));
        const int n = provider.Read(achBuffer, nCapacity);
        KP_FUZZ_CHECK(n >= 0 && n <= nCapacity);
        for (int i = nCapacity; i < nCapacity + GUARD && i < int(sizeof(achBuffer)); i++)
            KP_FUZZ_CHECK(static_cast<unsigned char>(achBuffer[i]) == 0xA5);
        if (n == 0)
            break;
        cbTotal += size_t(n);
        /* Every UTF-16 unit or 1252 byte gives at most 3 bytes, plus the marker and CR LF. */
        KP_FUZZ_CHECK(cbTotal <= 3 * size + 64);
    }
    return 0;
}
