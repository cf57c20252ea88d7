/*
 * Fuzz target: the setup library's file readers and its memory stream.  The input is laid down
 * as a device file and read as a text file (byte-order marks, UTF-8 detection) and as a
 * profile file (the section list, each section's key list, one key's text and number).  Then
 * the same bytes are played as memory-stream operations on a caller buffer fenced by guard
 * bytes: attach, open, write, read, seek from each origin, growth, close.  Invariants: the
 * guards stay intact, reads never report more than was asked, the position never passes the
 * size.
 */
#include "FileSystem.h"
#include "FuzzCheck.h"
#include "FuzzDevice.h"
#include "MemStream.h"
#include "ProfileFile.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const BYTE kGuard = 0xA5;
const size_t kFence = 16;

struct Fenced {
    explicit Fenced(size_t n) : bytes(n + 2 * kFence, kGuard) {}
    BYTE *Data() { return bytes.data() + kFence; }
    size_t Size() const { return bytes.size() - 2 * kFence; }
    bool Intact() const
    {
        for (size_t i = 0; i < kFence; ++i) {
            if (bytes[i] != kGuard || bytes[bytes.size() - 1 - i] != kGuard)
                return false;
        }
        return true;
    }
    std::vector<BYTE> bytes;
};

void ReadFiles(const uint8_t *data, size_t size)
{
    kpfuzz::PutDeviceFile("s.txt", data, size);
    CXWideBuffer text;
    int nEncoding = -1;
    if (kpsetup::bLoadTextFile(text, u"\\s.txt", 1252, &nEncoding))
        KP_FUZZ_CHECK(nEncoding >= 0 && nEncoding <= 2);

    WCHAR szSections[2048];
    nIniGetStringW(nullptr, nullptr, nullptr, szSections, 2048, u"\\s.txt");
    const WCHAR *p = szSections;
    for (int nSection = 0; nSection < 8 && *p != 0; ++nSection) {
        const WCHAR *pEnd = p;
        while (*pEnd != 0 && *pEnd != u'\r')
            ++pEnd;
        WCHAR szSection[256];
        const size_t n = std::min<size_t>(static_cast<size_t>(pEnd - p), 255);
        memcpy(szSection, p, n * sizeof(WCHAR));
        szSection[n] = 0;
        WCHAR szKeys[1024];
        nIniGetStringW(szSection, nullptr, u"", szKeys, 1024, u"\\s.txt");
        WCHAR szKey[256];
        size_t k = 0;
        while (szKeys[k] != 0 && szKeys[k] != u'\r' && k < 255) {
            szKey[k] = szKeys[k];
            ++k;
        }
        szKey[k] = 0;
        WCHAR szValue[64];
        const int cch = nIniGetStringW(szSection, szKey, u"", szValue, 64, u"\\s.txt");
        KP_FUZZ_CHECK(cch >= 0);
        nIniGetIntW(szSection, szKey, 7, u"\\s.txt");
        p = *pEnd == u'\r' ? pEnd + 2 : pEnd;
        if (p > szSections + 2047)
            break;
    }
}

void PlayStream(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    Fenced buffer(data[0] % 64);
    CXMemStream stream;
    size_t i = 1;
    auto next = [&]() -> BYTE { return i < size ? data[i++] : 0; };
    while (i < size) {
        const BYTE op = next();
        switch (op % 10) {
        case 0: stream.Attach(buffer.Data(), static_cast<DWORD>(buffer.Size())); break;
        case 1: {
            const BYTE b = next();
            const DWORD dwAccess = (b & 1 ? GENERIC_READ : 0) | (b & 2 ? GENERIC_WRITE : 0);
            const DWORD dwCreation = b & 4 ? CREATE_ALWAYS : (b & 8 ? OPEN_EXISTING : b >> 4);
            DWORD dwCreated = 0;
            stream.Open(u"ZIP", dwAccess, 3, dwCreation, FILE_FLAG_RANDOM_ACCESS, &dwCreated);
            break;
        }
        case 2:
        case 3: {
            const BYTE n = next();
            Fenced local(n);
            memset(local.Data(), op, n);
            DWORD cb = 0xFFFFFFFF;
            const bool bCount = (op & 16) != 0;
            BOOL bOk = op % 10 == 2 ? stream.Write(local.Data(), n, bCount ? &cb : nullptr)
                                    : stream.Read(local.Data(), n, bCount ? &cb : nullptr);
            if (bOk && bCount)
                KP_FUZZ_CHECK(cb <= n);
            KP_FUZZ_CHECK(local.Intact());
            break;
        }
        case 4: {
            const int16_t offset = static_cast<int16_t>(next() | next() << 8);
            stream.Seek(offset, next() % 4);
            break;
        }
        case 5: stream.SetGrowOnSeek(next() & 1); break;
        case 6: stream.Close(); break;
        case 7: stream.SeekToEnd(); break;
        case 8: {
            BYTE ab[8] = {};
            stream.WriteAt(next(), ab, next() % 8, nullptr);
            break;
        }
        default: {
            BYTE ab[8];
            DWORD cb = 0;
            stream.ReadAt(next(), ab, next() % 8, &cb);
            break;
        }
        }
        KP_FUZZ_CHECK(stream.GetPosition() <= static_cast<UINT64>(stream.GetSize()));
        KP_FUZZ_CHECK(buffer.Intact());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    ReadFiles(data, size);
    PlayStream(data, size);
    return 0;
}
