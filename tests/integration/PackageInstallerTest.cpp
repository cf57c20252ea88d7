/*
 * The package installer end to end: \Windows\pkginstall.exe started as a separate process on a
 * device root of each test's own, installing and removing packages made by the desktop package
 * generator around copies of KP180MSI.dll.  What the setup library does is followed on the
 * debugger output, its questions in the message-box log, its process lists scripted.
 */
#include "kpctl.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

const char kSigned[] = "[KVF]\r\nSIGN=KXF_POCKET\r\n";

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

int Spawn(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    std::vector<char *> argv, envp;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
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

/* A ustar member header with its checksum; for packages the generator would never write. */
std::string TarHeader(const std::string &name, size_t size, char type = '0', const char *pszSizeField = nullptr)
{
    std::string h(512, '\0');
    std::memcpy(&h[0], name.data(), std::min<size_t>(name.size(), 100));
    std::snprintf(&h[100], 8, "%07o", 0644);
    std::snprintf(&h[108], 8, "%07o", 0);
    std::snprintf(&h[116], 8, "%07o", 0);
    if (pszSizeField)
        std::memcpy(&h[124], pszSizeField, std::strlen(pszSizeField));
    else
        std::snprintf(&h[124], 12, "%011zo", size);
    std::snprintf(&h[136], 12, "%011o", 0);
    h[156] = type;
    std::memcpy(&h[257], "ustar\0" "00", 8);
    std::memset(&h[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    std::snprintf(&h[148], 8, "%06o", sum);
    return h;
}

std::string TarMember(const std::string &name, const std::string &data)
{
    std::string m = TarHeader(name, data.size()) + data;
    m.resize((m.size() + 511) / 512 * 512, '\0');
    return m;
}

const std::string kTarEnd(1024, '\0');

/* The sanitizer's run time, when this build carries one: a preloaded library must come after
 * it, or the sanitizer refuses to start the program. */
std::string SanitizerRuntime()
{
    std::string found;
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *p) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/libasan.so") != std::string::npos)
                *static_cast<std::string *>(p) = name;
            return 0;
        },
        &found);
    return found;
}

/* The environment that kills the installer on entry to its n-th unlink, rename or rmdir,
 * whichever library of the process makes it. */
std::vector<std::string> KillAtFileStep(int n)
{
    const std::string runtime = SanitizerRuntime();
    return {"LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + KP_ITEST_KILL_LIBRARY,
            "KP_KILL_AT_FILE_STEP=" + std::to_string(n)};
}

/* The environment that makes the installer's n-th unlink, rename or rmdir fail (EACCES) and lets
 * it go on; the note file is written when that call came. */
std::vector<std::string> FailAtFileStep(int n, const std::string &note)
{
    const std::string runtime = SanitizerRuntime();
    return {"LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + KP_ITEST_KILL_LIBRARY,
            "KP_FAIL_AT_FILE_STEP=" + std::to_string(n), "KP_FAIL_AT_FILE_STEP_NOTE=" + note};
}

class PackageInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::string(KP_ITEST_WORK_DIR) + "/" + info->test_suite_name() + "." + info->name() + "-" +
                 std::to_string(getpid());
        fs::remove_all(m_root);
        fs::create_directories(m_root + "/Windows");
        fs::create_directories(m_root + "/Temp");
        fs::copy_file(std::string(KP_ITEST_DEVICE_DIR) + "/Windows/pkginstall.exe", m_root + "/Windows/pkginstall.exe");
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
    }
    void TearDown() override
    {
        for (const char *pszTag : {"installed", "none"})
            Drop(pszTag);
        if (HasFailure()) {
            std::printf("device root kept for inspection: %s\n", m_root.c_str());
            return;
        }
        fs::remove_all(m_root);
    }

    /* The built setup library with a descriptor, as the generator writes it. */
    std::string Library(const std::string &ini, const char *pszMarker)
    {
        const std::string iniFile = m_root + "/../" + fs::path(m_root).filename().string() + ".ini";
        const std::string out = m_root + "/../" + fs::path(m_root).filename().string() + ".dll";
        WriteFile(iniFile, ini);
        EXPECT_EQ(Spawn({"/usr/bin/python3", KP_ITEST_PACKAGE_TOOL, "descriptor",
                         std::string(KP_ITEST_DEVICE_DIR) + "/Windows/KP180MSI.dll", iniFile, out, "--marker",
                         pszMarker},
                        {}),
                  0);
        std::string bytes = ReadFile(out);
        fs::remove(iniFile);
        fs::remove(out);
        return bytes;
    }

    /* Writes a package under \Pkg\<file> through the generator; files are (member, contents,
     * destination). */
    std::string MakePackage(const std::string &file, const std::string &name, const std::string &dir,
                            const std::string &library, const std::vector<std::vector<std::string>> &files,
                            const std::vector<std::string> &values = {})
    {
        const std::string stage = m_root + "/../" + fs::path(m_root).filename().string() + ".stage";
        fs::remove_all(stage);
        WriteFile(stage + "/KP180MSI.dll", library);
        std::vector<std::string> args = {"/usr/bin/python3", KP_ITEST_PACKAGE_TOOL, "package", Host("Pkg/" + file),
                                         "--name", name, "--dir", dir, "--setup", stage + "/KP180MSI.dll"};
        fs::create_directories(Host("Pkg"));
        for (const auto &f : files) {
            WriteFile(stage + "/" + f[0], f[1]);
            args.push_back("--file");
            args.push_back(stage + "/" + f[0] + "=" + f[2]);
        }
        for (const std::string &v : values) {
            args.push_back("--reg");
            args.push_back(v);
        }
        EXPECT_EQ(Spawn(args, {}), 0);
        fs::remove_all(stage);
        return "\\Pkg\\" + file;
    }

    /* Starts the installer without waiting for it, its debugger output and boxes kept under
     * the tag; answers its process id. */
    pid_t Start(const std::vector<std::string> &args, const std::string &tag, const std::vector<std::string> &env)
    {
        std::vector<std::string> all = {m_root + "/Windows/pkginstall.exe"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<std::string> vars = env;
        vars.push_back("KP_DEVICE_ROOT=" + m_root);
        vars.push_back("KP_DEBUG_LOG=" + m_root + "." + tag + ".debug");
        vars.push_back("KP_MESSAGEBOX_LOG=" + m_root + "." + tag + ".boxes");
        std::vector<char *> argv, envp;
        for (const std::string &a : all)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "KP_", 3) != 0)
                envp.push_back(*e);
        for (const std::string &e : vars)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
    }
    static int Wait(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /* Runs the installer; env adds "NAME=value" pairs; boxes answered in order. */
    int Run(const std::vector<std::string> &args, const std::string &answers = "",
            std::vector<std::string> env = {})
    {
        std::vector<std::string> argv = {m_root + "/Windows/pkginstall.exe"};
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back("KP_DEVICE_ROOT=" + m_root);
        env.push_back("KP_DEBUG_LOG=" + m_root + ".debug");
        env.push_back("KP_MESSAGEBOX_LOG=" + m_root + ".boxes");
        if (!answers.empty())
            env.push_back("KP_MESSAGEBOX_ANSWERS=" + answers);
        fs::remove(m_root + ".debug");
        fs::remove(m_root + ".boxes");
        return Spawn(argv, env);
    }

    std::vector<std::string> Lines(const std::string &suffix)
    {
        std::vector<std::string> lines;
        std::ifstream in(m_root + suffix);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.substr(0, line.size() - (!line.empty() && line.back() == '\r')));
        return lines;
    }
    std::vector<std::string> Debug() { return Lines(".debug"); }
    std::vector<std::string> Boxes() { return Lines(".boxes"); }

    static bool Has(const std::vector<std::string> &lines, const std::string &line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    /* The setup library was loaded once and freed once, around every call the host made to it. */
    static void ExpectAttachedOnce(const std::vector<std::string> &log)
    {
        const auto attach = std::find(log.begin(), log.end(), "KP180MSI: process attach");
        const auto detach = std::find(log.begin(), log.end(), "KP180MSI: process detach");
        EXPECT_EQ(std::count(log.begin(), log.end(), "KP180MSI: process attach"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "KP180MSI: process detach"), 1);
        for (auto it = log.begin(); it != log.end(); ++it) {
            if (it->find("Install_") != std::string::npos || it->find("Uninstall_") != std::string::npos) {
                EXPECT_TRUE(attach < it && it < detach) << *it << " outside the library's lifetime";
            }
        }
    }

    std::string Host(const std::string &rel) const { return m_root + "/" + rel; }

    /* Every file of the device root with its contents (the registry's text included). */
    std::map<std::string, std::string> Tree()
    {
        std::map<std::string, std::string> tree;
        for (const auto &e : fs::recursive_directory_iterator(m_root)) {
            const std::string rel = e.path().string().substr(m_root.size());
            if (rel.find("registry.lock") != std::string::npos)
                continue;
            tree[rel] = e.is_regular_file() ? ReadFile(e.path().string()) : "<dir>";
        }
        return tree;
    }

    /* The tree without the setup library's scratch files (\Temp\KXF*.tmp), which a call that
     * could not delete its own leaves for the library's next call to sweep. */
    static std::map<std::string, std::string> WithoutScratch(std::map<std::string, std::string> tree)
    {
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first.compare(0, 9, "/Temp/KXF") == 0 ? tree.erase(it) : std::next(it);
        return tree;
    }

    /* Prints what differs between two trees; answers whether they are equal. */
    static bool SameTree(const std::map<std::string, std::string> &got, const std::map<std::string, std::string> &want)
    {
        if (got == want)
            return true;
        for (const auto &f : got) {
            auto it = want.find(f.first);
            if (it == want.end())
                std::printf("  left behind: %s\n", f.first.c_str());
            else if (it->second != f.second)
                std::printf("  differs: %s\n", f.first.c_str());
        }
        for (const auto &f : want)
            if (!got.count(f.first))
                std::printf("  missing: %s\n", f.first.c_str());
        return false;
    }

    /* The device root kept aside under a name, and put back from it. */
    void Keep(const std::string &tag)
    {
        fs::remove_all(m_root + "." + tag);
        fs::copy(m_root, m_root + "." + tag, fs::copy_options::recursive);
    }
    void PutBack(const std::string &tag)
    {
        fs::remove_all(m_root);
        fs::copy(m_root + "." + tag, m_root, fs::copy_options::recursive);
    }
    void Drop(const std::string &tag) { fs::remove_all(m_root + "." + tag); }

    void RemovalAndInstallKilledAtEveryStep(bool bFileSteps);

    std::u16string RegText(const char16_t *pszKey, const char16_t *pszName)
    {
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszKey, 0, 0, &h) != ERROR_SUCCESS)
            return u"<no key>";
        WCHAR sz[256] = {};
        DWORD cb = sizeof sz, type = 0;
        LONG rc = RegQueryValueExW(h, pszName, nullptr, &type, reinterpret_cast<BYTE *>(sz), &cb);
        RegCloseKey(h);
        return rc == ERROR_SUCCESS ? std::u16string(sz) : u"<no value>";
    }

    std::string m_root;
};

