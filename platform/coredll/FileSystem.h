/*
 * What coredll's file functions share: the one errno-to-Win32 table, the resolution of a device
 * path to the host object it names (with the device's limits: MAX_PATH, no symbolic link
 * followed), the open-file objects behind file handles and the share-mode check between them,
 * and the conversions between host times and FILETIME.
 */
#ifndef KP_COREDLL_FILESYSTEM_H
#define KP_COREDLL_FILESYSTEM_H

#include "DevicePath.h"
#include "HandleTable.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <mutex>
#include <string>

namespace kp {

/* The Win32 code for an errno value of a file operation. */
DWORD Win32ErrorFromErrno(int nErrno);

/* A device path resolved to the host.  `host` is the host path (the on-disk names of the
 * components that exist); `exists` tells whether the object itself exists, `st` its lstat data
 * then; `isLink` when it is a symbolic link (never followed: it is an object of its own). */
struct ResolvedPath {
    std::string host;
    std::string parent; // host directory that holds it
    std::string leaf;   // its host name (on-disk case when it exists, else as given)
    std::string given;  // the last component as the caller spelled it
    bool exists = false;
    bool isLink = false;
    struct stat st {};
};

/* What the caller expects of the last component.  The answer is the same either way; only the
 * order of the questions differs: a name that usually exists is looked for exactly first (one
 * system call when it is there), a name that usually does not (a file or folder about to be
 * made) is asked of the folder's cached names first, which tell that it is absent without a
 * call to the file system. */
enum class LeafExpected {
    Present,
    Absent,
    /* Present, and the caller reads only the kind and mode of the object (an attribute query):
     * a folder the name cache vouches for answers without a call to the file system, and `st`
     * then holds its mode, device and inode only. */
    AttributesOnly,
};

/* The parent folder of a resolved path, kept open so that a second path of the same call in
 * the same folder (a move's destination) is resolved without walking to it again. */
struct KeptParent {
    KeptParent() = default;
    ~KeptParent();
    KeptParent(const KeptParent &) = delete;
    KeptParent &operator=(const KeptParent &) = delete;

    std::u16string components; // the folder's device components, each followed by '\\'
    std::string host;
    int fd = -1;
    bool fKnown = false; // no descriptor: a folder the name cache vouched for in this call
    FolderIdentity identity;
};

/* Resolves a device path.  Fails with ERROR_INVALID_PARAMETER (null), ERROR_PATH_NOT_FOUND
 * (empty, a missing or non-directory parent, a link on the way), ERROR_FILENAME_EXCED_RANGE
 * (MAX_PATH characters or more), ERROR_INVALID_NAME (a component holding a character no file
 * name may hold, see PathHasInvalidName).  The root itself resolves with an empty leaf.  With
 * pKeep, the parent folder is kept there and taken from there when the next path's parent has
 * the same components.  Throws only std::bad_alloc. */
bool ResolveDevicePath(const char16_t *pszPath, ResolvedPath &out, DWORD &dwError,
                       LeafExpected expected = LeafExpected::Present, KeptParent *pKeep = nullptr);

/* Read-only as the stand-in keeps it: the owner's write bit is clear. */
inline bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

/* Attributes of an object from its lstat data (a symbolic link is an ordinary file). */
DWORD AttributesFromStat(const struct stat &st);

/* An open file or directory behind a handle. */
class FileObject : public KernelObject {
public:
    FileObject() : KernelObject(HandleKind::File) {}
    ~FileObject() override;
    int fd = -1;
    DWORD access = 0;
    DWORD share = 0;
    bool isDirectory = false;

    /* The object's identity (device and inode), known at the open when the open looked at it.
     * A file just created new is known to be no other handle's object then, and its identity
     * is asked of the descriptor the first time another open or a move compares with it:
     * an open descriptor keeps naming the same object, so the answer is the same as at the
     * open, and a file written once and closed is never asked at all. */
    void SetIdentity(dev_t dev, ino_t ino);
    bool IsObject(dev_t dev, ino_t ino) const;

private:
    mutable std::once_flag m_identityOnce;
    mutable dev_t m_dev = 0;
    mutable ino_t m_ino = 0;
};

/* The share-mode check of a new open against the handles already open on the same object:
 * ERROR_SHARING_VIOLATION when either side refuses the other, else 0. */
DWORD ShareConflict(dev_t dev, ino_t ino, DWORD dwAccess, DWORD dwShare);

/* Whether any handle is open on the object: the device refuses to delete or move it then. */
bool AnyHandleOpen(dev_t dev, ino_t ino);

/* Files the device holds (HeldFiles.cpp): a hold by this process, counted, until it lets go;
 * and whether any of the user's processes holds the file at a host path, or the system does
 * (the registry file).  A held file is not written, truncated, moved or deleted: 32. */
bool HoldFile(const std::string &host);
void LetGoFile(const std::string &host);
bool IsFileHeld(const std::string &host);
/* Whether a file under a host folder is held: the folder cannot move while it is. */
bool IsAnyFileHeldUnder(const std::string &dir);

/* Whether a path holds '*' or '?', which no file name may hold. */
bool PathHasWildcard(const char16_t *pszPath);

/* Whether a character is one the device never allows in a file name: ':', '*', '?', '"', '<',
 * '>', '|' and the control characters below U+0020. */
bool IsInvalidNameUnit(char16_t c);

/* Whether a component of a path holds such a character.  The one ':' allowed is a drive
 * designator that starts the path ("C:\temp\x"): the stand-in keeps it as the folder of that
 * name at the device root, which is how the desktop build maps such a path.  A ':' anywhere
 * else ("\C:\x", "a:b") is refused, as the device refuses it. */
bool PathHasInvalidName(const char16_t *pszPath);

/* FILETIME <-> host time. */
void FileTimeFromTimespec(const struct timespec &ts, FILETIME *pft);
struct timespec TimespecFromFileTime(const FILETIME &ft);

} // namespace kp

#endif
