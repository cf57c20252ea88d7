/*
 * The registry snapshot of the framework key, taken before an install copies its files and
 * written back after (see RegistrySnapshot.h for the file and what reading it refuses).
 *
 * Nothing here reports a failure: a key or value the registry refuses is skipped, a file that
 * cannot be written leaves no snapshot, a file that cannot be read whole restores what was
 * read and stays on the device for the next restore, and so does a file some of whose keys
 * or values the registry refused.  Only the install that wrote the file restores it: the file
 * carries that install's mark.
 */
#include "RegistrySnapshot.h"

#include "FileHelpers.h"
#include "FileOps.h"
#include "FileStream.h"
#include "InstallIdentity.h"
#include "InstallSteps.h"
#include "ScratchFiles.h"
#include "SetupEntries.h"

#include <cstdlib>
#include <cstring>
#include <new>

const WCHAR kszRegistrySnapshotFile[] = u"\\REG_CAB.bin";

namespace {

constexpr DWORD kSubkeyNameChars = 260;
const WCHAR kszUpdatePrefix[] = u"UPDATE_";

/* ASCII letters fold, nothing else does: a path that matches the (ASCII) framework key this
 * way names that key whatever wider folding the registry applies. */
WCHAR FoldAscii(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 0x20) : c; }

bool bStartsWithNoCase(const WCHAR *psz, const WCHAR *pszPrefix)
{
    for (; *pszPrefix; psz++, pszPrefix++)
        if (FoldAscii(*psz) != FoldAscii(*pszPrefix))
            return false;
    return true;
}

/* The key itself or a key below it: the next character after the prefix ends a component. */
bool bIsAtOrBelow(const WCHAR *pszPath, const WCHAR *pszTop)
{
    if (!bStartsWithNoCase(pszPath, pszTop))
        return false;
    const WCHAR c = pszPath[wcslen(pszTop)];
    return c == 0 || c == u'\\';
}

bool bIsUpdateValue(const WCHAR *pszName) { return bStartsWithNoCase(pszName, kszUpdatePrefix); }

/* a + "\" + b, malloc'ed; null when the heap refuses. */
WCHAR *pszJoinKeyPath(const WCHAR *pszParent, const WCHAR *pszName)
{
    const size_t cchParent = wcslen(pszParent), cchName = wcslen(pszName);
    WCHAR *psz = static_cast<WCHAR *>(malloc((cchParent + cchName + 2) * sizeof(WCHAR)));
    if (!psz)
        return nullptr;
    memcpy(psz, pszParent, cchParent * sizeof(WCHAR));
    psz[cchParent] = u'\\';
    memcpy(psz + cchParent + 1, pszName, (cchName + 1) * sizeof(WCHAR));
    return psz;
}

WCHAR *pszDuplicate(const WCHAR *psz)
{
    const size_t cb = (wcslen(psz) + 1) * sizeof(WCHAR);
    WCHAR *pszCopy = static_cast<WCHAR *>(malloc(cb));
    if (pszCopy)
        memcpy(pszCopy, psz, cb);
    return pszCopy;
}

void FreeValue(CXRegistryValue *pValue)
{
    if (!pValue)
        return;
    free(pValue->pszKeyPath);
    free(pValue->pszName);
    free(pValue->pbData);
    delete pValue;
}

CXRegistryValue *pNewValue()
{
    CXRegistryValue *pValue = new (std::nothrow) CXRegistryValue;
    if (pValue)
        memset(pValue, 0, sizeof *pValue);
    return pValue;
}

void FreeStrings(CXItemArray &list)
{
    for (int i = 0; i < list.GetCount(); i++)
        free(list.GetPtr(i));
    list.Free();
}

/* ---- The file's fields ---------------------------------------------------------------------- */

class CXSnapshotWriter {
public:
    explicit CXSnapshotWriter(IXStream &stream) : m_Stream(stream) {}

    bool bU32(DWORD dw)
    {
        const BYTE ab[4] = {static_cast<BYTE>(dw), static_cast<BYTE>(dw >> 8), static_cast<BYTE>(dw >> 16),
                            static_cast<BYTE>(dw >> 24)};
        return bBytes(ab, 4);
    }

