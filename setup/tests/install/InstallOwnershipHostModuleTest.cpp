/*
 * What an install may act on is what that install brought, end to end through
 * \Windows\pkginstall.exe started as a child process on a fresh device root of the test's own:
 * the data-modification library is run and deleted only when the package placed it, a registry
 * snapshot is restored only by the install that took it, the setup library's scratch copies do
 * not outlive a kill, and values the setup library copies or reads keep their type whole.
 *
 * Kills land on entry to the n-th unlink, rename or rmdir of the installer's process, made by a
 * small preloaded library (killshim/KillAtFileOp.c), for n = 1, 2, ... until a run ends by
 * itself: every step between two file operations of the installer and the setup library.
 */
#include "RegistryFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

const std::u16string F = u"Software\\Orsolan\\Corvan Mobile\\18.0";
const char kSigned[] = "[KVF]\r\nSIGN=KXF_POCKET\r\nAPPLI=Stock\r\n";

std::string ReadHost(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* Runs a program with the environment of this process but its KP_ settings, which env gives;
 * "ASAN_OPTIONS+=..." appends to the sanitizer's options.  -1 when it did not exit by itself. */
int Spawn(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    std::vector<std::string> vars;
    std::string asan;
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "KP_", 3) == 0 || std::strncmp(*e, "LD_PRELOAD=", 11) == 0)
            continue;
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
            asan = *e + 13;
        else
            vars.push_back(*e);
    }
    for (const std::string &e : env) {
        if (e.compare(0, 14, "ASAN_OPTIONS+=") == 0)
            asan += (asan.empty() ? "" : ":") + e.substr(14);
        else
            vars.push_back(e);
    }
    if (!asan.empty())
        vars.push_back("ASAN_OPTIONS=" + asan);
    std::vector<char *> argv, envp;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string &v : vars)
        envp.push_back(&v[0]);
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

