/*
 * The function table and "GestionnaireXML" of the stand-in machine (see TestRunnerObjects.h).
 * The machine interprets no code, so a call of a language function only leaves its trace.
 */
#include "TestRunnerObjects.h"

#include "VmLog.h"
#include "kpvmtest.h"

#include <atomic>
#include <new>
#include <string_view>

namespace {

// Answers the test component with inert objects and records what it does with them. Calls on the
// function table go to one log in the order they arrive, so the pushes before a call can be read
// back as its arguments. XML managers are counted at creation and at each release. Two switches
// withdraw the table or refuse new managers, and KpVm_ClearTestObjects restores the defaults.
CXVmLog<STVmFunctionCall> &FunctionLog()
{
    /* An object, not a heap block: the machine is unloaded and loaded again by tests. */
    static CXVmLog<STVmFunctionCall> s_log;
    return s_log;
}

std::atomic<bool> g_bOfferTable{true};
std::atomic<bool> g_bRefuseXmlManager{false};
std::atomic<long> g_nXmlCreated{0};
std::atomic<long> g_nXmlReleased{0};

// Builds the number from the first four payload bytes, lowest first, then narrows it to the type's
// width so that the sign carries over. An 8-bit FF gives -1, and a 16-bit 8000 gives -32768. The
// flag bits outside VMTYPE_MASK do not affect the choice.
INT_PTR nSignExtended(const STVmValue *pValue)
{
    const BYTE *pb = pValue->abPayload;
    const uint32_t dw = uint32_t(pb[0]) | uint32_t(pb[1]) << 8 | uint32_t(pb[2]) << 16 | uint32_t(pb[3]) << 24;
    switch (pValue->wType & VMTYPE_MASK) {
    case VMTYPE_INT8:
        return int8_t(dw & 0xFF);
    case VMTYPE_INT16:
        return int16_t(dw & 0xFFFF);
    case VMTYPE_INT32:
        return int32_t(dw);
    default:
        // Other types are not sign-extended: with a 64-bit INT_PTR, FFFFFFFF stays 4294967295.
        return INT_PTR(dw);
    }
}

class CXVmFunctionTable final : public IXVmFunctionTable {
public:
    int PushValue(const STVmValue *pValue) override
    {
        STVmFunctionCall call{};
        call.nSlot = 0;
        // A null value is logged too, with type and value 0, so the number of pushes stays right.
        if (pValue) {
            call.wType = pValue->wType;
            call.nValue = nSignExtended(pValue);
        }
        FunctionLog().Add(call);
        return 0;
    }
    int CallFunction(int nFamily, int nNumber, int nArguments, int nMode) override
    {
        STVmFunctionCall call{};
        call.nSlot = 1;
        call.nFamily = nFamily;
        call.nNumber = nNumber;
        call.nArguments = nArguments;
        call.nMode = nMode;
        FunctionLog().Add(call);
        return 0;
    }
};

CXVmFunctionTable g_functionTable;

/* A counted object: the factory's reference is the caller's; the last release ends it. */
class CXVmXmlManager final : public IXFrameworkObject {
public:
    INT_PTR Slot0() override { return 0; }
    INT_PTR Slot1() override { return 0; }
    INT_PTR Slot2() override { return 0; }
    INT_PTR Slot3() override { return 0; }
    INT_PTR Slot4() override { return 0; }
    INT_PTR Slot5() override { return 0; }
    int Release() override
    {
        ++g_nXmlReleased;
        const long n = --m_nRefs;
        if (n == 0)
            delete this;
        return int(n);
    }

private:
    std::atomic<long> m_nRefs{1};
};

} // namespace

INT_PTR nVmFunctionTableService()
{
    // The cast to the interface comes first, so that the integer holds the address of the
    // interface the receiver will call through. The table is a global without a reference count;
    // withdrawing it does not invalidate a pointer already given out.
    return g_bOfferTable ? reinterpret_cast<INT_PTR>(static_cast<IXVmFunctionTable *>(&g_functionTable)) : 0;
}

bool bIsXmlManagerRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName)
{
    return dwClass == XMLMANAGER_CLASS && dwModule == XMLMANAGER_MODULE && pszName &&
           std::u16string_view(pszName) == XMLMANAGER_NAME;
}

// Refused and failed creations are not counted, so the created count equals the objects really
// handed out.
void *NewVmXmlManager()
{
    if (g_bRefuseXmlManager)
        return nullptr;
    auto *pObject = new (std::nothrow) CXVmXmlManager();
    if (pObject)
        ++g_nXmlCreated;
    return static_cast<IXFrameworkObject *>(pObject);
}

KP_EXPORT int KpVm_GetFunctionLog(STVmFunctionCall *pCalls, int nMax) { return FunctionLog().nCopy(pCalls, nMax); }

// Live managers survive this: one created before and released after leaves the counts at 0 created
// and 1 released.
KP_EXPORT void KpVm_ClearTestObjects()
{
    FunctionLog().Clear();
    g_bOfferTable = true;
    g_bRefuseXmlManager = false;
    g_nXmlCreated = 0;
    g_nXmlReleased = 0;
}

KP_EXPORT void KpVm_XmlManagerCounts(long *pnCreated, long *pnReleased)
{
    if (pnCreated)
        *pnCreated = g_nXmlCreated;
    if (pnReleased)
        *pnReleased = g_nXmlReleased;
}

KP_EXPORT void KpVm_RefuseXmlManager(BOOL bRefuse) { g_bRefuseXmlManager = bRefuse != FALSE; }

KP_EXPORT void KpVm_OfferFunctionTable(BOOL bOffer) { g_bOfferTable = bOffer != FALSE; }
