/*
 * Where the launcher finds the virtual machine, with the device's registry and files: the path
 * of its settings file, its own folder, the framework folder (from the registry, or the
 * default ones), then the device's library search, in that order.  Each case lays copies of
 * the machine into some folders and reads back, from the machine's report, which copy was
 * loaded: the folder it was handed as its own in VR_ListeDLL_W.
 */
#include "LauncherProcess.h"

namespace {

using KVExeLocationTest = LauncherProcessTest;

const char16_t kFrameworkKey[] = u"Software\\Orsolan\\Corvan Mobile\\18.0";

struct LocationCase {
    const char *pszName;
    std::vector<std::string> vmDirs; /* "@" stands for the launcher's folder */
    const char *pszVmPath;           /* VMPATH of the settings file, or null for no file */
    const char16_t *pszChemin;       /* the framework folder in the registry, or null */
    unsigned dwSkipFramework;        /* description +1594 */
    unsigned dwUseFramework;         /* description +2168 (the launcher forces it to 1) */
    const char *pszExpectedDir;      /* "@" the launcher's folder; null: not found */
    bool bListHanded;                /* false: loaded from the settings path, no module list */
};

TEST_F(KVExeLocationTest, RulesApplyInTheirOrder)
{
    const LocationCase cases[] = {
        {"settings path first", {"\\Custom", "@"}, "\\Custom\\kp180vm.dll", nullptr, 0, 1, "\\Custom", false},
        {"settings path naming a folder is ignored", {"\\Custom", "@"}, "\\Custom", nullptr, 0, 1, "@", true},
        {"settings path naming no library is ignored", {"@"}, "\\Custom\\notes.txt", nullptr, 0, 1, "@", true},
        {"settings path naming a missing file is ignored", {"@"}, "\\Custom\\kp180vm.dll", nullptr, 0, 1, "@", true},
        {"empty settings path", {"@"}, "", nullptr, 0, 1, "@", true},
        {"own folder before the framework folder", {"@", "\\Framework"}, nullptr, u"\\Framework", 0, 1, "@", true},
        {"framework folder from the registry", {"\\Framework", "\\Windows"}, nullptr, u"\\Framework", 0, 1,
         "\\Framework", true},
        {"framework folder although the description clears its flag", {"\\Framework"}, nullptr, u"\\Framework", 0, 0,
         "\\Framework", true},
        {"framework folder skipped: library search", {"\\Framework", "\\Windows"}, nullptr, u"\\Framework", 1, 1,
         "\\Windows", true},
        /* Not searched, but still the install target of the download offered next; the download
         * installs nothing here, and the library is then loaded from that target. */
        {"framework folder skipped yet the install target", {"\\Framework"}, nullptr, u"\\Framework", 1, 1,
         "\\Framework", true},
        {"default framework folder", {"\\Windows\\Orsolan\\KV18.0", "\\Windows"}, nullptr, nullptr, 0, 1,
         "\\Windows\\Orsolan\\KV18.0", true},
        {"registry naming a missing folder: default one", {"\\Windows\\Orsolan\\KV18.0"}, nullptr, u"\\Nowhere", 0, 1,
         "\\Windows\\Orsolan\\KV18.0", true},
        {"framework folder on the storage card", {"\\storage card\\Orsolan\\KV18.0"}, nullptr, nullptr, 0, 1,
         "\\storage card\\Orsolan\\KV18.0", true},
        {"library search of the device", {"\\Windows"}, nullptr, nullptr, 0, 1, "\\Windows", true},
        {"nowhere", {}, nullptr, u"\\Framework", 0, 1, nullptr, false},
    };
    int n = 0;
    for (const LocationCase &c : cases) {
        SCOPED_TRACE(c.pszName);
        /* A fresh device per case: folders, registry and settings file. */
        NewRoot("-" + std::to_string(++n));
        std::string name = UniqueName("Where") + "x" + std::to_string(n);
        AppFiles app = MakeApp({name, true, true, true, [&] {
                                    std::vector<std::string> a = U32(desc::kSkipFrameworkDir, c.dwSkipFramework);
                                    for (auto &s : U32(desc::kUseFrameworkDir, c.dwUseFramework))
                                        a.push_back(s);
                                    return a;
                                }()});
        for (const std::string &dir : c.vmDirs)
            PutVm(dir == "@" ? app.dirDevice : dir);
        if (c.pszVmPath) {
            WriteHostFile(Host(app.dirDevice + "\\" + name + ".kx"),
                          std::string("[FRAMEWORK]\r\nVMPATH=") + c.pszVmPath + "\r\n");
            WriteHostFile(Host("\\Custom\\notes.txt"), "not a library");
        }
        if (c.pszChemin)
            SetRegString(HKEY_LOCAL_MACHINE, kFrameworkKey, u"CHEMIN", c.pszChemin);

        LaunchResult r = Run(app.exeHost);
        if (!c.pszExpectedDir) {
            EXPECT_EQ(r.nExitCode, 0);
            ASSERT_EQ(r.boxes.size(), 1u);
            EXPECT_EQ(r.boxes[0].text, kMsgVmNotFound);
            EXPECT_TRUE(r.Calls().empty());
            continue;
        }
        EXPECT_EQ(r.nExitCode, 0);
        EXPECT_TRUE(r.boxes.empty());
        std::string expected = std::string(c.pszExpectedDir) == "@" ? app.dirDevice : c.pszExpectedDir;
        KpVmReportLine list = r.First("VR_ListeDLL_W");
        EXPECT_EQ(NoTrailingBackslash(list.Get("dir")), expected) << r.reportText;
        EXPECT_EQ(list.Get("list") != "null", c.bListHanded);
    }
}

/* The settings file is named after the launcher file: Appli.exe reads Appli.kx.  Several
 * instances are allowed, so that this literal name takes no single-instance mutex that
 * another test running at the same time could hold. */
TEST_F(KVExeLocationTest, SettingsFileOfAppliExeIsAppliKx)
{
    AppFiles app = MakeApp({"Appli", true, true, true, U32(desc::kSeveralInstances, 1)});
    PutVm("\\Custom");
    PutVm(app.dirDevice);
    WriteHostFile(Host("\\Program Files\\Appli\\Appli.kx"), "[FRAMEWORK]\r\nVMPATH = \\Custom\\kp180vm.dll\r\n");
    WriteHostFile(Host("\\Program Files\\Appli\\Appli.exe.kx"), "[FRAMEWORK]\r\nVMPATH=\\Windows\\kp180vm.dll\r\n");
    LaunchResult r = Run(app.exeHost);
    EXPECT_EQ(r.nExitCode, 0);
    EXPECT_EQ(NoTrailingBackslash(r.First("VR_ListeDLL_W").Get("dir")), "\\Custom") << r.reportText;
}

} // namespace
