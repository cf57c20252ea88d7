/*
 * Reading version, format and codewords from a QR module matrix (see QrParser.h).
 */
#include "qr/QrParser.h"

#include "qr/QrDataMask.h"
#include "qr/QrReader.h"

namespace {

// Shifts the bits gathered so far up by one and puts the new module in bit 0, so the first module
// read ends as the most significant bit.
uint32_t Append(uint32_t dwBits, bool bBlack)
{
    return (dwBits << 1) | (bBlack ? 1u : 0u);
}

} // namespace

// The two version blocks mirror each other across the main diagonal, so one pair of loops serves
// both and just the arguments of Get swap. At d = 45, b runs from 36 down to 34.
uint32_t CXQrParser::ReadVersionBlock(bool bTopRight) const
{
    const int d = m_modules.Width();
    uint32_t dwBits = 0;
    for (int a = 5; a >= 0; --a)
        for (int b = d - 9; b >= d - 11; --b)
            dwBits = bTopRight ? Append(dwBits, m_modules.Get(b, a)) : Append(dwBits, m_modules.Get(a, b));
    return dwBits;
}

const CXQrVersion *CXQrParser::ReadVersion()
{
    if (m_pVersion != nullptr)
        return m_pVersion;
    const int d = m_modules.Width();
    if (d != m_modules.Height() || d < 21 || d % 4 != 1)
        return nullptr;
    const int nProvisional = (d - 17) / 4;
    // Versions 1 to 6 carry no version blocks, so the dimension alone decides: d = 25 gives (25 -
    // 17) / 4 = 2.
    if (nProvisional <= 6)
        return m_pVersion = CXQrVersion::ForNumber(nProvisional);
    for (bool bTopRight : {true, false}) {
        const CXQrVersion *pVersion = CXQrVersion::ForNumber(CXQrVersion::InfoWord(ReadVersionBlock(bTopRight)));
        // A word matched to a version of another size is a misread; the loop then tries the
        // bottom-left block.
        if (pVersion != nullptr && pVersion->Dimension() == d)
            return m_pVersion = pVersion;
    }
    return nullptr;
}

bool CXQrParser::ReadFormat(CXQrFormat *pFormat)
{
    if (m_bHaveFormat) {
        *pFormat = m_format;
        return true;
    }
    const int d = m_modules.Width();
    if (d != m_modules.Height() || d <= 20 || d % 4 != 1)
        return false;
    uint32_t dwFirst = 0;
    for (int c = 0; c < 6; ++c)
        dwFirst = Append(dwFirst, m_modules.Get(c, 8));
    // Row 6 and column 6 hold the timing patterns, so this copy steps from column 5 to 7 and, past
    // the corner, from row 7 to 5.
    dwFirst = Append(dwFirst, m_modules.Get(7, 8));
    dwFirst = Append(dwFirst, m_modules.Get(8, 8));
    dwFirst = Append(dwFirst, m_modules.Get(8, 7));
    for (int r = 5; r >= 0; --r)
        dwFirst = Append(dwFirst, m_modules.Get(8, r));

    uint32_t dwSecond = 0;
    for (int c = d - 1; c >= d - 8; --c)
        dwSecond = Append(dwSecond, m_modules.Get(c, 8));
    for (int r = d - 7; r <= d - 1; ++r)
        dwSecond = Append(dwSecond, m_modules.Get(8, r));

    /* Some printers leave the format information unmasked: try that too. */
    if (!CXQrFormat::BestMatch(dwFirst, dwSecond, &m_format) &&
        !CXQrFormat::BestMatch(dwFirst ^ 0x5412u, dwSecond ^ 0x5412u, &m_format))
        return false;
    m_bHaveFormat = true;
    *pFormat = m_format;
    return true;
}

int CXQrParser::ReadCodewords(std::vector<uint8_t> *pCodewords)
{
    CXQrFormat format;
    // Version and format have to be read before Unmask changes m_modules in place. For the same
    // reason a parser should run this once: a second call would apply the mask again.
    const CXQrVersion *pVersion = ReadVersion();
    if (pVersion == nullptr || !ReadFormat(&format) || !CXQrDataMask::Valid(format.bMask))
        return QR_FORMAT_ERROR;
    const int d = m_modules.Width();
    CXQrDataMask(format.bMask).Unmask(&m_modules, d);
    const CXBitMatrix functions = pVersion->FunctionPatternMask();

    const int nTotal = pVersion->TotalCodewords();
    pCodewords->assign(size_t(nTotal), 0);
    int nRead = 0, nBits = 0, nByte = 0;
    bool bUpwards = true;
    for (int j = d - 1; j > 0; j -= 2) {
        // Column 6 is all timing pattern; stepping over it makes the remaining pairs 5-4, 3-2 and
        // 1-0.
        if (j == 6)
            --j;
        for (int nCount = 0; nCount < d; ++nCount) {
            const int i = bUpwards ? d - 1 - nCount : nCount;
            for (int nSide = 0; nSide < 2; ++nSide) {
                if (functions.Get(j - nSide, i))
                    continue;
                nByte = (nByte << 1) | (m_modules.Get(j - nSide, i) ? 1 : 0);
                if (++nBits < 8)
                    continue;
                if (nRead >= nTotal)
                    return QR_FORMAT_ERROR;
                (*pCodewords)[size_t(nRead++)] = uint8_t(nByte);
                nBits = nByte = 0;
            }
        }
        bUpwards = !bUpwards;
    }
    // Fewer than 8 bits left in nByte are remainder bits and are dropped: version 2 has 359 data
    // modules, which is 44 codewords and 7 spare bits.
    return nRead == nTotal ? 0 : QR_FORMAT_ERROR;
}
