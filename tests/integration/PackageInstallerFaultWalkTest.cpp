/*
 * The package installer's I/O-error walk: \Windows\pkginstall.exe driven as a process through
 * every file call it makes under the device root in a clean run of each operation (a fresh
 * application install, a re-install over itself, an upgrade, a removal, a removal after the user
 * added files and values, a framework install whose library is shipped as its own ZIP archive).
 * The preloaded fault switch (tests/faultshim) fails the n-th call of one kind (create, write,
 * rename, unlink, rmdir, mkdir, fsync, truncate, close) with ENOSPC or EIO (and EXDEV for a
 * rename), or kills the process on entry to it, for every n the clean run counted.
 *
 * Each point is judged by the whole device tree, the registry's and the run-at-event table's
 * text included: an answer of 0 means the tree is the clean run's; after `recover` the tree is
 * the one before or the one after a clean run, or the package is recorded with part of its files
 * and a removal then leaves the device exactly as before the package came.  The user's files and
 * values are in those trees, so none may be lost.
 *
 * CI walks every 25th point of each kind (KP_FAULT_WALK unset), in the normal build only;
 * KP_FAULT_WALK=whole walks them all (ctest -L faultwalk in a build that selects the label);
 * KP_FAULT_WALK_POINT="<operation>: <kind> <n> <action>" runs one point and keeps what it left
 * beside the device root (.point.root, .point.debug, .point.log), to follow it.
 */
#include "kpctl.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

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

/* Runs a program with the environment less every KP_ setting, plus env; its exit code, -1 when
 * a signal ended it. */
int Spawn(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    std::vector<char *> argv, envp;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "KP_", 3) != 0 && std::strncmp(*e, "LD_PRELOAD=", 11) != 0)
            envp.push_back(*e);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -2;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* The sanitizer's run time, when this build carries one: a preloaded library must come after it. */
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