class InstallOwnershipTest : public RegistryFixture {
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        for (const char *pszDir : {"Temp", "Windows", "Stage"})
            mkdir(Host(pszDir).c_str(), 0755);
        Put("Windows/pkginstall.exe", ReadHost(KP_PKGINSTALL_PROGRAM));
        ASSERT_EQ(chmod(Host("Windows/pkginstall.exe").c_str(), 0755), 0);
    }

    /* A package \<file> named Stock for the install directory dir: its descriptor (after the
     * signature), files as (host contents, destination), registry values "KEY|NAME|sz|VALUE". */
    std::string Package(const std::string &file, const std::string &dir, const std::string &ini,
                        const std::vector<std::pair<std::string, std::string>> &files,
                        const std::vector<std::string> &reg = {})
    {
        std::system(("rm -rf '" + Host("Stage") + "' && mkdir '" + Host("Stage") + "'").c_str());
        Put("Stage/desc.ini", kSigned + ini);
        EXPECT_EQ(Spawn({"/usr/bin/python3", KP_PACKAGE_TOOL, "descriptor", KP_SETUP_LIBRARY, Host("Stage/desc.ini"),
                         Host("Stage/KP180MSI.dll"), "--marker", "APPLICATION"},
                        {}),
                  0);
        std::vector<std::string> args = {"/usr/bin/python3", KP_PACKAGE_TOOL, "package", Host(file), "--name",
                                         "Stock", "--dir", dir, "--setup", Host("Stage/KP180MSI.dll")};
        for (const auto &f : files) {
            const std::string member = f.second.substr(f.second.rfind('\\') + 1);
            Put("Stage/" + member, f.first);
            args.push_back("--file");
            args.push_back(Host("Stage/" + member) + "=" + f.second);
        }
        for (const std::string &r : reg) {
            args.push_back("--reg");
            args.push_back(r);
        }
        EXPECT_EQ(Spawn(args, {}), 0);
        std::system(("rm -rf '" + Host("Stage") + "' && mkdir '" + Host("Stage") + "'").c_str());
        return "\\" + file;
    }

    int Run(const std::vector<std::string> &args, std::vector<std::string> env = {})
    {
        std::vector<std::string> argv = {Host("Windows/pkginstall.exe")};
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back("KP_DEVICE_ROOT=" + m_root);
        env.push_back("KP_DEBUG_LOG=" + Host("debug.log"));
        env.push_back("KP_MESSAGEBOX_LOG=" + Host("boxes.log"));
        std::remove(Host("boxes.log").c_str());
        return Spawn(argv, env);
    }

    /* The same, killed on entry to its n-th unlink, rename or rmdir; the operation it was
     * killed at is kept in *pKilledAt. */
    int RunKilledAt(const std::vector<std::string> &args, int n, std::string *pKilledAt)
    {
        std::remove(Host("killed.txt").c_str());
        const int nExit = Run(args, {"LD_PRELOAD=" + std::string(KP_KILL_AT_FILEOP_LIBRARY),
                                     "ASAN_OPTIONS+=verify_asan_link_order=0",
                                     "KP_KILL_AT_FILEOP=" + std::to_string(n),
                                     "KP_KILL_AT_FILEOP_NOTE=" + Host("killed.txt")});
        *pKilledAt = ReadHost(Host("killed.txt"));
        return nExit;
    }

    std::vector<std::string> Boxes() { return SplitLines(Get("boxes.log")); }

    bool Exists(const std::string &rel) const
    {
        struct stat st;
        return stat(Host(rel).c_str(), &st) == 0;
    }

    /* Names in a folder of the device that a scratch copy of the setup library would have. */
    std::vector<std::string> ScratchCopies(const std::string &rel, const char *pszPrefix)
    {
        std::vector<std::string> found;
        DIR *pDir = opendir(Host(rel).c_str());
        if (!pDir)
            return found;
        const size_t cchPrefix = std::strlen(pszPrefix);
        for (dirent *p; (p = readdir(pDir)) != nullptr;) {
            /* prefix, one to four hexadecimal digits, ".tmp": what GetTempFileNameW makes */
            const std::string name = p->d_name;
            size_t nDigits = 0;
            while (cchPrefix + nDigits < name.size() && std::isxdigit(static_cast<unsigned char>(name[cchPrefix + nDigits])))
                nDigits++;
            if (strncasecmp(name.c_str(), pszPrefix, cchPrefix) == 0 && nDigits >= 1 && nDigits <= 4 &&
                strcasecmp(name.c_str() + cchPrefix + nDigits, ".tmp") == 0)
                found.push_back(name);
        }
        closedir(pDir);
        return found;
    }

    /* The device root copied aside, and put back. */
    void Keep() { std::system(("rm -rf '" + m_root + ".kept' && cp -a '" + m_root + "' '" + m_root + ".kept'").c_str()); }
    void Reset()
    {
        std::system(("rm -rf '" + m_root + "' && cp -a '" + m_root + ".kept' '" + m_root + "'").c_str());
    }
    void DropKept() { std::system(("rm -rf '" + m_root + ".kept'").c_str()); }
};

/* An application installed into the framework's folder, where the framework keeps its own
 * kpmod180.dll: the package's own copy runs and goes, and the framework's is never run as the
 * package's nor deleted by its install. */
