/*
 * Framework objects of module 10 made through the call interface (see FrameworkObjects.h).
 *
 * The stand-in keeps no members: it records each one set, against the object made last (the
 * object a contact card's members are meant for) or against the module when none was made, so
 * a test reads back exactly what a component filled in.  Objects are reference-counted and
 * counted while alive; the last object made is remembered by number only, never kept alive.
 */
#include "FrameworkObjects.h"

#include "LanguageCall.h"
#include "VmLog.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> gbFail{false};
std::atomic<long> gnLive{0};
std::atomic<int> gnSerial{0};
std::atomic<int> gnLastObject{0};

CXVmLog<STVmFrameworkCall> &FrameworkLog()
{
    static CXVmLog<STVmFrameworkCall> s_log;
    return s_log;
}

void Log(int nSlot, int nObject, int nModule, int nMember, int nIndex, double dValue, const WCHAR *pszText)
{
    FrameworkLog().AddWith([&](STVmFrameworkCall &call) {
        call.nSlot = nSlot;
        call.nObject = nObject;
        call.nModule = nModule;
        call.nMember = nMember;
        call.nIndex = nIndex;
        call.dValue = dValue;
        const size_t cchMax = sizeof(call.szText) / sizeof(call.szText[0]) - 1;
        for (size_t n = 0; pszText && n < cchMax && pszText[n]; ++n)
            call.szText[n] = pszText[n];
    });
}

class CXVmFrameworkObject final : public IXVmFrameworkObject {
public:
    CXVmFrameworkObject() : m_nSerial(++gnSerial) { ++gnLive; }
    LONG AddRef() override { return LONG(++m_nRefs); }
    LONG Release() override
    {
        const long nLeft = --m_nRefs;
        if (nLeft == 0)
            delete this;
        return LONG(nLeft);
    }
    INT_PTR SetNumber(int nMember, double dValue) override
    {
        Log(1, m_nSerial, VMFRAMEWORK_MODULE, nMember, 0, dValue, nullptr);
        return 1;
    }
    int Serial() const { return m_nSerial; }

private:
    ~CXVmFrameworkObject() { --gnLive; }
    const int m_nSerial;
    std::atomic<long> m_nRefs{1};
};

} // namespace

IXVmFrameworkObject *NewVmFrameworkObject(int nModule, int nClass)
{
    CXVmFrameworkObject *pObject = gbFail.load() ? nullptr : new (std::nothrow) CXVmFrameworkObject;
    const int nSerial = pObject ? pObject->Serial() : 0;
    if (pObject)
        gnLastObject = nSerial;
    Log(150, nSerial, nModule, nClass, 0, 0.0, nullptr);
    return pObject;
}

INT_PTR nNewVmFrameworkValue(const WCHAR *pszTypeName, STVmValue *pValue)
{
    CXVmFrameworkObject *pObject =
        gbFail.load() || !pValue ? nullptr : new (std::nothrow) CXVmFrameworkObject;
    Log(151, pObject ? pObject->Serial() : 0, 0, 0, 0, 0.0, pszTypeName);
    if (!pObject)
        return 0;
    std::memset(pValue->abPayload, 0, sizeof(pValue->abPayload));
    pValue->wType = VMTYPE_INTERFACE111;
    IXVmFrameworkObject *pInterface = pObject;
    std::memcpy(pValue->abPayload, &pInterface, sizeof(pInterface));
    return 1;
}

INT_PTR nSetVmFrameworkMember(int nModule, int nMember, int nIndex, const WCHAR *pszText)
{
    Log(152, gnLastObject.load(), nModule, nMember, nIndex, 0.0, pszText ? pszText : u"");
    return 1;
}

void ClearVmFrameworkLog()
{
    FrameworkLog().Clear();
    gbFail.store(false, std::memory_order_release);
    gnLastObject.store(0, std::memory_order_release);
}

IXVmFrameworkObject *CXVmLanguageCall::NewFrameworkObject(int nModule, int nClass, void *)
{
    return NewVmFrameworkObject(nModule, nClass);
}

INT_PTR CXVmLanguageCall::NewValueOfType(const WCHAR *pszTypeName, STVmValue *pValue, void *)
{
    return nNewVmFrameworkValue(pszTypeName, pValue);
}

INT_PTR CXVmLanguageCall::SetTextMember(int nModule, int nMember, int nIndex, const WCHAR *pszText, void *)
{
    return nSetVmFrameworkMember(nModule, nMember, nIndex, pszText);
}

KP_EXPORT int KpVm_GetFrameworkLog(STVmFrameworkCall *pCalls, int nMax) { return FrameworkLog().nCopy(pCalls, nMax); }

KP_EXPORT void KpVm_FailFrameworkObjects(BOOL bFail) { gbFail = bFail != FALSE; }

KP_EXPORT long KpVm_LiveFrameworkObjects() { return gnLive.load(); }
