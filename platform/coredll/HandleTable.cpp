/*
 * The process's handle table (see HandleTable.h) and CloseHandle, which every kind of handle
 * shares.
 */
#include "HandleTable.h"

#include <map>
#include <mutex>
#include <new>

namespace kp {

namespace {

std::mutex g_mutexHandles;
uintptr_t g_uNextHandle = 0x100;

std::map<uintptr_t, std::shared_ptr<KernelObject>> &Table()
{
    static auto *s_pTable = new std::map<uintptr_t, std::shared_ptr<KernelObject>>; // lives to exit
    return *s_pTable;
}

} // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object)
{
    try {
        std::lock_guard<std::mutex> lock(g_mutexHandles);
        uintptr_t u = g_uNextHandle;
        Table().emplace(u, std::move(object));
        g_uNextHandle += 4;
        return reinterpret_cast<HANDLE>(u);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h, HandleKind kind)
{
    std::lock_guard<std::mutex> lock(g_mutexHandles);
    auto it = Table().find(reinterpret_cast<uintptr_t>(h));
    if (it == Table().end() || it->second->Kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

namespace {

/* The object behind a handle, taken out of the table; null (ERROR_INVALID_HANDLE) when the
 * handle is not one of that kind. */
std::shared_ptr<KernelObject> TakeHandle(HANDLE h, const HandleKind *pKind)
{
    std::lock_guard<std::mutex> lock(g_mutexHandles);
    auto it = Table().find(reinterpret_cast<uintptr_t>(h));
    if (it == Table().end() || (pKind != nullptr && it->second->Kind() != *pKind)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::shared_ptr<KernelObject> object = std::move(it->second);
    Table().erase(it);
    return object;
}

} // namespace

bool RemoveHandle(HANDLE h, const HandleKind *pKind)
{
    std::shared_ptr<KernelObject> object = TakeHandle(h, pKind); // destroyed outside the lock
    if (!object)
        return false;
    /* The last holder lets go now, so that a failure to do so is the caller's answer; a call
     * still running on the object (another thread's read) keeps it until that call ends. */
    DWORD dwError = object.use_count() == 1 ? object->Close() : 0;
    if (dwError) {
        SetLastError(dwError);
        return false;
    }
    return true;
}

std::vector<std::shared_ptr<KernelObject>> HandlesOfKind(HandleKind kind)
{
    std::vector<std::shared_ptr<KernelObject>> result;
    std::lock_guard<std::mutex> lock(g_mutexHandles);
    for (const auto &entry : Table()) {
        if (entry.second->Kind() == kind)
            result.push_back(entry.second);
    }
    return result;
}

} // namespace kp

extern "C" BOOL CloseHandle(HANDLE hObject)
{
    return kp::RemoveHandle(hObject, nullptr) ? TRUE : FALSE;
}
