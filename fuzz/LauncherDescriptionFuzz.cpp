/*
 * Fuzz target: the launcher's program description and the walk of its module list.  The input
 * is the description resource (its first 4288 bytes, padded with zeros when shorter), then the
 * module-list resource.  Every text slot is read as the launcher reads it, and the list is
 * walked over the used size the description states, bounded by the resource's size as the
 * launcher bounds it.  Checked: a slot's text never passes its slot, every record's name is
 * terminated within MAX_PATH, and the walk answers no more records than the list has bytes.
 */
#include "FuzzCheck.h"
#include "ModuleList.h"
#include "ProgramDescription.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

BOOL OnRecord(const STModuleRecord *pRecord, void *pContext)
{
    size_t n = 0;
    while (n <= MAX_PATH && pRecord->szName[n] != 0)
        ++n;
    KP_FUZZ_CHECK(n <= MAX_PATH);
    ++*static_cast<int *>(pContext);
    return TRUE;
}

void ReadSlot(const BYTE *pDescription, DWORD off, int cchSlot)
{
    std::vector<WCHAR> out(static_cast<size_t>(cchSlot) + 1 + 8, u'#');
    int n = nGetDescText(pDescription, off, cchSlot, out.data());
    KP_FUZZ_CHECK(n >= 0 && n <= cchSlot && out[static_cast<size_t>(n)] == 0);
    for (size_t i = static_cast<size_t>(cchSlot) + 1; i < out.size(); ++i)
        KP_FUZZ_CHECK(out[i] == u'#');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const size_t cbDescription = DESCRIPTION_COPY_SIZE;
    std::vector<BYTE> description(cbDescription, 0);
    std::memcpy(description.data(), data, size < cbDescription ? size : cbDescription);
    const DWORD aSlots[] = {DESC_VM_NAME, DESC_IMAGE_LIBRARY, DESC_PROGRAM_PATH, DESC_PROJECT_NAME};
    for (DWORD off : aSlots)
        ReadSlot(description.data(), off, DESC_PATH_CHARS);
    ReadSlot(description.data(), DESC_FRAMEWORK_VERSION, DESC_VERSION_CHARS);

    const size_t cbResource = size > cbDescription ? size - cbDescription : 0;
    DWORD cbUsed = GetDescU32(description.data(), DESC_MODULE_LIST_SIZE);
    if (cbUsed == 0 || cbUsed > cbResource)
        cbUsed = static_cast<DWORD>(cbResource); // the launcher refuses a list larger than its resource
    std::unique_ptr<BYTE[]> list(new BYTE[cbUsed ? cbUsed : 1]);
    if (cbUsed)
        std::memcpy(list.get(), data + DESCRIPTION_COPY_SIZE, cbUsed);
    int nSeen = 0;
    int n = nWalkModuleList(list.get(), cbUsed, OnRecord, &nSeen);
    KP_FUZZ_CHECK(n == -1 || (n == nSeen && static_cast<DWORD>(n) <= cbUsed));
    return 0;
}
