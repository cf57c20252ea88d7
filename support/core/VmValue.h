/*
 * CXVmValue: the typed value that the virtual machine hands to a library and takes back.
 *
 * The record itself is the machine's (STVmValue, vmvalue.h): a type word, a 20-byte payload and
 * a pointer to the operation table of its type.  Any code can copy, read, convert and set a
 * value through that table without knowing the type; the tables by type code live in
 * VmValueClasses.cpp.  This header gives the table's layout, the operations that work on any
 * value (set the type, assign, set a payload, set a boolean, read a small integer), and the
 * class set that says which build's tables SetType installs.
 *
 * Two builds of the value classes exist: the core build and the extended build (support/ext).
 * They differ in a few classes and in the size of the base table.  A library runs one of them:
 * the core set is in force unless the library selects the extended one at its start
 * (VmValueExt.h), so a library that never names the extended build never links it.
 */
#ifndef KP_VMVALUE_SUPPORT_H
#define KP_VMVALUE_SUPPORT_H

#include "vmapi.h"
#include "vmvalue.h"

#include <cstdint>

struct CXVmValue;

/* The 27 operations every class implements, in their documented order. */
struct STVmValueOps {
    int (*Destroy)(CXVmValue *pValue, int nOne);
    int (*CopyTo)(CXVmValue *pValue, CXVmValue *pTarget);
    int (*GetNativeSize)(CXVmValue *pValue, DWORD *pcb);
    int (*GetNativeAddress)(CXVmValue *pValue, void **ppv);
    int (*GetNative)(CXVmValue *pValue, void *pOut);
    int (*GetDataSize)(CXVmValue *pValue, DWORD *pcb);
    int (*GetDataPointer)(CXVmValue *pValue, const void **ppv);
    int (*GetData)(CXVmValue *pValue, void *pOut);
    int (*SetFromData)(CXVmValue *pValue, const void *pData, DWORD cb);
    int (*SetFromNative)(CXVmValue *pValue, const void *pNative);
    int (*GetAnsiText)(CXVmValue *pValue, const char **ppsz);
    int (*GetWideText)(CXVmValue *pValue, const WCHAR **ppsz);
    int (*GetCharCount)(CXVmValue *pValue, DWORD *pn);
    int (*IsNonNegative)(CXVmValue *pValue);
    int (*GetByteLength)(CXVmValue *pValue, DWORD *pcb);
    int (*GetBytes)(CXVmValue *pValue, void *pOut);
    int (*Increment)(CXVmValue *pValue);
    int (*Decrement)(CXVmValue *pValue);
    int (*SetFromAnsi)(CXVmValue *pValue, const char *psz, DWORD cb);
    int (*SetFromAnsiZ)(CXVmValue *pValue, const char *psz);
    int (*SetFromWide)(CXVmValue *pValue, const WCHAR *psz, DWORD cb);
    int (*SetFromWideZ)(CXVmValue *pValue, const WCHAR *psz);
    int (*SetFromAnsiCp)(CXVmValue *pValue, UINT uCodePage, const char *psz, DWORD cb);
    int (*SetFromAnsiZCp)(CXVmValue *pValue, UINT uCodePage, const char *psz);
    int (*SetFromWideCp)(CXVmValue *pValue, UINT uCodePage, const WCHAR *psz, DWORD cb);
    int (*SetFromWideZCp)(CXVmValue *pValue, UINT uCodePage, const WCHAR *psz);
    int (*AssignBuffer)(CXVmValue *pValue, const void *pData, DWORD nLength, DWORD dwFlags);
};

/* The core build's base table: the 27 operations and one more that answers 1. */
struct STVmValueBaseOps {
    STVmValueOps ops;
    int (*IsUntyped)(CXVmValue *pValue);
};

/* The owned-text classes (18, 110): three operations after AssignBuffer. */
struct STVmOwnedTextOps {
    STVmValueOps ops;
    int (*CopyBuffer)(CXVmValue *pValue, const void *pSource, DWORD nCount);
    int (*CopyText)(CXVmValue *pValue, const void *pSource);
    void (*FreeBuffer)(CXVmValue *pValue);
};

/* One build's tables: the base table (and its size, which differs between the builds) and the
 * class of each type code (null for a code without one). */
struct STVmValueClassSet {
    const STVmValueOps *pBase;
    size_t cbBaseTable;
    const STVmValueOps *(*pfnClass)(unsigned nCode);
};