TEST_F(PackageInstallerTest, ApplicationPackageInstallsAndRemoves)
{
    const std::string pkg =
        MakePackage("app.cab", "App", "\\Program Files\\App", Library(kSigned, "APPLICATION"),
                    {{"app.txt", "application data", "Data\\app.txt"}, {"sys.ini", "[x]\r\n", "\\Windows\\app.ini"}},
                    {"HKLM\\Software\\App|Path|sz|\\Program Files\\App", "HKLM\\Software\\App|Level|dword|7"});
    ASSERT_EQ(Run({"install", pkg}), 0);
    EXPECT_EQ(ReadFile(Host("Program Files/App/Data/app.txt")), "application data");
    EXPECT_EQ(ReadFile(Host("Windows/app.ini")), "[x]\r\n");
    EXPECT_TRUE(fs::exists(Host("Windows/Packages/App.rec")));
    EXPECT_TRUE(fs::exists(Host("Windows/Packages/App.dll")));
    EXPECT_TRUE(fs::is_empty(Host("Temp"))) << "the setup library's temporary copy is deleted";
    EXPECT_EQ(RegText(u"Software\\App", u"Path"), u"\\Program Files\\App");

    std::vector<std::string> log = Debug();
    const std::vector<std::string> expected = {"pkginstall: Install_Init(1, 0, \\Program Files\\App)",
                                               "SauveRegistre",
                                               "pkginstall: Install_Init -> 0",
                                               "pkginstall: Install_Exit(0, 0, 0, 0, 0)",
                                               "RestaureRegistre",
                                               "RegisterRunAtEvents(install)",
                                               "InstallButtonKeys",
                                               "RegisterSyncObject",
                                               "MigrateApplicationDataKey",
                                               "RunDataModifications",
                                               "pkginstall: message 0x1A 242 0",
                                               "pkginstall: Install_Exit -> 0"};
    auto it = std::search(log.begin(), log.end(), expected.begin(), expected.end());
    EXPECT_NE(it, log.end()) << "install sequence not found in the debugger output";
    EXPECT_EQ(std::count(log.begin(), log.end(), "SauveRegistre"), 1);
    ExpectAttachedOnce(log);

    // A second install of the same package knows it was there before.
    ASSERT_EQ(Run({"install", pkg, "\\Apps\\Other"}), 0);
    EXPECT_TRUE(Has(Debug(), "pkginstall: Install_Init(1, 1, \\Apps\\Other)"));
    EXPECT_EQ(ReadFile(Host("Apps/Other/Data/app.txt")), "application data");

    ASSERT_EQ(Run({"remove", "App"}), 0);
    log = Debug();
    const std::vector<std::string> removal = {"pkginstall: Uninstall_Init(\\Apps\\Other)",
                                              "RegisterRunAtEvents(uninstall)",
                                              "UninstallButtonKeys",
                                              "UnregisterSyncObject",
                                              "DeleteApplicationKey",
                                              "pkginstall: Uninstall_Init -> 0",
                                              "pkginstall: Uninstall_Exit()",
                                              "pkginstall: Uninstall_Exit -> 0"};
    EXPECT_NE(std::search(log.begin(), log.end(), removal.begin(), removal.end()), log.end());
    ExpectAttachedOnce(log);
    EXPECT_FALSE(fs::exists(Host("Apps")));
    EXPECT_FALSE(fs::exists(Host("Windows/app.ini")));
    EXPECT_FALSE(fs::exists(Host("Windows/Packages/App.rec")));
    EXPECT_FALSE(fs::exists(Host("Windows/Packages/App.dll")));
    EXPECT_EQ(RegText(u"Software\\App", u"Path"), u"<no key>") << "the key the package made goes with it";
    // The second install took over what the first one held: nothing of either stays.
    EXPECT_FALSE(fs::exists(Host("Program Files")));
    EXPECT_EQ(Run({"remove", "App"}), 2) << "nothing left to remove";
}

TEST_F(PackageInstallerTest, FrameworkWaitsForTheControlCentreAndCancels)
{
    fs::copy_file(std::string(KP_ITEST_DEVICE_DIR) + "/Windows/TOOLHELP.DLL", Host("Windows/TOOLHELP.DLL"));
    WriteFile(m_root + ".procs", "DOCKMATE180.EXE\nother.exe\n");
    const std::vector<std::string> env = {"KP_TOOLHELP_SCRIPT=" + m_root + ".procs", "KP_CLOCK=1000,1350481558"};
    const std::string pkg = MakePackage("fw.cab", "Framework", "\\Windows\\Orsolan\\KV18.0",
                                        Library(kSigned, "KVFRAMEWORK"), {{"kp1.dll", "code", "kp1.dll"}});

    // Cancel: nothing copied, nothing kept.
    const auto before = Tree();
    EXPECT_EQ(Run({"install", pkg}, "2", env), 1);
    std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, 13), "2\t0x00000021\t");
    EXPECT_EQ(boxes[0].substr(boxes[0].rfind('\t')), "\tKpPackageInstaller") << "owned by the host's window";
    EXPECT_EQ(Tree(), before);
    EXPECT_FALSE(Has(Debug(), "Sleep(1000)"));
    ExpectAttachedOnce(Debug());

    // OK, one pause, then the program is gone: the install goes on.
    WriteFile(m_root + ".procs", "DOCKMATE180.EXE\nother.exe\n");
    ASSERT_EQ(Run({"install", pkg}, "1", env), 0);
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, 13), "1\t0x00000021\t");
    EXPECT_EQ(boxes[0].substr(boxes[0].rfind('\t')), "\tKpPackageInstaller");
    EXPECT_EQ(ReadFile(Host("Windows/Orsolan/KV18.0/kp1.dll")), "code");
    const std::vector<std::string> log = Debug();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Sleep(1000)"), 1);
    ExpectAttachedOnce(log);
    EXPECT_TRUE(Has(log, "WriteFrameworkPathKey"));
    EXPECT_FALSE(Has(log, "pkginstall: message 0x1A 242 0")) << "a framework broadcasts nothing";
}

