/*
 * Start-ups that fail: each case is a launcher copy (patched, sometimes damaged), a machine (or
 * none, or one lacking entries) and a script, and the launcher process must end with the exit
 * code and the message, or the silence, that the case calls for, never with a crash.
 */
#include "LauncherProcess.h"

#include <sys/stat.h>

namespace {

using KVExeFailureTest = LauncherProcessTest;

enum class Message { None, VmNotFound, VmInitFailed, InvalidProgram };

struct FailureCase {
    const char *pszName;
    AppPlan plan;                /* name filled in by the test */
    const char *pszVmVariant;    /* "" = the full machine, null = no machine at all */
    const char *pszScript;
    const char *pszDamage;       /* kpdamage.py arguments: resource and change, or null */
    int nExitCode;
    Message message;
    /* The last VR_ call the machine saw, "" for none: once the machine is bound, every failure
     * still ends with VR_SetParam(1012, 0) from the termination. */
    const char *pszLastCall;
};

void ExpectMessage(const LaunchResult &r, Message message, const std::string &caption)
{
    if (message == Message::None) {
        EXPECT_TRUE(r.boxes.empty()) << r.boxes.front().text;
        return;
    }
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].caption, caption);
    EXPECT_EQ(r.boxes[0].uType & 0xF0, kStopIcon);
    switch (message) {
    case Message::VmNotFound:
        EXPECT_EQ(r.boxes[0].text, kMsgVmNotFound);
        break;
    case Message::VmInitFailed:
        EXPECT_EQ(r.boxes[0].text, kMsgVmInitFailed);
        break;
    default:
        EXPECT_EQ(r.boxes[0].text.rfind(kMsgInvalidProgramStart, 0), 0u) << r.boxes[0].text;
        break;
    }
}

TEST_F(KVExeFailureTest, EachFailureEndsWithItsExitCodeAndMessage)
{
    const std::vector<FailureCase> cases = {
        {"no machine anywhere", {}, nullptr, "", nullptr, 0, Message::VmNotFound, ""},
        {"machine refuses an empty module list", {"", false, true, true, U32(desc::kModuleListSize, 0)}, "",
         "refuse_module_list 1\n", nullptr, 0, Message::None, "VR_SetParam"},
        {"machine refuses a module list it cannot read",
         {"", false, true, true, {"--slot-file", "INFOEXE/125=@garbage", "--u32", "1602=40"}}, "", "", nullptr, -1,
         Message::None, "VR_SetParam"},
        {"machine refuses the external libraries", {}, "", "refuse_external 1\n", nullptr, -1, Message::None,
         "VR_SetParam"},
        {"machine refuses the application library", {}, "", "refuse_program 1\n", nullptr, -1, Message::None,
         "VR_SetParam"},
        {"machine without Execution", {}, "NoExecution", "", nullptr, -1, Message::VmInitFailed, "VR_SetParam"},
        {"machine without run entries", {}, "NoRun", "", nullptr, -1, Message::None, "VR_SetParam"},
        {"machine without VR_ListeDLL_W", {}, "NoListeDLL", "", nullptr, -1, Message::None, "VR_SetParam"},
        {"external-library blob beyond the end of the file",
         {"", true, true, false, {"--u64", "0=4294967296000", "--u32", "1606=13"}}, "", "", nullptr, -1,
         Message::InvalidProgram, "VR_SetParam"},
        {"module list longer than its resource", {"", false, true, true, U32(desc::kModuleListSize, 20481)}, "", "",
         nullptr, -1, Message::InvalidProgram, ""},
        {"description missing", {}, "", "", "INFOEXE/124 --rename 999", -1, Message::InvalidProgram, ""},
        {"description shorter than the copied part", {}, "", "", "INFOEXE/124 --size 4287", -1,
         Message::InvalidProgram, ""},
        {"module list missing", {}, "", "", "INFOEXE/125 --rename 999", -1, Message::InvalidProgram, ""},
        {"module list shorter than its length", {}, "", "", "INFOEXE/125 --size 40", -1, Message::InvalidProgram, ""},
    };
    int n = 0;
    for (FailureCase c : cases) {
        SCOPED_TRACE(c.pszName);
        c.plan.name = UniqueName("Fail") + "x" + std::to_string(++n);
        for (std::string &arg : c.plan.args)
            if (arg.rfind("INFOEXE/125=@", 0) == 0) {
                std::string garbage = m_root + "/garbage";
                WriteHostFile(garbage, "this is no module list at all, forty b.");
                arg = "INFOEXE/125=" + garbage;
            }
        AppFiles app = MakeApp(c.plan);
        if (c.pszDamage) {
            std::vector<std::string> argv = {"/usr/bin/python3", KP_ITEST_DAMAGE_TOOL, app.exeHost};
            std::string damage = c.pszDamage;
            for (size_t start = 0; start < damage.size();) {
                size_t end = damage.find(' ', start);
                argv.push_back(damage.substr(start, end - start));
                start = end == std::string::npos ? damage.size() : end + 1;
            }
            std::string output;
            ASSERT_EQ(RunTool(argv, &output), 0) << output;
        }
        if (c.pszVmVariant)
            PutVm(app.dirDevice, *c.pszVmVariant ? c.pszVmVariant : nullptr);
        LaunchOptions options;
        options.script = c.pszScript;
        LaunchResult r = Run(app.exeHost, options);
        EXPECT_EQ(r.nExitCode, c.nExitCode) << r.reportText;
        ExpectMessage(r, c.message, app.exeDevice);
        std::vector<std::string> calls = r.Calls();
        EXPECT_EQ(calls.empty() ? std::string() : calls.back(), c.pszLastCall) << r.reportText;
        EXPECT_TRUE(r.First("VR_Run_Res_Cmd_W").what.empty() && r.First("VR_Run_Res_W").what.empty())
            << "the application must not run";
    }
}