std::vector<std::string> FaultSwitch(const std::vector<std::string> &settings)
{
    const std::string runtime = SanitizerRuntime();
    std::vector<std::string> env = {"LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + KP_ITEST_FAULT_LIBRARY,
                                    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

const char *const kKinds[] = {"create", "write", "rename", "unlink", "rmdir", "mkdir", "fsync", "truncate", "close"};

/* One way a call is hit: an error it answers, or a kill on entry. */
struct Hit {
    const char *pszAction, *pszErrno;
};

std::vector<Hit> HitsFor(const std::string &kind)
{
    std::vector<Hit> hits = {{"fail", "ENOSPC"}, {"fail", "EIO"}};
    if (kind == "rename")
        hits.push_back({"fail", "EXDEV"});
    hits.push_back({"kill", ""});
    return hits;
}

const char kAppDescriptor[] = "[KVF]\r\nSIGN=KXF_POCKET\r\nAPPLI=App\r\n"
                              "[BOUTON]\r\nUTILISEBT=1\r\nBT=1\r\nBT1=<REPINST>\\App.exe\r\n"
                              "[FICHIER]\r\nUTILISEEVENT=1\r\nNB=1\r\nDEST1=<REPINST>\\App.exe\r\nEVENT1=9\r\n"
                              "[SYNCHRO_ZP]\r\nSYNCHROZP=1\r\nNOMAPP=App\r\nKVD_PPC=<REPINST>\\app.kvd\r\n"
                              "REPDATA=<REPINST>\\Data\r\n";
const char kFrameworkDescriptor[] = "[KVF]\r\nSIGN=KXF_POCKET\r\nVI=18.0.2\r\nFW=kp180vm.dll\r\n";

class PackageInstallerFaultWalk : public ::testing::Test {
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
        const char *psz = std::getenv("KP_FAULT_WALK");
        m_bWhole = psz && std::string(psz) == "whole";
        /* In the sanitizer's build a run of the installer costs some seconds: the walks' samples
         * run in the normal build only (the review's points run in both). */
        m_bSample = m_bWhole || SanitizerRuntime().empty();
        /* One point alone, named as the trace names it ("write 27 fail EIO"), to follow it. */
        if (const char *pszOnly = std::getenv("KP_FAULT_WALK_POINT"))
            m_only = pszOnly;
    }
    void TearDown() override
    {
        for (const auto &tag : m_tags)
            fs::remove_all(m_root + "." + tag);
        fs::remove(m_root + ".log");
        fs::remove(m_root + ".debug");
        if (HasFailure()) {
            std::printf("device root kept for inspection: %s\n", m_root.c_str());
            return;
        }
        fs::remove_all(m_root);
    }

    std::string Host(const std::string &rel) const { return m_root + "/" + rel; }

    std::string Library(const std::string &ini, const char *pszMarker)
    {
        const std::string stem = m_root + "/../" + fs::path(m_root).filename().string();
        WriteFile(stem + ".ini", ini);
        EXPECT_EQ(Spawn({"/usr/bin/python3", KP_ITEST_PACKAGE_TOOL, "descriptor",
                         std::string(KP_ITEST_DEVICE_DIR) + "/Windows/KP180MSI.dll", stem + ".ini", stem + ".dll",
                         "--marker", pszMarker},
                        {}),
                  0);
        const std::string bytes = ReadFile(stem + ".dll");
        fs::remove(stem + ".ini");
        fs::remove(stem + ".dll");
        return bytes;
    }

    /* A package under \Pkg\<file>; files are (member, contents, destination), values the
     * generator's "root\key|name|type|value". */
    std::string MakePackage(const std::string &file, const std::string &name, const std::string &dir,
                            const std::string &library, const std::vector<std::vector<std::string>> &files,
                            const std::vector<std::string> &values)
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

    int Run(const std::vector<std::string> &args, std::vector<std::string> env = {})
    {
        std::vector<std::string> argv = {m_root + "/Windows/pkginstall.exe"};
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back("KP_DEVICE_ROOT=" + m_root);
        env.push_back("KP_DEBUG_LOG=" + m_root + ".debug");
        fs::remove(m_root + ".debug");
        return Spawn(argv, env);
    }

    /* The registry's text with each key's values, and the keys, in sorted order; the run-at-event
     * table's lines sorted.  Both keep entries in the order they were made, which a step taken
     * again after a failure changes without changing what they hold. */
    static std::string Unordered(const std::string &text, bool bRegistry)
    {
        std::map<std::string, std::vector<std::string>> keys;
        std::string key;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (bRegistry && line.compare(0, 4, "key ") == 0)
                key = line;
            keys[key].push_back(line);
        }
        std::string out;
        for (auto &k : keys) {
            std::sort(k.second.begin(), k.second.end());
            for (const std::string &line : k.second)
                out += line + "\n";
        }
        return out;
    }

    /* Every file and folder of the device root with its contents, less the setup library's
     * scratch copies (\Temp\KXF*.tmp), which its next call sweeps, and the lock files. */
    Tree Snapshot()
    {
        Tree tree;
        for (const auto &e : fs::recursive_directory_iterator(m_root)) {
            const std::string rel = e.path().string().substr(m_root.size());
            if (rel.find(".lock") != std::string::npos || rel.compare(0, 9, "/Temp/KXF") == 0)
                continue;
            tree[rel] = e.is_regular_file() ? ReadFile(e.path().string()) : "<dir>";
            if (rel == "/Windows/registry.txt" || rel == "/Windows/runatevent.txt")
                tree[rel] = Unordered(tree[rel], rel == "/Windows/registry.txt");
        }
        return tree;
    }

    static std::string Difference(const Tree &got, const Tree &want)
    {
        std::string text;
        for (const auto &f : got) {
            auto it = want.find(f.first);
            if (it == want.end())
                text += "  left behind: " + f.first + "\n";
            else if (it->second != f.second)
                text += "  differs: " + f.first + "\n";
        }
        for (const auto &f : want)
            if (!got.count(f.first))
                text += "  missing: " + f.first + "\n";
        return text;
    }

    void Keep(const std::string &tag)
    {
        fs::remove_all(m_root + "." + tag);
        fs::copy(m_root, m_root + "." + tag, fs::copy_options::recursive);
        m_tags.push_back(tag);
    }
    void PutBack(const std::string &tag)
    {
        fs::remove_all(m_root);
        fs::copy(m_root + "." + tag, m_root, fs::copy_options::recursive);
    }

    void SetValue(const char16_t *pszKey, const char16_t *pszName, const std::u16string &text)
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, pszKey, 0, nullptr, 0, 0, nullptr, &h, nullptr), ERROR_SUCCESS);
        RegSetValueExW(h, pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                       DWORD((text.size() + 1) * sizeof(char16_t)));
        RegCloseKey(h);
    }

    /* The device every operation starts from: the user's notes, the framework's key, a button. */
    void UserDevice()
    {
        WriteFile(Host("Docs/notes.txt"), "the user's notes");
        SetValue(u"Software\\Orsolan\\Corvan Mobile\\18.0", u"CHEMIN", u"\\Windows\\Orsolan\\KV18.0");
        SetValue(u"Software\\App", u"Level", u"1");
        SetValue(u"Software\\Microsoft\\Shell\\Keys\\40C1", u"ResetCmd", u"<Aujourd'hui>");
        SetValue(u"Software\\Microsoft\\Shell\\Keys\\40C1", nullptr, u"<Aujourd'hui>");
    }

    std::string AppPackage(const std::string &file, const std::string &version)
    {
        std::vector<std::vector<std::string>> files = {{"App.exe", "program " + version, "App.exe"},
                                                       {"a.txt", "a " + version, "Data\\Deep\\a.txt"},
                                                       {"notes.txt", "package notes " + version, "\\Docs\\notes.txt"}};
        std::vector<std::string> values = {"HKLM\\Software\\App|Level|sz|" + version,
                                           "HKLM\\Software\\App\\Sub\\Deeper|Path|sz|\\Program Files\\App"};
        if (version == "1") {
            files.push_back({"old.txt", "only in version 1", "Old\\old.txt"});
            values.push_back("HKLM\\Software\\App\\Old|Gone|sz|v1 only");
        }
        return MakePackage(file, "App", "\\Program Files\\App", Library(kAppDescriptor, "APPLICATION"), files, values);
    }

    std::string FrameworkPackage()
    {
        const std::string stage = m_root + "/../" + fs::path(m_root).filename().string() + ".zips";
        std::string library;
        for (int i = 0; i < 400; ++i)
            library += "framework library code " + std::to_string(i) + "\n";
        fs::remove_all(stage);
        WriteFile(stage + "/kp180abc.dll", library);
        EXPECT_EQ(Spawn({"/usr/bin/zip", "-q", "-j", "-X", stage + "/out.zip", stage + "/kp180abc.dll"}, {}), 0);
        const std::string archive = ReadFile(stage + "/out.zip");
        fs::remove_all(stage);
        return MakePackage("fw.cab", "Framework", "\\Windows\\Orsolan\\KV18.0", Library(kFrameworkDescriptor, "KVFRAMEWORK"),
                           {{"kp180abc.dll", archive, "kp180abc.dll"}, {"kp180vm.dll", "machine", "kp180vm.dll"}},
                           {"HKLM\\Software\\Orsolan\\Corvan Mobile\\18.0|Extra|sz|x"});
    }

    /* Counts of each kind of call a clean run of the operation makes, from the switch's log. */
    std::map<std::string, int> CleanCounts(const std::vector<std::string> &args)
    {
        std::map<std::string, int> counts;
        fs::remove(m_root + ".log");
        EXPECT_EQ(Run(args, FaultSwitch({"KP_FAULT_LOG=" + m_root + ".log"})), 0);
        std::istringstream in(ReadFile(m_root + ".log"));
        for (std::string kind, rest; in >> kind && std::getline(in, rest);)
            ++counts[kind];
        return counts;
    }

    /* Walks one operation from the tree kept under before; for an install, package names the
     * package, whose clean install then removal gives the tree a removal of a partial install
     * must leave.  Answers the points walked. */
    int Walk(const std::string &operation, const std::vector<std::string> &args, const std::string &before,
             const std::string &package = "")
    {
        PutBack(before);
        const Tree treeBefore = Snapshot();
        const std::map<std::string, int> counts = CleanCounts(args);
        const Tree treeAfter = Snapshot();
        Tree treeNone;
        if (!package.empty()) {
            EXPECT_EQ(Run({"remove", package}), 0);
            treeNone = Snapshot();
        }
        const bool bInstall = !package.empty();
        const int nEvery = m_bWhole ? 1 : 25;
        int nPoints = 0;
        for (const char *pszKind : kKinds) {
            const auto found = counts.find(pszKind);
            const int nCalls = found == counts.end() ? 0 : found->second;
            int nKindPoints = 0;
            for (const Hit &hit : HitsFor(pszKind)) {
                /* The sample starts at another call for each way of hitting, so that together they
                 * reach more calls than one stride would. */
                const int nFirst = m_bWhole ? 1 : 1 + (nKindPoints % nEvery);
                for (int n = nFirst; n <= nCalls; n += nEvery) {
                    const std::string point = operation + ": " + pszKind + " " + std::to_string(n) + " " +
                                              hit.pszAction + " " + hit.pszErrno;
                    if (!m_only.empty() && point.find(m_only) == std::string::npos)
                        continue;
                    SCOPED_TRACE(point);
                    ++nPoints;
                    ++nKindPoints;
                    PutBack(before);
                    std::vector<std::string> settings = {std::string("KP_FAULT_KIND=") + pszKind,
                                                         "KP_FAULT_AT=" + std::to_string(n),
                                                         std::string("KP_FAULT_ACTION=") + hit.pszAction};
                    if (*hit.pszErrno)
                        settings.push_back(std::string("KP_FAULT_ERRNO=") + hit.pszErrno);
                    if (!m_only.empty())
                        settings.push_back("KP_FAULT_LOG=" + m_root + ".point.log");
                    const int nExit = Run(args, FaultSwitch(settings));
                    if (!m_only.empty()) {
                        std::error_code ec;
                        fs::copy_file(m_root + ".debug", m_root + ".point.debug", fs::copy_options::overwrite_existing,
                                      ec);
                        fs::remove_all(m_root + ".point.root");
                        fs::copy(m_root, m_root + ".point.root", fs::copy_options::recursive);
                    }
                    Judge(nExit, treeBefore, treeAfter, treeNone, bInstall);
                    if (HasFatalFailure())
                        return nPoints;
                }
            }
            std::printf("%s, %s: %d calls, %d points\n", operation.c_str(), pszKind, nCalls, nKindPoints);
        }
        return nPoints;
    }

    void Judge(int nExit, const Tree &before, const Tree &after, const Tree &none, bool bInstall)
    {
        if (nExit == 0) {
            const Tree now = Snapshot();
            EXPECT_TRUE(now == after) << "answered done, but the job is not whole:\n" << Difference(now, after);
        }
        const int nRecover = Run({"recover"});
        const Tree recovered = Snapshot();
        if (recovered == before || recovered == after) {
            EXPECT_TRUE(nRecover == 0 || nRecover == 3) << "recover answered " << nRecover;
            return;
        }
        /* Recorded with part of its files: the answer said so, and a removal takes it off. */
        const bool bRecorded = fs::exists(Host("Windows/Packages/App.rec")) ||
                               fs::exists(Host("Windows/Packages/Framework.rec"));
        if (!bInstall || !bRecorded || (nExit != 3 && nRecover != 3)) {
            ADD_FAILURE() << "answer " << nExit << ", recover " << nRecover
                          << ": neither the tree before nor the one after:\nagainst before:\n"
                          << Difference(recovered, before) << "against after:\n"
                          << Difference(recovered, after);
            return;
        }
        const std::string name = fs::exists(Host("Windows/Packages/App.rec")) ? "App" : "Framework";
        EXPECT_EQ(Run({"remove", name}), 0);
        const Tree removed = Snapshot();
        EXPECT_TRUE(removed == none) << "a partial install removed:\n" << Difference(removed, none);
    }

    std::string m_root;
    bool m_bWhole = false;
    bool m_bSample = true;
    std::string m_only;
    std::vector<std::string> m_tags;
};

