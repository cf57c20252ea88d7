/*
 * Launch script files (see LaunchScript.h).  One statement a line:
 *
 *   run_answer <0|1>                what VR_Run_Res_W / VR_Run_Res_Cmd_W answer
 *   exit_code <integer>             the exit code they store
 *   refuse_module_list <0|1>        VR_ListeDLL_W refuses whatever it is given
 *   refuse_external <0|1>           VR_ListeKVL_W answers 0
 *   refuse_program <0|1>            VR_DonneKVL_W answers 0
 *   init_done <run|declare|never>   when the end-of-initialisation callback fires
 *   init_done_flag <integer>        the flag it receives
 *   window <visible|hidden|none>    the "KV7Wnd" window of the run
 *   hold <0|1>                      the run holds until released (in-process only)
 *   hold_until <host path>          the run holds until that file exists (rest of the line)
 *   hold_timeout_ms <integer>       a hold ends by itself after this long
 *
 * The file is small and written by tests, so it is read whole; anything unexpected is an
 * error with its line number rather than a guess.
 */
#include "LaunchScript.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kDefaultHoldTimeoutMs = 60000;
constexpr size_t kMaxScriptBytes = 65536;

bool bReadFile(const char *pszPath, std::string *pText)
{
    FILE *pf = fopen(pszPath, "rb");
    if (!pf)
        return false;
    char buf[4096];
    size_t cb = 0;
    bool ok = true;
    while ((cb = fread(buf, 1, sizeof buf, pf)) > 0) {
        pText->append(buf, cb);
        if (pText->size() > kMaxScriptBytes) {
            ok = false;
            break;
        }
    }
    if (ferror(pf))
        ok = false;
    fclose(pf);
    return ok;
}

std::string strTrim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

/* integer := [ '-' ] digit { digit } ; within 32 bits */
bool bParseInt(const std::string &text, long long lMin, long long lMax, long long *pValue)
{
    if (text.empty())
        return false;
    errno = 0;
    char *pEnd = nullptr;
    long long v = strtoll(text.c_str(), &pEnd, 10);
    if (errno != 0 || *pEnd != '\0' || v < lMin || v > lMax)
        return false;
    *pValue = v;
    return true;
}

bool bParseBool(const std::string &text, BOOL *pValue)
{
    long long v = 0;
    if (!bParseInt(text, 0, 1, &v))
        return false;
    *pValue = v ? TRUE : FALSE;
    return true;
}

/* One statement; answers the reason of a fault or null. */
const char *pszApply(const std::string &key, const std::string &value, STVmLaunchScript *p)
{
    long long v = 0;
    if (key == "run_answer")
        return bParseBool(value, &p->bRunAnswer) ? nullptr : "expected 0 or 1";
    if (key == "exit_code") {
        if (!bParseInt(value, INT_MIN, INT_MAX, &v))
            return "expected a 32-bit integer";
        p->nExitCode = static_cast<INT>(v);
        return nullptr;
    }
    if (key == "refuse_module_list")
        return bParseBool(value, &p->bRefuseModuleList) ? nullptr : "expected 0 or 1";
    if (key == "refuse_external")
        return bParseBool(value, &p->bRefuseExternal) ? nullptr : "expected 0 or 1";
    if (key == "refuse_program")
        return bParseBool(value, &p->bRefuseProgram) ? nullptr : "expected 0 or 1";
    if (key == "init_done") {
        if (value == "run")
            p->nInitDone = VMINITDONE_AT_RUN;
        else if (value == "declare")
            p->nInitDone = VMINITDONE_AT_DECLARE;
        else if (value == "never")
            p->nInitDone = VMINITDONE_NEVER;
        else
            return "expected run, declare or never";
        return nullptr;
    }
    if (key == "init_done_flag") {
        if (!bParseInt(value, 0, UINT_MAX, &v))
            return "expected an unsigned 32-bit integer";
        p->dwInitDoneFlag = static_cast<DWORD>(v);
        return nullptr;
    }
    if (key == "window") {
        if (value == "visible")
            p->nWindow = VMWINDOW_VISIBLE;
        else if (value == "hidden")
            p->nWindow = VMWINDOW_HIDDEN;
        else if (value == "none")
            p->nWindow = VMWINDOW_NONE;
        else
            return "expected visible, hidden or none";
        return nullptr;
    }
    if (key == "hold")
        return bParseBool(value, &p->bHold) ? nullptr : "expected 0 or 1";
    if (key == "hold_until") {
        if (value.empty() || value.size() >= sizeof p->szHoldFile)
            return "expected a host path shorter than 1024 bytes";
        memcpy(p->szHoldFile, value.c_str(), value.size() + 1);
        return nullptr;
    }
    if (key == "hold_timeout_ms") {
        if (!bParseInt(value, 0, UINT_MAX, &v))
            return "expected an unsigned 32-bit integer";
        p->dwHoldTimeoutMs = static_cast<DWORD>(v);
        return nullptr;
    }
    return "unknown key";
}

} // namespace

STVmLaunchScript stDefaultLaunchScript()
{
    STVmLaunchScript s{};
    s.bRunAnswer = TRUE;
    s.nInitDone = VMINITDONE_AT_RUN;
    s.nWindow = VMWINDOW_VISIBLE;
    s.dwHoldTimeoutMs = kDefaultHoldTimeoutMs;
    return s;
}

/* script    := { line '\n' }
 * line      := [ key blank value ] [ '#' comment ]     (a '#' inside hold_until's path counts) */
bool bReadLaunchScript(const char *pszHostPath, STVmLaunchScript *pScript, std::string *pstrError)
{
    *pScript = stDefaultLaunchScript();
    std::string text;
    if (!pszHostPath || !bReadFile(pszHostPath, &text)) {
        *pstrError = "cannot read the script file (missing, unreadable or above 64 KiB)";
        return false;
    }
    STVmLaunchScript script = stDefaultLaunchScript();
    size_t start = 0;
    int nLine = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++nLine;
        std::string key = strTrim(line.substr(0, line.find_first_of(" \t")));
        if (key.empty() || key[0] == '#')
            continue;
        size_t valueStart = line.find_first_of(" \t");
        std::string value = valueStart == std::string::npos ? std::string() : line.substr(valueStart);
        if (key != "hold_until")
            value = value.substr(0, value.find('#'));
        value = strTrim(value);
        if (const char *pszReason = pszApply(key, value, &script)) {
            *pstrError = "line " + std::to_string(nLine) + ": " + key + ": " + pszReason;
            return false;
        }
    }
    *pScript = script;
    return true;
}
