/*
 * What the stand-in machine serves the test runner beyond its function table: the "VMData"
 * object (class 1, module 0), which hands out the test-list blocks a test registered by
 * designation or file name, and the framework's module 8, whose "FinPilotX" the runner calls.
 * Controls: kpvmtest.h.
 *
 * Each block is answered as a malloc copy that the receiver frees with free.  A name nothing was
 * registered under is answered with the error record a test set (by default a message naming
 * the list, error 1, state 3).
 */
#include "TestRunnerData.h"

#include "VmLog.h"
#include "kpvmtest.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Keeps test-supplied blocks in a list and answers name lookups from it, with a configurable error
// record when a lookup yields nothing. The KpVm_ entries change one shared state that the data
// object and the two module getters read, with its lock held around each access. Lookups are also
// logged, in a separate log outside that lock. Modules are loaded only when first asked for, and
// their handles stay in the state until a mode change or KpVm_ClearTestData frees them.
struct STBlock {
    std::u16string designation;
    std::u16string fileName;
    std::vector<BYTE> bytes;
};

// One instance serves the whole module, reached through State(). The initial values here are
// repeated in KpVm_ClearTestData, so a changed default must be changed in both places.
struct STDataState {
    std::mutex lock;
    std::vector<STBlock> blocks;
    std::u16string errorMessage = u"No test list of that name";
    std::u16string errorDetails;
    DWORD dwErrorId = 1;
    DWORD dwErrorState = 3;
    int nPilotMode = PILOT_MODULE_FULL;
    HMODULE hPilot = nullptr;
    // The mode hPilot was loaded under, or -1 while nothing is loaded; comparing it with
    // nPilotMode tells whether the handle is stale.
    int nPilotLoadedMode = -1;
    long nCreated = 0;
    long nReleased = 0;
    void *pGate = nullptr;          /* the "ObjGate" a test installed */
    bool bGateModule = true;        /* whether GetModule(1) loads the gate's module */
    HMODULE hGateModule = nullptr;
};

STDataState &State()
{
    static STDataState s_state;
    return s_state;
}

CXVmLog<STVmDataCall> &CallLog()
{
    static CXVmLog<STVmDataCall> s_log;
    return s_log;
}

// Cuts the name to cchOut - 1 units and always terminates it, so cchOut must be at least 1. With
// room for 4 units, "ABCDE" becomes "ABC"; a null name becomes empty.
void CopyName(WCHAR *pszOut, size_t cchOut, const WCHAR *pszIn)
{
    size_t i = 0;
    for (; pszIn && i + 1 < cchOut && pszIn[i]; ++i)
        pszOut[i] = pszIn[i];
    pszOut[i] = 0;
}

class CXVmDataObject final : public IXVmDataObject {
public:
    INT_PTR Slot0() override { return 0; }
    INT_PTR Slot1() override { return 0; }
    INT_PTR Slot2() override { return 0; }
    INT_PTR Slot3() override { return 0; }
    INT_PTR Slot4() override { return 0; }
    INT_PTR Slot5() override { return 0; }
    // Counts each call, not just the one that destroys the object, so nReleased matches nCreated
    // only when each object gets a single release. The new count is kept in a local because the
    // member is gone after the delete.
    int Release() override
    {
        {
            std::lock_guard<std::mutex> guard(State().lock);
            ++State().nReleased;
        }
        const long n = --m_nRefs;
        if (n == 0)
            delete this;
        return int(n);
    }

    // Null means success, with the copy and its size in the holder. Otherwise the answer points
    // into this object, so it lasts only until the next failing call on the same object or its
    // destruction. The call is logged before the search, so failed lookups leave a trace as well.
    const STVmErrorRecord *GetBlock(const WCHAR *pszDesignation, const WCHAR *pszFileName, STVmDataHolder *pHolder,
                                    DWORD dwRequest, DWORD dwOption) override
    {
        STVmDataCall call{};
        call.bDesignation = pszDesignation != nullptr;
        call.bFileName = pszFileName != nullptr;
        CopyName(call.szDesignation, sizeof call.szDesignation / sizeof(WCHAR), pszDesignation);
        CopyName(call.szFileName, sizeof call.szFileName / sizeof(WCHAR), pszFileName);
        call.dwRequest = dwRequest;
        call.dwOption = dwOption;
        CallLog().Add(call);

        STDataState &state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        const std::u16string_view designation(pszDesignation ? pszDesignation : u"");
        const std::u16string_view fileName(pszFileName ? pszFileName : u"");
        for (const STBlock &block : state.blocks) {
            // A designation, when given, decides alone, and the file name counts only without one.
            // A block registered as "A" with file "F" is not found by "B" with "F", but is found
            // by a null designation with "F". Blocks registered without the name in question never
            // match, even for an empty request. The first match in registration order wins.
            const bool bMatch = pszDesignation ? !block.designation.empty() && block.designation == designation
                                               : pszFileName && !block.fileName.empty() && block.fileName == fileName;
            if (!bMatch || !pHolder)
                continue;
            // An empty block still gets one byte, so that the receiver has a real pointer to free;
            // its reported size remains 0.
            void *pCopy = malloc(block.bytes.empty() ? 1 : block.bytes.size());
            // Without memory the search ends, and the caller gets the same error record as for an
            // unknown name.
            if (!pCopy)
                break;
            if (!block.bytes.empty())
                std::memcpy(pCopy, block.bytes.data(), block.bytes.size());
            pHolder->pBlock = pCopy;
            pHolder->cbBlock = DWORD(block.bytes.size());
            return nullptr;
        }
        // The texts are copied into the object because the record carries bare pointers, and a
        // test may replace the shared texts once the lock is released.
        m_message = state.errorMessage;
        // With no details set, the name that was asked for stands in for them.
        m_details = state.errorDetails.empty() ? std::u16string(pszDesignation ? designation : fileName)
                                               : state.errorDetails;
        m_record.pszMessage = m_message.c_str();
        m_record.pszDetails = m_details.c_str();
        m_record.dwErrorId = state.dwErrorId;
        m_record.dwState = state.dwErrorState;
        return &m_record;
    }

private:
    long m_nRefs = 1;
    std::u16string m_message;
    std::u16string m_details;
    STVmErrorRecord m_record = {};
};

} // namespace

