/*
 * The change queue's storage (see XmlPendingChanges.h).
 */
#include "XmlPendingChanges.h"

#include <cstdlib>

bool CXPendingChangeList::Append(CXPendingChange *pChange)
{
    if (!pChange)
        return false;
    if (m_nCount == m_nCapacity) {
        const DWORD nNew = m_nCapacity ? m_nCapacity * 2 : 8;
        auto **pp = static_cast<CXPendingChange **>(std::realloc(m_ppChanges, nNew * sizeof(CXPendingChange *)));
        if (!pp) {
            pChange->Release();
            return false;
        }
        m_ppChanges = pp;
        m_nCapacity = nNew;
    }
    m_ppChanges[m_nCount++] = pChange;
    return true;
}

void CXPendingChangeList::Clear()
{
    /* Taken out first: a change's release may reach back into its holder. */
    CXPendingChange **pp = m_ppChanges;
    const DWORD n = m_nCount;
    m_ppChanges = nullptr;
    m_nCount = m_nCapacity = 0;
    for (DWORD i = 0; i < n; ++i)
        pp[i]->Release();
    std::free(pp);
}
