/*
 * Typed values at the virtual-machine boundary: the value record, its type codes, and the
 * conversion and operator entries of the virtual machine that work on value payloads.
 *
 * Both sides include this header: the support library builds its value classes on the record,
 * the stand-in virtual machine implements the entries.  The record stays in memory only, so it
 * keeps its documented field order with native width: the payload's 20 bytes hold pointer-sized
 * handles (a text handle, a list pointer and its count), and arrays of values step by
 * sizeof(STVmValue), never by a fixed number.
 */
#ifndef KP_VMVALUE_H
#define KP_VMVALUE_H

#include "windows.h"

/* ---- Type word ---------------------------------------------------------------------------- */

enum : WORD {
    VMTYPE_MASK = 0x00FF,   /* bits 0-7: the type code */
    VMTYPE_NULL = 0x0100,   /* the value is NULL */
    VMTYPE_FLAG400 = 0x0400, /* carried along unchanged by copies and conversions */
};

/* Type codes (low byte of the type word). */
enum : WORD {
    VMTYPE_NONE = 0,
    VMTYPE_BOOLEAN = 1,
    VMTYPE_UINT8 = 2,
    VMTYPE_UINT16 = 3,
    VMTYPE_UINT32 = 4,
    VMTYPE_UINT64 = 5,
    VMTYPE_INT8 = 6,
    VMTYPE_INT16 = 7,
    VMTYPE_INT32 = 8,
    VMTYPE_INT64 = 9,
    VMTYPE_CURRENCY = 10,
    VMTYPE_REAL4 = 11,
    VMTYPE_REAL8 = 12,
    VMTYPE_VMOBJECT = 13,
    VMTYPE_UINT32_NONNEG = 14,
    VMTYPE_INT32_SYNONYM = 15, /* stored as VMTYPE_INT32 */
    VMTYPE_TEXT = 16,
    VMTYPE_CHAR8 = 17,
    VMTYPE_OWNED_TEXT8 = 18,
    VMTYPE_TEXT8 = 19,
    VMTYPE_DATE = 24,
    VMTYPE_TIME = 25,
    VMTYPE_PAIR26 = 26,
    VMTYPE_PAIR27 = 27,
    VMTYPE_BINARY = 28,
    VMTYPE_MEMORY = 29,
    VMTYPE_COUNTED30 = 30,
    VMTYPE_COUNTED50 = 50,
    VMTYPE_COUNTED65 = 65,
    VMTYPE_CHAR16 = 81,
    VMTYPE_LIST = 83,
    VMTYPE_INTERFACE108 = 108,
    VMTYPE_OWNED_TEXT = 110,
    VMTYPE_INTERFACE111 = 111,
    VMTYPE_DATE8 = 128,
    VMTYPE_TIME8 = 129,
};

/* ---- The record --------------------------------------------------------------------------- */

enum : size_t { VMVALUE_PAYLOAD_SIZE = 20 };

struct STVmValueOps; /* the support library's per-type operation table; opaque to the machine */

struct STVmValue {
    DWORD dwVm;                  /* the machine's own word: the libraries never touch it */
    const STVmValueOps *pOps;    /* operation table of the type (the base table when untyped) */
    WORD wType;                  /* type word: code, null flag, flag 0x400 */
    WORD wUnused;
    BYTE abPayload[VMVALUE_PAYLOAD_SIZE]; /* form depends on the type; read unaligned */
};

/* ---- Objects that values hold ------------------------------------------------------------ */

/* Type 13: the machine's numeric object, handed out by the memory proxy (its first operation
 * with 0 bytes makes an empty one: precision 38, scale 0, the value 0).  Its data form is the
 * decimal's 18-byte stored form: the precision (0 to 38), the scale (0 to 38), then a 16-byte
 * little-endian two's-complement integer, the number times 10 to the scale.  SetFromData
 * refuses (non-zero, the number unchanged) fewer than 18 bytes or a precision or scale above
 * 38.  SetFromNative takes another numeric object. */
enum : DWORD { VMNUMERIC_DATA_SIZE = 18, VMNUMERIC_MAX_SCALE = 38, VMNUMERIC_MAX_DIGITS = 38 };

class IXVmNumericObject {
public:
    virtual int GetData(void *pData) = 0;                 /* copies the 18 bytes */
    virtual int SetFromData(const void *pData, DWORD cb) = 0; /* the 18 bytes */
    virtual int SetFromNative(const IXVmNumericObject *pOther) = 0;
    virtual int IsNegative() = 0;
protected:
    ~IXVmNumericObject() = default;
};

