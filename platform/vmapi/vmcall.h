/*
 * The virtual machine's call interface as the components meet it: IXVmCall
 * (217 slots), the array object IXVmArray (42 slots, of objects or of texts), and the two records a handler receives,
 * the call frame of an object's member and the function context of a free function.  Both
 * sides include this header; slots are called by position.
 *
 * Only the slots the component calls have names; the others keep their places under neutral
 * names and answer 0, so that a stand-in (or a test's recorder) overrides just what it serves.
 */
#ifndef KP_VMCALL_H
#define KP_VMCALL_H

#include "vmvalue.h"
#include "vmlangobject.h"

class IXVmCall;
class IXVmArray;

/* A framework object made through the call interface (a contact card of module 10, class 164;
 * a position value): an interface object as a value of type 111 holds one.  SetNumber gives a
 * numeric member (VMPOSITION_*) its value. */
class IXVmFrameworkObject : public IXVmInterfaceObject {
public:
    virtual INT_PTR SetNumber(int nMember, double dValue) = 0;

protected:
    ~IXVmFrameworkObject() = default;
};

/* The framework classes the bar-code component fills from a decoded text. */
enum : int {
    VMFRAMEWORK_MODULE = 10,
    VMFRAMEWORK_CONTACT_CLASS = 164,
    VMPOSITION_LATITUDE = 1,
    VMPOSITION_LONGITUDE = 2,
    VMPOSITION_ALTITUDE = 3, /* setting it marks the altitude as present */
};
#define VMFRAMEWORK_POSITION_TYPE u"+:010:13:COM:g\u00e9oPosition"

/* What an object's member receives: the third word is the call interface. */
struct VmCallFrame {
    INT_PTR aWords[2];
    IXVmCall *pCall;
    INT_PTR aMore[5];
};

/* What a free function receives: the first word is the call interface, the fifth the slot
 * that receives the function's result. */
struct VmFunctionContext {
    IXVmCall *pCall;
    INT_PTR aWords[3];
    void *pReturnSlot;
    INT_PTR aMore[3];
};

/* Built-in functions of module 8 the component runs through slot 72. */
enum : int {
    VMBUILTIN_MODULE = 8,
    VMBUILTIN_URL_ENCODE = 297,
    VMBUILTIN_DATE_TEXT = 334,
    VMBUILTIN_DATETIME_TEXT = 335,
};

