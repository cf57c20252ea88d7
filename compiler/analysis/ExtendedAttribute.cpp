/*
 * The four value classes of extended attributes (see ExtendedAttribute.h).
 */
#include "analysis/ExtendedAttribute.h"

#include "session/StreamBlock.h"
#include "session/TypeDesc.h"

#include "BinaryBuffer.h"
#include "TextCore.h"

#include <cstdlib>
#include <new>

namespace {

/* A value built for a caller never carries the null flag nor the 0x400 flag. */
void ClearValueFlags(CXVmValue *pValue)
{
    // The complement is computed as int, so the cast brings it back to the width of wType; the
    // other type bits stay as they were.
    pValue->wType &= WORD(~(VMTYPE_NULL | VMTYPE_FLAG400));
}

/* Reads a text into a new malloc'ed copy; null when none can be read or memory runs out. */
WCHAR *ReadOwnedText(CXBinaryBuffer *pBuffer)
{
    std::u16string text;
    // Null means failure only: a stored empty text still gives a non-null copy, which the caller
    // owns and must release with std::free.
    if (!Stream_ReadText(pBuffer, text))
        return nullptr;
    return pszDuplicate(text.c_str());
}

} // namespace

/* ---- Without value ------------------------------------------------------------------------ */

CXExtendedAttribute::CXExtendedAttribute(DWORD dwId, const WCHAR *pszText)
    : m_dwId(dwId), m_pszText(pszDuplicate(pszText ? pszText : u""))
{
}

// The destructor is protected and virtual, so holders destroy an object through DeleteThis and the
// derived part is released first.
CXExtendedAttribute::~CXExtendedAttribute()
{
    std::free(m_pszText);
}

const WCHAR *CXExtendedAttribute::TextValue()
{
    return u"";
}

void CXExtendedAttribute::GetValue(CXVmValue *pValue)
{
    CXVmValue::SetBoolean(pValue, 1);
    ClearValueFlags(pValue);
}

// The id and text were already passed to the clone's constructor; this step checks that the
// allocation and the text copy succeeded. On false a half-built clone has been destroyed, so the
// caller must drop its pointer and return null.
bool CXExtendedAttribute::CopyCommon(CXExtendedAttribute *pClone) const
{
    if (!pClone)
        return false;
    if (!pClone->bValid()) {
        pClone->DeleteThis(1);
        return false;
    }
    return true;
}

CXExtendedAttribute *CXExtendedAttribute::Clone()
{
    CXExtendedAttribute *pClone = new (std::nothrow) CXExtendedAttribute(m_dwId, Text());
    return CopyCommon(pClone) ? pClone : nullptr;
}

void CXExtendedAttribute::SaveAttribute(CXBinaryBuffer *pBuffer)
{
    const DWORD nStart = Stream_OpenBlock(pBuffer);
    pBuffer->WriteU32(m_dwId);
    pBuffer->WriteString(Text());
    // The block is closed before a derived class writes its value, so the length covers only the
    // id and text and the value follows the block.
    Stream_CloseBlock(pBuffer, nStart);
}

int CXExtendedAttribute::LoadAttribute(CXBinaryBuffer *pBuffer, DWORD)
{
    const DWORD nStart = pBuffer->dwTell();
    const DWORD nEnd = Stream_ReadBlockLength(pBuffer, nullptr);
    pBuffer->ReadU32(m_dwId);
    WCHAR *pszText = ReadOwnedText(pBuffer);
    // A block end before the read position means the text ran past its block, and one before
    // nStart means the length wrapped around. With an end of 40, a text ending at 36 is accepted,
    // one ending at 44 is refused. On refusal the old text stays, though the id may already have
    // been overwritten.
    if (!pszText || pBuffer->bFailed() || nEnd < pBuffer->dwTell() || nEnd < nStart) {
        std::free(pszText);
        return 0;
    }
    std::free(m_pszText);
    m_pszText = pszText;
    // Skips what is left of the block, so that a derived LoadAttribute starts exactly at its
    // value.
    Stream_SeekBlockEnd(pBuffer, nEnd);
    return 1;
}

// With nFree 0 only the destructor runs and the memory stays with whoever provided it; otherwise
// the object must have come from new.
void CXExtendedAttribute::DeleteThis(int nFree)
{
    if (nFree)
        delete this;
    else
        this->~CXExtendedAttribute();
}

// The objects start with id 0 and empty values, ready for LoadAttribute to fill.
CXExtendedAttribute *CXExtendedAttribute::NewOfKind(DWORD dwValueKind)
{
    CXExtendedAttribute *p = nullptr;
    switch (dwValueKind) {
    case ATTRIBUTE_VALUE_NONE: p = new (std::nothrow) CXExtendedAttribute(0, u""); break;
    case ATTRIBUTE_VALUE_INTEGER: p = new (std::nothrow) CXIntegerAttribute(0, u"", 0); break;
    case ATTRIBUTE_VALUE_TEXT: p = new (std::nothrow) CXStringAttribute(0, u"", u""); break;
    case ATTRIBUTE_VALUE_TYPED: p = new (std::nothrow) CXValueAttribute(0, u""); break;
    default: return nullptr;
    }
    if (p && !p->bValid()) {
        p->DeleteThis(1);
        return nullptr;
    }
    return p;
}

/* ---- Integer ------------------------------------------------------------------------------ */

void CXIntegerAttribute::GetValue(CXVmValue *pValue)
{
    // The value is handed out as signed: 0xFFFFFFFF arrives as -1 here, while IntegerValue returns
    // it unsigned.
    CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, static_cast<int>(m_dwValue));
    ClearValueFlags(pValue);
}

