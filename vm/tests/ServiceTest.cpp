/*
 * The machine's Execution channel: the service answers a component reads while binding,
 * scripted overrides and their reset, the notice of an unloaded component, and the log of
 * every call received.
 */
#include "VmTestEnvironment.h"

#include "vmmessaging.h"

#include <cstring>

namespace {

using ServiceTest = VmTest;

struct ServiceCase {
    int nService;
    INT_PTR expected;
};

TEST_F(ServiceTest, PlainServicesAnswerTheirDefaults)
{
    // The rows with 0, 99 and -3 show that numbers without a service answer 0, just as some real
    // services do, so a 0 alone does not tell the two apart.
    const ServiceCase cases[] = {
        {1, 6}, {2, 12}, {4, 0}, {5, 6}, {8, 24}, {10, 0}, {14, 0}, {0, 0}, {99, 0}, {-3, 0},
    };
    for (const ServiceCase &c : cases)
        EXPECT_EQ(nService(c.nService), c.expected) << "service " << c.nService;
}

TEST_F(ServiceTest, ProductNameIsCorvan)
{
    auto *psz = reinterpret_cast<const char16_t *>(nService(VMSERVICE_PRODUCT_NAME));
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(std::u16string(psz), u"Corvan");
}

TEST_F(ServiceTest, InterfaceServicesAreDistinctObjects)
{
    const int services[] = {VMSERVICE_OBJECT_FACTORY, VMSERVICE_ASK, VMSERVICE_TEXT, VMSERVICE_STRING_ALLOCATOR,
                            VMSERVICE_VALUE_LIST};
    for (int a : services) {
        // Checked before the pairs, so that a missing service is reported as such and not only as
        // equal to another.
        EXPECT_NE(nService(a), 0) << "service " << a;
        for (int b : services) {
            if (a != b) {
                EXPECT_NE(nService(a), nService(b)) << a << " and " << b;
            }
        }
    }
}

TEST_F(ServiceTest, LanguageFollowsSetLanguageUntilReset)
{
    Vm().SetLanguage(VMLANG_ENGLISH);
    EXPECT_EQ(nService(VMSERVICE_LANGUAGE), 9);
    Vm().SetLanguage(VMLANG_CHINESE);
    EXPECT_EQ(nService(VMSERVICE_LANGUAGE), 4);
    // The reset brings back the default 12, whatever language was set last.
    Vm().Reset();
    EXPECT_EQ(nService(VMSERVICE_LANGUAGE), 12);
}

TEST_F(ServiceTest, ScriptedAnswersWinUntilReset)
{
    // Read before any override, so that the end of the test can check that the reset brings back
    // the very same object.
    INT_PTR text = nService(VMSERVICE_TEXT);
    Vm().SetService(VMSERVICE_MAX_SIZE, 11);
    // A scripted 0 is an answer in its own right and must hide the real object, not fall through
    // to it.
    Vm().SetService(VMSERVICE_TEXT, 0);
    // A number with no default can be scripted as well, and answers 0 again after the reset.
    Vm().SetService(77, 4242);
    EXPECT_EQ(nService(VMSERVICE_MAX_SIZE), 11);
    EXPECT_EQ(nService(VMSERVICE_TEXT), 0);
    EXPECT_EQ(nService(77), 4242);
    Vm().Reset();
    EXPECT_EQ(nService(VMSERVICE_MAX_SIZE), 24);
    EXPECT_EQ(nService(VMSERVICE_TEXT), text);
    EXPECT_EQ(nService(77), 0);
}

TEST_F(ServiceTest, AskServiceAnswersTheScriptedValue)
{
    auto *pAsk = reinterpret_cast<IXAskService *>(nService(VMSERVICE_ASK));
    ASSERT_NE(pAsk, nullptr);
    EXPECT_EQ(pAsk->nAsk(1, 2), 0);
    // The arguments stay the same throughout, so only the script can account for the change. The
    // pointer is used across the reset without being fetched again.
    Vm().SetAskAnswer(2);
    EXPECT_EQ(pAsk->nAsk(1, 2), 2);
    Vm().Reset();
    EXPECT_EQ(pAsk->nAsk(1, 2), 0);
}

TEST_F(ServiceTest, ExecutionLogsEveryCallInOrder)
{
    EXPECT_EQ(Vm().Execution(EXECUTION_GET_SERVICE, VMSERVICE_MAX_SIZE, 5), 24);
    EXPECT_EQ(Vm().Execution(EXECUTION_COMPONENT_UNLOADED, 0, 0), 1);
    // An unknown code answers 0 but is logged like the others, with its negative argument intact.
    EXPECT_EQ(Vm().Execution(4321, -7, 9), 0);

    std::vector<STVmExecutionCall> log = ExecutionLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].nCode, EXECUTION_GET_SERVICE);
    EXPECT_EQ(log[0].p, VMSERVICE_MAX_SIZE);
    EXPECT_EQ(log[0].q, 5);
    EXPECT_EQ(log[1].nCode, EXECUTION_COMPONENT_UNLOADED);
    EXPECT_EQ(log[2].nCode, 4321);
    EXPECT_EQ(log[2].p, -7);
    EXPECT_EQ(log[2].q, 9);

    /* A buffer smaller than the log takes the oldest calls and says how many it got. */
    STVmExecutionCall one{};
    EXPECT_EQ(Vm().GetExecutionLog(&one, 1), 1);
    EXPECT_EQ(one.nCode, EXECUTION_GET_SERVICE);

    Vm().ClearLogs();
    EXPECT_EQ(Vm().GetExecutionLog(nullptr, 0), 0);
}

TEST_F(ServiceTest, ServiceNumbersBeyondIntAreUnknown)
{
    // The low 32 bits equal VMSERVICE_TEXT, so cutting the number down to an int would hand out
    // the text service. It has to be compared at full width, where it matches nothing.
    EXPECT_EQ(Vm().Execution(EXECUTION_GET_SERVICE, (INT_PTR{1} << 40) + VMSERVICE_TEXT, 0), 0);
}

} // namespace