class IXVmCall {
public:
    virtual INT_PTR CallSlot0() { return 0; }
    virtual INT_PTR CallSlot1() { return 0; }
    virtual INT_PTR CallSlot2() { return 0; }
    virtual INT_PTR CallSlot3() { return 0; }
    virtual INT_PTR CallSlot4() { return 0; }
    virtual INT_PTR CallSlot5() { return 0; }
    virtual INT_PTR CallSlot6() { return 0; }
    virtual INT_PTR CallSlot7() { return 0; }
    virtual INT_PTR CallSlot8() { return 0; }
    virtual INT_PTR CallSlot9() { return 0; }
    virtual INT_PTR CallSlot10() { return 0; }
    virtual INT_PTR CallSlot11() { return 0; }
    virtual INT_PTR CallSlot12() { return 0; }
    virtual INT_PTR CallSlot13() { return 0; }
    virtual INT_PTR CallSlot14() { return 0; }
    virtual INT_PTR CallSlot15() { return 0; }
    virtual INT_PTR CallSlot16() { return 0; }
    virtual INT_PTR CallSlot17() { return 0; }
    virtual INT_PTR CallSlot18() { return 0; }
    virtual INT_PTR CallSlot19() { return 0; }
    virtual INT_PTR CallSlot20() { return 0; }
    virtual INT_PTR CallSlot21() { return 0; }
    virtual INT_PTR CallSlot22() { return 0; }
    virtual INT_PTR CallSlot23() { return 0; }
    virtual INT_PTR CallSlot24() { return 0; }
    virtual INT_PTR CallSlot25() { return 0; }
    virtual INT_PTR CallSlot26() { return 0; }
    virtual INT_PTR CallSlot27() { return 0; }
    virtual INT_PTR CallSlot28() { return 0; }
    virtual INT_PTR CallSlot29() { return 0; }
    virtual INT_PTR CallSlot30() { return 0; }
    virtual INT_PTR CallSlot31() { return 0; }
    virtual INT_PTR CallSlot32() { return 0; }
    virtual INT_PTR CallSlot33() { return 0; }
    virtual INT_PTR CallSlot34() { return 0; }
    virtual INT_PTR CallSlot35() { return 0; }
    virtual INT_PTR CallSlot36() { return 0; }
    virtual INT_PTR CallSlot37() { return 0; }
    virtual INT_PTR CallSlot38() { return 0; }
    virtual INT_PTR CallSlot39() { return 0; }
    virtual INT_PTR CallSlot40() { return 0; }
    virtual INT_PTR CallSlot41() { return 0; }
    virtual INT_PTR CallSlot42() { return 0; }
    virtual INT_PTR CallSlot43() { return 0; }
    virtual INT_PTR CallSlot44() { return 0; }
    virtual INT_PTR CallSlot45() { return 0; }
    virtual INT_PTR CallSlot46() { return 0; }
    virtual INT_PTR CallSlot47() { return 0; }
    virtual INT_PTR CallSlot48() { return 0; }
    virtual INT_PTR CallSlot49() { return 0; }
    virtual INT_PTR CallSlot50() { return 0; }
    virtual INT_PTR CallSlot51() { return 0; }
    virtual INT_PTR CallSlot52() { return 0; }
    virtual INT_PTR CallSlot53() { return 0; }
    virtual INT_PTR CallSlot54() { return 0; }
    virtual INT_PTR CallSlot55() { return 0; }
    virtual INT_PTR CallSlot56() { return 0; }
    virtual INT_PTR CallSlot57() { return 0; }
    virtual INT_PTR BindResult(STVmValue *pValue) { (void)pValue; return 0; }                  /* 58 */
    virtual INT_PTR CallSlot59() { return 0; }
    virtual INT_PTR CallSlot60() { return 0; }
    virtual INT_PTR CallSlot61() { return 0; }
    virtual INT_PTR CallSlot62() { return 0; }
    virtual INT_PTR CallSlot63() { return 0; }
    virtual INT_PTR CallSlot64() { return 0; }
    virtual INT_PTR CallSlot65() { return 0; }
    virtual INT_PTR CallSlot66() { return 0; }
    virtual INT_PTR CallSlot67() { return 0; }
    virtual INT_PTR CallSlot68() { return 0; }
    virtual INT_PTR CallSlot69() { return 0; }
    virtual INT_PTR CallSlot70() { return 0; }
    virtual INT_PTR CallSlot71() { return 0; }
    virtual INT_PTR CallBuiltin(int nModule, int nFunction, int nZero, int nArguments, void *pError)
    {
        (void)nModule, (void)nFunction, (void)nZero, (void)nArguments, (void)pError;
        return 0;
    } /* 72 */
    virtual INT_PTR CallSlot73() { return 0; }
    virtual INT_PTR CallSlot74() { return 0; }
    virtual INT_PTR CallSlot75() { return 0; }
    virtual INT_PTR CallSlot76() { return 0; }
    virtual INT_PTR CallSlot77() { return 0; }
    virtual INT_PTR CallSlot78() { return 0; }
    virtual INT_PTR CallSlot79() { return 0; }
    virtual INT_PTR CallSlot80() { return 0; }
    virtual INT_PTR CallSlot81() { return 0; }
    virtual INT_PTR CallSlot82() { return 0; }
    virtual INT_PTR CallSlot83() { return 0; }
    virtual INT_PTR CallSlot84() { return 0; }
    virtual INT_PTR CallSlot85() { return 0; }
    virtual INT_PTR CallSlot86() { return 0; }
    virtual INT_PTR CallSlot87() { return 0; }
    virtual INT_PTR CallSlot88() { return 0; }
    virtual INT_PTR CallSlot89() { return 0; }
    virtual INT_PTR CallSlot90() { return 0; }
    virtual INT_PTR CallSlot91() { return 0; }
    virtual INT_PTR CallSlot92() { return 0; }
    virtual INT_PTR CallSlot93() { return 0; }
    virtual INT_PTR CallSlot94() { return 0; }
    virtual INT_PTR CallSlot95() { return 0; }
    virtual INT_PTR CallSlot96() { return 0; }
    virtual INT_PTR CallSlot97() { return 0; }
    virtual INT_PTR CallSlot98() { return 0; }
    virtual INT_PTR CallSlot99() { return 0; }
    virtual INT_PTR CallSlot100() { return 0; }
    virtual INT_PTR CallSlot101() { return 0; }
    virtual INT_PTR CallSlot102() { return 0; }
    virtual INT_PTR CallSlot103() { return 0; }
    virtual INT_PTR CallSlot104() { return 0; }
    virtual INT_PTR CallSlot105() { return 0; }
    virtual INT_PTR CallSlot106() { return 0; }
    virtual INT_PTR CallSlot107() { return 0; }
    virtual INT_PTR CallSlot108() { return 0; }
    virtual INT_PTR CallSlot109() { return 0; }
    virtual INT_PTR CallSlot110() { return 0; }
    virtual INT_PTR CallSlot111() { return 0; }
    virtual INT_PTR CallSlot112() { return 0; }
    virtual INT_PTR CallSlot113() { return 0; }
    virtual INT_PTR CallSlot114() { return 0; }
    virtual INT_PTR CallSlot115() { return 0; }
    virtual INT_PTR CallSlot116() { return 0; }
    virtual INT_PTR CallSlot117() { return 0; }
    virtual INT_PTR CallSlot118() { return 0; }
    virtual INT_PTR CallSlot119() { return 0; }
    virtual INT_PTR CallSlot120() { return 0; }
    virtual INT_PTR CallSlot121() { return 0; }
    virtual INT_PTR CallSlot122() { return 0; }
    virtual INT_PTR CallSlot123() { return 0; }
    virtual INT_PTR CallSlot124() { return 0; }
    virtual INT_PTR CallSlot125() { return 0; }
    virtual INT_PTR CallSlot126() { return 0; }
    virtual INT_PTR CallSlot127() { return 0; }
    virtual INT_PTR CallSlot128() { return 0; }
    virtual INT_PTR CallSlot129() { return 0; }
    virtual INT_PTR CallSlot130() { return 0; }
    virtual INT_PTR CallSlot131() { return 0; }
    virtual INT_PTR CallSlot132() { return 0; }
    virtual INT_PTR CallSlot133() { return 0; }
    virtual INT_PTR CallSlot134() { return 0; }
    virtual INT_PTR CallSlot135() { return 0; }
    virtual INT_PTR CallSlot136() { return 0; }
    virtual INT_PTR CallSlot137() { return 0; }
    virtual INT_PTR CallSlot138() { return 0; }
    virtual INT_PTR CallSlot139() { return 0; }
    virtual INT_PTR CallSlot140() { return 0; }
    virtual INT_PTR CallSlot141() { return 0; }
    virtual INT_PTR CallSlot142() { return 0; }
    virtual INT_PTR CallSlot143() { return 0; }
    virtual INT_PTR CallSlot144() { return 0; }
    virtual INT_PTR CallSlot145() { return 0; }
    virtual INT_PTR CallSlot146() { return 0; }
    virtual INT_PTR CallSlot147() { return 0; }
    virtual INT_PTR CallSlot148() { return 0; }
    virtual INT_PTR SetReturnValue(void *pReturnSlot, const void *pValue, DWORD dwTypeCode)
    {
        (void)pReturnSlot, (void)pValue, (void)dwTypeCode;
        return 0;
    } /* 149 */
    /* 150: a new object of a framework class (module, class), with one reference, or null. */
    virtual IXVmFrameworkObject *NewFrameworkObject(int nModule, int nClass, void *pError)
    {
        (void)nModule, (void)nClass, (void)pError;
        return nullptr;
    }
    /* 151: a value of the type named (an object value, 111, holding an IXVmFrameworkObject);
     * non-zero when made. */
    virtual INT_PTR NewValueOfType(const WCHAR *pszTypeName, STVmValue *pValue, void *pError)
    {
        (void)pszTypeName, (void)pValue, (void)pError;
        return 0;
    }
    /* 152: member nMember (index nIndex, 0 for a single one) of framework module nModule takes
     * the text; the member belongs to the object made last through slot 150, or to the module
     * itself when none was.  Non-zero when set. */
    virtual INT_PTR SetTextMember(int nModule, int nMember, int nIndex, const WCHAR *pszText, void *pError)
    {
        (void)nModule, (void)nMember, (void)nIndex, (void)pszText, (void)pError;
        return 0;
    }
    virtual INT_PTR CallSlot153() { return 0; }
    virtual INT_PTR CallSlot154() { return 0; }
    virtual INT_PTR CallSlot155() { return 0; }
    virtual INT_PTR CallSlot156() { return 0; }
    virtual INT_PTR CallSlot157() { return 0; }
    virtual INT_PTR CallSlot158() { return 0; }
    virtual INT_PTR CallSlot159() { return 0; }
    virtual INT_PTR CallSlot160() { return 0; }
    virtual INT_PTR CallSlot161() { return 0; }
    virtual INT_PTR CallSlot162() { return 0; }
    virtual INT_PTR CallSlot163() { return 0; }
    virtual INT_PTR CallSlot164() { return 0; }
    virtual INT_PTR CallSlot165() { return 0; }
    virtual INT_PTR CallSlot166() { return 0; }
    virtual INT_PTR PushText(const WCHAR *pszText, int nZero) { (void)pszText, (void)nZero; return 0; } /* 167 */
    virtual INT_PTR CallSlot168() { return 0; }
    virtual INT_PTR CallSlot169() { return 0; }
    virtual INT_PTR CallSlot170() { return 0; }
    virtual INT_PTR CallSlot171() { return 0; }
    virtual INT_PTR CallSlot172() { return 0; }
    virtual INT_PTR CallSlot173() { return 0; }
    virtual INT_PTR CallSlot174() { return 0; }
    virtual INT_PTR CallSlot175() { return 0; }
    virtual INT_PTR CallSlot176() { return 0; }
    virtual INT_PTR CallSlot177() { return 0; }
    virtual INT_PTR CallSlot178() { return 0; }
    virtual INT_PTR CallSlot179() { return 0; }
    virtual INT_PTR CallSlot180() { return 0; }
    virtual INT_PTR CallSlot181() { return 0; }
    virtual INT_PTR CallSlot182() { return 0; }
    virtual INT_PTR CallSlot183() { return 0; }
    virtual INT_PTR CallSlot184() { return 0; }
    virtual INT_PTR CallSlot185() { return 0; }
    virtual INT_PTR CallSlot186() { return 0; }
    virtual INT_PTR CallSlot187() { return 0; }
    virtual INT_PTR CallSlot188() { return 0; }
    virtual INT_PTR CallSlot189() { return 0; }
    virtual INT_PTR CallSlot190() { return 0; }
    virtual INT_PTR CallSlot191() { return 0; }
    virtual INT_PTR CallSlot192() { return 0; }
    virtual INT_PTR CallSlot193() { return 0; }
    virtual INT_PTR CallSlot194() { return 0; }
    virtual INT_PTR CallSlot195() { return 0; }
    virtual INT_PTR CallSlot196() { return 0; }
    virtual INT_PTR CallSlot197() { return 0; }
    virtual INT_PTR CallSlot198() { return 0; }
    virtual INT_PTR CallSlot199() { return 0; }
    virtual INT_PTR SetResult(VmCallFrame *pFrame, const void *pValue, DWORD dwTypeCode)
    {
        (void)pFrame, (void)pValue, (void)dwTypeCode;
        return 0;
    } /* 200 */
    virtual INT_PTR CallSlot201() { return 0; }
    virtual INT_PTR CallSlot202() { return 0; }
    virtual INT_PTR CallSlot203() { return 0; }
    virtual INT_PTR CallSlot204() { return 0; }
    virtual INT_PTR CallSlot205() { return 0; }
    virtual INT_PTR CallSlot206() { return 0; }
    virtual INT_PTR CallSlot207() { return 0; }
    virtual INT_PTR CallSlot208() { return 0; }
    virtual INT_PTR CallSlot209() { return 0; }
    virtual INT_PTR CallSlot210() { return 0; }
    virtual INT_PTR CallSlot211() { return 0; }
    virtual INT_PTR CallSlot212() { return 0; }
    virtual INT_PTR CallSlot213() { return 0; }
    virtual INT_PTR CallSlot214() { return 0; }
    virtual INT_PTR CallSlot215() { return 0; }
    virtual IXVmArray *NewObject(int nHoldsReferences, DWORD dwTypeId)
    {
        (void)nHoldsReferences, (void)dwTypeId;
        return nullptr;
    } /* 216 */

protected:
    ~IXVmCall() = default;
};

