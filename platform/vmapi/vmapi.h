/*
 * The virtual-machine boundary: the codes, records and service interfaces that the virtual
 * machine kp180vm and the libraries it loads exchange.  Both sides include this one header:
 * the stand-in virtual machine (vm/) implements the services, the support library calls them.
 *
 * The records keep their documented field order with native width: a field that holds a
 * handle or a pointer is pointer-sized.  Service interfaces are abstract classes whose
 * virtual operations stand in their documented slot order; operations that no library of
 * the system calls keep their slot under a neutral name so that the later slots stay put.
 */
#ifndef KP_VMAPI_H
#define KP_VMAPI_H

#include "windows.h"

/* ---- Execution codes, in both directions -------------------------------------------------- */

/* Sent by the virtual machine to a component's Execution. */
enum : int {
    EXECUTION_START = 3985,
    EXECUTION_STOP = 4875,
    EXECUTION_SET_TEXT_SERVICES = 4878,
    EXECUTION_COMMAND = 4879,
    EXECUTION_ASK_COMPONENT = 4963,
    EXECUTION_CALL = 5238,
    EXECUTION_SET_LANGUAGE = 5123, /* answered by the setup library only */
};

/* Sent by a component to the virtual machine's Execution. */
enum : int {
    EXECUTION_COMPONENT_UNLOADED = 3052,
    EXECUTION_GET_SERVICE = 3053,
};

/* Services, by the number given to EXECUTION_GET_SERVICE. */
enum : int {
    VMSERVICE_LANGUAGE = 2,
    VMSERVICE_PRODUCT_NAME = 3,
    VMSERVICE_OBJECT_FACTORY = 7,
    VMSERVICE_MAX_SIZE = 8,
    VMSERVICE_ASK = 9,
    VMSERVICE_TEXT = 12,
    VMSERVICE_STRING_ALLOCATOR = 13,
};

/* Proxy ids of pQueryProxy. */
enum : int {
    PROXY_COMPONENT_OBJECT = 1,
    PROXY_COMPILER = 11,
    PROXY_COMPILER_NEW = 15,
    PROXY_COMPONENT = 60,
    PROXY_COMPILER_LOOKUP = 100,
    PROXY_MEMORY = 102,
    PROXY_MESSAGING = 522,
};

/* Host languages (VMSERVICE_LANGUAGE). */
enum : int {
    VMLANG_CHINESE = 4,
    VMLANG_ENGLISH = 9,
    VMLANG_FRENCH = 12,
};

/* Result codes of value and string operations (0 is success). */
enum : int {
    VMERR_NOT_AVAILABLE = 102,
    VMERR_NULL_OPERAND = 103,
    VMERR_NO_CONVERSION = 104,
    VMERR_NOT_CONVERTIBLE = 105,
    VMERR_TEXT_TOO_LONG = 108,
    VMERR_INVALID_DATE = 110,
    VMERR_INVALID_TIME = 111,
    VMERR_DURATION_TOO_SHORT = 112,
    /* The stand-in virtual machine's own code for an allocation the heap refused. */
    VMERR_OUT_OF_MEMORY = 150,
};

/* ---- Entry points, by the names the libraries look up ------------------------------------ */

/* "Execution" of the virtual machine and of every component: a numeric command channel.
 * Results that are object addresses (services) need the full pointer width. */
typedef INT_PTR (*PFN_EXECUTION)(int nCode, INT_PTR p, INT_PTR q);

/* "pQueryProxy": a service object by id, or null. */
typedef void *(*PFN_QUERYPROXY)(int nId);
/* The form with two more words, which the automated-test component answers (1, its test runner,
 * passes them on). */
typedef void *(*PFN_QUERYPROXY_EX)(int nId, INT_PTR a, INT_PTR b);

/* ---- Records ------------------------------------------------------------------------------ */

class IXLibShop;

/* The record that EXECUTION_START points to.  The factory field is read only from callers of
 * level 12 or more. */
struct STExecutionStart {
    DWORD dwLevel;
    HMODULE hVM;
    DWORD dwStart1;
    DWORD dwStart2;
    IXLibShop *pFactory;
};

/* The 16 bytes in front of the content of every shared string.  They are fixed 32-bit words on
 * every platform: the allocator and the string code both rely on this exact layout. */
struct STSharedStringHeader {
    DWORD dwFlags;     /* bit 0: content ends with the trailing marker character */
    LONG nRefCount;    /* changed only by interlocked operations */
    DWORD dwCapacity;  /* bytes available for content, not counting the terminator */
    DWORD dwLength;    /* bytes of content */
};
static_assert(sizeof(STSharedStringHeader) == 16, "shared-string header is 16 bytes");

/* Shared-string limits. */
enum : DWORD {
    SHARED_STRING_MAX_COUNT = 0x7fffff00u, /* counts at or above this are refused with 108 */
    SHARED_STRING_ALLOC_LIMIT = 0x7fffffffu, /* limit argument handed to the allocator */
};

/* ---- Service interfaces ------------------------------------------------------------------- */

/* VMSERVICE_TEXT: language-aware comparison and mapping.  Lengths of -1 mean NUL-terminated.
 * Comparisons answer 0 for equal, negative when the first text sorts first.  Comparison flags:
 * 1 ignore case, 2 ignore non-spacing marks, 0x20000000 counted/character comparison,
 * 0x40000000 8-bit string comparison.  Mapping flags: 1 upper case, 0x100 lower case,
 * 2 remove non-spacing marks, 4 "is ignorable" query.  A mapping with no destination and a
 * size of 0 answers the length the result needs (without a NUL). */
