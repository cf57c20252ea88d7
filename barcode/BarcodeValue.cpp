/*
 * The "CodeBarres" value (see BarcodeValue.h).
 */
#include "BarcodeValue.h"

#include "BarcodeContent.h"

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

std::atomic<DWORD> gdwTypeId{0};

/* The live values by each address they show the machine.  The addresses of one value differ
 * from each other and from every other object's, so one map serves the three; the role an
 * address plays is kept with it, so that a generic interface is not taken for a VM-facing one. */
enum class ERole { Facing, Generic, Native };

struct STLiveEntry {
    CXBarcodeValue *pValue;
    ERole eRole;
};

std::mutex &LiveLock()
{
    static std::mutex s_lock;
    return s_lock;
}

std::unordered_map<const void *, STLiveEntry> &LiveValues()
{
    static std::unordered_map<const void *, STLiveEntry> s_values;
    return s_values;
}

CXBarcodeValue *LiveValue(const void *p, ERole eRole)
{
    if (!p)
        return nullptr;
    std::lock_guard<std::mutex> lock(LiveLock());
    auto it = LiveValues().find(p);
    return it != LiveValues().end() && it->second.eRole == eRole ? it->second.pValue : nullptr;
}

} // namespace

CXBarcodeValue *CXBarcodeValue::Create()
{
    CXBarcodeValue *pValue = nullptr;
    try {
        pValue = new CXBarcodeValue();
        std::lock_guard<std::mutex> lock(LiveLock());
        auto &live = LiveValues();
        live.emplace(static_cast<const IXLangVmFacing *>(pValue), STLiveEntry{pValue, ERole::Facing});
        live.emplace(static_cast<const IXLangGeneric *>(pValue), STLiveEntry{pValue, ERole::Generic});
        live.emplace(static_cast<const CXLanguageObjectBase *>(pValue), STLiveEntry{pValue, ERole::Native});
        return pValue;
    } catch (const std::bad_alloc &) {
        /* Not listed whole: the value is unknown to every lookup, and goes. */
        if (pValue)
            pValue->Release();
        return nullptr;
    }
}

DWORD CXBarcodeValue::StoreTypeId(DWORD dwTypeId)
{
    gdwTypeId.store(dwTypeId);
    return dwTypeId;
}

DWORD CXBarcodeValue::StoredTypeId() { return gdwTypeId.load(); }

CXBarcodeValue *CXBarcodeValue::FromNative(const void *pNative) { return LiveValue(pNative, ERole::Native); }

CXBarcodeValue *CXBarcodeValue::FromGeneric(const void *pGeneric) { return LiveValue(pGeneric, ERole::Generic); }

CXBarcodeValue *CXBarcodeValue::FromFacing(const void *pFacing)
{
    /* Before the machine named the type, no object it holds can be one of its values. */
    if (StoredTypeId() == 0)
        return nullptr;
    return LiveValue(pFacing, ERole::Facing);
}

CXBarcodeValue::CXBarcodeValue()
{
    CXVmValue::Init(&m_content);
    Reset();
}

CXBarcodeValue::~CXBarcodeValue()
{
    {
        std::lock_guard<std::mutex> lock(LiveLock());
        auto &live = LiveValues();
        for (const void *p : {static_cast<const void *>(static_cast<const IXLangVmFacing *>(this)),
                              static_cast<const void *>(static_cast<const IXLangGeneric *>(this)),
                              static_cast<const void *>(static_cast<const CXLanguageObjectBase *>(this))}) {
            auto it = live.find(p);
            if (it != live.end() && it->second.pValue == this)
                live.erase(it);
        }
    }
    CXVmValue::Clear(&m_content);
}

INT_PTR CXBarcodeValue::CopyFrom(INT_PTR, INT_PTR, IXLangVmFacing *pOther)
{
    CXBarcodeValue *pSource = FromFacing(pOther);
    if (!pSource)
        return 0;
    CopyNative(pSource);
    return 1;
}

INT_PTR CXBarcodeValue::IsSameObject(IXLangGeneric *pOther, INT_PTR)
{
    /* The other's VM-facing interface is this one's exactly when it is this value's generic
     * interface: a value shows no other. */
    return pOther && FromGeneric(pOther) == this ? 1 : 0;
}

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
