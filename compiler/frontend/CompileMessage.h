/*
 * Compile messages: CXCompileMessage, one diagnostic with its number, category, position, texts
 * and tags, and CXCompileMessageList, a message that gathers others (the platform checks hand
 * their refusals back in one).
 *
 * Both answer through IXCompileMessage, the interface that factories and callers hold.  A
 * message is reference counted: it is created with one reference for its creator, a factory
 * that keeps it adds its own, and the last Release destroys it.  A path that keeps no pointer
 * releases its reference, so an ignored message is never left behind.
 */
#ifndef KP_COMPILER_COMPILEMESSAGE_H
#define KP_COMPILER_COMPILEMESSAGE_H

#include "vmcompiler.h"

#include "ItemArray.h"

/* Everything a message answers with a fixed value, shared by the message and the list. */
class CXCompileMessageBase : public IXCompileMessage {
public:
    DWORD InterfaceId() override { return 4; }
    /* A plain increment, not an atomic one, so threads sharing a message must serialize AddRef and
       Release. */
    DWORD AddRef() override { return ++m_nRefCount; }
    DWORD Release() override;
    void Op8() override {}
    DWORD Op9() override { return 0; }
    /* The list overrides this answer and the next with 0, which sets it apart from a single
       message. */
    DWORD Op14() override { return 1; }
    DWORD Op15() override { return 1; }
    DWORD Op16() override { return 1; }
    /* The result is a string literal: callers can read it without a null test but must not free or
       write it. */
    const WCHAR *Op21() override { return u""; }
    DWORD Op22() override { return 0; }
    DWORD Op31() override { return 0; }
    DWORD Op32() override { return 0; }
    DWORD Op33() override { return 0; }
    DWORD Op34() override { return 0; }
    void Op35() override {}
    void Op36() override {}
    const WCHAR *Op37() override { return u""; }
    uint64_t Op38() override { return 0; }
    uint64_t Op39() override { return 0; }
    DWORD Op40() override { return 0; }
    void Op41() override {}
    void Op42() override {}
    void Op43() override {}
    void Op44() override {}
    void Op45() override {}
    void Op46() override {}
    void Op47() override {}
    void Op48() override {}
    void Op49() override {}
    void Op50() override {}
    void Op51() override {}
    void Op52() override {}
    void Op53() override {}
    void Op54() override {}
    void Op55() override {}
    void Op56() override {}
    void Op57() override {}
    void Op58() override {}
    void Op59() override {}
    void Op62() override {}
    void Op69() override {}
    /* The display flags belong to the host's messages; this system's own keep none. */
    void SetMessageFlags(DWORD, DWORD) override {}

    /* The primary interface's last operation. */
    virtual void DeleteThis() = 0;

    DWORD GetRefCount() const { return m_nRefCount; }

protected:
    /* Protected, so holders of a base pointer cannot delete the object directly; lifetime ends
       through Release and DeleteThis. */
    virtual ~CXCompileMessageBase() = default;

    DWORD m_nRefCount = 1;
    DWORD m_dwOwner = 0;
    DWORD m_dwSecondOwner = 0;
    DWORD m_dwNumber = 0;
    DWORD m_dwCategory = 0;
    /* All ones means no element tag has been set. CreateCompileMessage overwrites it only when the
       context has an element. */
    DWORD m_dwElementTag = static_cast<DWORD>(-1);
    /* All ones is also the id NewMessage hands the factory when no element is being compiled, so
       both paths agree on the value for "none". */
    uint64_t m_qwElementId = static_cast<uint64_t>(-1);
    DWORD m_dwSourceValue = static_cast<DWORD>(-1);
    /* Stays in force until SetOriginTag is called; CreateCompileMessage and StampAndAddMessage
       both replace it with the context's tag. */
    DWORD m_dwOriginTag = 4;
    DWORD m_dwElementKind = 0;
};

/* One diagnostic with its own texts and position. The constructor and destructor are private, so
   instances come from New, live on the heap and go through Release. The setters do not check one
   another: SetPosition, for example, also resets the included line to -1, so the last position
   call wins. */
class CXCompileMessage : public CXCompileMessageBase {
public:
    static CXCompileMessage *New();

