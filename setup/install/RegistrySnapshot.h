/*
 * The registry snapshot: every value and subkey of one key below HKEY_LOCAL_MACHINE, collected
 * into two lists, written to a file and read back, or written into the registry.
 *
 * An install saves the framework key into "\REG_CAB.bin" before the package installer writes
 * the package's registry entries, and writes it back afterwards, so that a package cannot
 * change the framework's settings (the "UPDATE_" values excepted: the update check owns them).
 * The data-key migration uses the same lists to copy a key to another path.
 *
 * The file, little-endian, no header, written and read field by field:
 *     u32 K; K times: u32 n, (n + 1) UTF-16 units: a key path and its terminating 0
 *     u32 V; V times: u32 n, (n + 1) units: the value's key path and its 0;
 *                     u32 m, (m + 1) units: the value name and its 0 (m <= 255);
 *                     u32 type; u32 S; S bytes of data
 *     then, when the snapshot carries one, the mark of the install that wrote it:
 *                     u32 n, (n + 1) units: the mark and its 0
 * Key paths are full paths below HKEY_LOCAL_MACHINE; the collected key itself is not listed,
 * its own values are.  Keys are listed parents first, each key's values last index first.  A
 * reader that stops after the values reads the file as it always did.
 *
 * The install's snapshot is restored only by the install that saved it (InstallIdentity.h): a
 * file kept from an earlier install (whose restore the registry refused, or that never reached
 * its restore) or put in the root by any other program carries another mark or none, and would
 * roll the framework key back to another time.  The save replaces such a file, and the restore
 * leaves it alone.
 *
 * The file lies in the device's root, where any program can write, so reading it trusts
 * nothing: every size is checked against the bytes left in the file before anything is
 * allocated (the counts only bound the loops), a text must end in its terminator, a value name
 * holds at most 255 characters, and the first field that fails any of these ends the load as
 * a short read does (what was read stays, the file stays).  The restore then applies only what
 * a save can have written: paths at or below the framework key, values not named "UPDATE_...".
 */
#ifndef KP_SETUP_REGISTRYSNAPSHOT_H
#define KP_SETUP_REGISTRYSNAPSHOT_H

#include "ItemArray.h"
#include "windows.h"

extern const WCHAR kszRegistrySnapshotFile[]; /* "\REG_CAB.bin" */

enum : DWORD {
    REGISTRY_SNAPSHOT_NAME_CHARS = 256, /* a value name: 255 characters and the terminator */
};

/* One value: its key's full path, its name, type and data (all malloc'ed). */
struct CXRegistryValue {
    WCHAR *pszKeyPath;
    WCHAR *pszName;
    DWORD dwType;
    BYTE *pbData;
    DWORD cbData;
};

class CXRegistrySnapshot {
public:
    CXRegistrySnapshot();
    virtual ~CXRegistrySnapshot();

    /* An open key with its own path as the prefix of everything recorded. */
    void CollectAll(HKEY hKey, const WCHAR *pszPath);
    /* Collects an open key under the destination path, then writes it there; 1 when the
     * registry took every key and value. */
    BOOL CopyKey(HKEY hKey, const WCHAR *pszSource, const WCHAR *pszDest);
    /* The key's values, then its subkeys' paths, then each subkey's subtree from the last
     * sibling to the first. */
    void CollectKey(HKEY hKey, const WCHAR *pszSource, const WCHAR *pszDest);
    void CollectValues(HKEY hKey, const WCHAR *pszDest);
    /* Creates every listed key, then writes every value, creating its key when missing.
     * 1 when the registry took every key and value (a refused one is skipped, the rest
     * still written). */
    BOOL Apply();
    /* Write flag 1: the lists into a temporary file beside the path, moved over it once
     * complete (a failed write leaves no file).  Flag 0: the lists from the file, which is
     * deleted after a complete read.  1 when the whole file was written or read. */
    BOOL Serialize(BOOL bWrite, const WCHAR *pszPath);
    /* The lists from the file, which stays: 1 when the whole file was read. */
    BOOL Load(const WCHAR *pszPath);
    /* The mark written after the values, and the one read from a file ("" for none). */
    BOOL SetMark(const WCHAR *pszMark);
    const WCHAR *GetMark() const { return m_pszMark ? m_pszMark : u""; }
    /* Drops every key outside pszTopKey (compared without case, component by component) and
     * every value outside it or named "UPDATE_...". */
    void DropEntriesOutside(const WCHAR *pszTopKey);
    void Free();

    int GetKeyCount() const { return m_Keys.GetCount(); }
    const WCHAR *GetKey(int i) const { return static_cast<const WCHAR *>(m_Keys.GetPtr(i)); }
    int GetValueCount() const { return m_Values.GetCount(); }
    const CXRegistryValue *GetValue(int i) const { return static_cast<const CXRegistryValue *>(m_Values.GetPtr(i)); }

    CXRegistrySnapshot(const CXRegistrySnapshot &) = delete;
    CXRegistrySnapshot &operator=(const CXRegistrySnapshot &) = delete;

private:
    BOOL Write(const WCHAR *pszPath);
    BOOL Read(const WCHAR *pszPath);

    CXItemArray m_Keys;   /* malloc'ed full paths */
    CXItemArray m_Values; /* CXRegistryValue pointers */
    WCHAR *m_pszMark = nullptr; /* malloc'ed */
};

/* Install_Init's snapshot of the framework key (announced as SauveRegistre).  With the first
 * call of an install, a file left by an earlier install is stale: it is deleted first, so
 * that Install_Exit restores this install's start; a later call keeps a file of its own install
 * and replaces any other.  Answers 1 when this call wrote the file; *pbRefused tells that it was
 * to write one and the device refused it (the key then goes unprotected). */
BOOL bSaveFrameworkSnapshot(BOOL bFirstCall, BOOL *pbRefused = nullptr);
/* RestaureRegistre's work: FALSE when this install's snapshot is still to be put back (the
 * registry refused part of it, or its file could not be deleted), so that the install is not
 * taken for whole. */
BOOL bRestoreFrameworkSnapshot();
/* Deletes the snapshot file (an Install_Init that cancels, after writing it). */
void DiscardFrameworkSnapshot();

#endif /* KP_SETUP_REGISTRYSNAPSHOT_H */
