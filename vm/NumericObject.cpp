/*
 * The numeric object (see NumericObject.h).
 */
#include "NumericObject.h"

#include "vmapi.h"

#include <cstdlib>
#include <new>

CXVmNumeric::CXVmNumeric()
{
    m_abData[0] = VMNUMERIC_MAX_DIGITS; /* the default decimal: 38 digits, no decimals, 0 */
}

int CXVmNumeric::GetData(void *pData)
{
    if (pData)
        std::memcpy(pData, m_abData, sizeof(m_abData));
    return 0;
}

int CXVmNumeric::SetFromData(const void *pData, DWORD cb)
{
    /* A form cut short or naming more than 38 digits would put wrong digits into every later
     * calculation: it is refused and the number stays as it was. */
    if (!pData || cb < sizeof(m_abData))
        return VMERR_NOT_CONVERTIBLE;
    const BYTE *pb = static_cast<const BYTE *>(pData);
    if (pb[0] > VMNUMERIC_MAX_DIGITS || pb[1] > VMNUMERIC_MAX_DIGITS)
        return VMERR_NOT_CONVERTIBLE;
    std::memcpy(m_abData, pb, sizeof(m_abData));
    if (m_abData[0] < m_abData[1])
        m_abData[0] = m_abData[1]; /* never fewer digits than decimals */
    return 0;
}

int CXVmNumeric::SetFromNative(const IXVmNumericObject *pOther)
{
    if (!pOther)
        return 0;
    BYTE ab[VMNUMERIC_DATA_SIZE];
    const_cast<IXVmNumericObject *>(pOther)->GetData(ab);
    return SetFromData(ab, sizeof(ab));
}

int CXVmNumeric::IsNegative()
{
    return (m_abData[17] & 0x80) != 0;
}

__int128 CXVmNumeric::nUnits() const
{
    __int128 n;
    std::memcpy(&n, m_abData + 2, 16);
    return n;
}

void CXVmNumeric::Set(__int128 nUnits, int nScale)
{
    const int nMax = static_cast<int>(VMNUMERIC_MAX_DIGITS);
    m_abData[0] = VMNUMERIC_MAX_DIGITS;
    m_abData[1] = static_cast<BYTE>(nScale < 0 ? 0 : (nScale > nMax ? nMax : nScale));
    std::memcpy(m_abData + 2, &nUnits, 16);
}

void *pNewNumericObject()
{
    void *pBlock = std::calloc(1, sizeof(CXVmNumeric));
    if (!pBlock)
        return nullptr;
    return new (pBlock) CXVmNumeric();
}
