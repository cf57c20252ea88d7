/*
 * Fuzz target: string reading of the binary buffer.  The first byte chooses the string mode
 * and the capacity; the rest is the buffer's content, read string after string until the data
 * ends or a string is refused.  Every read must stay inside the content, move the cursor
 * forward (or not at all when it is refused or only measures) and keep it within the data.
 * A second pass reads the same content into wide buffers sized to each string: a string read
 * must fill the buffer with exactly its measured length, a refused one must move nothing.
 */
#include "BinaryBuffer.h"
#include "FuzzCheck.h"
#include "WideBuffer.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const DWORD mode = data[0] % 6;          /* 5 stands for any other mode */
    const int capacities[] = {-1, 0, 1, 4, 64, 4096};
    const int capacity = capacities[(data[0] >> 3) % 6];
    CXBinaryBuffer buffer;
    buffer.Load(data + 1, DWORD(size - 1), FALSE);
    std::vector<WCHAR> text(capacity > 0 ? size_t(capacity) : 1);
    for (int i = 0; i < 10000 && buffer.dwRemaining() > 0; ++i) {
        const DWORD before = buffer.dwTell();
        const BYTE *pbText = nullptr;
        DWORD total = 0;
        if (buffer.FindFramedString(&pbText, &total, (i & 1) != 0))
            KP_FUZZ_CHECK(total >= 1 && total <= buffer.dwRemaining());
        const int n = buffer.ReadString(capacity > 0 ? text.data() : nullptr, capacity, mode);
        KP_FUZZ_CHECK(buffer.dwTell() <= buffer.dwUsedSize());
        KP_FUZZ_CHECK(buffer.dwTell() >= before);
        if (capacity > 0)
            KP_FUZZ_CHECK(text[size_t(capacity) - 1] == 0);
        if (n < 0 || capacity < 0) {
            buffer.SkipString();
            KP_FUZZ_CHECK(buffer.dwTell() > before);
        }
    }

    buffer.Seek(0);
    buffer.ClearError();
    buffer.SetStringMode(mode);
    CXWideBuffer wide;
    for (int i = 0; i < 10000 && buffer.dwRemaining() > 0; ++i) {
        const DWORD before = buffer.dwTell();
        const int n = buffer.ReadStringToBuffer(wide);
        if (n < 0) {
            KP_FUZZ_CHECK(buffer.dwTell() == before);
            buffer.SkipString();
            KP_FUZZ_CHECK(buffer.dwTell() > before);
            continue;
        }
        KP_FUZZ_CHECK(n >= 1 && wide.Length() == n - 1);
        KP_FUZZ_CHECK(buffer.dwTell() > before && buffer.dwTell() <= buffer.dwUsedSize());
    }
    return 0;
}
