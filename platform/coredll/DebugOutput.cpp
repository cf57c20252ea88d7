/*
 * OutputDebugStringW, headless: there is no debugger to show the text, so it is kept in an
 * in-process log that tests read and clear through kpctl.h and, when $KP_DEBUG_LOG names a host
 * file, appended to that file as UTF-8 as it stands, for tests that watch another process.
 * The in-process log keeps only the latest texts of a long-running process: past its limit,
 * its older half goes.
 */
#include "Utf.h"

#include <kpctl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr size_t kLogLimit = size_t(1) << 20; // characters

struct DebugLog {
    std::mutex mutex;
    std::u16string text;
};

DebugLog &TheLog()
{
    static auto *s_pLog = new DebugLog; // lives to exit
    return *s_pLog;
}

void AppendToLogFile(const char16_t *psz, size_t n)
{
    const char *pszFile = getenv("KP_DEBUG_LOG");
    if (pszFile == nullptr || pszFile[0] == 0)
        return;
    std::string utf8;
    kp::AppendUtf8(psz, n, utf8);
    int fd = open(pszFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t nWritten = write(fd, utf8.data(), utf8.size());
    (void)nWritten;
    close(fd);
}

} // namespace

extern "C" void OutputDebugStringW(LPCWSTR pszText)
{
    if (pszText == nullptr)
        return;
    try {
        const size_t n = kp::Utf16Length(pszText);
        DebugLog &log = TheLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        log.text.append(pszText, n);
        if (log.text.size() > kLogLimit)
            log.text.erase(0, log.text.size() - kLogLimit / 2);
        AppendToLogFile(pszText, n);
    } catch (...) {
        // No memory for the log: the text is lost, as it would be without a debugger.
    }
}

extern "C" size_t KpCtl_GetDebugLog(LPWSTR pszBuffer, size_t cchBuffer)
{
    DebugLog &log = TheLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    if (pszBuffer == nullptr || log.text.size() + 1 > cchBuffer)
        return log.text.size() + 1;
    memcpy(pszBuffer, log.text.c_str(), (log.text.size() + 1) * sizeof(char16_t));
    return log.text.size();
}

extern "C" void KpCtl_ClearDebugLog(void)
{
    DebugLog &log = TheLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.text.clear();
}
