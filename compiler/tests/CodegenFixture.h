/*
 * What the code-generation tests share: a compile session whose messages are small recorded
 * objects (number, level, category, position form, text), hand-built syntax trees, and byte
 * helpers to read the code buffer.
 *
 * The session's message creation is the compile context's; these tests replace it with a
 * recorder so that reporting is checked on its own.  Levels follow the message table: 81 and
 * 83 are errors (6), 12 is a warning (4).
 */
#ifndef KP_COMPILER_TESTS_CODEGENFIXTURE_H
#define KP_COMPILER_TESTS_CODEGENFIXTURE_H

#include "analysis/VariableSymbol.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/ConstantEmitter.h"
#include "codegen/UnitWriter.h"
#include "frontend/CompilerLibrary.h"

#include "VmFixture.h"
#include "BinaryBuffer.h"
#include "VmValue.h"
#include "vmcompiler.h"
#include "vmtree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

/* A message that keeps what the session reads of it. */
class CXRecordedMessage : public IXCompileMessage {
public:
    /* The text is taken by value and moved into m_strText, so the message owns its own copy and
       the pointer GetText returns stays valid until the message is deleted. */
    CXRecordedMessage(DWORD dwNumber, DWORD dwLevel, DWORD dwForm, std::u16string strText)
        : m_dwNumber(dwNumber), m_dwLevel(dwLevel), m_dwForm(dwForm), m_strText(std::move(strText))
    {
        /* The category follows from the level: 6 gives 0x20000001, 4 gives 0x2000001, anything
           else 0x200001. CreateMessage below passes only 4 or 6. SetCategory may replace the value
           later without touching the level. */
        m_dwCategory = dwLevel == 6 ? 0x20000001 : dwLevel == 4 ? 0x2000001 : 0x200001;
    }
    virtual ~CXRecordedMessage() = default;

    DWORD InterfaceId() override { return 4; }
    DWORD AddRef() override { return ++m_nRef; }
    /* The new count is kept in a local because the object may be gone by the time it is returned.
       An object that reaches zero deletes itself, so messages must come from new. */
    DWORD Release() override { DWORD n = --m_nRef; if (n == 0) delete this; return n; }
    void SetSecondOwner(DWORD) override {}
    DWORD GetSecondOwner() override { return 0; }
    void SetOwner(DWORD) override {}
    DWORD GetOwner() override { return 0; }
    void FreeTexts() override {}
    void Op8() override {}
    DWORD Op9() override { return 0; }
    void SetElementIdParts(DWORD, DWORD) override {}
    uint64_t GetElementId() override { return 0; }
    DWORD GetSourceValue() override { return 0; }
    DWORD GetOriginTag() override { return 0; }
    DWORD Op14() override { return 0; }
    DWORD Op15() override { return 0; }
    DWORD Op16() override { return 0; }
    DWORD GetNumber() override { return m_dwNumber; }
    DWORD GetLevel() override { return m_dwLevel; }
    DWORD GetCategory() override { return m_dwCategory; }
    const WCHAR * GetText() override { return m_strText.c_str(); }
    const WCHAR * Op21() override { return u""; }
    DWORD Op22() override { return 0; }
    DWORD GetElementKind() override { return 0; }
    DWORD GetElementTag() override { return 0; }
    DWORD GetForm() override { return m_dwForm; }
    /* Writes nothing, so the caller's record keeps whatever it held. Tests see the position
       through STReported::pPosition instead. */
    void GetPosition(STMessagePosition *pPosition) override {}
    DWORD GetConditionalTag() override { return 0; }
    const WCHAR * GetThirdText() override { return u""; }
    void SetLinesUnlessIncluded(int) override {}
    DWORD HasOwner() override { return 0; }
    DWORD Op31() override { return 0; }
    DWORD Op32() override { return 0; }
    DWORD Op33() override { return 0; }
    DWORD Op34() override { return 0; }
    void Op35() override {}
    void Op36() override {}
    const WCHAR * Op37() override { return u""; }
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
    void SetText2(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD) override {}
    /* Text setters are ignored: GetText keeps answering the text given at construction. */
    void SetText(const WCHAR *pszText, DWORD) override {}
    void Op62() override {}
    void SetPosition(int, int, int, int) override {}
    void SetElementKind(DWORD) override {}
    void SetNumber(DWORD) override {}
    void SetThirdText(const WCHAR *pszText) override {}
    void SetElementTag(DWORD) override {}
    void SetElementText(const WCHAR *pszText) override {}
    void Op69() override {}
    void SetPositionIncluded(int, int, int, int, int) override {}
    void SetConditionalTag(DWORD) override {}
    /* Unlike most setters here this one stores its value, so a category changed before KeepMessage
       is the one that ends up in m_aReported. */
    void SetCategory(DWORD dw) override { m_dwCategory = dw; }
    /* Decided by the level alone; a later SetCategory does not change the answer. */
    DWORD IsError() override { return m_dwLevel == 6; }
    void SetMessageFlags(DWORD dwFirst, DWORD dwSecond) override
    {
        m_adwFlags[0] = dwFirst;
        m_adwFlags[1] = dwSecond;
    }
    void AppendText2(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD) override {}
    void PrependText2(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD) override {}
    void SetForm(DWORD) override {}
    void SetMarked(DWORD) override {}
    DWORD GetMarked() override { return 0; }
    void SetText2Again(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD) override {}
    void SetTextAgain(const WCHAR *pszText, DWORD) override {}
    const WCHAR * GetElementText() override { return u""; }
    void SetOriginTag(DWORD) override {}
    void SetElementId(uint64_t) override {}
    void SetSourceValue(DWORD) override {}