CXExtendedAttribute *CXIntegerAttribute::Clone()
{
    CXIntegerAttribute *pClone = new (std::nothrow) CXIntegerAttribute(m_dwId, Text(), m_dwValue);
    return CopyCommon(pClone) ? pClone : nullptr;
}

void CXIntegerAttribute::SaveAttribute(CXBinaryBuffer *pBuffer)
{
    CXExtendedAttribute::SaveAttribute(pBuffer);
    pBuffer->WriteU32(m_dwValue);
}

int CXIntegerAttribute::LoadAttribute(CXBinaryBuffer *pBuffer, DWORD dwVersion)
{
    if (!CXExtendedAttribute::LoadAttribute(pBuffer, dwVersion))
        return 0;
    pBuffer->ReadU32(m_dwValue);
    return !pBuffer->bFailed();
}

/* ---- Text --------------------------------------------------------------------------------- */

CXStringAttribute::CXStringAttribute(DWORD dwId, const WCHAR *pszText, const WCHAR *pszValue)
    : CXExtendedAttribute(dwId, pszText)
{
    m_pszValue = pszDuplicate(pszValue ? pszValue : u"");
    // bValid looks only at the common text, so a failed value copy gives that text up too. One
    // test then covers both allocations for Clone and NewOfKind.
    if (!m_pszValue) {
        std::free(m_pszText);
        m_pszText = nullptr; /* bValid: false */
    }
}

CXStringAttribute::~CXStringAttribute()
{
    std::free(m_pszValue);
}

const WCHAR *CXStringAttribute::TextValue()
{
    return m_pszValue ? m_pszValue : u"";
}

void CXStringAttribute::GetValue(CXVmValue *pValue)
{
    CXVmValue::SetType(pValue, VMTYPE_TEXT, 0);
    pValue->pOps->SetFromWideZ(pValue, TextValue());
    ClearValueFlags(pValue);
}

bool CXStringAttribute::SetValueText(const WCHAR *pszValue)
{
    // The copy is made before the old value is freed, so the argument may point into the current
    // value. Null is stored as an empty text.
    WCHAR *psz = pszDuplicate(pszValue ? pszValue : u"");
    if (!psz)
        return false;
    std::free(m_pszValue);
    m_pszValue = psz;
    return true;
}

CXExtendedAttribute *CXStringAttribute::Clone()
{
    CXStringAttribute *pClone = new (std::nothrow) CXStringAttribute(m_dwId, Text(), TextValue());
    return CopyCommon(pClone) ? pClone : nullptr;
}

void CXStringAttribute::SaveAttribute(CXBinaryBuffer *pBuffer)
{
    CXExtendedAttribute::SaveAttribute(pBuffer);
    pBuffer->WriteString(TextValue());
}

int CXStringAttribute::LoadAttribute(CXBinaryBuffer *pBuffer, DWORD dwVersion)
{
    if (!CXExtendedAttribute::LoadAttribute(pBuffer, dwVersion))
        return 0;
    WCHAR *psz = ReadOwnedText(pBuffer);
    // By now the base has replaced the id and text, so a 0 from here leaves them new beside the
    // old value.
    if (!psz)
        return 0;
    std::free(m_pszValue);
    m_pszValue = psz;
    return 1;
}

/* ---- Typed value -------------------------------------------------------------------------- */

CXValueAttribute::CXValueAttribute(DWORD dwId, const WCHAR *pszText) : CXExtendedAttribute(dwId, pszText)
{
    // Must happen in the constructor, because the destructor and LoadAttribute both clear m_Value.
    CXVmValue::Init(&m_Value);
}

CXValueAttribute::~CXValueAttribute()
{
    CXVmValue::Clear(&m_Value);
}

DWORD CXValueAttribute::IntegerValue()
{
    DWORD dw = 0;
    // GetInt32 answers 0 on success; a value that doesn't convert reads as 0, just like a stored
    // 0.
    return CXVmValue::GetInt32(&m_Value, &dw) == 0 ? dw : 0;
}

const WCHAR *CXValueAttribute::TextValue()
{
    const WCHAR *psz = nullptr;
    if (m_Value.pOps && m_Value.pOps->GetWideText(&m_Value, &psz) == 0 && psz)
        return psz;
    return u"";
}

void CXValueAttribute::GetValue(CXVmValue *pValue)
{
    CXVmValue::Assign(pValue, &m_Value);
    // Only the caller's copy loses the flags; m_Value keeps its own, and Clone and SaveAttribute
    // work from m_Value directly.
    ClearValueFlags(pValue);
}

CXExtendedAttribute *CXValueAttribute::Clone()
{
    CXValueAttribute *pClone = new (std::nothrow) CXValueAttribute(m_dwId, Text());
    // The clone must pass this check before its m_Value is touched, since a failed clone is null
    // or already destroyed.
    if (!CopyCommon(pClone))
        return nullptr;
    CXVmValue::Assign(&pClone->m_Value, &m_Value);
    return pClone;
}

void CXValueAttribute::SaveAttribute(CXBinaryBuffer *pBuffer)
{
    CXExtendedAttribute::SaveAttribute(pBuffer);
    pBuffer->WriteValueRecord(&m_Value);
}

int CXValueAttribute::LoadAttribute(CXBinaryBuffer *pBuffer, DWORD dwVersion)
{
    if (!CXExtendedAttribute::LoadAttribute(pBuffer, dwVersion))
        return 0;
    // The old value is released before the read, so unlike the text class a failed load doesn't
    // keep it.
    CXVmValue::Clear(&m_Value);
    pBuffer->ReadValueRecord(&m_Value);
    return !pBuffer->bFailed();
}
