/*
 * The machine's launcher entries (VR_*): what an application launcher calls to hand over one
 * application and run it.
 *
 * The stand-in keeps a copy of every argument in the launch report, refuses a module list
 * that does not hold together, answers its object factory for VR_SetParam(1007, 0), and runs
 * "the application" by putting up its "KV7Wnd" window and holding it until the test lets the
 * run end; the run's answer and exit code come from the launch script.  No entry lets an
 * exception out: a report that cannot grow (out of memory) makes the entry answer 0.
 */
#include "LaunchState.h"
#include "LibShop.h"
#include "ModuleList.h"
#include "RunWindow.h"

#include <ctime>

namespace {

/* Blocks above this size are refused unread: no launcher slot comes near it, and copying an
 * absurd size into the report would only exhaust memory. */
constexpr DWORD kMaxBlockBytes = 16u << 20;

/* How much of the application library VR_DonneKVL_W reads back from the program file, to show
 * in the report that the offset points at the library. */
constexpr DWORD kPeekBytes = 64;

CXLaunchState &State()
{
    return CXLaunchState::Instance();
}

unsigned long long MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long long>(ts.tv_sec) * 1000000000ull + static_cast<unsigned long long>(ts.tv_nsec);
}

/* A block as the launcher passes it: its size and a copy of its bytes ("null" for no block).
 * Answers false when the block cannot be read (bytes missing or size beyond the limit). */
bool bRecordBlock(CXReportLine &line, const char *pszKey, const STVmByteBlock *pBlock)
{
    if (!pBlock) {
        line.Word(pszKey, "null");
        return true;
    }
    line.Unsigned("size", pBlock->cbBytes);
    if (pBlock->cbBytes > kMaxBlockBytes) {
        line.Word(pszKey, "too-large");
        return false;
    }
    if (!pBlock->pBytes && pBlock->cbBytes > 0) {
        line.Word(pszKey, "null");
        return false;
    }
    line.Bytes(pszKey, pBlock->pBytes ? pBlock->pBytes : reinterpret_cast<const BYTE *>(""), pBlock->cbBytes);
    return true;
}

/* The accepted list's records, one line each, after the call's own line. */
void AddWithModules(const CXReportLine &callLine, const STVmModuleList &list)
{
    std::vector<CXReportLine> lines{callLine};
    for (size_t i = 0; i < list.records.size(); ++i) {
        const STVmModuleRecord &r = list.records[i];
        CXReportLine line("module");
        line.Unsigned("index", i).HexNumber("flags", r.bFlags).Text1252("name", r.strName);
        line.Unsigned("number", r.wNumber).Unsigned("second", r.wSecondNumber);
        for (int k = 0; k < r.nExtra; ++k)
            line.Number(k == 0 ? "extra1" : "extra2", r.anExtra[k]);
        lines.push_back(line);
    }
    State().m_report.Add(lines);
}