TEST_F(InstallOwnershipTest, OnlyTheDataModificationLibraryThePackagePlacedRunsAndGoes)
{
    const std::string dir = "Windows/Orsolan/KV18.0";
    const std::string framework = ReadHost(KP_KPMOD_LIBRARY) + "framework's own copy";
    const std::string modauto = "[MODAUTO]\r\nMODAUTO=1\r\nNBMODAUTO=1\r\nANA1=stock.wdd\r\n";
    const struct {
        const char *pszName;
        bool bShipsLibrary;
    } rows[] = {{"the package ships none", false}, {"the package ships its own", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.pszName);
        std::system(("rm -rf '" + Host("Windows/Orsolan") + "' '" + Host("Windows/Packages") + "'").c_str());
        std::system(("mkdir -p '" + Host(dir) + "'").c_str());
        Put(dir + "/kpmod180.dll", framework);
        std::vector<std::pair<std::string, std::string>> files = {{"analysis", "stock.wdd"}};
        if (row.bShipsLibrary)
            files.push_back({ReadHost(KP_KPMOD_LIBRARY), "kpmod180.dll"});
        ASSERT_EQ(Run({"install", Package("app.cab", "\\Windows\\Orsolan\\KV18.0", modauto, files)}), 0);
        if (row.bShipsLibrary) {
            EXPECT_NE(Get(dir + "/kpmod180.log"), "") << "the package's library ran";
            EXPECT_FALSE(Exists(dir + "/kpmod180.dll")) << "and went";
            EXPECT_FALSE(Exists(dir + "/stock.wdd"));
            EXPECT_TRUE(Boxes().empty());
        } else {
            EXPECT_FALSE(Exists(dir + "/kpmod180.log")) << "the framework's library never ran";
            EXPECT_TRUE(Get(dir + "/kpmod180.dll") == framework) << "and stays";
            EXPECT_TRUE(Exists(dir + "/stock.wdd")) << "an analysis that did not run stays";
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_NE(Boxes()[0].find("The data-modification library could not be loaded."), std::string::npos);
        }
        std::remove(Host(dir + "/kpmod180.log").c_str());
        ASSERT_EQ(Run({"remove", "Stock"}), 0);
        EXPECT_TRUE(Get(dir + "/kpmod180.dll") == framework) << "the framework's library is there after the removal";
    }
}

/* A snapshot file that another program put in the device's root (here: the package) holds the
 * framework key of another time.  The install's restore must not roll the key back to it. */
TEST_F(InstallOwnershipTest, ASnapshotThisInstallDidNotTakeIsNeverRestored)
{
    // A real snapshot holding "\Saved", taken by another copy of the library.
    SetSz(F, u"CHEMIN", u"\\Saved");
    Put("Stage/other.dll", ReadHost(KP_SETUP_LIBRARY));
    HMODULE h = LoadLibraryW(u"\\Stage\\other.dll");
    ASSERT_NE(h, nullptr);
    reinterpret_cast<void (*)()>(GetProcAddressW(h, u"SauveRegistre"))();
    FreeLibrary(h);
    const std::string stale = Get("REG_CAB.bin");
    ASSERT_FALSE(stale.empty());
    std::remove(Host("REG_CAB.bin").c_str());

    SetSz(F, u"CHEMIN", u"\\Current");
    // A package shipping it is refused before anything is written: its file would stand in for
    // the snapshot this install's Install_Init takes.
    EXPECT_EQ(Run({"install", Package("app.cab", "\\Program Files\\Stock", "", {{stale, "\\REG_CAB.bin"}})}), 2);
    EXPECT_FALSE(Exists("REG_CAB.bin"));
    EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\Current"));
    // Left there by another install, it is never what this install puts back.
    Put("REG_CAB.bin", stale);
    ASSERT_EQ(Run({"install", Package("app.cab", "\\Program Files\\Stock", "", {})}), 0);
    EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\Current"));
}

/* The library's own exports, called as the issue of a stale file shows it: a file kept from
 * another install is replaced by this install's save, and this install's restore puts back what
 * its save took, also when Install_Init is not the install's first call. */
