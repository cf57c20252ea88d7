/*
 * A launcher that starts its application: what reaches the virtual machine, in which order,
 * and the exit code the launcher process ends with.  Each test patches a launcher copy, starts
 * it as its own process and reads the stand-in machine's report.
 */
#include "LauncherProcess.h"

#include <sys/stat.h>

namespace {

using KVExeRunTest = LauncherProcessTest;

TEST_F(KVExeRunTest, EverythingHandedOverReachesTheMachineInOrder)
{
    std::string name = UniqueName();
    AppFiles app = MakeApp({name, true, true, true,
                            [] {
                                std::vector<std::string> a = U32(desc::kSetParam1028, 4242);
                                a.insert(a.end(), {"--slot", "FILEPATH/109=\\My Documents\\Données"});
                                return a;
                            }()});
    PutVm(app.dirDevice);
    LaunchOptions options;
    options.script = "exit_code 3\n";
    options.commandLine = "/x \"y z\"";
    LaunchResult r = Run(app.exeHost, options);

    EXPECT_EQ(r.nExitCode, 3);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(r.Calls(), (std::vector<std::string>{"VR_ListeDLL_W", "VR_SetParam", "VR_ListeKVL_W", "VR_DonneKVL_W",
                                                    "VR_DonneREP_W", "VR_DonneFinInit", "VR_SetParam",
                                                    "VR_Run_Res_Cmd_W", "VR_SetParam"}))
        << r.reportText;

    /* The module list, unread by the launcher: exactly the bytes its length covers. */
    KpVmReportLine list = r.First("VR_ListeDLL_W");
    EXPECT_EQ(list.Get("list"), KpVmHex(app.moduleList.data(), app.moduleList.size()));
    EXPECT_EQ(NoTrailingBackslash(list.Get("dir")), app.dirDevice);
    EXPECT_EQ(list.Get("modules"), "3");
    auto modules = KpVmReportLines(r.report, "module");
    ASSERT_EQ(modules.size(), 3u);
    EXPECT_EQ(modules[2].Get("name"), "kp180f\xc3\xa9" "e.dll");

    auto setParams = KpVmReportLines(r.report, "VR_SetParam");
    ASSERT_EQ(setParams.size(), 3u);
    EXPECT_EQ(setParams[0].Get("code"), "1007");
    EXPECT_EQ(setParams[0].Get("value"), "0");
    EXPECT_EQ(setParams[1].Get("code"), "1028");
    EXPECT_EQ(setParams[1].Get("value"), "4242");
    EXPECT_EQ(setParams[2].Get("code"), "1012");
    EXPECT_EQ(setParams[2].Get("value"), "0");

    KpVmReportLine kvl = r.First("VR_ListeKVL_W");
    EXPECT_EQ(kvl.Get("blob"), KpVmHex(app.external.data(), app.external.size()));
    EXPECT_EQ(NoTrailingBackslash(kvl.Get("dir")), app.dirDevice);

    /* The launcher's own path (the description's program path is empty) and the offset of the
     * application library appended to it: the machine reads the library's first bytes there. */
    KpVmReportLine program = r.First("VR_DonneKVL_W");
    EXPECT_EQ(program.Get("path"), app.exeDevice);
    struct stat st {};
    ASSERT_EQ(stat(app.exeHost.c_str(), &st), 0);
    EXPECT_EQ(program.Get("offset"), std::to_string(st.st_size - app.app.size() - app.external.size()));
    EXPECT_EQ(program.Get("peek"), KpVmHex(app.app.data(), 64));

    EXPECT_EQ(r.First("VR_DonneREP_W").Get("paths"), "\\My Documents\\Données");
    EXPECT_EQ(r.First("VR_DonneFinInit").Get("callback"), "given");
    EXPECT_EQ(r.First("VR_DonneFinInit").Get("object"), "given");
    EXPECT_EQ(r.First("init-done").Get("callback"), "called");

    KpVmReportLine run = r.First("VR_Run_Res_Cmd_W");
    EXPECT_EQ(run.Get("mode"), "5");
    EXPECT_EQ(run.Get("project"), name + ".KPP");
    EXPECT_EQ(run.Get("command"), "/x \"y z\"");
    EXPECT_EQ(run.Get("minus_one"), "-1");
    EXPECT_EQ(run.Get("zero"), "0");
    EXPECT_EQ(r.First("window").Get("visible"), "1");
    EXPECT_EQ(r.First("run-end").Get("exit_code"), "3");
}

TEST_F(KVExeRunTest, ExitCodeIsTheApplications)
{
    const struct {
        const char *pszScript;
        int nExpected;
    } cases[] = {
        {"exit_code 0\n", 0},
        {"exit_code 3\n", 3},
        {"exit_code -5\n", -5},
        {"exit_code 7\nrun_answer 0\n", -1}, /* the program did not run */
    };
    AppFiles app = MakeApp({UniqueName()});
    PutVm(app.dirDevice);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszScript);
        LaunchOptions options;
        options.script = c.pszScript;
        LaunchResult r = Run(app.exeHost, options);
        EXPECT_EQ(r.nExitCode, c.nExpected);
        EXPECT_TRUE(r.boxes.empty());
        EXPECT_EQ(r.Calls().back(), "VR_SetParam") << "1012 is sent at the end whatever the run answered";
    }
}

