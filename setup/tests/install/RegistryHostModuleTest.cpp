/*
 * The registry around an install, end to end: \Windows\pkginstall.exe started as a child
 * process on a fresh device root of the test's own, installing packages made by the desktop
 * package generator around copies of KP180MSI.dll whose descriptors the tests write.  The
 * registry is read back through the device's registry file, as another process sees it.
 */
#include "RegistryFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

// Each test sets up registry values in its own process, has the desktop script build a package,
// runs the device's installer in a child process and compares the registry with what should be
// left. SetUp lays out the device folders and must come before Package and Run; Package returns
// the device path that Run hands to the installer. Both start their child through Spawn, which
// passes on the environment without inherited KP_ variables. Test and installer meet in the device
// root, where REG_CAB.bin shows whether a registry snapshot is still pending.
extern char **environ;

namespace {

// Relative to HKEY_LOCAL_MACHINE, for the registry helpers; kF is the same key with the hive
// written out, for the generator's --reg lines. The two must stay equal, or a package would write
// one key and the test read another.
const std::u16string F = u"Software\\Orsolan\\Corvan Mobile\\18.0";
const std::string kF = "HKLM\\Software\\Orsolan\\Corvan Mobile\\18.0";
// The [KVF] section is left open, so keys appended directly, such as APPLI=Stock, still fall in
// it; other sections have to follow them.
const char kSigned[] = "[KVF]\r\nSIGN=KXF_POCKET\r\n";

// A path that cannot be opened gives an empty string, not an error.
std::string ReadHost(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits for the child and returns its exit code. The result is -1 when it could not be started or
// was ended by a signal, so a crash cannot pass for the 0 or 1 a test expects. args[0] must be a
// path, since posix_spawn does not search PATH.
int Spawn(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    std::vector<char *> argv, envp;
    // By reference, because argv keeps pointers into these strings; a copy made for the loop would
    // be gone before the spawn.
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // An inherited KP_ variable would otherwise stand in the list ahead of one with the same name
    // from env, and lookups commonly take the first.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "KP_", 3) != 0)
            envp.push_back(*e);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* The built library with its trailer replaced by a descriptor and a marker. */
std::string LibraryWith(const std::string &payload, const std::string &marker)
{
    std::string lib = ReadHost(KP_SETUP_LIBRARY);
    // 15 bytes are 4 size bytes and an 11-letter marker, the same shape that is added back below;
    // APPLICATION and KVFRAMEWORK both have 11 letters.
    lib.resize(lib.size() - 15);
    // The size is stored low byte first: a payload of 300 bytes (0x12C) gives 2C 01 00 00.
    const uint32_t n = static_cast<uint32_t>(payload.size());
    return lib + payload + std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + marker;
}

class RegistryHostTest : public RegistryFixture {
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        ASSERT_EQ(mkdir(Host("Temp").c_str(), 0700), 0);
        mkdir(Host("Windows").c_str(), 0755); // the registry may have made it
        ASSERT_EQ(mkdir(Host("Stage").c_str(), 0755), 0);
        Put("Windows/pkginstall.exe", ReadHost(KP_PKGINSTALL_PROGRAM));
        // Run starts this copy directly, which needs the execute permission.
        ASSERT_EQ(chmod(Host("Windows/pkginstall.exe").c_str(), 0755), 0);
    }

    /* A package \<file> through the generator; reg: "KEY|NAME|sz|VALUE" lines. */
    std::string Package(const std::string &file, const std::string &name, const std::string &ini, const char *marker,
                        const std::vector<std::string> &reg)
    {
        // Each call overwrites the staged library, so a package carries the descriptor of its own
        // call.
        Put("Stage/KP180MSI.dll", LibraryWith(ini, marker));
        Put("Stage/readme.txt", "x");
        std::vector<std::string> args = {"/usr/bin/python3", KP_PACKAGE_TOOL, "package", Host(file), "--name", name,
                                         "--dir", "\\Program Files\\" + name, "--setup", Host("Stage/KP180MSI.dll"),
                                         "--file", Host("Stage/readme.txt") + "=readme.txt"};
        for (const std::string &r : reg) {
            args.push_back("--reg");
            args.push_back(r);
        }
        EXPECT_EQ(Spawn(args, {}), 0);
        // The cabinet was written at the device root, so app.cab is \app.cab to the installer.
        return "\\" + file;
    }

    int Run(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv = {})
    {
        std::vector<std::string> argv = {Host("Windows/pkginstall.exe")};
        argv.insert(argv.end(), args.begin(), args.end());
        // KP_DEVICE_ROOT points the child at this test's root, so both work on the same registry
        // file.
        std::vector<std::string> env = {"KP_DEVICE_ROOT=" + m_root, "KP_DEBUG_LOG=" + Host("debug.log"),
                                        "KP_MESSAGEBOX_LOG=" + Host("boxes.log")};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return Spawn(argv, env);
    }

    bool SnapshotExists() const
    {
        struct stat st;
        return stat(Host("REG_CAB.bin").c_str(), &st) == 0;
    }

    /* SauveRegistre of a loaded copy of the library: what an install that stopped after its
     * Install_Init leaves behind. */
    void SaveThroughTheLibrary()
    {
        // The library as built, without a test descriptor: only its exported save function is
        // wanted. It runs in the test's process and leaves REG_CAB.bin behind.
        Put("Stage/saver.dll", ReadHost(KP_SETUP_LIBRARY));
        HMODULE h = LoadLibraryW(u"\\Stage\\saver.dll");
        // A failed ASSERT leaves only this helper, so the caller still has to check that the
        // snapshot exists.
        ASSERT_NE(h, nullptr);
        auto pfnSave = reinterpret_cast<void (*)()>(GetProcAddressW(h, u"SauveRegistre"));
        ASSERT_NE(pfnSave, nullptr);
        pfnSave();
        FreeLibrary(h);
    }
};

// The package overwrites both values. CHEMIN returns to \Old from the snapshot, while UPDATE_LAST
// keeps the package's text because names starting with UPDATE_ are not restored. The new
// APPLI\Stock key survives, as a restore removes nothing.
TEST_F(RegistryHostTest, ApplicationPackageCannotChangeTheFrameworkKey)
{
    SetSz(F, u"CHEMIN", u"\\Old");
    SetSz(F, u"UPDATE_LAST", u"old");
    const std::string pkg = Package("app.cab", "Stock", std::string(kSigned) + "APPLI=Stock\r\n", "APPLICATION",
                                    {kF + "|CHEMIN|sz|\\Package", kF + "|UPDATE_LAST|sz|package",
                                     kF + "\\APPLI\\Stock|Dir|sz|\\Program Files\\Stock"});
    ASSERT_EQ(Run({"install", pkg}), 0);
    EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\Old"));
    EXPECT_EQ(Value(F, u"UPDATE_LAST"), ShownSz(u"package"));
    EXPECT_EQ(Value(F + u"\\APPLI\\Stock", u"Dir"), ShownSz(u"\\Program Files\\Stock"));
    EXPECT_FALSE(SnapshotExists());
}

TEST_F(RegistryHostTest, FrameworkPackageRecordsWhereItLives)
{
    const std::string ini = std::string(kSigned) + "VI=18.0.1.0\r\nFW=kp180vm.dll\r\n";
    const std::string pkg = Package("fw.cab", "Framework", ini, "KVFRAMEWORK", {kF + "|Made|sz|by the package"});
    // The folder given here, not one from the package, must end up in CHEMIN with its mixed case
    // intact; VI comes from the descriptor.
    ASSERT_EQ(Run({"install", pkg, "\\Mixed Case\\KV Dir"}), 0);
    EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\Mixed Case\\KV Dir"));
    EXPECT_EQ(Value(F, u"VI"), ShownSz(u"18.0.1.0"));
    EXPECT_FALSE(SnapshotExists());
}

TEST_F(RegistryHostTest, StaleSnapshotIsReplacedByTheNextInstall)
{
    SetSz(F, u"CHEMIN", u"\\Stale");
    // The file now holds \Stale. Had the next install kept it, its restore would bring back \Stale
    // instead of \Start.
    SaveThroughTheLibrary();
    ASSERT_TRUE(SnapshotExists());
    // Changed since the interrupted install: the next one must not roll these back.
    SetSz(F, u"CHEMIN", u"\\Start");
    SetSz(F + u"\\APPLI\\Other\\DATA", u"setting", u"since");
    const std::string pkg = Package("app.cab", "Stock", std::string(kSigned) + "APPLI=Stock\r\n", "APPLICATION",
                                    {kF + "|CHEMIN|sz|\\Package"});
    ASSERT_EQ(Run({"install", pkg}), 0);
    EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\Start"));
    EXPECT_EQ(Value(F + u"\\APPLI\\Other\\DATA", u"setting"), ShownSz(u"since"));
    EXPECT_FALSE(SnapshotExists());
}

TEST_F(RegistryHostTest, CancelledInstallLeavesNoSnapshot)
{
    SetSz(F, u"CHEMIN", u"\\Old");
    // Without this library the installer has no process list and would go on without asking.
    Put("Windows/TOOLHELP.DLL", ReadHost(KP_TOOLHELP_LIBRARY));
    Put("procs.txt", "DOCKMATE180.EXE\n");
    const std::string pkg = Package("fw.cab", "Framework", std::string(kSigned) + "FW=kp180vm.dll\r\n", "KVFRAMEWORK",
                                    {kF + "|CHEMIN|sz|\\Package"});
    // Taken after the starting value is set, so the comparison below covers the whole registry
    // file and not just CHEMIN.
    const std::string registry = Get("Windows/registry.txt");
    // Answer 2 is IDCANCEL, given to the question about the running program; the installer then
    // exits with 1.
    EXPECT_EQ(Run({"install", pkg}, {"KP_TOOLHELP_SCRIPT=" + Host("procs.txt"), "KP_MESSAGEBOX_ANSWERS=2"}), 1);
    EXPECT_FALSE(SnapshotExists());
    EXPECT_EQ(Get("Windows/registry.txt"), registry);
}

TEST_F(RegistryHostTest, ApplicationRemovalUndoesItsRegistrations)
{
    SetSz(F, u"CHEMIN", u"\\FW");
    SetSz(u"Software\\Microsoft\\Shell\\Keys\\40C1", u"ResetCmd", u"<Aujourd'hui>");
    const std::u16string button2 = u"Software\\Microsoft\\Shell\\Keys\\40C2";
    SetSz(button2, u"ResetCmd", u"\"\\Windows\\BoutonsApp\\Contacts.lnk\"");
    // The default value and ResetCmd start out equal, so the check after removal shows the button
    // back on its reset command.
    SetSz(button2, u"", u"\"\\Windows\\BoutonsApp\\Contacts.lnk\"");
    // The checks below show <REPINST> replaced by the install folder: REPDATA=<REPINST>\Data
    // becomes \Program Files\Stock\Data.
    const std::string ini = std::string(kSigned) +
                            "APPLI=Stock\r\n"
                            "[BOUTON]\r\nUTILISEBT=1\r\nBT=2\r\nBT1=-1\r\nBT2=<REPINST>\\Stock.exe\r\n"
                            "[FICHIER]\r\nUTILISEEVENT=1\r\nNB=1\r\nDEST1=<REPINST>\\Stock.exe\r\nEVENT1=1\r\n"
                            "[SYNCHRO_ZP]\r\nSYNCHROZP=1\r\nNOMAPP=Stock\r\nREPDATA=<REPINST>\\Data\r\n"
                            "KVD_PPC=<REPINST>\\stock.kvd\r\n";
    const std::string pkg = Package("app.cab", "Stock", ini, "APPLICATION", {kF + "\\APPLI\\Stock|Dir|sz|x"});
    ASSERT_EQ(Run({"install", pkg}), 0);
    const std::u16string object = u"Windows CE Services\\Synchronization\\Objects\\Stock";
    // The library path is built on CHEMIN, which is why the test sets it to \FW first.
    EXPECT_EQ(Value(object, u"Store"), ShownSz(u"\\FW\\KPSYNC180.dll"));
    EXPECT_EQ(Value(object + u"\\SYNC_ZP", u"RepFicPocket"), ShownSz(u"\\Program Files\\Stock\\Data"));
    EXPECT_EQ(Value(button2, u""), ShownSz(u"\"\\Program Files\\Stock\\Stock.exe\""));
    // The first call returns the length with the terminator, the second fills the buffer. An empty
    // table therefore counts 1, as checked after the removal.
    std::u16string table(KpCtl_GetRunAtEvents(nullptr, 0), u'\0');
    KpCtl_GetRunAtEvents(&table[0], table.size());
    EXPECT_EQ(table, std::u16string(u"11\t\\Program Files\\Stock\\Stock.exe\n") + u'\0');

    // Removal takes the application's name, not the cabinet's file name.
    ASSERT_EQ(Run({"remove", "Stock"}), 0);
    EXPECT_FALSE(KeyExists(object));
    EXPECT_FALSE(KeyExists(F + u"\\APPLI\\Stock"));
    EXPECT_EQ(Value(button2, u""), ShownSz(u"\"\\Windows\\BoutonsApp\\Contacts.lnk\""));
    EXPECT_EQ(KpCtl_GetRunAtEvents(nullptr, 0), 1u) << "no registration left";
    EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\FW"));
}

} // namespace
