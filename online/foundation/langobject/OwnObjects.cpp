/*
 * The registry of this library's own language objects (see OwnObjects.h).
 */
#include "OwnObjects.h"

#include "LanguageObject.h"

#include <mutex>
#include <unordered_map>

namespace {

struct STRegistry {
    std::mutex lock;
    std::unordered_map<const void *, CXLanguageObjectBase *> byNative;
    std::unordered_map<const void *, CXLanguageObjectBase *> byFacing;
};

/* Made on first use; it goes with the library, after every object of the library's has gone
 * (the machine releases them before it frees the library). */
STRegistry &Registry()
{
    static STRegistry registry;
    return registry;
}

} // namespace

void OwnObjectRegister(CXLanguageObjectBase *pNative, const IXLangVmFacing *pFacing)
{
    if (!pNative)
        return;
    STRegistry &r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    try {
        r.byNative[pNative] = pNative;
        if (pFacing)
            r.byFacing[pFacing] = pNative;
    } catch (...) {
        /* Out of memory: the object stays unknown, and is refused where it is handed back. */
        r.byNative.erase(pNative);
    }
}

void OwnObjectUnregister(CXLanguageObjectBase *pNative, const IXLangVmFacing *pFacing)
{
    STRegistry &r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.byNative.erase(pNative);
    if (pFacing)
        r.byFacing.erase(pFacing);
}

CXLanguageObjectBase *OwnObjectOfNative(const void *pNative)
{
    if (!pNative)
        return nullptr;
    STRegistry &r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byNative.find(pNative);
    return it == r.byNative.end() ? nullptr : it->second;
}

CXLanguageObjectBase *OwnObjectOfFacing(const IXLangVmFacing *pFacing)
{
    if (!pFacing)
        return nullptr;
    STRegistry &r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byFacing.find(pFacing);
    return it == r.byFacing.end() ? nullptr : it->second;
}
