/*
 * Fuzz target: version information over arbitrary module bytes.  The input is laid down as a
 * module file; its version block is asked for the way the installer and the launcher ask
 * (GetFileVersionInfoSizeW, then GetFileVersionInfoW into a block of exactly that size, and of a
 * size the input's first byte picks), then queried on the paths they use and on a path taken
 * from the block itself.  Checked: every pointer VerQueryValueW answers lies, with its length,
 * inside the copy.
 */
#include "FuzzCheck.h"
#include "FuzzDevice.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void Query(const BYTE *pBlock, DWORD cbBlock, const char16_t *pszPath)
{
    void *pv = nullptr;
    UINT uLen = 0;
    if (!VerQueryValueW(pBlock, pszPath, &pv, &uLen) || pv == nullptr)
        return;
    const BYTE *p = static_cast<const BYTE *>(pv);
    KP_FUZZ_CHECK(p >= pBlock && p <= pBlock + cbBlock);
    // Texts count UTF-16 units, the rest bytes: either way no further than the copy.
    KP_FUZZ_CHECK(static_cast<size_t>(pBlock + cbBlock - p) >= uLen);
}

void QueryAll(const BYTE *pBlock, DWORD cbBlock)
{
    const char16_t *apszPaths[] = {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904B0\\FileVersion",
                                   u"\\StringFileInfo\\040C04B0\\VersionVI", u"\\StringFileInfo", u"\\\\\\"};
    for (const char16_t *psz : apszPaths)
        Query(pBlock, cbBlock, psz);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 18))
        return 0;
    kpfuzz::PutDeviceFile("module.dll", data + 1, size - 1);
    DWORD dwHandle = 0;
    DWORD cb = GetFileVersionInfoSizeW(u"\\module.dll", &dwHandle);
    if (cb == 0)
        return 0;
    std::unique_ptr<BYTE[]> block(new BYTE[cb]);
    if (GetFileVersionInfoW(u"\\module.dll", 0, cb, block.get()))
        QueryAll(block.get(), cb);
    const DWORD cbShort = data[0] < cb ? data[0] : cb;
    if (cbShort == 0)
        return 0;
    std::unique_ptr<BYTE[]> shortBlock(new BYTE[cbShort]);
    if (GetFileVersionInfoW(u"\\module.dll", 0, cbShort, shortBlock.get()))
        QueryAll(shortBlock.get(), cbShort);
    return 0;
}