TEST_F(PackageInstallerTest, FrameworkRemovalAsksWhileApplicationsRemain)
{
    const std::string fw = MakePackage("fw.cab", "Framework", "\\Windows\\Orsolan\\KV18.0",
                                       Library(kSigned, "KVFRAMEWORK"), {{"kp1.dll", "code", "kp1.dll"}});
    const std::string app = MakePackage("a.cab", "A", "\\Program Files\\A", Library(kSigned, "APPLICATION"), {},
                                        {"HKLM\\Software\\Orsolan\\Corvan Mobile\\18.0\\APPLI\\A|Dir|sz|x"});
    ASSERT_EQ(Run({"install", fw}), 0);
    ASSERT_EQ(Run({"install", app}), 0);

    // The application's key stays until an application remover deletes it.
    const auto before = Tree();
    EXPECT_EQ(Run({"remove", "Framework"}, "7"), 1);
    std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, 13), "7\t0x00000104\t");
    EXPECT_EQ(Tree(), before) << "No keeps the framework";

    EXPECT_EQ(Run({"remove", "Framework"}, "6"), 0);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_FALSE(fs::exists(Host("Windows/Orsolan/KV18.0/kp1.dll")));
}

TEST_F(PackageInstallerTest, BadPackagesChangeNothing)
{
    const std::string lib = Library(kSigned, "APPLICATION");
    const std::string manifest = "[Package]\r\nName=Bad\r\nDir=\\Program Files\\Bad\r\nSetup=KP180MSI.dll\r\n"
                                 "[Files]\r\nf.txt=f.txt\r\n[Registry]\r\nHKLM\\Software\\Bad|V|sz|x\r\n";
    std::string badSum = TarMember("_setup.ini", manifest);
    badSum[0] = 'x'; // the header no longer matches its checksum
    const struct {
        const char *pszName;
        std::string archive;
    } cases[] = {
        {"bad checksum", badSum + TarMember("KP180MSI.dll", lib) + TarMember("f.txt", "f") + kTarEnd},
        {"symbolic link member", TarMember("_setup.ini", manifest) + TarMember("KP180MSI.dll", lib) +
                                     TarHeader("f.txt", 0, '2') + kTarEnd},
        {"directory member", TarMember("_setup.ini", manifest) + TarMember("KP180MSI.dll", lib) +
                                 TarHeader("f.txt", 0, '5') + kTarEnd},
        {"size past the file", TarMember("_setup.ini", manifest) + TarMember("KP180MSI.dll", lib) +
                                   TarHeader("f.txt", 0, '0', "77777777777") + std::string(512, 'f') + kTarEnd},
        {"dot-dot destination",
         TarMember("_setup.ini", "[Package]\r\nName=Bad\r\nDir=\\Program Files\\Bad\r\nSetup=KP180MSI.dll\r\n"
                                 "[Files]\r\nf.txt=Data\\..\\..\\..\\Windows\\f.txt\r\n") +
             TarMember("KP180MSI.dll", lib) + TarMember("f.txt", "f") + kTarEnd},
        {"no manifest", TarMember("KP180MSI.dll", lib) + TarMember("f.txt", "f") + kTarEnd},
        {"no setup library", TarMember("_setup.ini", manifest) + TarMember("f.txt", "f") + kTarEnd},
        {"cut short", (TarMember("_setup.ini", manifest) + TarMember("KP180MSI.dll", lib)).substr(0, 3000)},
        {"not an archive", "MZ this is no package"},
        /* Bytes that are not UTF-8 would reach the device as replacement characters. */
        {"destination not UTF-8",
         TarMember("_setup.ini", "[Package]\r\nName=Bad\r\nDir=\\Program Files\\Bad\r\nSetup=KP180MSI.dll\r\n"
                                 "[Files]\r\nf.txt=Data\\\xFF.txt\r\n") +
             TarMember("KP180MSI.dll", lib) + TarMember("f.txt", "f") + kTarEnd},
        {"registry value cut in a character",
         TarMember("_setup.ini", manifest + "HKLM\\Software\\Bad|W|sz|caf\xC3\r\n") + TarMember("KP180MSI.dll", lib) +
             TarMember("f.txt", "f") + kTarEnd},
        {"overlong slash in the name",
         TarMember("_setup.ini", "[Package]\r\nName=B\xC0\xAF\r\nDir=\\Program Files\\Bad\r\nSetup=KP180MSI.dll\r\n") +
             TarMember("KP180MSI.dll", lib) + kTarEnd},
        {"surrogate in a key", TarMember("_setup.ini", manifest + "HKLM\\Software\\\xED\xA0\x80|W|sz|x\r\n") +
                                   TarMember("KP180MSI.dll", lib) + TarMember("f.txt", "f") + kTarEnd},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteFile(Host("Pkg/bad.cab"), c.archive);
        const auto before = Tree();
        EXPECT_EQ(Run({"install", "\\Pkg\\bad.cab"}), 2);
        EXPECT_EQ(Tree(), before);
        for (const std::string &line : Debug())
            EXPECT_EQ(line.find("Install_Init"), std::string::npos) << "nothing is loaded";
    }
    // The same files as a well-formed package do install: the cases above fail for their fault.
    WriteFile(Host("Pkg/good.cab"),
              TarMember("_setup.ini", manifest) + TarMember("KP180MSI.dll", lib) + TarMember("f.txt", "f") + kTarEnd);
    const auto before = Tree();
    EXPECT_EQ(Run({"install", "\\Pkg\\good.cab", "\\Program Files\\B\xE9"}), 2) << "a directory not UTF-8";
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(Run({"install", "\\Pkg\\good.cab"}), 0);
    EXPECT_EQ(ReadFile(Host("Program Files/Bad/f.txt")), "f");
    EXPECT_EQ(Run({"remove", "B\xE1" "d"}), 2) << "a name not UTF-8";
    EXPECT_TRUE(Has(Debug(), "pkginstall: bad package name"));
}

TEST_F(PackageInstallerTest, FilesThatWereThereBeforeComeBackOnRemoval)
{
    /* A module of the device and a user's file, both replaced by the package. */
    WriteFile(Host("Windows/coredll.dll"), "the device's module");
    WriteFile(Host("Docs/notes.txt"), "the user's notes");
    const std::string lib = Library(kSigned, "APPLICATION");
    const std::string pkg = MakePackage("app.cab", "App", "\\Program Files\\App", lib,
                                        {{"core.dll", "fake!", "\\Windows\\coredll.dll"},
                                         {"notes.txt", "package notes", "\\Docs\\notes.txt"},
                                         {"new.txt", "new", "new.txt"}});
    ASSERT_EQ(Run({"install", pkg}), 0);
    EXPECT_EQ(ReadFile(Host("Windows/coredll.dll")), "fake!");
    EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), "package notes");
    EXPECT_EQ(ReadFile(Host("Program Files/App/new.txt")), "new");

    // Installed again over itself: its own files are not taken for the user's.
    ASSERT_EQ(Run({"install", pkg}), 0);
    EXPECT_EQ(ReadFile(Host("Windows/coredll.dll")), "fake!");

    // Another package replacing a file of the first: kept aside for it, and given back.
    const std::string other = MakePackage("other.cab", "Other", "\\Program Files\\Other", lib,
                                          {{"notes2.txt", "other notes", "\\Docs\\notes.txt"}});
    ASSERT_EQ(Run({"install", other}), 0);
    EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), "other notes");
    ASSERT_EQ(Run({"remove", "Other"}), 0);
    EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), "package notes");

    ASSERT_EQ(Run({"remove", "App"}), 0);
    EXPECT_EQ(ReadFile(Host("Windows/coredll.dll")), "the device's module") << "the module is put back";
    EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), "the user's notes");
    EXPECT_FALSE(fs::exists(Host("Program Files/App/new.txt"))) << "what the package brought goes";
    EXPECT_FALSE(fs::exists(Host("Windows/Packages"))) << "the installer's folder goes with its last package";
}

TEST_F(PackageInstallerTest, DestinationsInTheInstallersOwnFolderAreRefused)
{
    const std::string lib = Library(kSigned, "APPLICATION");
    for (const char *pszDest : {"\\Windows\\Packages\\Other.rec", "\\windows\\\\PACKAGES\\x",
                                "\\Windows\\x\\..\\Packages\\App.jnl", "\\Windows\\Packages"}) {
        SCOPED_TRACE(pszDest);
        const std::string pkg = MakePackage("bad.cab", "App", "\\Program Files\\App", lib, {{"f.txt", "f", pszDest}});
        const auto before = Tree();
        EXPECT_EQ(Run({"install", pkg}), 2);
        EXPECT_EQ(Tree(), before);
    }
}

/* The setup library's registry snapshot lies at the device's root between Install_Init and
 * Install_Exit: a package's file there, under any spelling, would stand in for it and leave the
 * framework key unrestored. */
