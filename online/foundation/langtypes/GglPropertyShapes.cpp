/*
 * The value work behind the accessor shapes of the bound XML types (see GglPropertyShapes.h):
 * reading a child's value in the machine's form, storing a machine value as the child's text,
 * and the child objects.
 */
#include "GglPropertyShapes.h"

#include "GglDesc.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

static_assert(sizeof(CXDateTime) == 8, "the machine's date-time is 8 bytes");

CXDateTime GglDateTimeFromXml(const STXmlDateTime &value)
{
    CXDateTime out;
    out.Clear();
    if (value.nYear == 0 && value.nMonth == 0 && value.nDay == 0 && value.dwMilliseconds == 0)
        return out;
    const DWORD ms = value.dwMilliseconds;
    out.Set(value.nYear, value.nMonth, value.nDay, int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60),
            int(ms % 1000));
    return out;
}

STXmlDateTime GglXmlFromDateTime(const CXDateTime &value, bool bDateOnly)
{
    STXmlDateTime out{};
    out.nDay = uint8_t(value.Date().nDay());
    out.nMonth = uint8_t(value.Date().nMonth());
    out.nYear = uint16_t(value.Date().nYear());
    out.dwMilliseconds = value.dwMilliseconds();
    /* No zone: the machine's times are written as they are, in UTC. */
    out.bDateOnly = bDateOnly && out.dwMilliseconds == 0 ? 1 : 0;
    return out;
}

STXmlDateTime GglXmlInZoneOf(const CXDateTime &value, const STXmlDateTime *pHeld, bool bDateOnly)
{
    STXmlDateTime out = GglXmlFromDateTime(value, bDateOnly || (pHeld && pHeld->bDateOnly));
    if (pHeld && !out.bDateOnly) {
        out.nZoneHours = pHeld->nZoneHours;
        out.nZoneMinutes = pHeld->nZoneMinutes;
    }
    return out;
}

namespace {

/* Getters report nothing, so the child is asked without an error object (a child that could
 * report one, the rel attribute, reports only into an error it is given). */
void TextOfChild(IXXmlElement *pChild, void *pValue)
{
    auto *pText = static_cast<CXSharedString *>(pValue);
    if (!pChild->GetText(pText, nullptr))
        pText->Release();
}

} // namespace

void GglChildValue(CXXmlComplexElement *pElement, const char *pszChild, DWORD dwCode, void *pValue)
{
    if (pszChild)
        GglChildValue(pElement, pszChild, XmlChildKey(pszChild), dwCode, pValue);
}

void GglChildValue(CXXmlComplexElement *pElement, const char *pszChild, DWORD dwKey, DWORD dwCode, void *pValue)
{
    IXXmlElement *pChild = pElement->GetChildByKey(pszChild, dwKey, 0);
    if (!pChild || pChild->IsAbsent())
        return;
    const CXXmlElement *pBase = static_cast<CXXmlElement *>(pChild);
    switch (dwCode) {
    case LANGCODE_TEXT:
        TextOfChild(pChild, pValue);
        return;
    case LANGCODE_DATETIME:
        if (auto *p = static_cast<const STXmlDateTime *>(pBase->ValueOfClass(XMLCLASS_DATETIME))) {
            const CXDateTime value = GglDateTimeFromXml(*p);
            std::memcpy(pValue, &value, sizeof(value));
        }
        return;
    case LANGCODE_BOOLEAN:
    case LANGCODE_INTEGER:
        if (const void *p = pBase->ValueOfClass(XMLCLASS_INTEGER))
            std::memcpy(pValue, p, sizeof(int32_t));
        return;
    case LANGCODE_LARGE:
        if (const void *p = pBase->ValueOfClass(XMLCLASS_INT64))
            std::memcpy(pValue, p, sizeof(int64_t));
        return;
    case LANGCODE_REAL:
        if (const void *p = pBase->ValueOfClass(XMLCLASS_REAL))
            std::memcpy(pValue, p, sizeof(double));
        return;
    default:
        return;
    }
}

CXSharedString GglValueText(DWORD dwCode, const void *pValue)
{
    CXSharedString text;
    char sz[64] = "";
    switch (dwCode) {
    case LANGCODE_TEXT:
        text = *static_cast<const CXSharedString *>(pValue);
        return text;
    case LANGCODE_DATETIME: {
        CXDateTime value;
        std::memcpy(&value, pValue, sizeof(value));
        FormatIsoDateTime(GglXmlFromDateTime(value, false), &text);
        return text;
    }
    case LANGCODE_BOOLEAN: {
        int32_t n;
        std::memcpy(&n, pValue, sizeof(n));
        std::snprintf(sz, sizeof(sz), "%d", n ? 1 : 0);
        break;
    }
    case LANGCODE_INTEGER: {
        int32_t n;
        std::memcpy(&n, pValue, sizeof(n));
        std::snprintf(sz, sizeof(sz), "%" PRId32, n);
        break;
    }
    case LANGCODE_LARGE: {
        int64_t n;
        std::memcpy(&n, pValue, sizeof(n));
        std::snprintf(sz, sizeof(sz), "%" PRId64, n);
        break;
    }
    case LANGCODE_REAL: {
        /* The shortest text that reads back as the very value set: "%f" would send 0.0003125
         * as 0.000313 and 1e-7 as 0.000000. */
        double d;
        std::memcpy(&d, pValue, sizeof(d));
        char szReal[32];
        XmlFormatReal(d, szReal);
        /* NaN and the infinities have no decimal text: "nan" is refused by the element, which
         * keeps its value, rather than the empty text, which would store 0. */
        std::snprintf(sz, sizeof(sz), "%s", szReal[0] ? szReal : "nan");
        break;
    }
    default:
        return text;
    }
    WCHAR wsz[64];
    size_t i = 0;
    for (; sz[i] && i + 1 < sizeof(wsz) / sizeof(wsz[0]); ++i)
        wsz[i] = WCHAR(sz[i]);
    wsz[i] = 0;
    text.AssignN(wsz, -1);
    return text;
}