    /* text := u32 n, (n + 1) UTF-16 units, the last one 0 */
    bool bText(const WCHAR *psz)
    {
        const size_t cch = wcslen(psz);
        if (cch >= 0x7FFFFFFF || !bU32(static_cast<DWORD>(cch)))
            return false;
        BYTE ab[512];
        size_t nUsed = 0;
        for (size_t i = 0; i <= cch; i++) {
            ab[nUsed++] = static_cast<BYTE>(psz[i]);
            ab[nUsed++] = static_cast<BYTE>(psz[i] >> 8);
            if (nUsed == sizeof ab) {
                if (!bBytes(ab, static_cast<DWORD>(nUsed)))
                    return false;
                nUsed = 0;
            }
        }
        return nUsed == 0 || bBytes(ab, static_cast<DWORD>(nUsed));
    }

    bool bBytes(const void *pv, DWORD cb) { return cb == 0 || m_Stream.Write(pv, cb); }

private:
    IXStream &m_Stream;
};

/* Reads fields while they fit in what is left of the file; every answer false ends the load. */
class CXSnapshotReader {
public:
    CXSnapshotReader(IXStream &stream, UINT64 cbFile) : m_Stream(stream), m_cbLeft(cbFile) {}

    UINT64 Left() const { return m_cbLeft; }

    bool bU32(DWORD &dw)
    {
        BYTE ab[4];
        if (!bBytes(ab, 4))
            return false;
        dw = ab[0] | (static_cast<DWORD>(ab[1]) << 8) | (static_cast<DWORD>(ab[2]) << 16) |
             (static_cast<DWORD>(ab[3]) << 24);
        return true;
    }

    /* text := u32 n, (n + 1) units ending in 0; at least cchBuffer characters are allocated
     * (0: n + 1), and n may not pass cchMax. */
    bool bText(WCHAR *&psz, UINT64 cchMax, DWORD cchBuffer)
    {
        psz = nullptr;
        DWORD n = 0;
        if (!bU32(n))
            return false;
        const UINT64 cch = static_cast<UINT64>(n) + 1;
        if (n > cchMax || cch * 2 > m_cbLeft)
            return false;
        const UINT64 cchAlloc = cch > cchBuffer ? cch : cchBuffer;
        psz = static_cast<WCHAR *>(calloc(static_cast<size_t>(cchAlloc), sizeof(WCHAR)));
        if (!psz || !bBytes(psz, static_cast<DWORD>(cch * 2)))
            return false;
        const BYTE *pb = reinterpret_cast<const BYTE *>(psz);
        for (UINT64 i = 0; i < cch; i++) // unit i only ever reads its own two bytes
            psz[i] = static_cast<WCHAR>(pb[2 * i] | (pb[2 * i + 1] << 8));
        return psz[n] == 0;
    }

    /* data := S bytes, S already read; a buffer of at least one byte. */
    bool bData(BYTE *&pb, DWORD cb)
    {
        pb = nullptr;
        if (cb > m_cbLeft)
            return false;
        pb = static_cast<BYTE *>(malloc(cb ? cb : 1));
        return pb && bBytes(pb, cb);
    }

private:
    bool bBytes(void *pv, DWORD cb)
    {
        if (cb > m_cbLeft)
            return false;
        if (cb && !m_Stream.Read(pv, cb))
            return false;
        m_cbLeft -= cb;
        return true;
    }

    IXStream &m_Stream;
    UINT64 m_cbLeft;
};

} // namespace

/* ---- CXRegistrySnapshot ----------------------------------------------------------------------- */

CXRegistrySnapshot::CXRegistrySnapshot() : m_Keys(sizeof(void *), 1, 30), m_Values(sizeof(void *), 1, 30) {}

CXRegistrySnapshot::~CXRegistrySnapshot() { Free(); }

void CXRegistrySnapshot::Free()
{
    FreeStrings(m_Keys);
    for (int i = 0; i < m_Values.GetCount(); i++)
        FreeValue(static_cast<CXRegistryValue *>(m_Values.GetPtr(i)));
    m_Values.Free();
    free(m_pszMark);
    m_pszMark = nullptr;
}

BOOL CXRegistrySnapshot::SetMark(const WCHAR *pszMark)
{
    WCHAR *pszCopy = pszMark && pszMark[0] ? pszDuplicate(pszMark) : nullptr;
    if (pszMark && pszMark[0] && !pszCopy)
        return FALSE;
    free(m_pszMark);
    m_pszMark = pszCopy;
    return TRUE;
}

void CXRegistrySnapshot::CollectAll(HKEY hKey, const WCHAR *pszPath) { CollectKey(hKey, pszPath, pszPath); }

