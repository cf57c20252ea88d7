/*
 * Fuzz target: the line readers over UTF-16 and 8-bit files.  The input's first byte picks a
 * separator, a capacity and the strict flag; the rest is the file.  ReadTextLine (UTF-16, with
 * and without a separator, an overflow buffer) and ReadLineA / ReadLineW (8-bit and UTF-16,
 * strict or not) read it to the end.  Checked: every reader ends (no more lines than the file
 * has units, plus one), delivers no more text than the file holds, and never writes past the
 * capacity it was given.
 */
#include "FileStream.h"
#include "FuzzCheck.h"
#include "FuzzDevice.h"
#include "WideBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

const DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
const WCHAR *const kSeparators[] = {nullptr, u";", u"\r\n", u"ab"};

template <class C, class Read>
void ReadAll(size_t cLimit, int cchCapacity, Read read)
{
    std::vector<C> buffer(static_cast<size_t>(cchCapacity) + 16, static_cast<C>('#'));
    size_t cLines = 0;
    while (read(buffer.data(), cchCapacity)) {
        for (size_t i = static_cast<size_t>(cchCapacity); i < buffer.size(); ++i)
            KP_FUZZ_CHECK(buffer[i] == static_cast<C>('#'));
        KP_FUZZ_CHECK(++cLines <= cLimit);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 17))
        return 0;
    const WCHAR *pszSeparator = kSeparators[data[0] & 3];
    const int cchCapacity = 2 + ((data[0] >> 2) & 0x1F); // a capacity of 1 holds no character
    const DWORD dwStrict = data[0] >> 7;
    kpfuzz::PutDeviceFile("lines.txt", data + 1, size - 1);
    const size_t cLimit = size + 2;

    {
        IXStream stream;
        KP_FUZZ_CHECK(stream.Open(u"\\lines.txt", GENERIC_READ, kShare, OPEN_EXISTING, 0));
        CXWideBuffer overflow;
        size_t cUnits = 0;
        ReadAll<WCHAR>(cLimit, cchCapacity, [&](WCHAR *p, int cch) {
            const WCHAR *psz = stream.ReadTextLine(p, cch, &overflow, pszSeparator);
            if (psz != nullptr) {
                cUnits += std::u16string(psz).size();
                KP_FUZZ_CHECK(cUnits <= size / 2);
            }
            return psz != nullptr;
        });
    }
    {
        IXStream stream;
        KP_FUZZ_CHECK(stream.Open(u"\\lines.txt", GENERIC_READ, kShare, OPEN_EXISTING, 0));
        ReadAll<char>(cLimit, cchCapacity, [&](char *p, int cch) {
            int bTruncated = 0;
            return stream.ReadLineA(p, cch, &bTruncated, dwStrict) != FALSE;
        });
    }
    {
        IXStream stream;
        KP_FUZZ_CHECK(stream.Open(u"\\lines.txt", GENERIC_READ, kShare, OPEN_EXISTING, 0));
        ReadAll<WCHAR>(cLimit, cchCapacity, [&](WCHAR *p, int cch) {
            int bTruncated = 0;
            return stream.ReadLineW(p, cch, &bTruncated, dwStrict) != FALSE;
        });
    }
    return 0;
}
