/*
 * Routines the operations use to talk to the machine (see GglVmRoutines.h).
 *
 * The date routines hand the machine the date-time's text form, let its built-in function
 * normalise it, and read the answer back.  The answer is trusted only when it has the form
 * the built-ins give (8 digits for a date, 17 for a date-time): anything else leaves the
 * date-time as it was, so a machine that answers oddly can never make the component read
 * past a short text.
 */
#include "GglVmRoutines.h"

#include "VmValue.h"

namespace {

enum : int { DATE_DIGITS = 8, DATETIME_DIGITS = 17 };

bool bAllDigits(const WCHAR *psz, int *pnLength)
{
    int n = 0;
    for (; psz[n]; ++n)
        if (psz[n] < u'0' || psz[n] > u'9')
            return false;
    *pnLength = n;
    return true;
}

/* Reads the built-in's answer back into the date-time; false leaves it unchanged. */
bool bReadAnswer(CXVmValue *pValue, bool bConvert, CXDateTime *pDateTime)
{
    /* The machine wrote the type word and the payload; the operation table is ours to attach
     * (without it the value could neither be read nor released).  A type we have no class for
     * is dropped unread. */
    const STVmValueOps *pClass = gpVmValueClasses->pfnClass(pValue->nCode());
    if (!pClass) {
        CXVmValue::Init(pValue);
        return false;
    }
    pValue->pOps = pClass;
    if (bConvert && pValue->nCode() != VMTYPE_TEXT && CXVmValue::ConvertTo(pValue, VMTYPE_TEXT, 0, 0) != 0)
        return false;
    const WCHAR *pszText = nullptr;
    if (!pValue->pOps || !pValue->pOps->GetWideText || pValue->pOps->GetWideText(pValue, &pszText) != 0 || !pszText)
        return false;
    int nLength = 0;
    if (!bAllDigits(pszText, &nLength) || (nLength != DATE_DIGITS && nLength != DATETIME_DIGITS))
        return false;
    CXDateTime parsed = *pDateTime;
    parsed.FromText(pszText);
    *pDateTime = parsed;
    return true;
}

INT_PTR nNormalise(IXVmCall *pCall, void *pError, CXDateTime *pDateTime, int nBuiltin, bool bConvert)
{
    if (!pCall || !pDateTime)
        return 0;
    WCHAR szText[DATETIME_DIGITS + 1] = {};
    if (!pDateTime->bIsEmpty())
        pDateTime->ToTextW(szText, DATETIME_DIGITS);
    CXVmValue result;
    CXVmValue::Init(&result);
    pCall->PushText(szText, 0);
    pCall->BindResult(&result);
    INT_PTR nResult = pCall->CallBuiltin(VMBUILTIN_MODULE, nBuiltin, 0, 1, pError);
    if (nResult && !bReadAnswer(&result, bConvert, pDateTime))
        nResult = 0;
    CXVmValue::Clear(&result);
    return nResult;
}

} // namespace

IXVmArray *VmNewObjectArray(IXVmCall *pCall, void *pError, DWORD dwTypeId)
{
    if (!pCall)
        return nullptr;
    IXVmArray *pArray = pCall->NewObject(0, dwTypeId);
    if (!pArray)
        return nullptr;
    if (!pArray->Init(dwTypeId, 0, 0, pCall, pError)) {
        pArray->Release(pCall);
        return nullptr;
    }
    return pArray;
}

INT_PTR VmSetDate(IXVmCall *pCall, void *pError, CXDateTime *pDateTime)
{
    return nNormalise(pCall, pError, pDateTime, VMBUILTIN_DATE_TEXT, false);
}

INT_PTR VmSetDateTime(IXVmCall *pCall, void *pError, CXDateTime *pDateTime)
{
    return nNormalise(pCall, pError, pDateTime, VMBUILTIN_DATETIME_TEXT, true);
}

CXInterfaceHolder::~CXInterfaceHolder() { Reset(); }

void CXInterfaceHolder::Set(IXHeld *pInterface)
{
    IXHeld *pOld = m_pInterface;
    m_pInterface = pInterface;
    if (pOld && pOld != pInterface)
        pOld->Release();
}
