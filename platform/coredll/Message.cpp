/*
 * Messages: SendMessageW, PostMessageW, GetMessageW, PeekMessageW, TranslateMessage,
 * DispatchMessageW, PostQuitMessage, SetTimer and KillTimer.
 *
 * Each thread that uses messages has a queue.  A sent message runs the window procedure at
 * once on the calling thread when the window belongs to it; a message sent to a window of
 * another thread of this process waits in that thread's queue of sent messages until the owner
 * retrieves messages (GetMessageW, PeekMessageW) and runs it, and the sender, while it waits,
 * runs the messages sent to itself, so two threads sending to each other do not deadlock.
 * Posted messages wait in the owner thread's queue in order; a timer is no message until the
 * queue is read and it is due, and it is offered only when no posted message matches, as on
 * the device.  WM_QUIT comes after every posted message.  Windows of other processes take no
 * messages here (error 50): nothing in the system sends to them.  HWND_BROADCAST sends to every
 * top-level window of this process and answers 1.
 */
#include "WindowInternal.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <new>

namespace {

typedef std::chrono::steady_clock Clock;

struct SentMessage {
    HWND hwnd;
    UINT uMsg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT lResult;
    bool fDone;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT uElapse;
    TIMERPROC pfn;
    Clock::time_point due;
};

struct ThreadQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<MSG> posted;
    std::deque<SentMessage *> sent; // owned by the waiting senders
    std::deque<Timer> timers;
    bool fQuit = false;
    int nQuitCode = 0;
};

std::mutex g_mutexQueues;
std::condition_variable g_cvSentDone; // with g_mutexQueues: a sent message has its answer
UINT_PTR g_idNextTimer = 1;

std::map<DWORD, std::shared_ptr<ThreadQueue>> &QueuesLocked()
{
    static std::map<DWORD, std::shared_ptr<ThreadQueue>> s_queues;
    return s_queues;
}

/* The queue of a thread, created on first use; null only when memory runs out. */
std::shared_ptr<ThreadQueue> QueueOf(DWORD dwThreadId)
{
    try {
        std::lock_guard<std::mutex> lock(g_mutexQueues);
        std::shared_ptr<ThreadQueue> &queue = QueuesLocked()[dwThreadId];
        if (!queue)
            queue = std::make_shared<ThreadQueue>();
        return queue;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

std::shared_ptr<ThreadQueue> OwnQueue()
{
    return QueueOf(kp::win::CurrentThreadId());
}

/* The thread that owns a window of this process; false for an unknown or foreign window. */
bool OwnerThread(HWND hwnd, DWORD &dwThreadId)
{
    std::lock_guard<std::recursive_mutex> lock(kp::win::TableLock());
    const kp::win::Window *w = kp::win::FindLocal(hwnd);
    if (w == nullptr) {
        SetLastError(IsWindow(hwnd) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    dwThreadId = w->dwThreadId;
    return true;
}

bool Matches(HWND hwnd, UINT uMsg, HWND hwndFilter, UINT uMin, UINT uMax)
{
    if (hwndFilter != nullptr && hwnd != hwndFilter)
        return false;
    return (uMin == 0 && uMax == 0) || (uMsg >= uMin && uMsg <= uMax);
}

DWORD TickCount()
{
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

/* Runs the messages other threads sent to this one.  Called without the queue's lock. */
void RunSentMessages(ThreadQueue &queue)
{
    for (;;) {
        SentMessage *pSent;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            if (queue.sent.empty())
                return;
            pSent = queue.sent.front();
            queue.sent.pop_front();
        }
        LRESULT lResult = kp::win::CallProcedure(pSent->hwnd, pSent->uMsg, pSent->wParam, pSent->lParam);
        {
            std::lock_guard<std::mutex> lock(g_mutexQueues);
            pSent->lResult = lResult;
            pSent->fDone = true;
        }
        g_cvSentDone.notify_all();
    }
}

/* Takes (or, without PM_REMOVE, copies) the next posted message or WM_QUIT that matches; false
 * when none. */
bool TakePostedLocked(ThreadQueue &queue, MSG &msg, HWND hwndFilter, UINT uMin, UINT uMax, bool fRemove)
{
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (Matches(it->hwnd, it->message, hwndFilter, uMin, uMax)) {
            msg = *it;
            if (fRemove)
                queue.posted.erase(it);
            return true;
        }
    }
    if (queue.fQuit && hwndFilter == nullptr && Matches(nullptr, WM_QUIT, nullptr, uMin, uMax)) {
        msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.nQuitCode), 0, TickCount(), {0, 0}};
        if (fRemove)
            queue.fQuit = false;
        return true;
    }
    return false;
}

/* The same for the next timer that is due. */
bool TakeTimerLocked(ThreadQueue &queue, MSG &msg, HWND hwndFilter, UINT uMin, UINT uMax, bool fRemove)
{
    Clock::time_point now = Clock::now();
    for (Timer &timer : queue.timers) {
        if (timer.due <= now && Matches(timer.hwnd, WM_TIMER, hwndFilter, uMin, uMax)) {
            msg = MSG{timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.pfn), TickCount(), {0, 0}};
            if (fRemove)
                timer.due = now + std::chrono::milliseconds(timer.uElapse);
            return true;
        }
    }
    return false;
}

