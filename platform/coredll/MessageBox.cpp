/*
 * MessageBoxW, headless: nobody can press a button here, so each box takes the next answer of
 * a script that tests set through kpctl.h (IDOK once the script is empty), and every box is
 * logged with its caption, text, flags and owner window, in memory and, when $KP_MESSAGEBOX_LOG
 * names a host file, as a line of that file, so a test can check what another process showed
 * and which of its windows owned the box (a handle means nothing to another process, so the
 * line names the owner's class as well).
 * $KP_MESSAGEBOX_ANSWERS ("6,7") scripts the answers of a process a test starts.
 */
#include "Utf.h"

#include <kpctl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct Box {
    HWND hwndOwner;
    std::u16string ownerClass; // empty when there is no owner or it is no window
    std::u16string caption;
    std::u16string text;
    UINT uType;
    int nAnswer;
};

struct Boxes {
    std::mutex mutex;
    std::deque<int> answers;
    std::vector<Box> log;
    bool fScriptRead = false; // $KP_MESSAGEBOX_ANSWERS taken into the queue
};

Boxes &TheBoxes()
{
    static auto *s_pBoxes = new Boxes; // lives to exit
    return *s_pBoxes;
}

/* "6,7,1": the answers a process started by a test gives; the caller holds the lock. */
void ReadScriptOnce(Boxes &boxes)
{
    if (boxes.fScriptRead)
        return;
    boxes.fScriptRead = true;
    const char *p = getenv("KP_MESSAGEBOX_ANSWERS");
    while (p != nullptr && *p != 0) {
        char *pEnd = nullptr;
        long n = strtol(p, &pEnd, 10);
        if (pEnd == p)
            break;
        boxes.answers.push_back(static_cast<int>(n));
        p = *pEnd == ',' ? pEnd + 1 : pEnd;
    }
}

std::string Escaped(const std::u16string &text)
{
    std::string utf8;
    kp::AppendUtf8(text.data(), text.size(), utf8);
    std::string out;
    for (char c : utf8) {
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

void AppendToLogFile(const Box &box)
{
    const char *pszFile = getenv("KP_MESSAGEBOX_LOG");
    if (pszFile == nullptr || pszFile[0] == 0)
        return;
    char szHead[48];
    snprintf(szHead, sizeof szHead, "%d\t0x%08x\t", box.nAnswer, box.uType);
    char szOwner[32];
    snprintf(szOwner, sizeof szOwner, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(box.hwndOwner)));
    std::string line = szHead + Escaped(box.caption) + "\t" + Escaped(box.text) + "\t" + szOwner + "\t" +
                       Escaped(box.ownerClass) + "\n";
    int fd = open(pszFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
}

size_t CopyText(const std::u16string &text, LPWSTR pszBuffer, size_t cchBuffer)
{
    if (pszBuffer == nullptr || text.size() + 1 > cchBuffer)
        return text.size() + 1;
    memcpy(pszBuffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return text.size();
}

} // namespace

extern "C" int MessageBoxW(HWND hwndOwner, LPCWSTR pszText, LPCWSTR pszCaption, UINT uType)
{
    try {
        Box box;
        box.hwndOwner = hwndOwner;
        if (hwndOwner != nullptr) {
            const DWORD dwError = GetLastError(); // looking the owner up must not change what the caller sees
            WCHAR szClass[256];
            if (GetClassNameW(hwndOwner, szClass, 256) > 0)
                box.ownerClass = szClass;
            SetLastError(dwError);
        }
        Boxes &boxes = TheBoxes();
        std::lock_guard<std::mutex> lock(boxes.mutex);
        ReadScriptOnce(boxes);
        box.caption = pszCaption != nullptr ? pszCaption : u"Error"; // the device's caption for none
        box.text = pszText != nullptr ? pszText : u"";
        box.uType = uType;
        box.nAnswer = IDOK;
        if (!boxes.answers.empty()) {
            box.nAnswer = boxes.answers.front();
            boxes.answers.pop_front();
        }
        AppendToLogFile(box);
        boxes.log.push_back(box);
        return box.nAnswer;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0; // the device's answer when the box cannot be shown
    }
}

extern "C" void KpCtl_SetMessageBoxAnswers(const int *pnAnswers, size_t cAnswers)
{
    try {
        Boxes &boxes = TheBoxes();
        std::lock_guard<std::mutex> lock(boxes.mutex);
        boxes.fScriptRead = true; // a script set by the test replaces the environment's
        boxes.answers.clear();
        for (size_t i = 0; pnAnswers != nullptr && i < cAnswers; ++i)
            boxes.answers.push_back(pnAnswers[i]);
    } catch (const std::bad_alloc &) {
    }
}

extern "C" size_t KpCtl_GetMessageBoxCount(void)
{
    Boxes &boxes = TheBoxes();
    std::lock_guard<std::mutex> lock(boxes.mutex);
    return boxes.log.size();
}

extern "C" BOOL KpCtl_GetMessageBox(size_t i, LPWSTR pszCaption, size_t cchCaption, LPWSTR pszText, size_t cchText,
                                    UINT *puType, int *pnAnswer)
{
    Boxes &boxes = TheBoxes();
    std::lock_guard<std::mutex> lock(boxes.mutex);
    if (i >= boxes.log.size())
        return FALSE;
    const Box &box = boxes.log[i];
    CopyText(box.caption, pszCaption, cchCaption);
    CopyText(box.text, pszText, cchText);
    if (puType != nullptr)
        *puType = box.uType;
    if (pnAnswer != nullptr)
        *pnAnswer = box.nAnswer;
    return TRUE;
}

extern "C" HWND KpCtl_GetMessageBoxOwner(size_t i)
{
    Boxes &boxes = TheBoxes();
    std::lock_guard<std::mutex> lock(boxes.mutex);
    return i < boxes.log.size() ? boxes.log[i].hwndOwner : nullptr;
}

extern "C" void KpCtl_ClearMessageBoxes(void)
{
    Boxes &boxes = TheBoxes();
    std::lock_guard<std::mutex> lock(boxes.mutex);
    boxes.log.clear();
    boxes.answers.clear();
}