    /* Starts at one: whoever creates the message owns that reference and must release it. */
    DWORD m_nRef = 1;
    DWORD m_dwNumber;
    DWORD m_dwLevel;
    DWORD m_dwForm;
    DWORD m_dwCategory;
    DWORD m_adwFlags[2] = {0, 0};
    std::u16string m_strText;
};

/* What a reported message left in the compilation's messages. */
struct STReported {
    DWORD dwNumber;
    DWORD dwForm;
    DWORD dwCategory;
    const void *pPosition;
};

class CXTestSession : public CXCompileSession {
public:
    CXTestSession() : CXCompileSession(nullptr, nullptr) { RoutineKindByte = 1; }
    ~CXTestSession() override
    {
        /* Gives back the references KeepMessage took. A message kept twice is listed twice and so
           released twice, which balances its count. */
        for (CXRecordedMessage *pMessage : m_apKept)
            pMessage->Release();
    }

    /* Ignores the text and the argument list. The text is built from the number alone, so 81 gives
       "message 81". The caller receives the message with a count of one. */
    IXCompileMessage *CreateMessage(DWORD nNumber, const WCHAR *, int nForm, const void *pPosition, va_list *) override
    {
        /* Only 12 is a warning; every other number, not just 81 and 83, becomes an error. */
        const DWORD dwLevel = nNumber == 12 ? 4 : 6;
        /* The message does not carry its position, so the pointer waits here for KeepMessage. A
           message must be kept before the next one is created, or it would be recorded with the
           later position. */
        m_pLastPosition = pPosition;
        return new CXRecordedMessage(nNumber, dwLevel, DWORD(nForm), u"message " + Digits(nNumber));
    }
    void KeepMessage(IXCompileMessage *pMessage) override
    {
        /* The cast is unchecked: it holds only for messages that came from CreateMessage or are
           otherwise CXRecordedMessage objects. */
        auto *pRecorded = static_cast<CXRecordedMessage *>(pMessage);
        /* The values are copied, so the entry outlives the message. The position is only the
           pointer that was passed in, fit for comparing but not for reading once its record is
           gone. */
        m_aReported.push_back({pRecorded->m_dwNumber, pRecorded->m_dwForm, pRecorded->m_dwCategory, m_pLastPosition});
        /* Only errors get an extra reference and live as long as the session. A warning leaves
           just its entry in m_aReported. */
        if (pRecorded->m_dwLevel == 6) {
            pRecorded->AddRef();
            m_apKept.push_back(pRecorded);
        }
    }

    std::vector<STReported> m_aReported;

private:
    static std::u16string Digits(DWORD n)
    {
        std::u16string s;
        /* Digits come out lowest first and go in at the front: 81 inserts '1', then '8' before it.
           The loop tests at the end so that 0 still gives "0". */
        do {
            s.insert(s.begin(), char16_t(u'0' + n % 10));
            n /= 10;
        } while (n);
        return s;
    }
    std::vector<CXRecordedMessage *> m_apKept;
    const void *m_pLastPosition = nullptr;
};