/* Reads up to kPeekBytes of the program file at the offset; false when it cannot. */
bool bPeekProgram(LPCWSTR pszPath, ULONGLONG qwOffset, BYTE *pb, DWORD *pcb)
{
    *pcb = 0;
    if (!pszPath || !*pszPath || qwOffset > 0x7FFFFFFFFFFFFFFFull)
        return false;
    HANDLE h = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LONG lHigh = static_cast<LONG>(qwOffset >> 32);
    DWORD dwLow = SetFilePointer(h, static_cast<LONG>(qwOffset & 0xFFFFFFFFu), &lHigh, FILE_BEGIN);
    bool ok = !(dwLow == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
    ok = ok && ReadFile(h, pb, kPeekBytes, pcb, nullptr);
    CloseHandle(h);
    return ok;
}

/* Both run entries: record, fire the callback when the script says so, show the window,
 * hold, and answer as scripted. */
BOOL RunApplication(CXReportLine &entryLine, LPCWSTR pszProject, INT *pnExitCode)
{
    CXLaunchState &state = State();
    STVmLaunchScript script = state.Script();
    entryLine.Word("exit_code_out", pnExitCode ? "given" : "null");
    state.m_report.Add(entryLine);
    if (script.nInitDone == VMINITDONE_AT_RUN)
        state.bFireInitDone(script.dwInitDoneFlag, "run");

    CXRunWindow window;
    HWND hwnd = window.Open(script.nWindow, pszProject);
    if (script.nWindow != VMWINDOW_NONE) {
        CXReportLine line("window");
        line.Utf8("class", "KV7Wnd").HexNumber("hwnd", reinterpret_cast<UINT_PTR>(hwnd));
        line.Number("visible", hwnd && IsWindowVisible(hwnd) ? 1 : 0);
        if (!hwnd)
            line.Unsigned("error", window.ErrorCode());
        state.m_report.Add(line);
    }
    state.SetRun(VMRUN_RUNNING, hwnd);
    const char *pszHold = pszHoldRun(script, state.Released());
    window.Close();

    if (script.bRunAnswer && pnExitCode)
        *pnExitCode = script.nExitCode;
    CXReportLine endLine("run-end");
    endLine.Word("hold", pszHold).Number("answer", script.bRunAnswer ? 1 : 0);
    if (script.bRunAnswer)
        endLine.Number("exit_code", script.nExitCode);
    state.m_report.Add(endLine);
    state.SetRun(VMRUN_ENDED, nullptr);
    return script.bRunAnswer ? TRUE : FALSE;
}

/* Entries the launcher binds but never calls: their arguments are the machine's own business,
 * so the stand-in only notes that one was called. */
INT_PTR RecordUncalled(const char *pszEntry)
{
    try {
        State().m_report.Add(CXReportLine(pszEntry));
    } catch (...) {
    }
    return 0;
}

} // namespace

KP_EXPORT BOOL VR_Run_Res_W(DWORD dwMode, LPCWSTR pszProject, LPCWSTR pszCommandLine, INT *pnExitCode)
{
    try {
        unsigned long long ns = MonotonicNs();
        CXReportLine line("VR_Run_Res_W");
        line.Unsigned("mode", dwMode).Text("project", pszProject).Text("command", pszCommandLine);
        line.Unsigned("monotonic_ns", ns);
        return RunApplication(line, pszProject, pnExitCode);
    } catch (...) {
        return FALSE;
    }
}

KP_EXPORT BOOL VR_Run_Res_Cmd_W(DWORD dwMode, LPCWSTR pszProject, const STVmRunCommand *pRun, INT *pnExitCode)
{
    try {
        unsigned long long ns = MonotonicNs();
        CXReportLine line("VR_Run_Res_Cmd_W");
        line.Unsigned("mode", dwMode).Text("project", pszProject);
        if (pRun) {
            line.Text("command", pRun->pszCommandLine).Number("minus_one", pRun->nMinusOne);
            line.Unsigned("zero", pRun->dwZero);
        } else {
            line.Word("run", "null");
        }
        line.Unsigned("monotonic_ns", ns);
        return RunApplication(line, pszProject, pnExitCode);
    } catch (...) {
        return FALSE;
    }
}

