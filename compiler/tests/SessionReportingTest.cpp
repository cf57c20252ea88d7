/*
 * The session's reporting through the compile context's own message creation and factory, and
 * the context's element record in the unit (the driver's record: name and second text alike).
 */
#include "CompilerFixture.h"

#include "session/NameTable.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/UnitWriter.h"
#include "frontend/CompileContext.h"
#include "frontend/CompileMessageDefs.h"
#include "frontend/MessageFactory.h"

#include "UnitVerifier.h"
#include "VmValue.h"
#include "vmtree.h"

namespace {

// Drives a compile session directly, with no source text, and checks what it leaves in the global
// code buffer, the constant pool and the message factory. SetUp ties one context to a new factory
// and the message table, and each test then builds its own session on that context. Leaves and
// nodes are hand-built on the test's stack, so they last only as long as the test body.
class SessionReportingTest : public CompilerFixture {
protected:
    void SetUp() override
    {
        CompilerFixture::SetUp();
        m_pFactory = CXMessageFactory::New();
        // A fatal failure here makes GoogleTest skip the test body, so the tests use the factory
        // without checking it.
        ASSERT_NE(m_pFactory, nullptr);
        m_Context.m_pMessageDefs = gstCompileMessageDef;
        m_Context.m_pMessageFactory = m_pFactory;
    }
    void TearDown() override
    {
        CXMessageFactory::Delete(m_pFactory);
        CompilerFixture::TearDown();
    }

    CXCompileContext m_Context;
    CXMessageFactory *m_pFactory = nullptr;
};

TEST_F(SessionReportingTest, AnErrorIsKeptAndCompiledAWarningIsNeither)
{
    CXCompileSession session(&m_Context, nullptr);
    const CLeaf leaf = {3, 3, 5, 9, nullptr, 0, nullptr};
    session.ReportError(12, 2, &leaf);
    EXPECT_EQ(gpCodeBuffer->nUsed, 0u);
    EXPECT_FALSE(m_pFactory->HasError());

    session.ReportError(1, 2, &leaf, u"x");
    ASSERT_TRUE(m_pFactory->HasError());
    // Fatal, because the fixed offsets read below are only meaningful if exactly 10 bytes were
    // written.
    ASSERT_EQ(gpCodeBuffer->nUsed, 10u);
    EXPECT_EQ(gpCodeBuffer->pData[0], 7);
    EXPECT_EQ(gpCodeBuffer->pData[1], 34);
    /* The operand's entry holds the message's own text. */
    const std::u16string strPool(reinterpret_cast<const char16_t *>(gpConstantPool->pData + 8));
    EXPECT_EQ(strPool, m_pFactory->GetFirstError()->GetText());

    session.ReportErrorAt(1, 2, &leaf, u"x");
    // The first error filled bytes 0 to 9, so the second starts at 10 and its second byte, at 11,
    // is the one that differs: 35 here against 34 at offset 1.
    EXPECT_EQ(gpCodeBuffer->pData[11], 35);
}

TEST_F(SessionReportingTest, TheContextsElementRecordNamesTheUnit)
{
    STElementRecord record = {u"P", u"P", 0, 0x0000002200000011ull, 0x33, 0, 0, {}};
    m_Context.m_pElement = &record;
    CXCompileSession session(&m_Context, nullptr);
    session.nMode = 1;
    session.RoutineKindByte = 1;
    CAny constant = {1, {}};
    CXVmValue *pValue = static_cast<CXVmValue *>(&constant.stValue);
    CXVmValue::Init(pValue);
    CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, 1);
    CLeaf kind = {0, 0, 0, 0, nullptr, 401, nullptr};
    CLeaf value = {0, 0, 0, 0, nullptr, 0, &constant};
    CNod kindNode = {nullptr, nullptr, nullptr, nullptr, &kind, nullptr};
    CNod valueNode = {nullptr, nullptr, nullptr, nullptr, &value, nullptr};
    CNod root = {&kindNode, &valueNode, nullptr, nullptr, nullptr, nullptr};
    CompileBlockUnit(&session, &root);
    // The record is local to this test while the context belongs to the fixture, so the pointer is
    // cleared before the first ASSERT that could return early.
    m_Context.m_pElement = nullptr;
    ASSERT_FALSE(session.bUnitFailed()) << session.pszFailReason();
    const STUnitVerdict verdict = VerifyUnit(gpCodeBuffer->pData, gpCodeBuffer->nUsed);
    EXPECT_TRUE(verdict.bValid) << verdict.strReason;
    const std::vector<BYTE> unit(gpCodeBuffer->pData, gpCodeBuffer->pData + gpCodeBuffer->nUsed);
    std::vector<BYTE> golden;
    {
        FILE *pFile = std::fopen(KP_UNIT_GOLDEN_DIR "/watch_element_p.unit", "rb");
        ASSERT_NE(pFile, nullptr);
        // An int, not a BYTE, so that a 0xFF byte in the file is not taken for EOF.
        int c;
        while ((c = std::fgetc(pFile)) != EOF)
            golden.push_back(BYTE(c));
        std::fclose(pFile);
    }
    EXPECT_EQ(unit, golden);
}

TEST_F(SessionReportingTest, ARoutineUnitTakesTheContextsEmptiedNameTable)
{
    CXNameTable *pTable = m_Context.m_pNameTable; /* the context makes its own */
    ASSERT_NE(pTable, nullptr);
    CXCompileSession session(&m_Context, nullptr);
    session.RoutineKindByte = 1;
    CNod empty = {};
    CNod root = {&empty, &empty, &empty, &empty, nullptr, nullptr};
    CompileUnit(&session, &root);
    // Pointer equality: the session must use the context's own table, not a copy with the same
    // content.
    EXPECT_EQ(session.pNameTable, pTable);
    EXPECT_FALSE(session.bUnitFailed()) << session.pszFailReason();
}

} // namespace
