/*
 * Small routines through which the component's operations talk to the machine: a new empty
 * array of a type, the date and date-time normalisation by the machine's built-in functions,
 * and the holder of one object interface.
 */
#ifndef KP_ONLINE_GGLVMROUTINES_H
#define KP_ONLINE_GGLVMROUTINES_H

#include "DateTime.h"
#include "vmcall.h"

/* A new array for elements of the type, sized empty; null (after releasing what was made)
 * when the machine cannot make or size it. */
IXVmArray *VmNewObjectArray(IXVmCall *pCall, void *pError, DWORD dwTypeId);

/* The date-time through the machine's built-in 334 (date) or 335 (date-time): its text form is
 * pushed, the built-in run and the answer read back into the date-time.  Answers the built-in's
 * result; 0 leaves the date-time as it was, and so does an answer that is neither 8 nor 17
 * digits. */
INT_PTR VmSetDate(IXVmCall *pCall, void *pError, CXDateTime *pDateTime);
INT_PTR VmSetDateTime(IXVmCall *pCall, void *pError, CXDateTime *pDateTime);

/* Holds one object interface and releases it (through its slot 6) once, at the end. */
class CXInterfaceHolder {
public:
    CXInterfaceHolder() = default;
    virtual ~CXInterfaceHolder();
    CXInterfaceHolder(const CXInterfaceHolder &) = delete;
    CXInterfaceHolder &operator=(const CXInterfaceHolder &) = delete;

    /* The interface, whose slot 6 is its release. */
    class IXHeld {
    public:
        virtual void Slot0() = 0;
        virtual void Slot1() = 0;
        virtual void Slot2() = 0;
        virtual void Slot3() = 0;
        virtual void Slot4() = 0;
        virtual void Slot5() = 0;
        virtual void Release() = 0;

    protected:
        ~IXHeld() = default;
    };

    IXHeld *Get() const { return m_pInterface; }
    /* Takes over the interface; one held before is released. */
    void Set(IXHeld *pInterface);
    void Reset() { Set(nullptr); }

private:
    IXHeld *m_pInterface = nullptr;
};

#endif /* KP_ONLINE_GGLVMROUTINES_H */
