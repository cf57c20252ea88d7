/*
 * Value-list texts through the machine's service 15 (see ValueListText.h).
 */
#include "ValueListText.h"

#include "VmServices.h"

namespace {

// Fetches the text of one list item through a service of the virtual machine. The public functions
// differ only in the form they pass to CopyText, which does the checks and picks the service
// method.
enum EForm { FORM_1, FORM_2, FORM_4 };

int CopyText(const STVmValue *pItems, int nCount, int i, CXSharedString &s, EForm eForm)
{
    if (!pItems || i < 0 || i >= nCount) {
        s.Release();
        return 0;
    }
    // The service pointer is read afresh on each call; when it is null the answer is 0 and the
    // string is left as it was.
    IXValueListService *pService = reinterpret_cast<IXValueListService *>(gnVmService15);
    if (!pService)
        return 0;
    const STVmValue *pValue = &pItems[i];
    int nResult = eForm == FORM_1   ? pService->TextOfValue(pValue, s.pvSlot())
                  : eForm == FORM_2 ? pService->TextOfValue2(pValue, s.pvSlot())
                                    : pService->TextOfValue4(pValue, s.pvSlot());
    // The service reports success as 0, which is turned into 1 here.
    return nResult == 0;
}

} // namespace

int bValueListText1(const STVmValue *pItems, int nCount, int i, CXSharedString &s)
{
    return CopyText(pItems, nCount, i, s, FORM_1);
}

int bValueListText2(const STVmValue *pItems, int nCount, int i, CXSharedString &s)
{
    return CopyText(pItems, nCount, i, s, FORM_2);
}

int bValueListText4(const STVmValue *pItems, int nCount, int i, CXSharedString &s)
{
    return CopyText(pItems, nCount, i, s, FORM_4);
}