KP_EXPORT BOOL VR_ListeDLL_W(const STVmByteBlock *pModuleList, LPCWSTR pszVmDirectory)
{
    try {
        STVmLaunchScript script = State().Script();
        CXReportLine line("VR_ListeDLL_W");
        bool bReadable = bRecordBlock(line, "list", pModuleList);
        line.Text("dir", pszVmDirectory);
        STVmModuleList list;
        const char *pszReason = nullptr;
        if (!bReadable)
            pszReason = "block cannot be read";
        else if (pModuleList && pModuleList->cbBytes > 0)
            pszReason = pszReadModuleList(pModuleList->pBytes, pModuleList->cbBytes, &list);
        if (!pszReason && script.bRefuseModuleList)
            pszReason = "refused by the script";
        if (pszReason) {
            line.Number("answer", 0).Utf8("reason", pszReason);
            State().m_report.Add(line);
            return FALSE;
        }
        if (pModuleList && pModuleList->cbBytes > 0)
            line.HexNumber("version", list.wVersion).Unsigned("modules", list.records.size());
        line.Number("answer", 1);
        AddWithModules(line, list);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

KP_EXPORT BOOL VR_ListeKVL_W(const STVmByteBlock *pExternalLibraries, LPCWSTR pszVmDirectory)
{
    try {
        STVmLaunchScript script = State().Script();
        CXReportLine line("VR_ListeKVL_W");
        bool bReadable = bRecordBlock(line, "blob", pExternalLibraries);
        line.Text("dir", pszVmDirectory);
        BOOL bAnswer = bReadable && !script.bRefuseExternal;
        line.Number("answer", bAnswer);
        State().m_report.Add(line);
        return bAnswer;
    } catch (...) {
        return FALSE;
    }
}

KP_EXPORT BOOL VR_DonneKVL_W(LPCWSTR pszProgramPath, ULONGLONG qwLibraryOffset)
{
    try {
        STVmLaunchScript script = State().Script();
        CXReportLine line("VR_DonneKVL_W");
        line.Text("path", pszProgramPath).Unsigned("offset", qwLibraryOffset);
        BYTE ab[kPeekBytes];
        DWORD cb = 0;
        if (bPeekProgram(pszProgramPath, qwLibraryOffset, ab, &cb))
            line.Bytes("peek", ab, cb);
        else
            line.Word("peek", "unreadable");
        BOOL bAnswer = !script.bRefuseProgram;
        line.Number("answer", bAnswer);
        State().m_report.Add(line);
        return bAnswer;
    } catch (...) {
        return FALSE;
    }
}

KP_EXPORT INT_PTR VR_DonneREP_W(LPCWSTR pszFilePaths)
{
    try {
        State().m_report.Add(CXReportLine("VR_DonneREP_W").Text("paths", pszFilePaths));
        return 1;
    } catch (...) {
        return 0;
    }
}

KP_EXPORT void VR_DonneFinInit(PFN_VM_INIT_DONE pfnCallback, void *pApplication)
{
    try {
        CXLaunchState &state = State();
        CXReportLine line("VR_DonneFinInit");
        line.Word("callback", pfnCallback ? "given" : "null").Word("object", pApplication ? "given" : "null");
        state.m_report.Add(line);
        state.SetInitDone(pfnCallback, pApplication);
        STVmLaunchScript script = state.Script();
        if (script.nInitDone == VMINITDONE_AT_DECLARE)
            state.bFireInitDone(script.dwInitDoneFlag, "declare");
    } catch (...) {
    }
}

KP_EXPORT INT_PTR VR_SetParam(DWORD dwCode, DWORD dwValue)
{
    try {
        CXReportLine line("VR_SetParam");
        line.Unsigned("code", dwCode).Unsigned("value", dwValue);
        INT_PTR answer = 0;
        if (dwCode == VMPARAM_OBJECT_FACTORY && dwValue == 0) {
            answer = reinterpret_cast<INT_PTR>(static_cast<IXLibShop *>(&CXVmLibShop::Instance()));
            line.Word("answer", "factory");
        } else {
            line.Number("answer", 0);
        }
        State().m_report.Add(line);
        return answer;
    } catch (...) {
        return 0;
    }
}

KP_EXPORT INT_PTR VR_Run_Service_W()
{
    return RecordUncalled("VR_Run_Service_W");
}

KP_EXPORT INT_PTR VR_Run_Service_Cmd_W()
{
    return RecordUncalled("VR_Run_Service_Cmd_W");
}

KP_EXPORT INT_PTR VR_Term_Service()
{
    return RecordUncalled("VR_Term_Service");
}

KP_EXPORT INT_PTR VR_TestEx_W()
{
    return RecordUncalled("VR_TestEx_W");
}

KP_EXPORT INT_PTR VR_CheminDLL_W()
{
    return RecordUncalled("VR_CheminDLL_W");
}

KP_EXPORT INT_PTR VR_DonneQRM_W()
{
    return RecordUncalled("VR_DonneQRM_W");
}

KP_EXPORT INT_PTR VR_InitGoRequete()
{
    return RecordUncalled("VR_InitGoRequete");
}