class IXTextService {
public:
    virtual INT_PTR Slot1(INT_PTR a, INT_PTR b) = 0;                 /* not called */
    virtual INT_PTR Slot2(INT_PTR a, INT_PTR b) = 0;                 /* not called */
    virtual INT_PTR nQuery(INT_PTR a, INT_PTR b) = 0;                /* 3rd: forwarded only */
    virtual int nGetCodePageA(const char *psz, int cb) = 0;          /* 4th: code page of an 8-bit text */
    virtual int nGetLocale() = 0;                                    /* 5th: locale currently used */
    virtual int nCompareCurrent(DWORD dwFlags, const WCHAR *a, int cchA, const WCHAR *b, int cchB) = 0;
    virtual int nCompareCurrentA(DWORD dwFlags, const char *a, int cbA, const char *b, int cbB) = 0;
    virtual int nCompare(DWORD dwLocale, DWORD dwFlags, const WCHAR *a, int cchA, const WCHAR *b, int cchB) = 0;
    virtual int nCompareA(DWORD dwLocale, DWORD dwFlags, const char *a, int cbA, const char *b, int cbB) = 0;
    /* 10th: the sort key of an 8-bit text in the service's default locale; the destination
     * pointer, or null (the support library never calls it; the setup library's collation
     * answers it). */
    virtual INT_PTR MakeSortKeyDefaultA(char *pDst, int cbDst, const char *pSrc, int cbSrc) = 0;
    virtual INT_PTR nLocaleQuery(DWORD dwLocale, INT_PTR v1, INT_PTR v2, INT_PTR v3, INT_PTR v4) = 0; /* 11th */
    virtual int nMapForCompare(DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc) = 0;
    virtual int nMapForCompareA(DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc) = 0;
    virtual int nMap(DWORD dwLocale, DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc) = 0;
    virtual int nMapA(DWORD dwLocale, DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc) = 0;
    virtual INT_PTR nQuery2(INT_PTR a, INT_PTR b) = 0;               /* 16th: forwarded only */
protected:
    ~IXTextService() = default;
};

/* VMSERVICE_STRING_ALLOCATOR: the memory of every shared string.  The handle slot may sit at
 * any alignment inside a record: the allocator reads and writes it bytewise (a pointer's
 * width, native byte order).  Each entry answers 0 or an error code. */
class IXStringAllocator {
public:
    virtual int Slot1() = 0; /* not used by the string code */
    /* New content of at least cb bytes plus two terminator bytes: count 1, flags 0, length 0,
     * capacity cb.  cb above dwLimit is refused with VMERR_TEXT_TOO_LONG. */
    virtual int nAllocate(void *pHandleSlot, DWORD cb, DWORD dwLimit) = 0;
    /* Content whose count is below 2 grows or shrinks to cb bytes (plus the terminator),
     * keeping content, length, flags and count; the handle may move. */
    virtual int nReallocate(void *pHandleSlot, DWORD cb) = 0;
    /* Frees content whose count has reached 0. */
    virtual int nFree(void *pContent) = 0;
protected:
    ~IXStringAllocator() = default;
};

/* VMSERVICE_ASK: whether a component must be asked before the virtual machine goes on.  The
 * same service object makes the companions of language objects in its next slot
 * (IXVmCompanionFactory, vmlangobject.h). */
class IXAskService {
public:
    virtual int nAsk(INT_PTR p, INT_PTR q) = 0; /* 2 or more: ask the component */
protected:
    ~IXAskService() = default;
};

/* VMSERVICE_OBJECT_FACTORY: framework objects by class and module number.  The error argument
 * is the caller's own error object; the caller releases what it gets. */
class IXLibShop {
public:
    virtual void Slot1() = 0;
    virtual void Slot2() = 0;
    virtual void Slot3() = 0;
    virtual void Slot4() = 0;
    virtual void Slot5() = 0;
    virtual void Slot6() = 0;
    virtual void Slot7() = 0;
    /* 8th (slot 7): a framework object by class, module and name, or null. */
    virtual void *CreateObject(DWORD dwClass, DWORD dwModule, const WCHAR *pszName, void *pError) = 0;
    virtual void Slot9() = 0;
    virtual void Slot10() = 0;
    virtual void Slot11() = 0;
    /* 12th (slot 11): a framework module by number, or null. */
    virtual HMODULE GetModule(DWORD dwModule, void *pError) = 0;
    virtual void Slot13() = 0;
    /* 14th (slot 13): a framework object with an interface version, or null. */
    virtual void *CreateObjectEx(DWORD dwClass, DWORD dwModule, DWORD dwVersion, DWORD dwOne,
                                 const WCHAR *pszName, DWORD dwCallerModule, void *pError) = 0;
protected:
    ~IXLibShop() = default;
};

/* pQueryProxy(PROXY_MEMORY): blocks of the virtual machine's memory. */
class IXMemoryProxy {
public:
    virtual void *pAllocate(DWORD cb) = 0; /* 0 bytes: a new empty object */
    virtual void Release(void *pBlock) = 0;
protected:
    ~IXMemoryProxy() = default;
};

#endif /* KP_VMAPI_H */
