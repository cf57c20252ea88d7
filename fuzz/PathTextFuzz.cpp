/*
 * Fuzz target: the path routines, with small and exact capacities.  The input's first byte is
 * a capacity and a mode; the rest, in UTF-16, is split at its first NUL into a path and a base.
 * Every routine writes into a buffer followed by guard units; checked: nothing is written past
 * the capacity the routine was given (MAX_PATH + 1 where it takes none), a result that claims
 * to fit is terminated where its length says, and an answer of success never comes with a text
 * longer than MAX_PATH.  The one folding of "." and ".." (nFoldPathSegments) and the checks
 * built on it (the absolute form, the device relation of two paths, the sync directory check)
 * are held to a plain second reading of the device's rules (FuzzDevicePath.h).
 */
#include "FileOps.h"
#include "FuzzCheck.h"
#include "FuzzDevicePath.h"
#include "PathHelpers.h"
#include "PathSplit.h"
#include "PathText.h"
#include "SyncDirectory.h"

#include <kpctl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr size_t kGuard = 16;

struct Guarded {
    std::vector<WCHAR> units;
    size_t cCapacity;
    explicit Guarded(size_t cCap) : units(cCap + 1 + kGuard, u'#'), cCapacity(cCap) {}
    WCHAR *p() { return units.data(); }
    void Check() const
    {
        for (size_t i = cCapacity + 1; i < units.size(); ++i)
            KP_FUZZ_CHECK(units[i] == u'#');
    }
    size_t Length() const
    {
        size_t n = 0;
        while (n <= cCapacity && units[n] != 0)
            ++n;
        return n;
    }
};

bool SameParts(const std::u16string &a, const std::u16string &b)
{
    std::vector<std::u16string> x, y;
    const bool fA = kpfuzz::DeviceParts(a, x);
    const bool fB = kpfuzz::DeviceParts(b, y);
    return fA == fB && x == y;
}

/* The folding never grows a text, folds it once for all, and leaves the parts the device would
 * reach; the relation and the sync check answer what the plain reading answers. */
void CheckFolding(const std::u16string &path, const std::u16string &base)
{
    if (path.size() > MAX_PATH || path.find(u'\0') != std::u16string::npos)
        return;
    Guarded fold(path.size());
    std::copy(path.begin(), path.end(), fold.p());
    const int n = nFoldPathSegments(fold.p(), static_cast<int>(path.size()));
    fold.Check();
    KP_FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= path.size() && fold.p()[n] == 0);
    const std::u16string once(fold.p(), static_cast<size_t>(n));
    KP_FUZZ_CHECK(static_cast<size_t>(nFoldPathSegments(fold.p(), n)) == once.size() && once == fold.p());
    if (!path.empty() && !kpfuzz::DeviceRefuses(u"\\" + path))
        KP_FUZZ_CHECK(SameParts(u"\\" + once, u"\\" + path));

    WCHAR szAbsolute[MAX_PATH + 1];
    const int cch = nMakeAbsolutePath(path.c_str(), MAX_PATH, szAbsolute);
    const bool fAbsolute = !path.empty() && path[0] == u'\\';
    const std::u16string resolved = fAbsolute ? path : u"\\Program Files\\App\\" + path;
    if (cch > 0 && cch <= MAX_PATH && path.find(u':') == std::u16string::npos && resolved.size() < MAX_PATH &&
        !kpfuzz::DeviceRefuses(resolved))
        KP_FUZZ_CHECK(SameParts(szAbsolute, resolved));

    const int nRelation = kpfuzz::DeviceRelation(base, path);
    KP_FUZZ_CHECK(static_cast<int>(nDevicePathRelation(base.c_str(), path.c_str())) == nRelation);
    KP_FUZZ_CHECK((bDirectoryInDataDirectory(base.c_str(), path.c_str()) != FALSE) == (nRelation >= 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 2048)
        return 0;
    static bool s_fProgram = KpCtl_SetProgramPath(u"\\Program Files\\App\\app.exe");
    (void)s_fProgram;
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    size_t iSplit = text.find(u'\0');
    std::u16string path = text.substr(0, iSplit);
    std::u16string base = iSplit == std::u16string::npos ? std::u16string() : text.substr(iSplit + 1);
    base = base.substr(0, base.find(u'\0'));
    const int cchCapacity = data[0] & 0x3F;
    const int nMode = data[0] >> 6;

    {
        Guarded out(static_cast<size_t>(cchCapacity));
        int n = nMakeAbsolutePath(path.c_str(), cchCapacity, out.p());
        out.Check();
        if (n > 0 && n <= cchCapacity)
            KP_FUZZ_CHECK(out.Length() == static_cast<size_t>(n));
    }
    {
        Guarded out(static_cast<size_t>(cchCapacity));
        DWORD cch = 0;
        bGetFullPathName(out.p(), cchCapacity, path.c_str(), &cch, nullptr);
        out.Check();
    }
    {
        Guarded out(MAX_PATH);
        if (nMakeRelativePath(out.p(), path.c_str(), base.c_str(), nMode & 1) != 0)
            KP_FUZZ_CHECK(out.Length() <= MAX_PATH);
        out.Check();
    }
    {
        Guarded out(MAX_PATH);
        if (nResolveRelativePath(out.p(), path.c_str(), base.c_str(), nMode) != 0)
            KP_FUZZ_CHECK(out.Length() <= MAX_PATH);
        out.Check();
    }
    if (path.size() <= MAX_PATH) {
        Guarded root(MAX_PATH), dir(MAX_PATH), ext(MAX_PATH), name(MAX_PATH);
        SplitPath(path.c_str(), root.p(), dir.p(), ext.p());
        root.Check();
        dir.Check();
        ext.Check();
        SplitPathW(path.c_str(), root.p(), dir.p(), name.p(), ext.p());
        root.Check();
        dir.Check();
        name.Check();
        ext.Check();
        Guarded copy(MAX_PATH);
        std::copy(path.begin(), path.end(), copy.p());
        copy.p()[path.size()] = 0;
        FoldDotSegments(copy.p());
        copy.Check();
        int n = ChangeExtension(copy.p(), cchCapacity + 1, base.c_str());
        (void)n;
        copy.Check();
    }
    bMatchWildcard(path.c_str(), base.c_str());
    CheckFolding(path, base);
    return 0;
}
