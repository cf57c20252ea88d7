/*
 * CeRunAppAtEvent: the device's table of programs started by a platform event (wake-up, serial
 * connection, end of a desktop synchronisation), and the kpctl.h entries that read and clear
 * it for tests.
 *
 * The device keeps the table across reboots, so here it is a file beside the registry,
 * $ROOT/Windows/runatevent.txt, one registration a line ("<event><TAB><program>", UTF-8), read
 * and rewritten whole under an flock and replaced through a temporary file and a rename, as the
 * registry is, so that another process never reads half a table; a temporary copy a killed
 * writer left goes at the next write.  Program paths are compared
 * without case, as the device compares file names.  A line that does not parse is dropped when
 * the table is next written: the table is the platform's own file, not outside input.
 */
#include "DevicePath.h"
#include "Utf.h"

#include <kpctl.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using Registration = std::pair<long, std::u16string>;

std::mutex g_mutexTable;

/* The host path of the table (and of its lock file with ".lock"); "" without a device root. */
std::string TablePath()
{
    std::string dir;
    DWORD dwError = 0;
    if (!kp::HostPathFromDevice(u"\\Windows", dir, &dwError))
        return std::string();
    mkdir(dir.c_str(), 0755);
    return dir + "/runatevent.txt";
}

/* The flock held for one operation on the table. */
class TableLock {
public:
    explicit TableLock(const std::string &path)
    {
        if (path.empty())
            return;
        m_fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (m_fd >= 0) {
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~TableLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;

private:
    int m_fd = -1;
};

std::vector<Registration> ReadTable(const std::string &path)
{
    std::vector<Registration> table;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return table;
    std::string text;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            continue;
        char *pEnd = nullptr;
        const long lEvent = strtol(line.c_str(), &pEnd, 10);
        std::u16string program;
        if (pEnd != line.c_str() + tab ||
            !kp::AppendUtf16(reinterpret_cast<const uint8_t *>(line.data()) + tab + 1, line.size() - tab - 1, program) ||
            program.empty())
            continue;
        table.emplace_back(lEvent, std::move(program));
    }
    return table;
}

/* The temporary copies a writer killed before its rename left beside the table: under the
 * table's lock no live writer has one, so each goes before the table is next written. */
void SweepTemporaries(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = path.substr(0, slash), prefix = path.substr(slash + 1) + ".tmp.";
    DIR *pDir = opendir(dir.c_str());
    if (pDir == nullptr)
        return;
    while (const struct dirent *pEntry = readdir(pDir))
        if (std::strncmp(pEntry->d_name, prefix.c_str(), prefix.size()) == 0)
            unlink((dir + "/" + pEntry->d_name).c_str());
    closedir(pDir);
}

bool WriteTable(const std::string &path, const std::vector<Registration> &table)
{
    SweepTemporaries(path);
    std::string text;
    for (const Registration &r : table) {
        text += std::to_string(r.first);
        text += '\t';
        if (!kp::AppendUtf8(r.second.data(), r.second.size(), text))
            return false;
        text += '\n';
    }
    static std::atomic<unsigned> s_uSerial{0};
    const std::string temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(s_uSerial++);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool fOk = close(fd) == 0 && done == text.size() && rename(temp.c_str(), path.c_str()) == 0;
    if (!fOk)
        unlink(temp.c_str());
    return fOk;
}

} // namespace

extern "C" BOOL CeRunAppAtEvent(LPCWSTR pwszAppName, LONG lWhichEvent)
{
    if (pwszAppName == nullptr || pwszAppName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        const std::u16string program(pwszAppName);
        std::lock_guard<std::mutex> lock(g_mutexTable);
        const std::string path = TablePath();
        if (path.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
        TableLock fileLock(path);
        std::vector<Registration> table = ReadTable(path);
        std::vector<Registration> kept;
        bool fPresent = false;
        for (Registration &r : table) {
            const bool fSameProgram = kp::NamesEqualNoCase(r.second, program);
            if (fSameProgram && lWhichEvent == NOTIFICATION_EVENT_NONE)
                continue; // event 0 forgets every registration of the program
            fPresent = fPresent || (fSameProgram && r.first == lWhichEvent);
            kept.push_back(std::move(r));
        }
        if (lWhichEvent != NOTIFICATION_EVENT_NONE && !fPresent)
            kept.emplace_back(lWhichEvent, program);
        if (!WriteTable(path, kept)) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
        return TRUE;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }
}

extern "C" size_t KpCtl_GetRunAtEvents(LPWSTR pszBuffer, size_t cchBuffer)
{
    std::u16string text;
    {
        std::lock_guard<std::mutex> lock(g_mutexTable);
        const std::string path = TablePath();
        TableLock fileLock(path);
        for (const Registration &r : path.empty() ? std::vector<Registration>() : ReadTable(path)) {
            for (char c : std::to_string(r.first))
                text += static_cast<char16_t>(c);
            text += u'\t';
            text += r.second;
            text += u'\n';
        }
    }
    if (pszBuffer == nullptr || text.size() + 1 > cchBuffer)
        return text.size() + 1;
    memcpy(pszBuffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return text.size();
}

extern "C" void KpCtl_ClearRunAtEvents(void)
{
    std::lock_guard<std::mutex> lock(g_mutexTable);
    const std::string path = TablePath();
    if (path.empty())
        return;
    TableLock fileLock(path);
    unlink(path.c_str());
}