/* An array whose element type is VMARRAY_TEXT_ELEMENTS holds texts: slots 31 and 33 store and
 * read them (the object slots 30 and 32 refuse such an array, and the text slots an array of
 * objects).  Slot 1 takes a reference; slot 2 drops one and frees the array with the last. */
enum : DWORD { VMARRAY_TEXT_ELEMENTS = 16 };

class IXVmArray {
public:
    virtual INT_PTR ArraySlot0() { return 0; }
    virtual void AddRef() {} /* 1 */
    virtual void Release(IXVmCall *pCall) { (void)pCall; } /* 2 */
    virtual INT_PTR ArraySlot3() { return 0; }
    virtual INT_PTR ArraySlot4() { return 0; }
    virtual INT_PTR ArraySlot5() { return 0; }
    virtual INT_PTR ArraySlot6() { return 0; }
    virtual INT_PTR ArraySlot7() { return 0; }
    virtual INT_PTR ArraySlot8() { return 0; }
    virtual INT_PTR ArraySlot9() { return 0; }
    virtual INT_PTR ArraySlot10() { return 0; }
    virtual INT_PTR ArraySlot11() { return 0; }
    virtual INT_PTR ArraySlot12() { return 0; }
    virtual INT_PTR ArraySlot13() { return 0; }
    virtual INT_PTR ArraySlot14() { return 0; }
    virtual INT_PTR ArraySlot15() { return 0; }
    virtual INT_PTR ArraySlot16() { return 0; }
    virtual INT_PTR ArraySlot17() { return 0; }
    virtual INT_PTR ArraySlot18() { return 0; }
    virtual INT_PTR ArraySlot19() { return 0; }
    virtual INT_PTR ArraySlot20() { return 0; }
    virtual INT_PTR ArraySlot21() { return 0; }
    virtual INT_PTR ArraySlot22() { return 0; }
    virtual INT_PTR ArraySlot23() { return 0; }
    virtual INT_PTR ArraySlot24() { return 0; }
    virtual INT_PTR ArraySlot25() { return 0; }
    virtual INT_PTR ArraySlot26() { return 0; }
    virtual INT_PTR ArraySlot27() { return 0; }
    virtual INT_PTR ArraySlot28() { return 0; }
    virtual INT_PTR ArraySlot29() { return 0; }
    virtual INT_PTR GetAt(void *pValue, int nIndex, void *pError) { (void)pValue, (void)nIndex, (void)pError; return 0; } /* 30 */
    /* Stores a copy of the text (null: the empty text) at the index. */
    virtual INT_PTR SetTextAt(int nIndex, const WCHAR *pszText, void *pError)
    {
        (void)nIndex, (void)pszText, (void)pError;
        return 0;
    } /* 31 */
    virtual INT_PTR SetAt(IXLangVmFacing *pElement, int nIndex, void *pError)
    {
        (void)pElement, (void)nIndex, (void)pError;
        return 0;
    } /* 32 */
    /* The text at the index, valid until that element changes or the array goes. */
    virtual INT_PTR GetTextAt(int nIndex, const WCHAR **ppszText, void *pError)
    {
        (void)nIndex, (void)ppszText, (void)pError;
        return 0;
    } /* 33 */
    virtual INT_PTR Init(DWORD dwTypeId, int nHoldsReferences, int nCount, IXVmCall *pCall, void *pError)
    {
        (void)dwTypeId, (void)nHoldsReferences, (void)nCount, (void)pCall, (void)pError;
        return 0;
    } /* 34 */
    virtual INT_PTR ArraySlot35() { return 0; }
    virtual int Count() { return 0; } /* 36 */
    virtual INT_PTR ArraySlot37() { return 0; }
    virtual INT_PTR ArraySlot38() { return 0; }
    virtual INT_PTR ArraySlot39() { return 0; }
    virtual INT_PTR ArraySlot40() { return 0; }
    virtual INT_PTR Resize(int nCount, IXVmCall *pCall, void *pError) { (void)nCount, (void)pCall, (void)pError; return 0; } /* 41 */

protected:
    ~IXVmArray() = default;
};

#endif /* KP_VMCALL_H */
