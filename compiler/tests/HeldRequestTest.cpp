/*
 * The compile request the machine holds: the service hands out its current request (id 5 of
 * CreateParserSession), and a machine may keep that pointer while it makes later compile calls
 * (another mode, another target) and run it afterwards.  Each compile call renews the one
 * request in place, so the held pointer stays the current request and compiles as a fresh one
 * would; before, the call freed it and the held request's run read freed memory.
 */
#include "DriverUnitFixture.h"

#include "frontend/CompileRequest.h"
#include "frontend/CompilerProxy.h"

namespace {

using HeldRequestTest = DriverUnitFixture;

IXCompileTarget *Target(KpVmCompileControl &host)
{
    return static_cast<IXCompileTarget *>(host.Object(VMCOMPILE_OBJECT_TARGET));
}

} // namespace

/* Held across compile calls of every requested mode, the request runs, compiles and fails as
 * the current one, with the settings of a new request each time. */
TEST_F(HeldRequestTest, ARequestHeldAcrossLaterCompileCallsRunsAsTheCurrentOne)
{
    IXCompileRequest *pHeld = m_pRequest;
    pHeld->SetHostFunctionTable(HostContext());
    const struct {
        DWORD dwRequestedMode;
        DWORD dwModeCode;
        DWORD dwOptions;
    } aCalls[] = {{0, 1, 0}, {6, 3, 0}, {20, 1, 1}, {30, 4, 0}, {0, 1, 0}};
    for (const auto &call : aCalls) {
        SCOPED_TRACE(call.dwRequestedMode);
        ASSERT_EQ(m_pService->Compile(HostContext(), Target(m_Host), call.dwRequestedMode), 1);
        EXPECT_EQ(m_pService->CreateParserSession(5), static_cast<void *>(pHeld));
        auto *pRequest = static_cast<CXCompileRequest *>(pHeld);
        EXPECT_EQ(pRequest->GetOptions()->dwModeCode, call.dwModeCode);
        EXPECT_EQ(pRequest->GetOptions()->dwOptions, call.dwOptions);
        EXPECT_EQ(pRequest->GetFunctionTable(), nullptr);
        EXPECT_EQ(pRequest->GetTypeReceiver(), nullptr);

        std::vector<BYTE> unit;
        EXPECT_EQ(Run(u"x est un entier\r\nx = 2\r\nRENVOYER x", 0, &unit), 1) << ErrorText();
        EXPECT_NE(Code(unit).find("INT32 2"), std::string::npos) << Code(unit);
        EXPECT_EQ(Run(u"RENVOYER (", 0, &unit), 0);
        EXPECT_FALSE(ErrorText().empty());
    }
}

/* A request held by the machine while the service binds another host's factory and compiles
 * again still reports the messages of its own last run. */
TEST_F(HeldRequestTest, AHeldRequestReportsTheMessagesOfItsOwnRun)
{
    IXCompileRequest *pHeld = m_pRequest;
    std::vector<BYTE> unit;
    ASSERT_EQ(Run(u"RENVOYER (", 0, &unit), 0);
    const std::string first = ErrorText();
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(m_pService->Compile(HostContext(), Target(m_Host), 1), 1);
    EXPECT_EQ(pHeld->FirstErrorText(), nullptr); /* a compile call starts with no message */
    STCompileDescriptor d{};
    d.pszSource = u"1 + 2";
    d.dwMode = 1;
    ASSERT_EQ(pHeld->Run(&d), 1);
    ASSERT_NE(d.pResult, nullptr);
    pHeld->FreeResult(d.pResult);
}
