/*
 * CXMessageFactory: the message factory of one compile request.  It keeps only errors (level
 * 6): the first one it receives is the request's first error, the one FirstErrorText shows.
 * Warnings and information messages are not kept (their creator keeps or releases them), so they
 * never make a compilation fail.  The factory holds one reference on each message it keeps and
 * gives them back in Clear and when it is destroyed.
 */
#ifndef KP_COMPILER_MESSAGEFACTORY_H
#define KP_COMPILER_MESSAGEFACTORY_H

#include "vmcompiler.h"

#include "ItemArray.h"

class CXMessageFactory : public IXMessageFactory {
public:
    static CXMessageFactory *New();
    static void Delete(CXMessageFactory *pFactory);

    DWORD HasError() override { return m_pFirstError != nullptr; }
    DWORD HasError1() override { return HasError(); }
    IXCompileMessage *CreateMessage() override;
    void AddMessage(IXCompileMessage *pMessage, DWORD dwFlag) override;
    void Clear() override;
    void Op5() override {}
    void Op6() override {}
    void Op7() override {}
    IXCompileMessage *CreateMessage2(INT_PTR, INT_PTR) override { return CreateMessage(); }
    void DeleteObject(void *pObject) override;
    void Op10() override {}
    const WCHAR *FirstErrorText() override;
    IXCompileMessage *CreateMessage7(int, DWORD, const WCHAR *, const WCHAR *, const WCHAR *, uint64_t) override
    {
        return CreateMessage();
    }

    IXCompileMessage *GetFirstError() const { return m_pFirstError; }
    int GetCount() const { return m_aMessages.GetCount(); }
    /* The message kept at an index (oldest first), not referenced. */
    IXCompileMessage *MessageAt(int i) const { return static_cast<IXCompileMessage *>(m_aMessages.GetPtr(i)); }

private:
    CXMessageFactory() : m_aMessages(sizeof(void *), 1, 0) {}
    virtual ~CXMessageFactory();

    IXCompileMessage *m_pFirstError = nullptr;
    CXItemArray m_aMessages;
};

/* The text of a request's first error: a list answers its first message's text (null when it
 * holds none); null when there is no error. */
const WCHAR *FirstErrorTextOf(IXCompileMessage *pFirstError);

#endif /* KP_COMPILER_MESSAGEFACTORY_H */
