/*
 * Fuzz target: the run-parameter section.  The input is the content of a named section that
 * another program prepared; it is opened through the device stand-in exactly as a run opens it
 * (the view's size from VirtualQuery) and also parsed from a heap copy of its exact size, so
 * that the sanitizer sees any read past the end.  A parsed section must give a record whose
 * texts are no longer than their entries.
 */
#include "FuzzCheck.h"
#include "ParamBlock.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::vector<uint8_t> copy(data, data + size);
    CXParamBlock block;
    if (block.Parse(copy.data(), copy.size())) {
        CXRunParams params;
        params.Fill(block);
        KP_FUZZ_CHECK(size_t(params.m_selection.Length()) * 2 <= size);
        KP_FUZZ_CHECK(size_t(params.m_baseDirectory.Length()) * 2 <= size);
    }

    if (size == 0)
        return 0;
    const std::string name = "kpfuzz.params." + std::to_string(getpid());
    const std::u16string wide(name.begin(), name.end());
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(size), wide.c_str());
    if (!h)
        return 0;
    if (void *p = MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0)) {
        std::memcpy(p, data, size);
        UnmapViewOfFile(p);
        CXParamBlock::STOpenResult result;
        const int n = CXParamBlock::Open(wide.c_str(), result);
        KP_FUZZ_CHECK(n == 0 || n == 1);
        KP_FUZZ_CHECK((n == 1) == (result.params != nullptr));
    }
    CloseHandle(h);
    return 0;
}