extern const STVmValueClassSet gVmValueClassesCore;
/* The set SetType installs from; the core set unless a library selects another. */
extern const STVmValueClassSet *gpVmValueClasses;

struct CXVmValue : STVmValue {
    /* An untyped value: type word 0, the base table, a zero payload (the first word is left
     * alone: it belongs to the machine). */
    static void Init(CXVmValue *pValue);
    /* Releases what the value owns and leaves it untyped (the list class does this to its
     * elements). */
    static void Clear(CXVmValue *pValue);

    static void SetType(CXVmValue *pValue, unsigned nCode, int bKeepPayload);
    static CXVmValue *Assign(CXVmValue *pTarget, CXVmValue *pSource);
    static void SetPayload(CXVmValue *pValue, unsigned nCode, const void *pPayload);
    static void SetBoolean(CXVmValue *pValue, int bTruth);
    static int GetInt32(CXVmValue *pValue, DWORD *pdwOut);
    /* In place through the machine's conversion entry (VmCalc.cpp). */
    static int ConvertToInteger(CXVmValue *pValue);

    /* ---- The extended build's operations (support/ext/VmValueExt.cpp) ------------------- */
    /* Typed setter: the type, then its SetFromNative, flags cleared.  The codes 1 to 12, 14,
     * 17 and 81 take the value itself (int, 64-bit integer, CXCurrency, double); 29 a pointer
     * and a DWORD count; the others a pointer to the native form. */
    static int SetTypedValue(CXVmValue *pValue, unsigned nCode, ...);
    static int SetType28(CXVmValue *pValue, const void *pHandle);
    /* A list value (83) holding its own copy of the count records. */
    static int MakeList(CXVmValue *pValue, CXVmValue *pArray, int nCount);
    static int GetInt64(CXVmValue *pValue, int64_t *pnOut);
    static int GetDouble(CXVmValue *pValue, double *pdOut);
    static int GetStringHandle(CXVmValue *pValue, struct STVmStringHandle *pOut);
    static int MakeTextUnique(CXVmValue *pValue);
    static int GetText(CXVmValue *pValue, class CXSharedString *pOut, int nOption);
    static int GetAnsiTextHandle(CXVmValue *pValue, class CXSharedString *pOut, int nOption);
    static int GetAnsiTextConverted(CXVmValue *pValue, const char **ppsz, int nOption);
    static int GetWideTextConverted(CXVmValue *pValue, const WCHAR **ppsz, int nOption);
    static int SetCharacter(CXVmValue *pValue, const WCHAR *pszText, int nLength);
    static int SetTextChars(CXVmValue *pValue, const WCHAR *pszText, int n);
    static int SetFromWideText(CXVmValue *pValue, const WCHAR *pszText, int n, const UINT *puCodePage);
    static int SetFromBuffer(CXVmValue *pValue, const void *pData, int nLength);
    static int BinaryToPair26(CXVmValue *pValue);
    static int BinaryToPair27(CXVmValue *pValue);
    static int ConvertWideText(CXVmValue *pDestination, const WCHAR *pszText, unsigned nType, int nOption);
    static int ConvertTo(CXVmValue *pValue, unsigned nCode, int nOption, int nFlags);

    unsigned nCode() const { return wType & VMTYPE_MASK; }
    const STVmValueOps *Ops() const { return pOps; }

    /* Unaligned payload access. */
    void *pvPayloadPointer(size_t nOffset = 0) const;
    void SetPayloadPointer(const void *pv, size_t nOffset = 0);
    DWORD dwPayloadWord(size_t nOffset) const;
    void SetPayloadWord(DWORD dw, size_t nOffset);
};

static_assert(sizeof(CXVmValue) == sizeof(STVmValue), "a value is the machine's record");

/* Copies a time text (HHMMSSmmm) of nLength characters (-1: up to the NUL) into 10 bytes: at
 * most 9 characters, one byte each, padded with '0' to 9 and terminated. */
int nCopyTimeText(const WCHAR *pszText, int nLength, char *pszDestination);

/* Flags copied from one type word into another. */
inline WORD wCarryFlags(WORD wTarget, WORD wSource)
{
    return static_cast<WORD>((wTarget & ~(VMTYPE_NULL | VMTYPE_FLAG400)) | (wSource & (VMTYPE_NULL | VMTYPE_FLAG400)));
}

#endif /* KP_VMVALUE_SUPPORT_H */