TEST_F(PackageInstallerTest, APackageFileOverTheRegistrySnapshotIsRefused)
{
    const std::string lib = Library(kSigned, "APPLICATION");
    for (const char *pszDest : {"\\REG_CAB.bin", "\\reg_cab.BIN", "\\Windows\\..\\REG_CAB.bin", "\\Temp\\\\..\\REG_CAB.bin"}) {
        SCOPED_TRACE(pszDest);
        const std::string pkg = MakePackage("bad.cab", "App", "\\Program Files\\App", lib, {{"f.bin", "f", pszDest}});
        const auto before = Tree();
        EXPECT_EQ(Run({"install", pkg}), 2);
        EXPECT_EQ(Tree(), before);
        EXPECT_TRUE(Has(Debug(), std::string("pkginstall: destination over the setup library's registry snapshot: ") +
                                     pszDest));
    }
}

/* One installer at a time on a device: a second one started while an install waits in its
 * Install_Init would take the first one's journal for a killed run's and undo it under it. */
TEST_F(PackageInstallerTest, ASecondInstallerWhileOneRunsChangesNothing)
{
    fs::copy_file(std::string(KP_ITEST_DEVICE_DIR) + "/Windows/TOOLHELP.DLL", Host("Windows/TOOLHELP.DLL"));
    /* The control centre is listed by the first six snapshots: the framework's install waits in
     * Install_Init about six seconds, its boxes answered OK. */
    std::string procs;
    for (int i = 0; i < 6; ++i)
        procs += "DOCKMATE180.EXE\n";
    WriteFile(m_root + ".procs", procs + "other.exe\n");
    const std::string fw = MakePackage("fw.cab", "Framework", "\\Windows\\Orsolan\\KV18.0",
                                       Library(kSigned, "KVFRAMEWORK"), {{"kp1.dll", "code", "kp1.dll"}});
    const std::string app = MakePackage("a.cab", "A", "\\Program Files\\A", Library(kSigned, "APPLICATION"),
                                        {{"a.txt", "a", "a.txt"}});
    const pid_t first = Start({"install", fw}, "first",
                              {"KP_TOOLHELP_SCRIPT=" + m_root + ".procs", "KP_MESSAGEBOX_ANSWERS=1,1,1,1,1,1"});
    ASSERT_GT(first, 0);
    /* The first one is under way once its Install_Init has shown its first box. */
    for (int i = 0; i < 6000 && ReadFile(m_root + ".first.boxes").empty(); ++i)
        usleep(10000);
    ASSERT_FALSE(ReadFile(m_root + ".first.boxes").empty()) << "the first installer never asked";

    EXPECT_EQ(Run({"install", app}), 2);
    EXPECT_TRUE(Has(Debug(), "pkginstall: another package installer is running: nothing done"));
    EXPECT_EQ(Run({"recover"}), 2);
    EXPECT_EQ(Run({"remove", "Framework"}), 2);
    EXPECT_FALSE(fs::exists(Host("Program Files/A")));
    EXPECT_TRUE(fs::exists(Host("Windows/Packages/Framework.jnl"))) << "the first one's journal is left to it";

    EXPECT_EQ(Wait(first), 0) << "the first install ends whole";
    EXPECT_EQ(ReadFile(Host("Windows/Orsolan/KV18.0/kp1.dll")), "code");
    EXPECT_TRUE(fs::exists(Host("Windows/Packages/Framework.rec")));
    EXPECT_FALSE(fs::exists(Host("Windows/Packages/Framework.jnl")));
    EXPECT_EQ(Run({"install", app}), 0) << "once it has ended the next one runs";
    EXPECT_EQ(ReadFile(Host("Program Files/A/a.txt")), "a");
    for (const char *pszSuffix : {".procs", ".first.debug", ".first.boxes"})
        fs::remove(m_root + pszSuffix);
}

/* One unlink, rename or rmdir of a removal refused (a file held open, a full store), at each step
 * in turn: the removal answers 2 and stays to be taken up, the package still installed while
 * the user's file it keeps is not back, and the next run of the installer finishes it; nothing
 * is installed over it meanwhile.  An install with one such step refused answers 2 and its
 * removal leaves the device as before. */
TEST_F(PackageInstallerTest, AStepThatFailsIsTakenUpAgainByTheNextRun)
{
    WriteFile(Host("Docs/notes.txt"), "the user's notes");
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Other", 0, nullptr, 0, 0, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
    const std::string pkg = MakePackage(
        "app.cab", "App", "\\Program Files\\App", Library(kSigned, "APPLICATION"),
        {{"a.txt", "a", "Data\\a.txt"}, {"notes.txt", "package notes", "\\Docs\\notes.txt"}},
        {"HKLM\\Software\\App|Level|dword|7"});
    const std::string note = m_root + ".failed";
    const auto none = Tree();
    ASSERT_EQ(Run({"install", pkg}), 0);
    Keep("installed");

    int nFailed = 0;
    for (int nStep = 1; nStep < 400; ++nStep) {
        SCOPED_TRACE("removal with its file step " + std::to_string(nStep) + " refused");
        PutBack("installed");
        fs::remove(note);
        const int nExit = Run({"remove", "App"}, "", FailAtFileStep(nStep, note));
        if (!fs::exists(note)) {
            EXPECT_EQ(nExit, 0);
            EXPECT_TRUE(SameTree(Tree(), none));
            break; /* past the last step: nothing was refused */
        }
        ++nFailed;
        ASSERT_TRUE(nExit == 0 || nExit == 2) << nExit;
        if (nExit == 2 && !fs::exists(Host("Windows/Packages/App.rmj"))) {
            /* Every step was taken; the installer's own folder, refused its removal, stays for
             * the next run to remove. */
            EXPECT_FALSE(fs::exists(Host("Windows/Packages/App.rec")));
            EXPECT_TRUE(fs::is_empty(Host("Windows/Packages")));
        } else if (nExit == 2) {
            EXPECT_TRUE(fs::exists(Host("Windows/Packages/App.rmj"))) << "the removal stays to be taken up";
            if (ReadFile(Host("Docs/notes.txt")) != "the user's notes") {
                EXPECT_TRUE(fs::exists(Host("Windows/Packages/App.rec"))) << "installed while it keeps the notes";
            }
            /* The next run takes it up first; refused again there, nothing is installed over it. */
            EXPECT_EQ(Run({"install", pkg}, "", FailAtFileStep(1, note)), 2);
            EXPECT_TRUE(Has(Debug(), "pkginstall: the removal of this package is not finished: nothing installed"));
            EXPECT_EQ(Run({"remove", "App"}), 0) << "the next run finishes it";
        }
        EXPECT_EQ(Run({"recover"}), 0);
        EXPECT_EQ(Run({"remove", "App"}), 2) << "nothing is left installed";
        EXPECT_TRUE(SameTree(WithoutScratch(Tree()), none));
        EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), "the user's notes");
    }
    std::printf("removal refused a step %d times\n", nFailed);
    EXPECT_GT(nFailed, 8);

    PutBack("installed");
    ASSERT_EQ(Run({"remove", "App"}), 0);
    Keep("none");
    int nInstallFailed = 0;
    for (int nStep = 1; nStep < 400; ++nStep) {
        SCOPED_TRACE("install with its file step " + std::to_string(nStep) + " refused");
        PutBack("none");
        fs::remove(note);
        const int nExit = Run({"install", pkg}, "", FailAtFileStep(nStep, note));
        if (!fs::exists(note)) {
            EXPECT_EQ(nExit, 0);
            break;
        }
        ++nInstallFailed;
        /* 3: a file not placed, the package recorded with the others. */
        ASSERT_TRUE(nExit == 0 || nExit == 2 || nExit == 3) << nExit;
        EXPECT_EQ(Run({"recover"}), 0);
        if (fs::exists(Host("Windows/Packages/App.rec"))) {
            EXPECT_EQ(Run({"remove", "App"}), 0);
        }
        EXPECT_TRUE(SameTree(WithoutScratch(Tree()), none));
        EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), "the user's notes");
    }
    std::printf("install refused a step %d times\n", nInstallFailed);
    EXPECT_GT(nInstallFailed, 4);
    fs::remove(note);
}

/* An install cut short once all its files and values were placed, undone by the next run with
 * one of that run's unlinks, renames or rmdirs refused, at each step in turn: an undo that could
 * not put everything back keeps its journal, and the run after it ends with the device as before
 * the install, the user's file back in its place. */
