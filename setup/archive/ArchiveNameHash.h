/*
 * The hash of an entry name ignoring case, for the archive's two name indexes.  A sum of the
 * code units puts names such as "dir\f0001.bin" and "dir\f0010.bin" in one bucket, so an
 * archive of many similar names would make every lookup walk a long chain; the same
 * upper-cased text is hashed instead with FNV-1a, which finds the same records.
 */
#ifndef KP_SETUP_ARCHIVENAMEHASH_H
#define KP_SETUP_ARCHIVENAMEHASH_H

#include <kpcrt.h>
#include <windows.h>

inline DWORD nHashArchiveNameNoCase(const WCHAR *psz)
{
    DWORD h = 2166136261u;
    for (; psz != nullptr && *psz != 0; ++psz) {
        const WCHAR c = towupper(*psz);
        h = (h ^ (c & 0xFF)) * 16777619u;
        h = (h ^ (c >> 8)) * 16777619u;
    }
    return h;
}

inline DWORD nHashArchiveName(const WCHAR *psz)
{
    DWORD h = 2166136261u;
    for (; psz != nullptr && *psz != 0; ++psz) {
        h = (h ^ (*psz & 0xFF)) * 16777619u;
        h = (h ^ (*psz >> 8)) * 16777619u;
    }
    return h;
}

#endif /* KP_SETUP_ARCHIVENAMEHASH_H */