bool bGglEditRefused(CXXmlComplexElement *pElement, void *pError)
{
    /* Refused, not stored and dropped. */
    if (!pElement->bEditGoesNowhere())
        return false;
    auto *pErr = static_cast<CXError *>(pError);
    if (pErr && pErr->GetState() == ERROR_STATE_CLEAR)
        pErr->SetError(&gstComponentDesc, ERR_GGL_BAD_PARAMETER, u"1");
    return true;
}

int GglSetChildText(CXXmlComplexElement *pElement, const char *pszChild, const WCHAR *pszText, void *pError)
{
    CXError local(&gstComponentDesc);
    CXError *pErr = pError ? static_cast<CXError *>(pError) : &local;
    if (bGglEditRefused(pElement, pErr))
        return 0;
    IXXmlElement *pChild = pElement->GetOrCreateChild(pszChild, 0);
    if (!pChild)
        return 0;
    if (!pChild->SetText(pszText ? pszText : u"", pErr))
        return 0;
    pElement->QueueSave();
    return 1;
}

bool bGglWritesNoValue(CXXmlComplexElement *pElement, const char *pszChild, DWORD dwCode, const void *pValue)
{
    IXXmlElement *pChild = pElement->GetChildByKey(pszChild, XmlChildKey(pszChild), 0);
    if (pChild && !pChild->IsAbsent())
        return false;
    switch (dwCode) {
    case LANGCODE_TEXT: return static_cast<const CXSharedString *>(pValue)->nLength() == 0;
    case LANGCODE_BOOLEAN:
    case LANGCODE_INTEGER: {
        int32_t n;
        std::memcpy(&n, pValue, sizeof(n));
        return n == 0;
    }
    case LANGCODE_LARGE: {
        int64_t n;
        std::memcpy(&n, pValue, sizeof(n));
        return n == 0;
    }
    case LANGCODE_REAL: {
        double d;
        std::memcpy(&d, pValue, sizeof(d));
        return d == 0;
    }
    default: return false;
    }
}

int GglSetChildDateTime(CXXmlComplexElement *pElement, const char *pszChild, const CXDateTime &value, void *pError)
{
    IXXmlElement *pChild = pElement->GetChildByKey(pszChild, XmlChildKey(pszChild), 0);
    const STXmlDateTime *pHeld = nullptr;
    if (pChild && !pChild->IsAbsent())
        pHeld = static_cast<const STXmlDateTime *>(static_cast<CXXmlElement *>(pChild)->ValueOfClass(XMLCLASS_DATETIME));
    const bool bHeldTime = pHeld && pHeld->nYear != 0;
    /* The empty date-time (what an absent time reads as) is no time: written back over no time
     * it sends nothing, and it never becomes a time text over one that is there. */
    if (value.Date().bIsEmpty())
        return bHeldTime ? 0 : 1;
    CXSharedString text;
    if (FormatIsoDateTime(GglXmlInZoneOf(value, bHeldTime ? pHeld : nullptr, false), &text) != 0)
        return 0;
    return GglSetChildText(pElement, pszChild, text.pszText(), pError);
}

IXLangVmFacing *GglChildObject(CXXmlComplexElement *pElement, const char *pszChild)
{
    return GglObjectOfChild(pElement->GetChild(pszChild, 0));
}

IXLangVmFacing *GglObjectOfChild(IXXmlElement *pChild)
{
    if (!pChild)
        return nullptr;
    /* A language type shows its language part as the element object, which answers the
     * VM-facing interface with a reference; the class search is left for an element that did
     * not install it (a plain element answers null either way). */
    CXXmlElement *pBase = static_cast<CXXmlElement *>(pChild);
    if (IXLangVmFacing *pFacing = pBase->ElementObject()->QueryVmFacing())
        return pFacing;
    auto *pParts = dynamic_cast<CXXmlLanguageParts *>(pBase);
    if (!pParts)
        return nullptr;
    IXLangVmFacing *pFacing = pParts->VmFacing();
    pFacing->AddRef();
    return pFacing;
}
