/*
 * Fuzz target: the walk of a module list as the framework install uses it, with the check of
 * record names that may become file names.  Checked: every record's name is terminated within
 * MAX_PATH, and a name the check accepts holds no separator, drive or "..".
 */
#include "FrameworkDownload.h"
#include "FuzzCheck.h"
#include "ModuleList.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

BOOL OnRecord(const STModuleRecord *pRecord, void *)
{
    size_t n = 0;
    while (n <= MAX_PATH && pRecord->szName[n] != 0)
        ++n;
    KP_FUZZ_CHECK(n <= MAX_PATH);
    if (bIsSafeModuleName(pRecord->szName)) {
        std::u16string name(pRecord->szName);
        KP_FUZZ_CHECK(!name.empty());
        KP_FUZZ_CHECK(name.find_first_of(u"\\/:") == std::u16string::npos);
        KP_FUZZ_CHECK(name.find(u"..") == std::u16string::npos);
    }
    return TRUE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int n = nWalkModuleList(data, static_cast<DWORD>(size), OnRecord, nullptr);
    KP_FUZZ_CHECK(n <= static_cast<int>(size));
    return 0;
}
