/*
 * Starting programs: CreateProcessW, GetExitCodeProcess, GetCommandLineW, ExitProcess, and the
 * process log of kpctl.h.
 *
 * The program is a device path ("\Windows\DOCKMATE180.EXE"; ".exe" is added to a name without
 * extension) mapped into the device root.  When it is a host executable (an ELF file or a "#!"
 * script with its execute bit) it is started with posix_spawn: its arguments are the command
 * line split with the Windows rules, and the command line itself, as the device passes it,
 * travels in $KP_COMMAND_LINE so that the child's GetCommandLineW answers it unchanged.  Every
 * call is logged, started or not, so tests can see what a program tried to start.  A started
 * child is waited for by a small reaper thread of its own, which keeps its exit code for
 * WaitForSingleObject and GetExitCodeProcess and leaves no zombie behind.
 */
#include "DevicePath.h"
#include "NamedObjects.h"
#include "ProcessCommandLine.h"
#include "Utf.h"

#include <kpctl.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

extern char **environ;

namespace {

/* What the reaper learns about one child. */
struct ChildState {
    std::mutex mutex;
    std::condition_variable cv;
    bool fExited = false;
    DWORD dwExitCode = STILL_ACTIVE;
};

/* The process handle and the thread handle of a started child both wait for its end. */
class ChildObject : public kp::WaitableObject {
public:
    ChildObject(std::shared_ptr<ChildState> state, pid_t pid) : m_state(std::move(state)), m_pid(pid) {}

    DWORD Wait(DWORD dwMilliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        if (dwMilliseconds == INFINITE) {
            m_state->cv.wait(lock, [this] { return m_state->fExited; });
            return WAIT_OBJECT_0;
        }
        bool fDone = m_state->cv.wait_for(lock, std::chrono::milliseconds(dwMilliseconds),
                                          [this] { return m_state->fExited; });
        return fDone ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    DWORD ExitCode()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->dwExitCode;
    }

