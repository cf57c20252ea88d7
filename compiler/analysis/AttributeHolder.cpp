/*
 * The serialised attribute list of a holder (see AttributeHolder.h).
 */
#include "analysis/AttributeHolder.h"

#include "analysis/StreamBlock.h"

#include "BinaryBuffer.h"
#include "ItemArray.h"

bool CXAttributeHolder::bEmpty() const
{
    return !pList || pList->GetCount() == 0;
}

bool SaveAttributeList(const CXAttributeHolder *pHolder, CXBinaryBuffer *pBuffer)
{
    if (pHolder && pHolder->pList)
        return false;
    const DWORD nStart = Stream_OpenBlock(pBuffer);
    pBuffer->WriteU32(ATTRIBUTE_LIST_VERSION);
    Stream_CloseBlock(pBuffer, Stream_OpenBlock(pBuffer));
    pBuffer->WriteU32(0);
    Stream_CloseBlock(pBuffer, nStart);
    return true;
}
