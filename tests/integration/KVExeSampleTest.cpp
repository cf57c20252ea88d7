/*
 * The bundled sample application as scripts/run starts it: the patched launcher that the build
 * lays into the device image, run on a fresh device root next to the stand-in machine of
 * \Windows, hands the machine the sample's description, module list and appended data, and maps
 * no transfer library on the way when it downloads nothing.  And the machine's side of such a
 * run: a broken script file is reported and applies nothing.
 */
#include "LauncherProcess.h"

#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using KVExeSampleTest = LauncherProcessTest;

/* The sample from the image, hard-linked (else copied) into this test's device root under a
 * name of this test process: the single-instance mutex is named after the file name and is
 * per user, and scripts/run or another build's tests may run the sample at the same time. */
std::string PutSample(const std::string &root, const std::string &name)
{
    std::string dir = root + "/Program Files/Sample";
    std::string exe = dir + "/" + name + ".exe";
    std::string source = std::string(KP_ITEST_DEVICE_DIR) + "/Program Files/Sample/Sample.exe";
    mkdir((root + "/Program Files").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    if (link(source.c_str(), exe.c_str()) != 0) {
        std::ifstream in(source, std::ios::binary);
        std::ofstream out(exe, std::ios::binary);
        out << in.rdbuf();
        out.close();
        chmod(exe.c_str(), 0755);
    }
    return exe;
}

TEST_F(KVExeSampleTest, SampleApplicationHandsItsDataToTheMachine)
{
    PutVm("\\Windows");
    std::string exe = PutSample(m_root, UniqueName("Sample"));
    LaunchOptions options;
    options.commandLine = "hello";
    options.script = "exit_code 0\n";
    LaunchResult r = Run(exe, options);
    EXPECT_EQ(r.nExitCode, 0);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(r.Calls(), (std::vector<std::string>{"VR_ListeDLL_W", "VR_SetParam", "VR_ListeKVL_W", "VR_DonneKVL_W",
                                                    "VR_DonneREP_W", "VR_DonneFinInit", "VR_SetParam",
                                                    "VR_Run_Res_Cmd_W", "VR_SetParam"}))
        << r.reportText;
    EXPECT_EQ(r.First("VR_ListeDLL_W").Get("modules"), "7");
    EXPECT_EQ(NoTrailingBackslash(r.First("VR_ListeDLL_W").Get("dir")), "\\Windows");
    EXPECT_EQ(r.First("VR_ListeKVL_W").Get("blob"), KpVmHex("KVE sample\0\0\n", 13));
    std::string library = ReadHostFile(std::string(KP_ITEST_SOURCE_DIR) + "/sample/Sample.kvl");
    ASSERT_GE(library.size(), 64u);
    EXPECT_EQ(r.First("VR_DonneKVL_W").Get("peek"), KpVmHex(library.data(), 64));
    EXPECT_EQ(r.First("VR_DonneREP_W").Get("paths"), "\\My Documents\\Sample");
    EXPECT_EQ(r.First("VR_Run_Res_Cmd_W").Get("project"), "Sample.KPP");
    EXPECT_EQ(r.First("VR_Run_Res_Cmd_W").Get("command"), "hello");
    EXPECT_EQ(KpVmReportLines(r.report, "VR_SetParam")[1].Get("value"), "18");
}

/* A start that downloads nothing maps no transfer library: the Internet library the launcher
 * links loads libcurl when its first session opens, not with the program.  The loader's own
 * log (LD_DEBUG, one file per process) names every library it mapped. */
TEST_F(KVExeSampleTest, AStartThatDownloadsNothingMapsNoTransferLibrary)
{
    PutVm("\\Windows");
    std::string exe = PutSample(m_root, UniqueName("Sample"));
    const std::string logDir = m_root + "/loader-log";
    ASSERT_EQ(mkdir(logDir.c_str(), 0755), 0);
    LaunchOptions options;
    options.script = "exit_code 0\n";
    options.env = {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + logDir + "/ld"};
    LaunchResult r = Run(exe, options);
    EXPECT_EQ(r.nExitCode, 0);
    EXPECT_EQ(r.First("VR_Run_Res_Cmd_W").what, "VR_Run_Res_Cmd_W") << r.reportText;
    std::string log;
    DIR *pDir = opendir(logDir.c_str());
    ASSERT_NE(pDir, nullptr);
    while (dirent *pEntry = readdir(pDir))
        if (pEntry->d_name[0] != '.')
            log += ReadHostFile(logDir + "/" + pEntry->d_name);
    closedir(pDir);
    EXPECT_NE(log.find("wininet.dll"), std::string::npos) << "the loader wrote no log of the start";
    EXPECT_EQ(log.find("libcurl"), std::string::npos) << "the start mapped libcurl";
}

TEST_F(KVExeSampleTest, BrokenMachineScriptIsReportedAndTheDefaultsApply)
{
    AppFiles app = MakeApp({UniqueName()});
    PutVm(app.dirDevice);
    LaunchOptions options;
    options.script = "exit_code 9\nrun_answer maybe\n";
    LaunchResult r = Run(app.exeHost, options);
    EXPECT_EQ(r.nExitCode, 0) << "none of the file applies";
    KpVmReportLine error = r.First("script-error");
    EXPECT_EQ(error.Get("reason"), "line 2: run_answer: expected 0 or 1") << r.reportText;
}

} // namespace
