/*
 * Fuzz target: message blocks.  The input is a component's packed message block, copied into
 * a block of exactly its size.  It is indexed, every record the index finds is looked up by its
 * id through the binary search, and the texts found are unpacked whole and into small buffers.
 * Checked beyond the sanitizers' bounds: the index never points past the block, a record found
 * lies inside it, and an unpacking into a buffer never writes past the characters it was given.
 */
#include "FuzzCheck.h"
#include "MessageText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::unique_ptr<BYTE[]> block(new BYTE[size ? size : 1]);
    if (size)
        std::memcpy(block.get(), data, size);
    const DWORD cbBlock = static_cast<DWORD>(size);

    constexpr DWORD kMax = 4096;
    std::vector<DWORD> index(kMax + 1, 0);
    DWORD nCount = 0;
    BuildMessageIndex(index.data(), block.get(), cbBlock, kMax, &nCount);
    KP_FUZZ_CHECK(nCount <= kMax);

    STMessageLookup lookup = {block.get(), cbBlock, nCompareMessageId, nullptr, 0, 0};
    for (DWORD k = 0; k < nCount && k < 64; ++k) {
        const DWORD off = index[k];
        KP_FUZZ_CHECK(off < cbBlock || cbBlock == 0);
        if (off + 4 > cbBlock)
            break;
        STMessageQuery query = {static_cast<DWORD>(block[off + 2] | (block[off + 3] << 8)), 0, nullptr, 0, 0, -1};
        if (!bFindMessageRecord(&query, &lookup))
            continue;
        KP_FUZZ_CHECK(query.pText >= block.get() && query.pText + query.cbText <= block.get() + cbBlock);
        if (WCHAR *psz = pszUnpackMessage(&query))
            free(psz);
        // The capacity counts characters, the terminator included (the header's "bytes" is
        // not what the routine does).
        for (INT cchCapacity : {0, 1, 3, 64}) {
            std::vector<WCHAR> out(static_cast<size_t>(cchCapacity) + 8, u'#');
            INT cch = cchCapacity;
            nUnpackMessage(out.data(), &cch, &query);
            for (size_t i = static_cast<size_t>(cchCapacity); i < out.size(); ++i)
                KP_FUZZ_CHECK(out[i] == u'#');
        }
    }
    FreeMessageIndex(&lookup);
    return 0;
}