    void SetSecondOwner(DWORD dwValue) override;
    DWORD GetSecondOwner() override { return m_dwSecondOwner; }
    void SetOwner(DWORD dwValue) override { m_dwOwner = dwValue; }
    DWORD GetOwner() override { return m_dwOwner; }
    void FreeTexts() override;
    void SetElementIdParts(DWORD dwLow, DWORD dwHigh) override;
    uint64_t GetElementId() override { return m_qwElementId; }
    DWORD GetSourceValue() override { return m_dwSourceValue; }
    DWORD GetOriginTag() override { return m_dwOriginTag; }
    DWORD GetNumber() override { return m_dwNumber; }
    /* Not stored but worked out from the category at each call, so SetCategory changes the level
       and IsError at once. */
    DWORD GetLevel() override;
    DWORD GetCategory() override { return m_dwCategory; }
    /* May be null when no text was set or a copy failed, whereas the list's version answers an
       empty string instead. The pointer is borrowed and dies with the next text change. */
    const WCHAR *GetText() override { return m_pszText; }
    DWORD GetElementKind() override { return m_dwElementKind; }
    DWORD GetElementTag() override { return m_dwElementTag; }
    DWORD GetForm() override { return m_dwForm; }
    void GetPosition(STMessagePosition *pPosition) override;
    DWORD GetConditionalTag() override { return m_dwConditionalTag; }
    const WCHAR *GetThirdText() override { return m_pszThirdText; }
    void SetLinesUnlessIncluded(int nLine) override;
    /* Reduces the owner value to 0 or 1. */
    DWORD HasOwner() override { return m_dwOwner != 0; }
    /* The option is part of the interface, but the implementation stores the joined text whatever
       its value; the same holds for the other text setters here. */
    void SetText2(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD dwOption) override;
    void SetText(const WCHAR *pszText, DWORD dwOption) override;
    void SetPosition(int nStartColumn, int nStartLine, int nEndColumn, int nEndLine) override;
    void SetElementKind(DWORD dwKind) override { m_dwElementKind = dwKind; }
    void SetNumber(DWORD dwNumber) override { m_dwNumber = dwNumber; }
    void SetThirdText(const WCHAR *pszText) override;
    void SetElementTag(DWORD dwTag) override { m_dwElementTag = dwTag; }
    void SetElementText(const WCHAR *pszText) override;
    void SetPositionIncluded(int nStartColumn, int nStartLine, int nEndColumn, int nEndLine,
                             int nIncludedLine) override;
    void SetConditionalTag(DWORD dwTag) override { m_dwConditionalTag = dwTag; }
    void SetCategory(DWORD dwCategory) override { m_dwCategory = dwCategory; }
    /* Depends on the category, so the category has to be set before the message goes into a list,
       which reads this answer once in Add. */
    DWORD IsError() override { return GetLevel() == MESSAGE_LEVEL_ERROR; }
    void AppendText2(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD dwOption) override;
    void PrependText2(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD dwOption) override;
    void SetForm(DWORD dwForm) override { m_dwForm = dwForm; }
    void SetMarked(DWORD dwMarked) override { m_dwMarked = dwMarked; }
    DWORD GetMarked() override { return m_dwMarked; }
    /* Replaces the text as SetText2 does; a second call does not append to the first. */
    void SetText2Again(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD dwOption) override
    {
        SetText2(pszFirst, pszSecond, dwOption);
    }
    void SetTextAgain(const WCHAR *pszText, DWORD dwOption) override { SetText(pszText, dwOption); }
    const WCHAR *GetElementText() override { return m_pszElementText; }
    void SetOriginTag(DWORD dwTag) override { m_dwOriginTag = dwTag; }
    void SetElementId(uint64_t qwId) override { m_qwElementId = qwId; }
    void SetSourceValue(DWORD dwValue) override { m_dwSourceValue = dwValue; }
    void DeleteThis() override;

    int GetIncludedLine() const { return m_nIncludedLine; }

private:
    CXCompileMessage() = default;
    ~CXCompileMessage() override;

    DWORD m_dwForm = 2;
    /* In all four positions -1 means unknown, matching what ConvertPosition gives when there is no
       record or the form carries no position. */
    int m_nStartColumn = -1;
    int m_nStartLine = -1;
    int m_nEndColumn = -1;
    int m_nEndLine = -1;
    /* When not -1, the four positions above describe the include statement, and this holds the
       line inside the included source. */
    int m_nIncludedLine = -1;
    DWORD m_dwConditionalTag = 0;
    /* The three texts are owned and freed with std::free in Replace, so anything stored here must
       come from the C heap, and each must have its own block. */
    WCHAR *m_pszText = nullptr;
    WCHAR *m_pszElementText = nullptr;
    WCHAR *m_pszThirdText = nullptr;
    DWORD m_dwMarked = 0;
};

/* A container that passes as a single message. Setters for text, position, number and category do
   nothing, so code that treats every message alike can call them without disturbing the list. Only
   the origin tag, element id and source value are passed on to the messages inside. */
