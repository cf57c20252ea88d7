/*
 * The compiler library's start and end and its component description (see CompilerLibrary.h).
 */
#include "frontend/CompilerLibrary.h"

#include "session/CodeBuffer.h"
#include "frontend/CompilerProxy.h"

#include "BlockPool.h"
#include "ComponentGlue.h"
#include "MessageText.h"

#include <new>

// Ties the compiler's start, end, message lookup and object query into the one component
// description the machine works with. Start and end are paired by gbStarted, which is set only
// after the common start has succeeded, so a failed start can be tried again.
extern const uint8_t gabCompilerMessages[];
extern const uint32_t gabCompilerMessages_size;

namespace {

STMessageLookup gLookup = {gabCompilerMessages, 0, nCompareMessageId, nullptr, 0, 0};
bool gbStarted = false;

int bFindCompilerMessageRecord(STMessageQuery *pQuery)
{
    // The size is an extern variable and no constant expression, so gLookup starts with 0 and each
    // lookup sets it first.
    gLookup.cbBlock = gabCompilerMessages_size;
    return bFindMessageRecord(pQuery, &gLookup);
}

} // namespace

const STComponentDesc gstComponentDesc = {
    nullptr, 0, 26, u"kp180cpl.dll", u"18.0.214.0",
    bFindCompilerMessageRecord, bInitCompilerLibrary, TermCompilerLibrary, 0, pQueryCompilerProxy, nullptr,
    nullptr, nExecutionComponent,
};

CXComponentObject *NewComponentObject() { return new (std::nothrow) CXComponentObject; }

BOOL bInitCompilerLibrary(HMODULE hModule)
{
    if (gbStarted)
        return TRUE;
    if (!bInitLibraryCommon(hModule))
        return FALSE;
    CreateCodeBuffers();
    gpBlockPool = NewBlockPool(20, 100);
    gbStarted = true;
    return TRUE;
}

void TermCompilerLibrary()
{
    if (!gbStarted)
        return;
    TermLibraryCommon();
    // This may run the service object's destructor, so it comes while block pool and code buffers
    // still exist.
    ForgetCompilerObjects();
    DeleteBlockPool(gpBlockPool);
    gpBlockPool = nullptr;
    FreeCodeBuffers();
    FreeMessageIndex(&gLookup);
    gbStarted = false;
}

bool bCompilerLibraryStarted() { return gbStarted; }

void *pQueryCompilerProxy(int nId) { return QueryCompilerObject(nId); }
