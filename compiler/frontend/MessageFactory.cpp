/*
 * The message factory of a compile request (see MessageFactory.h).
 */
#include "frontend/MessageFactory.h"

#include "frontend/CompileMessage.h"

#include <new>

CXMessageFactory *CXMessageFactory::New() { return new (std::nothrow) CXMessageFactory; }

void CXMessageFactory::Delete(CXMessageFactory *pFactory) { delete pFactory; }

CXMessageFactory::~CXMessageFactory()
{
    Clear();
    m_aMessages.Free();
}

IXCompileMessage *CXMessageFactory::CreateMessage() { return CXCompileMessage::New(); }

void CXMessageFactory::AddMessage(IXCompileMessage *pMessage, DWORD)
{
    if (!pMessage || pMessage->GetLevel() != MESSAGE_LEVEL_ERROR)
        return;
    if (!m_aMessages.AppendPtr(pMessage))
        return;
    pMessage->AddRef();
    if (!m_pFirstError)
        m_pFirstError = pMessage;
}

void CXMessageFactory::Clear()
{
    for (int i = 0; i < m_aMessages.GetCount(); ++i)
        static_cast<IXCompileMessage *>(m_aMessages.GetPtr(i))->Release();
    m_aMessages.Empty();
    m_pFirstError = nullptr;
}

/* Operation 9 deletes what a parser hands back when its message slot is taken: the message is
 * the caller's reference, so deleting it is giving that reference back. */
void CXMessageFactory::DeleteObject(void *pObject)
{
    if (pObject)
        static_cast<IXCompileMessage *>(pObject)->Release();
}

const WCHAR *CXMessageFactory::FirstErrorText() { return FirstErrorTextOf(m_pFirstError); }

const WCHAR *FirstErrorTextOf(IXCompileMessage *pFirstError)
{
    if (!pFirstError)
        return nullptr;
    /* Only a list of our own holds messages: a message that merely carries the list category
     * answers its own text. */
    CXCompileMessageList *pList = bIsMessageList(pFirstError) ? dynamic_cast<CXCompileMessageList *>(pFirstError) : nullptr;
    if (!pList)
        return pFirstError->GetText();
    return pList->GetCount() ? pList->GetAt(0)->GetText() : nullptr;
}
