/*
 * Type information objects (see TypeInfo.h for the serialised forms).
 */
#include "session/TypeInfo.h"

#include "session/StreamBlock.h"

#include "BinaryBuffer.h"

#include <new>

namespace {

// Sizes, saves and restores the type descriptions of arrays, associative arrays and typed
// containers. An array or associative array is filled in place by its Read, while a container
// comes from Load, which picks the class through New from the saved container word. The objects
// own their element descriptor and attribute list and release both on destruction, which
// DeleteThis triggers. The writers and readers work on one sequential cursor, so a field added to
// or moved in one must change in the other at the same place.
class CXListTypeInfo final : public CXTypeInfo {
public:
    CXListTypeInfo() : CXTypeInfo(CONTAINER_LIST) {}
    // This code is not the saved container word: list is 1 in the stream but 14 here, stack 2 but
    // 12, queue 3 but 13, so neither follows from the other by a fixed offset.
    DWORD ContainerCode() override { return 14; }
};

class CXStackTypeInfo final : public CXTypeInfo {
public:
    CXStackTypeInfo() : CXTypeInfo(CONTAINER_STACK) {}
    DWORD ContainerCode() override { return 12; }
};

class CXQueueTypeInfo final : public CXTypeInfo {
public:
    CXQueueTypeInfo() : CXTypeInfo(CONTAINER_QUEUE) {}
    DWORD ContainerCode() override { return 13; }
};

/* Steps over a saved attribute list without keeping it. */
void SkipAttributeList(CXBinaryBuffer *pBuffer)
{
    // Stream_ReadBlockLength gives the position where the block ends, not a byte count, so its
    // result can go straight to the seek.
    Stream_SeekBlockEnd(pBuffer, Stream_ReadBlockLength(pBuffer, nullptr));
}

} // namespace

/* ---- Arrays ------------------------------------------------------------------------------- */

CXArrayTypeInfo::CXArrayTypeInfo() = default;

CXArrayTypeInfo::~CXArrayTypeInfo()
{
    Attributes.Release();
    CXTypeDesc::Release(&ElementType);
}

void CXArrayTypeInfo::DeleteThis(int nFree)
{
    // With nFree at zero nothing happens, not even the destructor.
    if (nFree)
        delete this;
}

void CXArrayTypeInfo::SetElementType(const CXTypeDesc *pType)
{
    CXTypeDesc::Copy(&ElementType, pType);
    // The size is cached for Size(), so a change made directly to ElementType would leave it
    // stale.
    nElementSize = CXTypeDesc::Size(&ElementType);
}

// Multiplies the dimensions modulo 2^32: 3 by 4 gives 12, and no dimensions give 1, so Size() is
// then one element.
static uint64_t DimensionProduct(const CXArrayTypeInfo *pInfo)
{
    uint64_t n = 1;
    const DWORD nCount = pInfo->nDimensions <= DWORD(ARRAY_MAX_DIMENSIONS) ? pInfo->nDimensions : DWORD(ARRAY_MAX_DIMENSIONS);
    for (DWORD i = 0; i < nCount; ++i) {
        n *= DWORD(pInfo->anDimension[i]);
        // Masking at each step keeps both factors under 2^32, so the next product fits in 64 bits.
        n &= 0xFFFFFFFFu;
    }
    return n;
}

DWORD CXArrayTypeInfo::Size()
{
    return DWORD(nElementSize * DimensionProduct(this));
}

DWORD CXArrayTypeInfo::LayoutSize(DWORD nLayout, BOOL bWide)
{
    // The element is measured afresh because its size depends on the layout; the cached
    // nElementSize serves only Size().
    return DWORD(DimensionProduct(this) * CXTypeDesc::LayoutSize(&ElementType, nLayout, bWide));
}

/* plain := u8 count | u32 size * count | element */
void CXArrayTypeInfo::Write(CXBinaryBuffer *pBuffer, DWORD dwWriteFlags, void *pContext)
{
    // A 2 by 4 array gives 02, then 02 00 00 00 and 04 00 00 00, then the element.
    pBuffer->WriteU8(BYTE(nDimensions));
    for (DWORD i = 0; i < nDimensions && i < ARRAY_MAX_DIMENSIONS; ++i)
        pBuffer->WriteU32(DWORD(anDimension[i]));
    CXTypeDesc::Write(&ElementType, pBuffer, dwWriteFlags, pContext, nullptr);
}

