/*
 * The associative-array interface a component hands the virtual machine for an array property
 * indexed by names (a record's fields by field name), and the three objects the machine passes
 * back into it: a value holder to assign a read value to, a value source to read a written value
 * from, and the callback an enumeration reports each name and value to.  Both sides include this
 * header; slots are called by position.
 *
 * Names cross as UTF-16 texts; values are the machine's value records (vmvalue.h).  Answers of
 * slots 7 to 10: 0 done, VMFIELD_FAILED otherwise.
 */
#ifndef KP_VMFIELDVALUES_H
#define KP_VMFIELDVALUES_H

#include "vmapi.h"
#include "vmvalue.h"

enum : DWORD { VMFIELD_OK = 0, VMFIELD_FAILED = 0x80000001u };

/* Where a read value goes: slot 1 assigns it (0 when the holder took it). */
class IXVmValueHolder {
public:
    virtual INT_PTR HolderSlot0() = 0;
    virtual INT_PTR Assign(const STVmValue *pValue, void *pError) = 0; /* slot 1 */

protected:
    ~IXVmValueHolder() = default;
};

/* Where a written value comes from: slot 1 copies it into *pValue (non-zero when it did). */
class IXVmValueSource {
public:
    virtual INT_PTR SourceSlot0() = 0;
    virtual INT_PTR Read(STVmValue *pValue, INT_PTR nIndex) = 0; /* slot 1 */

protected:
    ~IXVmValueSource() = default;
};

/* What an enumeration reports to: slot 1 once per name and value (the value is the caller's;
 * the callee copies what it keeps). */
class IXVmFieldCallback {
public:
    virtual INT_PTR CallbackSlot0() = 0;
    virtual INT_PTR Field(const WCHAR *pszName, const STVmValue *pValue) = 0; /* slot 1 */

protected:
    ~IXVmFieldCallback() = default;
};

/* The interface itself. */
class IXVmFieldValues {
public:
    virtual LONG AddRef() = 0;                       /* slot 0 */
    virtual LONG Release() = 0;                      /* slot 1 */
    virtual IXVmFieldValues *QueryFieldValues() = 0; /* slot 2: a reference and the interface */
    virtual INT_PTR FieldSlot3(INT_PTR n) = 0;       /* slots 3 to 6: 1 or their argument */
    virtual INT_PTR FieldSlot4(INT_PTR n) = 0;
    virtual INT_PTR FieldSlot5() = 0;
    virtual INT_PTR FieldSlot6() = 0;
    /* slot 7: the named value handed to the holder's assignment. */
    virtual DWORD ReadToHolder(const WCHAR *pszName, IXVmValueHolder *pHolder, void *pError) = 0;
    /* slot 8: the named value set into *pValue. */
    virtual DWORD ReadToValue(const WCHAR *pszName, STVmValue *pValue, void *pError) = 0;
    /* slot 9: the named value (made when missing) written from the source's value. */
    virtual DWORD WriteFromSource(const WCHAR *pszName, IXVmValueSource *pSource, INT_PTR nIndex) = 0;
    /* slot 10: the named value (made when missing) written from the value; an untyped value
     * changes nothing. */
    virtual DWORD WriteFromValue(const WCHAR *pszName, const STVmValue *pValue) = 0;
    virtual INT_PTR HasValues() = 0;                            /* slot 11: 1 or 0 */
    virtual INT_PTR Enumerate(IXVmFieldCallback *pCallback) = 0; /* slot 12 */

protected:
    ~IXVmFieldValues() = default;
};

#endif /* KP_VMFIELDVALUES_H */