class CXCompileMessageList : public CXCompileMessageBase {
public:
    static CXCompileMessageList *New();

    /* Takes a reference on the message and keeps it; the error flag and the highest level
     * follow.  0 when the array refuses to grow (the message is then not kept). */
    int Add(IXCompileMessage *pMessage);
    /* Counts entries, not distinct messages: adding the same message twice stores it twice, with a
       reference for each. */
    int GetCount() const { return m_aMessages.GetCount(); }
    /* Returns a borrowed pointer without adding a reference. A caller that keeps it beyond the
       life of the list must call AddRef. The index is expected to lie between 0 and GetCount() -
       1. */
    IXCompileMessage *GetAt(int i) const { return static_cast<IXCompileMessage *>(m_aMessages.GetPtr(i)); }

    void SetSecondOwner(DWORD) override {}
    DWORD GetSecondOwner() override { return m_dwSecondOwner; }
    void SetOwner(DWORD) override {}
    DWORD GetOwner() override { return m_dwOwner; }
    void FreeTexts() override {}
    void SetElementIdParts(DWORD, DWORD) override {}
    /* Answers the list's own value, which SetElementId does not change: after SetElementId(7) the
       messages inside answer 7 and the list still answers all ones. The source value and origin
       tag behave alike. */
    uint64_t GetElementId() override { return m_qwElementId; }
    DWORD GetSourceValue() override { return m_dwSourceValue; }
    DWORD GetOriginTag() override { return m_dwOriginTag; }
    DWORD Op15() override { return 0; }
    DWORD Op16() override { return 0; }
    DWORD GetNumber() override { return static_cast<DWORD>(-1); }
    /* Starts at 1, so an empty list answers 1, and it never falls as messages are added. */
    DWORD GetLevel() override { return m_dwHighestLevel; }
    /* This fixed category is how bIsMessageList recognises a list, and the empty SetCategory keeps
       it from being changed. */
    DWORD GetCategory() override { return MESSAGE_CATEGORY_LIST; }
    const WCHAR *GetText() override;
    DWORD GetElementKind() override { return 0; }
    DWORD GetElementTag() override { return static_cast<DWORD>(-1); }
    DWORD GetForm() override { return 2; }
    void GetPosition(STMessagePosition *pPosition) override;
    DWORD GetConditionalTag() override { return 0; }
    const WCHAR *GetThirdText() override { return u""; }
    void SetLinesUnlessIncluded(int) override {}
    /* Answers the raw owner field, which stays 0 because the list's owner setters are empty. */
    DWORD HasOwner() override { return m_dwOwner; }
    void SetText2(const WCHAR *, const WCHAR *, DWORD) override {}
    void SetText(const WCHAR *, DWORD) override {}
    void SetPosition(int, int, int, int) override {}
    void SetElementKind(DWORD) override {}
    void SetNumber(DWORD) override {}
    void SetThirdText(const WCHAR *) override {}
    void SetElementTag(DWORD) override {}
    void SetElementText(const WCHAR *) override {}
    void SetPositionIncluded(int, int, int, int, int) override {}
    void SetConditionalTag(DWORD) override {}
    void SetCategory(DWORD) override {}
    DWORD IsError() override { return m_dwError; }
    void AppendText2(const WCHAR *, const WCHAR *, DWORD) override {}
    void PrependText2(const WCHAR *, const WCHAR *, DWORD) override {}
    void SetForm(DWORD) override {}
    void SetMarked(DWORD) override {}
    DWORD GetMarked() override { return 0; }
    void SetText2Again(const WCHAR *, const WCHAR *, DWORD) override {}
    void SetTextAgain(const WCHAR *, DWORD) override {}
    const WCHAR *GetElementText() override { return u""; }
    void SetOriginTag(DWORD dwTag) override;
    void SetElementId(uint64_t qwId) override;
    void SetSourceValue(DWORD dwValue) override;
    void DeleteThis() override;

private:
    CXCompileMessageList() : m_aMessages(sizeof(void *), 20, 0) {}
    ~CXCompileMessageList() override;

    CXItemArray m_aMessages;
    /* Becomes 1 with the first error added and has no way back to 0. */
    DWORD m_dwError = 0;
    DWORD m_dwHighestLevel = 1;
};

/* The first message of a list, or the message itself when it is no list. */
inline bool bIsMessageList(IXCompileMessage *pMessage)
{
    /* Null answers false. The test relies on the category alone, so a single message must not be
       given the list category, or callers would treat it as a list. */
    return pMessage && pMessage->GetCategory() == MESSAGE_CATEGORY_LIST;
}

#endif /* KP_COMPILER_COMPILEMESSAGE_H */
