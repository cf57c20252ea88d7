/*
 * The numeric object (see NumericObject.h).
 */
#include "NumericObject.h"

#include <cstdlib>
#include <new>

int CXVmNumeric::GetData(void *pData)
{
    if (pData)
        std::memcpy(pData, m_abData, sizeof(m_abData));
    return 0;
}

int CXVmNumeric::SetFromData(const void *pData, DWORD cb)
{
    std::memset(m_abData, 0, sizeof(m_abData));
    if (pData)
        std::memcpy(m_abData, pData, cb < sizeof(m_abData) ? cb : sizeof(m_abData));
    if (m_abData[16] > VMNUMERIC_MAX_SCALE)
        m_abData[16] = VMNUMERIC_MAX_SCALE;
    m_abData[17] = 0;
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
    return (m_abData[15] & 0x80) != 0;
}

__int128 CXVmNumeric::nUnits() const
{
    __int128 n;
    std::memcpy(&n, m_abData, 16);
    return n;
}

void CXVmNumeric::Set(__int128 nUnits, int nScale)
{
    std::memcpy(m_abData, &nUnits, 16);
    const int nMax = static_cast<int>(VMNUMERIC_MAX_SCALE);
    m_abData[16] = static_cast<BYTE>(nScale < 0 ? 0 : (nScale > nMax ? nMax : nScale));
    m_abData[17] = 0;
}

void *pNewNumericObject()
{
    void *pBlock = std::calloc(1, sizeof(CXVmNumeric));
    if (!pBlock)
        return nullptr;
    return new (pBlock) CXVmNumeric();
}
