/*
 * The launcher integration tests' world (see LauncherProcess.h): device roots, patched launcher
 * copies, started launcher processes and the host files through which they are scripted and
 * observed.
 */
#include "LauncherProcess.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs a launcher as a child process inside a device root on the host file system and turns what
// it leaves behind into data a test can check. SetUp picks the root, and Host, PutVm, MakeApp and
// Start build their paths from it, so it has to come first. Start writes the script file and hands
// the child its file names through KP_ variables; Wait reaps the child and parses those files into
// a LaunchResult. WaitForReportLine may reap the child earlier, and then leaves the status in the
// RunningLauncher for Wait to pick up.
extern char **environ;

namespace fs = std::filesystem;

// The line breaks here are real CR LF characters: the logged fields go through Unescape before a
// test compares them with these texts.
const char kMsgVmNotFound[] = "Impossible de trouver la DLL kp180vm.dll.\r\nUnable to find kp180vm.dll DLL.";
const char kMsgVmInitFailed[] =
    "Echec lors de l'initialisation de la DLL kp180vm.dll.\r\nFailure initializing kp180vm.dll.";
const char kMsgInvalidProgramStart[] = "Le fichier exécutable n'est pas valide.";
const char kMsgSingleInstance[] =
    "Cette application ne peut pas être lancée plusieurs fois.\r\nThis application cannot be launched several times.";

namespace {

// Counted from the call of Wait, not from Start; when it runs out the child is killed.
constexpr auto kLauncherTimeout = std::chrono::seconds(60);
// Limits WaitForReportLine, which gives up without killing the launcher.
constexpr auto kReportTimeout = std::chrono::seconds(30);

/* The device's log escapes: \t \n \r \\ . */
std::string Unescape(const std::string &text)
{
    std::string out;
    // A single pass from left to right, so an escaped backslash followed by n gives a backslash
    // and an n, not a newline.
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char e = text[++i];
        // Any other escaped character stands for itself, which is also how a doubled backslash
        // becomes one.
        out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    }
    return out;
}

// Splits at the raw tabs first and unescapes afterwards, so an escaped tab inside a field does not
// cut it in two. A file that cannot be opened gives no lines.
std::vector<std::vector<std::string>> ReadTabLines(const std::string &file)
{
    std::vector<std::vector<std::string>> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            fields.push_back(Unescape(field));
        lines.push_back(fields);
    }
    return lines;
}

/* The environment of a started launcher: ours without any of the device's own variables, then
 * the ones this test sets. */
std::vector<std::string> LauncherEnvironment(const std::vector<std::string> &ours)
{
    // The names carry their "=", so the prefix test matches whole names: "KP_VM_SCRIPT=" does not
    // match a variable called KP_VM_SCRIPT_DIR.
    static const char *const kOwn[] = {"KP_DEVICE_ROOT=", "KP_VM_SCRIPT=", "KP_VM_REPORT=", "KP_MESSAGEBOX_LOG=",
                                       "KP_MESSAGEBOX_ANSWERS=", "KP_PROCESS_LOG=", "KP_COMMAND_LINE="};
    std::vector<std::string> env;
    for (char **pp = environ; pp && *pp; ++pp) {
        bool bOwn = false;
        for (const char *pszOwn : kOwn)
            bOwn = bOwn || strncmp(*pp, pszOwn, strlen(pszOwn)) == 0;
        // Inherited values must go, or a launcher started without KP_MESSAGEBOX_ANSWERS would pick
        // up one from the test's own environment.
        if (!bOwn)
            env.push_back(*pp);
    }
    env.insert(env.end(), ours.begin(), ours.end());
    return env;
}