TEST_F(KVExeRunTest, DescriptionIsCopiedWithTheFrameworkFlagForcedOn)
{
    /* The description says "do not use the framework directory" (+2168 = 0), and the machine is
     * only there: the launcher's copy has the flag set to 1, so it is found all the same. */
    std::string name = UniqueName();
    AppFiles app = MakeApp({name, true, true, true, U32(desc::kUseFrameworkDir, 0)});
    SetRegString(HKEY_LOCAL_MACHINE, u"Software\\Orsolan\\Corvan Mobile\\18.0", u"CHEMIN", u"\\Framework");
    PutVm("\\Framework");
    LaunchResult r = Run(app.exeHost);
    EXPECT_EQ(r.nExitCode, 0);
    EXPECT_EQ(NoTrailingBackslash(r.First("VR_ListeDLL_W").Get("dir")), "\\Framework") << r.reportText;
    EXPECT_TRUE(r.boxes.empty());
}

/* The machine's version block is read from its file before it is loaded (the framework folder
 * is version-tested).  Whatever the application asks for, the machine is loaded and runs: an
 * older framework only leads to the download offer, which installs nothing in this build. */
TEST_F(KVExeRunTest, MachineIsLoadedWhateverFrameworkVersionTheApplicationNeeds)
{
    SetRegString(HKEY_LOCAL_MACHINE, u"Software\\Orsolan\\Corvan Mobile\\18.0", u"CHEMIN", u"\\Framework");
    PutVm("\\Framework");
    int n = 0;
    for (const char *pszNeeded : {"06F180099f", "06F180036F", "06F180001f", "xxxxxxxxxx", "", "#06F1800#36f  "}) {
        SCOPED_TRACE(pszNeeded);
        AppFiles app = MakeApp({UniqueName() + "v" + std::to_string(++n), true, true, true,
                                Wide(desc::kNeededVersion, pszNeeded)});
        LaunchOptions options;
        options.script = "exit_code 2\n";
        LaunchResult r = Run(app.exeHost, options);
        EXPECT_EQ(r.nExitCode, 2);
        EXPECT_TRUE(r.boxes.empty());
        EXPECT_EQ(NoTrailingBackslash(r.First("VR_ListeDLL_W").Get("dir")), "\\Framework");
    }
}

TEST_F(KVExeRunTest, ProgramPathOfTheDescriptionIsHandedAsWritten)
{
    AppFiles app = MakeApp({UniqueName(), true, true, true, Wide(desc::kProgramPath, "\\Data\\Library.kv")});
    PutVm(app.dirDevice);
    LaunchResult r = Run(app.exeHost);
    EXPECT_EQ(r.nExitCode, 0);
    EXPECT_EQ(r.First("VR_DonneKVL_W").Get("path"), "\\Data\\Library.kv");
    EXPECT_EQ(r.First("VR_DonneKVL_W").Get("peek"), "unreadable");
}

TEST_F(KVExeRunTest, MachineWithoutTheCommandRecordEntryRunsThroughTheOtherOne)
{
    std::string name = UniqueName();
    AppFiles app = MakeApp({name});
    PutVm(app.dirDevice, "NoRunCmd");
    LaunchOptions options;
    options.script = "exit_code 12\n";
    options.commandLine = "-fast";
    LaunchResult r = Run(app.exeHost, options);
    EXPECT_EQ(r.nExitCode, 12);
    EXPECT_TRUE(r.First("VR_Run_Res_Cmd_W").what.empty());
    KpVmReportLine run = r.First("VR_Run_Res_W");
    EXPECT_EQ(run.Get("mode"), "5");
    EXPECT_EQ(run.Get("command"), "-fast");
    EXPECT_EQ(run.Get("project"), name + ".KPP");
}

TEST_F(KVExeRunTest, MachineWithoutSetParamStillRunsTheApplication)
{
    AppFiles app = MakeApp({UniqueName()});
    PutVm(app.dirDevice, "NoSetParam");
    LaunchOptions options;
    options.script = "exit_code 4\n";
    LaunchResult r = Run(app.exeHost, options);
    EXPECT_EQ(r.nExitCode, 4);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(r.Calls(), (std::vector<std::string>{"VR_ListeDLL_W", "VR_ListeKVL_W", "VR_DonneKVL_W", "VR_DonneREP_W",
                                                    "VR_DonneFinInit", "VR_Run_Res_Cmd_W"}));
}

TEST_F(KVExeRunTest, EmptyModuleListIsHandedAsNothingAndNoExternalLibrariesAreDeclared)
{
    AppFiles app = MakeApp({UniqueName(), false, true, true, U32(desc::kModuleListSize, 0)});
    PutVm(app.dirDevice);
    LaunchResult r = Run(app.exeHost);
    EXPECT_EQ(r.nExitCode, 0);
    KpVmReportLine list = r.First("VR_ListeDLL_W");
    EXPECT_EQ(list.Get("list"), "null");
    EXPECT_EQ(list.Get("dir"), "null");
    EXPECT_TRUE(r.First("VR_ListeKVL_W").what.empty()) << r.reportText;
    EXPECT_FALSE(r.First("VR_DonneKVL_W").what.empty());
}

} // namespace