TEST_F(PackageInstallerTest, AnUndoThatFailsIsTakenUpAgainByTheNextRun)
{
    WriteFile(Host("Docs/notes.txt"), "the user's notes");
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Other", 0, nullptr, 0, 0, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
    const std::string pkg = MakePackage(
        "app.cab", "App", "\\Program Files\\App", Library(kSigned, "APPLICATION"),
        {{"a.txt", "a", "Data\\a.txt"}, {"notes.txt", "package notes", "\\Docs\\notes.txt"}},
        {"HKLM\\Software\\App|Level|dword|7"});
    const std::string note = m_root + ".failed";
    const auto none = Tree();
    Keep("none");
    bool bKilled = false;
    for (int nStep = 1; nStep < 100 && !bKilled; ++nStep) {
        PutBack("none");
        ASSERT_EQ(Run({"install", pkg}, "", {"KP_PKGINSTALL_KILL_AT=" + std::to_string(nStep)}), -1);
        bKilled = Has(Debug(), "pkginstall: killed at step " + std::to_string(nStep) + ": record written");
    }
    ASSERT_TRUE(bKilled) << "the install was never killed with all placed";
    ASSERT_EQ(ReadFile(Host("Docs/notes.txt")), "package notes");
    Keep("killed");

    int nFailed = 0;
    for (int nStep = 1; nStep < 400; ++nStep) {
        SCOPED_TRACE("undo with its file step " + std::to_string(nStep) + " refused");
        PutBack("killed");
        fs::remove(note);
        const int nExit = Run({"recover"}, "", FailAtFileStep(nStep, note));
        if (!fs::exists(note)) {
            EXPECT_EQ(nExit, 0);
            EXPECT_TRUE(SameTree(Tree(), none));
            break;
        }
        ++nFailed;
        ASSERT_TRUE(nExit == 0 || nExit == 2) << nExit;
        if (ReadFile(Host("Docs/notes.txt")) != "the user's notes") {
            EXPECT_EQ(nExit, 2);
            EXPECT_TRUE(fs::exists(Host("Windows/Packages/App.jnl"))) << "the undo stays to be taken up";
            EXPECT_EQ(Run({"install", pkg}, "", FailAtFileStep(1, note)), 2) << "nothing installed over it";
        }
        EXPECT_EQ(Run({"recover"}), 0);
        EXPECT_TRUE(SameTree(WithoutScratch(Tree()), none));
        EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), "the user's notes");
    }
    std::printf("undo refused a step %d times\n", nFailed);
    EXPECT_GT(nFailed, 4);
    Drop("killed");
    fs::remove(note);
}

/* Every manifest value reaches the device as a terminated text, which ends at its first NUL:
 * a value spelled with one must not pass the checks as the text after it while the files are
 * written where the text before it leads (another package's record, the installer's folder). */
TEST_F(PackageInstallerTest, ManifestValuesHoldingANulAreRefused)
{
    const std::string lib = Library(kSigned, "APPLICATION");
    ASSERT_EQ(Run({"install", MakePackage("other.cab", "Other", "\\Program Files\\Other", lib,
                                          {{"o.txt", "other", "o.txt"}})}),
              0);
    const std::string nul(1, '\0');
    const std::string head = "[Package]\r\nDir=\\Program Files\\Bad\r\nSetup=KP180MSI.dll\r\n";
    const struct {
        const char *pszName;
        std::string manifest;
    } cases[] = {
        {"destination into the installer's folder",
         head + "Name=Bad\r\n[Files]\r\nf.txt=\\Windows\\Packages\\Other.rec" + nul + "\\..\\..\\..\\Temp\\f.txt\r\n"},
        {"relative destination cut short",
         head + "Name=Bad\r\n[Files]\r\nf.txt=f" + nul + "\\g.txt\r\n"},
        {"package name of another package's record", head + "Name=Other.rec" + nul + "\r\n[Files]\r\nf.txt=f.txt\r\n"},
        {"package name cut short", head + "Name=Other" + nul + "x\r\n[Files]\r\nf.txt=f.txt\r\n"},
        {"registry key cut short",
         head + "Name=Bad\r\n[Files]\r\nf.txt=f.txt\r\n[Registry]\r\nHKLM\\Software\\Bad" + nul + "\\x|V|sz|1\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteFile(Host("Pkg/bad.cab"),
                  TarMember("_setup.ini", c.manifest) + TarMember("KP180MSI.dll", lib) + TarMember("f.txt", "f") + kTarEnd);
        const auto before = Tree();
        EXPECT_EQ(Run({"install", "\\Pkg\\bad.cab"}), 2);
        EXPECT_EQ(Tree(), before);
    }
    EXPECT_EQ(Run({"remove", "Other"}), 0) << "the other package's record is whole";
    EXPECT_FALSE(fs::exists(Host("Program Files/Other/o.txt")));
}

/* A descriptor value longer than its 260-character field refuses the descriptor: cut, the
 * program path below would end on ".exe" and register another program for the wake-up. */
TEST_F(PackageInstallerTest, DescriptorValuesThatDoNotFitAreNeverActedOnCut)
{
    const std::string fits = "\\" + std::string(255, 'p') + ".exe";
    const std::string events = "[FICHIER]\r\nUTILISEEVENT=1\r\nNB=1\r\nEVENT1=1\r\nDEST1=";
    const struct {
        const char *name;
        std::string dest;
        bool bActed;
    } cases[] = {
        {"260 characters", fits, true},
        {"cut after .exe", fits + "qqqq", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Host("Windows/runatevent.txt"));
        const std::string pkg = MakePackage("app.cab", "App", "\\Program Files\\App",
                                            Library(kSigned + events + c.dest + "\r\n", "APPLICATION"),
                                            {{"app.txt", "data", "app.txt"}});
        ASSERT_EQ(Run({"install", pkg}), 0);
        EXPECT_EQ(ReadFile(Host("Program Files/App/app.txt")), "data") << "the package's files install either way";
        EXPECT_EQ(Has(Debug(), "RegisterRunAtEvents(install)"), c.bActed);
        EXPECT_EQ(ReadFile(Host("Windows/runatevent.txt")), c.bActed ? "11\t" + fits + "\n" : "");
        ASSERT_EQ(Run({"remove", "App"}), 0);
    }
}

/* An install killed after each of its steps in turn: the next run of the installer finishes it
 * or undoes it, and the device is then exactly as a whole install leaves it, or exactly as it
 * was.  The package replaces a user's file and a registry value, makes a directory, a key and a
 * value, and the setup library takes its registry snapshot. */
TEST_F(PackageInstallerTest, AnInstallKilledAtAnyStepEndsWholeOrNone)
{
    WriteFile(Host("Docs/notes.txt"), "the user's notes");
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orsolan\\Corvan Mobile\\18.0", 0, nullptr, 0, 0, nullptr,
                              &h, nullptr),
              ERROR_SUCCESS);
    const char16_t kPath[] = u"\\Windows\\Orsolan\\KV18.0";
    RegSetValueExW(h, u"CHEMIN", 0, REG_SZ, reinterpret_cast<const BYTE *>(kPath), sizeof kPath);
    RegCloseKey(h);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\App", 0, nullptr, 0, 0, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    const DWORD dwLevel = 1;
    RegSetValueExW(h, u"Level", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dwLevel), sizeof dwLevel);
    RegCloseKey(h);
    const std::string pkg = MakePackage(
        "app.cab", "App", "\\Program Files\\App", Library(kSigned, "APPLICATION"),
        {{"a.txt", "a", "Data\\a.txt"}, {"notes.txt", "package notes", "\\Docs\\notes.txt"}, {"b.txt", "b", "b.txt"}},
        {"HKLM\\Software\\App|Level|dword|7", "HKLM\\Software\\App\\Sub|Path|sz|\\Program Files\\App",
         "HKLM\\Software\\Orsolan\\Corvan Mobile\\18.0|Extra|sz|x"});

    /* The device before, kept aside, and after a whole install. */
    const std::string baseline = m_root + ".baseline";
    fs::remove_all(baseline);
    fs::copy(m_root, baseline, fs::copy_options::recursive);
    auto reset = [&] {
        fs::remove_all(m_root);
        fs::copy(baseline, m_root, fs::copy_options::recursive);
    };
    const auto none = Tree();
    ASSERT_EQ(Run({"install", pkg}), 0);
    const auto whole = Tree();
    ASSERT_NE(none, whole);
    ASSERT_EQ(ReadFile(Host("Docs/notes.txt")), "package notes");

    int nUndone = 0, nFinished = 0, nKilled = 0;
    for (int nStep = 1; nStep < 200; ++nStep) {
        SCOPED_TRACE("killed at step " + std::to_string(nStep));
        reset();
        const int nExit = Run({"install", pkg}, "", {"KP_PKGINSTALL_KILL_AT=" + std::to_string(nStep)});
        if (nExit == 0) {
            EXPECT_EQ(Tree(), whole);
            break; /* past the last step: nothing was killed */
        }
        ++nKilled;
        EXPECT_EQ(nExit, -1) << "the kill ends the process";
        EXPECT_TRUE(fs::exists(Host("Windows/Packages/App.jnl"))) << "the journal stays behind";
        EXPECT_EQ(Run({"recover"}), 0);
        const auto after = Tree();
        if (after == none) {
            ++nUndone;
        } else if (after == whole) {
            ++nFinished;
        } else {
            ADD_FAILURE() << "neither a whole install nor none";
            for (const auto &f : after) {
                auto it = whole.find(f.first);
                if (it == whole.end() || it->second != f.second)
                    std::printf("  differs from whole: %s\n", f.first.c_str());
            }
            for (const auto &f : after) {
                auto it = none.find(f.first);
                if (it == none.end() || it->second != f.second)
                    std::printf("  differs from none: %s\n", f.first.c_str());
            }
            for (const auto &f : none)
                if (!after.count(f.first))
                    std::printf("  missing against none: %s\n", f.first.c_str());
        }
        // Once recovered, the package removes as usual: the device is then as before the install.
        if (after == whole) {
            EXPECT_EQ(Run({"remove", "App"}), 0);
            EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), "the user's notes");
            EXPECT_TRUE(SameTree(Tree(), none));
        }
    }
    std::printf("killed %d times: %d undone, %d finished\n", nKilled, nUndone, nFinished);
    EXPECT_GT(nKilled, 15);
    EXPECT_GT(nUndone, 0);
    EXPECT_GT(nFinished, 0);
    EXPECT_EQ(nUndone + nFinished, nKilled);
    fs::remove_all(baseline);
}

