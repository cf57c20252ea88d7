/*
 * One start of a patched launcher copy against the stand-in virtual machine (vm/), which checks
 * what it is handed more strictly than the scripted one: it walks the delivered module list of
 * the launcher's resource script record by record.
 */
#include "LauncherFixture.h"

#include "kpvmctl.h"

using kpt::U16;

namespace {

// Drives one complete launcher run and judges it from the virtual machine's side. The machine is
// copied into the launcher's directory, loaded and given its launch script first, because the run
// depends on that script. The launcher is built and run after that, and the report the machine
// wrote is searched for the expected calls.
class StandInVmRunTest : public LauncherFixture {};

TEST_F(StandInVmRunTest, TheDeliveredModuleListIsReadWholeAndTheApplicationRuns)
{
    std::string cmd = std::string("cp '") + KPT_STANDIN_VM + "' '" + Host("\\App\\kp180vm.dll") + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    HMODULE hVm = Load(u"\\App\\kp180vm.dll");
    ASSERT_NE(hVm, nullptr);
    KpVmLauncherControl control;
    ASSERT_TRUE(control.BindLauncher(hVm));
    STVmLaunchScript script = {};
    // The current script is read first so that only the fields changed here differ from the
    // machine's own settings. The exit code 5 must come back as the launcher's result.
    control.GetLaunchScript(&script);
    script.nExitCode = 5;
    script.nWindow = VMWINDOW_NONE;
    control.SetLaunchScript(&script);

    std::ofstream(m_root + "/app.kvl", std::ios::binary) << std::string(64, 'K');
    std::ofstream(m_root + "/ext.bin", std::ios::binary) << "EXTERNAL-BLOB";
    HMODULE hLauncher = Load(PutLauncher("--app @/app.kvl --external @/ext.bin"));
    ASSERT_NE(hLauncher, nullptr);

    EXPECT_EQ(RunLauncher(hLauncher, u"-p"), 5);
    EXPECT_TRUE(MessageBoxes().empty());

    std::string report(65536, '\0');
    // The returned length cuts the buffer down to the text, so the searches skip the unused zeros.
    // Expected sizes follow from the input: EXTERNAL-BLOB has 13 characters, hence size=13, and 26
    // modules counted from 0 end at index 25.
    report.resize(control.GetLaunchReport(&report[0], report.size()));
    EXPECT_NE(report.find("VR_ListeDLL_W size=703 "), std::string::npos) << report;
    EXPECT_NE(report.find("version=0x5901 modules=26 answer=1"), std::string::npos) << report;
    EXPECT_NE(report.find("module index=1 flags=0x5 name=\"kp180obj.dll\" number=1 second=1 extra1=2458 extra2=1"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("module index=25 flags=0x5 name=\"libkv180pdf.a\" number=37"), std::string::npos);
    EXPECT_NE(report.find("VR_ListeKVL_W size=13 "), std::string::npos);
    EXPECT_NE(report.find("VR_Run_Res_Cmd_W mode=5 project=\"Dockmate.KPP\" command=\"-p\" minus_one=-1 zero=0"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("VR_SetParam code=1028 value=18"), std::string::npos);
    EXPECT_NE(report.find("VR_SetParam code=1012 value=0"), std::string::npos);
    EXPECT_EQ(DownloadsSinceSetUp(), 0) << "the stand-in carries the needed version";
}

} // namespace