int CXArrayTypeInfo::Read(CXBinaryBuffer *pBuffer, DWORD dwReadFlags, void *pContext)
{
    BYTE bCount = 0;
    pBuffer->ReadU8(bCount);
    // Tested before anything is stored, since anDimension has only ten entries; a refusal here
    // leaves the object unchanged.
    if (pBuffer->bFailed() || bCount > ARRAY_MAX_DIMENSIONS)
        return 0;
    nDimensions = bCount;
    for (DWORD i = 0; i < bCount; ++i) {
        DWORD dw = 0;
        pBuffer->ReadU32(dw);
        anDimension[i] = int(dw);
    }
    if (pBuffer->bFailed())
        return 0;
    CXTypeDesc::Release(&ElementType);
    ElementType = {0, 0};
    // If the element cannot be read, Size() then gives 0 instead of using the former element's
    // size.
    nElementSize = 0;
    if (!CXTypeDesc::Read(&ElementType, pBuffer, dwReadFlags, pContext, nullptr))
        return 0;
    nElementSize = CXTypeDesc::Size(&ElementType);
    return 1;
}

int CXArrayTypeInfo::NeedsEnvelope(WORD)
{
    return dwFlags != 0 || !Attributes.bEmpty();
}

void CXArrayTypeInfo::WriteEnveloped(WORD, CXBinaryBuffer *pBuffer, DWORD dwWriteFlags, void *pContext)
{
    Write(pBuffer, dwWriteFlags, pContext);
    pBuffer->WriteU32(dwFlags);
    SaveAttributeList(&Attributes, pBuffer);
}

int CXArrayTypeInfo::ReadEnveloped(WORD, CXBinaryBuffer *pBuffer, DWORD dwReadFlags, void *pContext,
                                   DWORD nRemaining)
{
    // Taken before Read moves the cursor, because nRemaining counts from here; 64 bits keep the
    // sum from wrapping.
    const uint64_t nEnd = uint64_t(pBuffer->dwTell()) + nRemaining;
    if (!Read(pBuffer, dwReadFlags, pContext))
        return 0;
    pBuffer->ReadU32(dwFlags);
    if (pBuffer->bFailed())
        return 0;
    // The list is optional: data ending right after the flags is accepted.
    if (pBuffer->dwTell() < nEnd) {
        /* Arrays read back carry no extended attributes. */
        Attributes.Release();
        SkipAttributeList(pBuffer);
    }
    return 1;
}

/* ---- Associative arrays ------------------------------------------------------------------- */

CXAssociativeTypeInfo::CXAssociativeTypeInfo()
{
    // Read and the destructor both clear Default, so it must be a valid value from the start.
    CXVmValue::Init(&Default);
}

CXAssociativeTypeInfo::~CXAssociativeTypeInfo()
{
    CXVmValue::Clear(&Default);
    Attributes.Release();
    CXTypeDesc::Release(&ElementType);
}

void CXAssociativeTypeInfo::DeleteThis(int nFree)
{
    if (nFree)
        delete this;
}

/* associative := u32 version | block { element | u32 key | value | u32 options | list } */
void CXAssociativeTypeInfo::Write(CXBinaryBuffer *pBuffer, DWORD dwWriteFlags, void *pContext)
{
    pBuffer->WriteU32(SAVED_VERSION);
    const DWORD nStart = Stream_OpenBlock(pBuffer);
    CXTypeDesc::Write(&ElementType, pBuffer, dwWriteFlags, pContext, nullptr);
    pBuffer->WriteU32(dwKeyType);
    pBuffer->WriteValueRecord(&Default);
    pBuffer->WriteU32(dwOptions);
    SaveAttributeList(&Attributes, pBuffer);
    Stream_CloseBlock(pBuffer, nStart);
}