/* A removal killed at each of its steps, then finished by the next run (remove again, or
 * recover and then remove when the removal had not begun): the device root and the registry
 * end exactly as before the install, the user's file back, nothing of the package left.  The
 * steps are the installer's own (each journal line, each unlink, rename and rmdir it makes) or,
 * with bFileSteps, every unlink, rename and rmdir of the process, the setup library's and the
 * registry's saves included; then the install is killed at each of those too. */
void PackageInstallerTest::RemovalAndInstallKilledAtEveryStep(bool bFileSteps)
{
    const auto kill = [&](int n) {
        return bFileSteps ? KillAtFileStep(n) : std::vector<std::string>{"KP_PKGINSTALL_KILL_AT=" + std::to_string(n)};
    };
    WriteFile(Host("Docs/notes.txt"), "the user's notes");
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orsolan\\Corvan Mobile\\18.0", 0, nullptr, 0, 0, nullptr,
                              &h, nullptr),
              ERROR_SUCCESS);
    const char16_t kPath[] = u"\\Windows\\Orsolan\\KV18.0";
    RegSetValueExW(h, u"CHEMIN", 0, REG_SZ, reinterpret_cast<const BYTE *>(kPath), sizeof kPath);
    RegCloseKey(h);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\App", 0, nullptr, 0, 0, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    const DWORD dwLevel = 1;
    RegSetValueExW(h, u"Level", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dwLevel), sizeof dwLevel);
    RegCloseKey(h);
    const std::string pkg = MakePackage(
        "app.cab", "App", "\\Program Files\\App", Library(kSigned, "APPLICATION"),
        {{"a.txt", "a", "Data\\Deep\\a.txt"}, {"notes.txt", "package notes", "\\Docs\\notes.txt"}, {"b.txt", "b", "b.txt"}},
        {"HKLM\\Software\\App|Level|dword|7", "HKLM\\Software\\App\\Sub\\Deeper|Path|sz|\\Program Files\\App"});
    const auto none = Tree();
    ASSERT_EQ(Run({"install", pkg}), 0);
    ASSERT_EQ(ReadFile(Host("Docs/notes.txt")), "package notes");
    Keep("installed");

    int nKilled = 0;
    for (int nStep = 1; nStep < 400; ++nStep) {
        SCOPED_TRACE("removal killed at step " + std::to_string(nStep));
        PutBack("installed");
        const int nExit = Run({"remove", "App"}, "", kill(nStep));
        if (nExit == 0) {
            EXPECT_TRUE(SameTree(Tree(), none));
            break; /* past the last step: nothing was killed */
        }
        ++nKilled;
        ASSERT_EQ(nExit, -1) << "the kill ends the process";
        /* Killed past its last step (the journal deleted), the removal is whole: nothing is left
         * to remove. */
        const bool bLeft = fs::exists(Host("Windows/Packages/App.rec")) || fs::exists(Host("Windows/Packages/App.rmj"));
        if (nStep % 2 == 0) {
            EXPECT_EQ(Run({"remove", "App"}), bLeft ? 0 : 2) << "the second run finishes the removal";
        } else {
            EXPECT_EQ(Run({"recover"}), 0);
            if (fs::exists(Host("Windows/Packages/App.rec"))) {
                EXPECT_EQ(Run({"remove", "App"}), 0) << "a removal that had not begun runs whole";
            }
        }
        EXPECT_TRUE(SameTree(Tree(), none));
        EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), "the user's notes");
    }
    std::printf("removal killed %d times\n", nKilled);
    EXPECT_GT(nKilled, bFileSteps ? 12 : 20);

    /* The install killed at each unlink, rename and rmdir of the process, then recovered: the
     * install is whole or none, and once removed the device is as before. */
    int nInstallKills = 0;
    if (bFileSteps) {
        PutBack("installed");
        ASSERT_EQ(Run({"remove", "App"}), 0);
        ASSERT_TRUE(SameTree(Tree(), none));
        Keep("none");
        for (int nStep = 1; nStep < 400; ++nStep) {
            SCOPED_TRACE("install killed at step " + std::to_string(nStep));
            PutBack("none");
            const int nExit = Run({"install", pkg}, "", kill(nStep));
            if (nExit == 0)
                break;
            ++nInstallKills;
            ASSERT_EQ(nExit, -1) << "the kill ends the process";
            EXPECT_EQ(Run({"recover"}), 0);
            if (fs::exists(Host("Windows/Packages/App.rec"))) {
                EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), "package notes") << "a finished install is whole";
                EXPECT_EQ(Run({"remove", "App"}), 0);
            }
            EXPECT_TRUE(SameTree(Tree(), none));
        }
        std::printf("install killed %d times\n", nInstallKills);
        EXPECT_GT(nInstallKills, 10);
        Drop("none");
    }
    Drop("installed");
}

TEST_F(PackageInstallerTest, ARemovalKilledAtAnyStepFinishesExactlyOnce)
{
    RemovalAndInstallKilledAtEveryStep(false);
}

TEST_F(PackageInstallerTest, KilledAtAnyUnlinkRenameOrRmdirTheDeviceEndsAsBefore)
{
    RemovalAndInstallKilledAtEveryStep(true);
}

/* Packages that replace one file, installed and removed in any order: each removal leaves the
 * file of the package still installed above or below it, the last one the user's file. */
/* Names are found without regard to case: a package naming the user's file under another
 * spelling replaces it under the name it has, and the user's file comes back under its own. */
TEST_F(PackageInstallerTest, AFileReplacedUnderAnotherSpellingKeepsItsOwnName)
{
    WriteFile(Host("Docs/notes.txt"), "the user's notes");
    WriteFile(Host("Docs/\xc3\xa9t\xc3\xa9.txt"), "the user's summer"); /* été.txt */
    const std::string lib = Library(kSigned, "APPLICATION");
    const std::string pkg = MakePackage("app.cab", "App", "\\Program Files\\App", lib,
                                        {{"notes.txt", "package notes", "\\DOCS\\NOTES.TXT"},
                                         {"ete.txt", "package summer", "\\Docs\\\xc3\x89T\xc3\x89.txt"}});
    const auto before = Tree();
    ASSERT_EQ(Run({"install", pkg}), 0);
    EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), "package notes");
    EXPECT_EQ(ReadFile(Host("Docs/\xc3\xa9t\xc3\xa9.txt")), "package summer");
    ASSERT_EQ(Run({"remove", "App"}), 0);
    EXPECT_TRUE(SameTree(Tree(), before));
}

