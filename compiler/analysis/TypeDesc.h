/*
 * CXTypeDesc: the compiler's static type, a kind word and one payload word, copied freely.
 *
 * The kind's low byte is the virtual machine's type code; bit 0x100 is masked out by the
 * analysis' kind tests, bit 0x1000 marks the dynamic forms.  For the counted kinds a non-null
 * payload is a reference-counted CXTypePayload that the descriptor holds one reference of;
 * for every other kind the payload is a plain number (a length, digits, a node) copied as it
 * stands.  The descriptor stays in memory only, so its payload word is pointer-sized.
 *
 * Serialised form (appended to a CXBinaryBuffer, little-endian): u16 kind, then by kind
 *   13, 21, 22, 23          u32 payload
 *   16, 19, 28 with n != 0  written as kind 79, 78, 77, then u32 n
 *   61                      block length 8, u32 1
 *   133                     nothing at all, not even the kind word
 *   37, 4133, 72, 137, 4168, 4233 without payload: the empty text (one 0 byte)
 *   35, 4132, 111, 4207 without payload: the single kind word 50
 *   34, 36, 62, 113, 4130 without payload: nothing at all
 *   every plain kind        nothing more.
 * Kinds whose form needs a payload object or the stream context (arrays, structures, classes,
 * elements, host classes, objects by index) are written by the owners of those payloads;
 * until they exist Write answers false for them and the caller fails its unit.
 */
#ifndef KP_COMPILER_TYPEDESC_H
#define KP_COMPILER_TYPEDESC_H

#include "windows.h"

#include <cstdint>

class CXBinaryBuffer;

/* The reference-counted payload of the structured kinds; operations in slot order. */
class CXTypePayload {
public:
    virtual DWORD Size() = 0;
    virtual DWORD LayoutSize(DWORD nLayout, BOOL bWide) = 0;
    virtual void Write(CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext) = 0;
    virtual int Read(CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext) = 0;
    virtual int NeedsEnvelope(WORD wKind) = 0;
    virtual void WriteEnveloped(WORD wKind, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext) = 0;
    virtual int ReadEnveloped(WORD wKind, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext, DWORD nRemaining) = 0;
    virtual void DeleteThis(int nFree) = 0;

    DWORD m_nRefCount = 0;

protected:
    virtual ~CXTypePayload() = default;
};

enum : WORD {
    TYPEKIND_FLAG_IGNORED = 0x0100, /* masked out by the kind tests (mask 0xFEFF) */
    TYPEKIND_MASK = 0xFEFF,
    TYPEKIND_UNDETERMINED = 50,
    TYPEKIND_SELF_STRUCTURE = 4388, /* 4132 | 0x100: serialised self reference */
};

/* Bytes per total digit count 0..38 of a numeric (kind 13). */
extern const BYTE gNumericDigitBytes[39];
/* Own-layout sizes by the kind's low byte (256 entries). */
extern const WORD *const gTypeSizeTable;

struct CXTypeDesc {
    WORD wKind;
    UINT_PTR payload;

    /* Whether the kind holds a reference-counted payload object. */
    static bool bCountedKind(WORD wKind);

    CXTypePayload *pPayload() const { return reinterpret_cast<CXTypePayload *>(payload); }

    /* Drops the payload reference of a counted kind; the payload word becomes 0, the kind stays. */
    static void Release(CXTypeDesc *pDesc);
    /* Releases dst, copies kind and payload, adds a reference for a counted payload. */
    static void Copy(CXTypeDesc *pDst, const CXTypeDesc *pSrc);
    /* Replaces the payload object (the kind was just set to a counted kind). */
    static void Assign(CXTypeDesc *pDesc, CXTypePayload *pPayload);
    /* Byte size in the compiler's own layout. */
    static DWORD Size(const CXTypeDesc *pDesc);
    /* Appends the serialised descriptor; false (nothing written) for a kind whose form is not
     * known here. */
    static bool Write(const CXTypeDesc *pDesc, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext,
                      CXTypePayload *pSelf);
};

#endif /* KP_COMPILER_TYPEDESC_H */