int CXAssociativeTypeInfo::Read(CXBinaryBuffer *pBuffer, DWORD dwReadFlags, void *pContext)
{
    DWORD dwVersion = 0;
    pBuffer->ReadU32(dwVersion);
    const DWORD nStart = pBuffer->dwTell();
    const DWORD nEnd = Stream_ReadBlockLength(pBuffer, nullptr);
    // Version 0 is refused, but versions above 3 are accepted, their extra fields being skipped at
    // the end.
    if (pBuffer->bFailed() || dwVersion == 0 || nEnd < pBuffer->dwTell() || nEnd < nStart)
        return 0;
    CXTypeDesc::Release(&ElementType);
    ElementType = {0, 0};
    if (!CXTypeDesc::Read(&ElementType, pBuffer, dwReadFlags, pContext, nullptr))
        return 0;
    pBuffer->ReadU32(dwKeyType);
    CXVmValue::Clear(&Default);
    pBuffer->ReadValueRecord(&Default);
    pBuffer->ReadU32(dwOptions);
    if (pBuffer->bFailed())
        return 0;
    if (dwVersion >= 2 && !LoadAttributeList(&Attributes, pBuffer))
        return 0;
    // Fields that ran past the block's end mean its length and contents disagree.
    if (nEnd < pBuffer->dwTell())
        return 0;
    Stream_SeekBlockEnd(pBuffer, nEnd);
    return 1;
}

/* ---- Typed containers --------------------------------------------------------------------- */

CXTypeInfo::~CXTypeInfo()
{
    Attributes.Release();
    CXTypeDesc::Release(&ElementType);
}

void CXTypeInfo::DeleteThis(int nFree)
{
    if (nFree)
        delete this;
}

int CXTypeInfo::Compare(CXTypeInfo *pOther)
{
    // Only the element types count here: a list and a stack of the same element compare equal.
    return CXTypeDesc::Equal(&ElementType, &pOther->ElementType);
}

CXTypeInfo *CXTypeInfo::New(DWORD dwContainerWord)
{
    switch (dwContainerWord) {
    // The non-throwing new makes a failed allocation return null, just like an unknown container
    // word.
    case CONTAINER_LIST: return new (std::nothrow) CXListTypeInfo;
    case CONTAINER_STACK: return new (std::nothrow) CXStackTypeInfo;
    case CONTAINER_QUEUE: return new (std::nothrow) CXQueueTypeInfo;
    default: return nullptr;
    }
}

/* saved := block length | u32 container | u32 version | element | u32 reserved | list */
void CXTypeInfo::WriteEnveloped(WORD, CXBinaryBuffer *pBuffer, DWORD dwWriteFlags, void *pContext)
{
    const DWORD nStart = Stream_OpenBlock(pBuffer);
    pBuffer->WriteU32(dwContainer);
    pBuffer->WriteU32(CONTAINER_SAVED_VERSION);
    CXTypeDesc::Write(&ElementType, pBuffer, dwWriteFlags, pContext, nullptr);
    // Whatever an override writes here, its OnLoad must consume exactly, as the reserved word
    // follows directly.
    OnSave(pBuffer);
    pBuffer->WriteU32(dwReserved);
    SaveAttributeList(&Attributes, pBuffer);
    Stream_CloseBlock(pBuffer, nStart);
}

CXTypeInfo *CXTypeInfo::Load(CXBinaryBuffer *pBuffer, DWORD dwReadFlags, void *pContext)
{
    DWORD dwSkipped = 0, dwContainerWord = 0, dwVersion = 0;
    // The block length is read only to step over it; Load does not seek to the block's end.
    pBuffer->ReadU32(dwSkipped);
    pBuffer->ReadU32(dwContainerWord);
    if (pBuffer->bFailed())
        return nullptr;
    CXTypeInfo *pInfo = New(dwContainerWord);
    if (!pInfo)
        return nullptr;
    // Holds a temporary reference while the fields are read.
    ++pInfo->m_nRefCount;
    pBuffer->ReadU32(dwVersion);
    bool bOk = !pBuffer->bFailed() && CXTypeDesc::Read(&pInfo->ElementType, pBuffer, dwReadFlags, pContext, nullptr) &&
               pInfo->OnLoad(pBuffer);
    if (bOk) {
        pBuffer->ReadU32(pInfo->dwReserved);
        bOk = !pBuffer->bFailed();
    }
    if (bOk && dwVersion >= 2)
        bOk = LoadAttributeList(&pInfo->Attributes, pBuffer);
    // The decrement comes first in the test so that it also runs on success: the caller receives
    // the object without Load's temporary reference.
    if (--pInfo->m_nRefCount == 0 && !bOk) {
        pInfo->DeleteThis(1);
        return nullptr;
    }
    return pInfo;
}
