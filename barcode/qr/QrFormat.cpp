/*
 * QR format information (see QrFormat.h).
 */
#include "qr/QrFormat.h"

#include <bitset>

namespace {

/* ISO/IEC 18004, the format information: 5 data bits, 10 check bits of the (15, 5) BCH code
 * with generator x^10 + x^8 + x^5 + x^4 + x^2 + x + 1, the whole XOR-ed with 101010000010010. */
struct STFormatWords {
    uint16_t a[32];
    STFormatWords()
    {
        for (uint32_t d = 0; d < 32; ++d) {
            uint32_t dwRemainder = d << 10;
            for (int nBit = 14; nBit >= 10; --nBit)
                if (dwRemainder & (1u << nBit))
                    dwRemainder ^= 0x537u << (nBit - 10);
            a[d] = uint16_t(((d << 10) | dwRemainder) ^ 0x5412u);
        }
    }
};

const STFormatWords gFormatWords;

/* Level bits 00 M, 01 L, 10 H, 11 Q as level indexes. */
const int kaLevelOfBits[4] = {1, 0, 3, 2};
const int kaBitsOfLevel[4] = {1, 0, 3, 2};

int BitCount(uint32_t v)
{
    return int(std::bitset<32>(v).count());
}

} // namespace

uint16_t CXQrFormat::Word(int nData)
{
    return gFormatWords.a[nData & 31];
}

CXQrFormat CXQrFormat::FromData(int nData)
{
    CXQrFormat format;
    format.nLevel = kaLevelOfBits[(nData >> 3) & 3];
    format.bMask = uint8_t(nData & 7);
    return format;
}

int CXQrFormat::DataBits(int nLevel, int nMask)
{
    return (kaBitsOfLevel[nLevel & 3] << 3) | (nMask & 7);
}

bool CXQrFormat::BestMatch(uint32_t dwFirst, uint32_t dwSecond, CXQrFormat *pFormat)
{
    int nBest = -1, nBestDistance = 32;
    for (int i = 0; i < 32; ++i) {
        const uint32_t dwWord = gFormatWords.a[i];
        if (dwWord == dwFirst || dwWord == dwSecond) {
            *pFormat = FromData(i);
            return true;
        }
        int nDistance = BitCount(dwWord ^ dwFirst);
        if (nDistance < nBestDistance) {
            nBestDistance = nDistance;
            nBest = i;
        }
        if (dwFirst != dwSecond) {
            nDistance = BitCount(dwWord ^ dwSecond);
            if (nDistance < nBestDistance) {
                nBestDistance = nDistance;
                nBest = i;
            }
        }
    }
    if (nBest < 0 || nBestDistance > 3)
        return false;
    *pFormat = FromData(nBest);
    return true;
}