/* The 38-digit decimal number that a synchronisation provider hands out through its memory
 * proxy: a signed fixed-point number with its own precision and scale, its value a 16-byte
 * little-endian two's-complement integer (the number times 10 to the scale).  The operations,
 * in slot order, are the table callers reach it through; those answering flags set 1 when
 * digits were lost and 2 on overflow, a refused argument or a text buffer without room. */
struct STDecimalFormat {
    WORD wFlags;       /* DECFMT_* */
    WORD wConversion;  /* 'f', 'd', 'e', 'E', 'x', 'X', 'o', 'O' */
    int32_t nWidth;
    int32_t nPrecision; /* -1: none */
};

enum : WORD {
    DECFMT_LEFT = 0x01,
    DECFMT_ZERO_PAD = 0x02,
    DECFMT_SIGN = 0x08,
    DECFMT_GROUP = 0x10,
};

enum : int { DECIMAL_STORED_SIZE = 18, DECIMAL_SORT_KEY_SIZE = 32, DECIMAL_MAX_DIGITS = 38 };

class IXDecimal38 {
public:
    virtual BYTE *pbValueBytes() = 0;                                       /* 0 */
    virtual int ByteLength() const = 0;                                           /* 1 */
    virtual int SetFromBytes(int nPrecision, int nScale, const BYTE *pb) = 0; /* 2 */
    virtual void GetBytes(BYTE *pb) const = 0;                                    /* 3 */
    virtual void GetValue(BYTE *pb) const = 0;                                    /* 4 */
    virtual void WriteStored(BYTE *pb) const = 0;                                 /* 5 */
    virtual int ReadStored(const BYTE *pb) = 0;                             /* 6 */
    virtual int ToSortKey(BYTE *pbKey) const = 0;                                 /* 7 */
    virtual int FromSortKey(const BYTE *pbKey) = 0;                         /* 8 */
    virtual void Assign(const IXDecimal38 *pOther) = 0;                     /* 9 */
    /* writes at most cchText characters and a terminator (the buffer holds cchText + 1) */
    virtual int Format(WCHAR *pszOut, const STDecimalFormat *pFormat, int cchText) const = 0; /* 10 */
    virtual int Abs() = 0;                                                  /* 11 */
    virtual int Round(int nDecimals) = 0;                                   /* 12 */
    virtual int Floor() = 0;                                                /* 13 */
    virtual int FractionalPart() = 0;                                       /* 14 */
    virtual int ToParts96(DWORD *pdwLow, DWORD *pdwMid, DWORD *pdwHigh, BOOL *pbNegative,
                          BYTE *pbScale) const = 0;                               /* 15 */
    virtual int Negate() = 0;                                               /* 16 */
    virtual int TypeClass() = 0;                                            /* 17 */
    virtual int Parse(const WCHAR *pszText) = 0;                            /* 18 */
    virtual int StoreAs(BYTE *pb, int nPrecision, int nScale) = 0;          /* 19 */
    virtual int LoadAs(const BYTE *pb, int nPrecision, int nScale) = 0;     /* 20 */
    virtual int Precision() const = 0;                                      /* 21 */
    virtual int Scale() const = 0;                                          /* 22 */
    virtual BOOL IsNegative() const = 0;                                    /* 23 */
    virtual int SetPrecisionScale(int nPrecision, int nScale) = 0;          /* 24 */
    virtual void SetMinimum() = 0;                                          /* 25 */
    virtual void SetMaximum() = 0;                                          /* 26 */
    virtual int ToDouble(BYTE *pbDouble) const = 0;                               /* 27 */
    virtual int RoundMode(int nDecimals, int nMode) = 0;                    /* 28 */
protected:
    ~IXDecimal38() = default;
};

/* The memory proxy behind pQueryProxy(102) of a synchronisation provider: 32-byte cells, each
 * holding one decimal, a copy of the source or the default decimal (38, 0, 0). */
class IXDecimalProxy {
public:
    virtual IXDecimal38 *Allocate(const IXDecimal38 *pSource, INT_PTR nUnused1, INT_PTR nUnused2) = 0;
    virtual void Free(void *pCell) = 0;
    virtual int Third() = 0; /* answers 1 */
protected:
    ~IXDecimalProxy() = default;
};