Clock::time_point NextTimerLocked(const ThreadQueue &queue)
{
    Clock::time_point next = Clock::time_point::max();
    for (const Timer &timer : queue.timers)
        next = std::min(next, timer.due);
    return next;
}

/* The sent message runs on the owner's thread; meanwhile this thread runs what is sent to it. */
LRESULT SendToThread(DWORD dwThreadId, HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> target = QueueOf(dwThreadId);
    std::shared_ptr<ThreadQueue> own = OwnQueue();
    if (!target || !own)
        return 0;
    SentMessage sent{hwnd, uMsg, wParam, lParam, 0, false};
    {
        std::lock_guard<std::mutex> lock(target->mutex);
        target->sent.push_back(&sent);
    }
    target->cv.notify_all();
    for (;;) {
        RunSentMessages(*own);
        std::unique_lock<std::mutex> lock(g_mutexQueues);
        if (sent.fDone)
            return sent.lResult;
        // Woken by the answer; the short period lets this thread run what is sent to it.
        g_cvSentDone.wait_for(lock, std::chrono::milliseconds(10));
        if (sent.fDone)
            return sent.lResult;
        lock.unlock();
        if (!IsWindow(hwnd)) {
            // The window went away before its thread took the message: take it back.
            std::lock_guard<std::mutex> lockTarget(target->mutex);
            for (auto it = target->sent.begin(); it != target->sent.end(); ++it) {
                if (*it == &sent) {
                    target->sent.erase(it);
                    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                    return 0;
                }
            }
        }
    }
}

bool PeekOrWait(LPMSG pMsg, HWND hwndFilter, UINT uMin, UINT uMax, bool fRemove, bool fWait)
{
    std::shared_ptr<ThreadQueue> queue = OwnQueue();
    if (!queue)
        return false;
    for (;;) {
        RunSentMessages(*queue);
        {
            std::lock_guard<std::mutex> lockPosted(queue->mutex);
            if (TakePostedLocked(*queue, *pMsg, hwndFilter, uMin, uMax, fRemove))
                return true;
        }
        /* WM_PAINT comes after the posted messages and before the timers; it stays until the
         * window is validated, so taking it removes nothing. */
        const HWND hwndPaint = kp::win::FindPaintWindow(kp::win::CurrentThreadId(), hwndFilter);
        if (hwndPaint && Matches(hwndPaint, WM_PAINT, hwndFilter, uMin, uMax)) {
            *pMsg = MSG{hwndPaint, WM_PAINT, 0, 0, TickCount(), {0, 0}};
            return true;
        }
        std::unique_lock<std::mutex> lock(queue->mutex);
        if (TakeTimerLocked(*queue, *pMsg, hwndFilter, uMin, uMax, fRemove))
            return true;
        if (!fWait)
            return false;
        if (!queue->sent.empty())
            continue;
        Clock::time_point next = NextTimerLocked(*queue);
        if (next == Clock::time_point::max())
            queue->cv.wait(lock);
        else
            queue->cv.wait_until(lock, next);
    }
}

} // namespace

namespace kp {
namespace win {

LRESULT CallProcedure(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC pfn = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(TableLock());
        const Window *w = FindLocal(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        pfn = w->pfnProc;
    }
    return pfn(hwnd, uMsg, wParam, lParam);
}

void WakeThread(DWORD dwThreadId)
{
    if (std::shared_ptr<ThreadQueue> queue = QueueOf(dwThreadId)) {
        { std::lock_guard<std::mutex> lock(queue->mutex); }
        queue->cv.notify_all();
    }
}

void ForgetWindowMessages(HWND hwnd)
{
    std::vector<std::shared_ptr<ThreadQueue>> queues;
    try {
        std::lock_guard<std::mutex> lock(g_mutexQueues);
        for (auto &item : QueuesLocked())
            queues.push_back(item.second);
    } catch (const std::bad_alloc &) {
        return;
    }
    for (auto &queue : queues) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        for (auto it = queue->timers.begin(); it != queue->timers.end();)
            it = it->hwnd == hwnd ? queue->timers.erase(it) : it + 1;
    }
}

} // namespace win
} // namespace kp