/* The points an outside review found, each named by the call it hits (the first of its kind on
 * a path holding the fragment, or the last with a negative occurrence), with the answers the
 * installer must give: the run's own, then recover's, and the tree the device ends with.  The
 * switch names a rename by the name renamed. */
TEST_F(PackageInstallerFaultWalk, TheReviewsPointsEndWholeOrAsBefore)
{
    UserDevice();
    const std::string app = AppPackage("app.cab", "2"), framework = FrameworkPackage();
    Keep("none");
    struct Case {
        const char *pszWhat;
        bool bFramework, bRemoval;
        const char *pszKind, *pszFragment;
        int nOccurrence; /* 1 the first such call, -1 the last */
        const char *pszAction, *pszErrno;
        int nExit, nRecover;
        bool bEndsWhole; /* after recover: the clean run's tree, else the tree before */
    };
    const Case cases[] = {
        {"a journal line refused", false, false, "write", "/App.jnl", 1, "fail", "ENOSPC", 2, 0, false},
        {"a journal line lost to an I/O error", false, false, "write", "/App.jnl", 2, "fail", "EIO", 2, 0, false},
        {"killed between the journal's creation and its first line", true, false, "write", "/Framework.jnl", 1,
         "kill", "", -1, 0, false},
        {"the extraction's temporary file not made", true, false, "create", "/kpz", 1, "fail", "ENOSPC", 2, 0, true},
        {"the extraction's temporary file not written", true, false, "write", "/kpz", 1, "fail", "EIO", 2, 0, true},
        {"the library's rename to its archive refused", true, false, "rename", "/kp180abc.dll$", 1, "fail", "EIO", 2, 0, true},
        {"the extraction's rename into place refused", true, false, "rename", "/kpz", 1, "fail", "EXDEV", 2, 0, true},
        {"the descriptor's scratch copy at Install_Exit", true, false, "write", "/Temp/KXF", -1, "fail", "ENOSPC", 2, 0,
         true},
        {"the run-at-event table's copy not made", false, false, "create", "runatevent.txt.tmp", 1, "fail", "ENOSPC", 2,
         0, true},
        {"the run-at-event table's copy not renamed", false, false, "rename", "runatevent.txt.tmp", 1, "fail", "EIO", 2,
         0, true},
        {"the run-at-event table's copy not made at removal", false, true, "create", "runatevent.txt.tmp", 1, "fail",
         "ENOSPC", 1, 0, false},
        {"the application's scratch copy at Uninstall_Init", false, true, "write", "/Temp/KXF", 1, "fail", "EIO", 1, 0,
         false},
    };
    PutBack("none");
    ASSERT_EQ(Run({"install", app}), 0);
    Keep("installed");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string start = c.bRemoval ? "installed" : "none";
        const std::vector<std::string> args =
            c.bRemoval ? std::vector<std::string>{"remove", "App"}
                       : std::vector<std::string>{"install", c.bFramework ? framework : app};
        /* The clean run: its tree, and the number of the call the case names. */
        PutBack(start);
        const Tree before = Snapshot();
        fs::remove(m_root + ".log");
        ASSERT_EQ(Run(args, FaultSwitch({"KP_FAULT_LOG=" + m_root + ".log"})), 0);
        const Tree after = Snapshot();
        std::vector<int> found;
        std::istringstream in(ReadFile(m_root + ".log"));
        for (std::string kind, path; in >> kind;) {
            int n = 0;
            in >> n;
            std::getline(in, path);
            /* A fragment ending in "$" ends the path. */
            std::string fragment = c.pszFragment;
            const bool bEnd = fragment.back() == '$';
            if (bEnd)
                fragment.pop_back();
            const size_t at = path.rfind(fragment);
            if (kind == c.pszKind && at != std::string::npos && (!bEnd || at + fragment.size() == path.size()))
                found.push_back(n);
        }
        ASSERT_FALSE(found.empty()) << "no " << c.pszKind << " on " << c.pszFragment;
        const int n = c.nOccurrence > 0 ? found[c.nOccurrence - 1] : found[found.size() + c.nOccurrence];

        PutBack(start);
        std::vector<std::string> settings = {std::string("KP_FAULT_KIND=") + c.pszKind, "KP_FAULT_AT=" + std::to_string(n),
                                             std::string("KP_FAULT_ACTION=") + c.pszAction};
        if (*c.pszErrno)
            settings.push_back(std::string("KP_FAULT_ERRNO=") + c.pszErrno);
        EXPECT_EQ(Run(args, FaultSwitch(settings)), c.nExit);
        EXPECT_EQ(Run({"recover"}), c.nRecover);
        const Tree recovered = Snapshot();
        const Tree &want = c.bEndsWhole ? after : before;
        EXPECT_TRUE(recovered == want) << Difference(recovered, want);
        EXPECT_EQ(Run({"recover"}), 0) << "nothing is left for a later run";
    }
}