// Starts argv[0] by its path, without a search through PATH, so argv must not be empty. Returns
// the pid, which the caller has to reap, or -1 when the start failed.
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int fdOutput)
{
    std::vector<char *> args;
    // The pointers lead into the caller's strings, which must stay alive and unchanged until
    // posix_spawn has returned.
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative descriptor leaves the child on the test's own output. Otherwise stdout and stderr
    // share one file, so their texts stay in the order written.
    if (fdOutput >= 0) {
        posix_spawn_file_actions_adddup2(&actions, fdOutput, 1);
        posix_spawn_file_actions_adddup2(&actions, fdOutput, 2);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

/* The exit code as the launcher's int: the status byte read back as signed, since the
 * launcher's -1 reaches the host as 255. */
int ExitCodeOf(int status)
{
    // 255 becomes -1 and 3 stays 3; the result lies between -128 and 127.
    if (WIFEXITED(status))
        return static_cast<signed char>(WEXITSTATUS(status));
    // An end by signal lands outside the range of real exit codes: SIGKILL, signal 9, gives 1009.
    return 1000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace

std::vector<std::string> LaunchResult::Calls() const
{
    std::vector<std::string> calls;
    // rfind with position 0 can match at the start alone, which makes it a prefix test. Order and
    // repeated calls are kept.
    for (const KpVmReportLine &line : report)
        if (line.what.rfind("VR_", 0) == 0)
            calls.push_back(line.what);
    return calls;
}

KpVmReportLine LaunchResult::First(const std::string &what) const
{
    // Compares the whole name, not a prefix, and returns a copy that outlives the LaunchResult.
    for (const KpVmReportLine &line : report)
        if (line.what == what)
            return line;
    return KpVmReportLine();
}

void LauncherProcessTest::SetUp()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterized tests contain slashes, which would turn the root into nested folders:
    // "A/B.C/0" becomes "A_B.C_0".
    for (char &c : name)
        if (c == '/')
            c = '_';
    // The process id keeps test processes that run at the same time out of each other's roots.
    m_rootBase = std::string(KP_ITEST_WORK_DIR) + "/" + name + "-" + std::to_string(getpid());
    NewRoot("");
}

void LauncherProcessTest::NewRoot(const std::string &suffix)
{
    std::error_code ec;
    // m_root is still empty when SetUp calls this, so the first call has no earlier root to
    // remove.
    if (!m_root.empty() && !HasFailure())
        fs::remove_all(m_root, ec);
    m_root = m_rootBase + suffix;
    // A root of the same name may be left from an earlier process with the same id.
    // create_directories would accept it with its old contents.
    fs::remove_all(m_root, ec);
    fs::create_directories(m_root + "/Windows");
    ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
}

void LauncherProcessTest::TearDown()
{
    if (HasFailure()) {
        printf("device root kept for inspection: %s\n", m_root.c_str());
        return;
    }
    // With an error_code, a removal that fails neither throws nor turns a passed test into a
    // failed one.
    std::error_code ec;
    fs::remove_all(m_root, ec);
}

std::string LauncherProcessTest::UniqueName(const char *pszBase) const
{
    // The same base gives the same name throughout the process, so a test with two launchers needs
    // two bases.
    return pszBase + std::to_string(getpid());
}

std::string LauncherProcessTest::Host(const std::string &devicePath) const
{
    // The root has no trailing slash, so a device path must begin with its backslash. An empty
    // path gives the root itself.
    std::string host = m_root;
    for (char c : devicePath)
        host += c == '\\' ? '/' : c;
    return host;
}

void LauncherProcessTest::PutVm(const std::string &deviceDir, const char *pszVariant)
{
    // Without a variant the machine comes from the build's Windows folder; variant "X" is taken
    // from ITest/X.
    std::string source = std::string(KP_ITEST_DEVICE_DIR) +
                         (pszVariant ? "/ITest/" + std::string(pszVariant) : std::string("/Windows")) + "/kp180vm.dll";
    std::string target = Host(deviceDir) + "/kp180vm.dll";
    fs::create_directories(Host(deviceDir));
    std::error_code ec;
    // link fails when the target exists. Removing the name, instead of writing over the file, also
    // leaves the build's copy intact when the target was a hard link to it.
    fs::remove(target, ec);
    /* A hard link when the build and the roots share a file system (they normally do). */
    if (link(source.c_str(), target.c_str()) != 0)
        fs::copy_file(source, target);
    ASSERT_TRUE(fs::exists(target)) << source;
}

int LauncherProcessTest::RunTool(const std::vector<std::string> &argv, std::string *pOutput)
{
    // mkstemp puts the real name in place of the X's, so this must be a writable array; the name
    // is used again for reading and unlinking.
    char szOut[] = "/tmp/kp-itest-tool-XXXXXX";
    int fd = mkstemp(szOut);
    if (fd < 0)
        return -1;
    pid_t pid = Spawn(argv, LauncherEnvironment({}), fd);
    // The child has its own duplicates by now, so the parent can close its descriptor.
    close(fd);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    // Read after the child has been reaped, when its output is complete. A file, unlike a pipe,
    // cannot fill up and block the tool while nobody reads.
    if (pOutput)
        *pOutput = ReadHostFile(szOut);
    unlink(szOut);
    // -1 covers both a tool that did not start and one ended by a signal; real exit statuses are 0
    // to 255.
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string LauncherProcessTest::PatchLauncher(const std::string &devicePath, const std::vector<std::string> &args)
{
    std::string target = Host(devicePath);
    fs::create_directories(fs::path(target).parent_path());
    // The source is the built KVExe.exe each time, so patches from an earlier call do not pile up.
    std::vector<std::string> argv = {"/usr/bin/python3", KP_ITEST_PATCH_TOOL,
                                     std::string(KP_ITEST_DEVICE_DIR) + "/Windows/KVExe.exe", target};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    int rc = RunTool(argv, &output);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. The path is returned
    // even when the tool failed.
    EXPECT_EQ(rc, 0) << output;
    return target;
}

void LauncherProcessTest::WriteHostFile(const std::string &hostPath, const std::string &bytes)
{
    fs::create_directories(fs::path(hostPath).parent_path());
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    // The explicit length lets the bytes contain zeros, as the module list does.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << hostPath;
}

std::string LauncherProcessTest::ReadHostFile(const std::string &hostPath)
{
    // A file that does not exist yet reads as an empty string, which lets WaitForReportLine poll
    // before the launcher has written its report.
    std::ifstream in(hostPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void LauncherProcessTest::SetRegString(HKEY hRoot, const std::u16string &key, const std::u16string &name,
                                       const std::u16string &value)
{
    HKEY h = nullptr;
    DWORD dwDisposition = 0;
    ASSERT_EQ(RegCreateKeyExW(hRoot, key.c_str(), 0, nullptr, 0, 0, nullptr, &h, &dwDisposition), 0);
    // The size is in bytes and includes the terminating zero: "ab" takes (2 + 1) * 2 = 6.
    LONG rc = RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    // Closed before the result is checked, since a failing ASSERT leaves the function at once.
    RegCloseKey(h);
    ASSERT_EQ(rc, 0);
}

RunningLauncher LauncherProcessTest::Start(const std::string &hostExe, const LaunchOptions &options)
{
    RunningLauncher r;
    // The running number gives launchers of one test separate files: run1.report, run2.report.
    std::string stem = m_root + "/run" + std::to_string(++m_nStarted);
    r.reportFile = stem + ".report";
    r.boxFile = stem + ".boxes";
    r.processFile = stem + ".processes";
    std::string scriptFile = stem + ".script";
    // The script must be on disk before the child starts; it is written even when empty.
    WriteHostFile(scriptFile, options.script);
    std::vector<std::string> ours = {
        "KP_DEVICE_ROOT=" + m_root,        "KP_VM_SCRIPT=" + scriptFile,     "KP_VM_REPORT=" + r.reportFile,
        "KP_MESSAGEBOX_LOG=" + r.boxFile,  "KP_PROCESS_LOG=" + r.processFile, "KP_COMMAND_LINE=" + options.commandLine,
    };
    // Without answers the variable is left out altogether instead of being set to nothing.
    if (!options.messageBoxAnswers.empty())
        ours.push_back("KP_MESSAGEBOX_ANSWERS=" + options.messageBoxAnswers);
    ours.insert(ours.end(), options.env.begin(), options.env.end());
    r.pid = Spawn({hostExe}, LauncherEnvironment(ours), -1);
    EXPECT_GT(r.pid, 0) << "cannot start " << hostExe << ": " << strerror(errno);
    return r;
}

LaunchResult LauncherProcessTest::Wait(RunningLauncher &running)
{
    LaunchResult result;
    // A launcher that did not start, or was already waited for, gives the default result with exit
    // code -1000. Going on with -1 would make waitpid reap any child.
    if (running.pid <= 0)
        return result;
    auto deadline = std::chrono::steady_clock::now() + kLauncherTimeout;
    int status = running.nStatus;
    // Skipped when WaitForReportLine has already reaped the process; the status then comes from
    // nStatus.
    for (; !running.bEnded;) {
        pid_t done = waitpid(running.pid, &status, WNOHANG);
        if (done == running.pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(running.pid, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait ends and collects the killed child,
            // whose exit code becomes 1009.
            waitpid(running.pid, &status, 0);
            result.bTimedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The system may reuse a reaped pid, so it is forgotten here and a second Wait returns early.
    running.pid = -1;
    EXPECT_FALSE(result.bTimedOut) << "the launcher did not end within a minute";
    result.nExitCode = ExitCodeOf(status);
    result.reportText = ReadHostFile(running.reportFile);
    result.report = KpVmParseReport(result.reportText);
    for (const auto &f : ReadTabLines(running.boxFile)) {
        // Guards the reads up to f[3] below.
        if (f.size() < 4)
            continue;
        LoggedMessageBox box;
        box.nAnswer = atoi(f[0].c_str());
        // The box type is logged in hexadecimal, unlike the decimal numbers of the process log.
        box.uType = static_cast<unsigned>(strtoul(f[1].c_str(), nullptr, 16));
        box.caption = f[2];
        box.text = f[3];
        result.boxes.push_back(box);
    }
    for (const auto &f : ReadTabLines(running.processFile)) {
        if (f.size() < 4)
            continue;
        LoggedProcess p;
        p.dwPid = static_cast<unsigned>(strtoul(f[0].c_str(), nullptr, 10));
        p.dwError = static_cast<unsigned>(strtoul(f[1].c_str(), nullptr, 10));
        p.program = f[2];
        p.commandLine = f[3];
        result.processes.push_back(p);
    }
    return result;
}

std::vector<KpVmReportLine> LauncherProcessTest::ReadReport(const std::string &file)
{
    return KpVmParseReport(ReadHostFile(file));
}

bool LauncherProcessTest::WaitForReportLine(RunningLauncher &running, const std::string &what)
{
    auto deadline = std::chrono::steady_clock::now() + kReportTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Rereads and parses the whole report on each turn, because the launcher is still adding
        // to it.
        if (!KpVmReportLines(ReadReport(running.reportFile), what).empty())
            return true;
        // A child can be reaped once only, so its status is stored in running for the later Wait.
        if (running.pid > 0 && !running.bEnded && waitpid(running.pid, &running.nStatus, WNOHANG) == running.pid) {
            running.bEnded = true;
            ADD_FAILURE() << "the launcher ended with " << ExitCodeOf(running.nStatus) << " before its report had a "
                          << what << " line";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Running out of time adds no test failure by itself; the caller has to check the result.
    return false;
}

std::vector<std::string> U32(int nOffset, long long value)
{
    // Two separate arguments: U32(1614, 1) gives "--u32" and "1614=1".
    return {"--u32", std::to_string(nOffset) + "=" + std::to_string(value)};
}

std::vector<std::string> U64(int nOffset, unsigned long long value)
{
    return {"--u64", std::to_string(nOffset) + "=" + std::to_string(value)};
}

std::vector<std::string> Wide(int nOffset, const std::string &text)
{
    return {"--wide", std::to_string(nOffset) + "=" + text};
}

std::string NoTrailingBackslash(std::string path)
{
    // Removes one backslash at most, so a lone backslash becomes an empty path.
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

namespace {

/* A module list as the desktop tools write it: marker, version 0x5901, u16 1, three records
 * (flags, 1252 name, module number twice, two i32), end flag, then a little of the slot's
 * zero tail that the length does not cover. */
std::vector<uint8_t> SampleModuleList()
{
    std::vector<uint8_t> b;
    // Low byte first: 0x5901 is stored as 01 59.
    auto u16 = [&](unsigned v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    // Shifts the unsigned value, so -1 gives four FF bytes and 2458 gives 9A 09 00 00.
    auto i32 = [&](int v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(static_cast<unsigned>(v) >> (8 * i)));
    };
    auto record = [&](uint8_t flags, const std::string &name, unsigned number, int a, int c) {
        b.push_back(flags);
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
        u16(number);
        u16(number);
        i32(a);
        i32(c);
    };
    // The marker's 14 characters go in without a terminating zero, unlike the names in the
    // records.
    const std::string marker = "***VRL list***";
    b.insert(b.end(), marker.begin(), marker.end());
    u16(0x5901);
    u16(1);
    record(0x27, "kp180vm.dll", 0, -1, -1);
    record(0x05, "kp180obj.dll", 1, 2458, 1);
    // The literal is split because a hex escape takes every hex digit that follows, and would
    // swallow the "e" after \xe9.
    record(0x01, "kp180f\xe9" "e.dll", 7, -1, -1);
    b.push_back(0x80);
    return b;
}

std::vector<uint8_t> Pattern(size_t cb, unsigned seed)
{
    std::vector<uint8_t> b(cb);
    // Without the last term the bytes would repeat every 256, since 131 * 256 is a multiple of
    // 256. With seed 7, byte 0 is 7 and byte 256 is 7 ^ 1 = 6, so a shifted block shows up.
    for (size_t i = 0; i < cb; ++i)
        b[i] = static_cast<uint8_t>((i * 131 + seed) ^ (i >> 8));
    return b;
}

} // namespace

AppFiles LauncherProcessTest::MakeApp(const AppPlan &plan)
{
    AppFiles files;
    files.dirDevice = "\\Program Files\\" + plan.name;
    files.exeDevice = files.dirDevice + "\\" + plan.name + ".exe";
    std::vector<std::string> args = Wide(desc::kProject, plan.name + ".KPP");
    // The source files lie in the device root and disappear with it.
    std::string src = m_root + "/src-" + plan.name;
    if (plan.bModuleList) {
        files.moduleList = SampleModuleList();
        WriteHostFile(src + ".list", std::string(files.moduleList.begin(), files.moduleList.end()));
        args.insert(args.end(), {"--module-list", src + ".list"});
    }
    if (plan.bApp) {
        // Length and seed differ from those of the external blob, so a mix-up of the two cannot
        // compare equal.
        files.app = Pattern(5000, 7);
        WriteHostFile(src + ".app", std::string(files.app.begin(), files.app.end()));
        args.insert(args.end(), {"--app", src + ".app"});
    }
    if (plan.bExternal) {
        files.external = Pattern(13, 99);
        WriteHostFile(src + ".ext", std::string(files.external.begin(), files.external.end()));
        args.insert(args.end(), {"--external", src + ".ext"});
    }
    // The plan's own arguments come after the ones made here.
    args.insert(args.end(), plan.args.begin(), plan.args.end());
    files.exeHost = PatchLauncher(files.exeDevice, args);
    return files;
}
