/*
 * The attribute holder and its serialised list (see AttributeHolder.h).
 */
#include "session/AttributeHolder.h"

#include "analysis/ExtendedAttribute.h"
#include "session/StreamBlock.h"
#include "analysis/TreeAccess.h"

#include "BinaryBuffer.h"
#include "ItemArray.h"

#include <new>

namespace {

// Keeps the attributes of one element in a list made at the first Add, and writes and reads that
// list as nested blocks that start with their length. Add takes over the attribute whether it
// succeeds or fails, and cloning and loading both build on that. LoadAttributeList must read the
// fields in the order SaveAttributeList writes them. It empties the holder first, and a failure
// part way leaves the items read until then in it.
enum : DWORD {
    ITEM_MIN_BYTES = 13, /* item length, value kind, common block length, id, empty text */
};

CXItemArray *NewList()
{
    return new (std::nothrow) CXOwningPointerArray;
}

} // namespace

bool CXAttributeHolder::bEmpty() const
{
    return !pList || pList->GetCount() == 0;
}

int CXAttributeHolder::Count() const
{
    return pList ? pList->GetCount() : 0;
}

CXExtendedAttribute *CXAttributeHolder::At(int i) const
{
    // Needs a list and an index below Count(); the loops here meet both, since Count() is 0
    // without a list.
    return static_cast<CXExtendedAttribute *>(pList->GetPtr(i));
}

CXExtendedAttribute *CXAttributeHolder::Find(DWORD dwId) const
{
    for (int i = 0; i < Count(); ++i) {
        CXExtendedAttribute *p = At(i);
        // Null entries are passed over, and the first of several attributes with the same id wins.
        if (p && p->Id() == dwId)
            return p;
    }
    return nullptr;
}

bool CXAttributeHolder::Add(CXExtendedAttribute *pAttribute)
{
    if (!pAttribute)
        return false;
    if (!pList)
        pList = NewList();
    if (!pList || !pList->AppendPtr(pAttribute)) {
        // The attribute is destroyed on failure, so a caller must not touch or free it after
        // false.
        pAttribute->DeleteThis(1);
        return false;
    }
    return true;
}

void CXAttributeHolder::Release()
{
    PointerArray_Destroy(pList);
    pList = nullptr;
}

bool CXAttributeHolder::CopyFrom(const CXAttributeHolder *pOther)
{
    // pOther must be a different holder, as this one is emptied before the other is read.
    Release();
    for (int i = 0; pOther && i < pOther->Count(); ++i) {
        CXExtendedAttribute *p = pOther->At(i);
        // A clone that could not be made is null, which Add refuses; the copies made before it
        // stay.
        if (p && !Add(p->Clone()))
            return false;
    }
    return true;
}

bool SaveAttributeList(const CXAttributeHolder *pHolder, CXBinaryBuffer *pBuffer)
{
    const DWORD nStart = Stream_OpenBlock(pBuffer);
    pBuffer->WriteU32(ATTRIBUTE_LIST_VERSION);
    Stream_CloseBlock(pBuffer, Stream_OpenBlock(pBuffer));
    const int nCount = pHolder ? pHolder->Count() : 0;
    pBuffer->WriteU32(DWORD(nCount));
    for (int i = 0; i < nCount; ++i) {
        CXExtendedAttribute *p = pHolder->At(i);
        const DWORD nItem = Stream_OpenBlock(pBuffer);
        // A null entry still gets its item block, so the count written above stays true.
        pBuffer->WriteU32(p ? p->ValueKind() : ATTRIBUTE_VALUE_NONE);
        if (p)
            p->SaveAttribute(pBuffer);
        Stream_CloseBlock(pBuffer, nItem);
    }
    Stream_CloseBlock(pBuffer, nStart);
    return true;
}

/* list := u32 length | u32 version | block | u32 count | item*count */
bool LoadAttributeList(CXAttributeHolder *pHolder, CXBinaryBuffer *pBuffer)
{
    pHolder->Release();
    const DWORD nListStart = pBuffer->dwTell();
    const DWORD nListEnd = Stream_ReadBlockLength(pBuffer, nullptr);
    DWORD dwVersion = 0, dwCount = 0;
    pBuffer->ReadU32(dwVersion);
    Stream_SeekBlockEnd(pBuffer, Stream_ReadBlockLength(pBuffer, nullptr));
    pBuffer->ReadU32(dwCount);
    // An end before the list's start or before what was already read means a bad length; no item
    // has been made yet.
    if (pBuffer->bFailed() || nListEnd < pBuffer->dwTell() || nListEnd < nListStart)
        return false;
    bool bOk = true;
    if (dwCount > 0) {
        pHolder->pList = NewList();
        if (!pHolder->pList)
            return false;
        /* The room reserved follows what the bytes left can hold, not the count. */
        const DWORD nRoom = pBuffer->dwRemaining() / ITEM_MIN_BYTES;
        // With 130 bytes left at most 10 entries are reserved, even if the count claims a million.
        pHolder->pList->Reserve(int(dwCount < nRoom ? dwCount : nRoom));
    }
    for (DWORD i = 0; i < dwCount && bOk; ++i) {
        const DWORD nItemStart = pBuffer->dwTell();
        const DWORD nItemEnd = Stream_ReadBlockLength(pBuffer, nullptr);
        DWORD dwKind = 0;
        pBuffer->ReadU32(dwKind);
        CXExtendedAttribute *p = nullptr;
        // The object is made only when the item's length and kind were read and lie within the
        // item's block.
        if (!pBuffer->bFailed() && nItemEnd >= pBuffer->dwTell() && nItemEnd > nItemStart)
            p = CXExtendedAttribute::NewOfKind(dwKind);
        if (!p) {
            bOk = false;
        } else if (!p->LoadAttribute(pBuffer, dwVersion) || nItemEnd < pBuffer->dwTell()) {
            // The holder does not own the object yet, so it is destroyed here; when Add fails
            // below, Add has already done so.
            p->DeleteThis(1);
            bOk = false;
        } else if (!pHolder->Add(p)) {
            bOk = false;
        }
        // Moves to the item's stated end even if the reader took fewer bytes or failed, so the
        // next item starts in the right place.
        Stream_SeekBlockEnd(pBuffer, nItemEnd);
    }
    Stream_SeekBlockEnd(pBuffer, nListEnd);
    return bOk && !pBuffer->bFailed();
}