BOOL CXRegistrySnapshot::CopyKey(HKEY hKey, const WCHAR *pszSource, const WCHAR *pszDest)
{
    CollectKey(hKey, pszSource, pszDest);
    return Apply();
}

void CXRegistrySnapshot::CollectValues(HKEY hKey, const WCHAR *pszDest)
{
    DWORD cValues = 0, cbMaxData = 0;
    if (RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &cValues, nullptr, &cbMaxData,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return;
    for (DWORD i = cValues; i-- > 0;) {
        CXRegistryValue *pValue = pNewValue();
        if (!pValue)
            return;
        pValue->pszKeyPath = pszDuplicate(pszDest);
        pValue->pszName = static_cast<WCHAR *>(calloc(REGISTRY_SNAPSHOT_NAME_CHARS, sizeof(WCHAR)));
        pValue->pbData = static_cast<BYTE *>(malloc(cbMaxData ? cbMaxData : 1));
        /* The whole name buffer is offered, so that a name of 255 characters is kept. */
        DWORD cchName = REGISTRY_SNAPSHOT_NAME_CHARS;
        pValue->cbData = cbMaxData;
        const bool bKeep = pValue->pszKeyPath && pValue->pszName && pValue->pbData &&
                           RegEnumValueW(hKey, i, pValue->pszName, &cchName, nullptr, &pValue->dwType, pValue->pbData,
                                         &pValue->cbData) == ERROR_SUCCESS &&
                           !bIsUpdateValue(pValue->pszName) && m_Values.AppendPtr(pValue);
        if (!bKeep)
            FreeValue(pValue);
    }
}

void CXRegistrySnapshot::CollectKey(HKEY hKey, const WCHAR *pszSource, const WCHAR *pszDest)
{
    CollectValues(hKey, pszDest);
    const int nFirst = m_Keys.GetCount();
    DWORD cSubkeys = 0;
    if (RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, &cSubkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return;
    /* Every subkey is listed before any is descended into, so parents precede children. */
    CXItemArray sources(sizeof(void *), 1, 30);
    DWORD dwIndex = 0;
    for (DWORD k = 0; k < cSubkeys; k++) {
        WCHAR szName[kSubkeyNameChars];
        DWORD cchName = kSubkeyNameChars;
        if (RegEnumKeyExW(hKey, dwIndex, szName, &cchName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        dwIndex++;
        WCHAR *pszDestKey = pszJoinKeyPath(pszDest, szName);
        WCHAR *pszSourceKey = pszJoinKeyPath(pszSource, szName);
        if (pszDestKey && pszSourceKey && m_Keys.AppendPtr(pszDestKey)) {
            if (sources.AppendPtr(pszSourceKey))
                continue;
            m_Keys.DropLast(1); // both lists stay in step
        }
        free(pszDestKey);
        free(pszSourceKey);
    }
    for (int j = sources.GetCount(); j-- > 0;) {
        const WCHAR *pszSourceKey = static_cast<const WCHAR *>(sources.GetPtr(j));
        const WCHAR *pszDestKey = GetKey(nFirst + j);
        HKEY hSubkey = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszSourceKey, 0, KEY_READ, &hSubkey) == ERROR_SUCCESS) {
            CollectKey(hSubkey, pszSourceKey, pszDestKey);
            RegCloseKey(hSubkey);
        }
    }
    FreeStrings(sources);
}

BOOL CXRegistrySnapshot::Apply()
{
    BOOL bAll = TRUE;
    for (int i = 0; i < GetKeyCount(); i++) {
        HKEY hKey = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, GetKey(i), 0, nullptr, 0, 0, nullptr, &hKey, nullptr) != ERROR_SUCCESS) {
            bAll = FALSE;
            continue;
        }
        RegCloseKey(hKey);
    }
    /* A value's key is created too: the top key is not in the key list, and a package may have
     * deleted it. */
    for (int i = 0; i < GetValueCount(); i++) {
        const CXRegistryValue *pValue = GetValue(i);
        HKEY hKey = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, pValue->pszKeyPath, 0, nullptr, 0, 0, nullptr, &hKey, nullptr) !=
            ERROR_SUCCESS) {
            bAll = FALSE;
            continue;
        }
        if (RegSetValueExW(hKey, pValue->pszName, 0, pValue->dwType, pValue->pbData, pValue->cbData) != ERROR_SUCCESS)
            bAll = FALSE;
        RegCloseKey(hKey);
    }
    return bAll;
}

