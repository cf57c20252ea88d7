/*
 * Type information objects: the payloads of the structured descriptor kinds.
 *
 *   CXArrayTypeInfo        kinds 34 (fixed array) and 4130 (dynamic array)
 *   CXAssociativeTypeInfo  kind 62
 *   CXTypeInfo             kind 113: a list, stack or queue of an element type (three classes
 *                          that differ only by ContainerCode: 14, 12, 13)
 *
 * Serialised forms (inside a descriptor, after its kind word; little-endian):
 *   array, plain      u8 dimension count (at most 10) | u32 size per dimension | element
 *   array, enveloped  (87, block length, kind, then) the plain form | u32 flags | attribute list
 *                     -- used when the flags or the attributes are not empty; read back, the
 *                        attributes are stepped over: arrays read back carry none
 *   associative       u32 version 3 | block { element | u32 key type | value record |
 *                     u32 options | attribute list } (version 1 had no attribute list)
 *   container         (87, block length, 113, then) block length | u32 container 1/2/3 |
 *                     u32 version 2 | element | u32 reserved | attribute list
 */
#ifndef KP_COMPILER_TYPEINFO_H
#define KP_COMPILER_TYPEINFO_H

#include "session/AttributeHolder.h"
#include "session/TypeDesc.h"

#include "VmValue.h"

enum : int { ARRAY_MAX_DIMENSIONS = 10 };
enum : DWORD { ARRAY_FLAG_LOCAL = 1 };

class CXArrayTypeInfo final : public CXTypePayload {
public:
    CXArrayTypeInfo();
    CXArrayTypeInfo(const CXArrayTypeInfo &) = delete;
    CXArrayTypeInfo &operator=(const CXArrayTypeInfo &) = delete;

    DWORD Size() override;
    DWORD LayoutSize(DWORD nLayout, BOOL bWide) override;
    void Write(CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext) override;
    int Read(CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext) override;
    int NeedsEnvelope(WORD wKind) override;
    void WriteEnveloped(WORD wKind, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext) override;
    int ReadEnveloped(WORD wKind, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext, DWORD nRemaining) override;
    void DeleteThis(int nFree) override;

    /* Stores the element type (a copy) and its size. */
    void SetElementType(const CXTypeDesc *pType);

    CXTypeDesc ElementType = {0, 0};
    CXAttributeHolder Attributes;
    DWORD nElementSize = 0;
    DWORD nDimensions = 0;
    int anDimension[ARRAY_MAX_DIMENSIONS] = {};
    void *apDimensionExpr[ARRAY_MAX_DIMENSIONS] = {};
    DWORD dwFlags = 0;

private:
    ~CXArrayTypeInfo() override;
};

class CXAssociativeTypeInfo final : public CXTypePayload {
public:
    CXAssociativeTypeInfo();
    CXAssociativeTypeInfo(const CXAssociativeTypeInfo &) = delete;
    CXAssociativeTypeInfo &operator=(const CXAssociativeTypeInfo &) = delete;

    DWORD Size() override { return 0; }
    DWORD LayoutSize(DWORD, BOOL) override { return 0; }
    void Write(CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext) override;
    int Read(CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext) override;
    int NeedsEnvelope(WORD) override { return 0; }
    void WriteEnveloped(WORD, CXBinaryBuffer *, DWORD, void *) override {}
    int ReadEnveloped(WORD, CXBinaryBuffer *, DWORD, void *, DWORD) override { return 0; }
    void DeleteThis(int nFree) override;

    enum : DWORD { SAVED_VERSION = 3 };

    CXTypeDesc ElementType = {0, 0};
    CXAttributeHolder Attributes;
    DWORD dwKeyType = 16;
    CXVmValue Default;
    DWORD dwOptions = 0;
    DWORD dwFourth = 0;
    void *pOptionsExpr = nullptr;
    void *pDefaultExpr = nullptr;
    void *pFourthExpr = nullptr;
    void *pKeyTypeExpr = nullptr;

private:
    ~CXAssociativeTypeInfo() override;
};

enum : DWORD {
    CONTAINER_LIST = 1,
    CONTAINER_STACK = 2,
    CONTAINER_QUEUE = 3,
    CONTAINER_SAVED_VERSION = 2,
};

class CXTypeInfo : public CXTypePayload {
public:
    CXTypeInfo(const CXTypeInfo &) = delete;
    CXTypeInfo &operator=(const CXTypeInfo &) = delete;

    DWORD Size() override { return 0; }
    DWORD LayoutSize(DWORD, BOOL) override { return 0; }
    void Write(CXBinaryBuffer *, DWORD, void *) override {}
    int Read(CXBinaryBuffer *, DWORD, void *) override { return 0; }
    int NeedsEnvelope(WORD) override { return 1; }
    void WriteEnveloped(WORD wKind, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext) override;
    int ReadEnveloped(WORD, CXBinaryBuffer *, DWORD, void *, DWORD) override { return 0; }
    void DeleteThis(int nFree) override;
    /* Whether the element types are equal (the containers were compared before). */
    virtual int Compare(CXTypeInfo *pOther);
    virtual DWORD ContainerCode() = 0;
    virtual void OnSave(CXBinaryBuffer *) {}
    virtual int OnLoad(CXBinaryBuffer *) { return 1; }

    /* A new object of the container (1 list, 2 stack, 3 queue), or null. */
    static CXTypeInfo *New(DWORD dwContainer);
    /* Reads a saved object (the part after the envelope's kind word); null when it cannot be
     * read.  The cursor is left after the last field read. */
    static CXTypeInfo *Load(CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext);

    DWORD dwContainer;
    CXTypeDesc ElementType = {0, 0};
    CXAttributeHolder Attributes;
    DWORD dwReserved = 0;

protected:
    explicit CXTypeInfo(DWORD dwContainerWord) : dwContainer(dwContainerWord) {}
    ~CXTypeInfo() override;
};

#endif /* KP_COMPILER_TYPEINFO_H */
