/*
 * The "CodeBarres" value (see BarcodeValue.h).
 */
#include "BarcodeValue.h"

#include "BarcodeContent.h"

#include <atomic>
#include <new>

namespace {

std::atomic<DWORD> gdwTypeId{0};

} // namespace

CXBarcodeValue *CXBarcodeValue::Create()
{
    try {
        return new CXBarcodeValue();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

DWORD CXBarcodeValue::StoreTypeId(DWORD dwTypeId)
{
    gdwTypeId.store(dwTypeId);
    return dwTypeId;
}

DWORD CXBarcodeValue::StoredTypeId() { return gdwTypeId.load(); }

CXBarcodeValue *CXBarcodeValue::FromNative(void *pNative)
{
    if (!pNative)
        return nullptr;
    auto *pBase = static_cast<CXLanguageObjectBase *>(pNative);
    return dynamic_cast<CXBarcodeValue *>(pBase);
}

CXBarcodeValue *CXBarcodeValue::FromFacing(IXLangVmFacing *pFacing)
{
    /* An object of another type (or of this type before the machine named it) is not ours. */
    if (!pFacing || StoredTypeId() == 0 || pFacing->TypeId() != StoredTypeId())
        return nullptr;
    return FromNative(pFacing->NativeObject());
}

CXBarcodeValue::CXBarcodeValue()
{
    CXVmValue::Init(&m_content);
    Reset();
}

CXBarcodeValue::~CXBarcodeValue() { CXVmValue::Clear(&m_content); }

void CXBarcodeValue::Reset()
{
    m_nKind = 0;
    m_nType = 0;
    CXVmValue::Clear(&m_content);
    CXVmValue::SetType(&m_content, VMTYPE_OWNED_TEXT, 0);
    m_text.clear();
    m_nLevel = -1;
    m_nOptions = 0;
}

int CXBarcodeValue::SetContentText(const WCHAR *pszText)
{
    return CXBarcodeContent::SetTextValue(&m_content, pszText ? pszText : u"");
}

void CXBarcodeValue::SetContent(CXVmValue *pValue)
{
    if (pValue == &m_content)
        return;
    CXVmValue::Clear(&m_content);
    if (pValue)
        CXVmValue::Assign(&m_content, pValue);
    else
        CXVmValue::SetType(&m_content, VMTYPE_OWNED_TEXT, 0);
}

void CXBarcodeValue::CopyNative(CXLanguageObject *pOther)
{
    auto *pSource = dynamic_cast<CXBarcodeValue *>(pOther);
    if (!pSource || pSource == this)
        return;
    m_nKind = pSource->m_nKind;
    m_nType = pSource->m_nType;
    SetContent(&pSource->m_content);
    m_text = pSource->m_text;
    m_nLevel = pSource->m_nLevel;
    m_nOptions = pSource->m_nOptions;
}