TEST_F(InstallOwnershipTest, TheSaveReplacesASnapshotOfAnotherInstall)
{
    SetSz(F, u"CHEMIN", u"\\Saved");
    Put("Stage/other.dll", ReadHost(KP_SETUP_LIBRARY));
    HMODULE hOther = LoadLibraryW(u"\\Stage\\other.dll");
    ASSERT_NE(hOther, nullptr);
    reinterpret_cast<void (*)()>(GetProcAddressW(hOther, u"SauveRegistre"))();
    FreeLibrary(hOther);
    const std::string stale = Get("REG_CAB.bin");

    Put("Stage/this.dll", ReadHost(KP_SETUP_LIBRARY));
    HMODULE h = LoadLibraryW(u"\\Stage\\this.dll");
    ASSERT_NE(h, nullptr);
    auto pfnSave = reinterpret_cast<void (*)()>(GetProcAddressW(h, u"SauveRegistre"));
    auto pfnRestore = reinterpret_cast<void (*)()>(GetProcAddressW(h, u"RestaureRegistre"));
    auto pfnInit = reinterpret_cast<int (*)(HWND, BOOL, BOOL, LPCWSTR)>(GetProcAddressW(h, u"Install_Init"));
    auto pfnExit =
        reinterpret_cast<int (*)(HWND, LPCWSTR, WORD, WORD, WORD, WORD, WORD)>(GetProcAddressW(h, u"Install_Exit"));
    ASSERT_TRUE(pfnSave && pfnRestore && pfnInit && pfnExit);

    // The restore leaves a file it did not take alone.
    SetSz(F, u"CHEMIN", u"\\Current");
    pfnRestore();
    EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\Current"));
    EXPECT_EQ(Get("REG_CAB.bin"), stale);

    const struct {
        const char *pszName;
        bool bThroughInstallInit;
    } rows[] = {{"SauveRegistre", false}, {"Install_Init, not the first call", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.pszName);
        Put("REG_CAB.bin", stale);
        SetSz(F, u"CHEMIN", u"\\Current");
        if (row.bThroughInstallInit)
            EXPECT_EQ(pfnInit(nullptr, FALSE, FALSE, u"\\Program Files\\Stock"), 0);
        else
            pfnSave();
        SetSz(F, u"CHEMIN", u"\\Package");
        pfnSave(); // a second save of the same install keeps the first
        if (row.bThroughInstallInit)
            EXPECT_EQ(pfnExit(nullptr, u"\\Program Files\\Stock", 0, 0, 0, 0, 0), 0);
        else
            pfnRestore();
        EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\Current"));
        EXPECT_FALSE(Exists("REG_CAB.bin"));
    }
    FreeLibrary(h);
}

/* The setup library copies its descriptor, data files' access values included, into \Temp for
 * the length of each call, and writes the registry snapshot through a file of its own in the
 * root.  Killed at any file operation of an install or a removal, the next run of the installer
 * leaves neither copy on the device. */
TEST_F(InstallOwnershipTest, NoScratchCopyOutlivesAKill)
{
    SetSz(F, u"CHEMIN", u"\\Windows\\Orsolan\\KV18.0");
    const std::string ini = "[MODAUTO]\r\nMODAUTO=0\r\nNBMODAUTO=1\r\nANA1=stock.wdd\r\nNBFIC1=1\r\n"
                            "FIC1_1=stock.fic\r\nMDP1_1=secret\xC2\xA7key\r\n";
    const std::string pkg = Package("app.cab", "\\Program Files\\Stock", ini, {{"data", "stock.fic"}});
    auto expectNoCopies = [&] {
        EXPECT_EQ(ScratchCopies("Temp", "KXF"), std::vector<std::string>{});
        EXPECT_EQ(ScratchCopies("", "REG"), std::vector<std::string>{});
    };

    struct Walk {
        const char *pszName;
        std::vector<std::string> args;
    };
    const Walk walks[] = {{"install", {"install", pkg}}, {"remove", {"remove", "Stock"}}};
    for (const Walk &walk : walks) {
        SCOPED_TRACE(walk.pszName);
        if (walk.args[0] == "remove") {
            ASSERT_EQ(Run({"install", pkg}), 0);
        }
        Keep();
        int nKilled = 0, nInCopy = 0;
        for (int n = 1; n < 400; ++n) {
            SCOPED_TRACE("killed at file operation " + std::to_string(n));
            Reset();
            std::string killedAt;
            if (RunKilledAt(walk.args, n, &killedAt) != -1)
                break; /* past the last operation: the run ended by itself */
            ++nKilled;
            if (killedAt.find("/KXF") != std::string::npos)
                ++nInCopy;
            // The next start of the installer (and of the setup library with it).
            Run(walk.args);
            expectNoCopies();
        }
        std::printf("%s: killed %d times, %d of them with the descriptor's copy on the device\n", walk.pszName,
                    nKilled, nInCopy);
        EXPECT_GT(nKilled, 5);
        EXPECT_GE(nInCopy, walk.args[0] == "install" ? 2 : 1) << "kills inside the setup library's calls";
        Reset();
    }
    DropKept();
}

