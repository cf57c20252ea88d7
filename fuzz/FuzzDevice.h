/*
 * A scratch device root for the fuzz targets that read files: created once per process under
 * the system's temporary directory and made the device root, so that every input is written,
 * read and damaged there and never touches the build's device image.  PutDeviceFile writes an
 * input under a device name by a fresh file and a rename, so that a reader that keys on the
 * file's identity (the registry) sees a new file each time.
 */
#ifndef KP_FUZZDEVICE_H
#define KP_FUZZDEVICE_H

#include <kpctl.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kpfuzz {

inline int RemoveEntry(const char *pszPath, const struct stat *, int, struct FTW *)
{
    return remove(pszPath);
}

inline std::string &RootPath()
{
    static std::string s_root;
    return s_root;
}

inline const std::string &DeviceRoot()
{
    std::string &root = RootPath();
    if (root.empty()) {
        char szTemplate[] = "/tmp/kp_fuzz_root_XXXXXX";
        const char *psz = mkdtemp(szTemplate);
        if (psz == nullptr || !KpCtl_SetDeviceRoot(psz))
            std::abort();
        mkdir((std::string(psz) + "/Windows").c_str(), 0755);
        root = psz;
        std::atexit([] { nftw(RootPath().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); });
    }
    return root;
}

/* Writes bytes as the host file of a device path relative to the root ("Windows/x.ini"). */
inline bool PutDeviceFile(const std::string &relative, const void *pv, size_t cb)
{
    std::string path = DeviceRoot() + "/" + relative;
    std::string temp = path + ".new";
    FILE *pFile = std::fopen(temp.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    bool fOk = std::fwrite(pv, 1, cb, pFile) == cb;
    fOk = std::fclose(pFile) == 0 && fOk;
    return fOk && std::rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace kpfuzz

#endif /* KP_FUZZDEVICE_H */
