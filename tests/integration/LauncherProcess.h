/*
 * The world of one launcher integration test: a device root of its own, patched copies of the
 * launcher in it, the stand-in machine (or one of its incomplete variants) where the test puts
 * it, and launchers started as separate processes with the machine's script, report and the
 * device's message-box and process logs as host files.
 *
 * Every test runs in its own process (ctest starts each one alone), so the device root is set
 * once for the test process too: registry values written here and the window table read here
 * are the launcher's.  Named objects are per user, not per device root: tests that run at the
 * same time keep apart by naming their launchers after the test process.
 */
#ifndef KP_TESTS_INTEGRATION_LAUNCHERPROCESS_H
#define KP_TESTS_INTEGRATION_LAUNCHERPROCESS_H

#include "kpctl.h"
#include "kpvmreport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

/* One line of the device's message-box log. */
struct LoggedMessageBox {
    int nAnswer = 0;
    unsigned uType = 0;
    std::string caption;
    std::string text;
};

/* One line of the device's process log (CreateProcessW calls). */
struct LoggedProcess {
    unsigned dwPid = 0;
    unsigned dwError = 0;
    std::string program;
    std::string commandLine;
};

/* How a launcher is started. */
struct LaunchOptions {
    std::string script;          /* the machine's script text ("" = the defaults) */
    std::string commandLine;     /* the launcher's device command line */
    std::string messageBoxAnswers; /* "6,7": answers of the boxes it shows */
    std::vector<std::string> env;  /* further "NAME=value" variables */
};

struct LaunchResult {
    int nExitCode = -1000; /* the process's exit code as the launcher returned it (-1, not 255) */
    bool bTimedOut = false;
    std::string reportText;
    std::vector<KpVmReportLine> report;
    std::vector<LoggedMessageBox> boxes;
    std::vector<LoggedProcess> processes;

    /* The VR_ calls of the report, in order (names only). */
    std::vector<std::string> Calls() const;
    /* The first line of a kind, or an empty line. */
    KpVmReportLine First(const std::string &what) const;
};

/* A launcher started and not yet waited for. */
struct RunningLauncher {
    pid_t pid = -1;
    bool bEnded = false; /* already reaped, with nStatus */
    int nStatus = 0;
    std::string reportFile;
    std::string boxFile;
    std::string processFile;
};

/* An application made from the launcher: its patched copy and the data put into it. */
struct AppPlan {
    AppPlan(std::string name_ = std::string(), bool bModuleList_ = true, bool bApp_ = true, bool bExternal_ = true,
            std::vector<std::string> args_ = {})
        : name(std::move(name_)), bModuleList(bModuleList_), bApp(bApp_), bExternal(bExternal_), args(std::move(args_))
    {
    }

    std::string name;              /* file name without ".exe"; also names its folder */
    bool bModuleList;              /* a module list of three records (else the launcher's own) */
    bool bApp;                     /* an appended application library */
    bool bExternal;                /* an appended external-library blob */
    std::vector<std::string> args; /* further patch arguments */
};

struct AppFiles {
    std::string dirDevice; /* "\Program Files\<name>" */
    std::string exeDevice; /* "\Program Files\<name>\<name>.exe" */
    std::string exeHost;
    std::vector<uint8_t> moduleList;
    std::vector<uint8_t> app;
    std::vector<uint8_t> external;
};

class LauncherProcessTest : public ::testing::Test {
protected:
    /* Patches an application; its project name is "<name>.KPP". */
    AppFiles MakeApp(const AppPlan &plan);

    void SetUp() override;
    void TearDown() override;

    /* A name unique to this test process ("Appli12345"), for launchers and named objects. */
    std::string UniqueName(const char *pszBase = "Appli") const;

    /* The host path of a device path ("\Program Files\X" -> <root>/Program Files/X). */
    std::string Host(const std::string &devicePath) const;

    /* Puts the stand-in machine (or the variant under \ITest\<variant>) into a device folder. */
    void PutVm(const std::string &deviceDir, const char *pszVariant = nullptr);

    /* Patches the built launcher into a device path with kppatch.py arguments; fails the test
     * when the tool fails.  Answers the host path. */
    std::string PatchLauncher(const std::string &devicePath, const std::vector<std::string> &args);

    /* Runs a host tool; answers its exit status and its combined output. */
    static int RunTool(const std::vector<std::string> &argv, std::string *pOutput);

    /* Writes a host file (folders created). */
    static void WriteHostFile(const std::string &hostPath, const std::string &bytes);
    static std::string ReadHostFile(const std::string &hostPath);

    /* Registry values of the device, written through the device's own registry. */
    static void SetRegString(HKEY hRoot, const std::u16string &key, const std::u16string &name,
                             const std::u16string &value);

    RunningLauncher Start(const std::string &hostExe, const LaunchOptions &options = LaunchOptions());
    /* Waits for the launcher's end (killing it after a minute) and gathers its logs. */
    LaunchResult Wait(RunningLauncher &running);
    LaunchResult Run(const std::string &hostExe, const LaunchOptions &options = LaunchOptions())
    {
        RunningLauncher r = Start(hostExe, options);
        return Wait(r);
    }

    /* Waits until the running launcher's report has a line of that kind; false when the
     * launcher ended first or after thirty seconds. */
    bool WaitForReportLine(RunningLauncher &running, const std::string &what);

    static std::vector<KpVmReportLine> ReadReport(const std::string &file);

    /* Starts over on a fresh, empty device root (the previous one is removed unless the test
     * has failed); for tests that run a table of cases. */
    void NewRoot(const std::string &suffix);

    std::string m_rootBase;
    std::string m_root;
    int m_nStarted = 0;
};

/* The texts the launcher shows, as the message-box log writes them (UTF-8). */
extern const char kMsgVmNotFound[];
extern const char kMsgVmInitFailed[];
extern const char kMsgInvalidProgramStart[];
extern const char kMsgSingleInstance[];

/* MB_ICONHAND, the launcher's message icon. */
constexpr unsigned kStopIcon = 0x10;

#endif /* KP_TESTS_INTEGRATION_LAUNCHERPROCESS_H */

/* Offsets of the program description's fields that the tests set (INFOEXE/124). */
namespace desc {
constexpr int kProgramPath = 1052;
constexpr int kAppOffset = 1574;
constexpr int kSkipFrameworkDir = 1594;
constexpr int kModuleListSize = 1602;
constexpr int kExternalSize = 1606;
constexpr int kSeveralInstances = 1614;
constexpr int kProject = 1618;
constexpr int kSplashOffset = 2140;
constexpr int kSplashSize = 2148;
constexpr int kUseFrameworkDir = 2168;
constexpr int kNeededVersion = 2172;
constexpr int kSetParam1028 = 4280;
} // namespace desc

/* "--u32" "OFF=VALUE" and friends, for PatchLauncher. */
std::vector<std::string> U32(int nOffset, long long value);
std::vector<std::string> U64(int nOffset, unsigned long long value);
std::vector<std::string> Wide(int nOffset, const std::string &text);

/* The same path without one trailing backslash (the launcher keeps directories with one). */
std::string NoTrailingBackslash(std::string path);