void CXRegistrySnapshot::DropEntriesOutside(const WCHAR *pszTopKey)
{
    for (int i = GetKeyCount(); i-- > 0;) {
        if (!bIsAtOrBelow(GetKey(i), pszTopKey)) {
            free(m_Keys.GetPtr(i));
            m_Keys.RemoveAt(i, 1);
        }
    }
    for (int i = GetValueCount(); i-- > 0;) {
        CXRegistryValue *pValue = static_cast<CXRegistryValue *>(m_Values.GetPtr(i));
        if (!bIsAtOrBelow(pValue->pszKeyPath, pszTopKey) || bIsUpdateValue(pValue->pszName)) {
            FreeValue(pValue);
            m_Values.RemoveAt(i, 1);
        }
    }
}

BOOL CXRegistrySnapshot::Serialize(BOOL bWrite, const WCHAR *pszPath)
{
    return bWrite ? Write(pszPath) : Read(pszPath);
}

BOOL CXRegistrySnapshot::Read(const WCHAR *pszPath)
{
    if (!Load(pszPath))
        return FALSE;
    bDeleteFile(pszPath, nullptr);
    return TRUE;
}

BOOL CXRegistrySnapshot::Write(const WCHAR *pszPath)
{
    /* The temporary file lies in the target's folder, so that the move replaces in one step. */
    WCHAR szDir[MAX_PATH + 1] = u"\\";
    const WCHAR *pSlash = nullptr;
    for (const WCHAR *p = pszPath; *p; p++)
        if (*p == u'\\')
            pSlash = p;
    if (pSlash && pSlash != pszPath && pSlash - pszPath < MAX_PATH) {
        memcpy(szDir, pszPath, (pSlash - pszPath) * sizeof(WCHAR));
        szDir[pSlash - pszPath] = 0;
    }
    WCHAR szTemp[MAX_PATH + 1];
    if (!GetTempFileNameW(szDir, kszSnapshotCopyPrefix, 0, szTemp))
        return FALSE;
    bool bOk = false;
    {
        IXStream stream;
        if (stream.Open(szTemp, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS,
                        FILE_FLAG_RANDOM_ACCESS)) {
            CXSnapshotWriter out(stream);
            bOk = out.bU32(static_cast<DWORD>(GetKeyCount()));
            for (int i = 0; bOk && i < GetKeyCount(); i++)
                bOk = out.bText(GetKey(i));
            bOk = bOk && out.bU32(static_cast<DWORD>(GetValueCount()));
            for (int i = 0; bOk && i < GetValueCount(); i++) {
                const CXRegistryValue *pValue = GetValue(i);
                bOk = out.bText(pValue->pszKeyPath) && out.bText(pValue->pszName) && out.bU32(pValue->dwType) &&
                      out.bU32(pValue->cbData) && out.bBytes(pValue->pbData, pValue->cbData);
            }
            if (bOk && m_pszMark)
                bOk = out.bText(m_pszMark);
            bOk = stream.Close() && bOk;
        }
    }
    if (bOk)
        bOk = bMoveFileReplace(pszPath, szTemp, nullptr);
    if (!bOk)
        DeleteFileW(szTemp);
    return bOk;
}

BOOL CXRegistrySnapshot::Load(const WCHAR *pszPath)
{
    IXStream stream;
    if (!stream.Open(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0))
        return FALSE;
    const INT64 nSize = stream.GetSize();
    CXSnapshotReader in(stream, nSize > 0 ? static_cast<UINT64>(nSize) : 0);
    bool bComplete = false;
    DWORD cKeys = 0, cValues = 0;
    /* file := u32 K, K key paths, u32 V, V values.  The counts drive no allocation: items are
     * read one by one, each checked against what the file still holds, so a count larger than
     * the file ends the load where the bytes end, as a cut file does. */
    if (in.bU32(cKeys)) {
        DWORD i = 0;
        for (; i < cKeys; i++) {
            WCHAR *pszKey = nullptr;
            if (!in.bText(pszKey, in.Left(), 0) || !m_Keys.AppendPtr(pszKey)) {
                free(pszKey);
                break;
            }
        }
        if (i == cKeys && in.bU32(cValues)) {
            for (i = 0; i < cValues; i++) {
                /* value := key path, name, u32 type, u32 S, S bytes */
                CXRegistryValue *pValue = pNewValue();
                const bool bRead = pValue && in.bText(pValue->pszKeyPath, in.Left(), 0) &&
                                   in.bText(pValue->pszName, REGISTRY_SNAPSHOT_NAME_CHARS - 1,
                                            REGISTRY_SNAPSHOT_NAME_CHARS) &&
                                   in.bU32(pValue->dwType) && in.bU32(pValue->cbData) &&
                                   in.bData(pValue->pbData, pValue->cbData) && m_Values.AppendPtr(pValue);
                if (!bRead) {
                    FreeValue(pValue);
                    break;
                }
            }
            bComplete = i == cValues;
        }
    }
    /* mark := u32 n, (n + 1) units, after the values; anything else there is no mark. */
    if (bComplete && in.Left() > 0) {
        WCHAR *pszMark = nullptr;
        if (in.bText(pszMark, INSTALL_MARK_CHARS - 1, 0)) {
            free(m_pszMark);
            m_pszMark = pszMark;
        } else {
            free(pszMark);
        }
    }
    stream.Close();
    return bComplete;
}

