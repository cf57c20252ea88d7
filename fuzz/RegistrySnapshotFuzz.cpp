/*
 * Fuzz target: the registry snapshot file "\REG_CAB.bin" as an install's restore reads it.  The
 * input is laid down as the file in a scratch device root, read (Serialize with flag 0) and
 * filtered as the restore filters it; the registry itself is never written.  Invariants: no
 * text is longer than the file could hold, a value name keeps within its 255 characters, a
 * complete read deletes the file and a partial one leaves it as it was, the filter leaves only
 * paths at or below the framework key and no "UPDATE_" value, and what was read whole writes
 * back to a file that reads back to the same lists and the same install mark.
 */
#include "FuzzCheck.h"
#include "FuzzDevice.h"
#include "InstallIdentity.h"
#include "RegistrySnapshot.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const WCHAR kszTop[] = u"Software\\Orsolan\\Corvan Mobile\\18.0";

size_t Length(const WCHAR *psz)
{
    size_t n = 0;
    while (psz[n])
        n++;
    return n;
}

bool bExists(const char *pszRelative)
{
    struct stat st;
    return stat((kpfuzz::DeviceRoot() + "/" + pszRelative).c_str(), &st) == 0;
}

WCHAR Upper(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 0x20) : c; }

bool bStartsNoCase(const WCHAR *psz, const WCHAR *pszPrefix)
{
    for (; *pszPrefix; psz++, pszPrefix++)
        if (Upper(*psz) != Upper(*pszPrefix))
            return false;
    return true;
}

bool bSameLists(const CXRegistrySnapshot &a, const CXRegistrySnapshot &b)
{
    if (Length(a.GetMark()) != Length(b.GetMark()) ||
        memcmp(a.GetMark(), b.GetMark(), Length(a.GetMark()) * sizeof(WCHAR)) != 0)
        return false;
    if (a.GetKeyCount() != b.GetKeyCount() || a.GetValueCount() != b.GetValueCount())
        return false;
    for (int i = 0; i < a.GetKeyCount(); i++)
        if (Length(a.GetKey(i)) != Length(b.GetKey(i)) ||
            memcmp(a.GetKey(i), b.GetKey(i), Length(a.GetKey(i)) * sizeof(WCHAR)) != 0)
            return false;
    for (int i = 0; i < a.GetValueCount(); i++) {
        const CXRegistryValue *p = a.GetValue(i), *q = b.GetValue(i);
        const size_t cchPath = Length(p->pszKeyPath), cchName = Length(p->pszName);
        if (cchPath != Length(q->pszKeyPath) || cchName != Length(q->pszName) || p->dwType != q->dwType ||
            p->cbData != q->cbData || memcmp(p->pszKeyPath, q->pszKeyPath, cchPath * sizeof(WCHAR)) != 0 ||
            memcmp(p->pszName, q->pszName, cchName * sizeof(WCHAR)) != 0 ||
            (p->cbData && memcmp(p->pbData, q->pbData, p->cbData) != 0))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!kpfuzz::PutDeviceFile("REG_CAB.bin", data, size))
        return 0;
    CXRegistrySnapshot snapshot;
    const BOOL bComplete = snapshot.Serialize(FALSE, kszRegistrySnapshotFile);
    KP_FUZZ_CHECK(bExists("REG_CAB.bin") == !bComplete);
    for (int i = 0; i < snapshot.GetKeyCount(); i++)
        KP_FUZZ_CHECK(Length(snapshot.GetKey(i)) * 2 <= size);
    for (int i = 0; i < snapshot.GetValueCount(); i++) {
        const CXRegistryValue *p = snapshot.GetValue(i);
        KP_FUZZ_CHECK(Length(p->pszName) < REGISTRY_SNAPSHOT_NAME_CHARS);
        KP_FUZZ_CHECK(Length(p->pszKeyPath) * 2 <= size && p->cbData <= size);
    }
    KP_FUZZ_CHECK(Length(snapshot.GetMark()) < INSTALL_MARK_CHARS && Length(snapshot.GetMark()) * 2 <= size);

    if (bComplete) {
        CXRegistrySnapshot copy;
        KP_FUZZ_CHECK(snapshot.Serialize(TRUE, u"\\copy.bin"));
        KP_FUZZ_CHECK(copy.Serialize(FALSE, u"\\copy.bin"));
        KP_FUZZ_CHECK(!bExists("copy.bin"));
        KP_FUZZ_CHECK(bSameLists(snapshot, copy));
    }

    snapshot.DropEntriesOutside(kszTop);
    const size_t cchTop = Length(kszTop);
    for (int i = 0; i < snapshot.GetKeyCount(); i++) {
        const WCHAR *psz = snapshot.GetKey(i);
        KP_FUZZ_CHECK(bStartsNoCase(psz, kszTop) && (psz[cchTop] == 0 || psz[cchTop] == u'\\'));
    }
    for (int i = 0; i < snapshot.GetValueCount(); i++) {
        const CXRegistryValue *p = snapshot.GetValue(i);
        KP_FUZZ_CHECK(bStartsNoCase(p->pszKeyPath, kszTop) &&
                      (p->pszKeyPath[cchTop] == 0 || p->pszKeyPath[cchTop] == u'\\'));
        KP_FUZZ_CHECK(!bStartsNoCase(p->pszName, u"UPDATE_"));
    }
    return 0;
}
