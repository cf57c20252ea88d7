/*
 * The test component (see TestComponent.h).  Its entry points are those of every component:
 * DllMain through the library entry, Execution through the protocol glue; its component
 * object overrides the six operations to record them and to answer what the test configured.
 */
#include "TestComponent.h"

#include "ComponentGlue.h"
#include "SharedString.h"
#include "VmServices.h"

#include <new>
#include <vector>

// Records each operation run on the component object and answers with values a test has set. The
// library's glue gets the object from NewComponentObject and reaches its overrides through
// Execution; the overrides append to one event list, and those that return an int give back a
// configured answer, except for the text calls. The KpTest_ exports let a test set the answers,
// read or clear the list and copy out the library's state. The list, the answers and the kept text
// are statics of the library, so they outlive any one component object.
static std::vector<STTestEvent> gEvents;
// The answers stay as last set: clearing the events does not bring them back to 1.
static int gnInitAnswer = 1;
static int gnContinueAnswer = 1;
static int gnCallAnswer = 1;
// Holds its text from one call to the next, until a drop, another keep or TermLibrary.
static CXSharedString gKeptText;

static void Record(int nEvent, INT_PTR a = 0, INT_PTR b = 0)
{
    gEvents.push_back({nEvent, a, b});
}

/* The component's own text operations, run on a handle that the virtual machine owns. */
static int OnTextCall(INT_PTR nOperation, INT_PTR q)
{
    auto *pHandle = reinterpret_cast<CXSharedString *>(q);
    switch (nOperation) {
    case TEST_CALL_MAKE_TEXT:
        // Append runs only when AssignN returned 0, so the answer is 1 only if both steps
        // succeeded; a null handle answers 0.
        return pHandle && pHandle->AssignN(u"Bonjour", -1) == 0 && pHandle->Append(u", monde") == 0;
    case TEST_CALL_KEEP_TEXT:
        if (!pHandle)
            return 0;
        gKeptText.Assign(*pHandle);
        return 1;
    case TEST_CALL_DROP_TEXT:
        gKeptText.Release();
        return 1;
    default:
        return 0;
    }
}

class CXTestComponentObject : public CXComponentObject {
public:
    // The event goes into the static list, not into the object, so it can still be read once the
    // object is gone.
    ~CXTestComponentObject() override { Record(TEST_EVENT_DELETE); }

    int OnInit() override
    {
        // Recorded before answering, so an initialisation that the test makes fail is in the list
        // too.
        Record(TEST_EVENT_INIT);
        return gnInitAnswer;
    }
    void OnStart(DWORD dwStart1, DWORD dwStart2) override { Record(TEST_EVENT_START, dwStart1, dwStart2); }
    void OnRelease(DWORD dwOne) override { Record(TEST_EVENT_RELEASE, dwOne); }
    void OnCommand(INT_PTR p, INT_PTR q) override { Record(TEST_EVENT_COMMAND, p, q); }
    int CanContinue(INT_PTR p) override
    {
        Record(TEST_EVENT_CAN_CONTINUE, p);
        return gnContinueAnswer;
    }
    int OnCall(INT_PTR p, INT_PTR q) override
    {
        Record(TEST_EVENT_CALL, p, q);
        // Relies on the three text operations being numbered 1 to 3 without gaps: p = 2 goes to
        // OnTextCall, while p = 0 or p = 4 gets the configured answer.
        if (p >= TEST_CALL_MAKE_TEXT && p <= TEST_CALL_DROP_TEXT)
            return OnTextCall(p, q);
        return gnCallAnswer;
    }
};

// With nothrow, lack of memory gives a null pointer instead of an exception.
CXComponentObject *NewComponentObject() { return new (std::nothrow) CXTestComponentObject; }

extern "C" BOOL bInitLibrary(HMODULE hModule) { return bInitLibraryCommon(hModule); }

extern "C" void TermLibrary()
{
    TermLibraryCommon();
    /* A reference the machine never asked us to drop would otherwise outlive the library. */
    gKeptText.Release();
}

KP_EXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pvReserved)
{
    return DllMainLibrary(hModule, dwReason, pvReserved);
}

KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q) { return nExecutionComponent(nCode, p, q); }

/* ---- Test accessors ------------------------------------------------------------------------ */

KP_EXPORT void KpTest_Configure(int nInitAnswer, int nContinueAnswer, int nCallAnswer)
{
    gnInitAnswer = nInitAnswer;
    gnContinueAnswer = nContinueAnswer;
    gnCallAnswer = nCallAnswer;
}

KP_EXPORT int KpTest_GetEvents(STTestEvent *pEvents, int nMax)
{
    int n = 0;
    for (; n < nMax && n < static_cast<int>(gEvents.size()); n++)
        pEvents[n] = gEvents[n];
    // The total, not the number copied: with 5 events and nMax 3, three are copied and 5 is
    // returned, so nMax 0 just asks for the count.
    return static_cast<int>(gEvents.size());
}

KP_EXPORT void KpTest_ClearEvents() { gEvents.clear(); }

KP_EXPORT void KpTest_GetState(STTestState *pState)
{
    // May be null when no object exists; the two fields read from the object are then 0 and null,
    // and the others are still filled.
    CXComponentObject *pObject = GetComponentObject();
    *pState = STTestState{};
    pState->nComponentNumber = KP_TEST_COMPONENT_NUMBER;
    pState->bObjectExists = pObject != nullptr;
    pState->nStartCount = GetComponentStartCount();
    pState->dwReleased = pObject ? pObject->m_dwReleased : 0;
    pState->hBoundVM = pObject ? pObject->m_hVM : nullptr;
    pState->nService1 = gnVmService1;
    pState->nService4 = gnVmService4;
    pState->nService5 = gnVmService5;
    pState->nService10 = gnVmService10;
    pState->nService14 = gnVmService14;
    pState->nService15 = gnVmService15;
    pState->nLanguage = gnVmLanguage;
    pState->pszProductName = gpszVmProductName;
    pState->pFactory = gpVmObjectFactory;
    pState->dwMaxSize = gdwVmMaxSize;
    pState->pAsk = gpVmAskService;
    pState->pTextService = GetTextServices();
    pState->pStringAllocator = GetStringAllocator();
}

KP_EXPORT BOOL KpTest_HostAttach(HMODULE hVM) { return CreateComponentObject(hVM); }

KP_EXPORT void KpTest_HostStop()
{
    if (CXComponentObject *pObject = GetComponentObject())
        pObject->Stop();
}
