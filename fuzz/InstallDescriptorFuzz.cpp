/*
 * Fuzz target: the install descriptor read from the tail of a setup library.  The input is laid
 * down as the library's file and loaded: its last 15 bytes as the payload size and the kind
 * marker, the payload before them as INI text, every key and count read.  Invariants: a load
 * never leaves a temporary copy of the payload behind, the counts that were read stay within
 * the cap, and the install-directory macro never writes past its 260 characters.
 */
#include "FuzzCheck.h"
#include "FuzzDevice.h"
#include "InstallDescriptor.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

int TempFiles()
{
    int n = 0;
    DIR *d = opendir((kpfuzz::DeviceRoot() + "/Temp").c_str());
    if (!d)
        return -1;
    while (dirent *e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

void Expand(const CXInstallDescriptor &desc, const WCHAR *pszValue)
{
    WCHAR sz[INSTALL_TEXT_CHARS + 8];
    memset(sz, 0x5A, sizeof sz);
    memcpy(sz, pszValue, INSTALL_TEXT_CHARS * sizeof(WCHAR));
    sz[INSTALL_TEXT_CHARS - 1] = 0;
    ExpandInstallDirMacro(&desc, sz);
    for (int i = INSTALL_TEXT_CHARS; i < INSTALL_TEXT_CHARS + 8; i++)
        KP_FUZZ_CHECK(sz[i] == 0x5A5A);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mkdir((kpfuzz::DeviceRoot() + "/Temp").c_str(), 0700);
    kpfuzz::PutDeviceFile("lib.dll", data, size);
    CXInstallDescriptor desc;
    const BOOL bLoaded = bLoadInstallDescriptorFrom(&desc, u"\\lib.dll", u"\\Program Files\\<REPINST>");
    KP_FUZZ_CHECK(TempFiles() == 0);
    if (!bLoaded)
        return 0;
    KP_FUZZ_CHECK(desc.m_nButtonCount <= INSTALL_BUTTON_COUNT);
    KP_FUZZ_CHECK(desc.m_nProgramCount <= INSTALL_DESCRIPTOR_MAX_KEYS / 2);
    KP_FUZZ_CHECK(desc.GetEntryCount() <= INSTALL_DESCRIPTOR_MAX_KEYS / 3);
    for (int i = 0; i < desc.m_nButtonCount; i++)
        Expand(desc, desc.m_aszButtons[i]);
    for (int i = 0; i < desc.m_nProgramCount; i++)
        Expand(desc, desc.m_paszPrograms[i]);
    Expand(desc, desc.m_szDataDir);
    Expand(desc, desc.m_szAnalysisPath);
    return 0;
}