bool bIsVmDataRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName)
{
    return dwClass == VMDATA_CLASS && dwModule == VMDATA_MODULE && pszName &&
           std::u16string_view(pszName) == VMDATA_NAME;
}

void *NewVmDataObject()
{
    auto *pObject = new (std::nothrow) CXVmDataObject();
    if (pObject) {
        std::lock_guard<std::mutex> guard(State().lock);
        ++State().nCreated;
    }
    // The pointer travels as void, so it must hold the address of the IXFrameworkObject base, the
    // type a receiver has to cast back to. A null object stays null through both casts.
    return static_cast<IXFrameworkObject *>(static_cast<IXVmDataObject *>(pObject));
}

// Reloads only when the chosen mode differs from the loaded one, freeing the old module first, so
// earlier handles must not be used after a switch. A failed load leaves no handle and is tried
// again on the next call. The state's lock is held while loading, so the module's start-up code
// must not call back into these functions.
HMODULE hVmPilotModule()
{
    STDataState &state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.nPilotMode == PILOT_MODULE_NONE)
        return nullptr;
    if (state.hPilot && state.nPilotLoadedMode == state.nPilotMode)
        return state.hPilot;
    if (state.hPilot)
        FreeLibrary(state.hPilot);
    // Any mode other than PILOT_MODULE_NONE and PILOT_MODULE_FULL selects the variant.
    state.hPilot = LoadLibraryW(state.nPilotMode == PILOT_MODULE_FULL ? PILOT_MODULE_PATH : PILOT_VARIANT_PATH);
    state.nPilotLoadedMode = state.hPilot ? state.nPilotMode : -1;
    return state.hPilot;
}

void *pVmObjGate()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().pGate;
}

HMODULE hVmGateModule()
{
    STDataState &state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The flag only hides the module: one already loaded stays loaded and is answered again once
    // the flag is back on.
    if (!state.bGateModule)
        return nullptr;
    if (!state.hGateModule)
        state.hGateModule = LoadLibraryW(GATE_MODULE_PATH);
    return state.hGateModule;
}

KP_EXPORT void KpVm_SetObjGate(void *pGate)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().pGate = pGate;
}

KP_EXPORT void KpVm_SetGateModule(BOOL bLoad)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().bGateModule = bLoad != FALSE;
}

// Names and bytes are copied, so the caller may drop its own at once. A null pointer or zero size
// registers an empty block. Nothing is replaced: a second block under the same name is shadowed by
// the first until the list is cleared.
KP_EXPORT void KpVm_AddTestBlock(const WCHAR *pszDesignation, const WCHAR *pszFileName, const void *pb, DWORD cb)
{
    STBlock block;
    if (pszDesignation)
        block.designation = pszDesignation;
    if (pszFileName)
        block.fileName = pszFileName;
    if (pb && cb)
        block.bytes.assign(static_cast<const BYTE *>(pb), static_cast<const BYTE *>(pb) + cb);
    std::lock_guard<std::mutex> guard(State().lock);
    State().blocks.push_back(std::move(block));
}

KP_EXPORT void KpVm_SetTestDataError(const WCHAR *pszMessage, const WCHAR *pszDetails, DWORD dwErrorId, DWORD dwState)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().errorMessage = pszMessage ? pszMessage : u"";
    State().errorDetails = pszDetails ? pszDetails : u"";
    State().dwErrorId = dwErrorId;
    State().dwErrorState = dwState;
}

KP_EXPORT int KpVm_GetVmDataLog(STVmDataCall *pCalls, int nMax) { return CallLog().nCopy(pCalls, nMax); }

KP_EXPORT void KpVm_VmDataCounts(long *pnCreated, long *pnReleased)
{
    std::lock_guard<std::mutex> guard(State().lock);
    if (pnCreated)
        *pnCreated = State().nCreated;
    if (pnReleased)
        *pnReleased = State().nReleased;
}

// Only notes the choice; the module itself is exchanged at the next hVmPilotModule call.
KP_EXPORT void KpVm_SetPilotModule(int nMode)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().nPilotMode = nMode;
}

// Frees both modules, so no code or handle from them may still be in use. Data objects still alive
// are not touched, and one released afterwards counts as released without a matching creation. The
// gate pointer is merely forgotten, since the state does not own it.
KP_EXPORT void KpVm_ClearTestData()
{
    CallLog().Clear();
    STDataState &state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.blocks.clear();
    state.errorMessage = u"No test list of that name";
    state.errorDetails.clear();
    state.dwErrorId = 1;
    state.dwErrorState = 3;
    state.nPilotMode = PILOT_MODULE_FULL;
    state.nCreated = 0;
    state.nReleased = 0;
    if (state.hPilot)
        FreeLibrary(state.hPilot);
    state.hPilot = nullptr;
    state.nPilotLoadedMode = -1;
    state.pGate = nullptr;
    state.bGateModule = true;
    if (state.hGateModule)
        FreeLibrary(state.hGateModule);
    state.hGateModule = nullptr;
}
