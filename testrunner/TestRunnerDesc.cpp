/*
 * The automated-test component's descriptor and error table (see TestRunnerDesc.h).  The
 * descriptor names no entries of its own beyond the message lookup: the component proxy asks
 * the library's InfoComposante directly.
 */
#include "TestRunnerDesc.h"

#include "ComponentGlue.h"
#include "MessageText.h"
#include "TestRunner.h"

#include <new>

extern const uint8_t gabTestMessages[];
extern const uint32_t gabTestMessages_size;

const STErrorDef gstErrorDef[TEST_ERROR_ROWS] = {
    {540000, 4983, 0, 3}, {540001, 5015, 0, 3}, {540002, 5016, 0, 3},
    {540003, 5017, 0, 3}, {540004, 5333, 0, 3}, {540005, 5392, 0, 3},
    {540006, 5394, 0, 3}, {540007, 5610, 0, 2}, {540008, 5934, 0, 3},
    {540009, 5935, 0, 3}, /* a run asked for while a run is in progress */
};

namespace {

STMessageLookup gLookup = {gabTestMessages, 0, nCompareMessageId, nullptr, 0, 0};

int bFindOwnMessageRecord(STMessageQuery *pQuery)
{
    gLookup.cbBlock = gabTestMessages_size;
    return bFindMessageRecord(pQuery, &gLookup);
}

} // namespace

/* Identification texts kept in the library's data. */
extern "C" {
__attribute__((used)) const char gszTestVersionPR[] = "VersionPR: 18.0.10.0";
}

namespace {

/* The component object: its start makes the test runner, its release drops the runner's first
 * reference. */
class CXTestComponentObject : public CXComponentObject {
public:
    void OnStart(DWORD, DWORD) override { CXTestRunner::Create(); }
    void OnRelease(DWORD) override { CXTestRunner::Stop(); }
};

} // namespace

CXComponentObject *NewComponentObject() { return new (std::nothrow) CXTestComponentObject; }

extern "C" BOOL bInitLibrary(HMODULE hModule) { return bInitLibraryCommon(hModule); }
extern "C" void TermLibrary()
{
    CXTestRunner::Unload();
    TermLibraryCommon();
    FreeMessageIndex(&gLookup);
}

const STComponentDesc gstComponentDesc = {
    gstErrorDef, TEST_ERROR_ROWS, TEST_COMPONENT_NUMBER, u"kp180test.dll", u"18.0.10.0",
    bFindOwnMessageRecord, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
};