/* Offsets the launcher only hands on, or that lead to parts not built yet, may point anywhere:
 * the start-up goes on and the machine sees what the description says. */
TEST_F(KVExeFailureTest, OffsetsBeyondTheFileThatTheLauncherOnlyHandsOnDoNotStopIt)
{
    AppFiles app = MakeApp({UniqueName(), true, false, true,
                            [] {
                                std::vector<std::string> a = U64(desc::kAppOffset, 1ull << 40);
                                for (auto &s : U64(desc::kSplashOffset, 1ull << 41))
                                    a.push_back(s);
                                for (auto &s : U32(desc::kSplashSize, 4096))
                                    a.push_back(s);
                                return a;
                            }()});
    PutVm(app.dirDevice);
    LaunchOptions options;
    options.script = "exit_code 6\n";
    LaunchResult r = Run(app.exeHost, options);
    EXPECT_EQ(r.nExitCode, 6);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(r.First("VR_DonneKVL_W").Get("offset"), std::to_string(1ull << 40));
    EXPECT_EQ(r.First("VR_DonneKVL_W").Get("peek"), "hex:");
}

/* The blob's end crosses the end of the file by a few bytes: the read must fail as a whole. */
TEST_F(KVExeFailureTest, ExternalLibraryBlobCutByTheEndOfTheFileIsInvalid)
{
    std::string name = UniqueName();
    AppFiles probe = MakeApp({name + "p", true, false, false});
    struct stat st {};
    ASSERT_EQ(stat(probe.exeHost.c_str(), &st), 0);
    AppFiles app = MakeApp({name, true, false, false,
                            [&] {
                                std::vector<std::string> a = U64(0, static_cast<unsigned long long>(st.st_size) - 4);
                                for (auto &s : U32(desc::kExternalSize, 13))
                                    a.push_back(s);
                                return a;
                            }()});
    PutVm(app.dirDevice);
    LaunchResult r = Run(app.exeHost);
    EXPECT_EQ(r.nExitCode, -1);
    ExpectMessage(r, Message::InvalidProgram, app.exeDevice);
    EXPECT_TRUE(r.First("VR_ListeKVL_W").what.empty());
}

} // namespace