/* Trees built by hand: nodes and leaves live as long as the builder. */
class CXTreeBuilder {
public:
    ~CXTreeBuilder()
    {
        /* Clears the values that Literal initialised. This runs before the deques are destroyed,
           while the constants still exist. */
        for (CAny &constant : m_aConstants)
            CXVmValue::Clear(static_cast<CXVmValue *>(&constant.stValue));
    }
    CLeaf *Leaf(DWORD dwKind, WORD wLine = 0)
    {
        /* wLine fills the first two fields, and the other position fields are fixed. The leaf has
           no value until a caller such as Literal sets pValue. */
        m_aLeaves.push_back(CLeaf{wLine, wLine, 1, 4, nullptr, dwKind, nullptr});
        return &m_aLeaves.back();
    }
    CNod *Node(CNod *p1 = nullptr, CNod *p2 = nullptr, CNod *p3 = nullptr, CNod *p4 = nullptr, CLeaf *pLeaf = nullptr)
    {
        m_aNodes.push_back(CNod{p1, p2, p3, p4, pLeaf, nullptr});
        return &m_aNodes.back();
    }
    CNod *Token(DWORD dwKind) { return Node(nullptr, nullptr, nullptr, nullptr, Leaf(dwKind)); }
    /* A constant node kind 401: child 2 carries the value. */
    CNod *Literal(CXVmValue **ppValue)
    {
        m_aConstants.push_back(CAny{1, {}});
        /* The caller gets the value initialised but unset, and may fill it after the tree is
           built, for example with SetText, because the leaf points to the same constant. */
        CXVmValue *pValue = static_cast<CXVmValue *>(&m_aConstants.back().stValue);
        CXVmValue::Init(pValue);
        *ppValue = pValue;
        CNod *pOperand = Token(0);
        /* The leaf points to the enclosing CAny, not to the value inside it. */
        pOperand->pLeaf->pValue = &m_aConstants.back();
        return Node(Token(401), pOperand);
    }

private:
    /* Deques, not vectors: adding at the end of a deque leaves existing elements in place, so the
       pointers handed out by Leaf, Node and Literal stay valid as the tree grows. */
    std::deque<CNod> m_aNodes;
    std::deque<CLeaf> m_aLeaves;
    std::deque<CAny> m_aConstants;
};

/* Value setters for literals. */
inline void SetText(CXVmValue *pValue, const WCHAR *pszText)
{
    /* The type is set first, since the string is then stored through the value's own pOps. */
    CXVmValue::SetType(pValue, VMTYPE_TEXT, 0);
    pValue->pOps->SetFromWideZ(pValue, pszText);
}

/* ---- Bytes ---- */

inline std::vector<BYTE> CodeBytes(DWORD nFrom = 0, DWORD nTo = 0xFFFFFFFF)
{
    /* The default nTo means "to the end of what is used". With 10 bytes used, CodeBytes(4) answers
       bytes 4 to 9. nFrom is not clamped and must not exceed the resulting nTo. */
    if (nTo > gpCodeBuffer->nUsed)
        nTo = gpCodeBuffer->nUsed;
    /* A copy, so it stays valid when a later unit overwrites the buffer. */
    return std::vector<BYTE>(gpCodeBuffer->pData + nFrom, gpCodeBuffer->pData + nTo);
}

inline std::vector<BYTE> UnitBytes()
{
    return CodeBytes();
}

inline DWORD U32At(const std::vector<BYTE> &ab, size_t n)
{
    /* Lowest byte first: 78 56 34 12 reads as 0x12345678. The casts keep the shifts unsigned, as a
       byte promoted to int could reach the sign bit when shifted by 24. The caller ensures that n
       + 3 is inside the vector. */
    return ab[n] | (DWORD(ab[n + 1]) << 8) | (DWORD(ab[n + 2]) << 16) | (DWORD(ab[n + 3]) << 24);
}

inline WORD U16At(const std::vector<BYTE> &ab, size_t n)
{
    /* Also lowest byte first: 34 12 reads as 0x1234. Byte n + 1 must exist. */
    return WORD(ab[n] | (ab[n + 1] << 8));
}

inline std::vector<BYTE> Bytes(std::initializer_list<int> values)
{
    /* Each int keeps only its low eight bits, so 0x1FF and -1 both become 0xFF. */
    std::vector<BYTE> ab;
    for (int v : values)
        ab.push_back(BYTE(v));
    return ab;
}

inline std::vector<BYTE> Concat(std::vector<BYTE> a, const std::vector<BYTE> &b)
{
    /* The first vector was taken by value, so appending leaves the caller's own untouched. */
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::string Hex(const std::vector<BYTE> &ab)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < ab.size(); ++i) {
        /* The space goes before each byte but the first, so {10, 255} gives "0A FF" and an empty
           vector an empty string. */
        if (i)
            s += ' ';
        s += kDigits[ab[i] >> 4];
        s += kDigits[ab[i] & 15];
    }
    return s;
}

/* The stand-in machine for the text service, and the compiler library's buffers. */
class CodegenFixture : public VmFixture {
protected:
    static void SetUpTestSuite()
    {
        VmFixture::SetUpTestSuite();
        CreateCodeBuffers();
    }
    void SetUp() override
    {
        VmFixture::SetUp();
        CreateCodeBuffers();
        /* Comes after CreateCodeBuffers because the three global pointers are dereferenced here.
           Setting bGrow in SetUp gives every test the same setting, whatever the test before it
           left. */
        for (STCodeBuffer *pBuffer : {gpConstantPool, gpCodeBuffer, gpAuxBuffer})
            pBuffer->bGrow = 1;
    }
};

#endif /* KP_COMPILER_TESTS_CODEGENFIXTURE_H */
