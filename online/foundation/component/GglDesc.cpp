/*
 * The online-services component's descriptor and error table (see GglDesc.h).  The search in
 * the table is linear and ids are unique, so the order of the rows is free; it is kept as the
 * machine's side has always read it.  There is no row for 600017: raising it takes the error
 * object's "no definition" path.
 */
#include "GglDesc.h"

#include "ComponentGlue.h"
#include "GglTrace.h"
#include "GglValueClasses.h"
#include "MessageText.h"

#include <new>

extern const uint8_t gabGglMessages[];
extern const uint32_t gabGglMessages_size;

const STErrorDef gstErrorDef[GGL_ERROR_ROWS] = {
    {600001, 5865, 0, 2}, {600002, 28308, 0, 3}, {600003, 5868, 0, 2}, {600004, 5869, 0, 3},
    {600005, 5870, 0, 2}, {600006, 5874, 0, 3},  {600007, 5875, 0, 2}, {600008, 5881, 0, 2},
    {600009, 5882, 0, 2}, {600010, 5885, 0, 2},  {600011, 5886, 0, 2}, {600012, 5890, 0, 2},
    {600013, 5895, 0, 3}, {600014, 5907, 0, 3},  {600015, 5908, 0, 3}, {600016, 5909, 0, 3},
    {600018, 5911, 0, 3}, {600019, 5912, 0, 3},  {600020, 5920, 0, 3}, {600021, 1055, 0, 3},
    {600022, 5935, 0, 2}, {600054, 5939, 0, 3},  {600023, 5943, 0, 3}, {600024, 5988, 0, 3},
    {600025, 5989, 0, 3}, {600026, 5990, 0, 2},  {600027, 5991, 0, 3}, {600028, 5993, 0, 2},
    {600029, 6001, 0, 3}, {600030, 6002, 0, 3},  {600031, 6003, 0, 2}, {600032, 6005, 0, 2},
    {600033, 6009, 0, 3}, {600034, 6023, 0, 2},  {600035, 6044, 0, 2}, {600036, 6045, 0, 3},
    {600037, 6046, 0, 2}, {600038, 6047, 0, 2},  {600039, 6048, 0, 2}, {600040, 6049, 0, 2},
    {600041, 6050, 0, 3}, {600042, 6051, 0, 3},  {600043, 6054, 0, 3}, {600044, 6055, 0, 3},
    {600045, 6061, 0, 2}, {600046, 6094, 0, 2},  {600047, 6102, 0, 2}, {600048, 6104, 0, 3},
    {600049, 6106, 0, 2}, {600050, 6591, 0, 3},  {600051, 7067, 0, 2}, {600052, 7068, 0, 2},
    {600053, 7069, 0, 2},
};

const DWORD gadwGglMessageIds[GGL_MESSAGE_COUNT] = {
    257,   1055,  5865,  5868,  5869,  5870,  5874,  5875,  5881,  5882,  5885,  5886,  5890,  5895,  5907,
    5908,  5909,  5911,  5912,  5920,  5935,  5939,  5943,  5988,  5989,  5990,  5991,  5993,  6001,  6002,
    6003,  6005,  6009,  6023,  6044,  6045,  6046,  6047,  6048,  6049,  6050,  6051,  6054,  6055,  6061,
    6066,  6094,  6102,  6104,  6106,  6591,  7067,  7068,  7069,  28001, 28002, 28003, 28004, 28005, 28008,
    28123, 28124, 28125, 28126, 28127, 28128, 28129, 28130, 28131, 28132, 28133, 28134, 28135, 28136, 28137,
    28138, 28139, 28140, 28145, 28146, 28227, 28248, 28257, 28307, 28308, 65535,
};

namespace {

STMessageLookup gLookup = {gabGglMessages, 0, nCompareMessageId, nullptr, 0, 0};

int bFindOwnMessageRecord(STMessageQuery *pQuery)
{
    gLookup.cbBlock = gabGglMessages_size;
    return bFindMessageRecord(pQuery, &gLookup);
}

} // namespace

/* The online-services build keeps the default component object. */
CXComponentObject *NewComponentObject() { return new (std::nothrow) CXComponentObject; }

/* Attach starts the trace and writes the version line; detach stops and deletes it after the
 * machine has been told of the unload. */
extern "C" BOOL bInitLibrary(HMODULE hModule)
{
    BOOL bOk = bInitLibraryCommon(hModule);
    SelectGglValueBuild();
    GglTraceAttach(hModule);
    return bOk;
}
extern "C" void TermLibrary()
{
    TermLibraryCommon();
    FreeMessageIndex(&gLookup);
    GglTraceDetach();
}

const STComponentDesc gstComponentDesc = {
    gstErrorDef, GGL_ERROR_ROWS, GGL_COMPONENT_NUMBER, u"KP180GGL.DLL", u"18.0.18.0",
    bFindOwnMessageRecord, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
};
