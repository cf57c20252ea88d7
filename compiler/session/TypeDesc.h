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
 *   34, 36, 62, 113, 4130   the payload's form (plain, or the envelope u16 87, block length,
 *                           u16 kind, enveloped form); a null payload writes nothing at all
 *   35                      the unit's saved form; a null payload the single kind word 50
 *   4132                    as 36; null: kind word 50; the unit being written itself: 4388
 *   37, 4133                the class name the stream context gives
 *   61                      block length 8, u32 1
 *   72, 137, 4168, 4233     the element name the stream context gives
 *   111, 4207               the host class's own name; null: the single kind word 50
 *   133                     nothing at all, not even the kind word
 *   135, 136                u32 object index from the context (or the context's own form)
 *   every plain kind        nothing more.
 * A text is a FramedString; the empty text is one 0 byte.  Reading checks every byte against
 * the data (the buffer's sticky failure), refuses numerics of more than 38 digits, and stops
 * at a nesting of TYPE_READ_DEPTH_LIMIT descriptors, units and type information objects.
 */
#ifndef KP_COMPILER_TYPEDESC_H
#define KP_COMPILER_TYPEDESC_H

#include "windows.h"

#include <cstdint>
#include <string>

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

/* A payload that answers its own name (host classes, kind 111). */
class CXNamedTypePayload : public CXTypePayload {
public:
    virtual const WCHAR *PayloadName() = 0;
};

enum : WORD {
    TYPEKIND_FLAG_IGNORED = 0x0100, /* masked out by the kind tests (mask 0xFEFF) */
    TYPEKIND_MASK = 0xFEFF,
    TYPEKIND_UNDETERMINED = 50,
    TYPEKIND_SELF_STRUCTURE = 4388, /* 4132 | 0x100: serialised self reference */
    TYPEKIND_ENVELOPE = 87,
};

/* Write flags. */
enum : DWORD { TYPEWRITE_CONTEXT_OBJECTS = 0x10 };
/* Read flags. */
enum : DWORD {
    TYPEREAD_RESOLVE_ELEMENTS = 0x1,
    TYPEREAD_UNNAMED_ELEMENTS = 0x2,
    TYPEREAD_CONTEXT_STRUCTURES = 0x4,
    TYPEREAD_CONTEXT_OBJECTS = 0x10,
    TYPEREAD_STRING_MODE = 0x80,
    TYPEREAD_TO_WIDE = 0x100,
    TYPEREAD_TO_8BIT = 0x200,
};

enum : int {
    TYPE_LAYOUT_COUNT = 8,
    TYPE_LAYOUT_ROWS = 138,
    TYPE_READ_DEPTH_LIMIT = 64,
};

/* Per target layout: pointer, character and object sizes; sizes of the kinds 0..137. */
extern const BYTE gLayoutPointerSize[TYPE_LAYOUT_COUNT];
extern const BYTE gLayoutCharSize[TYPE_LAYOUT_COUNT];
extern const BYTE gLayoutObjectSize[TYPE_LAYOUT_COUNT];
extern const WORD (*const gLayoutSizeTable)[TYPE_LAYOUT_COUNT]; /* TYPE_LAYOUT_ROWS rows */

/* Counts the nesting of descriptor, unit and type information reads on this thread; false (and
 * nothing counted) beyond the limit. */
class CXTypeReadDepth {
public:
    CXTypeReadDepth();
    ~CXTypeReadDepth();
    CXTypeReadDepth(const CXTypeReadDepth &) = delete;
    CXTypeReadDepth &operator=(const CXTypeReadDepth &) = delete;
    bool bOk() const { return m_bOk; }

private:
    bool m_bOk;
};

/* Bytes per total digit count 0..38 of a numeric (kind 13). */
extern const BYTE gNumericDigitBytes[39];
/* Own-layout sizes by the kind's low byte (256 entries). */
extern const WORD *const gTypeSizeTable;

struct CXTypeDesc {
    WORD wKind;
    UINT_PTR payload;

    /* Whether the kind holds a reference-counted payload object.  Copy and Release ask it of
     * nearly every descriptor, most of a plain kind below 64: those are answered by one bit
     * of a mask (34 to 37, 61, 62), the others by the switch. */
    static bool bCountedKind(WORD wKind)
    {
        constexpr unsigned long long kCountedBelow64 = 0xFull << 34 | 1ull << 61 | 1ull << 62;
        if (wKind < 64)
            return (kCountedBelow64 >> wKind) & 1;
        switch (wKind) {
        case 111: case 113: case 133: case 4130: case 4132: case 4133: case 4207:
            return true;
        default:
            return false;
        }
    }

    CXTypePayload *pPayload() const { return reinterpret_cast<CXTypePayload *>(payload); }

    /* Drops the payload reference of a counted kind; the payload word becomes 0, the kind stays.
     * (Inline, as Copy: nearly every descriptor the compiler copies and drops is of a plain
     * kind, and both are called about ten times per name analysed.) */
    static void Release(CXTypeDesc *pDesc)
    {
        if (bCountedKind(pDesc->wKind))
            DropPayload(pDesc->pPayload());
        pDesc->payload = 0;
    }
    /* Releases dst, copies kind and payload, adds a reference for a counted payload. */
    static void Copy(CXTypeDesc *pDst, const CXTypeDesc *pSrc)
    {
        if (bCountedKind(pDst->wKind) || bCountedKind(pSrc->wKind)) {
            CopyCounted(pDst, pSrc);
            return;
        }
        CopyFields(pDst, pSrc);
    }
    /* Kind and payload copied one field at a time.  A whole-record copy is one 16-byte load,
     * and a descriptor has usually just been written field by field: that load cannot take
     * its bytes from the two pending stores and waits until both have reached the cache. */
    static void CopyFields(CXTypeDesc *pDst, const CXTypeDesc *pSrc)
    {
        pDst->wKind = pSrc->wKind;
        pDst->payload = pSrc->payload;
    }
    /* Drops one reference of a payload (null: nothing); the last one deletes it. */
    static void DropPayload(CXTypePayload *pPayload);
    /* Copy where either descriptor holds a counted kind. */
    static void CopyCounted(CXTypeDesc *pDst, const CXTypeDesc *pSrc);
    /* Replaces the payload object (the kind was just set to a counted kind). */
    static void Assign(CXTypeDesc *pDesc, CXTypePayload *pPayload);
    /* Byte size in the compiler's own layout. */
    static DWORD Size(const CXTypeDesc *pDesc);
    /* Byte size in one of the eight target layouts (0 outside 0-7 and for kinds past 137). */
    static DWORD LayoutSize(const CXTypeDesc *pDesc, DWORD nLayout, BOOL bWide);
    /* Same kind word (all 16 bits) and an equal payload, by kind. */
    static int Equal(const CXTypeDesc *pA, const CXTypeDesc *pB);
    /* Whether a value of type b may stand where a is expected. */
    static int Compatible(const CXTypeDesc *pA, const CXTypeDesc *pB);
    /* Appends the serialised descriptor (the context is an IXTypeStreamContext or null; pSelf
     * the unit whose members are being written).  Always true: writing cannot fail. */
    static bool Write(const CXTypeDesc *pDesc, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext,
                      CXTypePayload *pSelf);
    /* Reads one descriptor into pDesc (which is overwritten without a release: pass an empty
     * one); 1, or 0 when it cannot be read.  A failed read may leave a counted kind with a
     * null payload, which every operation accepts; the caller releases it. */
    static int Read(CXTypeDesc *pDesc, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext,
                    CXTypePayload *pSelf);
    static int ReadByKind(CXTypeDesc *pDesc, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext,
                          CXTypePayload *pSelf);
    static int ReadUnitPayload(CXTypeDesc *pDesc, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext);
    static int ReadEnvelope(CXTypeDesc *pDesc, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext);
    static void WritePayload(const CXTypeDesc *pDesc, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext);
};

/* Reads one text (a FramedString, or NUL-terminated 8-bit text) into a growing string; false
 * when none can be read (the buffer is then failed). */
bool Stream_ReadText(CXBinaryBuffer *pBuffer, std::u16string &text);

#endif /* KP_COMPILER_TYPEDESC_H */
