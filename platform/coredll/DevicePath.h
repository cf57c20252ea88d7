/*
 * The device's file system lives under one host directory, the device root.  These helpers
 * turn a device path ("\Windows\win.ini", '/' accepted too) into the host path that stands for
 * it and back.  They are shared by everything in coredll that touches files (the loader now,
 * the file functions later), so that every caller gets the same rules: components are looked
 * up without case, ".." stops at the root, "." is dropped, and a symbolic link is never
 * followed (a path through one fails instead of leaving the root).
 */
#ifndef KP_COREDLL_DEVICEPATH_H
#define KP_COREDLL_DEVICEPATH_H

#include <windows.h>

#include <sys/types.h>

#include <string>

namespace kp {

/* The host directory of the device root, absolute, without a trailing slash ("" for "/"). */
std::string DeviceRootDir();

/* Splits a device path into its components after applying "." and ".." (clamped at the
 * root).  Relative paths are taken from the root: the device has no current directory. */
bool SplitDevicePath(const char16_t *pszDevice, std::u16string *pComponents, size_t cMax, size_t &cComponents);

/* Host path of a device path.  Existing components are replaced by their name on disk (exact
 * match first, then a case-blind match); components that do not exist are kept as given.
 * Fails with *pdwError (ERROR_PATH_NOT_FOUND or ERROR_FILE_NOT_FOUND for a symbolic link,
 * ERROR_INVALID_NAME for a name the device never allows, ERROR_INVALID_PARAMETER for a null
 * path).  May throw std::bad_alloc. */
bool HostPathFromDevice(const char16_t *pszDevice, std::string &host, DWORD *pdwError);

/* Device path ("\Windows\x.dll") of a host path that lies under the root; false otherwise. */
bool DevicePathFromHost(const std::string &host, std::u16string &device);

/* Case-blind equality of two names as the device's file system compares them: ASCII and
 * Latin-1 letters fold to lower case. */
bool NamesEqualNoCase(const std::u16string &a, const std::u16string &b);

/* A name folded as NamesEqualNoCase compares it: two names are equal without case exactly when
 * their folded forms are equal. */
std::u16string FoldedName(const std::u16string &name);

/* The on-disk name of an entry of the host directory dir ("" for "/") that matches component
 * without case, the first in reading order when several do; false when none does.  Answers
 * from a per-directory cache that follows every process's changes.  fdDir, when not -1, is a
 * descriptor the caller holds on that directory: the cache then tells which directory it is
 * from the descriptor instead of walking dir again.  May throw std::bad_alloc. */
bool FindNameNoCase(const std::string &dir, const std::u16string &component, std::string &name, int fdDir = -1);

/* Which directory a folder is: its device and inode. */
struct FolderIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
};

/* Whether the host directory dir, under the device root root, is a folder the cache vouches
 * for: spelled exactly as on disk, every level from the root a directory and no link, and no
 * folder removed, renamed or replaced on the way since the cache last looked (every process's
 * changes are heard, as for the names).  Its identity then.  Applies the changes queued so
 * far, so a path resolved in the same call may ask FindNameInKnownFolder without doing so
 * again.  May throw std::bad_alloc. */
bool IsKnownFolder(const std::string &root, const std::string &dir, FolderIdentity &identity);

/* Whether dir, a folder inside one that IsKnownFolder answered for in this same call, is a
 * known folder too; its identity and mode then (the mode follows every process's changes). */
bool IsKnownFolderWithin(const std::string &dir, FolderIdentity &identity, mode_t &mode);

/* Looks at dir, a host directory under root spelled as its components were given, level by
 * level, and makes it a known folder when it qualifies (nothing happens when it does not).
 * May throw std::bad_alloc. */
void RememberFolder(const std::string &root, const std::string &dir);

/* FindNameNoCase in a folder IsKnownFolder answered for in this same call. */
bool FindNameInKnownFolder(const std::string &dir, const FolderIdentity &identity, const std::u16string &component,
                           std::string &name);

} // namespace kp

#endif
