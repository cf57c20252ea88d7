/*
 * Fuzz target: LZW block expansion.  The input is taken as a block and expanded with a
 * capacity of its declared size (bounded, so that a hostile header cannot ask for gigabytes);
 * whatever the answer, nothing may be read or written out of bounds.  The input is also taken
 * as plain data: compressed and expanded again, it must come back unchanged.
 */
#include "FuzzCheck.h"
#include "LzwCodec.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kMaxCapacity = 1u << 22;

int Expand(const uint8_t *data, size_t size, std::vector<BYTE> &out)
{
    CXBlockCompressor compressor;
    compressor.SetInput(data, DWORD(size));
    compressor.SetOutput(out.empty() ? nullptr : out.data(), DWORD(out.size()));
    return compressor.Expand();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CXLzwCodec &codec = GetGlobalLzwCodec();
    if (size >= 11 || (size >= 5 && data[0] == LZW_BLOCK_STORED)) {
        const int nDeclared = codec.UnpackedSize(data);
        /* Room for what the data could hold, one byte more to reach the refusals. */
        const uint64_t nBound = data[0] == LZW_BLOCK_STORED ? size : CXLzwCodec::MaxExpandedSize(DWORD(size));
        uint64_t nCapacity = nDeclared < 0 ? 64 : uint64_t(nDeclared);
        if (nCapacity > nBound + 1)
            nCapacity = nBound + 1;
        const DWORD capacity = nCapacity < kMaxCapacity ? DWORD(nCapacity) : kMaxCapacity;
        std::vector<BYTE> out(capacity);
        const int n = Expand(data, size, out);
        KP_FUZZ_CHECK(n <= int(capacity));
        KP_FUZZ_CHECK(n < 0 || n == 0 || n == nDeclared);
    } else {
        std::vector<BYTE> out(16);
        Expand(data, size, out);
    }

    /* The round trip. */
    std::vector<BYTE> block(codec.MaxPackedSize(DWORD(size)));
    CXBlockCompressor compressor;
    compressor.SetInput(data, DWORD(size));
    compressor.SetOutput(block.data(), DWORD(block.size()));
    const int nBlock = compressor.Compress();
    KP_FUZZ_CHECK(nBlock >= 5 && size_t(nBlock) <= size + 7);
    KP_FUZZ_CHECK(codec.BlockSize(block.data()) == nBlock);
    std::vector<BYTE> back(size);
    const int n = Expand(block.data(), size_t(nBlock), back);
    KP_FUZZ_CHECK(n == int(size));
    KP_FUZZ_CHECK(size == 0 || std::memcmp(back.data(), data, size) == 0);
    return 0;
}
