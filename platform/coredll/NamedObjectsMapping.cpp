/*
 * Paging-file mappings: CreateFileMappingW on INVALID_HANDLE_VALUE, MapViewOfFile and
 * UnmapViewOfFile.  A mapping's bytes follow the header page of its object (NamedObjects.h), so
 * a view is an mmap of that object at page offset 1; processes that map the same name see the
 * same bytes.
 *
 * A view keeps its object attached after the mapping's handle is closed, as on the device,
 * where a section lives while any view of it remains.  Views are remembered by their base
 * address so that UnmapViewOfFile knows the length and refuses an address it did not give.
 */
#include "NamedObjects.h"

#include <sys/mman.h>

#include <iterator>
#include <map>
#include <mutex>
#include <new>

namespace {

/* View offsets are multiples of the device's allocation granularity. */
constexpr uint64_t kAllocationGranularity = 65536;

class MappingObject : public kp::KernelObject {
public:
    MappingObject(std::shared_ptr<kp::NamedObject> object, bool fWritable)
        : KernelObject(kp::kHandleMapping), m_object(std::move(object)), m_fWritable(fWritable)
    {
    }
    const std::shared_ptr<kp::NamedObject> &Object() const { return m_object; }
    bool Writable() const { return m_fWritable; }

private:
    std::shared_ptr<kp::NamedObject> m_object;
    bool m_fWritable;
};

struct View {
    std::shared_ptr<kp::NamedObject> object;
    size_t cb;
};

std::mutex g_mutexViews;

std::map<uintptr_t, View> &Views()
{
    static auto *s_pViews = new std::map<uintptr_t, View>; // lives to exit
    return *s_pViews;
}

} // namespace

extern "C" HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                                     DWORD dwMaximumSizeLow, LPCWSTR pszName)
{
    if (hFile != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED); // mappings of files are not offered by this stand-in
        return nullptr;
    }
    DWORD dwPage = flProtect & 0xFF;
    if (dwPage != PAGE_READONLY && dwPage != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint64_t cb = (static_cast<uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    bool fExisted = false;
    DWORD dwError = ERROR_SUCCESS;
    auto object = kp::AttachNamedObject(kp::NamedKind::Mapping, pszName, cb, &fExisted, &dwError);
    if (object == nullptr) {
        SetLastError(dwError);
        return nullptr;
    }
    auto mapping = std::shared_ptr<MappingObject>(new (std::nothrow)
                                                      MappingObject(std::move(object), dwPage == PAGE_READWRITE));
    if (mapping == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE h = kp::AddHandle(mapping);
    if (h != nullptr)
        SetLastError(fExisted ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

extern "C" LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                                DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap)
{
    auto mapping = kp::LookupAs<MappingObject>(hFileMappingObject, kp::kHandleMapping);
    if (mapping == nullptr)
        return nullptr; // ERROR_INVALID_HANDLE set by the lookup
    bool fWrite = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    if ((dwDesiredAccess & (FILE_MAP_WRITE | FILE_MAP_READ | FILE_MAP_COPY)) == 0 ||
        (fWrite && !mapping->Writable())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    uint64_t cbData = mapping->Object()->DataSize();
    if (offset % kAllocationGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    if (offset > cbData || (dwNumberOfBytesToMap == 0 && offset == cbData) ||
        dwNumberOfBytesToMap > cbData - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    size_t cb = dwNumberOfBytesToMap != 0 ? dwNumberOfBytesToMap : static_cast<size_t>(cbData - offset);
    int prot = PROT_READ | (fWrite ? PROT_WRITE : 0);
    int flags = (dwDesiredAccess & FILE_MAP_COPY) != 0 && !fWrite ? MAP_PRIVATE : MAP_SHARED;
    if (flags == MAP_PRIVATE)
        prot |= PROT_WRITE; // a copy-on-write view may be written without touching the object
    void *p = mmap(nullptr, cb, prot, flags, mapping->Object()->Fd(),
                   static_cast<off_t>(kp::kNamedHeaderSize + offset));
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    try {
        std::lock_guard<std::mutex> lock(g_mutexViews);
        Views()[reinterpret_cast<uintptr_t>(p)] = View{mapping->Object(), cb};
    } catch (const std::bad_alloc &) {
        munmap(p, cb);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return p;
}

extern "C" BOOL UnmapViewOfFile(LPCVOID pBaseAddress)
{
    View view;
    {
        std::lock_guard<std::mutex> lock(g_mutexViews);
        auto it = Views().find(reinterpret_cast<uintptr_t>(pBaseAddress));
        if (it == Views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        Views().erase(it);
    }
    munmap(const_cast<void *>(pBaseAddress), view.cb);
    return TRUE; // the object detaches here when this was its last view and handle
}

extern "C" SIZE_T VirtualQuery(LPCVOID pAddress, PMEMORY_BASIC_INFORMATION pInfo, SIZE_T cbLength)
{
    if (pInfo == nullptr || cbLength < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(pAddress);
    std::lock_guard<std::mutex> lock(g_mutexViews);
    auto it = Views().upper_bound(address);
    if (it == Views().begin() || address - std::prev(it)->first >= std::prev(it)->second.cb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    --it;
    MEMORY_BASIC_INFORMATION info{};
    info.BaseAddress = reinterpret_cast<LPVOID>(it->first);
    info.AllocationBase = info.BaseAddress;
    info.AllocationProtect = PAGE_READWRITE;
    info.RegionSize = it->second.cb;
    info.State = MEM_COMMIT;
    info.Protect = PAGE_READWRITE;
    info.Type = MEM_MAPPED;
    *pInfo = info;
    return sizeof info;
}
