/*
 * Compile messages and message lists (see CompileMessage.h).  Texts are owned copies on the C
 * heap; a copy the heap refuses leaves the text null, which every reader takes as "no text".
 */
#include "frontend/CompileMessage.h"

#include "frontend/CompileMessageDefs.h"

#include "MessageText.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Builds and changes the texts, positions and tags of diagnostics, and gathers several diagnostics
// under one. Text setters make the new C heap string first and hand it to Replace, which frees the
// old one and takes ownership. Release destroys the object through DeleteThis when the count
// reaches zero. A list holds one reference per message, takes error state and level in as each is
// added, and passes later tag changes on to those it holds.
WCHAR *Concat(const WCHAR *a, const WCHAR *b, const WCHAR *c = nullptr)
{
    size_t na = nWideLen(a), nb = nWideLen(b), nc = nWideLen(c);
    WCHAR *p = static_cast<WCHAR *>(std::malloc((na + nb + nc + 1) * sizeof(WCHAR)));
    if (!p)
        return nullptr;
    if (na)
        std::memcpy(p, a, na * sizeof(WCHAR));
    if (nb)
        std::memcpy(p + na, b, nb * sizeof(WCHAR));
    if (nc)
        std::memcpy(p + na + nb, c, nc * sizeof(WCHAR));
    p[na + nb + nc] = 0;
    return p;
}

void Replace(WCHAR *&pszField, WCHAR *pszNew)
{
    std::free(pszField);
    pszField = pszNew;
}

} // namespace

DWORD CXCompileMessageBase::Release()
{
    // The count is kept in a local because DeleteThis destroys the member before the return reads
    // it.
    DWORD n = --m_nRefCount;
    if (n == 0)
        DeleteThis();
    return n;
}

/* ---- CXCompileMessage ---------------------------------------------------------------------- */

CXCompileMessage *CXCompileMessage::New() { return new (std::nothrow) CXCompileMessage; }

CXCompileMessage::~CXCompileMessage() { FreeTexts(); }

void CXCompileMessage::DeleteThis() { delete this; }

void CXCompileMessage::SetSecondOwner(DWORD dwValue)
{
    // Zero clears the first owner too, so HasOwner then answers 0; a nonzero value leaves the
    // first owner as it was.
    m_dwSecondOwner = dwValue;
    if (dwValue == 0)
        m_dwOwner = 0;
}

void CXCompileMessage::FreeTexts()
{
    Replace(m_pszText, nullptr);
    Replace(m_pszElementText, nullptr);
    Replace(m_pszThirdText, nullptr);
}

void CXCompileMessage::SetElementIdParts(DWORD dwLow, DWORD dwHigh)
{
    // The high part is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 4294967298.
    m_qwElementId = (static_cast<uint64_t>(dwHigh) << 32) | dwLow;
}

DWORD CXCompileMessage::GetLevel() { return LevelOfCategory(m_dwCategory); }

void CXCompileMessage::GetPosition(STMessagePosition *pPosition)
{
    if (!pPosition)
        return;
    pPosition->nStartColumn = m_nStartColumn;
    pPosition->nStartLine = m_nStartLine;
    pPosition->nEndColumn = m_nEndColumn;
    pPosition->nEndLine = m_nEndLine;
}

void CXCompileMessage::SetLinesUnlessIncluded(int nLine)
{
    // Once an included line is set, the lines point at the include statement and must not be
    // overwritten. Columns stay unchanged either way.
    if (m_nIncludedLine != -1)
        return;
    m_nStartLine = nLine;
    m_nEndLine = nLine;
}

void CXCompileMessage::SetText2(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD)
{
    Replace(m_pszText, Concat(pszFirst, pszSecond));
}

void CXCompileMessage::SetText(const WCHAR *pszText, DWORD)
{
    Replace(m_pszText, pszText ? pszWideDup(pszText) : nullptr);
}

void CXCompileMessage::AppendText2(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD)
{
    // Concat reads the old text before Replace frees it, so the order of the nested calls matters.
    Replace(m_pszText, Concat(m_pszText, pszFirst, pszSecond));
}

void CXCompileMessage::PrependText2(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD)
{
    Replace(m_pszText, Concat(pszFirst, pszSecond, m_pszText));
}

void CXCompileMessage::SetPosition(int nStartColumn, int nStartLine, int nEndColumn, int nEndLine)
{
    SetPositionIncluded(nStartColumn, nStartLine, nEndColumn, nEndLine, -1);
}

void CXCompileMessage::SetPositionIncluded(int nStartColumn, int nStartLine, int nEndColumn, int nEndLine,
                                           int nIncludedLine)
{
    m_nStartColumn = nStartColumn;
    m_nStartLine = nStartLine;
    m_nEndColumn = nEndColumn;
    m_nEndLine = nEndLine;
    m_nIncludedLine = nIncludedLine;
}

// Null is stored as an empty copy, unlike in SetText and SetElementText, where null clears the
// field.
void CXCompileMessage::SetThirdText(const WCHAR *pszText) { Replace(m_pszThirdText, pszWideDup(pszText ? pszText : u"")); }

void CXCompileMessage::SetElementText(const WCHAR *pszText)
{
    Replace(m_pszElementText, pszText ? pszWideDup(pszText) : nullptr);
}

/* ---- CXCompileMessageList ------------------------------------------------------------------ */

CXCompileMessageList *CXCompileMessageList::New() { return new (std::nothrow) CXCompileMessageList; }

CXCompileMessageList::~CXCompileMessageList()
{
    for (int i = 0; i < m_aMessages.GetCount(); ++i)
        GetAt(i)->Release();
    m_aMessages.Free();
}

void CXCompileMessageList::DeleteThis() { delete this; }

int CXCompileMessageList::Add(IXCompileMessage *pMessage)
{
    // The reference is taken after the append succeeds, so a refused message keeps its count and
    // the caller's duty to release it is unchanged.
    if (!pMessage || !m_aMessages.AppendPtr(pMessage))
        return 0;
    pMessage->AddRef();
    if (pMessage->IsError())
        m_dwError = 1;
    // The level is read once, here. Adding levels 3, 6 and 4 leaves 6, and a category changed
    // later does not alter the list.
    DWORD dwLevel = pMessage->GetLevel();
    if (dwLevel > m_dwHighestLevel)
        m_dwHighestLevel = dwLevel;
    return 1;
}

const WCHAR *CXCompileMessageList::GetText()
{
    if (m_aMessages.GetCount() == 0)
        return u"";
    const WCHAR *psz = GetAt(0)->GetText();
    return psz ? psz : u"";
}

void CXCompileMessageList::GetPosition(STMessagePosition *pPosition)
{
    if (pPosition)
        *pPosition = STMessagePosition{0, 0, 0, 0};
}

void CXCompileMessageList::SetOriginTag(DWORD dwTag)
{
    // Reaches the messages present now; the list's own tag is untouched, and messages added later
    // keep theirs.
    for (int i = 0; i < m_aMessages.GetCount(); ++i)
        GetAt(i)->SetOriginTag(dwTag);
}

void CXCompileMessageList::SetElementId(uint64_t qwId)
{
    for (int i = 0; i < m_aMessages.GetCount(); ++i)
        GetAt(i)->SetElementId(qwId);
}

void CXCompileMessageList::SetSourceValue(DWORD dwValue)
{
    for (int i = 0; i < m_aMessages.GetCount(); ++i)
        GetAt(i)->SetSourceValue(dwValue);
}