/* Values the setup library copies or reads keep their kind: a button's factory command held as
 * a list of texts comes back whole, and only a text CHEMIN names the framework's directory to
 * the synchronisation object and to the data-modification library. */
TEST_F(InstallOwnershipTest, ValuesKeepTheirTypeWhole)
{
    const std::u16string keys = u"Software\\Microsoft\\Shell\\Keys\\40C";
    SetSz(keys + u"1", u"ResetCmd", u"<Aujourd'hui>");
    SetSz(keys + u"2", u"ResetCmd", u"\"\\Windows\\BoutonsApp\\Contacts.lnk\"");
    const std::u16string factory3 = u"\"\\Windows\\BoutonsApp\\Boite de r\u00E9ception.lnk\"";
    const std::string list = Sz(factory3) + Sz(u"-new") + std::string(2, '\0');
    Set(keys + u"3", u"ResetCmd", REG_MULTI_SZ, list);
    SetSz(keys + u"3", u"", u"\\Program Files\\Other\\other.exe");
    const std::string ini = "[BOUTON]\r\nUTILISEBT=1\r\nBT=3\r\nBT1=-1\r\nBT2=-1\r\nBT3=-2\r\n"
                            "[SYNCHRO_ZP]\r\nSYNCHROZP=1\r\nNOMAPP=Stock\r\n"
                            "[MODAUTO]\r\nMODAUTO=1\r\nNBMODAUTO=0\r\n";
    const std::string pkg = Package("app.cab", "\\Program Files\\Stock", ini, {{ReadHost(KP_KPMOD_LIBRARY), "kpmod180.dll"}});
    std::system(("mkdir -p '" + Host("FW") + "'").c_str());

    const std::u16string object = u"Windows CE Services\\Synchronization\\Objects\\Stock";
    const std::u16string fallback = u"\\WINDOWS\\Orsolan\\KV18.0\\KPSYNC180.dll";
    const std::string defaultDir = "43\t\\\\Windows\\\\Orsolan\\\\KV18.0\\\\";
    const struct {
        const char *pszName;
        DWORD dwType;
        std::string data;
        std::u16string store;
        std::string frameworkCall;
    } rows[] = {
        {"a text", REG_SZ, Sz(u"\\FW"), u"\\FW\\KPSYNC180.dll", "43\t\\\\FW\\\\"},
        {"a number", REG_DWORD, Dword(0x5C), fallback, defaultDir},
        {"bytes", REG_BINARY, std::string("\x5C\x00", 2), fallback, defaultDir},
        {"a lone surrogate", REG_BINARY, std::string("\x00\xD8\x00\x00", 4), fallback, defaultDir},
        {"an empty text", REG_SZ, Sz(u""), fallback, defaultDir},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.pszName);
        Set(F, u"CHEMIN", row.dwType, row.data);
        ASSERT_EQ(Run({"install", pkg}), 0);
        EXPECT_EQ(Value(keys + u"3", u""), Shown(REG_MULTI_SZ, list)) << "the list comes back whole";
        EXPECT_EQ(Value(object, u"Store"), ShownSz(row.store));
        EXPECT_EQ(SplitLines(Get("Program Files/Stock/kpmod180.log")).at(0), row.frameworkCall);
        SetSz(keys + u"3", u"", u"\\Program Files\\Other\\other.exe");
        ASSERT_EQ(Run({"remove", "Stock"}), 0);
        EXPECT_EQ(Value(keys + u"3", u""), Shown(REG_MULTI_SZ, list)) << "and again at the removal";
        std::system(("rm -rf '" + Host("Program Files") + "'").c_str());
    }
}

} // namespace