TEST_F(PackageInstallerTest, PackagesReplacingOneFileComeOffInAnyOrder)
{
    WriteFile(Host("Docs/notes.txt"), "the user's notes");
    /* A registry save killed before its rename leaves its temporary copy: the next process that
     * opens the registry removes it. */
    WriteFile(Host("Windows/registry.txt.tmp.4194000.0"), "HKEY_LOCAL_MACHINE\n");
    const std::string lib = Library(kSigned, "APPLICATION");
    std::map<std::string, std::string> packages;
    for (const char *pszName : {"App", "Other", "Third"})
        packages[pszName] = MakePackage(std::string(pszName) + ".cab", pszName, std::string("\\Program Files\\") + pszName,
                                        lib, {{"notes.txt", std::string(pszName) + "'s notes", "\\Docs\\notes.txt"}});
    const auto none = Tree();
    const struct {
        std::vector<std::string> installs, removals, texts; /* texts: the file after each removal */
    } cases[] = {
        {{"App", "Other"}, {"App", "Other"}, {"Other's notes", "the user's notes"}},
        {{"App", "Other"}, {"Other", "App"}, {"App's notes", "the user's notes"}},
        {{"App", "Other", "Third"}, {"Other", "App", "Third"}, {"Third's notes", "Third's notes", "the user's notes"}},
        {{"App", "Other", "Third"}, {"Other", "Third", "App"}, {"Third's notes", "App's notes", "the user's notes"}},
        {{"App", "Other", "App"}, {"Other", "App"}, {"App's notes", "the user's notes"}},
        {{"App", "Other", "App"}, {"App", "Other"}, {"Other's notes", "the user's notes"}},
        {{"App", "App", "Other"}, {"App", "Other"}, {"Other's notes", "the user's notes"}},
    };
    Keep("none");
    for (const auto &c : cases) {
        std::string trace;
        for (const std::string &i : c.installs)
            trace += "install " + i + ", ";
        for (const std::string &r : c.removals)
            trace += "remove " + r + ", ";
        SCOPED_TRACE(trace);
        PutBack("none");
        for (const std::string &i : c.installs)
            ASSERT_EQ(Run({"install", packages[i]}), 0);
        EXPECT_FALSE(fs::exists(Host("Windows/registry.txt.tmp.4194000.0")));
        EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), c.installs.back() + "'s notes");
        for (size_t i = 0; i < c.removals.size(); ++i) {
            ASSERT_EQ(Run({"remove", c.removals[i]}), 0);
            EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), c.texts[i]) << "after removing " << c.removals[i];
        }
        auto after = Tree();
        after["/Windows/registry.txt.tmp.4194000.0"] = none.at("/Windows/registry.txt.tmp.4194000.0");
        EXPECT_TRUE(SameTree(after, none));
    }
    Drop("none");
}

/* A new version installed over the old one takes over what the old one held: removing it
 * leaves nothing of either, files, folders and values alike. */
TEST_F(PackageInstallerTest, AnUpgradeInPlaceTakesOverTheOldVersion)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kept", 0, nullptr, 0, 0, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
    const std::string lib = Library(kSigned, "APPLICATION");
    const std::string v1 = MakePackage("v1.cab", "App", "\\Apps\\App", lib,
                                       {{"a.txt", "a1", "a.txt"}, {"b.txt", "b1", "Old\\Deep\\b.txt"}},
                                       {"HKLM\\Software\\App|A|sz|1", "HKLM\\Software\\App\\Old|B|sz|1",
                                        "HKLM\\Software\\Kept|C|dword|1"});
    const std::string v2 = MakePackage("v2.cab", "App", "\\Apps\\App", lib, {{"a.txt", "a2", "a.txt"}},
                                       {"HKLM\\Software\\App|A|sz|2", "HKLM\\Software\\Kept|C|dword|2"});
    const auto none = Tree();
    const struct {
        const char *pszName;
        std::vector<std::string> installs;
    } cases[] = {
        {"version 1 then version 2", {v1, v2}},
        {"the same package three times", {v1, v1, v1}},
        {"version 2 then version 1", {v2, v1}},
    };
    Keep("none");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        PutBack("none");
        for (const std::string &pkg : c.installs)
            ASSERT_EQ(Run({"install", pkg}), 0);
        EXPECT_EQ(ReadFile(Host("Apps/App/a.txt")), c.installs.back() == v1 ? "a1" : "a2");
        ASSERT_EQ(Run({"remove", "App"}), 0);
        EXPECT_TRUE(SameTree(Tree(), none));
    }
    Drop("none");
}

/* A directory or name that holds a line break or a character the file layer refuses is refused
 * before anything is written; values that reach the record (registry keys and names) are kept
 * whole whatever they hold, and never act as lines of their own. */
TEST_F(PackageInstallerTest, LineBreaksInDirectoriesAndNamesNeverReachTheRecord)
{
    WriteFile(Host("Docs/notes.txt"), "the user's notes");
    const std::string lib = Library(kSigned, "APPLICATION");
    const std::string pkg = MakePackage("app.cab", "App", "\\Program Files\\App", lib, {{"f.txt", "f", "f.txt"}});
    for (const char *pszDir : {"\\Apps\nF \\Docs\\notes.txt", "\\Apps\r\nF \\Docs\\notes.txt", "\\Apps\rX",
                               "\\Apps\\a:b", "\\Apps\\a*b", "\\Apps\\a?b", "\\Apps\\a|b", "\\Apps\\a\"b",
                               "\\Apps\\a<b", "\\Apps\\a>b", "\\Apps\\a\tb"}) {
        SCOPED_TRACE(pszDir);
        const auto before = Tree();
        EXPECT_EQ(Run({"install", pkg, pszDir}), 2);
        EXPECT_TRUE(SameTree(Tree(), before));
        EXPECT_EQ(Run({"remove", "App"}), 2) << "nothing was installed";
    }
    const std::string head = "[Package]\r\nDir=\\Program Files\\Bad\r\nSetup=KP180MSI.dll\r\n";
    const struct {
        const char *pszName;
        std::string manifest;
    } refused[] = {
        {"a CR inside the name", head + "Name=Bad\rF \\Docs\\notes.txt\r\n[Files]\r\nf.txt=f.txt\r\n"},
        {"a refused character in the name", head + "Name=Bad*\r\n[Files]\r\nf.txt=f.txt\r\n"},
        {"a CR inside a destination", head + "Name=Bad\r\n[Files]\r\nf.txt=f\rF \\Docs\\notes.txt\r\n"},
        {"a refused character in a destination", head + "Name=Bad\r\n[Files]\r\nf.txt=f?.txt\r\n"},
        {"the default directory with a CR", "[Package]\r\nDir=\\Bad\rF \\Docs\\notes.txt\r\nSetup=KP180MSI.dll\r\n"
                                            "Name=Bad\r\n[Files]\r\nf.txt=f.txt\r\n"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.pszName);
        WriteFile(Host("Pkg/bad.cab"),
                  TarMember("_setup.ini", c.manifest) + TarMember("KP180MSI.dll", lib) + TarMember("f.txt", "f") + kTarEnd);
        const auto before = Tree();
        EXPECT_EQ(Run({"install", "\\Pkg\\bad.cab"}), 2);
        EXPECT_TRUE(SameTree(Tree(), before));
    }
    fs::remove(Host("Pkg/bad.cab"));

    // A directory spelled with the record's escape character goes in and out whole.
    const auto beforePercent = Tree();
    ASSERT_EQ(Run({"install", pkg, "\\Apps\\50%25 %off"}), 0);
    EXPECT_EQ(ReadFile(Host("Apps/50%25 %off/f.txt")), "f");
    ASSERT_EQ(Run({"remove", "App"}), 0);
    EXPECT_TRUE(SameTree(Tree(), beforePercent));

    // Registry keys and names may hold what a record line must not: they go in and out whole.
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, nullptr, 0, 0, nullptr, &h, nullptr), ERROR_SUCCESS);
    RegCloseKey(h);
    const std::string odd = MakePackage("odd.cab", "Odd", "\\Program Files\\Odd", lib, {{"f.txt", "f", "f.txt"}},
                                        {"HKLM\\Software\\Odd\rF \\Docs\\notes.txt|V%0A|sz|x",
                                         "HKLM\\Software\\Odd|N\rR HKLM%7CSoftware%7Cx|sz|y"});
    const auto beforeOdd = Tree();
    ASSERT_EQ(Run({"install", odd}), 0);
    EXPECT_EQ(RegText(u"Software\\Odd\rF \\Docs\\notes.txt", u"V%0A"), u"x");
    EXPECT_EQ(RegText(u"Software\\Odd", u"N\rR HKLM%7CSoftware%7Cx"), u"y");
    ASSERT_EQ(Run({"remove", "Odd"}), 0);
    EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), "the user's notes");
    EXPECT_TRUE(SameTree(Tree(), beforeOdd));
}

/* A record an earlier installer wrote (files as "F", the user's file kept aside as "S", no
 * layers) still removes what it lists and puts the user's file back. */
TEST_F(PackageInstallerTest, RecordsOfTheEarlierInstallerStillRemove)
{
    WriteFile(Host("Docs/notes.txt"), "the user's notes");
    const std::string pkg = MakePackage("app.cab", "App", "\\Program Files\\App", Library(kSigned, "APPLICATION"),
                                        {{"notes.txt", "package notes", "\\Docs\\notes.txt"}, {"new.txt", "new", "new.txt"}},
                                        {"HKLM\\Software\\App|V|sz|x"});
    ASSERT_EQ(Run({"install", pkg}), 0);
    ASSERT_EQ(ReadFile(Host("Windows/Packages/App.saved/0")), "the user's notes");
    WriteFile(Host("Windows/Packages/App.rec"), "\\Program Files\\App\n"
                                                "D \\Program Files\n"
                                                "D \\Program Files\\App\n"
                                                "F \\Docs\\notes.txt\n"
                                                "F \\Program Files\\App\\new.txt\n"
                                                "F \\Docs\\notes.txt\n"
                                                "R HKLM|Software\\App|V\n"
                                                "S \\Docs\\notes.txt|\\Windows\\Packages\\App.saved\\0\n");
    ASSERT_EQ(Run({"remove", "App"}), 0);
    EXPECT_EQ(ReadFile(Host("Docs/notes.txt")), "the user's notes");
    EXPECT_FALSE(fs::exists(Host("Program Files")));
    EXPECT_FALSE(fs::exists(Host("Windows/Packages")));
    EXPECT_EQ(RegText(u"Software\\App", u"V"), u"<no value>");
}

