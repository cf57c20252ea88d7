/*
 * Fuzz target: the setup library's collation object and UTF-8 decoders on arbitrary text.
 *
 * Input: a 10-byte header, then two texts split at the first 0xFF byte after it.
 *   header := flags u32 | size1 u8 | size2 u8 | length mode u8 | locale u8 | mode u8 | spare u8
 * The flags go to the 8-bit comparison and mapping as they are and, masked to the bits the
 * platform knows (plus bits 29 and 31, the weight path), to the UTF-16 ones.  Sizes and lengths
 * cover -1, 0, short, exact and one-short values.  Every destination sits between guard bytes
 * that must survive, every result must stay within its destination, and a mapping must
 * terminate what it wrote.  The decoders and the stepper run over the second text as UTF-8.
 */
#include "Collation.h"
#include "FuzzCheck.h"
#include "Utf8Charset.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxInput = 4096;
constexpr int kGuard = 8;
constexpr BYTE kGuardByte = 0xA5;

/* A destination of n units between guard bytes. */
template <typename C>
class Guarded {
public:
    explicit Guarded(int n) : m_bytes(sizeof(C) * static_cast<size_t>(n > 0 ? n : 0) + 2 * kGuard, kGuardByte) {}
    C *p() { return reinterpret_cast<C *>(m_bytes.data() + kGuard); }
    void Check() const
    {
        for (int i = 0; i < kGuard; ++i) {
            KP_FUZZ_CHECK(m_bytes[static_cast<size_t>(i)] == kGuardByte);
            KP_FUZZ_CHECK(m_bytes[m_bytes.size() - 1 - static_cast<size_t>(i)] == kGuardByte);
        }
    }

private:
    std::vector<BYTE> m_bytes;
};

/* A length for a text of n units: -1, all, part, 0, or a length below -1. */
int PickLength(int nMode, int n)
{
    switch (nMode & 7) {
    case 0: return -1;
    case 1: return n;
    case 2: return n / 2;
    case 3: return 0;
    case 4: return -2;
    default: return n > 0 ? n - 1 : -1;
    }
}

const DWORD kLocales[] = {1036, 1024, 0, 1049, 1033, 2052};

void FuzzBytes(CXCollation &coll, DWORD dwLocale, DWORD dwFlags, int nLengthMode, int nSize1, int nSize2,
               const std::string &a, const std::string &b)
{
    const int nA = PickLength(nLengthMode, static_cast<int>(a.size()));
    const int nB = PickLength(nLengthMode >> 3, static_cast<int>(b.size()));
    const int r = coll.nCompareA(dwLocale, dwFlags, a.c_str(), nA, b.c_str(), nB);
    KP_FUZZ_CHECK(r >= -1 && r <= 1);
    /* Equal texts compare equal in every mode that compares characters. */
    const DWORD dwMode = dwFlags & 0x2FFFFFFF;
    if (dwMode <= 7 || dwMode == 0x20000000)
        KP_FUZZ_CHECK(coll.nCompareA(dwLocale, dwFlags, a.c_str(), -1, a.c_str(), -1) == 0);

    Guarded<char> dst(nSize1);
    const int n = coll.nMapA(dwLocale, dwFlags, nSize1 > 0 ? dst.p() : nullptr, nSize1, a.c_str(), nA);
    dst.Check();
    if (nSize1 > 0) {
        KP_FUZZ_CHECK(n >= 0 && n < nSize1);
        KP_FUZZ_CHECK(dst.p()[n] == 0);
    } else {
        KP_FUZZ_CHECK(n >= 1);
    }
    Guarded<char> key(nSize2);
    coll.MakeSortKeyA(dwLocale, dst.p(), 0, b.c_str(), nB);
    coll.MakeSortKeyA(dwLocale, key.p(), nSize2, b.c_str(), nB);
    key.Check();
}

void FuzzWide(CXCollation &coll, DWORD dwLocale, DWORD dwFlags, int nLengthMode, int nSize1,
              const std::u16string &a, const std::u16string &b)
{
    const int nA = PickLength(nLengthMode, static_cast<int>(a.size()));
    const int nB = PickLength(nLengthMode >> 3, static_cast<int>(b.size()));
    const int r = coll.nCompare(dwLocale, dwFlags, a.c_str(), nA, b.c_str(), nB);
    KP_FUZZ_CHECK(r >= -1 && r <= 1);

    Guarded<char16_t> dst(nSize1);
    const int n = coll.nMap(dwLocale, dwFlags, nSize1 > 0 ? dst.p() : nullptr, nSize1, a.c_str(), nA);
    dst.Check();
    if (nSize1 > 0)
        KP_FUZZ_CHECK(n >= 0 && n <= nSize1);

    /* The same buffer as source and destination. */
    std::u16string inPlace = a;
    inPlace.resize(a.size() + 1);
    const int nInPlace = static_cast<int>(inPlace.size());
    const int m = coll.nMap(dwLocale, dwFlags, inPlace.data(), nInPlace, inPlace.data(), -1);
    KP_FUZZ_CHECK(m >= 0 && m <= nInPlace);
}

