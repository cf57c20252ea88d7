/*
 * Identifier keys (see IdentifierKey.h).
 *
 * The text service's full case mapping may lengthen a text ("ß" becomes "SS"), so the mapped
 * length is measured first and the storage chosen by the larger of the written and the mapped
 * length: nothing is ever mapped past a buffer.
 */
#include "analysis/IdentifierKey.h"

#include "TextCore.h"

namespace {

const DWORD kdwNormaliseFlags = 3;

int TextLength(const WCHAR *psz)
{
    int n = 0;
    while (psz[n])
        ++n;
    return n;
}

} // namespace

void CXIdentifierKey::MakeNormalised()
{
    SetText(m_pszText);
    if (m_awInline[0])
        m_pszNormalised = m_awInline;
    else if (!m_hShared.bIsNull())
        m_pszNormalised = m_hShared.pszGet();
    else
        m_pszNormalised = u"";
}

int CXIdentifierKey::SetText(const WCHAR *pszText)
{
    if (!pszText || !pszText[0]) {
        if (!m_awInline[0])
            m_hShared.Release();
        m_awInline[0] = 0;
        return 0;
    }
    int n = TextLength(pszText);
    int nMapped = nMapString(kdwNormaliseFlags, nullptr, 0, pszText, -1);
    int nRoom = nMapped > n ? nMapped : n;
    if (nRoom < IDENTIFIER_KEY_INLINE_LIMIT) {
        m_hShared.Release();
        int m = nMapString(kdwNormaliseFlags, m_awInline, nRoom + 1, pszText, -1);
        m_awInline[m > 0 && m <= nRoom ? m : 0] = 0;
        return 0;
    }
    m_awInline[0] = 0;
    int nError = m_hShared.bIsNull() ? m_hShared.Allocate(nRoom, nullptr, 0) : m_hShared.Reserve(nRoom);
    if (nError)
        return nError;
    int m = nMapString(kdwNormaliseFlags, m_hShared.pszBuffer(), nRoom + 1, pszText, -1);
    m_hShared.SetLength(m > 0 && m <= nRoom ? m : 0);
    return 0;
}

void CXSharedIdentifierKey::MakeNormalised()
{
    m_pszNormalised = u"";
    if (!m_pszText || !m_pszText[0]) {
        m_hShared.Release();
        return;
    }
    const int n = TextLength(m_pszText);
    const int nMapped = nMapString(kdwNormaliseFlags, nullptr, 0, m_pszText, -1);
    const int nRoom = nMapped > n ? nMapped : n;
    if (m_hShared.bIsNull() ? m_hShared.Allocate(nRoom, nullptr, 0) : m_hShared.Reserve(nRoom))
        return;
    const int m = nMapString(kdwNormaliseFlags, m_hShared.pszBuffer(), nRoom + 1, m_pszText, -1);
    if (m > 0 && m <= nRoom) {
        m_hShared.SetLength(m);
        m_pszNormalised = m_hShared.pszGet();
    } else {
        m_hShared.Release();
    }
}