TEST_F(PackageInstallerTest, TheGeneratorsArchiveIsPlainUstar)
{
    // The tar tool of the desktop reads what the generator writes, members and manifest alike.
    const std::string pkg = MakePackage("x.cab", "X", "\\X", Library(kSigned, "APPLICATION"),
                                        {{"one.txt", "1", "one.txt"}});
    const std::string list = m_root + ".list";
    ASSERT_EQ(Spawn({"/bin/sh", "-c", "tar tf '" + Host("Pkg/x.cab") + "' > '" + list + "'"}, {}), 0);
    EXPECT_EQ(ReadFile(list), "_setup.ini\nKP180MSI.dll\none.txt\n");
    fs::remove(list);
}

} // namespace

TEST_F(PackageInstallerTest, FrameworkLibrariesShippedAsArchivesAreExpanded)
{
    fs::copy_file(std::string(KP_ITEST_DEVICE_DIR) + "/Windows/TOOLHELP.DLL", Host("Windows/TOOLHELP.DLL"));
    WriteFile(m_root + ".procs", "other.exe\n");
    const std::vector<std::string> env = {"KP_TOOLHELP_SCRIPT=" + m_root + ".procs"};
    /* Info-ZIP archives of one named file each; "crc" then has its CRC-32 flipped in both headers. */
    const std::string stage = m_root + "/../" + fs::path(m_root).filename().string() + ".zips";
    std::string library;
    for (int i = 0; i < 2000; ++i)
        library += "framework library code " + std::to_string(i) + "\n";
    auto zipOf = [&](const std::string &entry, const std::string &bytes) {
        fs::remove_all(stage);
        WriteFile(stage + "/" + entry, bytes);
        EXPECT_EQ(Spawn({"/usr/bin/zip", "-q", "-j", "-X", stage + "/out.zip", stage + "/" + entry}, {}), 0);
        return ReadFile(stage + "/out.zip");
    };
    const std::string expanded = zipOf("kp180abc.dll", library);
    std::string badCrc = zipOf("kp180crc.dll", library);
    badCrc[16] ^= 0x01;
    badCrc[badCrc.find("PK\x01\x02") + 18] ^= 0x01;
    const std::string noEntry = zipOf("other.dll", library);
    fs::remove_all(stage);
    const std::vector<std::vector<std::string>> files = {
        {"kp180abc.dll", expanded, "kp180abc.dll"},
        {"kp180plain.dll", "\x7F" "ELF plain library", "kp180plain.dll"},
        {"kp180junk.dll", "PK but no archive", "kp180junk.dll"},
        {"kp180none.dll", noEntry, "kp180none.dll"},
        {"kp180crc.dll", badCrc, "kp180crc.dll"},
    };
    const std::string pkg = MakePackage("fw.cab", "Framework", "\\Windows\\Orsolan\\KV18.0",
                                        Library(kSigned, "KVFRAMEWORK"), files);
    ASSERT_EQ(Run({"install", pkg}, "", env), 0);
    const std::string dir = "Windows/Orsolan/KV18.0/";
    EXPECT_TRUE(ReadFile(Host(dir + "kp180abc.dll")) == library);
    for (size_t i = 1; i < files.size(); ++i)
        EXPECT_TRUE(ReadFile(Host(dir + files[i][0])) == files[i][1]) << files[i][0] << " keeps its bytes";
    for (const auto &f : files)
        EXPECT_FALSE(fs::exists(Host(dir + f[0] + ".zip"))) << f[0];
    const std::vector<std::string> log = Debug();
    EXPECT_TRUE(Has(log, "ExpandFrameworkArchive(kp180abc.dll)"));
    ExpectAttachedOnce(log);
}

/* A framework install killed at each unlink, rename and rmdir of the process, the expansion of
 * its library among them (the library renamed to its archive, the entry extracted through a
 * temporary file renamed into place, the archive deleted), then recovered: the install is none,
 * or whole with its library expanded and nothing of the expansion left beside it. */
TEST_F(PackageInstallerTest, AnExpansionKilledAtAnyStepEndsWithTheLibraryWhole)
{
    fs::copy_file(std::string(KP_ITEST_DEVICE_DIR) + "/Windows/TOOLHELP.DLL", Host("Windows/TOOLHELP.DLL"));
    WriteFile(m_root + ".procs", "other.exe\n");
    const std::string stage = m_root + "/../" + fs::path(m_root).filename().string() + ".zips";
    std::string library;
    for (int i = 0; i < 2000; ++i)
        library += "framework library code " + std::to_string(i) + "\n";
    WriteFile(stage + "/kp180abc.dll", library);
    ASSERT_EQ(Spawn({"/usr/bin/zip", "-q", "-j", "-X", stage + "/out.zip", stage + "/kp180abc.dll"}, {}), 0);
    const std::string archive = ReadFile(stage + "/out.zip");
    fs::remove_all(stage);
    const std::string pkg = MakePackage("fw.cab", "Framework", "\\Windows\\Orsolan\\KV18.0",
                                        Library(kSigned, "KVFRAMEWORK"), {{"kp180abc.dll", archive, "kp180abc.dll"}});
    Keep("none");
    const std::string dir = Host("Windows/Orsolan/KV18.0");
    int nKilled = 0;
    for (int nStep = 1; nStep < 400; ++nStep) {
        SCOPED_TRACE("framework install killed at step " + std::to_string(nStep));
        PutBack("none");
        std::vector<std::string> env = KillAtFileStep(nStep);
        env.push_back("KP_TOOLHELP_SCRIPT=" + m_root + ".procs");
        const int nExit = Run({"install", pkg}, "", env);
        if (nExit == 0)
            break;
        ++nKilled;
        ASSERT_EQ(nExit, -1) << "the kill ends the process";
        EXPECT_EQ(Run({"recover"}), 0);
        if (!fs::exists(Host("Windows/Packages/Framework.rec"))) {
            EXPECT_FALSE(fs::exists(dir)) << "an install undone leaves nothing";
            continue;
        }
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"kp180abc.dll"}) << "nothing of the expansion is left";
        EXPECT_TRUE(ReadFile(dir + "/kp180abc.dll") == library) << "the library is expanded";
        EXPECT_EQ(Run({"remove", "Framework"}), 0);
        EXPECT_FALSE(fs::exists(dir));
    }
    std::printf("framework install killed %d times\n", nKilled);
    EXPECT_GT(nKilled, 5);
    fs::remove(m_root + ".procs");
}

/* The device's registry file and the running installer's own file are held by the device: a
 * package's file placed over either is not copied (installed in part), both stay as they were,
 * and the package comes off again leaving the device as it found it. */
TEST_F(PackageInstallerTest, FilesTheDeviceHoldsAreNotReplacedByAPackage)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kept", 0, nullptr, 0, 0, nullptr, &hKey, nullptr), 0);
    ASSERT_EQ(RegSetValueExW(hKey, u"Value", 0, REG_SZ, reinterpret_cast<const BYTE *>(u"kept"), 10), 0);
    RegCloseKey(hKey);
    const std::string lib = Library(kSigned, "APPLICATION");
    const std::string pkg = MakePackage("app.cab", "App", "\\Program Files\\App", lib,
                                        {{"reg.txt", "no registry", "\\Windows\\registry.txt"},
                                         {"pi.exe", "no installer", "\\WINDOWS\\PKGINSTALL.EXE"},
                                         {"ok.txt", "placed", "ok.txt"}});
    const auto before = Tree();
    EXPECT_EQ(Run({"install", pkg}), 3);
    EXPECT_EQ(ReadFile(Host("Windows/registry.txt")), before.at("/Windows/registry.txt"));
    EXPECT_EQ(ReadFile(Host("Windows/pkginstall.exe")), before.at("/Windows/pkginstall.exe"));
    EXPECT_EQ(ReadFile(Host("Program Files/App/ok.txt")), "placed");
    EXPECT_TRUE(Has(Debug(), "pkginstall: not copied: \\Windows\\registry.txt"));
    EXPECT_EQ(RegText(u"Software\\Kept", u"Value"), u"kept");
    ASSERT_EQ(Run({"remove", "App"}), 0);
    EXPECT_TRUE(SameTree(WithoutScratch(Tree()), WithoutScratch(before)));
}