void FuzzUtf8(const std::string &text, int nSize)
{
    for (const char *p = text.c_str(); *p != 0;) {
        const char *pNext = kpsetup::pszUtf8Next(p);
        KP_FUZZ_CHECK(pNext > p && pNext <= text.c_str() + text.size());
        p = pNext;
    }
    Guarded<WCHAR> dst(nSize);
    kpsetup::DecodeUtf8(dst.p(), nSize, text.c_str());
    dst.Check();
    const int n1 = kpsetup::nDecodeUtf8N(dst.p(), nSize, text.c_str(), -1);
    dst.Check();
    KP_FUZZ_CHECK(n1 >= 0 && n1 <= (nSize > 0 ? nSize : 0));
    const int n2 = kpsetup::DecodeUtf8Counted(dst.p(), nSize, text.data(), static_cast<int>(text.size()));
    dst.Check();
    KP_FUZZ_CHECK(n2 >= 0 && n2 <= (nSize > 0 ? nSize : 0));

    /* Whatever was decoded encodes back within the room the measure promises. */
    std::vector<WCHAR> wide(text.size() + 1, 0);
    kpsetup::DecodeUtf8(wide.data(), static_cast<int>(wide.size()), text.c_str());
    const int cb = kpsetup::nUtf8LengthOfWide(wide.data());
    Guarded<char> bytes(cb + 1);
    kpsetup::EncodeUtf8(bytes.p(), wide.data());
    bytes.Check();
    KP_FUZZ_CHECK(static_cast<int>(strlen(bytes.p())) == cb);
    Guarded<char> bounded(nSize);
    kpsetup::EncodeUtf8Bounded(bounded.p(), nSize, wide.data());
    bounded.Check();
    const int cbN = kpsetup::nEncodeUtf8N(bounded.p(), nSize, wide.data(), -1);
    bounded.Check();
    KP_FUZZ_CHECK(cbN >= 0 && cbN <= (nSize > 0 ? nSize : 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 10 || size > kMaxInput)
        return 0;
    DWORD dwFlags = 0;
    memcpy(&dwFlags, data, 4);
    const int nSize1 = data[4] % 40;
    const int nSize2 = data[5] % 40;
    const int nLengthMode = data[6];
    const DWORD dwLocale = kLocales[data[7] % (sizeof kLocales / sizeof kLocales[0])];
    const BYTE bMode = data[8];

    const uint8_t *pText = data + 10;
    const size_t cbText = size - 10;
    const uint8_t *pSplit = static_cast<const uint8_t *>(memchr(pText, 0xFF, cbText));
    const size_t cbA = pSplit ? static_cast<size_t>(pSplit - pText) : cbText;
    const std::string a(reinterpret_cast<const char *>(pText), cbA);
    const std::string b = pSplit ? std::string(reinterpret_cast<const char *>(pSplit + 1), cbText - cbA - 1) : a;

    CXCollation coll;
    coll.SetCharset(0, 1036);
    /* Texts cut at their first NUL, as the -1 lengths read them. */
    const std::string a0(a.c_str());
    const std::string b0(b.c_str());
    FuzzBytes(coll, dwLocale, dwFlags, nLengthMode, nSize1, nSize2, a0, b0);

    /* The UTF-16 side: the bytes in pairs, flags the platform accepts or refuses at random. */
    std::u16string wa;
    std::u16string wb;
    for (size_t i = 0; i + 1 < a0.size(); i += 2)
        wa.push_back(static_cast<char16_t>(static_cast<BYTE>(a0[i]) | (static_cast<BYTE>(a0[i + 1]) << 8)));
    for (size_t i = 0; i + 1 < b0.size(); i += 2)
        wb.push_back(static_cast<char16_t>(static_cast<BYTE>(b0[i]) | (static_cast<BYTE>(b0[i + 1]) << 8)));
    const size_t nNul = wa.find(u'\0');
    if (nNul != std::u16string::npos)
        wa.resize(nNul);
    const size_t nNulB = wb.find(u'\0');
    if (nNulB != std::u16string::npos)
        wb.resize(nNulB);
    const DWORD dwWideFlags = (bMode & 1) ? dwFlags : (dwFlags & 0xA0000107u);
    FuzzWide(coll, dwLocale, dwWideFlags, nLengthMode, nSize1, wa, wb);

    FuzzUtf8(b0, nSize2);
    return 0;
}