    pid_t Pid() const { return m_pid; }

private:
    std::shared_ptr<ChildState> m_state;
    pid_t m_pid;
};

struct LogEntry {
    std::u16string program;
    std::u16string commandLine;
    DWORD dwProcessId;
    DWORD dwError;
};

std::mutex g_mutexProcess;
std::u16string *g_pCommandLine = nullptr; // guarded by g_mutexProcess; null until first asked

/* Every command line ever answered stays allocated: a caller may still hold the pointer that
 * GetCommandLineW gave it when a test sets another one. */
std::vector<std::unique_ptr<std::u16string>> &CommandLines()
{
    static auto *s_pLines = new std::vector<std::unique_ptr<std::u16string>>; // lives to exit
    return *s_pLines;
}

/* Makes text the current command line; the caller holds g_mutexProcess. */
void SetCurrentCommandLine(std::u16string text)
{
    CommandLines().push_back(std::make_unique<std::u16string>(std::move(text)));
    g_pCommandLine = CommandLines().back().get();
}

std::vector<LogEntry> &Log()
{
    static auto *s_pLog = new std::vector<LogEntry>; // lives to exit
    return *s_pLog;
}

std::string Utf8(const std::u16string &text)
{
    std::string out;
    kp::AppendUtf8(text.data(), text.size(), out);
    return out;
}

std::u16string Utf16(const char *psz)
{
    std::u16string out;
    kp::AppendUtf16(reinterpret_cast<const uint8_t *>(psz), strlen(psz), out);
    return out;
}

/* Text for one field of a log line: tab, newline, carriage return and backslash escaped. */
std::string Escaped(const std::u16string &text)
{
    std::string out;
    for (char c : Utf8(text)) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

void Record(const std::u16string &program, const std::u16string &commandLine, DWORD dwPid, DWORD dwError)
{
    std::lock_guard<std::mutex> lock(g_mutexProcess);
    Log().push_back(LogEntry{program, commandLine, dwPid, dwError});
    const char *pszFile = getenv("KP_PROCESS_LOG");
    if (pszFile == nullptr || pszFile[0] == 0)
        return;
    std::string line = std::to_string(dwPid) + "\t" + std::to_string(dwError) + "\t" + Escaped(program) + "\t" +
                       Escaped(commandLine) + "\n";
    int fd = open(pszFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t n = write(fd, line.data(), line.size()); // one write: lines of processes never mix
    (void)n;
    close(fd);
}

/* The default command line: $KP_COMMAND_LINE, else the process's own arguments. */
std::u16string DefaultCommandLine()
{
    const char *pszEnv = getenv("KP_COMMAND_LINE");
    if (pszEnv != nullptr)
        return Utf16(pszEnv);
    std::vector<std::u16string> args;
    FILE *pFile = fopen("/proc/self/cmdline", "re");
    if (pFile == nullptr)
        return std::u16string();
    std::string arg;
    int c;
    bool fFirst = true;
    while ((c = fgetc(pFile)) != EOF) {
        if (c != 0) {
            arg.push_back(static_cast<char>(c));
            continue;
        }
        if (!fFirst)
            args.push_back(Utf16(arg.c_str()));
        fFirst = false;
        arg.clear();
    }
    fclose(pFile);
    return kp::JoinCommandLine(args);
}

/* ELF image or "#!" script, executable by us. */
bool IsHostExecutable(const std::string &host)
{
    if (access(host.c_str(), X_OK) != 0)
        return false;
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    unsigned char magic[4] = {0, 0, 0, 0};
    ssize_t n = read(fd, magic, sizeof magic);
    close(fd);
    if (n >= 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')
        return true;
    return n >= 2 && magic[0] == '#' && magic[1] == '!';
}

/* The device path of the program, with ".exe" added to a name without extension. */
std::u16string ProgramPath(std::u16string program)
{
    size_t slash = program.find_last_of(u"\\/");
    size_t name = slash == std::u16string::npos ? 0 : slash + 1;
    if (program.find(u'.', name) == std::u16string::npos)
        program += u".exe";
    return program;
}

/* Finds the host file; the Win32 code that refuses it otherwise. */
DWORD HostProgram(const std::u16string &program, std::string &host)
{
    DWORD dwError = ERROR_SUCCESS;
    if (program.empty())
        return ERROR_FILE_NOT_FOUND;
    if (!kp::HostPathFromDevice(program.c_str(), host, &dwError))
        return dwError;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0)
        return ERROR_FILE_NOT_FOUND;
    if (S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    if (!S_ISREG(st.st_mode) || !IsHostExecutable(host))
        return ERROR_BAD_EXE_FORMAT;
    return ERROR_SUCCESS;
}

/* The child's environment: ours, with its command line and our device root. */
bool BuildEnvironment(const std::u16string &commandLine, std::vector<std::string> &storage, std::vector<char *> &env)
{
    for (char **pp = environ; pp != nullptr && *pp != nullptr; ++pp) {
        if (strncmp(*pp, "KP_COMMAND_LINE=", 16) != 0 && strncmp(*pp, "KP_DEVICE_ROOT=", 15) != 0)
            storage.emplace_back(*pp);
    }
    storage.push_back("KP_COMMAND_LINE=" + Utf8(commandLine));
    storage.push_back("KP_DEVICE_ROOT=" + kp::DeviceRootDir());
    for (std::string &entry : storage)
        env.push_back(&entry[0]);
    env.push_back(nullptr);
    return true;
}

DWORD Spawn(const std::string &host, const std::u16string &commandLine, pid_t &pid)
{
    std::vector<std::string> argStorage{host};
    for (const std::u16string &arg : kp::SplitCommandLine(commandLine))
        argStorage.push_back(Utf8(arg));
    std::vector<char *> argv;
    for (std::string &arg : argStorage)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envStorage;
    std::vector<char *> env;
    BuildEnvironment(commandLine, envStorage, env);
    int nError = posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), env.data());
    if (nError == 0)
        return ERROR_SUCCESS;
    return nError == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : nError == ENOEXEC ? ERROR_BAD_EXE_FORMAT : ERROR_ACCESS_DENIED;
}

void Reap(pid_t pid, std::shared_ptr<ChildState> state)
{
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    DWORD dwCode = 0;
    if (got == pid && WIFEXITED(status))
        dwCode = static_cast<DWORD>(WEXITSTATUS(status));
    else if (got == pid && WIFSIGNALED(status))
        dwCode = 128 + static_cast<DWORD>(WTERMSIG(status)); // as a shell reports it
    std::lock_guard<std::mutex> lock(state->mutex);
    state->dwExitCode = dwCode;
    state->fExited = true;
    state->cv.notify_all();
}

BOOL Launch(LPCWSTR pszApplicationName, LPWSTR pszCommandLine, LPPROCESS_INFORMATION ppi)
{
    std::u16string commandLine = pszCommandLine != nullptr ? std::u16string(pszCommandLine) : std::u16string();
    std::u16string program;
    if (pszApplicationName != nullptr && pszApplicationName[0] != 0)
        program = pszApplicationName;
    else
        program = kp::TakeProgramWord(commandLine, &commandLine);
    if (program.empty()) {
        Record(program, commandLine, 0, ERROR_INVALID_PARAMETER);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    program = ProgramPath(program);
    std::string host;
    DWORD dwError = HostProgram(program, host);
    pid_t pid = 0;
    if (dwError == ERROR_SUCCESS)
        dwError = Spawn(host, commandLine, pid);
    Record(program, commandLine, static_cast<DWORD>(pid), dwError);
    if (dwError != ERROR_SUCCESS) {
        SetLastError(dwError);
        return FALSE;
    }
    auto state = std::make_shared<ChildState>();
    std::thread(Reap, pid, state).detach();
    HANDLE hProcess = kp::AddHandle(std::make_shared<ChildObject>(state, pid));
    HANDLE hThread = kp::AddHandle(std::make_shared<ChildObject>(state, pid));
    if (ppi != nullptr) {
        ppi->hProcess = hProcess;
        ppi->hThread = hThread;
        ppi->dwProcessId = static_cast<DWORD>(pid);
        ppi->dwThreadId = static_cast<DWORD>(pid); // a process's first thread has the process's id
    } else {
        CloseHandle(hProcess);
        CloseHandle(hThread);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

/* kpctl's convention for text out: the length written, or the size needed when short. */
size_t CopyText(const std::u16string &text, LPWSTR pszBuffer, size_t cchBuffer)
{
    if (pszBuffer == nullptr || text.size() + 1 > cchBuffer)
        return text.size() + 1;
    memcpy(pszBuffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return text.size();
}

} // namespace

extern "C" BOOL CreateProcessW(LPCWSTR pszApplicationName, LPWSTR pszCommandLine, LPSECURITY_ATTRIBUTES,
                               LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                               LPPROCESS_INFORMATION ppi)
{
    try {
        return Launch(pszApplicationName, pszCommandLine, ppi);
    } catch (const std::exception &) { // allocation, or no thread for the reaper
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

extern "C" BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD pdwExitCode)
{
    auto waitable = kp::LookupAs<kp::WaitableObject>(hProcess, kp::kHandleWaitable);
    auto *pChild = dynamic_cast<ChildObject *>(waitable.get());
    if (pChild == nullptr || pdwExitCode == nullptr) {
        SetLastError(pChild == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pdwExitCode = pChild->ExitCode();
    return TRUE;
}

extern "C" LPWSTR GetCommandLineW(void)
{
    std::lock_guard<std::mutex> lock(g_mutexProcess);
    if (g_pCommandLine == nullptr) {
        try {
            SetCurrentCommandLine(DefaultCommandLine());
        } catch (const std::bad_alloc &) {
            static char16_t s_szEmpty[1] = {0};
            return s_szEmpty;
        }
    }
    return &(*g_pCommandLine)[0];
}

extern "C" void ExitProcess(UINT uExitCode)
{
    fflush(nullptr);
    exit(static_cast<int>(uExitCode));
}

extern "C" BOOL KpCtl_SetCommandLine(LPCWSTR pszCommandLine)
{
    try {
        std::u16string text = pszCommandLine != nullptr ? std::u16string(pszCommandLine) : DefaultCommandLine();
        std::lock_guard<std::mutex> lock(g_mutexProcess);
        SetCurrentCommandLine(std::move(text));
        return TRUE;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

extern "C" size_t KpCtl_GetProcessCount(void)
{
    std::lock_guard<std::mutex> lock(g_mutexProcess);
    return Log().size();
}

extern "C" BOOL KpCtl_GetProcess(size_t i, LPWSTR pszProgram, size_t cchProgram, LPWSTR pszCommandLine,
                                 size_t cchCommandLine, DWORD *pdwProcessId, DWORD *pdwError)
{
    std::lock_guard<std::mutex> lock(g_mutexProcess);
    if (i >= Log().size())
        return FALSE;
    const LogEntry &entry = Log()[i];
    if (pszProgram != nullptr)
        CopyText(entry.program, pszProgram, cchProgram);
    if (pszCommandLine != nullptr)
        CopyText(entry.commandLine, pszCommandLine, cchCommandLine);
    if (pdwProcessId != nullptr)
        *pdwProcessId = entry.dwProcessId;
    if (pdwError != nullptr)
        *pdwError = entry.dwError;
    return TRUE;
}

extern "C" void KpCtl_ClearProcesses(void)
{
    std::lock_guard<std::mutex> lock(g_mutexProcess);
    Log().clear();
}
