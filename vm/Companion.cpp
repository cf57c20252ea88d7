/*
 * The machine's companions of language objects (see Companion.h).
 */
#include "Companion.h"

#include "VmLog.h"

#include <atomic>
#include <new>

namespace {

// Creates companions and notes what happens to them in one shared log. pCreateVmCompanion takes
// the next serial, builds the object and records the creation; the companion's recorded calls then
// go through Record with that same serial, so the log can be read per companion. The two empty
// slots leave no entry. Release writes the last entry and destroys the object. The live count, the
// serial counter and the failure switch are atomics shared by all companions.
CXVmLog<STVmCompanionCall> &CompanionLog()
{
    static CXVmLog<STVmCompanionCall> s_log;
    return s_log;
}

// Goes up in the constructor and down in Release. ClearVmCompanions leaves it alone, so companions
// made before a clear are still counted after it.
std::atomic<long> gnLive{0};
std::atomic<int> gnSerial{0};
std::atomic<bool> gbFail{false};

void Record(int nCompanion, int nSlot, IXLangVmFacing *pObject, INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d,
            INT_PTR nAnswer)
{
    CompanionLog().AddWith([&](STVmCompanionCall &call) {
        call.nCompanion = nCompanion;
        call.nSlot = nSlot;
        call.pObject = reinterpret_cast<INT_PTR>(pObject);
        call.an[0] = a;
        call.an[1] = b;
        call.an[2] = c;
        call.an[3] = d;
        call.nAnswer = nAnswer;
    });
}

class CXVmCompanion final : public IXVmCompanion {
public:
    CXVmCompanion(IXLangVmFacing *pObject, int nSerial) : m_pObject(pObject), m_nSerial(nSerial) { ++gnLive; }

    void Slot0() override {}

    void Release() override
    {
        // Must come before the delete, because the entry is built from this object's own serial
        // and object pointer.
        Record(m_nSerial, 1, m_pObject, 0, 0, 0, 0, 0);
        --gnLive;
        delete this;
    }

    /* The machine looks at the object: nothing to do here but note it. */
    INT_PTR Touch() override
    {
        Record(m_nSerial, 2, m_pObject, 0, 0, 0, 0, 1);
        return 1;
    }

    INT_PTR Call(INT_PTR nValue, INT_PTR nArgument, void *pError) override
    {
        Record(m_nSerial, 3, m_pObject, nValue, nArgument, reinterpret_cast<INT_PTR>(pError), 0, 1);
        return 1;
    }

    void Slot4() override {}

    /* The native object of a type: the machine asks the object itself (its slot 14). */
    INT_PTR GetNative(void **ppNative, DWORD dwTypeId, INT_PTR a, INT_PTR b, void *) override
    {
        void *pNative = m_pObject ? m_pObject->NativeOfType(dwTypeId) : nullptr;
        if (ppNative)
            *ppNative = pNative;
        // The answer depends on the object found, not on ppNative: a caller passing null still
        // learns whether the type exists.
        INT_PTR nAnswer = pNative ? 1 : 0;
        Record(m_nSerial, 5, m_pObject, static_cast<INT_PTR>(dwTypeId), a, b, 0, nAnswer);
        return nAnswer;
    }

    /* A value of the object: the machine's value is the object's VM-facing interface. */
    INT_PTR Allocate(IXLangVmFacing *pObject, DWORD dwTypeId, DWORD cbSize, INT_PTR a, INT_PTR b) override
    {
        // The answer is the object passed in, while the log entry's pObject is the companion's own
        // object; the two may differ.
        INT_PTR nAnswer = reinterpret_cast<INT_PTR>(pObject);
        Record(m_nSerial, 6, m_pObject, static_cast<INT_PTR>(dwTypeId), static_cast<INT_PTR>(cbSize), a, b, nAnswer);
        return nAnswer;
    }

private:
    // Private, so that outside code can end a companion only through Release, which keeps the live
    // count and the log in step.
    ~CXVmCompanion() = default;

    IXLangVmFacing *m_pObject;
    int m_nSerial;
};

} // namespace

IXVmCompanion *pCreateVmCompanion(IXLangVmFacing *pObject, void *pError, INT_PTR nArgument)
{
    CXVmCompanion *pCompanion = nullptr;
    int nSerial = 0;
    // A null object or the failure switch uses up no serial. A failed allocation does: if it took
    // 4, the entry shows 0 and the next companion gets 5.
    if (pObject && !gbFail.load()) {
        nSerial = ++gnSerial;
        pCompanion = new (std::nothrow) CXVmCompanion(pObject, nSerial);
        if (!pCompanion)
            nSerial = 0;
    }
    // Cast to the interface first, so that the logged address is the very pointer the caller
    // receives.
    Record(nSerial, 0, pObject, reinterpret_cast<INT_PTR>(pError), nArgument, 0, 0,
           reinterpret_cast<INT_PTR>(static_cast<IXVmCompanion *>(pCompanion)));
    return pCompanion;
}

void SetVmCompanionFailure(bool bFail) { gbFail.store(bFail); }

long nLiveVmCompanions() { return gnLive.load(); }

int nCopyVmCompanionLog(STVmCompanionCall *pCalls, int nMax) { return CompanionLog().nCopy(pCalls, nMax); }

void ClearVmCompanions()
{
    // Serials start again at 1 after this, so a companion that outlives the clear can share its
    // number with a new one in the log.
    CompanionLog().Clear();
    /* Release stores: clearing is a driver's step between calls and needs no full barrier. */
    gnSerial.store(0, std::memory_order_release);
    gbFail.store(false, std::memory_order_release);
}
