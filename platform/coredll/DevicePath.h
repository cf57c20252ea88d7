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

} // namespace kp

#endif
