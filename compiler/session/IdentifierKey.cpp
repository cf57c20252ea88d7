/*
 * Identifier keys (see IdentifierKey.h).
 *
 * The text service's full case mapping may lengthen a text ("ß" becomes "SS"), so the mapped
 * length is measured first and the storage chosen by the larger of the written and the mapped
 * length: nothing is ever mapped past a buffer.
 *
 * Nearly every identifier is plain ASCII, and for such a text the mapping is its upper case:
 * there are no marks to drop, and the mapping's fixed locale upper-cases a-z alone.  Those
 * texts are mapped here, without the service's full Unicode mapping (which costs far more than
 * the text); any other text goes to the service.  With no text service bound nothing is
 * mapped, as the service's absence always meant.
 */
#include "session/IdentifierKey.h"

#include "TextCore.h"
#include "VmServices.h"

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

int nNormaliseName(WCHAR *pDst, int cchDst, const WCHAR *pszText)
{
    int n = 0;
    while (pszText[n] && pszText[n] < 0x80)
        ++n;
    if (pszText[n] || !GetTextServices())
        return nMapString(kdwNormaliseFlags, pDst, cchDst, pszText, -1);
    if (!pDst || cchDst <= 0)
        return n;
    const int nCopy = n < cchDst ? n : cchDst;
    for (int i = 0; i < nCopy; ++i) {
        const WCHAR c = pszText[i];
        pDst[i] = c >= u'a' && c <= u'z' ? WCHAR(c - (u'a' - u'A')) : c;
    }
    if (nCopy < cchDst)
        pDst[nCopy] = 0;
    return n;
}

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

/* A plain ASCII text short enough for the inline buffer (nearly every name) is upper-cased
 * straight into it in one pass: what the general path below gives such a text, without
 * measuring and mapping it twice.  False, with the buffer's contents left to the general path,
 * for any other text. */
bool CXIdentifierKey::bSetShortAscii(const WCHAR *pszText)
{
    int n = 0;
    for (; n < IDENTIFIER_KEY_INLINE_LIMIT - 1; ++n) {
        const WCHAR c = pszText[n];
        if (!c || c >= 0x80)
            break;
        m_awInline[n] = c >= u'a' && c <= u'z' ? WCHAR(c - (u'a' - u'A')) : c;
    }
    if (pszText[n] || !GetTextServices())
        return false;
    m_awInline[n] = 0;
    m_hShared.Release();
    return true;
}

int CXIdentifierKey::SetText(const WCHAR *pszText)
{
    if (!pszText || !pszText[0]) {
        if (!m_awInline[0])
            m_hShared.Release();
        m_awInline[0] = 0;
        return 0;
    }
    if (bSetShortAscii(pszText))
        return 0;
    int n = TextLength(pszText);
    int nMapped = nNormaliseName(nullptr, 0, pszText);
    int nRoom = nMapped > n ? nMapped : n;
    if (nRoom < IDENTIFIER_KEY_INLINE_LIMIT) {
        m_hShared.Release();
        int m = nNormaliseName(m_awInline, nRoom + 1, pszText);
        m_awInline[m > 0 && m <= nRoom ? m : 0] = 0;
        return 0;
    }
    m_awInline[0] = 0;
    int nError = m_hShared.bIsNull() ? m_hShared.Allocate(nRoom, nullptr, 0) : m_hShared.Reserve(nRoom);
    if (nError)
        return nError;
    int m = nNormaliseName(m_hShared.pszBuffer(), nRoom + 1, pszText);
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
    const int nMapped = nNormaliseName(nullptr, 0, m_pszText);
    const int nRoom = nMapped > n ? nMapped : n;
    if (m_hShared.bIsNull() ? m_hShared.Allocate(nRoom, nullptr, 0) : m_hShared.Reserve(nRoom))
        return;
    const int m = nNormaliseName(m_hShared.pszBuffer(), nRoom + 1, m_pszText);
    if (m > 0 && m <= nRoom) {
        m_hShared.SetLength(m);
        m_pszNormalised = m_hShared.pszGet();
    } else {
        m_hShared.Release();
    }
}