extern "C" LRESULT SendMessageW(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == HWND_BROADCAST) {
        /* Every top-level window of this process; those of other processes take no messages
         * here, as above. */
        for (HWND hwndTop : kp::win::LocalTopLevels())
            SendMessageW(hwndTop, uMsg, wParam, lParam);
        return 1;
    }
    DWORD dwThreadId = 0;
    if (!OwnerThread(hwnd, dwThreadId))
        return 0;
    if (dwThreadId == kp::win::CurrentThreadId())
        return kp::win::CallProcedure(hwnd, uMsg, wParam, lParam);
    return SendToThread(dwThreadId, hwnd, uMsg, wParam, lParam);
}

/* A null window posts to the calling thread's own queue. */
extern "C" BOOL PostMessageW(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    DWORD dwThreadId = kp::win::CurrentThreadId();
    if (hwnd != nullptr && !OwnerThread(hwnd, dwThreadId))
        return FALSE;
    std::shared_ptr<ThreadQueue> queue = QueueOf(dwThreadId);
    if (!queue)
        return FALSE;
    try {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->posted.push_back(MSG{hwnd, uMsg, wParam, lParam, TickCount(), {0, 0}});
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    queue->cv.notify_all();
    return TRUE;
}

/* Waits for a message; FALSE for WM_QUIT, -1 for a bad argument. */
extern "C" BOOL GetMessageW(LPMSG pMsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax)
{
    if (pMsg == nullptr || (hwnd != nullptr && !IsWindow(hwnd))) {
        SetLastError(pMsg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    if (!PeekOrWait(pMsg, hwnd, uMsgFilterMin, uMsgFilterMax, true, true))
        return -1;
    return pMsg->message == WM_QUIT ? FALSE : TRUE;
}

extern "C" BOOL PeekMessageW(LPMSG pMsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax, UINT wRemoveMsg)
{
    if (pMsg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return PeekOrWait(pMsg, hwnd, uMsgFilterMin, uMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

/* There is no keyboard: no key message ever becomes a character message. */
extern "C" BOOL TranslateMessage(const MSG *)
{
    return FALSE;
}

extern "C" LRESULT DispatchMessageW(const MSG *pMsg)
{
    if (pMsg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (pMsg->message == WM_TIMER && pMsg->lParam != 0) {
        reinterpret_cast<TIMERPROC>(pMsg->lParam)(pMsg->hwnd, WM_TIMER, pMsg->wParam, TickCount());
        return 0;
    }
    if (pMsg->hwnd == nullptr)
        return 0;
    return kp::win::CallProcedure(pMsg->hwnd, pMsg->message, pMsg->wParam, pMsg->lParam);
}

extern "C" void PostQuitMessage(int nExitCode)
{
    std::shared_ptr<ThreadQueue> queue = OwnQueue();
    if (!queue)
        return;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->fQuit = true;
        queue->nQuitCode = nExitCode;
    }
    queue->cv.notify_all();
}

/* A timer of a window replaces that window's timer with the same id; a timer without a window
 * gets a new id.  The timer belongs to the calling thread, which must own the window. */
extern "C" UINT_PTR SetTimer(HWND hwnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC pfnTimer)
{
    if (hwnd != nullptr) {
        DWORD dwThreadId = 0;
        if (!OwnerThread(hwnd, dwThreadId))
            return 0;
        if (dwThreadId != kp::win::CurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    std::shared_ptr<ThreadQueue> queue = OwnQueue();
    if (!queue)
        return 0;
    if (uElapse == 0)
        uElapse = 1;
    try {
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (hwnd == nullptr) {
            std::lock_guard<std::mutex> lockIds(g_mutexQueues);
            nIDEvent = g_idNextTimer++;
        }
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(uElapse);
        for (Timer &timer : queue->timers) {
            if (timer.hwnd == hwnd && timer.id == nIDEvent) {
                timer = Timer{hwnd, nIDEvent, uElapse, pfnTimer, due};
                return nIDEvent;
            }
        }
        queue->timers.push_back(Timer{hwnd, nIDEvent, uElapse, pfnTimer, due});
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    queue->cv.notify_all();
    return hwnd == nullptr ? nIDEvent : (nIDEvent != 0 ? nIDEvent : 1);
}

extern "C" BOOL KillTimer(HWND hwnd, UINT_PTR uIDEvent)
{
    std::shared_ptr<ThreadQueue> queue = OwnQueue();
    if (!queue)
        return FALSE;
    std::lock_guard<std::mutex> lock(queue->mutex);
    for (auto it = queue->timers.begin(); it != queue->timers.end(); ++it) {
        if (it->hwnd == hwnd && it->id == uIDEvent) {
            queue->timers.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