/* Types 30, 50, 65: an object with an operation table and a reference count; the holder adds
 * to the count and gives its reference back through Release. */
class IXVmCountedObject {
public:
    virtual void Release() = 0;
    DWORD m_dwCount = 0;
protected:
    ~IXVmCountedObject() = default;
};

/* Types 108, 111: an interface object with add-reference and release operations.  It is the one
 * base of every interface such a value may hold (the machine's framework objects, a component's
 * language objects through either of their interfaces, an XML-bound element's object
 * interface): the value operations add and release references through it, so each holder must
 * be one, with this one signature, or the call goes through a table of another shape.  Both
 * answer the new count. */
class IXVmInterfaceObject {
public:
    virtual LONG AddRef() = 0;  /* slot 0 */
    virtual LONG Release() = 0; /* slot 1 */
protected:
    ~IXVmInterfaceObject() = default;
};

/* ---- Conversion and operator entries ------------------------------------------------------ */

/* Conversion flags of "nConversionDepassementExt" (the machine's own meaning). */
enum : int {
    VMCONV_TEXT_TO_TEXT = 1, /* reserved: texts convert whatever this bit says */
    VMCONV_CHECK_RANGE = 2,  /* a number out of the destination's range answers 105 (else it wraps) */
};

/* "nConversionDepassementExt" (source payload, source type code, 20-byte destination,
 * destination type code, flags, option): below 100 the destination holds the converted native
 * value (handles and heap texts that FinConversion releases); 100 or more is an error code. */
typedef int (*PFN_VMCONVERT)(const void *pSource, int nSourceType, void *pDestination,
                             int nDestinationType, int nFlags, int nOption);
/* "FinConversion" (destination, destination type code): frees what a conversion left there. */
typedef int (*PFN_VMFINCONVERT)(void *pDestination, int nType);

/* Binary arithmetic: "nAdditionEx", "nSoustractionEx", "nMultiplicationEx", "nDivisionEx",
 * "nModuloEx" (payload a, type code a, payload b, type code b, 20-byte result payload, result
 * type word, option, 0). */
typedef int (*PFN_VMARITHMETIC)(const void *pA, int nTypeA, const void *pB, int nTypeB,
                                void *pResult, WORD *pwResultType, int nOption, int nReserved);
/* Comparison and logic: "nComparaisonEx" (answer -1, 0 or 1), "nEgaliteEx", "nSuperieurEx",
 * "nInferieurEx", "nPresqueEgalEx", "nSoupleEgalEx", "nCommencePar", "nCommenceParSoupleEx",
 * "nCommenceParTresSoupleEx", "nETLogiqueEx", "nOULogiqueEx" (payload a, type word a, payload b,
 * type word b, int answer, option, 0). */
typedef int (*PFN_VMCOMPARE)(const void *pA, int nTypeA, const void *pB, int nTypeB, int *pnAnswer,
                             int nOption, int nReserved);
/* "nNONLogiqueEx" (payload, type word, int answer, option, 0): the truth of the value inverted. */
typedef int (*PFN_VMLOGICALNOT)(const void *pA, int nTypeA, int *pnAnswer, int nOption, int nReserved);
/* "nNegationEx" (payload, type word, 20-byte result payload, result type word, option, 0). */
typedef int (*PFN_VMNEGATE)(const void *pA, int nTypeA, void *pResult, WORD *pwResultType, int nOption,
                            int nReserved);
/* "bCanCompareEx" (type code a, type code b, mode): 1 when the two types compare. */
typedef int (*PFN_VMCANCOMPARE)(int nTypeA, int nTypeB, int nMode);
/* "wAjouteEx", "wSoustraitEx", "wMultiplieEx", "wDiviseEx", "wModuloEx" (type code a, type code
 * b, mode): the type code the operator gives, 0 when the two types do not combine.  The mode is
 * VMRESULT_MODE_ANSI when the caller compiles 8-bit strings, else 0. */
typedef int (*PFN_VMRESULTTYPE)(int nTypeA, int nTypeB, int nMode);

enum : int { VMRESULT_MODE_ANSI = 16 };

/* Codes of the stand-in machine's operators beyond the shared value codes of vmapi.h. */
enum : int {
    VMERR_DIVISION_BY_ZERO = 153, /* division or modulo by zero */
    VMERR_OVERFLOW = 154,         /* an arithmetic result outside its type's range */
};

#endif /* KP_VMVALUE_H */
