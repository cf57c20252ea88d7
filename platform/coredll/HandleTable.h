/*
 * The process's handle table.  Every object a HANDLE stands for (an open file, a directory
 * search, a process, and the kinds that join later: events, mutexes, mappings) derives from
 * KernelObject and lives in one table per process, so that CloseHandle works on any of them and
 * a stale or forged handle is recognised (ERROR_INVALID_HANDLE) instead of being dereferenced.
 *
 * Handle values are small multiples of 4 counted up from 0x100 and never reused while the
 * process runs, so they are never 0 or INVALID_HANDLE_VALUE and a closed handle stays invalid.
 * Lookups hand out a shared reference: an object closed by one thread while another uses it is
 * destroyed when the user lets go.
 */
#ifndef KP_COREDLL_HANDLETABLE_H
#define KP_COREDLL_HANDLETABLE_H

#include <windows.h>

#include <memory>
#include <vector>

namespace kp {

enum class HandleKind { File, Find, Process };

class KernelObject {
public:
    explicit KernelObject(HandleKind kind) : m_kind(kind) {}
    virtual ~KernelObject() = default;
    HandleKind Kind() const { return m_kind; }
    /* Lets go of what the object holds when its last handle closes; a Win32 error when that
     * failed (a file whose last bytes the system could not write), else 0.  The destructor
     * lets go of whatever this did not. */
    virtual DWORD Close() { return 0; }

private:
    HandleKind m_kind;
};

/* Enters the object; null (with ERROR_NOT_ENOUGH_MEMORY set) when the table cannot grow. */
HANDLE AddHandle(std::shared_ptr<KernelObject> object);

/* The object behind a handle when it is of that kind; null (ERROR_INVALID_HANDLE set) else. */
std::shared_ptr<KernelObject> LookupHandle(HANDLE h, HandleKind kind);

template <class T> std::shared_ptr<T> LookupAs(HANDLE h, HandleKind kind)
{
    return std::static_pointer_cast<T>(LookupHandle(h, kind));
}

/* Takes the handle out of the table; false (ERROR_INVALID_HANDLE set) when it is not there or
 * is not of the kind asked (any kind when pKind is null). */
bool RemoveHandle(HANDLE h, const HandleKind *pKind);

/* Every live object of a kind, for checks that look across handles (share modes). */
std::vector<std::shared_ptr<KernelObject>> HandlesOfKind(HandleKind kind);

} // namespace kp

#endif