TEST_F(PackageInstallerFaultWalk, ApplicationInstallReinstallAndUpgrade)
{
    if (!m_bSample)
        GTEST_SKIP() << "the walk's sample runs in the normal build";
    UserDevice();
    const std::string v1 = AppPackage("app1.cab", "1"), v2 = AppPackage("app2.cab", "2");
    Keep("none");
    int nPoints = Walk("fresh install", {"install", v2}, "none", "App");
    PutBack("none");
    ASSERT_EQ(Run({"install", v2}), 0);
    Keep("v2");
    nPoints += Walk("re-install", {"install", v2}, "v2", "App");
    PutBack("none");
    ASSERT_EQ(Run({"install", v1}), 0);
    Keep("v1");
    nPoints += Walk("upgrade", {"install", v2}, "v1", "App");
    std::printf("%d points\n", nPoints);
}

TEST_F(PackageInstallerFaultWalk, ApplicationRemoval)
{
    if (!m_bSample)
        GTEST_SKIP() << "the walk's sample runs in the normal build";
    UserDevice();
    const std::string pkg = AppPackage("app.cab", "2");
    ASSERT_EQ(Run({"install", pkg}), 0);
    Keep("installed");
    int nPoints = Walk("removal", {"remove", "App"}, "installed");
    PutBack("installed");
    WriteFile(Host("Program Files/App/Data/mine.txt"), "the user's own data");
    SetValue(u"Software\\App\\Sub", u"Mine", u"the user's value");
    Keep("added");
    nPoints += Walk("removal after the user's additions", {"remove", "App"}, "added");
    std::printf("%d points\n", nPoints);
}

TEST_F(PackageInstallerFaultWalk, FrameworkInstall)
{
    if (!m_bSample)
        GTEST_SKIP() << "the walk's sample runs in the normal build";
    UserDevice();
    const std::string pkg = FrameworkPackage();
    Keep("none");
    const int nPoints = Walk("framework install", {"install", pkg}, "none", "Framework");
    std::printf("%d points\n", nPoints);
}

} // namespace