/* ---- The install's snapshot ------------------------------------------------------------------- */

namespace {

/* 1 when the file at the snapshot's place was written by this install's save. */
bool bIsThisInstallsSnapshot(const WCHAR *pszMark)
{
    CXRegistrySnapshot existing;
    existing.Load(kszRegistrySnapshotFile);
    return wcscmp(existing.GetMark(), pszMark) == 0;
}

/* Collects the framework key into a new file, marked with this install; nothing when the key is
 * missing or this install's file is already there (the first save of an install is the one its
 * restore puts back). */
BOOL bWriteFrameworkSnapshot(BOOL *pbRefused)
{
    if (pbRefused)
        *pbRefused = FALSE;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kszFrameworkRegistryKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return FALSE;
    WCHAR szMark[INSTALL_MARK_CHARS];
    GetInstallMark(szMark);
    CXScratchLock lock;
    BOOL bWritten = FALSE;
    if (!bPathExists(kszRegistrySnapshotFile, nullptr) || !bIsThisInstallsSnapshot(szMark)) {
        CXRegistrySnapshot snapshot;
        snapshot.CollectAll(hKey, kszFrameworkRegistryKey);
        bWritten = snapshot.SetMark(szMark) && snapshot.Serialize(TRUE, kszRegistrySnapshotFile);
        if (!bWritten && pbRefused)
            *pbRefused = TRUE;
    }
    RegCloseKey(hKey);
    return bWritten;
}

} // namespace

BOOL bSaveFrameworkSnapshot(BOOL bFirstCall, BOOL *pbRefused)
{
    AnnounceInstallStep(u"SauveRegistre");
    if (bFirstCall)
        DiscardFrameworkSnapshot();
    return bWriteFrameworkSnapshot(pbRefused);
}

void DiscardFrameworkSnapshot() { DeleteFileW(kszRegistrySnapshotFile); }

KP_EXPORT void SauveRegistre()
{
    AnnounceInstallStep(u"SauveRegistre");
    bWriteFrameworkSnapshot(nullptr);
}

/* The file goes only once the registry has taken everything it holds: until then it is the
 * one copy of what the package may have overwritten (a full store refuses the registry's
 * writes), and a later restore of the same install (the installer's run that finishes it) can
 * still use it. */
BOOL bRestoreFrameworkSnapshot()
{
    AnnounceInstallStep(u"RestaureRegistre");
    CXScratchLock lock; // a run that undoes a killed install starts here: its leftovers go
    CXRegistrySnapshot snapshot;
    const BOOL bComplete = snapshot.Load(kszRegistrySnapshotFile);
    WCHAR szMark[INSTALL_MARK_CHARS];
    GetInstallMark(szMark);
    if (wcscmp(snapshot.GetMark(), szMark) != 0)
        return TRUE; // another install's, or no install's: not what this install's save took
    snapshot.DropEntriesOutside(kszFrameworkRegistryKey);
    if (!snapshot.Apply())
        return FALSE;
    if (!bComplete)
        return TRUE; // what it holds is put back; the file stays, as a damaged one always did
    return bDeleteFile(kszRegistrySnapshotFile, nullptr) || !bPathExists(kszRegistrySnapshotFile, nullptr);
}

KP_EXPORT void RestaureRegistre() { bRestoreFrameworkSnapshot(); }
